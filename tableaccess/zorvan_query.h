// TZorvanQuery: the read-mostly dataset over the result of one SQL statement.
// The statement, its parameters and the tables declared for it go to the SQL
// engine library (local access) or to the database server (server access),
// both through a TZorvanConnection; the result's structure and rows come back
// as streams.  Opening transfers no rows: rows are fetched in batches of
// FetchCount as the cursor reaches them.  Statements without a result run
// through ExecSQL.
#ifndef TABULIX_TABLEACCESS_ZORVAN_QUERY_H_
#define TABULIX_TABLEACCESS_ZORVAN_QUERY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/params.h"
#include "rtl/exceptions.h"
#include "rtl/string_list.h"
#include "tableaccess/sql_table_descriptor.h"
#include "tableaccess/zr_common.h"

namespace tableaccess {

class TZorvanConnection;

// The query's error class.
class EZorvanQueryError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// One table declared for a statement.
class TZorvanTableItem {
 public:
  const std::string& TableName() const { return table_name_; }
  // Stores the name; an empty Alias becomes the name's text before its first
  // "." (empty when it has none).
  void SetTableName(const std::string& value);
  const std::string& Alias() const { return alias_; }
  void SetAlias(const std::string& value) { alias_ = value; }
  TZorvanTableType TableType() const { return table_type_; }
  void SetTableType(TZorvanTableType value) { table_type_ = value; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  bool OEMTranslate() const { return oem_translate_; }
  void SetOEMTranslate(bool value) { oem_translate_ = value; }
  const std::vector<std::string>& ExtraIndexes() const { return extra_indexes_; }
  void SetExtraIndexes(const std::vector<std::string>& value) { extra_indexes_ = value; }
  TZorvanCommitLevel CommitLevel() const { return commit_level_; }
  void SetCommitLevel(TZorvanCommitLevel value) { commit_level_ = value; }
  // TableName + " (" + Alias + ")", or "Undefined" without a name.
  std::string GetDisplayName() const;
  // Copies everything but the commit level.
  void Assign(const TZorvanTableItem& other);
  TSqlTableDescriptor Descriptor() const;

 private:
  std::string table_name_, alias_, password_;
  TZorvanTableType table_type_ = ttTQFOX;
  bool oem_translate_ = false;
  std::vector<std::string> extra_indexes_;
  TZorvanCommitLevel commit_level_ = clNormal;
};

class TZorvanTables {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TZorvanTableItem& Items(int index) const { return *items_.at(static_cast<size_t>(index)); }
  TZorvanTableItem& Add();
  void Clear() { items_.clear(); }
  void Delete(int index) { items_.erase(items_.begin() + index); }
  void Assign(const TZorvanTables& other);
  std::vector<TSqlTableDescriptor> Descriptors() const;

 private:
  std::vector<std::unique_ptr<TZorvanTableItem>> items_;
};

class TZorvanQuery : public db::TDataSet {
 public:
  explicit TZorvanQuery(db::TComponent* owner = nullptr);
  ~TZorvanQuery() override;

  // ---- properties ----
  TAccessMethod AccessMethod() const { return access_method_; }
  // Raises "Cannot change data access method while active".
  void SetAccessMethod(TAccessMethod value);
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& value);
  TZorvanTables& TableNames() { return table_names_; }
  void SetTableNames(const TZorvanTables& tables) { table_names_.Assign(tables); }
  TZorvanConnection* ZorvanConnection() const { return connection_; }
  void SetZorvanConnection(TZorvanConnection* connection);
  TZorvanCommitLevel CommitLevel() const { return commit_level_; }
  void SetCommitLevel(TZorvanCommitLevel value) { commit_level_ = value; }
  const std::string& DateFormat() const { return date_format_; }
  void SetDateFormat(const std::string& value) { date_format_ = value; }
  bool SetDeleted() const { return set_deleted_; }
  void SetSetDeleted(bool value) { set_deleted_ = value; }
  int32_t FetchCount() const { return fetch_count_; }
  // Values below 1 become 1.
  void SetFetchCount(int32_t value) { fetch_count_ = value < 1 ? 1 : value; }
  db::TParams& Params() { return params_; }
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value) { param_check_ = value; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  TZorvanTableType TableType() const { return table_type_; }
  void SetTableType(TZorvanTableType value) { table_type_ = value; }
  bool OEMTranslate() const { return oem_translate_; }
  void SetOEMTranslate(bool value) { oem_translate_ = value; }
  // The statement text; lines are joined with CR LF when sent.  Changing it
  // closes an open query.
  const rtl::TStringList& SQL() const { return sql_; }
  void SetSQL(const rtl::TStringList& lines);
  void SetSQLText(const std::string& text);
  std::string SQLText() const;
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  int32_t RecCount() { return GetRecordCount(); }
  // "ZorvanQuery 6.0.0.10, " and the release date in the short date format.
  std::string Version() const;
  const std::string& LastError() const { return last_error_; }
  // The memo block size and century flag sent with a statement (taken from
  // the application's TZorvanEnv when there is one).
  uint16_t MemoBlockSize() const { return memo_block_size_; }
  bool Century() const { return century_; }

  // ---- statements ----
  // Runs a statement without a result (INSERT, UPDATE, DELETE, definition
  // and maintenance statements).
  void ExecSQL();
  // Prepares the statement for ExecSQL; returns its SQL id.
  int32_t PrepareForExec();

  // ---- dataset interface ----
  bool GetFieldData(db::TField* field, void* buffer) override;
  // Result values cannot be changed; only calculated fields take values.
  void SetFieldData(db::TField* field, const void* buffer) override;
  std::unique_ptr<db::TBlobStream> CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) override;
  bool BookmarkValid(const db::TBookmark& bookmark) override { return bookmark.size() == 4; }
  int CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) override;
  bool Locate(const std::string& key_fields, const db::Variant& key_values, db::TLocateOptions options) override;
  // Searches from the first row (restart) or the current one, forward or
  // backward; true when a row was reached.
  bool FindRecord(bool restart, bool go_forward);

  // The rows fetched so far (for tests and diagnostics).
  int32_t FetchedRows() const;
  int32_t SqlId() const { return sql_id_; }

 protected:
  void Loaded() override;
  void Notification(db::TComponent* component, db::TOperation operation) override;
  db::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(db::TRecordBuffer& buffer) override;
  db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool do_check) override;
  int GetRecordSize() override { return record_size_; }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { current_row_ = -1; }
  void InternalLast() override { current_row_ = RowCount() + 1; }
  void InternalInitRecord(db::TRecordBuffer buffer) override;
  void InternalAddRecord(db::TRecordBuffer buffer, bool append) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalRefresh() override {}
  void InternalGotoBookmark(const db::TBookmark& bookmark) override;
  void InternalSetToRecord(db::TRecordBuffer buffer) override;
  void GetBookmarkData(db::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(db::TRecordBuffer buffer, const void* data) override;
  db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer buffer) override;
  void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) override;
  void ClearCalcFields(db::TRecordBuffer buffer) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoSlot(int value) override;
  bool GetCanModify() override { return !read_only_; }

 private:
  // The tail of every record buffer, after the row's data.
  struct RowInfo {
    int32_t bookmark;
    int32_t row;
    uint8_t flag;
  };
  // One column of the result as the structure stream gave it.
  struct Column {
    std::string name;  // upper-cased
    char type_letter;  // C, N, L, D or M
    int32_t size;      // bytes of the value in a row
    int32_t offset;    // where the value starts in a row
  };

  void OpenStatement();
  int32_t PrepareStatement();
  TZorvanConnection& Connection();
  void ApplyEnvironment();
  std::string ResolveDataPath() const;
  void SetWaitCursor() {}
  void RestoreCursor() {}
  [[noreturn]] void RaiseError(const std::string& message);
  void CheckServerDatabase();
  void AllocateRows();
  void FetchRows(int32_t row);
  bool NextRow();
  bool PriorRow();
  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
  RowInfo& Info(db::TRecordBuffer buffer) const;
  db::TRecordBuffer CurrentBuffer() const;
  void FillBuffer(db::TRecordBuffer buffer);
  bool Accepts(db::TRecordBuffer buffer);
  void InsertRow(db::TRecordBuffer buffer, int32_t after);
  void ReleaseStatement();

  // Properties.
  TAccessMethod access_method_ = amLocal;
  std::string database_name_;
  TZorvanTables table_names_;
  TZorvanConnection* connection_ = nullptr;
  TZorvanCommitLevel commit_level_ = clNormal;
  std::string date_format_ = "m/d/yyyy";
  bool set_deleted_ = true;
  int32_t fetch_count_ = 100;
  db::TParams params_;
  bool param_check_ = true;
  std::string password_;
  TZorvanTableType table_type_ = ttTQFOX;
  bool oem_translate_ = false;
  rtl::TStringList sql_;
  bool read_only_ = false;

  // Statement state.
  int32_t sql_id_ = 0;
  int32_t exec_sql_id_ = 0;
  int32_t record_count_ = 0;
  int32_t field_count_ = 0;
  int32_t record_size_ = 0;
  // Bytes of a kept row: the row buffer, then at null_offset_ the bitmap of
  // its null columns (bit i % 8 of byte i / 8 for column i).
  int32_t row_size_ = 0;
  int32_t null_offset_ = 0;
  int32_t current_row_ = -1;
  // One entry per result row: the row's bytes (nullptr until fetched).
  std::vector<std::unique_ptr<char[]>> rows_;
  // The result record number of each row (0 until fetched).
  std::vector<int32_t> result_recnos_;
  std::vector<Column> columns_;
  std::string data_path_;
  std::unique_ptr<TZorvanConnection> internal_connection_;
  bool opening_ = false;
  bool building_rows_ = true;
  bool cursor_open_ = false;
  std::string last_error_;
  bool century_ = false;
  uint16_t memo_block_size_ = 64;
  db::TRecordBuffer filter_buffer_ = nullptr;
};

// A blob value of one row of a query result.
class TZorvanQueryBlobStream : public db::TBlobStream {
 public:
  TZorvanQueryBlobStream(TAccessMethod access, int32_t field_index, int32_t sql_id, int32_t row,
                         TZorvanConnection* connection);
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ZORVAN_QUERY_H_
