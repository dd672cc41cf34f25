/* The bytes of a DBF record read as values, and values written as bytes: the
 * one set of rules for the engine, the table dataset, the SQL library's table
 * scans and the export writers.  The binary types (I + Y B O T @) are laid out
 * in trv_fields.h; this header adds the text types, memo references and the
 * deletion mark (the table of field types, trv_field_types.h, says which
 * of these forms each type letter takes):
 *
 *   record[0]  ' ' live, '*' deleted
 *   C          text, blanks to the right
 *   N F        a number right-aligned in blanks ("  -12.50"); all blanks: no
 *              value; asterisks: a value that did not fit when it was written
 *   D          YYYYMMDD, or 8 blanks for no date
 *   L          T t Y y true, F f N n false; blank or '?' no value
 *   V Q        bytes; shorter values count their bytes in the last one
 *              (see the null flags below)
 *   M G P W, B of width 10
 *              the memo block number as decimal digits in 10 bytes, blanks
 *              around them (all blanks: no memo), or as a 4-byte
 *              little-endian number in 4-byte fields (0: no memo)
 *
 * Two families of readings are kept here.  The xBase reading (trv::fields) is
 * the file format's meaning, as the engine's expressions and other xBase
 * programs read it.  The table dataset (the grid and SQL over open tables)
 * reads text fields its own way (trv::fields::dataset): spaces and control
 * bytes around a value are dropped, an empty text has no value, and a text it
 * cannot read is 0, never an error.  Numbers read alike in both (ReadNumber).
 * C++ only (header-only; the calendar comes from platform/rtl).
 */
#ifndef TRV_RECORD_H_
#define TRV_RECORD_H_

#ifdef __cplusplus

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "rtl/date_time.h"
#include "trv_field_types.h"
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

// The number of N or F field bytes: the one reading of every layer (the
// engine's expressions and index keys, the table dataset, SQL, the tools and
// the exports).  Blanks, NULs and control bytes around the number are
// dropped; then an optional sign and as much as reads as a number ("12.5",
// "-3", "1e5"; the rest is ignored, so "1,5" is 1).  Blanks and unreadable
// text ("*****") are 0; a text that starts with a comma reads it as the
// decimal point (",5" and "-,5" are 0.5 and -0.5).
namespace detail {

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The usual field text ("-123.45"): sign, up to 15 digits, at most one point,
// nothing else.  Digits below 2^53 divided by an exact power of ten is one
// correctly rounded operation, so the value equals the full reading's.
inline bool FastNumber(std::string_view s, double* out) {
  // A scan reads one a record: no branch on the sign, one per byte.
  const size_t n = s.size();
  if (n == 0) return false;
  const char* p = s.data();
  const bool negative = p[0] == '-';
  const size_t start = (negative || p[0] == '+') ? 1 : 0;
  uint64_t digits = 0;
  size_t point = 0;  // one past the point's place; 0: no point
  for (size_t i = start; i < n; ++i) {
    const unsigned d = unsigned(uint8_t(p[i])) - unsigned('0');
    if (d <= 9) {
      digits = digits * 10 + d;
      continue;
    }
    if (p[i] != '.' || point != 0) return false;
    point = i + 1;
  }
  const size_t count = n - start - (point != 0 ? 1 : 0);
  if (count == 0 || count > 15) return false;
  double value = double(digits);
  if (point != 0 && point < n) value /= kExactPowersOfTen[n - point];
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  bits ^= uint64_t(negative) << 63;
  std::memcpy(out, &bits, 8);
  return true;
}

inline bool IsSpaceOrControl(char c) { return uint8_t(c) <= 0x20; }

}  // namespace detail

inline double ReadNumber(std::string_view field) {
  while (!field.empty() && detail::IsSpaceOrControl(field.front())) field.remove_prefix(1);
  while (!field.empty() && detail::IsSpaceOrControl(field.back())) field.remove_suffix(1);
  std::string_view s = field;
  if (s.empty()) return 0;
  double v = 0;
  if (detail::FastNumber(s, &v)) return v;
  if (s[0] == '+') s.remove_prefix(1);
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (std::from_chars(first, last, v).ec == std::errc()) return v;
  char buf[64];
  size_t n = s.size();
  if (n >= sizeof buf) n = sizeof buf - 1;  // a number never needs more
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

// Whether the text is a plain number: a sign, digits and at most one point.
inline bool IsPlainNumber(std::string_view s) {
  double ignored;
  return detail::FastNumber(s, &ignored) || ([&] {
           // more than 15 digits: the same shape, read the long way
           size_t i = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
           bool point = false, digit = false;
           for (; i < s.size(); ++i) {
             if (s[i] == '.' && !point) point = true;
             else if (s[i] >= '0' && s[i] <= '9') digit = true;
             else return false;
           }
           return digit;
         })();
}

// ---- writing N F -----------------------------------------------------------

namespace detail {

// A number as decimal digits: |value| = 0.digits × 10^point.  The digits are
// the shortest that read back as the same double: the number as it was
// written or computed (2.675, not 2.67499999999999982236431605997495353221893310546875).
struct Digits {
  char d[24];
  int count = 0;
  int point = 0;
};

inline Digits ShortestDigits(double magnitude) {
  char buf[40];
  auto result = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  Digits x;
  const char* p = buf;
  for (; p < result.ptr && *p != 'e'; ++p)
    if (*p != '.') x.d[x.count++] = *p;
  int exponent = 0;
  if (p < result.ptr) {
    ++p;
    if (p < result.ptr && *p == '+') ++p;
    std::from_chars(p, result.ptr, exponent);
  }
  x.point = exponent + 1;
  while (x.count > 1 && x.d[x.count - 1] == '0') --x.count;
  if (x.count == 1 && x.d[0] == '0') x.count = 0;
  return x;
}

// Rounds half away from zero to `decimals` digits after the point (negative:
// to tens, hundreds ...).  One rounding, on the digits themselves.
inline void RoundDigits(Digits* x, int decimals) {
  int keep = x->point + decimals;
  if (keep >= x->count) return;
  if (keep < 0) {
    x->count = 0;
    return;
  }
  bool up = x->d[keep] >= '5';
  x->count = keep;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && x->d[i] == '9') --i;
    if (i < 0) {
      x->d[0] = '1';
      x->count = 1;
      x->point += 1;
      return;
    }
    ++x->d[i];
    x->count = i + 1;
  }
  while (x->count > 0 && x->d[x->count - 1] == '0') --x->count;
}

// Writes "-123.45" (a sign only when a digit other than 0 remains).
inline size_t WriteFixed(const Digits& x, bool negative, int decimals, char* out) {
  char* p = out;
  if (negative && x.count > 0) *p++ = '-';
  if (x.point <= 0) {
    *p++ = '0';
  } else {
    for (int i = 0; i < x.point; ++i) *p++ = i < x.count ? x.d[i] : '0';
  }
  if (decimals > 0) {
    *p++ = '.';
    for (int i = 0; i < decimals; ++i) {
      int k = x.point + i;
      *p++ = k >= 0 && k < x.count ? x.d[k] : '0';
    }
  }
  return static_cast<size_t>(p - out);
}

}  // namespace detail

// Most decimals a number text carries; room for any text of FixedText.
constexpr int kMaxTextDecimals = 30;
constexpr size_t kFixedTextSize = 400;

// Writes `value` with `decimals` digits after the point (no padding, "-" only
// when a digit other than 0 shows) into `out` (kFixedTextSize bytes), rounded
// once, half away from zero, from the shortest digits that read back as the
// same double (2.675 with two decimals is 2.68); returns the length.
// REQUIRES: value is finite and below 1e300 in magnitude.
inline size_t FixedText(double value, int decimals, char* out) {
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxTextDecimals) decimals = kMaxTextDecimals;
  detail::Digits x = detail::ShortestDigits(std::fabs(value));
  detail::RoundDigits(&x, decimals);
  return detail::WriteFixed(x, std::signbit(value), decimals, out);
}

// Writes `value` into the `width` bytes of an N or F field with `decimals`
// places, right-aligned in blanks (the text of STR()); 0.5 in a field of
// width 2 is ".5".  False, with `out` untouched, when it does not fit or is
// not a finite number.
inline bool PutNumber(char* out, int width, int decimals, double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e300 || width <= 0) return false;
  char buf[kFixedTextSize + 256];
  int len = int(FixedText(value, decimals, buf));
  for (int extra = decimals - kMaxTextDecimals; extra > 0 && len < int(sizeof buf); --extra) buf[len++] = '0';
  if (len > width) {
    if (len == width + 1 && buf[0] == '0' && decimals > 0) {
      std::memmove(buf, buf + 1, size_t(--len));
    } else if (len == width + 1 && buf[0] == '-' && buf[1] == '0' && decimals > 0) {
      std::memmove(buf + 1, buf + 2, size_t(len - 2));
      --len;
    } else {
      return false;
    }
  }
  std::memset(out, ' ', size_t(width - len));
  std::memcpy(out + (width - len), buf, size_t(len));
  return true;
}

// The number of an N or F field as an export writes it: the stored text
// without the blanks around it when it is a plain number, else the value
// ReadNumber reads, with `decimals` places (",5" in N(6,1) is "0.5").  Empty
// for a blank field.
inline void ExportNumberText(std::string_view field, int decimals, std::string* out) {
  std::string_view t = NumberText(field);
  if (t.empty() || IsPlainNumber(t)) {
    out->assign(t);
    return;
  }
  const double v = ReadNumber(field);
  char buf[kFixedTextSize];
  if (!std::isfinite(v) || std::fabs(v) >= 1e300) {
    out->assign("0");
    return;
  }
  out->assign(buf, FixedText(v, decimals, buf));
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
    // Four blanks are an empty reference: other programs (and older copies of
    // this engine, for W fields) leave a blank record's reference that way.
    if (std::memcmp(p, "    ", 4) != 0) *block = uint32_t(GetInt32(p));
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

// ---- the later FoxPro tables: null flags, V and Q --------------------------
//
// Tables of the signatures 0x30 to 0x32 keep 263 bytes after the field list
// and may end it with a hidden field `_NullFlags` (type '0', a system field).
// Its bits go to the fields in field order: first one to each V or Q field
// (set: the value is shorter than the field, and the field's last byte counts
// its bytes), then one to each field that may hold no value (set: no value).

constexpr uint8_t kFieldSystem = 0x01;
constexpr uint8_t kFieldNullable = 0x02;
constexpr uint8_t kFieldAutoIncrement = 0x0C;
constexpr char kNullFlagsType = '0';
constexpr int kLaterFoxTail = 263;

inline bool IsLaterFoxSignature(uint8_t signature) { return signature >= 0x30 && signature <= 0x32; }
inline bool IsVarLengthType(char type) { return type == 'V' || type == 'Q'; }
inline bool IsAutoIncrement(char type, uint8_t flags) {
  return type == 'I' && (flags & kFieldAutoIncrement) == kFieldAutoIncrement;
}

// Gives a field its bits; `next` is the first free bit and moves on.
inline void GiveNullBits(char type, uint8_t flags, int* next, int16_t* length_bit, int16_t* null_bit) {
  *length_bit = *null_bit = -1;
  if (type == kNullFlagsType) return;
  if (IsVarLengthType(type)) *length_bit = int16_t((*next)++);
  if (flags & kFieldNullable) *null_bit = int16_t((*next)++);
}

// Bit `bit` of the `width` bytes of null flags (false for -1 and past them).
inline bool FlagBit(const char* flags, int width, int bit) {
  return bit >= 0 && bit / 8 < width && ((uint8_t(flags[bit / 8]) >> (bit % 8)) & 1) != 0;
}

inline void PutFlagBit(char* flags, int width, int bit, bool on) {
  if (bit < 0 || bit / 8 >= width) return;
  const uint8_t mask = uint8_t(1u << (bit % 8));
  flags[bit / 8] = char(on ? uint8_t(flags[bit / 8]) | mask : uint8_t(flags[bit / 8]) & ~mask);
}

// The bytes of a V or Q field that hold its value: all of them, or, when its
// length bit is set, as many as its last byte counts.
// Whether a V or Q field's count fits the field: a short value holds at most
// width - 1 bytes, its count in the last byte.  A larger count is damage.
inline bool VarCountFits(std::string_view field, bool short_value) {
  return !short_value || field.empty() || size_t(uint8_t(field.back())) < field.size();
}

inline std::string_view VarBytes(std::string_view field, bool short_value) {
  if (!short_value || field.empty()) return field;
  const size_t n = uint8_t(field.back());
  return field.substr(0, n < field.size() ? n : field.size() - 1);
}

// Writes a V or Q value (cut to the field); returns the length bit: whether
// it is shorter than the field, its length then in the last byte.
inline bool PutVarBytes(char* p, int width, std::string_view value, char fill) {
  const size_t n = value.size() < size_t(width) ? value.size() : size_t(width);
  std::memcpy(p, value.data(), n);
  if (n == size_t(width)) return false;
  std::memset(p + n, fill, size_t(width) - n);
  p[width - 1] = char(uint8_t(n));
  return true;
}

// ---- the table dataset's readings ----------------------------------------

namespace dataset {

using detail::IsSpaceOrControl;

// Without the spaces and control bytes (NUL among them) at both ends.
inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpaceOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpaceOrControl(s.back())) s.remove_suffix(1);
  return s;
}

// C: the blanks at the end dropped, then the text up to a NUL.  The blanks
// are looked for eight bytes at a time (a text usually ends within the last
// eight bytes), the NUL in what is left by one memchr: a scan's most
// frequent reading.
inline std::string_view Text(std::string_view field) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  const char* p = field.data();
  size_t end = field.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (; end >= 8; end -= 8) {
      uint64_t word;
      std::memcpy(&word, p + end - 8, 8);
      // The highest byte that differs from a blank is the last non-blank one.
      if (const uint64_t other = word ^ kBlanks; other != 0) {
        end -= static_cast<size_t>(std::countl_zero(other) / 8);
        break;
      }
    }
  }
  while (end > 0 && p[end - 1] == ' ') --end;
  const void* zero = end > 0 ? std::memchr(p, 0, end) : nullptr;
  return field.substr(0, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - p) : end);
}

// The field without the blanks before its number, looked for eight bytes at
// a time (a number stands at the right of its field).
inline std::string_view SkipLeadingBlanks(std::string_view field) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  const char* p = field.data();
  size_t start = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; start + 8 <= field.size(); start += 8) {
      uint64_t word;
      std::memcpy(&word, p + start, 8);
      // The lowest byte that differs from a blank is the first non-blank one.
      if (const uint64_t other = word ^ kBlanks; other != 0) {
        start += static_cast<size_t>(std::countr_zero(other) / 8);
        return field.substr(start);
      }
    }
  }
  while (start < field.size() && p[start] == ' ') ++start;
  return field.substr(start);
}

// The usual number field ("    -12.50"): blanks, then a plain number, then
// blanks; read straight to its value (the value ReadNumber gives it).  False
// for any other text: the general reading takes it.
inline bool PlainFieldNumber(std::string_view field, double* value) {
  std::string_view number = SkipLeadingBlanks(field);
  // The blanks after it, eight bytes at a time from the end.
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  size_t end = number.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (; end >= 8; end -= 8) {
      uint64_t word;
      std::memcpy(&word, number.data() + end - 8, 8);
      if (const uint64_t other = word ^ kBlanks; other != 0) {
        end -= static_cast<size_t>(std::countl_zero(other) / 8);
        return detail::FastNumber(number.substr(0, end), value);
      }
    }
  }
  while (end > 0 && number[end - 1] == ' ') --end;
  return detail::FastNumber(number.substr(0, end), value);
}

// N, F: false (no value) for an empty text; else the number as every layer
// reads it (ReadNumber).
inline bool Float(std::string_view field, double* value) {
  if (PlainFieldNumber(field, value)) return true;
  // ReadNumber drops the blanks around the number too: it reads what is left.
  const std::string_view number = Trim(field);
  if (number.empty()) return false;
  *value = ReadNumber(number);
  return true;
}

// N of four bytes at most without decimals (a whole number there always fits
// 32 bits): as Float, for a whole number; a value beyond 32 bits ("1e99") is 0.
inline bool Whole(std::string_view field, int32_t* value) {
  double d = 0;
  if (!Float(field, &d)) return false;
  *value = d > -2147483649.0 && d < 2147483648.0 ? int32_t(d) : 0;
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
