// Statement parameters in expressions.  A Parameter node of the syntax tree
// names parameter n of the root analyser's Params; the binder turns it into a
// literal node of the parameter's type and value, so a value never becomes
// statement text.
#pragma once

#include "expr_tree.h"
#include "sql_statement.h"

namespace sqlengine {

// The literal node of `param`'s value: strings as string literals, integers
// as integer literals (float literals beyond 32 bits), floats, dates, times
// and date-times as float literals (day serials), Booleans as Boolean
// literals.  An unbound parameter raises ENimbraError "Parameter(s) invalid
// for function :name".
TExprPtr MakeSqlParamLiteral(const TSqlParam& param);

}  // namespace sqlengine
