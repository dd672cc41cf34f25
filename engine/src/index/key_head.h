// Searches through a decoded page.  The keys of a page are sorted, so they
// share their first bytes (`common`; "Smith J" ... "Smith K" share "Smith ");
// each page keeps the eight bytes after those as a number that orders as the
// bytes do (its heads, side by side: one cache line holds eight).  A search
// compares what the page's keys share once, then the heads, and looks at a
// key itself only when its head ties.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace trv::index {

// Big-endian value of the first min(n, 8) bytes, padded with zero bytes.
inline uint64_t KeyHead(const char* p, size_t n) {
  uint64_t v = 0;
  if (n >= 8) {
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  for (size_t i = 0; i < n; ++i) v |= uint64_t(uint8_t(p[i])) << (56 - 8 * i);
  return v;
}

// How many first bytes keys `key(0)` ... `key(count - 1)` (each `length` bytes) share.
template <typename KeyAt>
size_t CommonBytes(int count, size_t length, KeyAt key) {
  if (count <= 0) return 0;
  const char* first = key(0);
  size_t common = length;
  for (int i = 1; i < count && common > 0; ++i) {
    const char* k = key(i);
    size_t j = 0;
    while (j < common && k[j] == first[j]) ++j;
    common = j;
  }
  return common;
}

// A text sought in keys of `key_length` bytes: gives the sign of
// key.substr(0, text.size()).compare(text).  A whole key is sought as a text
// of the key's length.
class PrefixProbe {
 public:
  PrefixProbe(std::string_view text, size_t key_length) : text_(text), fits_(text.size() <= key_length) {}

  // Prepares for the keys of a page, which share their first `common` bytes
  // (`first`: one of its keys).  Returns -1 or 1 when every key of the page
  // compares so, 0 when every key starts with the text, 2 when Compare must
  // look at each.
  int Page(std::string_view first, size_t common) {
    if (!fits_) return 2;
    const size_t m = std::min(common, text_.size());
    if (int c = std::memcmp(first.data(), text_.data(), m); c != 0) return c < 0 ? -1 : 1;
    if (text_.size() <= common) return 0;
    offset_ = common;
    rest_ = text_.size() - common;
    const size_t n = std::min<size_t>(rest_, 8);
    mask_ = ~uint64_t(0) << (64 - 8 * n);
    head_ = KeyHead(text_.data() + common, n);
    return 2;
  }
  // A key of the page and its head (KeyHead of the bytes after the page's common ones).
  int Compare(uint64_t key_head, std::string_view key) const {
    if (!fits_) {
      int c = key.substr(0, text_.size()).compare(text_);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const uint64_t h = key_head & mask_;
    if (h != head_) return h < head_ ? -1 : 1;
    if (rest_ <= 8) return 0;
    int c = std::memcmp(key.data() + offset_ + 8, text_.data() + offset_ + 8, rest_ - 8);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }

 private:
  std::string_view text_;
  bool fits_;
  size_t offset_ = 0, rest_ = 0;
  uint64_t mask_ = 0, head_ = 0;
};

}  // namespace trv::index
