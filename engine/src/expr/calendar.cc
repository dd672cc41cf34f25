/*
 * Converts between civil dates, Julian day numbers, the 8-byte YYYYMMDD form and date texts under
 * a Settings date format. JulianFromYmd is the single gate: the YYYYMMDD and text readers assemble
 * year, month and day and rely on it to reject bad dates with 0. The writers go the other way
 * through YmdFromJulian and write blanks for the empty date. LayoutOf maps each format to its part
 * order, which the text writer and reader both use, and to a separator, which only the writer
 * uses.
 */
#include "expr/calendar.h"

namespace trv::expr {

namespace {

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// REQUIRES 1 <= m <= 12. JulianFromYmd checks the month before calling.
int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Order of the day, month and year parts in the date texts of each format.
struct DateLayout {
  char order[3];  // 'D', 'M', 'Y'
  char separator;
};

DateLayout LayoutOf(DateFormat format) {
  switch (format) {
    case DateFormat::kAnsi: return {{'Y', 'M', 'D'}, '.'};
    case DateFormat::kBritish:
    case DateFormat::kFrench:
    case DateFormat::kSpanish: return {{'D', 'M', 'Y'}, '/'};
    case DateFormat::kGerman: return {{'D', 'M', 'Y'}, '.'};
    case DateFormat::kItalian: return {{'D', 'M', 'Y'}, '-'};
    case DateFormat::kAmerican:
    case DateFormat::kWindows:
    default: return {{'M', 'D', 'Y'}, '/'};
  }
}

// Writes exactly `digits` digits, with leading zeros, and drops any higher digits: 7 with 2 digits
// gives "07". The value must be non-negative, and at most 8 digits fit the buffer.
void PutDigits(std::string* out, int value, int digits) {
  char buf[8];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out->append(buf, digits);
}

}  // namespace

int32_t JulianFromYmd(int y, int m, int d) {
  // Years outside 1..9999 and impossible days such as 29 Feb 1900 give 0, the empty date.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return 0;
  // Fliegel and Van Flandern, proleptic Gregorian calendar.
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  // Example: 2000-01-01 gives a=1, yy=6799, mm=10, so 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 =
  // 2451545.
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// The inverse of the formula above, in 64 bits: 2451545 gives 2000, 1, 1. Month m counts from
// March as 0, so February falls last. m / 10 is 1 only for January and February, which moves them
// into the next year.
void YmdFromJulian(int32_t julian, int* year, int* month, int* day) {
  int64_t a = static_cast<int64_t>(julian) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  *day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  *month = static_cast<int>(m + 3 - 12 * (m / 10));
  *year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

int32_t JulianFromDtos(const char* p, size_t length) {
  // Fewer than 8 bytes gives 0, and so does any non-digit, blanks included, among the first 8.
  // Bytes after the eighth are ignored.
  if (length < 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < '0' || c > '9') return 0;
    v[i] = c - '0';
  }
  int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int m = v[4] * 10 + v[5];
  int d = v[6] * 10 + v[7];
  return JulianFromYmd(y, m, d);
}

// Zero-padded YYYYMMDD: 2451545 writes "20000101". Zero, negative days and years above 9999 give
// eight blanks.
void DtosFromJulian(int32_t julian, char* out) {
  int y, m, d;
  if (julian <= 0) {
    for (int i = 0; i < 8; ++i) out[i] = ' ';
    return;
  }
  YmdFromJulian(julian, &y, &m, &d);
  if (y < 0 || y > 9999) {
    for (int i = 0; i < 8; ++i) out[i] = ' ';
    return;
  }
  int parts[3] = {y, m, d};
  int widths[3] = {4, 2, 2};
  int pos = 0;
  for (int k = 0; k < 3; ++k) {
    int value = parts[k];
    for (int i = widths[k] - 1; i >= 0; --i) {
      out[pos + i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    pos += widths[k];
  }
}

int DayOfWeek(int32_t julian) {
  // Example: 2451545 gives (2451546 % 7) + 1 = 7, Saturday.
  if (julian <= 0) return 0;
  return static_cast<int>((julian + 1) % 7) + 1;  // JD 0 was a Monday
}

// Writes the three parts in layout order, with the separator before the second and third. The year
// has 4 digits when century is on, otherwise its last two. Example: 2451545 gives "01/01/00" in
// American without century and "01.01.2000" in German with century. The empty date gives the same
// picture with blanks in place of digits.
std::string DateToTextWith(int32_t julian, const Settings& settings) {
  DateLayout layout = LayoutOf(settings.date_format);
  std::string out;
  int y = 0, m = 0, d = 0;
  bool empty = julian <= 0;
  if (!empty) {
    YmdFromJulian(julian, &y, &m, &d);
    if (y < 1 || y > 9999) empty = true;
  }
  for (int k = 0; k < 3; ++k) {
    if (k > 0) out.push_back(layout.separator);
    char part = layout.order[k];
    int digits = part == 'Y' && settings.century ? 4 : 2;
    if (empty) {
      out.append(digits, ' ');
    } else if (part == 'Y') {
      PutDigits(&out, settings.century ? y : y % 100, digits);
    } else {
      PutDigits(&out, part == 'M' ? m : d, 2);
    }
  }
  return out;
}

int32_t TextToDateWith(std::string_view text, const Settings& settings) {
  DateLayout layout = LayoutOf(settings.date_format);
  // Three groups of digits separated by anything else, in the layout's order;
  // whatever follows the third group (a time, blanks) is ignored.
  int values[3] = {0, 0, 0};
  int digit_counts[3] = {0, 0, 0};
  int group = -1;
  bool in_digits = false;
  // A non-digit only ends the current group. A fourth group stops the scan, while a fifth digit in
  // any of the first three groups makes the whole text invalid.
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      if (!in_digits) {
        if (++group > 2) break;
        in_digits = true;
      }
      if (++digit_counts[group] > 4) return 0;
      values[group] = values[group] * 10 + (ch - '0');
    } else {
      in_digits = false;
    }
  }
  // Fewer than three groups of digits gives 0.
  if (digit_counts[0] == 0 || digit_counts[1] == 0 || digit_counts[2] == 0) return 0;
  int y = 0, m = 0, d = 0, ydigits = 0;
  for (int k = 0; k < 3; ++k) {
    switch (layout.order[k]) {
      case 'Y': y = values[k]; ydigits = digit_counts[k]; break;
      case 'M': m = values[k]; break;
      default: d = values[k]; break;
    }
  }
  // A year of one or two digits is placed in the 100 years that start at the epoch; three or four
  // digits are taken as written. An epoch outside 100..2999 falls back to 1900. Example: with
  // epoch 1950, "12/31/49" gives 1900 + 49 = 1949, which is below 1950, so 2049; "12/31/50" gives
  // 1950.
  if (ydigits <= 2) {
    int epoch = settings.epoch;
    if (epoch < 100 || epoch > 2999) epoch = 1900;
    int century = epoch / 100 * 100;
    y += century;
    if (y < epoch) y += 100;
  }
  // Month and day ranges are checked only here, so "13/01/20" gives 0.
  return JulianFromYmd(y, m, d);
}

const char* MonthName(int month) {
  static const char* const kNames[12] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : "";
}

const char* DayName(int weekday) {
  static const char* const kNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
  return weekday >= 1 && weekday <= 7 ? kNames[weekday - 1] : "";
}

}  // namespace trv::expr
