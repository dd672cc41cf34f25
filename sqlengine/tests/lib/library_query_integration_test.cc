// The SQL dataset TZorvanQuery driven end to end over the real library:
// definition and maintenance statements, queries with their rows and blobs,
// files that stay consistent (reopened and walked in every order), and the
// query's engine settings kept apart from the main program's table.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "dataset/field.h"
#include "library_fixture.h"
#include "rtl/codepage.h"
#include "rtl/strings.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_query.h"
#include "tableaccess/zorvan_table.h"

namespace sqlengine::testing {
namespace {

class QueryEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    tableaccess::SetSqlLibraryPath(LibraryPath());
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    query_.SetDatabaseName(folder_.Path());
  }
  void TearDown() override { query_.Close(); }

  void Exec(const std::string& sql) {
    query_.SetSQLText(sql);
    query_.ExecSQL();
  }
  void Open(const std::string& sql) {
    query_.Close();
    query_.SetSQLText(sql);
    query_.Open();
  }
  std::vector<std::string> Column(const std::string& name) {
    std::vector<std::string> values;
    for (query_.First(); !query_.Eof(); query_.Next()) values.push_back(rtl::TrimRight(query_.FieldByName(name)->AsString()));
    return values;
  }

  // Opens a table through the table layer, walks every order and checks that
  // each visits every record once, in key order.
  void CheckEveryOrder(const std::string& file, int expected_records) {
    tableaccess::TZorvanTable table;
    table.SetDatabaseName(folder_.Path());
    table.SetTableName(file);
    table.Open();
    int orders = table.SysProp(tableaccess::kSysPropOrderCount, 0);
    for (int k = 0; k <= orders; ++k) {
      SCOPED_TRACE("order " + std::to_string(k));
      table.SetOrder(k);
      bool descending = k > 0 && table.SysProp(tableaccess::kSysPropOrderDescending, 0) != 0;
      std::set<int32_t> seen;
      std::string last_key;
      for (table.First(); !table.Eof(); table.Next()) {
        EXPECT_TRUE(seen.insert(table.RecNo()).second);
        if (k > 0) {
          std::string key = table.EvalString(table.IndexKey());
          if (!last_key.empty()) {
            if (descending) EXPECT_GE(last_key, key);
            else EXPECT_LE(last_key, key);
          }
          last_key = key;
        }
      }
      EXPECT_EQ(static_cast<int>(seen.size()), expected_records);
    }
    table.Close();
  }

  TScratchFolder folder_;
  tableaccess::TZorvanQuery query_;
};

TEST_F(QueryEndToEnd, DefinitionStatementsBuildTablesThatStayConsistent) {
  Exec("CREATE TABLE 'ITEMS' (CODE CHAR(6), NAME CHAR(20), PRICE NUMERIC(8,2), BOUGHT DATE, NOTE BLOB(1) "
       "PRIMARY KEY (CODE))");
  for (int i = 1; i <= 30; ++i) {
    Exec("INSERT INTO ITEMS (CODE, NAME, PRICE, NOTE) VALUES ('C" + std::to_string(100 + i) + "', 'Item " +
         std::to_string(31 - i) + "', " + std::to_string(i) + ".25, 'memo " + std::to_string(i) + "')");
  }
  Exec("CREATE INDEX BYNAME ON 'ITEMS' (NAME)");
  Exec("CREATE DESC INDEX BYPRICE ON 'ITEMS' (PRICE)");
  Exec("ALTER TABLE 'ITEMS' ADD QTY INTEGER");
  Exec("ALTER TABLE 'ITEMS' DROP BOUGHT");
  CheckEveryOrder("ITEMS.DBF", 30);

  Open("SELECT CODE, NAME, NOTE, QTY FROM ITEMS WHERE PRICE > 28.5 ORDER BY CODE");
  EXPECT_EQ(query_.RecordCount(), 2);
  EXPECT_EQ(Column("CODE"), (std::vector<std::string>{"C129", "C130"}));
  query_.First();
  EXPECT_EQ(query_.FieldByName("NOTE")->AsString(), "memo 29");

  Exec("DELETE FROM ITEMS WHERE PRICE < 11");
  Exec("PACK TABLE 'ITEMS.DBF'");
  CheckEveryOrder("ITEMS.DBF", 20);
  Exec("REINDEX TABLE 'ITEMS.DBF'");
  CheckEveryOrder("ITEMS.DBF", 20);
  Exec("ZAP TABLE 'ITEMS.DBF'");
  CheckEveryOrder("ITEMS.DBF", 0);
  Exec("DROP TABLE 'ITEMS'");
  EXPECT_FALSE(fs::exists(folder_.Path() + "ITEMS.DBF"));
}

// Statements one after the other over one table: each sees the rows and the
// index as another handle left them between the statements, and a table
// changed in its structure or dropped by a statement is read afresh (or not
// at all) by the next.
TEST_F(QueryEndToEnd, EachStatementSeesTheTableAsTheStatementOrHandleBeforeItLeftIt) {
  Exec("CREATE TABLE 'PARTS' (ID INTEGER, NAME CHAR(10))");
  for (int i = 1; i <= 3; ++i) {
    Exec("INSERT INTO PARTS (ID, NAME) VALUES (" + std::to_string(i) + ", 'p" + std::to_string(i) + "')");
  }
  Exec("CREATE INDEX BYID ON 'PARTS' (ID)");
  Open("SELECT NAME FROM PARTS WHERE ID = 2");
  EXPECT_EQ(Column("NAME"), (std::vector<std::string>{"p2"}));
  query_.Close();

  // Another handle moves record 2 to another key and appends one with key 2.
  {
    tableaccess::TZorvanTable other;
    other.SetDatabaseName(folder_.Path());
    other.SetTableName("PARTS.DBF");
    other.Open();
    other.SetRecNo(2);
    other.Edit();
    other.FieldByName("ID")->SetAsInteger(20);
    other.Post();
    other.Append();
    other.FieldByName("ID")->SetAsInteger(2);
    other.FieldByName("NAME")->SetAsString("other");
    other.Post();
    other.Close();
  }
  struct Case {
    const char* sql;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"SELECT NAME FROM PARTS WHERE ID = 2", {"other"}},
      {"SELECT NAME FROM PARTS WHERE ID = 20", {"p2"}},
      {"SELECT NAME FROM PARTS WHERE ID >= 2 ORDER BY ID", {"other", "p3", "p2"}},
      {"SELECT NAME FROM PARTS ORDER BY NAME", {"other", "p1", "p2", "p3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Open(c.sql);
    EXPECT_EQ(Column("NAME"), c.names);
  }
  query_.Close();
  CheckEveryOrder("PARTS.DBF", 4);

  Exec("ALTER TABLE 'PARTS' ADD QTY INTEGER");
  Exec("UPDATE PARTS SET QTY = ID * 10");
  Open("SELECT QTY FROM PARTS WHERE ID = 20");
  EXPECT_EQ(Column("QTY"), (std::vector<std::string>{"200"}));
  query_.Close();
  Exec("DROP TABLE 'PARTS'");
  EXPECT_FALSE(fs::exists(folder_.Path() + "PARTS.DBF"));
  query_.SetSQLText("SELECT NAME FROM PARTS");
  EXPECT_ANY_THROW(query_.Open());
  query_.Close();
  Exec("CREATE TABLE 'PARTS' (ID INTEGER, NAME CHAR(10))");
  Open("SELECT NAME FROM PARTS");
  EXPECT_TRUE(query_.Eof());
}

// A table named without its extension is found under ".dbf", ".DBF" or any
// other letter case of it.
TEST_F(QueryEndToEnd, TablesAreFoundUnderEverySpellingOfTheirExtension) {
  for (const std::string file : {"lower.dbf", "upper.DBF", "mixed.dBf"}) {
    SCOPED_TRACE(file);
    const std::string stem = file.substr(0, file.find('.'));
    Exec("CREATE TABLE 'MADE' (ID INTEGER)");
    Exec("INSERT INTO MADE (ID) VALUES (7)");
    fs::rename(folder_.Path() + "MADE.DBF", folder_.Path() + file);
    Open("SELECT ID FROM " + stem);
    EXPECT_EQ(Column("ID"), (std::vector<std::string>{"7"}));
    query_.Close();
    Exec("DELETE FROM " + stem + " WHERE ID = 7");
    Open("SELECT ID FROM " + stem);
    EXPECT_TRUE(query_.Eof());
    query_.Close();
  }
}

TEST_F(QueryEndToEnd, FailedStatementsRaiseTheLibrarysText) {
  WriteCustomers(folder_.Path(), 5);
  try {
    Exec("ALTER TABLE 'CUST' DROP NOSUCH");
    FAIL();
  } catch (const tableaccess::EZorvanQueryError& e) {
    EXPECT_EQ(e.Message(), "[Error:sql_AlterTable] Field NOSUCH does not exist");
  }
  try {
    Open("SELECT * FROM MISSING");
    FAIL();
  } catch (const tableaccess::EZorvanQueryError& e) {
    EXPECT_EQ(e.Message(), "No such TableName: " + folder_.Path() + "MISSING.dbf");
  }
  EXPECT_FALSE(query_.Active());
  CheckEveryOrder("CUST.DBF", 5);
}

TEST_F(QueryEndToEnd, RowsBlobsAndCounts) {
  WriteCustomers(folder_.Path(), 250);
  query_.SetFetchCount(40);
  Open("SELECT ID, NAME, BORN, NOTE FROM CUST ORDER BY ID DESC");
  EXPECT_EQ(query_.RecordCount(), 250);
  EXPECT_EQ(query_.RecCount(), 250);
  query_.SetRecNo(200);
  EXPECT_EQ(query_.FieldByName("ID")->AsInteger(), 51);
  EXPECT_EQ(rtl::TrimRight(query_.FieldByName("NAME")->AsString()), "Name 51");
  EXPECT_EQ(query_.FieldByName("NOTE")->AsString(), "note 51");
  query_.SetRecNo(199);
  EXPECT_EQ(query_.FieldByName("NOTE")->AsString(), "");
  EXPECT_FALSE(query_.FieldByName("BORN")->IsNull());
  query_.Last();
  EXPECT_EQ(query_.FieldByName("ID")->AsInteger(), 1);
  query_.Refresh();
  EXPECT_EQ(query_.RecordCount(), 250);
}

// A LEFT JOIN row without a match and an aggregate over no rows: every value
// the library holds as null reads as null, with an empty display text; the
// values beside them read as they are, in batches of rows across the result.
TEST_F(QueryEndToEnd, NullValuesReadAsNull) {
  WriteCustomers(folder_.Path(), 60);
  WriteCustomers(folder_.Path(), 50, "FEW.DBF");
  query_.SetFetchCount(7);
  Open("SELECT A.ID, B.ID AS BID, B.NAME AS BNAME, B.BORN AS BBORN, B.AMOUNT AS BAMT, A.NAME FROM CUST A "
       "LEFT JOIN FEW B ON A.ID = B.ID ORDER BY A.ID");
  ASSERT_EQ(query_.RecordCount(), 60);
  for (query_.First(); !query_.Eof(); query_.Next()) {
    int id = query_.FieldByName("ID")->AsInteger();
    SCOPED_TRACE(id);
    bool matched = id <= 50;
    for (const char* name : {"BID", "BNAME", "BBORN", "BAMT"}) {
      EXPECT_EQ(query_.FieldByName(name)->IsNull(), !matched) << name;
      if (!matched) EXPECT_EQ(query_.FieldByName(name)->DisplayText(), "") << name;
    }
    if (matched) EXPECT_EQ(query_.FieldByName("BID")->AsInteger(), id);
    EXPECT_FALSE(query_.FieldByName("NAME")->IsNull());
  }
  Open("SELECT COUNT(*) AS N, MIN(AMOUNT) AS LOW, AVG(AMOUNT) AS MEAN, MAX(BORN) AS LAST FROM CUST WHERE ID > 100");
  ASSERT_EQ(query_.RecordCount(), 1);
  EXPECT_EQ(query_.FieldByName("N")->AsInteger(), 0);
  EXPECT_FALSE(query_.FieldByName("N")->IsNull());
  for (const char* name : {"LOW", "MEAN", "LAST"}) {
    EXPECT_TRUE(query_.FieldByName(name)->IsNull()) << name;
    EXPECT_EQ(query_.FieldByName(name)->DisplayText(), "") << name;
  }
}

TEST_F(QueryEndToEnd, TheQuerysSettingsStayApartFromTheMainProgramsTable) {
  WriteCustomers(folder_.Path(), 10);
  std::string path = folder_.Path() + "CUST.DBF";
  ASSERT_GT(TQX(tq_Use)(path.c_str(), "MARK", TQ_OPEN_SHARED, 2), 0);
  for (int32_t r : {2, 4, 6}) {
    TQX(tq_Go)(r);
    TQX(tq_Delete)();
  }
  TQX(tq_Close)();
  auto visible = [](tableaccess::TZorvanTable& table) {
    int n = 0;
    for (table.First(); !table.Eof(); table.Next()) ++n;
    return n;
  };

  // The main program shows deleted records, with German dates.
  tableaccess::TZorvanEnv env;
  env.SetDeleted(false);
  env.SetDateFormat(tableaccess::dfGerman);
  int16_t main_date_format = TQX(tq_GetDateFormat)();
  tableaccess::TZorvanTable main_table;
  main_table.SetDatabaseName(folder_.Path());
  main_table.SetTableName("CUST.DBF");
  main_table.Open();
  EXPECT_EQ(visible(main_table), 10);

  // The query hides them, and reads its dates in its own format.
  query_.SetSetDeleted(true);
  Open("SELECT ID FROM CUST");
  EXPECT_EQ(query_.RecordCount(), 7);
  Open("SELECT ID FROM CUST WHERE BORN = #01/06/2000#");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"5"}));
  query_.Close();
  EXPECT_EQ(TQX(tq_SysProp)(tableaccess::kSysPropDeletedHidden, 0), 0);
  EXPECT_EQ(TQX(tq_GetDateFormat)(), main_date_format);
  main_table.Refresh();
  EXPECT_EQ(visible(main_table), 10);
  EXPECT_EQ(main_table.EvalString("DTOC(STOD('20000105'))"), "05.01.2000");

  // The other way round: the main program hides deleted records, the query shows them.
  main_table.Close();
  env.SetDeleted(true);
  main_table.Open();
  EXPECT_EQ(visible(main_table), 7);
  query_.SetSetDeleted(false);
  Open("SELECT ID FROM CUST");
  EXPECT_EQ(query_.RecordCount(), 10);
  query_.Close();
  main_table.Refresh();
  EXPECT_EQ(visible(main_table), 7);
  main_table.Close();
  env.SetDeleted(false);
  env.SetDateFormat(tableaccess::dfAmerican);
}

TEST_F(QueryEndToEnd, DirectivesDeclareTablesWithoutMovingTheDataFolder) {
  WriteCustomers(folder_.Path(), 6);
  // A directive's full path keeps to the data folder, as a quoted name does.
  const std::string inner = folder_.Path() + "sub/";
  std::filesystem::create_directories(inner);
  WriteCustomers(inner, 3, "ARCHIVE.DBF");
  TScratchFolder other;
  WriteCustomers(other.Path(), 3, "ARCHIVE.DBF");
  // An encrypted table whose password has capitals.
  std::string secret = inner + "SECRET.DBF";
  WriteCustomers(inner, 2, "SECRET.DBF");
  WriteCustomers(other.Path(), 2, "SECRET.DBF");
  ASSERT_GT(TQX(tq_Use)(secret.c_str(), "SECRET", TQ_OPEN_EXCLUSIVE, 2), 0);
  TQX(tq_SetPassword)("MiXed");
  ASSERT_NE(TQX(tq_DbfEncrypt)(), 0);
  TQX(tq_Close)();

  Open("SELECT ID FROM OLD [*TABLENAME: " + inner + "ARCHIVE.DBF, ALIAS: OLD*] ORDER BY ID");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"1", "2", "3"}));
  // The data folder stays the query's for tables named without a directive.
  Open("SELECT COUNT(*) AS N FROM CUST");
  EXPECT_EQ(Column("N"), (std::vector<std::string>{"6"}));
  Open("SELECT ID, NAME FROM S [*TABLENAME: " + inner + "SECRET.DBF, ALIAS: S, PASSWORD: MiXed*] ORDER BY ID");
  EXPECT_EQ(Column("NAME"), (std::vector<std::string>{"Name 1", "Name 2"}));
  // The password is used as written: in capitals it is another password.
  try {
    Open("SELECT ID, NAME FROM S [*TABLENAME: " + inner + "SECRET.DBF, ALIAS: S, PASSWORD: MIXED*] ORDER BY ID");
    EXPECT_NE(Column("NAME"), (std::vector<std::string>{"Name 1", "Name 2"}));
  } catch (const tableaccess::EZorvanQueryError&) {
    // A refused password is as good as rows that differ.
  }
  // Text in a string literal is no directive.
  EXPECT_THROW(Open("SELECT ID FROM OLD WHERE NAME <> '[*TABLENAME: " + inner + "ARCHIVE.DBF, ALIAS: OLD*]'"),
               tableaccess::EZorvanQueryError);
  // A directive's full path outside the data folder is refused, for reading
  // and for changing, and allows nothing for later statements.
  EXPECT_THROW(Open("SELECT ID FROM OLD [*TABLENAME: " + other.Path() + "ARCHIVE.DBF, ALIAS: OLD*]"),
               tableaccess::EZorvanQueryError);
  EXPECT_THROW(Exec("UPDATE S SET NAME = 'x' [*TABLENAME: " + other.Path() + "SECRET.DBF, ALIAS: S*]"),
               tableaccess::EZorvanQueryError);
  // Without a directive an absolute name is refused, as is a name above the folder.
  EXPECT_THROW(Open("SELECT ID FROM '" + other.Path() + "ARCHIVE.DBF'"), tableaccess::EZorvanQueryError);
  EXPECT_THROW(Open("SELECT ID FROM '../x.dbf'"), tableaccess::EZorvanQueryError);
  query_.Close();
  ASSERT_GT(TQX(tq_Use)((other.Path() + "SECRET.DBF").c_str(), "CHECK", TQ_OPEN_SHARED, 2), 0);
  EXPECT_EQ(std::string(TQX(tq_GetString)("NAME")).substr(0, 6), "Name 1");
  TQX(tq_Close)();
}

// A symbolic link inside the data folder that leads out of it: the local
// library reads the table through it, but no statement writes through it
// (INSERT, UPDATE, DELETE, CREATE TABLE, CREATE INDEX, ZAP), and the table
// outside stays as it was.
TEST_F(QueryEndToEnd, LinksOutOfTheDataFolderAreNotWritten) {
  TScratchFolder other;
  WriteCustomers(other.Path(), 3, "OUT.DBF");
  std::filesystem::create_symlink(other.Path() + "OUT.DBF", folder_.Path() + "LINKED.DBF");
  for (const char* ext : {".FPT", ".fpt"}) {
    if (std::filesystem::exists(other.Path() + "OUT" + ext)) {
      std::filesystem::create_symlink(other.Path() + "OUT" + ext, folder_.Path() + "LINKED" + ext);
    }
  }
  std::filesystem::create_directory_symlink(other.Path(), folder_.Path() + "away");
  Open("SELECT COUNT(*) AS N FROM LINKED");
  EXPECT_EQ(Column("N"), (std::vector<std::string>{"3"}));
  query_.Close();
  for (const std::string& sql :
       {std::string("UPDATE LINKED SET NAME = 'changed'"), std::string("DELETE FROM LINKED"),
        std::string("INSERT INTO LINKED (ID, NAME) VALUES (9, 'new')"),
        std::string("CREATE TABLE 'away/NEW.DBF' (A INTEGER)"), std::string("CREATE INDEX BYNAME ON 'LINKED' (NAME)"),
        std::string("ZAP TABLE LINKED"), std::string("UPDATE 'away/OUT.DBF' SET NAME = 'changed'")}) {
    try {
      Exec(sql);
      ADD_FAILURE() << sql << ": no refusal";
    } catch (const tableaccess::EZorvanQueryError& e) {
      EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << sql << ": " << e.what();
    }
    query_.Close();
  }
  EXPECT_FALSE(std::filesystem::exists(other.Path() + "NEW.DBF"));
  ASSERT_GT(TQX(tq_Use)((other.Path() + "OUT.DBF").c_str(), "CHECK", TQ_OPEN_SHARED, 2), 0);
  EXPECT_EQ(TQX(tq_RecCount)(), 3);
  EXPECT_EQ(std::string(TQX(tq_GetString)("NAME")).substr(0, 6), "Name 1");
  EXPECT_EQ(TQX(tq_Deleted)(), TQ_FALSE);
  TQX(tq_Close)();
}

TEST_F(QueryEndToEnd, OneTableUnderTwoAliases) {
  WriteCustomers(folder_.Path(), 8);
  Open("SELECT A.ID, B.ID AS BID FROM CUST A INNER JOIN CUST B ON A.ID = B.ID WHERE A.ID < 4 ORDER BY A.ID");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column("BID"), (std::vector<std::string>{"1", "2", "3"}));
}

// Correlated subqueries that run per outer values, on the table the
// statement reads or changes itself, through the library as the program runs
// them.
TEST_F(QueryEndToEnd, CorrelatedSubqueriesOnTheSameTableThroughTheLibrary) {
  WriteCustomers(folder_.Path(), 12);
  Open("SELECT ID FROM CUST C WHERE AMOUNT > (SELECT AVG(AMOUNT) FROM CUST C2 WHERE C2.CITY = C.CITY AND C2.ID < "
       "C.ID) ORDER BY ID");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"5", "6", "7", "8", "9", "10", "11", "12"}));
  Open("SELECT CITY, COUNT(*) AS N FROM CUST C GROUP BY CITY HAVING MAX(ID) > (SELECT MIN(ID) + 9 FROM CUST C2 WHERE "
       "C2.CITY <> C.CITY) ORDER BY CITY");
  EXPECT_EQ(Column("CITY"), (std::vector<std::string>{"Berlin", "Oslo"}));
  query_.Close();
  Exec("UPDATE CUST SET AMOUNT = (SELECT COUNT(*) FROM CUST C2 WHERE C2.CITY = CUST.CITY AND C2.ID < CUST.ID)");
  Open("SELECT AMOUNT FROM CUST ORDER BY ID");
  EXPECT_EQ(Column("AMOUNT"),
            (std::vector<std::string>{"0", "0", "0", "0", "1", "1", "1", "1", "2", "2", "2", "2"}));
}

// The library makes no plan text for the statements it runs, yet EXPLAIN
// still answers with the whole plan, a subquery's steps included.
TEST_F(QueryEndToEnd, ExplainAnswersThePlanThroughTheLibrary) {
  WriteCustomers(folder_.Path(), 12);
  Open("EXPLAIN SELECT ID FROM CUST WHERE AMOUNT > (SELECT AVG(AMOUNT) FROM CUST C2) ORDER BY ID");
  std::string plan;
  for (const std::string& line : Column("PLAN")) plan += line + "\n";
  EXPECT_NE(plan.find("scan C2 (all records)"), std::string::npos) << plan;
  EXPECT_NE(plan.find("subquery run once"), std::string::npos) << plan;
  EXPECT_NE(plan.find("scan CUST (all records)"), std::string::npos) << plan;
}

TEST_F(QueryEndToEnd, WithNamesSetOperationsAndSelectsWithoutTablesThroughTheLibrary) {
  WriteCustomers(folder_.Path(), 12);
  // A WITH name is no file of the data folder; one named like a table hides it.
  Open("WITH LOW AS (SELECT ID, CITY FROM CUST WHERE ID < 4) SELECT A.ID, B.ID AS BID FROM LOW A JOIN LOW B ON "
       "A.ID = B.ID ORDER BY 1");
  EXPECT_EQ(Column("BID"), (std::vector<std::string>{"1", "2", "3"}));
  Open("WITH CUST AS (SELECT ID FROM CUST WHERE ID > 10) SELECT ID FROM CUST ORDER BY ID");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"11", "12"}));
  Open("SELECT ID FROM CUST WHERE ID < 3 UNION SELECT ID FROM CUST WHERE ID > 10 UNION SELECT 7 ORDER BY 1 DESC");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"12", "11", "7", "2", "1"}));
  Open("SELECT ID FROM CUST INTERSECT SELECT ID * 2 FROM CUST EXCEPT SELECT 4 ORDER BY ID LIMIT 3");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"2", "6", "8"}));
  Open("SELECT 6 * 7 AS ANSWER");
  EXPECT_EQ(Column("ANSWER"), (std::vector<std::string>{"42"}));
  Open("SELECT CAST(ID AS INTEGER) % 3 AS R, COUNT(*) AS N FROM CUST GROUP BY CAST(ID AS INTEGER) % 3 "
       "ORDER BY CAST(ID AS INTEGER) % 3 DESC");
  EXPECT_EQ(Column("N"), (std::vector<std::string>{"4", "4", "4"}));
  EXPECT_EQ(Column("R"), (std::vector<std::string>{"2", "1", "0"}));
}

TEST_F(QueryEndToEnd, DerivedTablesInJoinsAndSetOperationsInSubqueriesThroughTheLibrary) {
  WriteCustomers(folder_.Path(), 12);
  WriteCustomers(folder_.Path(), 5, "SMALL.DBF");
  // The tables a derived table reads are found by name like any other; the
  // derived table's own name is no file of the data folder.
  Open("SELECT C.ID, G.N FROM CUST C JOIN (SELECT CITY, COUNT(*) AS N FROM SMALL GROUP BY CITY) G ON C.CITY = "
       "G.CITY WHERE C.ID < 6 ORDER BY C.ID");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(Column("N"), (std::vector<std::string>{"2", "1", "1", "1", "2"}));
  Open("SELECT S.ID, C.NOTE FROM (SELECT ID FROM SMALL WHERE ID > 2) S LEFT JOIN CUST C ON S.ID = C.ID ORDER BY 1");
  EXPECT_EQ(Column("NOTE"), (std::vector<std::string>{"note 3", "", "note 5"}));
  Open("SELECT ID FROM CUST WHERE ID IN (SELECT ID FROM SMALL WHERE ID < 3 UNION SELECT ID * 3 FROM SMALL) "
       "ORDER BY ID DESC");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"12", "9", "6", "3", "2", "1"}));
  EXPECT_THROW(Open("SELECT * FROM (SELECT ID FROM CUST) D(A, B)"), tableaccess::EZorvanQueryError);
}

TEST_F(QueryEndToEnd, NarrowingThroughTheEngineGivesTheSameRows) {
  WriteCustomers(folder_.Path(), 200);
  WriteCustomers(folder_.Path(), 50, "SMALL.DBF");
  const char* statements[] = {
      "SELECT C.ID, S.NAME FROM CUST C INNER JOIN SMALL S ON C.ID = S.ID ORDER BY C.ID",
      "SELECT C.ID, S.NAME FROM CUST C INNER JOIN SMALL S ON C.NAME = S.NAME ORDER BY C.ID",
      "SELECT C.ID, S.ID AS SID FROM CUST C LEFT JOIN SMALL S ON C.CITY = S.CITY WHERE C.ID < 9 ORDER BY C.ID, S.ID",
      "SELECT ID FROM CUST WHERE ID >= 150 ORDER BY ID",
      "SELECT ID FROM CUST WHERE NAME = 'Name 17'",
      "SELECT ID FROM CUST WHERE BORN > #01/20/2000# AND AMOUNT < 60 ORDER BY ID",
      "SELECT ID FROM CUST WHERE CITY = 'Rome' AND ID BETWEEN 10 AND 40 ORDER BY ID",
      "SELECT S.ID, C.ID AS CID FROM SMALL S RIGHT JOIN CUST C ON S.ID = C.ID WHERE C.ID > 40 ORDER BY 2",
      "SELECT C.ID AS CID, S.ID FROM SMALL S FULL OUTER JOIN CUST C ON S.ID = C.ID ORDER BY 1, 2",
      "SELECT C.ID, S.ID AS SID FROM CUST C FULL OUTER JOIN SMALL S ON C.CITY < S.CITY WHERE C.ID < 5 ORDER BY 1, 2",
      // Comparisons other than = narrow the inner table from its own side;
      // constants beside them are no part of the narrowing.
      "SELECT C.ID, S.ID AS SID FROM CUST C INNER JOIN SMALL S ON C.ID > S.ID WHERE C.ID < 9 ORDER BY 1, 2",
      "SELECT C.ID, S.ID AS SID FROM CUST C LEFT JOIN SMALL S ON S.ID >= C.ID AND S.ID < 12 AND S.CITY = 'Rome' "
      "WHERE C.ID < 9 ORDER BY 1, 2",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    Open(sql);
    std::vector<std::string> narrowed = Column(query_.Fields()[0]->FieldName());
    Open(std::string(sql) + " [*OPTIMIZEJOIN: FALSE | OPTIMIZEWHERE: FALSE*]");
    std::vector<std::string> plain = Column(query_.Fields()[0]->FieldName());
    EXPECT_EQ(narrowed, plain);
    EXPECT_FALSE(plain.empty());
  }
}

TEST_F(QueryEndToEnd, ValuesHandedToTheEngineStayAsWritten) {
  // Words that once marked constants in the statement's text are data here:
  // neither the WHERE narrowing nor a join's range may change them.
  Exec("CREATE TABLE 'WORDS' (ID INTEGER, W CHAR(20))");
  Exec("CREATE TABLE 'KEYS' (ID INTEGER, W CHAR(20))");
  const char* words[] = {"a,TRUE)", "a,.T.)", "DummyBoolean(True)", "True", "DummyDate(5)", "5"};
  for (int i = 0; i < 6; ++i) {
    std::string id = std::to_string(i + 1);
    Exec("INSERT INTO WORDS (ID, W) VALUES (" + id + ", '" + words[i] + "')");
    Exec("INSERT INTO KEYS (ID, W) VALUES (" + id + ", '" + words[i] + "')");
  }
  Exec("CREATE INDEX BYW ON 'KEYS' (W)");
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(words[i]);
    Open(std::string("SELECT ID FROM WORDS WHERE W = '") + words[i] + "'");
    EXPECT_EQ(Column("ID"), (std::vector<std::string>{std::to_string(i + 1)}));
  }
  // Only constants narrow the table: a function of a constant is compared
  // by the WHERE itself.
  Open("SELECT ID FROM WORDS WHERE W = LTRIM('  True')");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"4"}));
  Open("SELECT ID FROM KEYS WHERE W = LTRIM('  True')");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"4"}));
  Open("SELECT A.ID, B.ID AS BID FROM WORDS A INNER JOIN KEYS B ON A.W = B.W ORDER BY A.ID");
  EXPECT_EQ(Column("ID"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(Column("BID"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

}  // namespace
}  // namespace sqlengine::testing

namespace sqlengine::testing {
namespace {

// Bytes this process has read from files so far (the engine reads tables
// with read calls, which the kernel counts).
int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return -1;
}

// Conditions an index serves read only the records of their key range,
// through the SQL dataset as the program runs statements (the library's own
// filter events set): a fraction of what the plain scan reads, which is the
// whole table.  The rows are those of the plain scan.
TEST_F(QueryEndToEnd, IndexedConditionsReadOnlyTheirKeyRange) {
  WriteCustomers(folder_.Path(), 20000);  // tags ID and NAME; CITY has none
  ASSERT_GE(BytesRead(), 0) << "/proc/self/io is not readable";
  struct Case {
    const char* where;
    size_t rows;
    bool indexed;
  } cases[] = {
      {"ID = 150", 1, true},
      {"ID = 99999", 0, true},
      {"ID = 150.5", 0, true},
      {"ID BETWEEN 10 AND 19", 10, true},
      {"ID >= 19990", 11, true},
      {"ID < 6", 5, true},
      {"ID > 40 AND ID <= 45", 5, true},
      {"45 >= ID AND ID > 40", 5, true},
      {"ID BETWEEN 30 AND 20", 0, true},
      {"NAME = 'Name 17'", 1, true},
      {"NAME = 'No such name at all, longer than the field'", 0, true},
      {"NAME LIKE 'Name 39%'", 111, true},
      {"NAME LIKE 'Name 39_'", 10, true},
      {"NAME LIKE 'Name 12'", 1, true},
      {"NAME LIKE 'Name 12' AND CITY = 'Rome'", 0, true},
      {"CITY = 'Rome' AND ID BETWEEN 10 AND 40", 8, true},
      // Not served by an index: the whole table is read.
      {"CITY = 'Rome'", 5000, false},
      {"NAME NOT LIKE 'Name 3%'", 18889, false},
      {"ID = 150 OR ID = 151", 2, false},
      {"NOT (ID = 150)", 19999, false},
      {"ID > 40", 19960, false},  // most of the table: the natural order is cheaper
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    int64_t before = BytesRead();
    Open(std::string("SELECT ID FROM CUST WHERE ") + c.where + " ORDER BY ID");
    std::vector<std::string> narrowed = Column("ID");
    const int64_t narrowed_bytes = BytesRead() - before;
    EXPECT_EQ(narrowed.size(), c.rows);
    before = BytesRead();
    Open(std::string("SELECT ID FROM CUST WHERE ") + c.where + " ORDER BY ID [*OPTIMIZEWHERE: FALSE*]");
    EXPECT_EQ(narrowed, Column("ID"));
    const int64_t plain_bytes = BytesRead() - before;
    if (c.indexed) {
      EXPECT_LT(narrowed_bytes * 3, plain_bytes) << narrowed_bytes << " bytes read against " << plain_bytes;
    } else {
      EXPECT_GE(narrowed_bytes * 3, plain_bytes);
    }
  }
}

}  // namespace
}  // namespace sqlengine::testing

namespace sqlengine::testing {
namespace {

// Key ranges over negative and fractional numbers and over texts, in the
// index kinds a query opens by itself, with and without SET DELETED: the
// rows are those of the plain scan.
TEST_F(QueryEndToEnd, KeyRangesGiveThePlainScansRows) {
  const struct {
    tableaccess::TZorvanTableType type;
    const char* name;
  } kinds[] = {{tableaccess::ttTQFOX, "FoxPro"}, {tableaccess::ttTQQTX, "Quenta"}};
  const char* conditions[] = {
      "V < -10",          "V <= -10",          "V > 12.5",        "V >= 12.5",       "V BETWEEN -5 AND 5",
      "V = -2.5",         "V = 0",             "V = 0.1",         "-2.5 = V",        "V > -1 AND V < 1",
      "V < -100",         "V > 100",           "T = 'k3'",        "T = 'k'",         "T LIKE 'k1%'",
      "T LIKE 'k%'",      "T LIKE 'k_'",       "T LIKE 'z%'",     "T = 'k3' AND V > 0", "ID = 7 AND V = 0",
  };
  for (const auto& kind : kinds) {
    for (bool hide_deleted : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (hide_deleted ? " SET DELETED ON" : " SET DELETED OFF"));
      query_.Close();
      query_.SetTableType(kind.type);
      query_.SetSetDeleted(hide_deleted);
      Exec("CREATE TABLE 'VALS' (ID INTEGER, V NUMERIC(8,2), T CHAR(6))");
      for (int i = 1; i <= 60; ++i) {
        char v[32];
        std::snprintf(v, sizeof v, "%.2f", (i - 30) * 1.25);
        Exec("INSERT INTO VALS (ID, V, T) VALUES (" + std::to_string(i) + ", " + v + ", 'k" + std::to_string(i % 7) +
             "')");
      }
      Exec("CREATE INDEX BYV ON 'VALS' (V)");
      Exec("CREATE INDEX BYT ON 'VALS' (T)");
      Exec("DELETE FROM VALS WHERE ID = 28 OR ID = 40");
      for (const char* condition : conditions) {
        SCOPED_TRACE(condition);
        Open(std::string("SELECT ID FROM VALS WHERE ") + condition + " ORDER BY ID");
        std::vector<std::string> narrowed = Column("ID");
        Open(std::string("SELECT ID FROM VALS WHERE ") + condition + " ORDER BY ID [*OPTIMIZEWHERE: FALSE*]");
        EXPECT_EQ(narrowed, Column("ID"));
      }
      query_.Close();
      Exec("DROP TABLE 'VALS'");
      ASSERT_FALSE(fs::exists(folder_.Path() + "VALS.DBF"));
    }
  }
}

// A Windows-1251 table (testdata/codepages, from a public DBF reader's test
// suite): statements hold their texts in the table's page, comparisons and
// ORDER BY go by that page's bytes, results come back in it, and what UPDATE
// and INSERT write is the page's (python3-dbf reads it in cp1251).
TEST_F(QueryEndToEnd, TextsOfATableInItsOwnCodePage) {
  const char* env = std::getenv("TABULIX_TESTDATA_DIR");
  const std::string source = std::string(env != nullptr ? env : TABULIX_TESTDATA_DIR) + "/codepages/cp1251.dbf";
  std::filesystem::copy_file(source, folder_.Path() + "cp1251.dbf");
  std::filesystem::permissions(folder_.Path() + "cp1251.dbf", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  auto in1251 = [](const std::string& utf8) {
    std::string bytes;
    EXPECT_TRUE(rtl::Utf8ToPage(1251, utf8, bytes)) << utf8;
    return bytes;
  };
  Open("SELECT RN, NAME FROM cp1251 WHERE NAME = '" + in1251("НИИ") + "'");
  EXPECT_EQ(Column("RN"), std::vector<std::string>{"3"});
  EXPECT_EQ(Column("NAME"), std::vector<std::string>{in1251("НИИ")});
  // The OEM translation asked for leaves a marked table's text alone.
  query_.Close();
  query_.SetOEMTranslate(true);
  Open("SELECT RN, NAME FROM cp1251 WHERE NAME = '" + in1251("НИИ") + "'");
  EXPECT_EQ(Column("NAME"), std::vector<std::string>{in1251("НИИ")});
  query_.Close();
  query_.SetOEMTranslate(false);
  Open("SELECT RN FROM cp1251 WHERE NAME LIKE '" + in1251("б") + "%'");
  EXPECT_EQ(Column("RN"), std::vector<std::string>{"2"});
  Open("SELECT RN FROM cp1251 ORDER BY NAME");
  EXPECT_EQ(Column("RN"), (std::vector<std::string>{"3", "1", "2", "4"}));
  query_.Close();
  Exec("UPDATE cp1251 SET NAME = '" + in1251("стационар") + "' WHERE RN = 2");
  Exec("INSERT INTO cp1251 (RN, NAME) VALUES (5, '" + in1251("Ёлка") + "')");
  FILE* p = ::popen(("/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/tableaccess/tests/dbf_values.py " +
                     folder_.Path() + "cp1251.dbf 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string peer;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) peer.append(buf, n);
  ::pclose(p);
  EXPECT_NE(peer.find("2|стационар\n"), std::string::npos) << peer;
  EXPECT_NE(peer.find("5|Ёлка\n"), std::string::npos) << peer;
}

}  // namespace
}  // namespace sqlengine::testing
