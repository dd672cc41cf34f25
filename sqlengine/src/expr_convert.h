// Conversions the expression language needs from its runtime: numbers to and
// from text in the program's fixed US formats ("." decimal separator, never the
// C locale), date serials (days since 1899-12-30, the fraction is the time of
// day), and the text formatters behind FORMAT, FORMATFLOAT and FORMATDATETIME.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sqlengine {

// A text that does not read as the number or date asked for.  Its message names
// the text ("'x' is not a valid integer value").
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Arithmetic failures: division by zero, invalid operations (logarithm of a
// negative number), overflow of a float result or of a float to integer cut.
class EMathError : public std::runtime_error {
 public:
  explicit EMathError(const std::string& message) : std::runtime_error(message) {}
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

// The general float format: at most 15 significant digits, no trailing zeros,
// fixed notation for values from 0.00001 with at most 15 integer digits,
// otherwise "1.5E20" / "1E-7".  0 is "0".
std::string FloatToText(double value);
// Appends FloatToText(value) to `out` without a temporary string.
void AppendFloatText(std::string& out, double value);
// Appends the decimal text of an integer.
void AppendIntegerText(std::string& out, int64_t value);

// Reads a float: optional blanks, sign, digits with an optional "." part and
// an optional exponent.  Infinity and NaN texts are not numbers.
bool TryTextToFloat(std::string_view text, double& value);
// Reads a 32-bit integer: optional blanks, sign, decimal digits or "$" and
// hexadecimal digits.  Out of range is a failure.
bool TryTextToInteger(std::string_view text, int32_t& value);
// As the Try forms; failures raise EConvertError ("'%s' is not a valid
// floating point value" / "'%s' is not a valid integer value").
double TextToFloat(std::string_view text);
int32_t TextToInteger(std::string_view text);

// Truncates a float toward zero into 32 bits.  Values beyond the 64-bit range
// and non-finite values raise EMathError; others keep their low 32 bits, as
// the platform's truncation to a 32-bit integer does.
int32_t TruncToInt32(double value);
// Rounds to the nearest integer, ties to even, then as TruncToInt32.
int32_t RoundToInt32(double value);

// Date serials.
bool TryEncodeDate(int year, int month, int day, double& serial);
void DecodeDate(double serial, int& year, int& month, int& day);
void DecodeTime(double serial, int& hour, int& minute, int& second, int& msec);
double EncodeTime(int hour, int minute, int second, int msec);

// Reads a date (and an optional time "h:n[:s[.z]]" with an optional AM/PM after
// a blank) in the order of day, month and year that `format` gives ("m/d/yyyy",
// "dd.mm.yy", "yyyy-mm-dd"); the separator is the format's first non-letter.
// A year of one or two digits takes its century from the two-digit-year window
// (years within 50 of the current year).  False when the text is no date.
bool TryReadDateTime(std::string_view text, std::string_view format, double& serial);
// As TryReadDateTime; failures raise EConvertError "'%s' is not a valid date".
double ReadDateTime(std::string_view text, std::string_view format);

// Formats a date serial by a pattern: d dd ddd dddd m mm mmm mmmm yy yyyy h hh
// n nn s ss z zzz am/pm a/p ampm, c (date and time), ddddd (short date), t tt,
// "/" and ":" as themselves, quoted texts literally.
std::string FormatDateTimeText(std::string_view pattern, double serial);
// Formats a number by a picture: sections "positive;negative;zero", 0 and #
// digit places, "." decimal point, "," thousands, E+ E- e+ e- exponents, quoted
// texts literally.  An empty picture gives FloatToText.
std::string FormatFloatText(std::string_view pattern, double value);

// One argument of FormatArgs.
using FormatArg = std::variant<std::string, double, int32_t, bool>;
// The printf-like formatter of the FORMAT function: %[index:][-][width][.prec]
// with d u x (integers), e f g n m (floats), s (texts), p (integers as hex),
// %% a percent sign.  An argument of the wrong kind raises EConvertError
// "Format '%s' invalid or incompatible with argument".
std::string FormatArgs(std::string_view pattern, const std::vector<FormatArg>& args);

// Upper and lower case of 8-bit text: ASCII letters and the Western European
// letters of the ANSI code page.
void AnsiUpperInPlace(std::string& text);
void AnsiLowerInPlace(std::string& text);

}  // namespace sqlengine
