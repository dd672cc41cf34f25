/*
 * Keeps the users file as a map from upper-cased name to stored credentials. Load parses the whole
 * file into `users_`, and Find looks names up in it. AddUser is static: it loads the current file
 * into a fresh store, adds or replaces one entry, and writes every entry back. It writes through a
 * temporary file that is fsynced and then renamed over the path, so a failed write leaves the
 * earlier file in place.
 */
#include "user_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "rtl/strings.h"

namespace zserver {

namespace auth = tableaccess::auth;

namespace {

// Splits on every separator. A trailing separator adds a last empty part that getline alone would
// drop, so "a:b:" gives three parts; this keeps an entry with an empty last field at the wrong
// count.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

// Salt and keys must be exactly `size` hex digits; the unsigned char cast keeps isxdigit defined
// for bytes above 127.
bool IsHex(const std::string& text, size_t size) {
  if (text.size() != size) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Writes the seven fields in the order Load expects, ending in a newline.
std::string Line(const std::string& name, const auth::TStoredCredentials& c) {
  return name + ":argon2id:" + std::to_string(c.cost.opslimit) + ":" + std::to_string(c.cost.memlimit) + ":" + c.salt +
         ":" + c.stored_key + ":" + c.server_key + "\n";
}

}  // namespace

bool TUserStore::Load(const std::string& path, std::string& error) {
  users_.clear();
  std::ifstream in(path);
  if (!in) {
    // Only a file that does not exist counts as an empty store; any other failure to open is an
    // error.
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) return true;
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Blank lines and lines starting with '#' are skipped, which includes the header line AddUser
    // writes.
    if (rtl::Trim(line).empty() || line[0] == '#') continue;
    std::vector<std::string> parts = Split(line, ':');
    auth::TStoredCredentials c;
    bool ok = parts.size() == 7 && !parts[0].empty() && parts[1] == "argon2id" && IsHex(parts[4], 32) &&
              IsHex(parts[5], 64) && IsHex(parts[6], 64);
    if (ok) {
      try {
        // stoull throws on a field that is not a number or is out of range, and that line is then
        // reported as malformed.
        c.cost.opslimit = std::stoull(parts[2]);
        c.cost.memlimit = std::stoull(parts[3]);
      } catch (const std::exception&) {
        ok = false;
      }
    }
    if (!ok) {
      error = path + ":" + std::to_string(number) + ": malformed user entry";
      return false;
    }
    c.salt = parts[4];
    c.stored_key = parts[5];
    c.server_key = parts[6];
    // Keys are upper-cased, so a later line for the same name in any case replaces the earlier
    // one.
    users_[rtl::UpperCase(parts[0])] = c;
  }
  return true;
}

const auth::TStoredCredentials* TUserStore::Find(const std::string& name) const {
  auto it = users_.find(rtl::UpperCase(name));
  return it == users_.end() ? nullptr : &it->second;
}

bool TUserStore::AddUser(const std::string& path, const std::string& name, const std::string& password,
                         std::string& error) {
  // Trimming, then comparing with the untrimmed upper-cased name, refuses names with leading or
  // trailing white space; " padded " fails here.
  std::string upper = rtl::UpperCase(rtl::Trim(name));
  if (upper.empty() || upper.size() > 255 || upper.find(':') != std::string::npos ||
      upper.find_first_of(std::string("\n\r\t\0", 4)) != std::string::npos || upper != rtl::UpperCase(name)) {
    error = "unusable user name";
    return false;
  }
  if (password.empty()) {
    error = "empty password";
    return false;
  }
  TUserStore store;
  // Reloading keeps the other users; a malformed file stops the write and is left as it is.
  if (!store.Load(path, error)) return false;
  std::optional<auth::TStoredCredentials> made = auth::MakeCredentials(password, auth::InteractiveCost());
  if (!made) {
    error = "the password hash failed (out of memory?)";
    return false;
  }
  store.users_[upper] = *made;
  std::string text = "# zorvan-server users: written by zorvan-server --add-user\n";
  // The map writes users sorted by name.
  for (const auto& [user, credentials] : store.users_) text += Line(user, credentials);
  // The process id in the temporary name keeps concurrent writers apart, and keeping it beside the
  // target lets rename replace the file in one step.
  std::string temporary = path + ".tmp" + std::to_string(getpid());
  // Mode 0600 is set when the file is created, and O_TRUNC drops anything left in an old temporary
  // file of the same name.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  // The whole text must go out in one write and reach the disk before the rename makes it the
  // users file.
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // close always runs, and its failure also counts as a failed write.
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace zserver
