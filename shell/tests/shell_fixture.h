// Helpers of the shell's integration tests: the engine loaded with default
// settings, a scratch folder, scripted prompts, tables of every flavour with
// memos and deleted records, snapshots of a folder's bytes, and the
// independent reader.
#ifndef TABULIX_SHELL_TESTS_SHELL_FIXTURE_H_
#define TABULIX_SHELL_TESTS_SHELL_FIXTURE_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtl/date_time.h"
#include "rtl/format_settings.h"
#include "shell/prompt_service.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"

namespace shell::testing {

namespace fs = std::filesystem;
using tableaccess::TZorvanTable;
using tableaccess::TZorvanTableType;

inline std::string FixtureDir() {
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  return env != nullptr ? env : TABULIX_FIXTURES_DIR;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file of a folder with its bytes.
using FolderSnapshot = std::map<std::string, std::string>;
inline FolderSnapshot Snapshot(const std::string& folder) {
  FolderSnapshot files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadBytes(entry.path().string());
  }
  return files;
}

inline std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Snapshot(folder)) names.push_back(name);
  return names;
}

// Runs the command and returns what it printed (and its exit status when not 0).
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = ::pclose(pipe);
  if (status != 0) out += "\n[exit status " + std::to_string(status) + "]";
  return out;
}

// The records of a table as the independent reader (python3-dbf) sees them.
inline std::string PeerRead(const std::string& table, const std::string& fields) {
  return RunCommand("/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/shell/tests/peers/read_table.py '" +
                    table + "' " + fields);
}

inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Runs `body` in a child process whose files may not grow past `file_limit`
// bytes (a full disk, as far as the child can tell); returns the child's exit
// code (4 when the body raised, -1 when the child died).
inline int RunWithFileSizeLimit(rlim_t file_limit, const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{file_limit, file_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 4;
    try {
      code = body();
    } catch (...) {
      // The exit code 4 tells the parent that the body failed.
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct FlavourCase {
  TZorvanTableType type;
  const char* name;
  bool peer_reads_it;  // python3-dbf knows the flavour's signature and memo file
};

inline const std::vector<FlavourCase>& Flavours() {
  static const std::vector<FlavourCase> flavours = {
      {tableaccess::ttTQNTX, "clipper", true},
      {tableaccess::ttTQFOX, "foxpro", true},
      {tableaccess::ttTQQTX, "quenta", false},
      {tableaccess::ttTQQTX_DBT, "quentadbt", false},
  };
  return flavours;
}

// The rows the sample tables hold.
struct SampleRow {
  std::string name;
  int qty;
  double price;
  int year, month, day;
  bool paid;
  std::string note;
  bool deleted;
};

inline SampleRow Sample(int i) {
  SampleRow row;
  row.name = "item" + std::to_string(i) + (i % 3 == 0 ? " long" : "");
  row.qty = i * 7 - 20;
  row.price = i * 1.25;
  row.year = 1990 + i % 30;
  row.month = 1 + i % 12;
  row.day = 1 + i % 28;
  row.paid = i % 2 == 0;
  // Memos of every size, some with zero bytes, some empty.
  row.note = i % 5 == 4 ? std::string() : std::string(static_cast<std::size_t>(i * 13 % 700), static_cast<char>('a' + i % 26));
  if (i % 7 == 1) row.note += std::string("\0bin\xff", 5);
  row.deleted = i % 9 == 4;
  return row;
}

// Tests over the real engine with a scratch folder and scripted prompts.
class ShellEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::FormatSettings() = rtl::TFormatSettings();
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    tableaccess::LocalEngine().SetDeleted(0);
    static int counter = 0;
    dir_ = (fs::temp_directory_path() /
            ("tabulix-shell-" + std::to_string(::getpid()) + "-" + std::to_string(++counter)))
               .string() +
           "/";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("TABULIX_HOME", (dir_ + "home").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    ::unsetenv("TABULIX_HOME");
  }

  // A table of `rows` sample rows: NAME C15, QTY N6, PRICE N9.2, SOLD D,
  // PAID L, NOTE M; some rows deleted; an index on NAME (a tag of the
  // structural index, or name.ntx for Clipper kept as an extra index).
  std::string MakeSampleTable(const std::string& file, TZorvanTableType type, int rows, bool with_index = true) {
    TZorvanTable t;
    t.SetDatabaseName(dir_);
    t.SetTableType(type);
    EXPECT_TRUE(t.CreateNew(file, TZorvanTable::DriverCode(type), 6));
    t.CreateField("NAME", "C", 15, 0);
    t.CreateField("QTY", "N", 6, 0);
    t.CreateField("PRICE", "N", 9, 2);
    t.CreateField("SOLD", "D", 8, 0);
    t.CreateField("PAID", "L", 1, 0);
    t.CreateField("NOTE", "M", 10, 0);
    EXPECT_TRUE(t.CreateExec());
    t.SetTableName(file);
    t.SetExclusive(true);
    t.Open();
    for (int i = 1; i <= rows; ++i) {
      SampleRow row = Sample(i);
      t.Append();
      t.FieldByName("NAME")->SetAsString(row.name);
      t.FieldByName("QTY")->SetAsInteger(row.qty);
      t.FieldByName("PRICE")->SetAsFloat(row.price);
      t.FieldByName("SOLD")->SetAsDateTime(rtl::EncodeDate(row.year, row.month, row.day));
      t.FieldByName("PAID")->SetAsBoolean(row.paid);
      t.FieldByName("NOTE")->SetAsString(row.note);
      t.Post();
      if (row.deleted) t.DeleteCurrent();
    }
    if (with_index) {
      if (type == tableaccess::ttTQNTX) t.Index("name.ntx", "NAME", 0, false, "");
      else t.IndexTag("", "NAME", "NAME", 0, false, "");
    }
    t.Close();
    return dir_ + file;
  }

  // A closed table component for a file of the scratch folder.
  std::unique_ptr<TZorvanTable> Table(const std::string& file, TZorvanTableType type) {
    auto t = std::make_unique<TZorvanTable>();
    t->SetDatabaseName(dir_);
    t->SetTableName(file);
    t->SetTableType(type);
    return t;
  }

  std::string dir_;
  TScriptedPromptService prompts_;
  TPromptServiceScope prompt_scope_{prompts_};
};

}  // namespace shell::testing

#endif  // TABULIX_SHELL_TESTS_SHELL_FIXTURE_H_
