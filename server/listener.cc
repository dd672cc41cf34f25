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
#include <thread>

#include "sandbox.h"
#include "server_log.h"
#include "session.h"
#include "tableaccess/server_auth.h"
#include "tableaccess/server_wire.h"

namespace zserver {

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

// ---------------------------------------------------------------- TListener

TListener::TListener(const TServerConfig& config, const TUserStore& users)
    : config_(config),
      users_(users),
      secret_(tableaccess::auth::RandomHex(32)),
      limiter_(config.login_failures, config.login_window_s) {}

TListener::~TListener() {
  for (int fd : {listen_fd_, report_read_, report_write_, g_signal_pipe[0], g_signal_pipe[1]}) {
    if (fd >= 0) ::close(fd);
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
  int report[2];
  if (::pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  report_read_ = report[0];
  report_write_ = report[1];
  return true;
}

void TListener::Turn(int fd, const std::string& peer, const std::string& reason) {
  // A client turned away hears why before the connection closes.
  std::string frame = wire::BuildHeader(static_cast<uint32_t>(reason.size()), false, wire::kFrameMessage) + reason;
  ssize_t ignored = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
  ::close(fd);
  LogWarning("turned away " + peer + ": " + reason);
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
  if (static_cast<int>(children_.size()) >= config_.max_clients) {
    return Turn(fd, peer, "Maximum user count exceeded");
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  pid_t pid = ::fork();
  if (pid < 0) {
    Turn(fd, peer, "Server cannot start a session");
    return;
  }
  if (pid == 0) {
    // The session: none of the listener's descriptors, its own signals.
    ::close(listen_fd_);
    ::close(report_read_);
    ::close(g_signal_pipe[0]);
    ::close(g_signal_pipe[1]);
    Handle(SIGTERM, OnSessionSignal);
    Handle(SIGINT, OnSessionSignal);
    std::signal(SIGCHLD, SIG_DFL);
    if (g_stop) TSession::RequestStop();
    {
      TSessionContext context;
      context.config = &config_;
      context.users = &users_;
      context.server_secret = secret_;
      context.report_fd = report_write_;
      context.peer = peer;
      TSession session(fd, context);
      session.Run();
    }
    ::close(fd);
    ::_exit(0);
  }
  children_.insert(pid);
  ::close(fd);
}

void TListener::ReapChildren() {
  int status = 0;
  pid_t pid;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
    children_.erase(pid);
    if (WIFSIGNALED(status)) LogError("session " + std::to_string(pid) + " ended by signal " + std::to_string(WTERMSIG(status)));
  }
}

void TListener::ReadReports() {
  char buffer[512];
  ssize_t got;
  while ((got = ::read(report_read_, buffer, sizeof buffer)) > 0) report_buffer_.append(buffer, static_cast<size_t>(got));
  size_t end;
  while ((end = report_buffer_.find('\n')) != std::string::npos) {
    std::string line = report_buffer_.substr(0, end);
    report_buffer_.erase(0, end + 1);
    if (line.size() > 2 && line.compare(0, 2, "F ") == 0) limiter_.Failed(line.substr(2));
  }
  if (report_buffer_.size() > 4096) report_buffer_.clear();
}

void TListener::StopChildren() {
  for (pid_t pid : children_) ::kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  while (!children_.empty() && std::chrono::steady_clock::now() < deadline) {
    ReapChildren();
    if (!children_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t pid : children_) {
    LogError("session " + std::to_string(pid) + " did not stop; killed");
    ::kill(pid, SIGKILL);
  }
  while (!children_.empty()) {
    pid_t pid = ::waitpid(-1, nullptr, 0);
    if (pid < 0) break;
    children_.erase(pid);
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
  while (!g_stop) {
    pollfd fds[3] = {{listen_fd_, POLLIN, 0}, {g_signal_pipe[0], POLLIN, 0}, {report_read_, POLLIN, 0}};
    int rc = ::poll(fds, 3, -1);
    if (rc < 0 && errno != EINTR) {
      LogError(std::string("poll: ") + std::strerror(errno));
      break;
    }
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(g_signal_pipe[0], drain, sizeof drain) > 0) {
      }
    }
    ReapChildren();
    if (fds[2].revents & POLLIN) ReadReports();
    if (!g_stop && (fds[0].revents & POLLIN)) Accept();
  }
  LogInfo("stopping: " + std::to_string(children_.size()) + " sessions");
  ::close(listen_fd_);
  listen_fd_ = -1;
  StopChildren();
  LogInfo("stopped");
  return 0;
}

}  // namespace zserver
