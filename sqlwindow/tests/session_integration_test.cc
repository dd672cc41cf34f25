// Sessions driven without widgets: statements of every kind run locally
// through the SQL library and on a real zorvan-server on 127.0.0.1 through
// the SQL window's connect command, results compared; failures, scripts,
// "Local Mode Only", new sessions and Test Connection.
#include <chrono>
#include <sstream>
#include <thread>

#include "server_fixture.h"
#include "rtl/strings.h"
#include "settings/reg_ini_file.h"
#include "shell/prompt_service.h"
#include "sqlwindow/connect_core.h"
#include "sqlwindow/server_list.h"
#include "sqlwindow/workspace.h"
#include "tableaccess/trv60_binding.h"

namespace sqlwindow {
namespace {

using zserver::testing::CopyFixture;
using zserver::testing::kAnn;
using zserver::testing::kAnnPassword;
using zserver::testing::ScratchFolder;
using zserver::testing::ServerProcess;
namespace fs = std::filesystem;

// Every field of every row of an open query.
std::string Rows(tableaccess::TZorvanQuery& q) {
  // Writes the row count and the field names, then each row with every value followed by '|'; a
  // one-row count gives "1 rows: N" and one value line.
  std::ostringstream out;
  out << q.RecordCount() << " rows:";
  for (int i = 0; i < q.FieldCount(); ++i) out << " " << q.Fields()[i]->FieldName();
  out << "\n";
  // Walks from First to Eof, so the query's position ends past the last row.
  for (q.First(); !q.Eof(); q.Next()) {
    for (int i = 0; i < q.FieldCount(); ++i) out << q.Fields()[i]->AsString() << "|";
    out << "\n";
  }
  return out.str();
}

class SessionTest : public ::testing::Test {
 protected:
  // One server process is started for the whole suite and shared by every test.
  static void SetUpTestSuite() { server_ = new ServerProcess(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // Settings and the vault's files live in the test's own folder.
    ::setenv("TABULIX_HOME", scratch_.Sub("home").c_str(), 1);
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    // The server's data folder and the local folder both get PLAIN and CUSTCDX, so local and
    // server runs work on the same tables.
    for (const char* stem : {"PLAIN", "CUSTCDX"}) {
      CopyFixture(stem, server_->Data());
      CopyFixture(stem, local_.Path());
    }
    list_folder_ = scratch_.Sub("data");
    vault_ = std::make_unique<TPasswordVault>(nullptr, MakeFileSecretStore(scratch_.Sub("config")));
    // Each test gets a list with a local definition over local_ and a server definition for the
    // test user on the suite server's port.
    list_ = std::make_unique<TServerList>(list_folder_, *vault_);
    std::string error;
    ASSERT_TRUE(list_->Open(error)) << error;
    TServerDefinition local;
    local.name = "Local tables";
    local.type = 0;
    local.local_path = local_.Path().string();
    ASSERT_TRUE(list_->Add(local, "", error)) << error;
    TServerDefinition server;
    server.name = "Test server";
    server.type = 1;
    server.host = "127.0.0.1";
    server.port = server_->Port();
    server.user = kAnn;
    // The password goes through Add, so the server definition holds a vault reference like any
    // saved one.
    ASSERT_TRUE(list_->Add(server, kAnnPassword, error)) << error;
  }

  // A window's workspace with one session, connected to `name`.
  std::unique_ptr<TSQLConnectCore> Connect(TSQLWorkspace& ws, const std::string& name) {
    // local_folder is the folder Local Mode lists; here it names a path that does not exist, and
    // the tables listed after connecting come from the definition.
    ws.local_folder = "/nonexistent";
    ws.AddSession();
    auto core = std::make_unique<TSQLConnectCore>(ws, *list_);
    // ReloadNames runs before ChooseDefinition, so the index from IndexOf refers to names the core
    // has loaded.
    core->ReloadNames();
    core->ChooseDefinition(list_->IndexOf(name));
    // The callback is what ConnectClick runs to offer the manager when the list has no
    // definitions; with two definitions none is given.
    core->ConnectClick(nullptr);
    return core;
  }

  // Runs `sql` in the active session; the rows of a result, "ok" for a
  // statement without one, "error: ..." for a failure.
  static std::string Run(TSQLWorkspace& ws, const std::string& sql) {
    ws.ActivePage().sql = sql;
    // A failure returns early with the session's last_error text.
    if (!ws.ExecuteQuery()) return "error: " + ws.ActivePage().last_error;
    auto& q = ws.ActivePage().Query();
    // A statement that is executed leaves the query inactive, which is how "ok" is told apart from
    // a result.
    return q.Active() ? Rows(q) : "ok";
  }

  static ServerProcess* server_;
  ScratchFolder local_, scratch_;
  std::string list_folder_;
  std::unique_ptr<TPasswordVault> vault_;
  std::unique_ptr<TServerList> list_;
  shell::TScriptedPromptService prompts_;
  shell::TPromptServiceScope scope_{prompts_};
};
ServerProcess* SessionTest::server_ = nullptr;

TEST_F(SessionTest, ConnectingFillsTheListsOfTheChosenDefinition) {
  TSQLWorkspace local_ws;
  auto local = Connect(local_ws, "Local tables");
  EXPECT_TRUE(local_ws.Connected());
  EXPECT_EQ(local->ConnectCaption(), "Disconnect");
  EXPECT_EQ(local->Status(), "Connected...Ready to go.");
  TSQLSession& ls = local_ws.ActivePage();
  // A local definition has no databases, so that list stays empty and disabled.
  EXPECT_TRUE(ls.databases.items.empty());
  EXPECT_FALSE(ls.databases.enabled);
  ASSERT_FALSE(ls.tables.items.empty());
  EXPECT_EQ(ls.tables.index, 0);
  // The default statement names the first table without its last four characters, as
  // DefaultStatementFor builds it.
  EXPECT_EQ(ls.sql, "SELECT * FROM " + ls.tables.Text().substr(0, ls.tables.Text().size() - 4));
  EXPECT_TRUE(local_ws.Holder().local_connected);

  TSQLWorkspace server_ws;
  auto remote = Connect(server_ws, "Test server");
  ASSERT_TRUE(server_ws.Connected()) << ::testing::PrintToString(prompts_.Texts());
  TSQLSession& rs = server_ws.ActivePage();
  EXPECT_TRUE(rs.databases.enabled);
  // A server definition lists its databases, here the one named DATA.
  EXPECT_EQ(rs.databases.Text(), "DATA");
  EXPECT_FALSE(rs.tables.items.empty());

  // Disconnecting disables the sessions and closes the server connection.
  remote->ConnectClick(nullptr);
  EXPECT_FALSE(server_ws.Connected());
  EXPECT_FALSE(server_ws.Holder().IsConnected());
  EXPECT_EQ(remote->Status(), "Disconnected.");
  EXPECT_FALSE(server_ws.ActivePage().Enabled());
}

TEST_F(SessionTest, ChoosingAnotherDefinitionDisconnectsAndEmptiesTheSessions) {
  TSQLWorkspace ws;
  auto core = Connect(ws, "Test server");
  ASSERT_TRUE(ws.Connected());
  Run(ws, "SELECT * FROM PLAIN");
  ASSERT_TRUE(ws.ActivePage().Query().Active());
  // Choosing a different definition ends the server connection and sets the holder to the new
  // definition's type 0.
  core->ChooseDefinition(list_->IndexOf("Local tables"));
  EXPECT_FALSE(ws.Connected());
  EXPECT_FALSE(ws.Holder().IsConnected());
  EXPECT_EQ(core->ConnectCaption(), "Connect");
  EXPECT_EQ(ws.Holder().ServerType(), 0);
  TSQLSession& s = ws.ActivePage();
  EXPECT_FALSE(s.Query().Active());
  EXPECT_TRUE(s.sql.empty());
  EXPECT_TRUE(s.tables.items.empty());
  EXPECT_TRUE(s.databases.items.empty());
  EXPECT_FALSE(s.Enabled());
  // Choosing the same definition again changes nothing.
  core->ConnectClick(nullptr);
  ASSERT_TRUE(ws.Connected());
  core->ChooseDefinition(list_->IndexOf("Local tables"));
  EXPECT_TRUE(ws.Connected());
}

TEST_F(SessionTest, WithoutDefinitionsConnectOffersTheManager) {
  TSQLWorkspace ws;
  ws.AddSession();
  ScratchFolder empty_folder;
  TServerList empty(empty_folder.Sub("data"), *vault_);
  std::string error;
  ASSERT_TRUE(empty.Open(error)) << error;
  TSQLConnectCore core(ws, empty);
  core.ReloadNames();
  int shown = 0;
  prompts_.Answer(shell::mrYes);
  // With Yes scripted, ConnectClick asks its question and runs the callback once.
  core.ConnectClick([&shown] { ++shown; });
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(prompts_.Texts().size(), 1u);
  EXPECT_EQ(prompts_.Texts()[0], "No server's defined yet, would you like to add one now?");
  core.ConnectClick([&shown] { ++shown; });  // answered No by default
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(ws.Connected());
}

TEST_F(SessionTest, StatementsOfEveryKindAgreeLocallyAndOnTheServer) {
  TSQLWorkspace local_ws, server_ws;
  auto local = Connect(local_ws, "Local tables");
  auto remote = Connect(server_ws, "Test server");
  ASSERT_TRUE(server_ws.Connected());
  // Leading blanks, line ends, lower case and a comment test ClassifyStatement alongside the
  // engine; each change is followed by a SELECT that reads it back, so both sides must agree on
  // data as well as on kind.
  const char* statements[] = {
      "SELECT ID, NAME, AGE FROM PLAIN ORDER BY ID",
      "  select count(*) as n from plain",
      "UPDATE PLAIN SET AGE = AGE + 1 WHERE ID < 10",
      "SELECT ID, AGE FROM PLAIN WHERE ID < 12 ORDER BY ID",
      "INSERT INTO PLAIN (ID, NAME, AGE) VALUES (9001, 'Inserted', 33)",
      "\n\nDELETE FROM PLAIN WHERE ID = 3",
      "SELECT ID, NAME, AGE FROM PLAIN WHERE ID > 8990 OR ID < 6 ORDER BY ID",
      "CREATE TABLE 'ITEMS' (CODE CHAR(6), NAME CHAR(20), PRICE NUMERIC(8,2))",
      "INSERT INTO ITEMS (CODE, NAME, PRICE) VALUES ('A1', 'First', 1.5)",
      "INSERT INTO ITEMS (CODE, NAME, PRICE) VALUES ('B2', 'Second', 2.25)",
      "/* by name */ CREATE INDEX BYNAME ON 'ITEMS' (NAME)",
      "ALTER TABLE 'ITEMS' ADD QTY INTEGER",
      "DELETE FROM ITEMS WHERE CODE = 'A1'",
      "PACK TABLE 'ITEMS.DBF'",
      "REINDEX TABLE 'ITEMS.DBF'",
      "SELECT * FROM ITEMS",
      "ZAP TABLE 'ITEMS.DBF'",
      "SELECT COUNT(*) AS N FROM ITEMS",
      "DROP TABLE 'ITEMS'",
  };
  for (const char* sql : statements) {
    // Each statement runs on both sides in turn, so the two sides' tables change in step.
    std::string here = Run(local_ws, sql);
    std::string there = Run(server_ws, sql);
    // Server folders are named by their database, local ones by their path.
    there = rtl::StringReplace(there, "DATA/", local_.Path().string() + "/", rtl::rfReplaceAll);
    // Every local run must succeed; the server side is then held to the same text.
    EXPECT_EQ(here.rfind("error", 0), std::string::npos) << sql << "\n" << here;
    EXPECT_EQ(there, here) << sql;
    bool executes = ClassifyStatement(sql) == TStatementKind::skNoResultSet;
    // The holder records the kind ClassifyStatement gives, and exactly the executed kinds produce
    // "ok".
    EXPECT_EQ(local_ws.Holder().statement_kind, ClassifyStatement(sql)) << sql;
    EXPECT_EQ(here == "ok", executes) << sql;
    EXPECT_EQ(local_ws.ActivePage().status.Message(), "SQL script executed successfully.") << sql;
  }
  // DROP TABLE removed the created file on both sides.
  EXPECT_FALSE(fs::exists(local_.Path() / "ITEMS.dbf"));
  EXPECT_FALSE(fs::exists(fs::path(server_->Data()) / "ITEMS.dbf"));
}

// A value the statement leaves without one (a LEFT JOIN row with no match)
// shows as an empty cell, locally and on the server, never as 0.
TEST_F(SessionTest, NullValuesShowAsEmptyCells) {
  TSQLWorkspace local_ws, server_ws;
  auto local = Connect(local_ws, "Local tables");
  auto remote = Connect(server_ws, "Test server");
  ASSERT_TRUE(server_ws.Connected());
  // A self join on NAME = CITY; A.ID < 9 keeps the output short, and ORDER BY makes both sides
  // list rows alike.
  const std::string sql =
      "SELECT A.ID, B.AGE AS BAGE, B.NAME AS BNAME FROM PLAIN A LEFT JOIN PLAIN B ON A.NAME = B.CITY "
      "WHERE A.ID < 9 ORDER BY A.ID";
  for (TSQLWorkspace* ws : {&local_ws, &server_ws}) {
    SCOPED_TRACE(ws == &local_ws ? "local" : "server");
    ASSERT_EQ(Run(*ws, sql).rfind("error", 0), std::string::npos);
    auto& q = ws->ActivePage().Query();
    int unmatched = 0;
    for (q.First(); !q.Eof(); q.Next()) {
      // No NAME of PLAIN is also a CITY of it: no row finds a match.
      EXPECT_FALSE(q.FieldByName("ID")->IsNull());
      EXPECT_TRUE(q.FieldByName("BAGE")->IsNull());
      EXPECT_TRUE(q.FieldByName("BNAME")->IsNull());
      // DisplayText, the text a grid cell shows, is empty for the missing age.
      EXPECT_EQ(q.FieldByName("BAGE")->DisplayText(), "");
      ++unmatched;
    }
    // At least one row must come back, or the loop would have checked nothing.
    EXPECT_GT(unmatched, 0);
  }
}

TEST_F(SessionTest, AFailedStatementShowsTheEngineMessageAndLeavesTheSessionUsable) {
  for (const char* name : {"Local tables", "Test server"}) {
    TSQLWorkspace ws;
    auto core = Connect(ws, name);
    ASSERT_TRUE(ws.Connected()) << name;
    // Clearing the prompts first lets the test count exactly the one message the failure shows.
    prompts_.Clear();
    std::string result = Run(ws, "SELECT NOSUCH FROM PLAIN");
    ASSERT_EQ(result.rfind("error: ", 0), 0u) << name << ": " << result;
    TSQLSession& s = ws.ActivePage();
    EXPECT_FALSE(s.last_error.empty());
    EXPECT_EQ(s.status.Message(), "SQL script failed to executed, please check syntax and try again.");
    ASSERT_EQ(prompts_.Texts().size(), 1u) << name;
    // The prompt shows the engine's message itself, which names the unknown column.
    EXPECT_EQ(prompts_.Texts()[0], s.last_error);
    EXPECT_NE(s.last_error.find("NOSUCH"), std::string::npos) << s.last_error;
    EXPECT_FALSE(s.Query().Active());
    EXPECT_TRUE(s.Enabled());
    // The next statement runs in the same session; COUNT gives one row, hence the "1 rows" prefix.
    EXPECT_EQ(Run(ws, "SELECT COUNT(*) AS N FROM PLAIN").substr(0, 6), "1 rows") << name;
  }
}

TEST_F(SessionTest, StatusOfEachSessionIsItsOwn) {
  TSQLWorkspace ws;
  auto core = Connect(ws, "Local tables");
  // NewSession returns the new page's index and makes it the active page.
  int second = ws.NewSession();
  EXPECT_EQ(second, 1);
  EXPECT_EQ(ws.ActiveIndex(), 1);
  EXPECT_EQ(ws.Session(1).status.Message(), "New query session created.");
  // The new session took the first session's table position.
  EXPECT_EQ(ws.Session(1).tables.index, ws.Session(0).tables.index);
  Run(ws, "SELECT * FROM PLAIN");
  EXPECT_EQ(ws.Session(1).status.Message(), "SQL script executed successfully.");
  EXPECT_NE(ws.Session(1).status.Rows(), "0 rows");
  // The first session's status keeps its own counters, untouched by the run in the second.
  EXPECT_EQ(ws.Session(0).status.Rows(), "0 rows");
  EXPECT_EQ(ws.Session(0).status.ExecTime(), "Exec time: 0:00:00");
  EXPECT_TRUE(ws.Session(1).HasResultRows());
  EXPECT_FALSE(ws.Session(0).HasResultRows());
  // A statement without a result leaves nothing to print or export.
  Run(ws, "UPDATE PLAIN SET AGE = AGE WHERE ID = 1");
  // An executed statement clears the result rows and resets the row count.
  EXPECT_FALSE(ws.Session(1).HasResultRows());
  EXPECT_EQ(ws.Session(1).status.Rows(), "0 rows");
}

TEST_F(SessionTest, ScriptsAreSavedAndLoaded) {
  TSQLWorkspace ws;
  auto core = Connect(ws, "Local tables");
  std::string file = (scratch_.Path() / "report.sql").string();
  ws.ActivePage().sql = "SELECT ID,\n  NAME\nFROM PLAIN";
  std::string error;
  ASSERT_TRUE(ws.SaveScriptFile(file, error)) << error;
  std::stringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  // Saving writes CR LF line ends and ends the file with one.
  EXPECT_EQ(text.str(), "SELECT ID,\r\n  NAME\r\nFROM PLAIN\r\n");
  EXPECT_EQ(ws.ActivePage().status.Message(), "SQL script saved successfully.");
  EXPECT_EQ(ws.ActivePage().script_file_name, file);

  ws.ActivePage().sql.clear();
  prompts_.AnswerFiles({file});
  ASSERT_TRUE(ws.LoadScript());
  // Loading turns CR LF back into LF and keeps the final line end, so the text gains a trailing
  // newline.
  EXPECT_EQ(ws.ActivePage().sql, "SELECT ID,\n  NAME\nFROM PLAIN\n");
  EXPECT_EQ(ws.ActivePage().status.Message(), "SQL script loaded successfully.");
  // Asked records the dialogs shown, here the open dialog's title and filter.
  const auto& asked = prompts_.Asked();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().file_options.title, "Open Query file");
  EXPECT_EQ(asked.back().file_options.filter, "Query Files (*.sql)|*.sql|All Files (*.*)|*.*");
  // A cancelled dialog changes nothing.
  EXPECT_FALSE(ws.LoadScript());
  EXPECT_EQ(ws.ActivePage().sql, "SELECT ID,\n  NAME\nFROM PLAIN\n");
  // A file that cannot be written is reported.
  EXPECT_FALSE(ws.SaveScriptFile((scratch_.Path() / "missing" / "x.sql").string(), error));
  EXPECT_FALSE(error.empty());
}

TEST_F(SessionTest, LocalModeOnlyListsAndRunsOnItsOwnFolder) {
  TSQLWorkspace ws;
  // Local Mode is entered while the window is connected to the server.
  auto core = Connect(ws, "Test server");
  ASSERT_TRUE(ws.Connected());
  ScratchFolder other;
  CopyFixture("CUSTCDX", other.Path());
  // Only CUSTCDX is in this folder, so one table is listed.
  ws.local_folder = other.Path().string();
  // current_table_name gives the default statement; its extension is dropped and the name appears
  // upper-case in the SQL.
  ws.current_table_name = "custcdx.dbf";
  ws.LocalModeClick(true);
  TSQLSession& s = ws.ActivePage();
  EXPECT_EQ(s.status.Message(), "Entered Local Mode...Ready to go.");
  EXPECT_FALSE(s.databases.enabled);
  ASSERT_EQ(s.tables.items.size(), 1u);
  EXPECT_EQ(s.sql, "SELECT * FROM CUSTCDX");
  EXPECT_EQ(Run(ws, "SELECT COUNT(*) AS N FROM CUSTCDX").substr(0, 6), "1 rows");
  // The query reads the local file directly even though the window holds a server connection.
  EXPECT_EQ(s.Query().AccessMethod(), tableaccess::amLocal);
  // The connect command's refresh leaves its table list alone.
  ws.RefreshTableLists(-1);
  EXPECT_EQ(s.tables.items.size(), 1u);
  // Leaving Local Mode brings back the server's table and database lists.
  ws.LocalModeClick(false);
  EXPECT_EQ(s.status.Message(), "Exited Local Mode...Ready to go.");
  EXPECT_GT(s.tables.items.size(), 1u);
  EXPECT_TRUE(s.databases.enabled);
}

TEST_F(SessionTest, TestConnectionLogsInAndOutAndReportsWhy) {
  // ok reports whether the login worked, and message carries the reason when it did not.
  TLoginResult ok = TestServerConnection("127.0.0.1", server_->Port(), kAnn, kAnnPassword);
  EXPECT_TRUE(ok.ok) << ok.message;
  TLoginResult wrong = TestServerConnection("127.0.0.1", server_->Port(), kAnn, "not the password");
  EXPECT_FALSE(wrong.ok);
  EXPECT_FALSE(wrong.message.empty());
  // Nobody answers on port 1; the message must name the host.
  TLoginResult nobody = TestServerConnection("127.0.0.1", 1, kAnn, kAnnPassword);
  EXPECT_FALSE(nobody.ok);
  EXPECT_NE(nobody.message.find("127.0.0.1"), std::string::npos) << nobody.message;
  // Nothing stays open on the server.
  for (int i = 0; i < 200 && !server_->SessionPids().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(server_->SessionPids().empty());

  // The manager's button uses the stored password of the definition shown.
  settings::TRegIniFile reg;
  TServerListManager manager(*list_, reg);
  // Select picks the definition by its index in the list.
  manager.Select(list_->IndexOf("Test server"));
  prompts_.Clear();
  EXPECT_TRUE(manager.TestConnectionClick().ok);
  ASSERT_EQ(prompts_.Texts().size(), 1u);
  EXPECT_EQ(prompts_.Texts()[0], "SUCCESS: Server connection is working.");
}

TEST_F(SessionTest, AWrongPasswordLeavesTheWindowDisconnectedWithTheReason) {
  std::string error;
  TServerDefinition bad = *list_->Find("Test server");
  // The definition itself is unchanged; only its password in the vault is replaced by a wrong one.
  ASSERT_TRUE(list_->Update("Test server", bad, std::string("wrong"), error)) << error;
  TSQLWorkspace ws;
  auto core = Connect(ws, "Test server");
  // A failed login leaves the window disconnected, with the caption offering Connect again.
  EXPECT_FALSE(ws.Connected());
  EXPECT_EQ(core->ConnectCaption(), "Connect");
  EXPECT_EQ(core->Status(), "Disconnected.");
  ASSERT_FALSE(prompts_.Texts().empty());
  // The last prompt begins with the connect failure text, and the rest of it carries the reason.
  EXPECT_EQ(prompts_.Texts().back().rfind("Unable to connect to ZVR Server", 0), 0u);
}

}  // namespace
}  // namespace sqlwindow
