// The binder: names, arity and types of a statement's expressions are checked
// once, before any record is read, with the dialect's messages; and the
// rewrites work on the tree, so text inside literals and longer comparisons
// that start like a join condition are left alone.
#include "exec_fixture.h"

#include "messages.h"

namespace sqlengine::testing {
namespace {

class BinderTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    const std::vector<Col> a = {{"ID", 'N', 4}, {"NAME", 'C', 10}, {"V", 'N', 4}};
    const std::vector<Col> b = {{"ID", 'N', 4}, {"CODE", 'C', 4}};
    Table("A", a, {{"1", "Ann", "1"}, {"2", "Bob", "5"}, {"3", "True", "1"}, {"4", "DummyDate", "7"}});
    Table("B", b, {{"1", "x"}, {"2", "y"}, {"4", "z"}, {"8", "w"}});
    // The same tables without records: a check made at prepare time fails
    // there too, a check made per row would not.
    Table("EA", a, {});
    Table("EB", b, {});
  }
  std::string Failure(const std::string& sql) {
    try {
      Rows(sql);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // `sql` with %A and %B named `a` and `b`.
  static std::string On(std::string sql, const std::string& a, const std::string& b) {
    for (size_t at = sql.find("%A"); at != std::string::npos; at = sql.find("%A")) sql.replace(at, 2, a);
    for (size_t at = sql.find("%B"); at != std::string::npos; at = sql.find("%B")) sql.replace(at, 2, b);
    return sql;
  }
};

TEST_F(BinderTest, ErrorsOfNamesArityAndTypesComeBeforeAnyRecordIsRead) {
  struct Case {
    const char* what;
    const char* sql;      // %A and %B: the tables
    const char* message;  // %A and %B: the tables
  } cases[] = {
      {"unknown column", "SELECT NOPE FROM %A", "Field NOPE was not found"},
      {"unknown column in WHERE", "SELECT ID FROM %A WHERE NOPE = 1", "Field NOPE was not found"},
      {"unknown qualified column", "SELECT %A.NOPE FROM %A", "Field Name %A.NOPE not found"},
      {"unknown table of a column", "SELECT Z.ID FROM %A", "Table Z does not exist"},
      {"ambiguous column", "SELECT NAME, ID FROM %A JOIN %B ON %A.ID = %B.ID",
       "Field ID is ambiguous: tables %A and %B both have it"},
      {"ambiguous column in WHERE", "SELECT NAME FROM %A, %B WHERE ID = 1",
       "Field ID is ambiguous: tables %A and %B both have it"},
      {"wrong arity", "SELECT UPPER(NAME, 1) FROM %A", "Invalid parameter to UPPER"},
      {"wrong arity in WHERE", "SELECT ID FROM %A WHERE LENGTH(NAME, 1) > 1", "Invalid parameter to LENGTH"},
      {"wrong arity of an aggregate's argument", "SELECT SUM(ABS(V, 2)) FROM %A", "Invalid parameter to ABS"},
      {"wrong arity of a function that checks when built", "SELECT ID FROM %A WHERE LEFT(NAME) = 'A'",
       "Parameter(s) invalid for function LEFT"},
      {"wrong parameter type", "SELECT SQRT(NAME) FROM %A", "Invalid parameter to SQRT"},
      // NULL as an argument: the message is the one of NULL as a text.
      {"wrong arity with a NULL argument", "SELECT UPPER(NULL, 1) FROM %A", "Invalid parameter to UPPER"},
      {"wrong arity with a NULL argument of a number", "SELECT ABS(NULL, 2) FROM %A", "Invalid parameter to ABS"},
      {"unknown column beside NULL", "SELECT COALESCE(NOPE, NULL) FROM %A", "Field NOPE was not found"},
      {"unknown column compared with NULL", "SELECT ID FROM %A WHERE NULL = NOPE", "Field NOPE was not found"},
      {"unknown function", "SELECT NOFUNC(ID) FROM %A", " Unknown Identifier NOFUNC at line: 1, Column: 7, token: NOFUNC"},
      {"wrong operand type", "SELECT NAME * 2 FROM %A", "Operator opMult incompatible with String"},
      {"wrong operand type in WHERE", "SELECT ID FROM %A WHERE -NAME = 1", "Operator opMinus incompatible with String"},
      {"WHERE not a truth value", "SELECT ID FROM %A WHERE V + 1", "Expresion is not of boolean type"},
      {"a date literal of no day", "SELECT DATE '2020-02-30', ID FROM %A",
       " '2020-02-30' is not a valid date at line : 1, Column: 12, token: '2020-02-30'"},
      {"correlated subquery comparing a text with a number",
       "SELECT ID FROM %A WHERE EXISTS (SELECT 1 FROM %B WHERE CODE = %A.ID)",
       "A correlated subquery compares %A.ID with CODE: a text with a number is not supported"},
      {"correlated subquery beside an aggregate, by a field no GROUP BY gives",
       "SELECT COUNT(*) + (SELECT COUNT(*) FROM %B WHERE %B.ID = %A.V) FROM %A",
       "A correlated subquery beside aggregates reads %A.V, which is not a GROUP BY column: this is not supported"},
      {"correlated HAVING by a field other than the GROUP BY one",
       "SELECT V, COUNT(*) FROM %A GROUP BY V HAVING COUNT(*) > (SELECT COUNT(*) FROM %B WHERE %B.ID = %A.ID)",
       "A correlated subquery beside aggregates reads %A.ID, which is not a GROUP BY column: this is not supported"},
      {"correlated subquery naming an outer field that is not there",
       "SELECT ID FROM %A O WHERE EXISTS (SELECT 1 FROM %B WHERE %B.ID < O.NOPE)", "Field Name O.NOPE not found"},
      {"correlated by = and <, comparing a text with a number",
       "SELECT ID FROM %A WHERE EXISTS (SELECT 1 FROM %B WHERE CODE = %A.ID AND %B.ID < %A.V)",
       "A correlated subquery compares %A.ID with CODE: a text with a number is not supported"},
      {"correlated by = and <, naming an outer field that is not there",
       "SELECT ID FROM %A O WHERE EXISTS (SELECT 1 FROM %B WHERE %B.ID = O.ID AND %B.ID < O.NOPE)",
       "Field Name O.NOPE not found"},
      {"unknown field in a subquery", "SELECT ID FROM %A WHERE V IN (SELECT ID FROM %B WHERE NOPE = 1)",
       "Field NOPE was not found"},
      {"ROUND of a text to decimals", "SELECT ROUND(NAME, 1) FROM %A", "Parameter(s) invalid for function ROUND"},
      {"REPLACE with two arguments", "SELECT REPLACE(NAME, 'a') FROM %A", "Parameter(s) invalid for function REPLACE"},
      {"a window function in WHERE", "SELECT ID FROM %A WHERE RANK() OVER (ORDER BY V) = 1",
       "Window functions stand only in the columns and the ORDER BY of a SELECT: RANK() OVER (ORDER BY V)"},
      {"a correlated subquery beside a window function in one column",
       "SELECT ID, ROW_NUMBER() OVER (ORDER BY ID) + (SELECT COUNT(*) FROM %B WHERE %B.ID < %A.ID) FROM %A",
       "A correlated subquery beside the window function ROW_NUMBER() OVER (ORDER BY ID) in one column is not "
       "supported"},
      {"a window function in HAVING", "SELECT V, COUNT(*) FROM %A GROUP BY V HAVING RANK() OVER (ORDER BY V) > 1",
       "Window functions stand only in the columns and the ORDER BY of a SELECT: RANK() OVER (ORDER BY V)"},
      {"a window function in GROUP BY", "SELECT COUNT(*) FROM %A GROUP BY RANK() OVER (ORDER BY V)",
       "Window functions stand only in the columns and the ORDER BY of a SELECT: RANK() OVER (ORDER BY V)"},
      {"a subquery inside a window over groups",
       "SELECT V, RANK() OVER (ORDER BY (SELECT COUNT(*) FROM %B WHERE %B.ID < 3)) FROM %A GROUP BY V",
       "A subquery inside the window function RANK() over grouped rows is not supported"},
      {"a function that has no window", "SELECT UPPER(NAME) OVER (ORDER BY ID) FROM %A",
       "UPPER(NAME) is not a window function: ROW_NUMBER, RANK, DENSE_RANK, SUM, COUNT, AVG, MIN, MAX and STDEV are"},
      {"DISTINCT in a window", "SELECT COUNT(DISTINCT V) OVER (PARTITION BY NAME) FROM %A",
       "DISTINCT is not supported in window functions: COUNT(DISTINCT V) OVER (PARTITION BY NAME)"},
  };
  for (const Case& c : cases) {
    for (const auto& [a, b] : {std::pair<std::string, std::string>{"A", "B"}, {"EA", "EB"}}) {
      EXPECT_EQ(Failure(On(c.sql, a, b)), On(c.message, a, b)) << c.what << ": " << On(c.sql, a, b);
    }
  }
}

// Correlated subqueries that compare otherwise than by equalities, read the
// outer row among their columns, stand in HAVING, compare by ALL or reach two
// levels down run for the outer row's values: their rows on full and empty
// tables.
TEST_F(BinderTest, CorrelatedSubqueriesOfEveryFormRun) {
  struct Case {
    const char* sql;    // %A and %B: the tables
    const char* full;   // rows on A and B
    const char* empty;  // rows on EA and EB
  } cases[] = {
      {"SELECT ID FROM %A O WHERE V > (SELECT MIN(ID) FROM %B WHERE %B.ID > O.ID)", "2\n", ""},
      {"SELECT ID, (SELECT MAX(ID) + %A.V FROM %B WHERE %B.ID = %A.ID) FROM %A ORDER BY ID", "1|2\n2|7\n3|NULL\n4|11\n", ""},
      {"SELECT V, COUNT(*) FROM %A GROUP BY V HAVING COUNT(*) > (SELECT COUNT(*) FROM %B WHERE %B.ID = %A.V)",
       "1|2\n5|1\n7|1\n", ""},
      {"SELECT V, COUNT(*) FROM %A GROUP BY V HAVING COUNT(*) > (SELECT COUNT(*) FROM %B WHERE %B.ID < %A.V)",
       "1|2\n", ""},
      {"SELECT ID FROM %A WHERE V < ALL (SELECT ID FROM %B WHERE %B.CODE = %A.NAME) ORDER BY ID", "1\n2\n3\n4\n", ""},
      {"SELECT ID FROM %A WHERE V < ALL (SELECT ID FROM %B WHERE %B.ID > %A.ID) ORDER BY ID", "1\n3\n4\n", ""},
      {"SELECT ID FROM %A WHERE V > (SELECT MIN(ID) FROM %B WHERE CODE > NAME) ORDER BY ID", "2\n4\n", ""},
      {"SELECT ID FROM %A WHERE ID IN (SELECT ID FROM %B WHERE ID IN (SELECT ID FROM %B WHERE CODE = NAME))", "", ""},
      {"SELECT ID FROM %A WHERE ID IN (SELECT ID FROM %B WHERE ID IN (SELECT ID FROM %B WHERE ID <= V)) ORDER BY ID",
       "1\n2\n4\n", ""},
      {"SELECT ID FROM %A O WHERE EXISTS (SELECT 1 FROM %B WHERE %B.ID <> O.ID) ORDER BY ID", "1\n2\n3\n4\n", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> full, empty;
    try {
      full = Rows(On(c.sql, "A", "B"));
      empty = Rows(On(c.sql, "EA", "EB"));
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.sql << ": " << e.what();
      continue;
    }
    EXPECT_EQ(Joined(full), c.full) << On(c.sql, "A", "B");
    EXPECT_EQ(Joined(empty), c.empty) << On(c.sql, "EA", "EB");
  }
}

// Window functions over grouped rows (once refused): their rows on full and
// empty tables.
TEST_F(BinderTest, WindowFunctionsOverGroupedRowsRun) {
  struct Case {
    const char* sql;    // %A: the table
    const char* full;   // rows on A
    const char* empty;  // rows on EA
  } cases[] = {
      {"SELECT V, RANK() OVER (ORDER BY V) + 1 FROM %A GROUP BY V ORDER BY V", "1|2\n5|3\n7|4\n", ""},
      {"SELECT V, COUNT(*), RANK() OVER (ORDER BY V) FROM %A GROUP BY V ORDER BY V", "1|2|1\n5|1|2\n7|1|3\n", ""},
      {"SELECT V, SUM(V) OVER () FROM %A GROUP BY V ORDER BY V", "1|13\n5|13\n7|13\n", ""},
      {"SELECT V, RANK() OVER (ORDER BY COUNT(*) DESC) FROM %A GROUP BY V ORDER BY V", "1|1\n5|2\n7|2\n", ""},
      {"SELECT COUNT(*), SUM(COUNT(*)) OVER () FROM %A", "4|4\n", "0|0\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> full, empty;
    try {
      full = Rows(On(c.sql, "A", "B"));
      empty = Rows(On(c.sql, "EA", "EB"));
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.sql << ": " << e.what();
      continue;
    }
    EXPECT_EQ(Joined(full), c.full) << On(c.sql, "A", "B");
    EXPECT_EQ(Joined(empty), c.empty) << On(c.sql, "EA", "EB");
  }
}

TEST_F(BinderTest, QualifiedAndAliasedNamesBind) {
  EXPECT_EQ(Joined(Rows("SELECT A.ID, CODE FROM A JOIN B ON A.ID = B.ID ORDER BY 1")), "1|x\n2|y\n4|z\n");
  EXPECT_EQ(Joined(Rows("SELECT X.ID, Y.CODE FROM A X, B Y WHERE X.ID = Y.ID AND Y.CODE <> 'y' ORDER BY 1")),
            "1|x\n4|z\n");
  // A column alias stands for its column in WHERE.
  EXPECT_EQ(Joined(Rows("SELECT ID, V * 2 AS W FROM A WHERE W > 3 ORDER BY ID")), "2|10\n4|14\n");
}

TEST_F(BinderTest, RewritesWorkOnTheTreeNotOnText) {
  // The implicit join takes its conjunct out of the WHERE; the same text
  // at the start of a longer comparison stays.
  EXPECT_EQ(Joined(Rows("SELECT A.ID, B.ID FROM A, B WHERE A.ID = B.ID AND (A.V = 5 OR A.ID = B.ID * 2) ORDER BY 1")),
            "2|2\n");
  EXPECT_EQ(Joined(Rows("SELECT A.ID FROM A, B WHERE A.ID = B.ID AND A.ID = B.ID ORDER BY 1")), "1\n2\n4\n");
  // Words that once marked constants are only text inside a literal.
  EXPECT_EQ(Joined(Rows("SELECT ID FROM A WHERE 'DummyBoolean(True)' = 'True'")), "");
  EXPECT_EQ(Joined(Rows("SELECT ID FROM A WHERE NAME = 'DummyBoolean(True)' OR NAME = 'DummyDate(1)'")), "");
  EXPECT_EQ(Joined(Rows("SELECT ID FROM A WHERE NAME = 'True'")), "3\n");
  // Only a constant narrows the scan; an expression is compared by the WHERE.
  EXPECT_EQ(Joined(Rows("SELECT ID FROM A WHERE NAME = LTRIM('  True')")), "3\n");
  // A subquery compared inside a longer expression is a value there.
  EXPECT_EQ(Joined(Rows("SELECT ID FROM A WHERE ID > (SELECT MIN(ID) FROM B) + 1 ORDER BY ID")), "3\n4\n");
}

}  // namespace
}  // namespace sqlengine::testing
