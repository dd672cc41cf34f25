// The predicates of the SQL grammar as trees: BETWEEN with any bounds (its
// AND binds tighter than the AND of conditions), IN, LIKE, IS [NOT] NULL, IS
// [NOT] DISTINCT FROM and NOT in WHERE, in columns, in CASE and in HAVING;
// the AND and IN words that close a construct and stay operators elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "sql_ast.h"
#include "sql_parser.h"

namespace sqlengine {
namespace {

// A tree as a compact text: operators in brackets, subqueries by where they
// are kept (the WHERE's list or a column's) and their index.
std::string Shape(const TSqlNode& n) {
  static const char* kOps[] = {"+",  "-",  "*",  "/",  "^", "MOD", "DIV", "SHL", "SHR", ">",
                               "<",  "<>", ">=", "<=", "=", "AND", "OR",  "-",   "+",   "NOT"};
  auto list = [](const TSqlNode& node, size_t from) {
    std::string out;
    for (size_t i = from; i < node.args.size(); ++i) out += (i > from ? ", " : "") + Shape(*node.args[i]);
    return out;
  };
  switch (n.kind) {
    case TSqlNodeKind::Literal: return n.text;
    case TSqlNodeKind::Field: return n.qualifier.empty() ? n.text : n.qualifier + "." + n.text;
    case TSqlNodeKind::Parameter: return ":" + n.text;
    case TSqlNodeKind::Unary: return std::string(kOps[static_cast<int>(n.op)]) + "(" + Shape(*n.args[0]) + ")";
    case TSqlNodeKind::Binary:
      return "(" + Shape(*n.args[0]) + " " + kOps[static_cast<int>(n.op)] + " " + Shape(*n.args[1]) + ")";
    case TSqlNodeKind::Call: return n.text + "(" + list(n, 0) + ")";
    case TSqlNodeKind::Aggregate: return "AGG" + std::to_string(n.index);
    case TSqlNodeKind::Subquery:
      return std::string(n.exists ? "EXISTS " : "") + (n.column_subquery ? "COLSUB" : "SUB") +
             std::to_string(n.index) + (n.all ? " ALL" : "");
    case TSqlNodeKind::Case: return "CASE(" + list(n, 0) + ")";
    case TSqlNodeKind::Between: return "BETWEEN(" + list(n, 0) + ")";
    case TSqlNodeKind::In: return std::string(n.negated ? "NOTIN(" : "IN(") + list(n, 0) + ")";
    case TSqlNodeKind::Like: return std::string(n.negated ? "NOTLIKE(" : "LIKE(") + list(n, 0) + ")";
    case TSqlNodeKind::Cast: return "CAST(" + Shape(*n.args[0]) + ")";
    case TSqlNodeKind::Window: return "WINDOW(" + list(n, 0) + ")";
  }
  return "?";
}

struct ShapeCase {
  const char* text;
  const char* shape;
};

TEST(SqlPredicateParse, BetweenTakesAnyBoundsAndItsAndBindsTighter) {
  const ShapeCase cases[] = {
      {"x BETWEEN lo AND hi", "BETWEEN(x, lo, hi)"},
      {"x BETWEEN a + 1 AND b * 2", "BETWEEN(x, (a + 1), (b * 2))"},
      // The AND after the high bound is the condition's.
      {"x BETWEEN a + 1 AND b * 2 AND c = 1", "(BETWEEN(x, (a + 1), (b * 2)) AND (c = 1))"},
      {"c = 1 AND x BETWEEN 1 AND 2 AND d = 2", "(((c = 1) AND BETWEEN(x, 1, 2)) AND (d = 2))"},
      {"x NOT BETWEEN lo AND hi OR y BETWEEN 1 AND 2", "(NOT(BETWEEN(x, lo, hi)) OR BETWEEN(y, 1, 2))"},
      {"NOT x BETWEEN 1 AND 2", "NOT(BETWEEN(x, 1, 2))"},
      {"x + 1 BETWEEN -1 AND +2", "BETWEEN((x + 1), -1, +2)"},
      // An AND inside brackets or a CASE of a bound stays a condition's AND.
      {"x BETWEEN (a AND b) AND c", "BETWEEN(x, (a AND b), c)"},
      {"x BETWEEN CASE WHEN a AND b THEN 1 END AND 5", "BETWEEN(x, CASE((a AND b), 1), 5)"},
      {"x BETWEEN (SELECT MIN(a) FROM u) AND (SELECT MAX(a) FROM u)", "BETWEEN(x, SUB0, SUB1)"},
      {"x BETWEEN y BETWEEN 1 AND 2 AND 3", "BETWEEN(x, BETWEEN(y, 1, 2), 3)"},
      {"POSITION('a' IN b) BETWEEN 1 AND 2 AND c IN (1)", "(BETWEEN(POSITION('a', b), 1, 2) AND IN(c, 1))"},
      {"x BETWEEN 1 AND 2 = y", "(BETWEEN(x, 1, 2) = y)"},
  };
  for (const ShapeCase& c : cases) {
    TSqlAnalizer root;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(std::string("SELECT * FROM t WHERE ") + c.text, root, &failure)) << c.text << failure.message;
    EXPECT_EQ(Shape(*root.Where), c.shape) << c.text;
  }
}

TEST(SqlPredicateParse, OnlyBoundsThatAreConstantsNarrowTheScan) {
  struct Case {
    const char* condition;
    int entries;
  } cases[] = {
      {"x BETWEEN 1 AND 5", 1},
      {"x BETWEEN :lo AND :hi", 1},
      {"x BETWEEN lo AND hi", 0},
      {"x BETWEEN 1 AND hi", 0},
      {"x BETWEEN 1 + 1 AND 5", 0},
      {"x NOT BETWEEN 1 AND 5", 0},
      {"x BETWEEN 1 AND 5 AND y BETWEEN a AND 7", 1},
      // NULL is no value to narrow with: the condition is unknown.
      {"x BETWEEN NULL AND 5", 0},
      {"x BETWEEN 1 AND NULL", 0},
  };
  for (const Case& c : cases) {
    TSqlAnalizer root;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(std::string("SELECT * FROM t WHERE ") + c.condition, root, &failure)) << failure.message;
    EXPECT_EQ(root.WhereOptimizeList.Count(), c.entries) << c.condition;
  }
}

// NULL written as a value is a literal of its own kind wherever a value may
// stand; IS [NOT] NULL keeps its meaning, and NULL is no name.
TEST(SqlPredicateParse, NullIsALiteralWhereverAValueStands) {
  const ShapeCase where_cases[] = {
      {"x = NULL", "(x = NULL)"},
      {"NULL <> x", "(NULL <> x)"},
      {"x IS NULL", "ISNULL(x, TRUE)"},
      {"x IS NOT NULL AND NULL IS NULL", "(ISNULL(x, FALSE) AND ISNULL(NULL, TRUE))"},
      {"NOT NULL", "NOT(NULL)"},
      {"x IN (1, NULL)", "IN(x, 1, NULL)"},
      {"x + null > 1", "((x + null) > 1)"},
      {"COALESCE(x, NULL) = 1", "(COALESCE(x, NULL) = 1)"},
  };
  for (const ShapeCase& c : where_cases) {
    TSqlAnalizer root;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(std::string("SELECT * FROM t WHERE ") + c.text, root, &failure)) << c.text << failure.message;
    EXPECT_EQ(Shape(*root.Where), c.shape) << c.text;
  }
  const ShapeCase column_cases[] = {
      {"NULL", "NULL"},
      {"CASE WHEN a > 1 THEN NULL ELSE a END", "CASE((a > 1), NULL, a)"},
      {"CASE a WHEN 1 THEN NULL END", "CASE((a = 1), NULL)"},
      {"-NULL", "-(NULL)"},
  };
  for (const ShapeCase& c : column_cases) {
    TSqlAnalizer root;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(std::string("SELECT ") + c.text + " FROM t", root, &failure)) << c.text << failure.message;
    ASSERT_EQ(root.ColumnList.Count(), 1) << c.text;
    EXPECT_EQ(Shape(*root.ColumnList.Items(0).Expr), c.shape) << c.text;
  }
  TSqlAnalizer root;
  ParseFailure failure;
  ASSERT_TRUE(ParseSql("SELECT NULL FROM t", root, &failure)) << failure.message;
  const TSqlNode& null = *root.ColumnList.Items(0).Expr;
  EXPECT_TRUE(IsSqlNull(null));
  EXPECT_FALSE(IsSqlConstant(&null));
  // SET and VALUES take it as any other value.
  for (const char* sql : {"UPDATE t SET a = NULL, b = (NULL) WHERE c = NULL", "INSERT INTO t (a, b) VALUES (1, NULL)"}) {
    TSqlAnalizer changes;
    EXPECT_TRUE(ParseSql(sql, changes, &failure)) << sql << failure.message;
  }
}

TEST(SqlPredicateParse, WherePredicatesOfAnyOperand) {
  const ShapeCase cases[] = {
      {"COALESCE(a, 0) IS NULL", "ISNULL(COALESCE(a, 0), TRUE)"},
      {"a + 1 IS NOT NULL AND b = 2", "(ISNULL((a + 1), FALSE) AND (b = 2))"},
      {"NOT a IS NULL", "NOT(ISNULL(a, TRUE))"},
      {"a = b IS NULL", "ISNULL((a = b), TRUE)"},
      {"a IS NOT DISTINCT FROM b", "CASE(ISNULL(a, TRUE), ISNULL(b, TRUE), ISNULL(b, TRUE), FALSE, (a = b))"},
      {"a IS DISTINCT FROM 1 + 2",
       "NOT(CASE(ISNULL(a, TRUE), ISNULL((1 + 2), TRUE), ISNULL((1 + 2), TRUE), FALSE, (a = (1 + 2))))"},
      {"a != 1", "(a <> 1)"},
      {"a LIKE b || '%' ESCAPE '!' AND c NOT LIKE 'x'", "(LIKE(a, (b + '%'), '!') AND NOTLIKE(c, 'x', ''))"},
      // IN lists nest: each takes its own values.
      {"a IN (1, CASE WHEN b IN (2, 3) THEN 4 END, 5)", "IN(a, 1, CASE(IN(b, 2, 3), 4), 5)"},
      {"a NOT IN (b IN (1), 2)", "NOTIN(a, IN(b, 1), 2)"},
      {"a NOT IN (SELECT b FROM u)", "NOTIN(a, SUB0 ALL)"},
      // A subquery of a CASE in WHERE is one of the WHERE's.
      {"CASE WHEN a IN (SELECT b FROM u) THEN 1 END = 1", "(CASE(IN(a, SUB0), 1) = 1)"},
      {"CASE WHEN EXISTS (SELECT b FROM u) THEN (SELECT c FROM v) END = 1", "(CASE(EXISTS SUB0, SUB1) = 1)"},
  };
  for (const ShapeCase& c : cases) {
    TSqlAnalizer root;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(std::string("SELECT * FROM t WHERE ") + c.text, root, &failure)) << c.text << failure.message;
    EXPECT_EQ(Shape(*root.Where), c.shape) << c.text;
  }
  TSqlAnalizer root;
  ParseFailure failure;
  ASSERT_TRUE(ParseSql("SELECT * FROM t WHERE CASE WHEN EXISTS (SELECT b FROM u) THEN 1 END = 1 AND a IN "
                       "(SELECT c FROM v)",
                       root, &failure))
      << failure.message;
  EXPECT_EQ(root.SubqueryList.size(), 2u);
  EXPECT_EQ(root.SubqueryKindList, (std::vector<uint8_t>{2, 0}));
  // So is one of a CASE in UPDATE's SET values.
  TSqlAnalizer update;
  ASSERT_TRUE(ParseSql("UPDATE t SET a = CASE WHEN b IN (SELECT c FROM u) THEN 1 END WHERE d BETWEEN e AND 2",
                       update, &failure))
      << failure.message;
  EXPECT_EQ(Shape(*update.UpdateList.Items(0).Value), "CASE(IN(b, SUB0), 1)");
  EXPECT_EQ(Shape(*update.Where), "BETWEEN(d, e, 2)");
  EXPECT_EQ(update.SubqueryList.size(), 1u);
}

// Columns, CASE, GROUP BY, ORDER BY and HAVING take every predicate WHERE
// takes, over aggregates too; their subqueries are the column's.
TEST(SqlPredicateParse, ColumnsAndHavingTakeEveryPredicate) {
  const ShapeCase cases[] = {
      {"a BETWEEN b AND c + 1", "BETWEEN(a, b, (c + 1))"},
      {"a NOT BETWEEN 1 AND 2 AND b", "(NOT(BETWEEN(a, 1, 2)) AND b)"},
      {"a IN ('x', b)", "IN(a, 'x', b)"},
      {"a NOT IN (1)", "NOTIN(a, 1)"},
      {"a IN (SELECT b FROM u)", "IN(a, COLSUB0)"},
      {"a NOT IN (SELECT b FROM u)", "NOTIN(a, COLSUB0 ALL)"},
      {"a LIKE 'x%'", "LIKE(a, 'x%', '')"},
      {"a NOT LIKE b || '%' ESCAPE '!'", "NOTLIKE(a, (b + '%'), '!')"},
      {"a IS NULL", "ISNULL(a, TRUE)"},
      {"a * 2 IS NOT NULL", "ISNULL((a * 2), FALSE)"},
      {"a IS NOT DISTINCT FROM b", "CASE(ISNULL(a, TRUE), ISNULL(b, TRUE), ISNULL(b, TRUE), FALSE, (a = b))"},
      {"NOT a > 1", "NOT((a > 1))"},
      {"NOT EXISTS (SELECT b FROM u)", "NOT(EXISTS COLSUB0)"},
      {"CASE WHEN a IN (1, 2) OR b IS NULL THEN 1 END", "CASE((IN(a, 1, 2) OR ISNULL(b, TRUE)), 1)"},
      {"LEFT(a, 2) || RIGHT(b, 1)", "(LEFT(a, 2) + RIGHT(b, 1))"},
      {":p + 1", "(:p + 1)"},
  };
  for (const ShapeCase& c : cases) {
    TSqlAnalizer root;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(std::string("SELECT ") + c.text + " FROM t", root, &failure)) << c.text << failure.message;
    ASSERT_EQ(root.ColumnList.Count(), 1) << c.text;
    EXPECT_EQ(Shape(*root.ColumnList.Items(0).Expr), c.shape) << c.text;
  }
  const ShapeCase having[] = {
      {"COUNT(*) BETWEEN 2 AND MAX(a)", "BETWEEN(AGG0, 2, AGG1)"},
      {"g IN ('x', 'y') AND SUM(a) IS NOT NULL", "(IN(g, 'x', 'y') AND ISNULL(AGG0, FALSE))"},
      {"NOT MIN(g) LIKE 'A%'", "NOT(LIKE(AGG0, 'A%', ''))"},
      {"g IN (SELECT b FROM u) OR EXISTS (SELECT c FROM v)", "(IN(g, COLSUB0) OR EXISTS COLSUB1)"},
  };
  for (const ShapeCase& c : having) {
    TSqlAnalizer root;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(std::string("SELECT g FROM t GROUP BY g HAVING ") + c.text, root, &failure))
        << c.text << failure.message;
    ASSERT_GE(root.HavingCol, 0) << c.text;
    const TColumnItem& column = root.ColumnList.Items(root.HavingCol);
    EXPECT_EQ(Shape(*column.Expr), c.shape) << c.text;
    EXPECT_TRUE(root.SubqueryList.empty()) << c.text;
  }
  // HAVING without GROUP BY: the whole table is the one group.
  TSqlAnalizer root;
  ParseFailure failure;
  ASSERT_TRUE(ParseSql("SELECT COUNT(*) FROM t HAVING COUNT(*) > 1", root, &failure)) << failure.message;
  EXPECT_EQ(root.HavingCol, 1);
}

TEST(SqlPredicateParse, ClosingWordsStayOperatorsElsewhere) {
  // POSITION's IN and PIVOT's IN are theirs; an IN inside their operands is
  // a predicate.
  TSqlAnalizer root;
  ParseFailure failure;
  ASSERT_TRUE(ParseSql("SELECT POSITION('a' IN CASE WHEN b IN (1) THEN c END) FROM t", root, &failure))
      << failure.message;
  EXPECT_EQ(Shape(*root.ColumnList.Items(0).Expr), "POSITION('a', CASE(IN(b, 1), c))");
  TSqlAnalizer pivot;
  ASSERT_TRUE(ParseSql("TRANSFORM SUM(a) SELECT r FROM t GROUP BY r PIVOT p IN ('x', 'y')", pivot, &failure))
      << failure.message;
  EXPECT_EQ(pivot.PivotInList, (std::vector<std::string>{"x", "y"}));
  // Table aliases after AS; a field named like no keyword of these.
  TSqlAnalizer aliased;
  ASSERT_TRUE(ParseSql("SELECT x.a FROM t AS x JOIN 'u.dbf' AS y ON x.a = y.a", aliased, &failure))
      << failure.message;
  EXPECT_EQ(aliased.TableList.Items(0).Alias, "x");
  EXPECT_EQ(aliased.TableList.Items(1).Alias, "y");
}

TEST(SqlPredicateParse, TypeNamesOfSqlAreTheDialectsTypes) {
  struct Case {
    const char* type;
    int token;
    int length;
  } cases[] = {
      {"VARCHAR(12)", 343, 12}, {"INT", 344, 1},       {"REAL", 349, 1},   {"DOUBLE", 349, 1},
      {"double precision", 349, 1}, {"TEXT", 343, 32767}, {"VARCHAR", 343, 32767},
  };
  for (const Case& c : cases) {
    TSqlAnalizer root;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(std::string("SELECT a FROM t WHERE CAST(a AS ") + c.type + ") = 1", root, &failure))
        << c.type << failure.message;
    ASSERT_EQ(root.Where->args[0]->kind, TSqlNodeKind::Cast) << c.type;
    EXPECT_EQ(root.Where->args[0]->cast_type, c.token) << c.type;
    EXPECT_EQ(root.Where->args[0]->cast_length, c.length) << c.type;
    EXPECT_EQ(root.Where->args[0]->any_length, c.length == 32767) << c.type;
  }
  // A text of any length as a whole column is an expression column (as wide
  // as its values), not a column of a fixed width.
  TSqlAnalizer root;
  ParseFailure failure;
  ASSERT_TRUE(ParseSql("SELECT CAST(a AS TEXT), CAST(a AS VARCHAR(4)) FROM t", root, &failure)) << failure.message;
  EXPECT_EQ(root.ColumnList.Items(0).CastType, 0);
  EXPECT_EQ(root.ColumnList.Items(1).CastType, 343);
  EXPECT_EQ(root.ColumnList.Items(1).CastLen, 4);
}

TEST(SqlPredicateParse, BetweenInOnPairsTheTestedFieldWithEachBound) {
  TSqlAnalizer root;
  ParseFailure failure;
  ASSERT_TRUE(ParseSql("SELECT * FROM t JOIN u ON t.k = u.k AND t.x BETWEEN u.lo AND u.hi", root, &failure))
      << failure.message;
  const TJoinOnItem& join = root.JoinList.Items(0);
  EXPECT_EQ(join.LeftRefFields, (std::vector<std::string>{"k", "x", "x"}));
  EXPECT_EQ(join.RightRefFields, (std::vector<std::string>{"k", "lo", "hi"}));
  EXPECT_EQ(join.RelOperators, (std::vector<uint8_t>{kRelEq, kRelGE, kRelLE}));
  EXPECT_EQ(join.AndOr, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(Shape(*join.On), "((t.k = u.k) AND BETWEEN(t.x, u.lo, u.hi))");
  TSqlAnalizer negated;
  ASSERT_TRUE(ParseSql("SELECT * FROM t JOIN u ON t.x NOT BETWEEN u.lo AND u.hi", negated, &failure))
      << failure.message;
  const TJoinOnItem& outside = negated.JoinList.Items(0);
  EXPECT_EQ(outside.RelOperators, (std::vector<uint8_t>{kRelLT, kRelGT}));
  EXPECT_EQ(outside.AndOr, (std::vector<uint8_t>{1}));
  EXPECT_EQ(Shape(*outside.On), "NOT(BETWEEN(t.x, u.lo, u.hi))");
}

}  // namespace
}  // namespace sqlengine
