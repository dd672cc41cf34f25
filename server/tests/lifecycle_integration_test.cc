// The server's limits and life: stopping with SIGTERM, failed logins from one
// address, idle sessions, too many clients, progress and message frames,
// fields wider than their place, adding users from the command line.
#include <sys/wait.h>

#include <cstdio>

#include "server_fixture.h"
#include "tableaccess/zorvan_table.h"

namespace zserver::testing {
namespace {

namespace wire = tableaccess::wire;
using tableaccess::TZorvanConnection;

TEST(Lifecycle, SigtermGivesClientsTheShutdownEvent) {
  ServerProcess server;
  Client idle(server.Port(), kAnn, kAnnPassword);
  Client busy(server.Port(), kBob, kBobPassword);
  ASSERT_TRUE(idle->LoggedIn());
  ASSERT_TRUE(busy->LoggedIn());
  pid_t pid = server.Pid();
  ::kill(pid, SIGTERM);
  // The idle client hears it at a poll once the frame has come, the busy one
  // in its request.
  EXPECT_TRUE(WaitUntil([&] {
    idle->PollTimer();
    return !idle->Active();
  }));
  ASSERT_EQ(idle.messages.size(), 1u);
  EXPECT_EQ(idle.messages[0], "Server shutdown");
  // The other client's next request meets the shutdown frame, or (when the
  // closed connection is noticed first) the loss of the connection.
  EXPECT_EQ(busy->GetDatabaseNamesList().Count(), 0);
  EXPECT_FALSE(busy->Active());
  bool told = (!busy.messages.empty() && busy.messages.back() == "Server shutdown") ||
              (!busy.errors.empty() && busy.errors.back().find("Connection lost") != std::string::npos);
  EXPECT_TRUE(told);
  // The shutdown is no error of the clients'; the server ended cleanly.
  EXPECT_TRUE(idle.errors.empty()) << idle.errors.front();
  int status = server.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(server.Log().find("stopped"), std::string::npos);
}

TEST(Lifecycle, RepeatedFailedLoginsTurnTheAddressAway) {
  ServerProcess server("login_failures = 3\nlogin_window = 60\n");
  for (int i = 0; i < 3; ++i) {
    RawClient raw(server.Port());
    EXPECT_FALSE(raw.Login(kAnn, "guess " + std::to_string(i)));
  }
  // No wait: a session reports a failed login to the listener before it
  // answers the client, and the listener reads its reports before it accepts
  // the next connection.
  RawClient turned(server.Port());
  RawClient::Frame frame = turned.Read();
  EXPECT_EQ(frame.type, wire::kFrameMessage);
  EXPECT_NE(frame.payload.find("Too many failed logins"), std::string::npos) << frame.payload;
  EXPECT_TRUE(turned.ClosedByServer());
  // Even the right password waits for the window to pass.
  Client client(server.Port(), kAnn, kAnnPassword);
  EXPECT_FALSE(client->LoggedIn());
}

TEST(Lifecycle, OneConnectionMayNotGuessForever) {
  ServerProcess server;
  RawClient raw(server.Port());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(raw.Login(kAnn, "guess"));
  EXPECT_TRUE(raw.ClosedByServer());
}

TEST(Lifecycle, IdleSessionsEnd) {
  ServerProcess server("idle_timeout = 1\n");
  Client client(server.Port(), kAnn, kAnnPassword);
  ASSERT_TRUE(client->LoggedIn());
  ASSERT_TRUE(WaitUntil([&] {
    client->PollTimer();
    return !client.messages.empty();
  }));
  EXPECT_NE(client.messages[0].find("without a request"), std::string::npos) << client.messages[0];
  EXPECT_EQ(client->GetDatabaseNamesList().Count(), 0);
  EXPECT_FALSE(client->Active());
}

TEST(Lifecycle, TooManyClientsAreTurnedAway) {
  ServerProcess server("max_clients = 1\n");
  Client first(server.Port(), kAnn, kAnnPassword);
  ASSERT_TRUE(first->LoggedIn());
  Client second(server.Port(), kBob, kBobPassword);
  EXPECT_FALSE(second->Active());
  ASSERT_FALSE(second.messages.empty());
  EXPECT_EQ(second.messages[0], "Maximum user count exceeded");
  first->SetActive(false);
  // Let in once the server has seen the first one go.
  EXPECT_TRUE(WaitUntil([&] {
    Client third(server.Port(), kBob, kBobPassword);
    return third->LoggedIn();
  }));
}

TEST(Lifecycle, ProgressAndMessageFrames) {
  ServerProcess server;
  CopyFixture("CUSTNTX", server.Data());
  Client client(server.Port(), kAnn, kAnnPassword);
  std::vector<int> positions;
  client->OnServerProgress = [&](tableaccess::TZrTRVSocket&, tableaccess::TxProgressStatus, int32_t min, int32_t max,
                                 int32_t position) {
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100);
    positions.push_back(position);
  };
  tableaccess::TEngineBackend& e = client->Engine();
  ASSERT_GT(e.UseEx("DATA/CUSTNTX.dbf", "C", 2, 1, 1), 0);
  e.Pack();
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), 100);
  EXPECT_TRUE(client.messages.empty());
  // A command without a reply that fails is told of in a message frame.
  e.Replace("NOSUCHFLD", 1024, "x");
  EXPECT_EQ(e.RecCount(), 267);  // the next request; the message came first
  ASSERT_EQ(client.messages.size(), 1u);
  EXPECT_FALSE(client.messages[0].empty());
  // Nothing of the server's folders reaches the client.
  EXPECT_EQ(client.messages[0].find(server.Data()), std::string::npos) << client.messages[0];
  EXPECT_EQ(e.BaseName(), "CUSTNTX.dbf");
}

TEST(Lifecycle, TextsWiderThanTheirFieldAreRefusedNotCut) {
  ServerProcess server;
  CopyFixture("PLAIN", server.Data());
  Client client(server.Port(), kAnn, kAnnPassword);
  tableaccess::TEngineBackend& e = client->Engine();
  ASSERT_GT(e.UseEx("DATA/PLAIN.dbf", "P", 0, 2, 1), 0);
  std::string long_name(300, 'A');
  EXPECT_EQ(e.CopyFile(long_name.c_str()), 0);
  ASSERT_FALSE(client.errors.empty());
  EXPECT_NE(client.errors.back().find("longer than its field"), std::string::npos) << client.errors.back();
  size_t reported = client.errors.size();
  e.Replace("A_FIELD_NAME", 1024, "x");  // field names are 10 wide
  EXPECT_EQ(client.errors.size(), reported + 1);
  // A value from a file of the client's machine cannot be sent.
  e.Replace("NAME", 8192, "/etc/hostname");
  EXPECT_EQ(client.errors.size(), reported + 2);
  EXPECT_FALSE(fs::exists(fs::path(server.Data()) / long_name.substr(0, 200)));
  EXPECT_TRUE(client->Active());
}

TEST(Lifecycle, PathsOutsideTheDatabasesAreRefused) {
  ServerProcess server;
  CopyFixture("PLAIN", server.Data());
  Client client(server.Port(), kAnn, kAnnPassword);
  tableaccess::TEngineBackend& e = client->Engine();
  ASSERT_GT(e.UseEx("DATA/PLAIN.dbf", "P", 0, 2, 1), 0);
  for (const char* target : {"../escape.dbf", "/tmp/escape.dbf", "C:\\escape.dbf", "a/../../escape.dbf"}) {
    size_t reported = client.errors.size();
    EXPECT_EQ(e.CopyFile(target), 0) << target;
    ASSERT_EQ(client.errors.size(), reported + 1) << target;
    EXPECT_NE(client.errors.back().find("outside the databases"), std::string::npos) << client.errors.back();
  }
  EXPECT_FALSE(fs::exists(fs::path(server.Data()).parent_path() / "escape.dbf"));
  EXPECT_EQ(e.UseEx("../users", "U", 0, 2, 1), 0);
  EXPECT_NE(e.CopyFile("inside.dbf"), 0);
  EXPECT_TRUE(fs::exists(fs::path(server.Data()) / "inside.dbf"));
}

TEST(Lifecycle, AddUserFromTheCommandLine) {
  ServerProcess server;
  std::string config = (server.Scratch().Path() / "server.conf").string();
  std::string command = std::string(TABULIX_PROGRAM_DIR) + "/zorvan-server --config " + config +
                        " --add-user carol 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  std::fputs("carol's secret\n", pipe);
  EXPECT_EQ(::pclose(pipe), 0);
  std::stringstream users;
  users << std::ifstream(server.Scratch().Path() / "users").rdbuf();
  EXPECT_NE(users.str().find("CAROL:argon2id:"), std::string::npos);
  EXPECT_EQ(users.str().find("carol's secret"), std::string::npos);
  // Users are read at start.
  server.Stop();
  server.Start();
  Client carol(server.Port(), "Carol", "carol's secret");
  EXPECT_TRUE(carol->LoggedIn());
  Client ann(server.Port(), kAnn, kAnnPassword);
  EXPECT_TRUE(ann->LoggedIn());
}

}  // namespace
}  // namespace zserver::testing
