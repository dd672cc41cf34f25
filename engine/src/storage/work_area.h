// A work area: one open table with its cursor, current record buffer, orders,
// locks and per-area settings (OEM translation, turbo read, password).
//
// Write protocol.  A change goes into the record buffer first; the record is
// written when the area moves, commits, appends or closes (FlushRecord), and at
// once under the full commit level.  Around it the OrderSet sees:
//   BeforeWrite(recno)  before the first change of a stored record, with the
//                       buffer still as on disk;
//   BeforeRecordWrite() with the buffer as it is about to be written, before
//                       the record reaches the file (an append writes at once,
//                       and again with its values): marks the orders it changes;
//   AfterWrite(recno)   after the record was written;
//   AfterAppend(recno)  once an appended record is written for the first time
//                       (a shared open: at once, and the values that follow are
//                       a change of the record; an exclusive open: with its
//                       content, after the Replaces that followed the append);
//   EndChange()         after AfterWrite / AfterAppend: the orders hold the change;
//   BeginChange()       before a pack or zap (every order marked);
//   AfterZap(), AfterPack() after those operations.
// No call changes the buffer half-way: values are checked and converted first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/record_source.h"
#include "expr/expression.h"
#include "index/order_set.h"
#include "storage/area_host.h"
#include "storage/table.h"

namespace trv::storage {

class Session;

class WorkArea final : public index::TableContext, public RecordSource, public expr::WorkAreaContext {
 public:
  // Takes the open table; creates the OrderSet and opens the production index.
  WorkArea(AreaHost& session, int16_t number, std::string alias, std::unique_ptr<Table> table);
  ~WorkArea() override;  // closes; errors are swallowed (call Close() to see them)
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  // Writes what is pending, closes the orders and the table.  Throws on write errors.
  void Close();

  int16_t number() const { return number_; }
  const std::string& alias() const { return alias_; }
  Table& table() { return *table_; }
  const Table& table() const { return *table_; }
  index::OrderSet& orders() { return *orders_; }

  // ---- settings of this work area ----
  bool translate() const { return translate_; }
  void SetTranslate(bool on) { translate_ = on; }
  bool turbo_read() const { return turbo_read_; }
  void SetTurboRead(bool on);
  CommitLevel commit_level() const { return table_->commit_level(); }
  void SetCommitLevel(CommitLevel level) { table_->set_commit_level(level); }
  // Text from the caller into the table's code page (OEM when translation is on), and back.
  void ToTable(std::string* text) const;
  void ToTable(char* text, size_t size) const;
  void FromTable(std::string* text) const;

  // ---- navigation: the active order when there is one, else natural order;
  // records hidden by SET DELETED, the query or the filter are skipped ----
  void GoTop();
  void GoBottom();
  void Skip(int64_t count);
  // Goes to record `recno` whatever its visibility; out of range goes to the end.
  void Go(int64_t recno);
  // Positions on `recno` found by an order operation (0: the end), without visibility checks.
  void SetPosition(uint32_t recno);
  // A move that failed (a damaged index or record met on the way) ends the
  // walk: the area stands at the end, and at the beginning as well after a
  // move backwards, so that a caller's loop until EOF (BOF) stops there.
  void EndFailedMove(bool backward);
  // Runs `move` (a seek or step of the caller's) and ends the walk as
  // EndFailedMove does when it throws; the error goes on to the caller.
  template <typename Move>
  void Moving(bool backward, Move&& move) {
    try {
      move();
    } catch (...) {
      EndFailedMove(backward);
      throw;
    }
  }
  // Where the area stands (record, end, beginning flag), for calls that read
  // records on the way and must leave the area as it was.
  struct Place {
    uint32_t recno = 0;
    bool eof = true;
    bool bof = false;
  };
  Place Where() const { return {recno_, eof_, bof_}; }
  void Restore(const Place& place);
  bool Bof() const { return bof_; }
  // EOF as programs see it: on the record after the last, except after a
  // step back that found nothing to show (BOF then, EOF not).
  bool Eof() const { return eof_ && !eof_cleared_; }
  // A seek's outcome: positions on `recno` (0: the end) and sets FOUND.  A
  // seek that finds nothing in an empty table stands at the beginning too.
  void SeekResult(uint32_t recno, bool found);
  // ORDSKIPUNIQUE: to the next (forward) or previous record of another key
  // in the active order; in natural order one record.
  void SkipUnique(bool forward);
  bool Found() const { return found_; }
  void SetFound(bool found) { found_ = found; }
  uint32_t RecNo() const override { return recno_; }
  uint32_t RecCount() const override { return table_->record_count(); }
  // Re-reads the record count (other programs may have appended).
  uint32_t RefreshRecCount() override;
  // Records navigation shows (honours SET DELETED, the query and the filter).
  uint32_t Count();
  // Searches forward (from the top when `from_top`) for a visible record
  // where `condition` holds; stays at the end when there is none.
  bool Locate(const std::string& condition, bool from_top);

  // ---- the current record ----
  // The record's bytes are read when first asked for: navigation that only
  // passes a record (a skip through an order) never reads it.
  const char* RecordBuffer() const override { return Record(); }
  bool Deleted() const override { return fields::IsDeleted(Record()); }
  void ReadMemo(const FieldBinding& field, std::string* out) override;

  // ---- fields ----
  // The fields a user sees: the hidden null flags of a later FoxPro table
  // (its last field) are not among them.
  int FieldCount() const { return visible_fields_; }
  const FieldDef& field(int index) const { return table_->fields()[size_t(index)]; }
  int FindField(std::string_view name) const;  // -1 when there is none
  int FieldOrThrow(std::string_view name) const;  // throws kErrFieldNotFound
  // Whether the field's null bit is set (the field holds no value).
  bool IsNull(int index) const;
  // The offset of the null flags in the record (1-based as tq_FieldOffset), 0
  // without them.
  int NullFlagsOffset() const { return null_flags_ < 0 ? 0 : field(null_flags_).offset + 1; }
  std::string_view FieldBytes(int index) const {
    const FieldDef& f = field(index);
    return std::string_view(Record() + f.offset, f.width);
  }
  // Field values of the current record (texts translated when translation is on).
  void GetText(int index, std::string* out) const;  // non-memo fields as stored; memo: the memo
  double GetNumber(int index) const;
  int32_t GetJulian(int index) const;
  bool GetLogical(int index) const;
  // Memo and blob fields; `translate`: M texts in the caller's code page.
  void GetMemo(int index, std::string* out, bool translate = true);
  uint64_t MemoLength(int index);
  bool IsEmpty(int index);                            // xBase EMPTY()

  // ---- changes ----
  void AppendBlank();
  // tq_AppendBlankEx: `count` blank records, positioned on the last.  A count
  // the table or the disk cannot hold is refused before anything is appended.
  void AppendBlanks(uint32_t count);
  void AppendRaw(const char* record);  // RecSize bytes, deletion flag first, caller's code page
  // A record already in the table's code page; memo references must be blank.
  void AppendStored(const char* record);
  // tq_Replace: `code` as in trv60.h.  Throws kErrTypeMismatch / kErrValueOutOfBounds.
  void Replace(int index, int code, const void* data);
  void ReplaceText(int index, std::string_view text);  // caller's code page
  void ReplaceNumber(int index, double value);
  void ReplaceJulian(int index, int32_t julian);
  void ReplaceLogical(int index, bool value);
  // Caller's bytes; `translate`: an M text in the caller's code page.
  void ReplaceMemo(int index, std::string_view data, bool translate = true);
  // Counts this area's memo writes (and raw record writes, which may carry a
  // memo reference): a length asked before one of them no longer holds.
  uint64_t memo_writes() const { return memo_writes_; }
  void PutRecord(const char* record);                  // caller's code page
  void GetRecord(char* out) const;                     // caller's code page
  // The records numbered `recnos` (each 1..RecCount()), record_size() bytes
  // each one after another in `out`, in the caller's code page, whatever
  // their visibility; the current record stays as it is.
  void GetRecords(const uint32_t* recnos, size_t count, char* out);
  // Up to `count` records from the current one on, each followed by a step
  // forward, record_size() bytes each in the caller's code page, their
  // numbers in `recnos`; how many.  The area ends on the record after the
  // last one given (or at the end).  In natural order without a filter or a
  // query the records come in runs of one read of the file each.
  size_t ReadOnward(size_t count, char* out, int32_t* recnos);
  // What readers on other threads need to read the records a natural-order
  // scan from the top would meet, straight from the file (ReadScanRecords):
  // the record count as GoTop sees it, taken once, and where the records lie.
  struct ScanSnapshot {
    uint32_t records = 0;
    uint64_t first_offset = 0;  // of record 1 in the file
    uint32_t record_size = 0;   // deletion flag included
    int file = -1;
    bool hide_deleted = false;  // SET DELETED: the reader passes over records flagged deleted
  };
  // Fills `out` and answers true when the records can be read that way: no
  // active order, query or filter, no translation of texts, records stored
  // as they read (waiting writes go to the file first).  The position does
  // not move.
  bool TakeScanSnapshot(ScanSnapshot* out);
  void Delete();
  void Recall();
  // Writes the pending record; commits per the commit level (sync at full and normal).
  void Commit();
  // Writes the pending record change, if any.
  void FlushRecord();

  // ---- locks ----
  bool Rlock(uint32_t recno);
  bool Flock();
  void Unlock(uint32_t recno);  // 0: every lock
  bool Locked(uint32_t recno) const;

  // ---- whole-table operations (exclusive use); see table_ops.h for the rest ----
  void Zap();
  // Reopens the table after its files were replaced (pack, encryption).
  void ReopenTable();
  void SetPassword(const std::string& password);

  // ---- index::TableContext ----
  RecordSource& source() override { return *this; }
  void LoadRecord(uint32_t recno) override;
  void ReadRecord(uint32_t recno, std::string* buffer) override;
  void ReadRecords(uint32_t first, uint32_t count, std::string* buffer) override;
  void ShowRecord(uint32_t recno, const char* record) override;
  bool ConcurrentReads() const override;
  // Loads the record (the work area moves to it) and tells whether navigation shows it.
  bool Visible(uint32_t recno) override;
  const std::filesystem::path& TablePath() const override { return table_->path(); }
  int Driver() const override { return table_->driver(); }
  bool ReadOnly() const override { return table_->read_only(); }
  bool Exclusive() const override { return table_->exclusive(); }
  bool Progress(int percent) override;
  void SetProductionIndexFlag(bool on) override;
  bool HoldRecord(uint32_t recno, bool* taken) override;
  void ReleaseRecord(uint32_t recno) override;
  // NAME in this table, ALIAS->NAME in any work area of the session.
  bool ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) override;
  FieldBinding Binding(int index);

  // ---- expr::WorkAreaContext: DELETED(), RECNO(), ALIAS(), ORDER() ... in expressions ----
  RecordSource* DefaultSource() override { return this; }
  std::string Alias() override { return alias_; }
  int WorkAreaNumber() override { return number_; }
  int ActiveOrder() override { return orders_->active(); }
  std::string OrderKey(int order) override;
  std::string TagKeyValue(std::string_view tag) override;

  AreaHost& session() { return session_; }

 private:
  friend class Session;
  void BuildFieldMap();
  // Makes `recno` the current record; its bytes are read on first use.
  void Load(uint32_t recno);
  // The current record's bytes, read now when they were not yet.
  const char* Record() const {
    if (unread_ != 0) ReadPending();
    return record_.data();
  }
  char* MutableRecord() {
    if (unread_ != 0) ReadPending();
    return record_.data();
  }
  void ReadPending() const;
  void LoadFresh(uint32_t recno); // the same, bypassing the read-ahead
  void GoEnd();                    // the phantom record after the last
  // After a step back that met no record before the current one: the first
  // record navigation shows, with BOF; none at all: the phantom record with
  // BOF and without EOF.
  void StopAtTop();
  // Before the first step of a skip from a record the active order does not
  // show (its FOR condition left it out, or its scope): true when the step
  // was made here as the runtime of the table's kind makes it.
  bool StepFromOutside(bool forward);
  // StepFromOutside with the record's placement in the active order known.
  bool StepFromPlacement(int placement, bool forward);
  // GoTop or GoBottom; `refresh` reads the record count other programs may
  // have changed first (the constructor's open has just read it).
  void GoEdge(bool top, bool refresh = true);
  // Skip after the current record was written.
  void SkipFlushed(int64_t count);
  void BlankRecord(char* out) const;
  bool VisibleLoaded();            // SET DELETED and filter on the loaded record
  bool NextNatural(uint32_t from, bool forward);  // loads the next visible record; false when none
  // Prepares a change of the current record: lock in shared mode, BeforeWrite.
  void BeginChange();
  // After a shared append: the new record's keys, and its change ends.
  void KeysOfSharedAppend();
  void EndCall();  // full commit level: the change reaches the disk now
  // Appends record_ to the table within the orders' change begun for it;
  // the change ends when the table refuses the append.
  uint32_t AppendToTable();
  // A field's new bytes: FieldBuffer gives room for them (at least 8 bytes),
  // StoreField puts them into the record as one change.
  char* FieldBuffer(const FieldDef& f);
  void StoreField(const FieldDef& f);
  // Sets or clears a bit of the current record's null flags (within a change).
  void PutNullFlag(int bit, bool on);
  // The field at `index`; a memo or blob field is a type mismatch.
  const FieldDef& ScalarField(int index) const;
  void CheckWritable() const;

  AreaHost& session_;
  int16_t number_;
  std::string alias_;
  std::unique_ptr<Table> table_;
  std::unique_ptr<index::OrderSet> orders_;
  int visible_fields_ = 0;
  int null_flags_ = -1;  // index of the hidden null-flags field, -1 without one
  std::vector<std::string> upper_names_;                 // field names in upper case
  // The field whose header name (FieldDef::short_name) is `upper_name`, or -1.
  int ShortNameField(std::string_view upper_name) const;
  std::unordered_map<std::string_view, int> field_map_;  // upper_names_ -> index (wide tables)

  mutable std::string record_; // current record, as stored (table code page)
  mutable uint32_t unread_ = 0; // the record whose bytes record_ does not hold yet (0: none)
  uint64_t memo_writes_ = 0;
  uint32_t recno_ = 0;         // RecCount()+1 at the end
  bool bof_ = false;
  bool eof_ = true;            // on the phantom record (no current record)
  bool eof_cleared_ = false;   // ... which EOF() does not report (StopAtTop)
  bool found_ = false;
  bool dirty_ = false;         // record_ differs from the file
  bool appended_ = false;      // record_ is an append not yet written
  bool implicit_lock_ = false; // a record lock taken for the pending change only
  bool translate_ = false;
  bool turbo_read_ = false;
  int key_value_depth_ = 0;    // QKEYVAL calls in progress (a key naming its own tag)
  mutable std::string scratch_;
  std::string field_scratch_;  // a field's new bytes before they enter the record
};

// Reads records [first, first + count) of a snapshot into `out`
// (record_size bytes each), the deletion flag as stored.  Touches nothing
// but the file: any number of threads may read at once while the table stays
// open.  False when a record lies outside the snapshot or the read fails or
// comes short.
bool ReadScanRecords(const WorkArea::ScanSnapshot& snapshot, uint32_t first, uint32_t count, char* out) noexcept;

}  // namespace trv::storage
