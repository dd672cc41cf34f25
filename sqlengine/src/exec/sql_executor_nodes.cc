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
  if (a.kind == 5) return false;
  return executor_.AggregateState(aggregate_).count == 0;
}

std::string_view TAggregateValueExpr::ReadString(std::string& scratch) const {
  if (type_ == ttString) {
    if (size_probe_ && *size_probe_) {
      scratch.assign(static_cast<size_t>(executor_.Aggregate(aggregate_).width), ' ');
      return scratch;
    }
    const auto& s = executor_.AggregateState(aggregate_);
    if (s.count == 0) return {};
    return executor_.Aggregate(aggregate_).kind == 3 ? std::string_view(s.smin) : std::string_view(s.smax);
  }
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
  const auto& s = executor_.AggregateState(aggregate_);
  switch (a.kind) {
    case 0: return s.sum;
    case 1: return s.count > 0 ? s.sum / static_cast<double>(s.count) : 0.0;
    case 2: {
      if (s.count < 2) return 0.0;
      double n = static_cast<double>(s.count);
      double d = s.sumsq - s.sum * s.sum / n;
      if (d < 0) d = 0;
      return std::sqrt(d / (n - 1));
    }
    case 3:
      if (type_ == ttString) return s.count > 0 ? TextToFloat(s.smin) : 0.0;
      return s.min;
    case 4:
      if (type_ == ttString) return s.count > 0 ? TextToFloat(s.smax) : 0.0;
      return s.max;
    case 5: return static_cast<double>(a.count_all ? s.rows : s.count);
  }
  return 0.0;
}

int32_t TAggregateValueExpr::AsInteger() const {
  const auto& a = executor_.Aggregate(aggregate_);
  if (a.kind == 5) {
    const auto& s = executor_.AggregateState(aggregate_);
    return static_cast<int32_t>(a.count_all ? s.rows : s.count);
  }
  return RoundToInt32(AsFloat());
}

}  // namespace sqlengine
