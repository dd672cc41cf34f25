// TKeyMap: byte-string keys numbered in the order they were first added, for
// the executor's look-ups that run once per row (join keys, group keys,
// DISTINCT rows).  Open addressing over one array of hashes, the keys' bytes
// in one buffer: a look-up touches one slot and, on a hash match, one key.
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

  std::vector<uint64_t> hashes_;    // per slot; meaningful where entries_ >= 0
  std::vector<int32_t> entries_;    // per slot: key number, -1 empty
  std::vector<uint64_t> offsets_;   // per key: where its bytes start in bytes_
  std::vector<uint32_t> lengths_;   // per key
  std::vector<uint64_t> key_hashes_;
  std::string bytes_;
  size_t mask_ = 0;
};

}  // namespace sqlengine
