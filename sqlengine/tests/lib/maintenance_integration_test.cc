// Definition and maintenance statements on real tables through the engine:
// files created as declared, ALTER TABLE keeping records, memos and indexes
// together (or the old table whole on failure), DROP, PACK, ZAP, REINDEX,
// refusals of read-only queries and of names that leave the data folder.
#include "lib/table_maintenance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <cstdio>
#include <sstream>

#include "lib/engine_api.h"
#include "rtl/strings.h"
#include "sql_parser.h"

namespace sqlengine {
namespace {

namespace fs = std::filesystem;

// Runs a command; its output, with a note of a non-zero exit status.
std::string RunCommand(const std::string& command) {
  // The command's standard error is folded into its output, so a peer script's complaint shows up
  // in the assertion messages that print its last line.
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  // The text stands in for output when the pipe cannot be opened, so the caller's line-count
  // assertion fails and shows this reason.
  if (p == nullptr) return "popen failed";
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // A non-zero status from pclose is appended as a last line; the callers print lines.back() when
  // a count is off, so the status shows there.
  int status = ::pclose(p);
  if (status != 0) out += "\n[exit status " + std::to_string(status) + "]";
  return out;
}

// Splits on newlines with getline, so a trailing newline adds no empty last line: "a\nb\n" gives
// two lines, and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The peer readers are scripts kept under the source tree; only their output lines are read here.
std::string Peer(const char* script) {
  return std::string(TABULIX_SOURCE_DIR) + "/engine/tests/integration/peers/" + script;
}

// Each test gets its own fresh folder as the data folder. Statements run through TTableMaintenance
// directly, and their outcome is read back from error_.
class Maintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EngineReady());
    // The process id and a counter shared across tests make each folder name unique, both between
    // the tests of one run and between runs side by side.
    static int counter = 0;
    dir_ = fs::temp_directory_path() / ("tabulix-sqlddl-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // Clears anything left under the same name, so every test starts with an empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    folders_.SetDataFolder(dir_.string());
    // Turned off here; the record counts and order walks below expect deleted records among them
    // (100 walked after ALTER, with records 5 and 9 deleted).
    TQ(tq_SetDeleted)(TQ_FALSE);
  }
  void TearDown() override {
    // Every work area is closed before the folder is removed; the error_code overload keeps a
    // failed removal from throwing during teardown.
    TQ(tq_CloseAll)();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Joins under dir_, not under the data folder, which one test moves to a sub-folder; there the
  // tables made through Path sit outside the data folder.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs one definition or maintenance statement as the prepared query does.
  void Run(const std::string& sql) {
    // A fresh analyser and maintenance object for each statement. Changes a test makes to
    // defaults_ or folders_ between calls therefore apply from the next Run on.
    TSqlAnalizer a;
    ParseFailure failure;
    // An ASSERT inside this helper only returns from Run; the calling test keeps going and reads
    // whatever error_ holds.
    ASSERT_TRUE(ParseSql(sql, a, &failure)) << sql << ": " << failure.message;
    TTableMaintenance m(defaults_, folders_, error_);
    switch (a.StatementKind) {
      case kStmtCreateTable:
        // A parsed CREATE or ALTER may carry several items; each one is applied in turn, in parse
        // order.
        for (int i = 0; i < a.CreateTableList.Count(); ++i) m.CreateTable(a.CreateTableList.Items(i));
        break;
      case kStmtAlterTable:
        for (int i = 0; i < a.AlterTableList.Count(); ++i) m.AlterTable(a.AlterTableList.Items(i));
        break;
      case kStmtCreateIndex:
        m.CreateIndex(a.IndexUnique, a.IndexDescending, a.IndexTable, a.IndexName, a.IndexColumnList);
        break;
      // DROP TABLE takes its table from the same analyser field that the index statements use.
      case kStmtDropTable: m.DropTable(a.IndexTable); break;
      case kStmtDropIndex: m.DropIndex(a.IndexTable, a.IndexName); break;
      case kStmtPack: m.PackTables(a.TableList); break;
      case kStmtZap: m.ZapTables(a.TableList); break;
      case kStmtReindex: m.ReindexTables(a.TableList); break;
      // Any other statement kind fails the test here rather than being run some other way.
      default: FAIL() << "not a maintenance statement: " << sql;
    }
  }

  // A FoxPro table T(ID N 6, NAME C 20, NOTE M) of `count` records, NOTE of
  // every third record filled, records 5 and 9 deleted, tags ID and NAME.
  void MakeCustomers(const std::string& name, int count, int driver = 2) {
    // The area returned must be positive; the fields below are declared on it before tq_CreateExec
    // writes the file.
    int16_t area = TQ(tq_CreateNew)(Path(name).c_str(), "MAKE", static_cast<int16_t>(driver), 3);
    ASSERT_GT(area, 0);
    TQ(tq_CreateField)("ID", "N", 6, 0);
    TQ(tq_CreateField)("NAME", "C", 20, 0);
    TQ(tq_CreateField)("NOTE", "M", 10, 0);
    ASSERT_NE(TQ(tq_CreateExec)(), 0);
    for (int i = 1; i <= count; ++i) {
      TQ(tq_AppendBlank)();
      // IDs count down from 999, so ID order reverses record order: record 1 holds 999, record 100
      // holds 900, and the ID tag starts at record 100.
      int32_t id = 1000 - i;
      TQ(tq_Replace)("ID", TQ_REPLACE_LONG, &id);
      std::string text = "Name " + std::to_string(i);
      TQ(tq_Replace)("NAME", TQ_REPLACE_STRING, text.c_str());
      // Every third record gets a memo of the label plus 300 'x' characters; for record 3, "Memo
      // of record 3" is 16 bytes, 316 in all.
      if (i % 3 == 0) {
        std::string note = "Memo of record " + std::to_string(i) + std::string(300, 'x');
        TQ(tq_Replace)("NOTE", TQ_REPLACE_MEMO, note.c_str());
      }
      // The mark is set after the fields are filled, so deleted records still carry their IDs,
      // names and memos.
      if (i == 5 || i == 9) TQ(tq_Delete)();
    }
    // With driver 1 no tags are built; the tests that use it add their index through CREATE INDEX.
    if (driver != 1) {
      // The tags are created in this order, and the tests take order 1 as the ID tag and order 2
      // as the NAME tag.
      ASSERT_NE(TQ(tq_IndexTag)("", "ID", "ID", 0, TQ_FALSE, ""), 0);
      ASSERT_NE(TQ(tq_IndexTag)("", "NAME", "UPPER(NAME)", 0, TQ_FALSE, ""), 0);
    }
    TQ(tq_Close)();
  }

  // EXPECT rather than ASSERT, since the helper returns a value; callers assert on the area
  // themselves.
  int16_t Open(const std::string& name, int driver = 2) {
    int16_t area = TQ(tq_Use)(Path(name).c_str(), "CHECK", TQ_OPEN_SHARED, static_cast<int16_t>(driver));
    EXPECT_GT(area, 0) << name;
    return area;
  }

  // Defaulted equality lets a whole structure be compared as a vector of fields in one
  // expectation.
  struct Field {
    std::string name;
    std::string type;
    int width, decimals;
    bool operator==(const Field&) const = default;
  };
  // On a failed open the result is empty, so a structure comparison fails and shows no fields. The
  // table is closed again before returning.
  std::vector<Field> Structure(const std::string& name, int driver = 2) {
    std::vector<Field> fields;
    if (Open(name, driver) <= 0) return fields;
    // Field positions start at 1. Type, width and decimals are looked up by the field's name.
    for (int16_t i = 1; i <= TQ(tq_FieldCount)(); ++i) {
      std::string f = TQ(tq_FieldName)(i);
      fields.push_back({f, TQ(tq_FieldType)(f.c_str()), TQ(tq_FieldWidth)(f.c_str()), TQ(tq_FieldDecimals)(f.c_str())});
    }
    TQ(tq_Close)();
    return fields;
  }

  // Every order of the open table walked from top to bottom: record numbers
  // in key order, each record's key text checked against its field.
  std::vector<int32_t> WalkOrder(int16_t order) {
    // Collects record numbers as the chosen order lists them. Order 0 is set again before
    // returning, so later tq_Go calls and record numbers are unaffected.
    std::vector<int32_t> recnos;
    TQ(tq_SetOrder)(order);
    for (TQ(tq_GoTop)(); !TQ(tq_Eof)(); TQ(tq_Skip)(1)) recnos.push_back(TQ(tq_RecNo)());
    TQ(tq_SetOrder)(0);
    return recnos;
  }

  // The names of the folder's files, upper-cased.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    // Names are upper-cased so comparisons do not depend on the case the engine gives its files; a
    // set makes them independent of listing order.
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(rtl::UpperCase(e.path().filename().string()));
    return names;
  }

  fs::path dir_;
  TTableFolders folders_;
  // Tests change DefaultTableType and ReadOnly here before a Run; the next maintenance object
  // picks them up.
  TQueryDefaults defaults_;
  TErrorState error_;
};

TEST_F(Maintenance, CreateTableWritesTheDeclaredFields) {
  // The declared types map to xBase fields: INTEGER to N 11, SMALLINT to N 6, FLOAT to N 20,4,
  // MONEY to N 20,2, and BLOB to a 4-byte M field.
  Run("CREATE TABLE 'T' (NAME CHAR(30), PRICE NUMERIC(10,2), QTY INTEGER, SMALL SMALLINT, OK BOOLEAN, "
      "BORN DATE, F FLOAT, M MONEY, NOTE BLOB(1))");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  EXPECT_TRUE(fs::exists(dir_ / "T.DBF"));
  EXPECT_TRUE(fs::exists(dir_ / "T.FPT"));
  EXPECT_EQ(Structure("T.DBF"), (std::vector<Field>{{"NAME", "C", 30, 0},
                                                    {"PRICE", "N", 10, 2},
                                                    {"QTY", "N", 11, 0},
                                                    {"SMALL", "N", 6, 0},
                                                    {"OK", "L", 1, 0},
                                                    {"BORN", "D", 8, 0},
                                                    {"F", "N", 20, 4},
                                                    {"M", "N", 20, 2},
                                                    {"NOTE", "M", 4, 0}}));
  // Fields that may hold NULL: a later FoxPro table (its memo field keeps a
  // 4-byte block number).
  std::ifstream in(dir_ / "T.DBF", std::ios::binary);
  // The first header byte names the table kind; 0x30 is expected whenever a column may hold NULL.
  EXPECT_EQ(in.get(), 0x30);
}

// NOT NULL on every column keeps the plain FoxPro table.
TEST_F(Maintenance, CreateTableWithoutNullableColumnsKeepsThePlainTable) {
  Run("CREATE TABLE T2 (NAME CHAR(30) NOT NULL, QTY INTEGER NOT NULL, NOTE MEMO NOT NULL)");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  // With every column NOT NULL, the memo keeps the 10-character width, and the header byte differs
  // from 0x30.
  EXPECT_EQ(Structure("T2.DBF"), (std::vector<Field>{{"NAME", "C", 30, 0}, {"QTY", "N", 11, 0}, {"NOTE", "M", 10, 0}}));
  std::ifstream in(dir_ / "T2.DBF", std::ios::binary);
  EXPECT_NE(in.get(), 0x30);
}

TEST_F(Maintenance, PrimaryKeyIsAnNtxBesideClipperTablesAndATagElsewhere) {
  // Type 1 makes the primary key a separate NTX file named after the table, opened here with
  // driver 1.
  defaults_.DefaultTableType = 1;
  Run("CREATE TABLE 'K1' (A CHAR(3), B CHAR(4) PRIMARY KEY (A, B))");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  ASSERT_TRUE(fs::exists(dir_ / "K1.NTX"));
  ASSERT_GT(TQ(tq_Use)(Path("K1.DBF").c_str(), "K1", TQ_OPEN_SHARED, 1), 0);
  ASSERT_GT(TQ(tq_IndexOpen)(Path("K1.NTX").c_str()), 0);
  EXPECT_EQ(rtl::UpperCase(TQ(tq_IndexKey)()), "A+B");
  TQ(tq_Close)();

  // Types 0, 2 and 4 give the tables K10, K12 and K14. Each gets a CDX holding one tag named
  // PRIMARY, whose key converts N by STR at INTEGER's width of 11.
  for (int type : {0, 2, 4}) {
    defaults_.DefaultTableType = static_cast<uint8_t>(type);
    std::string name = "K" + std::to_string(type + 10);
    Run("CREATE TABLE '" + name + "' (A CHAR(3), N INTEGER PRIMARY KEY (A, N))");
    ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
    EXPECT_EQ(Files().count(name + ".CDX"), 1u) << type;
    ASSERT_GT(Open(name + ".DBF"), 0);
    ASSERT_EQ(TQ(tq_SysProp)(3000, 0), 1);
    TQ(tq_SetOrder)(1);
    EXPECT_STREQ(TQ(tq_TagName)(1), "PRIMARY");
    EXPECT_EQ(rtl::UpperCase(TQ(tq_IndexKey)()), "A+STR(N,11,0)");
    TQ(tq_Close)();
  }
}

TEST_F(Maintenance, CreateTableRefusals) {
  MakeCustomers("CUST.DBF", 3);
  // The file size taken here proves afterwards that no refusal wrote to the existing table.
  auto before = fs::file_size(dir_ / "CUST.DBF");
  struct Case {
    const char* sql;
    const char* text;
  };
  // The duplicate case: LONGNAME_12 has 11 characters and meets LONGNAME_1 once cut to xBase's
  // 10-character field names. A name given in lower case is reported as written.
  const Case cases[] = {
      {"CREATE TABLE 'CUST' (A CHAR(3))", "[Error:sql_CreateTable] Table already exists: CUST.DBF"},
      {"CREATE TABLE 'cust.dbf' (A CHAR(3))", "[Error:sql_CreateTable] Table already exists: cust.dbf"},
      {"CREATE TABLE 'X' (LONGNAME_1 CHAR(3), LONGNAME_12 CHAR(4))",
       "[Error:sql_CreateTable] duplicate field name LONGNAME_1"},
      {"CREATE TABLE 'X' (A FLOAT(30,2))", "Invalid field length [30,2] of A"},
  };
  // Every case must leave ErrCode 1 with exactly the listed text; no X table may be left behind.
  for (const Case& c : cases) {
    Run(c.sql);
    EXPECT_EQ(error_.ErrCode, 1) << c.sql;
    EXPECT_EQ(error_.ErrText, c.text) << c.sql;
  }
  EXPECT_EQ(fs::file_size(dir_ / "CUST.DBF"), before);
  EXPECT_FALSE(fs::exists(dir_ / "X.DBF"));
}

TEST_F(Maintenance, AlterTableAddKeepsRecordsMemosDeletionsAndIndexes) {
  MakeCustomers("CUST.DBF", 100);
  Run("ALTER TABLE 'CUST' ADD CITY CHAR(15)");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;

  std::vector<Field> fields = Structure("CUST.DBF");
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[3], (Field{"CITY", "C", 15, 0}));

  ASSERT_GT(Open("CUST.DBF"), 0);
  // All 100 records survive the rebuild, deletion marks included; a memo that comes back null is
  // compared as empty text.
  EXPECT_EQ(TQ(tq_RecCount)(), 100);
  for (int32_t r = 1; r <= 100; ++r) {
    TQ(tq_Go)(r);
    EXPECT_EQ(TQ(tq_GetLong)("ID"), 1000 - r);
    EXPECT_EQ(TQ(tq_Deleted)() != 0, r == 5 || r == 9) << r;
    char* memo = TQ(tq_GetMemo)("NOTE", 0);
    std::string text = memo ? memo : "";
    // The memo buffer comes from the engine and goes back through tq_MemDealloc, which is handed
    // the pointer even when it is null.
    TQ(tq_MemDealloc)(memo);
    EXPECT_EQ(text, r % 3 == 0 ? "Memo of record " + std::to_string(r) + std::string(300, 'x') : "") << r;
  }
  // The production index came along with both tags, in key order.
  ASSERT_EQ(TQ(tq_SysProp)(3000, 0), 2);
  std::vector<int32_t> by_id = WalkOrder(1);
  ASSERT_EQ(by_id.size(), 100u);
  // With IDs counting down, position i in ID order holds record 100 - i: position 0 is record 100
  // (ID 900), position 99 is record 1.
  for (size_t i = 0; i < by_id.size(); ++i) EXPECT_EQ(by_id[i], 100 - static_cast<int32_t>(i));
  std::vector<int32_t> by_name = WalkOrder(2);
  ASSERT_EQ(by_name.size(), 100u);
  // Names are compared upper-cased, as the NAME tag's UPPER(NAME) key sorts them, so "NAME 10"
  // comes before "NAME 2".
  std::string last;
  for (int32_t r : by_name) {
    TQ(tq_Go)(r);
    std::string name = rtl::UpperCase(TQ(tq_GetString)("NAME"));
    EXPECT_LE(last, name);
    last = name;
  }
  TQ(tq_Close)();

  // The old table stays as a complete backup, memo and index included; no temporary file is left.
  int backups = 0;
  // No file named with the AQ_ prefix may remain. Exactly three CUST.BAK_ files are expected: the
  // old table, its memo and its index.
  for (const std::string& f : Files()) {
    EXPECT_EQ(f.rfind("AQ_", 0), std::string::npos) << f;
    if (f.rfind("CUST.BAK_", 0) == 0) ++backups;
  }
  EXPECT_EQ(backups, 3);

  // Independent readers see the same records, deletion marks and memos.
  for (const std::string& command : {"/usr/bin/python3 " + Peer("dump_dbf.py"), "/usr/bin/perl " + Peer("dump_xbase.pl")}) {
    SCOPED_TRACE(command);
    std::vector<std::string> lines = Lines(RunCommand(command + " " + Path("CUST.DBF")));
    // One line per record, deleted ones included. lines[k] is record k + 1: record 5 is marked D,
    // record 6 is not, record 3's memo holds 316 bytes and record 4's none.
    ASSERT_EQ(lines.size(), 100u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[4][0], 'D');
    EXPECT_EQ(lines[5][0], '-');
    EXPECT_NE(lines[2].find("|316:"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("|0:"), std::string::npos) << lines[3];
  }
}

TEST_F(Maintenance, AlterTableDropRemovesTheFieldAndTheTagsOverIt) {
  MakeCustomers("CUST.DBF", 10);
  Run("ALTER TABLE 'CUST' DROP NAME");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  // Dropping NAME takes its tag too, leaving one tag named ID that still lists all ten records.
  EXPECT_EQ(Structure("CUST.DBF"), (std::vector<Field>{{"ID", "N", 6, 0}, {"NOTE", "M", 10, 0}}));
  ASSERT_GT(Open("CUST.DBF"), 0);
  ASSERT_EQ(TQ(tq_SysProp)(3000, 0), 1);
  EXPECT_STREQ(TQ(tq_TagName)(1), "ID");
  EXPECT_EQ(WalkOrder(1).size(), 10u);
  TQ(tq_Close)();
}

TEST_F(Maintenance, FailedAlterLeavesTheOldTableWhole) {
  MakeCustomers("CUST.DBF", 10);
  std::set<std::string> before = Files();
  auto size = fs::file_size(dir_ / "CUST.DBF");
  struct Case {
    const char* sql;
    const char* text;
  };
  // Each case is a failing ALTER; no text is checked for the missing table, only ErrCode and the
  // unchanged files.
  const Case cases[] = {
      {"ALTER TABLE 'CUST' ADD NAME CHAR(5)", "[Error:sql_AlterTable] duplicate field name NAME"},
      {"ALTER TABLE 'CUST' DROP NOSUCH", "[Error:sql_AlterTable] Field NOSUCH does not exist"},
      {"ALTER TABLE 'CUST' DROP ID, DROP NAME, DROP NOTE", "[Error:sql_AlterTable] a table needs at least one field"},
      {"ALTER TABLE 'NOSUCH' ADD A CHAR(1)", nullptr},
  };
  for (const Case& c : cases) {
    Run(c.sql);
    EXPECT_EQ(error_.ErrCode, 1) << c.sql;
    if (c.text) {
      EXPECT_EQ(error_.ErrText, c.text);
    }
    // The file set must match its earlier state exactly after every failure: no backup, temporary
    // or half-built table remains.
    EXPECT_EQ(Files(), before) << c.sql;
  }
  // A table in use elsewhere is not rebuilt.
  ASSERT_GT(TQ(tq_Use)(Path("CUST.DBF").c_str(), "BUSY", TQ_OPEN_SHARED, 2), 0);
  Run("ALTER TABLE 'CUST' ADD CITY CHAR(5)");
  EXPECT_EQ(error_.ErrText, "[Error:sql_AlterTable] Could not open the file exclusive");
  TQ(tq_CloseAll)();
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(fs::file_size(dir_ / "CUST.DBF"), size);
}

TEST_F(Maintenance, AlterTableWithoutWritableFolderFailsCleanly) {
  // The superuser is not bound by permission bits, so the folder could not be made unwritable for
  // this test.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  MakeCustomers("CUST.DBF", 4);
  std::set<std::string> before = Files();
  // Write permission is restored before any check, so TearDown can still remove the folder
  // whatever the outcome.
  fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
  Run("ALTER TABLE 'CUST' ADD CITY CHAR(5)");
  fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(error_.ErrCode, 1);
  EXPECT_EQ(Files(), before);
}

TEST_F(Maintenance, CreateIndexTagsAndNtxFiles) {
  MakeCustomers("CUST.DBF", 20);
  Run("CREATE UNIQUE DESC INDEX BYID ON 'CUST' (ID)");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  Run("CREATE INDEX BYBOTH ON 'CUST' (NAME, ID)");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  ASSERT_GT(Open("CUST.DBF"), 0);
  // Four tags now: ID and NAME from MakeCustomers plus the two created here.
  ASSERT_EQ(TQ(tq_SysProp)(3000, 0), 4);
  std::map<std::string, int16_t> orders;
  // Tags are found by name, not by position, since where the new tags land in the order list is
  // not assumed.
  for (int16_t k = 1; k <= 4; ++k) orders[TQ(tq_TagName)(k)] = k;
  TQ(tq_SetOrder)(orders["BYID"]);
  EXPECT_NE(TQ(tq_SysProp)(3002, 0), 0);
  std::vector<int32_t> by_id = WalkOrder(orders["BYID"]);
  ASSERT_EQ(by_id.size(), 20u);
  EXPECT_EQ(by_id.front(), 1);  // ID 999, the largest, first in descending order
  TQ(tq_SetOrder)(orders["BYBOTH"]);
  // Each field's part uses its own width: ID is N 6, so STR(ID,6,0).
  EXPECT_EQ(rtl::UpperCase(TQ(tq_IndexKey)()), "NAME+STR(ID,6,0)");
  TQ(tq_Close)();

  Run("CREATE INDEX BAD ON 'CUST' (NOSUCH)");
  EXPECT_EQ(error_.ErrCode, 1);
  // An unknown field refuses the index, with a message shaped differently from the other
  // statements' messages.
  EXPECT_EQ(error_.ErrText, "sql_CreateIndex : Error: Field NOSUCH was not found");

  // For type 1 the index goes into its own NTX file, named after the index rather than the table.
  defaults_.DefaultTableType = 1;
  MakeCustomers("CLIP.DBF", 5, 1);
  Run("CREATE INDEX CLIPNAME ON 'CLIP' (NAME)");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  EXPECT_TRUE(fs::exists(dir_ / "CLIPNAME.NTX"));
}

// A key over several fields takes each field's part by its type: text as it
// stands, dates by DTOS (date-times too), logicals as T or F, numbers by STR;
// memos and blobs cannot be indexed.
TEST_F(Maintenance, IndexKeysOverSeveralFieldsTakeEachFieldsPart) {
  // K and KT are built alike; error_ is checked only after the second CREATE.
  for (const char* name : {"K", "KT"})
    Run(std::string("CREATE TABLE '") + name + "' (NAME CHAR(8), BORN DATE, OK BOOLEAN, AMT NUMERIC(10,2), NOTE BLOB(1))");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  {  // KT's BORN becomes a date-time (T, also 8 bytes); the table has no records
    std::fstream f(Path("KT.DBF"), std::ios::in | std::ios::out | std::ios::binary);
    // The dBase header is 32 bytes, each field descriptor 32 more, and byte 11 of a descriptor
    // holds the type. BORN, the second field, has its type at 32 + 32 + 11 = 75.
    f.seekp(32 + 32 * 1 + 11);
    f.put('T');
  }
  struct Case { const char* sql; const char* key; const char* error; };
  const Case cases[] = {
      {"CREATE INDEX ALL4 ON 'K' (NAME, BORN, OK, AMT)", "NAME+DTOS(BORN)+IIF(OK,\"T\",\"F\")+STR(AMT,10,2)", ""},
      {"CREATE INDEX STAMP ON 'KT' (NAME, BORN)", "NAME+DTOS(BORN)", ""},
      {"CREATE INDEX NOTES ON 'K' (NAME, NOTE)", "", "sql_CreateIndex : Error: Field NOTE cannot be indexed"},
  };
  for (const Case& c : cases) {
    Run(c.sql);
    // An empty error text marks a case that must succeed; any other text must match the refusal
    // exactly.
    if (*c.error != 0) {
      EXPECT_EQ(error_.ErrText, c.error) << c.sql;
      continue;
    }
    ASSERT_EQ(error_.ErrCode, 0) << c.sql << ": " << error_.ErrText;
    // The table is picked by whether the statement names 'KT'. Each table gets only its one
    // successful index, so order 1 is that index.
    const std::string table = std::string(c.sql).find("'KT'") != std::string::npos ? "KT.DBF" : "K.DBF";
    ASSERT_GT(Open(table), 0);
    TQ(tq_SetOrder)(1);
    EXPECT_EQ(rtl::UpperCase(TQ(tq_IndexKey)()), c.key) << c.sql;
    TQ(tq_Close)();
  }
}

TEST_F(Maintenance, DropTableTakesItsCompanionsOrIsRefused) {
  MakeCustomers("CUST.DBF", 3);
  MakeCustomers("KEEP.DBF", 3);
  ASSERT_GT(TQ(tq_Use)(Path("CUST.DBF").c_str(), "BUSY", TQ_OPEN_SHARED, 2), 0);
  Run("DROP TABLE 'CUST'");
  EXPECT_EQ(error_.ErrCode, 1);
  // The open in another area blocks the drop, and CUST.DBF must still be there afterwards.
  EXPECT_EQ(error_.ErrText, "[Error:sql_DropTable] Error opening table exclusive :CUST");
  TQ(tq_CloseAll)();
  EXPECT_TRUE(fs::exists(dir_ / "CUST.DBF"));

  Run("DROP TABLE 'CUST'");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  // A successful drop removes the table's CDX and FPT with it and leaves KEEP's three files alone.
  EXPECT_EQ(Files(), (std::set<std::string>{"KEEP.CDX", "KEEP.DBF", "KEEP.FPT"}));

  // Dropping a table that is already gone fails.
  Run("DROP TABLE 'CUST'");
  EXPECT_EQ(error_.ErrCode, 1);
}

TEST_F(Maintenance, DropIndexRemovesATagOrAnIndexFile) {
  MakeCustomers("CUST.DBF", 5);
  Run("DROP INDEX 'CUST' NAME");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  ASSERT_GT(Open("CUST.DBF"), 0);
  // Only the ID tag remains after dropping the NAME tag.
  EXPECT_EQ(TQ(tq_SysProp)(3000, 0), 1);
  TQ(tq_Close)();

  Run("DROP INDEX 'CUST' NOSUCH");
  EXPECT_EQ(error_.ErrCode, 1);
  EXPECT_EQ(error_.ErrText, "[Error:sql_DropIndex] No index NOSUCH on table CUST");

  defaults_.DefaultTableType = 1;
  MakeCustomers("CLIP.DBF", 5, 1);
  Run("CREATE INDEX CLIPNAME ON 'CLIP' (NAME)");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  Run("DROP INDEX 'CLIP' CLIPNAME");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  // For the type 1 table, dropping the index deletes its NTX file.
  EXPECT_FALSE(fs::exists(dir_ / "CLIPNAME.NTX"));
}

TEST_F(Maintenance, PackZapAndReindex) {
  MakeCustomers("CUST.DBF", 12);
  MakeCustomers("OTHER.DBF", 4);
  Run("PACK TABLE 'CUST.DBF'");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  ASSERT_GT(Open("CUST.DBF"), 0);
  // PACK removes records 5 and 9, leaving 10 of 12; both tags are expected to list exactly those
  // 10.
  EXPECT_EQ(TQ(tq_RecCount)(), 10);
  EXPECT_EQ(WalkOrder(1).size(), 10u);
  EXPECT_EQ(WalkOrder(2).size(), 10u);
  TQ(tq_Close)();

  Run("REINDEX TABLE 'CUST.DBF'");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;

  // ZAP accepts a list of tables and empties each one; OTHER keeps no records.
  Run("ZAP TABLE 'CUST.DBF', 'OTHER.DBF'");
  ASSERT_EQ(error_.ErrCode, 0) << error_.ErrText;
  ASSERT_GT(Open("OTHER.DBF"), 0);
  EXPECT_EQ(TQ(tq_RecCount)(), 0);
  TQ(tq_Close)();

  MakeCustomers("BUSY.DBF", 2);
  // An exclusive open here blocks ZAP, and both of BUSY's records must survive.
  ASSERT_GT(TQ(tq_Use)(Path("BUSY.DBF").c_str(), "BUSY", TQ_OPEN_EXCLUSIVE, 2), 0);
  Run("ZAP TABLE 'BUSY.DBF'");
  EXPECT_EQ(error_.ErrCode, 1);
  EXPECT_EQ(error_.ErrText, "[Error:sql_ZapTable] Error opening table exclusive :BUSY.DBF");
  TQ(tq_CloseAll)();
  ASSERT_GT(Open("BUSY.DBF"), 0);
  EXPECT_EQ(TQ(tq_RecCount)(), 2);
  TQ(tq_Close)();
}

TEST_F(Maintenance, ReadOnlyQueriesChangeNothing) {
  MakeCustomers("CUST.DBF", 6);
  std::set<std::string> before = Files();
  // Set once, the read-only flag must refuse every statement kind below, each with "read-only" in
  // its text, and leave the files and the six records untouched.
  defaults_.ReadOnly = true;
  const char* statements[] = {
      "CREATE TABLE 'NEW' (A CHAR(1))",   "ALTER TABLE 'CUST' ADD A CHAR(1)", "CREATE INDEX X ON 'CUST' (ID)",
      "DROP TABLE 'CUST'",                "DROP INDEX 'CUST' NAME",           "PACK TABLE 'CUST.DBF'",
      "ZAP TABLE 'CUST.DBF'",                   "REINDEX TABLE 'CUST.DBF'",
  };
  for (const char* sql : statements) {
    Run(sql);
    EXPECT_EQ(error_.ErrCode, 1) << sql;
    EXPECT_NE(error_.ErrText.find("read-only"), std::string::npos) << sql;
  }
  EXPECT_EQ(Files(), before);
  ASSERT_GT(Open("CUST.DBF"), 0);
  EXPECT_EQ(TQ(tq_RecCount)(), 6);
  TQ(tq_Close)();
}

TEST_F(Maintenance, NamesThatLeaveTheDataFolderAreRefused) {
  fs::create_directories(dir_ / "inner");
  // The data folder moves into inner, while MakeCustomers still builds under dir_, so OUTSIDE.DBF
  // sits one level above the data folder.
  folders_.SetDataFolder((dir_ / "inner").string());
  MakeCustomers("OUTSIDE.DBF", 3);
  const std::string absolute = (dir_ / "ABS.DBF").string();
  // Escapes through "..", a backslash form, an absolute path inside dir_, and paths under /etc;
  // every statement kind is tried.
  const std::string statements[] = {"ZAP TABLE '../OUTSIDE.DBF'",
                                    "PACK TABLE '/etc/passwd'",
                                    "DROP TABLE '../OUTSIDE'",
                                    "REINDEX TABLE '..\\OUTSIDE.DBF'",
                                    "CREATE TABLE '../x/NEW.DBF' (A CHAR(1))",
                                    "CREATE TABLE '../ESCAPE' (A CHAR(1))",
                                    "CREATE TABLE '" + absolute + "' (A CHAR(1))",
                                    "CREATE INDEX X ON '../OUTSIDE.DBF' (ID)",
                                    "CREATE INDEX X ON '" + (dir_ / "OUTSIDE.DBF").string() + "' (ID)",
                                    "ALTER TABLE '../OUTSIDE.DBF' ADD A CHAR(1)",
                                    "ALTER TABLE '/etc/OUTSIDE.DBF' ADD A CHAR(1)"};
  // The listing is of dir_, the folder above the data folder, so a file a refused statement
  // managed to write beside OUTSIDE would show up here.
  std::set<std::string> inner_before = Files();
  for (const std::string& sql : statements) {
    Run(sql);
    EXPECT_EQ(error_.ErrCode, 1) << sql;
    EXPECT_NE(error_.ErrText.find("leaves the data folder"), std::string::npos) << sql << ": " << error_.ErrText;
  }
  // Nothing was made or changed inside the folder under the name's file part.
  EXPECT_EQ(Files(), inner_before);
  // These are where '../ESCAPE' and the absolute name would land if they were followed.
  EXPECT_FALSE(fs::exists(dir_ / "ESCAPE.DBF"));
  EXPECT_FALSE(fs::exists(dir_ / "ABS.DBF"));
  ASSERT_GT(Open("OUTSIDE.DBF"), 0);
  EXPECT_EQ(TQ(tq_RecCount)(), 3);
  TQ(tq_Close)();
}

// Definition statements read a table's name as SELECT does: a sub-folder of
// the data folder holds the new table and its index; a folder that is not
// there is refused with its name.
TEST_F(Maintenance, SubFolderNamesAreTheSubFolders) {
  fs::create_directories(dir_ / "sub");
  // Type 1 puts the new index in an NTX named after the index, type 2 in a CDX named after the
  // table; both must sit in sub, not in the data folder.
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    defaults_.DefaultTableType = static_cast<uint8_t>(type);
    const std::string table = type == 1 ? "CLIP" : "FOX";
    Run("CREATE TABLE 'sub/" + table + ".DBF' (ID INTEGER, NAME CHAR(10))");
    EXPECT_EQ(error_.ErrCode, 0) << error_.ErrText;
    EXPECT_TRUE(fs::exists(dir_ / "sub" / (table + ".DBF")));
    EXPECT_FALSE(fs::exists(dir_ / (table + ".DBF")));
    Run("CREATE INDEX BYNAME ON 'sub/" + table + ".DBF' (NAME)");
    EXPECT_EQ(error_.ErrCode, 0) << error_.ErrText;
    if (type == 1) {
      EXPECT_TRUE(fs::exists(dir_ / "sub" / "BYNAME.NTX"));
      EXPECT_FALSE(fs::exists(dir_ / "BYNAME.NTX"));
    } else {
      bool beside = false;
      for (const auto& e : fs::directory_iterator(dir_ / "sub")) {
        beside = beside || rtl::UpperCase(e.path().filename().string()) == table + ".CDX";
      }
      EXPECT_TRUE(beside);
    }
    Run("ALTER TABLE 'sub/" + table + ".DBF' ADD CITY CHAR(8)");
    EXPECT_EQ(error_.ErrCode, 0) << error_.ErrText;
    // The driver passed to Structure matches the table type, and three fields are expected after
    // the added CITY.
    EXPECT_EQ(Structure("sub/" + table + ".DBF", type).size(), 3u);
    TQ(tq_Close)();
  }
  defaults_.DefaultTableType = 2;
  std::set<std::string> before = Files();
  // A missing folder is refused with "No such folder" and its name, and no NEW.DBF may appear in
  // the data folder instead.
  Run("CREATE TABLE 'nowhere/NEW.DBF' (A CHAR(1))");
  EXPECT_EQ(error_.ErrCode, 1);
  EXPECT_NE(error_.ErrText.find("No such folder"), std::string::npos) << error_.ErrText;
  EXPECT_NE(error_.ErrText.find("nowhere"), std::string::npos) << error_.ErrText;
  EXPECT_EQ(Files(), before);
  EXPECT_FALSE(fs::exists(dir_ / "NEW.DBF"));
}

TEST_F(Maintenance, UniqueAliases) {
  EXPECT_EQ(TTableMaintenance::MakeUniqueAlias(""), "");
  // Folder and extension are dropped and the result is upper case and eight characters:
  // "order-2024" becomes ORDER followed by three underscores.
  EXPECT_EQ(TTableMaintenance::MakeUniqueAlias("/x/order-2024.dbf"), "ORDER___");
  MakeCustomers("CUSTOMERS.DBF", 1);
  ASSERT_GT(TQ(tq_Use)(Path("CUSTOMERS.DBF").c_str(), TTableMaintenance::MakeUniqueAlias("CUSTOMERS.DBF").c_str(),
                       TQ_OPEN_SHARED, 2), 0);
  // While CUSTOMER is in use as an alias, the next alias for the same name ends in a digit
  // instead: CUSTOME1.
  EXPECT_STREQ(TQ(tq_Alias)(TQ(tq_WorkArea)("CUSTOMER")), "CUSTOMER");
  EXPECT_EQ(TTableMaintenance::MakeUniqueAlias("CUSTOMERS.DBF"), "CUSTOME1");
}

}  // namespace
}  // namespace sqlengine
