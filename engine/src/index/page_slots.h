// One slot per page of an index file, held in blocks of 64 pages that are
// made when a page of theirs is first met: opening a large file and a seek
// that reads a few of its pages touch a few small blocks instead of clearing
// (and later freeing) a slot for every page of the file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace trv::index {

template <typename T>
class PageSlots {
 public:
  // The slot of page number `slot`, or null when its block was never made
  // (the slot then holds nothing).
  T* find(size_t slot) {
    const size_t at = slot >> kBlockShift;
    if (at >= blocks_.size() || !blocks_[at]) return nullptr;
    return &blocks_[at]->slots[slot & kBlockMask];
  }
  // The slot of page number `slot`, its block made when it has none.
  T& reach(size_t slot) {
    const size_t at = slot >> kBlockShift;
    if (at >= blocks_.size()) blocks_.resize(std::max(at + 1, blocks_.size() * 2));
    if (!blocks_[at]) blocks_[at] = std::make_unique<Block>();
    return blocks_[at]->slots[slot & kBlockMask];
  }
  void clear() { blocks_.clear(); }

 private:
  static constexpr size_t kBlockShift = 6;
  static constexpr size_t kBlockMask = (size_t(1) << kBlockShift) - 1;
  struct Block {
    T slots[size_t(1) << kBlockShift] = {};
  };
  std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace trv::index
