// Text conversions the fields and variants need, in the process formats
// (rtl::FormatSettings()): numbers never go through the C locale.
#ifndef TABULIX_DATASET_TEXT_CONVERT_H_
#define TABULIX_DATASET_TEXT_CONVERT_H_

#include <cstdint>
#include <string>

namespace db {

// General format: up to `precision` significant digits, no trailing zeros,
// the process decimal separator, exponent form only for very large or small
// magnitudes ("1.5", "-0.25", "1E20").
std::string FloatToText(double value, int precision = 15);
// The magnitude of the value with `decimals` digits after a "." (rounded half
// away from zero on its shortest decimal form), without sign.
std::string RoundedDigits(double value, int decimals);
// Fixed format with `decimals` digits after the process decimal separator.
std::string FloatToFixed(double value, int decimals);
// Formats by a simple picture: "0", "0.00", "#,##0.00", "#.###" (digits
// placeholders "0" and "#", "," for thousands grouping, "." for the decimal
// point); an empty picture gives the general format.
std::string FormatFloatPicture(const std::string& picture, double value);
// Reads a number written with the process decimal separator (leading and
// trailing blanks allowed).  Raises rtl::EConvertError
// "'<text>' is not a valid floating point value".
double TextToFloat(const std::string& text);
bool TryTextToFloat(const std::string& text, double& value);
// Raises rtl::EConvertError "'<text>' is not a valid integer value".
int64_t TextToInteger(const std::string& text);
bool TryTextToInteger(const std::string& text, int64_t& value);

// Day serials: days from 1899-12-30.
bool TryEncodeDate(int year, int month, int day, double& serial);
// Raises rtl::EConvertError "Invalid argument to date encode".
double EncodeDate(int year, int month, int day);
void DecodeDate(double serial, int& year, int& month, int& day);
// The date part in the process short date format.
std::string DateToText(double serial);
// The date, and when the serial has a fraction, the time "hh:nn:ss".
std::string DateTimeToText(double serial);
// Reads a date in the order of the process short date format, separated by
// the process date separator; two-digit years fall into the process window.
// Raises rtl::EConvertError "'<text>' is not a valid date".
double TextToDate(const std::string& text);
bool TryTextToDate(const std::string& text, double& serial);
// A date optionally followed by a time "h:mm[:ss]".
double TextToDateTime(const std::string& text);

}  // namespace db

#endif  // TABULIX_DATASET_TEXT_CONVERT_H_
