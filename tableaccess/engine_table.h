// TEngineTable: an open engine table as a dataset.  It owns what every table
// over the engine's C interface holds: the work area and the engine-call
// layer (TEngineCalls), the raw record and the typed record buffers
// (TRecordLayout), the field list, the current index order, the edit lock
// and the fields an edit changed.  It reads and moves (natural or index
// order, and in SpeedMode straight through the engine), wraps the order
// calls, takes and releases the edit's record lock, and reads and writes
// field values of the record buffers.
//
// Two faces derive from it: TZorvanTable, the application's dataset (server
// access, filters, master links, Locate, the table operations), and
// TStatementDbf, the SQL library's table (one file by its full name, in the
// query's engine session).  Each face opens the table its way and converts
// the raw record to buffers (RecordToBuffer); the hooks below are where the
// faces differ in what they do beside the shared steps.
#ifndef TABULIX_TABLEACCESS_ENGINE_TABLE_H_
#define TABULIX_TABLEACCESS_ENGINE_TABLE_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "tableaccess/engine_calls.h"
#include "tableaccess/record_layout.h"
#include "tableaccess/statement_table.h"
#include "tableaccess/zr_common.h"

namespace tableaccess {

class TEngineSession;

class TEngineTable : public db::TDataSet, public TStatementTable {
 public:
  explicit TEngineTable(db::TComponent* owner);

  // ---- settings and state ----
  TZorvanTableType TableType() const { return table_type_; }
  const std::string& Password() const { return password_; }
  bool ReadOnly() const { return read_only_; }
  TZorvanCommitLevel CommitLevel() const { return commit_level_; }
  // Index files opened beside the structural index.
  const std::vector<std::string>& ExtraIndexes() const { return extra_indexes_; }
  // The records can be read and changed: the table is not encrypted, or a
  // password the engine accepted is set.
  bool Unlocked() const { return !encrypted_ || !password_.empty(); }
  // The engine work area of the open table; 0 when closed.
  int16_t WorkArea() const { return work_area_; }
  // The message of the last error this table raised.
  const std::string& LastError() const { return last_error_; }

  // ---- orders ----
  int16_t SetOrder(int32_t order);
  int16_t IndexOrd();
  int16_t IndexType();
  const std::string& IndexName() const override { return index_name_; }
  std::string IndexKey() override;
  std::string IndexCondition() override;
  // The record numbers of the current order's keys from `low` through `high`
  // (seek texts; equal texts: the records of one key), in the order's
  // sequence, without moving the dataset.  False when no order is current or
  // the engine cannot answer in one call (server access): the caller walks
  // the order itself.
  bool OrderRangeRecNos(const std::string& low, const std::string& high, std::vector<int32_t>& out) override;
  int OrderHoldsEntry(const std::string& key, int32_t recno) override;
  // The different keys of the current order from `low` through `high` ("" and
  // "": all of them) that a record the dataset can show has, each once, in
  // the order's sequence, `width` bytes each one after another in `keys` (as
  // the index holds them), without moving the dataset.  False when no order
  // is current or the engine cannot answer in one call.
  bool OrderDistinctKeys(const std::string& low, const std::string& high, std::string& keys, int32_t& width) override;
  int16_t Seek(const std::string& key) override;
  int16_t SetScope(const std::string& low, const std::string& high);
  std::string DBFilter() override;
  int32_t Query(const std::string& expression) override;

  // ---- fields and expressions of the engine ----
  int16_t FieldNum(const std::string& name);
  std::string FieldType(const std::string& name);
  int16_t FieldWidth(const std::string& name);
  int16_t EvalTest(const std::string& expression);

  // ---- TStatementTable: raw records and moves ----
  const std::vector<TFieldInfo>& FieldInfos() const override { return field_infos_; }
  bool RawFlagBit(std::string_view raw, int bit) const override;
  int32_t RecSize() override;
  // The physical record number of the current record; 0 when closed.
  int32_t RecNo() override;
  // Goes to a physical record number.
  void SetRecNo(int32_t recno) override;
  void Skip(int32_t count) override;
  int16_t Bof();
  int16_t Eof() override;
  bool SpeedMode() const override { return speed_mode_; }
  // The raw record (RecSize() bytes, deletion flag first).
  std::string GetRecordBuffer() override;
  // The current record's raw bytes into `raw`, which holds RecSize() bytes
  // (a loop over many records reads them without a fresh buffer each).
  void GetRecordInto(char* raw) override;
  // In speed mode: up to `count` raw records (RecSize() bytes each) onward
  // from the engine's record in navigation order, into `records`, and their
  // numbers into `recnos`, in one engine call; the engine then stands on the
  // record after the last one read.  How many were read (0 at the end), or -1
  // when the engine cannot answer in one call (server access) or failed: the
  // caller walks record by record instead.
  int32_t ReadOnward(int32_t count, char* records, int32_t* recnos) override;
  // The raw records of the given numbers in one engine call, without moving;
  // false as ReadOnward's -1.
  bool ReadRecNos(const int32_t* recnos, int32_t count, char* records) override;
  bool ScanSnapshot(TScanSnapshot& snapshot) override;
  bool ReadSnapshot(const TScanSnapshot& snapshot, int32_t first, int32_t count, char* records) const override;
  void GoTop() override;

  // ---- dataset ----
  void Next() override;
  void Prior() override;
  int MoveBy(int distance) override;
  bool GetFieldData(db::TField* field, void* buffer) override;
  void SetFieldData(db::TField* field, const void* buffer) override;
  std::unique_ptr<db::TBlobStream> CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) override;
  bool BookmarkValid(const db::TBookmark& bookmark) override { return bookmark.size() == 4; }
  void Cancel() override;

 protected:
  friend class TEngineBlobStream;

  db::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(db::TRecordBuffer& buffer) override;
  int GetRecordSize() override;
  bool IsCursorOpen() const override { return cursor_open_; }
  void InternalInitRecord(db::TRecordBuffer buffer) override;
  void InternalLast() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalSetToRecord(db::TRecordBuffer buffer) override;
  void GetBookmarkData(db::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(db::TRecordBuffer buffer, const void* data) override;
  db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer buffer) override;
  void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) override;
  void ClearCalcFields(db::TRecordBuffer buffer) override;
  void ClearBuffers() override;
  bool GetCanModify() override;
  bool GetBof() override;
  bool GetEof() override;
  void Resync(db::TResyncMode mode) override;
  void DoAfterScroll() override;
  void DoBeforeEdit() override;
  void DoBeforeInsert() override;
  void DoAfterInsert() override;
  void DoAfterCancel() override;

  // ---- what the faces fill in ----
  // A misuse check: raises the message when `failed` (TZorvanTable leaves the
  // report to an installed engine error callback).
  virtual void SoftCheck(bool failed, const std::string& message);
  // The engine lost the table's area under an open dataset (the application
  // closed it through the engine); the edit then reads no record.
  virtual bool AreaLost() { return false; }
  // Every explicit positioning: a face that reads ahead forgets its rows.
  virtual void RestartReadAhead() {}
  // The order, scope or query changed what the table shows: a face that
  // keeps counts marks them stale.
  virtual void ViewChanged() {}
  // An edit or insert was posted or cancelled (its lock is released already).
  virtual void EditEnded() {}
  // An insert whose blank record the engine appended already (TZorvanTable's
  // Append in speed mode): the post writes into it.
  virtual bool BlankAppended() const { return false; }
  // The record buffer a blob stream reads and writes in the current state.
  virtual db::TRecordBuffer BlobBuffer() const;
  // A blob field's value of the engine's current record into its slot.
  virtual void LoadBlob(TBlobSlot& slot, const db::TField* field, db::TRecordBuffer buffer);
  // The folder (ending in "/") and the database name the table's companion
  // files are looked up in.
  virtual std::string DataFolder() = 0;
  virtual std::string DataDatabase() const { return std::string(); }
  // An index file was opened: the index definitions are stale.
  virtual void IndexFilesChanged() { index_defs_.SetUpdated(false); }
  // A read step's answer for gmCurrent, the engine already on the record
  // (the default: at the end, the last record when there is one).
  virtual db::TGetResult ReadCurrentRow();
  // The buffer field values are read from and written to in the current state.
  virtual db::TRecordBuffer CurrentBuffer() const;

  // ---- shared steps ----
  [[noreturn]] void RaiseError(const std::string& message);
  // "Unable to open table: <file>" with the engine's reason for the refused
  // open (a bad header, a missing memo file and its name) on one line.
  [[noreturn]] void RaiseOpenError(const std::string& file, const std::string& engine_reason);
  // The password given for the table, handed to the newly opened work area;
  // one the engine refused is not kept, so the table reads as one opened
  // without it (masked values, unchangeable).
  void ApplyPassword();
  void CheckOpen();
  void CheckCanChange();
  void Select();
  // Select, and the engine on the dataset's record (outside speed mode).
  void Sync();
  // `call`'s answer with the table's work area selected (Synced: and the
  // engine on the dataset's record); `closed` when no table is open.
  template <typename T, typename Call>
  T Selected(T closed, Call call) {
    if (work_area_ <= 0) return closed;
    Select();
    return call();
  }
  template <typename T, typename Call>
  T Synced(T closed, Call call) {
    if (work_area_ <= 0) return closed;
    Sync();
    return call();
  }
  // One read step through the local engine: the record of `mode` and its number.
  db::TGetResult ReadRow(db::TGetMode mode, int32_t& recno);
  void DoBeforeMove();
  void DoAfterMove();
  // Posts or cancels an edit in progress before a move.
  void EndPendingEdit();
  TRecInfo& Info(db::TRecordBuffer buffer) const { return layout_.Info(buffer); }
  // A bit of raw_'s hidden null flags.
  void PutRawFlag(int bit, bool on);
  // The raw record's fields into the typed buffer.
  void RecordToBuffer(db::TRecordBuffer buffer);
  // The fields of `buffer` (only_changed: those the edit wrote) into raw_,
  // and raw_ to the engine's current record.
  void BufferToRecord(db::TRecordBuffer buffer, bool only_changed);
  // The field's bytes in raw_ from the buffer's value (field_codec.h).
  void WriteField(const db::TField* field, const TFieldInfo& info, db::TRecordBuffer buffer);
  void WriteBlobs(db::TRecordBuffer buffer);
  void ReleaseEditLock();
  // The dataset side of an open, once the fields are bound: the buffer
  // layout, the raw record, the cursor open.
  void OpenCursor();
  // The engine on the first record of the order, the dataset before it.
  void StandAtTop();
  // The dataset side of a close: fields unbound, buffers and field list gone,
  // no edit pending.
  void CloseCursor();
  // The settings a second reading cursor of this table takes (`clone` is new
  // and closed): this table's type, password and translation, read-only.
  void CopyReadingSettings(TEngineTable& clone) const;
  // A field's type, place, size and null bits from the engine (by its name).
  void ReadEngineField(TFieldInfo& info);
  // FieldDefs from field_infos_.
  void AddFieldDefs();
  // The field objects of FieldDefs, numbers shown with their field's decimals.
  void CreateDefaultFields();
  // SetIndexName's first step: `value` becomes the index name; false when it
  // names the current order already or the table is closed (nothing more to do).
  bool TakeIndexName(const std::string& value);
  // The engine order `value` names: a tag, or (file_index) an index file of
  // the extra list or found by its name (opened then); 0 when there is none.
  int16_t OrderOfName(const std::string& value, bool file_index);
  // Closes the open table's indexes and opens again its structural index
  // (`production` in `folder`; none for NTX tables) and the extra index files
  // (a name without a folder in `folder`), the files looked up in `database`;
  // the order in use stays, or the first extra file becomes it.
  void OpenIndexFiles(const std::string& folder, const std::string& production, const std::string& database);
  // IndexDefs from the engine's orders of the open table.
  void ReadIndexDefs();

  // Settings.
  TEngineSession* engine_session_ = nullptr;
  TZorvanTableType table_type_ = ttTQFOX;
  std::string password_;
  bool oem_translate_ = false;
  bool read_only_ = false;
  TZorvanCommitLevel commit_level_ = clNormal;
  std::vector<std::string> extra_indexes_;
  std::string index_name_;
  bool speed_mode_ = false;
  db::TIndexDefs index_defs_;

  // Engine state.
  TEngineState state_;
  TEngineCalls engine_{state_};
  int16_t work_area_ = 0;
  bool cursor_open_ = false;
  bool encrypted_ = false;
  int32_t epoch_ = 1980;  // two-digit years written to a date field land in the hundred years from it
  int32_t record_size_ = 0;
  int32_t null_flags_offset_ = -1;  // 0-based offset of the hidden null flags in the raw record, -1 none
  std::vector<TFieldInfo> field_infos_;
  std::string raw_;  // the current record as the engine stores it
  bool at_beginning_ = false, at_end_ = false;
  std::string last_error_;
  TRecordLayout layout_;

  // Editing.
  int32_t remembered_recno_ = 0;
  std::set<int> changed_fields_;  // field numbers written since the edit began
  int32_t edit_lock_recno_ = 0;   // record locked by the current edit (0: none)
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ENGINE_TABLE_H_
