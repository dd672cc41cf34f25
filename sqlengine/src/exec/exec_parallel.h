// The scan of one table on a team of threads, two operators that a statement
// hands its table and the expressions the threads evaluate to:
// TParallelAggregate (into groups and their aggregate states) and
// TParallelFilter (the rows a WHERE keeps); and the sort of many rows in one
// part per thread (StableSortByKey).
//
// The table is read in chunks of ChunkRecords() records in the table's order:
// each thread reads the chunk it takes straight from the file where the
// engine hands over a snapshot of the table (the chunks one stream, merged
// as they are done), else the calling thread reads a round of chunks ahead
// (the engine is not asked from two threads).  Each chunk is grouped (or filtered) on its own by
// whichever thread takes it, with a worker of its own (a table source over
// the raw records and the statement's expressions bound to that source),
// into groups numbered in the order their first rows come and states summed
// in record order.  The chunks' results are then merged into the statement's
// groups (or made into its rows) one chunk after another, in the table's
// order, on the calling thread.
//
// What is guaranteed: the result does not depend on the number of threads or
// on which thread took which chunk.  The chunks are cut by record count
// alone, so a sum is always ((chunk 1) + chunk 2) + ... with each chunk's
// part added in record order; the groups come in the order of their first
// rows, as a one-thread scan gives them, and each group's row is made from
// its first row.  Counts, MIN and MAX are exact whatever the order; a
// floating SUM (and AVG, STDEV) may differ in its last bits from a sum of
// every row in one run, never between thread counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exec/exec_nodes.h"
#include "exec/exec_window.h"
#include "exec/key_map.h"
#include "exec/record_filter.h"
#include "exec/result_set.h"
#include "exec/table_source.h"
#include "expr_holders.h"
#include "rtl/thread_team.h"

namespace sqlengine {

// One aggregate as the operator adds it up.
struct TParallelAggregateSpec {
  uint8_t kind = 0;  // 0 SUM, 1 AVG, 2 STDEV, 3 MIN, 4 MAX, 5 COUNT
  bool count_all = false;
  TExprType type = ttFloat;  // the argument's type
};

// A result column a thread fills in rows of its own: the value's expression
// bound to the thread's sources, and the column's slot in a row (the layout
// of result_set.h).
struct TParallelColumn {
  std::unique_ptr<TMainExpr> expr;
  int32_t position = 0;
  int32_t width = 0;
  TResultFieldType type = kRfText;
  int32_t longest = 0;  // characters of the longest text written
};

// Whether a thread may store a value of type `value` into `field` itself:
// the value goes into the slot as it is, no conversion, no widening.
bool ParallelColumnFits(TExprType value, const TzvField& field);

// A thread's view of the statement: a table source of its own over the
// scanned table, and the statement's expressions bound to that source.
struct TParallelAggregateWorker {
  std::unique_ptr<TTableSource> source;
  std::unique_ptr<TMainExpr> where;                   // none: every row counts
  std::vector<std::unique_ptr<TMainExpr>> keys;       // the GROUP BY values
  std::vector<std::unique_ptr<TMainExpr>> arguments;  // per aggregate; none for COUNT(*)
  // Per key and per argument: the field it is, where it reads straight from
  // the record's bytes (TSourceField::StraightReads); else null.  Found at
  // the first chunk.
  std::vector<const TSourceField*> straight_keys;
  std::vector<const TSourceField*> straight_arguments;
  bool straight_found = false;
  // A hash join's probe: the conditions that must all hold for a row of the
  // scanned table, and the field its join key is (in `source`).
  std::vector<std::unique_ptr<TMainExpr>> checks;
  TSourceField* join_key = nullptr;
  // The WHERE (or the checks) as the threads test it on each record.
  TRecordFilter filter;
  // Result rows made on the thread (none: the calling thread makes them):
  // the columns, bound to `source` (and to `inner`, a source of its own
  // over a join's second table), and the bytes of a row.
  std::vector<TParallelColumn> columns;
  std::unique_ptr<TTableSource> inner;
  int32_t row_size = 0;
  // Values kept beside each row made on the thread (a window's keys and
  // argument, TWindowKeys), bound to `source`.
  std::vector<std::unique_ptr<TMainExpr>> row_keys;
};

// A chunk's result rows, made on a thread one after another in a block of
// memory that the result set then takes over whole (TResultSet::AdoptRows).
using TAdoptRows = std::function<void(char* block, int32_t count)>;
// The values a chunk's workers kept beside its rows (one list per
// TParallelAggregateWorker::row_keys), taken in the table's order right
// after the chunk's rows.
using TAdoptRowKeys = std::function<void(std::vector<TWindowKeys>& keys)>;

// The key of a field's value for the look-ups of a join (exec_scan.cc):
// false for null; otherwise `key` views the key's bytes (a text's decoded
// bytes where they lie, a number's or a truth value's in `buffer`).  Two
// values give the same key exactly when "=" of the expression language holds
// for them in the key type.
bool JoinKeyView(const TExprField* field, TExprType key_type, std::string& buffer, std::string_view& key);

// The bytes of a value as a part of a group key: a null one byte, any other
// value a marker, then its bytes (texts with their length ahead).  Rows with
// equal values (nulls equal to nulls) have equal keys.
void AppendValueKey(std::string& key, TExpression* e);
// The same for a text that is not null.
void AppendTextValueKey(std::string& key, std::string_view text);
// Adds the value of `e` (the current row's argument, not null) to `s` as
// the aggregate `spec` counts it (its row is counted by the caller).
void AddAggregateValue(const TParallelAggregateSpec& spec, TExpression* e, TAggregateState& s, std::string& scratch);
// Adds the number `v` to `s` (a row counted by the caller).  Inline: a
// scan adds one per record.
inline void AddAggregateNumber(double v, TAggregateState& s) {
  s.sum += v;
  s.sumsq += v * v;
  if (!s.has || v < s.min) s.min = v;
  if (!s.has || v > s.max) s.max = v;
  s.has = true;
}

// A number as a key whose unsigned order is the number's order (0 and -0
// alike).
uint64_t NumberKey(double d);
// The first eight bytes of a text as a key whose unsigned order is the
// texts' byte order (a shorter text before its continuations); texts alike
// in those bytes have equal keys.
uint64_t TextPrefixKey(std::string_view text);

// ORDER BY under LIMIT whose first key is a number: a filter's threads drop
// a row whose first key comes strictly after that of the last row the
// statement keeps so far, or after `keep` rows of its own chunk before it,
// before the row is handed on (the heap of kept rows would pass it over
// anyway).  A row's place in the order is its rank: the lower, the earlier
// (nulls first ascending, last descending).  The calling thread tightens the
// last kept rank as it keeps rows; a thread that reads an older one drops
// fewer rows, never one that could be kept.
class TTopGate {
 public:
  TTopGate(bool desc, int64_t keep) : desc_(desc), keep_(keep) {}
  // The rank of a first key: null, or `value`.
  uint64_t Rank(bool null, double value) const;
  // The rank of the value of `e` (a number).
  uint64_t Rank(TExpression* e) const;
  // The last kept row's first key.
  void Set(bool null, double value);
  // Whether a row of rank `rank` may be kept; `chunk` holds the ranks of the
  // rows of its chunk let through before it (the calling thread's own list,
  // empty at the chunk's start).
  bool Admits(uint64_t rank, std::vector<uint64_t>& chunk) const;

 private:
  bool desc_;
  int64_t keep_;
  std::atomic<uint64_t> last_{UINT64_MAX};
};

// A row and the 64-bit key it sorts by (unsigned order).
struct TSortPair {
  uint64_t key;
  int32_t row;
};

// Sorts by key, keeping pairs with equal keys in their order: a radix sort,
// one byte of the key a pass, leaving out the passes where every key has the
// same byte.
void RadixSort(TSortPair* pairs, size_t n);

// The rows of `rows` (numbers from 1) sorted by the keys `key_of` gives,
// rows with equal keys in their order in `rows`; rows for which `key_of`
// gives false (nulls) come apart, in their order, in `nulls`.  A long list
// is cut into one part per thread of the team: the parts make their keys
// and sort them at the same time, and are then merged, of equal keys the
// earlier part's first, so that the order is the one a single sort of the
// whole list gives, whatever the number of threads.
void StableSortByKey(const std::vector<int32_t>& rows, const std::function<bool(int32_t row, uint64_t& key)>& key_of,
                     std::vector<TSortPair>& pairs, std::vector<int32_t>& nulls, rtl::ThreadTeam* team);

// A chunk of records and what a thread made of it (exec_parallel.cc).
struct TScanChunk;

// A thread's work on a chunk, with its worker; then the calling thread's
// on each chunk in the table's order.
using TChunkWork = std::function<void(TScanChunk& chunk, TParallelAggregateWorker& worker)>;
using TChunkMerge = std::function<void(TScanChunk& chunk)>;

class TParallelAggregate {
 public:
  // Records per chunk: fixed, so that the chunks (and with them the sums)
  // are the same for any number of threads.
  static int32_t ChunkRecords();
  // Tests set a smaller chunk to split small tables; 0 restores the default.
  static void SetChunkRecordsForTests(int32_t records);

  // `workers`: at least one; as many as the team has threads are used.
  TParallelAggregate(std::vector<TParallelAggregateSpec> specs, std::vector<TParallelAggregateWorker> workers,
                     rtl::ThreadTeam& team);
  ~TParallelAggregate();

  // A group seen for the first time in the merge: its number in `groups`
  // and its first row (the raw record and its number), valid during the call.
  using TNewGroup = std::function<void(int32_t group, std::string_view raw, int32_t recno)>;
  // After each round of chunks (from a snapshot: each chunk per thread
  // merged, and the last): the records read so far; false stops the scan.
  using TAfterRound = std::function<bool(int32_t records)>;

  // Reads every record of `main` (an engine table in a scan) and adds each
  // row the filter keeps to `groups` and `states` (aggregates per group, in
  // group order).  Records flagged deleted are passed over when
  // `skip_deleted`.  `main` ends past its last record.  False, with
  // nothing read, when the table has no raw records or there is no worker.
  bool Run(TTableSource& main, bool skip_deleted, TKeyMap& groups, std::vector<TAggregateState>& states,
           const TNewGroup& new_group, const TAfterRound& after_round);

 private:
  void GroupChunk(TScanChunk& chunk, TParallelAggregateWorker& worker, bool skip_deleted) const;
  void MergeChunk(TScanChunk& chunk, TKeyMap& groups, std::vector<TAggregateState>& states,
                  const TNewGroup& new_group) const;

  std::vector<TParallelAggregateSpec> specs_;
  std::vector<TParallelAggregateWorker> workers_;
  rtl::ThreadTeam& team_;
};

// TParallelFilter: a table read whole in its own order through a filter,
// the filter tested on the team's threads, a chunk each at a time, and the
// rows it keeps handed on by the calling thread in the table's order, as the
// one-thread scan hands them on.
class TParallelFilter {
 public:
  // `workers`: their sources and filters (keys and arguments unused).
  TParallelFilter(std::vector<TParallelAggregateWorker> workers, rtl::ThreadTeam& team);
  ~TParallelFilter();
  const std::vector<TParallelAggregateWorker>& Workers() const { return workers_; }
  // A kept row: its raw record and number, valid during the call.
  using TRow = std::function<void(std::string_view raw, int32_t recno)>;
  // Reads every record of `main` and hands on each the filter keeps;
  // records flagged deleted are passed over when `skip_deleted`.
  // With a `gate`, a row it drops (its first key the workers' first key
  // expression) is not handed on either.  Workers with columns make the
  // kept rows' result rows themselves: `rows` then takes them, chunk by
  // chunk in the table's order, instead of `row` each kept record.
  // Workers with row keys keep them beside their rows; `row_keys` takes
  // them after each chunk's rows.
  void Run(TTableSource& main, bool skip_deleted, const TRow& row, const TParallelAggregate::TAfterRound& after_round,
           const TTopGate* gate = nullptr, const TAdoptRows& rows = nullptr, const TAdoptRowKeys& row_keys = nullptr);

 private:
  std::vector<TParallelAggregateWorker> workers_;
  rtl::ThreadTeam& team_;
};

// TParallelProbe: the probe side of a hash join whose inner table is in a
// hash already (read once before, read-only while the threads look keys up
// in it).  The outer table is read in chunks as above; on the team's
// threads each row is tested against the conditions of the WHERE that read
// the outer table alone and its key is looked up; the calling thread then
// hands on the rows, with the number of their key, in the table's order, and
// joins them to their inner rows as the one-thread scan does.
class TParallelProbe {
 public:
  // `workers`: their sources, checks and key fields (the rest unused).
  TParallelProbe(std::vector<TParallelAggregateWorker> workers, rtl::ThreadTeam& team);
  ~TParallelProbe();
  const std::vector<TParallelAggregateWorker>& Workers() const { return workers_; }
  // A row that passed the checks: its raw record and number, valid during
  // the call, and the number of its key in the hash (-1: none, a null key
  // included).
  using TRow = std::function<void(std::string_view raw, int32_t recno, int32_t key)>;
  // Reads every record of `main` (records flagged deleted passed over when
  // `skip_deleted`) and hands on each that passes the checks and whose key
  // `keys` holds; with `keep_unmatched` (an outer join) the others too.
  void Run(TTableSource& main, bool skip_deleted, const TKeyMap& keys, TExprType key_type, bool keep_unmatched,
           const TRow& row, const TParallelAggregate::TAfterRound& after_round);
  // The inner rows of a hash: per key number the inner rows in their order
  // (numbers into `raws` and `recnos`), as the join meets them.
  struct TInnerRows {
    const std::vector<std::vector<int32_t>>* rows_of_key;
    const std::vector<std::string>* raws;
    std::vector<int32_t> recnos;
  };
  // As Run, with the join's result rows made on the threads (workers with
  // columns and an inner source): each passing row joined to the inner rows
  // of its key in their order, or (`keep_unmatched`) alone with the inner
  // fields null; `rows` takes them chunk by chunk in the table's order.
  void RunRows(TTableSource& main, bool skip_deleted, const TKeyMap& keys, TExprType key_type, bool keep_unmatched,
               const TInnerRows& inner, const TAdoptRows& rows, const TParallelAggregate::TAfterRound& after_round);

 private:
  std::vector<TParallelAggregateWorker> workers_;
  rtl::ThreadTeam& team_;
};

}  // namespace sqlengine
