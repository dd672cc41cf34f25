// TKeyMap: byte-string keys numbered in the order they were first added, for
// the executor's look-ups that run once per row (join keys, group keys,
// DISTINCT rows).  Open addressing over one array of 32-byte slots (a part of
// the key's hash, its number, its length and a short key's bytes), the keys'
// bytes in one buffer: a look-up touches one slot and, on a hash match with a
// longer key, one key.  The slots are kept small and at most three quarters
// full: the look-ups of a scan land anywhere in them, and the smaller the
// array the more of them the processor's caches answer (and the fewer fresh
// pages a growing array costs).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sqlengine {

class TKeyMap {
 public:
  TKeyMap() { Rehash(16); }

  // The number of `key`, added (with the next number) when absent; `added`
  // tells which.
  int32_t FindOrAdd(std::string_view key, bool& added);
  // The number of `key`; -1 when absent.
  int32_t Find(std::string_view key) const;
  int32_t Size() const { return static_cast<int32_t>(offsets_.size()); }
  std::string_view Key(int32_t number) const {
    return std::string_view(bytes_).substr(offsets_[static_cast<size_t>(number)],
                                           lengths_[static_cast<size_t>(number)]);
  }
  void Clear();

 private:
  static uint64_t Hash(std::string_view key);
  void Rehash(size_t slots);

  // One slot holds everything a probe needs: a look-up of a short key reads
  // one slot; a longer key's bytes are compared where they are kept.
  static constexpr size_t kInline = 24;
  static constexpr uint16_t kLongLength = 0xffff;  // length: this or more
  struct alignas(32) TSlot {
    int32_t entry;    // key number, -1 empty
    uint16_t tag;     // the top 16 bits of the key's hash
    uint16_t length;  // the key's length, kLongLength for that or more
    char bytes[kInline];  // the key when it is at most kInline bytes
  };
  bool SlotHolds(const TSlot& slot, uint64_t hash, std::string_view key) const;
  void Fill(TSlot& slot, int32_t number) const;
  std::vector<TSlot> slots_;
  std::vector<uint64_t> offsets_;   // per key: where its bytes start in bytes_
  std::vector<uint32_t> lengths_;   // per key
  std::vector<uint64_t> key_hashes_;
  std::string bytes_;
  size_t mask_ = 0;
};

}  // namespace sqlengine
