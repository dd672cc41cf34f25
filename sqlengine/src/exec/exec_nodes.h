// Expression nodes of the executor: the values a statement's trees refer to
// beyond table fields, which the binder asks the executor for
// (TSqlExecutor::BindValue, BindSubqueryCompare):
//
//   TAggregateValueExpr   an Aggregate node: its value in the current group
//   TSubqueryValueExpr    a column subquery for the current result row, or a
//                         WHERE subquery used as a value (its first row)
//   TSubqueryCompareExpr  "x op ANY/ALL (subquery)" and x [NOT] IN (subquery)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "exec/result_set.h"
#include "expr_tree.h"

namespace sqlengine {

class TSqlExecutor;

// The first column of an executed subquery, ready for comparisons.
struct TSubqueryValues {
  TExprType type = ttString;
  std::vector<std::string> texts;   // string values (empty for nulls)
  std::vector<double> numbers;      // numeric and logical values
  std::vector<bool> nulls;
  bool has_null = false;
  // Equality lookups for IN: the non-null values.
  std::unordered_set<std::string> text_set;
  std::unordered_set<double> number_set;
  int Count() const { return static_cast<int>(nulls.size()); }
};

// The finished value of one aggregate in the executor's current group: null
// when no value reached it (COUNT: 0).  MIN and MAX of texts are texts.
class TAggregateValueExpr final : public TExpression {
 public:
  // `size_probe`: the owning holder's flag (a text aggregate then answers
  // its argument's widest value).
  TAggregateValueExpr(const TSqlExecutor& executor, int aggregate, const bool* size_probe);
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override;

 private:
  const TSqlExecutor& executor_;
  int aggregate_;
  const bool* size_probe_;
  TExprType type_;
};

// A field of a result set at a row the executor names: column subqueries
// (row min(current result row, rows of the subquery)) and WHERE subqueries
// used as a plain value (row 1).  No row gives null.
class TSubqueryValueExpr final : public TExpression {
 public:
  // `row_of` gives the row to read; 0 or less reads as null.
  TSubqueryValueExpr(TResultSet* result, std::function<int32_t()> row_of);
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override;

 private:
  bool Position() const;
  TResultSet* result_;
  TzvField* field_;
  std::function<int32_t()> row_of_;
  TExprType type_;
};

// x op ANY (subquery) / x op ALL (subquery), decided for this comparison
// alone: ANY holds when x compares true with some row, ALL when it compares
// true with every row; over no rows ANY is false and ALL is true.  A null x
// or a null row value compares unknown, as every comparison with a null does:
// ANY is unknown when no row holds and some comparison is unknown, ALL when
// no row fails and some comparison is unknown (`1 IN (2, NULL)` and
// `1 NOT IN (2, NULL)` are both unknown).
class TSubqueryCompareExpr final : public TExpression {
 public:
  // The tested expression is parameter `tested` of `params`.
  TSubqueryCompareExpr(TParamListPtr params, int tested, TOperator op, bool all, const TSubqueryValues* values);
  bool AsBoolean() const override;
  bool IsNull() const override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  TExprType ExprType() const override { return ttBoolean; }
  // Another set of rows of the same type (a correlated subquery's run).
  void SetValues(const TSubqueryValues* values) { values_ = values; }

 private:
  bool CompareWith(int row) const;
  TParamListPtr params_;
  const TExpression* tested_;
  TOperator op_;
  bool all_;
  const TSubqueryValues* values_;
  TExprType common_type_;
  mutable std::string text_;
};

// What an aggregate has gathered of a group's values: the executor's groups
// and the key rows of a correlated subquery alike.
struct TAggregateState {
  double sum = 0, sumsq = 0;
  int64_t count = 0;  // non-null values
  int64_t rows = 0;   // rows of the group
  double min = 0, max = 0;
  std::string smin, smax;
  bool has = false;
};

// The value of aggregate `kind` (0 SUM, 1 AVG, 2 STDEV, 3 MIN, 4 MAX,
// 5 COUNT; COUNT(*) counts rows) over what `s` gathered, as a number; a text
// MIN or MAX (`type` ttString) reads as a number.
double AggregateStateValue(uint8_t kind, bool count_all, const TAggregateState& s, TExprType type);

}  // namespace sqlengine
