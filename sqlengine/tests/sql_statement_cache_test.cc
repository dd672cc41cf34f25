// Statements parsed once: the copy of a parsed model is the same model and
// shares nothing with it; the cache answers a repeated text with the model
// its parse gives and keeps apart what changes the model.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "messages.h"
#include "sql_dump.h"
#include "sql_statement_cache.h"

namespace sqlengine {
namespace {

// Every part of the statement model at least once: subqueries of WHERE, of
// columns and of ORDER BY, derived tables, WITH, set operations, joins with
// ON and USING, grouping, changes, definitions, PIVOT, ranges, parameters.
const char* const kStatements[] = {
    "SELECT a, b + 1 AS c, (SELECT MAX(x) FROM u WHERE u.k = t.k) FROM t WHERE a > 1 AND b IN (SELECT y FROM v) "
    "ORDER BY 2 DESC, a",
    "SELECT DISTINCT t.a, SUM(u.b) FROM t JOIN u ON t.k = u.k AND u.c > 3 LEFT JOIN w USING (k) "
    "GROUP BY t.a HAVING SUM(u.b) > 10 ORDER BY t.a LIMIT 5 OFFSET 2",
    "SELECT a FROM t, u WHERE t.k = u.k AND EXISTS (SELECT 1 FROM v WHERE v.k = t.k) AND c NOT IN (SELECT z FROM w)",
    "SELECT d.n, COUNT(*) FROM (SELECT k AS n FROM t UNION ALL SELECT k FROM u) d GROUP BY d.n",
    "WITH r (n) AS (SELECT k FROM t) SELECT n FROM r EXCEPT SELECT k FROM u ORDER BY 1",
    "SELECT a, CASE WHEN b > (SELECT AVG(b) FROM t) THEN 1 ELSE 0 END FROM t ORDER BY a + b * 2",
    "SELECT ROW_NUMBER() OVER (PARTITION BY a ORDER BY b DESC), CAST(c AS VARCHAR(10)) FROM t",
    "SELECT a FROM t WHERE b BETWEEN :low AND :high AND c LIKE 'x%' AND d IS NOT NULL",
    "TRANSFORM SUM(amt) SELECT region FROM sales GROUP BY region PIVOT quarter IN ('Q1', 'Q2')",
    "UPDATE t SET a = a + 1, b = 'x' WHERE c = (SELECT MIN(c) FROM u)",
    "UPDATE t SET a = b = (SELECT x, y FROM u WHERE u.k = t.k)",
    "DELETE FROM t WHERE a IN (1, 2, 3)",
    "INSERT INTO t (a, b) VALUES (1, UPPER('x'))",
    "INSERT INTO t (a, b) SELECT x, y FROM u WHERE y > 0",
    "CREATE TABLE 'n' (a CHAR(10) NOT NULL, b NUMERIC(8, 2), c MEMO PRIMARY KEY (a)) CREATE TABLE 'm' (x INTEGER)",
    "ALTER TABLE 'n' ADD d INTEGER, DROP b",
    "CREATE UNIQUE DESC INDEX byab ON 'n' (a, c)",
    "SELECT a FROM n SET RANGE FOR FIELDS 'a' FROM 1 TO 5 USING INDEX 'byab'",
    "SELECT a FROM t INTO result FOR APPEND",
};

void ForEachAnalyser(const TSqlAnalizer& a, const std::function<void(const TSqlAnalizer&)>& fn);

void ForEachColumnAnalyser(const TColumnList& list, const std::function<void(const TSqlAnalizer&)>& fn) {
  for (int i = 0; i < list.Count(); ++i) {
    for (const auto& sub : list.Items(i).SubqueryList) ForEachAnalyser(*sub, fn);
  }
}

void ForEachAnalyser(const TSqlAnalizer& a, const std::function<void(const TSqlAnalizer&)>& fn) {
  fn(a);
  for (const auto& sub : a.SubqueryList) ForEachAnalyser(*sub, fn);
  ForEachColumnAnalyser(a.ColumnList, fn);
  for (int i = 0; i < a.OrderByList.Count(); ++i) {
    if (a.OrderByList.Items(i).Computed) ForEachColumnAnalyser(*a.OrderByList.Items(i).Computed, fn);
  }
  for (int i = 0; i < a.TableList.Count(); ++i) {
    if (a.TableList.Items(i).Derived) ForEachAnalyser(*a.TableList.Items(i).Derived, fn);
  }
  for (const TSetOperand& operand : a.SetOperands) ForEachAnalyser(*operand.Select, fn);
  for (const TWithItem& item : a.WithList) ForEachAnalyser(*item.Select, fn);
}

// The nodes of an analyser's own trees (not of its subqueries).
std::set<const TSqlNode*> NodesOf(const TSqlAnalizer& a) {
  std::set<const TSqlNode*> nodes;
  auto add = [&](const TSqlNodePtr& root) { ForEachSqlNode(root, [&](const TSqlNodePtr& n) { nodes.insert(n.get()); }); };
  add(a.Where);
  add(a.Pivot);
  for (int i = 0; i < a.ColumnList.Count(); ++i) add(a.ColumnList.Items(i).Expr);
  for (int i = 0; i < a.WhereOptimizeList.Count(); ++i) add(a.WhereOptimizeList.Items(i).Field);
  for (int i = 0; i < a.JoinList.Count(); ++i) add(a.JoinList.Items(i).On);
  for (int i = 0; i < a.UpdateList.Count(); ++i) add(a.UpdateList.Items(i).Value);
  for (int i = 0; i < a.InsertList.Count(); ++i) {
    for (const TSqlNodePtr& v : a.InsertList.Items(i).Values) add(v);
  }
  return nodes;
}

TEST(SqlStatementCache, ACopyIsTheSameModelAndSharesNothingWithIt) {
  for (const char* sql : kStatements) {
    SCOPED_TRACE(sql);
    TSqlAnalizer parsed;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(sql, parsed, &failure)) << failure.Describe(kMsgSqlSyntaxPosition);
    TSqlAnalizer copy;
    CopySqlStatement(parsed, copy);
    EXPECT_EQ(DumpStatement(copy), DumpStatement(parsed));

    std::vector<const TSqlAnalizer*> originals, copies;
    ForEachAnalyser(parsed, [&](const TSqlAnalizer& a) { originals.push_back(&a); });
    ForEachAnalyser(copy, [&](const TSqlAnalizer& a) { copies.push_back(&a); });
    ASSERT_EQ(copies.size(), originals.size());
    std::set<const TSqlAnalizer*> copied(copies.begin(), copies.end());
    std::set<const TSqlNode*> original_nodes;
    for (const TSqlAnalizer* a : originals) {
      const std::set<const TSqlNode*> nodes = NodesOf(*a);
      original_nodes.insert(nodes.begin(), nodes.end());
    }
    for (size_t i = 0; i < copies.size(); ++i) {
      // A copied analyser hangs under the copy, never under the original.
      EXPECT_EQ(copies[i]->Parent == nullptr, originals[i]->Parent == nullptr) << "analyser " << i;
      if (copies[i]->Parent != nullptr) {
        EXPECT_TRUE(copied.count(copies[i]->Parent)) << "analyser " << i;
      }
      for (const TSqlNode* node : NodesOf(*copies[i])) EXPECT_FALSE(original_nodes.count(node)) << "analyser " << i;
      // A node that two places of the original share is one node of the copy.
      EXPECT_EQ(NodesOf(*copies[i]).size(), NodesOf(*originals[i]).size()) << "analyser " << i;
    }
  }
}

TEST(SqlStatementCache, ARepeatedTextGivesItsOwnParseEveryTime) {
  const std::string sql = "SELECT a, (SELECT COUNT(*) FROM u WHERE u.k = t.k) FROM t WHERE a > 7 ORDER BY 1";
  TSqlAnalizer fresh;
  ASSERT_TRUE(ParseSql(sql, fresh));
  for (int run = 0; run < 4; ++run) {
    TSqlAnalizer reused;
    ASSERT_TRUE(ParseSqlReused(sql, reused)) << "run " << run;
    EXPECT_EQ(DumpStatement(reused), DumpStatement(fresh)) << "run " << run;
    // What a run writes into its model stays in that run's model.
    reused.ColumnList.Items(0).AsAlias = "CHANGED";
    reused.Where.reset();
  }
}

TEST(SqlStatementCache, ParametersAndDateFormatsAreTheirOwnEntries) {
  // The scan's narrowing takes its parameters' values as text: the model
  // differs by value.
  const std::string sql = "SELECT a FROM t WHERE a BETWEEN :low AND :high";
  auto range = [&](int64_t low, int64_t high) {
    SqlParseOptions options;
    options.Params = {{"low", TSqlParamType::Integer, low}, {"high", TSqlParamType::Integer, high}};
    TSqlAnalizer root;
    EXPECT_TRUE(ParseSqlReused(sql, root, nullptr, options));
    if (root.WhereOptimizeList.Count() != 1) return std::string("no narrowing");
    const TWhereOptimizeItem& item = root.WhereOptimizeList.Items(0);
    return item.RangeStart + ".." + item.RangeEnd;
  };
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(range(1, 5), "1..5") << "run " << run;
    EXPECT_EQ(range(2, 9), "2..9") << "run " << run;
  }
  // Date literals are read anew each time, under the format of the moment.
  const std::string dated = "SELECT a FROM t WHERE d = #03/04/2024#";
  for (int run = 0; run < 3; ++run) {
    TSqlAnalizer us, european;
    SqlParseOptions us_format, european_format;
    us_format.DateFormat = "mm/dd/yyyy";
    european_format.DateFormat = "dd/mm/yyyy";
    ASSERT_TRUE(ParseSqlReused(dated, us, nullptr, us_format));
    ASSERT_TRUE(ParseSqlReused(dated, european, nullptr, european_format));
    EXPECT_NE(DumpStatement(us), DumpStatement(european)) << "run " << run;
  }
}

TEST(SqlStatementCache, AFailingTextFailsEveryTimeWithItsMessage) {
  for (int run = 0; run < 3; ++run) {
    TSqlAnalizer root;
    ParseFailure failure;
    EXPECT_FALSE(ParseSqlReused("SELECT a FROM t WHERE", root, &failure)) << "run " << run;
    EXPECT_FALSE(failure.message.empty()) << "run " << run;
  }
}

}  // namespace
}  // namespace sqlengine
