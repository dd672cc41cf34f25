/*
 * Parses the INI-style server configuration line by line into a TServerConfig, then checks rules
 * that span sections. LoadConfig also turns relative file paths into ones beside the configuration
 * file. ParseConfig tracks the current section and the line number for messages; each [databases]
 * entry must name an existing folder, each [users] entry keeps its list of names, and [server]
 * keys are range-checked. The budget and the users' database names are checked only after the
 * whole text is read, so [users] may come before [databases].
 */
#include "server_config.h"

#include <arpa/inet.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "rtl/strings.h"

namespace zserver {

namespace fs = std::filesystem;

namespace {

// Accepts only a whole decimal number within min and max: from_chars takes no leading space or
// '+', and the end check rejects trailing text, so "64k" or " 5" fail, as does a number too large
// for long long.
bool ParseInt(const std::string& text, long long min, long long max, long long& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && out >= min && out <= max;
}

}  // namespace

const TDatabase* TServerConfig::FindDatabase(const std::string& name) const {
  for (const TDatabase& d : databases) {
    // The comparison ignores case, so "sales" finds the entry configured as SALES.
    if (rtl::SameText(d.name, name)) return &d;
  }
  return nullptr;
}

std::vector<std::string> TServerConfig::DatabasesOf(const std::string& user) const {
  std::vector<std::string> names;
  // Keys of rights were upper-cased by ParseConfig, so the user is upper-cased for the lookup.
  auto it = rights.find(rtl::UpperCase(user));
  if (it != rights.end() && !it->second.empty()) {
    // ParseConfig rejects any listed name without a database, so the lookup finds one; the
    // configured spelling replaces the one the user entry gave.
    for (const std::string& name : it->second) names.push_back(FindDatabase(name)->name);
  } else {
    for (const TDatabase& d : databases) names.push_back(d.name);
  }
  return names;
}

std::optional<TServerConfig> ParseConfig(const std::string& text, const std::string& origin, std::string& error) {
  TServerConfig config;
  std::istringstream in(text);
  std::string line, section;
  int number = 0;
  // The line of each user's entry, so that a later check of its database names can point at it.
  std::map<std::string, int> user_lines;
  // Stays 0 unless frame_memory_budget is set, which tells the final check an error apart from a
  // default to raise.
  int budget_line = 0;
  auto fail = [&](const std::string& why) {
    error = origin + ":" + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++number;
    // A '#' or ';' anywhere starts a comment, even inside a value, so a folder path holding either
    // is cut there.
    size_t comment = line.find_first_of("#;");
    if (comment != std::string::npos) line.resize(comment);
    std::string trimmed = rtl::Trim(line);
    if (trimmed.empty()) continue;
    if (trimmed.front() == '[') {
      if (trimmed.back() != ']') return fail("malformed section header");
      // Section names ignore case, so "[Server]" is accepted.
      section = rtl::LowerCase(rtl::Trim(trimmed.substr(1, trimmed.size() - 2)));
      if (section != "server" && section != "databases" && section != "users") return fail("unknown section [" + section + "]");
      continue;
    }
    size_t equals = trimmed.find('=');
    if (equals == std::string::npos) return fail("expected key = value");
    std::string key = rtl::Trim(trimmed.substr(0, equals));
    // Only the first '=' splits the line, so a value may itself contain '='.
    std::string value = rtl::Trim(trimmed.substr(equals + 1));
    if (key.empty()) return fail("empty key");
    if (section == "databases") {
      if (key.size() > 255 || key.find_first_of("/\\:") != std::string::npos) return fail("bad database name " + key);
      if (config.FindDatabase(key) != nullptr) return fail("database " + key + " given twice");
      std::error_code ec;
      // canonical requires the path to exist and resolves symbolic links; a relative value is
      // taken from the working directory.
      fs::path folder = fs::canonical(value, ec);
      if (ec || !fs::is_directory(folder, ec)) return fail("database " + key + ": no folder " + value);
      config.databases.push_back({key, folder.string()});
      continue;
    }
    if (section == "users") {
      std::string user = rtl::UpperCase(key);
      if (user.size() > 255 || user.find(':') != std::string::npos) return fail("bad user name " + key);
      if (config.rights.count(user) != 0) return fail("user " + key + " given twice");
      std::vector<std::string>& names = config.rights[user];
      std::string list = value;
      // Commas and spaces both separate names, so "SALES, ORDERS" and "SALES ORDERS" give the same
      // list; an empty value gives an empty list, which means every database.
      for (char& c : list) {
        if (c == ',') c = ' ';
      }
      std::istringstream words(list);
      std::string name;
      while (words >> name) names.push_back(name);
      user_lines[user] = number;
      continue;
    }
    // A key before any section header fails here, since section is still empty.
    if (section != "server") return fail("key outside a section");
    std::string k = rtl::LowerCase(key);
    long long n = 0;
    if (k == "listen") {
      in_addr address{};
      // Only a dotted IPv4 address passes; a host name fails.
      if (inet_pton(AF_INET, value.c_str(), &address) != 1) return fail("listen: not an IPv4 address: " + value);
      config.listen = value;
    } else if (k == "port") {
      if (!ParseInt(value, 0, 65535, n)) return fail("port: 0 to 65535");
      config.port = static_cast<uint16_t>(n);
    } else if (k == "users_file") {
      config.users_file = value;
    } else if (k == "max_clients") {
      if (!ParseInt(value, 1, 100000, n)) return fail("max_clients: 1 to 100000");
      config.max_clients = static_cast<int>(n);
    } else if (k == "max_frame_bytes") {
      if (!ParseInt(value, 4096, 1ll << 30, n)) return fail("max_frame_bytes: 4096 to 1073741824");
      config.max_frame_bytes = static_cast<uint32_t>(n);
    } else if (k == "frame_memory_budget") {
      if (!ParseInt(value, 4096, 1ll << 40, n)) return fail("frame_memory_budget: 4096 to 1099511627776");
      config.frame_memory_budget = static_cast<uint64_t>(n);
      budget_line = number;
    } else if (k == "idle_timeout") {
      if (!ParseInt(value, 1, 7 * 86400, n)) return fail("idle_timeout: 1 to 604800 seconds");
      config.idle_timeout_s = static_cast<int>(n);
    } else if (k == "frame_timeout") {
      if (!ParseInt(value, 1, 3600, n)) return fail("frame_timeout: 1 to 3600 seconds");
      config.frame_timeout_s = static_cast<int>(n);
    } else if (k == "login_failures") {
      if (!ParseInt(value, 1, 1000000, n)) return fail("login_failures: 1 or more");
      config.login_failures = static_cast<int>(n);
    } else if (k == "login_window") {
      if (!ParseInt(value, 1, 86400, n)) return fail("login_window: 1 to 86400 seconds");
      config.login_window_s = static_cast<int>(n);
    } else if (k == "login_timeout") {
      if (!ParseInt(value, 1, 3600, n)) return fail("login_timeout: 1 to 3600 seconds");
      config.login_timeout_s = static_cast<int>(n);
    } else if (k == "max_pending_logins") {
      if (!ParseInt(value, 1, 100000, n)) return fail("max_pending_logins: 1 to 100000");
      config.max_pending_logins = static_cast<int>(n);
    } else if (k == "max_pending_logins_per_address") {
      if (!ParseInt(value, 1, 100000, n)) return fail("max_pending_logins_per_address: 1 to 100000");
      config.max_pending_logins_per_address = static_cast<int>(n);
    } else if (k == "secret_file") {
      config.secret_file = value;
    } else {
      return fail("unknown key " + key);
    }
  }
  // Every frame the limit lets in must fit the budget; without a budget of
  // its own a larger limit brings its budget along.
  if (config.frame_memory_budget < config.max_frame_bytes) {
    if (budget_line != 0) {
      number = budget_line;
      return fail("frame_memory_budget: at least max_frame_bytes (" + std::to_string(config.max_frame_bytes) + ")");
    }
    // For example max_frame_bytes = 1073741824 with no budget line raises the default budget of
    // 268435456 to 1073741824.
    config.frame_memory_budget = config.max_frame_bytes;
  }
  // The databases of [users] must exist (they may be configured after it).
  for (const auto& [user, names] : config.rights) {
    for (const std::string& name : names) {
      if (config.FindDatabase(name) == nullptr) {
        // The error points at the line where the user was given.
        number = user_lines[user];
        return fail("user " + user + ": no database " + name);
      }
    }
  }
  return config;
}

std::optional<TServerConfig> LoadConfig(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::optional<TServerConfig> config = ParseConfig(text.str(), path, error);
  if (!config) return config;
  // The users file sits beside the configuration unless it says otherwise.
  fs::path base = fs::absolute(path).parent_path();
  // For example /etc/zs.conf gives /etc/zs.conf.users; a relative users_file or secret_file is
  // joined to the folder of the configuration file.
  if (config->users_file.empty()) config->users_file = fs::absolute(path).string() + ".users";
  else if (fs::path(config->users_file).is_relative()) config->users_file = (base / config->users_file).string();
  if (config->secret_file.empty()) config->secret_file = fs::absolute(path).string() + ".secret";
  else if (fs::path(config->secret_file).is_relative()) config->secret_file = (base / config->secret_file).string();
  return config;
}

}  // namespace zserver
