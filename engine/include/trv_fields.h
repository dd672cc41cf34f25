/* The bytes of the binary field types in a DBF record, for the engine and for
 * callers that read and write whole records (tq_GetRecord / tq_PutRecord):
 *
 *   I, +   4 bytes: signed 32-bit integer, little-endian
 *   Y      8 bytes: signed 64-bit integer, little-endian, in units of 1/10000 (currency)
 *   B, O   8 bytes: IEEE double, little-endian (B of width 8; B of width 10 is a memo reference)
 *   T, @   8 bytes: Julian day number, then milliseconds since midnight, both
 *          32-bit little-endian; day 0 (or all bytes blank) is the empty value
 *
 * Every other field type is text (C N F D L) or a memo reference (M G P, B of
 * width 10).  One definition of these layouts serves both sides, so that a
 * record the engine writes reads back the same through every caller.
 * C++ only (header-only).
 */
#ifndef TRV_FIELDS_H_
#define TRV_FIELDS_H_

#ifdef __cplusplus

#include <cmath>
#include <cstdint>
#include <cstring>

namespace trv::fields {

// Whether `type` of `width` is one of the binary types above.
inline bool IsBinaryType(char type, int width) {
  switch (type) {
    case 'I': case '+': return width == 4;
    case 'Y': case 'O': case 'T': case '@': return width == 8;
    case 'B': return width == 8;
    default: return false;
  }
}

inline int32_t GetInt32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
  return int32_t(v);
}
inline void PutInt32(char* p, int32_t value) {
  uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; ++i) p[i] = char(v >> (8 * i));
}
inline int64_t GetInt64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
  return int64_t(v);
}
inline void PutInt64(char* p, int64_t value) {
  uint64_t v = uint64_t(value);
  for (int i = 0; i < 8; ++i) p[i] = char(v >> (8 * i));
}

// B (width 8), O.
inline double GetDouble(const char* p) {
  int64_t bits = GetInt64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
inline void PutDouble(char* p, double value) {
  int64_t bits;
  std::memcpy(&bits, &value, 8);
  PutInt64(p, bits);
}

// Y: the amount (4 decimals).
inline double GetCurrency(const char* p) { return double(GetInt64(p)) / 10000.0; }
// False (nothing written) when the amount does not fit.
inline bool PutCurrency(char* p, double amount) {
  double units = std::nearbyint(amount * 10000.0);
  if (!(std::fabs(units) < 9.2e18)) return false;
  PutInt64(p, int64_t(units));
  return true;
}

inline bool AllBlank(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

// T, @: the Julian day (0: empty) and the milliseconds since midnight.
inline int32_t GetDateTimeDay(const char* p) {
  if (AllBlank(p, 8)) return 0;
  int32_t day = GetInt32(p);
  return day < 0 ? 0 : day;
}
inline int32_t GetDateTimeMilliseconds(const char* p) {
  if (GetDateTimeDay(p) == 0) return 0;
  int32_t ms = GetInt32(p + 4);
  return ms < 0 || ms >= 86400000 ? 0 : ms;
}
// Day 0 writes the empty value (8 zero bytes).
inline void PutDateTime(char* p, int32_t julian_day, int32_t milliseconds) {
  if (julian_day <= 0) {
    std::memset(p, 0, 8);
    return;
  }
  PutInt32(p, julian_day);
  PutInt32(p + 4, milliseconds < 0 || milliseconds >= 86400000 ? 0 : milliseconds);
}

}  // namespace trv::fields

#endif /* __cplusplus */

#endif /* TRV_FIELDS_H_ */
