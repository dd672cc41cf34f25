#include "index/key_collect.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/error.h"
#include "rtl/thread_team.h"

namespace trv::index {
namespace {

// Bytes of records an index build reads at a time.
constexpr size_t kCollectBlock = 1 << 20;
// Index builds over ParallelKeysFrom() records or more read direct keys on up
// to kCollectThreads threads (half the processors).
constexpr unsigned kCollectThreads = 4;
// The most threads of a build's sort.
constexpr unsigned kSortThreads = 8;

std::atomic<unsigned> g_build_threads{0};

// The runnable threads of the whole machine at this moment: the number before
// the slash in the fourth field of /proc/loadavg; -1 where it cannot be read.
int RunnableThreads() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* p = text;
  for (int field = 0; field < 3; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return -1;
    ++p;
  }
  char* end = nullptr;
  const long running = std::strtol(p, &end, 10);
  return end != p && *end == '/' ? int(running) : -1;
}

}  // namespace

void SetBuildThreads(unsigned threads) { g_build_threads = threads; }

// Threads beyond the free processors wait their turn behind other programs'
// threads, and every step of a build that ends when all its threads are done
// waits for the last one: on a machine whose processors all run other work, a
// build on 8 threads took twice the time of one on its own thread.
unsigned FreeProcessors() {
  unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
  const int runnable = RunnableThreads();
  if (runnable < 1) return cpus;
  const unsigned others = unsigned(runnable - 1);  // the calling thread is running
  return others >= cpus ? 1 : cpus - others;
}

// Bytes a key costs a build held in memory: the key and its record number and
// place in the order, then the sort's two arrays of items (16 bytes each) or
// the keys and record numbers laid out in sorted order, whichever is more.
size_t KeyCollector::BytesPerKey(int key_length) {
  const size_t len = size_t(key_length);
  return len + 2 * sizeof(uint32_t) + std::max<size_t>(32, len + sizeof(uint32_t));
}

// The budget is a ceiling on everything the build holds, not on its keys
// alone.  Besides the arrays of its keys a build holds the blocks of records
// its threads read, the block a sorted run is written through and, as every
// large array takes whole 2 MB pages, up to 2 MB more for each of the five
// arrays a run holds at once.  Small budgets read smaller blocks on fewer
// threads.
KeyCollector::Plan KeyCollector::PlanFor(size_t memory, int key_length) {
  Plan p;
  p.block = std::clamp<size_t>(memory / 32, size_t(64) << 10, kCollectBlock);
  p.threads = unsigned(std::clamp<size_t>(memory / (12 * p.block), 1, kCollectThreads));
  const size_t around = p.threads * p.block + KeyMerge::kWriteBlock + 5 * (size_t(2) << 20);
  const size_t for_keys = memory > 2 * around ? memory - around : memory / 2;
  p.keys_per_run = std::max<size_t>(1, for_keys / BytesPerKey(key_length));
  return p;
}

KeyBatch KeyCollector::Collect(Order& o, bool stored_descending, size_t memory) {
  KeyBatch batch(o.info.key_length);
  if (o.info.roll_your_own) return batch;
  const uint32_t n = table_.RecCount();
  plan_ = PlanFor(memory, o.info.key_length);
  if (n == 0) return batch;
  const DirectKey direct = DirectKey::For(o.canonical, o.family, o.info.key_type, o.info.key_length, o.decimals,
                                          table_, table_.source());
  const unsigned fixed = g_build_threads;
  team_ = std::make_unique<ThreadTeam>(std::min(fixed ? fixed : FreeProcessors(), kSortThreads));
  if (n <= plan_.keys_per_run) {
    batch.Reserve(n);
    // One run: the sort's memory goes when it is done, and the page writers
    // read the keys laid out anew.
    CollectRun(o, direct, 1, n, n, stored_descending, &batch, nullptr);
    return batch;
  }
  // More keys than the memory holds: runs of records sorted one after the
  // other, merged through a work file beside the index (else in the folder
  // for temporary files).  The runs are of equal size: a last small run
  // would cost the merge a comparison per key for few keys.
  auto merge = std::make_unique<KeyMerge>(o.info.key_length, stored_descending, o.info.unique, memory,
                                          o.info.file.parent_path());
  const uint64_t runs = (uint64_t(n) + plan_.keys_per_run - 1) / plan_.keys_per_run;
  const uint32_t per_run = uint32_t((uint64_t(n) + runs - 1) / runs);
  // One batch and one sort room serve every run in turn.
  auto room = std::make_shared<SortRoom>();
  KeyBatch run(o.info.key_length);
  for (uint32_t first = 1; first <= n;) {
    const uint32_t count = uint32_t(std::min<uint64_t>(per_run, uint64_t(n) - first + 1));
    run.Clear();
    // Reserved whole, so that the arrays never grow by copying (an order
    // with a FOR condition keeps at most every record of the run).
    run.Reserve(count);
    CollectRun(o, direct, first, count, n, stored_descending, &run, room);
    merge->AddRun(run);
    first += count;
  }
  run = KeyBatch(o.info.key_length);  // its arrays go before the merge reads
  return KeyBatch::Merged(std::move(merge), room->Take());
}

void KeyCollector::CollectRun(Order& o, const DirectKey& direct, uint32_t from, uint32_t count, uint32_t n,
                              bool stored_descending, KeyBatch* run, const std::shared_ptr<SortRoom>& room) {
  if (o.condition)
    CollectSome(o, direct, from, count, n, run);
  else
    CollectAll(o, direct, from, count, n, run);
  run->Sort(stored_descending, *team_, room);
  if (o.info.unique) run->KeepFirstOfEachKey();
}

uint32_t KeyCollector::RecordsPerBlock(std::string* block) {
  table_.ReadRecords(1, 1, block);
  return uint32_t(std::max<size_t>(1, plan_.block / std::max<size_t>(1, block->size())));
}

void KeyCollector::ReportCollected(uint32_t done, uint32_t n) {
  if (!table_.Progress(progress_base_ + int(uint64_t(done) * uint64_t(progress_span_) / n)))
    throw EngineError(kErrCancelled, "Index build cancelled");
}

void KeyCollector::CollectSome(Order& o, const DirectKey& direct, uint32_t from, uint32_t records, uint32_t n,
                               KeyBatch* batch) {
  std::string key(size_t(o.info.key_length), ' ');
  if (blocks_.empty()) blocks_.resize(1);
  std::string& block = blocks_[0];
  const uint32_t step = std::max<uint32_t>(1, n / 100);
  const uint32_t per_block = RecordsPerBlock(&block);
  const uint32_t end = from + records;
  for (uint32_t first = from; first < end; first += per_block) {
    const uint32_t count = std::min(per_block, end - first);
    table_.ReadRecords(first, count, &block);
    const size_t size = block.size() / count;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t r = first + i;
      if (r % step == 0) ReportCollected(r, n);
      const char* record = block.data() + size_t(i) * size;
      table_.ShowRecord(r, record);
      if (!o.condition->EvaluateLogical()) continue;
      if (!direct.Encode(record, key.data())) EvalKey(o, &key);
      batch->Add(key, r);
    }
  }
}

// Direct keys of a large plain table are read on several threads that take
// the blocks of records one after the other, as they come: a thread the
// system leaves waiting holds up no range of its own (the calling thread
// reads whatever the others have not taken).  The keys the direct form
// declines are then evaluated here, in record order.
void KeyCollector::CollectAll(Order& o, const DirectKey& direct, uint32_t from, uint32_t records, uint32_t n,
                              KeyBatch* batch) {
  const size_t len = size_t(o.info.key_length);
  char* keys = batch->AddRun(records, from);  // record r's key at (r - from) * len
  unsigned threads = 1;
  if (direct.usable() && records >= ParallelKeysFrom() && table_.ConcurrentReads())
    threads = std::clamp(team_->size(), 1u, plan_.threads);
  // Each thread's block of records, kept from run to run.
  if (blocks_.size() < threads) blocks_.resize(threads);
  std::string& block = blocks_[0];
  std::string key;
  const uint32_t per_block = RecordsPerBlock(&block);
  const uint32_t end = from + records;
  const uint32_t blocks = uint32_t((uint64_t(records) + per_block - 1) / per_block);
  std::atomic<uint32_t> next{0};         // the next block to take
  std::atomic<uint32_t> done{from - 1};  // records read, those of earlier runs included
  std::atomic<unsigned> slots{1};  // the calling thread's is 0
  std::atomic<bool> stop{false};
  std::vector<std::vector<uint32_t>> declined(threads);
  const uint32_t step = std::max<uint32_t>(1, n / 100);
  uint32_t reported = from - 1;
  const std::thread::id caller = std::this_thread::get_id();
  auto work = [&] {
    const bool reporter = std::this_thread::get_id() == caller;
    const unsigned slot = reporter ? 0 : slots++;
    if (slot >= threads) return;  // the team has more threads than this read takes
    std::string& buffer = blocks_[slot];
    try {
      for (uint32_t b = next++; b < blocks && !stop; b = next++) {
        const uint32_t first = from + b * per_block;
        const uint32_t count = std::min(per_block, end - first);
        table_.ReadRecords(first, count, &buffer);
        const size_t size = buffer.size() / count;
        for (uint32_t i = 0; i < count; ++i) {
          const uint32_t r = first + i;
          const char* record = buffer.data() + size_t(i) * size;
          char* out = keys + size_t(r - from) * len;
          if (direct.Encode(record, out)) continue;
          if (threads > 1) {
            declined[slot].push_back(r);
          } else {
            table_.ShowRecord(r, record);
            EvalKey(o, &key);
            std::memcpy(out, key.data(), len);
          }
        }
        const uint32_t total = done += count;
        if (reporter && total - reported >= step) {
          reported = total;
          ReportCollected(total, n);
        }
      }
    } catch (...) {
      stop = true;
      throw;
    }
  };
  if (threads > 1) {
    team_->Share(work);
    // The other threads may have taken every block: the gauge hears of them
    // (and may cancel) here.
    if (done - reported >= step || reported == from - 1) ReportCollected(done, n);
  } else {
    work();
  }
  // The declined records, a block at a time (a table may hold many numbers
  // in a form of their own).
  std::vector<uint32_t> all;
  for (const std::vector<uint32_t>& some : declined) all.insert(all.end(), some.begin(), some.end());
  std::sort(all.begin(), all.end());
  uint32_t block_first = 0, block_count = 0;
  for (uint32_t r : all) {
    if (r < block_first || r >= block_first + block_count) {
      block_first = r;
      block_count = std::min(per_block, end - r);
      table_.ReadRecords(block_first, block_count, &block);
    }
    table_.ShowRecord(r, block.data() + size_t(r - block_first) * (block.size() / block_count));
    EvalKey(o, &key);
    std::memcpy(keys + size_t(r - from) * len, key.data(), len);
  }
}

}  // namespace trv::index
