// Dates as the engine stores and computes them: Julian day numbers (the
// astronomical day count; 2451545 is 2000-01-01), proleptic Gregorian calendar,
// and the 8-byte DBF form YYYYMMDD.  0 is the empty date throughout.
#pragma once

#include <cstdint>
#include <string_view>

namespace trv {

// 0 when the day is not a calendar date of the years 1..9999.
int32_t JulianFromYmd(int year, int month, int day);
// REQUIRES: julian > 0.
void YmdFromJulian(int32_t julian, int* year, int* month, int* day);
bool ValidYmd(int year, int month, int day);

// The 8 bytes of a DBF date field (the rules of trv_record.h); 0 for blanks or
// anything that is not a valid date.
int32_t JulianFromDbfDate(std::string_view text);
// Writes 8 bytes: YYYYMMDD, or 8 blanks for 0 (and for days outside the years 1..9999).
void DbfDateFromJulian(int32_t julian, char* out);

// 1 Sunday .. 7 Saturday; 0 for the empty date.
int DayOfWeek(int32_t julian);
const char* MonthName(int month);  // 1..12, "" otherwise
const char* DayName(int weekday);  // 1 Sunday..7, "" otherwise

}  // namespace trv
