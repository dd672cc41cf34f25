// What anyone who can reach the port may try without a password: holding
// connections that never log in, trickling frames, sending large frames
// before the login, and guessing passwords over many connections at once.
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <deque>

#include "address_flood.h"
#include "server_fixture.h"

namespace zserver::testing {
namespace {

namespace wire = tableaccess::wire;
using namespace std::chrono_literals;

// A raw connection that waits: it asks for a challenge, so it has been
// accepted and its session runs (a turned-away one gets a message instead).
bool Accepted(RawClient& raw) { return raw.AskChallenge("NOBODY"); }

// True when `raw` is still served before its login (a request gets "Not
// logged in").
bool StillWaiting(RawClient& raw) {
  raw.Send(wire::cmdGetDataBaseNames, "");
  RawClient::Frame frame = raw.Read();
  return frame.type == wire::kFrameErrorReply && frame.payload == "Not logged in";
}

TEST(Flood, ConnectionsThatDoNotLogInHaveALimitOfTheirOwn) {
  ServerProcess server("max_clients = 2\nmax_pending_logins = 3\nmax_pending_logins_per_address = 2\n");
  // Two users log in; connections that have not logged in do not count.
  Client ann(server.Port(), kAnn, kAnnPassword);
  ASSERT_TRUE(ann->LoggedIn());
  struct Case {
    const char* from;
    bool accepted;
    const char* refusal;
    int evicts;  // the connection (index) that gives way to this one, -1 none
  } cases[] = {
      {"127.0.0.2", true, "", -1},
      {"127.0.0.2", true, "", -1},
      {"127.0.0.2", false, "Too many connections from this address waiting to log in", -1},
      {"127.0.0.3", true, "", -1},
      // The table is full: the oldest connection of the address holding the
      // most gives way, not the newcomer from an address with few.
      {"127.0.0.4", true, "", 0},
  };
  std::vector<std::unique_ptr<RawClient>> held;
  for (const Case& c : cases) {
    auto raw = std::make_unique<RawClient>(server.Port(), c.from);
    ASSERT_TRUE(raw->Connected());
    if (c.accepted) {
      // Still open (a connection that asked for its challenge would be kept
      // for its client's proof).
      EXPECT_TRUE(StillWaiting(*raw)) << c.from;
    } else {
      RawClient::Frame frame = raw->Read();
      EXPECT_EQ(frame.type, wire::kFrameMessage) << c.from;
      EXPECT_EQ(frame.payload, c.refusal) << c.from;
      EXPECT_TRUE(raw->ClosedByServer());
    }
    if (c.evicts >= 0) {
      RawClient::Frame frame = held[static_cast<size_t>(c.evicts)]->Read();
      EXPECT_EQ(frame.type, wire::kFrameMessage);
      EXPECT_EQ(frame.payload, "Too many connections waiting to log in");
      EXPECT_TRUE(held[static_cast<size_t>(c.evicts)]->ClosedByServer());
    }
    held.push_back(std::move(raw));
  }
  EXPECT_TRUE(StillWaiting(*held[1]));
  EXPECT_TRUE(StillWaiting(*held[3]));
  EXPECT_TRUE(StillWaiting(*held[4]));
  // None of them has a process of its own; the second user's place was never
  // theirs.
  EXPECT_EQ(server.SessionPids().size(), 1u);
  held.clear();
  Client bob(server.Port(), kBob, kBobPassword);
  EXPECT_TRUE(bob->LoggedIn());
  // With both places taken, a correct login is refused for the count.
  RawClient third(server.Port());
  EXPECT_FALSE(third.Login(kAnn, kAnnPassword));
}

TEST(Flood, AConnectionWhoseClientWorksOnItsProofDoesNotGiveWay) {
  ServerProcess server("max_pending_logins = 2\n");
  // A connection with its challenge (the cost of a name the server does not
  // know: two seconds for its proof) and an open one from another address.
  RawClient proving(server.Port(), "127.0.0.2");
  ASSERT_TRUE(proving.AskChallenge("NOBODY"));
  RawClient open(server.Port(), "127.0.0.3");
  ASSERT_TRUE(StillWaiting(open));
  // A newcomer pushes out the open one, though it is newer.
  RawClient newcomer(server.Port(), "127.0.0.4");
  ASSERT_TRUE(newcomer.Connected());
  RawClient::Frame pushed = open.Read();
  EXPECT_EQ(pushed.payload, "Too many connections waiting to log in");
  EXPECT_TRUE(StillWaiting(proving));
  // With every place kept, the next one is turned away instead.
  ASSERT_TRUE(newcomer.AskChallenge("NOBODY"));
  RawClient late(server.Port(), "127.0.0.5");
  RawClient::Frame refused = late.Read();
  EXPECT_EQ(refused.type, wire::kFrameMessage);
  EXPECT_EQ(refused.payload, "Too many connections waiting to log in");
  EXPECT_TRUE(late.ClosedByServer());
  EXPECT_TRUE(StillWaiting(proving));
  EXPECT_TRUE(StillWaiting(newcomer));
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
  EXPECT_EQ(frame.payload, "Protocol error: frame not complete within 1 seconds");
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

// The CPU seconds the server process has used itself, and those of its
// sessions that have ended.
struct CpuTime {
  double own = 0, sessions = 0;
};
CpuTime CpuOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field) fields.push_back(field);
  // After the name: state is field 3, utime 14, stime 15, cutime 16, cstime 17.
  double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  CpuTime cpu;
  cpu.own = (std::stod(fields[11]) + std::stod(fields[12])) / tick;
  cpu.sessions = (std::stod(fields[13]) + std::stod(fields[14])) / tick;
  return cpu;
}

TEST(Flood, WhatArrivesWithTheProofIsServedByTheSession) {
  namespace auth = tableaccess::auth;
  ServerProcess server;
  RawClient raw(server.Port());
  std::string nonce = auth::RandomHex(32);
  std::string login = *wire::PadRight(nonce, 255) + *wire::PadRight(kAnn, 255) + std::string(255, ' ') +
                      std::string(255, ' ') + *wire::PadRight("Default", 255) + "6N";
  raw.Send(wire::cmdLogin, wire::ScrambleLoginText(login));
  RawClient::Frame challenge = raw.Read();
  ASSERT_EQ(challenge.type, wire::cmdLogin);
  wire::TPayloadReader in(std::string_view(challenge.payload).substr(1));
  std::string salt(in.Raw(32));
  auth::TPwHashCost cost{in.Hex(8), in.Hex(8)};
  std::string server_nonce(in.Raw(64));
  auto proof = auth::ClientProve(kAnnPassword, salt, cost, auth::AuthMessage(kAnn, nonce, server_nonce, salt));
  ASSERT_TRUE(proof);
  // A client that does not wait for the login's answer: the proof and a
  // request in one piece.  The request reaches the session's process.
  raw.SendBytes(wire::BuildHeader(64, false, wire::cmdLoginProof) + proof->client_proof +
                wire::BuildHeader(0, false, wire::cmdGetDataBaseNames));
  RawClient::Frame answer = raw.Read();
  EXPECT_EQ(answer.type, wire::cmdLoginProof);
  EXPECT_EQ(answer.payload.substr(0, 1), "Y");
  RawClient::Frame names = raw.Read();
  EXPECT_EQ(names.type, wire::cmdGetDataBaseNames);
  EXPECT_EQ(names.payload, "DATA\r\n");
}

TEST(Flood, TwoAddressesReconnectingDoNotKeepAThirdOut) {
  // The table of waiting connections is just large enough for the two
  // addresses' shares, so it is full all the time.
  ServerProcess server("max_pending_logins = 16\nmax_pending_logins_per_address = 8\n");
  // The sessions alive while the user is logged in: the user's own, and any
  // the flood got.  A session of the user's earlier login may still be ending
  // when the next begins, so each login waits for those to go first.
  size_t most_sessions = 0;
  auto login = [&] {
    EXPECT_TRUE(Eventually([&] { return server.SessionPids().empty(); }));
    auto start = std::chrono::steady_clock::now();
    Client user(server.Port(), kAnn, kAnnPassword);
    EXPECT_TRUE(user.errors.empty()) << user.errors.front();
    auto time = std::chrono::steady_clock::now() - start;
    most_sessions = std::max(most_sessions, server.SessionPids().size());
    return std::make_pair(user->LoggedIn(), time);
  };
  auto [alone, alone_time] = login();
  ASSERT_TRUE(alone);
  // Two addresses connect again and again, each holding a dozen connections
  // (bounded in count and in time).
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  std::vector<std::thread> flood;
  for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
    flood.emplace_back([&, from] {
      std::deque<std::unique_ptr<RawClient>> mine;
      auto end = std::chrono::steady_clock::now() + 30s;
      for (int i = 0; i < 20000 && !stop && std::chrono::steady_clock::now() < end; ++i) {
        mine.push_back(std::make_unique<RawClient>(server.Port(), from));
        ++made;
        if (mine.size() > 12) mine.pop_front();
      }
    });
  }
  ASSERT_TRUE(Eventually([&] { return made >= 500; }));
  // A user from a third address gets in at once, every time.
  most_sessions = 0;
  for (int i = 0; i < 5; ++i) {
    auto [in, time] = login();
    EXPECT_TRUE(in) << i;
    EXPECT_LT(time, alone_time + 5s) << i;
    std::printf("login %d during the flood: %.1f ms (alone: %.1f ms)\n", i,
                std::chrono::duration<double, std::milli>(time).count(),
                std::chrono::duration<double, std::milli>(alone_time).count());
  }
  stop = true;
  for (std::thread& t : flood) t.join();
  std::printf("%d connections of the flood\n", made.load());
  EXPECT_LE(most_sessions, 1u);
  // The flood met its own limits; the user was never turned away.
  std::string log = server.Log();
  EXPECT_NE(log.find("turned away 127.0.0.2: Too many connections"), std::string::npos) << log;
  EXPECT_EQ(log.find("turned away 127.0.0.1"), std::string::npos) << log;
}

// A number from the environment (bench/server_flood runs the test at full
// size), or `fallback`.
int Setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

TEST(Flood, UsersGetInWhileThousandsOfAddressesHoldOneConnectionEach) {
  // Every address of the flood holds one connection and makes it again when
  // the server closes it, so the table is full all the time and the oldest
  // connection overall is often the user's, its client working on its proof.
  const int table = Setting("ZSERVER_FLOOD_TABLE", 64);
  const int addresses = Setting("ZSERVER_FLOOD_ADDRESSES", 1000);
  const int rate = Setting("ZSERVER_FLOOD_RATE", 1500);
  const int tries = Setting("ZSERVER_FLOOD_TRIES", 10);
  const int in_time_ms = Setting("ZSERVER_FLOOD_IN_TIME_MS", 3000);
  ServerProcess server("max_pending_logins = " + std::to_string(table) + "\n");
  // The user has the full cost of --add-user, so that the client takes the
  // time a real login takes.
  server.Stop();
  std::string error;
  ASSERT_TRUE(TUserStore::AddUser((server.Scratch().Path() / "users").string(), "CAROL", "carol's real cost", error))
      << error;
  server.Start();
  AddressFlood flood(server.Port(), addresses, rate);
  ASSERT_TRUE(Eventually([&] { return flood.Closed() >= table; }, 60s)) << flood.Made();
  int in = 0, in_time = 0;
  double slowest = 0;
  for (int i = 0; i < tries; ++i) {
    auto start = std::chrono::steady_clock::now();
    Client user(server.Port(), "CAROL", "carol's real cost");
    double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (user->LoggedIn()) {
      ++in;
      in_time += took <= in_time_ms;
      slowest = std::max(slowest, took);
    } else {
      std::printf("try %d: %s\n", i, user.errors.empty() ? "not logged in" : user.errors.front().c_str());
    }
  }
  int made = flood.Made(), closed = flood.Closed();
  flood.Stop();
  std::printf("table %d, %d addresses at %d connections/s: %d of %d logins (%.0f%%), %d within %d ms, slowest "
              "%.0f ms; the flood made %d connections, %d closed by the server\n",
              table, addresses, rate, in, tries, 100.0 * in / tries, in_time, in_time_ms, slowest, made, closed);
  // At least nine in ten (how quickly is the benchmark's to say).
  EXPECT_GE(in * 10, tries * 9);
  // The flood pushed out its own connections all the time.
  EXPECT_GT(closed, table * 2);
  EXPECT_NE(server.Log().find("Too many connections waiting to log in"), std::string::npos);
}

TEST(Flood, ConnectionsThatCloseAtOnceCostNoProcessAndFewLogLines) {
  ServerProcess server;
  CpuTime before = CpuOf(server.Pid());
  size_t most_sessions = 0;
  int made = 0;
  auto end = std::chrono::steady_clock::now() + 30s;
  for (; made < 1000 && std::chrono::steady_clock::now() < end; ++made) {
    RawClient raw(server.Port(), "127.0.0.2");
    ASSERT_TRUE(raw.Connected());
    if (made % 50 == 0) most_sessions = std::max(most_sessions, server.SessionPids().size());
  }
  // The server has taken them all in once it serves the next one.
  RawClient last(server.Port(), "127.0.0.3");
  ASSERT_TRUE(Accepted(last));
  CpuTime after = CpuOf(server.Pid());
  std::printf("%d connections closed at once: %.2f CPU seconds of the server, %.2f of sessions\n", made,
              after.own - before.own, after.sessions - before.sessions);
  EXPECT_EQ(made, 1000);
  EXPECT_EQ(most_sessions, 0u);
  EXPECT_EQ(server.SessionPids().size(), 0u);
  EXPECT_LT(after.sessions - before.sessions, 0.5);
  EXPECT_LT(after.own - before.own, 5.0);
  // Per reason one line for the first of the minute and one summing up the
  // rest (those the loop had not taken in before they closed were turned
  // away for the address's share).
  server.Stop();
  std::string log = server.Log();
  EXPECT_NE(log.find("session of (no login) from 127.0.0.2 ended: client left"), std::string::npos) << log;
  int lines = 0, told = 0;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("127.0.0.2") == std::string::npos) continue;
    ++lines;
    size_t more = line.find(" more time");
    if (more == std::string::npos) {
      ++told;
    } else {
      size_t digits = line.rfind(' ', more - 1);
      told += std::atoi(line.c_str() + digits + 1);
    }
  }
  EXPECT_LE(lines, 6) << log;
  EXPECT_EQ(told, made) << log;
}

TEST(Flood, AClientTriesAgainWhileTheServerIsBusy) {
  ServerProcess server("max_pending_logins_per_address = 1\n");
  // A connection from the client's address waits, so a login is turned away
  // as busy until it leaves, 400 ms on.
  auto holder = std::make_unique<RawClient>(server.Port());
  ASSERT_TRUE(Accepted(*holder));
  std::thread leave([&] {
    std::this_thread::sleep_for(400ms);
    holder.reset();
  });
  auto start = std::chrono::steady_clock::now();
  Client user(server.Port(), kAnn, kAnnPassword);
  auto took = std::chrono::steady_clock::now() - start;
  leave.join();
  EXPECT_TRUE(user->LoggedIn());
  EXPECT_TRUE(user.errors.empty()) << user.errors.front();
  EXPECT_TRUE(user.messages.empty()) << user.messages.front();
  EXPECT_GE(took, 250ms);
  // A server that stays busy: the refusal is told once, after the tries, as
  // the login's refusal at the call the user made.
  RawClient stays(server.Port());
  ASSERT_TRUE(Accepted(stays));
  start = std::chrono::steady_clock::now();
  Client refused(server.Port(), kBob, kBobPassword);
  took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(refused->Active());
  ASSERT_EQ(refused.errors.size(), 1u);
  EXPECT_EQ(refused.errors[0],
            "ZorvanConnection.SetActive: Login not accepted: Too many connections from this address waiting to log in");
  EXPECT_TRUE(refused.messages.empty()) << refused.messages.front();
  EXPECT_GE(took, 1750ms);  // 250 + 500 + 1000
  EXPECT_EQ(Occurrences(server.Log(), "turned away 127.0.0.1: Too many connections from this address"), 1);
}

}  // namespace
}  // namespace zserver::testing
