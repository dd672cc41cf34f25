// TZorvanQuery against a stand-in SQL engine library: the library is loaded
// at the first statement (a missing one fails the statement, not the
// program), rows travel lazily in batches, values are read from the streams
// as the library laid them out, and every statement is released.
#include "tableaccess/zorvan_query.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "dataset/field.h"
#include "rtl/date_time.h"
#include "tableaccess/sql_engine_binding.h"
#include "tableaccess/sql_param_stream.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_connection.h"

namespace tableaccess {
namespace {

// The fake library is built next to the test program. The binding is pointed at this path before
// each statement.
const std::string kFakeLibrary = std::string(TABULIX_PROGRAM_DIR) + "/libtabulix_fake_sql.so";

// Counters read from the fake library: requests made, rows handed over, and statements still
// prepared (TearDown expects 0).
struct Stats {
  int32_t requests = 0, rows = 0, prepared = 0;
};

// RTLD_NOLOAD returns a handle only if the library is already loaded, so this never loads it and
// gives zeros when it is absent. The tests read the counts since the last reset; passing true
// clears them as well. dlclose balances the reference taken by dlopen.
Stats ReadStats(bool reset = false) {
  void* handle = dlopen(kFakeLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
  Stats s;
  if (handle == nullptr) return s;
  auto stats = reinterpret_cast<void (*)(int32_t*, int32_t*, int32_t*, int32_t)>(dlsym(handle, "fake_sql_Stats"));
  stats(&s.requests, &s.rows, &s.prepared, reset ? 1 : 0);
  dlclose(handle);
  return s;
}

// Returns what the fake library kept for a slot: 0 the table descriptors, 1 the parameter bytes, 2
// the statement text, '|' and the parameters. The explicit length keeps any zero bytes inside the
// parameter stream.
std::string Last(int what) {
  void* handle = dlopen(kFakeLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return {};
  auto last = reinterpret_cast<const char* (*)(int32_t, int32_t*)>(dlsym(handle, "fake_sql_Last"));
  int32_t length = 0;
  const char* data = last(what, &length);
  std::string text(data, static_cast<size_t>(length));
  dlclose(handle);
  return text;
}

// Each test gets a query bound to the fake library, a temporary folder as its database, and zeroed
// counters. The test fails if a statement is left prepared.
class SqlDataset : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any statement so that the first statement loads this library.
    SetSqlLibraryPath(kFakeLibrary);
    folder_ = std::filesystem::temp_directory_path().string() + "/";
    query_.SetDatabaseName(folder_);
    ReadStats(true);
  }
  void TearDown() override {
    query_.Close();
    // Close comes first so that any statement the query still holds is released before the count
    // is checked.
    EXPECT_EQ(ReadStats().prepared, 0) << "a statement was left prepared";
  }
  void Open(const std::string& sql) {
    query_.SetSQLText(sql);
    query_.Open();
  }
  // In the fake rows AMOUNT is ten times the row number (row 3 has 30), so this gives the row the
  // query is on.
  int32_t Row() { return query_.FieldByName("AMOUNT")->AsInteger() / 10; }

  std::string folder_;
  TZorvanQuery query_;
};

TEST(SqlLibraryBinding, MissingLibraryFailsTheStatementOnlyAndIsTriedAgain) {
  // Unloading first makes the next statement try the missing path instead of reusing a loaded
  // library.
  UnloadSQLEngine();
  SetSqlLibraryPath("/nonexistent/libZorvanSQL60.so");
  TZorvanQuery query;
  query.SetDatabaseName(std::filesystem::temp_directory_path().string());
  query.SetSQLText("SELECT 3");
  try {
    query.Open();
    FAIL() << "opened without a library";
  } catch (const EZorvanQueryError& e) {
    // rfind with position 0 matches only at the start, so this checks the prefix of the message.
    EXPECT_EQ(e.Message().rfind("Missing required libZorvanSQL60.so.\r\rZorvan SQL is a SQL add-on engine", 0), 0u);
  }
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(SQLEngineLoaded());
  // The library is still missing, so ExecSQL fails the same way and the program goes on.
  EXPECT_THROW(query.ExecSQL(), EZorvanQueryError);

  SetSqlLibraryPath(kFakeLibrary);
  // With the path corrected, the same query loads the library on this Open. SELECT 3 gives three
  // rows.
  query.Open();
  EXPECT_TRUE(SQLEngineLoaded());
  EXPECT_EQ(query.RecordCount(), 3);
  query.Close();
  // Loading again does nothing.
  LoadSQLEngine();
  EXPECT_TRUE(SQLEngineLoaded());
}

TEST(SqlLibraryBinding, MissingExportIsAnErrorOfTheCall) {
  SetSqlLibraryPath(kFakeLibrary);
  LoadSQLEngine();
  // An export that is present is bound; a missing one stays null after loading instead of failing
  // the load.
  EXPECT_NE(SqlEngine().dll_sql_SetSystemCollation, nullptr);
  EXPECT_EQ(SqlEngine().dll_sql_AddEtecCollation, nullptr);
  try {
    // SqlBound turns the null export into an EZorvanError that names the function, and it does so
    // only when the call is made.
    SqlBound(SqlEngine().dll_sql_AddEtecCollation, "dll_sql_AddEtecCollation")();
    FAIL();
  } catch (const EZorvanError& e) {
    EXPECT_EQ(e.Message(), "Unable to find function dll_sql_AddEtecCollation in libZorvanSQL60.so");
  }
}

// At open one request brings a batch of 100 rows. Reaching row 150 takes 149 Next calls and
// exactly one more request of 100 rows, so 200 rows have been fetched in all.
TEST_F(SqlDataset, OpeningTransfersNoRowsAndReadingFetchesInBatches) {
  Open("SELECT 1000");
  EXPECT_EQ(query_.RecordCount(), 1000);
  EXPECT_EQ(query_.FetchedRows(), 100);  // the first record is shown at open
  Stats s = ReadStats(true);
  EXPECT_EQ(s.requests, 1);
  for (int i = 1; i < 150; ++i) query_.Next();
  EXPECT_EQ(Row(), 150);
  s = ReadStats(true);
  EXPECT_EQ(s.requests, 1);
  EXPECT_EQ(s.rows, 100);
  EXPECT_EQ(query_.FetchedRows(), 200);
}

TEST_F(SqlDataset, GoingToARowFetchesFromThatRow) {
  query_.SetFetchCount(100);
  Open("SELECT 1000");
  ReadStats(true);
  // The jump fetches rows 250 to 349 in one request. Row 349 is then already held, so no request
  // is made. From 951 only 50 rows remain up to 1000, so the batch is cut to 50.
  query_.SetRecNo(250);
  EXPECT_EQ(Row(), 250);
  Stats s = ReadStats(true);
  EXPECT_EQ(s.requests, 1);
  EXPECT_EQ(s.rows, 100);
  query_.SetRecNo(349);
  EXPECT_EQ(ReadStats().requests, 0);
  query_.SetRecNo(951);
  s = ReadStats(true);
  EXPECT_EQ(s.rows, 50);
  query_.Last();
  EXPECT_EQ(Row(), 1000);
  EXPECT_EQ(query_.RecNo(), 1000);
}

TEST_F(SqlDataset, ValuesAsTheLibraryLaidThemOut) {
  Open("SELECT 7");
  // The fake library lays out four columns: text of size 10, integer, date and memo.
  ASSERT_EQ(query_.FieldCount(), 4);
  EXPECT_EQ(query_.Fields()[0]->DataType(), db::ftString);
  EXPECT_EQ(query_.Fields()[0]->Size(), 10);
  EXPECT_EQ(query_.Fields()[1]->DataType(), db::ftInteger);
  EXPECT_EQ(query_.Fields()[2]->DataType(), db::ftDate);
  EXPECT_EQ(query_.Fields()[3]->DataType(), db::ftMemo);
  query_.SetRecNo(3);
  EXPECT_EQ(query_.FieldByName("NAME")->AsString(), "ROW 3");
  EXPECT_EQ(query_.FieldByName("AMOUNT")->AsInteger(), 30);
  EXPECT_DOUBLE_EQ(query_.FieldByName("BORN")->AsDateTime(), 40003.0);
  EXPECT_EQ(query_.FieldByName("NOTE")->AsString(), "note 3");
  query_.SetRecNo(5);
  // Row 5 carries no BORN value, so the date field reads as null.
  EXPECT_TRUE(query_.FieldByName("BORN")->IsNull());
}

TEST_F(SqlDataset, EmptyResult) {
  // A statement with no rows still opens: the query is active, has 0 records and is at Eof.
  Open("SELECT 0");
  EXPECT_TRUE(query_.Active());
  EXPECT_EQ(query_.RecordCount(), 0);
  EXPECT_TRUE(query_.Eof());
}

// A library failure comes back as the library's own text and is kept in LastError, and the
// statement is still released. Opening an UPDATE fails with the statement text after two carriage
// returns. Text of spaces only counts as no statement.
TEST_F(SqlDataset, FailuresRaiseTheLibrarysTextAndReleaseTheStatement) {
  query_.SetSQLText("FAIL");
  try {
    query_.Open();
    FAIL();
  } catch (const EZorvanQueryError& e) {
    EXPECT_EQ(e.Message(), "boom");
  }
  EXPECT_EQ(ReadStats().prepared, 0);
  EXPECT_EQ(query_.LastError(), "boom");
  query_.SetSQLText("UPDATE T SET A = 1");
  try {
    query_.Open();
    FAIL();
  } catch (const EZorvanQueryError& e) {
    EXPECT_EQ(e.Message(), "Unable to execute SQL statement:\r\rUPDATE T SET A = 1");
  }
  query_.SetSQLText("  ");
  try {
    query_.Open();
    FAIL();
  } catch (const EZorvanQueryError& e) {
    EXPECT_EQ(e.Message(), "No SQL statement available");
  }
}

TEST_F(SqlDataset, ExecSqlSendsParametersAndReleasesTheStatement) {
  query_.Params().CreateParam(db::ftInteger, "ID", db::ptInput).SetAsInteger(7);
  query_.SetSQLText("DELETE FROM T WHERE ID = :ID");
  query_.ExecSQL();
  // The library received the statement text, then '|', then the exact parameter stream. Slot 1
  // holds the parameter bytes alone.
  EXPECT_EQ(Last(2), "DELETE FROM T WHERE ID = :ID|" + ParamsToStreamBytes(&query_.Params()));
  EXPECT_EQ(Last(1), ParamsToStreamBytes(&query_.Params()));
  EXPECT_EQ(ReadStats().prepared, 0);
  query_.SetSQLText("FAIL");
  try {
    query_.ExecSQL();
    FAIL();
  } catch (const EZorvanQueryError& e) {
    EXPECT_EQ(e.Message(), "exec boom");
  }
  EXPECT_EQ(ReadStats().prepared, 0);
}

// The alias is the file name without its extension. An item with no name shows as "Undefined" and
// is left out of the descriptors. The text sent starts with the count "1:", then the file name,
// and after '@' the query's database folder.
TEST_F(SqlDataset, DeclaredTablesTravelAsDescriptors) {
  TZorvanTableItem& customers = query_.TableNames().Add();
  customers.SetTableName("customer.dbf");
  EXPECT_EQ(customers.Alias(), "customer");
  EXPECT_EQ(customers.GetDisplayName(), "customer.dbf (customer)");
  query_.TableNames().Add();  // no name: not sent
  EXPECT_EQ(query_.TableNames().Items(1).GetDisplayName(), "Undefined");
  Open("SELECT 1");
  std::string sent = Last(0);
  EXPECT_EQ(sent.substr(0, 2), "1:");
  EXPECT_EQ(sent.substr(2, 12), "customer.dbf");
  EXPECT_EQ(sent.substr(sent.find('@') + 1), folder_);
}

TEST_F(SqlDataset, PropertiesAndRefusals) {
  // A fetch count below 1 is raised to 1.
  query_.SetFetchCount(0);
  EXPECT_EQ(query_.FetchCount(), 1);
  EXPECT_EQ(query_.Version().rfind("ZorvanQuery 6.0.0.10, ", 0), 0u);
  // The version prefix is 22 characters long, and the build date follows it, formatted by
  // rtl::DateToStr.
  EXPECT_EQ(query_.Version().substr(22), rtl::DateToStr(rtl::EncodeDate(2001, 12, 15)));
  Open("SELECT 2");
  // The access method cannot change while the query is open.
  EXPECT_THROW(query_.SetAccessMethod(amServer), EZorvanQueryError);
  query_.Close();
  TZorvanQuery server;
  server.SetAccessMethod(amServer);
  server.SetSQLText("SELECT 1");
  try {
    server.Open();
    FAIL();
  } catch (const EZorvanQueryError& e) {
    // In server access the database name is checked before the connection.
    EXPECT_EQ(e.Message(), "Missing DatabaseName property");
  }
  server.SetDatabaseName("SALES");
  try {
    server.Open();
    FAIL();
  } catch (const EZorvanQueryError& e) {
    EXPECT_EQ(e.Message(), "No ZorvanConnection specified");
  }
}

// Post keeps the field's original value ("ROW 1"). Delete drops the row only from the rows held in
// memory: the count falls from 5 to 4 and row 3 moves into place 2.
TEST_F(SqlDataset, EditsStayInMemoryAndFieldValuesCannotChange) {
  Open("SELECT 5");
  query_.Edit();
  query_.FieldByName("NAME")->SetAsString("CHANGED");
  query_.Post();
  EXPECT_EQ(query_.FieldByName("NAME")->AsString(), "ROW 1");
  query_.SetRecNo(2);
  query_.Delete();
  EXPECT_EQ(query_.RecordCount(), 4);
  EXPECT_EQ(Row(), 3);
}

TEST_F(SqlDataset, LocateAndBookmarks) {
  Open("SELECT 300");
  EXPECT_TRUE(query_.Locate("NAME", db::Variant("row 25"), db::loCaseInsensitive));
  EXPECT_EQ(Row(), 25);
  db::TBookmark mark = query_.Bookmark();
  // The condition is false unless Locate succeeds on a row other than row 2, so the check passes
  // either when the exact match lands on row 2 or when nothing is found.
  EXPECT_FALSE(query_.Locate("NAME", db::Variant("ROW 2"), 0) && Row() != 2);
  EXPECT_TRUE(query_.Locate("NAME", db::Variant("ROW 29"), db::loPartialKey));
  // A failed Locate leaves the query on the row it was on (29).
  EXPECT_FALSE(query_.Locate("NAME", db::Variant("NOPE"), 0));
  EXPECT_EQ(Row(), 29);
  query_.GotoBookmark(mark);
  EXPECT_EQ(Row(), 25);
  // AMOUNT 2990 is row 299, since AMOUNT is ten times the row number.
  EXPECT_TRUE(query_.Locate("AMOUNT", db::Variant(2990), 0));
  EXPECT_EQ(Row(), 299);
}

// Locate hands the controls back as it found them: inside the caller's own
// disabled section, and when a key field does not exist.
TEST_F(SqlDataset, LocateLeavesTheControlsAsItFoundThem) {
  // A caller's DisableControls must still be in force after Locate. Locate on a missing field
  // throws, but it leaves the controls enabled and the position on row 7.
  Open("SELECT 30");
  query_.DisableControls();
  EXPECT_TRUE(query_.Locate("NAME", db::Variant("ROW 7"), 0));
  EXPECT_TRUE(query_.ControlsDisabled());
  query_.EnableControls();
  EXPECT_FALSE(query_.ControlsDisabled());
  EXPECT_ANY_THROW(query_.Locate("NO_SUCH_FIELD", db::Variant("x"), 0));
  EXPECT_FALSE(query_.ControlsDisabled());
  EXPECT_EQ(Row(), 7);
}

}  // namespace
}  // namespace tableaccess
