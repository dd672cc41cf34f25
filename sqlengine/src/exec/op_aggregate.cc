#include "exec/op_aggregate.h"

#include "exec/sql_executor.h"

namespace sqlengine {

std::string TAggregateOp::Describe() const {
  if (!exec_.IsAggregateQuery()) return std::string();
  std::string text = "aggregate " + std::to_string(exec_.aggregates_.size()) + " values";
  if (!exec_.group_columns_.empty()) text += " by " + std::to_string(exec_.group_columns_.size()) + " group columns";
  if (exec_.analizer_.HavingCol >= 0) text += ", having";
  return text;
}

void TAggregateOp::Step() { exec_.FinishGroups(); }

std::string TProjectOp::Describe() const {
  size_t hidden = 0;
  for (const auto& col : exec_.columns_) hidden += col.hidden ? 1 : 0;
  if (hidden == 0) return std::string();
  return "project " + std::to_string(exec_.columns_.size() - hidden) + " columns (" + std::to_string(hidden) +
         " hidden leave)";
}

void TProjectOp::Step() { exec_.RemoveHiddenColumns(); }

std::string TDistinctOp::Describe() const { return exec_.analizer_.IsDistinct ? "distinct rows" : std::string(); }

void TDistinctOp::Step() { exec_.ApplyDistinct(); }

std::string TDropRepeatedOp::Describe() const { return "rows kept once as they come"; }

void TDropRepeatedOp::Step() { exec_.SettleRepeatedRows(); }

}  // namespace sqlengine
