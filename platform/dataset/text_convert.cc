#include "dataset/text_convert.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"

namespace db {
namespace {

std::string Trimmed(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return text.substr(b, e - b);
}

// Replaces the "." of a text written by to_chars with the process separator.
std::string Localised(std::string text) {
  char sep = rtl::FormatSettings().DecimalSeparator;
  if (sep != '.') {
    for (char& c : text) {
      if (c == '.') c = sep;
    }
  }
  return text;
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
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

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

int CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts.tm_year + 1900;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string TwoDigits(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string RoundedDigits(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  // The shortest decimal text that reads back as the value, rounded half away
  // from zero as a decimal: 2.005 with two decimals gives 2.01, 0.5 with none 1.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  if (res.ec != std::errc()) return "0";
  std::string text(buf, res.ptr);
  size_t point = text.find('.');
  std::string whole = point == std::string::npos ? text : text.substr(0, point);
  std::string frac = point == std::string::npos ? "" : text.substr(point + 1);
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
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
  std::string text(buf, res.ptr);
  // to_chars writes "1e+20" / "1.5e-07"; the framework writes "1E20" / "1.5E-7".
  size_t e = text.find('e');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    size_t digits = exponent.find_first_not_of("+-0");
    exponent = digits == std::string::npos ? "0" : exponent.substr(digits);
    text = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  return Localised(text);
}

std::string FloatToFixed(double value, int decimals) {
  if (!std::isfinite(value)) return FloatToText(value);
  std::string text = RoundedDigits(value, decimals);
  if (value < 0 && text.find_first_not_of("0.") != std::string::npos) text.insert(0, "-");
  return Localised(text);
}

std::string FormatFloatPicture(const std::string& picture, double value) {
  std::string section = picture.substr(0, picture.find(';'));
  if (section.empty()) return FloatToText(value);
  size_t point = section.find('.');
  std::string int_part = section.substr(0, point);
  std::string frac_part = point == std::string::npos ? "" : section.substr(point + 1);
  int min_int = 0, min_frac = 0, max_frac = 0;
  bool grouping = int_part.find(',') != std::string::npos;
  for (char c : int_part) min_int += c == '0';
  for (char c : frac_part) {
    if (c == '0') ++min_frac, ++max_frac;
    else if (c == '#') ++max_frac;
  }
  if (!std::isfinite(value)) return FloatToText(value);
  std::string digits = RoundedDigits(value, max_frac);
  std::string whole = digits.substr(0, digits.find('.'));
  std::string frac = max_frac > 0 ? digits.substr(digits.find('.') + 1) : "";
  while (static_cast<int>(frac.size()) > min_frac && frac.back() == '0') frac.pop_back();
  while (static_cast<int>(whole.size()) > min_int && !whole.empty() && whole[0] == '0') whole.erase(0, 1);
  while (static_cast<int>(whole.size()) < min_int) whole.insert(0, "0");
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  if (grouping && fs.ThousandSeparator != '\0') {
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) {
      whole.insert(static_cast<size_t>(i), 1, fs.ThousandSeparator);
    }
  }
  std::string text = whole;
  if (!frac.empty()) text += fs.DecimalSeparator + frac;
  bool is_zero = text.find_first_not_of("0.,") == std::string::npos;
  if (value < 0 && !is_zero) text.insert(0, "-");
  return text;
}

bool TryTextToFloat(const std::string& text, double& value) {
  std::string t = Trimmed(text);
  char sep = rtl::FormatSettings().DecimalSeparator;
  for (char& c : t) {
    if (c == sep) c = '.';
    else if (c == '.' && sep != '.') return false;
  }
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty() || t[0] == '+') return false;
  double v = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return false;
  value = v;
  return true;
}

double TextToFloat(const std::string& text) {
  double v = 0;
  if (!TryTextToFloat(text, v)) throw rtl::EConvertError("'" + text + "' is not a valid floating point value");
  return v;
}

bool TryTextToInteger(const std::string& text, int64_t& value) {
  std::string t = Trimmed(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty() || t[0] == '+') return false;
  int64_t v = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return false;
  value = v;
  return true;
}

int64_t TextToInteger(const std::string& text) {
  int64_t v = 0;
  if (!TryTextToInteger(text, v)) throw rtl::EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

bool TryEncodeDate(int year, int month, int day, double& serial) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return false;
  }
  serial = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                               kSerialEpoch);
  return true;
}

double EncodeDate(int year, int month, int day) {
  double serial = 0;
  if (!TryEncodeDate(year, month, day, serial)) throw rtl::EConvertError("Invalid argument to date encode");
  return serial;
}

void DecodeDate(double serial, int& year, int& month, int& day) {
  CivilFromDays(static_cast<int64_t>(std::floor(serial)) + kSerialEpoch, year, month, day);
}

std::string DateToText(double serial) {
  int y, m, d;
  DecodeDate(serial, y, m, d);
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  const std::string& pattern = fs.ShortDateFormat;
  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    char c = static_cast<char>(pattern[i] | 0x20);
    size_t run = 1;
    while (i + run < pattern.size() && static_cast<char>(pattern[i + run] | 0x20) == c && (c == 'd' || c == 'm' || c == 'y')) ++run;
    if (c == 'd') {
      out += run >= 2 ? TwoDigits(d) : std::to_string(d);
    } else if (c == 'm') {
      if (run >= 4) out += fs.LongMonthNames[static_cast<size_t>(m - 1)];
      else if (run == 3) out += fs.ShortMonthNames[static_cast<size_t>(m - 1)];
      else out += run == 2 ? TwoDigits(m) : std::to_string(m);
    } else if (c == 'y') {
      if (run <= 2) {
        out += TwoDigits(y % 100);
      } else {
        std::string ys = std::to_string(y);
        while (ys.size() < 4) ys.insert(0, "0");
        out += ys;
      }
    } else if (pattern[i] == '/') {
      out += fs.DateSeparator;
    } else {
      out += pattern[i];
    }
    i += run;
  }
  return out;
}

std::string DateTimeToText(double serial) {
  std::string text = DateToText(serial);
  double frac = serial - std::floor(serial);
  if (frac > 0) {
    int64_t secs = std::llround(frac * 86400.0);
    text += " " + std::to_string(secs / 3600) + rtl::FormatSettings().TimeSeparator + TwoDigits(static_cast<int>(secs / 60 % 60)) +
            rtl::FormatSettings().TimeSeparator + TwoDigits(static_cast<int>(secs % 60));
  }
  return text;
}

bool TryTextToDate(const std::string& text, double& serial) {
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  std::string order;
  for (char c : Lower(fs.ShortDateFormat)) {
    if ((c == 'd' || c == 'm' || c == 'y') && order.find(c) == std::string::npos) order += c;
  }
  if (order.size() != 3) order = "mdy";
  std::vector<std::string> parts;
  std::string current;
  for (char c : Trimmed(text)) {
    if (c == fs.DateSeparator) {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  if (parts.size() != 2 && parts.size() != 3) return false;
  int values[3] = {0, 0, 0};
  int year_digits = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string p = Trimmed(parts[i]);
    if (p.empty() || p.size() > 4 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    values[i] = std::stoi(p);
    if (order[i] == 'y') year_digits = static_cast<int>(p.size());
  }
  int year = CurrentYear(), month = 0, day = 0;
  bool year_given = parts.size() == 3;
  size_t vi = 0;
  for (char c : order) {
    if (c == 'y' && !year_given) continue;
    int v = values[vi++];
    if (c == 'd') day = v;
    else if (c == 'm') month = v;
    else year = v;
  }
  if (year_given && year_digits <= 2) {
    int window = fs.TwoDigitYearCenturyWindow;
    int now = CurrentYear();
    if (window > 0) {
      int threshold = now - window;
      year += threshold / 100 * 100;
      if (year < threshold) year += 100;
    } else {
      year += now / 100 * 100;
    }
  }
  return TryEncodeDate(year, month, day, serial);
}

double TextToDate(const std::string& text) {
  double serial = 0;
  if (!TryTextToDate(text, serial)) throw rtl::EConvertError("'" + text + "' is not a valid date");
  return serial;
}

double TextToDateTime(const std::string& text) {
  std::string t = Trimmed(text);
  size_t blank = t.find(' ');
  if (blank == std::string::npos) return TextToDate(t);
  double date = TextToDate(t.substr(0, blank));
  std::string time = Trimmed(t.substr(blank + 1));
  int parts[3] = {0, 0, 0};
  int n = 0;
  std::string cur;
  for (char c : time + rtl::FormatSettings().TimeSeparator) {
    if (c == rtl::FormatSettings().TimeSeparator) {
      if (n >= 3 || cur.empty() || cur.find_first_not_of("0123456789") != std::string::npos) {
        throw rtl::EConvertError("'" + text + "' is not a valid date and time");
      }
      parts[n++] = std::stoi(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (n < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) {
    throw rtl::EConvertError("'" + text + "' is not a valid date and time");
  }
  return date + (parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
}

}  // namespace db
