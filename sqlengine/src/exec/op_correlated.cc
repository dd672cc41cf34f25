#include "exec/op_correlated.h"

#include "exec/exec_correlated.h"
#include "exec/sql_executor.h"

namespace sqlengine {

std::string IndentPlan(const std::string& plan) {
  std::string text;
  for (size_t at = 0; at < plan.size();) {
    size_t end = plan.find('\n', at);
    if (end == std::string::npos) end = plan.size();
    text += "  " + plan.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return text;
}

std::string TSubqueryOp::Describe() const {
  std::string text = IndentPlan(sub_.PlanText()) + "subquery run once";
  return text;
}

std::string TCorrelatedOp::Describe() const {
  if (correlation_ == nullptr) return "subquery run per outer values";
  const std::string plan = correlation_->executor != nullptr ? correlation_->executor->PlanText() : std::string();
  const std::string first = plan.substr(0, plan.find('\n'));
  if (correlation_->mixed != nullptr) {
    return "subquery run once, its rows grouped by key and tested per outer row: " + first;
  }
  return "subquery run once, its rows hashed by key: " + first;
}

}  // namespace sqlengine
