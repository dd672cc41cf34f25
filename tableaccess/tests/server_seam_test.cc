// A table in server access routes every engine call to its connection and
// never loads the local engine.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "recording_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_connection.h"
#include "tableaccess/zorvan_query.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {
namespace {

// A connection for server access whose engine is a RecordingBackend built as a server. Use reports
// work area 4, 1 record, 2 fields and record size 9. The structure and the rows come from
// GetStructure and TraverseTable, not from engine calls.
class FakeConnection : public TZorvanConnection {
 public:
  // true makes the recording engine report IsServer(), so the table sees a server engine.
  FakeConnection() : engine(true) {}
  bool Connected() const override { return connected; }
  std::string UserName() const override { return "user"; }
  std::string Password() const override { return "pw"; }
  void SetDatabaseName(const std::string& name) override { database = name; }
  std::string ServerVersion() override { return "server 1"; }
  TEngineBackend& Engine() override { return engine; }
  // Keeps the request so the test can check the database and file names the table sent.
  TServerUseReply Use(const TServerUseRequest& request) override {
    last_request = request;
    TServerUseReply reply;
    reply.work_area = 4;
    reply.record_count = 1;
    reply.field_count = 2;
    reply.record_size = 9;
    return reply;
  }
  std::string GetStructure() override {
    // Five CRLF-terminated lines per field, so this text describes exactly two fields, NAME and
    // AGE.
    return "NAME\r\nC\r\n0005\r\n0000\r\n0002\r\nAGE\r\nN\r\n0003\r\n0000\r\n0007\r\n";
  }
  // Records each request. The data row comes only when get_mode is 0 or at_beginning is set, and a
  // blank row always follows it. The count returned is the number of rows pushed: 2 on a first
  // read, 1 after that. The 9-character data row matches the record size from Use.
  int32_t TraverseTable(const TServerTraverseRequest& request, std::vector<TServerRow>& rows) override {
    traversals.push_back(request);
    rows.clear();
    if (request.get_mode == 0 || request.at_beginning) rows.push_back({0, 1, 1, " Ann   42"});
    rows.push_back({2, 1, 0, "         "});
    return static_cast<int32_t>(rows.size());
  }
  void SetLockTimeOut(int32_t) override {}
  void SetMemoBlockSize(uint16_t) override {}
  void SetSoftSeek(bool) override {}
  void SetExact(bool) override {}
  void SetDeleted(bool) override {}
  void SetEpoch(int32_t) override {}
  void SetCentury(bool) override {}
  void SetDateFormat(int16_t) override {}

  // Tests clear this so that Open fails with "Not connected".
  bool connected = true;
  std::string database;
  TServerUseRequest last_request;
  std::vector<TServerTraverseRequest> traversals;
  RecordingBackend engine;
};

// Opens a server table end to end and checks that the structure and rows come from the connection,
// and that the local engine is never loaded.
TEST(ServerAccess, RoutesToTheConnectionWithoutTheLocalEngine) {
  FakeConnection connection;
  RecordingBackend& server = connection.engine;
  // Scripted for the connection's engine, so any RecNo call answers 1 there.
  server.Answer("RecNo", {"1"});
  TZorvanTable t;
  t.SetZorvanConnection(&connection);
  t.SetAccessMethod(amServer);
  t.SetDatabaseName("SALES");
  t.SetTableName("customers.dbf");
  t.SetIndexName("");
  t.Open();
  EXPECT_TRUE(t.Active());
  // Opening in server access must not load the local engine.
  EXPECT_FALSE(EngineLoaded());
  EXPECT_EQ(connection.last_request.database_name, "SALES");
  EXPECT_EQ(connection.last_request.file_name, "customers.dbf");
  // The structure comes from one structure reply, the records from the
  // read-ahead.
  EXPECT_EQ(t.FieldCount(), 2);
  // AGE is numeric in the structure text and comes out as a smallint field.
  EXPECT_EQ(t.FieldByName("AGE")->DataType(), db::ftSmallint);
  // The value is read from the read-ahead row " Ann   42" and comes back without its padding.
  EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Ann");
  EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 42);
  EXPECT_EQ(t.RecNo(), 1);
  ASSERT_FALSE(connection.traversals.empty());
  // The first traversal asks for a batch of 50 rows and passes on the record size of 9 from the
  // Use reply.
  EXPECT_EQ(connection.traversals.front().fetch_count, 50);
  EXPECT_EQ(connection.traversals.front().record_size, 9);
  // Select uses work area 4 from the Use reply. The absence of FieldCount() and GetRecord(ptr)
  // shows that the field count and the record data were not asked of the engine call by call.
  EXPECT_NE(std::find(server.calls.begin(), server.calls.end(), "Select(4)"), server.calls.end());
  EXPECT_EQ(std::find(server.calls.begin(), server.calls.end(), "FieldCount()"), server.calls.end());
  EXPECT_EQ(std::find(server.calls.begin(), server.calls.end(), "GetRecord(ptr)"), server.calls.end());
  t.Close();
  // Closing ends with a Close() on the connection's engine, and the local engine is still not
  // loaded.
  EXPECT_EQ(server.calls.back(), "Close()");
  EXPECT_FALSE(EngineLoaded());
}

// The checks come in a fixed order: no connection, then not connected, then no database name. Each
// one fails Open with its own message and leaves the table inactive.
TEST(ServerAccess, OpenNeedsAConnectedConnection) {
  TZorvanTable t;
  t.SetAccessMethod(amServer);
  t.SetTableName("customers.dbf");
  try {
    t.Open();
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "No ZorvanConnection specified");
  }
  FakeConnection connection;
  connection.connected = false;
  t.SetZorvanConnection(&connection);
  try {
    t.Open();
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "Not connected");
  }
  connection.connected = true;
  try {
    t.Open();
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "Missing DatabaseName property");
  }
  EXPECT_FALSE(t.Active());
  EXPECT_FALSE(EngineLoaded());
}

// A query in server access refuses a connection that is not connected before
// anything travels, whether it opens, runs a statement, or only asks for its
// field definitions (which prepare the statement on their own).
TEST(ServerAccess, QueryNeedsAConnectedConnection) {
  FakeConnection connection;
  connection.connected = false;
  // Each entry pairs a label for the trace with one way of starting the query.
  const std::vector<std::pair<const char*, std::function<void(TZorvanQuery&)>>> paths = {
      {"Open", [](TZorvanQuery& q) { q.Open(); }},
      {"ExecSQL", [](TZorvanQuery& q) { q.ExecSQL(); }},
      {"UpdateFieldDefs", [](TZorvanQuery& q) { q.UpdateFieldDefs(); }},
  };
  // A fresh query for each path, so one failure leaves no state for the next one.
  for (const auto& [name, run] : paths) {
    SCOPED_TRACE(name);
    TZorvanQuery query;
    query.SetAccessMethod(amServer);
    query.SetZorvanConnection(&connection);
    query.SetDatabaseName("SALES");
    query.SetSQLText("SELECT * FROM customers");
    try {
      run(query);
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Not connected");
    }
    EXPECT_FALSE(query.Active());
  }
  EXPECT_FALSE(EngineLoaded());
}

}  // namespace
}  // namespace tableaccess::testing
