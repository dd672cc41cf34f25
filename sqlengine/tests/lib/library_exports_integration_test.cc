// The exports of libZorvanSQL60.so, loaded with dlopen as the callers load
// it: every export's error codes and texts, the streams they fill, and the
// registry of prepared queries.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "library_fixture.h"
#include "rtl/strings.h"
#include "dataset/params.h"
#include "tableaccess/sql_param_stream.h"

namespace sqlengine::testing {
namespace {

using namespace std::string_literals;

class Exports : public ::testing::Test {
 protected:
  // Every test starts from a fresh scratch folder holding CUST with 12 rows. A library that failed
  // to load stops the test before any export is called.
  void SetUp() override {
    ASSERT_NE(lib_.handle, nullptr) << dlerror();
    WriteCustomers(folder_.Path(), 12);
  }

  // Prepares a query over the scratch folder; returns its id (0 on failure).
  int32_t Prepare(const std::string& tables = {}, int32_t count = 0, std::string* text = nullptr,
                  int32_t* code = nullptr, const std::string& params = {}, bool read_only = false) {
    // Outputs start at -1 so a test can see whether the export wrote them. The 1 passed in the SET
    // DELETED position means these queries run with deleted records hidden;
    // StatementTablesReadRecordsAsTheQuerysSettingsSay passes its case's setting in that same
    // slot.
    int32_t id = -1, error = -1;
    TStream param_stream;
    // The parameter bytes go into a stream, and the export reads that stream through the handle
    // from Get.
    param_stream.Put(params);
    const char* result = lib_.dll_sql_Prepare(&owner_, &id, nullptr, nullptr, 2, "", 0, count, tables.c_str(),
                                              folder_.Path().c_str(), 1, 1, 64, "m/d/yyyy", param_stream.Get(),
                                              read_only ? 1 : 0, 1, &error);
    if (text != nullptr) *text = Text(result);
    if (code != nullptr) *code = error;
    return id;
  }

  // A successful export returns a null text and sets code 0.
  void Unprepare(int32_t id) {
    int32_t code = -1;
    EXPECT_EQ(lib_.dll_sql_UnPrepareSQL(id, &code), nullptr);
    EXPECT_EQ(code, 0);
  }

  struct Opened {
    std::string text;
    // Counts start at -1 so a test can see that a failing open leaves them unwritten.
    int32_t code = -1, records = -1, fields = -1, size = -1;
  };
  Opened Open(int32_t id, const std::string& sql) {
    Opened o;
    o.text = Text(lib_.dll_sql_OpenSQL(id, sql.c_str(), &o.records, &o.fields, &o.size, &o.code));
    return o;
  }

  std::string Exec(int32_t id, const std::string& sql, int32_t& code) {
    TStream params;
    // Each call carries an empty parameter stream of its own.
    return Text(lib_.dll_sql_ExecSQL(id, sql.c_str(), params.Get(), &code));
  }

  TLibrary lib_;
  TScratchFolder folder_;
  // The owner carries the fixture as its data. SetServerSession later marks this same owner.
  ZSQL_OWNER owner_{this};
};

TEST_F(Exports, UnknownIdsGiveCodeTwoFromEveryExportThatTakesOne) {
  int32_t id = Prepare();
  ASSERT_GT(id, 0);
  Unprepare(id);
  // Each of these ids is unknown: 0 and -5 were never handed out, id was just unprepared, and
  // 99999 lies far past any id given. All four must get code 2 and the same text from every
  // export.
  for (int32_t unknown : {0, -5, id, 99999}) {
    SCOPED_TRACE(unknown);
    Opened o = Open(unknown, "SELECT * FROM CUST");
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.text, "SQLID not found");
    int32_t code = -1, rows = -1, count = -1;
    EXPECT_EQ(Exec(unknown, "PACK TABLE 'CUST.DBF'", code), "SQLID not found");
    EXPECT_EQ(code, 2);
    TStream stream;
    // The stream is filled first, so the check below proves the export empties it even when it
    // fails.
    stream.Put("old content");
    EXPECT_EQ(Text(lib_.dll_sql_GetStructure(unknown, stream.Get(), &code)), "SQLID not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(stream.Bytes(), "");
    stream.Put("old content");
    EXPECT_EQ(Text(lib_.dll_sql_GetRecord(unknown, stream.Get(), 1, 10, &rows, &code)), "SQLID not found");
    EXPECT_EQ(code, 2);
    // Row and record counts come back as 0 rather than left unwritten.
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
  // One descriptor, with a count of 1, declares cust.dbf in lower case under the alias CUSTOMER.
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
  // Position 128 is where the table type is read, as the expected text shows. A letter that is not
  // hexadecimal there fails with code 4.
  bad_type[128] = 'Z';
  // 100 bytes are fewer than one whole descriptor, so reading it stops short.
  std::string cut = Descriptor("CUST.DBF", "C").substr(0, 100);
  // Codes follow the failure: 3 for a file that is not there, 4 for a descriptor that cannot be
  // read or a path leaving the folder, and 2 for an alias declared twice. Counting two tables with
  // only one descriptor reads a second, empty one and fails as cut short.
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
  // A parameter stream that cannot be read gives id 0 and code 1, with the reason somewhere in the
  // text.
  EXPECT_EQ(id, 0);
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("Invalid parameter stream"), std::string::npos) << text;
}

TEST_F(Exports, OpenReadAndCloseAResult) {
  int32_t id = Prepare();
  // The WHERE keeps IDs 1 to 10, so there are 10 records of the 4 listed fields. size is the width
  // of one row.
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
  // The structure stream starts with the first field's name on its own line, and holds 20 line
  // ends for the four fields.
  EXPECT_EQ(s.substr(0, 4), "ID\r\n");
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 20);

  TStream records;
  // Starting at row 9 and asking for 100 rows returns only rows 9 and 10, so rows is 2.
  EXPECT_EQ(lib_.dll_sql_GetRecord(id, records.Get(), 9, 100, &rows, &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(rows, 2);
  // The stream holds an eight-digit count, then for each row an eight-digit row number and the
  // row's size bytes. Here that is 8 + 2 * (8 + size).
  EXPECT_EQ(records.Bytes().size(), 8u + 2u * (8u + static_cast<size_t>(o.size)));
  EXPECT_EQ(records.Bytes().substr(0, 8), "00000002");
  EXPECT_EQ(records.Bytes().substr(8, 8), "00000009");
  // Asking for 0 rows writes only the count 00000000.
  EXPECT_EQ(lib_.dll_sql_GetRecord(id, records.Get(), 1, 0, &rows, &code), nullptr);
  EXPECT_EQ(records.Bytes(), "00000000");

  TStream blob;
  // The third argument is the row, counted from 1, and the fourth is the column, counted from 0.
  // So 3, 3 reads the NOTE of row 3.
  EXPECT_EQ(lib_.dll_sql_ReadBlobData(id, blob.Get(), 3, 3, &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(blob.Bytes(), "note 3");
  blob.Put("old");
  // Row 0 is no error: code 0, and the stream filled just before comes back empty.
  EXPECT_EQ(lib_.dll_sql_ReadBlobData(id, blob.Get(), 0, 3, &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(blob.Bytes(), "");
  // Column 1 is NAME, which is no memo, and column 9 lies past the four fields; both give code 1.
  EXPECT_EQ(Text(lib_.dll_sql_ReadBlobData(id, blob.Get(), 1, 1, &code)), "Error reading blob data");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Text(lib_.dll_sql_ReadBlobData(id, blob.Get(), 1, 9, &code)), "Error reading blob data");
  EXPECT_EQ(code, 1);

  EXPECT_EQ(lib_.dll_sql_RecCount(id, &count, &code), nullptr);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(lib_.dll_sql_Refresh(id, &code), nullptr);
  EXPECT_EQ(code, 0);
  // Closing keeps the query registered. The exports below still find the id and fail with code 1,
  // not 2.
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
  // Only unpreparing removes the id; after that it is unknown and gives code 2.
  EXPECT_EQ(Text(lib_.dll_sql_UnPrepareSQL(id, &code)), "SQLID not found");
  EXPECT_EQ(code, 2);
}

// One prepared query running statement after statement hands out each
// result's structure, rows and null bitmaps as a query prepared for that
// statement alone does: other columns, types, widths and decimals under the
// same names, a failure in between, a table dropped and made again with a
// wider column.
TEST_F(Exports, AQueryRunAgainDescribesEachResultAsAFreshQuery) {
  int32_t code = -1;
  // describe turns null bitmaps on, then collects the counts, the structure and every row. A
  // failing open returns its code and text instead, so a failure must also match between the two
  // queries.
  auto describe = [&](int32_t id, const std::string& sql) {
    EXPECT_EQ(lib_.dll_sql_SetNullFlags(id, 1, &code), nullptr);
    Opened o = Open(id, sql);
    if (o.code != 0) return "failed " + std::to_string(o.code) + ": " + o.text;
    TStream structure, records;
    int32_t rows = 0;
    lib_.dll_sql_GetStructure(id, structure.Get(), &code);
    // o.records covers the whole result, so the stream holds every row and, with flags on, the
    // rows' bitmaps.
    lib_.dll_sql_GetRecord(id, records.Get(), 1, o.records, &rows, &code);
    lib_.dll_sql_CloseSQL(id, &code);
    return std::to_string(o.records) + "/" + std::to_string(o.fields) + "/" + std::to_string(o.size) + "\n" +
           structure.Bytes() + records.Bytes();
  };
  // The steps change column order, types, widths and expressions under the same names. They fail
  // once on NOPE, and drop SHORT to create it again with wider columns. Any layout carried over
  // from an earlier run would make the kept query differ from a fresh one.
  const std::vector<std::string> steps = {
      "SELECT ID, NAME, AMOUNT FROM CUST WHERE ID < 4",
      "SELECT ID, NAME, AMOUNT FROM CUST WHERE ID > 9",
      "SELECT NAME, ID, AMOUNT FROM CUST",
      "SELECT CAST(ID AS CHAR(2)) AS ID, NAME, AMOUNT FROM CUST",
      "SELECT ID, CITY AS NAME, AMOUNT * 2 AS AMOUNT FROM CUST",
      "SELECT ID, NAME, NOPE FROM CUST",
      "SELECT ID, NAME, AMOUNT FROM CUST WHERE ID < 4",
      "exec CREATE TABLE 'SHORT' (A CHAR(3), B NUMERIC(5, 1))",
      "exec INSERT INTO SHORT (A, B) VALUES ('abc', 1.5)",
      "SELECT A, B FROM SHORT",
      "exec DROP TABLE 'SHORT'",
      "exec CREATE TABLE 'SHORT' (A CHAR(9), B NUMERIC(7, 3))",
      "exec INSERT INTO SHORT (A) VALUES ('abcdefghi')",
      "SELECT A, B FROM SHORT",
  };
  // The kept query runs every SELECT in turn. Each result is compared with that of a query
  // prepared for that step alone.
  int32_t kept = Prepare();
  for (const std::string& step : steps) {
    if (step.rfind("exec ", 0) == 0) {
      // Each definition runs on a query of its own, as the program runs them.
      int32_t exec_id = Prepare();
      EXPECT_EQ(Exec(exec_id, step.substr(5), code), "") << step;
      Unprepare(exec_id);
      continue;
    }
    // The fresh query is described first, so both queries see the tables in the same state.
    int32_t fresh = Prepare();
    std::string expected = describe(fresh, step);
    Unprepare(fresh);
    EXPECT_EQ(describe(kept, step), expected) << step;
  }
  Unprepare(kept);
}

// Null values reach a caller that asks for them as bitmaps after the rows;
// the rows themselves are the same bytes with or without them.
TEST_F(Exports, NullBitmapsFollowTheRowsOfACallerThatAsksForThem) {
  // FEW holds IDs 1 to 10, so the LEFT JOIN finds no B row for IDs 11 and 12.
  WriteCustomers(folder_.Path(), 10, "FEW.DBF");
  // With A.ID >= 10 the result is the three rows 10, 11 and 12, over nine columns.
  const std::string sql =
      "SELECT A.ID, B.ID, B.NAME, B.BORN, B.AMOUNT, A.NAME, A.NAME, A.NAME, A.NAME FROM CUST A LEFT JOIN FEW B "
      "ON A.ID = B.ID WHERE A.ID >= 10 ORDER BY A.ID";
  int32_t plain = Prepare();
  int32_t flagged = Prepare();
  int32_t code = -1, rows = -1;
  // Only the flagged query gets bitmaps; an unknown id gives code 2.
  EXPECT_EQ(lib_.dll_sql_SetNullFlags(flagged, 1, &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Text(lib_.dll_sql_SetNullFlags(987654, 1, &code)), "SQLID not found");
  EXPECT_EQ(code, 2);
  Opened a = Open(plain, sql);
  Opened b = Open(flagged, sql);
  ASSERT_EQ(a.code, 0) << a.text;
  ASSERT_EQ(b.code, 0) << b.text;
  ASSERT_EQ(a.records, 3);
  ASSERT_EQ(a.fields, 9);
  TStream old_rows, new_rows;
  ASSERT_EQ(lib_.dll_sql_GetRecord(plain, old_rows.Get(), 1, 10, &rows, &code), nullptr);
  ASSERT_EQ(lib_.dll_sql_GetRecord(flagged, new_rows.Get(), 1, 10, &rows, &code), nullptr);
  ASSERT_EQ(rows, 3);
  // Both streams share the count and row layout: 8 + 3 * (8 + size) bytes.
  const size_t body = 8u + 3u * (8u + static_cast<size_t>(a.size));
  ASSERT_EQ(old_rows.Bytes().size(), body);
  // Nine columns take two bytes per row.
  ASSERT_EQ(new_rows.Bytes().size(), body + 3u * 2u);
  // The bitmaps come after all the rows, so the row bytes stay the same.
  EXPECT_EQ(new_rows.Bytes().substr(0, body), old_rows.Bytes());
  std::string bitmaps = new_rows.Bytes().substr(body);
  // Row 10 finds its FEW record; rows 11 and 12 have none: their columns
  // 1..4 are null.
  EXPECT_EQ(bitmaps.substr(0, 2), std::string(2, '\0'));
  // 0x1E sets bits 1 to 4 of the first byte, with bit 0 for the first column. That marks B.ID,
  // B.NAME, B.BORN and B.AMOUNT as null, while A.ID and the four A.NAME columns are not.
  EXPECT_EQ(bitmaps.substr(2), "\x1E\x00\x1E\x00"s);
  // Switched off again, the stream is the plain one.
  EXPECT_EQ(lib_.dll_sql_SetNullFlags(flagged, 0, &code), nullptr);
  // With flags off, the same open result reads again without bitmaps, so the setting takes effect
  // on each GetRecord call.
  ASSERT_EQ(lib_.dll_sql_GetRecord(flagged, new_rows.Get(), 1, 10, &rows, &code), nullptr);
  EXPECT_EQ(new_rows.Bytes(), old_rows.Bytes());
  Unprepare(plain);
  Unprepare(flagged);
}

// A table whose header counts more records than the file holds is refused,
// for reading and for changing, and stays as it was; a table the engine
// cannot open gives the engine's reason.
TEST_F(Exports, DamagedTablesAreRefusedWithTheirReason) {
  auto bytes = [&](const std::string& name) {
    std::ifstream in(folder_.Path() + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto put = [&](const std::string& name, const std::string& content) {
    std::ofstream(folder_.Path() + name, std::ios::binary | std::ios::trunc) << content;
  };
  // Each damaged copy starts from the good CUST file. The header keeps the record count in four
  // bytes at offset 4, the header length in two bytes at offset 8, and the record length in two
  // bytes at offset 10.
  std::string good = bytes("CUST.DBF");
  ASSERT_GT(good.size(), 32u);
  std::string claims = good;
  const uint32_t ten_million = 10000000;
  std::memcpy(&claims[4], &ten_million, 4);
  put("CLAIMS.DBF", claims);
  uint16_t header = 0, record = 0;
  std::memcpy(&header, &good[8], 2);
  std::memcpy(&record, &good[10], 2);
  // The header, 11 whole records and half of the twelfth, so the file holds 11 of the 12 records
  // its header counts.
  put("HALF.DBF", good.substr(0, header + 11u * record + record / 2u));
  put("JUNK.DBF", std::string(64, '\0'));
  std::string short_header = good;
  const uint16_t five = 5;
  std::memcpy(&short_header[8], &five, 2);
  put("SHORTHDR.DBF", short_header);
  std::string no_record = good;
  const uint16_t zero = 0;
  std::memcpy(&no_record[10], &zero, 2);
  put("NORECORD.DBF", no_record);
  // Only the first ten bytes are kept, which cuts off the record length at offset 10 and
  // everything after it.
  put("TINY.DBF", good.substr(0, 10));
  put("NOMEMO.DBF", good);  // its memo file NOMEMO.FPT is not there
  struct Case {
    const char* sql;
    bool select;
    const char* expected;
    const char* also = "";  // a further part of the text (the file the engine missed)
  };
  // A header that counts more records than the file holds is reported with both numbers. A file
  // that cannot be opened at all is reported with the engine's reason after its path.
  const Case cases[] = {
      {"SELECT COUNT(*) FROM CLAIMS", true, "Table CLAIMS is damaged: its header counts 10000000 records, the file holds 12"},
      {"UPDATE CLAIMS SET CITY = 'X'", false, "Table CLAIMS is damaged: its header counts 10000000 records, the file holds 12"},
      {"SELECT * FROM HALF", true, "Table HALF is damaged: its header counts 12 records, the file holds 11"},
      {"DELETE FROM HALF WHERE ID = 1", false, "Table HALF is damaged: its header counts 12 records, the file holds 11"},
      {"SELECT * FROM JUNK", true, "Table JUNK is not opened: "},
      {"SELECT * FROM SHORTHDR", true, "Table SHORTHDR is not opened: "},
      {"SELECT * FROM NORECORD", true, "Table NORECORD is not opened: "},
      {"SELECT * FROM TINY", true, "Table TINY is not opened: "},
      {"SELECT * FROM NOMEMO", true, "Table NOMEMO is not opened: ", "NOMEMO.FPT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    int32_t id = Prepare();
    std::string text;
    int32_t code = -1;
    if (c.select) {
      Opened o = Open(id, c.sql);
      text = o.text;
      code = o.code;
    } else {
      text = Exec(id, c.sql, code);
    }
    // Every refusal, for a SELECT or a change, comes back as code 1.
    EXPECT_EQ(code, 1);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    // The engine's reason follows the name and the path: "Unable to open
    // table: <path>: <reason>".
    if (std::string(c.expected).find("not opened") != std::string::npos) {
      EXPECT_GT(text.size(), text.find(c.expected) + std::strlen(c.expected)) << text;
      // 14 is the length of "SELECT * FROM ", so the rest of the SQL is the table name. The path
      // is compared in upper case, since the engine may report the name in another case.
      const std::string path = folder_.Path() + std::string(c.sql).substr(14) + ".DBF: ";
      const size_t at = rtl::UpperCase(text).find(rtl::UpperCase(path));
      ASSERT_NE(at, std::string::npos) << text;
      // At least four characters must follow the path, so the reason is not empty.
      EXPECT_GT(text.size(), at + path.size() + 3) << text;
      // c.also is empty by default, and an empty string is always found.
      EXPECT_NE(rtl::UpperCase(text).find(c.also), std::string::npos) << text;
    }
    Unprepare(id);
  }
  // The refused UPDATE and DELETE left both damaged files byte for byte as they were written.
  EXPECT_EQ(bytes("CLAIMS.DBF"), claims);
  EXPECT_EQ(bytes("HALF.DBF"), good.substr(0, header + 11u * record + record / 2u));
}

// What a statement reads from its tables, case by case, under the query's
// SET DELETED: deleted records (on every access path: the natural scan, an
// index range, a second cursor on the same file), memo values, an encrypted
// table with and without its password, and a table another session holds.
TEST_F(Exports, StatementTablesReadRecordsAsTheQuerysSettingsSay) {
  const std::string cust = folder_.Path() + "CUST.DBF";
  // Records 2, 4 and 6 are marked deleted through the engine directly. The table is then closed so
  // the queries can open it.
  ASSERT_GT(TQX(tq_Use)(cust.c_str(), "MARK", TQ_OPEN_SHARED, 2), 0);
  for (int32_t r : {2, 4, 6}) {
    TQX(tq_Go)(r);
    TQX(tq_Delete)();
  }
  TQX(tq_Close)();
  WriteCustomers(folder_.Path(), 3, "SECRET.DBF");
  const std::string secret = folder_.Path() + "SECRET.DBF";
  // SECRET is opened exclusively to encrypt it with the password MiXed; case matters, as the later
  // MIXED pass shows.
  ASSERT_GT(TQX(tq_Use)(secret.c_str(), "SECRET", TQ_OPEN_EXCLUSIVE, 2), 0);
  TQX(tq_SetPassword)("MiXed");
  ASSERT_NE(TQX(tq_DbfEncrypt)(), 0);
  TQX(tq_Close)();
  WriteCustomers(folder_.Path(), 2, "HELD.DBF");

  struct Case {
    int32_t deleted;  // the query's SET DELETED
    std::string sql;
    int32_t code;     // 0: rows; 1: refused with `text` in the message
    int32_t records;
    std::string text;
    const char* blob = nullptr;  // the first row's first column, a memo
  };
  const std::string kSecretAs = "[*TABLENAME: SECRET.DBF, ALIAS: S, PASSWORD: ";
  // With SET DELETED on, deleted records drop out on every path. BETWEEN 2 AND 6 keeps 3 and 5 of
  // its five records. The self-join keeps 9 of 12. The join with B.ID > 4 keeps 5 and 7 to 12,
  // which is 7.
  const Case cases[] = {
      {1, "SELECT ID FROM CUST", 0, 9, ""},
      {0, "SELECT ID FROM CUST", 0, 12, ""},
      {1, "SELECT ID FROM CUST WHERE ID = 4", 0, 0, ""},
      {0, "SELECT ID FROM CUST WHERE ID = 4", 0, 1, ""},
      {1, "SELECT ID FROM CUST WHERE ID BETWEEN 2 AND 6", 0, 2, ""},
      {0, "SELECT ID FROM CUST WHERE ID BETWEEN 2 AND 6", 0, 5, ""},
      {1, "SELECT ID FROM CUST WHERE NAME LIKE 'Name 1%'", 0, 4, ""},
      {1, "SELECT A.ID FROM CUST A, CUST B WHERE A.ID = B.ID", 0, 9, ""},
      {0, "SELECT A.ID FROM CUST A, CUST B WHERE A.ID = B.ID", 0, 12, ""},
      {1, "SELECT A.ID FROM CUST A INNER JOIN CUST B ON A.ID = B.ID WHERE B.ID > 4", 0, 7, ""},
      {1, "SELECT NOTE FROM CUST WHERE ID = 3", 0, 1, "", "note 3"},
      {1, "SELECT NOTE FROM CUST WHERE ID = 8", 0, 1, "", ""},
      {1, "SELECT ID FROM S " + kSecretAs + "MiXed*] WHERE NAME = 'Name 2'", 0, 1, ""},
      {1, "SELECT ID FROM S " + kSecretAs + "MiXed*] WHERE ID = 3", 0, 1, ""},
      {1, "SELECT ID FROM S " + kSecretAs + "MiXed*]", 0, 3, ""},
      {1, "SELECT ID FROM HELD", 1, -1, "Table HELD is not opened: "},
  };
  const std::string held = folder_.Path() + "HELD.DBF";
  // HELD is held exclusively for the whole loop, so a query that opens it fails with the engine's
  // reason.
  ASSERT_GT(TQX(tq_Use)(held.c_str(), "HELD", TQ_OPEN_EXCLUSIVE, 2), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql + " under SET DELETED " + (c.deleted ? "ON" : "OFF"));
    int32_t id = -1, code = -1;
    TStream params;
    // This is the same call as Prepare, except that SET DELETED comes from the case.
    lib_.dll_sql_Prepare(&owner_, &id, nullptr, nullptr, 2, "", 0, 0, "", folder_.Path().c_str(), c.deleted, 1, 64,
                         "m/d/yyyy", params.Get(), 0, 1, &code);
    ASSERT_EQ(code, 0);
    Opened o = Open(id, c.sql);
    EXPECT_EQ(o.code, c.code) << o.text;
    if (c.code == 0) {
      EXPECT_EQ(o.records, c.records);
    } else {
      EXPECT_NE(o.text.find(c.text), std::string::npos) << o.text;
    }
    if (c.blob != nullptr && o.code == 0) {
      TStream blob;
      // The memo is the first column of the first row, read as row 1, column 0.
      EXPECT_EQ(lib_.dll_sql_ReadBlobData(id, blob.Get(), 1, 0, &code), nullptr);
      EXPECT_EQ(blob.Bytes(), c.blob);
    }
    lib_.dll_sql_CloseSQL(id, &code);
    Unprepare(id);
  }
  // Releases the exclusive hold on HELD.
  TQX(tq_Close)();

  // Without its password, or with another one, no value of the encrypted
  // table reads as it is stored.
  for (const std::string& password : {std::string(), std::string("MIXED")}) {
    SCOPED_TRACE("password '" + password + "'");
    int32_t id = Prepare();
    const std::string from = password.empty() ? "SECRET" : "S " + kSecretAs + password + "*]";
    Opened o = Open(id, "SELECT ID FROM " + from + " WHERE NAME = 'Name 2'");
    // Either the open fails, or the stored NAME never matches, so no row comes back.
    EXPECT_TRUE(o.code != 0 || o.records == 0) << o.text;
    int32_t code = -1;
    lib_.dll_sql_CloseSQL(id, &code);
    Unprepare(id);
  }
}

// The exports refuse arguments they cannot work with: code 1 and a text.
// A link in the data folder that leads out of it: the program's own queries
// follow it for reading; the queries of an owner marked as a server's
// session answer it as a table that does not exist, and the note function
// hears why; nobody writes through it.
TEST_F(Exports, AServerSessionReadsNoTableThroughALinkOutOfItsFolder) {
  TScratchFolder outside;
  WriteCustomers(outside.Path(), 5, "FAR.DBF");
  // The table and its memo and index files, each through a link.
  for (const auto& entry : fs::directory_iterator(outside.Path())) {
    // Each file of the outside folder (the table with its memo and index files) gets a link of the
    // same name in the data folder.
    fs::create_symlink(entry.path(), folder_.Path() + entry.path().filename().string());
  }
  std::vector<std::string> notes;
  auto note = [](void* data, const char* cause) { static_cast<std::vector<std::string>*>(data)->push_back(cause); };
  int32_t code = -1;
  // A null owner is refused with code 1 before anything is set.
  EXPECT_EQ(Text(lib_.dll_sql_SetServerSession(nullptr, 1, note, &notes, &code)), "No owner was given");
  EXPECT_EQ(code, 1);
  struct Case {
    const char* what;
    std::string sql;  // <T>: the table's name
  } cases[] = {
      {"a table name", "SELECT COUNT(*) FROM <T>"},
      {"a quoted file name", "SELECT COUNT(*) FROM \"<T>.DBF\""},
      {"a directive", "[* TABLENAME: <T>.DBF, ALIAS: X *] SELECT COUNT(*) FROM X"},
  };
  // Puts the table name in place of every <T>.
  auto with = [](const std::string& sql, const std::string& table) {
    return rtl::StringReplace(sql, "<T>", table, rtl::rfReplaceAll);
  };
  for (bool server : {false, true}) {
    SCOPED_TRACE(server ? "server session" : "the program's own");
    // The note function and its data are given along with the flag. The notes are cleared so each
    // pass counts only its own.
    ASSERT_EQ(lib_.dll_sql_SetServerSession(&owner_, server ? 1 : 0, note, &notes, &code), nullptr);
    EXPECT_EQ(code, 0);
    notes.clear();
    // A table declared at preparation.
    std::string text;
    // Declared at preparation, the linked table is refused in a server session just like a missing
    // file, with code 3 and the same text.
    int32_t id = Prepare(Descriptor("FAR.DBF", "F"), 1, &text, &code);
    if (server) {
      EXPECT_EQ(id, 0);
      EXPECT_EQ(code, 3);
      EXPECT_EQ(text, "ZorvanSQL.sql_prepare : No such TableName: " + folder_.Path() + "FAR.DBF");
    } else {
      EXPECT_GT(id, 0) << text;
      Unprepare(id);
    }
    id = Prepare();
    for (const Case& c : cases) {
      Opened far = Open(id, with(c.sql, "FAR"));
      if (server) {
        // The same statement against a table that does not exist must fail the same way, with FAR
        // read as NONE in the text. So a link leading out is answered exactly as a missing table.
        Opened none = Open(id, with(c.sql, "NONE"));
        EXPECT_NE(far.code, 0) << c.what;
        EXPECT_EQ(far.code, none.code) << c.what;
        EXPECT_EQ(rtl::StringReplace(far.text, "FAR", "NONE", rtl::rfReplaceAll), none.text) << c.what;
      } else {
        EXPECT_EQ(far.code, 0) << c.what << ": " << far.text;
        // COUNT(*) gives one row, so records is 1 when the program's own query follows the link.
        EXPECT_EQ(far.records, 1) << c.what;
      }
      lib_.dll_sql_CloseSQL(id, &code);
    }
    // Writing through the link is refused either way.
    std::string refused = Exec(id, "UPDATE FAR SET AMOUNT = 0", code);
    // The UPDATE gets code 1 and the link reason whether or not the owner is marked as a server
    // session.
    EXPECT_EQ(code, 1);
    EXPECT_NE(refused.find("leads out of the data folder through a symbolic link"), std::string::npos) << refused;
    Unprepare(id);
    if (server) {
      // Every refusal told the note why: the declared table and the three routes.
      ASSERT_EQ(notes.size(), 4u);
      // Each note names the file as it sits in the data folder, not the place the link leads to.
      for (const std::string& n : notes) {
        EXPECT_EQ(n, "The table file " + folder_.Path() + "FAR.DBF leads out of the data folder through a symbolic link");
      }
    } else {
      // The program's own queries never call the note function.
      EXPECT_TRUE(notes.empty());
    }
  }
  // Marks the owner as the program's own again, with no note function.
  ASSERT_EQ(lib_.dll_sql_SetServerSession(&owner_, 0, nullptr, nullptr, &code), nullptr);
}

TEST_F(Exports, ArgumentsAreChecked) {
  TStream params;
  struct Case {
    const char* folder;
    uint8_t type;
    const char* date_format;
    const char* expected;
  };
  const std::string folder = folder_.Path();
  // Each of these is refused with code 1 and id 0: a null or empty folder, an unknown table type,
  // and date formats that name no day.
  const Case cases[] = {
      {nullptr, 2, "m/d/yyyy", "No data folder was given"},
      {"", 2, "m/d/yyyy", "No data folder was given"},
      {folder.c_str(), 9, "m/d/yyyy", "Unknown table type 9"},
      {folder.c_str(), 2, "hh:nn", "The date format hh:nn cannot be read"},
      {folder.c_str(), 2, "m/yyyy", "The date format m/yyyy cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    int32_t id = -1, code = -1;
    std::string text = Text(lib_.dll_sql_Prepare(&owner_, &id, nullptr, nullptr, c.type, "", 0, 0, "", c.folder, 1, 1,
                                                 64, c.date_format, params.Get(), 0, 1, &code));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(text, c.expected);
  }
  // Readable formats, and the default for an empty one.
  for (const char* format : {"dd.mm.yyyy", "yyyy-mm-dd", "", "M/D/YY"}) {
    int32_t id = -1, code = -1;
    lib_.dll_sql_Prepare(&owner_, &id, nullptr, nullptr, 2, "", 0, 0, "", folder.c_str(), 1, 1, 64, format,
                         params.Get(), 0, 1, &code);
    // Upper-case letters, other separators and an empty format, which takes the default, are all
    // read.
    EXPECT_EQ(code, 0) << format;
    EXPECT_GT(id, 0) << format;
    Unprepare(id);
  }
  int32_t id = Prepare();
  Opened o = Open(id, "SELECT ID, NOTE FROM CUST");
  ASSERT_EQ(o.code, 0) << o.text;
  int32_t code = -1, rows = -1;
  // A null stream is refused before the result is read, with code 1 and rows 0.
  EXPECT_EQ(Text(lib_.dll_sql_GetStructure(id, nullptr, &code)), "No stream was given for the result");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Text(lib_.dll_sql_GetRecord(id, nullptr, 1, 5, &rows, &code)), "No stream was given for the result");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(Text(lib_.dll_sql_ReadBlobData(id, nullptr, 1, 1, &code)), "No stream was given for the result");
  EXPECT_EQ(code, 1);
  Unprepare(id);
}

TEST_F(Exports, StatementFailuresComeBackAsCodeOneWithText) {
  int32_t id = Prepare();
  Opened o = Open(id, "SELECT ID FROM CUST\nWHERE\n  ID = = 3");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.text.find("] - Line: 3  Col: "), std::string::npos) << o.text;
  EXPECT_EQ(o.records, -1);  // counts are written only on success

  o = Open(id, "SELECT * FROM NOSUCH");
  EXPECT_EQ(o.code, 1);
  // A table name without an extension gets .dbf, in lower case, and is placed in the data folder.
  EXPECT_EQ(o.text, "No such TableName: " + folder_.Path() + "NOSUCH.dbf");

  o = Open(id, "SELECT * FROM '../CUST.DBF'");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.text.find("leaves the data folder"), std::string::npos) << o.text;

  // A text of only spaces counts as empty.
  o = Open(id, "   ");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.text, "SQL statement cannot be empty");

  int32_t code = -1;
  // ExecSQL takes no SELECT. Creating a table that exists fails, while creating a new one succeeds
  // with an empty text.
  EXPECT_EQ(Exec(id, "SELECT * FROM CUST", code), "You must use SELECT only with Open method or Active property");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Exec(id, "CREATE TABLE 'CUST' (A CHAR(2))", code), "[Error:sql_CreateTable] Table already exists: CUST.DBF");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Exec(id, "CREATE TABLE 'NEWT' (A CHAR(2))", code), "");
  EXPECT_EQ(code, 0);
  Unprepare(id);
}

TEST_F(Exports, AFailedOpenLeavesNoTableOpen) {
  // CUST is declared at preparation, so each failing open has a table it could leave behind.
  int32_t id = Prepare(Descriptor("CUST.DBF", "CUST"), 1);
  ASSERT_GT(id, 0);
  const char* failing[] = {"SELECT NOSUCH FROM CUST", "SELECT ID FROM CUST WHERE ID = = 1",
                           "SELECT C.ID FROM CUST C INNER JOIN NOSUCH N ON C.ID = N.ID"};
  for (const char* sql : failing) {
    Opened o = Open(id, sql);
    EXPECT_EQ(o.code, 1) << sql;
    // Tables open in the query's session would refuse an exclusive open.
    std::string path = folder_.Path() + "CUST.DBF";
    int16_t area = TQX(tq_Use)(path.c_str(), "EXCL", TQ_OPEN_EXCLUSIVE, 2);
    // A positive work area means no table the failed open used is still held. Closing it lets the
    // next case start the same way.
    EXPECT_GT(area, 0) << sql;
    if (area > 0) TQX(tq_Close)();
  }
  Unprepare(id);
}

TEST_F(Exports, ReadOnlyQueriesRefuseDefinitionsAndMaintenance) {
  std::string text;
  int32_t code = -1;
  // The last argument, true, makes the query read-only.
  int32_t id = Prepare({}, 0, &text, &code, {}, true);
  ASSERT_GT(id, 0);
  // ZAP is refused with a text that mentions read-only, while a SELECT still opens below.
  EXPECT_NE(Exec(id, "ZAP TABLE 'CUST.DBF'", code).find("read-only"), std::string::npos);
  EXPECT_EQ(code, 1);
  Opened o = Open(id, "SELECT COUNT(*) FROM CUST");
  ASSERT_EQ(o.code, 0) << o.text;
  Unprepare(id);
}

TEST_F(Exports, FailingCallerStreamsAreReportedNotThrown) {
  int32_t id = Prepare();
  ASSERT_EQ(Open(id, "SELECT ID FROM CUST").code, 0);
  // A caller's stream is built from callbacks. load returning 1 counts as a failed write, so both
  // exports report code 1 with their usual text rather than throwing.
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
  // Null out-parameters are tolerated; a missing stream is refused.
  EXPECT_EQ(Text(lib_.dll_sql_GetRecord(id, nullptr, 1, 5, nullptr, nullptr)), "No stream was given for the result");
  Unprepare(id);
}

TEST_F(Exports, ProgressReachesTheCallersCallback) {
  WriteCustomers(folder_.Path(), 1000, "BIG.DBF");
  struct Seen {
    int starts = 0, steps = 0, ends = 0;
  } seen;
  // Status 0 counts as a start, 1 as a step, and any other value as an end.
  ZSQL_PROGRESS_FUNC progress = [](void* data, int32_t status, int32_t, int32_t, int32_t) {
    Seen* s = static_cast<Seen*>(data);
    (status == 0 ? s->starts : status == 1 ? s->steps : s->ends)++;
  };
  int32_t id = 0, code = -1;
  // The progress function and its data go in the two slots after the id; a null parameter stream
  // is accepted.
  lib_.dll_sql_Prepare(&owner_, &id, progress, &seen, 2, "", 0, 0, "", folder_.Path().c_str(), 0, 0, 64, "m/d/yyyy",
                       nullptr, 0, 1, &code);
  ASSERT_GT(id, 0);
  Opened o = Open(id, "SELECT ID FROM BIG WHERE AMOUNT > 3");
  ASSERT_EQ(o.code, 0) << o.text;
  EXPECT_EQ(seen.starts, 1);
  // Scanning 1000 rows must report more than five steps between one start and at least one end.
  EXPECT_GT(seen.steps, 5);
  EXPECT_GE(seen.ends, 1);
  Unprepare(id);
}

TEST_F(Exports, ParametersReachTheStatement) {
  db::TParams params;
  // The parameters are encoded into the stream bytes that Prepare passes. The SQL uses them by
  // name as :LOW and :CITY.
  params.CreateParam(db::ftInteger, "LOW", db::ptInput).SetAsInteger(4);
  params.CreateParam(db::ftString, "CITY", db::ptInput).SetAsString("Paris");
  int32_t code = -1;
  std::string text;
  int32_t id = Prepare({}, 0, &text, &code, tableaccess::ParamsToStreamBytes(&params));
  ASSERT_GT(id, 0) << text;
  Opened o = Open(id, "SELECT ID FROM CUST WHERE ID > :LOW AND CITY = :CITY ORDER BY ID");
  ASSERT_EQ(o.code, 0) << o.text;
  EXPECT_EQ(o.records, 2);  // 5 and 9 live in Paris
  // LOW rises to 8, and a new stream goes to ExecSQL, so only ID 9 is deleted from Paris. The
  // statement's own stream takes the place of the values given at preparation.
  params.ParamByName("LOW").SetAsInteger(8);
  TStream stream;
  stream.Put(tableaccess::ParamsToStreamBytes(&params));
  EXPECT_EQ(lib_.dll_sql_ExecSQL(id, "DELETE FROM CUST WHERE ID > :LOW AND CITY = :CITY", stream.Get(), &code), nullptr);
  EXPECT_EQ(code, 0);
  o = Open(id, "SELECT ID FROM CUST WHERE CITY = 'Paris'");
  EXPECT_EQ(o.records, 2);  // 1 and 5 remain
  Unprepare(id);
}

TEST_F(Exports, CollationsAndTheEngineCheck) {
  // Each collation call returns nonzero, and the machine collation is set again last.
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
    // Creating TLibrary loads the library; leaving this block ends it.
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
    // Ids are handed out one after another, starting from the first.
    EXPECT_EQ(ids, (std::vector<int32_t>{first, first + 1, first + 2}));
    int32_t records = 0, fields = 0, size = 0, code = 0;
    // The result opened on the middle id is still open when the library is unloaded.
    lib.dll_sql_OpenSQL(ids[1], "SELECT * FROM CUST", &records, &fields, &size, &code);
    ASSERT_EQ(code, 0);
  }
  // The library went with its last handle, and its query's table with it.
  EXPECT_EQ(dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  // The engine is loaded directly so the test can check the table itself.
  ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
  std::string path = folder.Path() + "CUST.DBF";
  // An exclusive open of CUST succeeds only if unloading closed the table of the open result.
  int16_t area = TQX(tq_Use)(path.c_str(), "EXCL", TQ_OPEN_EXCLUSIVE, 2);
  EXPECT_GT(area, 0) << "a table of a freed query is still open";
  TQX(tq_Close)();
  TLibrary again;
  int32_t id = 0, code = 0;
  again.dll_sql_Prepare(&owner, &id, nullptr, nullptr, 2, "", 0, 0, "", folder.Path().c_str(), 0, 0, 64, "m/d/yyyy",
                        nullptr, 0, 1, &code);
  // A fresh load numbers its queries from 1 again.
  EXPECT_EQ(id, 1);
}

}  // namespace
}  // namespace sqlengine::testing
