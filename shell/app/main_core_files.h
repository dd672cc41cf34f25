// Small file routines the main-window core's files share (internal to
// shell/app's core).
#ifndef TABULIX_SHELL_APP_MAIN_CORE_FILES_H_
#define TABULIX_SHELL_APP_MAIN_CORE_FILES_H_

#include <unistd.h>

#include <filesystem>
#include <string>

namespace app::main_core_files {

inline constexpr char kCrLf[] = "\r\n";

// Last path component: "/data/a.dbf" gives "a.dbf"; a path ending in '/' gives an empty name.
inline std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Always ends in '/', so a file name can be appended directly: "/data/a.dbf" gives "/data/".
inline std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

inline bool FileExists(const std::string& path) {
  // The error_code overload reports a missing or unreadable path as false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// True whenever this process may not write the file, which includes a file that does not exist.
inline bool IsFileReadOnly(const std::string& path) { return ::access(path.c_str(), W_OK) != 0; }

}  // namespace app::main_core_files

#endif  // TABULIX_SHELL_APP_MAIN_CORE_FILES_H_
