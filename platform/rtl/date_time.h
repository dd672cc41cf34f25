// Date and time serials.  A TDateTime counts days since 1899-12-30 (day 0);
// its fraction is the time of day (0.5 = 12:00).  Dates before day 0 are
// negative, with the time still counted forward from midnight: -1.25 is
// 1899-12-29 06:00.  Years 1..9999 of the proleptic Gregorian calendar.
//
// Text conversion follows the process-wide format settings (or the settings
// passed in) and never the C library's locale.
#ifndef TABULIX_RTL_DATE_TIME_H_
#define TABULIX_RTL_DATE_TIME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/format_settings.h"

namespace rtl {

using TDateTime = double;

// Day number of 1899-12-30 in the Julian Day Number count (2000-01-01 is
// 2451545).
inline constexpr std::int32_t kJulianDayOfDateZero = 2415019;

// --- Calendar --------------------------------------------------------------

bool IsLeapYear(int year);
// Days of the month (28..31); 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
// Days of the month that holds the date.
int DaysInMonth(TDateTime date);
// True when year 1..9999, month 1..12 and day 1..DaysInMonth.
bool IsValidDate(int year, int month, int day);
// Days since 1970-01-01 of a day of the proleptic Gregorian calendar, and the
// day of such a count.  Exact for every count whose year fits an int: the
// engine's date arithmetic reaches years beyond the -32767..32767 that
// std::chrono::year holds; inside that range they agree with
// std::chrono::sys_days.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
void CivilFromDays(std::int64_t days, int& year, int& month, int& day);
// Julian Day Number of 1970-01-01.
inline constexpr std::int32_t kJulianDayOfUnixEpoch = 2440588;
bool IsValidTime(int hour, int min, int sec, int msec);

// Date serial of a calendar day (whole number).  TryEncodeDate returns false
// for an invalid date; EncodeDate raises EConvertError
// "Invalid argument to date encode".
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
TDateTime EncodeDate(int year, int month, int day);
// Time fraction of hour 0..23, min 0..59, sec 0..59, msec 0..999.
// EncodeTime raises EConvertError "Invalid argument to time encode".
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// Date plus time, respecting the sign convention of dates before day 0.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Calendar day of a serial.  The serial is first rounded to the nearest
// millisecond, so 0.9999999999 is the next day at 00:00:00.000.  A serial
// outside years 1..9999 gives 0 for all three.
void DecodeDate(TDateTime date, int& year, int& month, int& day);
void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec);
// Day of the week: 1 Sunday .. 7 Saturday.
int DayOfWeek(TDateTime date);
// The date part (whole days) and the time part (fraction, 0 <= t < 1).
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

// Today at 00:00 and the current local date and time.
TDateTime Date();
TDateTime Now();

// --- Julian day numbers and YYYYMMDD texts ---------------------------------

// Julian Day Number of the date part.
std::int32_t DateToJulian(TDateTime date);
// Date serial of a Julian Day Number; 0 gives the date 0 (the empty date of
// the table engine).  A number outside years 1..9999 raises EConvertError
// "Invalid Date value".
TDateTime JulianToDate(std::int32_t julian);

// "YYYYMMDD" of the date part (the DTOS form of the xBase language).
std::string DateToDTOS(TDateTime date);
// Reads "YYYYMMDD" (8 digits, blanks around allowed).  TryDTOSToDate returns
// false for an empty or blank text and for anything that is not a valid date.
// DTOSToDate returns 0 in all those cases (the engine's empty date), so an
// empty DBF date field reads as 0.
bool TryDTOSToDate(std::string_view text, TDateTime& date);
TDateTime DTOSToDate(std::string_view text);

// --- Formatting ------------------------------------------------------------

// Formats a date/time by a pattern.  Letters are not case-sensitive:
//   d dd            day without/with leading zero
//   ddd dddd        short/long day name
//   ddddd dddddd    ShortDateFormat / LongDateFormat
//   m mm mmm mmmm   month number without/with leading zero, short/long name;
//                   m/mm right after h/hh means minutes
//   yy yyyy         two/four-digit year (y and yy give two digits)
//   h hh            hour (12-hour when the pattern has am/pm, a/p or ampm)
//   n nn  s ss      minutes, seconds
//   z zzz           milliseconds
//   t tt            ShortTimeFormat / LongTimeFormat
//   c               ShortDateFormat, then LongTimeFormat unless the time is 0
//   am/pm a/p       the letters in the case given; ampm: TimeAMString/PMString
//   /  :            DateSeparator, TimeSeparator
//   "xx" 'xx'       literal text; any other character stands for itself
std::string FormatDateTime(std::string_view pattern, TDateTime dt);
std::string FormatDateTime(std::string_view pattern, TDateTime dt, const TFormatSettings& fs);

std::string DateToStr(TDateTime date);  // ShortDateFormat
std::string DateToStr(TDateTime date, const TFormatSettings& fs);
std::string TimeToStr(TDateTime time);  // LongTimeFormat
std::string TimeToStr(TDateTime time, const TFormatSettings& fs);
std::string DateTimeToStr(TDateTime dt);  // "c"
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs);

// --- Parsing ---------------------------------------------------------------

// Reads a date by the order of day, month and year in ShortDateFormat
// ("M/d/yyyy" -> month, day, year; "dd.mm.yy" -> day, month, year;
// "yyyy-mm-dd" -> year, month, day).  Parts are separated by DateSeparator or
// by the separator written in the pattern; blanks around the text are
// allowed.  Two parts mean day and month of the current year.  A year of one
// or two digits goes through the two-digit-year window.  StrToDate raises
// EConvertError "'<text>' is not a valid date".
bool TryStrToDate(std::string_view text, TDateTime& date);
bool TryStrToDate(std::string_view text, TDateTime& date, const TFormatSettings& fs);
TDateTime StrToDate(std::string_view text);
TDateTime StrToDate(std::string_view text, const TFormatSettings& fs);
// Same with an explicit short date pattern instead of ShortDateFormat.
bool TryStrToDateByPattern(std::string_view text, std::string_view pattern, TDateTime& date,
                           const TFormatSettings& fs);

// Reads "h[:n[:s[.z]]]" with an optional AM/PM marker (TimeAMString,
// TimePMString, "AM", "PM", "A", "P", any case).  StrToTime raises
// EConvertError "'<text>' is not a valid time".
bool TryStrToTime(std::string_view text, TDateTime& time);
bool TryStrToTime(std::string_view text, TDateTime& time, const TFormatSettings& fs);
TDateTime StrToTime(std::string_view text);

// A date, optionally followed by a time; or a time alone (date 0).
// StrToDateTime raises EConvertError "'<text>' is not a valid date and time".
bool TryStrToDateTime(std::string_view text, TDateTime& dt);
bool TryStrToDateTime(std::string_view text, TDateTime& dt, const TFormatSettings& fs);
TDateTime StrToDateTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& fs);

// The full year of a two-digit year under the window (see TFormatSettings);
// `current_year` is normally this year.  Years above 99 pass unchanged.
int ExpandTwoDigitYear(int year, int window, int current_year);
// The current local year.
int CurrentYear();

}  // namespace rtl

#endif  // TABULIX_RTL_DATE_TIME_H_
