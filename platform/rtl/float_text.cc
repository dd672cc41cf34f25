/*
 * Converts doubles and integers to and from text under a TFormatSettings. Most float output first
 * becomes a Decimal (a digit string with a power of ten) through ToDecimal, where all rounding
 * happens. GeneralText, ExponentFormText, FixedBody and RenderPicture then only lay those digits
 * out with the settings' separators and currency layouts. FloatToStrF and FormatArgs reach these
 * writers through FloatToStrFImpl, while FormatFloat first picks one section of a
 * semicolon-separated picture. The readers trim blanks and control characters and leave the digit
 * conversion to std::from_chars. Try functions return false on bad text, the StrTo functions raise
 * EConvertError quoting it, and the Def variants return the default.
 */
#include "rtl/float_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "rtl/exceptions.h"

namespace rtl {
namespace {

// Significant digits every float is reduced to before any further rounding.
constexpr int kShownDigits = 15;
// Largest precision any caller may ask for; precisions are clamped to 1..17, which is enough
// digits to tell any two doubles apart.
constexpr int kMaxDigits = 17;
// Sentinel for ToDecimal's `decimals`: at this value the second rounding step is skipped, so only
// the significant-digit limit applies.
constexpr int kNoDecimalLimit = std::numeric_limits<int>::max() / 2;

// A float as decimal digits: value = 0.d1d2d3... * 10^exponent.
struct Decimal {
  bool negative = false;
  bool nan = false;
  bool infinite = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  // Place of the first digit: 123.45 is digits "12345" with exponent 3, and 0.005 is "5" with
  // exponent -2.
  int exponent = 0;
  bool zero() const { return digits.empty(); }
};

// Rounds `d` half away from zero so that it keeps at most `keep` digits
// (keep may be <= 0: the value becomes 0 or one unit of the first place).
void RoundDigits(Decimal& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  // A negative keep means every digit lies below the rounding place: 0.06 at 0 decimals asks keep
  // -1 and becomes zero, while 0.6 asks keep 0 and rounds up to 1. Exponent and sign are reset
  // later by Normalize.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  // The first dropped digit decides: "12350" kept to 3 digits sees '5' and becomes "124".
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    // A carry runs left over nines; past the first digit, "9996" kept to 3 becomes "1000" with the
    // exponent one higher, so 0.9996 turns into 1. Trailing zeros are left for Normalize.
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
}

// Drops trailing zeros left by rounding and gives zero one form (no digits, exponent 0, no sign),
// so -0.004 rounded to two decimals prints without a minus.
void Normalize(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) {
    d.exponent = 0;
    d.negative = false;
  }
}

// The value with at most `precision` significant digits and at most
// `decimals` digits after the point.
Decimal ToDecimal(double value, int precision, int decimals = kNoDecimalLimit) {
  Decimal d;
  if (std::isnan(value)) {
    d.nan = true;
    return d;
  }
  // signbit also sees the sign of -0.0 and of infinities; NaN has already returned, so NAN never
  // gets a minus.
  d.negative = std::signbit(value);
  if (std::isinf(value)) {
    d.infinite = true;
    return d;
  }
  precision = std::clamp(precision, 1, kMaxDigits);
  const double a = std::fabs(value);
  if (a == 0) {
    d.negative = false;
    return d;
  }
  // At least 15 significant digits are taken, since scientific to_chars with source-1 decimals
  // gives exactly source digits; 0.1+0.2 thus yields "300000000000000", i.e. 0.3.
  const int source = std::max(precision, kShownDigits);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, source - 1);
  const char* e = std::find(buf, res.ptr, 'e');
  for (const char* p = buf; p < e; ++p) {
    if (*p != '.') d.digits += *p;
  }
  int exp10 = 0;
  // from_chars does not accept a leading '+', so it is skipped; a '-' is read as the sign.
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, res.ptr, exp10);
  // d.ddd times 10^exp10 equals 0.dddd times 10^(exp10+1): 1.2345e+02 gives exponent 3.
  d.exponent = exp10 + 1;
  RoundDigits(d, precision);
  // Decimals count from the point, so exponent + decimals digits are kept: 123.456 with 2 decimals
  // keeps 5 and gives 123.46. Because the 15-digit form is rounded again, 1.005 (stored just
  // below) reads as 1.00500000000000 and rounds to 1.01.
  if (decimals < kNoDecimalLimit) RoundDigits(d, d.exponent + decimals);
  Normalize(d);
  return d;
}

// Text for NaN and infinities, whose Decimal carries no digits.
std::string SpecialText(const Decimal& d) {
  if (d.nan) return "NAN";
  return d.negative ? "-INF" : "INF";
}

// Exponent text, signed for positives only when always_sign, zero-padded to min_digits: (-5, 3,
// false) gives "-005" and (5, 2, true) gives "+05".
std::string ExponentText(int exponent, int min_digits, bool always_sign) {
  std::string r;
  if (exponent < 0) {
    r += '-';
  } else if (always_sign) {
    r += '+';
  }
  std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
  if (static_cast<int>(digits.size()) < min_digits) digits.insert(0, min_digits - digits.size(), '0');
  return r + digits;
}

// Digit `index` of 0.d1d2d3... (index 0 is d1); '0' outside the digits.
char DigitAt(const Decimal& d, int index) {
  return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
}

// Digits before the point, filling with zeros past the stored digits: "12" with exponent 4 is
// "1200"; values below 1 give "0".
std::string IntegerPart(const Decimal& d) {
  if (d.exponent <= 0) return "0";
  std::string r;
  for (int i = 0; i < d.exponent; ++i) r += DigitAt(d, i);
  return r;
}

// Exactly `decimals` digits after the point, zero-filled on both sides: 0.05 ("5", exponent -1)
// with 3 decimals reads indexes -1, 0 and 1 and gives "050".
std::string FractionPart(const Decimal& d, int decimals) {
  std::string r;
  for (int i = 0; i < decimals; ++i) r += DigitAt(d, d.exponent + i);
  return r;
}

// A '\0' separator or a text of up to three digits comes back unchanged. `lead` is the length of
// the first group: for "1234567" it is 1 and separators go before indexes 1 and 4, giving
// "1,234,567".
std::string GroupThousands(const std::string& integer, char separator) {
  if (separator == '\0' || integer.size() <= 3) return integer;
  std::string r;
  const std::size_t lead = integer.size() % 3;
  for (std::size_t i = 0; i < integer.size(); ++i) {
    if (i != 0 && (i - lead) % 3 == 0) r += separator;
    r += integer[i];
  }
  return r;
}

// General form: at most `precision` significant digits with no trailing zeros, switching to
// scientific form when the exponent is out of range; exp_digits is the minimum exponent width.
std::string GeneralText(double value, int precision, int exp_digits, const TFormatSettings& fs) {
  // A whole number with no more digits than the precision reads as its
  // digits (most values of a table): no decimal expansion needed.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    // The value is whole and below 1e15, so the conversion to long long is exact.
    const long long whole = static_cast<long long>(value);
    if (whole == 0) return "0";
    char text[24];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, whole < 0 ? -whole : whole);
    // A whole number with more digits than the precision falls through: 123456 at precision 3
    // rounds to "123" with exponent 6 > 3 and prints "1.23E5".
    if (ec == std::errc() && end - text <= std::clamp(precision, 1, kMaxDigits)) {
      return (whole < 0 ? "-" : "") + std::string(text, end);
    }
  }
  const Decimal d = ToDecimal(value, precision);
  if (d.nan || d.infinite) return SpecialText(d);
  if (d.zero()) return "0";
  std::string r = d.negative ? "-" : "";
  // Scientific when the integer part needs more digits than the precision or the value is below
  // 0.0001: 0.0001 (exponent -3) prints "0.0001", while 0.00001 (exponent -4) prints "1E-5".
  if (d.exponent > std::clamp(precision, 1, kMaxDigits) || d.exponent < -3) {
    r += d.digits[0];
    if (d.digits.size() > 1) {
      r += fs.DecimalSeparator;
      r.append(d.digits, 1);
    }
    r += 'E';
    r += ExponentText(d.exponent - 1, std::clamp(exp_digits, 0, 4), false);
    return r;
  }
  r += IntegerPart(d);
  // Decimals are the digits past the integer part: "12345" with exponent 3 gives 123.45, and "5"
  // with exponent -2 gives three decimals, "0.005".
  const int decimals = static_cast<int>(d.digits.size()) - d.exponent;
  if (decimals > 0) {
    r += fs.DecimalSeparator;
    r += FractionPart(d, decimals);
  }
  return r;
}

// Exactly `precision` significant digits, zero-padded, with an always-signed exponent: 1234.5 at
// precision 4 and 2 exponent digits rounds to "1235" and prints "1.235E+03"; zero gets exponent 0.
std::string ExponentFormText(double value, int precision, int exp_digits, const TFormatSettings& fs) {
  precision = std::clamp(precision, 1, kMaxDigits);
  const Decimal d = ToDecimal(value, precision);
  if (d.nan || d.infinite) return SpecialText(d);
  std::string r = d.negative ? "-" : "";
  r += DigitAt(d, 0);
  if (precision > 1) {
    r += fs.DecimalSeparator;
    for (int i = 1; i < precision; ++i) r += DigitAt(d, i);
  }
  r += 'E';
  r += ExponentText(d.zero() ? 0 : d.exponent - 1, std::clamp(exp_digits, 0, 4), true);
  return r;
}

// Fixed notation with `decimals` decimals and optional grouping; values with
// more than `precision` integer digits go to the general format.  The text
// has no sign; `negative` tells whether one belongs in front.
bool FixedBody(double value, int precision, int decimals, bool group, const TFormatSettings& fs,
               std::string& body, bool& negative) {
  // Decimals are limited to 0..18 and significant digits to 15, so places past the 15th digit
  // print as zeros.
  decimals = std::clamp(decimals, 0, 18);
  const Decimal d = ToDecimal(value, std::min(precision, kShownDigits), decimals);
  // NaN, infinities and values with more integer digits than the precision are refused: 1e20 at
  // precision 15 has exponent 21, and the caller prints it in general form as "1E20".
  if (d.nan || d.infinite || d.exponent > precision) return false;
  body = IntegerPart(d);
  if (group) body = GroupThousands(body, fs.ThousandSeparator);
  if (decimals > 0) {
    body += fs.DecimalSeparator;
    body += FractionPart(d, decimals);
  }
  // The sign comes from the rounded value and is returned apart because currency layouts place it
  // themselves.
  negative = d.negative;
  return true;
}

// CurrencyFormat places the symbol for positives, and values outside 1..3 put it first with no
// space. NegCurrFormat picks a negative layout, with 0 and any unlisted value giving the
// parenthesised form. With "$" and body "1.50", format 8 gives "-1.50 $".
std::string CurrencyText(const std::string& body, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: return body + c;
      case 2: return c + " " + body;
      case 3: return body + " " + c;
      default: return c + body;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1: return "-" + c + body;
    case 2: return c + "-" + body;
    case 3: return c + body + "-";
    case 4: return "(" + body + c + ")";
    case 5: return "-" + body + c;
    case 6: return body + "-" + c;
    case 7: return body + c + "-";
    case 8: return "-" + body + " " + c;
    case 9: return "-" + c + " " + body;
    case 10: return body + " " + c + "-";
    case 11: return c + " " + body + "-";
    case 12: return c + " -" + body;
    case 13: return body + "- " + c;
    case 14: return "(" + c + " " + body + ")";
    case 15: return "(" + body + " " + c + ")";
    default: return "(" + c + body + ")";
  }
}

// `digits` means decimals for the fixed forms but exponent width for the general and exponent
// forms. ffNumber and ffCurrency group thousands, ffFixed does not.
std::string FloatToStrFImpl(double value, TFloatFormat format, int precision, int digits,
                            const TFormatSettings& fs) {
  switch (format) {
    case ffExponent:
      return ExponentFormText(value, precision, digits, fs);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      std::string body;
      bool negative = false;
      if (!FixedBody(value, precision, digits, format != ffFixed, fs, body, negative)) {
        // A refused fixed body prints in general form with no exponent padding.
        return GeneralText(value, precision, 0, fs);
      }
      if (format == ffCurrency) return CurrencyText(body, negative, fs);
      return negative ? "-" + body : body;
    }
    case ffGeneral:
    default:
      return GeneralText(value, precision, digits, fs);
  }
}

// --- FormatFloat -------------------------------------------------------------

// Sections of a picture, split at ";" outside quotes.
std::vector<std::string_view> SplitSections(std::string_view pattern) {
  // At most three sections: the scan stops after the second ';' and the third is cut at its own
  // next unquoted ';', so "a;b;c;d" gives a, b and c. An empty pattern gives one empty section.
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
      if (sections.size() == 2) break;
    }
  }
  sections.push_back(pattern.substr(start));
  if (sections.size() == 3) {
    // A third section ends at the next ";" too.
    std::string_view& last = sections[2];
    quote = 0;
    for (std::size_t i = 0; i < last.size(); ++i) {
      if (quote) {
        if (last[i] == quote) quote = 0;
      } else if (last[i] == '"' || last[i] == '\'') {
        quote = last[i];
      } else if (last[i] == ';') {
        last = last.substr(0, i);
        break;
      }
    }
  }
  return sections;
}

// Only E or e followed by a sign starts an exponent; a lone E is literal text.
bool IsExponentMark(std::string_view s, std::size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

struct Picture {
  int int_places = 0;   // '0' and '#' before the point
  int int_min = 0;      // integer digits always shown
  int frac_places = 0;  // '0' and '#' after the point
  int frac_min = 0;     // decimals always shown
  bool thousands = false;
  bool scientific = false;
  // Count of '0's after the exponent sign: the minimum exponent width.
  int exp_digits = 0;
};

// The scan stops at the exponent mark, so placeholders after it are not counted; quoted text and
// commas after the point are ignored.
Picture AnalysePicture(std::string_view s) {
  Picture p;
  bool point = false;
  int first_zero = -1;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (!point) {
        if (c == '0' && first_zero < 0) first_zero = p.int_places;
        ++p.int_places;
      } else {
        ++p.frac_places;
        // The last '0' after the point sets how many decimals always show, so "0.#0" keeps two
        // even though the first place is '#'.
        if (c == '0') p.frac_min = p.frac_places;
      }
    } else if (c == '.') {
      point = true;
    } else if (c == ',') {
      if (!point) p.thousands = true;
    } else if (IsExponentMark(s, i)) {
      p.scientific = true;
      i += 2;
      while (i < s.size() && s[i] == '0') {
        ++p.exp_digits;
        ++i;
      }
      break;
    }
  }
  // Integer places from the first '0' down to the units always show: "#,##0.00" has 4 places with
  // its first '0' at place 3, so int_min is 1.
  p.int_min = first_zero < 0 ? 0 : p.int_places - first_zero;
  return p;
}

// Writes one section of a picture for the absolute value.
std::string RenderPicture(std::string_view s, const Picture& p, double magnitude, bool minus,
                          const TFormatSettings& fs) {
  std::string integer;   // integer digits to show, most significant first
  std::string fraction;  // decimals to show
  int exponent = 0;
  // The mantissa is rounded to all of the picture's places (at most 15) and the exponent shifts by
  // the integer places: "00.0E+00" with 1234.5 rounds to "123" and shows 12.3 with exponent 2.
  if (p.scientific) {
    // The mantissa has as many integer digits as the picture has places.
    const int int_count = p.int_places;
    const int sig = std::clamp(int_count + p.frac_places, 1, kShownDigits);
    const Decimal d = ToDecimal(magnitude, sig);
    for (int i = 0; i < int_count; ++i) integer += DigitAt(d, i);
    for (int i = 0; i < p.frac_places; ++i) fraction += DigitAt(d, int_count + i);
    exponent = d.zero() ? 0 : d.exponent - int_count;
  } else {
    // Without an exponent, rounding is to the picture's decimals, and values below 1 get no
    // integer digits unless int_min asks for zeros: 0.5 prints ".5" with "#.##" and "0.5" with
    // "0.##". Trailing zeros past frac_min are then dropped, so 1.50 with "0.0#" shows 1.5.
    const Decimal d = ToDecimal(magnitude, kShownDigits, p.frac_places);
    if (d.exponent > 0) integer = IntegerPart(d);
    fraction = FractionPart(d, p.frac_places);
    if (static_cast<int>(integer.size()) < p.int_min) integer.insert(0, p.int_min - integer.size(), '0');
  }
  while (static_cast<int>(fraction.size()) > p.frac_min && fraction.back() == '0') fraction.pop_back();

  // The minus goes before everything, literal text included; the caller decides whether one
  // belongs.
  std::string out;
  if (minus) out += '-';
  const int digits = static_cast<int>(integer.size());
  // Writes the digit at `position` from the units, then a separator after each digit whose
  // position is a positive multiple of three: "1234567" gets one after positions 6 and 3, giving
  // "1,234,567".
  auto emit_integer_digit = [&](int position) {  // position 0 = units
    out += integer[digits - 1 - position];
    if (p.thousands && position > 0 && position % 3 == 0 && fs.ThousandSeparator != '\0') {
      out += fs.ThousandSeparator;
    }
  };
  int int_seen = 0;
  int frac_seen = 0;
  bool point = false;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        out += c;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (!point) {
        // The leftmost placeholder first writes every digit the picture has no place for, so "#0"
        // with 1234 writes "12" there, then "3" and "4". Placeholders left of the digits write
        // nothing.
        const int position = p.int_places - 1 - int_seen;
        if (int_seen == 0) {
          for (int extra = digits - 1; extra > position; --extra) emit_integer_digit(extra);
        }
        if (position < digits) emit_integer_digit(position);
        ++int_seen;
      } else {
        // Decimal places past the trimmed fraction write nothing.
        if (frac_seen < static_cast<int>(fraction.size())) out += fraction[frac_seen];
        ++frac_seen;
      }
    } else if (c == '.') {
      // Only the first '.' is the decimal point, and it prints only when decimals remain, so 2
      // with "0.##" prints "2"; later dots are literal.
      if (!point && !fraction.empty()) out += fs.DecimalSeparator;
      if (point) out += c;
      point = true;
    } else if (c == ',') {
      // Marks grouping; the separators come with the digits.
    } else if (p.scientific && IsExponentMark(s, i)) {
      // The E keeps its case, the exponent gets '+' only when the picture has E+, its zeros set
      // the width, and everything after them is copied verbatim, quotes included.
      out += c;
      out += ExponentText(exponent, p.exp_digits, s[i + 1] == '+');
      i += 2;
      while (i < s.size() && s[i] == '0') ++i;
      out.append(s.substr(i));  // the rest is literal text
      break;
    } else {
      out += c;
    }
  }
  return out;
}

// --- Integers ----------------------------------------------------------------

// Reads an optionally signed decimal or hexadecimal integer.  `magnitude`
// receives the unsigned value; `hex` tells which form it had.
bool ParseInteger(std::string_view text, bool& negative, bool& hex, std::uint64_t& magnitude) {
  // Characters up to ' ' (blanks and control characters) are trimmed from both ends.
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  std::string_view s = text.substr(b, e - b);
  negative = false;
  hex = false;
  std::size_t i = 0;
  // One sign, then a hex prefix '$', "0x" or "x". from_chars for an unsigned type takes no sign
  // itself, so "--5" or "-+5" fails.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  }
  // A sign or prefix with no digits after it is not a number.
  if (i >= s.size()) return false;
  const int base = hex ? 16 : 10;
  auto res = std::from_chars(s.data() + i, s.data() + s.size(), magnitude, base);
  // Every remaining character must be a digit of the base; a value above 2^64-1 fails as out of
  // range.
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

[[noreturn]] void RaiseInvalidInteger(std::string_view text) {
  // The message quotes the text as given, blanks included.
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void RaiseInvalidFloat(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

// --- Format ------------------------------------------------------------------

[[noreturn]] void RaiseFormatError(std::string_view fmt) {
  // Names the whole format string, not only the faulty specifier.
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// Pads with spaces on the right or left; a text already wider than `width` is never cut, and a
// negative width does nothing.
std::string PadToWidth(std::string s, int width, bool left_align) {
  if (width > static_cast<int>(s.size())) {
    if (left_align) {
      s.append(width - s.size(), ' ');
    } else {
      s.insert(0, width - s.size(), ' ');
    }
  }
  return s;
}

// Zero-pads on the left; a min_digits of -1 (no precision given) leaves the digits unchanged.
std::string WithMinDigits(std::string digits, int min_digits) {
  if (min_digits > static_cast<int>(digits.size())) digits.insert(0, min_digits - digits.size(), '0');
  return digits;
}

}  // namespace

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

std::string FloatToStr(double value, const TFormatSettings& fs) {
  // General form with 15 significant digits and an unpadded exponent: 0.1+0.2 prints "0.3" and
  // 1e20 prints "1E20".
  return GeneralText(value, kShownDigits, 0, fs);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  // Precision outside 1..17 is clamped before dispatch; `digits` passes on unchanged.
  return FloatToStrFImpl(value, format, std::clamp(precision, 1, kMaxDigits), digits, fs);
}

std::string FormatFloat(std::string_view pattern, double value) {
  return FormatFloat(pattern, value, FormatSettings());
}

std::string FormatFloat(std::string_view pattern, double value, const TFormatSettings& fs) {
  // NaN and infinities ignore the picture, as does an empty single-section pattern.
  if (std::isnan(value) || std::isinf(value)) return FloatToStr(value, fs);
  const std::vector<std::string_view> sections = SplitSections(pattern);
  const std::string_view first = sections[0];
  if (first.empty() && sections.size() == 1) return FloatToStr(value, fs);

  // The value as the first section would show it decides between sections.
  const Picture p0 = AnalysePicture(first);
  // The section is chosen by the value as the first section would round it: with
  // "0.00;(0.00);Zero", -0.001 rounds to zero there and prints "Zero", while -1.5 uses the second
  // section and prints "(1.50)" with no minus.
  const Decimal shown = p0.scientific ? ToDecimal(value, kShownDigits)
                                      : ToDecimal(value, kShownDigits, p0.frac_places);
  std::string_view section = first;
  bool minus = false;
  if (shown.zero()) {
    if (sections.size() > 2 && !sections[2].empty()) section = sections[2];
  } else if (value < 0 && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
  } else {
    // A negative value printed by the first section gets a leading minus; a zero never does, even
    // one rounded from a negative value.
    minus = value < 0 && !shown.zero();
  }
  // An empty chosen section, such as the first one of ";(0)" for a positive value, falls back to
  // FloatToStr.
  if (section.empty()) return FloatToStr(value, fs);
  // Rendering uses the absolute value and the chosen section's own picture.
  return RenderPicture(section, AnalysePicture(section), std::fabs(value), minus, fs);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string UIntToStr(std::uint64_t value) { return std::to_string(value); }

// Uppercase hex of the bits, zero-padded to `digits`: (255, 4) gives "00FF".
std::string IntToHexBits(std::uint64_t bits, int digits) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, bits, 16);
  std::string r(buf, res.ptr);
  for (char& c : r) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
  }
  return WithMinDigits(std::move(r), digits);
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
  bool negative, hex;
  std::uint64_t magnitude;
  if (!ParseInteger(text, negative, hex, magnitude)) return false;
  // Hex text is taken as 64 raw bits with no range check, so "$FFFFFFFFFFFFFFFF" reads as -1.
  if (hex) {
    const auto v = static_cast<std::int64_t>(magnitude);
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : v;
    return true;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Decimal text must fit, and a minus allows one more, so "-9223372036854775808" is accepted.
  if (magnitude > kMax + (negative ? 1 : 0)) return false;
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

bool TryStrToInt(std::string_view text, std::int32_t& value) {
  bool negative, hex;
  std::uint64_t magnitude;
  if (!ParseInteger(text, negative, hex, magnitude)) return false;
  // Hex text is at most 32 bits read as two's complement: "$FFFFFFFF" reads as -1 and "$100000000"
  // fails.
  if (hex) {
    if (magnitude > 0xFFFFFFFFu) return false;
    const auto bits = static_cast<std::uint32_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  // Decimal text must lie within -2147483648..2147483647.
  if (magnitude > kMax + (negative ? 1 : 0)) return false;
  const auto v = static_cast<std::int64_t>(magnitude);
  value = static_cast<std::int32_t>(negative ? -v : v);
  return true;
}

std::int32_t StrToInt(std::string_view text) {
  std::int32_t v;
  if (!TryStrToInt(text, v)) RaiseInvalidInteger(text);
  return v;
}

// Any text TryStrToInt refuses, out-of-range values included, gives default_value.
std::int32_t StrToIntDef(std::string_view text, std::int32_t default_value) {
  std::int32_t v;
  return TryStrToInt(text, v) ? v : default_value;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t v;
  if (!TryStrToInt64(text, v)) RaiseInvalidInteger(text);
  return v;
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t default_value) {
  std::int64_t v;
  return TryStrToInt64(text, v) ? v : default_value;
}

bool TryStrToFloat(std::string_view text, double& value) {
  return TryStrToFloat(text, value, FormatSettings());
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  // Blanks and control characters around the number are trimmed; what lies between must be the
  // number alone.
  const std::string_view s = text.substr(b, e - b);
  std::string normal;  // the number in the form from_chars reads
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // from_chars rejects a leading '+', so only a '-' is copied.
    if (s[i] == '-') normal += '-';
    ++i;
  }
  // Decimal order of the first significant digit, to tell overflow from
  // underflow when the value is out of range.
  int int_digits = 0, mantissa_digits = 0, first_significant = -1;
  auto take_digit = [&] {
    if (first_significant < 0 && s[i] != '0') first_significant = mantissa_digits;
    normal += s[i++];
    ++mantissa_digits;
  };
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') take_digit();
  int_digits = mantissa_digits;
  // The settings' DecimalSeparator marks the decimals and is rewritten to '.' for from_chars; any
  // other separator, thousands included, makes the text fail.
  if (i < s.size() && s[i] == fs.DecimalSeparator) {
    normal += '.';
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') take_digit();
  }
  // At least one mantissa digit is required, so "." and "e5" fail here and words such as INF never
  // reach from_chars.
  if (mantissa_digits == 0) return false;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    normal += 'e';
    ++i;
    bool negative_exponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      negative_exponent = s[i] == '-';
      normal += s[i++];
    }
    int exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // The accumulator stops at 1000000, far past any double's range, so long exponents cannot
      // overflow it.
      exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000LL);
      normal += s[i++];
      ++exp_digits;
    }
    // An 'e' must be followed by digits.
    if (exp_digits == 0) return false;
    if (negative_exponent) exponent = -exponent;
  }
  if (i != s.size()) return false;
  double v = 0;
  auto res = std::from_chars(normal.data(), normal.data() + normal.size(), v);
  if (res.ptr != normal.data() + normal.size()) return false;
  // "1e400" has order 1 - 0 + 400 = 401 and fails as overflow, while "0.001e-400" has order 1 - 3
  // - 400 = -402 and reads as zero with the text's sign.
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is an error.
    const long long order = int_digits - first_significant + exponent;
    if (first_significant >= 0 && order > 0) return false;
    v = normal[0] == '-' ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  value = v;
  return true;
}

double StrToFloat(std::string_view text) { return StrToFloat(text, FormatSettings()); }

double StrToFloat(std::string_view text, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(text, v, fs)) RaiseInvalidFloat(text);
  return v;
}

double StrToFloatDef(std::string_view text, double default_value) {
  return StrToFloatDef(text, default_value, FormatSettings());
}

double StrToFloatDef(std::string_view text, double default_value, const TFormatSettings& fs) {
  double v;
  return TryStrToFloat(text, v, fs) ? v : default_value;
}

std::string FormatArgs(std::string_view fmt, const std::vector<TFormatArg>& args) {
  return FormatArgs(fmt, args, FormatSettings());
}

std::string FormatArgs(std::string_view fmt, const std::vector<TFormatArg>& args,
                       const TFormatSettings& fs) {
  // Arguments are consumed in order through next_arg, which '*' widths and precisions also advance
  // and an index resets.
  std::string out;
  std::size_t next_arg = 0;
  std::size_t i = 0;
  auto take_arg = [&]() -> const TFormatArg& {
    // Running out of arguments raises the format error.
    if (next_arg >= args.size()) RaiseFormatError(fmt);
    return args[next_arg++];
  };
  // Reads digits or "*" at i; -1 when neither is there.
  auto read_number = [&]() -> int {
    if (i < fmt.size() && fmt[i] == '*') {
      ++i;
      const TFormatArg& a = take_arg();
      if (a.kind() != TFormatArg::Kind::kInteger) RaiseFormatError(fmt);
      // A '*' takes the next argument, which must be an integer; widths and precisions are kept
      // within 0..1048576.
      return static_cast<int>(std::clamp<std::int64_t>(a.integer(), 0, 1 << 20));
    }
    if (i >= fmt.size() || fmt[i] < '0' || fmt[i] > '9') return -1;
    int n = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      n = std::min(n * 10 + (fmt[i] - '0'), 1 << 20);
      ++i;
    }
    return n;
  };
  while (i < fmt.size()) {
    const char c = fmt[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." precision] type
    int number = read_number();
    // An index moves next_arg, so later specifiers continue from it: "%1:s %s" prints arguments 1
    // and 2, and "%:s" means index 0.
    if (i < fmt.size() && fmt[i] == ':') {
      if (number < 0) number = 0;
      next_arg = static_cast<std::size_t>(number);
      ++i;
      number = -1;
    }
    bool left = false;
    // '-' (left alignment) is read only when no digits came before it, that is right after '%' or
    // after the index.
    if (number < 0 && i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    const int width = number >= 0 ? number : read_number();
    int precision = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A '.' with no digits after it means precision 0.
      precision = std::max(read_number(), 0);
    }
    // A format ending inside a specifier raises the error; the type letter that follows is
    // case-insensitive.
    if (i >= fmt.size()) RaiseFormatError(fmt);
    const char type = static_cast<char>(fmt[i] >= 'A' && fmt[i] <= 'Z' ? fmt[i] + 32 : fmt[i]);
    ++i;
    const TFormatArg& a = take_arg();
    std::string text;
    switch (type) {
      case 'd':
      case 'u': {
        if (a.kind() != TFormatArg::Kind::kInteger) RaiseFormatError(fmt);
        std::int64_t v = a.integer();
        bool negative = false;
        std::uint64_t magnitude;
        // For type u or an unsigned argument, a non-wide argument uses only its low 32 bits, so %u
        // of -1 prints 4294967295. The precision is the minimum digit count, with the minus
        // outside the zeros: "%.3d" of -5 gives "-005".
        if (type == 'u' || a.is_unsigned()) {
          magnitude = a.wide() ? static_cast<std::uint64_t>(v)
                               : static_cast<std::uint32_t>(v);
        } else {
          negative = v < 0;
          magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        }
        text = (negative ? "-" : "") + WithMinDigits(std::to_string(magnitude), precision);
        break;
      }
      case 'x': {
        if (a.kind() != TFormatArg::Kind::kInteger) RaiseFormatError(fmt);
        const auto bits = a.wide() ? static_cast<std::uint64_t>(a.integer())
                                   : static_cast<std::uint32_t>(a.integer());
        // Precision is the minimum count of hex digits; a non-wide argument again gives only its
        // low 32 bits.
        text = IntToHexBits(bits, precision);
        break;
      }
      case 'p':
        if (a.kind() != TFormatArg::Kind::kPointer) RaiseFormatError(fmt);
        // Pointers print as at least 8 uppercase hex digits.
        text = IntToHexBits(static_cast<std::uint64_t>(a.integer()), 8);
        break;
      case 's':
        if (a.kind() != TFormatArg::Kind::kString) RaiseFormatError(fmt);
        text = a.text();
        // For strings the precision is the maximum length: "%.2s" of "abc" prints "ab".
        if (precision >= 0 && static_cast<std::size_t>(precision) < text.size()) text.resize(precision);
        break;
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        if (a.kind() != TFormatArg::Kind::kFloat) RaiseFormatError(fmt);
        const double v = a.floating();
        // Precision means significant digits for e and g (default 15, with three exponent digits
        // for e) and decimals for f, n and m (default 2, or CurrencyDecimals for m).
        switch (type) {
          case 'e':
            text = FloatToStrFImpl(v, ffExponent, precision < 0 ? 15 : precision, 3, fs);
            break;
          case 'f':
            // Precision 18 lets fixed text show up to 18 integer digits before falling back to
            // general form.
            text = FloatToStrFImpl(v, ffFixed, 18, precision < 0 ? 2 : precision, fs);
            break;
          case 'g':
            text = FloatToStrFImpl(v, ffGeneral, precision < 0 ? 15 : precision, 0, fs);
            break;
          case 'n':
            text = FloatToStrFImpl(v, ffNumber, 18, precision < 0 ? 2 : precision, fs);
            break;
          default:
            text = FloatToStrFImpl(v, ffCurrency, 18,
                                   precision < 0 ? fs.CurrencyDecimals : precision, fs);
            break;
        }
        break;
      }
      default:
        // Any other type letter raises the format error.
        RaiseFormatError(fmt);
    }
    // Width pads with spaces and never truncates: "%5.1f" of 3.14159 gives "  3.1".
    out += PadToWidth(std::move(text), width, left);
  }
  return out;
}

}  // namespace rtl
