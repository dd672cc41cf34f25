// TRANSFORM ... PIVOT: the grouped cells sorted by heading and pivot value,
// then laid out as the crosstab's rows.
#pragma once

#include "exec/op_statement.h"

namespace sqlengine {

class TCrosstabOp final : public TStatementOp {
 public:
  explicit TCrosstabOp(TSqlExecutor& exec) : TStatementOp(exec, true) {}
  std::string Describe() const override;

 protected:
  void Step() override;
};

}  // namespace sqlengine
