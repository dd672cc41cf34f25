#include "exec/op_scan.h"

#include "exec/sql_executor.h"

namespace sqlengine {

std::string TScanOp::Describe() const {
  std::string text = exec_.plan_lines_.scan;
  if (exec_.joins_.empty() && !exec_.plan_lines_.cost.empty()) text += "\n" + exec_.plan_lines_.cost;
  return text;
}

void TScanOp::Step() { exec_.Scan(); }

std::string TIndexKeysOp::Describe() const {
  return count_ ? "count distinct from the different keys of an index" : "rows from the different keys of an index";
}

std::string TNoRowsOp::Describe() const { return "no rows read (the aggregate over no rows)"; }

std::string TFilterOp::Describe() const { return exec_.plan_lines_.where; }

}  // namespace sqlengine
