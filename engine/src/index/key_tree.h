// One order's B-tree of (key, record number) entries, whatever the file format.
//
// Entries are ordered by key bytes (unsigned), then by record number; NTX files
// leave equal keys in any record order, which its trees accept.  A tree may
// store its keys in descending order (NTX descending orders do); StoresDescending()
// says so and the comparisons follow it.  Cursors walk the stored order; callers
// that show a descending CDX tag walk it backwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace trv::index {

struct KeyEntry {
  std::string key;
  uint32_t recno = 0;
};

// The records a walk showed while its key stayed the same.  Where equal keys
// may stand in any record order (NTX), a walk cannot ask each entry to come
// after the one before; instead no record may show twice under one key, which
// ends page loops and repeated items before an entry shows twice.  A run
// goes one way: a step the other way starts a new one (stepping back shows
// the records the walk came over again).
class RecordRun {
 public:
  // Starts a new run (the key changed, the cursor was placed anew: `step` 0,
  // or the walk turned: the step's direction, 1 or -1).
  void Reset(int step = 0) {
    step_ = step;
    small_.clear();
    low_ = UINT32_MAX;
    high_ = 0;
    if (!large_.empty()) {
      if (large_.bucket_count() > 4096) std::unordered_set<uint32_t>().swap(large_);
      else large_.clear();
    }
  }
  // Reset(step), then Enter(recno): a walk's step to a new key.
  void Restart(int step, uint32_t recno) {
    step_ = step;
    low_ = high_ = recno;
    if (!large_.empty()) {
      Reset(step);
      low_ = high_ = recno;
    } else if (small_.empty()) {
      small_.push_back(recno);
      return;
    }
    small_.resize(1);
    small_[0] = recno;
  }
  // Notes record `recno` shown; false when the run showed it before.
  bool Enter(uint32_t recno) {
    if (!large_.empty()) return large_.insert(recno).second;
    // Equal keys usually come in record order: a record past those the run
    // holds is new without looking through them.
    if (recno > high_ || recno < low_) {
      high_ = std::max(high_, recno);
      low_ = std::min(low_, recno);
    } else {
      for (uint32_t r : small_)
        if (r == recno) return false;
    }
    small_.push_back(recno);
    // Long runs (many equal keys) switch to a hash set.
    if (small_.size() > 32) large_.insert(small_.begin(), small_.end());
    return true;
  }
  // The direction of the steps of this run (0: none taken since it started).
  int step() const { return step_; }

 private:
  int step_ = 0;
  std::vector<uint32_t> small_;
  uint32_t low_ = UINT32_MAX, high_ = 0;  // the least and greatest record of small_
  std::unordered_set<uint32_t> large_;
};

// A position in a tree.  Valid until the tree changes (generation differs);
// trees re-find a stale cursor by its key and record number.
struct Cursor {
  bool valid = false;
  std::string key;
  uint32_t recno = 0;
  uint64_t generation = 0;
  // Tree-specific path from the root: (page offset, index in page).
  std::vector<std::pair<uint32_t, int>> path;
  // The records shown since the key last changed (NTX walks).
  RecordRun run;
};

// One leaf of a walk that reads long stretches of an order (KeyTree::WalkLeaves):
// its entries from the walk's start on as runs of equal keys, each key once.
struct LeafRuns {
  int runs = 0;
  const char* keys = nullptr;        // each run's key, key_length() bytes, one after another
  const uint32_t* recnos = nullptr;  // the entries' record numbers, in stored order
  const int* starts = nullptr;       // runs + 1 values: where each run's records start in recnos
  // The first run has the key of the previous leaf's last run (it goes on).
  bool continues = false;
};

// Takes the leaves of a walk one at a time; false stops the walk.
class LeafRunVisitor {
 public:
  virtual bool Leaf(const LeafRuns& leaf) = 0;

 protected:
  ~LeafRunVisitor() = default;
};

class KeyTree {
 public:
  virtual ~KeyTree() = default;
  virtual int key_length() const = 0;
  virtual bool StoresDescending() const { return false; }

  // Position at the first / last entry; false (cursor invalid) when empty.
  virtual bool First(Cursor* c) = 0;
  virtual bool Last(Cursor* c) = 0;
  // Position at the first entry whose key, cut to prefix.size(), is not before
  // `prefix` (after = false) or is after it (after = true), in stored order.
  virtual bool SeekPrefix(Cursor* c, std::string_view prefix, bool after) = 0;
  // Position at entry (key, recno); when the tree does not hold it, at the first
  // entry not before (key, recno).  NTX trees look for it among all equal keys.
  virtual bool SeekEntry(Cursor* c, std::string_view key, uint32_t recno) = 0;
  virtual bool Next(Cursor* c) = 0;
  virtual bool Prev(Cursor* c) = 0;

  // Order positions (scroll bars) without counting entries: the fraction comes
  // from the path through the tree, the slot taken in every page on the way down
  // among that page's entries, as if the pages below each held as many entries
  // as their neighbours.  One descent, whatever the size of the order.
  //
  // Where entry (key, recno), or the entry that would follow it, lies in stored
  // order: 0 for the first entry, rising strictly from entry to entry, below 1;
  // 1 when no entry follows.
  virtual double Fraction(std::string_view key, uint32_t recno) = 0;
  // Positions the cursor on the entry at `fraction` by the same descent, so that
  // SeekFraction(Fraction(e)) finds e again; false (cursor invalid) when empty.
  virtual bool SeekFraction(Cursor* c, double fraction) = 0;

  // REQUIRES: key.size() == key_length().  Adds the entry (duplicates of a
  // (key, recno) pair are not added twice).
  virtual void Insert(std::string_view key, uint32_t recno) = 0;
  // Removes the entry; false when it was not there.
  virtual bool Remove(std::string_view key, uint32_t recno) = 0;

  // Walks the entries from the cursor's on in stored order, a leaf at a
  // time, handing each leaf's runs of equal keys to `visit` until it returns
  // false or the entries end.  The leaves are checked as Next checks them
  // (their links, every entry after the one before).  False, with nothing
  // walked, where the tree has no such leaves (NTX pages hold entries on
  // every level) or the cursor is not current.
  virtual bool WalkLeaves(const Cursor& c, LeafRunVisitor& visit) { return false; }

  // Incremented by every change made through this object or seen in the file.
  virtual uint64_t generation() const = 0;
  // The same, except that a read of the file again after damage was met
  // (Reload) counts only when the file's header says it changed: a walk goes
  // on through such a read and still sees the damage it met before.
  virtual uint64_t content_generation() const { return generation(); }
  // Drops cached pages when another process changed the file (cheap check).
  virtual void Refresh() = 0;
  // Walks every page and checks the order of all entries; throws kErrIndexCorrupt.
  virtual uint64_t Verify() = 0;
};

// Compares two (key, recno) entries in ascending stored order.
inline int CompareEntry(std::string_view a, uint32_t ar, std::string_view b, uint32_t br) {
  int c = a.compare(b);
  if (c != 0) return c < 0 ? -1 : 1;
  return ar < br ? -1 : (ar > br ? 1 : 0);
}

}  // namespace trv::index
