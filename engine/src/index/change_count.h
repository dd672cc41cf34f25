// The marks of unfinished record changes an index file carries (see
// IndexFileSet::MarkOrder and docs/formats/storage.md), in a part of the header
// that other programs leave alone.
//
// The count: 4 bytes, "TW" and a little-endian 2-byte number of orders being
// written; all zero when no change is under way (NTX offset 1016, CDX, IDX and
// QTX offset 492 of the file's first header).  A file with one order needs no
// more.  A compound file (CDX, QTX) also names the tags: kMarkSlots slots just
// before the count, each the offset of a tag's header (4 bytes) and that tag's
// share of the count (2 bytes), little-endian.  A count above the slots' sum
// (every slot taken, or a file marked by a program that knew the count only)
// is for tags not named: each tag of the file is then in doubt.
#pragma once

#include <algorithm>
#include <cstdint>

namespace trv::index {

constexpr uint64_t kNtxChangeCountOffset = 1016;
constexpr uint64_t kCdxChangeCountOffset = 492;  // in the file's first header
constexpr int kMarkSlots = 10;
constexpr uint64_t kCdxMarkSlotsOffset = kCdxChangeCountOffset - 6 * kMarkSlots;  // 432

inline uint16_t DecodeChangeCount(const char* p) {
  return p[0] == 'T' && p[1] == 'W' ? uint16_t(uint8_t(p[2]) | uint8_t(p[3]) << 8) : 0;
}

inline void EncodeChangeCount(uint16_t count, char* p) {
  p[0] = count ? 'T' : '\0';
  p[1] = count ? 'W' : '\0';
  p[2] = char(count & 0xFF);
  p[3] = char(count >> 8);
}

// The marks of one file: the count and, in compound files, the named tags.
// Tag 0 stands for the one order of a single-order file (the count itself).
struct OrderMarks {
  uint16_t total = 0;
  uint32_t tag[kMarkSlots] = {};
  uint16_t count[kMarkSlots] = {};

  int SlotOf(uint32_t id) const {
    for (int i = 0; i < kMarkSlots; ++i)
      if (count[i] != 0 && tag[i] == id) return i;
    return -1;
  }
  int Named() const {
    int sum = 0;
    for (int i = 0; i < kMarkSlots; ++i) sum += count[i];
    return sum;
  }
  // Marks no slot names: every tag of the file is in doubt.
  bool Unnamed() const { return total > Named(); }
  // Whether order `id` may be half-written.
  bool Marks(uint32_t id) const { return total > 0 && (id == 0 || Unnamed() || SlotOf(id) >= 0); }
  void Add(uint32_t id) {
    if (total == 0xFFFF) return;
    ++total;
    if (id == 0) return;
    int slot = SlotOf(id);
    if (slot < 0)
      for (int i = 0; i < kMarkSlots && slot < 0; ++i)
        if (count[i] == 0) slot = i;
    if (slot < 0) return;  // every slot taken: an unnamed mark
    tag[slot] = id;
    ++count[slot];
  }
  void Remove(uint32_t id) {
    if (total > 0) --total;
    int slot = id == 0 ? -1 : SlotOf(id);
    if (slot >= 0) --count[slot];
    // More named than counted (a program that knew the count only cleared it).
    for (int i = 0; i < kMarkSlots && Named() > total; ++i) count[i] = 0;
  }
  // Takes away every mark of tag `id` (found whole).
  void Clear(uint32_t id) {
    int slot = SlotOf(id);
    if (slot < 0) return;
    total = uint16_t(total - std::min<uint16_t>(total, count[slot]));
    count[slot] = 0;
  }
  // Takes away the unnamed marks (every tag found whole).
  void ClearUnnamed() { total = uint16_t(Named()); }

  // Compound files: the 64 bytes from kCdxMarkSlotsOffset.
  void DecodeSlots(const char* p) {
    total = DecodeChangeCount(p + 6 * kMarkSlots);
    for (int i = 0; i < kMarkSlots; ++i) {
      const auto* s = reinterpret_cast<const unsigned char*>(p + 6 * i);
      tag[i] = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
      count[i] = uint16_t(s[4] | s[5] << 8);
      if (total == 0) count[i] = 0;
    }
  }
  void EncodeSlots(char* p) const {
    for (int i = 0; i < kMarkSlots; ++i) {
      const uint32_t t = count[i] ? tag[i] : 0;
      char* s = p + 6 * i;
      s[0] = char(t & 0xFF), s[1] = char(t >> 8 & 0xFF), s[2] = char(t >> 16 & 0xFF), s[3] = char(t >> 24);
      s[4] = char(count[i] & 0xFF), s[5] = char(count[i] >> 8);
    }
    EncodeChangeCount(total, p + 6 * kMarkSlots);
  }
};

}  // namespace trv::index
