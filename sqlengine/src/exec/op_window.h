// Window functions, computed once the rows they run over are there.
#pragma once

#include "exec/op_statement.h"

namespace sqlengine {

class TWindowOp final : public TStatementOp {
 public:
  // `over_groups`: over the groups HAVING keeps, else over the rows WHERE keeps.
  TWindowOp(TSqlExecutor& exec, bool over_groups) : TStatementOp(exec, true), over_groups_(over_groups) {}
  std::string Describe() const override;

 protected:
  void Step() override;

 private:
  bool over_groups_;
};

}  // namespace sqlengine
