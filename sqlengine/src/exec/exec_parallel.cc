#include "exec/exec_parallel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "exec/nimbra.h"
#include "exec/sql_executor.h"
#include "tableaccess/statement_table.h"
#include "expr_fields.h"

namespace sqlengine {

namespace {

constexpr int32_t kDefaultChunkRecords = 16384;
std::atomic<int32_t> chunk_records{kDefaultChunkRecords};

}  // namespace

int32_t TParallelAggregate::ChunkRecords() { return chunk_records.load(std::memory_order_relaxed); }

void TParallelAggregate::SetChunkRecordsForTests(int32_t records) {
  chunk_records.store(records > 0 ? records : kDefaultChunkRecords, std::memory_order_relaxed);
}

void AddAggregateValue(const TParallelAggregateSpec& spec, TExpression* e, TAggregateState& s, std::string& scratch) {
  ++s.count;
  if (spec.kind == 5) return;
  if (spec.type == ttString && (spec.kind == 3 || spec.kind == 4)) {
    std::string_view v = e->ReadString(scratch);
    if (!s.has) {
      s.smin.assign(v);
      s.smax.assign(v);
    } else {
      if (CompareBytes(v, s.smin) < 0) s.smin.assign(v);
      if (CompareBytes(v, s.smax) > 0) s.smax.assign(v);
    }
    s.has = true;
    return;
  }
  AddAggregateNumber(spec.type == ttBoolean ? (e->AsBoolean() ? 1.0 : 0.0) : e->AsFloat(), s);
}

void RadixSort(TSortPair* pairs, size_t n) {
  if (n < 2) return;
  std::vector<std::array<uint32_t, 256>> counts(8);
  for (auto& c : counts) c.fill(0);
  for (size_t i = 0; i < n; ++i) {
    uint64_t k = pairs[i].key;
    for (int b = 0; b < 8; ++b) ++counts[static_cast<size_t>(b)][(k >> (8 * b)) & 255];
  }
  std::unique_ptr<TSortPair[]> spare(new TSortPair[n]);
  TSortPair* from = pairs;
  TSortPair* to = spare.get();
  for (int b = 0; b < 8; ++b) {
    auto& count = counts[static_cast<size_t>(b)];
    if (count[(from[0].key >> (8 * b)) & 255] == n) continue;
    std::array<uint32_t, 256> at;
    uint32_t sum = 0;
    for (size_t d = 0; d < 256; ++d) {
      at[d] = sum;
      sum += count[d];
    }
    for (size_t i = 0; i < n; ++i) to[at[(from[i].key >> (8 * b)) & 255]++] = from[i];
    std::swap(from, to);
  }
  if (from != pairs) std::memcpy(pairs, from, n * sizeof(TSortPair));
}

namespace {

// The sorted parts of `pairs` (part p: `counts[p]` pairs from `begin[p]`)
// made into one sorted list, of equal keys the earlier part's first: the
// parts are merged two by two, each level's merges at once on the team's
// threads, between `pairs` and a scratch list of the same size.
void MergeSortedParts(std::vector<TSortPair>& pairs, const std::vector<size_t>& begin,
                      const std::vector<size_t>& counts, rtl::ThreadTeam& team) {
  const size_t parts = counts.size();
  // The parts moved together into the scratch list first.
  std::vector<size_t> at(parts + 1, 0);
  for (size_t p = 0; p < parts; ++p) at[p + 1] = at[p] + counts[p];
  std::vector<TSortPair> scratch(at[parts]);
  team.ForEachIndex(parts, [&](size_t p) {
    std::copy(pairs.begin() + static_cast<std::ptrdiff_t>(begin[p]),
              pairs.begin() + static_cast<std::ptrdiff_t>(begin[p] + counts[p]),
              scratch.begin() + static_cast<std::ptrdiff_t>(at[p]));
  });
  pairs.resize(at[parts]);
  std::vector<TSortPair>* from = &scratch;
  std::vector<TSortPair>* to = &pairs;
  auto by_key = [](const TSortPair& a, const TSortPair& b) { return a.key < b.key; };
  for (size_t width = 1; width < parts; width *= 2) {
    const size_t merges = (parts + 2 * width - 1) / (2 * width);
    team.ForEachIndex(merges, [&](size_t m) {
      const size_t first = at[m * 2 * width];
      const size_t middle = at[std::min(parts, m * 2 * width + width)];
      const size_t last = at[std::min(parts, m * 2 * width + 2 * width)];
      // std::merge takes the first range's pair of two equal keys first.
      std::merge(from->begin() + static_cast<std::ptrdiff_t>(first), from->begin() + static_cast<std::ptrdiff_t>(middle),
                 from->begin() + static_cast<std::ptrdiff_t>(middle), from->begin() + static_cast<std::ptrdiff_t>(last),
                 to->begin() + static_cast<std::ptrdiff_t>(first), by_key);
    });
    std::swap(from, to);
  }
  if (from != &pairs) pairs.swap(*from);
}

}  // namespace

void StableSortByKey(const std::vector<int32_t>& rows, const std::function<bool(int32_t row, uint64_t& key)>& key_of,
                     std::vector<TSortPair>& pairs, std::vector<int32_t>& nulls, rtl::ThreadTeam* team) {
  const size_t n = rows.size();
  // Below four chunks' worth of rows one thread sorts: the others would cost
  // more to start than they save.
  const size_t from = 4 * static_cast<size_t>(TParallelAggregate::ChunkRecords());
  const size_t parts = team == nullptr || n < from ? 1 : std::max<size_t>(team->size(), 1);
  pairs.resize(n);
  nulls.clear();
  // Part p: rows [begin[p], begin[p + 1]); its pairs sorted at the front of
  // its own stretch of `pairs`, `counts[p]` of them.
  std::vector<size_t> begin(parts + 1);
  for (size_t p = 0; p <= parts; ++p) begin[p] = n * p / parts;
  std::vector<size_t> counts(parts, 0);
  std::vector<std::vector<int32_t>> part_nulls(parts);
  auto sort_part = [&](size_t p) {
    TSortPair* out = pairs.data() + begin[p];
    size_t count = 0;
    for (size_t i = begin[p]; i < begin[p + 1]; ++i) {
      uint64_t key = 0;
      if (key_of(rows[i], key)) {
        out[count++] = {key, rows[i]};
      } else {
        part_nulls[p].push_back(rows[i]);
      }
    }
    RadixSort(out, count);
    counts[p] = count;
  };
  if (parts == 1) {
    sort_part(0);
    pairs.resize(counts[0]);
    nulls = std::move(part_nulls[0]);
    return;
  }
  team->ForEachIndex(parts, sort_part);
  for (auto& part : part_nulls) nulls.insert(nulls.end(), part.begin(), part.end());
  MergeSortedParts(pairs, begin, counts, *team);
}

namespace {

// The memory of the chunks' records, kept between statements: a scan's
// chunks in fresh memory cost a page fault (and the page's clearing) per
// 4 KB on every statement, a tenth of a scan on 8 threads.  Blocks given
// back are kept, at most kKeptBytes of them, for the next scan to take.
class TChunkMemory {
 public:
  static std::unique_ptr<char[]> Take(size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < kept_.size(); ++i) {
        if (kept_[i].bytes != bytes) continue;
        std::unique_ptr<char[]> block = std::move(kept_[i].block);
        kept_[i] = std::move(kept_.back());
        kept_.pop_back();
        total_ -= bytes;
        return block;
      }
    }
    return std::unique_ptr<char[]>(new char[bytes]);
  }
  static void Give(std::unique_ptr<char[]> block, size_t bytes) {
    if (block == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (total_ + bytes > kKeptBytes) return;  // freed with `block`
    total_ += bytes;
    kept_.push_back({std::move(block), bytes});
  }

 private:
  static constexpr size_t kKeptBytes = size_t(32) << 20;
  struct TBlock {
    std::unique_ptr<char[]> block;
    size_t bytes;
  };
  static inline std::mutex mutex_;
  static inline std::vector<TBlock> kept_;
  static inline size_t total_ = 0;
};

}  // namespace

// One chunk of records and what its rows gave.
struct TScanChunk {
  // The records, `size` bytes each (memory that is written before it is
  // read: never cleared), and their numbers.
  std::unique_ptr<char[]> raw;
  std::unique_ptr<int32_t[]> recnos;
  size_t size = 0;
  int32_t count = 0;
  TKeyMap groups;                      // the chunk's groups, in the order of their first rows
  std::vector<TAggregateState> states;  // per group, per aggregate
  std::vector<int32_t> first;          // per group: its first row in the chunk
  std::vector<int32_t> kept;           // a filter's rows in the chunk
  std::vector<int32_t> kept_keys;      // a probe's: per kept row, its key's number
  // Read from a snapshot under SET DELETED: the records flagged deleted are
  // passed over (the engine's reads leave them out themselves).
  bool hide_deleted = false;
  // Result rows made on the thread (std::malloc memory the result set
  // takes over), `row_count` of them in room for `row_room`.
  char* rows = nullptr;
  size_t row_room = 0;
  int32_t row_count = 0;
  // Per worker row key: its values for the rows made, in their order.
  std::vector<TWindowKeys> row_keys;
  size_t raw_bytes = 0;  // the room of `raw`, from TChunkMemory
  ~TScanChunk() {
    std::free(rows);
    TChunkMemory::Give(std::move(raw), raw_bytes);
  }
  // A fresh row at the end of the chunk's rows, every value null.
  char* NextRow(size_t row_size) {
    if (static_cast<size_t>(row_count) == row_room) {
      const size_t room = std::max<size_t>(row_room * 2, static_cast<size_t>(std::max(count, 16)));
      char* grown = static_cast<char*>(std::realloc(rows, room * row_size));
      if (grown == nullptr) throw std::bad_alloc();
      rows = grown;
      row_room = room;
    }
    char* row = rows + static_cast<size_t>(row_count++) * row_size;
    std::memset(row, 0, row_size);
    return row;
  }
  // Hands the rows over; the next round starts with no room.
  void HandOverRows(const TAdoptRows& adopt) {
    char* block = rows;
    const int32_t n = row_count;
    rows = nullptr;
    row_room = 0;
    row_count = 0;
    adopt(block, n);
  }
};

bool ParallelColumnFits(TExprType value, const TzvField& field) {
  switch (field.DataType()) {
    case kRfText: return value == ttString && !field.AutoWiden() && field.DataWidth() > 0;
    case kRfReal: return value == ttFloat || value == ttInteger;
    case kRfInteger: return value == ttInteger;
    case kRfLogical: return value == ttBoolean;
  }
  return false;
}

namespace {

// Fills a fresh row (every value null) the way the calling thread's
// columns store their values: the source record number, then each
// column's value that is not null.
void FillParallelRow(char* row, int32_t recno, std::vector<TParallelColumn>& columns, std::string& scratch) {
  std::memcpy(row, &recno, 4);
  constexpr uint16_t kPresent = 0xFFFF;
  for (TParallelColumn& c : columns) {
    TExpression* e = c.expr->Expression();
    if (e->MayBeNull() && e->IsNull()) continue;
    char* slot = row + c.position;
    std::memcpy(slot, &kPresent, 2);
    switch (c.type) {
      case kRfText: {
        const std::string_view v = e->ReadString(scratch);
        const size_t n = std::min<size_t>(v.size(), static_cast<size_t>(c.width - 1));
        if (n > 0) std::memcpy(slot + 2, v.data(), n);
        c.longest = std::max(c.longest, static_cast<int32_t>(n));
        break;
      }
      case kRfReal: {
        const double v = e->ExprType() == ttInteger ? e->AsInteger() : e->AsFloat();
        std::memcpy(slot + 2, &v, 8);
        break;
      }
      case kRfInteger: {
        const int32_t v = e->AsInteger();
        std::memcpy(slot + 2, &v, 4);
        break;
      }
      case kRfLogical: {
        const int16_t v = e->AsBoolean() ? -1 : 0;
        std::memcpy(slot + 2, &v, 2);
        break;
      }
    }
  }
}

}  // namespace

namespace {

using TRound = std::vector<std::unique_ptr<TScanChunk>>;

// A round of `chunks` chunks of `records` records of `size` bytes each.
TRound MakeRound(size_t chunks, int32_t records, int32_t size) {
  TRound round(chunks);
  for (auto& c : round) {
    c = std::make_unique<TScanChunk>();
    c->size = static_cast<size_t>(size);
    c->raw_bytes = static_cast<size_t>(records) * c->size;
    c->raw = TChunkMemory::Take(c->raw_bytes);
    c->recnos.reset(new int32_t[static_cast<size_t>(records)]);
  }
  return round;
}

// The workers not in use; a thread takes one for each chunk it works on.
class TWorkerPool {
 public:
  TWorkerPool(std::vector<TParallelAggregateWorker>& workers, size_t count) {
    for (size_t w = 0; w < count; ++w) free_.push_back(&workers[w]);
  }
  void Work(const TChunkWork& work, TScanChunk& chunk) {
    TParallelAggregateWorker* worker;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      worker = free_.back();
      free_.pop_back();
    }
    try {
      work(chunk, *worker);
    } catch (...) {
      Give(worker);
      throw;
    }
    Give(worker);
  }

 private:
  void Give(TParallelAggregateWorker* worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(worker);
  }
  std::mutex mutex_;
  std::vector<TParallelAggregateWorker*> free_;
};

// Records [first, first + count) of a snapshot into `chunk`, on the thread
// that works on it; false when the file read failed.
bool ReadSnapshotChunk(const TTableSource& main, const tableaccess::TScanSnapshot& snapshot, int32_t first,
                       int32_t count, TScanChunk& chunk) {
  for (int32_t i = 0; i < count; ++i) chunk.recnos[i] = first + i;
  chunk.count = count;
  chunk.hide_deleted = snapshot.hide_deleted;
  return main.ReadSnapshot(snapshot, first, count, chunk.raw.get());
}

// The table read from a snapshot as one stream of chunks (chunk k holds the
// records from k * ChunkRecords() + 1 on), without a pause between rounds:
// each thread takes the next chunk, reads its records straight from the
// file into a slot of a ring of 2 slots per thread and works on it, while
// the calling thread merges the chunks in the table's order as they are
// done and takes chunks itself while the next one to merge is still being
// worked on.  A chunk goes into the slot of the chunk 2 * threads before it
// once that one is merged, so a slow thread holds up the merge only, never
// the others' reading and working, until the ring is full.
class TSnapshotStream {
 public:
  TSnapshotStream(TTableSource& main, const tableaccess::TScanSnapshot& snapshot, TWorkerPool& pool, size_t threads,
                  const TChunkWork& work)
      : main_(main),
        snapshot_(snapshot),
        pool_(pool),
        work_(work),
        threads_(threads),
        chunks_((snapshot.records + per_chunk_ - 1) / per_chunk_),
        ring_(MakeRound(2 * threads, per_chunk_, main.RecSize())),
        done_(ring_.size()),
        failed_(ring_.size()) {
    for (auto& d : done_) d.store(-1, std::memory_order_relaxed);
  }

  // On every thread of the team: takes chunks and works on them until none
  // is left or the scan stops.
  void Work() {
    // As many threads as there are workers, the calling thread one of them.
    if (helpers_.fetch_add(1) + 1 >= threads_) return;
    for (;;) {
      const int32_t k = next_.fetch_add(1);
      if (k >= chunks_ || stop_.load()) return;
      WaitForSlot(k);
      if (stop_.load()) return;
      WorkOn(k);
    }
  }

  // On the calling thread: merges the chunks in the table's order (a chunk
  // whose read from the file failed read again through the engine, which
  // raises its own failure), `after_round` after every `every` chunks and
  // the last one; while the next chunk to merge is not done, works on a
  // chunk of its own when one is left to take.
  void Merge(const TChunkMerge& merge, const TParallelAggregate::TAfterRound& after_round, int32_t every) {
    for (int32_t k = 0; k < chunks_ && !stop_.load(); ++k) {
      std::atomic<int32_t>& done = done_[Slot(k)];
      for (int32_t seen = done.load(std::memory_order_acquire); seen != k; seen = done.load(std::memory_order_acquire)) {
        if (stop_.load()) return;
        int32_t taken = next_.load();
        if (taken < chunks_ && taken < k + static_cast<int32_t>(ring_.size()) &&
            next_.compare_exchange_strong(taken, taken + 1)) {
          WorkOn(taken);
          continue;
        }
        done.wait(seen, std::memory_order_acquire);
      }
      if (stop_.load()) return;
      TScanChunk& chunk = *ring_[Slot(k)];
      if (failed_[Slot(k)] != 0) Repair(k, chunk);
      merge(chunk);
      merged_.store(k + 1, std::memory_order_release);
      merged_.notify_all();
      const int32_t read = std::min(snapshot_.records, (k + 1) * per_chunk_);
      if (((k + 1) % every == 0 || k + 1 == chunks_) && !after_round(read)) Stop();
    }
  }

  // Ends the scan: no chunk is taken any more and no thread waits.
  void Stop() {
    stop_.store(true);
    merged_.store(INT32_MAX, std::memory_order_release);
    merged_.notify_all();
    for (auto& d : done_) {
      d.store(INT32_MAX, std::memory_order_release);
      d.notify_all();
    }
  }

 private:
  size_t Slot(int32_t k) const { return static_cast<size_t>(k) % ring_.size(); }
  void WaitForSlot(int32_t k) {
    const int32_t need = k - static_cast<int32_t>(ring_.size()) + 1;
    for (int32_t m = merged_.load(std::memory_order_acquire); m < need; m = merged_.load(std::memory_order_acquire)) {
      merged_.wait(m, std::memory_order_acquire);
    }
  }
  void WorkOn(int32_t k) {
    const size_t slot = Slot(k);
    TScanChunk& chunk = *ring_[slot];
    const int32_t first = k * per_chunk_ + 1;
    const int32_t count = std::min(per_chunk_, snapshot_.records - first + 1);
    try {
      failed_[slot] = !ReadSnapshotChunk(main_, snapshot_, first, count, chunk);
      if (failed_[slot] == 0) pool_.Work(work_, chunk);
    } catch (...) {
      Stop();
      throw;
    }
    done_[slot].store(k, std::memory_order_release);
    done_[slot].notify_all();
  }
  void Repair(int32_t k, TScanChunk& chunk) {
    const int32_t first = k * per_chunk_ + 1;
    const int32_t count = std::min(per_chunk_, snapshot_.records - first + 1);
    list_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) list_[static_cast<size_t>(i)] = first + i;
    const std::string records = main_.ReadRecords(list_);
    // The records the engine gave, never bytes of the chunk the slot held before.
    const int32_t given = static_cast<int32_t>(std::min<size_t>(records.size() / chunk.size, static_cast<size_t>(count)));
    std::memcpy(chunk.raw.get(), records.data(), static_cast<size_t>(given) * chunk.size);
    for (int32_t i = 0; i < given; ++i) chunk.recnos[i] = first + i;
    chunk.count = given;
    chunk.hide_deleted = snapshot_.hide_deleted;
    pool_.Work(work_, chunk);
  }

  TTableSource& main_;
  const tableaccess::TScanSnapshot& snapshot_;
  TWorkerPool& pool_;
  const TChunkWork& work_;
  const size_t threads_;
  const int32_t per_chunk_ = TParallelAggregate::ChunkRecords();
  const int32_t chunks_;
  TRound ring_;
  std::vector<std::atomic<int32_t>> done_;  // per slot: the chunk done in it, -1 none
  std::vector<char> failed_;                // per slot: its chunk's read from the file failed
  std::atomic<int32_t> next_{0};            // the next chunk to take
  std::atomic<int32_t> merged_{0};          // the chunks merged so far
  std::atomic<bool> stop_{false};
  std::atomic<size_t> helpers_{0};          // the team's threads that came, the calling thread aside
  std::vector<int32_t> list_;
};

// The table read from a snapshot on the team's threads (TSnapshotStream),
// the calling thread merging.
void RunOnSnapshot(TTableSource& main, const tableaccess::TScanSnapshot& snapshot, rtl::ThreadTeam& team,
                   TWorkerPool& pool, size_t threads, const TChunkWork& work, const TChunkMerge& merge,
                   const TParallelAggregate::TAfterRound& after_round) {
  if (snapshot.records <= 0) return;
  TSnapshotStream stream(main, snapshot, pool, threads, work);
  const std::thread::id caller = std::this_thread::get_id();
  team.Share([&] {
    if (std::this_thread::get_id() != caller) {
      stream.Work();
      return;
    }
    try {
      stream.Merge(merge, after_round, static_cast<int32_t>(threads));
    } catch (...) {
      stream.Stop();
      throw;
    }
    // Stopped early: the threads still working finish their chunk and leave.
    stream.Stop();
  });
}

// Reads every record of `main` in rounds of a chunk per worker, `work` on
// each chunk on whichever thread takes it, then `merge` on each chunk in the
// table's order on the calling thread.  From a snapshot each thread reads
// its own chunk (RunOnSnapshot); otherwise the calling thread reads the next
// round from the engine while the team works on the current one.
void RunInRounds(TTableSource& main, rtl::ThreadTeam& team, std::vector<TParallelAggregateWorker>& workers,
                 const TChunkWork& work, const TChunkMerge& merge,
                 const TParallelAggregate::TAfterRound& after_round) {
  const int32_t size = main.RecSize();
  const int32_t per_chunk = TParallelAggregate::ChunkRecords();
  // Records per engine call: about 1 MB (the engine reads them from the
  // file in one read), at most a chunk.
  const int32_t per_call = std::clamp<int32_t>((1 << 20) / std::max(size, 1), 16, per_chunk);
  const size_t threads = std::min<size_t>(team.size(), workers.size());
  if (size <= 0 || threads == 0) return;
  TWorkerPool pool(workers, threads);
  tableaccess::TScanSnapshot snapshot;
  if (main.TakeSnapshot(snapshot)) {
    RunOnSnapshot(main, snapshot, team, pool, threads, work, merge, after_round);
    return;
  }
  // Two rounds of a chunk per thread: the calling thread reads one while
  // the team works on the other.
  TRound current = MakeRound(threads, per_chunk, size);
  TRound next = MakeRound(threads, per_chunk, size);
  bool first = true;
  bool at_end = false;
  int32_t last = 0;
  int32_t read = 0;
  // Fills the chunks of `round` in the table's order; how many hold records.
  auto read_round = [&](TRound& round) {
    size_t filled = 0;
    for (; filled < round.size() && !at_end; ++filled) {
      TScanChunk& c = *round[filled];
      c.count = 0;
      while (c.count < per_chunk) {
        const int32_t want = std::min(per_call, per_chunk - c.count);
        const int32_t n = main.ReadBatch(first, last, want, c.raw.get() + static_cast<size_t>(c.count) * c.size,
                                         c.recnos.get() + c.count);
        first = false;
        if (n <= 0) {
          at_end = true;
          break;
        }
        c.count += n;
        last = c.recnos[c.count - 1];
      }
      read += c.count;
      if (c.count == 0) break;
    }
    return filled;
  };
  const std::thread::id caller = std::this_thread::get_id();
  size_t filled = read_round(current);
  while (filled > 0) {
    // The team takes the round's chunks, a chunk per thread at a time; the
    // calling thread reads the next round first (the engine is read from
    // one thread only), then takes whatever chunks are left.
    size_t next_filled = 0;
    std::atomic<size_t> taken{0};
    team.Share([&] {
      if (std::this_thread::get_id() == caller && !at_end) next_filled = read_round(next);
      for (size_t i = taken.fetch_add(1); i < filled; i = taken.fetch_add(1)) pool.Work(work, *current[i]);
    });
    for (size_t i = 0; i < filled; ++i) merge(*current[i]);
    if (!after_round(read)) break;
    std::swap(current, next);
    filled = next_filled;
  }
}

}  // namespace

TParallelAggregate::TParallelAggregate(std::vector<TParallelAggregateSpec> specs,
                                       std::vector<TParallelAggregateWorker> workers, rtl::ThreadTeam& team)
    : specs_(std::move(specs)), workers_(std::move(workers)), team_(team) {}

TParallelAggregate::~TParallelAggregate() = default;

namespace {

// The field an expression is, where its value reads straight from the
// record's bytes as `type` (a group key's text, an aggregate's number).
const TSourceField* StraightField(const std::unique_ptr<TMainExpr>& e, TExprType type) {
  const auto* node = e != nullptr ? dynamic_cast<const TFieldExpr*>(e->Expression()) : nullptr;
  const auto* field = node != nullptr ? dynamic_cast<const TSourceField*>(node->Field()) : nullptr;
  if (field == nullptr || !field->StraightReads() || node->ExprType() != type || field->ExprType() != type) {
    return nullptr;
  }
  return field;
}

void FindStraightFields(TParallelAggregateWorker& worker, const std::vector<TParallelAggregateSpec>& specs) {
  worker.straight_found = true;
  for (const auto& k : worker.keys) worker.straight_keys.push_back(StraightField(k, ttString));
  for (size_t a = 0; a < specs.size(); ++a) {
    const TParallelAggregateSpec& spec = specs[a];
    const bool number = !spec.count_all && spec.kind != 5 && (spec.type == ttFloat || spec.type == ttInteger);
    worker.straight_arguments.push_back(number ? StraightField(worker.arguments[a], spec.type) : nullptr);
  }
}

// Whether `a` and `b` (of one length) hold the same bytes, eight at a time:
// a group key's field is a few dozen bytes, compared once or twice a record.
inline bool SameBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  size_t at = 0;
  for (; at + 8 <= n; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x != y) return false;
  }
  if (at == n) return true;
  if (n >= 8) {
    // The last eight bytes, over some compared already.
    uint64_t x, y;
    std::memcpy(&x, a.data() + n - 8, 8);
    std::memcpy(&y, b.data() + n - 8, 8);
    return x == y;
  }
  return std::memcmp(a.data(), b.data(), n) == 0;
}

// A hash of a key field's bytes for TRawKeyGroups alone: eight bytes at a
// time, each word mixed in by a multiply.
inline uint64_t RawBytesHash(std::string_view bytes) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = bytes.size() * kMul;
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + at, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  if (at < bytes.size()) {
    // The last bytes: the last eight (over some already mixed in) when there
    // are eight.
    uint64_t tail = 0;
    if (bytes.size() >= 8) {
      std::memcpy(&tail, bytes.data() + bytes.size() - 8, 8);
    } else {
      std::memcpy(&tail, bytes.data(), bytes.size());
    }
    h = (h ^ tail) * kMul;
  }
  return h ^ (h >> 32);
}

// A chunk's groups by the raw bytes of a single key field read straight
// from the record: the group of the record before first, then a small
// open-addressing table of the byte strings met so far.  Equal bytes give
// equal keys, so a hit is the group the key itself finds; a miss (bytes not
// met yet, or the table full) is looked up by the key and learnt.  Several
// byte strings may name one group (texts that decode alike).  The bytes are
// views into the chunk's records, valid while the chunk is grouped.
class TRawKeyGroups {
 public:
  // The group of `bytes`, or -1 when unknown (then `hash` is set for Learn).
  int32_t Find(std::string_view bytes, uint64_t& hash) {
    if (last_group_ >= 0 && SameBytes(bytes, last_bytes_)) return last_group_;
    hash = RawBytesHash(bytes);
    for (size_t at = hash & kMask;; at = (at + 1) & kMask) {
      const TSlot& slot = slots_[at];
      if (slot.group < 0) return -1;
      if (slot.hash == hash && SameBytes(slot.bytes, bytes)) {
        last_bytes_ = slot.bytes;
        last_group_ = slot.group;
        return slot.group;
      }
    }
  }
  void Learn(std::string_view bytes, uint64_t hash, int32_t group) {
    last_bytes_ = bytes;
    last_group_ = group;
    // At most half full: a key of many distinct values is looked up by the
    // key once the table holds its first ones.
    if (used_ >= kSlots / 2) return;
    size_t at = hash & kMask;
    while (slots_[at].group >= 0) at = (at + 1) & kMask;
    slots_[at] = TSlot{hash, bytes, group};
    ++used_;
  }

 private:
  static constexpr size_t kSlots = 256;
  static constexpr size_t kMask = kSlots - 1;
  struct TSlot {
    uint64_t hash = 0;
    std::string_view bytes;
    int32_t group = -1;
  };
  std::array<TSlot, kSlots> slots_;
  size_t used_ = 0;
  std::string_view last_bytes_;
  int32_t last_group_ = -1;
};

// Per aggregate: the first aggregate whose argument is the same straight
// field (itself when none before it is), so that a field two aggregates add
// up (SUM and AVG of one field) is read once per record.
std::vector<size_t> SameStraightArguments(const std::vector<const TSourceField*>& fields) {
  std::vector<size_t> same(fields.size());
  for (size_t a = 0; a < fields.size(); ++a) {
    same[a] = a;
    for (size_t b = 0; b < a && fields[a] != nullptr; ++b) {
      if (fields[b] == fields[a]) {
        same[a] = b;
        break;
      }
    }
  }
  return same;
}

}  // namespace

void TParallelAggregate::GroupChunk(TScanChunk& chunk, TParallelAggregateWorker& worker, bool skip_deleted) const {
  if (!worker.straight_found) FindStraightFields(worker, specs_);
  chunk.groups.Clear();
  chunk.states.clear();
  chunk.first.clear();
  TTableSource& source = *worker.source;
  const size_t size = chunk.size;
  const size_t width = specs_.size();
  const TRecordFilter& filter = worker.filter;
  const bool no_keys = worker.keys.empty();
  const TSourceField* raw_key = worker.keys.size() == 1 ? worker.straight_keys[0] : nullptr;
  std::unique_ptr<TRawKeyGroups> raw_groups(raw_key != nullptr ? new TRawKeyGroups : nullptr);
  // Aggregates that add up the same straight field (SUM and AVG of one
  // field) gather the same state: each record updates the first of them
  // only, and the others take its state when the chunk is done.
  const std::vector<size_t> same = SameStraightArguments(worker.straight_arguments);
  std::vector<size_t> updated;
  for (size_t a = 0; a < width; ++a) {
    if (same[a] == a) updated.push_back(a);
  }
  std::string key;
  std::string scratch;
  for (int32_t i = 0; i < chunk.count; ++i) {
    std::string_view raw(chunk.raw.get() + static_cast<size_t>(i) * size, size);
    if (skip_deleted && raw[0] == '*') continue;
    source.UseRaw(raw, chunk.recnos[i]);
    if (!filter.Holds(raw)) continue;
    std::string_view key_bytes;
    uint64_t key_hash = 0;
    int32_t group = -1;
    if (no_keys && !chunk.first.empty()) {
      group = 0;  // the one group of a statement without GROUP BY
    } else if (raw_groups != nullptr) {
      key_bytes = raw_key->StraightBytes(raw);
      group = raw_groups->Find(key_bytes, key_hash);
    }
    if (group < 0) {
      key.clear();
      for (size_t k = 0; k < worker.keys.size(); ++k) {
        if (const TSourceField* f = worker.straight_keys[k]) {
          AppendTextValueKey(key, f->StraightText(raw));
        } else {
          AppendValueKey(key, worker.keys[k]->Expression());
        }
      }
      bool added = false;
      group = chunk.groups.FindOrAdd(key, added);
      if (added) {
        chunk.states.resize(chunk.states.size() + width);
        chunk.first.push_back(i);
      }
      if (raw_groups != nullptr) raw_groups->Learn(key_bytes, key_hash, group);
    }
    TAggregateState* states = chunk.states.data() + static_cast<size_t>(group) * width;
    for (const size_t a : updated) {
      TAggregateState& s = states[a];
      ++s.rows;
      const TParallelAggregateSpec& spec = specs_[a];
      if (spec.count_all) continue;
      if (const TSourceField* f = worker.straight_arguments[a]) {
        double value = 0;
        if (f->StraightNumber(raw, value)) {
          ++s.count;
          AddAggregateNumber(value, s);
        }
        continue;
      }
      TExpression* e = worker.arguments[a]->Expression();
      if (e == nullptr || (e->MayBeNull() && e->IsNull())) continue;
      AddAggregateValue(spec, e, s, scratch);
    }
  }
  if (updated.size() == width) return;
  for (size_t g = 0; g < chunk.first.size(); ++g) {
    TAggregateState* states = chunk.states.data() + g * width;
    for (size_t a = 0; a < width; ++a) {
      if (same[a] != a) states[a] = states[same[a]];
    }
  }
}

void TParallelAggregate::MergeChunk(TScanChunk& chunk, TKeyMap& groups, std::vector<TAggregateState>& states,
                                    const TNewGroup& new_group) const {
  const size_t width = specs_.size();
  const size_t size = chunk.size;
  for (int32_t g = 0; g < chunk.groups.Size(); ++g) {
    bool added = false;
    const int32_t group = groups.FindOrAdd(chunk.groups.Key(g), added);
    const TAggregateState* from = chunk.states.data() + static_cast<size_t>(g) * width;
    if (added) {
      states.resize(states.size() + width);
      const size_t row = static_cast<size_t>(chunk.first[static_cast<size_t>(g)]);
      new_group(group, std::string_view(chunk.raw.get() + row * size, size), chunk.recnos[row]);
    }
    TAggregateState* to = states.data() + static_cast<size_t>(group) * width;
    for (size_t a = 0; a < width; ++a) {
      const TAggregateState& f = from[a];
      TAggregateState& t = to[a];
      t.rows += f.rows;
      if (!f.has && f.count == 0) continue;
      t.count += f.count;
      if (!f.has) continue;
      if (specs_[a].type == ttString && (specs_[a].kind == 3 || specs_[a].kind == 4)) {
        if (!t.has || CompareBytes(f.smin, t.smin) < 0) t.smin = f.smin;
        if (!t.has || CompareBytes(f.smax, t.smax) > 0) t.smax = f.smax;
      } else {
        t.sum += f.sum;
        t.sumsq += f.sumsq;
        if (!t.has || f.min < t.min) t.min = f.min;
        if (!t.has || f.max > t.max) t.max = f.max;
      }
      t.has = true;
    }
  }
}

bool TParallelAggregate::Run(TTableSource& main, bool skip_deleted, TKeyMap& groups,
                             std::vector<TAggregateState>& states, const TNewGroup& new_group,
                             const TAfterRound& after_round) {
  if (main.RecSize() <= 0 || workers_.empty()) return false;
  RunInRounds(
      main, team_, workers_,
      [&](TScanChunk& chunk, TParallelAggregateWorker& worker) {
        GroupChunk(chunk, worker, skip_deleted || chunk.hide_deleted);
      },
      [&](TScanChunk& chunk) { MergeChunk(chunk, groups, states, new_group); }, after_round);
  main.UseEnd();
  return true;
}

TParallelFilter::TParallelFilter(std::vector<TParallelAggregateWorker> workers, rtl::ThreadTeam& team)
    : workers_(std::move(workers)), team_(team) {}

TParallelFilter::~TParallelFilter() = default;

uint64_t TTopGate::Rank(bool null, double value) const {
  // Numbers never have the key 0 (nor ~0): 0 and ~0 are the nulls' ranks.
  if (null) return desc_ ? UINT64_MAX : 0;
  const uint64_t key = NumberKey(value);
  return desc_ ? ~key : key;
}

uint64_t TTopGate::Rank(TExpression* e) const {
  const bool null = e->MayBeNull() && e->IsNull();
  return Rank(null, null ? 0.0 : e->ExprType() == ttInteger ? e->AsInteger() : e->AsFloat());
}

void TTopGate::Set(bool null, double value) {
  const uint64_t rank = Rank(null, value);
  if (rank < last_.load(std::memory_order_relaxed)) last_.store(rank, std::memory_order_relaxed);
}

bool TTopGate::Admits(uint64_t rank, std::vector<uint64_t>& chunk) const {
  if (rank > last_.load(std::memory_order_relaxed)) return false;
  // The chunk's own `keep` best ranks so far, the last on top.
  if (static_cast<int64_t>(chunk.size()) < keep_) {
    chunk.push_back(rank);
    std::push_heap(chunk.begin(), chunk.end());
    return true;
  }
  if (rank > chunk.front()) return false;
  if (rank < chunk.front()) {
    std::pop_heap(chunk.begin(), chunk.end());
    chunk.back() = rank;
    std::push_heap(chunk.begin(), chunk.end());
  }
  return true;
}

void TParallelFilter::Run(TTableSource& main, bool skip_deleted, const TRow& row,
                          const TParallelAggregate::TAfterRound& after_round, const TTopGate* gate,
                          const TAdoptRows& rows, const TAdoptRowKeys& row_keys) {
  const bool make_rows = rows != nullptr;
  // The row keys' values of a made row, kept in the chunk.
  auto keep_row_keys = [](TScanChunk& chunk, TParallelAggregateWorker& worker) {
    if (chunk.row_keys.size() != worker.row_keys.size()) {
      chunk.row_keys.assign(worker.row_keys.size(), TWindowKeys());
      for (size_t k = 0; k < worker.row_keys.size(); ++k) {
        const TExpression* e = worker.row_keys[k]->Expression();
        chunk.row_keys[k].SetText(e != nullptr && e->ExprType() == ttString);
      }
    }
    for (size_t k = 0; k < worker.row_keys.size(); ++k) chunk.row_keys[k].Add(worker.row_keys[k]->Expression());
  };
  RunInRounds(
      main, team_, workers_,
      [&](TScanChunk& chunk, TParallelAggregateWorker& worker) {
        chunk.kept.clear();
        TTableSource& source = *worker.source;
        const TRecordFilter& filter = worker.filter;
        TExpression* first_key = gate != nullptr ? worker.keys.front()->Expression() : nullptr;
        std::vector<uint64_t> ranks;
        std::string scratch;
        const size_t row_size = static_cast<size_t>(worker.row_size);
        for (int32_t i = 0; i < chunk.count; ++i) {
          std::string_view raw(chunk.raw.get() + static_cast<size_t>(i) * chunk.size, chunk.size);
          if ((skip_deleted || chunk.hide_deleted) && raw[0] == '*') continue;
          source.UseRaw(raw, chunk.recnos[i]);
          if (!filter.Holds(raw)) continue;
          if (first_key != nullptr && !gate->Admits(gate->Rank(first_key), ranks)) continue;
          if (make_rows) {
            FillParallelRow(chunk.NextRow(row_size), chunk.recnos[i], worker.columns, scratch);
            if (!worker.row_keys.empty()) keep_row_keys(chunk, worker);
          } else {
            chunk.kept.push_back(i);
          }
        }
      },
      [&](TScanChunk& chunk) {
        if (make_rows) chunk.HandOverRows(rows);
        if (make_rows && row_keys != nullptr) row_keys(chunk.row_keys);
        for (int32_t i : chunk.kept) {
          row(std::string_view(chunk.raw.get() + static_cast<size_t>(i) * chunk.size, chunk.size), chunk.recnos[i]);
        }
      },
      after_round);
  main.UseEnd();
}

TParallelProbe::TParallelProbe(std::vector<TParallelAggregateWorker> workers, rtl::ThreadTeam& team)
    : workers_(std::move(workers)), team_(team) {}

TParallelProbe::~TParallelProbe() = default;

namespace {

// A probe's rows of a chunk: each record (not flagged deleted when
// `skip_deleted` or the chunk hides them) that passes the worker's checks goes to `found` with its
// place in the chunk and the number of its key in `keys` (-1: none, a null
// key included).
template <typename TFound>
void ProbeChunk(TScanChunk& chunk, TParallelAggregateWorker& worker, bool skip_deleted, const TKeyMap& keys,
                TExprType key_type, TFound&& found) {
  TTableSource& source = *worker.source;
  std::string buffer;
  std::string_view key;
  for (int32_t i = 0; i < chunk.count; ++i) {
    std::string_view raw(chunk.raw.get() + static_cast<size_t>(i) * chunk.size, chunk.size);
    if ((skip_deleted || chunk.hide_deleted) && raw[0] == '*') continue;
    source.UseRaw(raw, chunk.recnos[i]);
    if (!worker.filter.Holds(raw)) continue;
    found(i, JoinKeyView(worker.join_key, key_type, buffer, key) ? keys.Find(key) : -1);
  }
}

}  // namespace

void TParallelProbe::Run(TTableSource& main, bool skip_deleted, const TKeyMap& keys, TExprType key_type,
                         bool keep_unmatched, const TRow& row, const TParallelAggregate::TAfterRound& after_round) {
  RunInRounds(
      main, team_, workers_,
      [&](TScanChunk& chunk, TParallelAggregateWorker& worker) {
        chunk.kept.clear();
        chunk.kept_keys.clear();
        ProbeChunk(chunk, worker, skip_deleted, keys, key_type, [&](int32_t i, int32_t k) {
          if (k < 0 && !keep_unmatched) return;
          chunk.kept.push_back(i);
          chunk.kept_keys.push_back(k);
        });
      },
      [&](TScanChunk& chunk) {
        for (size_t j = 0; j < chunk.kept.size(); ++j) {
          const int32_t i = chunk.kept[j];
          row(std::string_view(chunk.raw.get() + static_cast<size_t>(i) * chunk.size, chunk.size), chunk.recnos[i],
              chunk.kept_keys[j]);
        }
      },
      after_round);
  main.UseEnd();
}

void TParallelProbe::RunRows(TTableSource& main, bool skip_deleted, const TKeyMap& keys, TExprType key_type,
                             bool keep_unmatched, const TInnerRows& inner, const TAdoptRows& rows,
                             const TParallelAggregate::TAfterRound& after_round) {
  RunInRounds(
      main, team_, workers_,
      [&](TScanChunk& chunk, TParallelAggregateWorker& worker) {
        TTableSource& other = *worker.inner;
        const size_t row_size = static_cast<size_t>(worker.row_size);
        std::string scratch;
        ProbeChunk(chunk, worker, skip_deleted, keys, key_type, [&](int32_t i, int32_t k) {
          if (k >= 0) {
            for (int32_t r : (*inner.rows_of_key)[static_cast<size_t>(k)]) {
              other.UseRaw((*inner.raws)[static_cast<size_t>(r)], inner.recnos[static_cast<size_t>(r)]);
              FillParallelRow(chunk.NextRow(row_size), chunk.recnos[i], worker.columns, scratch);
            }
          } else if (keep_unmatched) {
            other.SetRowMissing(true);
            FillParallelRow(chunk.NextRow(row_size), chunk.recnos[i], worker.columns, scratch);
            other.SetRowMissing(false);
          }
        });
      },
      [&](TScanChunk& chunk) { chunk.HandOverRows(rows); }, after_round);
  main.UseEnd();
}

// ---------------------------------------------------------------------------
// The statement's road into the operator

bool TSqlExecutor::ParallelExpression(const TSqlNodePtr& tree, const TMainExpr& e, const TBoundTable* other) const {
  // An expression the threads may each evaluate: no subquery, window or
  // aggregate in its tree, no user function (its events run on the calling
  // thread), no memo field.
  if (e.Expression() == nullptr || main_ == nullptr) return false;
  bool ok = true;
  ForEachSqlNode(tree, [&](const TSqlNodePtr& n) {
    if (n->kind == TSqlNodeKind::Subquery || n->kind == TSqlNodeKind::Window || n->kind == TSqlNodeKind::Aggregate ||
        (n->kind == TSqlNodeKind::Call && UserFunctions() != nullptr && UserFunctions()->Find(n->text) != nullptr)) {
      ok = false;
    }
  });
  if (!ok) return false;
  for (const std::string& ref : e.FieldReferences()) {
    const size_t dot = ref.find('.');
    const TBoundTable* table = main_;
    if (other != nullptr && dot != std::string::npos && FindTable(ref.substr(0, dot)) == other) table = other;
    TSourceField* f = table->source->FindField(dot == std::string::npos ? ref : ref.substr(dot + 1));
    if (f == nullptr || f->Field()->IsBlob()) return false;
  }
  return true;
}

bool TSqlExecutor::ParallelShape() const {
  // One table read whole in its own order, into groups and aggregates or
  // through a WHERE; the expressions the threads test (the WHERE, the group
  // keys, the aggregates' arguments) read that table's fields and nothing
  // that another thread could disturb (no subquery, user function, memo or
  // outer statement).  Under ORDER BY and LIMIT over a numeric first key
  // (PlanTopRows) the threads also drop the rows that come after the last
  // row kept so far.
  const bool aggregate = IsAggregateQuery();
  const int gate_column = TopGateColumn();
  if (analizer_.StatementKind != kStmtSelect || tables_.size() != 1 || !joins_.empty() || main_ == nullptr ||
      outer_run_ != nullptr || !main_->source->Fast() || user_range_set_ || !analizer_.SubqueryList.empty() ||
      pivot_column_ >= 0 || key_first_ >= 0 || !where_main_only_ ||
      (aggregate && (!windows_.empty() || drop_repeated_rows_)) ||
      (!aggregate && where_ == nullptr && gate_column < 0 && !RowsOnThreadsShape())) {
    return false;
  }
  if (main_->source->RecordCount() < 2 * TParallelAggregate::ChunkRecords()) return false;
  for (const TExecColumn& col : columns_) {
    if (!col.item->SubqueryList.empty() || (aggregate && (col.after_windows || col.window >= 0))) return false;
  }
  for (const auto& agg : aggregates_) {
    if (agg->distinct) return false;
  }
  return where_ == nullptr || ParallelExpression(analizer_.Where, *where_);
}

bool TSqlExecutor::RowsOnThreadsShape() const {
  if (analizer_.StatementKind != kStmtSelect || result_set_ == nullptr || IsAggregateQuery() || top_keep_ >= 0 ||
      drop_repeated_rows_ || windows_over_groups_ || pivot_column_ >= 0) {
    return false;
  }
  // A window column's value comes after the scan: the threads keep its keys
  // beside the rows (BindParallelRowKeys).
  return std::all_of(columns_.begin(), columns_.end(), [](const TExecColumn& col) {
    return col.field == nullptr || (col.window >= 0 && !col.after_windows) ||
           (!col.blob && col.window < 0 && !col.after_windows && col.aggregates.empty() && col.subqueries.empty() &&
            col.item != nullptr && col.item->SubqueryList.empty() && col.expr != nullptr &&
            col.expr->Expression() != nullptr);
  });
}

namespace {

// The column being bound, as it was, again when the binding ends.
struct TKeepBindingColumn {
  int& column;
  int kept;
  ~TKeepBindingColumn() { column = kept; }
};

}  // namespace

bool TSqlExecutor::BindParallelRowKeys(TParallelAggregateWorker& w) {
  TKeepBindingColumn keep{binding_column_, binding_column_};
  w.row_keys.clear();
  // Each window's partition keys, order keys and argument, in the order
  // TakeParallelRowKeys hands them on.
  auto add = [&](const TSqlNodePtr& node, const TMainExpr& original) {
    std::unique_ptr<TMainExpr> e = Bind(node);
    const TExpression* x = e->Expression();
    const TExpression* o = original.Expression();
    if (x == nullptr || o == nullptr || x->ExprType() != o->ExprType() || !ParallelExpression(node, *e)) return false;
    w.row_keys.push_back(std::move(e));
    return true;
  };
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].window < 0) continue;
    binding_column_ = static_cast<int>(c);
    const TExecWindow& window = *windows_[static_cast<size_t>(columns_[c].window)];
    const TSqlNode& node = *window.node;
    const size_t partition = static_cast<size_t>(std::max(node.index, 0));
    for (size_t i = 1; i < node.args.size(); ++i) {
      const TMainExpr& original = i <= partition ? *window.partition[i - 1] : *window.order[i - 1 - partition];
      if (!add(node.args[i], original)) return false;
    }
    if (window.argument && !add(node.args[0]->args[0], *window.argument)) return false;
  }
  return true;
}

void TSqlExecutor::TakeParallelRowKeys(std::vector<TWindowKeys>& keys) {
  if (keys.empty()) return;
  size_t k = 0;
  for (const TExecColumn& col : columns_) {
    if (col.window < 0) continue;
    TExecWindow& window = *windows_[static_cast<size_t>(col.window)];
    for (TWindowKeys& p : window.partition_keys) p.Append(keys[k++]);
    for (TWindowKeys& o : window.order_keys) o.Append(keys[k++]);
    if (window.argument) window.values.Append(keys[k++]);
  }
}

bool TSqlExecutor::BindParallelColumns(TParallelAggregateWorker& w, const TBoundTable* other) {
  TKeepBindingColumn keep{binding_column_, binding_column_};
  w.columns.clear();
  w.row_size = result_set_->RowSize();
  for (size_t c = 0; c < columns_.size(); ++c) {
    const TExecColumn& col = columns_[c];
    if (col.field == nullptr || col.window >= 0) continue;
    binding_column_ = static_cast<int>(c);
    TParallelColumn column;
    column.expr = Bind(col.item->Expr);
    const TExpression* e = column.expr->Expression();
    if (e == nullptr || !ParallelExpression(col.item->Expr, *column.expr, other) ||
        e->ExprType() != col.expr->Expression()->ExprType() || !ParallelColumnFits(e->ExprType(), *col.field)) {
      return false;
    }
    column.position = col.field->RowPosition();
    column.width = col.field->DataWidth();
    column.type = col.field->DataType();
    w.columns.push_back(std::move(column));
  }
  return true;
}

void TSqlExecutor::AdoptParallelRows(char* block, int32_t count) {
  result_set_->AdoptRows(block, count);
  current_result_row_ = result_set_->RecordCount();
}

void TSqlExecutor::NoteParallelLongest(const std::vector<TParallelAggregateWorker>& workers) {
  size_t j = 0;
  for (const TExecColumn& col : columns_) {
    if (col.field == nullptr || col.window >= 0) continue;
    for (const TParallelAggregateWorker& w : workers) {
      if (j < w.columns.size()) col.field->NoteLongest(w.columns[j].longest);
    }
    ++j;
  }
}

bool TSqlExecutor::ScanInParallel() {
  // The rows a filter keeps become result rows on the calling thread, in
  // record order, as in the one-pass scan.
  if (access_.kind != TAccessPath::kNatural || !ParallelShape()) return false;
  const bool aggregate = IsAggregateQuery();
  const int gate_column = TopGateColumn();
  TBoundTable& table = *main_;
  auto plain = [&](const TSqlNodePtr& tree, const TMainExpr& e) { return ParallelExpression(tree, e); };
  std::vector<TParallelAggregateSpec> specs;
  for (const auto& agg : aggregates_) specs.push_back({agg->kind, agg->count_all, agg->type});
  // Each thread's worker: the expressions bound again, to a source of its own.
  const unsigned threads = query_.Team().size();
  std::vector<TParallelAggregateWorker> workers(threads);
  const int kept_column = binding_column_;
  // The result rows made on the threads too, where every column allows.
  bool make_rows = !aggregate && gate_column < 0 && RowsOnThreadsShape();
  for (TParallelAggregateWorker& w : workers) {
    w.source = std::make_unique<TTableSource>(table.dataset);
    if (!w.source->Fast()) return false;
    std::swap(table.source, w.source);
    struct TSwapBack {
      std::unique_ptr<TTableSource>& a;
      std::unique_ptr<TTableSource>& b;
      int& column;
      int kept;
      ~TSwapBack() {
        std::swap(a, b);
        column = kept;
      }
    } swap_back{table.source, w.source, binding_column_, kept_column};
    if (where_ != nullptr) {
      w.where = Bind(analizer_.Where);
      if (!plain(analizer_.Where, *w.where) || w.where->Expression()->ExprType() != ttBoolean) return false;
    }
    if (!aggregate && gate_column >= 0) {
      binding_column_ = gate_column;
      const TSqlNodePtr& node = columns_[static_cast<size_t>(gate_column)].item->Expr;
      w.keys.push_back(Bind(node));
      binding_column_ = kept_column;
      const TExpression* key = w.keys.back()->Expression();
      const TExprType type = key != nullptr ? key->ExprType() : ttString;
      if (!plain(node, *w.keys.back()) || (type != ttFloat && type != ttInteger)) return false;
    }
    if (make_rows && (!BindParallelColumns(w, nullptr) || !BindParallelRowKeys(w))) {
      // Rows the calling thread makes: worth the threads only for a WHERE.
      if (where_ == nullptr) return false;
      make_rows = false;
    }
    if (!aggregate) continue;
    for (int c : group_columns_) {
      const TExecColumn& col = columns_[static_cast<size_t>(c)];
      if (!col.aggregates.empty() || !col.expr) return false;
      binding_column_ = c;
      w.keys.push_back(Bind(col.item->Expr));
      if (!plain(col.item->Expr, *w.keys.back())) return false;
    }
    binding_column_ = kept_column;
    for (const auto& agg : aggregates_) {
      if (agg->count_all) {
        w.arguments.emplace_back();
        continue;
      }
      const TSqlNodePtr& node = analizer_.ColumnList.Items(agg->column).AggregateList.Items(agg->index).Argument;
      w.arguments.push_back(Bind(node));
      if (!plain(node, *w.arguments.back()) || w.arguments.back()->Expression()->ExprType() != agg->type) return false;
    }
  }
  for (TParallelAggregateWorker& w : workers) w.filter.Add(w.where ? w.where->Expression() : nullptr, *w.source);
  TTableSource& main = *main_->source;
  auto after_round = [&](int32_t records) {
    progress_counter_ = records + 1;
    Progress(progress_counter_);
    return !CheckCancel();
  };
  if (!aggregate) {
    std::unique_ptr<TTopGate> gate;
    if (gate_column >= 0) gate = std::make_unique<TTopGate>(top_keys_[0].second, top_keep_);
    TParallelFilter filter(std::move(workers), query_.Team());
    TAdoptRows adopt;
    if (make_rows) adopt = [&](char* block, int32_t count) { AdoptParallelRows(block, count); };
    filter.Run(
        main, access_.skip_deleted,
        [&](std::string_view raw, int32_t recno) {
          main.UseRaw(raw, recno);
          bool produced = false;
          JoinLevel(0, produced);
          if (gate != nullptr) TightenTopGate(*gate);
        },
        after_round, gate.get(), adopt,
        [&](std::vector<TWindowKeys>& keys) { TakeParallelRowKeys(keys); });
    if (make_rows) NoteParallelLongest(filter.Workers());
    return true;
  }
  TParallelAggregate scan(std::move(specs), std::move(workers), query_.Team());
  return scan.Run(
      main, access_.skip_deleted, groups_, states_,
      [&](int32_t group, std::string_view raw, int32_t recno) {
        // The group's row shows its first row in the columns outside aggregates.
        main.UseRaw(raw, recno);
        current_group_ = group;
        AddResultRow(0);
      },
      after_round);
}

bool TSqlExecutor::ProbeShape() const {
  // Two tables, an inner or left join on a key of the first table's field,
  // the second table in a hash (an index join of a large outer table gives
  // way to the hash after a few seeks anyway), read whole in the first
  // table's order; the conditions on the first table alone are ones each
  // thread may evaluate.
  if (analizer_.StatementKind != kStmtSelect || tables_.size() != 2 || joins_.size() != 1 || main_ == nullptr ||
      main_ != tables_[0].get() || outer_run_ != nullptr || !main_->source->Fast() ||
      access_.kind != TAccessPath::kNatural || user_range_set_ || !analizer_.SubqueryList.empty() ||
      pivot_column_ >= 0 || key_first_ >= 0) {
    return false;
  }
  const TJoinLevel& level = joins_[0];
  TTableSource& source = *main_->source;
  const int32_t records = source.RecordCount();
  if ((level.action != 0 && level.action != 2) || level.outer_key == nullptr ||
      (level.strategy != TJoinLevel::kHash && level.strategy != TJoinLevel::kIndex) ||
      source.FieldFor(level.outer_key->Field()) != level.outer_key || records < 2 * TParallelAggregate::ChunkRecords() ||
      (level.strategy == TJoinLevel::kIndex && level.inner->source->RecordCount() > records)) {
    return false;
  }
  if (where_ == nullptr) return true;
  if (where_main_only_) return ParallelExpression(analizer_.Where, *where_);
  // A pushed-down WHERE's conditions on the first table: their fields here,
  // their trees when each thread binds them (ProbeInParallel).
  if (!where_pushed_ || level_checks_.empty()) return true;
  return std::all_of(level_checks_[0].begin(), level_checks_[0].end(),
                     [&](const auto& check) { return ParallelExpression(nullptr, *check); });
}

bool TSqlExecutor::ProbeInParallel() {
  // The threads test the WHERE's conditions on the first table alone and
  // look the keys up; the calling thread joins the rows they hand on, in
  // record order, as the one-pass scan does (ON, the other conditions, the
  // result rows).
  if (!ProbeShape()) return false;
  TJoinLevel& level = joins_[0];
  TBoundTable& table = *main_;
  // The conditions the threads test: the WHERE when it reads the first
  // table alone, else the conjuncts a pushed-down WHERE tests before the
  // join (those reading the first table alone).
  std::vector<TSqlNodePtr> conditions;
  if (where_ != nullptr && where_main_only_) {
    conditions.push_back(analizer_.Where);
  } else if (where_ != nullptr && where_pushed_) {
    conditions = SqlConjuncts(analizer_.Where);
  }
  std::vector<TParallelAggregateWorker> workers(query_.Team().size());
  if (workers.empty()) return false;
  for (TParallelAggregateWorker& w : workers) {
    w.source = std::make_unique<TTableSource>(table.dataset);
    if (!w.source->Fast()) return false;
    w.join_key = w.source->FieldFor(level.outer_key->Field());
    std::swap(table.source, w.source);
    struct TSwapBack {
      std::unique_ptr<TTableSource>& a;
      std::unique_ptr<TTableSource>& b;
      ~TSwapBack() { std::swap(a, b); }
    } swap_back{table.source, w.source};
    for (const TSqlNodePtr& c : conditions) {
      std::unique_ptr<TMainExpr> check = Bind(c);
      if (check->Expression() == nullptr || check->Expression()->ExprType() != ttBoolean) return false;
      const auto& refs = check->ReferencedDatasets();
      const bool first_only =
          std::all_of(refs.begin(), refs.end(), [&](const auto& r) { return r.dataset == table.dataset; });
      if (!first_only && where_main_only_) return false;
      if (!first_only) continue;  // tested on the calling thread, at its level of the join
      if (!ParallelExpression(c, *check)) return false;
      w.checks.push_back(std::move(check));
    }
  }
  if (where_pushed_ && !level_checks_.empty() && workers.front().checks.size() != level_checks_[0].size()) {
    return false;
  }
  for (TParallelAggregateWorker& w : workers) {
    for (const auto& check : w.checks) w.filter.Add(check->Expression(), *w.source);
  }
  if (level.strategy == TJoinLevel::kIndex) {
    SwitchToHash(level);
  } else if (!level.prepared) {
    PrepareHash(level);
  }
  RunProbe(std::move(workers));
  return true;
}

bool TSqlExecutor::ProbeRowsShape() const {
  const TJoinLevel& level = joins_[0];
  const bool where_on_threads =
      where_ == nullptr || where_main_only_ || (where_pushed_ && (level_checks_.size() < 2 || level_checks_[1].empty()));
  return windows_.empty() && RowsOnThreadsShape() && where_on_threads && (level.on == nullptr || level.on_is_key) &&
         level.strategy == TJoinLevel::kHash && level.outer_checks.empty() &&
         (level.local_checks.empty() || level.prefiltered) &&
         (level.inner->source->Fast() || level.inner->source->ResultRows()) &&
         level.raws.size() == level.positions.size();
}

void TSqlExecutor::RunProbe(std::vector<TParallelAggregateWorker> workers) {
  TJoinLevel& level = joins_[0];
  TBoundTable& table = *main_;
  // The joined rows made on the threads: each worker's columns bound to
  // sources of its own over both tables.
  bool make_rows = ProbeRowsShape();
  for (TParallelAggregateWorker& w : workers) {
    if (!make_rows) break;
    w.inner = std::make_unique<TTableSource>(level.inner->dataset);
    if (!w.inner->Fast() && !w.inner->ResultRows()) {
      make_rows = false;
      break;
    }
    std::swap(table.source, w.source);
    std::swap(level.inner->source, w.inner);
    struct TSwapBack {
      TParallelAggregateWorker& w;
      TBoundTable& a;
      TBoundTable& b;
      ~TSwapBack() {
        std::swap(a.source, w.source);
        std::swap(b.source, w.inner);
      }
    } swap_back{w, table, *level.inner};
    make_rows = BindParallelColumns(w, level.inner);
  }
  TTableSource& main = *table.source;
  TParallelProbe probe(std::move(workers), query_.Team());
  auto after_round = [&](int32_t read) {
    progress_counter_ = read + 1;
    Progress(progress_counter_);
    return !CheckCancel() && !cancelled_;
  };
  if (make_rows) {
    TParallelProbe::TInnerRows inner{&level.rows_of_key, &level.raws, {}};
    inner.recnos.reserve(level.positions.size());
    for (const TSourcePosition& p : level.positions) inner.recnos.push_back(p.recno);
    probe.RunRows(
        main, access_.skip_deleted, level.keys, level.key_type, level.action == 2, inner,
        [&](char* block, int32_t count) { AdoptParallelRows(block, count); }, after_round);
    NoteParallelLongest(probe.Workers());
    return;
  }
  probe.Run(
      main, access_.skip_deleted, level.keys, level.key_type, level.action == 2,
      [&](std::string_view raw, int32_t recno, int32_t key) {
        if (cancelled_) return;
        main.UseRaw(raw, recno);
        level.probed_key = key;
        bool produced = false;
        JoinLevel(0, produced);
        level.probed_key = TJoinLevel::kNotProbed;
      },
      after_round);
}

int TSqlExecutor::TopGateColumn() const {
  if (top_keep_ < 1 || top_first_key_ == nullptr || top_keys_.empty() || top_keys_[0].first->DataType() != kRfReal) {
    return -1;
  }
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].field == top_keys_[0].first && columns_[c].item != nullptr) return static_cast<int>(c);
  }
  return -1;
}

void TSqlExecutor::TightenTopGate(TTopGate& gate) const {
  if (static_cast<int64_t>(top_heap_.size()) < top_keep_) return;
  const TzvField& field = *top_keys_[0].first;
  const char* slot = result_set_->RowData(top_heap_.front()) + field.RowPosition();
  uint16_t flag;
  double value = 0;
  std::memcpy(&flag, slot, 2);
  if (flag != 0) std::memcpy(&value, slot + 2, 8);
  gate.Set(flag == 0, value);
}

}  // namespace sqlengine
