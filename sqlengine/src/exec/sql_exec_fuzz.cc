// libFuzzer target: any text runs as a whole statement on two small tables
// (SELECT through Open, everything else through ExecSQL).  A statement either
// runs or fails with the engine's error; nothing else may happen.  Tables a
// statement changed are written afresh before the next input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exec/nimbra.h"
#include "rtl/exceptions.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"

namespace {

namespace fs = std::filesystem;

struct Column {
  const char* name;
  char type;
  int width;
  int decimals;
};

void WriteTable(const std::string& path, const std::vector<Column>& cols,
                const std::vector<std::vector<std::string>>& rows) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  int record = 1;
  for (const Column& c : cols) record += c.width;
  std::vector<unsigned char> header(32 + 32 * cols.size() + 1, 0);
  header[0] = 0x03;
  header[1] = 124;
  header[2] = header[3] = 1;
  uint32_t count = static_cast<uint32_t>(rows.size());
  std::memcpy(&header[4], &count, 4);
  uint16_t hs = static_cast<uint16_t>(header.size()), rs = static_cast<uint16_t>(record);
  std::memcpy(&header[8], &hs, 2);
  std::memcpy(&header[10], &rs, 2);
  for (size_t k = 0; k < cols.size(); ++k) {
    std::memcpy(&header[32 + 32 * k], cols[k].name, std::strlen(cols[k].name));
    header[32 + 32 * k + 11] = static_cast<unsigned char>(cols[k].type);
    header[32 + 32 * k + 16] = static_cast<unsigned char>(cols[k].width);
    header[32 + 32 * k + 17] = static_cast<unsigned char>(cols[k].decimals);
  }
  header.back() = 0x0D;
  std::fwrite(header.data(), 1, header.size(), f);
  for (const auto& row : rows) {
    std::string rec = " ";
    for (size_t k = 0; k < cols.size(); ++k) {
      std::string cell(static_cast<size_t>(cols[k].width), ' ');
      const std::string& v = row[k];
      if (cols[k].type == 'N') {
        cell.replace(cell.size() - v.size(), v.size(), v);
      } else {
        cell.replace(0, v.size(), v);
      }
      rec += cell;
    }
    std::fwrite(rec.data(), 1, rec.size(), f);
  }
  std::fputc(0x1A, f);
  std::fclose(f);
}

class Harness {
 public:
  Harness() {
    dir_ = fs::temp_directory_path() / ("tabulix-sqlfuzz-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    if (!tableaccess::EnsureEngineLoaded()) std::abort();
    Reset();
  }
  ~Harness() {
    query_.reset();
    tables_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Run(std::string_view text) {
    sqlengine::TNimbra& q = *query_;
    q.SetSQLText(std::string(text));
    bool changed = false;
    try {
      // Both roads: a statement that is no SELECT fails on Open with the
      // engine's message, then runs through ExecSQL.
      try {
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
          for (int i = 0; i < q.FieldCount(); ++i) (void)q.Fields()[i]->AsString();
        }
        q.Close();
      } catch (const rtl::Exception&) {
        q.Close();
        changed = true;
        q.ExecSQL();
      }
    } catch (const rtl::Exception&) {
      // The statement failed with the engine's message: expected.
    }
    if (changed) Reset();
  }

 private:
  void Reset() {
    query_.reset();
    tables_.clear();
    WriteTable((dir_ / "A.dbf").string(), {{"ID", 'N', 4, 0}, {"NAME", 'C', 8, 0}, {"AMT", 'N', 7, 2}, {"D", 'D', 8, 0}, {"OK", 'L', 1, 0}},
               {{"1", "Ann", "12.50", "20200101", "T"},
                {"2", "Bob", "-1.00", "19991231", "F"},
                {"3", "O'Neil", "", "20000229", ""},
                {"4", "", "9999.99", "", "T"}});
    WriteTable((dir_ / "B.dbf").string(), {{"ID", 'N', 4, 0}, {"TAG", 'C', 5, 0}},
               {{"1", "red"}, {"3", "blue"}, {"3", "green"}, {"9", ""}});
    query_ = std::make_unique<sqlengine::TNimbra>();
    for (const char* name : {"A", "B"}) {
      auto t = std::make_unique<tableaccess::TZorvanTable>();
      t->SetName(name);
      t->SetDatabaseName(dir_.string() + "/");
      t->SetTableName(std::string(name) + ".dbf");
      query_->DataSets().Add(t.get(), name);
      tables_.push_back(std::move(t));
    }
  }

  fs::path dir_;
  std::vector<std::unique_ptr<tableaccess::TZorvanTable>> tables_;
  std::unique_ptr<sqlengine::TNimbra> query_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Long texts only make cross products slower, not the engine more tested.
  if (size > 600) return 0;
  static Harness harness;
  harness.Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
