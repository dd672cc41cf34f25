// TStatementDbf: the table dataset of SQL statements.  One DBF table opened
// by its full file name through the local engine, in the engine session of
// the statement's query, with what a statement needs and nothing more: the
// fields the executor reads, Append/Edit/Post/Delete for INSERT, UPDATE and
// DELETE, memo and blob values, and TStatementTable (raw records and
// batches, key ranges, orders, seeks, the engine's query, a second cursor).
//
// The settings that belong to a session (SET DELETED, EXACT, dates, memo
// block size) are the session's: the query that owns the session sets them
// once, the table does not.  Records are read and written through the
// record codec (field_codec.h, engine/include/trv_record.h), as the table
// dataset TZorvanTable reads and writes them; the SQL library links this
// table instead of that one, so it holds one copy of the table layer's state.
#ifndef TABULIX_TABLEACCESS_STATEMENT_DBF_H_
#define TABULIX_TABLEACCESS_STATEMENT_DBF_H_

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

class TStatementDbf : public db::TDataSet, public TStatementTable {
 public:
  TStatementDbf();
  ~TStatementDbf() override;

  // ---- settings (while closed) ----
  // The engine session the table works in (nullptr: the default session);
  // it must outlive the table's open.
  void SetEngineSession(TEngineSession* session);
  // The table file's full name, spelled as it is on disk.
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& path);
  TZorvanTableType TableType() const { return table_type_; }
  void SetTableType(TZorvanTableType value);
  // The password of an encrypted table; one the engine refuses is not kept.
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value);
  // Asked for and the open table carries no code-page mark (a marked table's
  // text stays in its own page).
  bool OEMTranslate() const override { return oem_translate_ && !marked_; }
  void SetOEMTranslate(bool value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  TZorvanCommitLevel CommitLevel() const { return commit_level_; }
  void SetCommitLevel(TZorvanCommitLevel value);
  // Index files opened beside the structural index (full names).
  const std::vector<std::string>& ExtraIndexes() const { return extra_indexes_; }
  void SetExtraIndexes(const std::vector<std::string>& files);

  // ---- state ----
  // The engine work area of the open table; 0 when closed.
  int16_t WorkArea() const { return work_area_; }
  // The message of the last error this table raised.
  const std::string& LastError() const { return last_error_; }
  // The records can be read and changed: not encrypted, or a password the
  // engine accepted is set.
  bool Unlocked() const { return !encrypted_ || !password_.empty(); }

  // ---- what the query's engine bridge asks ----
  int16_t FieldNum(const std::string& name);
  std::string FieldType(const std::string& name);
  int16_t FieldWidth(const std::string& name);
  int16_t IndexOrd();
  int16_t SetOrder(int32_t order);
  int16_t IndexType();
  int16_t SetScope(const std::string& low, const std::string& high);
  int16_t EvalTest(const std::string& expression);

  // ---- TStatementTable ----
  bool LocalAccess() const override { return true; }
  bool ReadsRaw() override;
  std::string GetFullFileName() override { return file_name_; }
  std::unique_ptr<db::TDataSet> NewReadingCursor() override;
  const std::vector<TFieldInfo>& FieldInfos() const override { return field_infos_; }
  bool RawFlagBit(std::string_view raw, int bit) const override;
  int32_t RecSize() override;
  int32_t RecCount() override;
  int32_t RecNo() override;
  void SetRecNo(int32_t recno) override;
  void GoTop() override;
  void Skip(int32_t count) override;
  int16_t Eof() override;
  bool SpeedMode() const override { return speed_mode_; }
  void SetSpeedMode(bool value) override;
  std::string GetRecordBuffer() override;
  void GetRecordInto(char* raw) override;
  int32_t ReadOnward(int32_t count, char* records, int32_t* recnos) override;
  bool ReadRecNos(const int32_t* recnos, int32_t count, char* records) override;
  db::TIndexDefs& IndexDefs() override;
  const std::string& IndexName() const override { return index_name_; }
  void SetIndexName(const std::string& value) override;
  std::string IndexKey() override;
  std::string IndexCondition() override;
  bool OrderRangeRecNos(const std::string& low, const std::string& high, std::vector<int32_t>& out) override;
  bool OrderDistinctKeys(const std::string& low, const std::string& high, std::string& keys, int32_t& width) override;
  int16_t Seek(const std::string& key) override;
  std::string DBFilter() override;
  int32_t Query(const std::string& expression) override;
  int32_t SysProp(int16_t property, int32_t value) override;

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
  db::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(db::TRecordBuffer& buffer) override;
  db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool do_check) override;
  int GetRecordSize() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(db::TRecordBuffer buffer) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalGotoBookmark(const db::TBookmark& bookmark) override;
  void InternalSetToRecord(db::TRecordBuffer buffer) override;
  void GetBookmarkData(db::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(db::TRecordBuffer buffer, const void* data) override;
  db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer buffer) override;
  void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) override;
  void ClearCalcFields(db::TRecordBuffer buffer) override;
  void ClearBuffers() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  bool IsSequenced() override { return false; }
  bool GetCanModify() override;
  bool GetBof() override;
  bool GetEof() override;
  void Resync(db::TResyncMode mode) override;
  void DoAfterScroll() override;
  void DoBeforeEdit() override;
  void DoBeforeInsert() override;
  void DoAfterInsert() override;
  void DoAfterCancel() override;

 private:
  friend class TStatementBlobStream;

  [[noreturn]] void RaiseError(const std::string& message);
  void CheckOpen();
  void CheckCanChange();
  void Select();
  // Select, and the engine on the dataset's record (outside speed mode).
  void Sync();
  std::string MakeAlias();
  void OpenEngine();
  // The open area's translation, password and index files.
  void SetUpOpenArea();
  void ReadFieldInfos();
  void ReopenIndexFiles();
  void ReadIndexDefs();
  void DoBeforeMove();
  void DoAfterMove();
  void EndPendingEdit();
  db::TGetResult ReadRow(db::TGetMode mode, int32_t& recno);
  TRecInfo& Info(db::TRecordBuffer buffer) const { return layout_.Info(buffer); }
  void RecordToBuffer(db::TRecordBuffer buffer);
  // The changed fields of `buffer` into raw_ (the record as stored first).
  void BufferToRecord(db::TRecordBuffer buffer);
  void WriteField(const db::TField* field, const TFieldInfo& info, db::TRecordBuffer buffer);
  void PutRawFlag(int bit, bool on);
  void WriteBlobs(db::TRecordBuffer buffer);
  void ReleaseEditLock();

  // Settings.
  TEngineSession* engine_session_ = nullptr;
  std::string file_name_;
  TZorvanTableType table_type_ = ttTQFOX;
  std::string password_;
  bool oem_translate_ = false;
  bool marked_ = false;  // the open table's header names its code page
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
  int32_t record_size_ = 0;
  int32_t null_flags_offset_ = -1;
  std::vector<TFieldInfo> field_infos_;
  std::string raw_;
  bool at_beginning_ = false, at_end_ = false;
  std::string last_error_;

  TRecordLayout layout_;

  // Editing.
  int32_t remembered_recno_ = 0;
  std::set<int> changed_fields_;  // field numbers written since the edit began
  int32_t edit_lock_recno_ = 0;   // record locked by the current edit (0: none)
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_STATEMENT_DBF_H_
