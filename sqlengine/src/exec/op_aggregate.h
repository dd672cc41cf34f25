// Groups, hidden columns and repeated rows.
#pragma once

#include "exec/op_statement.h"

namespace sqlengine {

// Groups and aggregates (accumulated during the scan), then HAVING.
class TAggregateOp final : public TStatementOp {
 public:
  explicit TAggregateOp(TSqlExecutor& exec) : TStatementOp(exec, true) {}
  std::string Describe() const override;

 protected:
  void Step() override;
};

// The columns the result shows: hidden GROUP BY, HAVING and ORDER BY
// columns leave the rows.
class TProjectOp final : public TStatementOp {
 public:
  explicit TProjectOp(TSqlExecutor& exec) : TStatementOp(exec, true) {}
  std::string Describe() const override;

 protected:
  void Step() override;
};

// SELECT DISTINCT: a row equal to an earlier one goes.
class TDistinctOp final : public TStatementOp {
 public:
  explicit TDistinctOp(TSqlExecutor& exec) : TStatementOp(exec, true) {}
  std::string Describe() const override;

 protected:
  void Step() override;
};

// A SELECT a set operation reads as a set: repeated rows went while they
// came, a batch at a time; the last batch settles here.
class TDropRepeatedOp final : public TStatementOp {
 public:
  using TStatementOp::TStatementOp;
  std::string Describe() const override;

 protected:
  void Step() override;
};

}  // namespace sqlengine
