// The statements that write: INSERT, UPDATE, DELETE and the INTO table of a
// SELECT.
#pragma once

#include "exec/op_statement.h"

namespace sqlengine {

// INSERT: its rows of values, or the rows of its SELECT, appended.
class TInsertOp final : public TStatementOp {
 public:
  using TStatementOp::TStatementOp;
  std::string Describe() const override;
  bool ChainsInput() const override { return false; }

 protected:
  void Step() override;
};

// UPDATE: the records the scan matched, their SET values computed first.
class TUpdateOp final : public TStatementOp {
 public:
  using TStatementOp::TStatementOp;
  std::string Describe() const override;

 protected:
  void Step() override;
};

// DELETE: the records the scan matched.
class TDeleteOp final : public TStatementOp {
 public:
  using TStatementOp::TStatementOp;
  std::string Describe() const override;

 protected:
  void Step() override;
};

// SELECT ... INTO: the result's rows appended to the INTO table.
class TIntoOp final : public TStatementOp {
 public:
  using TStatementOp::TStatementOp;
  std::string Describe() const override;

 protected:
  void Step() override;
};

}  // namespace sqlengine
