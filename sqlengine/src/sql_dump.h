// A readable text of a statement model: one line per fact, only what differs
// from an empty analyser, subqueries indented below their owner.  Used by the
// tests' golden texts and for diagnostics.
#pragma once

#include <string>

#include "sql_statement.h"

namespace sqlengine {

std::string DumpStatement(const TSqlAnalizer& analyser);

}  // namespace sqlengine
