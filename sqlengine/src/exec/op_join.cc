/*
 * Gives one join level's plan text: that level's line from the scan's plan lines, with the join
 * order's cost added on the last level.
 */
#include "exec/op_join.h"

#include "exec/sql_executor.h"

namespace sqlengine {

std::string TJoinOp::Describe() const {
  const auto& lines = exec_.plan_lines_;
  std::string text = level_ < lines.joins.size() ? lines.joins[level_] : std::string();
  if (last_ && !lines.cost.empty()) text += (text.empty() ? "" : "\n") + lines.cost;
  return text;
}

}  // namespace sqlengine
