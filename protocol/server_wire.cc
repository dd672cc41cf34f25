/*
 * Encodes and decodes the fixed-width text of frames. BuildHeader writes and ParseHeader strictly
 * reads the 20-character header, whose flag digit carries compressed as 1 and sealed as 2. The
 * number helpers turn values into fixed-width hexadecimal or decimal text and back, and ParseHex
 * serves both ParseHeader and TPayloadReader. TPayloadReader walks a payload front to back; once
 * its ok flag is cleared, every later read returns an empty value. MoveCode's band shift backs the
 * login text scrambling.
 */
#include "protocol/server_wire.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace tableaccess::wire {
namespace {

// Accepts both cases, so lower-case digits parse too. HexValue relies on this check having passed,
// since it maps any other character as a lower-case letter.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// Band b (codes 32 + 10b .. 41 + 10b) moves onto band kBandTarget[b].
constexpr int kFirstCode = 32;
// Each band's target must appear once, or two bands would land on one and the backward move could
// not undo the forward one.
constexpr std::array<int, 10> kBandTarget = {3, 7, 0, 9, 5, 1, 8, 2, 6, 4};

char MoveCode(char c, bool forward) {
  int code = static_cast<unsigned char>(c);
  // Codes below 32, NUL included, and codes from 132 up pass unchanged, so scrambling never
  // produces a NUL.
  if (code < kFirstCode || code >= kFirstCode + 100) return c;
  // For example, code 45 gives (45 - 32) / 10 = 1, which is band 1.
  int band = (code - kFirstCode) / 10;
  int target = -1;
  if (forward) {
    target = kBandTarget[static_cast<size_t>(band)];
  } else {
    // The backward move looks for the band whose target is this one; with each target unique, the
    // missing break changes nothing.
    for (size_t b = 0; b < kBandTarget.size(); ++b) {
      if (kBandTarget[b] == band) target = static_cast<int>(b);
    }
  }
  // Shifting by whole bands keeps the code's place within its band, so the result stays within
  // 32..131.
  return static_cast<char>(code + 10 * (target - band));
}

}  // namespace

std::string BuildHeader(uint32_t length, bool compressed, int code) {
  return BuildHeader(length, compressed, false, code);
}

std::string BuildHeader(uint32_t length, bool compressed, bool sealed, int code) {
  char text[40];
  // %08X always gives 8 digits for a 32-bit length, and the modulo keeps the code to 4 digits. For
  // example, length 0x1A2B, compressed, code 39 gives 00001A2B000100000039.
  std::snprintf(text, sizeof text, "%08X%04u0000%04u", length, (compressed ? 1u : 0u) | (sealed ? 2u : 0u),
                static_cast<unsigned>(code) % 10000u);
  return std::string(text, kHeaderSize);
}

std::optional<std::string> ParseHeader(std::string_view header, uint32_t max_payload, TFrameHeader& out) {
  if (header.size() != kHeaderSize) return "short frame header";
  std::optional<uint32_t> length = ParseHex(header.substr(0, 8));
  if (!length) return "frame length is not hexadecimal";
  std::string_view flag = header.substr(8, 4);
  // Only flags 0000 to 0003 pass; in the last digit, 1 means compressed and 2 means sealed.
  if (flag.substr(0, 3) != "000" || flag[3] < '0' || flag[3] > '3') return "unknown payload flag";
  if (header.substr(12, 4) != "0000") return "malformed frame header";
  int code = 0;
  for (char c : header.substr(16, 4)) {
    if (c < '0' || c > '9') return "frame code is not a number";
    code = code * 10 + (c - '0');
  }
  // The size limit is checked only once the header's form is known good.
  if (*length > max_payload) return "frame of " + std::to_string(*length) + " bytes exceeds the limit";
  out.length = *length;
  out.compressed = flag[3] == '1' || flag[3] == '3';
  out.sealed = flag[3] == '2' || flag[3] == '3';
  out.code = code;
  return std::nullopt;
}

std::string Hex(int64_t value, int width) {
  char text[24];
  // The value is cut to its low 32 bits, so -1 gives FFFFFFFF. The width is a minimum, and longer
  // numbers are not cut.
  std::snprintf(text, sizeof text, "%0*X", width, static_cast<unsigned>(static_cast<uint32_t>(value)));
  return text;
}

std::string Dec(int64_t value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.append(static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

std::optional<std::string> PadRight(std::string_view text, size_t width) {
  if (text.size() > width) return std::nullopt;
  std::string padded(text);
  padded.append(width - text.size(), ' ');
  return padded;
}

std::string HexDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out(16, '0');
  // Fills from the last digit backwards, four bits at a time, so the high nibble comes first: 1.0
  // gives 3FF0000000000000.
  for (int i = 15; i >= 0; --i, bits >>= 4) out[static_cast<size_t>(i)] = kDigits[bits & 15];
  return out;
}

std::optional<double> ParseHexDouble(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  uint64_t bits = 0;
  for (char c : text) {
    if (!IsHexDigit(c)) return std::nullopt;
    bits = (bits << 4) | static_cast<uint64_t>(HexValue(c));
  }
  double value;
  // The bits are copied back unchanged, so signed zero and subnormals survive the round trip.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::optional<uint32_t> ParseHex(std::string_view text) {
  // More than 8 digits cannot fit in 32 bits, so such texts are refused rather than overflowing.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (!IsHexDigit(c)) return std::nullopt;
    value = (value << 4) | static_cast<uint32_t>(HexValue(c));
  }
  return value;
}

std::optional<int64_t> ParseDec(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // At most 18 digits keeps value * 10 + digit below the int64_t limit.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

std::string_view TPayloadReader::Raw(size_t width) {
  // Comparing the remaining size with width cannot overflow, where position_ + width could.
  if (!ok_ || payload_.size() - position_ < width) {
    ok_ = false;
    return {};
  }
  std::string_view field = payload_.substr(position_, width);
  position_ += width;
  return field;
}

std::string TPayloadReader::Text(size_t width) {
  std::string_view field = Raw(width);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return std::string(field);
}

uint32_t TPayloadReader::Hex(size_t width) {
  std::string_view field = Raw(width);
  if (!ok_) return 0;
  std::optional<uint32_t> value = ParseHex(field);
  if (!value) ok_ = false;
  return value.value_or(0);
}

bool TPayloadReader::YN() {
  std::string_view field = Raw(1);
  if (!ok_) return false;
  // Any other character clears ok_, and the result is then false.
  if (field != "Y" && field != "N") ok_ = false;
  return field == "Y";
}

std::string_view TPayloadReader::Rest() {
  if (!ok_) return {};
  std::string_view rest = payload_.substr(position_);
  // Moving to the end makes AtEnd() true afterwards.
  position_ = payload_.size();
  return rest;
}

std::string ScrambleLoginText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = MoveCode(c, true);
  return out;
}

std::string UnscrambleLoginText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = MoveCode(c, false);
  return out;
}

}  // namespace tableaccess::wire
