#include "common/julian.h"

#include "rtl/date_time.h"

namespace trv {

bool ValidYmd(int year, int month, int day) { return rtl::IsValidDate(year, month, day); }

int32_t JulianFromYmd(int year, int month, int day) {
  if (!ValidYmd(year, month, day)) return 0;
  return static_cast<int32_t>(rtl::DaysFromCivil(year, month, day) + rtl::kJulianDayOfUnixEpoch);
}

void YmdFromJulian(int32_t julian, int* year, int* month, int* day) {
  rtl::CivilFromDays(static_cast<int64_t>(julian) - rtl::kJulianDayOfUnixEpoch, *year, *month, *day);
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
