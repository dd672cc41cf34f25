// The count of unfinished record changes an index file carries (see
// OrderSet::BeginChange and docs/formats/storage.md): 4 bytes in a part of the
// header that other programs leave alone, "TW" and a little-endian 2-byte
// count; all zero when no change is under way.
#pragma once

#include <cstdint>

namespace trv::index {

constexpr uint64_t kNtxChangeCountOffset = 1016;
constexpr uint64_t kCdxChangeCountOffset = 492;  // in the file's first header

inline uint16_t DecodeChangeCount(const char* p) {
  return p[0] == 'T' && p[1] == 'W' ? uint16_t(uint8_t(p[2]) | uint8_t(p[3]) << 8) : 0;
}

inline void EncodeChangeCount(uint16_t count, char* p) {
  p[0] = count ? 'T' : '\0';
  p[1] = count ? 'W' : '\0';
  p[2] = char(count & 0xFF);
  p[3] = char(count >> 8);
}

}  // namespace trv::index
