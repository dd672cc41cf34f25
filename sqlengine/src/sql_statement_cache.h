// Statements parsed once: a statement text that comes again is not parsed
// again.  The executor writes into the statement model it runs (bound
// expressions, rewritten conditions, the join order it chose), so every run
// gets a deep copy of the parsed model, never the kept one itself.
#pragma once

#include <string_view>

#include "parser_runtime.h"
#include "sql_parser.h"
#include "sql_statement.h"

namespace sqlengine {

// Makes `to` (a fresh analyser) a deep copy of `from` as the parser left it:
// every list, subquery and syntax tree is new, nodes shared inside `from`
// stay shared inside `to`, and each copied analyser's Parent is the copy of
// the original's.  What only the executor fills (compiled expressions,
// aggregate cells) starts empty.
// REQUIRES: `from` was filled by the parser and not yet run.
void CopySqlStatement(const TSqlAnalizer& from, TSqlAnalizer& to);

// ParseSql, with the parsed model of a text seen before taken from a cache
// of the process: the same text, date format and parameter values give the
// same model.  A text is kept from its second parse on, so texts that never
// come again cost nothing extra; texts with date literals (read through the
// process's date settings) and texts that fail are never kept.  Thread-safe.
bool ParseSqlReused(std::string_view text, TSqlAnalizer& root, ParseFailure* failure = nullptr,
                    const SqlParseOptions& options = {});

}  // namespace sqlengine
