// The first eight bytes of a key as a number that orders as the bytes do:
// searches through a decoded page compare these side by side (one cache line
// holds eight) and look at the key itself only when they are equal.
#pragma once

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

// A prefix sought in keys of `key_length` bytes: Compare gives the sign of
// key.substr(0, prefix.size()).compare(prefix) for a key and its head.
class PrefixProbe {
 public:
  PrefixProbe(std::string_view prefix, size_t key_length)
      : prefix_(prefix), fits_(prefix.size() <= key_length) {
    const size_t n = prefix.size() < 8 ? prefix.size() : 8;
    mask_ = n == 0 ? 0 : ~uint64_t(0) << (64 - 8 * n);
    head_ = KeyHead(prefix.data(), n);
  }
  int Compare(uint64_t key_head, std::string_view key) const {
    if (!fits_) return Slow(key);
    const uint64_t h = key_head & mask_;
    if (h != head_) return h < head_ ? -1 : 1;
    if (prefix_.size() <= 8) return 0;
    int c = std::memcmp(key.data() + 8, prefix_.data() + 8, prefix_.size() - 8);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }

 private:
  int Slow(std::string_view key) const {
    int c = key.substr(0, prefix_.size()).compare(prefix_);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  std::string_view prefix_;
  bool fits_;
  uint64_t mask_ = 0, head_ = 0;
};

// The sign of a.compare(b) for two keys of the same length and their heads.
inline int CompareKeys(uint64_t a_head, std::string_view a, uint64_t b_head, std::string_view b) {
  if (a_head != b_head) return a_head < b_head ? -1 : 1;
  if (a.size() <= 8 && a.size() == b.size()) return 0;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace trv::index
