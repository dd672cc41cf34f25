// Navigation through the active order of a work area: the first, last, next
// and previous record navigation shows, seeks, key ranges, positions in the
// order, and the scope that bounds them.  The orders themselves are
// index/index_file_set.h's; which records a query or filter keeps,
// index/query_state.h's.  On a shared table every read goes through
// Reading(): without the file's lock while the file is as this open last saw
// it, else locked (index/file_lock.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/value.h"
#include "index/index_file_set.h"
#include "index/key_tree.h"
#include "index/query_state.h"
#include "index/table_context.h"

namespace trv::index {

class OrderNavigator {
 public:
  OrderNavigator(TableContext& table, IndexFileSet& files, const QueryState& query)
      : table_(table), files_(files), query_(query) {}

  // As OrderSet's: 0 means past the end / before the start.
  uint32_t First();
  uint32_t Last();
  uint32_t Next(uint32_t recno);
  uint32_t Prev(uint32_t recno);
  uint32_t Seek(std::string_view key, bool* found) { return SeekText(key, found, false); }
  // SEEK LAST: the last record of the key.  Not found under SOFTSEEK: the
  // record before where the key would stand when navigation shows it, else
  // the next one navigation shows from there on (none before that place: the
  // record there, when shown); 0 at the end.
  uint32_t SeekLast(std::string_view key, bool* found) { return SeekText(key, found, true); }
  uint32_t SeekStored(std::string_view key, bool* found);
  void RangeRecords(std::string_view low, std::string_view high, std::vector<uint32_t>* out);
  bool HoldsEntry(std::string_view key, uint32_t recno);
  uint32_t DistinctKeys(std::string_view low, std::string_view high, std::string* out);
  // As OrderSet::Placement.
  int Placement(uint32_t recno);
  // As OrderSet::NextIfShown.
  uint32_t NextIfShown(uint32_t recno, int* placement);
  // As OrderSet::StepForward.
  bool StepForward(uint32_t recno, uint32_t* next);
  // The first record navigation shows from `recno` on (forward: onward)
  // whose key differs from the key of `recno`; 0 when there is none.
  uint32_t NextKey(uint32_t recno, bool forward);
  double PositionOf(uint32_t recno);
  uint32_t KeyNo(uint32_t recno);
  uint32_t AtPosition(double fraction);

  // The scope of the active order: false when one was asked for with no order active.
  bool SetScope(const std::string* low, const std::string* high);
  // The scope of the active order (each order keeps its own; none: empty).
  std::string ScopeLow() const;
  std::string ScopeHigh() const;
  // tq_IndexFlip: reverses the active order's direction, and its scope with it.
  bool Flip();

 private:
  // Forgets the cursor and the order's record list when the orders or the
  // query changed since they were made.
  void Sync();
  // The scope members below are the active order's scope, kept in the order
  // itself (Order::scope): loaded when the active order changes, stored back
  // when they change.
  void LoadScope();
  void StoreScope(Order& o) const;
  // Runs `body`, a read of the orders of `file`, under FileLock: first
  // optimistically, and when the file changed under it, again with the lock;
  // damage met in pages held from before is looked for in the file itself.
  template <typename Body>
  auto Reading(IndexFile& file, Body&& body) -> decltype(body());
  void LFirst(Order& o, Cursor* c);
  void LLast(Order& o, Cursor* c);
  void LNext(Order& o, Cursor* c) { o.backwards() ? o.tree->Prev(c) : o.tree->Next(c); }
  void LPrev(Order& o, Cursor* c) { o.backwards() ? o.tree->Next(c) : o.tree->Prev(c); }
  bool LSeek(Order& o, Cursor* c, std::string_view prefix, bool after);
  int LComparePrefix(const Order& o, std::string_view key, std::string_view prefix) const;
  bool Acceptable(Order& o, uint32_t recno, const std::string* key);
  // An entry of record 0, or of a record the table does not have (after
  // reading its count again: another program may have appended), is damage
  // that passing over it would hide.
  void CheckEntryRecord(const Order& o, uint32_t recno) {
    if (recno == 0 || (recno > table_.RecCount() && recno > table_.RefreshRecCount())) EntryRecordDamaged(o, recno);
  }
  [[noreturn]] void EntryRecordDamaged(const Order& o, uint32_t recno) const;

  // DistinctKeys' steps: the runs the walk kept, judged by their records
  // (returns the keys shown, moved together in `out`), and the check of a
  // record number an entry names.
  struct DistinctRuns;
  uint32_t JudgeDistinctRuns(Order& order, DistinctRuns& kept, std::string* out, size_t start_size, bool filter);
  void CheckDistinctRecord(const Order& o, uint32_t recno);
  uint32_t SkipForward(Order& o);
  uint32_t SkipBackward(Order& o);
  // Whether the cursor stands on `recno` in the active order.
  // Next in the active order `o` (after Sync).
  uint32_t NextIn(Order& o, uint32_t recno);
  bool OnRecord(uint32_t recno) const {
    return nav_.valid && nav_.recno == recno && nav_order_ == files_.active();
  }
  bool PositionAt(Order& o, uint32_t recno, bool forward) {
    // The cursor still on that record finds its way back by itself after changes.
    if (OnRecord(recno)) return false;
    return Reposition(o, recno, forward);
  }
  // PositionAt when the cursor stands elsewhere.
  bool Reposition(Order& o, uint32_t recno, bool forward);
  const std::vector<uint32_t>& Snapshot(Order& o);
  uint32_t SeekText(std::string_view key, bool* found, bool last);
  uint32_t SeekIn(Order* o, std::string_view stored, bool* found, bool last = false);
  uint32_t SeekLastIn(Order& o, std::string_view prefix, bool* found);
  bool InScope(const Order& o, std::string_view key) const {
    return !(has_high_ && LComparePrefix(o, key, scope_high_key_) > 0) &&
           !(has_low_ && LComparePrefix(o, key, scope_low_key_) < 0);
  }
  bool OrderEnds(Order& o, double* first, double* last);
  void EvalKey(Order& o, std::string* out) { o.EvalKey(&scratch_, out); }

  // ---- the walk guard: a walk through a damaged order ends in error 600 ----
  // A walk is a run of steps in one direction, each from the record the step
  // before gave, while the order's tree does not change (another process's
  // change, a key this one writes, a new query or order start a new walk).
  // Every record a walk meets must be one it has not met (a bitmap of the
  // records seen), and it steps over no more entries than the table has
  // records: a tree whose pages lead back to earlier entries, or a record
  // read other than the order holds it, would otherwise make the walk go
  // round for ever.  (Keys out of order within the tree's pages are the
  // trees' own checks.)
  struct WalkGuard {
    bool on = false;
    bool forward = true;
    int order = 0;
    Order* active = nullptr;  // that order
    bool backwards = false;   // which walks its tree backwards
    bool exclusive = false;   // the table's open is exclusive
    uint32_t records = 0;     // the table's record count, as last read
    uint32_t last = 0;        // the record the walk stands on
    uint64_t generation = 0;  // the tree's content generation at the last step
    std::vector<uint64_t> seen;     // records met, a bit each
    std::vector<uint32_t> touched;  // the words of `seen` not zero
  };
  // Whether a step from `recno` in direction `forward` continues the walk.
  bool Continues(uint32_t recno, bool forward) const {
    return walk_.on && walk_.last == recno && walk_.forward == forward && walk_.order == files_.active();
  }
  // Starts a walk at `recno` (0: none) after a step in direction `forward`.
  void StartWalk(Order& o, uint32_t recno, bool forward);
  // Records `recno`, the next record of the walk; refuses one met before.
  void WalkStep(Order& o, uint32_t recno) {
    const size_t word = recno / 64;
    const uint64_t bit = uint64_t(1) << (recno % 64);
    if (word < walk_.seen.size() && (walk_.seen[word] & bit) == 0 && walk_.seen[word] != 0) {
      walk_.seen[word] |= bit;  // the usual step: a record beside those just met
      walk_.last = recno;
      return;
    }
    MarkSeen(o, recno);
  }
  void MarkSeen(Order& o, uint32_t recno);
  void EndWalk() {
    walk_.on = false;
    steps_ = 0;
  }
  // Counts an entry stepped over; more than the table has records is damage.
  void CountStep(Order& o, uint64_t* steps) {
    if (++*steps > step_limit_) ManySteps(o, *steps);
  }
  // Refuses the walk unless another program appended records since the count was read.
  void ManySteps(Order& o, uint64_t steps);

  // Seek keys of character orders up to this length are built on the stack.
  static constexpr int kStackKey = 256;

  TableContext& table_;
  IndexFileSet& files_;
  const QueryState& query_;
  uint64_t seen_layout_ = 0, seen_query_ = 0;
  Value scratch_;
  Cursor nav_;
  int nav_order_ = 0;
  WalkGuard walk_;
  uint64_t steps_ = 0;       // entries the walk stepped over
  uint64_t step_limit_ = 0;  // the table's record count + 1, as last read
  // scope
  bool has_low_ = false, has_high_ = false;
  std::string scope_low_, scope_high_, scope_low_key_, scope_high_key_;
  // order positions
  uint64_t snapshot_generation_ = 0;
  std::vector<uint32_t> snapshot_;
  std::unordered_map<uint32_t, uint32_t> position_;
};

}  // namespace trv::index
