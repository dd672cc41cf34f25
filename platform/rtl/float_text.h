// Numbers to text and back, with the separators of the format settings and
// never through the C library's locale.
//
// Floating-point values are first reduced to their 15 significant decimal
// digits, the precision the system shows everywhere; rounding to fewer
// decimals then rounds half away from zero on those digits, so 2.675 shows as
// "2.68" with two decimals, as a user who typed 2.675 expects.
#ifndef TABULIX_RTL_FLOAT_TEXT_H_
#define TABULIX_RTL_FLOAT_TEXT_H_

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "rtl/format_settings.h"

namespace rtl {

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// --- Floating point to text ------------------------------------------------

// General format with 15 significant digits and the shortest form:
// 0.1 -> "0.1", 1/3 -> "0.333333333333333", 1e15 -> "1E15",
// 123456789012345678 -> "1.23456789012346E17", 0.00001 -> "1E-5".
// Fixed notation is used while the decimal exponent lies in -4..14 (at most
// 15 digits before the point, nothing below 0.0001).  NaN gives "NAN",
// infinities "INF" and "-INF".  To write numbers with "." whatever the user's
// settings, pass InvariantFormatSettings().
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& fs);

// ffGeneral:  as FloatToStr with `precision` significant digits; `digits` is
//             the minimum number of exponent digits (0..4).
// ffExponent: "-d.ddd...E+ddd": `precision` significant digits, at least
//             `digits` exponent digits (0..4), exponent sign always shown.
// ffFixed:    "-ddd.ddd" with `digits` decimals (0..18); values with more than
//             `precision` integer digits fall back to ffGeneral.
// ffNumber:   as ffFixed with thousand separators.
// ffCurrency: as ffNumber, placed with CurrencyString by CurrencyFormat and
//             NegCurrFormat; `digits` decimals.
// precision is clamped to 1..17 (15 is the usual value).
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs);

// Formats by a picture of up to three sections "positive;negative;zero":
//   0  a digit, 0 when none          #  a digit, nothing when none
//   .  the decimal separator         ,  thousand separators (anywhere in the
//                                       integer part)
//   E+ E- e+ e-  scientific notation; the 0s after it give the minimum
//                exponent digits ("E+" always shows the sign)
//   "xx" 'xx'  literal text; other characters stand for themselves.
// An empty picture (or section) gives FloatToStr.  Examples:
//   FormatFloat("0.00", 1.005) = "1.01"; FormatFloat("#,##0.00", 1234.5) =
//   "1,234.50"; FormatFloat("0.###E+00", 12345) = "1.235E+04".
std::string FormatFloat(std::string_view pattern, double value);
std::string FormatFloat(std::string_view pattern, double value, const TFormatSettings& fs);

// --- Integers to text ------------------------------------------------------

std::string IntToStr(std::int64_t value);
std::string UIntToStr(std::uint64_t value);
// Upper-case hexadecimal with at least `digits` digits.  Negative values show
// their two's complement in the width of their type (IntToHex(-1, 2) is
// "FFFFFFFF" for an int, 16 F for a 64-bit integer).
std::string IntToHexBits(std::uint64_t bits, int digits);
template <std::integral T>
std::string IntToHex(T value, int digits) {
  if constexpr (sizeof(T) <= 4) {
    return IntToHexBits(static_cast<std::uint32_t>(value), digits);
  } else {
    return IntToHexBits(static_cast<std::uint64_t>(value), digits);
  }
}

// --- Text to numbers -------------------------------------------------------

// Integers: blanks around the number allowed, an optional sign, decimal
// digits or hexadecimal after "$", "0x" or "x" ("$FF", "-$10").  Hexadecimal
// texts of up to 8 digits fill all 32 bits ("$FFFFFFFF" is -1 for StrToInt).
// Failure raises EConvertError "'<text>' is not a valid integer value" (also
// on overflow) or returns false / the default.
bool TryStrToInt(std::string_view text, std::int32_t& value);
std::int32_t StrToInt(std::string_view text);
std::int32_t StrToIntDef(std::string_view text, std::int32_t default_value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
std::int64_t StrToInt64(std::string_view text);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t default_value);

// Floating point: blanks around the number allowed, an optional sign, digits
// with at most one decimal separator (the settings' DecimalSeparator; "1." and
// ".5" are accepted), an optional exponent "E" or "e" with optional sign.
// No thousand separators.  Overflow counts as failure.  Failure raises
// EConvertError "'<text>' is not a valid floating point value" or returns
// false / the default.
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs);
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const TFormatSettings& fs);
double StrToFloatDef(std::string_view text, double default_value);
double StrToFloatDef(std::string_view text, double default_value, const TFormatSettings& fs);

// --- Format ----------------------------------------------------------------

// One argument of Format: an integer, a floating-point number, a text or a
// pointer.  A char is a one-character text; bool is an integer.
class TFormatArg {
 public:
  enum class Kind { kInteger, kFloat, kString, kPointer };

  template <std::integral T>
  TFormatArg(T value) {  // NOLINT: implicit by design
    if constexpr (std::same_as<T, char>) {
      kind_ = Kind::kString;
      text_.assign(1, value);
    } else {
      kind_ = Kind::kInteger;
      integer_ = static_cast<std::int64_t>(value);
      wide_ = sizeof(T) > 4;
      unsigned_ = std::is_unsigned_v<T> && !std::same_as<T, bool>;
    }
  }
  TFormatArg(double value) : kind_(Kind::kFloat), float_(value) {}            // NOLINT
  TFormatArg(float value) : kind_(Kind::kFloat), float_(value) {}             // NOLINT
  TFormatArg(long double value) : kind_(Kind::kFloat), float_(static_cast<double>(value)) {}  // NOLINT
  TFormatArg(const char* value) : kind_(Kind::kString), text_(value ? value : "") {}  // NOLINT
  TFormatArg(std::string value) : kind_(Kind::kString), text_(std::move(value)) {}    // NOLINT
  TFormatArg(std::string_view value) : kind_(Kind::kString), text_(value) {}         // NOLINT
  TFormatArg(const void* value)  // NOLINT
      : kind_(Kind::kPointer), integer_(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(value))) {}

  Kind kind() const { return kind_; }
  std::int64_t integer() const { return integer_; }
  bool wide() const { return wide_; }          // from a 64-bit type
  bool is_unsigned() const { return unsigned_; }
  double floating() const { return float_; }
  const std::string& text() const { return text_; }

 private:
  Kind kind_ = Kind::kInteger;
  std::int64_t integer_ = 0;
  bool wide_ = false;
  bool unsigned_ = false;
  double float_ = 0;
  std::string text_;
};

// printf-like formatting with the framework's specifiers:
//   "%" [index ":"] ["-"] [width] ["." precision] type
// index picks the argument (0-based) and continues from there; "-" aligns
// left; width and precision may be "*" (taken from the next integer
// argument); "%%" is a percent sign.  Types:
//   d  integer; precision = minimum digits      u  as d, unsigned
//   x  upper-case hexadecimal; precision = min digits
//   e  "d.ddd...E+ddd", precision = significant digits (default 15)
//   f  fixed, precision = decimals (default 2)
//   g  general, precision = significant digits (default 15)
//   n  as f with thousand separators
//   m  money: CurrencyString and the currency formats, precision = decimals
//      (default CurrencyDecimals)
//   s  text; precision = maximum characters       p  pointer, at least 8 hex digits
// An argument of the wrong kind (a float for %d, an integer for %f or %s),
// a missing argument or an unknown type raises EConvertError
// "Format '<fmt>' invalid or incompatible with argument".
std::string FormatArgs(std::string_view fmt, const std::vector<TFormatArg>& args);
std::string FormatArgs(std::string_view fmt, const std::vector<TFormatArg>& args,
                       const TFormatSettings& fs);

// Format("%s has %d records", name, count).
template <typename... Args>
std::string Format(std::string_view fmt, const Args&... args) {
  return FormatArgs(fmt, std::vector<TFormatArg>{TFormatArg(args)...});
}

}  // namespace rtl

#endif  // TABULIX_RTL_FLOAT_TEXT_H_
