// TCustomNimbra / TNimbra: the SQL query dataset.  Its records are the rows of
// an SQL result; the SQL text runs against the named datasets of `DataSets`
// (table components of the table access layer or any other dataset).  Open
// runs a SELECT (or SELECT ... MERGE SELECT, or a crosstab) and offers its
// result through the ordinary dataset interface; ExecSQL runs every other
// statement.
//
// How tables reach the executor:
//   - every FROM / INSERT / UPDATE / DELETE table name is looked up among the
//     `DataSets` aliases (case-insensitive);
//   - before that, the virtual hooks OpenStatementTables / OpenInsertTables
//     let a descendant create and register the statement's tables by name
//     (the prepared query of the library does this); the base does nothing;
//   - a name written as a quoted file path that no alias names is asked of
//     OnResolveDataset;
//   - a dataset that is not open is opened by the executor.
// The events OnIndexNeededFor / OnSetRange / OnCancelRange / OnSetFilter /
// OnCancelFilter let the owner narrow a table's scan; without them the
// executor narrows by itself where it can (indexed equality joins and WHERE
// comparisons on table components, hash joins otherwise) and always checks
// the full condition on every row it keeps, so handlers can only make a scan
// faster, never change its rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/data_source.h"
#include "dataset/dataset.h"
#include "dataset/params.h"
#include "expr_holders.h"
#include "expr_tree.h"
#include "rtl/exceptions.h"
#include "rtl/string_list.h"
#include "rtl/thread_team.h"
#include "sql_lists.h"
#include "sql_statement.h"

namespace sqlengine {

class TCustomNimbra;
class TResultSet;
class TzvField;
class TNimbraDataLink;

// How joins and WHERE comparisons are narrowed before the scan.
enum TOptimizeMethod : uint8_t { omNone, omSetFilter, omSetRange };

// OnProgress status: 0 start, 1 progress, 2 end.
enum TxProgressStatus : uint8_t { psStart = 0, psProgress = 1, psEnd = 2 };

// The comparison of a range: 0 between start and end values, 1 greater,
// 2 greater or equal, 3 less, 4 less or equal, 5 not equal.
using TRelationalOperator = uint8_t;

// ---------------------------------------------------------------------------
// DataSets: the named datasets that SQL table names resolve to.

class TxDataSets;

class TxDataSetItem {
 public:
  explicit TxDataSetItem(TxDataSets* owner) : owner_(owner) {}
  ~TxDataSetItem();
  TxDataSetItem(const TxDataSetItem&) = delete;
  TxDataSetItem& operator=(const TxDataSetItem&) = delete;

  db::TDataSet* DataSet() const { return dataset_; }
  // Refuses the query itself ("Circular reference not allowed"); registers
  // for the dataset's removal notice; an empty Alias takes the dataset's name.
  void SetDataSet(db::TDataSet* dataset);
  const std::string& Alias() const { return alias_; }
  // Refuses an alias already in the collection ("Alias already exists").
  void SetAlias(const std::string& alias);
  // True when the query created the dataset and frees it with the item.
  bool Owned() const { return owned_; }
  void SetOwned(bool value) { owned_ = value; }
  // Alias + " (" + dataset name + ")", or "(not defined)".
  std::string DisplayName() const;
  void Assign(const TxDataSetItem& other);
  TxDataSets* Collection() const { return owner_; }

 private:
  friend class TCustomNimbra;
  TxDataSets* owner_;
  db::TDataSet* dataset_ = nullptr;
  std::string alias_;
  bool owned_ = false;
};

class TxDataSets {
 public:
  explicit TxDataSets(TCustomNimbra* query) : query_(query) {}
  TxDataSets(const TxDataSets&) = delete;
  TxDataSets& operator=(const TxDataSets&) = delete;
  ~TxDataSets();

  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES 0 <= index < Count(), else EListError.
  TxDataSetItem& Items(int index) const;
  TxDataSetItem& Add();
  // Adds `dataset` under `alias` (refused like SetAlias); `owned`: the query
  // frees the dataset with the item.
  TxDataSetItem& Add(db::TDataSet* dataset, const std::string& alias, bool owned = false);
  void Delete(int index);
  void Clear();
  // The item whose alias is `alias` (case-insensitive); -1 when none.
  int IndexOfAlias(const std::string& alias) const;
  // The dataset registered under `alias`; nullptr when none.
  db::TDataSet* FindDataSet(const std::string& alias) const;
  TCustomNimbra* Query() const { return query_; }

 private:
  TCustomNimbra* query_;
  std::vector<std::unique_ptr<TxDataSetItem>> items_;
};

// ---------------------------------------------------------------------------
// User functions of the expression language.

class TExFunctions {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES 0 <= index < Count(), else EListError.
  TExFunctionItem& Items(int index);
  const TExFunctionItem& Items(int index) const;
  // Adds a function; the width rules of SetResultType/SetMaxWidth apply.
  TExFunctionItem& Add(const std::string& name, TExprType result_type, int max_width = 0);
  // Setting a non-text type gives MaxWidth 0; switching from a non-text type
  // to text gives MaxWidth 10.
  void SetResultType(int index, TExprType type);
  // A text function keeps at least 1; other types keep 0.
  void SetMaxWidth(int index, int width);
  void Clear() { items_.clear(); }
  const std::vector<TExFunctionItem>& List() const { return items_; }

 private:
  std::vector<TExFunctionItem> items_;
};

// ---------------------------------------------------------------------------
// The query dataset.

class TCustomNimbra : public db::TDataSet {
 public:
  // ---- events ----
  using TFunctionCheckEvent = std::function<void(TCustomNimbra& sender, const std::string& identifier,
                                                 TParameterList* params, bool& accept)>;
  using TFunctionSolveEvent = std::function<void(TCustomNimbra& sender, const std::string& identifier,
                                                 TParameterList* params, TExprVariant& value)>;
  using TProgressEvent =
      std::function<void(TCustomNimbra& sender, TxProgressStatus status, int min, int max, int position)>;
  using TIndexNeededForEvent =
      std::function<void(TCustomNimbra& sender, db::TDataSet* dataset, const std::string& field_names,
                         bool activate_index, bool is_joining, bool& accept)>;
  using TSetRangeEvent = std::function<void(TCustomNimbra& sender, TRelationalOperator rel_operator,
                                            db::TDataSet* dataset, const std::string& field_names,
                                            const std::string& start_values, const std::string& end_values,
                                            bool is_joining)>;
  using TCancelRangeEvent = std::function<void(TCustomNimbra& sender, db::TDataSet* dataset, bool is_joining)>;
  using TBlobNeededEvent = std::function<void(TCustomNimbra& sender, db::TDataSet* dataset, bool& accept)>;
  using TQueryEvent = std::function<void(TSqlAnalizer& sender)>;
  using TCreateTableEvent = std::function<void(TCustomNimbra& sender, TCreateTableItem& create_table)>;
  using TCreateIndexEvent =
      std::function<void(TCustomNimbra& sender, bool unique, bool descending, const std::string& table_name,
                         const std::string& index_name, const rtl::TStringList& column_expr_list)>;
  using TDropTableEvent = std::function<void(TCustomNimbra& sender, const std::string& table_name)>;
  using TDropIndexEvent =
      std::function<void(TCustomNimbra& sender, const std::string& table_name, const std::string& index_name)>;
  using TSyntaxErrorEvent =
      std::function<void(TCustomNimbra& sender, const std::string& error_msg, const std::string& offending_text,
                         int line_num, int col_num, int text_len)>;
  using TSetFilterEvent = std::function<void(TCustomNimbra& sender, db::TDataSet* dataset,
                                             const std::string& filter, bool is_joining, bool& handled)>;
  using TCancelFilterEvent = std::function<void(TCustomNimbra& sender, db::TDataSet* dataset, bool is_joining)>;
  using TCancelQueryEvent = std::function<void(TCustomNimbra& sender, bool& cancel)>;
  using TResolveDatasetEvent = std::function<void(TCustomNimbra& sender, const std::string& filename,
                                                  std::string& table_name, db::TDataSet*& dataset)>;
  using TScriptErrorEvent = std::function<void(TCustomNimbra& sender, std::exception& error, bool& abort_script)>;
  using TQueryFieldNameEvent = std::function<void(TCustomNimbra& sender, int field_index, std::string& field_name)>;
  using TSetUserRangeEvent = std::function<void(
      TCustomNimbra& sender, db::TDataSet* dataset, const std::string& using_index,
      const rtl::TStringList& for_fields, const rtl::TStringList& start_values, const rtl::TStringList& end_values)>;
  using TCancelUserRangeEvent = std::function<void(TCustomNimbra& sender, db::TDataSet* dataset)>;

  explicit TCustomNimbra(db::TComponent* owner = nullptr);
  ~TCustomNimbra() override;

  // ---- statement ----
  // The statement text.  Changing it closes the query and, with ParamCheck,
  // rebuilds Params (values of same-named parameters are kept).
  rtl::TStringList& SQL() { return sql_; }
  const rtl::TStringList& SQL() const { return sql_; }
  void SetSQLText(const std::string& text) { sql_.SetText(text); }
  // SQL().Text(), joined once at the start of each Open and ExecSQL (and
  // after a change of SQL), so that the steps of one statement (the empty
  // check, the parse, the directives) share one copy.
  const std::string& StatementText();
  // Stored only; nothing executes it.
  rtl::TStringList& SQLScript() { return sql_script_; }
  db::TParams& Params() { return params_; }
  const db::TParams& Params() const { return params_; }
  // Raises "Parameter 'X' not found".
  db::TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value) { param_check_ = value; }

  // Runs a statement that is not a SELECT ("You must use SELECT only with
  // Open method or Active property" for a SELECT).
  void ExecSQL();
  // Rows written by the last INSERT, UPDATE or DELETE (rows really changed).
  int32_t RowsAffected() const { return rows_affected_; }
  // The statement being run changes tables (INSERT, UPDATE, DELETE): the
  // tables it opens are written.
  bool ChangesTables() const { return changes_tables_; }
  // The plan the last statement's executor chose (TSqlExecutor::PlanText):
  // its join order, how each table's rows were found, where the WHERE's
  // conditions were checked.  Empty before the first statement.
  const std::string& PlanText() const { return plan_text_; }
  // False: a statement makes no plan text (PlanText stays empty; EXPLAIN
  // still answers with its plan), for a caller that never reads it: the text
  // costs a small statement as much as its plan's other work.
  bool KeepsPlanText() const { return keeps_plan_text_; }
  void SetKeepsPlanText(bool value) { keeps_plan_text_ = value; }
  // True: the default fields of a result are kept when the query closes and
  // taken again by the next result whose field definitions would make the
  // same fields (names, types, sizes, required flags), instead of being
  // destroyed and made anew; for an owner that never changes a field's
  // properties itself (the library's prepared query).
  bool KeepsFields() const { return keeps_fields_; }
  void SetKeepsFields(bool value);

  // ---- tables ----
  TxDataSets& DataSets() { return datasets_; }
  const TxDataSets& DataSets() const { return datasets_; }
  // Frees the datasets the query created itself (owned items).
  void FreeTemporaryDataSets();
  // Datasets whose fields read as null while an unmatched outer-join row is
  // added.
  std::vector<db::TDataSet*>& NullDataSets() { return null_datasets_; }

  // ---- result ----
  // The result set of the last SELECT; nullptr while closed.
  TResultSet* ResultSet() const { return result_set_.get(); }
  // Hands a ready result set to a query that has not been opened; opening
  // then skips parsing (FROM subqueries).
  void SetResultSet(std::unique_ptr<TResultSet> result_set);
  bool ResultSetReady() const { return result_set_ready_; }
  // A query the executor made for a statement's own use (a derived table):
  // the statement reads its rows in place, straight from the result set,
  // without moving the dataset (TTableSource).
  bool ReadRowsInPlace() const { return read_rows_in_place_; }
  void SetReadRowsInPlace(bool value) { read_rows_in_place_ = value; }
  // Rows of the result when opened.
  int32_t ResultRecordCount() const { return record_count_; }
  // Bytes of field data in a record buffer (sum of the result field widths).
  int32_t RecordSize() const { return record_size_; }
  // 0-based row of the cursor; -1 before the first row.
  int32_t CurrentIndex() const { return current_index_; }
  // The record buffer of row `row` (from 1) as the dataset makes it when it
  // stands on the row, made without moving the dataset there, for rows
  // handed out in bulk; false, with nothing written, where a filter or a
  // calculated field takes part (the dataset must stand on the row) or the
  // row is not one of the result's.  `buffer` holds GetRecordSize() bytes.
  bool RowRecordBuffer(int32_t row, db::TRecordBuffer buffer);
  // True when RowRecordBuffer makes the result's rows (no filter or
  // calculated field takes part).
  bool RowsMadeWithoutMoving() const;
  // The values of `count` rows from `row` (from 1) as RowRecordBuffer
  // writes them, the bookkeeping bytes left out: row k's into `buffers` +
  // k * `stride` (RecordSize() zeroed bytes), its source record number (-1
  // when the result keeps none) into `record_numbers`[k]; with
  // `null_bitmaps` (zeroed, per row a bit per result column, lowest first,
  // (columns + 7) / 8 bytes) the null columns are marked.  The last row is
  // the result's current row afterwards.
  // REQUIRES: RowsMadeWithoutMoving(), 1 <= row, row + count - 1 <=
  // ResultRecordCount().
  void ResultRowValues(int32_t row, int32_t count, char* buffers, size_t stride, int32_t* record_numbers,
                       char* null_bitmaps);

  // ---- options ----
  const std::string& About() const { return about_; }
  void SetAbout(const std::string&) {}
  TExFunctions& ExFunctions() { return ex_functions_; }
  bool AutoDisableControls() const { return auto_disable_controls_; }
  void SetAutoDisableControls(bool value) { auto_disable_controls_ = value; }
  bool UseDisplayLabel() const { return use_display_label_; }
  void SetUseDisplayLabel(bool value) { use_display_label_ = value; }
  // False: result set and sort lists in memory-mapped temporary files.
  bool InMemResultSet() const { return in_mem_result_set_; }
  void SetInMemResultSet(bool value) { in_mem_result_set_ = value; }
  // Short date format of #...# date literals.
  const std::string& DateFormat() const { return date_format_; }
  void SetDateFormat(const std::string& value) { date_format_ = value; }
  // Above 0: the result is cut to its first MaxRecords rows.
  int32_t MaxRecords() const { return max_records_; }
  void SetMaxRecords(int32_t value) { max_records_ = value; }
  bool ShowWaitCursor() const { return show_wait_cursor_; }
  void SetShowWaitCursor(bool value) { show_wait_cursor_ = value; }
  TOptimizeMethod JoinOptimizeMethod() const { return join_optimize_method_; }
  void SetJoinOptimizeMethod(TOptimizeMethod value) { join_optimize_method_ = value; }
  TOptimizeMethod WhereOptimizeMethod() const { return where_optimize_method_; }
  void SetWhereOptimizeMethod(TOptimizeMethod value) { where_optimize_method_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  // Initial size in bytes of each mapped file.
  int32_t MapFileSize() const { return map_file_size_; }
  void SetMapFileSize(int32_t value) { map_file_size_ = value; }
  // Threads that scan, group and sort large tables together (the calling
  // thread among them): 0, the default, for the machine's cores (at most 8,
  // or the number in the environment variable TABULIX_SQL_THREADS); 1 keeps
  // every statement on the calling thread.  Results do not depend on it.
  int32_t Threads() const { return threads_; }
  void SetThreads(int32_t value);
  // The team of threads of that size, started at its first use and kept
  // for the statements after it.
  rtl::ThreadTeam& Team();
  bool AllSequenced() const { return all_sequenced_; }
  void SetAllSequenced(bool value) { all_sequenced_ = value; }

  // Master for parameter binding: each unbound parameter takes the value of
  // the master's same-named field.  Refuses a source linked to the query
  // ("Circular data link not allowed").
  void SetDataSource(db::TDataSource* source);
  db::TDataSource* GetDataSource() const override;

  // ---- events ----
  TFunctionCheckEvent OnFunctionCheck;
  TFunctionSolveEvent OnFunctionSolve;
  TProgressEvent OnProgress;
  TIndexNeededForEvent OnIndexNeededFor;
  TSetRangeEvent OnSetRange;
  TCancelRangeEvent OnCancelRange;
  TBlobNeededEvent OnBlobNeeded;
  TQueryEvent OnBeforeQuery;
  TQueryEvent OnAfterQuery;
  TCreateTableEvent OnCreateTable;
  TCreateTableEvent OnAlterTable;
  TCreateIndexEvent OnCreateIndex;
  TDropTableEvent OnDropTable;
  TDropIndexEvent OnDropIndex;
  TSyntaxErrorEvent OnSyntaxError;
  TSetFilterEvent OnSetFilter;
  TCancelFilterEvent OnCancelFilter;
  TCancelQueryEvent OnCancelQuery;
  TResolveDatasetEvent OnResolveDataset;
  TScriptErrorEvent OnScriptError;
  TQueryFieldNameEvent OnQueryFieldName;
  TSetUserRangeEvent OnSetUserRange;
  TCancelUserRangeEvent OnCancelUserRange;

  // ---- dataset interface ----
  bool BookmarkValid(const db::TBookmark& bookmark) override;
  int CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) override;
  bool Locate(const std::string& key_fields, const db::Variant& key_values, db::TLocateOptions options) override;
  db::Variant Lookup(const std::string& key_fields, const db::Variant& key_values,
                     const std::string& result_fields) override;
  std::unique_ptr<db::TBlobStream> CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) override;
  bool GetFieldData(db::TField* field, void* buffer) override;
  void SetFieldData(db::TField* field, const void* buffer) override;

  // ---- table hooks a descendant fills (the base does nothing) ----
  // Before the statement's tables are resolved: create and register (in
  // DataSets) the tables the statement names.
  virtual void OpenStatementTables(TTableList& tables) {}
  // Before an INSERT's targets are resolved.
  virtual void OpenInsertTables(TInsertList& targets) {}
  // When the query closes.
  virtual void CloseStatementTables() {}
  // PACK, ZAP and REINDEX of the statement's tables.
  virtual void PackTables(TTableList& tables) {}
  virtual void ZapTables(TTableList& tables) {}
  virtual void ReindexTables(TTableList& tables) {}

 protected:
  // ---- record-buffer slots ----
  db::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(db::TRecordBuffer& buffer) override;
  db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool do_check) override;
  int GetRecordSize() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { current_index_ = -1; }
  void InternalLast() override { current_index_ = record_count_; }
  void InternalInitRecord(db::TRecordBuffer buffer) override;
  void InternalAddRecord(db::TRecordBuffer, bool) override {}
  void InternalPost() override {}
  void InternalDelete() override {}
  void InternalEdit() override;
  void InternalRefresh() override;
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
  bool IsSequenced() override { return !Filtered(); }
  bool GetCanModify() override { return !read_only_; }
  void SetFilteredSlot(bool value) override;
  void SetFilterText(const std::string& text) override;
  void Notification(db::TComponent* component, db::TOperation operation) override;

 private:
  friend class TSqlExecutor;
  friend class TxDataSetItem;
  friend class TNimbraDataLink;

  void SqlChanged();
  void BuildUserFunctions();
  db::TRecordBuffer CurrentRecordBuffer() const;
  int32_t BufferRow(db::TRecordBuffer buffer) const;
  // Offers every row to the filter with a scratch buffer; stops when `fn`
  // answers true.  The cursor stays where it was.
  void WalkFiltered(const std::function<bool(int32_t row)>& fn);
  void FillRecordBuffer(db::TRecordBuffer buffer, int32_t row);
  bool FilterRecord(db::TRecordBuffer buffer);
  void ParseFilter();
  void SetParamsFromDataSource();
  void MasterChanged();
  // Parses the SQL text into `analizer`; a syntax error goes to
  // OnSyntaxError (and aborts silently) or raises.
  // `explain`: a SELECT opened as `EXPLAIN SELECT ...` is parsed without the
  // word and marked (explain_): its result is the plan's lines.
  void ParseStatement(TSqlAnalizer& analizer, bool explain = false);
  std::vector<TSqlParamValue> ParamValues() const;
  // The fields kept from the last result back in Fields(), when they are
  // what CreateFields would make of FieldDefs(); false, and none taken, when
  // they are not.
  bool TakeKeptFields();
  bool LocateRow(const std::string& key_fields, const db::Variant& key_values, db::TLocateOptions options,
                 int32_t& row);

  rtl::TStringList sql_;
  std::string statement_text_;
  bool statement_text_valid_ = false;
  rtl::TStringList sql_script_;
  db::TParams params_;
  bool param_check_ = true;
  std::string about_ = "TZorvanQuery 6.0";
  TExFunctions ex_functions_;
  bool auto_disable_controls_ = true;
  bool use_display_label_ = false;
  bool in_mem_result_set_ = true;
  bool read_rows_in_place_ = false;
  std::string date_format_ = "m/d/yyyy";
  int32_t max_records_ = 0;
  bool show_wait_cursor_ = true;
  TOptimizeMethod join_optimize_method_ = omSetFilter;
  TOptimizeMethod where_optimize_method_ = omSetFilter;
  TxDataSets datasets_{this};
  bool all_sequenced_ = false;
  int32_t map_file_size_ = 2000000;
  int32_t threads_ = 0;
  std::unique_ptr<rtl::ThreadTeam> team_;
  std::unique_ptr<TNimbraDataLink> data_link_;

  std::unique_ptr<TResultSet> result_set_;
  int32_t record_count_ = 0;
  int32_t record_size_ = 0;
  int32_t buffer_size_ = 0;
  int32_t bookmark_offset_ = 0;
  int32_t current_index_ = -1;
  int32_t calc_offset_ = 0;
  bool cursor_open_ = false;
  bool read_only_ = false;
  db::TRecordBuffer filter_buffer_ = nullptr;
  std::unique_ptr<TFilterExpr> filter_expression_;
  std::vector<std::unique_ptr<TExprField>> filter_fields_;
  std::vector<db::TDataSet*> null_datasets_;
  bool result_set_ready_ = false;
  int32_t rows_affected_ = 0;
  bool changes_tables_ = false;
  std::string plan_text_;
  bool keeps_plan_text_ = true;
  bool keeps_fields_ = false;
  std::vector<std::unique_ptr<db::TField>> kept_fields_;
  // The statement being opened was written after EXPLAIN: it is planned,
  // not scanned, and its result is its plan.
  bool explain_ = false;
  // Per result field: the dataset field's type (its native form in a buffer).
  std::vector<db::TFieldType> field_types_;
  // How one result column goes into a record buffer: its slot's bytes as
  // they are (a text, a real number the buffer keeps as one) or converted.
  struct TColumnCopy {
    enum TKind : uint8_t { kText, kReal, kConverted };
    int32_t slot = 0;       // where its slot starts in a row
    int32_t offset = 0;     // where its value goes in the buffer
    size_t text_width = 0;  // a text's bytes in the slot
    size_t text_limit = 0;  // a text's most bytes in the buffer
    TKind kind = kConverted;
    db::TFieldType type = db::ftUnknown;  // the dataset field's
  };
  // The columns' copies, made for each batch of rows (kept for their room).
  std::vector<TColumnCopy> column_copies_;
  // Writes the value of a converted column of the result's current row.
  void WriteConvertedValue(const TzvField& rf, db::TFieldType type, char* p) const;
  TUserFunctions user_functions_;
};

// The same class with everything published.
class TNimbra : public TCustomNimbra {
 public:
  explicit TNimbra(db::TComponent* owner = nullptr) : TCustomNimbra(owner) {}
  ~TNimbra() override;
};

}  // namespace sqlengine
