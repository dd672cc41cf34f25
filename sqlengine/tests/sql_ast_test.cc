// The syntax tree the SQL grammar builds: node kinds, the conjuncts of a
// condition and the removal of one conjunct by identity.
#include <gtest/gtest.h>

#include "sql_ast.h"
#include "sql_parser.h"

namespace sqlengine {
namespace {

TSqlNodePtr WhereOf(const std::string& condition, TSqlAnalizer& root) {
  ParseFailure failure;
  EXPECT_TRUE(ParseSql("SELECT * FROM t WHERE " + condition, root, &failure)) << failure.message;
  return root.Where;
}

// A window's own aggregate leaves the column's list of aggregates; those of
// its argument, PARTITION BY and ORDER BY stay there, each node numbered by
// its place in the list (`SUM(SUM(a)) OVER (ORDER BY MAX(b))`).
TEST(SqlAst, AggregatesInsideAWindowKeepTheirPlacesInTheColumn) {
  TSqlAnalizer root;
  ParseFailure failure;
  ASSERT_TRUE(ParseSql("SELECT SUM(SUM(a)) OVER (PARTITION BY MIN(c) ORDER BY MAX(b)), COUNT(*) FROM t", root, &failure))
      << failure.message;
  const TColumnItem& column = root.ColumnList.Items(0);
  ASSERT_EQ(column.AggregateList.Count(), 3);
  const TSqlNodePtr& window = column.Expr;
  ASSERT_EQ(window->kind, TSqlNodeKind::Window);
  ASSERT_EQ(window->args.size(), 3u);
  // The inner SUM(a), MIN(c) of PARTITION BY, MAX(b) of ORDER BY: each node's
  // index is the place of its own argument in the list.
  for (const TSqlNodePtr& node : {window->args[0]->args[0], window->args[1], window->args[2]}) {
    ASSERT_EQ(node->kind, TSqlNodeKind::Aggregate) << node->ToText(false);
    ASSERT_GE(node->index, 0) << node->ToText(false);
    ASSERT_LT(node->index, column.AggregateList.Count()) << node->ToText(false);
    EXPECT_EQ(column.AggregateList.Items(node->index).Argument.get(), node->args[0].get()) << node->ToText(false);
  }
  EXPECT_EQ(root.ColumnList.Items(1).AggregateList.Count(), 1);
}

TEST(SqlAst, GrammarBuildsTypedNodes) {
  struct Case {
    const char* condition;
    TSqlNodeKind kind;
  } cases[] = {
      {"a", TSqlNodeKind::Field},
      {"t.a", TSqlNodeKind::Field},
      {"'x'", TSqlNodeKind::Literal},
      {":p", TSqlNodeKind::Parameter},
      {"-a", TSqlNodeKind::Unary},
      {"NOT a", TSqlNodeKind::Unary},
      {"a + 1", TSqlNodeKind::Binary},
      {"a = 1", TSqlNodeKind::Binary},
      {"UPPER(a)", TSqlNodeKind::Call},
      {"a IS NULL", TSqlNodeKind::Call},
      {"a BETWEEN 1 AND 2", TSqlNodeKind::Between},
      {"a IN (1, 2)", TSqlNodeKind::In},
      {"a NOT IN (SELECT b FROM u)", TSqlNodeKind::In},
      {"a LIKE 'x%'", TSqlNodeKind::Like},
      {"(SELECT b FROM u)", TSqlNodeKind::Subquery},
  };
  for (const Case& c : cases) {
    TSqlAnalizer root;
    TSqlNodePtr where = WhereOf(c.condition, root);
    ASSERT_TRUE(where) << c.condition;
    EXPECT_EQ(where->kind, c.kind) << c.condition;
  }
  TSqlAnalizer root;
  ParseFailure failure;
  ASSERT_TRUE(ParseSql("SELECT CAST(a AS CHAR(4)), SUM(DISTINCT b), CASE WHEN a > 1 THEN 'x' END FROM t", root,
                       &failure))
      << failure.message;
  EXPECT_EQ(root.ColumnList.Items(0).Expr->kind, TSqlNodeKind::Cast);
  EXPECT_EQ(root.ColumnList.Items(0).Expr->cast_length, 4);
  EXPECT_EQ(root.ColumnList.Items(1).Expr->kind, TSqlNodeKind::Aggregate);
  EXPECT_TRUE(root.ColumnList.Items(1).Expr->distinct);
  EXPECT_EQ(root.ColumnList.Items(2).Expr->kind, TSqlNodeKind::Case);
  // Dates are literals of their own kind, their text the day number.
  TSqlAnalizer dated;
  TSqlNodePtr where = WhereOf("d = #01/02/1999#", dated);
  EXPECT_EQ(where->args[1]->literal, TSqlLiteralKind::Date);
  EXPECT_EQ(where->args[1]->text, "36162");
  ASSERT_EQ(dated.WhereOptimizeList.Count(), 1);
  EXPECT_TRUE(dated.WhereOptimizeList.Items(0).IsDate);
}

TEST(SqlAst, ConjunctsAndTheirRemoval) {
  struct Case {
    const char* condition;
    int conjuncts;
    int removed;          // which conjunct goes
    const char* without;  // the condition's text without it
  } cases[] = {
      {"a = b", 1, 0, ""},
      {"a = b AND c = 1", 2, 0, R"(\f"c" = 1)"},
      {"c = 1 AND a = b AND d = 2", 3, 1, R"(\f"c" = 1 AND \f"d" = 2)"},
      {"(a = b AND c = 1) AND d = 2", 3, 0, R"((\f"c" = 1) AND \f"d" = 2)"},
      {"a = b AND (c = 1 OR a = b * 2)", 2, 0, R"((\f"c" = 1 OR \f"a" = \f"b" * 2))"},
      {"a = b OR c = 1", 1, 0, ""},
      {"NOT (a = b AND c = 1)", 1, 0, ""},
  };
  for (const Case& c : cases) {
    TSqlAnalizer root;
    TSqlNodePtr where = WhereOf(c.condition, root);
    std::vector<TSqlNodePtr> parts = SqlConjuncts(where);
    ASSERT_EQ(static_cast<int>(parts.size()), c.conjuncts) << c.condition;
    TSqlNodePtr rest = RemoveSqlConjunct(where, parts[static_cast<size_t>(c.removed)].get());
    EXPECT_EQ(rest ? rest->ToText() : std::string(), c.without) << c.condition;
    // The tree the parser made is left as it was.
    EXPECT_EQ(where->ToText(), root.WhereStr) << c.condition;
  }
}

TEST(SqlAst, TooDeepATreeIsRefused) {
  std::string sql = "SELECT a FROM t WHERE a = 1";
  for (int i = 0; i < 10005; ++i) sql += " + 1";
  TSqlAnalizer root;
  ParseFailure failure;
  EXPECT_FALSE(ParseSql(sql, root, &failure));
  EXPECT_EQ(failure.message, "yyparse stack overflow");
}

}  // namespace
}  // namespace sqlengine
