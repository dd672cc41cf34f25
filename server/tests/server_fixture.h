// A real zorvan-server for the integration tests: configured on a scratch
// folder, listening on 127.0.0.1 on a port the system chooses, with two users;
// clients through TZorvanConnection or through a raw socket.
#ifndef TABULIX_SERVER_TESTS_SERVER_FIXTURE_H_
#define TABULIX_SERVER_TESTS_SERVER_FIXTURE_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/server_auth.h"
#include "protocol/server_wire.h"
#include "server_test_support.h"
#include "tableaccess/zorvan_connection.h"
#include "user_store.h"

namespace zserver::testing {

inline std::string FixtureDir() {
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  return env != nullptr ? env : TABULIX_FIXTURES_DIR;
}

// Copies the reference files whose names begin with `stem` into `folder`.
inline void CopyFixture(const std::string& stem, const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(FixtureDir())) {
    std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) == 0) {
      fs::copy_file(entry.path(), folder / name, fs::copy_options::overwrite_existing);
      fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
  }
}

inline constexpr const char kAnn[] = "ANN";
inline constexpr const char kAnnPassword[] = "Ann's pass phrase";
inline constexpr const char kBob[] = "BOB";
inline constexpr const char kBobPassword[] = "bob-2-secret";

// Polls `ready` until it holds or `limit` has passed; its last answer.
template <typename Ready>
bool Eventually(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// How often `text` occurs in `log`.
inline int Occurrences(const std::string& log, const std::string& text) {
  int count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

// The server process.  Its configuration has the database DATA (the folder
// Data()) and the users ANN and BOB; `extra` adds lines to [server], `tail`
// sections after [databases].  Its temporary folder is Temporary().
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& extra = "", const std::string& tail = "") {
    data_ = scratch_.Sub("data");
    temporary_ = scratch_.Sub("tmp");
    std::string config = "[server]\nlisten = 127.0.0.1\nport = 0\nusers_file = users\n" + extra +
                         "\n[databases]\nDATA = " + data_ + "\n" + tail;
    scratch_.Write("server.conf", config);
    std::string users = (scratch_.Path() / "users").string();
    std::string error;
    // The users file is shared by the servers of a test run.  The tests'
    // users have the least hash cost, so that logins stay quick however busy
    // the machine is; users added with --add-user get the full cost.
    static std::string shared_users;
    if (shared_users.empty()) {
      shared_users = (fs::temp_directory_path() / ("zorvan-server-users-" + std::to_string(::getpid()))).string();
      tableaccess::auth::TPwHashCost cheap{1, 8192};
      EXPECT_TRUE(TUserStore::AddUser(shared_users, kAnn, kAnnPassword, error, cheap)) << error;
      EXPECT_TRUE(TUserStore::AddUser(shared_users, kBob, kBobPassword, error, cheap)) << error;
      std::atexit([] { std::filesystem::remove(shared_users); });
    }
    // The clients of this process accept the tests' low costs.
    tableaccess::TZorvanConnection::SetDefaultMinLoginCost(1, 8192);
    fs::copy_file(shared_users, users, fs::copy_options::overwrite_existing);
    Start();
  }
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  void Start() {
    log_ = (scratch_.Path() / ("server-" + std::to_string(++starts_) + ".log")).string();
    std::string program = std::string(TABULIX_PROGRAM_DIR) + "/zorvan-server";
    std::string config = (scratch_.Path() / "server.conf").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, STDERR_FILENO);
      ::setenv("TMPDIR", temporary_.c_str(), 1);
      ::execl(program.c_str(), program.c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The server says where it listens.
    for (int i = 0; i < 1000 && port_ == 0; ++i) {
      std::string text = Log();
      size_t at = text.find("listening on 127.0.0.1:");
      if (at != std::string::npos) port_ = static_cast<uint16_t>(std::atoi(text.c_str() + at + 23));
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(port_, 0) << Log();
  }

  // Sends `signal` and waits for the server to end; its exit status.
  int Stop(int signal = SIGTERM) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    port_ = 0;
    return status;
  }

  uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // The processes of the sessions now running.
  std::vector<pid_t> SessionPids() const {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string text;
      std::getline(stat, text);
      size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == pid_ && state != 'Z') pids.push_back(std::stoi(name));
    }
    return pids;
  }
  const std::string& Data() const { return data_; }
  const std::string& Temporary() const { return temporary_; }
  std::string Log() const {
    std::stringstream text;
    text << std::ifstream(log_).rdbuf();
    return text.str();
  }
  const ScratchFolder& Scratch() const { return scratch_; }

 private:
  ScratchFolder scratch_;
  std::string data_;
  std::string temporary_;
  std::string log_;
  pid_t pid_ = 0;
  uint16_t port_ = 0;
  int starts_ = 0;
};

// A connection that records every error report instead of printing it.
struct Client {
  std::unique_ptr<tableaccess::TZorvanConnection> connection = std::make_unique<tableaccess::TZorvanConnection>();
  std::vector<std::string> errors;
  std::vector<std::string> messages;

  Client(uint16_t port, const std::string& user, const std::string& password, bool compression = false) {
    tableaccess::TZorvanConnection& c = *connection;
    c.SetHost("127.0.0.1");
    c.SetPort(port);
    c.SetUser(user);
    c.SetPassword(password);
    c.SetCompression(compression);
    c.SetDatabaseName("DATA");
    c.OnError = [this](tableaccess::TZorvanConnection&, const std::string& context, const std::string& message) {
      errors.push_back(context + ": " + message);
    };
    c.OnServerMessage = [this](tableaccess::TZorvanConnection&, const std::string& message) {
      messages.push_back(message);
    };
    c.SetActive(true);
  }
  tableaccess::TZorvanConnection* operator->() { return connection.get(); }
  tableaccess::TZorvanConnection& operator*() { return *connection; }
};

// A client on a plain socket, for what a well-behaved connection never sends.
class RawClient {
 public:
  // `from`: the local address to connect from (any of 127.0.0.0/8 is this
  // machine), so that tests can be several addresses.
  explicit RawClient(uint16_t port, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, from, &local.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return connected_; }
  void SendBytes(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void Send(int code, const std::string& payload) {
    SendBytes(tableaccess::wire::BuildHeader(static_cast<uint32_t>(payload.size()), false, code) + payload);
  }
  void CloseSending() { ::shutdown(fd_, SHUT_WR); }
  void Close() {
    ::close(fd_);
    fd_ = -1;
  }

  struct Frame {
    int type = -1;  // -1: the connection closed (or nothing came in time)
    std::string payload;
  };
  Frame Read(int timeout_ms = 10000) {
    Frame frame;
    std::string header;
    if (!ReadExactly(header, tableaccess::wire::kHeaderSize, timeout_ms)) return frame;
    tableaccess::wire::TFrameHeader parsed;
    if (tableaccess::wire::ParseHeader(header, 1u << 30, parsed)) return frame;
    if (!ReadExactly(frame.payload, parsed.length, timeout_ms)) return frame;
    frame.type = parsed.code;
    return frame;
  }
  // True when the server closed the connection (nothing but the end left).
  bool ClosedByServer(int timeout_ms = 10000) {
    for (;;) {
      Frame frame = Read(timeout_ms);
      if (frame.type == -1) return true;
    }
  }

  // The first half of a login: sends the login request and reads the
  // challenge; false when none came (the reply is in Challenge()).
  bool AskChallenge(const std::string& user, char options = 'N') {
    namespace auth = tableaccess::auth;
    namespace wire = tableaccess::wire;
    user_ = user;
    nonce_ = auth::RandomHex(32);
    std::string payload = *wire::PadRight(nonce_, 255) + *wire::PadRight(user, 255) + std::string(255, ' ') +
                          std::string(255, ' ') + *wire::PadRight("Default", 255) + "6" + options;
    Send(wire::cmdLogin, wire::ScrambleLoginText(payload));
    challenge_ = Read();
    return challenge_.type == wire::cmdLogin && !challenge_.payload.empty() && challenge_.payload[0] == 'C';
  }
  const Frame& Challenge() const { return challenge_; }
  // The second half: sends the proof for `password` and reads the answer.
  Frame Prove(const std::string& password) {
    namespace auth = tableaccess::auth;
    namespace wire = tableaccess::wire;
    wire::TPayloadReader in(std::string_view(challenge_.payload).substr(1));
    std::string salt(in.Raw(32));
    auth::TPwHashCost cost{in.Hex(8), in.Hex(8)};
    std::string server_nonce(in.Raw(64));
    auto proof = auth::ClientProve(password, salt, cost, auth::AuthMessage(user_, nonce_, server_nonce, salt));
    if (!proof) return Frame{};
    session_key_ = proof->session_key;
    Send(wire::cmdLoginProof, proof->client_proof);
    return Read();
  }
  // The session key of the last proof (that keys a sealed session).
  const std::string& SessionKey() const { return session_key_; }

  // The login of a well-behaved client, by hand.
  bool Login(const std::string& user, const std::string& password, char options = 'N') {
    if (!AskChallenge(user, options)) return false;
    Frame answer = Prove(password);
    return answer.type == tableaccess::wire::cmdLoginProof && !answer.payload.empty() && answer.payload[0] == 'Y';
  }

 private:
  bool ReadExactly(std::string& out, size_t count, int timeout_ms) {
    out.clear();
    while (out.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return false;
      char buffer[65536];
      ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
      if (got <= 0) return false;
      out.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string user_, nonce_, session_key_;
  Frame challenge_;
};

}  // namespace zserver::testing

#endif  // TABULIX_SERVER_TESTS_SERVER_FIXTURE_H_
