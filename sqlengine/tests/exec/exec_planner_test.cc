// The plan of every kind of statement: the steps the planner builds from the
// bound statement, as the plan's text shows them (each input before the
// step that reads it, the SELECTs that ran beside the statement indented).
#include <string>
#include <vector>

#include "exec_fixture.h"

namespace sqlengine::testing {
namespace {

// Fixture for the planner tests; its helper builds the two tables that every statement in the test
// reads.
class PlannerTest : public ExecTest {
 protected:
  // T's B column holds x twice, so the GROUP BY … HAVING COUNT(*) > 1 case keeps one group. U's A
  // column holds 1, 2, 2, 5, so the join on A matches T's 1 and 2 and has rows to read.
  void TwoTables() {
    // Each column is given as name, type letter and width, followed by the records as text values.
    Table("T", {{"A", 'N', 4}, {"B", 'C', 10}}, {{"1", "x"}, {"2", "y"}, {"3", "x"}, {"4", "z"}});
    Table("U", {{"A", 'N', 4}, {"C", 'N', 4}}, {{"1", "10"}, {"2", "20"}, {"2", "25"}, {"5", "50"}});
  }
};

TEST_F(PlannerTest, EveryStatementKindShowsItsTree) {
  TwoTables();
  struct Case {
    const char* sql;
    const char* plan;
  };
  // Each expected plan lists a step's inputs above it. SELECTs that run beside the statement are
  // indented two blanks per level: in the WITH case, the scan of U sits four blanks deep under the
  // two-blank "with W" line.
  const std::vector<Case> selects = {
      {"SELECT A FROM T", "scan T (all records)\n"},
      {"SELECT A, B FROM T WHERE A > 1 ORDER BY B", "scan T (all records)\nwhere on the first table\nsort by 1 keys\n"},
      {"SELECT B, COUNT(*) FROM T GROUP BY B HAVING COUNT(*) > 1",
       "scan T (all records)\naggregate 2 values by 1 group columns, having\nproject 2 columns (1 hidden leave)\n"},
      {"SELECT DISTINCT B FROM T", "scan T (all records)\ndistinct rows\n"},
      {"SELECT T.A, C FROM T JOIN U ON T.A = U.A", "scan T (all records)\ninner join U by hash of A\n"},
      {"SELECT A FROM T UNION SELECT A FROM U ORDER BY 1",
       "scan T (all records)\nrows kept once as they come\n  scan U (all records)\n  rows kept once as they come\n"
       "union of 2 SELECTs\n"},
      {"WITH W AS (SELECT A FROM U) SELECT A FROM W", "    scan U (all records)\n  with W\nscan W (all records)\n"},
      {"SELECT X.A FROM (SELECT A FROM U) X",
       "    scan U (all records)\n  derived table X\nscan X (all records)\n"},
      {"SELECT A FROM T WHERE A IN (SELECT A FROM U)",
       "    scan U (all records)\n  subquery run once\nscan T (all records)\nwhere on the first table\n"},
      {"SELECT A FROM T WHERE EXISTS (SELECT 1 FROM U WHERE U.A = T.A)",
       "scan T (all records)\nwhere on the first table\nsubquery run once, its rows hashed by key: scan U (all records)\n"},
      {"SELECT A FROM T WHERE EXISTS (SELECT 1 FROM U WHERE U.A = T.A AND U.C < T.A * 10)",
       "scan T (all records)\nwhere on the first table\n"
       "subquery run once, its rows grouped by key and tested per outer row: scan U (all records)\n"},
      {"SELECT A FROM T WHERE A > (SELECT MAX(C) FROM U WHERE U.A <> T.A)",
       "scan T (all records)\nwhere on the first table\nsubquery run per outer values\n"},
      {"SELECT A, ROW_NUMBER() OVER (ORDER BY A) FROM T", "scan T (all records)\nwindow 1 functions over rows\n"},
      {"SELECT A FROM T ORDER BY A LIMIT 2",
       "scan T (all records)\ntop 2 rows of the order kept during the scan\nsort by 1 keys, the first 2 rows in order\n"
       "limit 2\n"},
      {"TRANSFORM COUNT(*) SELECT B FROM T GROUP BY B PIVOT A",
       "scan T (all records)\naggregate 1 values by 2 group columns\ncrosstab of 1 row headings by pivot value\n"},
  };
  for (const Case& c : selects) {
    Rows(c.sql);
    // PlanText is read after the statement has run, and the SQL is added to any failure message.
    EXPECT_EQ(Query().PlanText(), c.plan) << c.sql;
  }
  // EXPLAIN gives the same tree, every SELECT of a set operation included,
  // reading no row.
  for (const char* sql : {"SELECT A FROM T UNION SELECT A FROM U ORDER BY 1", "SELECT T.A, C FROM T JOIN U ON T.A = U.A"}) {
    // The plain statement runs first so that its plan text can be kept as the reference.
    Rows(sql);
    // The plan is copied into a string before the EXPLAIN statement runs, so the comparison is
    // against the plain statement's plan.
    const std::string plan = Query().PlanText();
    std::string explained;
    // Each EXPLAIN row is one plan line. Trailing blanks are cut and a newline is added so the
    // rows rebuild the same text PlanText gives.
    for (std::string line : Rows(std::string("EXPLAIN ") + sql)) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      explained += line + "\n";
    }
    EXPECT_EQ(explained, plan) << sql;
  }
  // These statements change U, so they run after every SELECT above has checked its plan. The
  // DELETE names an A value that U does not hold, and the test still expects its plan.
  const std::vector<Case> changes = {
      {"INSERT INTO U (A, C) VALUES (9, 9)", "insert into U\n"},
      {"INSERT INTO U (A, C) SELECT A, A FROM T", "    scan T (all records)\n  subquery run once\ninsert into U\n"},
      {"UPDATE U SET C = 1 WHERE A = 2", "scan U (all records)\nwhere on the first table\nupdate U, 1 fields\n"},
      {"DELETE FROM U WHERE A = 3", "scan U (all records)\nwhere on the first table\ndelete from U\n"},
  };
  for (const Case& c : changes) {
    Exec(c.sql);
    // UPDATE reports the number of fields it sets; here that is 1.
    EXPECT_EQ(Query().PlanText(), c.plan) << c.sql;
  }
}

}  // namespace
}  // namespace sqlengine::testing
