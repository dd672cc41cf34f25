// TExecPlanner: builds a statement's physical plan (exec_operator.h) from
// the bound statement: where its rows come from (a scan of its first table
// with the join nest above it, an index's keys, no rows), the steps over
// them (top rows, rows kept once, windows, groups, crosstab, order, hidden
// columns, DISTINCT, the set operation) and what the statement does with
// them (UPDATE, DELETE, INSERT, the INTO table, LIMIT, MaxRecords).  The
// roads that depend on the tables (an index that answers, the top rows
// kept during the scan, an index's order) are decided here.
#pragma once

#include <memory>

#include "exec/exec_operator.h"

namespace sqlengine {

class TSqlExecutor;

class TExecPlanner {
 public:
  explicit TExecPlanner(TSqlExecutor& exec) : exec_(exec) {}

  // INSERT (its changes compiled).
  std::unique_ptr<TExecOperator> PlanInsert();
  // SELECT, UPDATE and DELETE, after the executor prepared the scan;
  // `compound`: the first SELECT of a set operation.
  std::unique_ptr<TExecOperator> PlanQuery(bool compound);

 private:
  // The rows' source: an index's keys, no rows, or the scan with its joins,
  // WHERE and correlated subqueries.
  std::unique_ptr<TExecOperator> PlanSource(bool& counted);
  // The SELECTs that ran before the rows are read (WITH, derived tables,
  // subqueries run once), as side inputs of `source`.
  void AddRunBefore(TExecOperator& source);
  // The correlated subqueries' roads over the scan's rows.
  std::unique_ptr<TExecOperator> PlanCorrelated(std::unique_ptr<TExecOperator> rows);
  // The steps after the scan of a SELECT.
  std::unique_ptr<TExecOperator> PlanFinish(std::unique_ptr<TExecOperator> rows, bool compound, int index_order_column);
  // LIMIT, the INTO table and MaxRecords of the statement the query dataset runs.
  std::unique_ptr<TExecOperator> PlanTail(std::unique_ptr<TExecOperator> rows);

  TSqlExecutor& exec_;
};

}  // namespace sqlengine
