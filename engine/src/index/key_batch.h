// The keys of a bulk build: fixed-length keys in one buffer, sorted as a
// permutation (in parallel for large batches), read back in stored order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/large_buffer.h"
#include "index/key_sort.h"
#include "index/key_tree.h"

namespace trv::index {

class KeyBatch {
 public:
  explicit KeyBatch(int key_length) : key_length_(key_length) {}
  // Entries already in stored order (tests, rewritten tags).
  static KeyBatch FromSorted(const std::vector<KeyEntry>& entries, int key_length);

  int key_length() const { return key_length_; }
  void Reserve(size_t n);
  // REQUIRES: key.size() == key_length().
  void Add(std::string_view key, uint32_t recno);
  // Appends `count` entries for the records first_recno, first_recno + 1, ...
  // and returns where their keys go: count * key_length() bytes in that order,
  // for the caller to write (several threads may write parts of it).
  char* AddRun(size_t count, uint32_t first_recno);
  // Sorts by key (descending when asked), equal keys by record number.
  void Sort(bool descending);
  // Keeps the first entry of each key.  REQUIRES: sorted.
  void KeepFirstOfEachKey();

  size_t size() const { return order_.size(); }
  std::string_view key(size_t i) const {
    return std::string_view(keys_.data() + size_t(order_[i]) * size_t(key_length_), size_t(key_length_));
  }
  uint32_t recno(size_t i) const { return recnos_[order_[i]]; }

 private:
  // Arrays of a million keys take their memory in large pages (common/large_buffer.h).
  using Bytes = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;
  using Numbers = std::vector<uint32_t, LargeAllocator<uint32_t>>;

  int key_length_;
  Bytes keys_;
  Numbers recnos_;
  Numbers order_;
  bool recnos_ascending_ = true;  // entries were added in rising record order

  void Gather(ThreadTeam& team);
};

}  // namespace trv::index
