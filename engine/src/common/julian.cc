#include "common/julian.h"

namespace trv {

namespace {
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

bool ValidYmd(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  int limit = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  return day <= limit;
}

int32_t JulianFromYmd(int year, int month, int day) {
  if (!ValidYmd(year, month, day)) return 0;
  // Fliegel & Van Flandern, in integer arithmetic.
  int a = (14 - month) / 12;
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void YmdFromJulian(int32_t julian, int* year, int* month, int* day) {
  int64_t a = int64_t(julian) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  *day = int(e - (153 * m + 2) / 5 + 1);
  *month = int(m + 3 - 12 * (m / 10));
  *year = int(100 * b + d - 4800 + m / 10);
}

int32_t JulianFromDbfDate(std::string_view text) {
  if (text.size() < 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    v[i] = c - '0';
  }
  int year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int month = v[4] * 10 + v[5];
  int day = v[6] * 10 + v[7];
  return JulianFromYmd(year, month, day);
}

void DbfDateFromJulian(int32_t julian, char* out) {
  int y = 0, m = 0, d = 0;
  if (julian > 0) YmdFromJulian(julian, &y, &m, &d);
  if (julian <= 0 || y < 1 || y > 9999) {
    for (int i = 0; i < 8; ++i) out[i] = ' ';
    return;
  }
  out[0] = char('0' + y / 1000);
  out[1] = char('0' + y / 100 % 10);
  out[2] = char('0' + y / 10 % 10);
  out[3] = char('0' + y % 10);
  out[4] = char('0' + m / 10);
  out[5] = char('0' + m % 10);
  out[6] = char('0' + d / 10);
  out[7] = char('0' + d % 10);
}

int DayOfWeek(int32_t julian) {
  if (julian <= 0) return 0;
  return int((julian + 1) % 7) + 1;  // JD 0 was a Monday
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

}  // namespace trv
