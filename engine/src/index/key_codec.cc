/*
 * Converts index key values between the forms callers use (numbers, Julian days, logicals, text)
 * and the bytes each key family stores, so that plain unsigned byte comparison of stored keys
 * gives value order. EncodeKey picks the stored form by family, type and length, using
 * NtxNumberKey, IntegerKey, BinaryNumberKey or DtosText. SeekKeyFromText parses a caller's text
 * and then encodes it with EncodeKey, or keeps the raw text as a possibly partial key. KeyToText
 * reverses the stored forms for display. Nothing here holds state.
 */
#include "index/key_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/error.h"
#include "common/julian.h"
#include "expr/expression.h"
#include "expr/number_text.h"

namespace trv::index {

int StoredKeyLength(KeyFamily family, char type, int width) {
  switch (type) {
    case 'N':
      // NTX numeric keys are the STR text of `width` columns; binary numeric keys are eight-byte
      // doubles.
      return family == KeyFamily::kText ? width : 8;
    case 'D':
      return 8;
    case 'L':
      return 1;
    default:
      return width;
  }
}

std::string DtosText(int32_t julian) {
  std::string text(8, ' ');
  DbfDateFromJulian(julian, text.data());
  return text;
}

std::string StrText(double number, int width, int decimals) {
  // A width of zero or less formats in 10 columns.
  if (width <= 0) width = 10;
  std::string text;
  expr::FormatNumber(number, width, decimals, &text);
  return text;
}

std::string NtxNumberKey(double number, int length, int decimals) {
  std::string text = StrText(number, length, decimals);
  // After zero-filling, each byte c of a negative number becomes 0x5C - c, so '0' becomes 0x2C and
  // '9' becomes 0x23, while '.' stays 0x2E. For example, -5 in width 3 gives " -5", then "005",
  // then ",,'", which sorts below every positive key and places larger magnitudes lower.
  bool negative = text.find('-') != std::string::npos;
  for (char& c : text) {
    if (c == ' ' || c == '-') c = '0';
    if (negative) c = char(0x5C - static_cast<unsigned char>(c));
  }
  return text;
}

void BinaryNumberKey(double number, char* out) {
  if (number == 0) number = 0;  // -0.0 sorts as 0
  uint64_t bits;
  std::memcpy(&bits, &number, 8);
  // Flipping every bit of a negative number reverses the order of negatives and clears the sign
  // bit, so they sort below positives. For example, 1.0 (0x3FF0…) becomes 0xBFF0…, and -1.0
  // (0xBFF0…) becomes 0x400F….
  if (bits & (uint64_t(1) << 63))
    bits = ~bits;
  else
    bits |= uint64_t(1) << 63;
  // Bytes are written most significant first, so byte order matches numeric order.
  for (int i = 0; i < 8; ++i) out[i] = char((bits >> (56 - 8 * i)) & 0xFF);
}

std::string IntegerKey(double number) {
  // Clamping first keeps the int32_t conversion in range; nearbyint follows the current rounding
  // mode.
  const double rounded = std::nearbyint(std::clamp(number, -2147483648.0, 2147483647.0));
  // For example, -1 stores as 0x7FFFFFFF and 0 stores as 0x80000000.
  const uint32_t bits = uint32_t(int32_t(rounded)) ^ 0x80000000u;
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[size_t(i)] = char((bits >> (24 - 8 * i)) & 0xFF);
  return out;
}

std::string BinaryNumberKey(double number) {
  std::string out(8, '\0');
  BinaryNumberKey(number, out.data());
  return out;
}

double BinaryKeyNumber(std::string_view key) {
  uint64_t bits = 0;
  for (int i = 0; i < 8 && i < int(key.size()); ++i) bits = (bits << 8) | static_cast<unsigned char>(key[i]);
  // A set top bit means the stored number was non-negative.
  if (bits & (uint64_t(1) << 63))
    bits &= ~(uint64_t(1) << 63);
  else
    bits = ~bits;
  double number;
  std::memcpy(&number, &bits, 8);
  return number;
}

void EncodeKey(KeyFamily family, char type, const Value& value, int length, int decimals, std::string* out) {
  switch (type) {
    case 'N':
      if (family == KeyFamily::kText) *out = NtxNumberKey(value.number, length, decimals);
      else if (length == kIntegerKeyLength) *out = IntegerKey(value.number);
      else *out = BinaryNumberKey(value.number);
      break;
    case 'D':
      *out = family == KeyFamily::kText ? DtosText(value.julian) : BinaryNumberKey(double(value.julian));
      break;
    case 'L':
      out->assign(1, value.logical ? 'T' : 'F');
      break;
    default:
      out->assign(value.text, 0, std::min<size_t>(value.text.size(), size_t(length)));
      break;
  }
  // Character keys and every NTX key are padded with blanks, other binary keys with zero bytes;
  // resizing also cuts a longer form to `length`.
  out->resize(size_t(length), type == 'C' || family == KeyFamily::kText ? ' ' : '\0');
}

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ParseNumber(std::string_view text, double* out) {
  text = Trim(text);
  if (text.empty()) {
    *out = 0;
    return true;
  }
  // from_chars rejects a leading '+', so it is dropped, and the whole trimmed text must be
  // consumed.
  if (text.front() == '+') text.remove_prefix(1);
  auto res = std::from_chars(text.data(), text.data() + text.size(), *out);
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

int32_t ParseDate(std::string_view text) {
  std::string_view t = Trim(text);
  if (t.empty()) return 0;
  if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string_view::npos) return JulianFromDbfDate(t);
  return expr::TextToDate(t);
}

}  // namespace

std::string SeekKeyFromText(KeyFamily family, char type, std::string_view text, int length, int decimals,
                            bool* complete) {
  *complete = true;
  Value v;
  switch (type) {
    case 'N': {
      double number;
      if (family == KeyFamily::kText) {
        // A text that is already in stored form ("000042") seeks as it is.
        if (int(text.size()) <= length && !ParseNumber(text, &number)) break;
        if (!ParseNumber(text, &number)) break;
      } else if (!ParseNumber(text, &number)) {
        // In binary keys, unreadable text seeks the number 0.
        number = 0;
      }
      if (family == KeyFamily::kText && StrText(number, length, decimals)[0] == '*') {
        // Too wide for the key: seek past every key (or before every key).  The
        // test reads the STR() text, not the stored key, where the mirrored
        // digit 2 of a negative number is a "*" too.
        return std::string(size_t(length), number < 0 ? '!' : ':');
      }
      v.number = number;
      std::string out;
      EncodeKey(family, type, v, length, decimals, &out);
      return out;
    }
    case 'D': {
      if (family == KeyFamily::kText) {
        std::string_view t = text;
        // Eight digits or blanks are already the stored DTOS form, and a shorter run of digits is
        // a prefix.
        if (t.size() == 8 && t.find_first_not_of("0123456789 ") == std::string_view::npos) break;
        if (Trim(t).empty()) return std::string(8, ' ');
        if (t.size() < 8 && t.find_first_not_of("0123456789") == std::string_view::npos) break;  // partial yyyy
      }
      v.julian = ParseDate(text);
      // A text that is no date seeks nothing (it would find the empty dates).
      if (v.julian == 0 && !Trim(text).empty())
        throw EngineError(kErrBadArgument, "Not a date", std::string(text));
      std::string out;
      EncodeKey(family, type, v, length, decimals, &out);
      return out;
    }
    case 'L': {
      std::string_view t = Trim(text);
      if (t.empty()) break;
      // For ".T." the second character decides; any character but T or Y gives 'F'. Blank text
      // breaks out and yields an empty, incomplete key.
      char c = t[0] == '.' && t.size() > 1 ? t[1] : t[0];
      c = char(std::toupper(static_cast<unsigned char>(c)));
      return std::string(1, c == 'T' || c == 'Y' ? 'T' : 'F');
    }
    default:
      break;
  }
  std::string out(text.substr(0, std::min<size_t>(text.size(), size_t(length))));
  *complete = int(out.size()) == length;
  return out;
}

std::string KeyToText(KeyFamily family, char type, std::string_view key, int length, int decimals) {
  if (family == KeyFamily::kBinary && key.size() == size_t(kIntegerKeyLength) && type == 'N') {
    uint32_t bits = 0;
    for (char c : key) bits = (bits << 8) | static_cast<unsigned char>(c);
    // Eleven columns hold -2147483648.
    return StrText(double(int32_t(bits ^ 0x80000000u)), 11, 0);
  }
  if (family == KeyFamily::kBinary && key.size() == 8 && (type == 'N' || type == 'D')) {
    double number = BinaryKeyNumber(key);
    if (type == 'D') return DtosText(int32_t(number));
    // When the order's length is 8 or less, the number is shown in 20 columns.
    return StrText(number, length > 8 ? length : 20, decimals);
  }
  if (family == KeyFamily::kText && type == 'N') {
    std::string text(key);
    // Every mirrored byte lies below '0', so the first byte tells the sign.
    bool negative = !text.empty() && static_cast<unsigned char>(text[0]) < '0';
    if (negative)
      for (char& c : text) c = char(0x5C - static_cast<unsigned char>(c));
    // For example, "0042.50" becomes "42.50", padded back to "  42.50". "000.50" keeps the zero
    // before the point, and an all-zero key keeps its last '0'.
    size_t first = text.find_first_not_of('0');
    if (first == std::string::npos) first = text.size() - 1;
    if (first > 0 && text[first] == '.') --first;
    std::string digits = (negative ? "-" : "") + text.substr(first);
    return std::string(text.size() > digits.size() ? text.size() - digits.size() : 0, ' ') + digits;
  }
  // NTX dates, logicals and character keys are already text.
  return std::string(key);
}

}  // namespace trv::index
