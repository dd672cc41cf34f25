// TExecPlanner: builds a statement's physical plan (exec_operator.h) from
// the bound statement: where its rows come from (a scan of its first table
// with the join nest above it, an index's keys, no rows), the steps over
// them (top rows, rows kept once, windows, groups, crosstab, order, hidden
// columns, DISTINCT, the set operation) and what the statement does with
// them (UPDATE, DELETE, INSERT, the INTO table, LIMIT, MaxRecords).  The
// roads that depend on the tables (an index that answers, the top rows
// kept during the scan, an index's order) are decided here.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "exec/exec_operator.h"
#include "sql_ast.h"

namespace sqlengine {

class TSqlExecutor;
class TSqlAnalizer;

// How a correlated subquery is answered: its one run with the rows hashed by
// key, its one run whose rows each outer row tests with its own values (the
// other conditions beside the `=` key), or a run per outer values.
enum class TCorrelatedRoad { kHashed, kMixed, kRun };

// What the planner reads of a correlated subquery's form: the names of its
// own tables (`probe`, and `sides`, which tells of a tree whether it reads
// the subquery's row, the outer row or something else), its WHERE without
// the conjuncts that read the outer row, the `=` keys (inner and outer
// side), the other conditions that read the outer row (the residue) and,
// for the road that tests the residue per outer row, the residue's parts
// that read the inner row alone (each carried as a column of the run).
struct TCorrelatedForm {
  TCorrelatedForm();
  ~TCorrelatedForm();
  TCorrelatedForm(const TCorrelatedForm&) = delete;
  TCorrelatedForm& operator=(const TCorrelatedForm&) = delete;
  std::unique_ptr<TSqlExecutor> probe;
  std::function<int(const TSqlNodePtr&)> sides;
  bool aggregate = false;
  TSqlNodePtr where;
  std::vector<TSqlNodePtr> inner_keys, outer_keys, residue;
  std::vector<TSqlNodePtr> carried;
  std::unordered_map<const TSqlNode*, int> carried_column;  // carried part -> its column
};

class TExecPlanner {
 public:
  explicit TExecPlanner(TSqlExecutor& exec) : exec_(exec) {}

  // INSERT (its changes compiled).
  std::unique_ptr<TExecOperator> PlanInsert();
  // SELECT, UPDATE and DELETE, after the executor prepared the scan;
  // `compound`: the first SELECT of a set operation.
  std::unique_ptr<TExecOperator> PlanQuery(bool compound);
  // The road of the correlated subquery `s`, its form read into `form`
  // (TSqlExecutor::TCorrelatedForm); `run_only`: its use needs a run.
  TCorrelatedRoad CorrelatedRoad(TSqlAnalizer& s, bool exists, bool run_only, TCorrelatedForm& form);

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
