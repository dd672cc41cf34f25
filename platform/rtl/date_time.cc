/*
 * Converts between calendar dates and times and TDateTime serials, a day count from 1899-12-30
 * whose fraction is the time of day, and formats and parses those serials as text. Every decoding
 * path goes through ToStamp, which rounds a serial to the millisecond and splits it into signed
 * days and a forward millisecond count. The civil calendar is reached through DaysFromCivil and
 * CivilFromDays, which count days from 1970-01-01, shifted by kDay0. Formatting decodes a serial
 * into Parts once, then AppendFormatted walks the pattern letter by letter. Parsing runs a Scanner
 * over the text, taking the day, month and year order from ShortDateFormat. Try functions return
 * false and leave their output untouched, while the others throw EConvertError.
 */
#include "rtl/date_time.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "rtl/exceptions.h"

namespace rtl {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Serials of 0001-01-01 and 9999-12-31.
constexpr std::int64_t kMinSerial = -693593;
constexpr std::int64_t kMaxSerial = 2958465;

}  // namespace

// Days from 1970-01-01 to a proleptic Gregorian date, worked in 400-year eras of 146097 days so
// that negative years divide correctly; m must be 1..12.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Counts the year from March, so that February 29 falls on the last day of a shifted year and
  // needs no special case.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the shifted year, with March 1 as 0: for m=1 and d=1, (153*10+2)/5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The offset 719468 puts day 0 at 1970-01-01; 2000-03-01 gives era 5, doe 0, and 730485-719468 =
  // 11017.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: z counts days from 1970-01-01, so z=0 gives 1970-01-01.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The three correction terms remove the leap days of the era, so that doe/365 cannot overshoot
  // on the last day of a 4-, 100- or 400-year cycle.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Moves January and February back into the civil year that the March-based count placed them
  // after.
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

namespace {

// Day number of 1899-12-30, which is -25569, so a serial is (days since 1970) - kDay0.
const std::int64_t kDay0 = DaysFromCivil(1899, 12, 30);

// A serial split into whole days (signed) and milliseconds of the day,
// after rounding to the nearest millisecond.
struct Stamp {
  std::int64_t days = 0;
  std::int64_t ms = 0;
  bool valid = false;
};

// An invalid Stamp from a non-finite or far-off value keeps days and ms at 0, so callers that skip
// the valid check still read 1899-12-30 at midnight.
Stamp ToStamp(TDateTime dt) {
  Stamp s;
  // The two-day slack only bounds the millisecond product. The exact calendar limits are checked
  // on the day count below.
  if (!std::isfinite(dt) || std::fabs(dt) > static_cast<double>(kMaxSerial + 2) ||
      dt < static_cast<double>(kMinSerial - 2)) {
    return s;
  }
  // Rounds the magnitude, so -1.25 gives 1 day and 21600000 ms (06:00) and then day -1. Also,
  // 0.9999999999 rounds up to a full day and carries into day 1 with ms 0.
  const auto total = static_cast<std::int64_t>(std::llround(std::fabs(dt) * kMsPerDay));
  s.days = total / kMsPerDay;
  s.ms = total % kMsPerDay;
  // Only the day count takes the sign; the time of day always counts forward from midnight, even
  // before day 0.
  if (dt < 0) s.days = -s.days;
  s.valid = s.days >= kMinSerial && s.days <= kMaxSerial;
  return s;
}

int TwoDigits(int v) { return v % 100; }

// Pads the digits, not the sign, and never truncates. So -5 at width 2 gives "-05", and 2024 at
// width 2 stays "2024".
void AppendPadded(std::string& out, long long v, int width) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (v < 0) out += '-';
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Folds only ASCII letters, and an empty word never matches.
bool StartsWithNoCase(std::string_view s, std::size_t i, std::string_view word) {
  if (word.empty() || i + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (Lower(s[i + k]) != Lower(word[k])) return false;
  }
  return true;
}

// True when the pattern asks for a 12-hour clock (am/pm, a/p or ampm
// outside quotes).
bool HasAmPm(std::string_view p) {
  // Letters inside "..." or '...' are literal text, so a quoted "am/pm" does not switch the clock.
  char quote = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (quote) {
      if (p[i] == quote) quote = 0;
    } else if (p[i] == '"' || p[i] == '\'') {
      quote = p[i];
    } else if (StartsWithNoCase(p, i, "am/pm") || StartsWithNoCase(p, i, "a/p") ||
               StartsWithNoCase(p, i, "ampm")) {
      return true;
    }
  }
  return false;
}

struct Parts {
  int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0, dow = 0;
  bool has_time = false;
};

void AppendFormatted(std::string& out, std::string_view p, const Parts& t,
                     const TFormatSettings& fs, int depth) {
  if (depth > 3) return;  // settings that name themselves must not recurse forever
  // Decided once for the whole pattern, so an am/pm anywhere makes every h token twelve-hour.
  const bool twelve = HasAmPm(p);
  char last_letter = 0;
  std::size_t i = 0;
  // Consumes the run of the same letter in either case and returns its length, which picks the
  // token's width.
  auto run = [&](char letter) {
    std::size_t n = 0;
    while (i + n < p.size() && Lower(p[i + n]) == letter) ++n;
    i += n;
    return static_cast<int>(n);
  };
  while (i < p.size()) {
    const char c = p[i];
    char token = Lower(c);
    // "m" right after an hour token, even with separators between them, means minutes. "h:mm"
    // gives minutes, but "d/mm" gives the month.
    if (token == 'm' && last_letter == 'h') token = 'n';
    // Only letters update last_letter, so the ':' in "hh:mm" keeps the hour as the preceding
    // letter.
    if (token >= 'a' && token <= 'z') last_letter = token;
    switch (token) {
      case '"':
      case '\'': {
        // Copies the quoted text without its quotes; an unclosed quote takes the rest of the
        // pattern literally.
        const std::size_t close = p.find(c, i + 1);
        const std::size_t end = close == std::string_view::npos ? p.size() : close;
        out.append(p.substr(i + 1, end - i - 1));
        i = close == std::string_view::npos ? p.size() : close + 1;
        break;
      }
      // The time is appended only when the serial has a non-zero time of day, so an exact midnight
      // prints as a date alone.
      case 'c':
        ++i;
        AppendFormatted(out, fs.ShortDateFormat, t, fs, depth + 1);
        if (t.has_time) {
          out += ' ';
          AppendFormatted(out, fs.LongTimeFormat, t, fs, depth + 1);
        }
        break;
      // d and dd give the day number, ddd and dddd the short and long day names, ddddd the short
      // date format and six or more the long date format.
      case 'd': {
        const int n = run('d');
        if (n <= 2) {
          AppendPadded(out, t.day, n);
        } else if (n == 3) {
          // dow runs from 1 for Sunday to 7 for Saturday, as DayOfWeek returns it.
          out += fs.ShortDayNames[t.dow - 1];
        } else if (n == 4) {
          out += fs.LongDayNames[t.dow - 1];
        } else {
          AppendFormatted(out, n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, t, fs, depth + 1);
        }
        break;
      }
      case 'm': {
        const int n = run('m');
        if (n <= 2) {
          AppendPadded(out, t.month, n);
        } else if (n == 3) {
          out += fs.ShortMonthNames[t.month - 1];
        } else {
          out += fs.LongMonthNames[t.month - 1];
        }
        break;
      }
      // y or yy give the year modulo 100 in two digits; three or more give at least four digits.
      case 'y': {
        const int n = run('y');
        if (n <= 2) {
          AppendPadded(out, TwoDigits(t.year), 2);
        } else {
          AppendPadded(out, t.year, 4);
        }
        break;
      }
      case 'h': {
        const int n = run('h');
        int h = t.hour;
        // 0 becomes 12 and 13 becomes 1, as on a twelve-hour clock.
        if (twelve) {
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendPadded(out, h, n >= 2 ? 2 : 1);
        break;
      }
      case 'n': {
        // "m" after an hour reads as minutes; consume its own letter run.
        const int n = Lower(c) == 'm' ? run('m') : run('n');
        AppendPadded(out, t.min, n >= 2 ? 2 : 1);
        break;
      }
      case 's':
        AppendPadded(out, t.sec, run('s') >= 2 ? 2 : 1);
        break;
      case 'z':
        // z gives the milliseconds unpadded; zz or more pad them to three digits.
        AppendPadded(out, t.msec, run('z') >= 2 ? 3 : 1);
        break;
      case 't':
        AppendFormatted(out, run('t') == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, t, fs,
                        depth + 1);
        break;
      case 'a':
        if (StartsWithNoCase(p, i, "am/pm")) {
          // Copies the pattern's own "am" or "pm" letters, keeping their case: pattern "AM/PM" at
          // 15:00 gives "PM".
          out.append(p.substr(t.hour < 12 ? i : i + 3, 2));
          i += 5;
        } else if (StartsWithNoCase(p, i, "a/p")) {
          out += p[t.hour < 12 ? i : i + 2];
          i += 3;
        } else if (StartsWithNoCase(p, i, "ampm")) {
          out += t.hour < 12 ? fs.TimeAMString : fs.TimePMString;
          i += 4;
        } else {
          out += c;
          ++i;
        }
        break;
      case '/':
        out += fs.DateSeparator;
        ++i;
        break;
      case ':':
        out += fs.TimeSeparator;
        ++i;
        break;
      default:
        out += c;
        ++i;
        break;
    }
  }
}

// --- Parsing -------------------------------------------------------------

class Scanner {
 public:
  // Every reader skips blanks first, so "5 / 3" parses like "5/3". A failed read may still advance
  // the position.
  explicit Scanner(std::string_view s) : s_(s) {}
  // Any byte up to the space character, control codes included, counts as a blank.
  void SkipBlanks() {
    while (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) <= ' ') ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= s_.size();
  }
  // Reads up to `max_digits` decimal digits; `digits` receives how many.
  bool Number(int& value, int& digits, int max_digits = 4) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && digits < max_digits) {
      value = value * 10 + (s_[pos_++] - '0');
      ++digits;
    }
    // Fails when more digits follow the limit instead of splitting the run: "12345" with a limit
    // of 4 is rejected.
    return digits > 0 && !(pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9');
  }
  bool Char(char a, char b = '\0') {
    SkipBlanks();
    // b of '\0' means only a is accepted.
    if (pos_ < s_.size() && (s_[pos_] == a || (b != '\0' && s_[pos_] == b))) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    SkipBlanks();
    if (!StartsWithNoCase(s_, pos_, w)) return false;
    pos_ += w.size();
    return true;
  }
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t p) { pos_ = p; }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

enum class DateOrder { kMDY, kDMY, kYMD };

// Order of day, month and year and the separator written in a pattern.
void AnalyseDatePattern(std::string_view p, DateOrder& order, char& separator) {
  // With no date letter in the pattern, month-day-year is assumed.
  order = DateOrder::kMDY;
  separator = '\0';
  bool found = false;
  char quote = 0;
  for (char c : p) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    const char l = Lower(c);
    // Only the first of d, m and y outside quotes sets the order: "yyyy-mm-dd" gives year first
    // and "dd.mm.yy" gives day first.
    if (!found && (l == 'd' || l == 'm' || l == 'y')) {
      order = l == 'd' ? DateOrder::kDMY : (l == 'm' ? DateOrder::kMDY : DateOrder::kYMD);
      found = true;
    } else if (found && separator == '\0' && !(l >= 'a' && l <= 'z') && c != ' ') {
      separator = c;
    }
  }
}

bool ScanDate(Scanner& sc, std::string_view pattern, const TFormatSettings& fs, TDateTime& date) {
  DateOrder order;
  char sep;
  AnalyseDatePattern(pattern, order, sep);
  // A '/' in a pattern stands for the settings' separator, so both the settings' separator and the
  // pattern's own separator are accepted.
  if (sep == '/' || sep == '\0') sep = fs.DateSeparator;
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Char(fs.DateSeparator, sep) || !sc.Number(n2, l2)) return false;
  const bool three = sc.Char(fs.DateSeparator, sep);
  if (three && !sc.Number(n3, l3)) return false;
  int y, m, d, ylen;
  // Two numbers take the current year. A year-first pattern then reads them as month and day.
  if (!three) {
    y = CurrentYear();
    ylen = 4;
    if (order == DateOrder::kDMY) {
      d = n1, m = n2;
    } else {
      m = n1, d = n2;
    }
  } else if (order == DateOrder::kMDY) {
    m = n1, d = n2, y = n3, ylen = l3;
  } else if (order == DateOrder::kDMY) {
    d = n1, m = n2, y = n3, ylen = l3;
  } else {
    y = n1, ylen = l1, m = n2, d = n3;
  }
  // Only a year written with one or two digits is widened; "0123" stays the year 123.
  if (ylen <= 2) y = ExpandTwoDigitYear(y, fs.TwoDigitYearCenturyWindow, CurrentYear());
  return TryEncodeDate(y, m, d, date);
}

// Reads hour, then optional minutes, seconds and fraction, each introduced by its separator, and
// then an optional AM or PM marker.
bool ScanTime(Scanner& sc, const TFormatSettings& fs, TDateTime& time) {
  int h, n = 0, s = 0, ms = 0, len;
  if (!sc.Number(h, len, 2)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(n, len, 2)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(s, len, 2)) return false;
      if (sc.Char(fs.DecimalSeparator, '.')) {
        // The fraction is scaled to three places, so ".5" gives 500 ms and ".25" gives 250.
        if (!sc.Number(ms, len, 3)) return false;
        while (len++ < 3) ms *= 10;
      }
    }
  }
  int half = 0;  // 1 AM, 2 PM
  // The settings' markers are tried before the English ones, so a localised marker wins.
  if (!fs.TimeAMString.empty() && sc.Word(fs.TimeAMString)) {
    half = 1;
  } else if (!fs.TimePMString.empty() && sc.Word(fs.TimePMString)) {
    half = 2;
  } else if (sc.Word("AM") || sc.Word("A")) {
    half = 1;
  } else if (sc.Word("PM") || sc.Word("P")) {
    half = 2;
  }
  // With a marker, the hour must be 1..12: 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
  if (half != 0) {
    if (h < 1 || h > 12) return false;
    h %= 12;
    if (half == 2) h += 12;
  }
  return TryEncodeTime(h, n, s, ms, time);
}

[[noreturn]] void RaiseConvert(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

}  // namespace

// --- Calendar ----------------------------------------------------------------

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1..12 gives 0 days.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A serial outside the calendar decodes to year and month 0 and so gives 0.
int DaysInMonth(TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  return DaysInMonth(y, m);
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int min, int sec, int msec) {
  return hour >= 0 && hour < 24 && min >= 0 && min < 60 && sec >= 0 && sec < 60 && msec >= 0 &&
         msec < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (!IsValidDate(year, month, day)) return false;
  // 2000-01-01 is day 10957 from 1970, and 10957 + 25569 gives serial 36526.
  date = static_cast<double>(DaysFromCivil(year, month, day) - kDay0);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
  if (!IsValidTime(hour, min, sec, msec)) return false;
  // The largest millisecond count, 86399999, fits in an int. 06:00 gives 0.25.
  time = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / kMsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // Before day 0 the time is subtracted, to match ToStamp, which reads a negative serial's
  // fraction forward. Date -1 and time 0.25 give -1.25, which is 06:00 on 1899-12-29.
  return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
  const Stamp s = ToStamp(date);
  if (!s.valid) {
    year = month = day = 0;
    return;
  }
  CivilFromDays(s.days + kDay0, year, month, day);
}

void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec) {
  const Stamp s = ToStamp(time);
  std::int64_t ms = s.ms;
  // Uses the millisecond part even when the day is out of range, and gives 00:00:00.000 when
  // ToStamp rejects the value outright.
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  sec = static_cast<int>(ms % 60);
  ms /= 60;
  min = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

int DayOfWeek(TDateTime date) {
  const Stamp s = ToStamp(date);
  // Day 0 (1899-12-30) was a Saturday.
  const std::int64_t r = ((s.days % 7) + 7 + 6) % 7;
  return static_cast<int>(r) + 1;
}

// For a negative serial this keeps the signed day, so -1.25 gives -1.
TDateTime DateOf(TDateTime dt) { return static_cast<double>(ToStamp(dt).days); }

TDateTime TimeOf(TDateTime dt) { return static_cast<double>(ToStamp(dt).ms) / kMsPerDay; }

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The milliseconds come from the same clock reading as t, so the seconds and their fraction
  // agree.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
         EncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), static_cast<int>(ms));
}

TDateTime Date() { return DateOf(Now()); }

int CurrentYear() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

// Values outside 0..99 pass through unchanged. With 2024 and window 50 the pivot is 1974, so 80
// gives 1980 and 10 gives 2010. With window 0 the year is placed in the current century, so 99
// gives 2099.
int ExpandTwoDigitYear(int year, int window, int current_year) {
  if (year < 0 || year > 99) return year;
  const int pivot = current_year - window;
  int y = year + pivot / 100 * 100;
  if (window > 0 && y < pivot) y += 100;
  return y;
}

// --- Julian day numbers and YYYYMMDD -----------------------------------------

std::int32_t DateToJulian(TDateTime date) {
  // ToStamp's rounding decides the day, and a serial it rejects counts as day 0.
  return static_cast<std::int32_t>(ToStamp(date).days + kJulianDayOfDateZero);
}

TDateTime JulianToDate(std::int32_t julian) {
  // Julian 0 reads as the empty serial 0 without a calendar check.
  if (julian == 0) return 0;
  int year = 0, month = 0, day = 0;
  // CivilFromDays counts from 1970-01-01, so the Julian number is first made relative to that day.
  CivilFromDays(static_cast<std::int64_t>(julian) - kJulianDayOfUnixEpoch, year, month, day);
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError("Invalid Date value");
  return date;
}

// Produces "YYYYMMDD"; a serial outside the calendar gives "00000000".
std::string DateToDTOS(TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  std::string r;
  AppendPadded(r, y, 4);
  AppendPadded(r, m, 2);
  AppendPadded(r, d, 2);
  return r;
}

bool TryDTOSToDate(std::string_view text, TDateTime& date) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  // After trimming, the text must be exactly eight digits, so a blank string fails.
  if (e - b != 8) return false;
  int v[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  std::size_t i = b;
  for (int part = 0; part < 3; ++part) {
    for (int k = 0; k < widths[part]; ++k, ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v[part] = v[part] * 10 + (text[i] - '0');
    }
  }
  return TryEncodeDate(v[0], v[1], v[2], date);
}

TDateTime DTOSToDate(std::string_view text) {
  TDateTime d;
  // A failed parse gives serial 0.
  return TryDTOSToDate(text, d) ? d : 0;
}

// --- Formatting --------------------------------------------------------------

std::string FormatDateTime(std::string_view pattern, TDateTime dt) {
  return FormatDateTime(pattern, dt, FormatSettings());
}

std::string FormatDateTime(std::string_view pattern, TDateTime dt, const TFormatSettings& fs) {
  Parts t;
  DecodeDate(dt, t.year, t.month, t.day);
  if (t.year == 0) t.year = t.month = t.day = 1;  // outside the calendar: show 0001-01-01
  DecodeTime(dt, t.hour, t.min, t.sec, t.msec);
  t.dow = DayOfWeek(dt);
  // Decides whether a "c" token appends the time.
  t.has_time = ToStamp(dt).ms != 0;
  std::string out;
  AppendFormatted(out, pattern, t, fs, 0);
  return out;
}

std::string DateToStr(TDateTime date) { return DateToStr(date, FormatSettings()); }
std::string DateToStr(TDateTime date, const TFormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, date, fs);
}
std::string TimeToStr(TDateTime time) { return TimeToStr(time, FormatSettings()); }
std::string TimeToStr(TDateTime time, const TFormatSettings& fs) {
  return FormatDateTime(fs.LongTimeFormat, time, fs);
}
std::string DateTimeToStr(TDateTime dt) { return DateTimeToStr(dt, FormatSettings()); }
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) {
  return FormatDateTime("c", dt, fs);
}

// --- Parsing -----------------------------------------------------------------

bool TryStrToDateByPattern(std::string_view text, std::string_view pattern, TDateTime& date,
                           const TFormatSettings& fs) {
  Scanner sc(text);
  TDateTime d;
  // The whole text must be consumed, so trailing characters other than blanks reject the date.
  if (!ScanDate(sc, pattern, fs, d) || !sc.AtEnd()) return false;
  date = d;
  return true;
}

bool TryStrToDate(std::string_view text, TDateTime& date) {
  return TryStrToDate(text, date, FormatSettings());
}
bool TryStrToDate(std::string_view text, TDateTime& date, const TFormatSettings& fs) {
  return TryStrToDateByPattern(text, fs.ShortDateFormat, date, fs);
}
TDateTime StrToDate(std::string_view text) { return StrToDate(text, FormatSettings()); }
TDateTime StrToDate(std::string_view text, const TFormatSettings& fs) {
  TDateTime d;
  if (!TryStrToDate(text, d, fs)) RaiseConvert(text, "date");
  return d;
}

bool TryStrToTime(std::string_view text, TDateTime& time) {
  return TryStrToTime(text, time, FormatSettings());
}
bool TryStrToTime(std::string_view text, TDateTime& time, const TFormatSettings& fs) {
  Scanner sc(text);
  TDateTime t;
  if (!ScanTime(sc, fs, t) || !sc.AtEnd()) return false;
  time = t;
  return true;
}
TDateTime StrToTime(std::string_view text) {
  TDateTime t;
  // Always parses with the default settings.
  if (!TryStrToTime(text, t)) RaiseConvert(text, "time");
  return t;
}

bool TryStrToDateTime(std::string_view text, TDateTime& dt) {
  return TryStrToDateTime(text, dt, FormatSettings());
}
bool TryStrToDateTime(std::string_view text, TDateTime& dt, const TFormatSettings& fs) {
  Scanner sc(text);
  TDateTime date;
  // A date may be followed by a time. A date alone takes midnight.
  if (ScanDate(sc, fs.ShortDateFormat, fs, date)) {
    TDateTime time = 0;
    if (!sc.AtEnd() && (!ScanTime(sc, fs, time) || !sc.AtEnd())) return false;
    dt = ComposeDateTime(date, time);
    return true;
  }
  // When no date is read, for example for "12:30", where ':' is not a date separator, the text is
  // tried as a time alone with a fresh scanner.
  return TryStrToTime(text, dt, fs);
}
TDateTime StrToDateTime(std::string_view text) { return StrToDateTime(text, FormatSettings()); }
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& fs) {
  TDateTime dt;
  if (!TryStrToDateTime(text, dt, fs)) RaiseConvert(text, "date and time");
  return dt;
}

}  // namespace rtl
