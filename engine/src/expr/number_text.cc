/*
 * Reads and writes numbers for the expression functions. It covers display widths, rounding half
 * away from zero through shortest decimal digits, STR-style padding, VAL parsing, TRANSFORM of
 * numbers and texts with pictures, and money text. Digit generation and field reading are
 * delegated to fields:: helpers. TransformNumber first splits the picture into function flags and
 * a mask with SplitPicture. It then fills the text with FormatNumber or ApplyNumberMask, and
 * finally applies zero blanking, parentheses, left alignment and the CR/DB suffixes, in that
 * order.
 */
#include "expr/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "trv_record.h"

namespace trv::expr {

namespace {

const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                               1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};

// The table covers exponents 0 to 20 exactly; negative and larger exponents fall back to std::pow.
double PowerOfTen(int n) {
  if (n >= 0 && n <= 20) return kPowersOfTen[n];
  return std::pow(10.0, n);
}

using fields::detail::Digits;
using fields::detail::RoundDigits;
using fields::detail::ShortestDigits;
using fields::detail::WriteFixed;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

size_t FixedText(double value, int decimals, char* out) {
  return fields::FixedText(value, decimals, out);
}

int DefaultNumberWidth(double value, int decimals) {
  int digits = 1;  // before the point, after rounding to `decimals`
  double magnitude = std::fabs(value);
  if (std::isfinite(magnitude)) {
    // Adds half a unit of the last shown decimal before counting, so a value that rounds up gains
    // its digit: 9.996 with two decimals counts as 10.00, which is two digits.
    magnitude += 0.5 / PowerOfTen(decimals > 0 ? decimals : 0);
    while (digits < 20 && magnitude >= kPowersOfTen[digits]) ++digits;
    // Past twenty digits the count comes from log10. A non-finite value keeps a count of one.
    if (digits == 20 && magnitude >= 1e20) digits = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
  }
  bool negative = value < 0;
  // Ten places hold the sign and the digits (up to 9,999,999,999 and down to
  // -999,999,999); a number that needs more gets twenty, as other xBase
  // programs give it, and one beyond twenty digits one place more than its digits.
  const int needed = digits + (negative ? 1 : 0);
  // Worked example: 1234567890 needs 10 places and gets 10, while -1234567890 needs 11 and gets
  // 20. Adding two decimals to the latter makes 20 + 3 = 23.
  int places = needed <= 10 ? 10 : needed <= 20 ? 20 : digits + 1;
  if (places > 31) places = 31;
  return places + (decimals > 0 ? decimals + 1 : 0);
}

int LiteralNumberWidth(double value, int decimals) {
  // Only whole, non-negative literals from 1e9 up to 1e30 take the width from the shortest digits'
  // point position plus one. Every other value uses the default width.
  if (decimals == 0 && value >= 1e9 && value < 1e30 && value == std::trunc(value)) {
    const Digits x = ShortestDigits(value);
    return x.point + 1;
  }
  return DefaultNumberWidth(value, decimals);
}

double RoundHalfAway(double value, int decimals) {
  // Zero and non-finite values come back unchanged; a value rounded away entirely becomes a zero
  // of the same sign.
  if (!std::isfinite(value) || value == 0) return value;
  Digits x = ShortestDigits(std::fabs(value));
  RoundDigits(&x, decimals);
  if (x.count == 0) return std::signbit(value) ? -0.0 : 0.0;
  char buf[48];
  std::memcpy(buf, x.d, static_cast<size_t>(x.count));
  buf[x.count] = 'e';
  // Rebuilds the rounded digits as "digits e exponent" and parses them back. For 2.675 at two
  // decimals the digits are "268", the count is 3 and the point is 1, giving "268e-2" = 2.68.
  auto end = std::to_chars(buf + x.count + 1, buf + sizeof buf, x.point - x.count).ptr;
  double rounded = 0;
  std::from_chars(buf, end, rounded);
  return std::signbit(value) ? -rounded : rounded;
}

void FormatNumber(double value, int width, int decimals, std::string* out) {
  out->clear();
  if (width <= 0) return;
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxTextDecimals) decimals = kMaxTextDecimals;
  char buf[kFixedTextSize];
  size_t length = 0;
  // An infinite value or one of 1e300 and above leaves `length` at 0, so it is shown as asterisks
  // like any text wider than `width`. For example, 123.456 at width 6 with two decimals gives
  // "123.46", but at width 5 it gives "*****".
  if (std::isfinite(value) && std::fabs(value) < 1e300) length = FixedText(value, decimals, buf);
  if (length == 0 || static_cast<int>(length) > width) {
    out->assign(static_cast<size_t>(width), '*');
    return;
  }
  out->assign(static_cast<size_t>(width) - length, ' ');
  out->append(buf, length);
}

double ParseFieldNumber(const char* p, size_t length) {
  return fields::ReadNumber(std::string_view(p, length));
}

// For example, " -12.50abc" gives -12.5 with decimals 2. A "+" is dropped because only a minus
// sign is kept in the cleaned text.
double ParseVal(std::string_view text, int* decimals) {
  *decimals = 0;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string clean;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') clean.push_back('-');
    ++i;
  }
  bool point = false, any = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      clean.push_back(c);
      any = true;
      if (point) ++*decimals;
    } else if (c == '.' && !point) {
      point = true;
      clean.push_back(c);
    } else {
      break;
    }
  }
  // No digits at all, as in "." or "-", gives 0.
  if (!any) return 0;
  // A trailing point, as in "5.", is removed before the text is parsed.
  if (clean.back() == '.') clean.pop_back();
  double value = 0;
  std::from_chars(clean.data(), clean.data() + clean.size(), value);
  return value;
}

namespace {

struct PictureFunctions {
  bool upper = false, insert = false, zero_blank = false, left = false, credit = false,
       debit = false, parens = false, european = false, leading_zeros = false;
  std::string_view mask;
};

// After an "@", the flags run up to the first blank and the mask follows it: "@Z 999.99" sets
// zero_blank with mask "999.99". "@!" with no blank has no mask, and unknown flag letters are
// ignored.
PictureFunctions SplitPicture(std::string_view picture) {
  PictureFunctions f;
  if (!picture.empty() && picture[0] == '@') {
    size_t end = picture.find(' ');
    std::string_view flags = picture.substr(1, end == std::string_view::npos ? end : end - 1);
    for (char c : flags) {
      switch (Upper(c)) {
        case '!': f.upper = true; break;
        case 'R': f.insert = true; break;
        case 'Z': f.zero_blank = true; break;
        case 'B': f.left = true; break;
        case 'C': f.credit = true; break;
        case 'X': f.debit = true; break;
        case '(': f.parens = true; break;
        case 'E': f.european = true; break;
        case 'L': case '0': f.leading_zeros = true; break;
        default: break;
      }
    }
    f.mask = end == std::string_view::npos ? std::string_view() : picture.substr(end + 1);
  } else {
    f.mask = picture;
  }
  return f;
}

}  // namespace

namespace {

// Digit places after the point of a number mask ("999,999.99": 2).
int MaskDecimals(std::string_view mask) {
  size_t point = mask.find('.');
  int decimals = 0;
  if (point == std::string_view::npos) return 0;
  // Counts only digit places after the first point; commas and other literals in the fraction are
  // not counted.
  for (size_t i = point + 1; i < mask.size(); ++i) {
    char c = mask[i];
    if (c == '9' || c == '#' || c == '$' || c == '*') ++decimals;
  }
  return decimals;
}

// The number in the places of the mask: digits go where the mask has 9 or #;
// "." places the point; "," shows only between digits; $ and * fill the
// leading blanks; other characters stay.  The minus sign of a negative value
// takes the place just before its first digit, a comma's place included.
// `reserve_first` keeps a place free for the "(" of "@(".  Returns false (and
// fills the digit places with "*") when the number does not fit.
bool ApplyNumberMask(double value, const PictureFunctions& f, bool reserve_first, std::string* out) {
  std::string_view mask = f.mask;
  size_t point = mask.find('.');
  int mask_decimals = MaskDecimals(mask);
  // The integer digits, plus one place for a minus sign or a "(", must fit into these places.
  int int_slots = 0;
  for (size_t i = 0; i < (point == std::string_view::npos ? mask.size() : point); ++i) {
    char c = mask[i];
    if (c == '9' || c == '#' || c == '$' || c == '*') ++int_slots;
  }
  char buf[kFixedTextSize];
  std::string_view text;
  if (std::isfinite(value) && std::fabs(value) < 1e300)
    text = std::string_view(buf, FixedText(std::fabs(value), mask_decimals, buf));
  size_t text_point = text.find('.');
  std::string_view int_part = text.substr(0, text_point);
  std::string_view frac_part =
      text_point == std::string_view::npos ? std::string_view() : text.substr(text_point + 1);
  // The sign is shown only when the value survives rounding at the mask's decimals, so -0.001
  // under "9.99" shows no minus sign.
  bool negative = value < 0 && RoundHalfAway(value, mask_decimals) != 0;
  int needed = static_cast<int>(int_part.size()) + (negative || reserve_first ? 1 : 0);
  if (text.empty() || needed > int_slots) {
    out->assign(mask.size(), '*');
    if (point != std::string_view::npos) (*out)[point] = f.european ? ',' : '.';
    return false;
  }
  std::string result(mask);
  size_t end_int = point == std::string_view::npos ? mask.size() : point;
  // Integer part, right to left.
  int next = static_cast<int>(int_part.size()) - 1;
  bool sign_done = !negative;
  // Worked example: -12.345 under "999.99" gives the text "12.35" and needs 3 places, which fits.
  // Right to left, the places become '2', '1', then '-', producing "-12.35".
  for (size_t k = end_int; k-- > 0;) {
    char c = mask[k];
    if (c == '9' || c == '#' || c == '$' || c == '*') {
      if (next >= 0) {
        result[k] = int_part[static_cast<size_t>(next--)];
      } else if (!sign_done) {
        result[k] = '-';
        sign_done = true;
      } else {
        // Places left of the digits become zeros with "@L" or "@0"; otherwise a "$" or "*" repeats
        // itself and any other place becomes blank.
        result[k] = f.leading_zeros ? '0' : (c == '$' || c == '*') ? c : ' ';
      }
    } else if (c == ',') {
      if (next >= 0) {
        result[k] = f.european ? '.' : ',';
      } else if (!sign_done) {
        result[k] = '-';
        sign_done = true;
      } else {
        // A comma left of the digits copies a "$" or "*" fill from its right-hand neighbour, so 5
        // under "$$,$$9" gives "$$$$$5".
        result[k] = k + 1 < result.size() && (result[k + 1] == '$' || result[k + 1] == '*') ? result[k + 1] : ' ';
      }
    }
  }
  if (point != std::string_view::npos) {
    result[point] = f.european ? ',' : '.';
    size_t fi = 0;
    // Fraction digits go left to right; places beyond the available digits become '0'. With "@E"
    // the point and comma characters are swapped.
    for (size_t k = point + 1; k < mask.size(); ++k) {
      char c = mask[k];
      if (c == '9' || c == '#' || c == '$' || c == '*')
        result[k] = fi < frac_part.size() ? frac_part[fi++] : '0';
      else if (c == ',')
        result[k] = f.european ? '.' : ',';
    }
  }
  *out = std::move(result);
  return true;
}

}  // namespace

void TransformNumber(double value, int width, int decimals, std::string_view picture,
                     std::string* out) {
  PictureFunctions f = SplitPicture(picture);
  out->clear();
  // "@(" and "@X" show a negative number without its minus sign: in
  // parentheses, or followed by " DB".
  bool negative = value < 0 && RoundHalfAway(value, f.mask.empty() ? decimals : MaskDecimals(f.mask)) != 0;
  bool unsigned_negative = negative && (f.parens || f.debit);
  double shown = unsigned_negative ? std::fabs(value) : value;
  bool fits;
  if (f.mask.empty()) {
    // A width of 0 or less selects the default width for the value.
    if (width <= 0) width = DefaultNumberWidth(shown, decimals);
    FormatNumber(shown, width, decimals, out);
    // FormatNumber signals overflow only by filling the text with asterisks, so their presence
    // means the value did not fit.
    fits = out->find('*') == std::string::npos;
  } else {
    fits = ApplyNumberMask(shown, f, unsigned_negative && f.parens, out);
  }
  // Zero blanking keeps the width and returns before the parentheses and suffixes are added.
  if (f.zero_blank && value == 0) {
    out->assign(out->size(), ' ');
    return;
  }
  // Worked example: -5 with no mask and width 0 gives "         5" at the default width of 10,
  // which becomes "(        5)". Under mask "999" the reserved place gives "  5", which becomes "(
  // 5)".
  if (unsigned_negative && f.parens && fits) {
    // The "(" takes the first place of the text (a mask keeps it free; without
    // a mask a number as wide as its field gets the "(" in front); the ")" follows.
    if (!f.mask.empty() || (!out->empty() && (*out)[0] == ' ')) (*out)[0] = '(';
    else out->insert(out->begin(), '(');
    out->push_back(')');
  }
  if (f.left) {
    // Moves the leading blanks to the end, so the text keeps its length.
    size_t first = out->find_first_not_of(' ');
    if (first != std::string::npos && first > 0) {
      out->erase(0, first);
      out->append(first, ' ');
    }
  }
  // " CR" is added only for values above zero, and " DB" only for negatives that survive rounding.
  if (f.credit && value > 0) out->append(" CR");
  if (f.debit && negative) out->append(" DB");
}

void TransformText(std::string_view value, std::string_view picture, std::string* out) {
  PictureFunctions f = SplitPicture(picture);
  out->clear();
  if (f.mask.empty()) {
    out->assign(value);
    if (f.upper)
      for (char& c : *out) c = Upper(c);
    return;
  }
  // Each slot letter takes the next character of the value, and slots past the end of the value
  // get blanks. Without "@R", value "1234" under mask "99-99" gives "12-4 "; with "@R" it gives
  // "12-34".
  size_t vi = 0;
  for (char m : f.mask) {
    char mu = Upper(m);
    bool slot = mu == 'A' || mu == 'N' || mu == 'X' || mu == '9' || mu == '#' || mu == '!' ||
                mu == 'L' || mu == 'Y';
    if (slot) {
      char c = vi < value.size() ? value[vi] : ' ';
      ++vi;
      if (mu == '!' || f.upper) c = Upper(c);
      out->push_back(c);
    } else {
      out->push_back(m);
      // Without @R a literal of the mask takes the place of the character under it.
      if (!f.insert) ++vi;
    }
  }
}

void FormatMoney(double value, std::string* out) {
  char buf[kFixedTextSize];
  out->clear();
  // A value that cannot be written as fixed text gives a single "*".
  if (!std::isfinite(value) || std::fabs(value) >= 1e300) {
    out->assign("*");
    return;
  }
  std::string_view text(buf, FixedText(value, 2, buf));
  bool negative = !text.empty() && text[0] == '-';
  // The sign is removed before grouping, so no comma can follow the "-".
  if (negative) text.remove_prefix(1);
  size_t point = text.find('.');
  std::string_view int_part = text.substr(0, point);
  if (negative) out->push_back('-');
  for (size_t i = 0; i < int_part.size(); ++i) {
    // A comma goes before each digit whose remaining digit count is a multiple of three:
    // 1234567.891 gives "1,234,567.89".
    if (i > 0 && (int_part.size() - i) % 3 == 0) out->push_back(',');
    out->push_back(int_part[i]);
  }
  out->append(text.substr(point));
}

}  // namespace trv::expr
