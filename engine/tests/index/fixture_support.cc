/*
 * Reads the reference DBF fixtures and their .order dumps, finds fixture files and hands out
 * scratch folders. ReadDbf parses the header and field list into a Dbf, and Dbf::field backs the
 * Text and Number lookups. TempDir records each folder in a function-local static, and that
 * object's destructor removes every folder it recorded when the process exits.
 */
#include "fixture_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace trv::index::testing {

const DbfField& Dbf::field(const std::string& name) const {
  for (const auto& f : fields)
    if (f.name == name) return f;
  // An unknown field name throws instead of returning a default field.
  throw std::runtime_error("no field " + name);
}

std::string Dbf::Text(uint32_t recno, const std::string& name) const {
  const DbfField& f = field(name);
  return records.at(recno - 1).substr(size_t(f.offset), size_t(f.width));
}

double Dbf::Number(uint32_t recno, const std::string& name) const {
  std::string t = Text(recno, name);
  size_t a = t.find_first_not_of(' ');
  // A field of only spaces reads as 0; leading spaces are skipped first, so "  12.5" gives 12.5.
  return a == std::string::npos ? 0 : std::stod(t.substr(a));
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size()), i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

Dbf ReadDbf(const std::filesystem::path& path) {
  std::string data = ReadBytes(path);
  // Header numbers are little-endian, so the bytes 0x34 0x12 read as 0x1234.
  auto u16 = [&](size_t at) { return int(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  Dbf dbf;
  uint32_t count = u32(4);
  int header = u16(8), recsize = u16(10);
  // Field offsets start at 1 because byte 0 of every record is the deletion flag.
  int offset = 1;
  // Field descriptors are 32 bytes each, starting at byte 32. The list ends at a 0x0D byte or
  // where the next descriptor would pass the header length.
  for (size_t at = 32; at + 32 <= size_t(header) && data[at] != '\x0D'; at += 32) {
    DbfField f;
    // The 11-byte name is cut at its first zero byte.
    f.name = data.substr(at, 11).c_str();
    f.type = data[at + 11];
    f.width = uint8_t(data[at + 16]);
    f.decimals = uint8_t(data[at + 17]);
    f.offset = offset;
    offset += f.width;
    dbf.fields.push_back(f);
  }
  // Record i starts at header + i × recsize: with a header of 360 and a record size of 55, the
  // third record starts at 470.
  for (uint32_t i = 0; i < count; ++i) dbf.records.push_back(data.substr(size_t(header) + i * size_t(recsize), size_t(recsize)));
  return dbf;
}

std::vector<uint32_t> ReadOrder(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<uint32_t> out;
  uint32_t r;
  while (in >> r) out.push_back(r);
  return out;
}

std::filesystem::path FixturePath(const std::string& name) {
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  std::filesystem::path dir = env ? env : TABULIX_FIXTURES_DIR;
  if (!std::filesystem::exists(dir / name)) {
    // A checkout in a nested folder: look for the shared folder further up.
    for (auto up = std::filesystem::path(TABULIX_SOURCE_DIR); up.has_relative_path(); up = up.parent_path()) {
      auto candidate = up / "shared" / "fixtures" / "xbase-ref";
      if (std::filesystem::exists(candidate / name)) return candidate / name;
    }
  }
  return dir / name;
}

namespace {

// The scratch folders this test process made, removed when it exits (a
// folder a test still reads stays until then; each test runs in a process
// of its own).
struct TScratchFolders {
  std::vector<std::filesystem::path> made;
  ~TScratchFolders() {
    std::error_code ec;
    for (const auto& dir : made) std::filesystem::remove_all(dir, ec);
  }
};

TScratchFolders& ScratchFolders() {
  // Because this is a function-local static, its destructor runs at process exit, after every test
  // has finished.
  static TScratchFolders folders;
  return folders;
}

}  // namespace

std::filesystem::path TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("trv_index_" + std::to_string(::getpid()) + "_" + name);
  // Leftovers are removed first so the folder starts empty; the process id keeps the folders of
  // parallel test processes apart.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  TScratchFolders& folders = ScratchFolders();
  // A name that is asked for twice is recorded only once.
  if (std::find(folders.made.begin(), folders.made.end(), dir) == folders.made.end()) folders.made.push_back(dir);
  return dir;
}

}  // namespace trv::index::testing
