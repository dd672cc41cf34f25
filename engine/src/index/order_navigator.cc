// Navigation through the active order of a work area: steps, seeks, key
// ranges, positions and scopes.
#include "index/order_navigator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "common/environment.h"
#include "common/error.h"
#include "common/settings.h"
#include "index/file_lock.h"
#include "index/key_codec.h"

namespace trv::index {

void OrderNavigator::Sync() {
  if (seen_layout_ == files_.layout() && seen_query_ == query_.changes()) return;
  // Opening, closing, rebuilding or choosing orders leaves the cursor and the
  // record list of the order before; a new query or filter starts the
  // cursor again.
  if (seen_layout_ != files_.layout()) {
    snapshot_generation_ = 0;
    // Each order keeps its own scope: the one now active brings its own.
    LoadScope();
  }
  seen_layout_ = files_.layout();
  seen_query_ = query_.changes();
  nav_.valid = false;
  EndWalk();
}

// ------------------------------------------------------------ walk guard
void OrderNavigator::StartWalk(Order& o, uint32_t recno, bool forward) {
  for (uint32_t w : walk_.touched) walk_.seen[w] = 0;
  walk_.touched.clear();
  steps_ = 0;
  walk_.on = recno != 0;
  if (!walk_.on) return;
  walk_.forward = forward;
  walk_.order = files_.active();
  walk_.active = &o;
  walk_.backwards = o.backwards();
  walk_.exclusive = table_.Exclusive();
  walk_.records = table_.RecCount();
  walk_.generation = o.tree->content_generation();
  MarkSeen(o, recno);
}

void OrderNavigator::MarkSeen(Order& o, uint32_t recno) {
  const size_t word = recno / 64;
  if (word >= walk_.seen.size()) walk_.seen.resize(std::max(word + 1, size_t(table_.RecCount()) / 64 + 1));
  uint64_t& bits = walk_.seen[word];
  const uint64_t bit = uint64_t(1) << (recno % 64);
  if (bits & bit) {
    EndWalk();
    throw EngineError(kErrIndexCorrupt,
                      "Index file is damaged: record " + std::to_string(recno) + " is met twice in one walk of the order",
                      o.file->path.string());
  }
  if (bits == 0) walk_.touched.push_back(uint32_t(word));
  bits |= bit;
  walk_.last = recno;
}

void OrderNavigator::ManySteps(Order& o, uint64_t steps) {
  step_limit_ = uint64_t(table_.RefreshRecCount()) + 1;
  if (steps <= step_limit_) return;
  EndWalk();
  nav_.valid = false;
  throw EngineError(kErrIndexCorrupt,
                    "Index file is damaged: a walk of the order passed " + std::to_string(steps) +
                        " keys in a table of " + std::to_string(table_.RecCount()) + " records",
                    o.file->path.string());
}

// ------------------------------------------------------------ navigation
uint32_t OrderNavigator::First() {
  Sync();
  Order* o = files_.Active();
  if (!o) return 0;
  const uint32_t r = Reading(*o->file, [&]() -> uint32_t {
    steps_ = 0;
    if (has_low_) LSeek(*o, &nav_, scope_low_key_, false);
    else LFirst(*o, &nav_);
    return SkipForward(*o);
  });
  StartWalk(*o, r, true);
  return r;
}

uint32_t OrderNavigator::Last() {
  Sync();
  Order* o = files_.Active();
  if (!o) return 0;
  const uint32_t r = Reading(*o->file, [&]() -> uint32_t {
    steps_ = 0;
    if (has_high_) {
      if (!LSeek(*o, &nav_, scope_high_key_, true)) LLast(*o, &nav_);
      else LPrev(*o, &nav_);
    } else {
      LLast(*o, &nav_);
    }
    return SkipBackward(*o);
  });
  StartWalk(*o, r, false);
  return r;
}

uint32_t OrderNavigator::Next(uint32_t recno) {
  Sync();
  Order* o = files_.Active();
  if (!o) return 0;
  return NextIn(*o, recno);
}

uint32_t OrderNavigator::NextIn(Order& o, uint32_t recno) {
  const bool continuing = Continues(recno, true);
  const uint64_t steps = continuing ? steps_ : 0;
  const uint32_t r = Reading(*o.file, [&]() -> uint32_t {
    steps_ = steps;
    if (!PositionAt(o, recno, true)) LNext(o, &nav_);
    return SkipForward(o);
  });
  // A step of the walk so far, while the tree is as it was; else a new walk.
  if (continuing && r != 0 && walk_.generation == o.tree->content_generation()) WalkStep(o, r);
  else StartWalk(o, r, true);
  return r;
}

uint32_t OrderNavigator::NextIfShown(uint32_t recno, int* placement) {
  *placement = kShown;
  Sync();
  Order* o = files_.Active();
  if (!o) return 0;
  // The step after a step on an exclusive open: Placement's answer without
  // asking again for the order and its state.
  if (table_.Exclusive() && OnRecord(recno)) return NextIn(*o, recno);
  *placement = Placement(recno);
  return *placement == kShown ? Next(recno) : 0;
}

// The step a walk forward takes most (tq_Skip(1) over and over) as NextIn
// would take it, when what NextIn asks of the order before and after the tree's
// step cannot change its answer: nothing changed the orders or the query since
// the step before, the cursor and the walk stand on `recno`, the open is
// exclusive (no other program changes the file), and the order shows every
// entry it holds (no scope, query, filter or SET DELETED).  The tree's checks
// of each entry, the check of its record number and the walk guard stay.
// False, with nothing done, when the step is not such a one.
bool OrderNavigator::StepForward(uint32_t recno, uint32_t* next) {
  if (seen_layout_ != files_.layout() || seen_query_ != query_.changes() || has_low_ || has_high_) return false;
  if (!Continues(recno, true) || !walk_.exclusive || !OnRecord(recno) || query_.HasQuery() || query_.HasFilter())
    return false;
  // The walk's order: the orders are as they were when the walk began.
  Order& o = *walk_.active;
  if (o.Stale() || CurrentEnvironment().settings.deleted) return false;
  walk_.backwards ? o.tree->Prev(&nav_) : o.tree->Next(&nav_);  // LNext
  uint32_t r = 0;
  if (nav_.valid) {
    CountStep(o, &steps_);
    r = nav_.recno;
    // The table's count as the walk last read it: a record beyond it (or
    // record 0) is checked against the table itself.
    if (r == 0 || r > walk_.records) {
      CheckEntryRecord(o, r);
      walk_.records = table_.RecCount();
    }
  }
  if (r != 0 && walk_.generation == o.tree->content_generation()) WalkStep(o, r);
  else StartWalk(o, r, true);
  *next = r;
  return true;
}

uint32_t OrderNavigator::Prev(uint32_t recno) {
  Sync();
  Order* o = files_.Active();
  if (!o) return 0;
  const bool continuing = Continues(recno, false);
  const uint64_t steps = continuing ? steps_ : 0;
  const uint32_t r = Reading(*o->file, [&]() -> uint32_t {
    steps_ = steps;
    if (!PositionAt(*o, recno, false)) LPrev(*o, &nav_);
    return SkipBackward(*o);
  });
  // A step of the walk so far, while the tree is as it was; else a new walk.
  if (continuing && r != 0 && walk_.generation == o->tree->content_generation()) WalkStep(*o, r);
  else StartWalk(*o, r, false);
  return r;
}

uint32_t OrderNavigator::SeekText(std::string_view text, bool* found, bool last) {
  Sync();
  Order* o = files_.Active();
  if (!o) throw EngineError(kErrOrderNotFound, "This operation requires an active index order");
  // A character key seeks as its text, cut to the key's length (padded under
  // SET EXACT): built on the stack, as SeekKey would build it.
  if (o->info.key_type == 'C' && o->info.key_length > 0 && o->info.key_length <= kStackKey) {
    char key[kStackKey];
    const size_t length = size_t(o->info.key_length), n = std::min(text.size(), length);
    std::memcpy(key, text.data(), n);
    size_t size = n;
    if (n < length) {
      const Settings& s = CurrentSettings();
      if (s.exact || s.partial_seek_exact) {
        std::memset(key + n, ' ', length - n);
        size = length;
      }
    }
    return SeekIn(o, std::string_view(key, size), found, last);
  }
  return SeekIn(o, SeekKey(*o, std::string(text)), found, last);
}

uint32_t OrderNavigator::SeekStored(std::string_view stored, bool* found) {
  Sync();
  *found = false;
  Order* o = files_.Active();
  if (!o) throw EngineError(kErrOrderNotFound, "This operation requires an active index order");
  return SeekIn(o, stored, found);
}

namespace {

// A bound of a key range as the order compares it: a character key as the
// text given (cut to the key's length), other keys in their stored form.
std::string StoredBound(const Order& o, std::string_view text) {
  if (o.info.key_type == 'C') return std::string(text.substr(0, size_t(std::max(o.info.key_length, 0))));
  return SeekKey(o, std::string(text));
}

}  // namespace

void OrderNavigator::RangeRecords(std::string_view low, std::string_view high, std::vector<uint32_t>* out) {
  Sync();
  Order* o = files_.Active();
  if (!o) throw EngineError(kErrOrderNotFound, "This operation requires an active index order");
  const std::string lo = StoredBound(*o, low), hi = StoredBound(*o, high);
  const size_t start_size = out->size();
  Reading(*o->file, [&]() -> uint32_t {
    out->resize(start_size);
    Cursor c;
    LSeek(*o, &c, has_low_ && LComparePrefix(*o, lo, scope_low_key_) < 0 ? std::string_view(scope_low_key_) : lo,
          false);
    uint64_t steps = 0;
    for (; c.valid; LNext(*o, &c)) {
      CountStep(*o, &steps);
      if (LComparePrefix(*o, c.key, hi) > 0) break;
      if (Acceptable(*o, c.recno, &c.key)) out->push_back(c.recno);
    }
    return 0;
  });
}

bool OrderNavigator::HoldsEntry(std::string_view key, uint32_t recno) {
  Sync();
  Order* o = files_.Active();
  if (!o) throw EngineError(kErrOrderNotFound, "This operation requires an active index order");
  // Only a character key is its text as given; a shorter or longer text is
  // no whole key.
  if (o->info.key_type != 'C' || key.size() != size_t(std::max(o->info.key_length, 0)) || recno == 0) return false;
  return Reading(*o->file, [&]() -> bool {
    Cursor c;
    return o->tree->SeekEntry(&c, key, recno) && c.recno == recno && c.key == key;
  });
}

namespace {

// Sorts (record << 32 | run) items by record, equal records in the order they
// came (a radix sort over the bits the greatest record has).
void SortByRecord(std::vector<uint64_t>* items, std::vector<uint64_t>* scratch) {
  uint64_t top = 0;
  for (uint64_t v : *items) top = std::max(top, v);
  const int bits = int(std::bit_width(top >> 32));
  constexpr int kDigit = 11;
  std::vector<uint32_t> counts(size_t(1) << kDigit);
  scratch->resize(items->size());
  for (int shift = 32; shift < 32 + bits; shift += kDigit) {
    std::fill(counts.begin(), counts.end(), 0);
    for (uint64_t v : *items) ++counts[(v >> shift) & ((1u << kDigit) - 1)];
    uint32_t sum = 0;
    for (uint32_t& n : counts) sum += std::exchange(n, sum);
    for (uint64_t v : *items) (*scratch)[counts[(v >> shift) & ((1u << kDigit) - 1)]++] = v;
    items->swap(*scratch);
  }
}

}  // namespace

// What DistinctKeys' walk keeps under SET DELETED or a filter for judging the
// runs afterwards: per run its first kKept records (in `pool`) and how many it
// has; the records after those are read off the index again only for the keys
// whose kept records are all refused.
struct OrderNavigator::DistinctRuns {
  static constexpr uint32_t kKept = 2;
  struct Run {
    uint32_t next = 0, end = 0;  // the records of `pool` not yet looked at
    uint32_t seen = 0, total = 0;
  };
  std::vector<uint32_t> pool;
  std::vector<Run> runs;
};

uint32_t OrderNavigator::DistinctKeys(std::string_view low, std::string_view high, std::string* out) {
  Sync();
  Order* o = files_.Active();
  if (!o) throw EngineError(kErrOrderNotFound, "This operation requires an active index order");
  const std::string lo = StoredBound(*o, low), hi = StoredBound(*o, high);
  const size_t width = size_t(std::max(o->info.key_length, 0));
  const size_t start_size = out->size();
  return Reading(*o->file, [&]() -> uint32_t {
    out->resize(start_size);
    // Without SET DELETED and a filter no record needs reading: each run of
    // equal keys is judged as the walk meets it (by the query's bits, if
    // any) and only the keys shown are kept.  Otherwise the walk keeps the
    // runs, their keys (`width` bytes each, in `out` already) and where each
    // run's records start, judges them afterwards and keeps the keys shown.
    const bool filter = query_.HasFilter();
    const bool read_records = filter || CurrentSettings().deleted;
    const bool query = query_.HasQuery();
    // Under SET DELETED or a filter, per run its first kKept records (in
    // `pool`) and how many it has: the records after those are read off the
    // index again only for the keys whose kept records are all refused.
    constexpr uint32_t kKept = DistinctRuns::kKept;
    using Run = DistinctRuns::Run;
    DistinctRuns runs_kept;
    std::vector<uint32_t>& pool = runs_kept.pool;
    std::vector<Run>& run_list = runs_kept.runs;
    uint32_t count = 0;
    // Room for the keys of up to a key per record, at most 65,536 keys at
    // first: growing copies every key so far each time it doubles.
    const size_t expected = std::min<size_t>(size_t(table_.RecCount()) + 1, size_t(1) << 16);
    out->reserve(start_size + expected * width);
    if (read_records) {
      run_list.reserve(expected);
      pool.reserve(expected * kKept);
    }
    // A key of the walk past the end of the range or of the scope, and one
    // before the scope's start (where the walk starts at the range's).
    auto past_end = [&](std::string_view key) {
      return LComparePrefix(*o, key, hi) > 0 || (has_high_ && LComparePrefix(*o, key, scope_high_key_) > 0);
    };
    auto before_scope = [&](std::string_view key) { return has_low_ && LComparePrefix(*o, key, scope_low_key_) < 0; };
    // An entry of record 0, or of a record the table does not have (after
    // reading its count again: another program may have appended), is
    // damage that passing over it would hide.
    auto check_record = [&](uint32_t recno) { CheckDistinctRecord(*o, recno); };
    bool shown = false;  // the key of the run the walk is in is shown
    // Records [rec, end) of a run with `key`, which goes on from before when `goes_on`.
    auto take = [&](const char* key, const uint32_t* rec, const uint32_t* end, bool goes_on) {
      if (read_records) {
        if (!goes_on) {
          out->append(key, width);
          run_list.push_back({uint32_t(pool.size()), uint32_t(pool.size()), 0, 0});
        }
        Run& run = run_list.back();
        for (; rec < end && run.total < kKept; ++rec, ++run.total, ++run.end) pool.push_back(*rec);
        run.total += uint32_t(end - rec);
        return;
      }
      uint32_t top = 0;
      for (const uint32_t* p = rec; p < end; ++p) top = std::max(top, *p);
      check_record(top);
      if (!goes_on) shown = false;
      if (shown) return;
      if (query) {
        while (rec < end && !query_.QueryBit(*rec)) ++rec;
        if (rec == end) return;
      }
      shown = true;
      out->append(key, width);
      ++count;
    };
    Cursor c;
    LSeek(*o, &c, has_low_ && LComparePrefix(*o, lo, scope_low_key_) < 0 ? std::string_view(scope_low_key_) : lo,
          false);
    // A walk of whole leaves where the tree has them (CDX) in the direction
    // it stores them: each leaf's runs of equal keys come at once.
    struct Runs final : LeafRunVisitor {
      std::function<bool(const LeafRuns&)> leaf;
      bool Leaf(const LeafRuns& l) override { return leaf(l); }
    } runs;
    runs.leaf = [&](const LeafRuns& l) -> bool {
      for (int r = 0; r < l.runs; ++r) {
        const char* key = l.keys + size_t(r) * width;
        if (past_end(std::string_view(key, width))) return false;
        if (before_scope(std::string_view(key, width))) continue;
        take(key, l.recnos + l.starts[r], l.recnos + l.starts[r + 1], r == 0 && l.continues);
      }
      return true;
    };
    if (o->backwards() || !o->tree->WalkLeaves(c, runs)) {
      // Entry by entry (NTX trees, orders walked backwards).
      std::string last, padded;
      uint64_t steps = 0;
      for (bool any = false; c.valid; LNext(*o, &c), any = true) {
        CountStep(*o, &steps);
        if (past_end(c.key)) break;
        if (before_scope(c.key)) continue;
        const bool goes_on = any && c.key == last;
        if (!goes_on) last = c.key;
        const char* key = c.key.data();
        if (c.key.size() != width) {
          padded = c.key;
          padded.resize(width, o->info.key_type == 'C' ? ' ' : '\0');
          key = padded.data();
        }
        take(key, &c.recno, &c.recno + 1, goes_on);
      }
    }
    if (!read_records) return count;
    return JudgeDistinctRuns(*o, runs_kept, out, start_size, filter);
  });
}

// A key of DistinctKeys' walk of record 0, or of a record the table does not
// have (after reading its count again: another program may have appended),
// is damage that passing over it would hide.
void OrderNavigator::CheckDistinctRecord(const Order& o, uint32_t recno) {
  if (recno == 0 || (recno > table_.RecCount() && recno > table_.RefreshRecCount()))
    throw EngineError(kErrIndexCorrupt, "Index file is damaged: a key of record " + std::to_string(recno) +
                                            (recno == 0 ? "" : ", past the end of the table"),
                      o.file->path.string());
}

uint32_t OrderNavigator::JudgeDistinctRuns(Order& order, DistinctRuns& kept, std::string* out, size_t start_size,
                                           bool filter) {
  using Run = DistinctRuns::Run;
  Order* o = &order;
  const size_t width = size_t(std::max(o->info.key_length, 0));
  std::vector<uint32_t>& pool = kept.pool;
  std::vector<Run>& run_list = kept.runs;
  uint32_t count = 0;
  auto check_record = [&](uint32_t recno) { CheckDistinctRecord(*o, recno); };
  const size_t runs_found = run_list.size();
  // A key counts when one of its records is acceptable.  Its records are
  // looked at one per round, the first not yet refused, and the records of
  // a round in ascending order.  Under SET DELETED alone a round reads the
  // records it looks at in blocks, which span them, and looks at their
  // deletion marks; a filter looks at each record (the table reads ahead
  // over neighbours, so a round costs about one read of the file).
  std::vector<char> shown_runs(runs_found, 0);
  std::vector<uint64_t> round, again, scratch;  // record << 32 | run
  std::vector<uint32_t> refill;                  // runs whose kept records were all refused
  round.reserve(runs_found);
  for (size_t r = 0; r < runs_found; ++r) round.push_back(uint64_t(pool[run_list[r].next]) << 32 | r);
  std::string block;
  uint32_t block_records = 16;
  auto judged = [&](uint32_t r, bool acceptable) {
    Run& run = run_list[r];
    ++run.seen;
    if (acceptable) shown_runs[r] = 1;
    else if (++run.next < run.end) again.push_back(uint64_t(pool[run.next]) << 32 | r);
    else if (run.seen < run.total) refill.push_back(r);
  };
  // Whether an entry's key is the run's (`key`, padded to the width).
  auto same_key = [&](const std::string& entry, std::string_view key) {
    if (entry.size() == key.size()) return std::string_view(entry) == key;
    const char filler = o->info.key_type == 'C' ? ' ' : '\0';
    return entry.size() < key.size() && key.substr(0, entry.size()) == entry &&
           key.find_first_not_of(filler, entry.size()) == std::string_view::npos;
  };
  while (!round.empty()) {
    SortByRecord(&round, &scratch);
    again.clear();
    if (filter) {
      for (uint64_t item : round) judged(uint32_t(item), Acceptable(*o, uint32_t(item >> 32), nullptr));
    } else {
      // Blocks of about a megabyte (a few records until the record size
      // is known), each from a record looked at to the last one within reach.
      for (size_t i = 0; i < round.size();) {
        const uint32_t first = uint32_t(round[i] >> 32);
        size_t j = i;
        for (; j < round.size() && uint32_t(round[j] >> 32) - first < block_records; ++j)
          check_record(uint32_t(round[j] >> 32));
        const uint32_t span = uint32_t(round[j - 1] >> 32) - first + 1;
        table_.ReadRecords(first, span, &block);
        const size_t size = block.size() / span;
        block_records = uint32_t(std::max<size_t>(1, (size_t(1) << 20) / std::max<size_t>(size, 1)));
        for (; i < j; ++i) {
          const uint32_t recno = uint32_t(round[i] >> 32);
          judged(uint32_t(round[i]),
                 query_.QueryBit(recno) && !fields::IsDeleted(block.data() + size_t(recno - first) * size));
        }
      }
    }
    // The records of a refused run after those it kept, in the order the
    // walk met them: its key sought again, the entries looked at passed over.
    for (uint32_t r : refill) {
      Run& run = run_list[r];
      const std::string_view key(out->data() + start_size + size_t(r) * width, width);
      Cursor k;
      LSeek(*o, &k, key, false);
      run.next = run.end = uint32_t(pool.size());
      for (uint32_t passed = 0; k.valid && same_key(k.key, key); LNext(*o, &k)) {
        if (passed < run.seen) ++passed;
        else pool.push_back(k.recno), ++run.end;
      }
      if (run.next < run.end) again.push_back(uint64_t(pool[run.next]) << 32 | r);
    }
    refill.clear();
    round.swap(again);
  }
  char* keys = out->data() + start_size;
  for (size_t r = 0; r < runs_found; ++r) {
    if (!shown_runs[r]) continue;
    if (count != r) std::memmove(keys + count * width, keys + r * width, width);
    ++count;
  }
  out->resize(start_size + count * width);
  return count;
}

uint32_t OrderNavigator::SeekIn(Order* o, std::string_view stored, bool* found, bool last) {
  *found = false;
  EndWalk();
  return Reading(*o->file, [&]() -> uint32_t {
    *found = false;
    steps_ = 0;
    const std::string_view prefix = stored.substr(0, size_t(o->info.key_length));
    if (last) return SeekLastIn(*o, prefix, found);
    if (has_low_ && LComparePrefix(*o, prefix, scope_low_key_) < 0) {
      LSeek(*o, &nav_, scope_low_key_, false);
    } else {
      LSeek(*o, &nav_, prefix, false);
    }
    uint32_t r = SkipForward(*o);
    if (r == 0) return 0;
    *found = nav_.key.compare(0, prefix.size(), prefix) == 0;
    if (*found || CurrentSettings().softseek) return r;
    return 0;
  });
}

uint32_t OrderNavigator::SeekLastIn(Order& o, std::string_view prefix, bool* found) {
  nav_order_ = files_.active();
  // Where the key ends: the first entry after its last one (invalid: the end).
  Cursor after;
  LSeek(o, &after, prefix, true);
  auto before_end = [&](Cursor* c) {
    *c = after;
    if (c->valid) LPrev(o, c);
    else LLast(o, c);
  };
  // The key's entries from its last one back, while they are in the scope.
  before_end(&nav_);
  for (; nav_.valid && LComparePrefix(o, nav_.key, prefix) == 0 && InScope(o, nav_.key); LPrev(o, &nav_)) {
    if (Acceptable(o, nav_.recno, &nav_.key)) {
      *found = true;
      return nav_.recno;
    }
  }
  if (!CurrentSettings().softseek) {
    nav_.valid = false;
    return 0;
  }
  // Not there: the entry before where the key would stand when it is shown,
  // else onward from that place.
  before_end(&nav_);
  if (nav_.valid) {
    if (Acceptable(o, nav_.recno, &nav_.key)) return nav_.recno;
    nav_ = after;
    return SkipForward(o);
  }
  nav_.valid = false;  // nothing stands before the key: the end
  return 0;
}

int OrderNavigator::Placement(uint32_t recno) {
  Sync();
  Order* o = files_.Active();
  if (!o) return kShown;
  // The step after a step: the cursor stands on the record (an exclusive
  // open reads no lock and no file's state first).
  if (table_.Exclusive() && OnRecord(recno)) return kShown;
  return Reading(*o->file, [&]() -> int {
    // The cursor on the record came there through the order and its scope.
    if (OnRecord(recno)) return kShown;
    if (recno < 1 || recno > table_.RecCount()) return kNoEntry;
    if (table_.source().RecNo() != recno) table_.LoadRecord(recno);
    std::string key;
    EvalKey(*o, &key);
    Cursor c;
    if (!o->tree->SeekEntry(&c, key, recno) || c.recno != recno || c.key != key) return kNoEntry;
    if (InScope(*o, key)) {
      // The cursor stays there: the step that follows starts from it.
      nav_ = c;
      nav_order_ = files_.active();
      return kShown;
    }
    LPrev(*o, &c);
    return c.valid && InScope(*o, c.key) ? kOutsideScopeAfterIt : kOutsideScope;
  });
}

uint32_t OrderNavigator::NextKey(uint32_t recno, bool forward) {
  Sync();
  Order* o = files_.Active();
  if (!o) return 0;
  return Reading(*o->file, [&]() -> uint32_t {
    std::string key;
    if (recno >= 1 && recno <= table_.RecCount()) {
      if (table_.source().RecNo() != recno) table_.LoadRecord(recno);
      EvalKey(*o, &key);
    }
    if (!PositionAt(*o, recno, forward)) {
      key = nav_.key;  // the record's entry: its key as stored
      forward ? LNext(*o, &nav_) : LPrev(*o, &nav_);
    }
    nav_order_ = files_.active();
    for (; nav_.valid; forward ? LNext(*o, &nav_) : LPrev(*o, &nav_)) {
      if (forward && has_high_ && LComparePrefix(*o, nav_.key, scope_high_key_) > 0) break;
      if (!forward && has_low_ && LComparePrefix(*o, nav_.key, scope_low_key_) < 0) break;
      if (nav_.key != key && Acceptable(*o, nav_.recno, &nav_.key)) return nav_.recno;
    }
    nav_.valid = false;
    return 0;
  });
}

// Positions come from the path through the tree (KeyTree::Fraction): one
// descent for the record and one for each end of the order within its
// scope, with no count of entries, so they cost the same on any size of
// order and after any change.  Filters and SET DELETED do not move them.
double OrderNavigator::PositionOf(uint32_t recno) {
  Sync();
  Order* o = files_.Active();
  if (!o) return 0;
  return Reading(*o->file, [&]() -> double {
    double first = 0, last = 0;
    if (!OrderEnds(*o, &first, &last) || first == last) return 0;
    if (table_.source().RecNo() != recno && recno >= 1 && recno <= table_.RecCount()) table_.LoadRecord(recno);
    std::string key;
    EvalKey(*o, &key);
    // A record that is not in the order (FOR condition) stands where its key would be.
    double f = o->tree->Fraction(key, recno);
    return std::clamp((f - first) / (last - first), 0.0, 1.0);
  });
}

uint32_t OrderNavigator::KeyNo(uint32_t recno) {
  Sync();
  Order* o = files_.Active();
  if (!o) return 0;
  Snapshot(*o);
  auto it = position_.find(recno);
  return it == position_.end() ? 0 : it->second + 1;
}

// The record at a position goes down the tree the same way: the first
// record navigation shows from the entry there on, else the last one before it.
uint32_t OrderNavigator::AtPosition(double fraction) {
  Sync();
  Order* o = files_.Active();
  if (!o) return 0;
  EndWalk();
  return Reading(*o->file, [&]() -> uint32_t {
    steps_ = 0;
    double first = 0, last = 0;
    if (!OrderEnds(*o, &first, &last)) return 0;
    double f = first + std::clamp(fraction, 0.0, 1.0) * (last - first);
    nav_order_ = files_.active();
    if (!o->tree->SeekFraction(&nav_, f)) return 0;
    if (uint32_t r = SkipForward(*o)) return r;
    nav_order_ = files_.active();
    if (!o->tree->SeekFraction(&nav_, f)) return 0;
    LPrev(*o, &nav_);
    return SkipBackward(*o);
  });
}

// The stored fractions of the first and the last entry of `o` in logical
// order within the scope; false when the scope holds no entry.
bool OrderNavigator::OrderEnds(Order& o, double* first, double* last) {
  Cursor c;
  if (has_low_) LSeek(o, &c, scope_low_key_, false);
  else LFirst(o, &c);
  if (!c.valid || (has_high_ && LComparePrefix(o, c.key, scope_high_key_) > 0)) return false;
  *first = o.tree->Fraction(c.key, c.recno);
  if (has_high_) {
    if (!LSeek(o, &c, scope_high_key_, true)) LLast(o, &c);
    else LPrev(o, &c);
  } else {
    LLast(o, &c);
  }
  if (!c.valid || (has_low_ && LComparePrefix(o, c.key, scope_low_key_) < 0)) return false;
  *last = o.tree->Fraction(c.key, c.recno);
  return true;
}

void OrderNavigator::LoadScope() {
  const Order* o = files_.ActiveOrder();
  if (!o) {
    has_low_ = has_high_ = false;
    return;
  }
  has_low_ = o->scope.has_low;
  has_high_ = o->scope.has_high;
  scope_low_ = o->scope.low;
  scope_high_ = o->scope.high;
  scope_low_key_ = o->scope.low_key;
  scope_high_key_ = o->scope.high_key;
}

void OrderNavigator::StoreScope(Order& o) const {
  o.scope.has_low = has_low_;
  o.scope.has_high = has_high_;
  o.scope.low = scope_low_;
  o.scope.high = scope_high_;
  o.scope.low_key = scope_low_key_;
  o.scope.high_key = scope_high_key_;
}

std::string OrderNavigator::ScopeLow() const {
  const Order* o = files_.ActiveOrder();
  return o && o->scope.has_low ? o->scope.low : std::string();
}

std::string OrderNavigator::ScopeHigh() const {
  const Order* o = files_.ActiveOrder();
  return o && o->scope.has_high ? o->scope.high : std::string();
}

bool OrderNavigator::SetScope(const std::string* low, const std::string* high) {
  Sync();
  EndWalk();
  has_low_ = low != nullptr;
  has_high_ = high != nullptr;
  scope_low_ = low ? *low : std::string();
  scope_high_ = high ? *high : std::string();
  Order* o = files_.ActiveOrder();
  if (!o) {
    bool wanted = has_low_ || has_high_;
    has_low_ = has_high_ = false;
    return !wanted;
  }
  if (has_low_) scope_low_key_ = SeekKey(*o, scope_low_);
  if (has_high_) scope_high_key_ = SeekKey(*o, scope_high_);
  StoreScope(*o);
  nav_.valid = false;
  return true;
}

bool OrderNavigator::Flip() {
  Sync();
  Order* o = files_.ActiveOrder();
  if (!o) return false;
  o->flipped = !o->flipped;
  nav_.valid = false;
  EndWalk();
  snapshot_generation_ = 0;
  if (has_low_ || has_high_) std::swap(scope_low_key_, scope_high_key_), std::swap(scope_low_, scope_high_),
      std::swap(has_low_, has_high_);
  StoreScope(*o);
  return o->flipped;
}

template <typename Body>
auto OrderNavigator::Reading(IndexFile& file, Body&& body) -> decltype(body()) {
  if (table_.Exclusive()) return body();
  bool suspect = false;
  try {
    FileLock lock(table_, file, false, true);
    return body();
  } catch (const FileLock::ReadAgain&) {
  } catch (const EngineError& e) {
    if (e.code() != kErrIndexCorrupt) throw;
    suspect = true;
  }
  nav_.valid = false;  // it may have stopped half-way
  if (!suspect) {
    try {
      FileLock lock(table_, file, false);
      return body();
    } catch (const EngineError& e) {
      if (e.code() != kErrIndexCorrupt) throw;
    }
    nav_.valid = false;
  }
  // Damage in pages this open held: they may have been read while another
  // program rewrote the file in place.  Only the file read again tells.
  FileLock lock(table_, file, false, false, true);
  return body();
}

void OrderNavigator::LFirst(Order& o, Cursor* c) { o.backwards() ? o.tree->Last(c) : o.tree->First(c); }

void OrderNavigator::LLast(Order& o, Cursor* c) { o.backwards() ? o.tree->First(c) : o.tree->Last(c); }



// First entry in logical order whose key prefix is not before (after: is after) `prefix`.
bool OrderNavigator::LSeek(Order& o, Cursor* c, std::string_view prefix, bool after) {
  if (!o.backwards()) return o.tree->SeekPrefix(c, prefix, after);
  if (o.tree->SeekPrefix(c, prefix, !after)) return o.tree->Prev(c);
  return o.tree->Last(c);
}

int OrderNavigator::LComparePrefix(const Order& o, std::string_view key, std::string_view prefix) const {
  int c = key.substr(0, prefix.size()).compare(prefix);
  c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  return o.descending() ? -c : c;
}

bool OrderNavigator::Acceptable(Order& o, uint32_t recno, const std::string* key) {
  if (key && has_high_ && LComparePrefix(o, *key, scope_high_key_) > 0) return false;
  if (key && has_low_ && LComparePrefix(o, *key, scope_low_key_) < 0) return false;
  CheckEntryRecord(o, recno);
  if (!query_.QueryBit(recno)) return false;
  // Only SET DELETED and a filter expression need the record itself.
  if (!query_.HasFilter() && !CurrentSettings().deleted) return true;
  return table_.Visible(recno);
}

void OrderNavigator::EntryRecordDamaged(const Order& o, uint32_t recno) const {
  throw EngineError(kErrIndexCorrupt, "Index file is damaged: a key of record " + std::to_string(recno) +
                                          (recno == 0 ? "" : ", past the end of the table"),
                    o.file->path.string());
}

uint32_t OrderNavigator::SkipForward(Order& o) {
  nav_order_ = files_.active();
  while (nav_.valid) {
    if (has_high_ && LComparePrefix(o, nav_.key, scope_high_key_) > 0) break;
    CountStep(o, &steps_);
    if (Acceptable(o, nav_.recno, &nav_.key)) return nav_.recno;
    LNext(o, &nav_);
  }
  nav_.valid = false;
  return 0;
}

uint32_t OrderNavigator::SkipBackward(Order& o) {
  nav_order_ = files_.active();
  while (nav_.valid) {
    if (has_low_ && LComparePrefix(o, nav_.key, scope_low_key_) < 0) break;
    CountStep(o, &steps_);
    if (Acceptable(o, nav_.recno, &nav_.key)) return nav_.recno;
    LPrev(o, &nav_);
  }
  nav_.valid = false;
  return 0;
}

// Puts the cursor on `recno`.  Returns true when the cursor already stands on
// the answer of a step in that direction (the record is not in the order and
// the cursor stands on its neighbour instead).
bool OrderNavigator::Reposition(Order& o, uint32_t recno, bool forward) {
  nav_order_ = files_.active();
  std::string key;
  if (table_.source().RecNo() != recno && recno >= 1 && recno <= table_.RecCount()) table_.LoadRecord(recno);
  EvalKey(o, &key);
  bool found = o.tree->SeekEntry(&nav_, key, recno) && nav_.recno == recno && nav_.key == key;
  if (found) return false;
  // Not in the order: the cursor stands on the stored successor.
  bool stored_forward = forward != o.backwards();
  if (stored_forward) return true;
  if (!nav_.valid) {
    o.tree->Last(&nav_);
    return nav_.valid;
  }
  o.tree->Prev(&nav_);
  return true;
}

const std::vector<uint32_t>& OrderNavigator::Snapshot(Order& o) {
  uint64_t gen = o.tree->generation() * 1000003 + uint64_t(files_.active()) * 2 + (o.flipped ? 1 : 0);
  if (snapshot_generation_ == gen) return snapshot_;
  FileLock lock(table_, *o.file, false);
  snapshot_.clear();
  position_.clear();
  Cursor c;
  uint64_t steps = 0;
  for (LFirst(o, &c); c.valid; LNext(o, &c)) {
    CountStep(o, &steps);
    position_[c.recno] = uint32_t(snapshot_.size());
    snapshot_.push_back(c.recno);
  }
  snapshot_generation_ = o.tree->generation() * 1000003 + uint64_t(files_.active()) * 2 + (o.flipped ? 1 : 0);
  return snapshot_;
}

}  // namespace trv::index
