// The keys of one order for a bulk build, collected from the whole table.
//
// The records are read in blocks of about 1 MB; keys with a direct form (a
// field, UPPER(), STR() or DTOS() of one) come from the record bytes, the
// others and the FOR condition from the evaluator on the record the work area
// is shown.  Direct keys of a large plain table are read on several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/value.h"
#include "index/direct_key.h"
#include "index/key_batch.h"
#include "index/order.h"
#include "index/table_context.h"

namespace trv::index {

// Threads a bulk build reads and sorts its keys on.  Unless fixed, each build
// counts the processors free when it starts (FreeProcessors); tests fix a
// number (0 goes back to counting).
void SetBuildThreads(unsigned threads);
// The processors this program may run on that the runnable threads of the
// machine (/proc/loadavg, the calling thread excepted) leave free, at least 1.
unsigned FreeProcessors();

class KeyCollector {
 public:
  // Progress of the collection goes to the table as `progress_base` percent
  // plus the part of `progress_span` percent done; a cancel there throws
  // kErrCancelled.
  KeyCollector(TableContext& table, int progress_base, int progress_span)
      : table_(table), progress_base_(progress_base), progress_span_(progress_span) {}

  // The sorted entries of order `o` (stored descending when
  // `stored_descending`; unique orders keep the first record of each key);
  // none for roll-your-own orders.  Keys that need more than `memory` bytes
  // (BytesPerKey each) are sorted in runs merged through a temporary file in
  // the order's folder: the batch is then read once, in order (KeyBatch::Merged).
  KeyBatch Collect(Order& o, bool stored_descending, size_t memory);
  static size_t BytesPerKey(int key_length);

  // How a build of keys of `key_length` bytes uses `memory` bytes: the bytes
  // of records read at a time, the threads that read them and the keys a
  // sorted run holds.
  struct Plan {
    size_t block = 0;
    unsigned threads = 1;
    size_t keys_per_run = 1;
  };
  static Plan PlanFor(size_t memory, int key_length);

 private:
  // The keys of records from..from+count-1 of the table's n, sorted, in `run`.
  void CollectRun(Order& o, const DirectKey& direct, uint32_t from, uint32_t count, uint32_t n,
                  bool stored_descending, KeyBatch* run, const std::shared_ptr<SortRoom>& room);
  // Records per block read, from the size of the first record.
  uint32_t RecordsPerBlock(std::string* block);
  void ReportCollected(uint32_t done, uint32_t n);
  // Records from..from+records-1 of the table's n.
  // Orders with a FOR condition: the records that satisfy it, one by one.
  void CollectSome(Order& o, const DirectKey& direct, uint32_t from, uint32_t records, uint32_t n, KeyBatch* batch);
  // Orders without a condition: every record has a key, written in place.
  void CollectAll(Order& o, const DirectKey& direct, uint32_t from, uint32_t records, uint32_t n, KeyBatch* batch);
  void EvalKey(Order& o, std::string* out) { o.EvalKey(&scratch_, out); }

  TableContext& table_;
  int progress_base_, progress_span_;
  Plan plan_;
  // The build's threads, started once for all its runs (1: none but the caller).
  std::unique_ptr<ThreadTeam> team_;
  // The blocks of records each of them reads into, kept from run to run.
  std::vector<std::string> blocks_;
  Value scratch_;
};

}  // namespace trv::index
