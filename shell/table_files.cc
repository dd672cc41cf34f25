/*
 * Finds, deletes, renames and replaces the group of files that make up a table: the DBF plus its
 * memo and index companions. tableaccess::CompanionPath finds each companion regardless of letter
 * case, and ExtensionInCaseOf gives new names the case of the table's extension.
 * ExistingTableFiles underlies ReserveTempTablePath and ReplaceTableFiles; the latter records each
 * rename so that a failure can be undone in reverse order. FindRestructureLeftovers scans the
 * table's folder for temporary names, and OfferRestructureLeftoverRemoval asks through the prompt
 * service before deleting them.
 */
#include "shell/table_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>

#include "rtl/strings.h"
#include "shell/prompt_service.h"
#include "shell/small_routines.h"
#include "tableaccess/table_files.h"

namespace shell {

namespace fs = std::filesystem;

const char* const kMemoExtensions[3] = {".FPT", ".DBT", ".QMO"};
const char* const kIndexExtensions[6] = {".CDX", ".QTX", ".IDX", ".NTX", ".MDX", ".NDX"};

namespace {

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status makes a dangling symbolic link count as existing. On an error the status holds
  // no file, so the path counts as absent.
  return fs::exists(fs::symlink_status(path, ec));
}

bool Rename(const std::string& from, const std::string& to, std::string* error = nullptr) {
  // POSIX rename silently replaces an existing target of the same name.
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
  // Each character is one of the 36 uppercase letters and digits, drawn from a generator seeded
  // once per process.
  for (int i = 0; i < count; ++i) text += kLetters[pick(generator)];
  return text;
}

}  // namespace

std::vector<std::string> ExistingTableFiles(const std::string& table_path) {
  std::vector<std::string> files;
  if (Exists(table_path)) files.push_back(table_path);
  for (const std::string& ext : CompanionExtensions()) {
    std::string companion = tableaccess::CompanionPath(table_path, ext);
    // The inequality skips a companion lookup that resolves to the table file itself, so it is not
    // listed twice.
    if (companion != table_path && Exists(companion)) files.push_back(companion);
  }
  return files;
}

bool DeleteTableFiles(const std::string& path) {
  // When the table file cannot be removed, no companion is touched.
  if (!DeleteFileIfExists(path)) return false;
  static const char* const kOrder[] = {".DBT", ".FPT", ".QMO", ".CDX", ".IDX", ".QTX", ".NTX", ".MDX", ".NDX"};
  for (const char* ext : kOrder) {
    // Every spelling of the companion goes.
    for (std::string companion = tableaccess::CompanionPath(path, ext); Exists(companion);
         companion = tableaccess::CompanionPath(path, ext)) {
      // The name is resolved again after each delete, so "x.cdx" and "x.CDX" both go. A failed
      // delete, or a lookup that yields the table itself, ends the loop with false.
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
      std::string from = tableaccess::CompanionPath(old_path, extensions[i]);
      if (!Exists(from)) continue;
      // The new name is new_path with the companion's extension in the case of new_path's
      // extension. Example: "a.dbf" to "B.DBF" moves "a.fpt" to "B.FPT".
      if (!Rename(from, fs::path(new_path).replace_extension(tableaccess::ExtensionInCaseOf(new_path, extensions[i])).string())) result = false;
    }
  };
  rename_group(kMemoExtensions, 3);
  // Index files are renamed only when every memo rename succeeded.
  if (result) rename_group(kIndexExtensions, 6);
  return result;
}

std::string ReserveTempTablePath(const std::string& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + prefix + RandomLetters(6) + ".dbf";
    // A name whose companions already exist is skipped too, so the created table cannot pick up
    // stray memo or index files.
    if (!ExistingTableFiles(path).empty()) continue;
    // O_EXCL makes the check and the create one atomic step, so two processes cannot reserve the
    // same name.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Any error other than an existing name (for example, no write permission) will not go away
    // with another name, so the search stops.
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

bool ReplaceTableFiles(const std::string& new_path, const std::string& target, std::string& error) {
  // Nothing of the target is moved unless the new table is there to take its place.
  if (!Exists(new_path)) {
    error = "The new table " + new_path + " is missing";
    return false;
  }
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
    // Example: for target "/d/SALES.DBF" and a stem suffix "K3Q9", "/d/SALES.CDX" is moved to
    // "/d/SALES~K3Q9.CDX".
    std::string backup = (fs::path(file).parent_path() / (backup_stem + fs::path(file).extension().string())).string();
    // An existing backup name is refused because rename would silently replace that file.
    if (Exists(backup) || !Rename(file, backup, &error)) {
      if (error.empty()) error = "Cannot keep a backup of " + file + ": " + backup + " exists";
      // Undo renames in reverse order, each file back to the name it came from.
      undo();
      return false;
    }
    done.push_back({file, backup});
    backups.push_back(backup);
  }
  // 2. The new files in place.
  for (const std::string& file : ExistingTableFiles(new_path)) {
    // The table file takes the target's exact name; each companion takes the target's name with
    // its own extension in the target's case.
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
  // Backups that cannot be deleted are left behind without changing the result, since the
  // replacement is already complete.
  return true;
}

std::vector<std::string> FindRestructureLeftovers(const std::string& table_path) {
  static const char* const kExtensions[] = {".dbf", ".fpt", ".dbt", ".qmo", ".cdx", ".qtx", ".idx", ".ntx"};
  std::vector<std::string> found;
  fs::path dir = fs::path(table_path).parent_path();
  // A bare file name has no parent folder, so the current folder is scanned; an unreadable folder
  // yields no entries.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    // The engine writes an index as NAME.tmp~ before renaming it.
    fs::path base = entry.path().filename();
    // Example: "~AB12CD.cdx.tmp~" is tested as "~AB12CD.cdx".
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".tmp~") == 0) base = name.substr(0, name.size() - 5);
    const std::string ext = rtl::LowerCase(base.extension().string());
    const std::string stem = base.stem().string();
    // The stem must be "~" plus six or seven uppercase letters or digits; the extension is
    // compared in lower case against the list below.
    if (stem.size() < 7 || stem.size() > 8 || stem[0] != '~') continue;
    if (!std::all_of(stem.begin() + 1, stem.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        }))
      continue;
    if (std::find(std::begin(kExtensions), std::end(kExtensions), ext) == std::end(kExtensions)) continue;
    found.push_back((dir / name).string());
  }
  // Sorting gives a stable order for the prompt and for callers.
  std::sort(found.begin(), found.end());
  return found;
}

int OfferRestructureLeftoverRemoval(const std::string& table_path) {
  const std::vector<std::string> files = FindRestructureLeftovers(table_path);
  if (files.empty()) return 0;
  std::string list;
  for (const std::string& file : files) {
    std::error_code ec;
    const auto written = fs::last_write_time(file, ec);
    std::string when;
    if (!ec) {
      // The file clock is converted to the system clock by offsetting with both clocks' current
      // time, so the shown minute may be approximate.
      const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          written - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
      const std::time_t t = std::chrono::system_clock::to_time_t(system);
      char text[32];
      std::tm tm{};
      localtime_r(&t, &tm);
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
      when = std::string("  (") + text + ")";
    }
    list += "\n  " + fs::path(file).filename().string() + when;
  }
  const std::string text =
      "Temporary files of a table restructure or index rebuild that did not finish were found beside this "
      "table:" + list +
      "\n\nThe table does not use them. Unless another program is restructuring a table in this folder right "
      "now, they can be deleted.\n\nDelete them now?";
  // Any answer but Yes, including the non-interactive default No, deletes nothing.
  if (MessageDlg(text, mtConfirmation, mbYesNo) != mrYes) return 0;
  int deleted = 0;
  std::string failed;
  for (const std::string& file : files) {
    if (DeleteFileIfExists(file)) ++deleted;
    else failed += "\n  " + file;
  }
  // Failures are gathered into one error box; the return value counts only the files actually
  // deleted.
  if (!failed.empty()) MessageDlg("These files could not be deleted:" + failed, mtError, mbOK);
  return deleted;
}

}  // namespace shell
