// Numbers as the expression language reads and writes them: field bytes, VAL(),
// STR() and TRANSFORM().  Independent of the C locale: the decimal point is ".".
#pragma once

#include <string>
#include <string_view>

namespace trv::expr {

// The default display width of a computed number: ten digits for the integer
// part (more when the value needs them) plus the point and the decimals.
int DefaultNumberWidth(double value, int decimals);

// Rounds half away from zero at `decimals` digits, forgiving the binary
// representation error that would make 2.675 round down.
double RoundHalfAway(double value, int decimals);

// STR(value, width, decimals): right-aligned in `width` characters; a value that
// does not fit gives `width` asterisks.  REQUIRES: 0 <= decimals, 0 < width.
void FormatNumber(double value, int width, int decimals, std::string* out);

// The bytes of an N or F field (blanks, sign, digits, point); blanks give 0.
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
