/*
 * Confines client file names to the configured database folders and turns server paths back into
 * client names. Resolve normalises a name, picks the database from the context or from a leading
 * database name, and uses Within to check the canonical parent and file against that folder. Allow
 * fills allowed_; Denied makes Database hide a refused database, and RightsRefusal works out the
 * hidden cause that Resolve logs through NoteHidden.
 */
#include "path_guard.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "rtl/strings.h"

namespace zserver {

namespace fs = std::filesystem;

namespace {

// Prefix test on a segment boundary: /d/sales holds /d/sales and /d/sales/a.dbf but not
// /d/salesold, so neither side may end in a slash.
bool Within(const std::string& folder, const std::string& path) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

}  // namespace

const TDatabase* TPathGuard::Database(const std::string& name) const {
  return Denied(name) ? nullptr : config_.FindDatabase(name);
}

// emplace replaces any earlier set with an empty one, so Allow with no names denies every
// configured database.
void TPathGuard::Allow(const std::vector<std::string>& names) {
  allowed_.emplace();
  for (const std::string& name : names) allowed_->insert(rtl::UpperCase(name));
}

std::string TPathGuard::NoRights(const std::string& name) const {
  const TDatabase* database = config_.FindDatabase(name);
  return "No rights to database " + (database != nullptr ? database->name : name);
}

void TPathGuard::NoteHidden(const std::string& cause) const {
  if (!cause.empty() && hidden_log_) hidden_log_(cause);
}

std::string TPathGuard::RightsRefusal(const std::string& name, const std::string& context) const {
  if (!allowed_) return std::string();
  std::string text = rtl::Trim(name);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.empty()) return std::string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (Denied(text)) return NoRights(text);
  size_t slash = text.find('/');
  if (slash != std::string::npos && slash > 0 && Denied(text.substr(0, slash))) return NoRights(text.substr(0, slash));
  // A path: where it leads, taken as it is written and with its links
  // resolved as far as they exist.
  fs::path path(text);
  if (path.is_relative()) {
    const TDatabase* own = Database(context);
    if (own == nullptr) return std::string();
    path = fs::path(own->folder) / path;
  }
  std::error_code ec;
  // Both the lexical path and the one with links resolved are checked, so ../HR/PAY.DBF from
  // /d/sales is caught, as is a link into HR's folder; if weakly_canonical fails, only the lexical
  // path is checked.
  std::vector<std::string> places = {path.lexically_normal().string()};
  fs::path real = fs::weakly_canonical(path, ec);
  if (!ec) places.push_back(real.string());
  for (std::string& place : places) {
    while (place.size() > 1 && place.back() == '/') place.pop_back();
    for (const TDatabase& d : config_.databases) {
      if (Within(d.folder, place) && Denied(d.name)) return NoRights(d.name);
    }
  }
  return std::string();
}

bool TPathGuard::Denied(const std::string& name) const {
  // nullopt allows everything, and a name that is not configured is never denied.
  return allowed_ && config_.FindDatabase(name) != nullptr && allowed_->count(rtl::UpperCase(name)) == 0;
}

std::optional<std::string> TPathGuard::Resolve(const std::string& context, const std::string& client_name,
                                               TNeed need, std::string& error) const {
  std::string name = rtl::Trim(client_name);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  // A name that leads into a database the user may not use is answered as
  // if that database were not configured: its name is taken as a plain
  // folder of `context`, and a path into its folder as one that leaves the
  // databases.  Every refusal notes the exact cause for the log.
  const std::string hidden = RightsRefusal(name, context);
  // The destructor runs on every return below and logs the hidden cause with the client's name
  // whenever error is not empty.
  struct TNote {
    const TPathGuard& guard;
    const std::string& cause;
    const std::string& name;
    std::string& error;
    ~TNote() {
      if (!error.empty()) guard.NoteHidden(cause.empty() ? cause : cause + " (" + name + ")");
    }
  } note{*this, hidden, client_name, error};
  error.clear();
  if (name.empty()) {
    error = "Empty file name";
    return std::nullopt;
  }
  if (name.find('\0') != std::string::npos || name.front() == '/' || (name.size() >= 2 && name[1] == ':')) {
    error = "File name outside the databases: " + client_name;
    return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // SALES/./CUST.NTX splits into SALES and CUST.NTX, empty and . parts are dropped, and any ..
  // refuses the whole name.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      error = "File name outside the databases: " + client_name;
      return std::nullopt;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const TDatabase* database = Database(context);
  // Only with more than one part can the first part name a database, so a bare SALES stays a file
  // of the context; a denied database is not found here and stays a plain folder.
  if (parts.size() > 1) {
    if (const TDatabase* named = Database(parts.front())) {
      database = named;
      parts.erase(parts.begin());
    }
  }
  if (database == nullptr) {
    error = "No database for " + client_name;
    return std::nullopt;
  }
  if (parts.empty()) {
    error = "Empty file name";
    return std::nullopt;
  }
  fs::path candidate = database->folder;
  for (const std::string& part : parts) candidate /= part;
  std::error_code ec;
  // The parent must exist and resolve inside the folder, which catches a link in any folder part.
  fs::path parent = fs::canonical(candidate.parent_path(), ec);
  if (ec || !Within(database->folder, parent.string())) {
    error = ec ? "Folder not found: " + client_name : "File name outside the databases: " + client_name;
    return std::nullopt;
  }
  // The exact name, or else the one name of the folder that differs only in
  // case (tables written on other systems).
  std::string file = candidate.filename().string();
  fs::path target = parent / file;
  struct stat info {};
  // lstat does not follow links, so a dangling link counts as present and is then refused by
  // canonical below.
  if (::lstat(target.c_str(), &info) != 0) {
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, ec)) {
      if (rtl::SameText(entry.path().filename().string(), file)) {
        target = entry.path();
        break;
      }
    }
  }
  if (::lstat(target.c_str(), &info) == 0) {
    fs::path real = fs::canonical(target, ec);
    if (ec || !Within(database->folder, real.string())) {
      error = "File name outside the databases: " + client_name;
      return std::nullopt;
    }
    if (fs::is_directory(real, ec)) {
      error = "Not a file: " + client_name;
      return std::nullopt;
    }
    // The hidden refusal comes after the other checks, so the client gets the texts that a name
    // into an unconfigured folder would get.
    if (!hidden.empty()) {
      error = "File name outside the databases: " + client_name;
      return std::nullopt;
    }
    return real.string();
  }
  if (need == kExisting) {
    error = "File not found: " + client_name;
    return std::nullopt;
  }
  if (!hidden.empty()) {
    error = "File name outside the databases: " + client_name;
    return std::nullopt;
  }
  // For a new file, the result is the canonical parent plus the name as matched.
  return target.string();
}

std::string TPathGuard::DatabaseOf(const std::string& server_path) const {
  for (const TDatabase& d : config_.databases) {
    if (Within(d.folder, server_path)) return d.name;
  }
  return {};
}

std::string TPathGuard::ClientName(const std::string& context, const std::string& server_path) const {
  if (server_path.empty()) return server_path;
  const TDatabase* own = config_.FindDatabase(context);
  // The size test sends the folder itself on to the later cases. For example, /d/sales/sub/a.dbf
  // in context SALES gives sub/a.dbf, and /d/hr/x.dbf under database HR gives HR/x.dbf.
  if (own != nullptr && Within(own->folder, server_path) && server_path.size() > own->folder.size()) {
    return server_path.substr(own->folder.size() + 1);
  }
  for (const TDatabase& d : config_.databases) {
    if (Within(d.folder, server_path) && server_path.size() > d.folder.size()) {
      return d.name + "/" + server_path.substr(d.folder.size() + 1);
    }
  }
  return fs::path(server_path).filename().string();
}

}  // namespace zserver
