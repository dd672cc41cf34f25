/*
 * Gives the trv namespace its calendar functions by forwarding to the rtl date routines and the
 * DBF field readers and writers of trv_record.h, so storage and its callers share one
 * implementation of each conversion.
 */
#include "common/julian.h"

#include "rtl/date_time.h"
#include "trv_record.h"

namespace trv {

bool ValidYmd(int year, int month, int day) { return rtl::IsValidDate(year, month, day); }

int32_t JulianFromYmd(int year, int month, int day) { return fields::JulianOfYmd(year, month, day); }

void YmdFromJulian(int32_t julian, int* year, int* month, int* day) {
  // Shifts the day number, in 64 bits, to a count relative to rtl::kJulianDayOfUnixEpoch, because
  // CivilFromDays works on that day count rather than on Julian days.
  rtl::CivilFromDays(static_cast<int64_t>(julian) - rtl::kJulianDayOfUnixEpoch, *year, *month, *day);
}

int32_t JulianFromDbfDate(std::string_view text) { return fields::ReadDate(text); }

void DbfDateFromJulian(int32_t julian, char* out) { fields::PutDate(out, julian); }

int DayOfWeek(int32_t julian) {
  if (julian <= 0) return 0;
  // Example: 2451545 (2000-01-01) gives (2451546 % 7) + 1 = 7, Saturday.
  return int((julian + 1) % 7) + 1;  // JD 0 was a Monday
}

const char* MonthName(int month) {
  static const char* const kNames[12] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};
  // Any out-of-range index gives an empty string rather than a null pointer, so callers can append
  // the result directly.
  return month >= 1 && month <= 12 ? kNames[month - 1] : "";
}

const char* DayName(int weekday) {
  static const char* const kNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
  return weekday >= 1 && weekday <= 7 ? kNames[weekday - 1] : "";
}

}  // namespace trv
