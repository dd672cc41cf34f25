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

void TKeyMap::Rehash(size_t slots) {
  hashes_.assign(slots, 0);
  entries_.assign(slots, -1);
  mask_ = slots - 1;
  for (size_t n = 0; n < offsets_.size(); ++n) {
    size_t s = key_hashes_[n] & mask_;
    while (entries_[s] >= 0) s = (s + 1) & mask_;
    entries_[s] = static_cast<int32_t>(n);
    hashes_[s] = key_hashes_[n];
  }
}

int32_t TKeyMap::Find(std::string_view key) const {
  uint64_t h = Hash(key);
  for (size_t s = h & mask_;; s = (s + 1) & mask_) {
    int32_t e = entries_[s];
    if (e < 0) return -1;
    if (hashes_[s] == h && Key(e) == key) return e;
  }
}

int32_t TKeyMap::FindOrAdd(std::string_view key, bool& added) {
  uint64_t h = Hash(key);
  size_t s = h & mask_;
  for (;; s = (s + 1) & mask_) {
    int32_t e = entries_[s];
    if (e < 0) break;
    if (hashes_[s] == h && Key(e) == key) {
      added = false;
      return e;
    }
  }
  added = true;
  int32_t number = Size();
  offsets_.push_back(bytes_.size());
  lengths_.push_back(static_cast<uint32_t>(key.size()));
  key_hashes_.push_back(h);
  bytes_.append(key.data(), key.size());
  entries_[s] = number;
  hashes_[s] = h;
  // Keep at most half the slots in use, so that probes stay short.
  if (offsets_.size() * 2 > entries_.size()) Rehash(entries_.size() * 2);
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
