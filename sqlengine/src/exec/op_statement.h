// TStatementOp: a step of a statement's plan that works on the statement's
// executor (its tables, compiled columns and collected rows).  The steps of
// each family are declared in op_<family>.h and defined in op_<family>.cc:
//
//   op_scan       the first table read (all records, index range, record
//                 list) with the join nest, rows from an index's keys, no
//                 rows, the WHERE
//   op_join       one level of the join nest (hash, index, rows kept once,
//                 scan per row)
//   op_correlated a subquery's road: run once, or correlated (hashed by key,
//                 tested per outer row, run per outer values: op_correlated_run.cc)
//   op_aggregate  groups and aggregates, hidden columns, DISTINCT, rows kept once
//   op_window     window functions over rows or over groups (in expressions:
//                 op_window_expr.cc)
//   op_crosstab   TRANSFORM ... PIVOT
//   op_sort       ORDER BY, the index's order, the top rows, LIMIT, MaxRecords
//   op_setop      UNION, INTERSECT, EXCEPT; WITH and derived tables
//                 (op_setop_derived.cc)
//   op_modify     INSERT, UPDATE, DELETE, SELECT ... INTO
#pragma once

#include "exec/exec_operator.h"

namespace sqlengine {

class TSqlExecutor;

class TStatementOp : public TExecOperator {
 public:
  // `after_scan`: a step after the rows are read, skipped when the user
  // cancelled the statement during the scan.
  explicit TStatementOp(TSqlExecutor& exec, bool after_scan = false) : exec_(exec), after_scan_(after_scan) {}

 protected:
  void Run() final;
  // The step's work on the statement.
  virtual void Step() = 0;
  const TResultSet* Output() const override;

  TSqlExecutor& exec_;

 private:
  bool after_scan_;
};

}  // namespace sqlengine
