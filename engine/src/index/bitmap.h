// A set of record numbers as one bit per record (bit r for record r).
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace trv::index {

class Bitmap {
 public:
  Bitmap() = default;
  explicit Bitmap(uint32_t max_recno) : max_(max_recno), words_(max_recno / 64 + 1, 0) {}
  static Bitmap All(uint32_t max_recno) {
    Bitmap b(max_recno);
    for (uint32_t r = 1; r <= max_recno; ++r) b.Set(r);
    return b;
  }
  uint32_t max_recno() const { return max_; }
  bool Get(uint32_t r) const { return r >= 1 && r <= max_ && (words_[r / 64] >> (r % 64)) & 1; }
  void Set(uint32_t r, bool on = true) {
    if (r < 1 || r > max_) return;
    if (on) words_[r / 64] |= uint64_t(1) << (r % 64);
    else words_[r / 64] &= ~(uint64_t(1) << (r % 64));
  }
  void And(const Bitmap& o) {
    for (size_t i = 0; i < words_.size(); ++i) words_[i] &= i < o.words_.size() ? o.words_[i] : 0;
  }
  void Or(const Bitmap& o) {
    for (size_t i = 0; i < words_.size() && i < o.words_.size(); ++i) words_[i] |= o.words_[i];
  }
  void Not() {
    for (auto& w : words_) w = ~w;
    words_[0] &= ~uint64_t(1);  // there is no record 0
    if (!words_.empty()) {
      uint32_t used = (max_ % 64) + 1;
      if (used < 64) words_.back() &= (uint64_t(1) << used) - 1;
    }
  }
  // The first record from `r` on that is in the set; 0 when there is none.
  uint32_t Next(uint32_t r) const {
    if (r < 1) r = 1;
    if (r > max_) return 0;
    size_t i = r / 64;
    uint64_t w = words_[i] & (~uint64_t(0) << (r % 64));
    while (w == 0) {
      if (++i >= words_.size()) return 0;
      w = words_[i];
    }
    const uint32_t found = uint32_t(i * 64 + size_t(std::countr_zero(w)));
    return found <= max_ ? found : 0;
  }
  uint32_t Count() const {
    uint32_t n = 0;
    for (auto w : words_) n += uint32_t(std::popcount(w));
    return n;
  }
  // Grows the set for appended records (new records are outside it).
  void Resize(uint32_t max_recno) {
    max_ = max_recno;
    words_.resize(max_recno / 64 + 1, 0);
  }
  const std::vector<uint64_t>& words() const { return words_; }
  void Assign(std::vector<uint64_t> words) {
    words_ = std::move(words);
    max_ = words_.empty() ? 0 : uint32_t(words_.size() * 64 - 1);
  }

 private:
  uint32_t max_ = 0;
  std::vector<uint64_t> words_{0};
};

}  // namespace trv::index
