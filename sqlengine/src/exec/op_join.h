// One level of the join nest: the rows of the levels before it joined with
// the rows of its table (by a hash of the key, an index seek, the rows kept
// once, a scan per row).  The levels run inside the scan's join nest, a row
// at a time.
#pragma once

#include <cstddef>

#include "exec/op_statement.h"

namespace sqlengine {

class TJoinOp final : public TStatementOp {
 public:
  // `last`: the nest's last level, which also shows the join order's cost.
  TJoinOp(TSqlExecutor& exec, size_t level, bool last) : TStatementOp(exec), level_(level), last_(last) {}
  std::string Describe() const override;

 protected:
  void Step() override {}

 private:
  size_t level_;
  bool last_;
};

}  // namespace sqlengine
