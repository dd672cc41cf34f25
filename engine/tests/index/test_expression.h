// A small stand-in for the expression compiler, enough for index keys, FOR
// conditions and query conditions in these tests: fields, string and numeric
// constants, .T./.F., UPPER(), DTOS(), STOD(), STR(), "+", comparisons and
// .AND./.OR./.NOT.  Installed with SetExpressionCompiler.
#pragma once

#include <memory>
#include <string_view>

#include "expr/expression.h"

namespace trv::index::testing {

std::unique_ptr<expr::Expression> CompileForTest(std::string_view text, FieldResolver& resolver);

}  // namespace trv::index::testing
