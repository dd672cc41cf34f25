// Order and row counts: ORDER BY, the order of an index, the top rows kept
// during the scan, LIMIT / OFFSET / TOP and the query's MaxRecords.
#pragma once

#include <cstdint>

#include "exec/op_statement.h"

namespace sqlengine {

// ORDER BY; under LIMIT or TOP only the rows before the limit's end are put
// in order.
class TSortOp final : public TStatementOp {
 public:
  explicit TSortOp(TSqlExecutor& exec) : TStatementOp(exec, true) {}
  std::string Describe() const override;

 protected:
  void Step() override;
};

// ORDER BY one text field a plain index holds: the rows take the index's
// order of their records, sorted only where that is not the order sorting
// gives.
class TIndexOrderOp final : public TStatementOp {
 public:
  TIndexOrderOp(TSqlExecutor& exec, int column) : TStatementOp(exec, true), column_(column) {}
  std::string Describe() const override;

 protected:
  void Step() override;

 private:
  int column_;
};

// ORDER BY under LIMIT or TOP over rows final in the scan: the scan kept the
// first rows of the order; here they take the order they came in.
class TTopNOp final : public TStatementOp {
 public:
  TTopNOp(TSqlExecutor& exec, int64_t keep) : TStatementOp(exec), keep_(keep) {}
  std::string Describe() const override;

 protected:
  void Step() override;

 private:
  int64_t keep_;  // the rows kept
};

// LIMIT n OFFSET m, TOP n of the statement.
class TLimitOp final : public TStatementOp {
 public:
  using TStatementOp::TStatementOp;
  std::string Describe() const override;

 protected:
  void Step() override;
};

// The query dataset's MaxRecords.
class TMaxRecordsOp final : public TStatementOp {
 public:
  using TStatementOp::TStatementOp;
  std::string Describe() const override;

 protected:
  void Step() override;
};

}  // namespace sqlengine
