// The tables statements read and write through the library, as its callers
// see them: what INSERT, UPDATE and DELETE write (memos included) reads the
// same in independent xBase readers; later FoxPro tables keep their null
// flags, V values and autoincrement numbers; OEM translation both ways; each
// prepared query under its own SET DELETED however the queries interleave;
// a record another program holds refuses the UPDATE that needs it.
#include <gtest/gtest.h>

#include <fstream>

#include <array>
#include <cstdio>
#include <memory>

#include "dataset/field.h"
#include "library_fixture.h"
#include "rtl/strings.h"
#include "tableaccess/zorvan_query.h"

namespace sqlengine::testing {
namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Peer(const char* script) {
  return std::string(TABULIX_SOURCE_DIR) + "/engine/tests/integration/peers/" + script;
}

class StatementTables : public ::testing::Test {
 protected:
  void SetUp() override {
    tableaccess::SetSqlLibraryPath(LibraryPath());
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    query_.SetDatabaseName(folder_.Path());
  }
  void TearDown() override { query_.Close(); }

  static void Exec(tableaccess::TZorvanQuery& query, const std::string& sql) {
    query.Close();
    query.SetSQLText(sql);
    query.ExecSQL();
  }
  void Exec(const std::string& sql) { Exec(query_, sql); }
  // The column's values of the statement's rows ("<null>" for no value).
  static std::vector<std::string> Column(tableaccess::TZorvanQuery& query, const std::string& sql,
                                         const std::string& name) {
    query.Close();
    query.SetSQLText(sql);
    query.Open();
    std::vector<std::string> values;
    for (query.First(); !query.Eof(); query.Next()) {
      db::TField* f = query.FieldByName(name);
      values.push_back(f->IsNull() ? "<null>" : rtl::TrimRight(f->AsString()));
    }
    query.Close();
    return values;
  }
  std::vector<std::string> Column(const std::string& sql, const std::string& name) {
    return Column(query_, sql, name);
  }

  TScratchFolder folder_;
  tableaccess::TZorvanQuery query_;
};

TEST_F(StatementTables, WritesReadAlikeInIndependentReaders) {
  WriteCustomers(folder_.Path(), 6);
  Exec("INSERT INTO CUST (ID, NAME, CITY, AMOUNT, BORN, NOTE) "
       "VALUES (7, 'Seventh', 'Lyon', 12.25, #03/04/2001#, 'a new memo')");
  Exec("UPDATE CUST SET AMOUNT = -3.5, NOTE = 'changed memo' WHERE ID = 2");
  Exec("UPDATE CUST SET NOTE = '' WHERE ID = 3");
  Exec("DELETE FROM CUST WHERE ID = 5");
  EXPECT_EQ(Column("SELECT NOTE FROM CUST WHERE ID IN (1, 2, 3, 7) ORDER BY ID", "NOTE"),
            (std::vector<std::string>{"note 1", "changed memo", "<null>", "a new memo"}));

  // "-|ID|NAME|CITY|AMOUNT|BORN|NOTE" as both readers write a record.
  auto memo = [](const std::string& text) {
    std::string out = RunCommand("printf '%s' '" + text + "' | md5sum");
    return std::to_string(text.size()) + ":" + out.substr(0, 32);
  };
  for (const std::string& command :
       {"/usr/bin/python3 " + Peer("dump_dbf.py"), "/usr/bin/perl " + Peer("dump_xbase.pl")}) {
    SCOPED_TRACE(command);
    std::vector<std::string> lines = Lines(RunCommand(command + " " + folder_.Path() + "CUST.DBF"));
    ASSERT_EQ(lines.size(), 7u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[1].substr(0, 2), "-|");
    EXPECT_NE(lines[1].find("|-3.50|"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(memo("changed memo")), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("|0:"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[4][0], 'D') << lines[4];
    EXPECT_EQ(lines[6][0], '-') << lines[6];
    EXPECT_NE(lines[6].find("Seventh|Lyon|12.25|"), std::string::npos) << lines[6];
    EXPECT_NE(lines[6].find(memo("a new memo")), std::string::npos) << lines[6];
  }
}

// A later FoxPro table: an autoincrement I field numbers the rows INSERT
// adds, a nullable field written without a value reads as null (its bit in
// the hidden null flags), a V field keeps the length of its value.
TEST_F(StatementTables, LaterFoxProTablesKeepNullFlagsVarLengthsAndAutoincrement) {
  const std::string path = folder_.Path() + "LATER.DBF";
  ASSERT_GT(TQX(tq_CreateNew)(path.c_str(), "LATER", 2, 4), 0);
  TQX(tq_CreateFieldFlags)("ID", "I", 4, 0, 0x0C);
  TQX(tq_CreateFieldFlags)("NAME", "V", 12, 0, 0x02);
  TQX(tq_CreateFieldFlags)("QTY", "N", 6, 0, 0x02);
  TQX(tq_CreateFieldFlags)("NOTE", "M", 10, 0, 0x02);
  ASSERT_NE(TQX(tq_CreateExec)(), 0);
  TQX(tq_Close)();

  Exec("INSERT INTO LATER (NAME, QTY, NOTE) VALUES ('ab ', 5, 'first')");
  Exec("INSERT INTO LATER (NAME) VALUES ('twelve chars')");
  Exec("INSERT INTO LATER (QTY) VALUES (7)");
  EXPECT_EQ(Column("SELECT ID FROM LATER ORDER BY ID", "ID"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column("SELECT QTY FROM LATER ORDER BY ID", "QTY"), (std::vector<std::string>{"5", "<null>", "7"}));
  EXPECT_EQ(Column("SELECT NAME FROM LATER WHERE ID <= 2 ORDER BY ID", "NAME"),
            (std::vector<std::string>{"ab", "twelve chars"}));
  EXPECT_EQ(Column("SELECT ID FROM LATER WHERE QTY IS NULL", "ID"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(Column("SELECT NOTE FROM LATER WHERE ID = 1", "NOTE"), (std::vector<std::string>{"first"}));

  // A value that is null (arithmetic over no value) goes into the null flags.
  Exec("UPDATE LATER SET QTY = QTY * 1, NAME = 'x' WHERE ID = 2");
  Exec("UPDATE LATER SET QTY = 9 WHERE ID = 3");
  EXPECT_EQ(Column("SELECT QTY FROM LATER ORDER BY ID", "QTY"), (std::vector<std::string>{"5", "<null>", "9"}));
  EXPECT_EQ(Column("SELECT NAME FROM LATER WHERE ID = 2", "NAME"), (std::vector<std::string>{"x"}));

  // NULL written as a value sets the null flag too, in SET and in VALUES.
  Exec("INSERT INTO LATER (NAME, QTY) VALUES ('four', NULL)");
  Exec("UPDATE LATER SET QTY = NULL, NAME = NULL WHERE ID = 4");
  Exec("INSERT INTO LATER (NAME, QTY) VALUES ('five', 6)");
  Exec("UPDATE LATER SET QTY = CASE WHEN ID = 5 THEN NULL ELSE QTY END WHERE ID = 5");
  EXPECT_EQ(Column("SELECT ID FROM LATER WHERE QTY IS NULL ORDER BY ID", "ID"),
            (std::vector<std::string>{"2", "4", "5"}));
  EXPECT_EQ(Column("SELECT ID FROM LATER WHERE NAME IS NULL", "ID"), (std::vector<std::string>{"4"}));
  EXPECT_EQ(Column("SELECT ID FROM LATER WHERE QTY = NULL", "ID"), (std::vector<std::string>{}));

  // The engine reads the same: the V value's own length, the null flags.
  ASSERT_GT(TQX(tq_Use)(path.c_str(), "CHECK", TQ_OPEN_SHARED, 2), 0);
  auto no_value = [](const char* field) {
    TQ_SHORT null_bit = -1, length_bit = -1;
    const TQ_SHORT flags_at = TQX(tq_FieldNullBits)(field, &null_bit, &length_bit);
    std::string record(static_cast<size_t>(TQX(tq_RecSize)()), ' ');
    TQX(tq_GetRecord)(record.data());
    if (flags_at < 1 || null_bit < 0) return false;
    return ((static_cast<unsigned char>(record[static_cast<size_t>(flags_at - 1 + null_bit / 8)]) >> (null_bit % 8)) & 1) != 0;
  };
  TQX(tq_Go)(1);
  EXPECT_FALSE(no_value("QTY"));
  EXPECT_FALSE(no_value("NAME"));
  TQX(tq_Go)(2);
  EXPECT_TRUE(no_value("QTY"));
  EXPECT_EQ(std::string(TQX(tq_GetString)("NAME")).substr(0, 1), "x");
  TQX(tq_Go)(3);
  EXPECT_FALSE(no_value("QTY"));
  EXPECT_EQ(TQX(tq_EvalNumeric)("ID"), 3);
  TQX(tq_Go)(4);
  EXPECT_TRUE(no_value("QTY"));
  EXPECT_TRUE(no_value("NAME"));
  TQX(tq_Go)(5);
  EXPECT_TRUE(no_value("QTY"));
  EXPECT_FALSE(no_value("NAME"));
  TQX(tq_Close)();
}

// CREATE TABLE (an unquoted name, a MEMO column): a column may hold NULL
// unless NOT NULL says so, and the table keeps null flags (a later FoxPro
// table), so that NULL written stays NULL in every type, text and memo too.
TEST_F(StatementTables, CreatedTablesKeepNullInEveryType) {
  Exec("CREATE TABLE NULLS (NAME CHAR(10), QTY INTEGER NULL, PRICE FLOAT(8,2), ADAY DATE, OK BOOLEAN, "
       "NOTE MEMO, K INTEGER NOT NULL)");
  Exec("INSERT INTO NULLS (NAME, QTY, PRICE, ADAY, OK, NOTE, K) VALUES (NULL, NULL, NULL, NULL, NULL, NULL, 1)");
  Exec("INSERT INTO NULLS VALUES ('b', 0, 2.5, #01/02/2003#, TRUE, 'memo', 2)");
  Exec("INSERT INTO NULLS (K, NAME, QTY) SELECT K + 10, NAME, QTY FROM NULLS WHERE K = 1");
  for (const char* field : {"NAME", "QTY", "PRICE", "ADAY", "OK", "NOTE"}) {
    std::vector<std::string> values = Column(std::string("SELECT ") + field + " FROM NULLS ORDER BY K", field);
    ASSERT_EQ(values.size(), 3u) << field;
    EXPECT_EQ(values[0], "<null>") << field;
    EXPECT_NE(values[1], "<null>") << field;
  }
  EXPECT_EQ(Column("SELECT NAME, QTY FROM NULLS ORDER BY K", "NAME")[2], "<null>");
  EXPECT_EQ(Column("SELECT NAME, QTY FROM NULLS ORDER BY K", "QTY")[2], "<null>");
  EXPECT_EQ(Column("SELECT QTY FROM NULLS WHERE K = 2", "QTY"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Column("SELECT K FROM NULLS WHERE NAME IS NULL ORDER BY K", "K"), (std::vector<std::string>{"1", "11"}));
  // A field the INSERT does not name is NULL too.
  EXPECT_EQ(Column("SELECT K FROM NULLS WHERE QTY IS NULL AND PRICE IS NULL ORDER BY K", "K"),
            (std::vector<std::string>{"1", "11"}));
  // The file is a later FoxPro table.
  FILE* f = std::fopen((folder_.Path() + "NULLS.DBF").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 0x30);
  std::fclose(f);
}

// With OEM translation the table's bytes are DOS code page 437 and the
// statement's texts the program's: both ways, in conditions too.
TEST_F(StatementTables, OemTranslationReadsAndWritesTheTablesCodePage) {
  WriteCustomers(folder_.Path(), 2);
  const std::string path = folder_.Path() + "CUST.DBF";
  {
    // Unmarked: the translation is for tables whose header names no code page.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(29);
    f.put('\0');
  }
  ASSERT_GT(TQX(tq_Use)(path.c_str(), "RAWCUST", TQ_OPEN_SHARED, 2), 0);
  TQX(tq_Go)(1);
  TQX(tq_Replace)("NAME", TQ_REPLACE_STRING, "M\x81ller");  // u-umlaut in code page 437
  TQX(tq_Close)();
  const std::string oem = "[*TABLENAME: CUST.DBF, ALIAS: C, OEMTRANSLATE: TRUE*]";
  EXPECT_EQ(Column("SELECT NAME FROM C " + oem + " WHERE ID = 1", "NAME"),
            (std::vector<std::string>{"M\xFCller"}));
  EXPECT_EQ(Column("SELECT NAME FROM CUST WHERE ID = 1", "NAME"), (std::vector<std::string>{"M\x81ller"}));
  EXPECT_EQ(Column("SELECT ID FROM C " + oem + " WHERE NAME = 'M\xFCller'", "ID"), (std::vector<std::string>{"1"}));

  Exec("UPDATE C " + oem + " SET NAME = 'Gr\xFC\xDF' WHERE ID = 2");
  ASSERT_GT(TQX(tq_Use)(path.c_str(), "RAWCUST", TQ_OPEN_SHARED, 2), 0);
  TQX(tq_Go)(2);
  EXPECT_EQ(rtl::TrimRight(TQX(tq_GetString)("NAME")), "Gr\x81\xE1");
  TQX(tq_Close)();
}

// Two prepared queries, one hiding deleted records and one showing them:
// each reads under its own setting, whichever prepared or ran first.
TEST_F(StatementTables, EachQueryReadsUnderItsOwnSetDeleted) {
  WriteCustomers(folder_.Path(), 12);
  const std::string path = folder_.Path() + "CUST.DBF";
  ASSERT_GT(TQX(tq_Use)(path.c_str(), "MARK", TQ_OPEN_SHARED, 2), 0);
  for (int32_t r : {2, 4, 6}) {
    TQX(tq_Go)(r);
    TQX(tq_Delete)();
  }
  TQX(tq_Close)();
  tableaccess::TZorvanQuery hiding, showing;
  hiding.SetDatabaseName(folder_.Path());
  hiding.SetSetDeleted(true);
  showing.SetDatabaseName(folder_.Path());
  showing.SetSetDeleted(false);
  auto count = [](tableaccess::TZorvanQuery& query) {
    return Column(query, "SELECT COUNT(*) AS N FROM CUST", "N");
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(count(hiding), (std::vector<std::string>{"9"}));
    EXPECT_EQ(count(showing), (std::vector<std::string>{"12"}));
    EXPECT_EQ(Column(showing, "SELECT ID FROM CUST WHERE ID BETWEEN 3 AND 5", "ID"),
              (std::vector<std::string>{"3", "4", "5"}));
    EXPECT_EQ(Column(hiding, "SELECT ID FROM CUST WHERE ID BETWEEN 3 AND 5", "ID"),
              (std::vector<std::string>{"3", "5"}));
  }
  // Both open at once, each opened while the other's tables are open.
  hiding.SetSQLText("SELECT ID FROM CUST");
  hiding.Open();
  showing.SetSQLText("SELECT ID FROM CUST");
  showing.Open();
  tableaccess::TZorvanQuery hiding_too;
  hiding_too.SetDatabaseName(folder_.Path());
  hiding_too.SetSetDeleted(true);
  hiding_too.SetSQLText("SELECT ID FROM CUST");
  hiding_too.Open();
  EXPECT_EQ(hiding.RecordCount(), 9);
  EXPECT_EQ(showing.RecordCount(), 12);
  EXPECT_EQ(hiding_too.RecordCount(), 9);
  hiding_too.Close();
  showing.Close();
  hiding.Close();
}

// A record another program has locked: the UPDATE that needs it is refused
// with the lock's message and writes nothing; records it does not touch
// change as asked.
TEST_F(StatementTables, ARecordLockedElsewhereRefusesTheUpdate) {
  WriteCustomers(folder_.Path(), 4);
  const std::string path = folder_.Path() + "CUST.DBF";
  ASSERT_GT(TQX(tq_Use)(path.c_str(), "HOLDER", TQ_OPEN_SHARED, 2), 0);
  ASSERT_EQ(TQX(tq_Rlock)(3), TQ_TRUE);
  EXPECT_THROW(Exec("UPDATE CUST SET CITY = 'Nowhere' WHERE ID = 3"), std::exception);
  Exec("UPDATE CUST SET CITY = 'Riga' WHERE ID = 4");
  TQX(tq_Unlock)(3);
  TQX(tq_Close)();
  EXPECT_EQ(Column("SELECT CITY FROM CUST WHERE ID >= 3 ORDER BY ID", "CITY"),
            (std::vector<std::string>{"Oslo", "Riga"}));
}

// The library holds one copy of the table layer's state: its statements'
// table, not the table dataset or the environment the program links.
TEST(LibraryContents, TheLibraryLinksTheStatementsTableNotTheTableDataset) {
  const std::string symbols = RunCommand("nm -C --defined-only " + LibraryPath());
  ASSERT_NE(symbols.find("TStatementDbf::"), std::string::npos) << symbols.substr(0, 200);
  for (const char* absent : {"TZorvanTable::", "TZorvanEnv::", "TZorvanDatabase::", "TZorvanConnection::"}) {
    EXPECT_EQ(symbols.find(absent), std::string::npos) << absent;
  }
}

}  // namespace
}  // namespace sqlengine::testing
