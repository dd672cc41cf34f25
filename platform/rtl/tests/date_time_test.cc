/*
 * Checks the date and time library, where a date is a serial day count with day 0 at 1899-12-30
 * and the time of day is the fraction after it. Encoding, decoding, Julian day numbers and the raw
 * civil day count are compared with fixed tables and with std::chrono, then validation, DTOS text,
 * pattern formatting, parsing and the two-digit year window are exercised. Most tests pass an
 * explicit TFormatSettings built by UsSettings. Others use the process-wide FormatSettings(),
 * which TFormatSettingsSaver puts back when its scope ends. Expectations that depend on today's
 * year are computed at run time from CurrentYear.
 */
#include "rtl/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"

namespace rtl {
namespace {

// US settings as the main program forces them at start.
TFormatSettings UsSettings() {
  // Only these three fields are set. The separators and time formats keep the TFormatSettings
  // defaults, which expected strings such as "3/5/2024 2:07:09 PM" rely on.
  TFormatSettings fs;
  fs.ShortDateFormat = "M/d/yyyy";
  fs.LongDateFormat = "dddd, MMMM dd, yyyy";
  fs.TwoDigitYearCenturyWindow = 50;
  return fs;
}

// One row ties a calendar date to its serial, its Julian day number and its weekday. In every row
// Julian = serial + 2415019; for example 36526 + 2415019 = 2451545 for 2000-01-01.
struct CalendarCase {
  int y, m, d;
  double serial;
  int julian;
  // Weekdays run from 1 (Sunday) to 7 (Saturday), so serial 0, a Saturday, gives 7.
  int day_of_week;  // 1 Sunday
};

TEST(DateTime, EncodeDecodeAndJulianNumbers) {
  // Serial 61 for 1900-03-01 is 2 + 31 + 28, which shows that 1900 gets no February 29. The rows
  // also cover a negative serial, both ends of the range 1..9999 and 1582-10-15 under the
  // proleptic Gregorian calendar.
  const CalendarCase cases[] = {
      {1899, 12, 30, 0, 2415019, 7},      {1899, 12, 31, 1, 2415020, 1},
      {1899, 12, 29, -1, 2415018, 6},     {1900, 1, 1, 2, 2415021, 2},
      {1900, 3, 1, 61, 2415080, 5},       {2000, 1, 1, 36526, 2451545, 7},
      {2000, 2, 29, 36585, 2451604, 3},   {2024, 2, 29, 45351, 2460370, 5},
      {1, 1, 1, -693593, 1721426, 2},     {9999, 12, 31, 2958465, 5373484, 6},
      {1582, 10, 15, -115858, 2299161, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    // DateToJulian and JulianToDate must be exact inverses on whole serials, which is why plain
    // EXPECT_EQ on doubles is used.
    EXPECT_EQ(DateToJulian(c.serial), c.julian);
    EXPECT_EQ(JulianToDate(c.julian), c.serial);
    EXPECT_EQ(DayOfWeek(c.serial), c.day_of_week);
  }
}

TEST(DateTime, JulianRoundTripOverManyYears) {
  // A step of 97 samples the whole valid range, from 0001-01-01 (-693593) to 9999-12-31 (2958465).
  // ASSERT stops at the first serial that fails to round-trip.
  for (double serial = -693593; serial <= 2958465; serial += 97) {
    ASSERT_EQ(JulianToDate(DateToJulian(serial)), serial) << serial;
  }
}

TEST(DateTime, JulianZeroIsEmptyDateAndOutOfRangeRaises) {
  // Julian 0 maps to serial 0, the empty date, instead of raising. Any other number outside
  // 1721426..5373484 raises EConvertError, negative ones included.
  EXPECT_EQ(JulianToDate(0), 0.0);
  EXPECT_THROW(JulianToDate(1), EConvertError);           // before year 1
  EXPECT_THROW(JulianToDate(1721425), EConvertError);     // last day of year 0
  EXPECT_THROW(JulianToDate(5373485), EConvertError);     // 10000-01-01
  EXPECT_THROW(JulianToDate(-5), EConvertError);
}

// The one day count under the library's and the engine's dates agrees with
// std::chrono on every day of the years 1..9999 and keeps counting beyond the
// years std::chrono holds, where the engine's date arithmetic can go.
TEST(DateTime, DayCountAgreesWithChrono) {
  using namespace std::chrono;
  // Both bounds are day counts from 1970-01-01 as std::chrono's sys_days counts them, so the loop
  // checks about 3.65 million days one by one.
  const std::int64_t first = sys_days(year(1) / January / 1).time_since_epoch().count();
  const std::int64_t last = sys_days(year(9999) / December / 31).time_since_epoch().count();
  for (std::int64_t n = first; n <= last; ++n) {
    const year_month_day ymd{sys_days(days(n))};
    int y = 0, m = 0, d = 0;
    // CivilFromDays uses the same origin as sys_days, which the check DaysFromCivil(1970, 1, 1) ==
    // 0 below confirms.
    CivilFromDays(n, y, m, d);
    ASSERT_EQ(y, static_cast<int>(ymd.year())) << n;
    ASSERT_EQ(m, static_cast<int>(static_cast<unsigned>(ymd.month()))) << n;
    ASSERT_EQ(d, static_cast<int>(static_cast<unsigned>(ymd.day()))) << n;
    ASSERT_EQ(DaysFromCivil(y, m, d), n);
  }
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  // These counts lie outside std::chrono's year range. The second row is the day of Julian day
  // number 2147483647, and the third is Julian day 0, which is -4713-11-24 in astronomical year
  // numbering.
  const struct {
    std::int64_t days;
    int y, m, d;
  } kFar[] = {{DaysFromCivil(100000, 3, 1), 100000, 3, 1},
              {2147483647LL - kJulianDayOfUnixEpoch, 5874898, 6, 3},
              {-kJulianDayOfUnixEpoch, -4713, 11, 24}};
  for (const auto& c : kFar) {
    int y = 0, m = 0, d = 0;
    CivilFromDays(c.days, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(DaysFromCivil(c.y, c.m, c.d), c.days);
  }
}

TEST(DateTime, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  // A month out of range yields 0 instead of raising.
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
  // This overload takes a serial and reads the year and month from it.
  EXPECT_EQ(DaysInMonth(EncodeDate(2024, 2, 10)), 29);
  EXPECT_TRUE(IsValidDate(2024, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
  // Only years 1..9999 are valid, so years 0 and 10000 are rejected.
  EXPECT_FALSE(IsValidDate(0, 1, 1));
  EXPECT_FALSE(IsValidDate(10000, 1, 1));
  TDateTime d;
  // TryEncodeDate reports an invalid date with false, while EncodeDate raises EConvertError for
  // the same kind of input.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, d));
  EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
}

TEST(DateTime, TimesAndNegativeSerials) {
  // The time is a fraction of a day: 12 hours is 12/24 = 0.5. Hour 24 is out of range and raises.
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  int h, n, s, ms;
  DecodeTime(EncodeTime(23, 59, 58, 999), h, n, s, ms);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(n, 59);
  EXPECT_EQ(s, 58);
  EXPECT_EQ(ms, 999);
  // Before day 0 the time still counts forward from midnight.
  const TDateTime before = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  EXPECT_DOUBLE_EQ(before, -1.25);
  int y, m, d;
  DecodeDate(before, y, m, d);
  EXPECT_EQ(d, 29);
  DecodeTime(before, h, n, s, ms);
  EXPECT_EQ(h, 6);
  // Rounding to the millisecond carries into the next day.
  DecodeDate(0.9999999999, y, m, d);
  EXPECT_EQ(d, 31);
  // DateOf drops the fraction and TimeOf keeps only the fraction.
  EXPECT_EQ(DateOf(45351.75), 45351);
  EXPECT_DOUBLE_EQ(TimeOf(45351.75), 0.75);
}

TEST(DateTime, Dtos) {
  // DTOS text is always eight digits yyyymmdd, zero-padded, so year 1 is "0001". Serial 0 gives
  // 1899-12-30, not empty text.
  EXPECT_EQ(DateToDTOS(EncodeDate(2024, 2, 9)), "20240209");
  EXPECT_EQ(DateToDTOS(EncodeDate(1, 1, 1)), "00010101");
  EXPECT_EQ(DateToDTOS(0), "18991230");
  EXPECT_EQ(DTOSToDate("20240209"), EncodeDate(2024, 2, 9));
  // Surrounding spaces are trimmed before the digits are read.
  EXPECT_EQ(DTOSToDate(" 20240209 "), EncodeDate(2024, 2, 9));
  struct {
    const char* text;
  } invalid[] = {{""}, {"        "}, {"20241301"}, {"20240230"}, {"2024020"}, {"2024-2-9"},
                 {"00000000"}, {"202402O9"}, {"20240200"}};
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.text);
    TDateTime d = 123;
    EXPECT_FALSE(TryDTOSToDate(c.text, d));
    EXPECT_EQ(d, 123);
    EXPECT_EQ(DTOSToDate(c.text), 0);
  }
}

TEST(DateTime, FormatDateTimePatterns) {
  const TFormatSettings fs = UsSettings();
  // The test date is 2024-03-05 14:07:09.045, a Tuesday.
  const TDateTime dt = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
  // In the patterns, m directly after h means minutes, ddddd is the short date format and dddddd
  // the long one. c is the short date plus the long time, t and tt are the short and long time,
  // and quoted text is copied as it stands.
  struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"d/m/yy", "5/3/24"},
      {"dd/mm/yyyy", "05/03/2024"},
      {"ddd dddd", "Tue Tuesday"},
      {"mmm mmmm", "Mar March"},
      {"yyyy-mm-dd", "2024-03-05"},
      {"h:n:s", "14:7:9"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"hh:mm", "14:07"},  // m after h means minutes
      {"h:mm AMPM", "2:07 PM"},
      {"h:mm am/pm", "2:07 pm"},
      {"h:mm A/P", "2:07 P"},
      {"ddddd", "3/5/2024"},
      {"dddddd", "Tuesday, March 05, 2024"},
      {"c", "3/5/2024 2:07:09 PM"},
      {"t", "2:07 PM"},
      {"tt", "2:07:09 PM"},
      {"'day' d \"of\" mmmm", "day 5 of March"},
      {"yyyymmdd", "20240305"},
      {"M/d/yyyy", "3/5/2024"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.pattern, dt, fs), c.expected) << c.pattern;
  }
  // Hour 0 prints as 12 AM and hour 12 as 12 PM under AMPM.
  EXPECT_EQ(FormatDateTime("h AMPM", EncodeTime(0, 30, 0, 0), fs), "12 AM");
  EXPECT_EQ(FormatDateTime("h AMPM", EncodeTime(12, 30, 0, 0), fs), "12 PM");
  // When the time part is zero, c leaves out the time entirely.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5), fs), "3/5/2024");
  TFormatSettings german = fs;
  // A '/' in the pattern prints as the settings' DateSeparator, so the same pattern gives dots
  // here.
  german.DateSeparator = '.';
  german.TimeSeparator = ':';
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", dt, german), "05.03.2024");
  // Serial 0 formats as a real date, 12/30/1899, not as empty text.
  EXPECT_EQ(DateToStr(EncodeDate(1899, 12, 30), fs), "12/30/1899");
  EXPECT_EQ(TimeToStr(dt, fs), "2:07:09 PM");
  EXPECT_EQ(DateTimeToStr(dt, fs), "3/5/2024 2:07:09 PM");
}

TEST(DateTime, TwoDigitYearWindow) {
  // Window 50 in 2026: 76..99 are 1976..1999, 00..75 are 2000..2075.
  EXPECT_EQ(ExpandTwoDigitYear(75, 50, 2026), 2075);
  EXPECT_EQ(ExpandTwoDigitYear(76, 50, 2026), 1976);
  EXPECT_EQ(ExpandTwoDigitYear(0, 50, 2026), 2000);
  EXPECT_EQ(ExpandTwoDigitYear(99, 50, 2026), 1999);
  // Window from an epoch of 1980 in 2026 (46): 80..99 -> 1980.., 00..79 -> 20xx.
  EXPECT_EQ(ExpandTwoDigitYear(80, 46, 2026), 1980);
  EXPECT_EQ(ExpandTwoDigitYear(79, 46, 2026), 2079);
  // No window: the current century.
  EXPECT_EQ(ExpandTwoDigitYear(99, 0, 2026), 2099);
  EXPECT_EQ(ExpandTwoDigitYear(5, 0, 2026), 2005);
  // A value over 99 is already a full year and is returned unchanged.
  EXPECT_EQ(ExpandTwoDigitYear(1999, 50, 2026), 1999);
}

TEST(DateTime, StrToDateByShortDateFormat) {
  TFormatSettings fs = UsSettings();
  // The year expected for "24" depends on the clock, so it is derived from the same window rule
  // that parsing uses.
  const int cy = CurrentYear();
  const int century_of_window = ExpandTwoDigitYear(24, 50, cy);
  struct {
    const char* pattern;
    char separator;
    const char* text;
    int y, m, d;
  } cases[] = {
      {"M/d/yyyy", '/', "3/5/2024", 2024, 3, 5},
      {"M/d/yyyy", '/', " 12/31/1999 ", 1999, 12, 31},
      {"M/d/yyyy", '/', "2/29/2000", 2000, 2, 29},
      {"M/d/yyyy", '/', "3/5/24", century_of_window, 3, 5},
      {"dd.mm.yy", '.', "05.03.24", century_of_window, 3, 5},
      {"dd.mm.yyyy", '.', "5.3.2024", 2024, 3, 5},
      {"yyyy-mm-dd", '-', "2024-03-05", 2024, 3, 5},
      {"yy.mm.dd", '.', "24.03.05", century_of_window, 3, 5},
      {"dd/mm/yy", '/', "05/03/2024", 2024, 3, 5},
      {"M/d/yyyy", '/', "3/5", cy, 3, 5},
      {"dd-mm-yy", '-', "5-3", cy, 3, 5},
      {"M/d/yyyy", '/', "1/1/0099", 99, 1, 1},  // four digits: taken as written
  };
  // Fields are read in the order the pattern gives them. Digit counts need not match the pattern:
  // a four-digit year under yy is taken as written, and a missing year becomes the current year.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.text);
    // Format and separator are replaced together for each case.
    fs.ShortDateFormat = c.pattern;
    fs.DateSeparator = c.separator;
    TDateTime d;
    ASSERT_TRUE(TryStrToDate(c.text, d, fs));
    EXPECT_EQ(d, EncodeDate(c.y, c.m, c.d));
  }
  // The pattern's own separator is accepted even when DateSeparator differs.
  fs.ShortDateFormat = "dd.mm.yyyy";
  fs.DateSeparator = '/';
  EXPECT_EQ(StrToDate("05.03.2024", fs), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDate("05/03/2024", fs), EncodeDate(2024, 3, 5));
}

TEST(DateTime, TwoDigitYearsReadThroughTheWindow) {
  TFormatSettings fs = UsSettings();  // window 50
  const int cy = CurrentYear();
  // Gives the last two digits of a year, with a leading zero when below 10.
  auto two = [](int year) { return (year % 100 < 10 ? "0" : "") + std::to_string(year % 100); };
  // The window's first year and the year before it (which lies 99 years on).
  EXPECT_EQ(StrToDate("1/1/" + two(cy - 50), fs), EncodeDate(cy - 50, 1, 1));
  EXPECT_EQ(StrToDate("1/1/" + two(cy - 51), fs), EncodeDate(cy + 49, 1, 1));
  EXPECT_EQ(StrToDate("1/1/" + two(cy), fs), EncodeDate(cy, 1, 1));
  // Window 0: always the current century.
  fs.TwoDigitYearCenturyWindow = 0;
  // With window 0 the result is cy / 100 * 100 + yy. In 2026, yy 75 gives 2075.
  EXPECT_EQ(StrToDate("1/1/" + two(cy - 51), fs), EncodeDate(cy / 100 * 100 + (cy - 51) % 100, 1, 1));
  // A shorter window as tables set it from an epoch (|year - 1980| mod 100).
  fs.TwoDigitYearCenturyWindow = (cy - 1980) % 100;
  EXPECT_EQ(StrToDate("1/1/80", fs), EncodeDate(1980, 1, 1));
  EXPECT_EQ(StrToDate("1/1/79", fs), EncodeDate(2079, 1, 1));
  // Formatting with "yy" and reading back gives the same date inside the window.
  fs.ShortDateFormat = "M/d/yy";
  const TDateTime d = EncodeDate(1995, 7, 4);
  // The yy pattern writes only the last two digits, and 95 lies inside the window, so the text
  // reads back to the same date.
  EXPECT_EQ(DateToStr(d, fs), "7/4/95");
  EXPECT_EQ(StrToDate(DateToStr(d, fs), fs), d);
}

TEST(DateTime, StrToDateFailures) {
  const TFormatSettings fs = UsSettings();
  // The rejected inputs include empty or blank text, an invalid day, a February 29 outside a leap
  // year, extra fields, an empty field, trailing letters, month 0 and year 10000.
  for (const char* text : {"", "   ", "13/45/2000", "2/29/2023", "abc", "1/2/3/4", "1/", "1//2000",
                           "3/5/2024x", "0/1/2000", "12/31/10000"}) {
    SCOPED_TRACE(text);
    TDateTime d;
    EXPECT_FALSE(TryStrToDate(text, d, fs));
  }
  try {
    StrToDate("13/45/2000", fs);
    FAIL();
  } catch (const EConvertError& e) {
    // The message quotes the input text unchanged.
    EXPECT_EQ(e.Message(), "'13/45/2000' is not a valid date");
  }
}

TEST(DateTime, StrToTimeAndDateTime) {
  const TFormatSettings fs = UsSettings();
  struct {
    const char* text;
    int h, n, s, ms;
  } times[] = {
      {"14:07", 14, 7, 0, 0},     {"2:07 PM", 14, 7, 0, 0},  {"12:00 AM", 0, 0, 0, 0},
      {"12:30 pm", 12, 30, 0, 0}, {"9:05:03", 9, 5, 3, 0},   {"9:05:03.25", 9, 5, 3, 250},
      {"7 a", 7, 0, 0, 0},        {" 23:59:59 ", 23, 59, 59, 0},
  };
  // Seconds may be left out, AM and PM may be any case or a single letter, and ".25" is a fraction
  // of a second, 250 ms. With a 12-hour marker, only hours 1..12 are accepted.
  for (const auto& c : times) {
    SCOPED_TRACE(c.text);
    TDateTime t;
    ASSERT_TRUE(TryStrToTime(c.text, t, fs));
    EXPECT_DOUBLE_EQ(t, EncodeTime(c.h, c.n, c.s, c.ms));
  }
  for (const char* bad : {"24:00", "13:00 PM", "0:00 AM", "10:60", "10:", "x", "10:00 XM"}) {
    TDateTime t;
    EXPECT_FALSE(TryStrToTime(bad, t, fs)) << bad;
  }
  // The date and time are split at the space. A date alone or a time alone is also accepted, while
  // a bad time part fails the whole text.
  EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2024 2:07:09 PM", fs),
                   EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2024", fs), EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(StrToDateTime("10:30", fs), EncodeTime(10, 30, 0, 0));
  EXPECT_THROW(StrToDateTime("3/5/2024 25:00", fs), EConvertError);
  // A date-time text written by DateTimeToStr reads back.
  const TDateTime dt = EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 0);
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(dt, fs), fs), dt);
}

TEST(DateTime, ProcessSettingsAndSaver) {
  const TFormatSettings before = FormatSettings();
  {
    // The saver keeps a copy of the process settings and restores it when destroyed. Calls made
    // without explicit settings here read the altered FormatSettings().
    TFormatSettingsSaver saver;
    FormatSettings().ShortDateFormat = "dd.mm.yyyy";
    FormatSettings().DateSeparator = '.';
    EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5)), "05.03.2024");
    EXPECT_EQ(StrToDate("05.03.2024"), EncodeDate(2024, 3, 5));
  }
  EXPECT_EQ(FormatSettings().ShortDateFormat, before.ShortDateFormat);
  EXPECT_EQ(FormatSettings().DateSeparator, before.DateSeparator);
}

TEST(DateTime, NowAndDate) {
  const TDateTime now = Now();
  // Now reads the clock, and Date is the same day with no fractional part.
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  EXPECT_EQ(Date(), DateOf(Date()));
  EXPECT_LE(Date(), Now());
}

}  // namespace
}  // namespace rtl
