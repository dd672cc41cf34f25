// The join order of a list of tables joined through WHERE (FROM a, b, c
// WHERE ...), chosen by cost before any record is read.
//
// The input is a model of the statement: per table its number of records and
// the share of them its own conditions keep (conditions that read that table
// alone: comparisons with constants, IN lists, OR-ed equalities, ...), and
// the equalities of two fields that tie two tables (the join edges), with
// whether an index serves either side.  The cost of an order is the work of
// the join nest it makes, level by level:
//
//   the first table     its records (one pass)
//   a table tied by an  reading it once into a hash, plus a look-up per row
//   equality to one      before it, or a seek of its index per row, whichever
//   before it            is less
//   any other table     reading it once (its kept rows), plus a pass over the
//                       rows its conditions keep per row before it
//
// plus the rows each level hands on (the rows so far times the rows the table
// keeps times 1 / the larger table for each equality that ties it).  Up to
// kExhaustiveTables tables every order is weighed (over the sets of tables
// joined so far); beyond, an order grows a table at a time from each possible
// first table, always with the table that costs least next.  The written
// order stays unless the best costs clearly less, so that the rows of a
// statement whose tables stand in a good order keep the order they came in.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sqlengine {

struct TSqlNode;

struct TJoinPlanTable {
  double rows = 0;          // records of the table
  double selectivity = 1;   // the share its own conditions keep
};

// `a`.x = `b`.y; `index_a`: an index of `a` on x serves seeks (so `b`
// before `a` can seek `a`), `index_b` likewise.
struct TJoinPlanEdge {
  int a = 0, b = 0;
  bool index_a = false, index_b = false;
};

struct TJoinOrder {
  std::vector<int> order;      // the tables in join order (their written positions)
  double cost = 0;             // of `order`
  double written_cost = 0;     // of the written order
  bool exhaustive = false;     // every order was weighed
};

inline constexpr size_t kExhaustiveTables = 10;

// The cost of joining `tables` in `order` (see the file comment).
double JoinOrderCost(const std::vector<TJoinPlanTable>& tables, const std::vector<TJoinPlanEdge>& edges,
                     const std::vector<int>& order);

// The cheapest order found; the written order (0, 1, 2, ...) unless the
// best costs less than half of it.
TJoinOrder ChooseJoinOrder(const std::vector<TJoinPlanTable>& tables, const std::vector<TJoinPlanEdge>& edges);

// The share of a table's rows a condition over that table alone is taken to
// keep: = with a constant 0.1, an IN list 0.1 per value (at most 0.5), a
// range 1/3, BETWEEN and LIKE 1/4, OR the union of its sides, AND the
// product, NOT the rest; anything else 1/2.
double EstimateSelectivity(const TSqlNode& condition);

}  // namespace sqlengine
