// Correlated subqueries that the key lookup of exec_correlated.* does not
// serve: a subquery that compares its rows with the outer row otherwise than
// by equalities of outer fields (`WHERE o2.ODATE < o.ODATE`, `<>`, ranges,
// an outer expression), names the outer row among its columns, or stands
// where the outer row is a group (HAVING, a column with aggregates).
//
// Such a subquery runs for the values of the outer row: every outer name it
// reads is a slot, which the outer statement fills from its current row (or
// group) before the subquery asks for it.  Each run's answer (whether it gave
// rows, its first value, and for ANY / ALL / IN its values) is kept by the
// slots' values, so outer rows that repeat values reuse it: a million outer
// rows with a few hundred distinct values run the subquery a few hundred
// times.  A run's executor stays bound and compiled for the next values
// where its plan can read again (TSqlExecutor::PlanRerunnable).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "exec/exec_nodes.h"
#include "expr_holders.h"
#include "expr_tree.h"

namespace sqlengine {

class TCustomNimbra;
class TSqlAnalizer;
class TSqlExecutor;
class TResultSet;
struct TSubqueryValues;

// The values of column 0 of `rs` for comparisons (ANY, ALL, IN).
std::unique_ptr<TSubqueryValues> MakeSubqueryValues(TResultSet& rs);

// One outer name a correlated subquery reads, and its value for the run.
struct TOuterSlot {
  std::string qualifier, name;          // as the subquery wrote them (upper case)
  TExprPtr outer;                       // the value in the outer statement
  TExprType type = ttFloat;
  bool null = true;
  double number = 0;                    // numbers, dates, truth values
  std::string text;
  // Reads the outer value; appends it to `key`.
  void Load(std::string& key, std::string& scratch);
};

// The outer value inside the subquery.
class TOuterSlotExpr final : public TExpression {
 public:
  explicit TOuterSlotExpr(const TOuterSlot& slot) : slot_(slot) { SetMayBeNull(); }
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override { return slot_.number; }
  int32_t AsInteger() const override;
  bool AsBoolean() const override { return slot_.number != 0; }
  TExprType ExprType() const override { return slot_.type; }
  bool IsNull() const override { return slot_.null; }

 private:
  const TOuterSlot& slot_;
};

class TCorrelatedRun {
 public:
  // `bind_outer` binds an outer name (qualifier may be empty) in the outer
  // statement's context; it raises when the outer statement has no such name.
  using TBindOuter = std::function<TExprPtr(const std::string& qualifier, const std::string& name)>;
  TCorrelatedRun(TCustomNimbra& query, TSqlAnalizer& select, TSqlExecutor& outer, bool exists, TBindOuter bind_outer);
  ~TCorrelatedRun();
  TCorrelatedRun(const TCorrelatedRun&) = delete;
  TCorrelatedRun& operator=(const TCorrelatedRun&) = delete;

  // Binds the subquery once without reading a row: its slots and the type
  // of its value.  Raises what binding raises.
  void Prepare();

  // The subquery's node for an outer name it reads; none when the outer
  // statement has no such name.
  TExprPtr SlotFor(const std::string& qualifier, const std::string& name);

  struct TOutcome {
    int32_t rows = 0;
    bool null = true;  // of the first row's value
    double number = 0;
    std::string text;
    std::unique_ptr<TSubqueryValues> values;  // ANY, ALL, IN
  };
  // The answer for the outer row that stands now (run when its values are new).
  const TOutcome& Current();

  TExprType ValueType() const { return value_type_; }
  bool HasValue() const { return has_value_; }
  int ValueWidth() const { return value_width_; }
  void WantValues() { want_values_ = true; }
  // Prepare failed on a name no statement has (or one further out).
  bool NameFailure() const { return name_failure_; }
  // The values' type for comparisons (no rows), once Prepare ran.
  const TSubqueryValues* PreparedValues() const { return prepared_values_.get(); }
  // The outer names, once Prepare bound them.
  const std::vector<std::unique_ptr<TOuterSlot>>& Slots() const { return slots_; }
  // Ends the scans the kept run left paused for the next outer values (the
  // outer statement's plan ran); a later run begins them again.
  void EndScans();

 private:
  TCustomNimbra& query_;
  TSqlAnalizer& select_;
  TSqlExecutor& outer_;
  bool exists_;
  bool want_values_ = false;
  bool name_failure_ = false;
  TBindOuter bind_outer_;
  std::vector<std::unique_ptr<TOuterSlot>> slots_;
  TExprType value_type_ = ttFloat;
  bool has_value_ = false;
  int value_width_ = 0;
  std::unique_ptr<TSubqueryValues> prepared_values_;
  std::unordered_map<std::string, TOutcome> cache_;
  // The run for the current outer values, or the last one; kept bound and
  // compiled when its plan can read again (TSqlExecutor::Rerun).
  std::unique_ptr<TSqlExecutor> executor_;
  // Runs the subquery for the slots' values; its rows.
  TResultSet* RunForSlots();
  std::string key_, scratch_;
};

// EXISTS (subquery run per outer values).
class TRunExistsExpr final : public TExpression {
 public:
  explicit TRunExistsExpr(TCorrelatedRun& run) : run_(run) {}
  bool AsBoolean() const override { return run_.Current().rows > 0; }
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  TExprType ExprType() const override { return ttBoolean; }

 private:
  TCorrelatedRun& run_;
};

// The subquery's value: its first row's column 0, null without rows.
class TRunValueExpr final : public TExpression {
 public:
  // `size_probe`: the owning holder's flag (a text then answers its width).
  TRunValueExpr(TCorrelatedRun& run, const bool* size_probe) : run_(run), size_probe_(size_probe) { SetMayBeNull(); }
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override { return !IsNull() && run_.Current().number != 0; }
  TExprType ExprType() const override { return run_.ValueType(); }
  bool IsNull() const override;

 private:
  TCorrelatedRun& run_;
  const bool* size_probe_;
};

// x op ANY / ALL (subquery run per outer values), x [NOT] IN (...): the
// comparison of exec_nodes.h over the run's values.
class TRunCompareExpr final : public TExpression {
 public:
  TRunCompareExpr(TCorrelatedRun& run, std::unique_ptr<TSubqueryCompareExpr> compare);
  bool AsBoolean() const override;
  bool IsNull() const override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  TExprType ExprType() const override { return ttBoolean; }

 private:
  TCorrelatedRun& run_;
  std::unique_ptr<TSubqueryCompareExpr> compare_;
};

}  // namespace sqlengine
