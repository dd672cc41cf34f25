// The listening half of zorvan-server: accepts connections, carries out
// their logins, and runs each logged-in client's session in a process of its
// own (forked after the login).
//
// Why a process per session: the table engine keeps its work areas,
// settings, current work area and error state per process, and the SQL
// library keeps its prepared queries and parser state per process too; a
// session in its own process owns all of that outright, a crash or a hang
// in one session cannot touch another, and the operating system frees
// everything a session held when it ends.  Sessions still share tables
// safely: the engine's record and file locks are file locks, which hold
// between processes.
//
// Connections that have not logged in cost no process: they wait in this
// process's event loop (epoll over non-blocking sockets), each with a small
// buffer and its own login deadline, and their login is carried out here
// (login_exchange.h; checking a proof is cheap for the server).  So the
// table of waiting connections can hold thousands (max_pending_logins), at
// most max_pending_logins_per_address from one address; when it is full an
// open connection gives way to a new one, never one whose client is working
// on its proof or sending it (waiting_room.h, Stand).  Connections that
// close at once cost an accept and a close; their ends are summed up in the
// log per address and minute, like the refusals.
//
// The listener keeps the count of logged-in sessions (max_clients), apart
// from the waiting connections, and the failed logins per address: a proof
// is counted as a failure before it is checked, and taken back when it was
// right, so parallel connections from one address together get no more than
// login_failures proofs checked within login_window seconds.  Each session's
// temporary folder is made here and removed here when the session has ended
// (the confined session cannot remove it).  On SIGTERM or SIGINT it closes
// the waiting connections (with the shutdown frame) and asks every session
// to stop: each sends its client the shutdown frame after the request it is
// carrying out.
#ifndef TABULIX_SERVER_LISTENER_H_
#define TABULIX_SERVER_LISTENER_H_

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_budget.h"
#include "login_exchange.h"
#include "server_config.h"
#include "user_store.h"
#include "waiting_room.h"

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

// Refusals of connections and logins (and the ends of connections that did
// not log in), logged once per address and reason within a period; the
// repeats are summed up in one line when the period has passed (or the
// server stops), so a flood does not flood the log.  A line reads
// `head` + address + `tail` + ": " + reason, the summary `head` + address +
// `tail` + " 57 more times within 60 seconds: " + reason.
class TRefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TRefusalLog(Clock::duration period = std::chrono::seconds(60), std::string head = "turned away ",
                       std::string tail = "")
      : period_(period), head_(std::move(head)), tail_(std::move(tail)) {}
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
  std::string head_, tail_;
  std::map<std::string, TAddress> addresses_;
};

class TListener : private TLoginGate {
 public:
  using Clock = std::chrono::steady_clock;
  // `secret`: the server's secret (LoadOrCreateSecret).
  TListener(const TServerConfig& config, const TUserStore& users, std::string secret);
  ~TListener() override;

  // Binds and listens; false with the reason.
  bool Listen(std::string& error);
  // The port bound (the configured one, or the one the system chose for 0).
  uint16_t Port() const { return port_; }
  // Serves until SIGTERM or SIGINT; returns the exit status.
  int Serve();

 private:
  struct TChild {
    std::string peer;
    std::string temporary;
    int budget_slot = -1;  // its slot in the frame budget
  };
  // A connection that has not logged in yet.
  struct TWaiting {
    TWaiting(int socket, const TServerConfig& config, const TUserStore& users, const std::string& secret,
             const std::string& address)
        : fd(socket), exchange(config, users, secret, address) {}
    int fd;
    TLoginExchange exchange;
    std::string out;  // what the client is still to be sent
    size_t sent = 0;  // of `out`
    // The answer to a failed login waits until then.
    std::optional<Clock::time_point> held_until;
    uint32_t events = 0;  // what the event loop watches
    // When the first bytes of the frame answering a challenge came.
    std::optional<Clock::time_point> proof_since;
  };

  void Accept();
  void Turn(int fd, const std::string& peer, const std::string& reason);
  // Reads from, writes to or closes waiting connection `id`.
  void Service(uint64_t id, uint32_t events);
  // Lets the login exchange of `id` handle what arrived.
  void Work(uint64_t id);
  // Sends what can be sent now; false when the connection failed.
  bool Flush(TWaiting& waiting);
  void Watch(uint64_t id, TWaiting& waiting);
  // Tells the table of waiting connections whether `id` is kept (a login
  // under way that only its client can finish) or open.
  void Stand(uint64_t id, TWaiting& waiting);
  // Closes waiting connection `id` after `last` (a frame saying why, or
  // nothing); `reason` goes to the summed-up log of such ends.
  void Close(uint64_t id, const std::string& last, const std::string& reason);
  // Closes waiting connection `id`, which gives way to a new one.
  void Evict(uint64_t id);
  void Expire(Clock::time_point now);
  void Release(Clock::time_point now);
  // Forks the session of `id`, which has logged in.
  void StartSession(uint64_t id);
  void ReapChildren();
  void Ended(pid_t pid);
  void StopChildren();
  int NextTimeout() const;

  // TLoginGate
  bool MayCheck(const std::string& peer) override;
  void Right(const std::string& peer) override;
  bool Place(const std::string& peer) override;

  const TServerConfig& config_;
  const TUserStore& users_;
  std::string secret_;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  uint16_t port_ = 0;
  std::map<pid_t, TChild> children_;
  TWaitingRoom room_;
  std::map<uint64_t, std::unique_ptr<TWaiting>> waiting_;
  // Waiting connections whose answer is held back, by the time it is due.
  std::multimap<Clock::time_point, uint64_t> held_;
  // The memory of large request frames, shared by every session; a slot
  // per session at once.
  TFrameBudget budget_;
  std::vector<bool> budget_slots_;
  TLoginLimiter limiter_;
  TRefusalLog refusals_;
  TRefusalLog endings_;
};

// The server's secret (it keys the decoy salts of unknown user names): read
// from `path`, or made once and written there (mode 0600, through a
// temporary file and a rename) when the file does not exist yet.  Nullopt
// with the reason when it can be neither read nor made.
std::optional<std::string> LoadOrCreateSecret(const std::string& path, std::string& error);

}  // namespace zserver

#endif  // TABULIX_SERVER_LISTENER_H_
