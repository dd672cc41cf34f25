// Set operations, WITH and derived tables: the rows of SELECTs that the
// statement reads beside its own.
#pragma once

#include <string>
#include <utility>

#include "exec/op_statement.h"

namespace sqlengine {

// The rows of the SELECTs after the first joined to the first's by UNION,
// UNION ALL, INTERSECT or EXCEPT, then the whole ORDER BY; the plans of the
// SELECTs after the first (once they ran) show above the line.

class TSetOp final : public TStatementOp {
 public:
  explicit TSetOp(TSqlExecutor& exec) : TStatementOp(exec, true) {}
  std::string Describe() const override;

 protected:
  void Step() override;
};

// A WITH SELECT or a derived table: it ran when the statement's tables were
// bound, its result a table the statement reads; its plan shows above its
// title.
class TMaterializeOp final : public TStatementOp {
 public:
  TMaterializeOp(TSqlExecutor& exec, std::string title, std::string plan)
      : TStatementOp(exec), title_(std::move(title)), plan_(std::move(plan)) {}
  std::string Describe() const override;

 protected:
  void Step() override {}

 private:
  std::string title_;
  std::string plan_;
};

}  // namespace sqlengine
