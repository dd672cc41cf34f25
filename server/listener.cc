#include "listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "protocol/server_auth.h"
#include "protocol/server_wire.h"
#include "sandbox.h"
#include "server_log.h"
#include "session.h"

namespace zserver {

namespace fs = std::filesystem;
namespace wire = tableaccess::wire;

namespace {

// How long sessions may take to finish their request and say goodbye when
// the server stops, before they are killed.
constexpr auto kStopGrace = std::chrono::seconds(30);

int g_signal_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_stop = 0;

void OnListenerSignal(int signal) {
  if (signal == SIGTERM || signal == SIGINT) g_stop = 1;
  int saved = errno;
  char byte = static_cast<char>(signal);
  ssize_t ignored = ::write(g_signal_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

void OnSessionSignal(int) { TSession::RequestStop(); }

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the loops see EINTR and look at the flags
  sigaction(signal, &action, nullptr);
}

std::string PeerText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- TLoginLimiter

void TLoginLimiter::Failed(const std::string& address, Clock::time_point now) { failed_[address].push_back(now); }

void TLoginLimiter::Forgive(const std::string& address) {
  auto it = failed_.find(address);
  if (it == failed_.end()) return;
  if (!it->second.empty()) it->second.pop_back();
  if (it->second.empty()) failed_.erase(it);
}

bool TLoginLimiter::Blocked(const std::string& address, Clock::time_point now) {
  auto it = failed_.find(address);
  if (it == failed_.end()) return false;
  std::deque<Clock::time_point>& times = it->second;
  while (!times.empty() && now - times.front() > window_) times.pop_front();
  if (times.empty()) {
    failed_.erase(it);
    return false;
  }
  return static_cast<int>(times.size()) >= failures_;
}

// ---------------------------------------------------------------- TRefusalLog

void TRefusalLog::Refused(const std::string& address, const std::string& reason, Clock::time_point now) {
  auto it = addresses_.find(address);
  if (it != addresses_.end() && now - it->second.since < period_) {
    ++it->second.repeats[reason];
    return;
  }
  if (it != addresses_.end()) {
    Summarise(address, it->second);
    addresses_.erase(it);
  }
  LogWarning(head_ + address + tail_ + ": " + reason);
  addresses_[address] = TAddress{now, {}};
}

void TRefusalLog::Flush(Clock::time_point now, bool all) {
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    if (all || now - it->second.since >= period_) {
      Summarise(it->first, it->second);
      it = addresses_.erase(it);
    } else {
      ++it;
    }
  }
}

void TRefusalLog::Summarise(const std::string& address, const TAddress& entry) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period_).count();
  for (const auto& [reason, count] : entry.repeats) {
    LogWarning(head_ + address + tail_ + " " + std::to_string(count) + " more time" + (count == 1 ? "" : "s") +
               " within " + std::to_string(seconds) + " seconds: " + reason);
  }
}

// ---------------------------------------------------------------- the secret

std::optional<std::string> LoadOrCreateSecret(const std::string& path, std::string& error) {
  std::ifstream in(path);
  std::string secret;
  if (in) {
    std::getline(in, secret);
    if (secret.size() != 64 || secret.find_first_not_of("0123456789abcdef") != std::string::npos) {
      error = path + ": not a secret of this server (64 hexadecimal digits)";
      return std::nullopt;
    }
    return secret;
  }
  if (::access(path.c_str(), F_OK) == 0) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  secret = tableaccess::auth::RandomHex(32);
  std::string temporary = path + ".tmp" + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string line = secret + "\n";
  bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  // A link, never a rename over: two servers starting at once keep one
  // secret, the first one written.
  int linked = written ? ::link(temporary.c_str(), path.c_str()) : -1;
  int link_error = errno;
  ::unlink(temporary.c_str());
  if (linked != 0 && (!written || link_error != EEXIST)) {
    error = "cannot create " + path + ": " + std::strerror(link_error);
    return std::nullopt;
  }
  if (linked != 0) return LoadOrCreateSecret(path, error);
  return secret;
}

// ---------------------------------------------------------------- TListener

namespace {

// The event loop's marks for the listening socket and the signal pipe (the
// waiting connections are marked by their ids, which start at 1).
constexpr uint64_t kListenMark = ~0ull;
constexpr uint64_t kSignalMark = ~0ull - 1;
// What a waiting connection may have received and not yet handled (two login
// frames), and what it may have to be sent: beyond that it is not read from
// until it has read its answers.
constexpr size_t kWaitingInput = 2 * (wire::kHeaderSize + wire::kLoginPayloadSize);
constexpr size_t kWaitingOutput = 16384;
// How long a proof whose first bytes have come may take to arrive whole, and
// how long a connection whose answer is held back is kept beyond the pause.
constexpr auto kProofArrival = std::chrono::seconds(3);
constexpr auto kAnswerTime = std::chrono::seconds(1);
// Descriptors kept free beside the waiting connections (the log, the
// libraries, a session's start).
constexpr int kSpareDescriptors = 64;

// The waiting connections the limit on open files leaves room for.
int WaitingCapacity(const TServerConfig& config) {
  rlimit limit{};
  int wanted = config.max_pending_logins;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  rlim_t needed = static_cast<rlim_t>(wanted) + kSpareDescriptors;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    int room = static_cast<int>(limit.rlim_cur) - kSpareDescriptors;
    return std::max(room, 1);
  }
  return wanted;
}

// Sends `bytes` within `limit`, the socket blocking or not; false when it
// could not.
bool SendAll(int fd, const std::string& bytes, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLOUT, 0};
      if (left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) >= 0) continue;
    }
    return false;
  }
  return true;
}

}  // namespace

TListener::TListener(const TServerConfig& config, const TUserStore& users, std::string secret)
    : config_(config),
      users_(users),
      secret_(std::move(secret)),
      room_(WaitingCapacity(config), config.max_pending_logins_per_address),
      // A sealed frame of the largest size always fits.
      budget_(std::max<uint64_t>(config.frame_memory_budget, uint64_t{config.max_frame_bytes} + wire::kSealOverhead),
              config.max_clients),
      budget_slots_(static_cast<size_t>(config.max_clients), false),
      limiter_(config.login_failures, config.login_window_s),
      endings_(std::chrono::seconds(60), "session of (no login) from ", " ended") {}

TListener::~TListener() {
  for (int fd : {listen_fd_, epoll_fd_, g_signal_pipe[0], g_signal_pipe[1]}) {
    if (fd >= 0) ::close(fd);
  }
  for (auto& [id, waiting] : waiting_) ::close(waiting->fd);
  g_signal_pipe[0] = g_signal_pipe[1] = -1;
}

bool TListener::Listen(std::string& error) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(config_.port);
  inet_pton(AF_INET, config_.listen.c_str(), &address.sin_addr);
  // A long queue: connections wait there only until the loop accepts them.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 1024) != 0) {
    error = "cannot listen on " + config_.listen + ":" + std::to_string(config_.port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) {
    error = std::string("epoll: ") + std::strerror(errno);
    return false;
  }
  epoll_event listen_event{};
  listen_event.events = EPOLLIN;
  listen_event.data.u64 = kListenMark;
  epoll_event signal_event{};
  signal_event.events = EPOLLIN;
  signal_event.data.u64 = kSignalMark;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &listen_event) != 0 ||
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, g_signal_pipe[0], &signal_event) != 0) {
    error = std::string("epoll: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void TListener::Turn(int fd, const std::string& peer, const std::string& reason) {
  // A client turned away hears why before the connection closes.
  std::string frame = wire::BuildHeader(static_cast<uint32_t>(reason.size()), false, wire::kFrameMessage) + reason;
  ssize_t ignored = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
  ::close(fd);
  refusals_.Refused(peer, reason);
}

void TListener::Accept() {
  // A burst is taken in turns with the connections already waiting, and is
  // never so long that a connection let in at its start gives way before
  // what it sent has been read.
  const int burst = std::clamp(room_.Capacity() / 2, 1, 256);
  for (int i = 0; i < burst && !g_stop; ++i) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Out of descriptors: the connection waits in the queue; do not spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return;
    }
    std::string peer = PeerText(address);
    if (limiter_.Blocked(peer)) {
      Turn(fd, peer, "Too many failed logins from this address; try again later");
      continue;
    }
    if (static_cast<int>(children_.size()) >= config_.max_clients) {
      Turn(fd, peer, wire::kMaximumUsers);
      continue;
    }
    TWaitingRoom::TAdmission admission =
        room_.Admit(peer, Clock::now() + std::chrono::seconds(config_.login_timeout_s));
    if (!admission.admitted) {
      Turn(fd, peer, admission.full ? wire::kTooManyWaiting : wire::kTooManyWaitingFromAddress);
      continue;
    }
    if (admission.evicted) Evict(*admission.evicted);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    auto waiting = std::make_unique<TWaiting>(fd, config_, users_, secret_, peer);
    TWaiting& w = *waiting;
    waiting_[admission.id] = std::move(waiting);
    Watch(admission.id, w);
  }
}

void TListener::Watch(uint64_t id, TWaiting& waiting) {
  uint32_t wanted = 0;
  if (!waiting.held_until) {
    size_t unsent = waiting.out.size() - waiting.sent;
    if (unsent > 0) wanted |= EPOLLOUT;
    if (waiting.exchange.Buffered() < kWaitingInput && unsent < kWaitingOutput) wanted |= EPOLLIN;
  }
  if (waiting.events == wanted && waiting.events != 0) return;
  epoll_event event{};
  event.events = wanted;
  event.data.u64 = id;
  int op = waiting.events == 0 && wanted != 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  if (waiting.events == 0 && wanted == 0) {
    // Not watched yet and nothing to watch: added with no events, so that
    // errors and hang-ups still come.
    op = EPOLL_CTL_ADD;
  }
  if (::epoll_ctl(epoll_fd_, op, waiting.fd, &event) != 0 && errno == EEXIST) {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, waiting.fd, &event);
  }
  waiting.events = wanted;
}

bool TListener::Flush(TWaiting& waiting) {
  while (waiting.sent < waiting.out.size()) {
    ssize_t n = ::send(waiting.fd, waiting.out.data() + waiting.sent, waiting.out.size() - waiting.sent,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      waiting.sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  waiting.out.clear();
  waiting.sent = 0;
  return true;
}

void TListener::Close(uint64_t id, const std::string& last, const std::string& reason) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  TWaiting& waiting = *it->second;
  waiting.out += last;
  Flush(waiting);
  // What the client sent and nobody read would make the close a reset, which
  // can take the last frame with it: the sending side is shut first and the
  // rest read away.
  ::shutdown(waiting.fd, SHUT_WR);
  char drain[4096];
  for (int i = 0; i < 4 && ::recv(waiting.fd, drain, sizeof drain, MSG_DONTWAIT) > 0; ++i) {
  }
  ::close(waiting.fd);
  if (waiting.held_until) {
    for (auto held = held_.lower_bound(*waiting.held_until); held != held_.end() && held->first == *waiting.held_until;
         ++held) {
      if (held->second == id) {
        held_.erase(held);
        break;
      }
    }
  }
  endings_.Refused(waiting.exchange.Peer(), reason);
  room_.Remove(id);
  waiting_.erase(it);
}

void TListener::Evict(uint64_t id) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  std::string reason = wire::kTooManyWaiting;
  refusals_.Refused(it->second->exchange.Peer(), reason);
  std::string frame = wire::BuildHeader(static_cast<uint32_t>(reason.size()), false, wire::kFrameMessage) + reason;
  // Logged as turned away, not as an end of its own.
  TWaiting& waiting = *it->second;
  waiting.out += frame;
  Flush(waiting);
  ::shutdown(waiting.fd, SHUT_WR);
  ::close(waiting.fd);
  if (waiting.held_until) {
    for (auto held = held_.begin(); held != held_.end(); ++held) {
      if (held->second == id) {
        held_.erase(held);
        break;
      }
    }
  }
  waiting_.erase(it);
}

void TListener::Service(uint64_t id, uint32_t events) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  TWaiting& waiting = *it->second;
  if (events & EPOLLOUT) {
    if (!Flush(waiting)) return Close(id, std::string(), "connection failed");
  }
  if ((events & (EPOLLERR | EPOLLHUP)) &&
      (waiting.held_until || waiting.exchange.Buffered() >= kWaitingInput)) {
    // Gone while its answer is held back or while it is not read from: what
    // it left unread is not taken in beyond its buffer.
    return Close(id, std::string(), "client left");
  }
  if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
    char buffer[2048];
    ssize_t got = ::recv(waiting.fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      waiting.exchange.Feed(buffer, static_cast<size_t>(got));
      return Work(id);
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!(events & (EPOLLERR | EPOLLHUP))) return Watch(id, waiting);
    }
    if (got == 0 && waiting.exchange.InsideFrame()) {
      const std::string message = "Protocol error: incomplete frame";
      return Close(id, wire::BuildHeader(static_cast<uint32_t>(message.size()), false, wire::kFrameMessage) + message,
                   "protocol error: incomplete frame");
    }
    return Close(id, std::string(), got == 0 ? "client left" : "connection failed");
  }
  Watch(id, waiting);
}

void TListener::Work(uint64_t id) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  TWaiting& waiting = *it->second;
  if (waiting.held_until) return;
  switch (waiting.exchange.Work(waiting.out, *this)) {
    case TLoginExchange::kWaiting:
      if (!Flush(waiting)) return Close(id, std::string(), "connection failed");
      Stand(id, waiting);
      return Watch(id, waiting);
    case TLoginExchange::kPause:
      if (!Flush(waiting)) return Close(id, std::string(), "connection failed");
      waiting.held_until = Clock::now() + TLoginExchange::kFailedLoginPause;
      held_.emplace(*waiting.held_until, id);
      Stand(id, waiting);
      return Watch(id, waiting);
    case TLoginExchange::kEnd:
      return Close(id, std::string(), waiting.exchange.Reason());
    case TLoginExchange::kLoggedIn:
      return StartSession(id);
  }
}

void TListener::Stand(uint64_t id, TWaiting& waiting) {
  Clock::time_point now = Clock::now();
  if (waiting.held_until) {
    // A proof was checked; its answer is due.
    room_.Keep(id, *waiting.held_until + kAnswerTime);
    return;
  }
  std::optional<TLoginExchange::TOutstanding> outstanding = waiting.exchange.Outstanding();
  if (!outstanding) {
    // Nothing, part of a login request, or an answered proof.
    waiting.proof_since.reset();
    room_.Open(id);
    return;
  }
  Clock::time_point until =
      outstanding->issued +
      TLoginExchange::ProofTime(outstanding->cost, std::chrono::seconds(config_.login_timeout_s));
  if (waiting.exchange.InsideFrame()) {
    // The proof is on its way.
    if (!waiting.proof_since) waiting.proof_since = now;
    until = std::max(until, *waiting.proof_since + kProofArrival);
  } else {
    waiting.proof_since.reset();
  }
  if (until > now) {
    room_.Keep(id, until);
  } else {
    room_.Open(id);
  }
}

void TListener::Release(Clock::time_point now) {
  while (!held_.empty() && held_.begin()->first <= now) {
    uint64_t id = held_.begin()->second;
    held_.erase(held_.begin());
    auto it = waiting_.find(id);
    if (it == waiting_.end()) continue;
    it->second->held_until.reset();
    it->second->exchange.Resume(it->second->out);
    Work(id);
  }
}

void TListener::Expire(Clock::time_point now) {
  for (uint64_t id : room_.Expired(now)) {
    std::string message = "Session ended: no login within " + std::to_string(config_.login_timeout_s) + " seconds";
    Close(id, wire::BuildHeader(static_cast<uint32_t>(message.size()), false, wire::kFrameMessage) + message,
          "no login within " + std::to_string(config_.login_timeout_s) + " seconds");
  }
}

bool TListener::MayCheck(const std::string& peer) {
  if (limiter_.Blocked(peer)) {
    refusals_.Refused(peer, "Too many failed logins from this address");
    return false;
  }
  limiter_.Failed(peer);
  return true;
}

void TListener::Right(const std::string& peer) { limiter_.Forgive(peer); }

bool TListener::Place(const std::string& peer) {
  if (static_cast<int>(children_.size()) < config_.max_clients) return true;
  refusals_.Refused(peer, wire::kMaximumUsers);
  return false;
}

void TListener::StartSession(uint64_t id) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  TWaiting& waiting = *it->second;
  const std::string peer = waiting.exchange.Peer();
  // The session's temporary files (the SQL library's sorts and results) go
  // to a folder of its own, made and removed here.
  std::string temporary;
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "zorvan-session-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) temporary = pattern;
  // The socket leaves the event loop before the session shares it: the
  // loop's watch would outlive this process's descriptor (it belongs to the
  // socket, which the session keeps open) and report the session's traffic.
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, waiting.fd, nullptr);
  waiting.events = 0;
  // Its slot in the frame budget (there is one for every place).
  int slot = -1;
  for (size_t i = 0; i < budget_slots_.size() && slot < 0; ++i) {
    if (!budget_slots_[i]) slot = static_cast<int>(i);
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    if (!temporary.empty()) fs::remove_all(temporary, ec);
    const std::string answer = "NServer cannot start a session";
    LogError(std::string("fork: ") + std::strerror(errno));
    return Close(id, wire::BuildHeader(static_cast<uint32_t>(answer.size()), false, wire::cmdLoginProof) + answer,
                 "server cannot start a session");
  }
  if (pid == 0) {
    // The session: none of the listener's descriptors, its own signals, a
    // blocking socket.
    int fd = waiting.fd;
    ::close(listen_fd_);
    ::close(epoll_fd_);
    ::close(g_signal_pipe[0]);
    ::close(g_signal_pipe[1]);
    for (auto& [other, entry] : waiting_) {
      if (other != id) ::close(entry->fd);
    }
    Handle(SIGTERM, OnSessionSignal);
    Handle(SIGINT, OnSessionSignal);
    std::signal(SIGCHLD, SIG_DFL);
    if (g_stop) TSession::RequestStop();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The session has no use for the server's secret.
    std::fill(secret_.begin(), secret_.end(), '\0');
    // What the client has not read yet goes before the login's answer.
    std::string unsent = waiting.out.substr(waiting.sent);
    if (!unsent.empty() && !SendAll(fd, unsent, std::chrono::seconds(config_.frame_timeout_s))) ::_exit(0);
    {
      TSessionContext context;
      context.config = &config_;
      context.peer = peer;
      context.temporary = temporary;
      context.login = waiting.exchange.Result();
      context.leftover = waiting.exchange.Leftover();
      context.budget = &budget_;
      context.budget_slot = slot;
      TSession session(fd, context);
      session.Run();
    }
    ::close(fd);
    ::_exit(0);
  }
  children_[pid] = TChild{peer, temporary, slot};
  if (slot >= 0) budget_slots_[static_cast<size_t>(slot)] = true;
  ::close(waiting.fd);
  room_.Remove(id);
  waiting_.erase(it);
}

void TListener::Ended(pid_t pid) {
  auto it = children_.find(pid);
  if (it == children_.end()) return;
  // What the session held of the frame budget is free again, however it ended.
  if (it->second.budget_slot >= 0) {
    budget_.Reclaim(it->second.budget_slot);
    budget_slots_[static_cast<size_t>(it->second.budget_slot)] = false;
  }
  if (!it->second.temporary.empty()) {
    std::error_code ec;
    fs::remove_all(it->second.temporary, ec);
    if (ec) LogWarning("cannot remove " + it->second.temporary + ": " + ec.message());
  }
  children_.erase(it);
}

void TListener::ReapChildren() {
  int status = 0;
  pid_t pid;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
    Ended(pid);
    if (WIFSIGNALED(status)) LogError("session " + std::to_string(pid) + " ended by signal " + std::to_string(WTERMSIG(status)));
  }
}

void TListener::StopChildren() {
  for (const auto& [pid, child] : children_) ::kill(pid, SIGTERM);
  auto deadline = Clock::now() + kStopGrace;
  while (!children_.empty() && Clock::now() < deadline) {
    ReapChildren();
    if (!children_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const auto& [pid, child] : children_) {
    LogError("session " + std::to_string(pid) + " did not stop; killed");
    ::kill(pid, SIGKILL);
  }
  while (!children_.empty()) {
    pid_t pid = ::waitpid(-1, nullptr, 0);
    if (pid < 0) break;
    Ended(pid);
  }
}

int TListener::NextTimeout() const {
  std::optional<Clock::time_point> next = room_.NextDeadline();
  if (!held_.empty() && (!next || held_.begin()->first < *next)) next = held_.begin()->first;
  int timeout = -1;
  if (next) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count() + 1;
    timeout = static_cast<int>(std::clamp<int64_t>(left, 0, 1 << 30));
  }
  if (refusals_.Pending() || endings_.Pending()) timeout = timeout < 0 ? 1000 : std::min(timeout, 1000);
  return timeout;
}

int TListener::Serve() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  Handle(SIGTERM, OnListenerSignal);
  Handle(SIGINT, OnListenerSignal);
  Handle(SIGCHLD, OnListenerSignal);
  LogInfo("listening on " + config_.listen + ":" + std::to_string(port_) + " (" +
          std::to_string(config_.databases.size()) + " databases, " + std::to_string(users_.Count()) + " users)");
  if (room_.Capacity() < config_.max_pending_logins) {
    LogWarning("the limit on open files leaves room for " + std::to_string(room_.Capacity()) +
               " connections waiting to log in (max_pending_logins = " + std::to_string(config_.max_pending_logins) +
               ")");
  }
  if (!SandboxAvailable()) {
    LogWarning("this kernel has no Landlock: sessions are not confined to the database folders beyond the "
               "checks of file names (file names in SQL texts are not checked)");
  }
  std::vector<epoll_event> events(256);
  while (!g_stop) {
    int count = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), NextTimeout());
    if (count < 0 && errno != EINTR) {
      LogError(std::string("epoll: ") + std::strerror(errno));
      break;
    }
    bool accept = false;
    for (int i = 0; i < count; ++i) {
      uint64_t mark = events[i].data.u64;
      if (mark == kListenMark) {
        accept = true;
      } else if (mark == kSignalMark) {
        char drain[64];
        while (::read(g_signal_pipe[0], drain, sizeof drain) > 0) {
        }
      } else {
        Service(mark, events[i].events);
      }
    }
    ReapChildren();
    Clock::time_point now = Clock::now();
    Release(now);
    Expire(now);
    refusals_.Flush();
    endings_.Flush();
    if (!g_stop && accept) Accept();
  }
  LogInfo("stopping: " + std::to_string(children_.size()) + " sessions, " + std::to_string(waiting_.size()) +
          " connections waiting to log in");
  ::close(listen_fd_);
  listen_fd_ = -1;
  // The waiting connections hear that the server stops.
  std::string shutdown = wire::BuildHeader(0, false, wire::kFrameShutdown);
  while (!waiting_.empty()) Close(waiting_.begin()->first, shutdown, "server stopping");
  StopChildren();
  refusals_.Flush(TRefusalLog::Clock::now(), true);
  endings_.Flush(TRefusalLog::Clock::now(), true);
  LogInfo("stopped");
  return 0;
}

}  // namespace zserver
