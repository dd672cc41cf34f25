#include "exec/op_setop.h"

#include "exec/op_correlated.h"
#include "exec/sql_executor.h"

namespace sqlengine {

std::string TSetOp::Describe() const {
  static const char* kNames[] = {"union", "union all", "intersect", "except"};
  std::string text;
  for (const std::string& plan : exec_.operand_plans_) text += IndentPlan(plan);
  bool first = true;
  for (const TSetOperand& operand : exec_.analizer_.SetOperands) {
    text += first ? "" : ", ";
    first = false;
    text += operand.Operation <= kSetExcept ? kNames[operand.Operation] : "?";
  }
  return text + " of " + std::to_string(exec_.analizer_.SetOperands.size() + 1) + " SELECTs";
}

void TSetOp::Step() { exec_.CombineSetOperands(); }

std::string TMaterializeOp::Describe() const { return IndentPlan(plan_) + title_; }

}  // namespace sqlengine
