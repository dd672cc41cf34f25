// The keys of a bulk build: fixed-length keys in one buffer, sorted as a
// permutation (in parallel for large batches), read back in stored order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/large_buffer.h"
#include "index/key_sort.h"
#include "index/key_tree.h"

namespace trv::index {

class KeyMerge;

// The room the runs of one build sort in, one run after the other
// (KeyBatch::Sort): the sort's items, then the run's keys and record numbers
// laid out in sorted order.  Kept from run to run instead of fresh memory
// for each (the system clears every fresh page), then lent to the merge as
// its read buffers.
class SortRoom {
 public:
  // At least `bytes`, aligned to 16; what it held before may be lost.
  char* Get(size_t bytes);
  LargeArray<char> Take() { return std::move(bytes_); }

 private:
  LargeArray<char> bytes_;
};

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
  // Sorts by key (descending when asked), equal keys by record number, on
  // the machine's threads or on those of `team`.
  // With a room, the sort and the keys in sorted order stay in it (the
  // batch keeps it while it lives).
  void Sort(bool descending);
  void Sort(bool descending, ThreadTeam& team, const std::shared_ptr<SortRoom>& room = nullptr);
  // Bytes of the room Sort takes for n keys of `key_length` bytes.
  static size_t RoomFor(size_t n, int key_length);
  // Empties the batch, keeping the memory of its arrays for the next run.
  void Clear();
  // Keeps the first entry of each key.  REQUIRES: sorted.
  void KeepFirstOfEachKey();

  // Sorted runs merged from a temporary file (KeyMerge, finished): entries
  // are read in rising position only, each once (key(i) and recno(i) of the
  // same i, and the key of i - 1 stays valid while i is read).
  // The runs read into `room` (the build's sort room) as far as it goes.
  static KeyBatch Merged(std::unique_ptr<KeyMerge> merge, LargeArray<char> room = {});

  size_t size() const { return merge_ ? merged_size_ : order_.size(); }
  std::string_view key(size_t i) const {
    if (merge_) [[unlikely]] return MergedKey(i);
    return std::string_view((sorted_keys_ ? sorted_keys_ : keys_.data()) + size_t(order_[i]) * size_t(key_length_),
                            size_t(key_length_));
  }
  uint32_t recno(size_t i) const {
    if (merge_) [[unlikely]] return MergedRecno(i);
    return (sorted_recnos_ ? sorted_recnos_ : recnos_.data())[order_[i]];
  }

 private:
  // Arrays of a million keys take their memory in large pages (common/large_buffer.h).
  using Bytes = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;
  using Numbers = std::vector<uint32_t, LargeAllocator<uint32_t>>;

  int key_length_;
  Bytes keys_;
  Numbers recnos_;
  Numbers order_;
  bool recnos_ascending_ = true;  // entries were added in rising record order
  // The keys and record numbers in sorted order in the room, once sorted in one.
  std::shared_ptr<SortRoom> room_;
  const char* sorted_keys_ = nullptr;
  const uint32_t* sorted_recnos_ = nullptr;
  std::shared_ptr<KeyMerge> merge_;
  size_t merged_size_ = 0;

  void Gather(ThreadTeam& team);
  void GatherInto(ThreadTeam& team, char* keys, uint32_t* recnos);
  std::string_view MergedKey(size_t i) const;
  uint32_t MergedRecno(size_t i) const;
};

// The sorted runs of a build whose keys do not fit its memory: each run (a
// sorted KeyBatch of a range of records, in record order) is written to a
// temporary file that has no name in the folder (it goes when it is closed,
// whatever ends the build; a folder that takes no file sends it to the folder
// for temporary files), then the runs are merged: equal keys come in the
// order of their runs, so in record order, as one sort of all of them gives;
// unique orders keep the first entry of each key.
class KeyMerge {
 public:
  // Bytes a run is written through at a time.
  static constexpr size_t kWriteBlock = size_t(2) << 20;
  // `memory` bounds the merge's buffers (the runs' reads and the windows of
  // merged entries); the file goes in `folder`.
  KeyMerge(int key_length, bool descending, bool unique, size_t memory, const std::filesystem::path& folder);
  ~KeyMerge();
  KeyMerge(const KeyMerge&) = delete;
  KeyMerge& operator=(const KeyMerge&) = delete;

  // Writes one sorted run.
  void AddRun(const KeyBatch& run);
  // After the last run: counts the entries the merge gives and starts it;
  // the runs read into `room` (the build's sort room) as far as it goes.
  size_t Finish(LargeArray<char> room = {});
  size_t runs() const { return runs_.size(); }
  int key_length() const { return key_length_; }

  // Entry i of the merge (see KeyBatch::Merged).
  const char* Entry(size_t i);

 private:
  struct Run {
    uint64_t offset = 0;       // of its first entry in the file
    size_t count = 0;          // entries
    size_t read = 0;           // entries read into `buffer` so far
    size_t at = 0, held = 0;   // the next entry in `buffer`, entries there
    char* buffer = nullptr;    // in the lent room or in `own`
    LargeArray<char> own;
  };
  void Write(const char* data, size_t bytes);
  void Start();
  bool Refill(Run& r);
  bool Next(char* out);
  void FillWindow();
  bool Before(size_t a, size_t b) const;

  int key_length_;
  size_t entry_;  // bytes of an entry: key, record number
  bool descending_, unique_;
  size_t memory_;
  std::filesystem::path folder_;
  std::string where_;  // the folder the file went to (messages)
  int fd_ = -1;
  uint64_t written_ = 0;
  LargeArray<char> block_;  // the runs are written through, kept from run to run
  std::vector<Run> runs_;
  std::vector<size_t> heap_;  // runs with entries left, the next entry first
  LargeArray<char> lent_;     // the sort room, read buffers taken from its start
  size_t lent_used_ = 0;
  std::string last_key_;      // of the last entry given (unique orders)
  bool have_last_ = false;
  // Two windows of merged entries, used in turn: the entry before the first
  // of one lies at the end of the other.
  LargeArray<char> window_[2];
  int current_ = 1;
  size_t window_first_ = 0, window_count_ = 0, window_capacity_ = 0;
};

}  // namespace trv::index
