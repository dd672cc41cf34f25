// SQL through the server against the same statements run by the SQL library
// in the test's own process: results, blobs, parameters, statements that
// change tables, errors; and SQL texts cannot reach files outside the
// databases.
#include <sstream>

#include "rtl/strings.h"
#include "sandbox.h"
#include "server_fixture.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_query.h"

#ifdef ZSERVER_HAS_SQL

namespace zserver::testing {
namespace {

using tableaccess::TZorvanQuery;

class SqlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ServerProcess();
    local_ = new ScratchFolder();
    for (const char* stem : {"CUSTCDX", "CUSTNTX", "CN", "PLAIN"}) {
      CopyFixture(stem, server_->Data());
      CopyFixture(stem, local_->Path());
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    delete local_;
  }
  void SetUp() override {
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    client_ = std::make_unique<Client>(server_->Port(), kAnn, kAnnPassword);
    ASSERT_TRUE((*client_)->LoggedIn());
  }
  void TearDown() override {
    EXPECT_TRUE(client_->errors.empty()) << client_->errors.front();
    client_.reset();
  }

  std::unique_ptr<TZorvanQuery> Query(bool server, const std::string& sql) {
    auto q = std::make_unique<TZorvanQuery>();
    if (server) {
      q->SetZorvanConnection(client_->connection.get());
      q->SetAccessMethod(tableaccess::amServer);
      q->SetDatabaseName("DATA");
    } else {
      q->SetDatabaseName(local_->Path().string() + "/");
    }
    q->SetSQLText(sql);
    return q;
  }

  // Every field of every row of an opened query.
  static std::string Rows(TZorvanQuery& q) {
    std::ostringstream out;
    out << q.RecordCount() << " rows, " << q.FieldCount() << " fields\n";
    for (int i = 0; i < q.FieldCount(); ++i) {
      out << q.Fields()[i]->FieldName() << ":" << q.Fields()[i]->DataType() << ":" << q.Fields()[i]->Size() << " ";
    }
    out << "\n";
    for (q.First(); !q.Eof(); q.Next()) {
      for (int i = 0; i < q.FieldCount(); ++i) out << q.Fields()[i]->AsString() << "|";
      out << "\n";
    }
    return out.str();
  }

  std::string Run(bool server, const std::string& sql) {
    auto q = Query(server, sql);
    try {
      q->Open();
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
    std::string rows = Rows(*q);
    q->Close();
    return rows;
  }

  static ServerProcess* server_;
  static ScratchFolder* local_;
  std::unique_ptr<Client> client_;
};
ServerProcess* SqlTest::server_ = nullptr;
ScratchFolder* SqlTest::local_ = nullptr;

TEST_F(SqlTest, QueriesAgreeWithTheLibraryInProcess) {
  const char* statements[] = {
      "SELECT NAME, AGE, AMOUNT, BORN, ACTIVE FROM CUSTCDX WHERE AGE > 50 ORDER BY NAME",
      "SELECT CITY, COUNT(*) AS N, SUM(AMOUNT) AS TOTAL FROM CUSTNTX GROUP BY CITY ORDER BY CITY",
      "SELECT C.NAME, P.NAME AS PNAME FROM CUSTCDX C, PLAIN P WHERE C.ID = P.ID",
      "SELECT ID, NOTES FROM CUSTNTX WHERE ID < 20",
      "SELECT * FROM PLAIN",
  };
  for (const char* sql : statements) {
    std::string local = Run(false, sql);
    EXPECT_EQ(local.rfind("error", 0), std::string::npos) << sql << ": " << local;
    EXPECT_EQ(Run(true, sql), local) << sql;
  }
}

// A LEFT JOIN row without a match reads as null through the server as it
// does in process: the null flags travel after the rows of the reply.
TEST_F(SqlTest, NullValuesReachTheClient) {
  const std::string sql =
      "SELECT C.ID, P.ID AS PID, P.NAME AS PNAME, P.AGE AS PAGE FROM CUSTCDX C LEFT JOIN PLAIN P ON C.NAME = P.CITY "
      "WHERE C.ID < 5 ORDER BY C.ID";
  for (bool server : {false, true}) {
    SCOPED_TRACE(server ? "server" : "in process");
    auto q = Query(server, sql);
    q->Open();
    ASSERT_GT(q->RecordCount(), 0);
    for (q->First(); !q->Eof(); q->Next()) {
      EXPECT_FALSE(q->FieldByName("ID")->IsNull());
      for (const char* name : {"PID", "PNAME", "PAGE"}) {
        EXPECT_TRUE(q->FieldByName(name)->IsNull()) << name;
        EXPECT_EQ(q->FieldByName(name)->DisplayText(), "") << name;
      }
    }
    q->Close();
  }
}

TEST_F(SqlTest, ParametersAndChangesAgree) {
  for (bool server : {false, true}) {
    auto update = Query(server, "UPDATE PLAIN SET AGE = AGE + :STEP WHERE ID < 10");
    update->Params().CreateParam(db::ftInteger, "STEP", db::ptInput).SetAsInteger(3);
    update->ExecSQL();
  }
  EXPECT_EQ(Run(true, "SELECT ID, AGE FROM PLAIN ORDER BY ID"), Run(false, "SELECT ID, AGE FROM PLAIN ORDER BY ID"));
  auto bytes = [](const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    std::string all = text.str();
    if (all.size() > 4) all.replace(1, 3, "---");
    return all;
  };
  EXPECT_EQ(bytes(fs::path(server_->Data()) / "PLAIN.dbf"), bytes(local_->Path() / "PLAIN.dbf"));
}

TEST_F(SqlTest, ErrorsComeBackAsTheLibrarySaysThem) {
  for (const char* sql : {"SELEKT * FROM PLAIN", "SELECT NOSUCH FROM PLAIN", "SELECT * FROM NOTABLE"}) {
    std::string local = Run(false, sql);
    std::string remote = Run(true, sql);
    EXPECT_EQ(local.rfind("error", 0), 0u) << sql;
    EXPECT_EQ(remote.rfind("error", 0), 0u) << sql;
    // Server folders are named by their database, local ones by their path.
    std::string normalised = rtl::StringReplace(local, local_->Path().string() + "/", "DATA/", rtl::rfReplaceAll);
    EXPECT_EQ(remote, normalised) << sql;
  }
  // Whatever the client sent before, the session serves on.
  EXPECT_EQ(Run(true, "SELECT COUNT(*) FROM PLAIN").substr(0, 6), "1 rows");
  client_->errors.clear();
}

TEST_F(SqlTest, SqlTextsCannotReachFilesOutsideTheDatabases) {
  ScratchFolder outside;
  CopyFixture("PLAIN", outside.Path());
  std::string table = (outside.Path() / "PLAIN.dbf").string();
  std::string sql = "[* TABLENAME: " + table + ", ALIAS: OUTSIDE *] SELECT COUNT(*) FROM OUTSIDE";
  // A statement reaches only the tables of its data folder: a directive's
  // full path outside it is refused, for a program on the machine itself ...
  std::string local = Run(false, sql);
  EXPECT_EQ(local.rfind("error", 0), 0u) << local;
  // ... and for a client of the server.
  if (SandboxAvailable()) {
    std::string remote = Run(true, sql);
    EXPECT_EQ(remote.rfind("error", 0), 0u) << remote;
  }
  std::string target = (outside.Path() / "ESCAPE.DBF").string();
  auto create = Query(true, "[* TABLENAME: " + target + ", ALIAS: ESC *] CREATE TABLE ESC (A CHAR(5))");
  try {
    create->ExecSQL();
  } catch (const std::exception&) {
    // A refused statement is allowed; the file must not exist either way.
  }
  EXPECT_FALSE(fs::exists(target));
  client_->errors.clear();
}


// A symbolic link in the database's folder that leads out of it: a server
// session reads no table through it and answers as for a table that does not
// exist (the log keeps the cause); a program's own queries follow it for
// reading, as the program itself would; nobody writes through it.
TEST_F(SqlTest, LinksOutOfTheDatabaseAreNotFollowedForAClientOfTheServer) {
  ScratchFolder outside;
  CopyFixture("PLAIN", outside.Path());
  const fs::path data(server_->Data());
  for (const fs::path& folder : {data, local_->Path()}) {
    fs::create_symlink(outside.Path() / "PLAIN.dbf", folder / "OUTLINK.DBF");
    // A link that stays inside is an ordinary table.
    fs::create_symlink(folder / "PLAIN.dbf", folder / "INLINK.DBF");
  }
  struct Case {
    const char* what;
    std::string sql;  // with <T> for the table's name
  } cases[] = {
      {"a table name", "SELECT COUNT(*) FROM <T>"},
      {"a quoted file name", "SELECT COUNT(*) FROM \"<T>.DBF\""},
      {"a directive", "[* TABLENAME: <T>.DBF, ALIAS: X *] SELECT COUNT(*) FROM X"},
      {"a join", "SELECT COUNT(*) FROM PLAIN P, <T> O WHERE P.ID = O.ID"},
      {"a subquery", "SELECT COUNT(*) FROM PLAIN WHERE ID IN (SELECT ID FROM <T>)"},
  };
  auto with = [](std::string sql, const std::string& table) {
    return rtl::StringReplace(sql, "<T>", table, rtl::rfReplaceAll);
  };
  const std::string plain = Run(false, "SELECT COUNT(*) FROM PLAIN");
  ASSERT_EQ(plain.rfind("error", 0), std::string::npos) << plain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string hidden = Run(true, with(c.sql, "OUTLINK"));
    std::string missing = Run(true, with(c.sql, "NOLINK"));
    EXPECT_EQ(hidden.rfind("error", 0), 0u) << hidden;
    EXPECT_EQ(rtl::StringReplace(hidden, "OUTLINK", "NOLINK", rtl::rfReplaceAll), missing);
    EXPECT_EQ(hidden.find("link"), std::string::npos) << hidden;
    EXPECT_EQ(hidden.find(outside.Path().string()), std::string::npos) << hidden;
    // The link that stays inside reads as the table does, here and there.
    EXPECT_EQ(Run(true, with(c.sql, "INLINK")), Run(false, with(c.sql, "INLINK")));
    // The program's own query follows the link out for reading.
    std::string local = Run(false, with(c.sql, "OUTLINK"));
    EXPECT_EQ(local.rfind("error", 0), std::string::npos) << local;
  }
  EXPECT_EQ(Run(false, "SELECT COUNT(*) FROM OUTLINK"), plain);
  // Writing through it is refused everywhere, and nothing outside changes.
  const auto before = fs::last_write_time(outside.Path() / "PLAIN.dbf");
  for (bool server : {false, true}) {
    auto update = Query(server, "UPDATE OUTLINK SET AGE = 1");
    EXPECT_THROW(update->ExecSQL(), std::exception) << (server ? "server" : "in process");
  }
  EXPECT_EQ(fs::last_write_time(outside.Path() / "PLAIN.dbf"), before);
  // The log says what was refused, and why.
  std::string log = server_->Log();
  EXPECT_NE(log.find("as not found: The table file " + (data / "OUTLINK.DBF").string() +
                     " leads out of the data folder through a symbolic link"),
            std::string::npos)
      << log;
  for (const fs::path& folder : {data, local_->Path()}) {
    fs::remove(folder / "OUTLINK.DBF");
    fs::remove(folder / "INLINK.DBF");
  }
  client_->errors.clear();
}

}  // namespace
}  // namespace zserver::testing

#endif  // ZSERVER_HAS_SQL
