/*
 * Resolves the program's per-user folders from environment variables, falling back to the home
 * folder, which comes from HOME, then the password entry, then "/tmp". Every non-empty folder
 * returned ends with "/"; only ProgramDataFolder creates its folder.
 */
#include "settings/program_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace settings {
namespace {

std::string WithSlash(std::string path) {
  // An empty path stays empty rather than becoming "/".
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (home.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
  }
  return WithSlash(home.empty() ? std::string("/tmp") : home);
}

// XDG base folders count only when absolute (the XDG Base Directory rules
// say relative values are to be ignored).
std::string XdgFolder(const char* variable, const char* fallback_under_home) {
  std::string value = Env(variable);
  // An empty or relative value falls back to the folder under home, so XDG_CONFIG_HOME=cfg gives
  // <home>.config/.
  if (!value.empty() && value.front() == '/') return WithSlash(value);
  return HomeFolder() + fallback_under_home;
}

}  // namespace

std::string ProgramDataFolder() {
  std::string folder = Env("TABULIX_HOME");
  folder = folder.empty() ? XdgFolder("XDG_DATA_HOME", ".local/share/") + "Tabulix/" : WithSlash(folder);
  std::error_code ignored;
  // The error_code overload keeps a failure from throwing, and the error is dropped.
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

std::string ConfigFolder() {
  std::string folder = Env("TABULIX_HOME");
  return folder.empty() ? XdgFolder("XDG_CONFIG_HOME", ".config/") : WithSlash(folder);
}

std::string ExecutablePath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The link exists only where /proc is mounted; any error gives an empty path.
  return ec ? std::string() : exe.string();
}

std::string ExecutableFolder() {
  std::string exe = ExecutablePath();
  if (exe.empty()) return exe;
  return WithSlash(std::filesystem::path(exe).parent_path().string());
}

}  // namespace settings
