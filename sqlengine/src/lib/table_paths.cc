#include "lib/table_paths.h"

#include <filesystem>

namespace sqlengine {
namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The lexically normal form of an absolute path, ending in "/" for folders.
std::string Normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

}  // namespace

std::string SlashSeparated(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool IsAbsoluteTableName(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool HasParentReference(std::string_view name) {
  std::string text = SlashSeparated(name);
  size_t start = 0;
  for (;;) {
    size_t end = text.find('/', start);
    std::string_view part = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Trailing blanks and dots name the same file on some systems: ".. " and "..." count too.
    size_t last = part.find_last_not_of(' ');
    part = part.substr(0, last == std::string_view::npos ? 0 : last + 1);
    if (part.size() >= 2 && part.find_first_not_of('.') == std::string_view::npos) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

std::string FileNamePart(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

TTableFolders::TTableFolders(std::string data_folder) : data_folder_(WithSlash(std::move(data_folder))) {}

void TTableFolders::SetDataFolder(std::string folder) { data_folder_ = WithSlash(std::move(folder)); }

void TTableFolders::Allow(const std::string& folder) {
  std::string normal = WithSlash(Normal(SlashSeparated(folder)));
  for (const std::string& a : allowed_) {
    if (a == normal) return;
  }
  allowed_.push_back(std::move(normal));
}

bool TTableFolders::InsideAllowed(const std::string& path) const {
  std::string normal = Normal(path);
  for (const std::string& a : allowed_) {
    if (normal.size() > a.size() && normal.compare(0, a.size(), a) == 0) return true;
  }
  return false;
}

bool TTableFolders::Resolve(std::string_view name, std::string& path, std::string& error) const {
  std::string text = SlashSeparated(name);
  if (text.empty()) {
    error = "Missing table name";
    return false;
  }
  if (HasParentReference(text)) {
    error = "The table name " + std::string(name) + " leaves the data folder";
    return false;
  }
  if (IsAbsoluteTableName(text)) {
    if (text[0] != '/' || !InsideAllowed(text)) {
      error = "The table name " + std::string(name) + " leaves the data folder";
      return false;
    }
    path = text;
    return true;
  }
  path = data_folder_ + text;
  return true;
}

}  // namespace sqlengine
