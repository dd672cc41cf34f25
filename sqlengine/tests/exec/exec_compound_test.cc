// Compound SELECTs, WITH, SELECT without FROM and GROUP BY / ORDER BY
// expressions: column names and types of the result, the golden messages of
// what stays refused, and the tables a statement leaves behind.
#include <ctime>

#include "exec_fixture.h"
#include "messages.h"

namespace sqlengine::testing {
namespace {

class CompoundTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    Table("T", {{"ID", 'N', 4}, {"NAME", 'C', 6}, {"D", 'D', 8}},
          {{"1", "ann", "20200105"}, {"2", "bob", ""}, {"3", "cy", "20211231"}});
    Table("U", {{"ID", 'N', 6, 2}, {"LABEL", 'C', 12}}, {{"1.5", "much longer"}, {"", "none"}, {"2", "bob"}});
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

TEST_F(CompoundTest, ColumnsTakeTheFirstSelectsNamesAndATypeForEverySelect) {
  // Integers with reals make reals; a short text with a longer one is as
  // wide as the longer; dates stay dates.
  EXPECT_EQ(Header("SELECT ID AS K, NAME FROM T UNION ALL SELECT ID, LABEL FROM U"), "K|NAME");
  EXPECT_EQ(Joined(Rows("SELECT ID, NAME FROM T UNION ALL SELECT ID, LABEL FROM U ORDER BY 2")),
            Joined({"1|ann", "2|bob", "2|bob", "3|cy", "1.5|much longer", "NULL|none"}));
  EXPECT_EQ(Joined(Rows("SELECT ID, NAME FROM T UNION SELECT ID, LABEL FROM U ORDER BY 2")),
            Joined({"1|ann", "2|bob", "3|cy", "1.5|much longer", "NULL|none"}));
  EXPECT_EQ(Joined(Rows("SELECT D FROM T UNION SELECT D FROM T ORDER BY D DESC")),
            Joined({"2021-12-31", "2020-01-05", "NULL"}));
  // A number meets a text: the column is a text.
  EXPECT_EQ(Joined(Rows("SELECT NAME FROM T WHERE ID = 1 UNION ALL SELECT ID FROM U WHERE ID > 1")),
            Joined({"ann", "1.5", "2"}));
  // MERGE appends the rows of its second SELECT to those of the first,
  // which may be a compound SELECT.
  EXPECT_EQ(Joined(Rows("MERGE SELECT ID FROM T WHERE ID < 3 UNION SELECT ID FROM U WHERE ID < 3 WITH SELECT ID "
                        "FROM U WHERE ID > 1")),
            Joined({"1", "2", "1.5", "1.5", "2"}));
}

TEST_F(CompoundTest, WithTablesAreReadByEveryNameAndLeaveNothingBehind) {
  const int before = Query().DataSets().Count();
  EXPECT_EQ(Joined(Rows("WITH N(X) AS (SELECT ID FROM T WHERE ID > 1) SELECT A.X, B.X FROM N A JOIN N B ON A.X = "
                        "B.X ORDER BY 1")),
            Joined({"2|2", "3|3"}));
  EXPECT_EQ(Header("WITH N(X, Y) AS (SELECT ID, NAME FROM T) SELECT * FROM N"), "X|Y");
  // A WITH name hides a table of that name in the statement.
  EXPECT_EQ(Joined(Rows("WITH U AS (SELECT NAME FROM T WHERE ID = 3) SELECT NAME FROM U")), Joined({"cy"}));
  EXPECT_EQ(Joined(Rows("SELECT LABEL FROM U WHERE ID = 2")), Joined({"bob"}));
  EXPECT_EQ(Query().DataSets().Count(), before);
}

TEST_F(CompoundTest, SelectWithoutFromGivesOneRow) {
  EXPECT_EQ(Joined(Rows("SELECT 1 + 1, 'a' || 'b', POSITION('c' IN 'abc')")), Joined({"2|ab|3"}));
  std::time_t now = std::time(nullptr);
  std::tm local = *std::localtime(&now);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);
  EXPECT_EQ(Joined(Rows("SELECT CURRENT_DATE, CAST(CURRENT_DATE AS DATE), DATE '2020-02-29'")),
            Joined({std::string(today) + "|" + today + "|2020-02-29"}));
  // A field of that name is the field.
  EXPECT_EQ(Joined(Rows("SELECT CURRENT_DATE FROM (SELECT ID AS CURRENT_DATE FROM T WHERE ID = 2) S")),
            Joined({"2"}));
  EXPECT_EQ(Joined(Rows("SELECT COUNT(*) FROM T WHERE D < CURRENT_DATE")), Joined({"2"}));
}

TEST_F(CompoundTest, WhatStaysRefusedSaysWhy) {
  struct Case {
    const char* sql;
    int message;
  } cases[] = {
      {"SELECT ID, NAME FROM T UNION SELECT ID FROM U", kMsgSetColumnCount},
      {"SELECT ID FROM T INTERSECT SELECT ID, LABEL FROM U", kMsgSetColumnCount},
      {"SELECT ID FROM T UNION SELECT ID FROM U ORDER BY LABEL", kMsgSetOrderBy},
      {"SELECT ID FROM T UNION SELECT ID FROM U ORDER BY ID * 2", kMsgSetOrderBy},
      {"SELECT ID FROM T UNION SELECT ID FROM U ORDER BY 2", kMsgSetOrderByRange},
      {"TRANSFORM COUNT(*) SELECT NAME FROM T GROUP BY NAME UNION SELECT LABEL FROM U PIVOT ID", kMsgSetNotSupported},
      {"SELECT COUNT(*) FROM T GROUP BY COUNT(*) + 1", kMsgGroupByAggregate},
      {"SELECT DISTINCT NAME FROM T ORDER BY ID * 2", kMsgOrderByDistinct},
      {"SELECT *", kMsgNoTableSelectAll},
      {"WITH C(A, B) AS (SELECT ID FROM T) SELECT A FROM C", kMsgWithColumnCount},
      {"WITH C AS (SELECT ID FROM T) SELECT ID FROM D", kMsgTableNotExists},
      {"SELECT ID, COUNT(*) FROM T GROUP BY NOPE", kMsgFieldNotFound},
  };
  for (const Case& c : cases) {
    std::string expected(LoadStr(c.message));
    expected = expected.substr(0, expected.find('%'));
    EXPECT_EQ(Failure(c.sql).substr(0, expected.size()), expected) << c.sql << ": " << Failure(c.sql);
  }
  EXPECT_EQ(Failure("SELECT ID, NAME FROM T EXCEPT SELECT ID FROM U"),
            "The SELECTs of EXCEPT do not have the same number of columns: 2 and 1");
  EXPECT_EQ(Failure("WITH RECURSIVE C AS (SELECT ID FROM T) SELECT ID FROM C"),
            " WITH RECURSIVE is not supported at line : 1, Column: 15, token: C");
}

TEST_F(CompoundTest, MemoColumnsAreRefusedInSetOperationsOnly) {
  Reference("CUSTCDX", tableaccess::ttTQFOX);
  EXPECT_EQ(Failure("SELECT ID, NOTES FROM CUSTCDX WHERE ID < 3 UNION ALL SELECT ID, NOTES FROM CUSTCDX WHERE ID > 9"),
            "Set operations do not take memo or blob columns: NOTES");
  EXPECT_EQ(Failure("SELECT ID, NAME FROM T UNION SELECT ID, NOTES FROM CUSTCDX"),
            "Set operations do not take memo or blob columns: NOTES");
  // A WITH SELECT over a memo field reads as before.
  EXPECT_EQ(Joined(Rows("WITH C AS (SELECT ID, NOTES FROM CUSTCDX WHERE ID < 3) SELECT ID, NOTES FROM C ORDER BY ID")),
            Joined(Rows("SELECT ID, NOTES FROM CUSTCDX WHERE ID < 3 ORDER BY ID")));
}

}  // namespace
}  // namespace sqlengine::testing
