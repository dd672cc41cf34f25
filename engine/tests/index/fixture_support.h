// Test helpers: a tiny DBF reader for the reference tables and the record lists
// of their .order dumps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trv::index::testing {

struct DbfField {
  std::string name;
  char type = 'C';
  int offset = 0;  // counting the deletion flag as byte 0
  int width = 0;
  int decimals = 0;
};

struct Dbf {
  std::vector<DbfField> fields;
  std::vector<std::string> records;  // raw records, deletion flag first
  const DbfField& field(const std::string& name) const;
  std::string Text(uint32_t recno, const std::string& name) const;  // raw field bytes
  double Number(uint32_t recno, const std::string& name) const;
};

Dbf ReadDbf(const std::filesystem::path& path);
std::vector<uint32_t> ReadOrder(const std::filesystem::path& path);
std::filesystem::path FixturePath(const std::string& name);
// A fresh empty folder for one test.
std::filesystem::path TempDir(const std::string& name);
// A whole file's bytes (empty when it cannot be read).
std::string ReadBytes(const std::filesystem::path& path);
// The offset of the first byte in which two texts differ (or the shorter length).
size_t FirstDifference(const std::string& a, const std::string& b);

}  // namespace trv::index::testing
