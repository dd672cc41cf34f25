// What anyone who can reach the port may try without a password: holding
// connections that never log in, trickling frames, sending large frames
// before the login, and guessing passwords over many connections at once.
#include <sys/wait.h>

#include "server_fixture.h"

namespace zserver::testing {
namespace {

namespace wire = tableaccess::wire;
using namespace std::chrono_literals;

// A raw connection that waits: it asks for a challenge, so it has been
// accepted and its session runs (a turned-away one gets a message instead).
bool Accepted(RawClient& raw) { return raw.AskChallenge("NOBODY"); }

TEST(Flood, ConnectionsThatDoNotLogInHaveALimitOfTheirOwn) {
  ServerProcess server("max_clients = 2\nmax_pending_logins = 3\nmax_pending_logins_per_address = 2\n");
  // Two users log in; connections that have not logged in do not count.
  Client ann(server.Port(), kAnn, kAnnPassword);
  ASSERT_TRUE(ann->LoggedIn());
  struct Case {
    const char* from;
    bool accepted;
    const char* refusal;
  } cases[] = {
      {"127.0.0.2", true, ""},
      {"127.0.0.2", true, ""},
      {"127.0.0.2", false, "Too many connections from this address waiting to log in"},
      {"127.0.0.3", true, ""},
      {"127.0.0.4", false, "Too many connections waiting to log in"},
  };
  std::vector<std::unique_ptr<RawClient>> held;
  for (const Case& c : cases) {
    auto raw = std::make_unique<RawClient>(server.Port(), c.from);
    ASSERT_TRUE(raw->Connected());
    if (c.accepted) {
      EXPECT_TRUE(Accepted(*raw)) << c.from;
    } else {
      RawClient::Frame frame = raw->Read();
      EXPECT_EQ(frame.type, wire::kFrameMessage) << c.from;
      EXPECT_EQ(frame.payload, c.refusal) << c.from;
      EXPECT_TRUE(raw->ClosedByServer());
    }
    held.push_back(std::move(raw));
  }
  // The waiting connections leave; the second user's place was never theirs.
  held.clear();
  ASSERT_TRUE(Eventually([&] { return server.SessionPids().size() == 1; })) << server.Log();
  Client bob(server.Port(), kBob, kBobPassword);
  EXPECT_TRUE(bob->LoggedIn());
  // With both places taken, a correct login is refused for the count.
  RawClient third(server.Port());
  EXPECT_FALSE(third.Login(kAnn, kAnnPassword));
}

TEST(Flood, AConnectionThatDoesNotLogInInTimeIsClosed) {
  ServerProcess server("login_timeout = 1\nmax_pending_logins = 1\n");
  // One that trickles bytes of a frame, one that waits between the halves of
  // the login: both end at the login's deadline, whatever they send.
  RawClient trickle(server.Port());
  ASSERT_TRUE(trickle.Connected());
  std::string login = wire::BuildHeader(wire::kLoginPayloadSize, false, wire::cmdLogin) + std::string(100, ' ');
  auto start = std::chrono::steady_clock::now();
  RawClient::Frame frame;
  for (size_t i = 0; i < login.size() && frame.type == -1; ++i) {
    trickle.SendBytes(login.substr(i, 1));
    frame = trickle.Read(100);
  }
  EXPECT_EQ(frame.type, wire::kFrameMessage);
  EXPECT_EQ(frame.payload, "Session ended: no login within 1 seconds");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_TRUE(trickle.ClosedByServer());
  // Its place is free again.
  ASSERT_TRUE(Eventually([&] { return server.SessionPids().empty(); }));
  RawClient halfway(server.Port());
  ASSERT_TRUE(Accepted(halfway));
  frame = halfway.Read();
  EXPECT_EQ(frame.payload, "Session ended: no login within 1 seconds");
  EXPECT_TRUE(halfway.ClosedByServer());
  ASSERT_TRUE(Eventually([&] { return server.SessionPids().empty(); }));
  Client ann(server.Port(), kAnn, kAnnPassword);
  EXPECT_TRUE(ann->LoggedIn());
  EXPECT_TRUE(Eventually([&] { return server.Log().find("ended: no login within 1 seconds") != std::string::npos; }));
}

TEST(Flood, TheFrameTimeBoundsTheWholeFrame) {
  ServerProcess server("frame_timeout = 1\n");
  RawClient raw(server.Port());
  ASSERT_TRUE(raw.Login(kAnn, kAnnPassword));
  // A frame of 300 bytes, a byte at a time with pauses: each byte comes
  // well within the frame time, the frame does not.
  std::string request = wire::BuildHeader(280, false, wire::cmdGetTrimString) + std::string(280, 'x');
  auto start = std::chrono::steady_clock::now();
  RawClient::Frame frame;
  for (size_t i = 0; i < request.size() && frame.type == -1; ++i) {
    raw.SendBytes(request.substr(i, 1));
    frame = raw.Read(100);
  }
  EXPECT_EQ(frame.type, wire::kFrameMessage);
  EXPECT_EQ(frame.payload, "Protocol error: incomplete frame");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_TRUE(raw.ClosedByServer());
  EXPECT_TRUE(Eventually(
      [&] { return server.Log().find("ended: protocol error: frame not complete within 1 seconds") != std::string::npos; }));
}

TEST(Flood, BeforeTheLoginAFrameIsNoLargerThanALogin) {
  ServerProcess server;
  struct Case {
    uint32_t length;
    bool refused;
  } cases[] = {{static_cast<uint32_t>(wire::kLoginPayloadSize), false},
               {static_cast<uint32_t>(wire::kLoginPayloadSize) + 1, true},
               {1u << 26, true}};
  for (const Case& c : cases) {
    RawClient raw(server.Port());
    raw.SendBytes(wire::BuildHeader(c.length, false, wire::cmdGetDataBaseNames));
    if (c.refused) {
      RawClient::Frame frame = raw.Read();
      EXPECT_EQ(frame.type, wire::kFrameMessage) << c.length;
      EXPECT_EQ(frame.payload, "Protocol error: frame of " + std::to_string(c.length) + " bytes exceeds the limit");
      EXPECT_TRUE(raw.ClosedByServer());
    } else {
      raw.SendBytes(std::string(c.length, ' '));
      RawClient::Frame frame = raw.Read();
      EXPECT_EQ(frame.type, wire::kFrameErrorReply) << c.length;
      EXPECT_EQ(frame.payload, "Not logged in");
    }
  }
  // After the login the configured limit holds.
  RawClient raw(server.Port());
  ASSERT_TRUE(raw.Login(kAnn, kAnnPassword));
  raw.Send(wire::cmdFileExists, *wire::PadRight("DATA", 255) + *wire::PadRight(std::string(200, 'x'), 255) +
                                    std::string(5000, ' '));
  EXPECT_EQ(raw.Read().type, wire::kFrameErrorReply);
}

TEST(Flood, FailedLoginsCountPerAddressAcrossConnectionsWhenChecked) {
  ServerProcess server("login_failures = 3\nlogin_window = 60\nmax_pending_logins_per_address = 20\n");
  constexpr int kConnections = 12;
  std::vector<std::unique_ptr<RawClient>> guessers;
  for (int i = 0; i < kConnections; ++i) {
    guessers.push_back(std::make_unique<RawClient>(server.Port(), "127.0.0.5"));
    ASSERT_TRUE(Accepted(*guessers.back()));
  }
  // Every connection has its challenge; now all guess at once.
  std::vector<std::string> answers(kConnections);
  std::vector<std::thread> threads;
  for (int i = 0; i < kConnections; ++i) {
    threads.emplace_back([&, i] { answers[i] = guessers[i]->Prove("guess " + std::to_string(i)).payload; });
  }
  for (std::thread& t : threads) t.join();
  int checked = 0, refused = 0;
  for (const std::string& answer : answers) {
    checked += answer == "NInvalid user name or password";
    refused += answer == "NToo many failed logins from this address; try again later";
  }
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(refused, kConnections - 3);
  EXPECT_TRUE(Eventually([&] { return Occurrences(server.Log(), "failed login of NOBODY") == 3; })) << server.Log();
  // Another address is not held to this one's failures.
  RawClient other(server.Port(), "127.0.0.6");
  EXPECT_TRUE(other.Login(kAnn, kAnnPassword));
}

TEST(Flood, RepeatedRefusalsAreSummedUpInTheLog) {
  ServerProcess server("max_pending_logins_per_address = 1\n");
  RawClient holder(server.Port(), "127.0.0.7");
  ASSERT_TRUE(Accepted(holder));
  for (int i = 0; i < 10; ++i) {
    RawClient turned(server.Port(), "127.0.0.7");
    EXPECT_EQ(turned.Read().type, wire::kFrameMessage);
  }
  EXPECT_TRUE(Eventually([&] { return server.Log().find("turned away 127.0.0.7: Too many") != std::string::npos; }));
  EXPECT_EQ(Occurrences(server.Log(), "turned away 127.0.0.7"), 1) << server.Log();
  // The rest of the period's refusals make one line (at the latest when the
  // server stops).
  server.Stop();
  EXPECT_EQ(Occurrences(server.Log(), "turned away 127.0.0.7"), 2) << server.Log();
  EXPECT_NE(server.Log().find("turned away 127.0.0.7 9 more times within 60 seconds: Too many connections from this "
                              "address waiting to log in"),
            std::string::npos)
      << server.Log();
}

TEST(Flood, TheLogNamesTheRealEndOfASession) {
  ServerProcess server("idle_timeout = 1\n");
  {
    RawClient raw(server.Port());
    ASSERT_TRUE(raw.Login(kAnn, kAnnPassword));
    raw.Send(wire::cmdLogout, *wire::PadRight("ANN", 10) + std::string(255, ' '));
    EXPECT_TRUE(raw.ClosedByServer());
  }
  {
    RawClient raw(server.Port(), "127.0.0.8");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(raw.Login(kAnn, "guess"));
    EXPECT_TRUE(raw.ClosedByServer());
  }
  {
    RawClient raw(server.Port());
    raw.SendBytes("ZZZZZZZZ000000000495");
    EXPECT_TRUE(raw.ClosedByServer());
  }
  {
    RawClient raw(server.Port());
    ASSERT_TRUE(raw.Login(kBob, kBobPassword));
    EXPECT_TRUE(raw.ClosedByServer());
  }
  const char* ends[] = {"session of ANN from 127.0.0.1 ended: logout",
                        "session of (no login) from 127.0.0.8 ended: too many failed logins on one connection",
                        "session of (no login) from 127.0.0.1 ended: protocol error: frame length is not hexadecimal",
                        "session of BOB from 127.0.0.1 ended: idle timeout"};
  for (const char* end : ends) {
    EXPECT_TRUE(Eventually([&] { return server.Log().find(end) != std::string::npos; })) << end << "\n" << server.Log();
  }
}

}  // namespace
}  // namespace zserver::testing
