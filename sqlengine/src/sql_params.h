// Statement parameters in expressions.  The SQL parser writes parameter n of
// the root analyser's Params as SQLPARAM(n); when the executor compiles the
// text, this resolver turns that reference into a literal node of the
// parameter's type and value, so a value never becomes statement text.
#pragma once

#include <string>
#include <vector>

#include "expr_tree.h"
#include "sql_statement.h"

namespace sqlengine {

inline constexpr const char* kSqlParamFunction = "SQLPARAM";

// For SQLPARAM(n) (no qualifier, one integer argument) the literal node of
// `params`[n]: strings as string literals, integers as integer literals (float
// literals beyond 32 bits), floats, dates, times and date-times as float
// literals (day serials), Booleans as Boolean literals.  Any other name gives
// none, leaving it to the next resolver.  A wrong argument, an index out of
// range or an unbound parameter raises ENimbraError
// "Parameter(s) invalid for function SQLPARAM" (with ":name" for an unbound one).
TExprPtr ResolveSqlParam(const std::vector<TSqlParam>& params, const std::string& qualifier,
                         const std::string& name, TParamListPtr& arguments);

}  // namespace sqlengine
