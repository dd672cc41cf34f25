#include "exec/key_map.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sqlengine {

namespace {

// One 8-byte word stirred so that every input bit reaches every output bit.
inline uint64_t Stir(uint64_t w) {
  w ^= w >> 31;
  w *= 0xbf58476d1ce4e5b9ull;
  w ^= w >> 29;
  return w;
}

}  // namespace

uint64_t TKeyMap::Hash(std::string_view key) {
  // Word by word, each word stirred before it joins: keys that differ only in
  // a few bytes (names with numbers, grouped values) spread over the whole
  // power-of-two table, whose slot is taken from the low bits.
  uint64_t h = 0x9e3779b97f4a7c15ull ^ key.size();
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = (h ^ Stir(w)) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 32;
  }
  if (i < key.size()) {
    uint64_t w = 0;
    std::memcpy(&w, key.data() + i, key.size() - i);
    h = (h ^ Stir(w)) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 32;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

namespace {

inline uint16_t TagOf(uint64_t hash) { return static_cast<uint16_t>(hash >> 48); }

}  // namespace

bool TKeyMap::SlotHolds(const TSlot& slot, uint64_t hash, std::string_view key) const {
  const uint16_t length = static_cast<uint16_t>(std::min<size_t>(key.size(), kLongLength));
  if (slot.tag != TagOf(hash) || slot.length != length) return false;
  if (key.size() <= kInline) return key.empty() || std::memcmp(slot.bytes, key.data(), key.size()) == 0;
  const size_t n = static_cast<size_t>(slot.entry);
  if (lengths_[n] != key.size()) return false;
  return std::memcmp(bytes_.data() + offsets_[n], key.data(), key.size()) == 0;
}

void TKeyMap::Fill(TSlot& slot, int32_t number) const {
  size_t n = static_cast<size_t>(number);
  slot.tag = TagOf(key_hashes_[n]);
  slot.entry = number;
  slot.length = static_cast<uint16_t>(std::min<uint32_t>(lengths_[n], kLongLength));
  if (lengths_[n] <= kInline) std::memcpy(slot.bytes, bytes_.data() + offsets_[n], lengths_[n]);
}

void TKeyMap::TFreeSlots::operator()(TSlot* slots) const { std::free(slots); }

void TKeyMap::Rehash(size_t slots) {
  constexpr size_t kHugePage = 2 * 1024 * 1024;
  size_t bytes = slots * sizeof(TSlot);
  const size_t alignment = bytes >= kHugePage / 2 ? kHugePage : alignof(TSlot);
  bytes = (bytes + alignment - 1) / alignment * alignment;
  auto* fresh = static_cast<TSlot*>(std::aligned_alloc(alignment, bytes));
  if (fresh == nullptr) throw std::bad_alloc();
  if (alignment == kHugePage) ::madvise(fresh, bytes, MADV_HUGEPAGE);  // a hint only
  slots_.reset(fresh);
  slot_count_ = slots;
  TSlot empty{};
  empty.entry = -1;
  std::fill_n(fresh, slots, empty);
  mask_ = slots - 1;
  for (size_t n = 0; n < offsets_.size(); ++n) {
    size_t s = key_hashes_[n] & mask_;
    while (slots_[s].entry >= 0) s = (s + 1) & mask_;
    Fill(slots_[s], static_cast<int32_t>(n));
  }
}

int32_t TKeyMap::Find(std::string_view key) const { return Find(key, Hash(key)); }

int32_t TKeyMap::Find(std::string_view key, uint64_t h) const {
  for (size_t s = h & mask_;; s = (s + 1) & mask_) {
    const TSlot& slot = slots_[s];
    if (slot.entry < 0) return -1;
    if (SlotHolds(slot, h, key)) return slot.entry;
  }
}

int32_t TKeyMap::FindOrAdd(std::string_view key, bool& added) { return FindOrAdd(key, Hash(key), added); }

int32_t TKeyMap::FindOrAdd(std::string_view key, uint64_t h, bool& added) {
  size_t s = h & mask_;
  for (;; s = (s + 1) & mask_) {
    const TSlot& slot = slots_[s];
    if (slot.entry < 0) break;
    if (SlotHolds(slot, h, key)) {
      added = false;
      return slot.entry;
    }
  }
  added = true;
  int32_t number = Size();
  offsets_.push_back(bytes_.size());
  lengths_.push_back(static_cast<uint32_t>(key.size()));
  key_hashes_.push_back(h);
  bytes_.append(key.data(), key.size());
  Fill(slots_[s], number);
  // Keep at most three quarters of the slots in use, so that probes stay short.
  if (offsets_.size() * 4 > slot_count_ * 3) Rehash(slot_count_ * 2);
  return number;
}

void TKeyMap::Reserve(size_t keys) {
  size_t slots = slot_count_;
  while (keys * 4 > slots * 3) slots *= 2;
  if (slots != slot_count_) Rehash(slots);
  offsets_.reserve(keys);
  lengths_.reserve(keys);
  key_hashes_.reserve(keys);
}

void TKeyMap::Clear() {
  offsets_.clear();
  lengths_.clear();
  key_hashes_.clear();
  bytes_.clear();
  if (slot_count_ != 16) {
    Rehash(16);
    return;
  }
  // A map that never grew (a correlated run's groups, cleared for each outer
  // value) keeps its slots: emptied where they are, not allocated anew.
  TSlot empty{};
  empty.entry = -1;
  std::fill_n(slots_.get(), slot_count_, empty);
}

}  // namespace sqlengine
