/* The bytes of a DBF record read as values, and values written as bytes: the
 * one set of rules for the engine, the table dataset, the SQL library's table
 * scans and the export writers.  The binary types (I + Y B O T @) are laid out
 * in trv_fields.h; this header adds the text types, memo references and the
 * deletion mark:
 *
 *   record[0]  ' ' live, '*' deleted
 *   C          text, blanks to the right
 *   N F        a number right-aligned in blanks ("  -12.50"); all blanks: no
 *              value; asterisks: a value that did not fit when it was written
 *   D          YYYYMMDD, or 8 blanks for no date
 *   L          T t Y y true, F f N n false; blank or '?' no value
 *   M G P, B of width 10
 *              the memo block number as decimal digits in 10 bytes, blanks
 *              around them (all blanks: no memo), or as a 4-byte
 *              little-endian number in 4-byte fields (0: no memo)
 *
 * Two families of readings are kept here.  The xBase reading (trv::fields) is
 * the file format's meaning, as the engine's expressions and other xBase
 * programs read it.  The table dataset (the grid and SQL over open tables)
 * reads text fields its own way (trv::fields::dataset): spaces and control
 * bytes around a value are dropped, an empty text has no value, and a text it
 * cannot read is 0, never an error.
 * C++ only (header-only; the calendar comes from platform/rtl).
 */
#ifndef TRV_RECORD_H_
#define TRV_RECORD_H_

#ifdef __cplusplus

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include "rtl/date_time.h"
#include "trv_fields.h"

namespace trv::fields {

// ---- the record ----------------------------------------------------------

constexpr char kDeletedMark = '*';
constexpr char kLiveMark = ' ';

inline bool IsDeleted(const char* record) { return record[0] == kDeletedMark; }

// ---- blanks --------------------------------------------------------------

inline bool IsBlankByte(char c) { return c == ' ' || c == 0; }

inline bool AllBlank(std::string_view bytes) { return AllBlank(bytes.data(), int(bytes.size())); }

// Without the blanks and NULs at its end.
inline std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlankByte(s.back())) s.remove_suffix(1);
  return s;
}

// Without the blanks and NULs at both ends.
inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlankByte(s.front())) s.remove_prefix(1);
  return TrimRight(s);
}

// ---- N F -----------------------------------------------------------------

// The number of N or F field bytes as the engine reads it: blanks around, an
// optional sign, then as much as reads as a number ("12.5", "-3", "1e5"; the
// rest is ignored, so "1,5" is 1).  Blanks and unreadable text ("*****") are 0;
// a text that starts with a comma reads it as the decimal point (",5" is 0.5).
inline double ReadNumber(std::string_view field) {
  std::string_view s = Trim(field);
  if (s.empty()) return 0;
  if (s[0] == '+') s.remove_prefix(1);
  double v = 0;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (std::from_chars(first, last, v).ec == std::errc()) return v;
  char buf[64];
  size_t n = s.size();
  if (n >= sizeof buf) return 0;
  std::memcpy(buf, first, n);
  for (size_t i = 0; i < n; ++i)
    if (buf[i] == ',') buf[i] = '.';
  if (std::from_chars(buf, buf + n, v).ec != std::errc()) return 0;
  return v;
}

// The number as it stands in the field, without the blanks around it (the
// text an export writes): blanks before it, blanks and NULs after it.
inline std::string_view NumberText(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  return TrimRight(field);
}

// ---- D -------------------------------------------------------------------

// Julian day of a calendar date of the years 1..9999; 0 for any other.
inline int32_t JulianOfYmd(int year, int month, int day) {
  if (!rtl::IsValidDate(year, month, day)) return 0;
  return int32_t(rtl::DaysFromCivil(year, month, day) + rtl::kJulianDayOfUnixEpoch);
}

// The Julian days of 0001-01-01 and 9999-12-31.
constexpr int32_t kFirstCalendarDay = 1721426;
constexpr int32_t kLastCalendarDay = 5373484;

// Whether the Julian day is a day of the years 1..9999.
inline bool IsCalendarDay(int32_t julian) { return julian >= kFirstCalendarDay && julian <= kLastCalendarDay; }

// Whether the first 8 bytes are digits.
inline bool IsDateDigits(std::string_view field) {
  if (field.size() < 8) return false;
  for (int i = 0; i < 8; ++i)
    if (field[size_t(i)] < '0' || field[size_t(i)] > '9') return false;
  return true;
}

// The Julian day of the first 8 bytes (YYYYMMDD); 0 for blanks and for
// anything that is not a date of the years 1..9999.
inline int32_t ReadDate(std::string_view field) {
  if (!IsDateDigits(field)) return 0;
  auto at = [&](int i) { return field[size_t(i)] - '0'; };
  return JulianOfYmd(at(0) * 1000 + at(1) * 100 + at(2) * 10 + at(3), at(4) * 10 + at(5), at(6) * 10 + at(7));
}

// Writes 8 bytes: YYYYMMDD, or 8 blanks for day 0 and days outside the years
// 1..9999.
inline void PutDate(char* p, int32_t julian) {
  if (!IsCalendarDay(julian)) {
    std::memset(p, ' ', 8);
    return;
  }
  int y = 0, m = 0, d = 0;
  rtl::CivilFromDays(int64_t(julian) - rtl::kJulianDayOfUnixEpoch, y, m, d);
  const int parts[8] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10, m / 10, m % 10, d / 10, d % 10};
  for (int i = 0; i < 8; ++i) p[i] = char('0' + parts[i]);
}

// ---- L -------------------------------------------------------------------

enum class Logical { kNone, kTrue, kFalse };

inline Logical ReadLogical(char c) {
  switch (c) {
    case 'T': case 't': case 'Y': case 'y': return Logical::kTrue;
    case 'F': case 'f': case 'N': case 'n': return Logical::kFalse;
    default: return Logical::kNone;  // blank, '?' and anything else
  }
}

// One byte: 'T', 'F', or a blank for no value.
inline void PutLogical(char* p, Logical value) {
  *p = value == Logical::kTrue ? 'T' : value == Logical::kFalse ? 'F' : ' ';
}

// ---- I + Y B O -----------------------------------------------------------

// The number of a binary numeric field.  REQUIRES: IsBinaryType(type, 4 or 8)
// and type is none of T @.
inline double ReadBinaryNumber(char type, const char* p) {
  switch (type) {
    case 'I': case '+': return GetInt32(p);
    case 'Y': return GetCurrency(p);
    default: return GetDouble(p);  // B O
  }
}

// ---- M G P, B of width 10 -------------------------------------------------

// The memo block a reference names (0: none).  False, with block 0, for a
// 10-byte reference that is not digits with blanks around them or does not fit
// 32 bits.
inline bool ReadMemoRef(const char* p, int width, uint32_t* block) {
  *block = 0;
  if (width == 4) {
    *block = uint32_t(GetInt32(p));
    return true;
  }
  uint64_t v = 0;
  bool digits = false;
  for (int i = 0; i < width; ++i) {
    char c = p[i];
    if (IsBlankByte(c)) {
      if (digits) {  // blanks after the digits: only blanks/NULs may follow
        for (int k = i; k < width; ++k)
          if (!IsBlankByte(p[k])) return false;
        break;
      }
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    v = v * 10 + uint64_t(c - '0');
    if (v > 0xFFFFFFFFu) return false;
  }
  *block = uint32_t(v);
  return true;
}

// Writes the reference to `block` (0: none) in the field's form.
inline void PutMemoRef(char* p, int width, uint32_t block) {
  if (width == 4) {
    PutInt32(p, int32_t(block));
    return;
  }
  std::memset(p, ' ', size_t(width));
  for (int i = width - 1; block > 0 && i >= 0; --i, block /= 10) p[i] = char('0' + block % 10);
}

// Whether the reference bytes are blank (no memo was ever written).
inline bool MemoRefIsBlank(const char* p, int width) { return AllBlank(p, width < 10 ? width : 10); }

// ---- C -------------------------------------------------------------------

// Writes `text` left-aligned in `width` bytes, blanks after it; a longer text
// is cut.
inline void PutText(char* p, int width, std::string_view text) {
  size_t n = text.size() < size_t(width) ? text.size() : size_t(width);
  std::memcpy(p, text.data(), n);
  std::memset(p + n, ' ', size_t(width) - n);
}

// ---- the table dataset's readings ----------------------------------------

namespace dataset {

inline bool IsSpaceOrControl(char c) { return uint8_t(c) <= 0x20; }

// Without the spaces and control bytes (NUL among them) at both ends.
inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpaceOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpaceOrControl(s.back())) s.remove_suffix(1);
  return s;
}

// C: the blanks at the end dropped, then the text up to a NUL.
inline std::string_view Text(std::string_view field) {
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  size_t zero = field.find('\0');
  return zero == std::string_view::npos ? field : field.substr(0, zero);
}

// N, F: false (no value) for an empty text.  The whole text must read as a
// number ("+" before it allowed), else the value is 0.
inline bool Float(std::string_view field, double* value) {
  std::string_view t = Trim(field);
  if (t.empty()) return false;
  *value = 0;
  if (t.find(',') != std::string_view::npos) return true;
  if (t[0] == '+') t.remove_prefix(1);
  double d = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), d);
  if (res.ec == std::errc() && res.ptr == t.data() + t.size()) *value = d;
  return true;
}

// N of four bytes at most without decimals (a whole number there always fits
// 32 bits): as Float, for a whole number; a text with an exponent whose value
// lies beyond 32 bits ("1e99") is 0.
inline bool Whole(std::string_view field, int32_t* value) {
  std::string_view t = Trim(field);
  if (t.empty()) return false;
  *value = 0;
  if (t[0] == '+') t.remove_prefix(1);
  const char* end = t.data() + t.size();
  int64_t v = 0;
  auto res = std::from_chars(t.data(), end, v);
  if (res.ec == std::errc() && res.ptr == end) {
    *value = int32_t(v);
    return true;
  }
  double d = 0;
  auto r2 = std::from_chars(t.data(), end, d);
  if (r2.ec == std::errc() && r2.ptr == end && d > -2147483649.0 && d < 2147483648.0) *value = int32_t(d);
  return true;
}

// L: false (no value) for a blank; true exactly for an upper-case 'T' or 'Y'.
inline bool LogicalValue(std::string_view field, bool* value) {
  std::string_view t = Trim(field);
  if (t.empty()) return false;
  *value = t[0] == 'T' || t[0] == 'Y';
  return true;
}

// D: false (no value) when the field is narrower than 8 bytes or its second
// byte is a blank or a NUL; else the Julian day, 0 for a text that is not a
// date.
inline bool Date(std::string_view field, int32_t* julian) {
  if (field.size() < 8 || IsBlankByte(field[1])) return false;
  *julian = ReadDate(field);
  return true;
}

}  // namespace dataset

}  // namespace trv::fields

#endif /* __cplusplus */

#endif /* TRV_RECORD_H_ */
