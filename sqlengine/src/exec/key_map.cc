#include "exec/key_map.h"

#include <cstring>

namespace sqlengine {

uint64_t TKeyMap::Hash(std::string_view key) {
  // FNV-1a over 8-byte words, then a final mix: quick for the short keys the
  // executor makes, and spreading well over the power-of-two table.
  uint64_t h = 1469598103934665603ull ^ key.size();
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = (h ^ w) * 1099511628211ull;
  }
  for (; i < key.size(); ++i) h = (h ^ static_cast<unsigned char>(key[i])) * 1099511628211ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

bool TKeyMap::SlotHolds(const TSlot& slot, uint64_t hash, std::string_view key) const {
  if (slot.hash != hash || slot.length != key.size()) return false;
  const char* stored = key.size() <= kInline ? slot.bytes : bytes_.data() + offsets_[static_cast<size_t>(slot.entry)];
  return key.empty() || std::memcmp(stored, key.data(), key.size()) == 0;
}

void TKeyMap::Fill(TSlot& slot, int32_t number) const {
  size_t n = static_cast<size_t>(number);
  slot.hash = key_hashes_[n];
  slot.entry = number;
  slot.length = lengths_[n];
  if (lengths_[n] <= kInline) std::memcpy(slot.bytes, bytes_.data() + offsets_[n], lengths_[n]);
}

void TKeyMap::Rehash(size_t slots) {
  TSlot empty{};
  empty.entry = -1;
  slots_.assign(slots, empty);
  mask_ = slots - 1;
  for (size_t n = 0; n < offsets_.size(); ++n) {
    size_t s = key_hashes_[n] & mask_;
    while (slots_[s].entry >= 0) s = (s + 1) & mask_;
    Fill(slots_[s], static_cast<int32_t>(n));
  }
}

int32_t TKeyMap::Find(std::string_view key) const {
  uint64_t h = Hash(key);
  for (size_t s = h & mask_;; s = (s + 1) & mask_) {
    const TSlot& slot = slots_[s];
    if (slot.entry < 0) return -1;
    if (SlotHolds(slot, h, key)) return slot.entry;
  }
}

int32_t TKeyMap::FindOrAdd(std::string_view key, bool& added) {
  uint64_t h = Hash(key);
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
  // Keep at most half the slots in use, so that probes stay short.
  if (offsets_.size() * 2 > slots_.size()) Rehash(slots_.size() * 2);
  return number;
}

void TKeyMap::Clear() {
  offsets_.clear();
  lengths_.clear();
  key_hashes_.clear();
  bytes_.clear();
  Rehash(16);
}

}  // namespace sqlengine
