// Derived tables in FROM and set operations inside subqueries: the names of
// the derived table and its columns, memo columns read through it, the
// datasets a statement leaves behind, INSERT from a compound SELECT (its
// columns by the first SELECT's names), and the golden messages of what
// stays refused.
#include "exec_fixture.h"
#include "messages.h"

namespace sqlengine::testing {
namespace {

class DerivedTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    Table("T", {{"ID", 'N', 4}, {"GRP", 'C', 3}, {"VAL", 'N', 6, 1}},
          {{"1", "AAA", "1.5"}, {"2", "BBB", ""}, {"3", "AAA", "7"}});
    Table("U", {{"GRP", 'C', 3}, {"LABEL", 'C', 10}, {"W", 'N', 4}}, {{"AAA", "first", "3"}, {"EEE", "none", ""}});
  }
  std::string Failure(const std::string& sql) {
    try {
      Rows(sql);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(DerivedTest, ColumnsTakeTheirOwnNamesOrTheNamesGiven) {
  EXPECT_EQ(Header("SELECT * FROM T JOIN (SELECT GRP, LABEL FROM U) D ON T.GRP = D.GRP"), "ID|GRP|VAL|GRP_1|LABEL");
  EXPECT_EQ(Header("SELECT D.* FROM (SELECT T.ID, U.LABEL FROM T JOIN U ON T.GRP = U.GRP) D"), "ID|LABEL");
  EXPECT_EQ(Joined(Rows("SELECT D.K, D.N FROM (SELECT GRP, COUNT(*) FROM T GROUP BY GRP) AS D(K, N) ORDER BY D.N")),
            Joined({"BBB|1", "AAA|2"}));
  EXPECT_EQ(Header("SELECT * FROM T JOIN (SELECT GRP, W FROM U) X(G, WEIGHT) ON T.GRP = X.G"), "ID|GRP|VAL|G|WEIGHT");
  // Without an alias a derived table is known as Nimbra1, Nimbra2, ...
  EXPECT_EQ(Joined(Rows("SELECT Nimbra1.ID FROM (SELECT ID FROM T WHERE ID > 1) ORDER BY 1")), Joined({"2", "3"}));
  EXPECT_EQ(Joined(Rows("SELECT Nimbra2.LABEL FROM T Nimbra1 JOIN (SELECT GRP, LABEL FROM U) ON Nimbra1.GRP = "
                        "Nimbra2.GRP")),
            Joined({"first", "first"}));
  // A field only the derived table has needs no qualifier; one both have does.
  EXPECT_EQ(Joined(Rows("SELECT ID, LABEL FROM T JOIN (SELECT GRP, LABEL FROM U) D ON T.GRP = D.GRP ORDER BY ID")),
            Joined({"1|first", "3|first"}));
  EXPECT_EQ(Failure("SELECT GRP FROM T JOIN (SELECT GRP FROM U) D ON T.GRP = D.GRP"),
            "Field GRP is ambiguous: tables T and D both have it");
}

TEST_F(DerivedTest, MemoColumnsReadThroughADerivedTableInAJoin) {
  Reference("CUSTCDX", tableaccess::ttTQFOX);
  for (const char* sql :
       {"SELECT T.ID, D.NOTES FROM T JOIN (SELECT ID, NOTES FROM CUSTCDX WHERE ID <= 3) D ON T.ID = D.ID "
        "ORDER BY T.ID",
        "SELECT T.ID, D.NOTES FROM (SELECT ID, NOTES FROM CUSTCDX WHERE ID <= 3) D RIGHT JOIN T ON T.ID = D.ID "
        "ORDER BY T.ID"}) {
    EXPECT_EQ(Joined(Rows(sql)), Joined(Rows("SELECT ID, NOTES FROM CUSTCDX WHERE ID <= 3 ORDER BY ID"))) << sql;
  }
}

TEST_F(DerivedTest, StatementsLeaveNoDatasetBehindAndRunAgain) {
  const int before = Query().DataSets().Count();
  const std::string sql =
      "SELECT T.ID, D.N FROM T LEFT JOIN (SELECT GRP, COUNT(*) AS N FROM U GROUP BY GRP) D ON T.GRP = D.GRP "
      "WHERE T.ID IN (SELECT ID FROM T WHERE ID < 2 UNION SELECT 3) ORDER BY T.ID";
  EXPECT_EQ(Joined(Rows(sql)), Joined({"1|1", "3|1"}));
  EXPECT_EQ(Joined(Rows(sql)), Joined({"1|1", "3|1"}));
  EXPECT_EQ(Query().DataSets().Count(), before);
  // A failure on the way leaves nothing behind either.
  EXPECT_NE(Failure("SELECT * FROM (SELECT ID FROM T) A JOIN (SELECT NOPE FROM U) B ON A.ID = B.NOPE"), "");
  EXPECT_EQ(Query().DataSets().Count(), before);
}

// A subquery of WHERE may join a derived table with a table (once refused
// as a subquery of more than one table); inside it the table's name is its own.
TEST_F(DerivedTest, ASubqueryJoinsADerivedTableWithATable) {
  EXPECT_EQ(Joined(Rows("SELECT ID FROM T WHERE GRP IN (SELECT D.GRP FROM (SELECT GRP FROM U) D JOIN T ON D.GRP = "
                        "T.GRP) ORDER BY ID")),
            Joined({"1", "3"}));
}

TEST_F(DerivedTest, InsertTakesTheRowsOfACompoundSelect) {
  EXPECT_EQ(Exec("INSERT INTO U (GRP, LABEL) (SELECT GRP, 'copy' AS LABEL FROM T UNION SELECT 'ZZZ', 'zed' FROM T)"),
            3);
  EXPECT_EQ(Joined(Rows("SELECT GRP, LABEL FROM U ORDER BY GRP, LABEL")),
            Joined({"AAA|copy", "AAA|first", "BBB|copy", "EEE|none", "ZZZ|zed"}));
}

TEST_F(DerivedTest, WhatStaysRefusedSaysWhy) {
  struct Case {
    const char* sql;
    const char* message;
  } cases[] = {
      {"SELECT * FROM (SELECT ID FROM T) D(A, B)", "Derived table D names 2 columns, its SELECT gives 1"},
      {"SELECT * FROM (SELECT ID, GRP FROM T) AS D(A)", "Derived table D names 1 columns, its SELECT gives 2"},
      // A derived table sees no other table of its FROM (SQL's LATERAL).
      {"SELECT * FROM T JOIN (SELECT * FROM U WHERE U.GRP = T.GRP) D ON T.GRP = D.GRP",
       "Correlated subqueries are not supported: T.GRP refers to the table T of the outer statement"},
      // A derived table inside a subquery that names the statement around it.
      {"SELECT ID FROM T WHERE GRP IN (SELECT D.GRP FROM (SELECT GRP FROM U WHERE W = VAL) D)",
       "Correlated subqueries are not supported: VAL refers to the table T of the outer statement"},
      {"SELECT ID FROM T WHERE GRP IN (SELECT D.GRP FROM (SELECT GRP FROM U WHERE W = T.VAL) D)",
       "Correlated subqueries are not supported: T.VAL refers to the table T of the outer statement"},
      {"SELECT ID FROM T WHERE ID IN (SELECT ID, GRP FROM T UNION SELECT W, GRP FROM U)",
       "Subquery with more than one column not allowed"},
      {"SELECT ID FROM T WHERE ID IN (SELECT ID FROM T INTERSECT SELECT W, GRP FROM U)",
       "The SELECTs of INTERSECT do not have the same number of columns: 1 and 2"},
      {"SELECT ID FROM T WHERE ID IN (SELECT ID FROM T UNION SELECT W FROM U ORDER BY LABEL)",
       "ORDER BY LABEL of a set operation names no column of its result"},
      {"SELECT X.ID FROM (SELECT ID FROM T UNION SELECT NOTE FROM U) X", "Field NOTE was not found"},
      {"UPDATE (SELECT ID FROM T) X SET ID = 1", " syntax error at line : 1, Column: 7, token: ("},
  };
  for (const Case& c : cases) EXPECT_EQ(Failure(c.sql), c.message) << c.sql;
  EXPECT_EQ(std::string(LoadStr(kMsgDerivedColumnCount)), "Derived table %s names %d columns, its SELECT gives %d");
}

}  // namespace
}  // namespace sqlengine::testing
