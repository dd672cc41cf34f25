// The plan of a statement over its main table, in the order the rows flow:
//
//   access      how the main table is read: in its own order (natural), or
//               only the records of a key range of one of its indexes, or a
//               list of record numbers (both visited in record order)
//   join        the join nest over the further tables (op_scan.cc)
//   filter      the WHERE, checked once on every joined row
//   aggregate   groups and aggregates (op_aggregate.cc)
//   sort        ORDER BY (op_aggregate.cc)
//   project     the result columns (exec_columns.cc)
//
// This file chooses the access path.  Its input is the list of conditions
// the WHERE is a conjunction of that compare a field of the main table with a
// constant (TPlanTerm); today they are read off the compiled WHERE
// (CollectPlanTerms), and any other front end that knows the conjuncts of a
// condition can hand them over the same way.  A key range only ever narrows
// what is read: the WHERE is still checked on every record the range yields,
// so a range may hold more records than the WHERE keeps, never fewer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exec/table_source.h"

namespace sqlengine {

class TExpression;

// One conjunct of a WHERE over a field of the main table.
struct TPlanTerm {
  enum TKind {
    kEqual,   // field = text (texts) or field = number
    kPrefix,  // field LIKE 'text%...' (texts)
    kRange,   // low <= field <= high (numbers; an end may be open)
  };
  TKind kind = kEqual;
  TSourceField* field = nullptr;
  std::string text;  // kEqual over a text field, kPrefix
  double low = 0, high = 0;  // kEqual (low == high) and kRange over numbers
  bool has_low = false, has_high = false;
};

// The conditions of `where` (a conjunction, possibly of one condition) that
// compare a field of `main` with a constant the way an index can serve:
// =, <, <=, >, >=, BETWEEN over numeric fields, = and a LIKE pattern that
// starts with plain characters over text fields.  Conditions under OR or NOT
// are no conjuncts and give none.
std::vector<TPlanTerm> CollectPlanTerms(const TExpression* where, const TTableSource& main);

// How the scan reads the main table.
struct TAccessPath {
  enum TKind {
    kNatural,     // every record in the table's order
    kIndexRange,  // the records of a key range of `index_name`
    kRecordList,  // the records of `records`
  };
  TKind kind = kNatural;
  std::string index_name;
  // kIndexRange and kRecordList: the record numbers to visit, ascending
  // (empty: nothing is read).
  std::vector<int32_t> records;
  // The records include deleted ones, which the scan is to pass over (SET
  // DELETED is on).
  bool skip_deleted = false;
  // kRecordList: the records are those that come first in the order of
  // `index_name` (FirstRecordsInOrder).
  bool first_in_order = false;
  // Engine calls made to choose the path (for tests and benchmarks).
  int32_t range_calls = 0;
};

// Chooses the path for `main` from `terms`: the key range of an equality
// over a field with a plain index (one key, no condition, not unique, not
// descending, not case-folded) first, then of a prefix, then of a range closed
// on both ends, then of a range open on one end.  The range's records are
// read off the index leaves in one engine call (tq_OrderRangeRecNos) without
// reading a record; a range that holds more than a third of the table's
// records is read in the natural order instead.  Only engine tables read in
// their natural order (no active index, no filter) qualify; any other source
// keeps the natural path.  Leaves no index active.
TAccessPath ChooseAccessPath(const std::vector<TPlanTerm>& terms, TTableSource& main);

// Makes current an index of `table` whose key is exactly `field` (no
// condition, not unique, not descending, not case-folded) and answers its
// name; an empty name and the natural order when the table has none.
// The record numbers of the current order's keys from `low` through `high`
// in the order's sequence (TStatementTable::OrderRangeRecNos), deleted
// records included even under SET DELETED (`*deleted_included` says whether
// they may be among them); the table is left without an order.  False when
// the engine cannot answer in one call.
bool OrderRecNosWithDeleted(tableaccess::TStatementTable* table, const std::string& low, const std::string& high,
                            std::vector<int32_t>& out, bool* deleted_included);
// Runs `read` (calls of the current order's record numbers) with SET DELETED
// off, then puts it back and leaves the table without an order, also when
// `read` throws; `*deleted_included` says whether deleted records may be
// among what it read.  Returns what `read` returns.
bool ReadOrderWithDeletedShown(tableaccess::TStatementTable* table, const std::function<bool()>& read,
                               bool* deleted_included);
std::string UsePlainIndex(tableaccess::TStatementTable* table, const db::TField* field);

// The records that can sort first by the character field `info` of
// `source`'s engine table, whose current order is a plain ascending index on
// that field (its keys the field's bytes): the first `keep` records the order
// shows (SET DELETED as it stands), then every further one whose key equals
// the keep-th's, into `out` in the order's sequence; the table is left
// without an order.  False when the order cannot be trusted to give them or
// they are more than `most`: a key out of byte order, a value with a byte
// below the blank (the sort reads a text up to a NUL and without its trailing
// blanks, so such a value sorts otherwise than its key), or the table's last
// record missing from the order under its key (records added without the
// index).
bool FirstRecordsInOrder(TTableSource& source, const tableaccess::TFieldInfo& info, int64_t keep, int64_t most,
                         std::vector<int32_t>& out);


}  // namespace sqlengine
