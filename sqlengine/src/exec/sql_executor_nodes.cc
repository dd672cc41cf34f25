// TAggregateValueExpr reads the executor's aggregates and their running
// state, so it is built with the executor.
#include <cmath>

#include "exec/exec_nodes.h"
#include "exec/sql_executor.h"
#include "expr_convert.h"

namespace sqlengine {

// ---------------------------------------------------------------------------
// TAggregateValueExpr

TAggregateValueExpr::TAggregateValueExpr(const TSqlExecutor& executor, int aggregate, const bool* size_probe)
    : executor_(executor), aggregate_(aggregate), size_probe_(size_probe) {
  // The value type is fixed once, at construction: kind 5 gives a whole number, kinds 3 and 4 over
  // text give text, and every other kind gives a float; every result may be null.
  const auto& a = executor.Aggregate(aggregate);
  if (a.kind == 5) {
    type_ = ttInteger;
  } else if ((a.kind == 3 || a.kind == 4) && a.type == ttString) {
    type_ = ttString;
  } else {
    type_ = ttFloat;
  }
  SetMayBeNull();
}

bool TAggregateValueExpr::IsNull() const {
  const auto& a = executor_.Aggregate(aggregate_);
  // Kind 5 always has a value; any other aggregate stays null until its running state has counted
  // a value, as over zero rows.
  if (a.kind == 5) return false;
  return executor_.AggregateState(aggregate_).count == 0;
}

std::string_view TAggregateValueExpr::ReadString(std::string& scratch) const {
  if (type_ == ttString) {
    // While the size probe is set, a text result is the aggregate's width in spaces, so only its
    // size is measured and the running state is not read.
    if (size_probe_ && *size_probe_) {
      scratch.assign(static_cast<size_t>(executor_.Aggregate(aggregate_).width), ' ');
      return scratch;
    }
    const auto& s = executor_.AggregateState(aggregate_);
    if (s.count == 0) return {};
    // The view points into the executor's running state, kind 3 its minimum text and kind 4 its
    // maximum, so it holds only while that state is unchanged.
    return executor_.Aggregate(aggregate_).kind == 3 ? std::string_view(s.smin) : std::string_view(s.smax);
  }
  // Numbers are written as text into scratch, which the returned view refers to.
  scratch.clear();
  if (type_ == ttInteger) {
    AppendIntegerText(scratch, AsInteger());
  } else {
    AppendFloatText(scratch, AsFloat());
  }
  return scratch;
}

double TAggregateValueExpr::AsFloat() const {
  const auto& a = executor_.Aggregate(aggregate_);
  return AggregateStateValue(a.kind, a.count_all, executor_.AggregateState(aggregate_), type_);
}

int32_t TAggregateValueExpr::AsInteger() const {
  const auto& a = executor_.Aggregate(aggregate_);
  if (a.kind == 5) {
    const auto& s = executor_.AggregateState(aggregate_);
    // With count_all set this gives the row count, otherwise the count of values.
    return static_cast<int32_t>(a.count_all ? s.rows : s.count);
  }
  return RoundToInt32(AsFloat());
}

}  // namespace sqlengine
