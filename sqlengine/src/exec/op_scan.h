// The sources of a statement's plan: how its rows are first read, and the
// WHERE over them.  A source's inputs are the SELECTs that ran before it
// (WITH, derived tables, subqueries run once), shown above it.
#pragma once

#include "exec/op_statement.h"

namespace sqlengine {

// The statement's first table read through its access path (all records, an
// index range, a list of record numbers), with the join nest above it and
// the conditions checked on the way; the rows the statement keeps.
class TScanOp final : public TStatementOp {
 public:
  using TStatementOp::TStatementOp;
  std::string Describe() const override;
  bool ChainsInput() const override { return false; }

 protected:
  void Step() override;
};

// Rows given by the different keys of an index instead of a scan: COUNT
// (DISTINCT field), or the rows of a SELECT of a set operation.  The planner
// read the keys when it chose this road.
class TIndexKeysOp final : public TStatementOp {
 public:
  TIndexKeysOp(TSqlExecutor& exec, bool count) : TStatementOp(exec), count_(count) {}
  std::string Describe() const override;
  bool ChainsInput() const override { return false; }

 protected:
  void Step() override {}

 private:
  bool count_;
};

// No row read: the run of a correlated subquery that gives the aggregate
// over no rows.
class TNoRowsOp final : public TStatementOp {
 public:
  using TStatementOp::TStatementOp;
  std::string Describe() const override;
  bool ChainsInput() const override { return false; }

 protected:
  void Step() override {}
};

// The WHERE where it is not split over the join nest: on the first table, or
// on each joined row.  It runs inside the scan's join nest.
class TFilterOp final : public TStatementOp {
 public:
  using TStatementOp::TStatementOp;
  std::string Describe() const override;

 protected:
  void Step() override {}
};

}  // namespace sqlengine
