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
// The listener keeps the count of logged-in sessions (max_clients) apart
// from the connections that have not logged in yet, which have a smaller
// limit of their own, also per address (max_pending_logins, ..._per_address):
// connections that never log in cannot take the places of users.  It keeps
// the failed logins per address: a session asks it, over a control socket of
// its own, before it checks a password (the check counts as a failure until
// the session says it was right), so parallel connections from one address
// together get no more than login_failures passwords checked within
// login_window seconds.  A session asks it too before it takes a logged-in
// place.  Each session's temporary folder is made here and removed here when
// the session has ended (the confined session cannot remove it).  On SIGTERM
// or SIGINT it asks every session to stop: each sends its client the
// shutdown frame after the request it is carrying out.
//
// Control messages (one byte each way): the session sends 'P' (may a
// password be checked?) or 'S' (the password was right: may the session log
// in?); the listener answers 'Y' or 'N'.
#ifndef TABULIX_SERVER_LISTENER_H_
#define TABULIX_SERVER_LISTENER_H_

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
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
  // Takes back the latest failure of `address` (a check that succeeded).
  void Forgive(const std::string& address);
  bool Blocked(const std::string& address, Clock::time_point now = Clock::now());

 private:
  int failures_;
  Clock::duration window_;
  std::map<std::string, std::deque<Clock::time_point>> failed_;
};

// Refusals of connections and logins, logged once per address and reason
// within a period; the repeats are summed up in one line when the period has
// passed (or the server stops), so a flood does not flood the log.
class TRefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TRefusalLog(Clock::duration period = std::chrono::seconds(60)) : period_(period) {}
  void Refused(const std::string& address, const std::string& reason, Clock::time_point now = Clock::now());
  // Writes the summaries of periods that have passed (all with `all`).
  void Flush(Clock::time_point now = Clock::now(), bool all = false);
  bool Pending() const { return !addresses_.empty(); }

 private:
  struct TAddress {
    Clock::time_point since;
    std::map<std::string, int> repeats;
  };
  void Summarise(const std::string& address, const TAddress& entry);
  Clock::duration period_;
  std::map<std::string, TAddress> addresses_;
};

class TListener {
 public:
  // `secret`: the server's secret (LoadOrCreateSecret).
  TListener(const TServerConfig& config, const TUserStore& users, std::string secret);
  ~TListener();

  // Binds and listens; false with the reason.
  bool Listen(std::string& error);
  // The port bound (the configured one, or the one the system chose for 0).
  uint16_t Port() const { return port_; }
  // Serves until SIGTERM or SIGINT; returns the exit status.
  int Serve();

 private:
  struct TChild {
    std::string peer;
    int control = -1;  // the listener's end of the session's control socket
    bool logged_in = false;
    std::string temporary;
  };

  void Accept();
  void Turn(int fd, const std::string& peer, const std::string& reason);
  void ReapChildren();
  void Ended(pid_t pid);
  void Answer(TChild& child);
  int Pending(const std::string* peer) const;
  int LoggedIn() const;
  void StopChildren();

  const TServerConfig& config_;
  const TUserStore& users_;
  std::string secret_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::map<pid_t, TChild> children_;
  TLoginLimiter limiter_;
  TRefusalLog refusals_;
};

// The server's secret (it keys the decoy salts of unknown user names): read
// from `path`, or made once and written there (mode 0600, through a
// temporary file and a rename) when the file does not exist yet.  Nullopt
// with the reason when it can be neither read nor made.
std::optional<std::string> LoadOrCreateSecret(const std::string& path, std::string& error);

}  // namespace zserver

#endif  // TABULIX_SERVER_LISTENER_H_
