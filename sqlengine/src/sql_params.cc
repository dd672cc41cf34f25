/*
 * Turns a bound statement parameter into a literal expression node whose kind follows the type its
 * value holds.
 */
#include "sql_params.h"

#include <limits>

#include "messages.h"

namespace sqlengine {

TExprPtr MakeSqlParamLiteral(const TSqlParam& param) {
  if (!param.Bound) throw ENimbraError(kMsgFunctionParameters, {":" + param.Name});
  const auto& value = param.Value.Value;
  if (const auto* text = std::get_if<std::string>(&value)) return std::make_unique<TStringLiteral>(*text);
  if (const auto* flag = std::get_if<bool>(&value)) return std::make_unique<TBooleanLiteral>(*flag);
  if (const auto* number = std::get_if<int64_t>(&value)) {
    // Only values within the 32-bit range stay integers: 3000000000 exceeds 2147483647, so it
    // becomes a float literal of 3e9.
    if (*number >= std::numeric_limits<int32_t>::min() && *number <= std::numeric_limits<int32_t>::max())
      return std::make_unique<TIntegerLiteral>(static_cast<int32_t>(*number));
    return std::make_unique<TFloatLiteral>(static_cast<double>(*number));
  }
  if (const auto* real = std::get_if<double>(&value)) return std::make_unique<TFloatLiteral>(*real);
  // A value holding any other alternative raises the same error as an unbound parameter.
  throw ENimbraError(kMsgFunctionParameters, {":" + param.Name});
}

}  // namespace sqlengine
