// The server connection's client side against a scripted server on the
// loopback: the socket layer, frames and the request cycle, the login, the
// command encodings and the catalogue requests, byte for byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "protocol/server_auth.h"
#include "protocol/server_wire.h"
#include "tableaccess/zorvan_connection.h"

namespace tableaccess::testing {
namespace {

using namespace wire;

struct Request {
  int code = 0;
  std::string payload;
};

// A server that accepts one connection and answers each request it reads
// with what the script's next step gives (raw bytes: any frames, or none).
class ScriptedServer {
 public:
  using Step = std::function<std::string(const Request&)>;

  ScriptedServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ScriptedServer() {
    Join();
    ::close(listen_);
  }

  uint16_t Port() const { return port_; }
  // Serves the steps in a thread.
  void Run(std::vector<Step> steps) {
    thread_ = std::thread([this, steps = std::move(steps)] {
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      bool closed = false;
      for (const Step& step : steps) {
        Request request;
        if (!ReadFrame(fd, request)) break;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(request);
        }
        std::string bytes = step(request);
        // A step ending in "<close>" closes the connection after its bytes.
        bool close = bytes.size() >= 7 && bytes.compare(bytes.size() - 7, 7, "<close>") == 0;
        if (close) bytes.resize(bytes.size() - 7);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (close) {
          closed = true;
          break;
        }
      }
      // Whatever else comes is read until the client closes.
      Request late;
      while (!closed && ReadFrame(fd, late)) {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(late);
      }
      ::close(fd);
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  static std::string Frame(int type, const std::string& payload) {
    return BuildHeader(static_cast<uint32_t>(payload.size()), false, type) + payload;
  }
  // A step answering with one reply frame of the request's own code (none
  // to the commands that expect none).
  static Step Reply(const std::string& payload) {
    return [payload](const Request& r) {
      bool silent = r.code == cmdReplace || r.code == cmdPutRecord || r.code == cmdSetExact || r.code == cmdUnlock;
      return silent ? std::string() : Frame(r.code, payload);
    };
  }

 private:
  static bool ReadExactly(int fd, std::string& out, size_t count) {
    out.clear();
    while (out.size() < count) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      char buffer[65536];
      ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count - out.size()), 0);
      if (got <= 0) return false;
      out.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  static bool ReadFrame(int fd, Request& request) {
    std::string header;
    if (!ReadExactly(fd, header, kHeaderSize)) return false;
    TFrameHeader parsed;
    if (ParseHeader(header, 1u << 30, parsed)) return false;
    request.code = parsed.code;
    return ReadExactly(fd, request.payload, parsed.length);
  }

  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Request> requests_;
};

// A connection without a user (no login) that records its reports.
struct Connected {
  TZorvanConnection c;
  std::vector<std::string> errors, messages;
  explicit Connected(uint16_t port, const std::string& user = "") {
    c.SetHost("127.0.0.1");
    c.SetPort(port);
    c.SetUser(user);
    c.OnError = [this](TZorvanConnection&, const std::string& context, const std::string& message) {
      errors.push_back(context + "|" + message);
    };
    c.OnServerMessage = [this](TZorvanConnection&, const std::string& message) { messages.push_back(message); };
  }
};

// ---------------------------------------------------------------- socket layer

TEST(ZrSocket, ConnectingTwiceLeavesTheFirstConnection) {
  // One step: the first request gets back a frame of its own code carrying the single byte "x".
  ScriptedServer server;
  server.Run({ScriptedServer::Reply("x")});
  TZrTRVClient client;
  // The test expects the name "localhost" to end up as the address 127.0.0.1.
  client.SetHost("localhost");  // any case, no lookup
  client.SetPort(server.Port());
  client.Connect();
  EXPECT_EQ(client.Address(), "127.0.0.1");
  // The second Connect must throw EZrTRVAlreadyConnected with this exact text, and the first
  // connection must still be usable after it.
  try {
    client.Connect();
    ADD_FAILURE();
  } catch (const EZrTRVAlreadyConnected& e) {
    EXPECT_STREQ(e.what(), "Already connected.");
  }
  EXPECT_TRUE(client.Active());
  // A header with a zero length and code 39 is a whole request; the server answers code 39 with
  // the one-byte payload "x", so reading kHeaderSize + 1 bytes returns exactly that frame.
  client.WriteString(BuildHeader(0, false, 39));
  EXPECT_EQ(client.ReadCount(kHeaderSize + 1), BuildHeader(1, false, 39) + "x");
  client.Disconnect();
  EXPECT_FALSE(client.Active());
}

TEST(ZrSocket, ReadCountWaitsForTheRestAndKeepsTheSurplus) {
  ScriptedServer server;
  // These steps send raw bytes, not frames: 12 bytes for the first request and 10 for the second.
  server.Run({[](const Request&) { return std::string("0123456789AB"); },
              [](const Request&) { return std::string("CDEFGHIJKL"); }});
  TZrTRVClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.Connect();
  client.WriteString(BuildHeader(0, false, 1));
  // ReadCount(12) must wait until all 12 bytes have come.
  EXPECT_EQ(client.ReadCount(12), "0123456789AB");
  client.WriteString(BuildHeader(0, false, 2));
  // Only 4 of the 10 bytes are asked for; the test expects the other 6 to be held in Buffered and
  // handed out by the next ReadCount(6).
  std::string first = client.ReadCount(4);
  EXPECT_EQ(first, "CDEF");
  EXPECT_EQ(client.Buffered() + 4, 10u);
  EXPECT_EQ(client.ReadCount(6), "GHIJKL");
}

TEST(ZrSocket, APeerThatClosesLeavesTheClientInactive) {
  ScriptedServer server;
  // The step sends no bytes and closes the connection at once.
  server.Run({[](const Request&) { return std::string("<close>"); }});
  TZrTRVClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.Connect();
  client.WriteString(BuildHeader(0, false, 1));
  // Waiting for 20 bytes that never come, ReadCount must throw EZrTRVConnClosedGraceful and leave
  // the client inactive.
  try {
    client.ReadCount(20);
    ADD_FAILURE();
  } catch (const EZrTRVConnClosedGraceful& e) {
    EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
  }
  EXPECT_FALSE(client.Active());
}

TEST(ZrSocket, SocketErrorsCarryTheirNumberAndText) {
  TZrTRVClient client;
  client.SetHost("127.0.0.1");
  // The test expects a connection to port 1 on the loopback to be refused, told as socket error
  // 10061 with its number and text joined by CRLF.
  client.SetPort(1);
  try {
    client.Connect();
    ADD_FAILURE();
  } catch (const EZrTRVSocketError& e) {
    EXPECT_EQ(e.Code(), 10061);
    EXPECT_STREQ(e.what(), "Socket Error #10061\r\nConnection refused.");
  }
  EXPECT_FALSE(client.Active());
  // A number SocketErrorText knows gives text ending in a blank; a number it does not know gives
  // an empty string.
  EXPECT_EQ(SocketErrorText(10035), "Operation would block. ");
  EXPECT_EQ(SocketErrorText(12345), "");
}

// ---------------------------------------------------------------- frames and requests

TEST(ZorvanConnection, AnEmptyUserConnectsWithoutALogin) {
  ScriptedServer server;
  // The names in the reply are separated by CRLF; with the trailing CRLF the list has two entries.
  server.Run({ScriptedServer::Reply("DATA\r\nSALES\r\n")});
  Connected client(server.Port());
  client.c.SetActive(true);
  ASSERT_TRUE(client.c.Active());
  EXPECT_FALSE(client.c.LoggedIn());
  // The poll timer is expected to run once the connection is active.
  EXPECT_TRUE(client.c.PollTimerEnabled());
  rtl::TStringList names = client.c.GetDatabaseNamesList();
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[1], "SALES");
  // Deactivating without a login sends no logout, so the server records one request only.
  client.c.SetActive(false);
  server.Join();
  std::vector<Request> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);  // no login, no logout
  EXPECT_EQ(requests[0].code, cmdGetDataBaseNames);
  EXPECT_EQ(requests[0].payload, "");
}

TEST(ZorvanConnection, EventsOnTheWayToTheReplyComeInOrder) {
  ScriptedServer server;
  server.Run({[](const Request& r) {
    // One send carries three event frames ahead of the real reply. The progress payload is three
    // 8-digit hex numbers; the expected "progress 1 0 100 40" shows what the client passes to
    // OnServerProgress for them.
    return ScriptedServer::Frame(kFrameProgress, Hex(0, 8) + Hex(100, 8) + Hex(40, 8)) +
           ScriptedServer::Frame(kFrameMessage, "Halfway") + ScriptedServer::Frame(kFrameStream, "raw\0bytes") +
           ScriptedServer::Frame(r.code, "2A");
  }});
  Connected client(server.Port());
  std::vector<std::string> events;
  // Each handler appends to the same list, so the order of arrival can be checked.
  client.c.OnServerProgress = [&](TZrTRVSocket&, TxProgressStatus status, int32_t min, int32_t max, int32_t position) {
    events.push_back("progress " + std::to_string(status) + " " + std::to_string(min) + " " + std::to_string(max) +
                     " " + std::to_string(position));
  };
  client.c.OnServerMessage = [&](TZorvanConnection&, const std::string& text) { events.push_back("message " + text); };
  client.c.OnServerStream = [&](TZorvanConnection&, db::TMemoryStream& s) { events.push_back("stream " + s.Data()); };
  client.c.SetActive(true);
  // ClientXmit returns only the payload of the frame whose code matches the request, and only
  // after the events before it have been handed out.
  EXPECT_EQ(client.c.ClientXmit(cmdRecNo, "", true), "2A");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "progress 1 0 100 40");
  EXPECT_EQ(events[1], "message Halfway");
  EXPECT_EQ(events[2].substr(0, 10), "stream raw");
}

TEST(ZorvanConnection, AShutdownFrameEndsTheRequestAndTheConnection) {
  ScriptedServer server;
  server.Run({[](const Request&) { return ScriptedServer::Frame(kFrameShutdown, ""); }});
  Connected client(server.Port());
  client.c.SetActive(true);
  // The time check requires RecNo to take at least 4.9 s after a shutdown frame before it returns
  // 0.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.c.Engine().RecNo(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
  EXPECT_FALSE(client.c.Active());
  // The shutdown is told as the server message "Server shutdown", not as an error, and the poll
  // timer is switched off.
  ASSERT_EQ(client.messages.size(), 1u);
  EXPECT_EQ(client.messages[0], "Server shutdown");
  EXPECT_TRUE(client.errors.empty()) << client.errors.front();
  EXPECT_FALSE(client.c.PollTimerEnabled());
}

TEST(ZorvanConnection, APollWithNothingWaitingReturnsAtOnce) {
  ScriptedServer server;
  // With no steps the server only accepts, then records whatever comes until the client closes.
  server.Run({});
  Connected client(server.Port());
  client.c.SetActive(true);
  auto start = std::chrono::steady_clock::now();
  // With no bytes waiting, PollTimer must return within 50 ms and leave the connection active.
  client.c.PollTimer();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_TRUE(client.c.Active());
}

TEST(ZorvanConnection, BrokenFramesAndSilenceLoseTheConnectionAndSayWhy) {
  // Each case scripts one bad answer to the first request and the exact cause the client must give
  // for it.
  struct Case {
    const char* what;
    ScriptedServer::Step step;
    const char* cause;
  } cases[] = {
      {"length not hexadecimal", [](const Request&) { return std::string("0000X001000000000500"); },
       "Protocol error: frame length is not hexadecimal"},
      {"frame above the limit", [](const Request& r) { return BuildHeader(1u << 25, false, r.code); },
       "Protocol error: frame of 33554432 bytes exceeds the limit"},
      {"reply to another request", [](const Request&) { return ScriptedServer::Frame(cmdGoTop, ""); },
       "Protocol error: unexpected reply code 0495 to request 0500"},
      {"short payload, then the end",
       [](const Request& r) { return BuildHeader(10, false, r.code) + "abc" + "<close>"; },
       "the server closed the connection"},
      {"a message, then the end", [](const Request&) { return ScriptedServer::Frame(kFrameMessage, "Going away") + "<close>"; },
       "Going away"},
      {"no answer", [](const Request&) { return std::string(); },
       "the server did not complete its reply within 300 ms"},
      {"a message, then silence", [](const Request&) { return ScriptedServer::Frame(kFrameMessage, "Working"); },
       "the server did not complete its reply within 300 ms (its last message: Working)"},
  };
  for (const Case& c : cases) {
    ScriptedServer server;
    server.Run({c.step});
    Connected client(server.Port());
    // A 1 MiB frame limit makes the header claiming 1u << 25 = 33554432 bytes exceed it, and a 300
    // ms request timeout bounds the cases that go silent.
    client.c.SetMaxFrameSize(1u << 20);
    client.c.SetRequestTimeout(300);
    client.c.SetActive(true);
    // Every failure shows up the same way: RecNo returns 0 and a single "Connection lost" error
    // arrives under the FillReadStream context, whatever the cause.
    EXPECT_EQ(client.c.Engine().RecNo(), 0) << c.what;
    EXPECT_FALSE(client.c.Active()) << c.what;
    ASSERT_FALSE(client.errors.empty()) << c.what;
    EXPECT_EQ(client.errors[0], std::string("ZorvanConnection.FillReadStream|Connection lost: ") + c.cause) << c.what;
    // Later requests send nothing and stay silent: the loss was told once.
    EXPECT_EQ(client.c.Engine().RecCount(), 0);
    EXPECT_EQ(client.errors.size(), 1u) << c.what;
    // The end of the table: a failed Eof reads as true.
    EXPECT_NE(client.c.Engine().Eof(), 0) << c.what;
  }
}

// A server that accepts one connection, reads one request and then sends
// what `send` sends on the socket until the client leaves.
class HostileServer {
 public:
  // The thread reads the first request's header with MSG_WAITALL and then calls send again and
  // again until it returns false; no further bytes from the client are read.
  explicit HostileServer(std::function<bool(int fd)> send) {
    thread_ = std::thread([this, send = std::move(send)] {
      int fd = ::accept(server_.listen_fd(), nullptr, nullptr);
      if (fd < 0) return;
      char header[kHeaderSize];
      ssize_t got = ::recv(fd, header, sizeof header, MSG_WAITALL);
      // All the work is done in send; the loop body is empty on purpose.
      while (got > 0 && send(fd)) {
      }
      ::close(fd);
    });
  }
  // The join keeps the thread, which runs until send reports that the client has gone, from
  // outliving the object.
  ~HostileServer() { thread_.join(); }
  uint16_t Port() const { return server_.port(); }

 private:
  // Listening is declared before thread_, so the socket is bound and listening before the
  // constructor body starts the thread, and it is closed only after the destructor's join.
  struct Listening {
    // Created in the member initializer, so bind in the constructor body already has a descriptor.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port_ = 0;
    Listening() {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      ::listen(fd, 4);
      socklen_t length = sizeof address;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
      port_ = ntohs(address.sin_port);
    }
    ~Listening() { ::close(fd); }
    int listen_fd() const { return fd; }
    uint16_t port() const { return port_; }
  } server_;
  std::thread thread_;
};

// Sends `bytes` and waits `pause`; false once the client has gone.
bool SendAndPause(int fd, const std::string& bytes, std::chrono::milliseconds pause) {
  // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE; empty
  // bytes send nothing and only pause.
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return false;
  std::this_thread::sleep_for(pause);
  return true;
}

TEST(ZorvanConnection, ARequestEndsAtItsDeadlineWhateverTheServerSends) {
  using namespace std::chrono_literals;
  // The proper reply to RecNo, used by the trickle case.
  const std::string reply = ScriptedServer::Frame(cmdRecNo, "2A");
  struct Case {
    const char* what;
    std::function<bool(int)> send;
  } cases[] = {
      {"progress without end",
       [](int fd) { return SendAndPause(fd, ScriptedServer::Frame(kFrameProgress, Hex(0, 8) + Hex(100, 8) + Hex(1, 8)), 20ms); }},
      {"messages without end", [](int fd) { return SendAndPause(fd, ScriptedServer::Frame(kFrameMessage, "busy"), 20ms); }},
      {"streams without end", [](int fd) { return SendAndPause(fd, ScriptedServer::Frame(kFrameStream, "bytes"), 20ms); }},
      {"a reply trickled a byte at a time",
       [&reply, sent = size_t{0}](int fd) mutable {
         // The mutable counter moves one byte per call and pauses 100 ms, so even a short frame
         // takes far longer than the 500 ms deadline; once all is sent, calls only pause.
         if (sent == reply.size()) return SendAndPause(fd, "", 20ms);
         return SendAndPause(fd, reply.substr(sent++, 1), 100ms);
       }},
  };
  // Each case gets its own HostileServer, which copies c.send, so the trickle counter starts at
  // zero every time.
  for (Case& c : cases) {
    HostileServer server(c.send);
    Connected client(server.Port());
    // A 500 ms deadline; endless progress, messages or streams must not extend it.
    client.c.SetRequestTimeout(500);
    client.c.SetActive(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.c.Engine().RecNo(), 0) << c.what;
    // Ten seconds is a loose bound: the request must end at its deadline, not when the server
    // stops sending.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.what;
    EXPECT_FALSE(client.c.Active()) << c.what;
    ASSERT_EQ(client.errors.size(), 1u) << c.what;
    std::string expected = "ZorvanConnection.FillReadStream|Connection lost: ";
    // The time that ran out is the cause; a message that came meanwhile is a
    // detail of it.
    expected += "the server did not complete its reply within 500 ms";
    // Only the message case adds the last message; progress and stream frames leave no text in the
    // cause.
    if (std::string(c.what) == "messages without end") expected += " (its last message: busy)";
    EXPECT_EQ(client.errors[0], expected) << c.what;
  }
}

TEST(ZorvanConnection, ErrorRepliesAreReportedUnderTheCommand) {
  ScriptedServer server;
  // The first request gets an error reply and the second a normal reply of "12".
  server.Run({[](const Request&) { return ScriptedServer::Frame(kFrameErrorReply, "No table in use"); },
              ScriptedServer::Reply("12")});
  Connected client(server.Port());
  client.c.SetActive(true);
  // An error reply makes RecCount return 0 and reports the server's text under the command's own
  // context. The connection stays active, so the next request works.
  EXPECT_EQ(client.c.Engine().RecCount(), 0);
  ASSERT_EQ(client.errors.size(), 1u);
  EXPECT_EQ(client.errors[0], "ZorvanConnection.RecCount|No table in use");
  EXPECT_TRUE(client.c.Active());
  EXPECT_EQ(client.c.Engine().RecCount(), 12);
}

TEST(ZorvanConnection, LongTextRepliesArriveWhole) {
  // 200000 bytes with a NUL at offset 100, so a reply cut at its first zero byte or at one
  // buffer's size fails the comparison.
  std::string memo(200000, 'm');
  memo[100] = '\0';
  ScriptedServer server;
  server.Run({ScriptedServer::Reply(memo), ScriptedServer::Reply(memo)});
  Connected client(server.Port());
  client.c.SetActive(true);
  EXPECT_EQ(client.c.Engine().GetMemo("NOTES"), memo);
  EXPECT_EQ(client.c.ClientXmit(cmdEvalString, "X", true), memo);
}

// ---------------------------------------------------------------- command encodings

TEST(ZorvanConnection, CommandPayloads) {
  // There are more steps than requests; the unused ones never run, because ReadFrame fails once
  // the client closes.
  std::vector<ScriptedServer::Step> steps(16, ScriptedServer::Reply("0"));
  ScriptedServer server;
  server.Run(steps);
  Connected client(server.Port());
  client.c.SetActive(true);
  // The engine interface turns each call into one request frame, or none.
  TEngineBackend& e = client.c.Engine();
  e.Select(3);
  e.Select(3);  // the work area last selected: nothing is sent
  // -1 goes out as 8 hex digits in two's complement: "FFFFFFFF".
  e.Skip(-1);
  // 3000 is 0xBB8; with a value of 0 only the number, "00000BB8", is sent.
  e.SysProp(3000, 0);
  // With a nonzero value, the number 1003 (0x3EB) is followed by one character, "Y" here.
  e.SysProp(1003, 0x101);
  // Name, type, length and decimals are each padded to 10 characters.
  e.CreateField("NAME", "C", 20, 0);
  int32_t seven = 7;
  // The name padded to 10 characters, then "0001", then the 4 raw bytes of seven (07 00 00 00 as
  // expected here): 10 + 4 + 4 = 18 bytes. No reply is awaited for a replace.
  e.Replace("AGE", 1, &seven);
  // Sends "00010000", then "A" padded to 255, then 255 blanks for the null bound: 8 + 510 bytes.
  e.SetScope("A", nullptr);
  e.Query(nullptr);
  // The record number goes out as decimal text: "12".
  e.Rlock(12);
  client.c.SetActive(false);
  server.Join();
  std::vector<Request> r = server.Requests();
  // (Deactivating without a login sends no logout.)
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0].code, cmdSelect);
  EXPECT_EQ(r[0].payload, "0003");
  EXPECT_EQ(r[1].code, cmdSkip);
  EXPECT_EQ(r[1].payload, "FFFFFFFF");
  EXPECT_EQ(r[2].payload, "00000BB8");  // property 3000 alone
  EXPECT_EQ(r[3].payload, "000003EBY");
  EXPECT_EQ(r[4].code, cmdCreateField);
  EXPECT_EQ(r[4].payload, "NAME      C         20        0         ");
  EXPECT_EQ(r[5].code, cmdReplace);
  EXPECT_EQ(r[5].payload, std::string("AGE       0001\x07\0\0\0", 18));
  EXPECT_EQ(r[6].payload, "00010000A" + std::string(254, ' ') + std::string(255, ' '));
  EXPECT_EQ(r[7].code, cmdQuery);
  EXPECT_EQ(r[7].payload, "");
  EXPECT_EQ(r[8].payload, "12");
  EXPECT_TRUE(client.errors.empty()) << client.errors.front();
}

// The server's code-page property: a server that does not know it refuses it
// or answers 0, and neither is reported as an error.
TEST(ZorvanConnection, TheCodePagePropertyOfAnOlderServerIsNoError) {
  // Three different answers to the same property query.
  ScriptedServer server;
  server.Run({[](const Request&) { return ScriptedServer::Frame(kFrameErrorReply, "Unknown system property"); },
              ScriptedServer::Reply("00000000"), ScriptedServer::Reply("00000101")});
  Connected client(server.Port());
  client.c.SetActive(true);
  TEngineBackend& e = client.c.Engine();
  // Neither the error reply nor "00000000" triggers OnError; both give 0. Only "00000101" yields
  // kCodePageKnown | 0x01.
  EXPECT_EQ(e.SysProp(kSysPropTableCodePage, 0), 0);
  EXPECT_EQ(e.SysProp(kSysPropTableCodePage, 0), 0);
  EXPECT_EQ(e.SysProp(kSysPropTableCodePage, 0), kCodePageKnown | 0x01);
  client.c.SetActive(false);
  server.Join();
  std::vector<Request> r = server.Requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].code, cmdSysProp);
  EXPECT_EQ(r[0].payload, "00002329");  // the property number (9001) alone
  EXPECT_TRUE(client.errors.empty()) << client.errors.front();
}

TEST(ZorvanConnection, TheOpenReplyDescribesTheIndexes) {
  // One index description is four fields padded to 255 characters, followed by six flag
  // characters.
  auto description = [](const std::string& name, const std::string& fields, const std::string& flags) {
    return *PadRight(name, 255) + *PadRight(fields, 255) + *PadRight("CUST.CDX", 255) + *PadRight("", 255) + flags;
  };
  // The flags "010100" for NAME and "001000" for AGEDESC are what the expectations below read as
  // unique plus case-insensitive, and as descending.
  std::string block = description("NAME", "NAME", "010100") + description("AGEDESC", "AGE", "001000");
  // Fixed-width hex fields: the work area 4, the record count 300 and the record size 81 are read
  // back below. The index block is preceded by its own length in 8 hex digits.
  std::string reply = Hex(4, 4) + Hex(300, 8) + Hex(9, 8) + Hex(81, 8) + "N" + std::string(255, ' ') + Hex(1, 4) +
                      Hex(2, 4) + Hex(static_cast<int64_t>(block.size()), 8) + block + Hex(0, 8);
  ScriptedServer server;
  server.Run({ScriptedServer::Reply(reply)});
  Connected client(server.Port());
  client.c.SetActive(true);
  TServerUseRequest request;
  request.database_name = "SALES";
  request.file_name = "CUST.DBF";
  // Use sends cmdUse and, as SelectedWorkArea shows, makes the returned work area the selected
  // one.
  TServerUseReply answer = client.c.Use(request);
  EXPECT_EQ(answer.work_area, 4);
  EXPECT_EQ(answer.record_count, 300);
  EXPECT_EQ(answer.record_size, 81);
  ASSERT_TRUE(answer.has_indexes);
  ASSERT_EQ(answer.indexes.size(), 2u);
  EXPECT_EQ(answer.indexes[0].name, "NAME");
  EXPECT_TRUE(answer.indexes[0].unique);
  EXPECT_TRUE(answer.indexes[0].case_insensitive);
  EXPECT_TRUE(answer.indexes[1].descending);
  EXPECT_EQ(client.c.SelectedWorkArea(), 4);
  std::vector<Request> r = server.Requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].code, cmdUse);
  EXPECT_EQ(r[0].payload.substr(0, 5), "SALES");
  // The request payload is 1042 bytes: four 255-character fields plus 2 + 1 + 12 + 6 + 1 more.
  EXPECT_EQ(r[0].payload.size(), 255u * 4 + 2 + 1 + 12 + 6 + 1);
}

// ---------------------------------------------------------------- catalogue

TEST(ZorvanConnection, CatalogueRequests) {
  ScriptedServer server;
  // A reply listing two file names, then "Y" for the existence check.
  server.Run({ScriptedServer::Reply("CUST.DBF\r\nORDERS.DBF\r\n"), ScriptedServer::Reply("Y")});
  Connected client(server.Port());
  client.c.SetDatabaseName("ORDERS");
  client.c.SetActive(true);
  rtl::TStringList tables = client.c.GetTableNamesList("SALES");
  EXPECT_EQ(tables.Count(), 2);
  // Asking for another database's tables leaves DatabaseName unchanged.
  EXPECT_EQ(client.c.DatabaseName(), "ORDERS");
  // Only the file-name part of the path is sent, padded after the database name, as the expected
  // payload shows.
  EXPECT_TRUE(client.c.FileExists("SALES", "C:\\DATA\\CUST.DBF"));
  // An empty database name answers false without a request, which the count of two confirms.
  EXPECT_FALSE(client.c.FileExists("", "CUST.DBF"));
  std::vector<Request> r = server.Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].payload, "SALES");
  EXPECT_EQ(r[1].payload, *PadRight("SALES", 255) + *PadRight("CUST.DBF", 255));
  client.c.SetActive(false);
  // An inactive connection asks nothing.
  EXPECT_EQ(client.c.GetDatabaseNamesList().Count(), 0);
  EXPECT_EQ(server.Requests().size(), 2u);
}

// ---------------------------------------------------------------- login

// The two login steps of a server that knows `password`; the last character
// of the proof's reply is `options` (S: sealed, Y: compressed and sealed).
struct LoginScript {
  // The password from which the stored credentials are derived.
  std::string password;
  // The character appended to a successful proof reply.
  char options = 'S';
  // Built at cost 1 pass over 8192 bytes, which is why the tests lower the client's floor to the
  // same values.
  auth::TStoredCredentials stored;
  std::string server_nonce = auth::RandomHex(32);
  // Filled in as the steps run: the client nonce from the login request, the session key from
  // verification. The steps capture this, so the script must outlive the server that runs them.
  std::string client_nonce, session_key;
  explicit LoginScript(std::string p, char o = 'S') : password(std::move(p)), options(o) {
    stored = *auth::MakeCredentials(password, auth::TPwHashCost{1, 8192});
  }
  ScriptedServer::Step Challenge() {
    return [this](const Request& r) {
      // The login payload is scrambled; its first 255-character field, trimmed of blanks, holds
      // the client nonce.
      std::string plain = UnscrambleLoginText(r.payload);
      client_nonce = std::string(TrimBlanks(plain.substr(0, 255)));
      // The challenge is "C", the salt, the pass count and memory cost as 8 hex digits each (1 and
      // 8192), then the server nonce.
      return ScriptedServer::Frame(r.code, "C" + stored.salt + Hex(1, 8) + Hex(8192, 8) + server_nonce);
    };
  }
  ScriptedServer::Step Proof() {
    return [this](const Request& r) {
      std::string server_proof;
      // Checks the client's proof against the message built from the upper-case user "ANN" and
      // both nonces. On success it answers "Y", the server's own proof and the options character;
      // otherwise it answers "NWrong".
      bool ok = auth::ServerVerify(stored, auth::AuthMessage("ANN", client_nonce, server_nonce, stored.salt),
                                   r.payload, server_proof, session_key);
      return ScriptedServer::Frame(r.code, ok ? "Y" + server_proof + options : "NWrong");
    };
  }
};

TEST(ZorvanConnection, TheLoginNeverSendsThePassword) {
  LoginScript script("Pa55-word with blanks");
  ScriptedServer server;
  server.Run({script.Challenge(), script.Proof()});
  Connected client(server.Port(), "ann");
  // The client's default floor lies above the script's cost, so it is lowered to match.
  client.c.SetMinLoginCost(1, 8192);  // the script's costs
  client.c.SetPassword(script.password);
  std::vector<std::string> logins;
  client.c.OnLogin = [&](TZorvanConnection&, bool accepted, const std::string& text) {
    logins.push_back(std::string(accepted ? "Y" : "N") + text);
  };
  client.c.SetActive(true);
  // Success needs a proof the server accepts and a sealed session, so LoggedIn and Sealed must
  // both hold.
  ASSERT_TRUE(client.c.LoggedIn()) << (client.errors.empty() ? "" : client.errors[0]);
  EXPECT_TRUE(client.c.Sealed());
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0], "Y");
  client.c.SetActive(false);
  server.Join();
  std::vector<Request> r = server.Requests();
  // Three requests: the login, the proof, and the logout sent on deactivation.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].code, cmdLogin);
  // 1277 bytes is five 255-character fields plus two characters. Unscrambled, the user sits at
  // 255, "Default" at 1020, and "6S" ends it.
  ASSERT_EQ(r[0].payload.size(), 1277u);
  std::string plain = UnscrambleLoginText(r[0].payload);
  EXPECT_EQ(std::string(TrimBlanks(plain.substr(255, 255))), "ANN");
  EXPECT_EQ(std::string(TrimBlanks(plain.substr(1020, 255))), "Default");
  EXPECT_EQ(plain.substr(1275), "6S");  // sealed frames after the login
  // The password may appear in none of the payloads, neither raw nor unscrambled.
  for (const Request& q : r) {
    EXPECT_EQ(q.payload.find(script.password), std::string::npos);
    EXPECT_EQ(UnscrambleLoginText(q.payload).find(script.password), std::string::npos);
  }
  // Deactivating a logged-in connection logs out before it closes; the
  // logout travels sealed, and opens with the session's key.
  EXPECT_EQ(r[2].code, cmdLogout);
  // The server-side seal uses the session key the script captured. The header given to Open
  // carries the logout's payload length and the extra true flag used here for sealed frames.
  auth::TFrameSeal seal(script.session_key, auth::TFrameSeal::kServerSide);
  std::string logout;
  ASSERT_TRUE(seal.Open(BuildHeader(static_cast<uint32_t>(r[2].payload.size()), false, true, cmdLogout), r[2].payload,
                        logout));
  // The user name is padded to 10 characters.
  EXPECT_EQ(logout.substr(0, 10), "ANN       ");
}

TEST(ZorvanConnection, ARefusedLoginTellsTheServersText) {
  ScriptedServer server;
  // A refusal is "N" followed by text padded with blanks. The client trims the text, passes it to
  // OnLogin with false, reports it under SetActive and stays inactive.
  server.Run({[](const Request& r) { return ScriptedServer::Frame(r.code, "N  Too many users  "); }});
  Connected client(server.Port(), "ann");
  std::vector<std::string> logins;
  client.c.OnLogin = [&](TZorvanConnection&, bool accepted, const std::string& text) {
    logins.push_back(std::string(accepted ? "Y" : "N") + text);
  };
  client.c.SetActive(true);
  EXPECT_FALSE(client.c.Active());
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0], "NToo many users");
  ASSERT_EQ(client.errors.size(), 1u);
  EXPECT_EQ(client.errors[0], "ZorvanConnection.SetActive|Login not accepted: Too many users");
}

TEST(ZorvanConnection, AConnectionLostDuringTheLoginIsToldOnceAtSetActive) {
  struct Case {
    const char* what;
    ScriptedServer::Step step;
    const char* error;
  } cases[] = {
      {"a message, then the end",
       [](const Request&) { return ScriptedServer::Frame(kFrameMessage, "Going away") + "<close>"; },
       "ZorvanConnection.SetActive|Connection lost: Going away"},
      {"the end", [](const Request&) { return std::string("<close>"); },
       "ZorvanConnection.SetActive|Connection lost: the server closed the connection"},
      {"a challenge cut short",
       [](const Request& r) { return BuildHeader(40, false, r.code) + "C12" + "<close>"; },
       "ZorvanConnection.SetActive|Connection lost: the server closed the connection"},
  };
  for (const Case& c : cases) {
    ScriptedServer server;
    server.Run({c.step});
    Connected client(server.Port(), "ann");
    client.c.SetRequestTimeout(2000);
    std::vector<std::string> logins;
    client.c.OnLogin = [&](TZorvanConnection&, bool accepted, const std::string&) {
      logins.push_back(accepted ? "Y" : "N");
    };
    // In every case the loss is reported once, under SetActive rather than under the read. OnLogin
    // is called once, with false.
    client.c.SetActive(true);
    EXPECT_FALSE(client.c.Active()) << c.what;
    EXPECT_FALSE(client.c.LoggedIn()) << c.what;
    ASSERT_EQ(client.errors.size(), 1u) << c.what << ": " << client.errors.back();
    EXPECT_EQ(client.errors[0], c.error) << c.what;
    EXPECT_EQ(logins, std::vector<std::string>{"N"}) << c.what;
    server.Join();
  }
}

TEST(ZorvanConnection, LoginsThatCannotBeTrustedAreRefusedWithTheirCause) {
  struct Case {
    const char* what;
    std::vector<ScriptedServer::Step> steps;
    const char* cause;
    size_t requests;  // what the client sent before it gave up
  };
  // plain answers with option 'N' and compressed_unasked with 'Y'; wrong stores a password other
  // than the client's "x".
  LoginScript plain("x", 'N'), compressed_unasked("x", 'Y'), wrong("other password");
  // A challenge with a random salt and nonce and the given costs. Cases that use only this step
  // get no answer to any proof.
  auto challenge = [](uint64_t ops, uint64_t mem) {
    return [=](const Request& r) {
      return ScriptedServer::Frame(r.code, "C" + auth::RandomHex(16) + Hex(static_cast<int64_t>(ops), 8) +
                                               Hex(static_cast<int64_t>(mem), 8) + auth::RandomHex(32));
    };
  };
  // The causes show how costs are told: memory in MiB when it is a whole number of MiB, in KiB
  // when a whole number of KiB, otherwise in bytes, with "pass" singular for 1, against an upper
  // bound of 8 passes over 256 MiB.
  Case cases[] = {
      {"a proof of nothing",
       {challenge(1, 8192), [](const Request& r) { return ScriptedServer::Frame(r.code, "Y" + auth::RandomHex(32) + "S"); }},
       "the server could not prove its identity", 2},
      {"a memory cost of 1 GiB", {challenge(1, 1ull << 30)},
       "the server asks for a key derivation beyond sane bounds (1 pass over 1024 MiB; at most 8 passes over 256 MiB)", 1},
      {"a thousand passes", {challenge(1000, 8192)},
       "the server asks for a key derivation beyond sane bounds (1000 passes over 8 KiB; at most 8 passes over 256 MiB)", 1},
      // Memory is told exactly, never rounded to the bound it exceeds.
      {"256 MiB and 1 KiB", {challenge(2, (256ull << 20) + 1024)},
       "the server asks for a key derivation beyond sane bounds (2 passes over 262145 KiB; at most 8 passes over 256 MiB)",
       1},
      {"256 MiB and 1 byte", {challenge(2, (256ull << 20) + 1)},
       "the server asks for a key derivation beyond sane bounds (2 passes over 268435457 bytes; at most 8 passes over "
       "256 MiB)",
       1},
      {"a malformed challenge", {[](const Request& r) { return ScriptedServer::Frame(r.code, "Cxyz"); }},
       "the server's challenge is malformed", 1},
      {"an unsealed session", {plain.Challenge(), plain.Proof()}, "the server does not seal the session", 2},
      {"compression not asked for", {compressed_unasked.Challenge(), compressed_unasked.Proof()},
       "the server does not seal the session", 2},
      {"a wrong password", {wrong.Challenge(), [](const Request& r) {
         // The proof is sent and then refused.
         return ScriptedServer::Frame(r.code, "NInvalid user name or password");
       }},
       "the user name or password was not accepted", 2},
  };
  for (Case& c : cases) {
    ScriptedServer server;
    server.Run(c.steps);
    Connected client(server.Port(), "ann");
    client.c.SetMinLoginCost(1, 8192);  // the scripts' costs
    // "x" matches the password of plain and compressed_unasked, so in those cases only the missing
    // seal refuses the login.
    client.c.SetPassword("x");
    client.c.SetActive(true);
    EXPECT_FALSE(client.c.Active()) << c.what;
    EXPECT_FALSE(client.c.LoggedIn()) << c.what;
    ASSERT_EQ(client.errors.size(), 1u) << c.what;
    EXPECT_EQ(client.errors[0], std::string("ZorvanConnection.SetActive|Login not accepted: ") + c.cause) << c.what;
    server.Join();
    // Nothing after the refusal but the logout.
    std::vector<Request> sent = server.Requests();
    ASSERT_GE(sent.size(), c.requests) << c.what;
    // A logout may follow the refusal and is not counted. requests counts what came before it: 1
    // when the challenge itself is refused, 2 when a proof was sent.
    EXPECT_EQ(sent.size() - (sent.back().code == cmdLogout ? 1 : 0), c.requests) << c.what;
  }
}

TEST(ZorvanConnection, LoginCostsBelowTheFloorAreRefusedBeforeAnyProof) {
  // The floor is the server's defaults (2 passes over 64 MiB) unless a
  // setting lowers it; a server offering less gets no proof to test guesses
  // against.
  const uint64_t mib = 1ull << 20;
  // The client's default floor equals auth::InteractiveCost(); it is checked below before any
  // setting changes it.
  auth::TPwHashCost server_default = auth::InteractiveCost();
  struct Case {
    const char* what;
    uint64_t ops, mem;            // what the server asks for
    uint64_t floor_ops, floor_mem;  // 0: the client's default floor
    const char* cause;            // "": a proof is sent
  } cases[] = {
      {"1 pass over 8 KiB", 1, 8192, 0, 0,
       "the server asks for a key derivation below the least this client accepts (1 pass over 8 KiB; at least 2 "
       "passes over 64 MiB), so that a proof of the password could be tested against guesses cheaply"},
      {"enough passes, little memory", 4, 8 * mib, 0, 0,
       "the server asks for a key derivation below the least this client accepts (4 passes over 8 MiB; at least 2 "
       "passes over 64 MiB), so that a proof of the password could be tested against guesses cheaply"},
      {"enough memory, one pass", 1, 64 * mib, 0, 0,
       "the server asks for a key derivation below the least this client accepts (1 pass over 64 MiB; at least 2 "
       "passes over 64 MiB), so that a proof of the password could be tested against guesses cheaply"},
      {"the server's defaults", server_default.opslimit, server_default.memlimit, 0, 0, ""},
      {"a floor lowered by the setting", 1, 8192, 1, 8192, ""},
  };
  for (const Case& c : cases) {
    ScriptedServer server;
    // Each case gets a fresh salt.
    std::string salt = auth::RandomHex(16);
    // The first step challenges with the case's costs. The second refuses any proof, so a case
    // whose proof is sent ends as "not accepted".
    server.Run({[&](const Request& r) {
                  return ScriptedServer::Frame(r.code, "C" + salt + Hex(static_cast<int64_t>(c.ops), 8) +
                                                           Hex(static_cast<int64_t>(c.mem), 8) + auth::RandomHex(32));
                },
                [](const Request& r) { return ScriptedServer::Frame(r.code, "NInvalid user name or password"); }});
    Connected client(server.Port(), "ann");
    EXPECT_EQ(client.c.MinLoginOpsLimit(), server_default.opslimit);
    EXPECT_EQ(client.c.MinLoginMemLimit(), server_default.memlimit);
    // Only the last case lowers the floor, down to the costs it offers.
    if (c.floor_ops != 0) client.c.SetMinLoginCost(c.floor_ops, c.floor_mem);
    client.c.SetPassword("x");
    client.c.SetActive(true);
    EXPECT_FALSE(client.c.LoggedIn()) << c.what;
    ASSERT_EQ(client.errors.size(), 1u) << c.what;
    // An empty cause means the proof was sent and then refused by the second step.
    std::string cause = *c.cause != 0 ? c.cause : "the user name or password was not accepted";
    EXPECT_EQ(client.errors[0], "ZorvanConnection.SetActive|Login not accepted: " + cause) << c.what;
    // The join makes sure every request, including any proof, is recorded before the scan. It also
    // ensures the thread is done with salt and c, which the step holds by reference.
    server.Join();
    bool proved = false;
    // A proof request must exist exactly when the case expects no refusal for low costs.
    for (const Request& r : server.Requests()) proved = proved || r.code == cmdLoginProof;
    EXPECT_EQ(proved, *c.cause == 0) << c.what;
  }
}

}  // namespace
}  // namespace tableaccess::testing
