/*
 * Builds a statement's operator tree from the bottom up: each step wraps the tree so far as its
 * first input (Over). PlanQuery starts from PlanSource, which gives either a no-rows or index-keys
 * source or the scan with one join per joins_ entry, the filter and the correlated-subquery steps.
 * It then adds the top-rows and repeated-row steps, then UPDATE, DELETE or PlanFinish's windows,
 * aggregate, crosstab, order, projection, DISTINCT and set operation. PlanTail caps only the
 * statement root with LIMIT, INTO and MaxRecords, and the side inputs from AddRunBefore hang on
 * the source.
 */
#include "exec/exec_planner.h"

#include <algorithm>
#include <utility>

#include "exec/exec_correlated.h"
#include "exec/exec_correlated_run.h"

#include "exec/op_aggregate.h"
#include "exec/op_correlated.h"
#include "exec/op_crosstab.h"
#include "exec/op_join.h"
#include "exec/op_modify.h"
#include "exec/op_scan.h"
#include "exec/op_setop.h"
#include "exec/op_sort.h"
#include "exec/op_window.h"
#include "exec/sql_executor.h"

namespace sqlengine {

namespace {

// `op` with `input` as its first input.
template <class TOp, class... TArgs>
std::unique_ptr<TExecOperator> Over(std::unique_ptr<TExecOperator> input, TSqlExecutor& exec, TArgs... args) {
  // The extra arguments are taken by value and passed on to the constructor; a null input leaves
  // the operator without a first input.
  auto op = std::make_unique<TOp>(exec, args...);
  if (input) op->AddInput(std::move(input));
  return op;
}

}  // namespace

TCorrelatedForm::TCorrelatedForm() = default;
TCorrelatedForm::~TCorrelatedForm() = default;

TCorrelatedRoad TExecPlanner::CorrelatedRoad(TSqlAnalizer& s, bool exists, bool run_only, TCorrelatedForm& form) {
  // A form that cannot be read, or a use that needs a run, gets a run per outer values; with no
  // residue the `=` keys alone answer it, so one hashed run serves.
  if (run_only || !exec_.ReadCorrelatedForm(s, exists, form)) return TCorrelatedRoad::kRun;
  if (form.residue.empty()) return TCorrelatedRoad::kHashed;
  return exec_.MixedFormServed(s, exists, form) ? TCorrelatedRoad::kMixed : TCorrelatedRoad::kRun;
}

std::unique_ptr<TExecOperator> TExecPlanner::PlanInsert() {
  auto insert = std::make_unique<TInsertOp>(exec_);
  AddRunBefore(*insert);
  return PlanTail(std::move(insert));
}

std::unique_ptr<TExecOperator> TExecPlanner::PlanSource(bool& counted) {
  TSqlExecutor& e = exec_;
  std::unique_ptr<TExecOperator> source;
  if (e.skip_scan_) {
    source = std::make_unique<TNoRowsOp>(e);
  } else if (e.CountDistinctFromIndex()) {
    source = std::make_unique<TIndexKeysOp>(e, true);
  } else if (e.SetOperandFromIndex()) {
    source = std::make_unique<TIndexKeysOp>(e, false);
  }
  if (source) {
    // Only an index-keys source counts as counted; with no rows it stays false, and PlanQuery then
    // keeps top rows and index order off anyway through skip_scan_.
    counted = !e.skip_scan_;
    AddRunBefore(*source);
    return source;
  }
  std::unique_ptr<TExecOperator> rows = std::make_unique<TScanOp>(e);
  AddRunBefore(*rows);
  // The last argument marks the outermost join: with three joins only i = 2 gets true.
  for (size_t i = 0; i < e.joins_.size(); ++i) rows = Over<TJoinOp>(std::move(rows), e, i, i + 1 == e.joins_.size());
  rows = Over<TFilterOp>(std::move(rows), e);
  return PlanCorrelated(std::move(rows));
}

void TExecPlanner::AddRunBefore(TExecOperator& source) {
  TSqlExecutor& e = exec_;
  // Side inputs go in this order: materialized plans, then the statement's subqueries, then each
  // column's; null subquery entries add nothing.
  for (const auto& [title, plan] : e.input_plans_) source.AddInput(std::make_unique<TMaterializeOp>(e, title, plan));
  for (const auto& sub : e.subqueries_) {
    if (sub) source.AddInput(std::make_unique<TSubqueryOp>(e, *sub));
  }
  for (const auto& col : e.columns_) {
    for (const auto& sub : col.subqueries) {
      if (sub) source.AddInput(std::make_unique<TSubqueryOp>(e, *sub));
    }
  }
}

std::unique_ptr<TExecOperator> TExecPlanner::PlanCorrelated(std::unique_ptr<TExecOperator> rows) {
  TSqlExecutor& e = exec_;
  auto add = [&](const auto& correlated, const auto& runs) {
    // Correlations and runs are paired by position, and the shorter list pads with null: two
    // correlations and three runs give three operators, the third with no correlation.
    for (size_t i = 0; i < std::max(correlated.size(), runs.size()); ++i) {
      const TCorrelation* c = i < correlated.size() ? correlated[i].get() : nullptr;
      const TCorrelatedRun* r = i < runs.size() ? runs[i].get() : nullptr;
      if (c != nullptr || r != nullptr) rows = Over<TCorrelatedOp>(std::move(rows), e, c, r);
    }
  };
  add(e.correlated_, e.runs_);
  for (const auto& col : e.columns_) add(col.correlated, col.runs);
  return rows;
}

std::unique_ptr<TExecOperator> TExecPlanner::PlanQuery(bool compound) {
  TSqlExecutor& e = exec_;
  bool counted = false;
  std::unique_ptr<TExecOperator> rows = PlanSource(counted);
  // Under LIMIT or TOP the scan keeps the first rows itself: an index's order
  // would have every record read and placed.
  const bool top_rows = !e.skip_scan_ && !counted && e.PlanTopRows(compound);
  // PlanIndexOrder is asked only when rows are scanned, not counted, and not kept as top rows;
  // otherwise -1 means no index order.
  const int index_order_column = e.skip_scan_ || counted || top_rows ? -1 : e.PlanIndexOrder();
  if (top_rows) rows = Over<TTopNOp>(std::move(rows), e, e.top_keep_);
  if (e.drop_repeated_rows_) rows = Over<TDropRepeatedOp>(std::move(rows), e);
  const uint8_t kind = e.analizer_.StatementKind;
  // UPDATE and DELETE act on the filtered rows directly and skip PlanFinish.
  if (kind == kStmtUpdate) return PlanTail(Over<TUpdateOp>(std::move(rows), e));
  if (kind == kStmtDelete) return PlanTail(Over<TDeleteOp>(std::move(rows), e));
  return PlanTail(PlanFinish(std::move(rows), compound, index_order_column));
}

std::unique_ptr<TExecOperator> TExecPlanner::PlanFinish(std::unique_ptr<TExecOperator> rows, bool compound,
                                                        int index_order_column) {
  TSqlExecutor& e = exec_;
  // Windows run over the rows the WHERE keeps, or over the groups HAVING keeps.
  if (!e.windows_over_groups_) rows = Over<TWindowOp>(std::move(rows), e, false);
  rows = Over<TAggregateOp>(std::move(rows), e);
  if (e.windows_over_groups_) rows = Over<TWindowOp>(std::move(rows), e, true);
  // A crosstab returns at once, so no order, projection, DISTINCT or set step is added over it.
  if (e.pivot_column_ >= 0) return Over<TCrosstabOp>(std::move(rows), e);
  if (index_order_column >= 0) {
    rows = Over<TIndexOrderOp>(std::move(rows), e, index_order_column);
  } else if (!compound) {
    rows = Over<TSortOp>(std::move(rows), e);
  }
  // DISTINCT compares the columns the result shows: hidden GROUP BY and
  // HAVING columns go first (hidden ORDER BY columns never meet DISTINCT).
  rows = Over<TProjectOp>(std::move(rows), e);
  rows = Over<TDistinctOp>(std::move(rows), e);
  if (compound) rows = Over<TSetOp>(std::move(rows), e);
  return rows;
}

std::unique_ptr<TExecOperator> TExecPlanner::PlanTail(std::unique_ptr<TExecOperator> rows) {
  // Only the root statement gets LIMIT, INTO and MaxRecords; nested plans return unchanged.
  if (!exec_.statement_root_) return rows;
  rows = Over<TLimitOp>(std::move(rows), exec_);
  rows = Over<TIntoOp>(std::move(rows), exec_);
  return Over<TMaxRecordsOp>(std::move(rows), exec_);
}

}  // namespace sqlengine
