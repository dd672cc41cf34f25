// Helpers of the builder's tests: the engine loaded, a scratch folder that
// is also TABULIX_HOME (where EXPRBLDR.DBF lives), scripted prompts, and a
// copy of the reference customer table (CUSTCDX: ID, NAME, CITY, AGE,
// AMOUNT, BORN, ACTIVE, NOTES; tags NAME, AGE, ...).
#ifndef TABULIX_EXPRBUILDER_TESTS_EXPRBUILDER_FIXTURE_H_
#define TABULIX_EXPRBUILDER_TESTS_EXPRBUILDER_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "rtl/format_settings.h"
#include "shell/prompt_service.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"

namespace exprbuilder::testing {

namespace fs = std::filesystem;
using tableaccess::TZorvanTable;

inline std::string FixtureDir() {
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  return env != nullptr ? env : TABULIX_FIXTURES_DIR;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the command and returns what it printed.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The records of a table as python3-dbf, an independent reader, sees them
// (one line each: deletion mark, then the fields; memos in hex).
inline std::string PeerRead(const std::string& table, const std::string& fields) {
  return RunCommand("/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/shell/tests/peers/read_table.py '" +
                    table + "' " + fields);
}

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::FormatSettings() = rtl::TFormatSettings();
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    static int counter = 0;
    dir_ = (fs::temp_directory_path() /
            ("tabulix-exprbuilder-" + std::to_string(::getpid()) + "-" + std::to_string(++counter)))
               .string() +
           "/";
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "home");
    home_ = dir_ + "home/";
    ::setenv("TABULIX_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    ::unsetenv("TABULIX_HOME");
  }

  // The reference customer table copied into `folder` (below the scratch
  // folder) as `name`.DBF, opened on its NAME tag.
  std::unique_ptr<TZorvanTable> Customers(const std::string& folder = "data", const std::string& name = "CUSTCDX") {
    const std::string where = dir_ + folder + "/";
    fs::create_directories(where);
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
      fs::copy_file(FixtureDir() + "/CUSTCDX" + ext, where + name + ext, fs::copy_options::overwrite_existing);
    }
    auto table = std::make_unique<TZorvanTable>();
    table->SetDatabaseName(where);
    table->SetTableName(name + ".dbf");
    table->SetTableType(tableaccess::ttTQFOX);
    table->Open();
    table->SetIndexName("NAME");
    table->GoTop();
    return table;
  }

  // A closed table component whose name gives the builder its table key.
  std::unique_ptr<TZorvanTable> NamedTable(const std::string& file) {
    auto table = std::make_unique<TZorvanTable>();
    table->SetDatabaseName(dir_);
    table->SetTableName(file);
    return table;
  }

  std::string dir_;
  std::string home_;
  shell::TScriptedPromptService prompts_;
  shell::TPromptServiceScope prompt_scope_{prompts_};
};

}  // namespace exprbuilder::testing

#endif  // TABULIX_EXPRBUILDER_TESTS_EXPRBUILDER_FIXTURE_H_
