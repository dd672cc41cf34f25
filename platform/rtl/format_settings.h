// Process-wide format settings: how numbers, money, dates and times are shown
// and parsed everywhere in the process.  One instance exists per process
// (FormatSettings()); the conversion routines of the runtime read it unless a
// TFormatSettings is passed to them explicitly.
//
// Nothing here depends on the C library's locale: LC_NUMERIC stays "C" and the
// values below are the only source of separators and names.
#ifndef TABULIX_RTL_FORMAT_SETTINGS_H_
#define TABULIX_RTL_FORMAT_SETTINGS_H_

#include <array>
#include <cstdint>
#include <string>

namespace rtl {

struct TFormatSettings {
  // Money: CurrencyString placed by CurrencyFormat (0 "$1", 1 "1$", 2 "$ 1",
  // 3 "1 $") and NegCurrFormat (0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-",
  // 4 "(1$)", 5 "-1$", 6 "1-$", 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-",
  // 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)", 15 "(1 $)").
  std::string CurrencyString = "$";
  std::uint8_t CurrencyFormat = 0;
  std::uint8_t NegCurrFormat = 0;
  std::uint8_t CurrencyDecimals = 2;

  // Numbers.  A ThousandSeparator of '\0' means "none".
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  char ListSeparator = ',';

  // Dates.  In date patterns "/" stands for DateSeparator.  Pattern letters
  // are not case-sensitive ("M/d/yyyy" equals "m/d/yyyy").
  char DateSeparator = '/';
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";

  // Times.  In time patterns ":" stands for TimeSeparator; "ampm" for
  // TimeAMString / TimePMString.
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";

  // Names used by "mmm", "mmmm", "ddd" and "dddd"; index 0 is January and
  // Sunday respectively.
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

  // Two-digit years read from text fall into the hundred years that begin
  // TwoDigitYearCenturyWindow years before the current year (50 in 2026:
  // 1976..2075).  0 means no window: the year goes into the current century.
  int TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings.  At start they hold the defaults above (US
// formats, which is also what the main program forces at start-up).
// Single-threaded use, like everything that touches them.
TFormatSettings& FormatSettings();

// Settings that never change: "." decimal separator, "," thousand separator,
// "/" date separator, "mm/dd/yyyy", 24-hour "hh:nn:ss" times, no window.
// For texts that other programs or files read back (SQL, expressions, exports).
const TFormatSettings& InvariantFormatSettings();

// Saves the process-wide settings on construction and puts them back on
// destruction, also when an exception leaves the scope:
//
//   rtl::TFormatSettingsSaver saver;
//   rtl::FormatSettings().DecimalSeparator = '.';
//   rtl::FormatSettings().ThousandSeparator = ',';
//   ... run the statement ...
class TFormatSettingsSaver {
 public:
  TFormatSettingsSaver();
  ~TFormatSettingsSaver();
  TFormatSettingsSaver(const TFormatSettingsSaver&) = delete;
  TFormatSettingsSaver& operator=(const TFormatSettingsSaver&) = delete;

 private:
  TFormatSettings saved_;
};

}  // namespace rtl

#endif  // TABULIX_RTL_FORMAT_SETTINGS_H_
