// The configuration of zorvan-server, read from an INI-style file:
//
//   [server]
//   listen = 127.0.0.1          # address to listen on; beyond loopback only when set
//   port = 5000                 # 0: a free port the system chooses (logged)
//   users_file = /etc/zorvan-server/users
//   max_clients = 64            # sessions at once
//   max_frame_bytes = 67108864  # the largest request payload
//   frame_memory_budget = 268435456  # large request frames of all sessions in memory at once
//   idle_timeout = 1800         # seconds without a request before a session ends
//   frame_timeout = 60          # seconds a started frame may take to arrive
//   login_failures = 10         # failed logins from one address ...
//   login_window = 300          # ... within this many seconds block it for as long
//   login_timeout = 10          # seconds a connection has to log in
//   max_pending_logins = 4096   # connections not logged in yet, at once ...
//   max_pending_logins_per_address = 8  # ... and from one address
//   secret_file = secret        # the server's secret (decoy salts); default <config>.secret
//
//   [databases]
//   SALES = /srv/tables/sales   # name = folder
//
//   [users]
//   ANN = SALES, ORDERS         # the databases a user may use; a user without
//                               # an entry (or with an empty one) may use all
//
// Names of databases and users compare without regard to case.  A missing key takes its
// default; an unknown key or section, a malformed value or a database folder
// that does not exist is an error (the server does not start half-configured).
#ifndef TABULIX_SERVER_SERVER_CONFIG_H_
#define TABULIX_SERVER_SERVER_CONFIG_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zserver {

struct TDatabase {
  std::string name;    // as configured
  std::string folder;  // canonical absolute path, no trailing "/"
};

struct TServerConfig {
  std::string listen = "127.0.0.1";
  uint16_t port = 5000;
  std::string users_file;
  int max_clients = 64;
  uint32_t max_frame_bytes = 64u << 20;
  // At least max_frame_bytes (a larger max_frame_bytes without a budget of
  // its own raises it).
  uint64_t frame_memory_budget = 256ull << 20;
  int idle_timeout_s = 1800;
  int frame_timeout_s = 60;
  int login_failures = 10;
  int login_window_s = 300;
  int login_timeout_s = 10;
  int max_pending_logins = 4096;
  int max_pending_logins_per_address = 8;
  std::string secret_file;
  std::vector<TDatabase> databases;
  // User name (upper-cased) to the names of the databases it may use, as
  // configured; a user without an entry may use every database.
  std::map<std::string, std::vector<std::string>> rights;

  // The database of that name (any case), or nullptr.
  const TDatabase* FindDatabase(const std::string& name) const;
  // The databases `user` may use: every configured one unless its entry in
  // [users] lists some.
  std::vector<std::string> DatabasesOf(const std::string& user) const;
};

// Reads `path`; on failure returns nullopt and the reason in `error`.
std::optional<TServerConfig> LoadConfig(const std::string& path, std::string& error);
// The same from the file's text (`origin` names it in messages).
std::optional<TServerConfig> ParseConfig(const std::string& text, const std::string& origin, std::string& error);

}  // namespace zserver

#endif  // TABULIX_SERVER_SERVER_CONFIG_H_
