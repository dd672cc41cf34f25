// Helpers of the executor's tests: a scratch folder, DBF tables written by the
// test itself (or copied from the reference tables), the query dataset over
// table components of the table access layer, and results as text rows.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataset/text_convert.h"
#include "exec/nimbra.h"
#include "expr_convert.h"
#include "rtl/date_time.h"
#include "rtl/format_settings.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"

namespace sqlengine::testing {

namespace fs = std::filesystem;

inline std::string FixtureDir() {
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  return env != nullptr ? env : TABULIX_FIXTURES_DIR;
}

// One column of a table the test writes: name, DBF type letter, width,
// decimals.
struct Col {
  const char* name;
  char type;
  int width;
  int decimals = 0;
};

// Writes a DBF file (no memo) with `rows` of texts, one per column; an empty
// text is a blank (null) field.  Numbers are right-aligned, texts left-aligned,
// dates as YYYYMMDD, logicals T or F.
inline void WriteDbf(const std::string& path, const std::vector<Col>& cols,
                     const std::vector<std::vector<std::string>>& rows) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  int record = 1;
  for (const Col& c : cols) record += c.width;
  std::vector<unsigned char> header(32 + 32 * cols.size() + 1, 0);
  header[0] = 0x03;
  header[1] = 124;
  header[2] = 1;
  header[3] = 1;
  uint32_t count = static_cast<uint32_t>(rows.size());
  std::memcpy(&header[4], &count, 4);
  uint16_t header_size = static_cast<uint16_t>(header.size()), record_size = static_cast<uint16_t>(record);
  std::memcpy(&header[8], &header_size, 2);
  std::memcpy(&header[10], &record_size, 2);
  for (size_t k = 0; k < cols.size(); ++k) {
    unsigned char* d = &header[32 + 32 * k];
    std::memcpy(d, cols[k].name, std::strlen(cols[k].name));
    d[11] = static_cast<unsigned char>(cols[k].type);
    d[16] = static_cast<unsigned char>(cols[k].width);
    d[17] = static_cast<unsigned char>(cols[k].decimals);
  }
  header.back() = 0x0D;
  std::fwrite(header.data(), 1, header.size(), f);
  for (const auto& row : rows) {
    std::string rec = " ";
    for (size_t k = 0; k < cols.size(); ++k) {
      std::string v = k < row.size() ? row[k] : std::string();
      std::string cell(static_cast<size_t>(cols[k].width), ' ');
      if (cols[k].type == 'N' || cols[k].type == 'F') {
        if (v.size() <= cell.size()) cell.replace(cell.size() - v.size(), v.size(), v);
      } else {
        cell.replace(0, std::min(v.size(), cell.size()), v.substr(0, cell.size()));
      }
      rec += cell;
    }
    std::fwrite(rec.data(), 1, rec.size(), f);
  }
  std::fputc(0x1A, f);
  std::fclose(f);
}

// Tests over the real engine: settings at their defaults, a scratch folder,
// a query whose DataSets hold the tables registered by name.
class ExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::FormatSettings() = rtl::TFormatSettings();
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    tableaccess::LocalEngine().SetDeleted(0);
    static int counter = 0;
    dir_ = fs::temp_directory_path() /
           ("tabulix-sqlexec-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    query_.reset();
    tables_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Dir() const { return dir_.string() + "/"; }

  // Writes the table and registers it under its name.
  tableaccess::TZorvanTable* Table(const std::string& name, const std::vector<Col>& cols,
                                   const std::vector<std::vector<std::string>>& rows,
                                   tableaccess::TZorvanTableType type = tableaccess::ttTQFOX) {
    WriteDbf(Dir() + name + ".dbf", cols, rows);
    return Register(name, type);
  }

  // Copies the reference table `stem` (with its memo and index files) and
  // registers it under its name.
  tableaccess::TZorvanTable* Reference(const std::string& stem, tableaccess::TZorvanTableType type) {
    for (const auto& entry : fs::directory_iterator(FixtureDir())) {
      std::string name = entry.path().filename().string();
      if (name.rfind(stem + ".", 0) == 0 || (stem == "CUSTNTX" && name.rfind("CN", 0) == 0)) {
        fs::copy_file(entry.path(), dir_ / name, fs::copy_options::overwrite_existing);
        fs::permissions(dir_ / name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
      }
    }
    return Register(stem, type);
  }

  tableaccess::TZorvanTable* Register(const std::string& name, tableaccess::TZorvanTableType type) {
    auto t = std::make_unique<tableaccess::TZorvanTable>();
    t->SetName(name);
    t->SetDatabaseName(Dir());
    t->SetTableName(name + ".dbf");
    t->SetTableType(type);
    t->SetExclusive(false);
    tableaccess::TZorvanTable* raw = t.get();
    Query().DataSets().Add(raw, name);
    tables_.push_back(std::move(t));
    return raw;
  }

  TNimbra& Query() {
    if (!query_) query_ = std::make_unique<TNimbra>();
    return *query_;
  }

  // One field's value as text: NULL, numbers in the general format, dates as
  // YYYY-MM-DD, logicals T or F.
  static std::string Text(db::TField* f) {
    if (f->IsNull()) return "NULL";
    switch (f->DataType()) {
      case db::ftDate: {
        int y, m, d;
        rtl::DecodeDate(f->AsDateTime(), y, m, d);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
        return buffer;
      }
      case db::ftBoolean: return f->AsBoolean() ? "T" : "F";
      case db::ftFloat:
      case db::ftCurrency: return FloatToText(f->AsFloat());
      default: return f->AsString();
    }
  }

  // The rows of a SELECT, fields joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    TNimbra& q = Query();
    q.Close();
    q.SetSQLText(sql);
    q.Open();
    std::vector<std::string> rows;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) {
        if (i > 0) row += "|";
        row += Text(q.Fields()[i]);
      }
      rows.push_back(row);
    }
    q.Close();
    return rows;
  }

  // The field names of a SELECT's result, joined by "|".
  std::string Header(const std::string& sql) {
    TNimbra& q = Query();
    q.Close();
    q.SetSQLText(sql);
    q.Open();
    std::string names;
    for (int i = 0; i < q.FieldCount(); ++i) names += (i > 0 ? "|" : "") + q.Fields()[i]->FieldName();
    q.Close();
    return names;
  }

  // Runs a statement without result; returns RowsAffected.
  int Exec(const std::string& sql) {
    TNimbra& q = Query();
    q.Close();
    q.SetSQLText(sql);
    q.ExecSQL();
    return q.RowsAffected();
  }

  fs::path dir_;
  std::vector<std::unique_ptr<tableaccess::TZorvanTable>> tables_;
  std::unique_ptr<TNimbra> query_;
};

// The rows joined by newlines, for readable failures.
inline std::string Joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

}  // namespace sqlengine::testing
