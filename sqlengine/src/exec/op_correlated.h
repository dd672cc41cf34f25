// The roads of a statement's subqueries: a subquery run once before the
// statement (read as its rows), and the correlated roads, answered per row
// of the statement around them: the one run with its rows hashed by key,
// the one run whose rows each outer row tests with its own values, or a run
// per outer values.
#pragma once

#include <string>

#include "exec/op_statement.h"

namespace sqlengine {

struct TCorrelation;
class TCorrelatedRun;

// A subquery that does not depend on the outer row: it ran once when the
// statement was bound; its plan shows above its line.
class TSubqueryOp final : public TStatementOp {
 public:
  TSubqueryOp(TSqlExecutor& exec, const TSqlExecutor& sub) : TStatementOp(exec), sub_(sub) {}
  std::string Describe() const override;

 protected:
  void Step() override {}

 private:
  const TSqlExecutor& sub_;
};

// A correlated subquery: `correlation` for a road run once, else `run`.
class TCorrelatedOp final : public TStatementOp {
 public:
  TCorrelatedOp(TSqlExecutor& exec, const TCorrelation* correlation, const TCorrelatedRun* run)
      : TStatementOp(exec), correlation_(correlation), run_(run) {}
  std::string Describe() const override;

 protected:
  // The road's rows were read when the subquery was settled; the outer rows
  // look them up during the scan.
  void Step() override {}

 private:
  const TCorrelation* correlation_;
  const TCorrelatedRun* run_;
};

// The lines of `plan` indented by two blanks, each ended by a line break.
std::string IndentPlan(const std::string& plan);

}  // namespace sqlengine
