// The exports of libZorvanSQL60.so, loaded with dlopen as the callers load
// it: every export's error codes and texts, the streams they fill, and the
// registry of prepared queries.
#include <gtest/gtest.h>

#include "library_fixture.h"
#include "tableaccess/sql_param_stream.h"

namespace sqlengine::testing {
namespace {

class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib_.handle, nullptr) << dlerror();
    WriteCustomers(folder_.Path(), 12);
  }

  // Prepares a query over the scratch folder; returns its id (0 on failure).
  int32_t Prepare(const std::string& tables = {}, int32_t count = 0, std::string* text = nullptr,
                  int32_t* code = nullptr, const std::string& params = {}, bool read_only = false) {
    int32_t id = -1, error = -1;
    TStream param_stream;
    param_stream.Put(params);
    const char* result = lib_.dll_sql_Prepare(&owner_, &id, nullptr, nullptr, 2, "", 0, count, tables.c_str(),
                                              folder_.Path().c_str(), 1, 1, 64, "m/d/yyyy", param_stream.Get(),
                                              read_only ? 1 : 0, 1, &error);
    if (text != nullptr) *text = Text(result);
    if (code != nullptr) *code = error;
    return id;
  }

  void Unprepare(int32_t id) {
    int32_t code = -1;
    EXPECT_EQ(lib_.dll_sql_UnPrepareSQL(id, &code), nullptr);
    EXPECT_EQ(code, 0);
  }

  struct Opened {
    std::string text;
    int32_t code = -1, records = -1, fields = -1, size = -1;
  };
  Opened Open(int32_t id, const std::string& sql) {
    Opened o;
    o.text = Text(lib_.dll_sql_OpenSQL(id, sql.c_str(), &o.records, &o.fields, &o.size, &o.code));
    return o;
  }

  std::string Exec(int32_t id, const std::string& sql, int32_t& code) {
    TStream params;
    return Text(lib_.dll_sql_ExecSQL(id, sql.c_str(), params.Get(), &code));
  }

  TLibrary lib_;
  TScratchFolder folder_;
  ZSQL_OWNER owner_{this};
};

TEST_F(Exports, UnknownIdsGiveCodeTwoFromEveryExportThatTakesOne) {
  int32_t id = Prepare();
  ASSERT_GT(id, 0);
  Unprepare(id);
  for (int32_t unknown : {0, -5, id, 99999}) {
    SCOPED_TRACE(unknown);
    Opened o = Open(unknown, "SELECT * FROM CUST");
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.text, "SQLID not found");
    int32_t code = -1, rows = -1, count = -1;
    EXPECT_EQ(Exec(unknown, "PACK TABLE 'CUST.DBF'", code), "SQLID not found");
    EXPECT_EQ(code, 2);
    TStream stream;
    stream.Put("old content");
    EXPECT_EQ(Text(lib_.dll_sql_GetStructure(unknown, stream.Get(), &code)), "SQLID not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(stream.Bytes(), "");
    stream.Put("old content");
    EXPECT_EQ(Text(lib_.dll_sql_GetRecord(unknown, stream.Get(), 1, 10, &rows, &code)), "SQLID not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(stream.Bytes(), "");
    EXPECT_EQ(Text(lib_.dll_sql_ReadBlobData(unknown, stream.Get(), 1, 0, &code)), "SQLID not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(Text(lib_.dll_sql_CloseSQL(unknown, &code)), "SQLID not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(Text(lib_.dll_sql_UnPrepareSQL(unknown, &code)), "SQLID not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(Text(lib_.dll_sql_Refresh(unknown, &code)), "SQLID not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(Text(lib_.dll_sql_RecCount(unknown, &count, &code)), "SQLID not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(count, 0);
  }
}

TEST_F(Exports, PrepareCodesAndTexts) {
  std::string text;
  int32_t code = -1;
  int32_t id = Prepare(Descriptor("cust.dbf", "CUSTOMER"), 1, &text, &code);
  EXPECT_GT(id, 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text, "");
  Unprepare(id);

  struct Case {
    const char* what;
    std::string tables;
    int32_t count;
    int32_t code;
    std::string text;
  };
  std::string bad_type = Descriptor("CUST.DBF", "C");
  bad_type[128] = 'Z';
  std::string cut = Descriptor("CUST.DBF", "C").substr(0, 100);
  const Case cases[] = {
      {"missing file", Descriptor("NOSUCH.DBF", "N"), 1, 3,
       "ZorvanSQL.sql_prepare : No such TableName: " + folder_.Path() + "NOSUCH.DBF"},
      {"type not hexadecimal", bad_type, 1, 4,
       "ZorvanSQL.sql_prepare : Error opening table: CUST.DBF the table type 'Z' is not hexadecimal"},
      {"descriptor cut short", cut, 1, 4, "ZorvanSQL.sql_prepare : Error opening table: CUST.DBF the table descriptor is cut short"},
      {"more tables than descriptors", Descriptor("CUST.DBF", "C"), 2, 4,
       "ZorvanSQL.sql_prepare : Error opening table:  the table descriptor is cut short"},
      {"name leaving the folder", Descriptor("../CUST.DBF", "C"), 1, 4,
       "ZorvanSQL.sql_prepare : Error opening table: ../CUST.DBF The table name ../CUST.DBF leaves the data folder"},
      {"alias twice", Descriptor("CUST.DBF", "C") + Descriptor("CUST.DBF", "C"), 2, 2,
       "ZorvanSQL.sql_prepare : Error Activating table: CUST.DBF : Alias already exists"},
  };
  for (const Case& c : cases) {
    id = Prepare(c.tables, c.count, &text, &code);
    EXPECT_EQ(id, 0) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
  // A parameter stream that cannot be read fails the preparation.
  id = Prepare({}, 0, &text, &code, "00000000ZZ01" + std::string(20, ' '));
  EXPECT_EQ(id, 0);
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("Invalid parameter stream"), std::string::npos) << text;
}

TEST_F(Exports, OpenReadAndCloseAResult) {
  int32_t id = Prepare();
  Opened o = Open(id, "SELECT ID, NAME, BORN, NOTE FROM CUST WHERE ID <= 10 ORDER BY ID");
  ASSERT_EQ(o.code, 0) << o.text;
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(o.records, 10);
  EXPECT_EQ(o.fields, 4);
  EXPECT_GT(o.size, 0);

  int32_t code = -1, rows = -1, count = -1;
  TStream structure;
  EXPECT_EQ(lib_.dll_sql_GetStructure(id, structure.Get(), &code), nullptr);
  EXPECT_EQ(code, 0);
  std::string s = structure.Bytes();
  EXPECT_EQ(s.substr(0, 4), "ID\r\n");
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 20);

  TStream records;
  EXPECT_EQ(lib_.dll_sql_GetRecord(id, records.Get(), 9, 100, &rows, &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(records.Bytes().size(), 8u + 2u * (8u + static_cast<size_t>(o.size)));
  EXPECT_EQ(records.Bytes().substr(0, 8), "00000002");
  EXPECT_EQ(records.Bytes().substr(8, 8), "00000009");
  EXPECT_EQ(lib_.dll_sql_GetRecord(id, records.Get(), 1, 0, &rows, &code), nullptr);
  EXPECT_EQ(records.Bytes(), "00000000");

  TStream blob;
  EXPECT_EQ(lib_.dll_sql_ReadBlobData(id, blob.Get(), 3, 3, &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(blob.Bytes(), "note 3");
  blob.Put("old");
  EXPECT_EQ(lib_.dll_sql_ReadBlobData(id, blob.Get(), 0, 3, &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(blob.Bytes(), "");
  EXPECT_EQ(Text(lib_.dll_sql_ReadBlobData(id, blob.Get(), 1, 1, &code)), "Error reading blob data");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Text(lib_.dll_sql_ReadBlobData(id, blob.Get(), 1, 9, &code)), "Error reading blob data");
  EXPECT_EQ(code, 1);

  EXPECT_EQ(lib_.dll_sql_RecCount(id, &count, &code), nullptr);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(lib_.dll_sql_Refresh(id, &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lib_.dll_sql_CloseSQL(id, &code), nullptr);
  EXPECT_EQ(code, 0);
  // A closed result has no structure, rows or count.
  EXPECT_EQ(Text(lib_.dll_sql_GetStructure(id, structure.Get(), &code)), "Error in GetStructure");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Text(lib_.dll_sql_GetRecord(id, records.Get(), 1, 5, &rows, &code)), "Error GetRecord");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Text(lib_.dll_sql_RecCount(id, &count, &code)), "Error RecCount");
  EXPECT_EQ(code, 1);
  Unprepare(id);
  EXPECT_EQ(Text(lib_.dll_sql_UnPrepareSQL(id, &code)), "SQLID not found");
  EXPECT_EQ(code, 2);
}

TEST_F(Exports, StatementFailuresComeBackAsCodeOneWithText) {
  int32_t id = Prepare();
  Opened o = Open(id, "SELECT ID FROM CUST\nWHERE\n  ID = = 3");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.text.find("] - Line: 3  Col: "), std::string::npos) << o.text;
  EXPECT_EQ(o.records, -1);  // counts are written only on success

  o = Open(id, "SELECT * FROM NOSUCH");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.text, "No such TableName: " + folder_.Path() + "NOSUCH.dbf");

  o = Open(id, "SELECT * FROM '../CUST.DBF'");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.text.find("leaves the data folder"), std::string::npos) << o.text;

  o = Open(id, "   ");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.text, "SQL statement cannot be empty");

  int32_t code = -1;
  EXPECT_EQ(Exec(id, "SELECT * FROM CUST", code), "You must use SELECT only with Open method or Active property");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Exec(id, "CREATE TABLE 'CUST' (A CHAR(2))", code), "[Error:sql_CreateTable] Table already exists: CUST.DBF");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Exec(id, "CREATE TABLE 'NEWT' (A CHAR(2))", code), "");
  EXPECT_EQ(code, 0);
  Unprepare(id);
}

TEST_F(Exports, ReadOnlyQueriesRefuseDefinitionsAndMaintenance) {
  std::string text;
  int32_t code = -1;
  int32_t id = Prepare({}, 0, &text, &code, {}, true);
  ASSERT_GT(id, 0);
  EXPECT_NE(Exec(id, "ZAP TABLE 'CUST.DBF'", code).find("read-only"), std::string::npos);
  EXPECT_EQ(code, 1);
  Opened o = Open(id, "SELECT COUNT(*) FROM CUST");
  ASSERT_EQ(o.code, 0) << o.text;
  Unprepare(id);
}

TEST_F(Exports, FailingCallerStreamsAreReportedNotThrown) {
  int32_t id = Prepare();
  ASSERT_EQ(Open(id, "SELECT ID FROM CUST").code, 0);
  ZSQL_STREAM refusing{};
  refusing.clear = [](void*) -> int32_t { return 0; };
  refusing.load = [](void*, const void*, int64_t) -> int32_t { return 1; };
  refusing.size = [](void*) -> int64_t { return 0; };
  refusing.read = [](void*, int64_t, void*, int64_t) -> int64_t { return 0; };
  refusing.set_position = [](void*, int64_t) -> int32_t { return 0; };
  int32_t code = -1, rows = -1;
  EXPECT_EQ(Text(lib_.dll_sql_GetRecord(id, &refusing, 1, 5, &rows, &code)), "Error GetRecord");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(Text(lib_.dll_sql_GetStructure(id, &refusing, &code)), "Error in GetStructure");
  EXPECT_EQ(code, 1);
  // Null out-parameters are tolerated.
  EXPECT_EQ(lib_.dll_sql_GetRecord(id, nullptr, 1, 5, nullptr, nullptr), nullptr);
  Unprepare(id);
}

TEST_F(Exports, CollationsAndTheEngineCheck) {
  EXPECT_NE(lib_.dll_sql_SetMachineCollation(), 0);
  EXPECT_NE(lib_.dll_sql_SetSystemCollation(), 0);
  EXPECT_NE(lib_.dll_sql_AddDudenCollation(), 0);
  EXPECT_NE(lib_.dll_sql_AddEtecCollation(), 0);
  lib_.dll_sql_SetMachineCollation();
  lib_.CheckIntParams();
}

TEST(LibraryLoading, IdsStartAtOneAndUnloadingFreesTheQueries) {
  TScratchFolder folder;
  WriteCustomers(folder.Path(), 3);
  ZSQL_OWNER owner{nullptr};
  {
    TLibrary lib;
    ASSERT_NE(lib.handle, nullptr);
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i) {
      int32_t id = 0, code = 0;
      lib.dll_sql_Prepare(&owner, &id, nullptr, nullptr, 2, "", 0, 0, "", folder.Path().c_str(), 0, 0, 64,
                          "m/d/yyyy", nullptr, 0, 1, &code);
      ids.push_back(id);
    }
    int32_t first = ids[0];
    EXPECT_EQ(ids, (std::vector<int32_t>{first, first + 1, first + 2}));
    int32_t records = 0, fields = 0, size = 0, code = 0;
    lib.dll_sql_OpenSQL(ids[1], "SELECT * FROM CUST", &records, &fields, &size, &code);
    ASSERT_EQ(code, 0);
  }
  // The library went with its last handle, and its query's table with it.
  EXPECT_EQ(dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
  std::string path = folder.Path() + "CUST.DBF";
  int16_t area = TQX(tq_Use)(path.c_str(), "EXCL", TQ_OPEN_EXCLUSIVE, 2);
  EXPECT_GT(area, 0) << "a table of a freed query is still open";
  TQX(tq_Close)();
  TLibrary again;
  int32_t id = 0, code = 0;
  again.dll_sql_Prepare(&owner, &id, nullptr, nullptr, 2, "", 0, 0, "", folder.Path().c_str(), 0, 0, 64, "m/d/yyyy",
                        nullptr, 0, 1, &code);
  EXPECT_EQ(id, 1);
}

}  // namespace
}  // namespace sqlengine::testing
