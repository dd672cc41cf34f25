// Numbers as the expression language reads and writes them: field bytes, VAL(),
// STR() and TRANSFORM().  Independent of the C locale: the decimal point is ".".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "trv_record.h"

namespace trv::expr {

// Number text starts from the shortest decimal digits that read back as the
// same double (the number as written: 2.675, 1000000000000000, 0.3333333333333333)
// and rounds them once, half away from zero.  So 2.675 shows as 2.68 with two
// decimals, and a text is never rounded a second time.

// Most decimals a number text carries; room for any text of FixedText.
using fields::kFixedTextSize;
using fields::kMaxTextDecimals;

// Writes `value` with `decimals` digits after the point (no padding, "-" only
// when a digit other than 0 shows) into `out` (kFixedTextSize bytes); returns
// the length.  REQUIRES: value is finite and below 1e300 in magnitude.
size_t FixedText(double value, int decimals, char* out);

// The default display width of a computed number: ten places for the sign and
// the integer digits, twenty for a number that needs more (10,000,000,000 and
// up, -1,000,000,000 and down), one more than its digits beyond twenty digits;
// plus the point and the decimals.  1234567890 is ten wide, 12345678901 and
// -1234567890 twenty.
int DefaultNumberWidth(double value, int decimals);

// The display width of a number literal (or of literals folded into one at
// compile time): a whole, non-negative literal of ten or more digits is one
// wider than its digits (1234567890 is 11 wide, 1000000000000000 17); any
// other keeps DefaultNumberWidth (shorter literals 10, -12345678901 20).
int LiteralNumberWidth(double value, int decimals);

// Rounds half away from zero at `decimals` digits (negative: tens, hundreds ...)
// from the number's shortest decimal digits (2.675 gives 2.68).
double RoundHalfAway(double value, int decimals);

// STR(value, width, decimals): right-aligned in `width` characters; a value that
// does not fit gives `width` asterisks.  REQUIRES: 0 <= decimals, 0 < width.
void FormatNumber(double value, int width, int decimals, std::string* out);

// The bytes of an N or F field read as every layer reads them
// (trv::fields::ReadNumber); blanks give 0.
double ParseFieldNumber(const char* bytes, size_t length);

// VAL(): leading blanks, sign, digits and one point; reading stops at anything
// else.  `decimals` receives the number of digits after the point.
double ParseVal(std::string_view text, int* decimals);

// TRANSFORM() of a number or a text with an xBase picture ("@! 999,999.99").
void TransformNumber(double value, int width, int decimals, std::string_view picture,
                     std::string* out);
void TransformText(std::string_view value, std::string_view picture, std::string* out);

// STRMONEY(): two decimals, "," between thousands.
void FormatMoney(double value, std::string* out);

}  // namespace trv::expr
