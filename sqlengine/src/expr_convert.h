// Number conversions and arithmetic failures of the expression language, on top
// of the runtime (rtl/float_text.h, rtl/date_time.h): numbers to and from text
// with the process-wide format settings, and the cut of floats to the
// language's 32-bit integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/exceptions.h"

namespace sqlengine {

// Arithmetic failures: division by zero, invalid operations (logarithm of a
// negative number), overflow of a float result or of a float to integer cut.
class EMathError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// Raises EMathError with "Division by zero" (integer DIV and MOD).
[[noreturn]] void RaiseDivByZero();
// Raises EMathError with "Floating point division by zero".
[[noreturn]] void RaiseFloatDivByZero();
// Raises EMathError with "Invalid floating point operation".
[[noreturn]] void RaiseInvalidFloatOp();
// Raises EMathError for a non-finite float result: "Invalid floating point
// operation" for NaN, "Floating point overflow" for an infinity.
[[noreturn]] void RaiseNonFinite(double value);

// A float result must be finite; returns it or raises as RaiseNonFinite.
inline double CheckedFloat(double value) {
  if (value - value != 0.0) RaiseNonFinite(value);
  return value;
}

// The system float-to-text conversion (15 significant digits, general format).
std::string FloatToText(double value);
void AppendFloatText(std::string& out, double value);
// Appends the decimal text of an integer.
void AppendIntegerText(std::string& out, int64_t value);

// Text to numbers by the system conversions; the plain forms raise
// rtl::EConvertError ("'x' is not a valid floating point value", "'x' is not a
// valid integer value").  Integers are 32-bit; "$FF" is hexadecimal.
bool TryTextToFloat(std::string_view text, double& value);
bool TryTextToInteger(std::string_view text, int32_t& value);
double TextToFloat(std::string_view text);
int32_t TextToInteger(std::string_view text);

// Truncates a float toward zero into 32 bits.  Values beyond the 64-bit range
// and non-finite values raise EMathError; others keep their low 32 bits, as
// the platform's truncation to a 32-bit integer does.
int32_t TruncToInt32(double value);
// Rounds to the nearest integer, ties to even, then as TruncToInt32.
int32_t RoundToInt32(double value);

}  // namespace sqlengine
