// TSQLObj: the prepared query of the SQL engine library.  A query dataset
// (TNimbra) tied to the table access layer: it binds the tables a statement
// names to table components of its data folder (declared by the caller, by
// directives in the SQL text, or found by name), answers the executor's
// requests to narrow table scans through the engine, carries out definition
// and maintenance statements, and offers its open result to the streams.
//
// Every prepared query keeps its own engine environment (SET DELETED, EXACT,
// dates, ...): the exports enter it for the duration of each call, so that
// the caller's own tables never see the query's settings or the other way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exec/nimbra.h"
#include "lib/directives.h"
#include "lib/query_session.h"
#include "lib/result_streams.h"
#include "lib/table_maintenance.h"
#include "lib/table_paths.h"
#include "rtl/format_settings.h"
#include "tableaccess/statement_dbf.h"
#include "zorvansql60.h"

namespace sqlengine {

// The arguments of dll_sql_Prepare.
struct TPrepareArguments {
  ZSQL_PROGRESS_FUNC Progress = nullptr;
  void* ProgressData = nullptr;
  uint8_t TableType = 2;
  std::string Password;
  bool OEMTranslate = false;
  int32_t TableCount = 0;
  std::string Tables;
  std::string DataFolder;
  bool Deleted = false;
  bool Century = false;
  int32_t MemoBlockSize = 64;
  std::string DateFormat;
  std::string ParamStream;
  bool ReadOnly = false;
  uint8_t CommitLevel = 1;
};

// A database server's session (dll_sql_SetServerSession): what its queries
// answer as for a table that does not exist is told to `Note` with the cause.
struct TServerSession {
  ZSQL_NOTE_FUNC Note = nullptr;
  void* NoteData = nullptr;
};

class TSQLObj : public TNimbra, public TResultSource {
 public:
  explicit TSQLObj(ZSQL_OWNER* owner);
  ~TSQLObj() override;

  // Sets the query up from the caller's arguments: returns 0, or the error
  // code 2, 3 or 4 with its text in `text`.  Runs inside the query's engine
  // session.
  int32_t Prepare(const TPrepareArguments& arguments, std::string& text);

  ZSQL_OWNER* Owner() const { return owner_; }
  int32_t SQLId() const { return sql_id_; }
  void SetSQLId(int32_t id) { sql_id_ = id; }
  TQuerySession& Session() { return *session_; }
  TErrorState& Error() { return error_; }
  const TQueryDefaults& Defaults() const { return defaults_; }
  const std::string& DatabaseDir() const { return folders_.DataFolder(); }
  bool ScopeActive() const { return scope_active_; }
  // The short date format of the query's dates (CTOD, DTOC, range keys).
  const rtl::TFormatSettings& DateSettings() const { return date_settings_; }

  // Whether the record streams of this query carry null bitmaps
  // (dll_sql_SetNullFlags).
  bool NullFlags() const { return null_flags_; }
  void SetNullFlags(bool value) { null_flags_ = value; }

  // Set before Prepare for the queries of a database server's session: they
  // read no table through a symbolic link that leads out of the data folder
  // (a program's own queries follow such links for reading, as the program
  // itself would).
  void SetServerSession(std::optional<TServerSession> session) { server_session_ = session; }

  // Reads a parameter stream into the query's parameters: an entry with a
  // value creates the parameter when missing and sets input parameters.
  void StreamToParams(const std::string& stream);

  // ---- the executor's table hooks ----
  void OpenStatementTables(TTableList& tables) override;
  void OpenInsertTables(TInsertList& targets) override;
  void CloseStatementTables() override;
  void PackTables(TTableList& tables) override;
  void ZapTables(TTableList& tables) override;
  void ReindexTables(TTableList& tables) override;

  // ---- the open result (TResultSource) ----
  int32_t ColumnCount() override;
  TResultColumn Column(int32_t index) override;
  int32_t RowCount() override;
  int32_t RecordSize() override;
  int32_t FillRow(int32_t row, char* buffer) override;
  void FillRows(int32_t row, int32_t count, char* buffers, size_t stride, int32_t* record_numbers,
                char* null_bitmaps) override;
  bool ColumnIsNull(int32_t index) override;
  std::string BlobValue(int32_t row, int32_t index) override;

  // ---- the engine bridge (query_bridge.cc) ----
  // The order of `dataset` whose key is exactly `field_names` (";"-separated),
  // 0 when none; with `activate` it stays the current order.
  int16_t FindIndexForFields(db::TDataSet* dataset, const std::string& field_names, bool activate);
  // The seek key of `values` for `field_names` (both ";"-separated) in the
  // current order of `table`; false when a value cannot be written as a key.
  bool BuildRangeKey(tableaccess::TStatementDbf& table, const std::string& field_names, const std::string& values,
                     std::string& key);

 private:
  struct TBoundTable {
    std::string Name;  // the name the statement's reference was registered under
    tableaccess::TStatementDbf* Table;
  };

  void WireHandlers();
  // A row's record buffer made without moving the dataset (FillRow).
  std::vector<char> row_buffer_;
  // The pool's key of the query's sessions: the data folder and every setting
  // the session or its tables are made with.
  std::string PoolKey(const TPrepareArguments& arguments) const;
  // A table component for `path` (a full path), set up with the query's
  // defaults or the declaration's settings.
  tableaccess::TStatementDbf* MakeTable(const std::string& path, const TableDeclaration* declaration);
  // Binds one statement reference by name; false after recording the error.
  bool BindReference(std::string& name, bool unique_name, const std::vector<TableDeclaration>& declarations);
  bool NeedsTables(const TTableList& tables) const;
  // True in a server session when table file `path` (or a file beside it of
  // its name) leads out of the data folder through a symbolic link; the
  // session's note gets the cause, the caller answers as for a table that
  // does not exist.
  bool HiddenByLink(const std::string& path);
  std::string UniqueDataSetName(const std::string& name) const;
  void FreeTableComponents();
  // The query's settings in its engine session (SET DELETED, CENTURY, ...),
  // where every table of the query reads under them.
  void ApplySessionSettings(const TPrepareArguments& arguments);
  TTableMaintenance Maintenance() { return TTableMaintenance(defaults_, folders_, error_, &session_->Errors()); }
  // Closes the tables every query and the pool keep open, before a statement
  // changes a table's files.
  void ReleaseKeptTables();

  // Bridge handlers.
  void DoIndexNeededFor(db::TDataSet* dataset, const std::string& field_names, bool activate, bool& accept);
  void DoSetRange(TRelationalOperator rel_operator, db::TDataSet* dataset, const std::string& field_names,
                  const std::string& start_values, const std::string& end_values, bool is_joining);
  void DoCancelRange(db::TDataSet* dataset, bool is_joining);
  void DoSetFilter(db::TDataSet* dataset, const std::string& filter, bool& handled);
  void DoCancelFilter(db::TDataSet* dataset);
  void DoFunctionCheck(const std::string& identifier, TParameterList* params, bool& accept);
  void DoFunctionSolve(const std::string& identifier, TParameterList* params, TExprVariant& value);
  void DoResolveDataset(const std::string& file_name, std::string& table_name, db::TDataSet*& dataset);
  void DoSyntaxError(const std::string& message, const std::string& offending, int line, int column);
  void DoBeforeQuery();
  // What the bridge set on a table, so that exactly that is removed again.
  struct TNarrowing {
    bool scope = false;
    bool query = false;
  };
  TNarrowing& NarrowingOf(tableaccess::TStatementDbf* table);

  ZSQL_OWNER* owner_;
  int32_t sql_id_ = 0;
  // The query's engine session; taken from the pool of freed queries' sessions
  // when one of the same folder and settings is there, and handed to it when
  // the query is freed (session_pool.h).
  std::unique_ptr<TQuerySession> session_ = std::make_unique<TQuerySession>();
  std::string pool_key_;
  TQueryDefaults defaults_;
  TTableFolders folders_;
  TErrorState error_;
  bool scope_active_ = false;
  bool null_flags_ = false;
  std::optional<TServerSession> server_session_;
  rtl::TFormatSettings date_settings_;
  // Every table component the query made; the prepared ones are listed first.
  std::vector<std::unique_ptr<tableaccess::TStatementDbf>> table_components_;
  // DataSets items of the tables the caller declared at preparation.
  int prepared_datasets_ = 0;
  std::vector<std::pair<tableaccess::TStatementDbf*, TNarrowing>> narrowings_;
  // Orders found for joins: the last search and its answer.
  struct {
    tableaccess::TStatementDbf* table = nullptr;
    std::string fields;
    int16_t order = -1;
  } index_cache_;
};

// The library's format settings that a call writes (the query's date
// format, the two-digit-year window a table sets on opening, the separators
// a statement sets while it runs), saved on construction and put back on
// destruction.  Only these: a copy of all the settings, names of months and
// days included, cost a small statement more than its WHERE.
class TCallFormats {
 public:
  TCallFormats();
  ~TCallFormats();
  TCallFormats(const TCallFormats&) = delete;
  TCallFormats& operator=(const TCallFormats&) = delete;

 private:
  std::string short_date_format_;
  int two_digit_year_window_;
  char decimal_separator_, thousand_separator_;
};

// What every call into a prepared query runs under: the query's engine
// session, and the library's date format set to the query's, so that dates
// read and written anywhere in the call (field texts, range keys, CTOD and
// DTOC) share one format.  Both are put back when the call ends.
class TCallScope {
 public:
  explicit TCallScope(TSQLObj& query);
  TCallScope(const TCallScope&) = delete;
  TCallScope& operator=(const TCallScope&) = delete;

 private:
  TQuerySession::TScope session_;
  TCallFormats formats_;
};

}  // namespace sqlengine
