#include "listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
  LogWarning("turned away " + address + ": " + reason);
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
    LogWarning("turned away " + address + " " + std::to_string(count) + " more time" + (count == 1 ? "" : "s") +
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

TListener::TListener(const TServerConfig& config, const TUserStore& users, std::string secret)
    : config_(config),
      users_(users),
      secret_(std::move(secret)),
      limiter_(config.login_failures, config.login_window_s) {}

TListener::~TListener() {
  for (int fd : {listen_fd_, g_signal_pipe[0], g_signal_pipe[1]}) {
    if (fd >= 0) ::close(fd);
  }
  for (auto& [pid, child] : children_) {
    if (child.control >= 0) ::close(child.control);
  }
  g_signal_pipe[0] = g_signal_pipe[1] = -1;
}

bool TListener::Listen(std::string& error) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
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

int TListener::Pending(const std::string* peer) const {
  int count = 0;
  for (const auto& [pid, child] : children_) count += !child.logged_in && (peer == nullptr || child.peer == *peer);
  return count;
}

int TListener::LoggedIn() const {
  int count = 0;
  for (const auto& [pid, child] : children_) count += child.logged_in;
  return count;
}

void TListener::Accept() {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (fd < 0) {
    // Out of descriptors: the connection waits in the queue; do not spin.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return;
  }
  std::string peer = PeerText(address);
  if (limiter_.Blocked(peer)) return Turn(fd, peer, "Too many failed logins from this address; try again later");
  if (LoggedIn() >= config_.max_clients) return Turn(fd, peer, "Maximum user count exceeded");
  if (Pending(nullptr) >= config_.max_pending_logins) return Turn(fd, peer, "Too many connections waiting to log in");
  if (Pending(&peer) >= config_.max_pending_logins_per_address) {
    return Turn(fd, peer, "Too many connections from this address waiting to log in");
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  int control[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) != 0) {
    return Turn(fd, peer, "Server cannot start a session");
  }
  // The session's temporary files (the SQL library's sorts and results) go
  // to a folder of its own, made and removed here.
  std::string temporary;
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "zorvan-session-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) temporary = pattern;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(control[0]);
    ::close(control[1]);
    if (!temporary.empty()) fs::remove_all(temporary, ec);
    Turn(fd, peer, "Server cannot start a session");
    return;
  }
  if (pid == 0) {
    // The session: none of the listener's descriptors, its own signals.
    ::close(listen_fd_);
    ::close(control[0]);
    ::close(g_signal_pipe[0]);
    ::close(g_signal_pipe[1]);
    for (auto& [other, child] : children_) ::close(child.control);
    Handle(SIGTERM, OnSessionSignal);
    Handle(SIGINT, OnSessionSignal);
    std::signal(SIGCHLD, SIG_DFL);
    if (g_stop) TSession::RequestStop();
    {
      TSessionContext context;
      context.config = &config_;
      context.users = &users_;
      context.server_secret = secret_;
      context.control_fd = control[1];
      context.peer = peer;
      context.temporary = temporary;
      TSession session(fd, context);
      session.Run();
    }
    ::close(fd);
    ::_exit(0);
  }
  ::close(control[1]);
  children_[pid] = TChild{peer, control[0], false, temporary};
  ::close(fd);
}

void TListener::Answer(TChild& child) {
  char request = 0;
  ssize_t got = ::recv(child.control, &request, 1, MSG_DONTWAIT);
  if (got <= 0) {
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      // The session has ended (or is ending): nothing more to answer.
      ::close(child.control);
      child.control = -1;
    }
    return;
  }
  bool yes = false;
  if (request == 'P') {
    // A password check counts as a failure until the session says it was
    // right, so that checks running at once all count.
    if (limiter_.Blocked(child.peer)) {
      refusals_.Refused(child.peer, "Too many failed logins from this address");
    } else {
      limiter_.Failed(child.peer);
      yes = true;
    }
  } else if (request == 'S') {
    limiter_.Forgive(child.peer);
    if (child.logged_in) {
      yes = true;
    } else if (LoggedIn() < config_.max_clients) {
      child.logged_in = true;
      yes = true;
    } else {
      refusals_.Refused(child.peer, "Maximum user count exceeded");
    }
  }
  char answer = yes ? 'Y' : 'N';
  ssize_t ignored = ::send(child.control, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
}

void TListener::Ended(pid_t pid) {
  auto it = children_.find(pid);
  if (it == children_.end()) return;
  if (it->second.control >= 0) ::close(it->second.control);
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
  auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  while (!children_.empty() && std::chrono::steady_clock::now() < deadline) {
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

int TListener::Serve() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  Handle(SIGTERM, OnListenerSignal);
  Handle(SIGINT, OnListenerSignal);
  Handle(SIGCHLD, OnListenerSignal);
  LogInfo("listening on " + config_.listen + ":" + std::to_string(port_) + " (" +
          std::to_string(config_.databases.size()) + " databases, " + std::to_string(users_.Count()) + " users)");
  if (!SandboxAvailable()) {
    LogWarning("this kernel has no Landlock: sessions are not confined to the database folders beyond the "
               "checks of file names (file names in SQL texts are not checked)");
  }
  std::vector<pollfd> fds;
  std::vector<pid_t> asking;
  while (!g_stop) {
    fds.assign({{listen_fd_, POLLIN, 0}, {g_signal_pipe[0], POLLIN, 0}});
    asking.clear();
    for (const auto& [pid, child] : children_) {
      if (child.control < 0) continue;
      fds.push_back({child.control, POLLIN, 0});
      asking.push_back(pid);
    }
    int rc = ::poll(fds.data(), fds.size(), refusals_.Pending() ? 1000 : -1);
    if (rc < 0 && errno != EINTR) {
      LogError(std::string("poll: ") + std::strerror(errno));
      break;
    }
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(g_signal_pipe[0], drain, sizeof drain) > 0) {
      }
    }
    for (size_t i = 2; rc > 0 && i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      auto it = children_.find(asking[i - 2]);
      if (it != children_.end()) Answer(it->second);
    }
    ReapChildren();
    refusals_.Flush();
    if (!g_stop && (fds[0].revents & POLLIN)) Accept();
  }
  LogInfo("stopping: " + std::to_string(children_.size()) + " sessions");
  ::close(listen_fd_);
  listen_fd_ = -1;
  StopChildren();
  refusals_.Flush(TRefusalLog::Clock::now(), true);
  LogInfo("stopped");
  return 0;
}

}  // namespace zserver
