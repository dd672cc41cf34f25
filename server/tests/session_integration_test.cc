// The server as its clients meet it: login, the catalogue, refusals, and
// what it does with clients that misbehave or vanish.
#include "server_fixture.h"

#include "sandbox.h"
#include "tableaccess/zorvan_table.h"

namespace zserver::testing {
namespace {

namespace wire = tableaccess::wire;
using tableaccess::TZorvanConnection;

// Every test of the suite talks to the one server process held in server_, each through clients of
// its own, so state left on the server by one test can be seen by the next.
class SessionTest : public ::testing::Test {
 protected:
  // Runs once before the first test. The empty "archive" subfolder lies in the data folder, yet
  // LoginAndCatalogue expects one database and exactly two tables, so a subfolder shows neither as
  // a table nor as a second database.
  static void SetUpTestSuite() {
    server_ = new ServerProcess();
    CopyFixture("CUSTCDX", server_->Data());
    CopyFixture("PLAIN", server_->Data());
    fs::create_directories(fs::path(server_->Data()) / "archive");
  }
  // Deleting server_ ends the shared server process after the last test; setting it back to null
  // leaves no dangling pointer behind.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static ServerProcess* server_;
};
ServerProcess* SessionTest::server_ = nullptr;

TEST_F(SessionTest, LoginAndCatalogue) {
  Client client(server_->Port(), "ann", kAnnPassword);
  // The streamed text is only evaluated when the assertion fails, and errors.front() is guarded
  // because calling it on an empty vector is undefined.
  ASSERT_TRUE(client->Active()) << (client.errors.empty() ? "" : client.errors.front());
  EXPECT_TRUE(client->LoggedIn());
  rtl::TStringList databases = client->GetDatabaseNamesList();
  ASSERT_EQ(databases.Count(), 1);
  EXPECT_EQ(databases[0], "DATA");
  // The database is asked for as "data" though it is listed as "DATA", so the name is matched
  // regardless of case; table names come back as stored on disk, in name order.
  rtl::TStringList tables = client->GetTableNamesList("data");
  ASSERT_EQ(tables.Count(), 2);
  EXPECT_EQ(tables[0], "CUSTCDX.dbf");
  EXPECT_EQ(tables[1], "PLAIN.dbf");
  // Asking for another database's tables leaves the connection's own.
  EXPECT_EQ(client->DatabaseName(), "DATA");
  // Only the last part of the client's path is matched, regardless of case, so this finds
  // PLAIN.dbf; a missing file or an unknown database answers false without reporting an error, as
  // the check at the end shows.
  EXPECT_TRUE(client->FileExists("DATA", "/some/client/folder/plain.DBF"));
  EXPECT_FALSE(client->FileExists("DATA", "NOTHERE.DBF"));
  EXPECT_FALSE(client->FileExists("NOSUCH", "PLAIN.DBF"));
  EXPECT_TRUE(client.errors.empty()) << client.errors.front();
  client->SetActive(false);
  EXPECT_FALSE(client->Active());
  // No request goes out on an inactive connection.
  EXPECT_EQ(client->GetDatabaseNamesList().Count(), 0);
}

// Every case gets the same refusal text, so a client cannot tell a wrong password from an unknown
// user; Bob with Ann's password shows that passwords are checked per user. A later login by Bob
// shows that the refusals leave the server serving.
TEST_F(SessionTest, WrongPasswordsAndUnknownUsersAreRefusedAlike) {
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {{kAnn, "wrong"}, {kAnn, ""}, {"NOBODY", kAnnPassword}, {kBob, kAnnPassword}};
  for (const Case& c : cases) {
    Client client(server_->Port(), c.user, c.password);
    EXPECT_FALSE(client->Active()) << c.user;
    EXPECT_FALSE(client->LoggedIn());
    ASSERT_FALSE(client.errors.empty());
    EXPECT_NE(client.errors.back().find("Login not accepted"), std::string::npos) << client.errors.back();
  }
  Client bob(server_->Port(), kBob, kBobPassword);
  EXPECT_TRUE(bob->LoggedIn());
  // Nothing of a password ever reaches the log.
  std::string log = server_->Log();
  EXPECT_EQ(log.find(kAnnPassword), std::string::npos);
  EXPECT_EQ(log.find(kBobPassword), std::string::npos);
  EXPECT_NE(log.find("failed login of NOBODY"), std::string::npos);
}

// A bare connection, without the Client wrapper, so both callbacks can be watched: SetActive
// returns only after each has fired once. The login event carries the server's own words, while
// the error carries the connection's text under the context "ZorvanConnection.SetActive".
TEST_F(SessionTest, LoginEventCarriesTheServersReason) {
  TZorvanConnection connection;
  connection.SetHost("localhost");
  connection.SetPort(server_->Port());
  connection.SetUser(kAnn);
  connection.SetPassword("not it");
  std::vector<std::pair<bool, std::string>> logins;
  connection.OnLogin = [&](TZorvanConnection&, bool accepted, const std::string& text) {
    logins.emplace_back(accepted, text);
  };
  std::vector<std::string> errors;
  connection.OnError = [&](TZorvanConnection&, const std::string& context, const std::string& message) {
    errors.push_back(context + "|" + message);
  };
  connection.SetActive(true);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_FALSE(logins[0].first);
  EXPECT_EQ(logins[0].second, "Invalid user name or password");
  EXPECT_FALSE(connection.Active());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "ZorvanConnection.SetActive|Login not accepted: the user name or password was not accepted");
}

TEST_F(SessionTest, NothingWithoutALogin) {
  // An empty user connects without a login; the server serves nothing then.
  Client anonymous(server_->Port(), "", "");
  ASSERT_TRUE(anonymous->Active());
  EXPECT_FALSE(anonymous->LoggedIn());
  EXPECT_EQ(anonymous->GetDatabaseNamesList().Count(), 0);
  ASSERT_FALSE(anonymous.errors.empty());
  EXPECT_NE(anonymous.errors.back().find("Not logged in"), std::string::npos);
  // And a login with an empty name is refused.
  RawClient raw(server_->Port());
  // The raw client sends its own login request, so the refusal of an empty name is the server's,
  // not the connection's.
  EXPECT_FALSE(raw.Login("", "x"));
}

// Exactly one error is reported for the failed connect, and the connection stays inactive.
TEST_F(SessionTest, NoServerAtTheAddress) {
  TZorvanConnection connection;
  connection.SetHost("127.0.0.1");
  connection.SetPort(1);  // nothing listens there
  std::vector<std::string> errors;
  connection.OnError = [&](TZorvanConnection&, const std::string& context, const std::string& message) {
    errors.push_back(context + "|" + message);
  };
  connection.SetActive(true);
  EXPECT_FALSE(connection.Active());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "ZorvanConnection.SetActive|No Zorvan Database Server found at 127.0.0.1");
}

// Each case sends raw bytes on a fresh connection. If the header itself cannot be read, the server
// cannot find where the next frame starts, so it sends a message frame and closes. Errors inside a
// well-formed frame get an error reply, and the session goes on.
TEST_F(SessionTest, MalformedFramesGetAnErrorAndTheServerServesOn) {
  struct Case {
    const char* what;
    std::string bytes;
    bool logged_in;
    bool closes;  // the stream cannot be trusted any more
    std::string reply;
  } cases[] = {
      {"length not hexadecimal", "ZZZZZZZZ000000000495", false, true, "Protocol error: frame length is not hexadecimal"},
      {"huge length", "7FFFFFFF000000000495", false, true, "Protocol error: frame of"},
      {"bad flag", "00000000000700000495", false, true, "Protocol error: unknown payload flag"},
      {"unknown command", wire::BuildHeader(0, false, 9999), false, false, "Unknown command 9999"},
      {"before login", wire::BuildHeader(0, false, wire::cmdRecCount), false, false, "Not logged in"},
      {"path escape", wire::BuildHeader(255, false, wire::cmdCopyFile) + *wire::PadRight("../../etc/x", 255), true,
       false, "File name outside the databases"},
      {"absolute path", wire::BuildHeader(510, false, wire::cmdFileExists) + *wire::PadRight("DATA", 255) +
                            *wire::PadRight("/etc/passwd", 255), true, false, ""},
      {"malformed fields", wire::BuildHeader(4, false, wire::cmdGo) + "12G4", true, false, "Malformed request"},
  };
  for (const Case& c : cases) {
    RawClient raw(server_->Port());
    ASSERT_TRUE(raw.Connected());
    if (c.logged_in) {
      ASSERT_TRUE(raw.Login(kAnn, kAnnPassword)) << c.what;
    }
    raw.SendBytes(c.bytes);
    // A type of -1 means no frame arrived at all.
    RawClient::Frame frame = raw.Read();
    ASSERT_NE(frame.type, -1) << c.what;
    // An empty reply in a case checks only that some frame came back; the absolute path case is
    // checked just below.
    if (!c.reply.empty()) {
      EXPECT_NE(frame.payload.find(c.reply), std::string::npos) << c.what << ": " << frame.payload;
    }
    if (c.closes) {
      EXPECT_EQ(frame.type, wire::kFrameMessage) << c.what;
      EXPECT_TRUE(raw.ClosedByServer()) << c.what;
    } else {
      // The connection goes on: the next request is answered.
      raw.Send(wire::cmdGetDataBaseNames, "");
      RawClient::Frame next = raw.Read();
      // After "before login" the follow-up request is itself refused, so an error reply counts as
      // served too.
      EXPECT_TRUE(next.type == wire::cmdGetDataBaseNames || next.type == wire::kFrameErrorReply) << c.what;
    }
    if (std::string(c.what) == "absolute path") {
      // An absolute path is not an error: it is answered "N", as for a file that does not exist.
      EXPECT_EQ(frame.payload, "N");
    }
  }
  // A short payload: the client stops sending in the middle of a frame.
  {
    RawClient raw(server_->Port());
    // The header announces 100 payload bytes but only 4 follow; CloseSending half-closes the
    // socket, so the server meets the end of the stream inside a frame.
    raw.SendBytes(wire::BuildHeader(100, false, wire::cmdGetTrimString) + "NAME");
    raw.CloseSending();
    RawClient::Frame frame = raw.Read();
    EXPECT_EQ(frame.type, wire::kFrameMessage);
    EXPECT_EQ(frame.payload, "Protocol error: incomplete frame");
    EXPECT_TRUE(raw.ClosedByServer());
  }
  Client client(server_->Port(), kAnn, kAnnPassword);
  EXPECT_TRUE(client->LoggedIn());
  EXPECT_EQ(client->GetDatabaseNamesList().Count(), 1);
}

TEST_F(SessionTest, AClientKilledMidRequestLeavesTheOthersServed) {
  Client steady(server_->Port(), kBob, kBobPassword);
  ASSERT_TRUE(steady->LoggedIn());
  // The child says through a pipe when its half request is sent.
  int sent[2];
  ASSERT_EQ(::pipe(sent), 0);
  // The forked child writes one byte to the pipe once its partial frame of 100000 bytes, out of
  // the 1 << 20 announced, has been sent, then blocks in pause until it is killed. _exit leaves
  // without running the exit handlers or static destructors the child inherited from the test
  // process.
  pid_t child = ::fork();
  if (child == 0) {
    // Half a large request, then nothing: this process dies with it.
    ::close(sent[0]);
    RawClient raw(server_->Port());
    raw.Login(kAnn, kAnnPassword);
    raw.SendBytes(wire::BuildHeader(1 << 20, false, wire::cmdPutRecord) + std::string(100000, 'x'));
    const char done = 1;
    if (::write(sent[1], &done, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(sent[1]);
  pollfd wait_sent{sent[0], POLLIN, 0};
  // Waits up to 20000 ms for the child's byte; the child is then killed with SIGKILL, so the
  // server sees the socket drop in the middle of a frame.
  EXPECT_EQ(::poll(&wait_sent, 1, 20000), 1);
  ::close(sent[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Twenty requests in a row from the other session must all be answered, and afterwards a fresh
  // login still works.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(steady->GetDatabaseNamesList().Count(), 1);
  }
  Client late(server_->Port(), kAnn, kAnnPassword);
  EXPECT_TRUE(late->LoggedIn());
  EXPECT_TRUE(steady.errors.empty());
}

// Killing every session process of the server breaks the connection under an open table. The first
// request after that reports "Connection lost"; Close then sends nothing and adds no second error,
// so exactly one error is seen.
TEST_F(SessionTest, ALostConnectionIsReportedOnceAndClosesNothingOnTheWire) {
  auto client = std::make_unique<Client>(server_->Port(), kAnn, kAnnPassword);
  tableaccess::TZorvanTable table;
  table.SetZorvanConnection(client->connection.get());
  table.SetAccessMethod(tableaccess::amServer);
  table.SetDatabaseName("DATA");
  table.SetTableName("PLAIN.DBF");
  table.SetTableType(tableaccess::ttTQNONE);
  table.Open();
  ASSERT_TRUE(table.Active());
  // The server side of the session goes away.
  for (pid_t session : server_->SessionPids()) ::kill(session, SIGKILL);
  // Waits for the sessions to be gone, so RecCount is sure to meet a dead peer.
  EXPECT_TRUE(WaitUntil([&] { return server_->SessionPids().empty(); }));
  table.RecCount();
  table.Close();
  EXPECT_FALSE(table.Active());
  EXPECT_FALSE((*client)->Active());
  int lost = 0;
  for (const std::string& e : client->errors) lost += e.find("Connection lost") != std::string::npos;
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(client->errors.size(), 1u) << client->errors.back();
  // A failed end-of-file test reads as the end.
  EXPECT_NE((*client)->Engine().Eof(), 0);
  // A new activation starts afresh.
  (*client)->SetActive(true);
  EXPECT_TRUE((*client)->LoggedIn());
}

TEST_F(SessionTest, SessionsAreConfinedToTheirFolders) {
  // Without Landlock there is nothing to check, so the test is skipped rather than failed.
  if (!SandboxAvailable()) GTEST_SKIP() << "no Landlock in this kernel";
  Client client(server_->Port(), kAnn, kAnnPassword);
  ASSERT_TRUE(client->LoggedIn());
  std::vector<pid_t> sessions = server_->SessionPids();
  ASSERT_FALSE(sessions.empty());
  for (pid_t pid : sessions) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool confined = false;
    while (std::getline(status, line)) confined |= line == "NoNewPrivs:\t1";
    EXPECT_TRUE(confined) << pid;
  }
  EXPECT_EQ(server_->Log().find("not confined"), std::string::npos);
}

#ifndef ZSERVER_HAS_SQL
// A connection that sends SQL requests by hand.
class SqlConnection : public TZorvanConnection {
 public:
  using TZorvanConnection::SqlRequest;
};

// SqlConnection only makes the protected SqlRequest callable. On a server built without SQL, the
// request fails with one error whose context names the request code, and the connection stays
// active.
TEST_F(SessionTest, WithoutTheSqlLibrarySqlRequestsAreRefused) {
  SqlConnection connection;
  connection.SetHost("127.0.0.1");
  connection.SetPort(server_->Port());
  connection.SetUser(kAnn);
  connection.SetPassword(kAnnPassword);
  std::vector<std::string> errors;
  connection.OnError = [&](TZorvanConnection&, const std::string& context, const std::string& message) {
    errors.push_back(context + "|" + message);
  };
  connection.SetActive(true);
  std::string reply;
  EXPECT_FALSE(connection.SqlRequest("0804", wire::Hex(1, 8), reply));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "ZorvanConnection.sql_0804|SQL library not available on this server");
  EXPECT_TRUE(connection.Active());
}
#endif

TEST_F(SessionTest, DestroyingAConnectionClosesItsTablesFirst) {
  auto client = std::make_unique<Client>(server_->Port(), kAnn, kAnnPassword);
  std::vector<std::unique_ptr<tableaccess::TZorvanTable>> tables;
  for (const char* name : {"PLAIN.DBF", "CUSTCDX.DBF"}) {
    auto t = std::make_unique<tableaccess::TZorvanTable>();
    t->SetZorvanConnection(client->connection.get());
    t->SetAccessMethod(tableaccess::amServer);
    t->SetDatabaseName("DATA");
    t->SetTableName(name);
    t->Open();
    ASSERT_TRUE(t->Active());
    tables.push_back(std::move(t));
  }
  // Resetting the owning pointer destroys the connection while its tables still exist; each table
  // must end up closed and detached, with its connection pointer null, and no error must be
  // reported.
  client->connection.reset();
  for (const auto& t : tables) {
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(t->ZorvanConnection(), nullptr);
  }
  EXPECT_TRUE(client->errors.empty()) << client->errors.front();
}

}  // namespace
}  // namespace zserver::testing
