// Helpers of the integration tests: a scratch folder with copies of the
// reference tables, the reference CSV rows, and raw reads of DBF records.
#ifndef TABULIX_TABLEACCESS_TESTS_TABLE_FIXTURE_H_
#define TABULIX_TABLEACCESS_TESTS_TABLE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/format_settings.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {

namespace fs = std::filesystem;

inline std::string FixtureDir() {
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  return env != nullptr ? env : TABULIX_FIXTURES_DIR;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("tabulix-access-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Path() const { return path_.string() + "/"; }
  // Copies the reference files whose names start with `stem.` into the folder.
  void CopyFixture(const std::string& stem) {
    for (const auto& entry : fs::directory_iterator(FixtureDir())) {
      std::string name = entry.path().filename().string();
      if (name.rfind(stem + ".", 0) == 0 || name.rfind(stem + "_", 0) == 0 ||
          (stem == "CUSTNTX" && name.rfind("CN", 0) == 0 && entry.path().extension() == ".ntx")) {
        fs::copy_file(entry.path(), path_ / name, fs::copy_options::overwrite_existing);
        fs::permissions(path_ / name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
      }
    }
  }

 private:
  fs::path path_;
};

// One row of a reference CSV: column name -> text.
using CsvRow = std::map<std::string, std::string>;

inline std::vector<CsvRow> ReadCsv(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> header;
  std::vector<CsvRow> rows;
  auto split = [](const std::string& text) {
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (char c : text) {
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) cells.push_back(cell), cell.clear();
      else cell += c;
    }
    cells.push_back(cell);
    return cells;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells = split(line);
    if (header.empty()) {
      header = cells;
      continue;
    }
    CsvRow row;
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

// The raw bytes of record `recno` (from 1) of a DBF file, deletion flag first.
inline std::string RawRecord(const std::string& dbf, int recno) {
  std::ifstream in(dbf, std::ios::binary);
  char header[12];
  in.read(header, 12);
  uint16_t header_len = 0, record_len = 0;
  std::memcpy(&header_len, header + 8, 2);
  std::memcpy(&record_len, header + 10, 2);
  std::string rec(record_len, '\0');
  in.seekg(header_len + static_cast<std::streamoff>(recno - 1) * record_len);
  in.read(rec.data(), record_len);
  return rec;
}

inline uint32_t RecordCountOf(const std::string& dbf) {
  std::ifstream in(dbf, std::ios::binary);
  char header[8];
  in.read(header, 8);
  uint32_t n = 0;
  std::memcpy(&n, header + 4, 4);
  return n;
}

// Tests over the real engine: the engine loaded, and process-wide settings at
// their defaults for every test; a scratch folder for the tables.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::FormatSettings() = rtl::TFormatSettings();
    ASSERT_TRUE(EnsureEngineLoaded());
    LocalEngine().SetDeleted(0);
  }
  // Opens `table_name` in the scratch folder.
  std::unique_ptr<TZorvanTable> Open(const std::string& table_name, TZorvanTableType type, bool exclusive = false) {
    auto t = std::make_unique<TZorvanTable>();
    t->SetDatabaseName(dir_.Path());
    t->SetTableName(table_name);
    t->SetTableType(type);
    t->SetExclusive(exclusive);
    t->Open();
    return t;
  }

  ScratchDir dir_;
};

}  // namespace tableaccess::testing

#endif  // TABULIX_TABLEACCESS_TESTS_TABLE_FIXTURE_H_
