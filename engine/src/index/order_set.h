// The orders (index files and tags) of one work area, and what they need of it.
//
// Storage owns the work area and calls an OrderSet for every change and for
// navigation while an order is active; index/ implements the OrderSet.  Order
// numbers are 1-based in the order indexes were opened or created (tags of a
// compound file in file order); 0 is natural record order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/order_info.h"
#include "index/table_context.h"

namespace trv::index {

class OrderSet {
 public:
  // The production index (a CDX or QTX named like the table) opens with the table.
  static std::unique_ptr<OrderSet> Create(TableContext& table);
  virtual ~OrderSet() = default;

  // --- opening, creating, closing (each returns the order made active) ---
  virtual int Create(const std::filesystem::path& file, const std::string& tag, const std::string& key,
                     IndexOption option, bool descending, const std::string& condition) = 0;
  virtual int Open(const std::filesystem::path& file) = 0;
  virtual void OpenProduction() = 0;
  virtual void CloseAll() = 0;      // every order except the production index's tags
  virtual void CloseActive() = 0;
  virtual void Reindex() = 0;       // rebuilds every open order; repairs damaged files

  virtual int count() const = 0;
  virtual int active() const = 0;
  virtual void SetActive(int order) = 0;
  virtual const OrderInfo& info(int order) const = 0;  // REQUIRES 1 <= order <= count()
  virtual int FindTag(const std::string& tag) const = 0;  // 0 when none

  // --- maintenance: storage calls these around every write of a record ---
  // The source shows the record as it is on disk (before the change).
  virtual void BeforeWrite(uint32_t recno) = 0;
  // The source shows the record as written.
  virtual void AfterWrite(uint32_t recno) = 0;
  virtual void AfterAppend(uint32_t recno) = 0;
  virtual void AfterZap() = 0;
  virtual void AfterPack() = 0;
  // The record buffer holds the record about to reach the table (`appended`:
  // a new record; `continued`: the appended record written again with its
  // values).  Marks the orders whose keys the write changes in their files
  // before the record is written, so that a writer that stops half-way leaves
  // them marked and the next open checks them against the table; EndChange
  // takes the marks away again.
  virtual void BeforeRecordWrite(bool appended, bool continued) {}
  // Every order is being changed as a whole (a pack or zap): marks them all.
  virtual void BeginChange() {}
  // The orders were updated for the change (after AfterWrite / AfterAppend).
  virtual void EndChange() {}
  // The record of a change begun by BeforeRecordWrite was not written (an
  // error): what the orders hold for the change's writes is let go.
  virtual void StopChange() {}
  // The orders found stale (the file, and the tag of a compound file): a
  // writer stopped in the middle of a change and the check on opening found
  // them damaged without the table held alone to rebuild them, or it stopped
  // while they were open.  Navigation through them fails with kErrIndexStale
  // until Reindex rebuilds them.
  virtual std::vector<std::string> StaleOrders() const { return {}; }
  // Writes what the orders buffer to their files; with `sync` the files reach
  // the disk (tq_Commit, and every changing call under the full commit level).
  virtual void Flush(bool sync) {}

  // --- navigation in the active order; 0 means past the end / before the start ---
  virtual uint32_t First() = 0;
  virtual uint32_t Last() = 0;
  // The next / previous visible record after `recno` in order.
  virtual uint32_t Next(uint32_t recno) = 0;
  // The step of a walk forward from `recno` (the record the step before gave)
  // when nothing Next would look at afresh can have changed since: *next :=
  // Next(recno) and true; else false, with nothing done.
  virtual bool StepForward(uint32_t recno, uint32_t* next) = 0;
  virtual uint32_t Prev(uint32_t recno) = 0;
  // Seek a key text (partial under SET EXACT OFF).  Returns the record found, or
  // under SOFTSEEK the next greater, else 0; `found` tells whether it matched.
  virtual uint32_t Seek(std::string_view key, bool* found) = 0;
  // SEEK LAST: as Seek, the last record of the key (OrderNavigator::SeekLast).
  virtual uint32_t SeekLast(std::string_view key, bool* found) = 0;
  // Where `recno` stands in the active order (OrderPlacement).
  virtual int Placement(uint32_t recno) = 0;
  // Placement of `recno` into *placement and, when it is shown, Next(recno);
  // else 0.  The step of a skip: one look-up of the order serves both.
  virtual uint32_t NextIfShown(uint32_t recno, int* placement) = 0;
  // The next (forward) or previous visible record whose key differs from the
  // key of `recno`, in the active order; 0 when there is none.
  virtual uint32_t NextKey(uint32_t recno, bool forward) = 0;
  // Seek stored key bytes (tq_SeekBin): `key` is compared as the file stores it.
  virtual uint32_t SeekStored(std::string_view key, bool* found) = 0;
  // Appends to *out the record numbers of the active order's entries whose key
  // lies from `low` through `high` (seek texts, as Seek takes them, each
  // compared over its own length), in the order's own sequence, leaving out
  // the records navigation passes over (scope, query, SET DELETED, filter).
  // The navigation position does not move.
  virtual void RangeRecords(std::string_view low, std::string_view high, std::vector<uint32_t>* out) = 0;
  // Whether the active order holds an entry of the character key `key` (the
  // key's whole width) for record `recno`, whatever navigation shows: one
  // descent of the tree, no record read.  The navigation position does not
  // move.
  virtual bool HoldsEntry(std::string_view key, uint32_t recno) = 0;
  // Appends to *out, each once and in the order's sequence, the keys of the
  // active order from `low` through `high` (as RangeRecords takes them) that
  // at least one record navigation does not pass over has, each as the order
  // holds it; answers how many.  Of the entries of one key only those up to
  // the first such record are looked at.  The navigation position does not
  // move.
  virtual uint32_t DistinctKeys(std::string_view low, std::string_view high, std::string* out) = 0;
  virtual double PositionOf(uint32_t recno) = 0;  // 0..1 in the active order
  // 1-based position of `recno` in the active order (0: not in it).
  virtual uint32_t KeyNo(uint32_t recno) = 0;
  virtual uint32_t AtPosition(double fraction) = 0;

  // --- scopes, queries and filters ---
  virtual bool SetScope(const std::string* low, const std::string* high) = 0;
  virtual std::string ScopeLow() const = 0;
  // Builds the record bitmap of `condition` and makes it the filter; returns the
  // number of matches.  An empty condition clears it.
  virtual uint32_t Query(const std::string& condition) = 0;
  virtual int QueryTest(const std::string& condition) = 0;   // 0 none, 1 partial, 2 full
  virtual uint32_t QueryRecCount() const = 0;
  virtual void SetQueryBit(uint32_t recno, bool on) = 0;
  virtual bool QueryBit(uint32_t recno) const = 0;
  // The first record from `recno` on that the query keeps (`recno` itself
  // when no query is in force); 0 when there is none.
  virtual uint32_t NextQueryRecord(uint32_t recno) const = 0;
  virtual bool HasQuery() const = 0;
  virtual void SetFilter(const std::string& condition) = 0;  // evaluated per record
  virtual std::string FilterText() const = 0;                 // tq_DBFilter
  // The query bitmap and filter together (called by TableContext::Visible).
  // REQUIRES: with a filter expression set, source() shows record `recno`
  // (Visible loads each record before it asks).
  virtual bool PassesFilter(uint32_t recno) = 0;

  // --- further operations of the C interface ---
  // tq_IndexFlip: reverses the active order's direction; returns the new state
  // (true: the order now runs opposite to its definition).
  virtual bool Flip() = 0;
  // Whether the active order currently runs descending (tq_SysProp 3002).
  virtual bool ActiveDescending() const = 0;
  // tq_TagDelete: removes a tag from its compound file (or closes and deletes a
  // single-order file).  Throws kErrOrderNotFound.
  virtual void DeleteTag(const std::string& tag) = 0;
  virtual std::string ScopeHigh() const = 0;
  // The key of the active order for the current record, as text (tq_KeyData).
  virtual std::string CurrentKey() = 0;
  // The key of order `order` for the current record, as text: the stored key
  // of NTX orders (numbers as their STR() text at the key's width), for CDX,
  // IDX and QTX numeric keys STR() of the key expression, dates as "yyyymmdd",
  // character keys as stored.  Empty for no such order.  (QKEYVAL, tq_KeyData.)
  virtual std::string KeyText(int order) = 0;
  // Roll-your-own orders: adds / drops the current record under `key` (the key
  // text of the caller; null: the order's key expression on the current record).
  // Returns false when there is no active order or (drop) no such entry.
  virtual bool KeyAdd(const std::string* key) = 0;
  virtual bool KeyDrop(const std::string* key) = 0;
  // tq_QuerySetExact: string "=" in query conditions compares whole values.
  virtual void SetQueryExact(bool exact) = 0;
  // The query bitmap (bit r for record r) for roll-your-own filters; setting one
  // makes it the active query.
  virtual std::vector<uint64_t> QueryBitmap() const = 0;
  virtual void SetQueryBitmap(std::vector<uint64_t> bits) = 0;
};

}  // namespace trv::index
