// What the parser records of derived tables (FROM (SELECT ...) anywhere in
// FROM, with an alias and names for its columns or without) and of set
// operations inside subqueries; and that UPDATE, DELETE and the maintenance
// statements still take only named tables.
#include <gtest/gtest.h>

#include "sql_dump.h"
#include "sql_parser.h"

namespace sqlengine {
namespace {

TSqlAnalizer& Parsed(TSqlAnalizer& root, const std::string& sql) {
  ParseFailure failure;
  EXPECT_TRUE(ParseSql(sql, root, &failure)) << sql << ": " << failure.message;
  return root;
}

TEST(SqlDerivedParse, DerivedTablesStandOnEitherSideOfAJoinAndInAList) {
  TSqlAnalizer root;
  Parsed(root,
         "SELECT a.x, d.n FROM a JOIN (SELECT k, COUNT(*) FROM b GROUP BY k) AS d(k, n) ON a.k = d.k "
         "LEFT JOIN (SELECT k FROM c UNION SELECT k FROM e) f ON f.k = a.k WHERE a.x IN (SELECT y FROM g)");
  ASSERT_EQ(root.TableList.Count(), 3);
  EXPECT_FALSE(root.TableList.Items(0).Derived);
  const TTableItem& d = root.TableList.Items(1);
  ASSERT_TRUE(d.Derived);
  EXPECT_EQ(d.Alias, "d");
  EXPECT_EQ(d.TableName, "d");
  EXPECT_EQ(d.DerivedColumns, (std::vector<std::string>{"k", "n"}));
  EXPECT_EQ(d.Derived->GroupByList.Count(), 1);
  EXPECT_EQ(d.Derived->Parent, &root);
  const TTableItem& f = root.TableList.Items(2);
  ASSERT_TRUE(f.Derived);
  EXPECT_EQ(f.Alias, "f");
  EXPECT_TRUE(f.DerivedColumns.empty());
  ASSERT_EQ(f.Derived->SetOperands.size(), 1u);
  EXPECT_EQ(f.Derived->SetOperands[0].Select->TableList.Items(0).TableName, "e");
  ASSERT_EQ(root.JoinList.Count(), 2);
  EXPECT_EQ(root.JoinList.Items(1).JoinAction, 2);
  // The derived tables left the subquery list: the WHERE subquery is the
  // only one, number 0.
  ASSERT_EQ(root.SubqueryList.size(), 1u);
  EXPECT_EQ(root.SubqueryList[0]->TableList.Items(0).TableName, "g");
  EXPECT_NE(root.WhereStr.find("(subquery 0)"), std::string::npos) << root.WhereStr;

  TSqlAnalizer list;
  Parsed(list, "SELECT * FROM (SELECT x FROM a), b, (SELECT y FROM c) AS z WHERE a.x = b.x");
  ASSERT_EQ(list.TableList.Count(), 3);
  EXPECT_TRUE(list.TableList.Items(0).Derived);
  EXPECT_TRUE(list.TableList.Items(0).Alias.empty());  // the executor names it
  EXPECT_FALSE(list.TableList.Items(1).Derived);
  EXPECT_EQ(list.TableList.Items(2).Alias, "z");
  const std::string dump = DumpStatement(list);
  EXPECT_NE(dump.find("table 2: z alias z derived\n  column 0: \\f\"y\" AS y\n  table 0: c alias c\n"),
            std::string::npos)
      << dump;
}

TEST(SqlDerivedParse, SubqueriesTakeSetOperationsWithTheirOrderBy) {
  TSqlAnalizer root;
  Parsed(root,
         "SELECT x FROM t WHERE x IN (SELECT a FROM u UNION SELECT 1 EXCEPT SELECT b FROM v ORDER BY 1) "
         "AND EXISTS (SELECT a FROM u INTERSECT SELECT b FROM v) AND x > (SELECT MAX(a) FROM u UNION ALL "
         "SELECT 2)");
  ASSERT_EQ(root.SubqueryList.size(), 3u);
  const TSqlAnalizer& in = *root.SubqueryList[0];
  ASSERT_EQ(in.SetOperands.size(), 2u);
  EXPECT_EQ(in.SetOperands[0].Operation, kSetUnion);
  EXPECT_EQ(in.SetOperands[1].Operation, kSetExcept);
  EXPECT_EQ(in.SetOperands[0].Select->TableList.Count(), 0);  // SELECT 1
  EXPECT_EQ(in.OrderByList.Count(), 1);  // the whole result's
  EXPECT_EQ(in.SetOperands[1].Select->OrderByList.Count(), 0);
  EXPECT_EQ(root.SubqueryList[1]->SetOperands[0].Operation, kSetIntersect);
  EXPECT_EQ(root.SubqueryList[2]->SetOperands[0].Operation, kSetUnionAll);
  EXPECT_EQ(root.SubqueryKindList, (std::vector<uint8_t>{0, 2, 0}));
  // The statement's own WHERE and columns stay the outer SELECT's.
  EXPECT_EQ(root.ColumnList.Count(), 1);
  EXPECT_EQ(root.TableList.Items(0).TableName, "t");

  // A subquery needs no FROM.
  TSqlAnalizer bare;
  Parsed(bare, "SELECT x FROM t WHERE x IN (SELECT 1 UNION SELECT 2) AND y = (SELECT 3)");
  ASSERT_EQ(bare.SubqueryList.size(), 2u);
  EXPECT_EQ(bare.SubqueryList[0]->TableList.Count(), 0);
  EXPECT_EQ(bare.SubqueryList[0]->SetOperands.size(), 1u);
  EXPECT_EQ(bare.SubqueryList[1]->ColumnList.Count(), 1);

  // A column subquery and INSERT ... SELECT take them too.
  TSqlAnalizer column;
  Parsed(column, "SELECT (SELECT a FROM u UNION SELECT b FROM v) FROM t");
  ASSERT_EQ(column.ColumnList.Items(0).SubqueryList.size(), 1u);
  EXPECT_EQ(column.ColumnList.Items(0).SubqueryList[0]->SetOperands.size(), 1u);
  TSqlAnalizer insert;
  Parsed(insert, "INSERT INTO t (a) (SELECT a FROM u EXCEPT SELECT a FROM t)");
  ASSERT_EQ(insert.SubqueryList.size(), 1u);
  EXPECT_EQ(insert.SubqueryList[0]->SetOperands.size(), 1u);
}

TEST(SqlDerivedParse, ChangingStatementsTakeOnlyNamedTables) {
  for (const char* sql : {"UPDATE (SELECT a FROM t) x SET a = 1", "DELETE FROM (SELECT a FROM t) x",
                          "PACK TABLE a, (SELECT a FROM t)", "SELECT a FROM (SELECT a FROM t LIMIT 2) x",
                          "SELECT a FROM (SELECT a FROM t) x (a", "SELECT a FROM (SELECT a FROM t) AS"}) {
    TSqlAnalizer root;
    ParseFailure failure;
    EXPECT_FALSE(ParseSql(sql, root, &failure)) << sql;
  }
}

}  // namespace
}  // namespace sqlengine
