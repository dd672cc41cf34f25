// Sparse arrays: storage only for the indexes that were written, in blocks of
// 16 (small) or 256 (large) slots created zero-filled on first write.  The
// executor keeps per-group aggregate values in TAggSparseList; TSparseList is
// the general list of pointers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sqlengine {

// Slots of T (value-initialised when absent) in blocks.
template <typename T>
class TSparsePointerArray {
 public:
  explicit TSparsePointerArray(bool large_blocks) : shift_(large_blocks ? 8 : 4) {}
  TSparsePointerArray(const TSparsePointerArray&) = delete;
  TSparsePointerArray& operator=(const TSparsePointerArray&) = delete;

  // The slot at `index`, or none when its block was never written.
  const T* Find(uint64_t index) const {
    uint64_t block = index >> shift_;
    if (block >= blocks_.size() || !blocks_[block]) return nullptr;
    return &blocks_[block][index & Mask()];
  }
  // The slot at `index`, its block created when absent.
  T& At(uint64_t index) {
    uint64_t block = index >> shift_;
    if (block >= blocks_.size()) blocks_.resize(block + 1);
    if (!blocks_[block]) blocks_[block] = std::make_unique<T[]>(BlockSize());
    if (index + 1 > high_bound_) high_bound_ = index + 1;
    return blocks_[block][index & Mask()];
  }
  // Highest index written plus one.
  uint64_t HighBound() const { return high_bound_; }
  // Removes slot `index`: the slots above move down by one.  Nothing happens
  // for an index at or beyond HighBound().
  void Delete(uint64_t index) {
    if (index >= high_bound_) return;
    const uint64_t last = high_bound_ - 1;
    for (uint64_t block = index >> shift_; block <= (last >> shift_); ++block) {
      T* here = block < blocks_.size() ? blocks_[block].get() : nullptr;
      T* next = block + 1 < blocks_.size() ? blocks_[block + 1].get() : nullptr;
      const uint64_t first_slot = block == (index >> shift_) ? (index & Mask()) : 0;
      if (!here) {
        if (!next || (block + 1) << shift_ > last) continue;
        here = (blocks_[block] = std::make_unique<T[]>(BlockSize())).get();
      }
      for (uint64_t slot = first_slot; slot + 1 < BlockSize(); ++slot) here[slot] = std::move(here[slot + 1]);
      here[BlockSize() - 1] = next ? next[0] : T();
    }
    --high_bound_;
  }
  // Removes all slots whose index is in `indexes` (ascending, no repeats) in
  // one pass; the slots that stay move down to close the gaps.
  void DeleteMany(const std::vector<uint64_t>& indexes) {
    if (indexes.empty()) return;
    TSparsePointerArray kept(shift_ == 8);
    uint64_t out = 0;
    size_t k = 0;
    for (uint64_t i = 0; i < high_bound_; ++i) {
      if (k < indexes.size() && indexes[k] == i) {
        ++k;
        continue;
      }
      const T* slot = Find(i);
      if (slot && !(*slot == T())) kept.At(out) = *slot;
      ++out;
    }
    blocks_ = std::move(kept.blocks_);
    high_bound_ = out;
  }
  void Clear() {
    blocks_.clear();
    high_bound_ = 0;
  }
  // Calls `fn(index, slot)` for every slot of every existing block below
  // HighBound(), in index order, until it returns non-zero; returns that value.
  int ForEachSlot(const std::function<int(uint64_t, const T&)>& fn) const {
    for (uint64_t block = 0; block < blocks_.size(); ++block) {
      if (!blocks_[block]) continue;
      for (uint64_t slot = 0; slot < BlockSize(); ++slot) {
        uint64_t index = (block << shift_) | slot;
        if (index >= high_bound_) return 0;
        if (int r = fn(index, blocks_[block][slot])) return r;
      }
    }
    return 0;
  }

 private:
  uint64_t BlockSize() const { return uint64_t{1} << shift_; }
  uint64_t Mask() const { return BlockSize() - 1; }
  int shift_;
  std::vector<std::unique_ptr<T[]>> blocks_;
  uint64_t high_bound_ = 0;
};

// A list of pointers by index; empty slots read as none.  A negative index
// raises ENimbraError "List Index Error!".
class TSparseList {
 public:
  explicit TSparseList(bool large_blocks = false) : array_(large_blocks) {}
  void* Items(int64_t index) const;
  void SetItems(int64_t index, void* item);
  // Highest index written plus one.
  int64_t Count() const { return static_cast<int64_t>(array_.HighBound()); }
  void Delete(int64_t index);
  void Clear() { array_.Clear(); }
  // Deletes the slots of all `indexes` (ascending, no repeats) in one pass.
  void DeleteMany(const std::vector<uint64_t>& indexes) { array_.DeleteMany(indexes); }
  // Calls `fn(index, item)` for each non-empty slot in index order, stopping
  // when it returns non-zero; returns that value (0 when it ran through).
  int ForAll(const std::function<int(int64_t, void*)>& fn) const;

 private:
  TSparsePointerArray<void*> array_;
};

// Aggregate cells per group: two values and a count; absent cells read as 0.
class TAggSparseList {
 public:
  // Large blocks when `capacity` is 257 or more.
  explicit TAggSparseList(int capacity = 1000) : array_(capacity >= 257) {}
  double Values(int64_t index) const;
  double Values2(int64_t index) const;
  int32_t Count(int64_t index) const;
  // Create the cell when absent (its other members 0).
  void SetValue(int64_t index, double value);
  void SetValue2(int64_t index, double value);
  void SetCount(int64_t index, int32_t value);
  // Frees cell `index`; the cells above move down by one.  Nothing happens for
  // an index beyond the last cell.
  void Delete(int64_t index);
  // Deletes the cells of all `indexes` (ascending, no repeats) in one pass.
  void DeleteMany(const std::vector<uint64_t>& indexes) { array_.DeleteMany(indexes); }
  void Clear() { array_.Clear(); }
  // Highest index written plus one.
  int64_t HighBound() const { return static_cast<int64_t>(array_.HighBound()); }

 private:
  struct Cell {
    double value = 0;
    double value2 = 0;
    int32_t count = 0;
    bool operator==(const Cell&) const = default;
  };
  const Cell* Find(int64_t index) const;
  Cell& At(int64_t index);
  TSparsePointerArray<Cell> array_;
};

}  // namespace sqlengine
