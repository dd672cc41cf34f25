// SELECT through the query dataset on small tables the tests write: golden
// rows for every clause, and the SQL meaning of nulls, aggregates, joins and
// subqueries.
#include "exec_fixture.h"

#include "messages.h"
#include "trv_fields.h"

namespace sqlengine::testing {
namespace {

struct Golden {
  const char* sql;
  std::vector<std::string> rows;
};

class SelectTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    // EMP: a department's people; DEPT: departments, one without people.
    Table("EMP",
          {{"ID", 'N', 4}, {"NAME", 'C', 10}, {"DEPT", 'C', 3}, {"SALARY", 'N', 8, 2}, {"BORN", 'D', 8},
           {"ACTIVE", 'L', 1}},
          {{"1", "Ann", "ACC", "1000.50", "19700101", "T"},
           {"2", "Bob", "ACC", "2000.00", "19800215", "F"},
           {"3", "Carl", "DEV", "3000.00", "19900320", "T"},
           {"4", "Dora", "DEV", "", "", "T"},
           {"5", "Eve", "", "1500.00", "19750505", ""},
           {"6", "O'Brien", "DEV", "2500.25", "19851212", "F"}});
    Table("DEPT", {{"CODE", 'C', 3}, {"TITLE", 'C', 12}, {"FLOOR", 'N', 2}},
          {{"ACC", "Accounting", "1"}, {"DEV", "Development", "2"}, {"HR", "People", "3"}});
  }
};

TEST_F(SelectTest, ClausesGiveTheirRows) {
  const Golden cases[] = {
      {"SELECT NAME FROM EMP WHERE ID = 3", {"Carl"}},
      {"SELECT NAME, SALARY FROM EMP WHERE SALARY > 1500 ORDER BY SALARY DESC",
       {"Carl|3000", "O'Brien|2500.25", "Bob|2000"}},
      {"SELECT ID FROM EMP WHERE NAME LIKE 'D%'", {"4"}},
      {"SELECT ID FROM EMP WHERE ID BETWEEN 2 AND 4", {"2", "3", "4"}},
      {"SELECT ID FROM EMP WHERE DEPT IN ('ACC', 'XYZ')", {"1", "2"}},
      {"SELECT ID FROM EMP WHERE SALARY IS NULL", {"4"}},
      {"SELECT ID FROM EMP WHERE BORN > #1/1/1985#", {"3", "6"}},
      // An ISO date text compares as a date; other texts compare with the
      // date's text, a day that does not exist included.
      {"SELECT ID FROM EMP WHERE BORN > '1985-01-01'", {"3", "6"}},
      {"SELECT ID FROM EMP WHERE BORN = '3/20/1990'", {"3"}},
      {"SELECT ID FROM EMP WHERE BORN > '1990-02-30'", {"2", "3", "5"}},
      {"SELECT ID FROM EMP WHERE ACTIVE = TRUE", {"1", "3", "4"}},
      {"SELECT DISTINCT DEPT FROM EMP ORDER BY DEPT", {"", "ACC", "DEV"}},
      {"SELECT ID, ID * 2 AS TWICE FROM EMP WHERE ID < 3", {"1|2", "2|4"}},
      {"SELECT NAME FROM EMP ORDER BY NAME DESC", {"O'Brien", "Eve", "Dora", "Carl", "Bob", "Ann"}},
      {"SELECT UPPER(NAME) FROM EMP WHERE ID = 1", {"ANN"}},
      {"SELECT ID FROM EMP WHERE NAME = 'O''Brien'", {"6"}},
      {"SELECT ID, SALARY-1 FROM EMP WHERE ID = 2", {"2|1999"}},
      // A field the columns do not show can still order the rows.
      {"SELECT NAME FROM EMP WHERE ID < 4 ORDER BY BORN DESC", {"Carl", "Bob", "Ann"}},
  };
  for (const Golden& c : cases) EXPECT_EQ(Joined(Rows(c.sql)), Joined(c.rows)) << c.sql;
}

// LIMIT, OFFSET and TOP are words only before a whole number: fields and
// aliases of those names keep their meaning.
TEST_F(SelectTest, LimitWordsStayNamesElsewhere) {
  Table("K", {{"TOP", 'N', 4}, {"LIMIT", 'N', 4}, {"OFFSET", 'C', 3}},
            {{"1", "10", "a"}, {"2", "20", "b"}, {"3", "30", "c"}});
  const Golden cases[] = {
      {"SELECT TOP, LIMIT, OFFSET FROM K ORDER BY TOP", {"1|10|a", "2|20|b", "3|30|c"}},
      {"SELECT TOP 1 LIMIT FROM K ORDER BY LIMIT DESC", {"30"}},
      {"SELECT LIMIT FROM K LIMIT ORDER BY TOP LIMIT 1 OFFSET 1", {"20"}},
      {"SELECT LIMIT.TOP FROM K LIMIT WHERE LIMIT.OFFSET > 'a' ORDER BY 1 LIMIT 5", {"2", "3"}},
  };
  for (const Golden& c : cases) EXPECT_EQ(Joined(Rows(c.sql)), Joined(c.rows)) << c.sql;
}

// OVER and EXISTS are words only before "(", PARTITION only before BY:
// fields, tables and aliases of those names keep their meaning.
TEST_F(SelectTest, WindowWordsStayNamesElsewhere) {
  Table("OVER", {{"OVER", 'N', 4}, {"PARTITION", 'C', 3}, {"EXISTS", 'N', 4}},
        {{"1", "a", "5"}, {"2", "b", "6"}, {"3", "a", "7"}});
  const Golden cases[] = {
      {"SELECT OVER, PARTITION, EXISTS FROM OVER ORDER BY OVER", {"1|a|5", "2|b|6", "3|a|7"}},
      {"SELECT OVER.EXISTS FROM OVER PARTITION WHERE PARTITION.PARTITION = 'a' ORDER BY 1", {"5", "7"}},
      {"SELECT OVER, ROW_NUMBER() OVER (PARTITION BY PARTITION ORDER BY OVER DESC) AS RN FROM OVER ORDER BY OVER",
       {"1|2", "2|1", "3|1"}},
      {"SELECT OVER FROM OVER WHERE EXISTS > 5 AND EXISTS (SELECT OVER FROM OVER WHERE PARTITION = 'b') "
       "ORDER BY OVER",
       {"2", "3"}},
  };
  for (const Golden& c : cases) EXPECT_EQ(Joined(Rows(c.sql)), Joined(c.rows)) << c.sql;
}

TEST_F(SelectTest, AggregatesFollowSqlWithNulls) {
  const Golden cases[] = {
      {"SELECT COUNT(*), COUNT(SALARY), SUM(SALARY), MIN(SALARY), MAX(SALARY) FROM EMP",
       {"6|5|10000.75|1000.5|3000"}},
      {"SELECT AVG(SALARY) FROM EMP", {"2000.15"}},
      {"SELECT COUNT(*), SUM(SALARY), MIN(NAME) FROM EMP WHERE ID > 100", {"0|NULL|NULL"}},
      {"SELECT DEPT, COUNT(*), SUM(SALARY) FROM EMP GROUP BY DEPT",
       {"|1|1500", "ACC|2|3000.5", "DEV|3|5500.25"}},
      {"SELECT DEPT, COUNT(*) FROM EMP GROUP BY DEPT HAVING COUNT(*) > 1", {"ACC|2", "DEV|3"}},
      {"SELECT MIN(NAME), MAX(NAME) FROM EMP", {"Ann|O'Brien"}},
      {"SELECT MIN(BORN), MAX(BORN) FROM EMP", {"1970-01-01|1990-03-20"}},
      {"SELECT DEPT, COUNT(DISTINCT ACTIVE) FROM EMP GROUP BY DEPT", {"|0", "ACC|2", "DEV|2"}},
      {"SELECT DEPT, COUNT(*) FROM EMP WHERE ID > 100 GROUP BY DEPT", {}},
  };
  for (const Golden& c : cases) EXPECT_EQ(Joined(Rows(c.sql)), Joined(c.rows)) << c.sql;
}

TEST_F(SelectTest, JoinsKeepSqlMeaning) {
  const Golden cases[] = {
      {"SELECT E.ID, E.NAME, D.TITLE FROM EMP E JOIN DEPT D ON E.DEPT = D.CODE ORDER BY E.ID",
       {"1|Ann|Accounting", "2|Bob|Accounting", "3|Carl|Development", "4|Dora|Development",
        "6|O'Brien|Development"}},
      {"SELECT D.CODE, E.NAME FROM DEPT D LEFT JOIN EMP E ON D.CODE = E.DEPT",
       {"ACC|Ann", "ACC|Bob", "DEV|Carl", "DEV|Dora", "DEV|O'Brien", "HR|NULL"}},
      {"SELECT E.NAME, D.FLOOR FROM EMP E, DEPT D WHERE E.DEPT = D.CODE AND D.FLOOR = 1",
       {"Ann|1", "Bob|1"}},
      {"SELECT D.CODE, E.NAME FROM DEPT D LEFT JOIN EMP E ON D.CODE = E.DEPT WHERE E.NAME IS NULL",
       {"HR|NULL"}},
      {"SELECT D.CODE, COUNT(E.ID) FROM DEPT D LEFT JOIN EMP E ON D.CODE = E.DEPT GROUP BY D.CODE",
       {"ACC|2", "DEV|3", "HR|0"}},
      // RIGHT JOIN keeps every row of the second table; FULL OUTER JOIN those
      // of both, the second table's unmatched rows after the others.
      {"SELECT E.NAME, D.CODE FROM EMP E RIGHT JOIN DEPT D ON E.DEPT = D.CODE",
       {"Ann|ACC", "Bob|ACC", "Carl|DEV", "Dora|DEV", "O'Brien|DEV", "NULL|HR"}},
      {"SELECT * FROM DEPT D RIGHT JOIN EMP E ON D.CODE = E.DEPT WHERE E.ID > 4",
       {"NULL|NULL|NULL|5|Eve||1500|1975-05-05|NULL", "DEV|Development|2|6|O'Brien|DEV|2500.25|1985-12-12|F"}},
      {"SELECT E.ID, D.CODE FROM EMP E FULL OUTER JOIN DEPT D ON E.DEPT = D.CODE",
       {"1|ACC", "2|ACC", "3|DEV", "4|DEV", "5|NULL", "6|DEV", "NULL|HR"}},
      {"SELECT E.ID, D.CODE FROM EMP E FULL OUTER JOIN DEPT D ON E.DEPT = D.CODE WHERE D.FLOOR > 1",
       {"3|DEV", "4|DEV", "6|DEV", "NULL|HR"}},
      // A WHERE with a subquery applies to joined rows too.
      {"SELECT E.ID, D.FLOOR FROM EMP E JOIN DEPT D ON E.DEPT = D.CODE WHERE E.ID IN (SELECT ID FROM EMP "
       "WHERE SALARY > 2000)",
       {"3|2", "6|2"}},
      {"SELECT E.ID FROM EMP E JOIN DEPT D ON E.DEPT = D.CODE WHERE D.FLOOR > ALL (SELECT FLOOR FROM DEPT "
       "WHERE CODE = 'ACC')",
       {"3", "4", "6"}},
  };
  for (const Golden& c : cases) EXPECT_EQ(Joined(Rows(c.sql)), Joined(c.rows)) << c.sql;
}

// A comparison with a null is unknown; NOT, AND and OR follow three-valued
// logic, and WHERE and HAVING keep only the rows whose condition is true.
TEST_F(SelectTest, NullsMakeConditionsUnknown) {
  const Golden cases[] = {
      {"SELECT ID FROM EMP WHERE NOT (SALARY > 1500)", {"1", "5"}},
      {"SELECT ID FROM EMP WHERE NOT (BORN = #1/1/1970#)", {"2", "3", "5", "6"}},
      {"SELECT ID FROM EMP WHERE NOT (BORN < #1/1/1980#)", {"2", "3", "6"}},
      {"SELECT ID FROM EMP WHERE NOT (ACTIVE = TRUE)", {"2", "6"}},
      {"SELECT ID FROM EMP WHERE NOT (SALARY IN (1000.5, 3000))", {"2", "5", "6"}},
      {"SELECT ID FROM EMP WHERE NOT (SALARY BETWEEN 1000 AND 2000)", {"3", "6"}},
      {"SELECT ID FROM EMP WHERE SALARY > 2000 OR ID = 4", {"3", "4", "6"}},
      {"SELECT ID FROM EMP WHERE NOT (SALARY > 2000 AND ID > 3)", {"1", "2", "3", "5"}},
      {"SELECT ID FROM EMP WHERE NOT (SALARY > 2000 OR ID > 3)", {"1", "2"}},
      {"SELECT ID FROM EMP WHERE NOT (SALARY > 2000 OR ID < 3)", {"5"}},
      {"SELECT ID FROM EMP WHERE NOT NOT (SALARY < 1600)", {"1", "5"}},
      {"SELECT D.CODE FROM DEPT D LEFT JOIN EMP E ON D.CODE = E.DEPT WHERE NOT (E.NAME LIKE 'C%')",
       {"ACC", "ACC", "DEV", "DEV"}},
      {"SELECT D.CODE FROM DEPT D LEFT JOIN EMP E ON D.CODE = E.DEPT WHERE NOT (E.ACTIVE = TRUE)", {"ACC", "DEV"}},
      {"SELECT D.CODE FROM DEPT D LEFT JOIN EMP E ON D.CODE = E.DEPT WHERE NOT (E.ID IN (1, 2, 3))",
       {"DEV", "DEV"}},
      {"SELECT DEPT, COUNT(*) FROM EMP WHERE ID IN (4, 5) GROUP BY DEPT HAVING MAX(SALARY) < 2000 OR COUNT(*) > 1",
       {"|1"}},
  };
  for (const Golden& c : cases) EXPECT_EQ(Joined(Rows(c.sql)), Joined(c.rows)) << c.sql;
}

// Scalar functions of a null are null; CASE without ELSE is null where no
// WHEN holds; SUBSTRING counts positions before the first against the length.
TEST_F(SelectTest, FunctionsOfNullAreNull) {
  const Golden cases[] = {
      {"SELECT ID, EXTRACT(YEAR FROM BORN), EXTRACT(MONTH FROM BORN) FROM EMP WHERE ID IN (3, 4)",
       {"3|1990|3", "4|NULL|NULL"}},
      {"SELECT ABS(SALARY), TRUNC(SALARY), ROUND(SALARY) FROM EMP WHERE ID = 4", {"NULL|NULL|NULL"}},
      {"SELECT ABS(SALARY), TRUNC(SALARY) FROM EMP WHERE ID = 2", {"2000|2000"}},
      {"SELECT D.CODE, LENGTH(E.NAME), UPPER(E.NAME), LOWER(E.NAME), LTRIM(E.NAME), ASCII(E.NAME) FROM DEPT D "
       "LEFT JOIN EMP E ON D.CODE = E.DEPT WHERE D.CODE = 'HR'",
       {"HR|NULL|NULL|NULL|NULL|NULL"}},
      {"SELECT D.CODE, SUBSTRING(E.NAME FROM 2 FOR 2), CAST(E.SALARY AS CHAR(10)) FROM DEPT D LEFT JOIN EMP E ON "
       "D.CODE = E.DEPT WHERE D.CODE = 'HR'",
       {"HR|NULL|NULL"}},
      {"SELECT ID, CASE WHEN ID < 3 THEN 'low' END FROM EMP WHERE ID IN (1, 5)", {"1|low", "5|NULL"}},
      {"SELECT ID, CASE WHEN ID < 3 THEN 10 END FROM EMP WHERE ID IN (1, 5)", {"1|10", "5|NULL"}},
      {"SELECT ID, CASE WHEN ID < 3 THEN 'low' ELSE 'high' END FROM EMP WHERE ID IN (1, 5)", {"1|low", "5|high"}},
      // A condition over a function of a null is unknown.
      {"SELECT ID FROM EMP WHERE NOT (ABS(SALARY) > 2000) AND ID > 2", {"5"}},
      {"SELECT SUBSTRING(NAME FROM 0 FOR 3), SUBSTRING(NAME FROM 1 FOR 3), SUBSTRING(NAME FROM 2 FOR 2), "
       "SUBSTRING(NAME FROM 0) FROM EMP WHERE ID = 3",
       {"Ca|Car|ar|Carl"}},
      {"SELECT SUBSTRING(NAME FROM 0 FOR 1) FROM EMP WHERE ID = 3", {""}},
  };
  for (const Golden& c : cases) EXPECT_EQ(Joined(Rows(c.sql)), Joined(c.rows)) << c.sql;
}

TEST_F(SelectTest, SubqueriesDecidePerComparison) {
  const Golden cases[] = {
      {"SELECT ID FROM EMP WHERE DEPT IN (SELECT CODE FROM DEPT WHERE FLOOR = 2)", {"3", "4", "6"}},
      {"SELECT CODE FROM DEPT WHERE CODE NOT IN (SELECT DEPT FROM EMP)", {"HR"}},
      {"SELECT ID FROM EMP WHERE SALARY > ALL (SELECT SALARY FROM EMP WHERE DEPT = 'ACC')", {"3", "6"}},
      {"SELECT ID FROM EMP WHERE ID < 3 AND SALARY > ALL (SELECT SALARY FROM EMP WHERE ID > 100)", {"1", "2"}},
      {"SELECT ID FROM EMP WHERE ID < 3 OR SALARY > ANY (SELECT SALARY FROM EMP WHERE ID > 100)", {"1", "2"}},
      {"SELECT ID FROM EMP WHERE SALARY = (SELECT MAX(SALARY) FROM EMP)", {"3"}},
  };
  for (const Golden& c : cases) EXPECT_EQ(Joined(Rows(c.sql)), Joined(c.rows)) << c.sql;
}

// An indexed inner table: few different outer keys are sought through the
// index; many make the join read the inner table once into a hash halfway
// through.  Either way the rows and their order are the nested loop's, and
// the index is let go afterwards.
TEST_F(SelectTest, IndexedJoinSeeksOrReadsTheInnerTableOnce) {
  std::vector<std::vector<std::string>> inner_rows, outer_rows;
  for (int i = 0; i < 300; ++i) inner_rows.push_back({"K" + std::to_string((i * 7) % 150), std::to_string(i)});
  for (int i = 0; i < 400; ++i) outer_rows.push_back({std::to_string(i), "K" + std::to_string((i * 13) % 200)});
  tableaccess::TZorvanTable* inner = Table("LOOKUP", {{"CODE", 'C', 6}, {"N", 'N', 4}}, inner_rows);
  Table("PROBE", {{"ID", 'N', 4}, {"CODE", 'C', 6}}, outer_rows);
  inner->SetExclusive(true);
  inner->Open();
  ASSERT_GT(inner->IndexTag("", "CODE", "CODE", 0, false, ""), 0);
  inner->SetIndexName("");
  const char* wheres[] = {"O.ID < 30", "O.ID < 400"};
  for (const char* where : wheres) {
    std::string keyed = std::string("SELECT O.ID, I.N FROM PROBE O JOIN LOOKUP I ON O.CODE = I.CODE WHERE ") + where;
    std::string looped =
        std::string("SELECT O.ID, I.N FROM PROBE O JOIN LOOKUP I ON O.CODE >= I.CODE AND O.CODE <= I.CODE WHERE ") + where;
    std::vector<std::string> a = Rows(keyed);
    EXPECT_GT(a.size(), 20u) << where;
    EXPECT_EQ(Joined(a), Joined(Rows(looped))) << where;
    EXPECT_EQ(inner->IndexName(), "") << where;
    std::string left = std::string("SELECT O.ID, I.N FROM PROBE O LEFT JOIN LOOKUP I ON O.CODE = I.CODE WHERE ") + where;
    std::string left_looped =
        std::string("SELECT O.ID, I.N FROM PROBE O LEFT JOIN LOOKUP I ON O.CODE >= I.CODE AND O.CODE <= I.CODE WHERE ") +
        where;
    EXPECT_EQ(Joined(Rows(left)), Joined(Rows(left_looped))) << where;
  }
}

// Integer (I) and double (B) fields hold binary numbers: a scan reads the
// numbers the table shows, not their bytes as text.
TEST_F(SelectTest, BinaryNumberFieldsReadAsTheTableShowsThem) {
  auto int32 = [](int32_t v) {
    std::string s(4, '\0');
    trv::fields::PutInt32(s.data(), v);
    return s;
  };
  auto dbl = [](double v) {
    std::string s(8, '\0');
    trv::fields::PutDouble(s.data(), v);
    return s;
  };
  tableaccess::TZorvanTable* nums = Table("NUMS", {{"ID", 'N', 2}, {"QTY", 'I', 4}, {"RATE", 'B', 8}},
                                          {{"1", int32(7), dbl(2.5)}, {"2", int32(-40000), dbl(-0.125)}});
  const Golden cases[] = {
      {"SELECT ID, QTY, RATE FROM NUMS", {"1|7|2.5", "2|-40000|-0.125"}},
      {"SELECT ID FROM NUMS WHERE QTY < 0 AND RATE < 0", {"2"}},
  };
  for (const Golden& c : cases) EXPECT_EQ(Joined(Rows(c.sql)), Joined(c.rows)) << c.sql;
  nums->Open();
  nums->First();
  EXPECT_EQ(Text(nums->FieldByName("QTY")) + "|" + Text(nums->FieldByName("RATE")), "7|2.5");
}

TEST_F(SelectTest, OneSortKeyOrdersAsTheKeyWithTheRecordOrderAfterIt) {
  // One ORDER BY key sorts by the key alone and keeps rows with equal keys in
  // their order; with ID (ascending with the records) as a second key the
  // rows must come the same.  Texts share their first eight bytes and more,
  // numbers are negative, zero and blank (null), a LEFT JOIN gives null texts.
  const char* names[] = {"abcdefgh1", "abcdefgh", "abcdefgh0", "abcdefgh1", "b", "", "abcdefgi", "abcdefgh",
                         "\xe9t\xe9", "Zulu", "abcdefgh0x", "b"};
  const char* values[] = {"3.5", "", "-2", "0", "-0.5", "3.5", "", "-2", "100", "0", "-100", "3.5"};
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < std::size(names); ++i) {
    rows.push_back({std::to_string(i + 1), names[i], values[i], i % 3 == 0 ? "T" : (i % 3 == 1 ? "F" : "")});
  }
  Table("S", {{"ID", 'N', 3}, {"NAME", 'C', 12}, {"VAL", 'N', 6, 1}, {"OK", 'L', 1}}, rows);
  Table("L", {{"NAME", 'C', 12}, {"LABEL", 'C', 6}}, {{"b", "bee"}, {"abcdefgh", "x"}, {"Zulu", "z"}});
  for (const char* key : {"NAME", "VAL", "OK", "NAME DESC", "VAL DESC", "OK DESC"}) {
    SCOPED_TRACE(key);
    std::vector<std::string> one = Rows(std::string("SELECT ID, NAME, VAL FROM S ORDER BY ") + key);
    EXPECT_EQ(one.size(), std::size(names));
    EXPECT_EQ(one, Rows(std::string("SELECT ID, NAME, VAL FROM S ORDER BY ") + key + ", ID"));
  }
  for (const char* key : {"L.LABEL", "L.LABEL DESC"}) {
    SCOPED_TRACE(key);
    const std::string from = "SELECT S.ID, L.LABEL FROM S LEFT JOIN L ON S.NAME = L.NAME ORDER BY ";
    std::vector<std::string> one = Rows(from + key);
    EXPECT_EQ(one, Rows(from + key + ", S.ID"));
    EXPECT_NE(Joined(one).find("|NULL"), std::string::npos);
  }
  EXPECT_EQ(Joined(Rows("SELECT ID FROM S ORDER BY VAL")), Joined({"2", "7", "11", "3", "8", "5", "4", "10", "1", "6",
                                                                   "12", "9"}));
}

TEST_F(SelectTest, LongTablesReadInBatchesGiveEveryRecordOnce) {
  // More records than the executor takes from the engine in one call, some
  // of them deleted: the scan, the records an index finds and the inner
  // table of a join are read in batches and meet every record once, in
  // order, and the table stands where it stood afterwards.
  std::vector<std::vector<std::string>> rows;
  for (int n = 1; n <= 5000; ++n) rows.push_back({std::to_string(n), std::to_string(n % 2), n % 7 == 3 ? "x" : ""});
  tableaccess::TZorvanTable* big = Table("BIG", {{"N", 'N', 5}, {"K", 'N', 1}, {"D", 'C', 1}}, rows);
  big->SetExclusive(true);
  big->Open();
  ASSERT_GT(big->IndexTag("", "K", "K", 0, false, ""), 0);
  big->SetIndexName("");
  EXPECT_EQ(Exec("DELETE FROM BIG WHERE D = 'x'"), 714);
  Table("PROBE", {{"ID", 'N', 5}}, {{"4999"}, {"1"}, {"3"}, {"2500"}});
  Query().SetAutoDisableControls(true);
  for (int hidden : {0, 1}) {
    SCOPED_TRACE(hidden ? "SET DELETED ON" : "SET DELETED OFF");
    tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(hidden));
    std::vector<std::string> all, odd, probed;
    for (int n = 1; n <= 5000; ++n) {
      if (hidden && n % 7 == 3) continue;
      all.push_back(std::to_string(n));
      if (n % 2 == 1) odd.push_back(std::to_string(n));
    }
    for (const char* id : {"4999", "1", "3", "2500"}) {
      if (!(hidden && std::string(id) == "3")) probed.push_back(std::string(id) + "|" + id);
    }
    big->First();
    big->MoveBy(1499);
    const int32_t recno = big->RecNo();
    EXPECT_EQ(Rows("SELECT N FROM BIG"), all);
    EXPECT_EQ(Rows("SELECT N FROM BIG WHERE K = 1"), odd);
    EXPECT_EQ(Rows("SELECT N FROM BIG WHERE K + 0 = 1"), odd);
    EXPECT_EQ(Rows("SELECT P.ID, B.N FROM PROBE P JOIN BIG B ON P.ID >= B.N AND P.ID <= B.N"), probed);
    EXPECT_EQ(Rows("SELECT P.ID, B.N FROM PROBE P JOIN BIG B ON P.ID = B.N"), probed);
    EXPECT_EQ(big->RecNo(), recno);
    EXPECT_FALSE(big->Eof());
  }
  tableaccess::LocalEngine().SetDeleted(0);
  // A table at its beginning or its end is back there after a statement,
  // with its BOF or EOF flag, whatever road the statement took.
  for (const char* sql : {"SELECT COUNT(*) FROM BIG WHERE K = 1", "SELECT COUNT(*) FROM BIG WHERE K + 0 = 1",
                          "SELECT N FROM BIG ORDER BY N DESC"}) {
    SCOPED_TRACE(sql);
    big->First();
    ASSERT_TRUE(big->Bof());
    const int32_t first = big->RecNo();
    EXPECT_FALSE(Rows(sql).empty());
    EXPECT_EQ(big->RecNo(), first);
    EXPECT_TRUE(big->Bof());
    EXPECT_FALSE(big->Eof());
    big->Last();
    ASSERT_TRUE(big->Eof());
    const int32_t last = big->RecNo();
    EXPECT_FALSE(Rows(sql).empty());
    EXPECT_EQ(big->RecNo(), last);
    EXPECT_TRUE(big->Eof());
    EXPECT_FALSE(big->Bof());
  }
}

// A correlated subquery run per outer values keeps its table in its speed
// mode from one run to the next; once the statement ends, also by a failure
// after some runs, the table is out of it and stands where it stood.
TEST_F(SelectTest, CorrelatedRunsLeaveTheirTableWhereItStood) {
  Table("T", {{"A", 'N', 3}}, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
  std::vector<std::vector<std::string>> inner;
  for (int n = 1; n <= 40; ++n) inner.push_back({std::to_string(n % 7), std::to_string(n)});
  tableaccess::TZorvanTable* u = Table("U", {{"X", 'N', 3}, {"ID", 'N', 3}}, inner);
  u->Open();
  Query().SetAutoDisableControls(true);
  const char* const kStatements[] = {
      "SELECT T.A, (SELECT COUNT(*) FROM U WHERE U.X < T.A) FROM T ORDER BY 1",
      // The fourth outer row divides by zero after three runs.
      "SELECT T.A, (SELECT COUNT(*) FROM U WHERE U.X < T.A) / (T.A - 4) FROM T",
  };
  for (const char* sql : kStatements) {
    SCOPED_TRACE(sql);
    u->First();
    u->MoveBy(16);
    const int32_t recno = u->RecNo();
    const std::string id = u->FieldByName("ID")->AsString();
    try {
      EXPECT_EQ(Rows(sql), (std::vector<std::string>{"1|5", "2|11", "3|17", "4|23", "5|29"}));
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("division by zero"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(u->SpeedMode());
    EXPECT_EQ(u->RecNo(), recno);
    EXPECT_EQ(u->FieldByName("ID")->AsString(), id);
    u->Next();
    EXPECT_EQ(u->RecNo(), recno + 1);
  }
}

}  // namespace
}  // namespace sqlengine::testing
