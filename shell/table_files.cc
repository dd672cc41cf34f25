#include "shell/table_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "rtl/strings.h"
#include "shell/small_routines.h"
#include "tableaccess/table_files.h"

namespace shell {

namespace fs = std::filesystem;

const char* const kMemoExtensions[3] = {".FPT", ".DBT", ".QMO"};
const char* const kIndexExtensions[6] = {".CDX", ".QTX", ".IDX", ".NTX", ".MDX", ".NDX"};

namespace {

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool Rename(const std::string& from, const std::string& to, std::string* error = nullptr) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (error != nullptr) *error = "Cannot rename " + from + " to " + to + ": " + std::strerror(errno);
  return false;
}

// Every extension a table may have, the table's own first.
std::vector<std::string> CompanionExtensions() {
  std::vector<std::string> extensions;
  for (const char* ext : kMemoExtensions) extensions.push_back(ext);
  for (const char* ext : kIndexExtensions) extensions.push_back(ext);
  return extensions;
}

std::string RandomLetters(int count) {
  static std::mt19937_64 generator{std::random_device{}()};
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<int> pick(0, 35);
  std::string text;
  for (int i = 0; i < count; ++i) text += kLetters[pick(generator)];
  return text;
}

}  // namespace

std::vector<std::string> ExistingTableFiles(const std::string& table_path) {
  std::vector<std::string> files;
  if (Exists(table_path)) files.push_back(table_path);
  for (const std::string& ext : CompanionExtensions()) {
    std::string companion = CompanionPath(table_path, ext);
    if (companion != table_path && Exists(companion)) files.push_back(companion);
  }
  return files;
}

bool DeleteTableFiles(const std::string& path) {
  if (!DeleteFileIfExists(path)) return false;
  static const char* const kOrder[] = {".DBT", ".FPT", ".QMO", ".CDX", ".IDX", ".QTX", ".NTX", ".MDX", ".NDX"};
  for (const char* ext : kOrder) {
    // Every spelling of the companion goes.
    for (std::string companion = CompanionPath(path, ext); Exists(companion); companion = CompanionPath(path, ext)) {
      if (companion == path || !DeleteFileIfExists(companion)) return false;
    }
  }
  return true;
}

bool RenameTableFiles(const std::string& old_path, const std::string& new_path) {
  if (!Rename(old_path, new_path)) return false;
  bool result = true;
  auto rename_group = [&](const char* const* extensions, int count) {
    for (int i = 0; i < count; ++i) {
      std::string from = CompanionPath(old_path, extensions[i]);
      if (!Exists(from)) continue;
      if (!Rename(from, fs::path(new_path).replace_extension(tableaccess::ExtensionInCaseOf(new_path, extensions[i])).string())) result = false;
    }
  };
  rename_group(kMemoExtensions, 3);
  if (result) rename_group(kIndexExtensions, 6);
  return result;
}

std::string ReserveTempTablePath(const std::string& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + prefix + RandomLetters(6) + ".dbf";
    if (!ExistingTableFiles(path).empty()) continue;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

bool ReplaceTableFiles(const std::string& new_path, const std::string& target, std::string& error) {
  struct Move {
    std::string from, to;
  };
  std::vector<Move> done;  // renames made so far, to undo on failure
  auto undo = [&] {
    for (auto it = done.rbegin(); it != done.rend(); ++it) ::rename(it->to.c_str(), it->from.c_str());
  };
  // 1. The target's files aside.
  const std::string backup_stem = fs::path(target).stem().string() + "~" + RandomLetters(4);
  std::vector<std::string> backups;
  for (const std::string& file : ExistingTableFiles(target)) {
    std::string backup = (fs::path(file).parent_path() / (backup_stem + fs::path(file).extension().string())).string();
    if (Exists(backup) || !Rename(file, backup, &error)) {
      if (error.empty()) error = "Cannot keep a backup of " + file + ": " + backup + " exists";
      undo();
      return false;
    }
    done.push_back({file, backup});
    backups.push_back(backup);
  }
  // 2. The new files in place.
  for (const std::string& file : ExistingTableFiles(new_path)) {
    std::string to = file == new_path
                         ? target
                         : fs::path(target).replace_extension(tableaccess::ExtensionInCaseOf(target, fs::path(file).extension().string())).string();
    if (!Rename(file, to, &error)) {
      undo();
      return false;
    }
    done.push_back({file, to});
  }
  // 3. The backups go.
  for (const std::string& backup : backups) DeleteFileIfExists(backup);
  return true;
}

}  // namespace shell
