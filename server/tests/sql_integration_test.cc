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

}  // namespace
}  // namespace zserver::testing

#endif  // ZSERVER_HAS_SQL
