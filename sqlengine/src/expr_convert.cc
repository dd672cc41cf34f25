#include "expr_convert.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace sqlengine {

[[noreturn]] void RaiseDivByZero() { throw EMathError("Division by zero"); }
[[noreturn]] void RaiseFloatDivByZero() { throw EMathError("Floating point division by zero"); }
[[noreturn]] void RaiseInvalidFloatOp() { throw EMathError("Invalid floating point operation"); }
[[noreturn]] void RaiseNonFinite(double value) {
  if (std::isnan(value)) RaiseInvalidFloatOp();
  throw EMathError("Floating point overflow");
}

namespace {

// The significant digits (at most `precision`, trailing zeros removed) and the
// decimal exponent of |value|, so that |value| = 0.d1d2d3... * 10^(exponent + 1).
struct DecimalDigits {
  char digits[20];
  int count = 0;
  int exponent = 0;
};

DecimalDigits SplitDigits(double value, int precision) {
  DecimalDigits out;
  char buf[48];
  auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                              precision - 1);
  const char* p = buf;
  const char* end = result.ptr;
  while (p < end && *p != 'e') {
    if (*p >= '0' && *p <= '9' && out.count < precision) out.digits[out.count++] = *p;
    ++p;
  }
  if (p < end) {
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    out.exponent = exponent;
  }
  while (out.count > 1 && out.digits[out.count - 1] == '0') --out.count;
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string Quoted(std::string_view text) {
  std::string out = "'";
  out.append(text);
  out += '\'';
  return out;
}

}  // namespace

void AppendIntegerText(std::string& out, int64_t value) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

void AppendFloatText(std::string& out, double value) {
  if (value == 0.0) {
    out += '0';
    return;
  }
  if (std::isnan(value)) {
    out += "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return;
  }
  DecimalDigits d = SplitDigits(value, 15);
  if (value < 0) out += '-';
  if (d.exponent >= -5 && d.exponent < 15) {
    if (d.exponent >= 0) {
      for (int i = 0; i <= d.exponent; ++i) out += i < d.count ? d.digits[i] : '0';
      if (d.count > d.exponent + 1) {
        out += '.';
        out.append(d.digits + d.exponent + 1, d.count - d.exponent - 1);
      }
    } else {
      out += "0.";
      out.append(static_cast<size_t>(-d.exponent - 1), '0');
      out.append(d.digits, d.count);
    }
    return;
  }
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, d.count - 1);
  }
  out += 'E';
  AppendIntegerText(out, d.exponent);
}

std::string FloatToText(double value) {
  std::string out;
  AppendFloatText(out, value);
  return out;
}

bool TryTextToFloat(std::string_view text, double& value) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) {
    return false;
  }
  double parsed = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  value = negative ? -parsed : parsed;
  return true;
}

bool TryTextToInteger(std::string_view text, int32_t& value) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  if (base == 16) {
    // Hexadecimal texts are bit patterns: $FFFFFFFF is -1.
    if (magnitude > 0xFFFFFFFFull) return false;
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
  }
  if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return false;
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
  return true;
}

double TextToFloat(std::string_view text) {
  double value = 0;
  if (!TryTextToFloat(text, value)) throw EConvertError(Quoted(text) + " is not a valid floating point value");
  return value;
}

int32_t TextToInteger(std::string_view text) {
  int32_t value = 0;
  if (!TryTextToInteger(text, value)) throw EConvertError(Quoted(text) + " is not a valid integer value");
  return value;
}

int32_t TruncToInt32(double value) {
  if (!(value > -9.2e18 && value < 9.2e18)) RaiseInvalidFloatOp();
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value))));
}

int32_t RoundToInt32(double value) {
  if (!(value > -9.2e18 && value < 9.2e18)) RaiseInvalidFloatOp();
  return TruncToInt32(std::nearbyint(value));
}

// ---------------------------------------------------------------------------
// Date serials

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

const int64_t kSerialEpoch = DaysFromCivil(1899, 12, 30);
// Serials of 0001-01-01 and 9999-12-31.
const double kMinSerial = static_cast<double>(DaysFromCivil(1, 1, 1) - kSerialEpoch);
const double kMaxSerial = static_cast<double>(DaysFromCivil(9999, 12, 31) - kSerialEpoch) + 1.0;

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

int CurrentYear() {
  using namespace std::chrono;
  const year_month_day ymd{floor<days>(system_clock::now())};
  return static_cast<int>(ymd.year());
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, double& serial) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return false;
  }
  serial = static_cast<double>(DaysFromCivil(year, month, day) - kSerialEpoch);
  return true;
}

void DecodeDate(double serial, int& year, int& month, int& day) {
  if (!(serial >= kMinSerial && serial < kMaxSerial)) {
    year = month = day = 0;
    return;
  }
  CivilFromDays(static_cast<int64_t>(std::trunc(serial)) + kSerialEpoch, year, month, day);
}

void DecodeTime(double serial, int& hour, int& minute, int& second, int& msec) {
  hour = minute = second = msec = 0;
  if (!std::isfinite(serial)) return;
  double fraction = std::fabs(serial - std::trunc(serial));
  int64_t ms = static_cast<int64_t>(std::llround(fraction * 86400000.0));
  if (ms >= 86400000) ms = 86399999;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

double EncodeTime(int hour, int minute, int second, int msec) {
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
}

namespace {

// A small reader over the text of a date.
struct TextReader {
  std::string_view text;
  size_t pos = 0;

  void SkipBlanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  bool AtEnd() const { return pos >= text.size(); }
  // Reads up to 9 digits; false when none.
  bool Number(int& value, int& digits) {
    value = 0;
    digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 9) {
      value = value * 10 + (text[pos++] - '0');
      ++digits;
    }
    return digits > 0;
  }
  bool Char(char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    if (text.size() - pos < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(text[pos + i])) != word[i]) return false;
    }
    pos += word.size();
    return true;
  }
};

bool ReadTime(TextReader& r, double& time) {
  int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
  if (!r.Number(hour, digits) || !r.Char(':') || !r.Number(minute, digits)) return false;
  if (r.Char(':')) {
    if (!r.Number(second, digits)) return false;
    if (r.Char('.')) {
      if (!r.Number(msec, digits) || digits > 3) return false;
      while (digits++ < 3) msec *= 10;
    }
  }
  r.SkipBlanks();
  if (r.Word("AM")) {
    if (hour < 1 || hour > 12) return false;
    hour %= 12;
  } else if (r.Word("PM")) {
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + 12;
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  time = EncodeTime(hour, minute, second, msec);
  return true;
}

}  // namespace

bool TryReadDateTime(std::string_view text, std::string_view format, double& serial) {
  // The order of the parts and the separator come from the format.
  char order[3] = {0, 0, 0};
  int parts = 0;
  char separator = 0;
  for (char c : format) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u == 'D' || u == 'M' || u == 'Y') {
      if (std::memchr(order, u, parts) == nullptr && parts < 3) order[parts++] = u;
    } else if (separator == 0 && !std::isalpha(static_cast<unsigned char>(c))) {
      separator = c;
    }
  }
  if (parts != 3) {
    order[0] = 'M', order[1] = 'D', order[2] = 'Y';
  }
  if (separator == 0) separator = '/';

  TextReader r{text};
  r.SkipBlanks();
  int values[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int count = 0;
  while (count < 3) {
    if (!r.Number(values[count], digits[count])) return false;
    ++count;
    if (count < 3 && !r.Char(separator)) break;
  }
  if (count < 2) return false;
  int year = 0, month = 0, day = 0, year_digits = 4;
  if (count == 3) {
    for (int i = 0; i < 3; ++i) {
      if (order[i] == 'Y') year = values[i], year_digits = digits[i];
      if (order[i] == 'M') month = values[i];
      if (order[i] == 'D') day = values[i];
    }
  } else {
    // Two numbers are month and day in the format's order, in the current year.
    int k = 0;
    for (char part : order) {
      if (part == 'M') month = values[k++];
      if (part == 'D') day = values[k++];
    }
    year = CurrentYear();
  }
  if (year_digits <= 2) {
    int current = CurrentYear();
    year += current / 100 * 100;
    if (year > current + 49) year -= 100;
    if (year < current - 50) year += 100;
  }
  if (!TryEncodeDate(year, month, day, serial)) return false;
  r.SkipBlanks();
  if (!r.AtEnd()) {
    double time = 0;
    if (!ReadTime(r, time)) return false;
    r.SkipBlanks();
    if (!r.AtEnd()) return false;
    serial = serial >= 0 ? serial + time : serial - time;
  }
  return true;
}

double ReadDateTime(std::string_view text, std::string_view format) {
  double serial = 0;
  if (!TryReadDateTime(text, format, serial)) throw EConvertError(Quoted(text) + " is not a valid date");
  return serial;
}

// ---------------------------------------------------------------------------
// Formatters

namespace {

constexpr std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kLongMonths = {"January", "February", "March",     "April",
                                                     "May",     "June",     "July",      "August",
                                                     "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

void AppendPadded(std::string& out, int value, int width) {
  char buf[16];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  for (int n = static_cast<int>(result.ptr - buf); n < width; ++n) out += '0';
  out.append(buf, result.ptr);
}

bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[pos + i])) != word[i]) return false;
  }
  return true;
}

bool HasAmPm(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (StartsWithNoCase(pattern, i, "AM/PM") || StartsWithNoCase(pattern, i, "A/P") ||
        StartsWithNoCase(pattern, i, "AMPM")) {
      return true;
    }
  }
  return false;
}

void FormatDateTimeInto(std::string& out, std::string_view pattern, double serial, int depth) {
  int year, month, day, hour, minute, second, msec;
  DecodeDate(serial, year, month, day);
  DecodeTime(serial, hour, minute, second, msec);
  const bool twelve_hour = HasAmPm(pattern);
  bool after_hour = false;
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t run = 1;
    while (i + run < pattern.size() &&
           std::toupper(static_cast<unsigned char>(pattern[i + run])) == u && std::isalpha(static_cast<unsigned char>(c))) {
      ++run;
    }
    switch (u) {
      case '"':
      case '\'': {
        size_t close = pattern.find(c, i + 1);
        if (close == std::string_view::npos) close = pattern.size();
        out.append(pattern.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
      case 'A':
        if (StartsWithNoCase(pattern, i, "AM/PM")) {
          out += hour < 12 ? "AM" : "PM";
          i += 5;
        } else if (StartsWithNoCase(pattern, i, "A/P")) {
          out += hour < 12 ? "A" : "P";
          i += 3;
        } else if (StartsWithNoCase(pattern, i, "AMPM")) {
          out += hour < 12 ? "AM" : "PM";
          i += 4;
        } else {
          out += c;
          ++i;
        }
        continue;
      case 'C':
        if (depth == 0) {
          FormatDateTimeInto(out, "m/d/yyyy", serial, 1);
          if (hour || minute || second || msec) {
            out += ' ';
            FormatDateTimeInto(out, "h:nn:ss AMPM", serial, 1);
          }
        }
        i += run;
        continue;
      case 'D':
        if (run == 1 || run == 2) {
          AppendPadded(out, day, static_cast<int>(run));
        } else if (run == 3 || run == 4) {
          int weekday = static_cast<int>(((static_cast<int64_t>(std::trunc(serial)) % 7) + 7 + 6) % 7);
          out += run == 3 ? kShortDays[weekday] : kLongDays[weekday];
        } else if (depth == 0) {
          FormatDateTimeInto(out, run == 5 ? "m/d/yyyy" : "dddd, mmmm d, yyyy", serial, 1);
        }
        i += run;
        continue;
      case 'M':
        if (after_hour && run <= 2) {
          AppendPadded(out, minute, static_cast<int>(run));
        } else if (month >= 1 && run >= 3) {
          out += run == 3 ? kShortMonths[month - 1] : kLongMonths[month - 1];
        } else {
          AppendPadded(out, month, static_cast<int>(std::min<size_t>(run, 2)));
        }
        after_hour = false;
        i += run;
        continue;
      case 'Y':
        if (run <= 2) {
          AppendPadded(out, year % 100, 2);
        } else {
          AppendPadded(out, year, 4);
        }
        i += run;
        continue;
      case 'H': {
        int shown = hour;
        if (twelve_hour) shown = hour % 12 == 0 ? 12 : hour % 12;
        AppendPadded(out, shown, run >= 2 ? 2 : 1);
        after_hour = true;
        i += run;
        continue;
      }
      case 'N':
        AppendPadded(out, minute, run >= 2 ? 2 : 1);
        i += run;
        continue;
      case 'S':
        AppendPadded(out, second, run >= 2 ? 2 : 1);
        i += run;
        continue;
      case 'Z':
        AppendPadded(out, msec, run >= 3 ? 3 : 1);
        i += run;
        continue;
      case 'T':
        if (depth == 0) FormatDateTimeInto(out, run == 1 ? "h:nn AMPM" : "h:nn:ss AMPM", serial, 1);
        i += run;
        continue;
      default:
        out += c;
        ++i;
        continue;
    }
  }
}

// Picture sections for FormatFloat.
struct Picture {
  std::string_view text;
  int int_places = 0;       // 0 and # before the point (or before an exponent)
  int int_required = 0;     // digits before the point that always show (from the first 0)
  int frac_places = 0;      // 0 and # after the point
  int frac_required = 0;    // up to the last 0 after the point
  bool thousands = false;
  bool scientific = false;
  bool exp_plus = false;    // E+: always a sign; E-: only for negative exponents
  int exp_digits = 0;
};

std::vector<std::string_view> SplitSections(std::string_view pattern) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' && sections.size() < 2) {
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(pattern.substr(start));
  return sections;
}

Picture Analyse(std::string_view text) {
  Picture p;
  p.text = text;
  bool after_point = false;
  bool seen_zero = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (after_point) {
        ++p.frac_places;
        if (c == '0') p.frac_required = p.frac_places;
      } else {
        ++p.int_places;
        if (c == '0') seen_zero = true;
        if (seen_zero) ++p.int_required;
      }
    } else if (c == '.') {
      after_point = true;
    } else if (c == ',') {
      if (!after_point) p.thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) {
      p.scientific = true;
      p.exp_plus = text[i + 1] == '+';
      size_t j = i + 2;
      while (j < text.size() && text[j] == '0') ++j, ++p.exp_digits;
      break;
    }
  }
  return p;
}

std::string FormatPicture(const Picture& p, double value, bool sign) {
  // Digits of the integer and fraction parts.
  std::string int_digits;
  std::string frac_digits;
  int exponent = 0;
  double magnitude = std::fabs(value);
  if (p.scientific) {
    int lead = std::max(p.int_places, 1);
    int precision = lead + p.frac_places;
    if (magnitude != 0.0) {
      DecimalDigits d = SplitDigits(magnitude, std::min(std::max(precision, 1), 17));
      exponent = d.exponent - (lead - 1);
      std::string all(d.digits, d.count);
      all.resize(precision, '0');
      int_digits = all.substr(0, lead);
      frac_digits = all.substr(lead);
    } else {
      int_digits.assign(lead, '0');
      frac_digits.assign(p.frac_places, '0');
    }
  } else {
    char buf[400];
    auto result = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, p.frac_places);
    std::string_view fixed(buf, result.ptr - buf);
    size_t point = fixed.find('.');
    int_digits = std::string(fixed.substr(0, point));
    if (point != std::string_view::npos) frac_digits = std::string(fixed.substr(point + 1));
    if (int_digits == "0") int_digits.clear();
  }
  while (static_cast<int>(frac_digits.size()) > p.frac_required && !frac_digits.empty() &&
         frac_digits.back() == '0') {
    frac_digits.pop_back();
  }
  if (static_cast<int>(int_digits.size()) < p.int_required) {
    int_digits.insert(0, p.int_required - int_digits.size(), '0');
  }
  bool all_zero = int_digits.find_first_not_of('0') == std::string::npos &&
                  frac_digits.find_first_not_of('0') == std::string::npos;
  std::string out;
  if (sign && value < 0 && !all_zero) out += '-';
  // Walk the picture: the first integer place receives the surplus digits.
  int int_place = 0;
  int frac_place = 0;
  bool after_point = false;
  char quote = 0;
  const int surplus = static_cast<int>(int_digits.size()) - p.int_places;
  auto emit_int = [&](int from, int to) {
    for (int k = from; k < to; ++k) {
      out += int_digits[k];
      int remaining = static_cast<int>(int_digits.size()) - k - 1;
      if (p.thousands && remaining > 0 && remaining % 3 == 0) out += ',';
    }
  };
  for (size_t i = 0; i < p.text.size(); ++i) {
    char c = p.text[i];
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
      if (after_point) {
        if (frac_place < static_cast<int>(frac_digits.size())) out += frac_digits[frac_place];
        ++frac_place;
      } else {
        // Place k of p.int_places shows digit (k + surplus) when there is one.
        int index = int_place + surplus;
        if (int_place == 0 && surplus > 0) emit_int(0, surplus);
        if (index >= 0) emit_int(index, index + 1);
        ++int_place;
      }
    } else if (c == '.') {
      if (!after_point && !frac_digits.empty()) out += '.';
      after_point = true;
    } else if (c == ',') {
      // Placement of thousands separators is by the digits, not by the picture.
    } else if ((c == 'E' || c == 'e') && i + 1 < p.text.size() && (p.text[i + 1] == '+' || p.text[i + 1] == '-')) {
      if (p.int_places == 0 && surplus > 0 && int_place == 0) emit_int(0, surplus);
      out += c;
      if (exponent < 0) {
        out += '-';
      } else if (p.exp_plus) {
        out += '+';
      }
      AppendPadded(out, std::abs(exponent), p.exp_digits);
      i += 1 + p.exp_digits;
    } else {
      out += c;
    }
  }
  if (p.int_places == 0 && !p.scientific && int_place == 0 && surplus > 0) {
    // A picture without integer places still shows the integer part, in front.
    std::string head;
    std::swap(head, out);
    emit_int(0, surplus);
    out += head;
  }
  return out;
}

}  // namespace

std::string FormatDateTimeText(std::string_view pattern, double serial) {
  std::string out;
  if (pattern.empty()) pattern = "c";
  FormatDateTimeInto(out, pattern, serial, 0);
  return out;
}

std::string FormatFloatText(std::string_view pattern, double value) {
  if (pattern.empty() || !std::isfinite(value)) return FloatToText(value);
  std::vector<std::string_view> sections = SplitSections(pattern);
  std::string_view chosen = sections[0];
  bool sign = true;
  if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
    chosen = sections[1];
    sign = false;
  } else if (value == 0 && sections.size() >= 3 && !sections[2].empty()) {
    chosen = sections[2];
  }
  return FormatPicture(Analyse(chosen), value, sign);
}

namespace {

[[noreturn]] void RaiseBadFormat(std::string_view spec) {
  throw EConvertError("Format '" + std::string(spec) + "' invalid or incompatible with argument");
}

void AppendThousands(std::string& out, std::string_view digits) {
  for (size_t k = 0; k < digits.size(); ++k) {
    out += digits[k];
    size_t remaining = digits.size() - k - 1;
    if (remaining > 0 && remaining % 3 == 0) out += ',';
  }
}

std::string FixedText(double value, int decimals, bool thousands) {
  char buf[400];
  auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, decimals);
  std::string_view fixed(buf, result.ptr - buf);
  size_t point = fixed.find('.');
  std::string out;
  if (value < 0 && fixed.find_first_not_of("0.") != std::string_view::npos) out += '-';
  if (thousands) {
    AppendThousands(out, fixed.substr(0, point));
    if (point != std::string_view::npos) out.append(fixed.substr(point));
  } else {
    out.append(fixed);
  }
  return out;
}

std::string ScientificText(double value, int precision) {
  precision = std::clamp(precision, 1, 17);
  DecimalDigits d = SplitDigits(value, precision);
  std::string out;
  if (value < 0) out += '-';
  out += d.digits[0];
  out += '.';
  for (int k = 1; k < precision; ++k) out += k < d.count ? d.digits[k] : '0';
  out += 'E';
  out += d.exponent < 0 ? '-' : '+';
  AppendPadded(out, std::abs(value == 0 ? 0 : d.exponent), 3);
  return out;
}

}  // namespace

std::string FormatArgs(std::string_view pattern, const std::vector<FormatArg>& args) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    size_t start = i++;
    if (i < pattern.size() && pattern[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    auto read_number = [&](int& value) -> bool {
      if (i < pattern.size() && pattern[i] == '*') {
        ++i;
        if (next >= args.size() || !std::holds_alternative<int32_t>(args[next])) {
          RaiseBadFormat(pattern.substr(start, i - start));
        }
        value = std::get<int32_t>(args[next++]);
        return true;
      }
      bool any = false;
      value = 0;
      while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) {
        value = std::min(value * 10 + (pattern[i++] - '0'), 100000);
        any = true;
      }
      return any;
    };
    int number = 0;
    bool have = read_number(number);
    if (have && i < pattern.size() && pattern[i] == ':') {
      next = static_cast<size_t>(number);
      ++i;
      have = false;
    }
    bool left = false;
    if (!have && i < pattern.size() && pattern[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    if (!have) {
      read_number(width);
    } else {
      width = number;
    }
    int precision = -1;
    if (i < pattern.size() && pattern[i] == '.') {
      ++i;
      read_number(precision);
    }
    if (i >= pattern.size()) RaiseBadFormat(pattern.substr(start));
    char type = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i++])));
    std::string_view spec = pattern.substr(start, i - start);
    if (next >= args.size()) RaiseBadFormat(spec);
    const FormatArg& arg = args[next++];
    std::string piece;
    const int32_t* integer = std::get_if<int32_t>(&arg);
    const bool* boolean = std::get_if<bool>(&arg);
    const double* real = std::get_if<double>(&arg);
    const std::string* text = std::get_if<std::string>(&arg);
    switch (type) {
      case 'd':
      case 'u':
      case 'x':
      case 'p': {
        if (!integer && !boolean) RaiseBadFormat(spec);
        int64_t v = integer ? *integer : (*boolean ? 1 : 0);
        char buf[24];
        if (type == 'x' || type == 'p') {
          auto result = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(v), 16);
          piece.assign(buf, result.ptr);
          for (char& h : piece) h = static_cast<char>(std::toupper(static_cast<unsigned char>(h)));
          if (type == 'p' && piece.size() < 8) piece.insert(0, 8 - piece.size(), '0');
        } else {
          if (type == 'u') v = static_cast<uint32_t>(v);
          auto result = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
          piece.assign(buf, result.ptr);
        }
        if (precision > static_cast<int>(piece.size())) piece.insert(0, precision - piece.size(), '0');
        if (v < 0 && type != 'x' && type != 'p') piece.insert(0, 1, '-');
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        if (!real && !integer) RaiseBadFormat(spec);
        double v = real ? *real : *integer;
        if (!std::isfinite(v)) {
          piece = FloatToText(v);
        } else if (type == 'e') {
          piece = ScientificText(v, precision < 0 ? 15 : precision);
        } else if (type == 'f') {
          piece = FixedText(v, precision < 0 ? 2 : std::min(precision, 18), false);
        } else if (type == 'n') {
          piece = FixedText(v, precision < 0 ? 2 : std::min(precision, 18), true);
        } else if (type == 'm') {
          std::string amount = FixedText(std::fabs(v), precision < 0 ? 2 : std::min(precision, 18), true);
          piece = v < 0 ? "($" + amount + ")" : "$" + amount;
        } else {
          if (precision < 0 || precision > 15) {
            piece = FloatToText(v);
          } else {
            double rounded = 0;
            char buf[64];
            auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific,
                                        std::max(precision, 1) - 1);
            TryTextToFloat(std::string_view(buf, result.ptr - buf), rounded);
            piece = FloatToText(rounded);
          }
        }
        break;
      }
      case 's':
        if (text) {
          piece = *text;
        } else if (boolean) {
          piece = *boolean ? "TRUE" : "FALSE";
        } else {
          RaiseBadFormat(spec);
        }
        if (precision >= 0 && static_cast<int>(piece.size()) > precision) piece.resize(precision);
        break;
      default:
        RaiseBadFormat(spec);
    }
    if (static_cast<int>(piece.size()) < width) {
      if (left) {
        piece.append(width - piece.size(), ' ');
      } else {
        piece.insert(0, width - piece.size(), ' ');
      }
    }
    out += piece;
  }
  return out;
}

void AnsiUpperInPlace(std::string& text) {
  for (char& ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') {
      ch = static_cast<char>(c - 32);
    } else if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
      ch = static_cast<char>(c - 32);
    } else if (c == 0x9A || c == 0x9C || c == 0x9E) {
      ch = static_cast<char>(c - 16);
    } else if (c == 0xFF) {
      ch = static_cast<char>(0x9F);
    }
  }
}

void AnsiLowerInPlace(std::string& text) {
  for (char& ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') {
      ch = static_cast<char>(c + 32);
    } else if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
      ch = static_cast<char>(c + 32);
    } else if (c == 0x8A || c == 0x8C || c == 0x8E) {
      ch = static_cast<char>(c + 16);
    } else if (c == 0x9F) {
      ch = static_cast<char>(0xFF);
    }
  }
}

}  // namespace sqlengine
