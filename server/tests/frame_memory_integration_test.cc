// Large request frames from several sessions at once: the server-wide budget
// for frame memory keeps the sessions' memory bounded, every client gets its
// answer or a busy message, and a session whose frame found no memory goes
// on.
#include <atomic>
#include <fstream>
#include <thread>

#include "server_fixture.h"
#include "tableaccess/zorvan_query.h"

namespace zserver::testing {
namespace {

namespace wire = tableaccess::wire;
using namespace std::chrono_literals;

constexpr size_t kFrame = 16u << 20;
// Room for two such frames at once.
const std::string kLimits = "max_frame_bytes = 16777216\nframe_memory_budget = 33554432\n";

// The resident memory of `pid` in bytes (0 when it has gone).
int64_t Resident(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return 0;
}

int64_t SessionsResident(const ServerProcess& server) {
  int64_t total = 0;
  for (pid_t pid : server.SessionPids()) total += Resident(pid);
  return total;
}

// Sends the header of a frame of `size` bytes of command `code`, then
// `count` bytes of it in pieces of 1 MiB with `pause` between them.
void SendFrame(RawClient& raw, int code, size_t size, size_t count, std::chrono::milliseconds pause) {
  raw.SendBytes(wire::BuildHeader(static_cast<uint32_t>(size), false, code));
  const std::string piece(1u << 20, 'x');
  for (size_t sent = 0; sent < count;) {
    size_t n = std::min(piece.size(), count - sent);
    raw.SendBytes(piece.substr(0, n));
    sent += n;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
}

bool IsBusy(const RawClient::Frame& frame) {
  return frame.type == wire::kFrameErrorReply && frame.payload.rfind("Server busy: ", 0) == 0;
}

TEST(FrameMemory, SessionsSendingLargeFramesAtOnceStayWithinTheBudget) {
  ServerProcess server(kLimits);
  constexpr int kSessions = 8;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kSessions; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.Port()));
    ASSERT_TRUE(clients.back()->Login(kAnn, kAnnPassword)) << i;
  }
  ASSERT_TRUE(Eventually([&] { return server.SessionPids().size() == kSessions; }));
  const int64_t before = SessionsResident(server);
  // The sessions' memory, watched while every client sends a frame of 16 MiB
  // at the pace of a slow network (about a second each), all at once.
  std::atomic<bool> done{false};
  std::atomic<int64_t> most{0};
  std::thread watch([&] {
    while (!done) {
      most = std::max<int64_t>(most, SessionsResident(server) - before);
      std::this_thread::sleep_for(5ms);
    }
  });
  std::vector<RawClient::Frame> answers(kSessions);
  std::vector<std::thread> senders;
  for (int i = 0; i < kSessions; ++i) {
    senders.emplace_back([&, i] {
      SendFrame(*clients[static_cast<size_t>(i)], wire::cmdGetDataBaseNames, kFrame, kFrame, 60ms);
      answers[static_cast<size_t>(i)] = clients[static_cast<size_t>(i)]->Read(60000);
    });
  }
  for (std::thread& t : senders) t.join();
  done = true;
  watch.join();
  int answered = 0, busy = 0;
  for (int i = 0; i < kSessions; ++i) {
    const RawClient::Frame& a = answers[static_cast<size_t>(i)];
    if (a.type == wire::cmdGetDataBaseNames && a.payload == "DATA\r\n") {
      ++answered;
    } else {
      EXPECT_TRUE(IsBusy(a)) << i << ": " << a.type << " " << a.payload.substr(0, 200);
      ++busy;
    }
  }
  std::printf("%d sessions sent %zu MiB each at once: %d answered, %d told busy; the sessions' memory grew by at "
              "most %.1f MiB (budget 32 MiB)\n",
              kSessions, kFrame >> 20, answered, busy, static_cast<double>(most.load()) / (1 << 20));
  EXPECT_GT(answered, 0);
  // Without the budget the sessions would hold 8 x 16 MiB at once.
  EXPECT_LT(most.load(), int64_t{64} << 20);
  // Every session serves on.
  for (auto& client : clients) {
    client->Send(wire::cmdGetDataBaseNames, "");
    EXPECT_EQ(client->Read().payload, "DATA\r\n");
  }
}

TEST(FrameMemory, AFrameThatFindsNoMemoryIsAnsweredBusyAndTheSessionGoesOn) {
  // A frame may take 4 seconds to arrive; a session waits for frame memory
  // half of that.
  ServerProcess server(kLimits + "frame_timeout = 4\n");
  // Two sessions take the whole budget with frames they never finish.
  std::vector<std::unique_ptr<RawClient>> holders;
  for (int i = 0; i < 2; ++i) {
    holders.push_back(std::make_unique<RawClient>(server.Port()));
    ASSERT_TRUE(holders.back()->Login(kAnn, kAnnPassword));
    // More than the sockets' buffers hold: the session has read (and so
    // taken its memory) when the send returns.
    SendFrame(*holders.back(), wire::cmdGetDataBaseNames, kFrame, 12u << 20, 0ms);
  }
  RawClient client(server.Port());
  ASSERT_TRUE(client.Login(kBob, kBobPassword));
  auto start = std::chrono::steady_clock::now();
  SendFrame(client, wire::cmdGetDataBaseNames, kFrame, kFrame, 0ms);
  RawClient::Frame answer = client.Read();
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(IsBusy(answer)) << answer.type << " " << answer.payload.substr(0, 200);
  EXPECT_EQ(answer.payload, "Server busy: no memory for a request of 16777216 bytes now; try again later");
  std::printf("told busy after %.1f s\n", waited);
  // The session goes on: the frame was read away whole.
  client.Send(wire::cmdGetDataBaseNames, "");
  EXPECT_EQ(client.Read().payload, "DATA\r\n");
  // The holders' frames run out of time; what they held is free again.
  for (auto& holder : holders) {
    RawClient::Frame end = holder->Read();
    EXPECT_EQ(end.payload, "Protocol error: frame not complete within 4 seconds");
  }
  ASSERT_TRUE(Eventually([&] { return server.SessionPids().size() == 1; }));
  SendFrame(client, wire::cmdGetDataBaseNames, kFrame, kFrame, 0ms);
  answer = client.Read();
  EXPECT_EQ(answer.type, wire::cmdGetDataBaseNames);
  EXPECT_EQ(answer.payload, "DATA\r\n");
  EXPECT_NE(server.Log().find("bytes given up: the frame memory budget is in use"), std::string::npos);
}

#ifdef ZSERVER_HAS_SQL
// A compressed frame is small on the wire: what it expands to is taken from
// the budget before it is expanded.
TEST(FrameMemory, ACompressedFrameTakesWhatItExpandsTo) {
  ServerProcess server(kLimits + "frame_timeout = 4\n");
  CopyFixture("PLAIN", server.Data());
  Client client(server.Port(), kBob, kBobPassword, /*compression=*/true);
  ASSERT_TRUE(client->LoggedIn());
  std::vector<std::unique_ptr<RawClient>> holders;
  for (int i = 0; i < 2; ++i) {
    holders.push_back(std::make_unique<RawClient>(server.Port()));
    ASSERT_TRUE(holders.back()->Login(kAnn, kAnnPassword));
    SendFrame(*holders.back(), wire::cmdGetDataBaseNames, kFrame, 12u << 20, 0ms);
  }
  // Two MiB of statement text, a few KiB compressed.
  const std::string sql = "SELECT COUNT(*) FROM PLAIN WHERE NAME <> '" + std::string(2u << 20, 'x') + "'";
  auto run = [&] {
    tableaccess::TZorvanQuery query;
    query.SetZorvanConnection(client.connection.get());
    query.SetAccessMethod(tableaccess::amServer);
    query.SetDatabaseName("DATA");
    query.SetSQLText(sql);
    try {
      query.Open();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("rows: ") + std::to_string(query.RecordCount());
  };
  // The refusal reaches the connection's error report (the dataset then
  // fails for want of a result).
  std::string busy = run();
  for (const std::string& e : client.errors) busy += "\n" + e;
  EXPECT_NE(busy.find("Server busy: no memory for a request of "), std::string::npos) << busy;
  EXPECT_TRUE(client->Active());
  client.errors.clear();
  for (auto& holder : holders) holder->Read();
  ASSERT_TRUE(Eventually([&] { return server.SessionPids().size() == 1; }));
  EXPECT_EQ(run(), "rows: 1");
  EXPECT_TRUE(client.errors.empty()) << client.errors.front();
}
#endif

}  // namespace
}  // namespace zserver::testing
