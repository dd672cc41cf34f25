/*
 * Evaluates the executor's subquery nodes and turns gathered aggregate state into values.
 * TSubqueryValueExpr reads column 0 of a result set at whatever row its callback names, moving the
 * record pointer before each read. TSubqueryCompareExpr decides ANY, ALL and IN over a
 * TSubqueryValues list: AsBoolean gives the answer, and IsNull says when it is unknown, partly by
 * calling AsBoolean. The list can be replaced with SetValues between calls, and each call reads
 * the list set at that moment. AggregateStateValue computes SUM, AVG, STDEV, MIN, MAX or COUNT
 * from a TAggregateState.
 */
#include "exec/exec_nodes.h"

#include <cmath>

#include "expr_convert.h"

namespace sqlengine {

namespace {

TExprType ResultFieldType(const TzvField* field) {
  switch (field->DataType()) {
    case kRfText: return ttString;
    case kRfReal: return ttFloat;
    case kRfInteger: return ttInteger;
    case kRfLogical: return ttBoolean;
  }
  // A type outside the four reads as text.
  return ttString;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSubqueryValueExpr

TSubqueryValueExpr::TSubqueryValueExpr(TResultSet* result, std::function<int32_t()> row_of)
    : result_(result), field_(result->Fields().Items(0)), row_of_(std::move(row_of)) {
  type_ = ResultFieldType(field_);
  SetMayBeNull();
}

bool TSubqueryValueExpr::Position() const {
  // The callback runs on every read, so one node follows the row the executor names at that
  // moment. SetRecNo is called only when the row differs.
  int32_t row = row_of_();
  if (row < 1 || row > result_->RecordCount()) return false;
  if (result_->RecNo() != row) result_->SetRecNo(row);
  return true;
}

bool TSubqueryValueExpr::IsNull() const { return !Position() || field_->IsNull(); }

std::string_view TSubqueryValueExpr::ReadString(std::string& scratch) const {
  if (!Position()) return {};
  // The copy lives in the caller's `scratch`, and the returned view is valid until `scratch`
  // changes.
  scratch = field_->AsString();
  return scratch;
}

double TSubqueryValueExpr::AsFloat() const { return Position() ? field_->AsFloat() : 0.0; }
int32_t TSubqueryValueExpr::AsInteger() const { return Position() ? field_->AsInteger() : 0; }
bool TSubqueryValueExpr::AsBoolean() const { return Position() ? field_->AsBoolean() : false; }

// ---------------------------------------------------------------------------
// TSubqueryCompareExpr

TSubqueryCompareExpr::TSubqueryCompareExpr(TParamListPtr params, int tested, TOperator op, bool all,
                                           const TSubqueryValues* values)
    : params_(std::move(params)), tested_(params_->Param(tested)), op_(op), all_(all), values_(values) {
  NoteChild(tested_);
  SetMayBeNull();
  // Comparisons use the common type of x and the values. Truth values allow only = and <>; any
  // other operator throws here, at construction.
  common_type_ = CommonType(tested_->ExprType(), values_->type);
  if (common_type_ == ttBoolean && op_ != opEq && op_ != opNEQ) {
    throw EExpression(kMsgBooleanOperands, {OperatorName(op_)});
  }
}

bool TSubqueryCompareExpr::CompareWith(int row) const {
  // A null row never holds. ALL catches null rows before its walk, and IsNull skips them.
  if (values_->nulls[static_cast<size_t>(row)]) return false;
  switch (common_type_) {
    case ttString: {
      std::string_view mine = tested_->ReadString(text_);
      std::string number_text;
      std::string_view theirs;
      if (values_->type == ttString) {
        theirs = values_->texts[static_cast<size_t>(row)];
      } else {
        AppendFloatText(number_text, values_->numbers[static_cast<size_t>(row)]);
        theirs = number_text;
      }
      return CompareBy(op_, CompareBytes(mine, theirs), 0);
    }
    case ttFloat:
    case ttInteger: return CompareBy(op_, tested_->AsFloat(), values_->numbers[static_cast<size_t>(row)]);
    case ttBoolean: return CompareBy(op_, tested_->AsBoolean(), values_->numbers[static_cast<size_t>(row)] != 0);
  }
  return false;
}

bool TSubqueryCompareExpr::AsBoolean() const {
  const int count = values_->Count();
  // Over no rows ANY is false and ALL is true, even for a null x, since this check comes first.
  if (count == 0) return all_;
  // An unknown answer reads as false here; IsNull then reports it as unknown.
  if (tested_->MayBeNull() && tested_->IsNull()) return false;
  bool same_kind = common_type_ == ttString ? values_->type == ttString : values_->type != ttString;
  // The sets hold values as stored, so a look-up matches the walk only when x's kind and the
  // stored kind agree. Text x against numeric values walks the rows and formats each number.
  if (!all_ && op_ == opEq && same_kind) {
    // x = ANY: one look-up instead of a walk over the rows.
    if (common_type_ == ttString) return values_->text_set.count(std::string(tested_->ReadString(text_))) != 0;
    double v = common_type_ == ttBoolean ? (tested_->AsBoolean() ? 1.0 : 0.0) : tested_->AsFloat();
    return values_->number_set.count(v == 0 ? 0.0 : v) != 0;
  }
  // With a null row, ALL can only be false or unknown, and IsNull tells which.
  if (all_ && values_->has_null) return false;
  for (int i = 0; i < count; ++i) {
    bool holds = CompareWith(i);
    if (all_ && !holds) return false;
    if (!all_ && holds) return true;
  }
  return all_;
}

bool TSubqueryCompareExpr::IsNull() const {
  const int count = values_->Count();
  if (count == 0) return false;
  if (tested_->MayBeNull() && tested_->IsNull()) return true;
  if (!values_->has_null) return false;
  // A row that decides the answer makes it known; null rows decide nothing.
  if (!all_) return !AsBoolean();
  // ALL with null rows is known only when a non-null row fails. `1 NOT IN (2, NULL)` is 1 <> ALL:
  // 1 <> 2 holds and nothing fails, so it is unknown.
  for (int i = 0; i < count; ++i) {
    if (!values_->nulls[static_cast<size_t>(i)] && !CompareWith(i)) return false;
  }
  return true;
}

double AggregateStateValue(uint8_t kind, bool count_all, const TAggregateState& s, TExprType type) {
  switch (kind) {
    case 0: return s.sum;
    // AVG over no values gives 0.
    case 1: return s.count > 0 ? s.sum / static_cast<double>(s.count) : 0.0;
    case 2: {
      if (s.count < 2) return 0.0;
      const double n = static_cast<double>(s.count);
      // Sample deviation from running sums. For 1, 2, 3: sum 6, sumsq 14, d = 14 − 36/3 = 2, and
      // sqrt(2/2) = 1. A negative d from rounding is clamped to 0.
      double d = s.sumsq - s.sum * s.sum / n;
      if (d < 0) d = 0;
      return std::sqrt(d / (n - 1));
    }
    case 3:
      // A text MIN or MAX is read as a number, and gives 0 when no value arrived.
      if (type == ttString) return s.count > 0 ? TextToFloat(s.smin) : 0.0;
      return s.min;
    case 4:
      if (type == ttString) return s.count > 0 ? TextToFloat(s.smax) : 0.0;
      return s.max;
    // COUNT(*) counts every row of the group; COUNT(x) counts only non-null values.
    case 5: return static_cast<double>(count_all ? s.rows : s.count);
  }
  return 0.0;
}

}  // namespace sqlengine
