// Little helpers to read and write integers of the index file formats.
#pragma once

#include <cstdint>

namespace trv::index {

// Each byte goes through uint8_t before shifting, so a char with its high bit set adds its value
// instead of sign-extending into the upper bits.
inline uint16_t GetU16(const char* p) {
  return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}
inline uint32_t GetU32(const char* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}
// Most significant byte first: bytes 00 00 01 02 give 258. Tag headers keep their version counter
// this way, and inner pages their record numbers and children.
inline uint32_t GetU32BE(const char* p) {
  return uint32_t(uint8_t(p[3])) | uint32_t(uint8_t(p[2])) << 8 | uint32_t(uint8_t(p[1])) << 16 |
         uint32_t(uint8_t(p[0])) << 24;
}
inline void PutU16(char* p, uint16_t v) {
  p[0] = char(v & 0xFF);
  p[1] = char(v >> 8);
}
inline void PutU32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}
// Mirror of GetU32BE: the least significant byte lands in p[3].
inline void PutU32BE(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[3 - i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace trv::index
