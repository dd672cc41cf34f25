// TZorvanTable: the dataset over one DBF table, through the table engine
// (local access) or the database server (server access).  It turns the
// engine's fixed-width records into typed record buffers and back, moves
// through the table in natural or index order (or, in SpeedMode, straight
// through the engine without buffers and events), and offers the engine's
// table operations (create, copy, pack, index, lock, encrypt, evaluate) as
// guarded methods that keep the dataset in step.
//
// Misuse checks marked "soft" raise EZorvanError only while no engine error
// callback is installed in the environment; with one installed, the engine
// reports the failure through it.
#ifndef TABULIX_TABLEACCESS_ZORVAN_TABLE_H_
#define TABULIX_TABLEACCESS_ZORVAN_TABLE_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataset/data_source.h"
#include "dataset/dataset.h"
#include "tableaccess/engine_table.h"
#include "tableaccess/table_link.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/xbase_literal.h"
#include "tableaccess/zorvan_connection.h"
#include "tableaccess/zr_common.h"

namespace tableaccess {

class TEngineSession;
class TZorvanDatabase;

class TZorvanTable : public TEngineTable, public TZorvanTableLink {
 public:
  explicit TZorvanTable(db::TComponent* owner = nullptr);
  ~TZorvanTable() override;

  // ---- properties ----
  TZorvanConnection* ZorvanConnection() const { return connection_; }
  // TZorvanTableLink.
  TZorvanConnection* LinkedConnection() const override { return connection_; }
  void CloseForConnection() override { Close(); }
  void RefreshWhenOpen() override {
    if (Active()) Refresh();
  }
  void SetZorvanConnection(TZorvanConnection* connection);
  TAccessMethod AccessMethod() const { return access_method_; }
  void SetAccessMethod(TAccessMethod value);
  // Local access: the engine session the table opens and works in (nullptr,
  // the default: the default session).  Set while the table is closed; the
  // session must outlive the table's open.
  TEngineSession* EngineSession() const { return engine_session_; }
  void SetEngineSession(TEngineSession* session);
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& value);
  TEOFAction EOFAction() const { return eof_action_; }
  void SetEOFAction(TEOFAction value) { eof_action_ = value; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  void SetExtraIndexes(const std::vector<std::string>& files);
  int32_t FetchCount() const { return fetch_count_; }
  void SetFetchCount(int32_t value);
  db::TIndexDefs& IndexDefs() override { return index_defs_; }
  void SetIndexName(const std::string& value) override;
  void SetCommitLevel(TZorvanCommitLevel value);
  // The password: set while closed, it goes to the engine at the next open;
  // set while open, at once.  A password the local engine refuses (wrong for
  // an encrypted table) is not kept, and the engine then holds no key.
  void SetPassword(const std::string& value);
  void SetReadOnly(bool value);
  // Opens a table whose memo file is gone all the same (local access): the
  // engine opens it read-only and MemoMissing() tells; each memo that the
  // table holds then reads as kMissingMemoText and shows so in the grid.
  bool OpenWithoutMemo() const { return open_without_memo_; }
  void SetOpenWithoutMemo(bool value);
  bool MemoMissing() const { return memo_missing_; }
  static constexpr const char* kMissingMemoText = "(memo file missing)";
  // The engine's raw record count (refreshed on every read); 0 when closed.
  int32_t RecCount() override;
  const std::string& ScopeBegin() const { return scope_begin_; }
  void SetScopeBegin(const std::string& value);
  const std::string& ScopeEnd() const { return scope_end_; }
  void SetScopeEnd(const std::string& value);
  bool Scoped() const { return scoped_; }
  void SetScoped(bool value);
  bool Sequenced() const { return sequenced_; }
  void SetSequenced(bool value);
  TSequencedCount SequencedCount() const { return sequenced_count_; }
  void SetSequencedCount(TSequencedCount value) { sequenced_count_ = value; }
  void SetSpeedMode(bool value) override;
  const std::string& TableName() const { return table_name_; }
  void SetTableName(const std::string& value);
  bool TurboRead() const { return turbo_read_; }
  void SetTurboRead(bool value);
  // True when the engine translates the table's text between DOS CP437 and
  // Windows-1252: asked for (SetOEMTranslate) and the open table carries no
  // code-page mark; a marked table's text is handed out in its own page.
  bool OEMTranslate() const override { return oem_translate_ && text_page_ == 0; }
  void SetOEMTranslate(bool value);
  // The code page the table's text is handed out in: the page its header mark
  // names (rtl::CodePageOfMark), else Windows-1252 (an unmarked table, read
  // as it stands or translated from CP437).  1252 while closed.
  int TextCodePage() const { return text_page_ != 0 ? text_page_ : 1252; }
  const std::string& MasterFields() const { return master_fields_; }
  void SetMasterFields(const std::string& value);
  db::TDataSource* MasterSource() const { return master_link_.DataSource(); }
  void SetMasterSource(db::TDataSource* source);
  db::TDataSource* GetDataSource() const override { return MasterSource(); }
  void SetTableType(TZorvanTableType value);
  std::string Version();
  // True when the table file is encrypted (read at open).
  bool Encrypted() const { return encrypted_; }

  // TStatementTable: how the SQL executor reads the table.
  bool LocalAccess() const override { return access_method_ == amLocal; }
  bool ReadsRaw() override;
  std::unique_ptr<db::TDataSet> NewReadingCursor() override;

  // ---- files ----
  std::string GetFullFileName() override;
  bool TableFileExists();
  std::string ResolveDataPath();
  TZorvanDatabase* FindDatabase();
  std::string MakeAlias(const std::string& file_name);
  static int16_t DriverCode(TZorvanTableType type);

  // ---- navigation, orders, scopes, queries ----
  void GoBottom();
  // Where the current record stands in the current order (natural order: by
  // record number), as a fraction from 0 (first) to 1 (last); what a scroll
  // bar shows.  0 when closed or empty.  The engine derives it from the order
  // itself, so it costs the same whatever the table's size.
  double OrderPosition();
  // Moves to the record at `fraction` (clamped to 0..1) of the current order,
  // leaving a pending edit first and firing the scroll events.
  void SetOrderPosition(double fraction);
  // Moves to the first record of the current order (from the top, or after
  // the current record) where the xBase condition holds, through the engine's
  // own search; true when found, else the dataset stays where it was.
  bool FindCondition(const std::string& condition, bool from_top);
  int16_t IndexFlip();
  std::string GetIndexExtension() const;
  int16_t QueryTest(const std::string& expression);
  int32_t QueryRecCount();
  void SetQueryBit(int32_t recno, bool set);
  int16_t SetScope(const std::string& low, const std::string& high);
  void OpenExtraIndexes();
  // Closes every index of the open table and opens its structural index and
  // the files of the extra index list again.
  void ReopenIndexFiles();

  // ---- engine operations ----
  bool CreateNew(const std::string& file_name, int16_t driver, int16_t field_count);
  void CreateField(const std::string& name, const std::string& type, int16_t width, int16_t decimals);
  // A field with FoxPro field flags (0x02: may hold no value); the FoxPro
  // table being defined becomes a later FoxPro table.  Flags below 0: a
  // field without flags, as above.
  void CreateField(const std::string& name, const std::string& type, int16_t width, int16_t decimals, int16_t flags);
  bool CreateExec();
  bool CopyStructure(const std::string& file_name);
  bool CopyStructureExtended(const std::string& file_name);
  bool CopyFile(const std::string& file_name);
  bool CopyFileText(const std::string& file_name, int16_t format);
  bool AppendFrom(const std::string& file_name, int16_t source_type, const std::string& condition);
  void Pack();
  void Zap();
  void Reindex();
  int16_t Index(const std::string& file_name, const std::string& key, int16_t option, bool descending,
                const std::string& condition);
  int16_t IndexTag(const std::string& file_name, const std::string& tag, const std::string& key, int16_t option,
                   bool descending, const std::string& condition);
  int16_t IndexOpen(const std::string& file_name);
  void IndexClose();
  void CloseIndexes();
  bool DbfEncrypt();
  bool DbfDecrypt();
  bool IsEncrypted(int16_t area = 0);
  bool Rlock(int32_t recno);
  bool Flock();
  void Unlock(int32_t recno);
  bool Locked(int32_t recno);
  int32_t LockCount();
  int32_t DBRlockList(int32_t index);
  void Append();
  void AppendBlank();
  void Commit();
  void DeleteRecord();
  // Marks the current record deleted through the engine (no checks).
  void DeleteCurrent();
  void Recall();
  bool Deleted();
  void PutRecord(const std::string& raw);
  void Replace(const std::string& field, int16_t code, const void* data);
  // In SpeedMode, REPLACE field WITH expression for an N or F field in one
  // engine call (tq_ReplaceEval): 1 when the record changed, 0 when the field
  // held the value already; a failure raises as Replace does.  -2 when the
  // call cannot serve (outside SpeedMode, a backend without it): the caller
  // evaluates and replaces itself.
  int ReplaceEval(const std::string& field, const std::string& expression);
  int32_t GetBlob(const std::string& field, void* buffer);
  int32_t GetBlobLength(const std::string& field);
  int32_t PutBlob(const std::string& field, const void* data, int32_t length);
  bool BlobToFile(const std::string& field, const std::string& file_name);
  int16_t FieldCountEngine();
  std::string FieldName(int16_t position);
  int16_t FieldDecimals(const std::string& name);
  int16_t FieldOffset(const std::string& name);
  int32_t GetInteger(const std::string& name);
  std::string GetTrimString(const std::string& name);
  std::string BaseName();
  int32_t Count();
  bool EvalLogical(const std::string& expression);
  // Later FoxPro tables: the 0-based offset of the hidden null flags in the
  // raw record (-1 without them), and whether a field's bit is set there.
  int32_t NullFlagsOffset() const { return null_flags_offset_; }
  double EvalNumeric(const std::string& expression);
  std::string EvalString(const std::string& expression);
  int32_t SysProp(int16_t property, int32_t value) override;
  // The code-page mark of an open table (header byte 29: 0x01 DOS CP437,
  // 0x03 Windows CP1252, 0 unmarked), from the server in server access; -1
  // when closed or when the server does not tell it.
  int32_t CodePage();
  // Marks the open local table's text as being in `code_page` (writable opens).
  void SetCodePage(int32_t code_page);
  // CALCULATE's walk over a scope (TQ_SCOPE_*) in one engine call
  // (tq_Calculate; for server access, one request the server carries out):
  // the aggregates of a numeric expression (empty: a count) over the records
  // where FOR holds, stopping where WHILE fails, with the gauge asked at each
  // percent.  NEXT and REST start at the current record.  The engine is left
  // where the walk stopped (the dataset's own record is not moved).  False
  // when the engine cannot serve the walk (the caller then walks record by
  // record), or when it failed on record result.stopped_at (nonzero); the
  // engine's message then in `error`.
  bool Calculate(const std::string& expression, int16_t scope, int32_t scope_value, const std::string& for_condition,
                 const std::string& while_condition, TQ_GAUGE_FUNC gauge, void* user_data, TQ_CALC_RESULT& result,
                 std::string& error);
  void SetGaugeHook(TQ_GAUGE_FUNC callback, void* user_data);

  // ---- searching and the master link ----
  bool Locate(const std::string& key_fields, const db::Variant& key_values, db::TLocateOptions options) override;
  db::Variant Lookup(const std::string& key_fields, const db::Variant& key_values,
                     const std::string& result_fields) override;
  int CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) override;
  std::string MasterKey();

  // ---- dataset interface ----

 protected:
  void Loaded() override;
  void Notification(db::TComponent* component, db::TOperation operation) override;
  db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool do_check) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalAddRecord(db::TRecordBuffer buffer, bool append) override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const db::TBookmark& bookmark) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoSlot(int value) override;
  bool IsSequenced() override;
  void SetFilteredSlot(bool value) override;
  void SetFilterText(const std::string& text) override;
  void DoOnNewRecord() override;

 private:
  // Opening.
  void EngineOpen();
  void ApplyEnvironment();
  void OpenLocal();
  void OpenServer();
  // Sets IndexName to empty and back, which opens and selects that index again.
  void ReopenIndexName();
  void UpdateIndexDefs();
  // Marks the index definitions stale and reads them again from the engine.
  void RereadIndexDefs() {
    index_defs_.SetUpdated(false);
    UpdateIndexDefs();
  }
  // After Index or IndexTag built `order`: makes it current and moves the
  // dataset (to the first record when the order has a condition).
  void UseNewOrder(int16_t order, bool conditional);
  // DbfEncrypt (`encrypt`) or DbfDecrypt.
  bool ChangeEncryption(bool encrypt);
  // Errors.
  void SoftCheck(bool failed, const std::string& message) override;
  bool CallbackInstalled() const { return error_callback_mark_ != -1; }
  // Engine access.
  // Local access: the calls go to the engine in the table's session.
  void UseLocalEngine();
  void MarkCountsStale() { count_refresh_ = true; }
  // TEngineTable's hooks.
  bool AreaLost() override { return access_method_ == amLocal && engine_->Alias(work_area_).empty(); }
  void RestartReadAhead() override { EmptyCache(); }
  void ViewChanged() override { MarkCountsStale(); }
  std::string DataFolder() override { return ResolveDataPath(); }
  std::string DataDatabase() const override { return database_name_; }
  void IndexFilesChanged() override { RereadIndexDefs(); }
  void EditEnded() override { blank_appended_ = false; }
  bool BlankAppended() const override { return blank_appended_; }
  void RefreshCounts();
  int32_t GetLogicalPosition();
  // The server read-ahead cache (server access): emptied by every explicit
  // positioning.
  void EmptyCache() { cache_rows_ = -1; }
  db::TGetResult ReadCurrentRow() override;
  // One read step in server access: the row of the cache or of a new batch.
  db::TGetResult ReadServerRow(db::TGetMode mode, int32_t& recno);
  // Server access: the field list from the connection's structure reply.
  void ReadServerStructure();
  // Server access: IndexDefs from the open reply's index descriptions.
  void TakeServerIndexDefs(const std::vector<TServerIndexDescription>& indexes);
  void ApplyFilter(const std::string& text);
  void ReapplyMasterLink();
  void MasterChanged();
  void MasterDisabled();
  // Record buffers.
  db::TRecordBuffer CurrentBuffer() const override;
  db::TRecordBuffer BlobBuffer() const override;
  void LoadBlob(TBlobSlot& slot, const db::TField* field, db::TRecordBuffer buffer) override;
  bool SeekKey(const std::vector<db::TField*>& fields, const db::Variant& value, int16_t order,
               db::TLocateOptions options);
  // The engine condition that holds for records whose fields equal the
  // values; false when a value cannot be expressed for its field.
  bool LocateExpression(const std::vector<db::TField*>& fields, const db::Variant& values,
                        db::TLocateOptions options, std::string& expression);
  // Moves the engine (not the dataset) to the first record matching the
  // expression, keeping the engine's filter; true when found.
  bool EngineFind(const std::string& expression);
  // The end of a search: the dataset moves to the record found (the move's
  // events fire), or the engine goes back to `saved_record`; `found` again.
  bool EndSearch(bool found, int32_t saved_record);
  std::vector<db::TField*> KeyFieldList(const std::string& key_fields);

  // Properties.
  TZorvanConnection* connection_ = nullptr;
  TAccessMethod access_method_ = amLocal;
  std::string database_name_;
  TEOFAction eof_action_ = eaMoveLast;
  bool exclusive_ = false;
  bool open_without_memo_ = false;
  bool memo_missing_ = false;
  int32_t fetch_count_ = 50;
  std::string scope_begin_, scope_end_;
  bool scoped_ = false;
  bool sequenced_ = true;
  TSequencedCount sequenced_count_ = scRaw;
  std::string table_name_;
  bool turbo_read_ = false;
  int text_page_ = 0;  // the page of the open table's mark, 0 for none
  std::string master_fields_;

  // Engine state.
  bool opening_ = false;
  std::string data_path_;
  std::string alias_;
  TZorvanDatabase* database_ = nullptr;
  bool environment_applied_ = false;
  int32_t error_level_ = 1;
  bool century_ = true, exact_ = false, soft_seek_ = false, deleted_ = false;
  TZorvanDateFrmt date_format_ = dfWinDefault;
  uint16_t memo_block_size_ = 64;
  int32_t error_callback_mark_ = -1;
  int16_t field_count_ = 0;
  // Fields of a name an earlier field has: the dataset's name, the table's.
  std::vector<std::pair<std::string, std::string>> repeated_names_;
  bool count_refresh_ = true;
  int32_t raw_count_ = -1;
  std::vector<int32_t> lock_list_;
  // Editing.
  bool blank_appended_ = false;
  db::TRecordBuffer filter_buffer_ = nullptr;
  // Server read-ahead cache: the rows of the last batch, how many (-1:
  // empty), the row last used and the get mode of the last read.
  std::vector<TServerRow> cache_;
  int32_t cache_rows_ = -1;
  int32_t cache_used_ = 0;
  int last_get_mode_ = -1;
  // Master link.
  db::TMasterDataLink master_link_{this};
  std::string last_master_key_, last_master_index_;
};

// The field names of an index key expression, separated by ";"
// ("UPPER(LAST)+STR(AGE,3)" gives "LAST;AGE").
std::string IndexKeyFields(const std::string& key_expression);

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ZORVAN_TABLE_H_
