/*
 * Converts numbers and day serials to text and back, mostly by passing straight to rtl routines
 * that follow the process format settings. Only fixed-point output is built here. RoundedDigits
 * rounds on decimal digit text rather than on the binary value. FloatToFixed then adds the sign
 * and Localised replaces the "." with the process separator.
 */
#include "dataset/text_convert.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/date_time.h"
#include "rtl/float_text.h"
#include "rtl/format_settings.h"

namespace db {
namespace {

// Replaces the "." of a digit text with the process separator.
std::string Localised(std::string text) {
  char sep = rtl::FormatSettings().DecimalSeparator;
  if (sep != '.') {
    for (char& c : text) {
      if (c == '.') c = sep;
    }
  }
  return text;
}

}  // namespace

std::string RoundedDigits(double value, int decimals) {
  // A negative decimal count is treated as zero.
  if (decimals < 0) decimals = 0;
  // The shortest decimal text that reads back as the value, rounded half away
  // from zero as a decimal: 2.005 with two decimals gives 2.01, 0.5 with none 1.
  char buf[400];
  // Fixed format with no precision gives the shortest digits that read back as the value, so 2.005
  // arrives as "2.005" rather than its longer binary expansion. The sign is dropped here and
  // FloatToFixed adds it back.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  if (res.ec != std::errc()) return "0";
  std::string text(buf, res.ptr);
  size_t point = text.find('.');
  std::string whole = point == std::string::npos ? text : text.substr(0, point);
  std::string frac = point == std::string::npos ? "" : text.substr(point + 1);
  // Only the first dropped digit decides the rounding.
  bool round_up = static_cast<int>(frac.size()) > decimals && frac[static_cast<size_t>(decimals)] >= '5';
  frac.resize(static_cast<size_t>(decimals), '0');
  std::string digits = whole + frac;
  if (round_up) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
    if (i < 0) digits.insert(0, "1");
    else ++digits[static_cast<size_t>(i)];
  }
  std::string out = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  if (decimals > 0) out += "." + digits.substr(digits.size() - static_cast<size_t>(decimals));
  return out;
}

std::string FloatToText(double value, int precision) {
  return rtl::FloatToStrF(value, rtl::ffGeneral, precision, 0);
}

std::string FloatToFixed(double value, int decimals) {
  // Infinities and NaN are written in the general format.
  if (!std::isfinite(value)) return FloatToText(value);
  std::string text = RoundedDigits(value, decimals);
  // A minus sign is added only when some nonzero digit remains, so -0.004 with two decimals gives
  // "0.00".
  if (value < 0 && text.find_first_not_of("0.") != std::string::npos) text.insert(0, "-");
  return Localised(text);
}

std::string FormatFloatPicture(const std::string& picture, double value) { return rtl::FormatFloat(picture, value); }

bool TryTextToFloat(const std::string& text, double& value) { return rtl::TryStrToFloat(text, value); }
double TextToFloat(const std::string& text) { return rtl::StrToFloat(text); }
bool TryTextToInteger(const std::string& text, int64_t& value) { return rtl::TryStrToInt64(text, value); }
int64_t TextToInteger(const std::string& text) { return rtl::StrToInt64(text); }

bool TryEncodeDate(int year, int month, int day, double& serial) {
  return rtl::TryEncodeDate(year, month, day, serial);
}
double EncodeDate(int year, int month, int day) { return rtl::EncodeDate(year, month, day); }
void DecodeDate(double serial, int& year, int& month, int& day) { rtl::DecodeDate(serial, year, month, day); }
std::string DateToText(double serial) { return rtl::DateToStr(serial); }

std::string DateTimeToText(double serial) {
  // Whole serials print as a date only; any fraction adds the time.
  return serial == std::floor(serial) ? rtl::DateToStr(serial) : rtl::DateTimeToStr(serial);
}

bool TryTextToDate(const std::string& text, double& serial) { return rtl::TryStrToDate(text, serial); }
double TextToDate(const std::string& text) { return rtl::StrToDate(text); }
double TextToDateTime(const std::string& text) { return rtl::StrToDateTime(text); }

}  // namespace db
