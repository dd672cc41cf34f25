/*
 * Runs each step on its executor, skipping after-scan steps of a cancelled statement.
 */
#include "exec/op_statement.h"

#include "exec/sql_executor.h"

namespace sqlengine {

void TStatementOp::Run() {
  if (after_scan_ && exec_.Cancelled()) return;
  Step();
}

const TResultSet* TStatementOp::Output() const { return exec_.ResultSet(); }

}  // namespace sqlengine
