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

#include <array>
#include <cstdint>
#include <memory>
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
  // The same with the key's hash (HashOf) already at hand.
  int32_t FindOrAdd(std::string_view key, uint64_t hash, bool& added);
  int32_t Find(std::string_view key, uint64_t hash) const;
  static uint64_t HashOf(std::string_view key) { return Hash(key); }
  // Asks for the slot a look-up of `hash` reads first, ahead of the look-up:
  // the look-ups of a batch of keys then wait for memory together.
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }
  // Room for `keys` keys without growing on the way.
  void Reserve(size_t keys);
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
  // The slots in memory of their own: an array of a megabyte or more lies in
  // whole 2 MB pages where the system has them, so that filling it costs a
  // page fault per 2 MB instead of per 4 KB and look-ups anywhere in it
  // rarely miss the address cache.
  struct TFreeSlots {
    void operator()(TSlot* slots) const;
  };
  std::unique_ptr<TSlot[], TFreeSlots> slots_;
  size_t slot_count_ = 0;
  std::vector<uint64_t> offsets_;   // per key: where its bytes start in bytes_
  std::vector<uint32_t> lengths_;   // per key
  std::vector<uint64_t> key_hashes_;
  std::string bytes_;
  size_t mask_ = 0;
};

// Byte-string keys kept in shards, each key in the shard its hash's bits 40
// to 43 choose (bits a shard's own look-ups do not use): the shards can be
// filled at the same time, each by one thread.
class TKeyShards {
 public:
  static constexpr size_t kShards = 16;
  static size_t ShardOf(uint64_t hash) { return static_cast<size_t>(hash >> 40) & (kShards - 1); }
  TKeyMap& Shard(size_t shard) { return shards_[shard]; }
  // Adds `key` (of hash `hash`); false when it was there already.
  bool Add(std::string_view key, uint64_t hash) {
    bool added = false;
    shards_[ShardOf(hash)].FindOrAdd(key, hash, added);
    return added;
  }
  void Prefetch(uint64_t hash) const { shards_[ShardOf(hash)].Prefetch(hash); }

 private:
  std::array<TKeyMap, kShards> shards_;
};

// A batch of keys with their hashes, for look-ups made a batch at a time:
// every key of the batch is made and its slot asked for (TKeyMap::Prefetch)
// before the first look-up, instead of each look-up waiting for memory in
// turn.
class TKeyBatch {
 public:
  void Clear() {
    bytes_.clear();
    ends_.clear();
    hashes_.clear();
  }
  void Add(std::string_view key) {
    bytes_.append(key.data(), key.size());
    ends_.push_back(bytes_.size());
    hashes_.push_back(TKeyMap::HashOf(key));
  }
  size_t Count() const { return ends_.size(); }
  std::string_view Key(size_t i) const {
    const size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(start, ends_[i] - start);
  }
  uint64_t Hash(size_t i) const { return hashes_[i]; }

 private:
  std::string bytes_;
  std::vector<size_t> ends_;
  std::vector<uint64_t> hashes_;
};

}  // namespace sqlengine
