// Calendar arithmetic and the date texts of the expression language.  Dates are
// Julian day numbers; 0 is the empty date.  DBF date fields hold "YYYYMMDD".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/settings.h"

namespace trv::expr {

// 0 when the day is not a calendar date of the years 1..9999.
int32_t JulianFromYmd(int year, int month, int day);
// REQUIRES: julian > 0.
void YmdFromJulian(int32_t julian, int* year, int* month, int* day);
// "YYYYMMDD" (8 bytes) -> day number; blanks or anything invalid give 0.
int32_t JulianFromDtos(const char* bytes, size_t length);
// Writes 8 bytes: "YYYYMMDD", or 8 blanks for the empty date.
void DtosFromJulian(int32_t julian, char* out8);
// 1 Sunday .. 7 Saturday; 0 for the empty date.
int DayOfWeek(int32_t julian);

// The DTOC text under `settings` (date format, century) and its reading back
// (CTOD): two-digit years fall into the century window that starts at the epoch.
std::string DateToTextWith(int32_t julian, const Settings& settings);
int32_t TextToDateWith(std::string_view text, const Settings& settings);

const char* MonthName(int month);    // 1..12, "" otherwise
const char* DayName(int weekday);    // 1 Sunday..7, "" otherwise

}  // namespace trv::expr
