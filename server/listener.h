// The listening half of zorvan-server: accepts connections and runs each
// client's session in a process of its own (forked after accept).
//
// Why a process per connection: the table engine keeps its work areas,
// settings, current work area and error state per process, and the SQL
// library keeps its prepared queries and parser state per process too; a
// session in its own process owns all of that outright, a crash or a hang
// in one session cannot touch another, and the operating system frees
// everything a session held when it ends.  Sessions still share tables
// safely: the engine's record and file locks are file locks, which hold
// between processes.  The cost, a fork per connection, is small beside a
// login (which hashes a password).
//
// The listener keeps the count of sessions (max_clients), the addresses
// whose logins failed too often (they are turned away for login_window
// seconds), and on SIGTERM or SIGINT asks every session to stop: each sends
// its client the shutdown frame after the request it is carrying out.
#ifndef TABULIX_SERVER_LISTENER_H_
#define TABULIX_SERVER_LISTENER_H_

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "server_config.h"
#include "user_store.h"

namespace zserver {

// Failed logins per address within a sliding window.
class TLoginLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  TLoginLimiter(int failures, int window_s) : failures_(failures), window_(std::chrono::seconds(window_s)) {}
  void Failed(const std::string& address, Clock::time_point now = Clock::now());
  bool Blocked(const std::string& address, Clock::time_point now = Clock::now());

 private:
  int failures_;
  Clock::duration window_;
  std::map<std::string, std::deque<Clock::time_point>> failed_;
};

class TListener {
 public:
  TListener(const TServerConfig& config, const TUserStore& users);
  ~TListener();

  // Binds and listens; false with the reason.
  bool Listen(std::string& error);
  // The port bound (the configured one, or the one the system chose for 0).
  uint16_t Port() const { return port_; }
  // Serves until SIGTERM or SIGINT; returns the exit status.
  int Serve();

 private:
  void Accept();
  void Turn(int fd, const std::string& peer, const std::string& reason);
  void ReapChildren();
  void ReadReports();
  void StopChildren();

  const TServerConfig& config_;
  const TUserStore& users_;
  std::string secret_;
  int listen_fd_ = -1;
  int report_read_ = -1;
  int report_write_ = -1;
  uint16_t port_ = 0;
  std::set<pid_t> children_;
  TLoginLimiter limiter_;
  std::string report_buffer_;
};

}  // namespace zserver

#endif  // TABULIX_SERVER_LISTENER_H_
