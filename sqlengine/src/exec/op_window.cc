#include "exec/op_window.h"

#include "exec/exec_window.h"
#include "exec/sql_executor.h"

namespace sqlengine {

std::string TWindowOp::Describe() const {
  if (exec_.windows_.empty()) return std::string();
  return "window " + std::to_string(exec_.windows_.size()) + " functions over " + (over_groups_ ? "groups" : "rows");
}

void TWindowOp::Step() {
  if (over_groups_) exec_.RecordGroupedWindowRows();
  exec_.ComputeWindows();
  exec_.ComputeWindowExpressions();
}

}  // namespace sqlengine
