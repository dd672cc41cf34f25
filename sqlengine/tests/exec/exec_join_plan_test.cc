// The join order chosen for tables joined through WHERE, and where the
// WHERE's conditions are checked: the planner's choice over models of
// statements, and whole statements whose plan text shows the choice and
// whose rows do not depend on the order the tables are written in.
#include <algorithm>
#include <set>

#include "exec/exec_join_plan.h"
#include "exec_fixture.h"
#include "sql_ast.h"

namespace sqlengine::testing {
namespace {

struct OrderCase {
  const char* what;
  std::vector<TJoinPlanTable> tables;
  std::vector<TJoinPlanEdge> edges;
  std::vector<int> expected;  // empty: only "every table after the first is tied to one before it"
};

// Every table after the first is tied by an edge to a table before it.
bool Connected(const std::vector<int>& order, const std::vector<TJoinPlanEdge>& edges) {
  std::set<int> joined{order.front()};
  for (size_t k = 1; k < order.size(); ++k) {
    const int t = order[k];
    bool tied = std::any_of(edges.begin(), edges.end(), [&](const TJoinPlanEdge& e) {
      return (e.a == t && joined.count(e.b) > 0) || (e.b == t && joined.count(e.a) > 0);
    });
    if (!tied) return false;
    joined.insert(t);
  }
  return true;
}

TEST(JoinPlanTest, ChoosesTheOrderByCost) {
  // 64 tables of 10 rows in a chain written out of order, one with a constant.
  OrderCase chain{"a chain of 64 tables written scrambled", {}, {}, {}};
  for (int i = 0; i < 64; ++i) chain.tables.push_back({10, i == 17 ? 0.1 : 1});
  for (int i = 0; i + 1 < 64; ++i) chain.edges.push_back({(i * 37) % 64, ((i + 1) * 37) % 64});
  const std::vector<OrderCase> cases = {
      {"tables that stand well keep the written order",
       {{100, 0.1}, {100, 1}, {100, 1}},
       {{0, 1}, {1, 2}},
       {0, 1, 2}},
      {"two equal tables keep the written order",
       {{50, 1}, {50, 1}},
       {{0, 1}},
       {0, 1}},
      {"a table tied only to the last is not a cross product in the middle",
       {{1000, 1}, {1000, 1}, {1000, 1}},
       {{0, 2}, {2, 1}},
       {0, 2, 1}},
      {"the table whose conditions keep fewest rows comes first",
       {{1000, 1}, {1000, 1}, {1000, 0.001}},
       {{0, 2}, {1, 2}},
       {2, 0, 1}},
      {"six tables, one pair tied, the others filtered by OR and IN",
       {{129, 1}, {128, 0.5}, {98, 0.271}, {113, 0.1}, {109, 0.5}, {111, 0.4}},
       {{0, 1}},
       {}},
      chain,
  };
  for (const OrderCase& c : cases) {
    TJoinOrder order = ChooseJoinOrder(c.tables, c.edges);
    ASSERT_EQ(order.order.size(), c.tables.size()) << c.what;
    std::vector<int> sorted = order.order;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < sorted.size(); ++k) EXPECT_EQ(sorted[k], static_cast<int>(k)) << c.what;
    EXPECT_LE(order.cost, order.written_cost) << c.what;
    EXPECT_DOUBLE_EQ(order.cost, JoinOrderCost(c.tables, c.edges, order.order)) << c.what;
    if (!c.expected.empty()) {
      EXPECT_EQ(order.order, c.expected) << c.what;
    } else if (c.edges.size() + 1 == c.tables.size()) {
      EXPECT_TRUE(Connected(order.order, c.edges)) << c.what;
    }
    EXPECT_EQ(order.exhaustive, c.tables.size() <= kExhaustiveTables) << c.what;
  }
  // The six tables: the two tied ones stand side by side.
  TJoinOrder six = ChooseJoinOrder(cases[4].tables, cases[4].edges);
  auto at = [&](int t) { return std::find(six.order.begin(), six.order.end(), t) - six.order.begin(); };
  EXPECT_EQ(std::abs(at(0) - at(1)), 1);
}

TEST(JoinPlanTest, EstimatesWhatAConditionKeeps) {
  auto field = [] { return MakeSqlField("T", "A"); };
  auto number = [](const char* v) { return MakeSqlLiteral(TSqlLiteralKind::Integer, v); };
  auto binary = [](TSqlOp op, TSqlNodePtr a, TSqlNodePtr b) {
    TSqlNodePtr n = MakeSqlNode(TSqlNodeKind::Binary);
    n->op = op;
    n->args = {std::move(a), std::move(b)};
    return n;
  };
  auto in_list = [&](int values, bool negated) {
    TSqlNodePtr n = MakeSqlNode(TSqlNodeKind::In);
    n->negated = negated;
    n->args.push_back(field());
    for (int i = 0; i < values; ++i) n->args.push_back(number("1"));
    return n;
  };
  TSqlNodePtr eq = binary(TSqlOp::Equal, field(), number("5"));
  TSqlNodePtr negated_eq = MakeSqlNode(TSqlNodeKind::Unary);
  negated_eq->op = TSqlOp::Not;
  negated_eq->args = {eq};
  const struct {
    const char* what;
    TSqlNodePtr node;
    double share;
  } cases[] = {
      {"=", eq, 0.1},
      {"<", binary(TSqlOp::Less, field(), number("5")), 1.0 / 3},
      {"<>", binary(TSqlOp::NotEqual, field(), number("5")), 0.9},
      {"three OR-ed equalities", binary(TSqlOp::Or, binary(TSqlOp::Or, eq, eq), eq), 1 - 0.9 * 0.9 * 0.9},
      {"AND", binary(TSqlOp::And, eq, eq), 0.01},
      {"IN of 4", in_list(4, false), 0.4},
      {"IN of 8 (at most a half)", in_list(8, false), 0.5},
      {"NOT IN of 4", in_list(4, true), 0.6},
      {"NOT =", negated_eq, 0.9},
  };
  for (const auto& c : cases) EXPECT_NEAR(EstimateSelectivity(*c.node), c.share, 1e-9) << c.what;
}

class JoinPlanExecTest : public ExecTest {
 protected:
  // Six tables of 90 to 130 rows, five integer columns of values below
  // 50 and a text, shaped as the corpus's select4 tables (values from a fixed
  // generator; every tenth value of B is null).
  void SixTables() {
    uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % 50;
    };
    const int sizes[] = {129, 128, 98, 113, 109, 111};
    for (int t = 1; t <= 6; ++t) {
      std::vector<std::vector<std::string>> rows;
      for (int r = 0; r < sizes[t - 1]; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < 5; ++c) row.push_back(c == 1 && r % 10 == 0 ? "" : std::to_string(next()));
        row.push_back("row " + std::to_string(r));
        rows.push_back(row);
      }
      const std::string n = std::to_string(t);
      const std::string a = "A" + n, b = "B" + n, c = "C" + n, d = "D" + n, e = "E" + n, x = "X" + n;
      Table("T" + n, {{a.c_str(), 'N', 4}, {b.c_str(), 'N', 4}, {c.c_str(), 'N', 4}, {d.c_str(), 'N', 4},
                      {e.c_str(), 'N', 4}, {x.c_str(), 'C', 10}},
            rows);
    }
  }
  static std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

// A six-table join through WHERE with OR and IN conditions on single tables
// (a statement the nested loop over the written order could not finish):
// the same rows in every written order, the equality a join key, every
// condition checked where its tables first have rows.
TEST_F(JoinPlanExecTest, ManyTablesThroughWhereGiveTheSameRowsInAnyOrder) {
  SixTables();
  const char* where =
      " WHERE (E4 = 24 OR 35 = E4 OR 7 = E4) AND C2 IN (37, 10, 45) AND A3 = E1 AND B6 IN (40, 26, 8) "
      "AND E5 = 3 AND A1 < 10";
  const std::string columns = "SELECT A3, A2, E1, A4 + B4, E6 * 2 + B1, X5";
  const char* orders[] = {" FROM T3, T1, T4, T2, T5, T6", " FROM T1, T2, T4, T5, T3, T6",
                          " FROM T5, T4, T2, T3, T1, T6"};
  std::vector<std::string> first;
  for (const char* from : orders) {
    std::vector<std::string> rows = Sorted(Rows(columns + from + where));
    const std::string plan = Query().PlanText();
    // The tied pair is joined by a hash of its key, the rest as rows kept
    // once, each with its own conditions tested as it is read.
    EXPECT_NE(plan.find("by hash of"), std::string::npos) << from << "\n" << plan;
    EXPECT_NE(plan.find("by rows kept once, own conditions 1"), std::string::npos) << from << "\n" << plan;
    EXPECT_EQ(plan.find("where on each joined row"), std::string::npos) << from << "\n" << plan;
    if (first.empty()) {
      first = rows;
      EXPECT_FALSE(first.empty());
    } else {
      EXPECT_EQ(rows, first) << from;
    }
  }
}

// The plan keeps a LEFT JOIN where it is written and checks a WHERE
// condition on its nullable side after it; a table tied only to the last
// one written is joined after that one; a second run of the statement joins
// in the same order.
TEST_F(JoinPlanExecTest, PlanTextShowsTheOrderAndOuterJoinsStay) {
  SixTables();
  // T1 is tied only to T3, T3 to T2: the written order would make T1 a
  // cross product.
  const std::string sql = "SELECT X1, X2, X3 FROM T2, T1, T3 WHERE B1 = A3 AND B3 = A2 AND C2 < 500";
  std::vector<std::string> rows = Sorted(Rows(sql));
  std::string plan = Query().PlanText();
  EXPECT_EQ(plan.find("cross join"), std::string::npos) << plan;
  EXPECT_NE(plan.find("order cost"), std::string::npos) << plan;
  EXPECT_EQ(Sorted(Rows(sql)), rows);
  EXPECT_EQ(Query().PlanText(), plan);
  EXPECT_EQ(rows, Sorted(Rows("SELECT X1, X2, X3 FROM T2 JOIN T3 ON B3 = A2 JOIN T1 ON B1 = A3 WHERE C2 < 500")));
  // EXPLAIN gives the same plan as rows of one column, reading no row.
  std::string explained;
  for (std::string line : Rows("EXPLAIN " + sql)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    explained += line + "\n";
  }
  EXPECT_EQ(explained, plan);
  EXPECT_EQ(Header("EXPLAIN " + sql), "PLAN");
  // Only a SELECT is explained: any other statement is refused and not run.
  EXPECT_ANY_THROW(Rows("EXPLAIN DELETE FROM T1"));
  EXPECT_ANY_THROW(Exec("EXPLAIN DELETE FROM T1"));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM T1"), std::vector<std::string>{"129"});

  const std::string left =
      "SELECT X1, X2, X3 FROM T1 LEFT JOIN T2 ON A2 = B1 JOIN T3 ON C3 < 100 WHERE (B2 IS NULL OR C2 < 300) AND A1 < 500";
  rows = Rows(left);
  plan = Query().PlanText();
  EXPECT_EQ(plan.rfind("scan T1", 0), 0u) << plan;
  EXPECT_NE(plan.find("left join T2"), std::string::npos) << plan;
  // The condition on T2's side is checked after the LEFT JOIN, never on T2's rows alone.
  EXPECT_EQ(plan.find("left join T2 by hash of A2, own conditions"), std::string::npos) << plan;
  EXPECT_FALSE(rows.empty());
}

// A correlated aggregate over few outer rows, its table indexed on the key:
// the one run reads only the records of the outer rows' keys through the
// index, and every outer row gets the aggregate of its key (null for a key
// without rows), as the join and grouping give it.
TEST_F(JoinPlanExecTest, CorrelatedRunReadsOnlyTheOuterKeysThroughTheIndex) {
  std::vector<std::vector<std::string>> people, codes;
  for (int i = 0; i < 3000; ++i) {
    people.push_back({"n" + std::to_string(i % 300), i % 17 == 0 ? "" : std::to_string(i % 97)});
  }
  for (int i = 0; i < 20; ++i) codes.push_back({"n" + std::to_string(i * 7 % 400), std::to_string(i)});
  tableaccess::TZorvanTable* p = Table("PEO", {{"NAME", 'C', 8}, {"AMT", 'N', 5}}, people);
  Table("COD", {{"NAME", 'C', 8}, {"ID", 'N', 4}}, codes);
  p->Open();
  ASSERT_GT(p->IndexTag("", "NAME", "NAME", 0, false, ""), 0);
  p->SetIndexName("");
  p->Close();
  const std::vector<std::string> correlated = Sorted(
      Rows("SELECT C.ID, C.NAME, (SELECT AVG(P.AMT) FROM PEO P WHERE P.NAME = C.NAME) FROM COD C"));
  const std::string plan = Query().PlanText();
  EXPECT_NE(plan.find("the 20 outer keys sought in"), std::string::npos) << plan;
  EXPECT_EQ(correlated, Sorted(Rows("SELECT C.ID, C.NAME, AVG(P.AMT) FROM COD C LEFT JOIN PEO P ON P.NAME = C.NAME "
                                    "GROUP BY C.ID, C.NAME")));
  EXPECT_EQ(correlated.size(), 20u);
}

}  // namespace
}  // namespace sqlengine::testing
