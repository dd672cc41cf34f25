// Placeholder until the expression compiler lands: every compile is refused.
#include "expr/expression.h"

#include "common/error.h"

namespace trv::expr {

std::unique_ptr<Expression> Expression::Compile(std::string_view text, FieldResolver&) {
  throw EngineError(kErrSyntax, "Expressions are not available", std::string(text));
}

std::string DateToText(int32_t) { return {}; }
int32_t TextToDate(std::string_view) { return 0; }

}  // namespace trv::expr
