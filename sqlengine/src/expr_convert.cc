/*
 * Implements the expression language's number conversions and arithmetic error raisers. Text
 * conversions go to the runtime's float and integer routines. Float-to-integer cuts are checked
 * against the 64-bit range before they truncate.
 */
#include "expr_convert.h"

#include <charconv>
#include <cmath>

#include "rtl/float_text.h"

namespace sqlengine {

[[noreturn]] void RaiseDivByZero() { throw EMathError("Division by zero"); }
[[noreturn]] void RaiseFloatDivByZero() { throw EMathError("Floating point division by zero"); }
[[noreturn]] void RaiseInvalidFloatOp() { throw EMathError("Invalid floating point operation"); }
[[noreturn]] void RaiseNonFinite(double value) {
  if (std::isnan(value)) RaiseInvalidFloatOp();
  throw EMathError("Floating point overflow");
}

std::string FloatToText(double value) { return rtl::FloatToStr(value); }

void AppendFloatText(std::string& out, double value) { out += rtl::FloatToStr(value); }

void AppendIntegerText(std::string& out, int64_t value) {
  char buf[24];
  // 24 bytes hold any int64 in decimal: at most 19 digits plus a sign.
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

bool TryTextToFloat(std::string_view text, double& value) { return rtl::TryStrToFloat(text, value); }
bool TryTextToInteger(std::string_view text, int32_t& value) { return rtl::TryStrToInt(text, value); }
double TextToFloat(std::string_view text) { return rtl::StrToFloat(text); }
int32_t TextToInteger(std::string_view text) { return rtl::StrToInt(text); }

int32_t TruncToInt32(double value) {
  // The negated test also rejects NaN, because every comparison with NaN is false.
  if (!(value > -9.2e18 && value < 9.2e18)) RaiseInvalidFloatOp();
  // Going through int64 and uint64 keeps the low 32 bits of larger values: 4294967297.0 gives 1,
  // and 2147483648.0 gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value))));
}

int32_t RoundToInt32(double value) {
  if (!(value > -9.2e18 && value < 9.2e18)) RaiseInvalidFloatOp();
  // nearbyint uses the current rounding mode, which is ties to even by default: 2.5 gives 2 and
  // 3.5 gives 4.
  return TruncToInt32(std::nearbyint(value));
}

}  // namespace sqlengine
