// Correlated subqueries tied to the outer row by `=` and by other conditions
// too (`WHERE o2.CUST = o.CUST AND o2.ODATE < o.ODATE`).
//
// Such a subquery runs once, as the key lookup of exec_correlated.* does:
// without its correlation, with the inner side of each `=` as a key column
// and the inner values the other conditions read (and an aggregate's
// arguments) as further columns, not grouped.  Its rows are grouped by key
// once.  An outer row then takes only its key's rows and tests the other
// conditions (the residue) on each, with the outer row's values; what passes
// decides EXISTS, the value (the first row's, or the aggregates over the rows
// that pass, COUNT 0 and the others null over none) and IN / ANY.
//
// Where the residue is a single comparison `<`, `<=`, `>`, `>=` of a number
// of the inner rows with one of the outer row, each key's rows are also kept
// sorted by that number: EXISTS is a binary search, and aggregates without
// DISTINCT read running totals from the front or the back of the key's rows.
//
// Outer rows that bring the same values again take the answer of the first
// such row; answers are kept by the outer values only while enough outer
// rows repeat them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "exec/exec_nodes.h"
#include "exec/key_map.h"
#include "expr_holders.h"
#include "expr_tree.h"

namespace sqlengine {

class TResultSet;
class TzvField;
struct TCorrelation;

// An inner value the residue or an aggregate reads, per row of the one run.
struct TMixedColumn {
  TExprType type = ttFloat;
  std::vector<double> numbers;     // numbers, dates, truth values (1 or 0)
  std::vector<std::string> texts;  // texts
  std::vector<uint8_t> nulls;
};

// One aggregate of the subquery's column: 0 SUM, 1 AVG, 2 STDEV, 3 MIN,
// 4 MAX, 5 COUNT, over a carried column (none for COUNT(*)).
struct TMixedAggregate {
  uint8_t kind = 5;
  bool distinct = false;
  bool count_all = false;
  int column = -1;
  TExprType type = ttFloat;
};

// An aggregate's state over the rows that pass, as the executor keeps a
// group's.
using TMixedState = TAggregateState;

class TMixedCorrelation {
 public:
  explicit TMixedCorrelation(const TCorrelation& keys) : keys_(keys) {}
  TMixedCorrelation(const TMixedCorrelation&) = delete;
  TMixedCorrelation& operator=(const TMixedCorrelation&) = delete;

  // ---- filled by the executor (op_correlated.cc) ----
  // Binds the residue and the value (declared first: it outlives them).
  std::unique_ptr<TMainExprContext> context;
  std::vector<TMixedColumn> columns;
  // The rows of the one run (from 0) grouped by key, each key's rows in the
  // run's order; per key its range in `order`.
  std::vector<int32_t> order;
  struct TRange {
    int32_t begin = 0, end = 0;
    int32_t valued = 0;  // sorted road: the end of the rows whose sort value is not null
  };
  TKeyMap keys;                // key -> its number
  std::vector<TRange> ranges;  // per key number
  // The residue, bound over the carried columns and the outer row.
  std::vector<std::unique_ptr<TMainExpr>> residue;
  // The outer values the residue reads (besides the key), for the answers kept.
  std::vector<std::unique_ptr<TMainExpr>> outer_values;
  // An aggregate subquery: its aggregates, and its column computed from them.
  bool aggregate = false;
  std::vector<TMixedAggregate> aggregates;
  std::unique_ptr<TMainExpr> value;
  // Where an aggregate's value is written for TSubqueryValueExpr to read:
  // column 0 of `value_rows`, row `value_row`.
  TResultSet* value_rows = nullptr;
  int32_t value_row = 0;
  // The one run's column 0 (a plain subquery's value), for IN and ANY;
  // `typed` holds no rows, only the type, for binding the comparison.
  TExprType values_type = ttString;
  TSubqueryValues typed;
  // The outer value of the sorted road's comparison.
  std::unique_ptr<TMainExpr> sort_outer_holder;

  // The residue as one comparison of carried column `sort_column` with the
  // outer value `sort_outer` (`inner op outer`); set up by PrepareSorted.
  int sort_column = -1;
  TOperator sort_op = opLT;
  const TExpression* sort_outer = nullptr;
  // Only whether rows pass is asked (EXISTS of a plain subquery).
  bool exists_only = false;
  // Once the above are filled: the aggregates' states, and on the sorted
  // road each key's rows sorted by the column with running totals.
  void Prepare();

  // The candidate row the residue reads now (a row of the one run, from 0).
  int32_t Candidate() const { return candidate_; }
  // Aggregate `index` over the rows that passed for the current outer row.
  const TMixedState& State(int index) const { return states_[static_cast<size_t>(index)]; }
  const TMixedAggregate& Aggregate(int index) const { return aggregates[static_cast<size_t>(index)]; }

  // ---- asked for the outer row that stands now ----
  bool Exists();
  // Whether the sorted road answers aggregates (no DISTINCT, no texts).
  bool SortedAggregates() const { return running_ok_; }
  // The row of `value_rows` (aggregate) or of the one run (from 1) that
  // holds the value; 0 for null.
  int32_t ValueRow();
  // The values of the rows that pass (column 0 of the one run).
  const TSubqueryValues& Values();

 private:
  struct TAnswer {
    bool any = false;
    int32_t first = 0;  // plain value: the first row that passes (from 1)
    bool null = true;   // aggregate: the value
    double number = 0;
    std::string text;
  };
  // The outer row's key and the values the residue reads; false when a key
  // value is null (no row can pass).
  bool OuterKey();
  void PrepareSorted();
  const TAnswer& Current();
  void Compute(TAnswer& answer);
  bool Passes(int32_t row);
  void Accumulate(int32_t row);
  void AccumulateSorted(int32_t from, int32_t to);
  void StoreValue(TAnswer& answer);
  void WriteValue(const TAnswer& answer);
  // Sorted road: the rows of `range` (positions in `order`) that pass.
  void SortedSpan(const TRange& range, int32_t& from, int32_t& to) const;

  const TCorrelation& keys_;
  int32_t candidate_ = -1;
  std::vector<TMixedState> states_;
  // Sorted road: running totals of one aggregate, per position of `order`
  // (only those its kind reads; none for COUNT(*)).
  struct TRunning {
    std::vector<int32_t> count;
    std::vector<double> sum, sumsq, extreme;
  };
  std::vector<std::unordered_set<std::string>> distinct_seen_;
  std::string key_, memo_, last_memo_, scratch_, distinct_key_;
  bool keyed_ = false;
  bool has_last_ = false;
  bool written_ = false;  // the last answer's value stands in value_rows
  TAnswer last_;
  std::unordered_map<std::string, TAnswer> kept_;
  bool keep_answers_ = true;
  int64_t lookups_ = 0, hits_ = 0;
  TSubqueryValues values_;
  bool values_valid_ = false;
  // Sorted road: per position of `order`, the sort value; per aggregate the
  // running states from the front (for < and <=) or the back (> and >=).
  std::vector<double> sort_values_;
  std::vector<TRunning> running_;
  bool running_ok_ = false;
};

// A carried column's value in the candidate row.
class TMixedColumnExpr final : public TExpression {
 public:
  TMixedColumnExpr(const TMixedCorrelation& m, int column);
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override { return AsFloat() != 0; }
  TExprType ExprType() const override { return column_.type; }
  bool IsNull() const override { return column_.nulls[static_cast<size_t>(m_.Candidate())] != 0; }

 private:
  const TMixedCorrelation& m_;
  const TMixedColumn& column_;
};

// An aggregate's value over the rows that passed, as the executor's
// aggregate value node gives it.
class TMixedAggregateExpr final : public TExpression {
 public:
  TMixedAggregateExpr(const TMixedCorrelation& m, int index);
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override;

 private:
  const TMixedCorrelation& m_;
  int index_;
  TExprType type_;
};

// EXISTS over a mixed correlation.
class TMixedExistsExpr final : public TExpression {
 public:
  explicit TMixedExistsExpr(TMixedCorrelation& m) : m_(m) {}
  bool AsBoolean() const override { return m_.Exists(); }
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  TExprType ExprType() const override { return ttBoolean; }

 private:
  TMixedCorrelation& m_;
};

// x op ANY / ALL, x [NOT] IN over a mixed correlation: the comparison of
// exec_nodes.h over the values of the rows that pass.
class TMixedCompareExpr final : public TExpression {
 public:
  TMixedCompareExpr(TMixedCorrelation& m, std::unique_ptr<TSubqueryCompareExpr> compare);
  bool AsBoolean() const override;
  bool IsNull() const override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  TExprType ExprType() const override { return ttBoolean; }

 private:
  TMixedCorrelation& m_;
  std::unique_ptr<TSubqueryCompareExpr> compare_;
};

}  // namespace sqlengine
