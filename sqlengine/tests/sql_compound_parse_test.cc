// What the parser records of compound SELECTs, WITH, SELECT without FROM,
// GROUP BY / ORDER BY expressions and POSITION; and that the new words stay
// names where SQL does not put them.
#include <gtest/gtest.h>

#include "sql_dump.h"
#include "sql_parser.h"

namespace sqlengine {
namespace {

// Runs ParseSql on the text into the caller's analyser and, on failure, records a non-fatal
// failure with the text and the parser's message. It returns the same analyser, so later checks
// run even on a failed parse and report what was left.
TSqlAnalizer& Parsed(TSqlAnalizer& root, const std::string& sql) {
  ParseFailure failure;
  EXPECT_TRUE(ParseSql(sql, root, &failure)) << sql << ": " << failure.message;
  return root;
}

// The chain parses as the first SELECT plus four operands, each holding the operation that joins
// it to what comes before it. Operand 0 is UNION with `SELECT b FROM u WHERE b > 1`, and operand 2
// is INTERSECT with `SELECT 1`, which has no table. The trailing ORDER BY 1 DESC LIMIT 3 belongs
// to the root analyser. Every operand keeps an empty ORDER BY and a Limit of -1, as when no LIMIT
// is written.
TEST(SqlCompoundParse, SetOperationsJoinSelectsLeftToRightAndOrderTheWhole) {
  TSqlAnalizer root;
  Parsed(root,
         "SELECT a FROM t UNION SELECT b FROM u WHERE b > 1 UNION ALL SELECT c FROM v INTERSECT SELECT 1 "
         "EXCEPT SELECT d FROM w ORDER BY 1 DESC LIMIT 3");
  ASSERT_EQ(root.SetOperands.size(), 4u);
  EXPECT_EQ(root.SetOperands[0].Operation, kSetUnion);
  EXPECT_EQ(root.SetOperands[1].Operation, kSetUnionAll);
  EXPECT_EQ(root.SetOperands[2].Operation, kSetIntersect);
  EXPECT_EQ(root.SetOperands[3].Operation, kSetExcept);
  EXPECT_EQ(root.SetOperands[0].Select->TableList.Items(0).TableName, "u");
  EXPECT_TRUE(root.SetOperands[0].Select->Where);
  EXPECT_EQ(root.SetOperands[2].Select->TableList.Count(), 0);  // SELECT 1
  // ORDER BY and LIMIT after the last SELECT are the first analyser's.
  EXPECT_EQ(root.OrderByList.Count(), 1);
  EXPECT_TRUE(root.OrderByList.Items(0).Desc);
  EXPECT_EQ(root.Limit, 3);
  for (const TSetOperand& operand : root.SetOperands) {
    EXPECT_EQ(operand.Select->OrderByList.Count(), 0);
    EXPECT_EQ(operand.Select->Limit, -1);
  }
}

// WITH entries keep their written order and name. A parenthesised column list becomes Columns;
// without one, Columns is empty. The UNION inside `b` is one SetOperands entry, and its ORDER BY
// sits on b's own analyser. The dump is searched for substrings only, so the rest of its layout
// does not matter here.
TEST(SqlCompoundParse, WithNamesTheirSelectsAndColumns) {
  TSqlAnalizer root;
  Parsed(root, "WITH a (x, y) AS (SELECT 1, 2), b AS (SELECT x FROM a UNION SELECT y FROM a ORDER BY 1) "
               "SELECT * FROM b");
  ASSERT_EQ(root.WithList.size(), 2u);
  EXPECT_EQ(root.WithList[0].Name, "a");
  EXPECT_EQ(root.WithList[0].Columns, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(root.WithList[1].Name, "b");
  EXPECT_TRUE(root.WithList[1].Columns.empty());
  EXPECT_EQ(root.WithList[1].Select->SetOperands.size(), 1u);
  EXPECT_EQ(root.WithList[1].Select->OrderByList.Count(), 1);
  EXPECT_EQ(root.TableList.Items(0).TableName, "b");
  EXPECT_TRUE(root.DoSelectAll);
  // The dump shows the WITH SELECTs and the compound SELECT inside one.
  const std::string dump = DumpStatement(root);
  EXPECT_NE(dump.find("with a [x|y]:"), std::string::npos) << dump;
  EXPECT_NE(dump.find("with b:"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  union:"), std::string::npos) << dump;
}

// An expression in GROUP BY or ORDER BY gets a Computed column list, a bare name sets Field, and a
// number sets ColIndex (ORDER BY 1 gives 0). Parentheses around k still give Field. COUNT(*) in
// ORDER BY gets its own aggregate, flagged IsHavingCol, while the select list keeps its one column
// with one aggregate.
TEST(SqlCompoundParse, GroupAndOrderByExpressionsCarryTheirColumn) {
  TSqlAnalizer root;
  Parsed(root, "SELECT COUNT(*) FROM t GROUP BY YEAR(d), k ORDER BY COUNT(*) DESC, 1, (k), a * b");
  ASSERT_EQ(root.GroupByList.Count(), 2);
  ASSERT_TRUE(root.GroupByList.Items(0).Computed);
  EXPECT_EQ(root.GroupByList.Items(0).Computed->Items(0).ColumnExpr, "YEAR(\\f\"d\")");
  EXPECT_FALSE(root.GroupByList.Items(1).Computed);
  EXPECT_TRUE(root.GroupByList.Items(1).Field);
  ASSERT_EQ(root.OrderByList.Count(), 4);
  const TOrderByItem& count = root.OrderByList.Items(0);
  ASSERT_TRUE(count.Computed);
  EXPECT_EQ(count.Computed->Items(0).AggregateList.Count(), 1);
  EXPECT_TRUE(count.Computed->Items(0).IsHavingCol);
  EXPECT_EQ(root.OrderByList.Items(1).ColIndex, 0);
  EXPECT_TRUE(root.OrderByList.Items(2).Field);
  EXPECT_TRUE(root.OrderByList.Items(3).Computed);
  // The select column keeps its own aggregate.
  EXPECT_EQ(root.ColumnList.Count(), 1);
  EXPECT_EQ(root.ColumnList.Items(0).AggregateList.Count(), 1);
}

// `t union` is taken as an alias, `union.position` as a qualified column, and `except` and
// `intersect` as column names, so SetOperands stays empty. POSITION('a' IN name) becomes a node
// whose text is POSITION with two arguments, while position(x, y) with a comma is an ordinary
// Call.
TEST(SqlCompoundParse, NewWordsStayNamesElsewhere) {
  {
    TSqlAnalizer root;
    Parsed(root, "SELECT union.position, except FROM t union WHERE intersect = 1");
    EXPECT_EQ(root.TableList.Items(0).Alias, "union");
    EXPECT_TRUE(root.SetOperands.empty());
    EXPECT_EQ(root.ColumnList.Count(), 2);
  }
  {
    TSqlAnalizer root;
    Parsed(root, "SELECT POSITION('a' IN name), position(x, y) FROM t");
    ASSERT_EQ(root.ColumnList.Count(), 2);
    EXPECT_EQ(root.ColumnList.Items(0).Expr->text, "POSITION");
    EXPECT_EQ(root.ColumnList.Items(0).Expr->args.size(), 2u);
    EXPECT_EQ(root.ColumnList.Items(1).Expr->kind, TSqlNodeKind::Call);
  }
}

}  // namespace
}  // namespace sqlengine
