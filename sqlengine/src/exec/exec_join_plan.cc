/*
 * Weighs join orders of a model of a statement's tables and picks one. Step extends a walk (rows
 * so far, cost so far, a bitmask of the tables joined) by one table. Cost folds Step over an
 * order, and EdgesOf indexes the join edges by table so that Step sees only the edges touching the
 * table it adds. ChooseJoinOrder searches over subsets of tables up to kExhaustiveTables and
 * greedily from each first table beyond that. EstimateSelectivity gives a condition's kept share
 * from the shape of its SQL tree.
 */
#include "exec/exec_join_plan.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "sql_ast.h"

namespace sqlengine {

namespace {

// The walk of an order: the rows so far, the cost so far, the tables joined.
struct TWalk {
  double rows = 0;
  double cost = 0;
  uint64_t joined = 0;  // bits of the first 64 tables (more are never planned)
};

// Clamped at 0 so that negative input never yields negative row counts.
double Kept(const TJoinPlanTable& t) { return std::max(t.rows * t.selectivity, 0.0); }

// Joins table `t` to the walk `w` (which may be empty).
TWalk Step(const std::vector<TJoinPlanTable>& tables, const std::vector<std::vector<const TJoinPlanEdge*>>& edges_of,
           const TWalk& w, int t) {
  TWalk next;
  next.joined = w.joined | (uint64_t{1} << t);
  const TJoinPlanTable& table = tables[static_cast<size_t>(t)];
  // The first table costs one pass over all its records, and it hands on only its kept rows.
  if (w.joined == 0) {
    next.rows = Kept(table);
    next.cost = table.rows;
    return next;
  }
  double share = 1;
  bool tied = false, seekable = false;
  // Each edge to a table already joined divides the share by the larger of the two tables (at
  // least 1). Joining a 1000-row table to a 50-row one by one equality gives a share of 1/1000.
  for (const TJoinPlanEdge* e : edges_of[static_cast<size_t>(t)]) {
    const int other = e->a == t ? e->b : e->a;
    if ((w.joined & (uint64_t{1} << other)) == 0) continue;
    tied = true;
    seekable = seekable || (e->a == t ? e->index_a : e->index_b);
    share /= std::max({table.rows, tables[static_cast<size_t>(other)].rows, 1.0});
  }
  double access;
  if (tied) {
    // A hash of the table plus one look-up per row so far; with an index, a seek costing 4 per row
    // when that is less. For 10000 records and 100 rows so far this is min(10100, 400) = 400.
    access = table.rows + w.rows;
    if (seekable) access = std::min(access, w.rows * 4);
  } else {
    // Without an edge, a pass over the kept rows for every row so far: a cross product.
    access = table.rows + w.rows * Kept(table);
  }
  // With 100 rows so far, 500 kept and a share of 1/1000, 50 rows go on, and the cost grows by
  // `access` plus 50.
  next.rows = w.rows * Kept(table) * share;
  next.cost = w.cost + access + next.rows;
  return next;
}

std::vector<std::vector<const TJoinPlanEdge*>> EdgesOf(size_t n, const std::vector<TJoinPlanEdge>& edges) {
  std::vector<std::vector<const TJoinPlanEdge*>> out(n);
  for (const TJoinPlanEdge& e : edges) {
    // Edges with an end out of range, or that tie a table to itself, are dropped. Both ends get
    // the pointer, so Step finds the edge from either side. The pointers point into `edges`, which
    // must outlive the result.
    if (e.a < 0 || e.b < 0 || static_cast<size_t>(e.a) >= n || static_cast<size_t>(e.b) >= n || e.a == e.b) continue;
    out[static_cast<size_t>(e.a)].push_back(&e);
    out[static_cast<size_t>(e.b)].push_back(&e);
  }
  return out;
}

double Cost(const std::vector<TJoinPlanTable>& tables, const std::vector<std::vector<const TJoinPlanEdge*>>& edges_of,
            const std::vector<int>& order) {
  TWalk w;
  for (int t : order) w = Step(tables, edges_of, w, t);
  return w.cost;
}

}  // namespace

double JoinOrderCost(const std::vector<TJoinPlanTable>& tables, const std::vector<TJoinPlanEdge>& edges,
                     const std::vector<int>& order) {
  return Cost(tables, EdgesOf(tables.size(), edges), order);
}

TJoinOrder ChooseJoinOrder(const std::vector<TJoinPlanTable>& tables, const std::vector<TJoinPlanEdge>& edges) {
  const size_t n = tables.size();
  TJoinOrder result;
  for (size_t i = 0; i < n; ++i) result.order.push_back(static_cast<int>(i));
  // The 64-bit masks of TWalk cap the tables at 64. Fewer than two tables, or more than 64, keep
  // the written order, and both costs stay 0.
  if (n < 2 || n > 64) return result;
  const auto edges_of = EdgesOf(n, edges);
  result.written_cost = Cost(tables, edges_of, result.order);
  result.cost = result.written_cost;
  std::vector<int> best;
  double best_cost = std::numeric_limits<double>::infinity();
  if (n <= kExhaustiveTables) {
    // Over the sets of tables joined so far: the cheapest walk that joins
    // each set, and the table it joined last.  The rows of a set do not
    // depend on the order it was joined in.
    result.exhaustive = true;
    // One entry per subset: 2^n, which is 1024 subsets at 10 tables, each extended by every
    // missing table.
    const size_t sets = size_t{1} << n;
    std::vector<TWalk> walk(sets);
    std::vector<int> last(sets, -1);
    std::vector<bool> reached(sets, false);
    reached[0] = true;
    // Adding a table only sets a bit, so a set's supersets are numerically larger. Visiting sets
    // in increasing order therefore finishes each set's best walk before the set is extended.
    for (size_t set = 0; set < sets; ++set) {
      if (!reached[set]) continue;
      for (size_t t = 0; t < n; ++t) {
        if ((set & (size_t{1} << t)) != 0) continue;
        TWalk next = Step(tables, edges_of, walk[set], static_cast<int>(t));
        const size_t to = set | (size_t{1} << t);
        // Ties keep the first found, which favours the written order.
        if (!reached[to] || next.cost < walk[to].cost) {
          walk[to] = next;
          last[to] = static_cast<int>(t);
          reached[to] = true;
        }
      }
    }
    // Walks back from the full set by removing the table joined last, which yields the order
    // reversed. For n=3, if last[0b111]=1, last[0b101]=2 and last[0b001]=0, the reversed list
    // becomes 0, 2, 1.
    for (size_t set = sets - 1; set != 0;) {
      best.push_back(last[set]);
      set &= ~(size_t{1} << last[set]);
    }
    std::reverse(best.begin(), best.end());
    best_cost = walk[sets - 1].cost;
  } else {
    // From each first table, the table that costs least next, until all are
    // joined; the cheapest of those orders.
    for (size_t first = 0; first < n; ++first) {
      std::vector<int> order{static_cast<int>(first)};
      TWalk w = Step(tables, edges_of, TWalk{}, static_cast<int>(first));
      // An order is abandoned once its partial cost reaches the best complete cost so far; it is
      // then too short to pass the check after the loop.
      while (order.size() < n && w.cost < best_cost) {
        int pick = -1;
        TWalk pick_walk;
        for (size_t t = 0; t < n; ++t) {
          if ((w.joined & (uint64_t{1} << t)) != 0) continue;
          TWalk next = Step(tables, edges_of, w, static_cast<int>(t));
          // Ties keep the lowest-numbered table.
          if (pick < 0 || next.cost < pick_walk.cost) {
            pick = static_cast<int>(t);
            pick_walk = next;
          }
        }
        order.push_back(pick);
        w = pick_walk;
      }
      if (order.size() == n && w.cost < best_cost) {
        best_cost = w.cost;
        best = std::move(order);
      }
    }
  }
  // Written cost 1000: a best cost of 400 replaces the order, 600 keeps the written one.
  if (!best.empty() && best_cost * 2 < result.written_cost) {
    result.order = std::move(best);
    result.cost = best_cost;
  }
  return result;
}

namespace {

// True when the node or any argument at any depth is a field; null arguments are skipped.
bool ReadsField(const TSqlNode& node) {
  if (node.kind == TSqlNodeKind::Field) return true;
  return std::any_of(node.args.begin(), node.args.end(), [](const TSqlNodePtr& a) { return a && ReadsField(*a); });
}

}  // namespace

double EstimateSelectivity(const TSqlNode& c) {
  switch (c.kind) {
    case TSqlNodeKind::Binary:
      switch (c.op) {
        case TSqlOp::And:
          // The two sides are taken as independent: an equality AND a range give 0.1 × 1/3 ≈
          // 0.033.
          if (c.args.size() == 2) return EstimateSelectivity(*c.args[0]) * EstimateSelectivity(*c.args[1]);
          return 0.5;
        case TSqlOp::Or:
          if (c.args.size() == 2) {
            const double a = EstimateSelectivity(*c.args[0]), b = EstimateSelectivity(*c.args[1]);
            // OR is the union of independent sides: 0.1 and 0.1 give 0.19.
            return std::min(1.0, a + b - a * b);
          }
          return 0.5;
        case TSqlOp::Equal:
          return 0.1;
        case TSqlOp::NotEqual:
          return 0.9;
        case TSqlOp::Less:
        case TSqlOp::LessEqual:
        case TSqlOp::Greater:
        case TSqlOp::GreaterEqual:
          return 1.0 / 3;
        default:
          return 0.5;
      }
    case TSqlNodeKind::Unary:
      if (c.op == TSqlOp::Not && c.args.size() == 1) {
        // The floor of 0.05 keeps NOT of a condition estimated at 1 from predicting no rows.
        return std::clamp(1 - EstimateSelectivity(*c.args[0]), 0.05, 1.0);
      }
      return 0.5;
    case TSqlNodeKind::Between:
      return 0.25;
    case TSqlNodeKind::Like:
      return c.negated ? 0.75 : 0.25;
    case TSqlNodeKind::In: {
      if (c.args.size() < 2) return 0.5;
      // A list of values (a subquery is one argument of its own kind).
      if (c.args.size() == 2 && c.args[1]->kind == TSqlNodeKind::Subquery) return 0.5;
      // args[0] is the tested value and the rest are the list. Three values give 0.3 and seven are
      // capped at 0.5; NOT IN with three values gives 0.7.
      const double share = std::min(0.5, 0.1 * static_cast<double>(c.args.size() - 1));
      return c.negated ? 1 - share : share;
    }
    case TSqlNodeKind::Call:
      if (c.text == "ISNULL" || c.text == "IsNull" || c.text == "isnull") return 0.1;
      return 0.5;
    case TSqlNodeKind::Literal:
      // A Literal with no field below it is taken to keep every row.
      return ReadsField(c) ? 0.5 : 1;
    default:
      return 0.5;
  }
}

}  // namespace sqlengine
