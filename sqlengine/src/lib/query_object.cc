#include "lib/query_object.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "exec/result_set.h"
#include "lib/directives.h"
#include "lib/engine_api.h"
#include "lib/query_registry.h"
#include "lib/session_pool.h"
#include "messages.h"
#include "rtl/strings.h"
#include "sql_text.h"
#include "tableaccess/sql_param_stream.h"
#include "tableaccess/sql_table_descriptor.h"
#include "tableaccess/table_files.h"
#include "tableaccess/trv60_binding.h"

namespace sqlengine {
namespace fs = std::filesystem;
namespace {

constexpr const char kPrepareContext[] = "ZorvanSQL.sql_prepare : ";

std::string FolderOf(const std::string& path) {
  std::string folder = fs::path(path).parent_path().string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// A regular file (after symbolic links) stands at `path`: one look, without
// making a path object of the text (every statement looks for its tables).
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name after the last '/' has an extension as std::filesystem reads one:
// a '.' that is not the name's first character ("." and ".." have none).
bool HasExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name != "..";
}

// The existing spelling of a table file, ".dbf" added to a name without
// extension (the file as written when it exists without one).
std::string ExistingFile(const std::string& path, bool& exists) {
  // One look at each spelling tried: a regular file ends the search.
  std::error_code ec;
  exists = true;
  if (IsRegularFile(path)) return path;
  std::string found = path;
  if (!HasExtension(path)) {
    // CREATE TABLE writes ".DBF": that spelling is tried before the folder
    // is listed for another one (a listing per table and statement).
    found = path + ".dbf";
    if (IsRegularFile(found)) return found;
    if (IsRegularFile(path + ".DBF")) return path + ".DBF";
  }
  found = tableaccess::FindFileNoCase(FolderOf(found), fs::path(found).filename().string());
  exists = fs::is_regular_file(found, ec);
  return found;
}

}  // namespace

TSQLObj::TSQLObj(ZSQL_OWNER* owner) : TNimbra(nullptr), owner_(owner) {
  SetJoinOptimizeMethod(omSetRange);
  SetWhereOptimizeMethod(omSetFilter);
}

TSQLObj::~TSQLObj() {
  bool pooled = false;
  {
    TQuerySession::TScope scope(*session_);
    try {
      Destroy();
    } catch (...) {
      // Closing must not fail the freeing of the query.
    }
    DataSets().Clear();
    FreeTableComponents();
    pooled = !pool_key_.empty() && session_->KeptTableCount() > 0;
  }
  // The session, current on no thread now, goes to the pool with the tables
  // it keeps, for the next query over the folder.
  if (pooled) PoolSession(pool_key_, std::move(session_));
}

void TSQLObj::FreeTableComponents() {
  for (auto& table : table_components_) {
    try {
      if (table->WorkArea() > 0) table->Close();
    } catch (...) {
      // Freeing the tables goes on for the rest; the engine's error callback has reported this one.
    }
  }
  table_components_.clear();
  spare_tables_.clear();
}

void TSQLObj::StreamToParams(const std::string& stream) {
  for (const tableaccess::TSqlStreamParam& entry : tableaccess::ReadParamStream(stream)) {
    if (entry.Size == 0) continue;
    db::TParam* param = Params().FindParam(entry.Name);
    if (param == nullptr) param = &Params().CreateParam(entry.DataType, entry.Name, entry.ParamType);
    if (param->ParamType() == db::ptInput || param->ParamType() == db::ptInputOutput) {
      param->SetDataType(entry.DataType);
      param->SetValue(entry.Value);
    }
  }
}

std::string TSQLObj::PoolKey(const TPrepareArguments& a) const {
  // NUL separates the parts: no folder, password or format holds one.
  std::string key = a.DataFolder;
  for (int32_t value : {int32_t(a.TableType), int32_t(a.OEMTranslate), int32_t(a.Deleted), int32_t(a.Century),
                        a.MemoBlockSize, int32_t(a.ReadOnly), int32_t(a.CommitLevel), int32_t(server_session_.has_value())}) {
    key += '\0' + std::to_string(value);
  }
  return key + '\0' + a.DateFormat + '\0' + a.Password;
}

int32_t TSQLObj::Prepare(const TPrepareArguments& a, std::string& text) {
  pool_key_ = PoolKey(a);
  if (std::unique_ptr<TQuerySession> pooled = TakePooledSession(pool_key_)) {
    session_ = std::move(pooled);
    session_->ClearErrors();
  }
  TQuerySession::TScope scope(*session_);
  SetShowWaitCursor(false);
  SetParamCheck(false);
  // No export reads a statement's plan text (EXPLAIN answers with it as rows).
  SetKeepsPlanText(false);
  // Nothing of the library changes a result field's properties: a statement
  // whose result has the fields of the last one takes them again.
  SetKeepsFields(true);
  Params().Clear();
  defaults_.DefaultTableType = a.TableType;
  defaults_.DefaultPassword = a.Password;
  defaults_.DefaultOEMTranslate = a.OEMTranslate;
  defaults_.ReadOnly = a.ReadOnly;
  defaults_.DefaultCommitLevel = a.CommitLevel;
  folders_.SetDataFolder(a.DataFolder);
  SetReadOnly(a.ReadOnly);
  error_.Clear();

  ExFunctions().Add("DTOC", ttString, 10);
  ExFunctions().Add("CTOD", ttFloat);
  ExFunctions().Add("STOD", ttFloat);

  StreamToParams(a.ParamStream);

  FreeTableComponents();
  ApplySessionSettings(a);

  size_t pos = 0;
  for (int32_t i = 0; i < a.TableCount; ++i) {
    tableaccess::TSqlTableDescriptor d;
    std::string error;
    if (!tableaccess::ReadTableDescriptor(a.Tables, pos, d, error)) {
      std::string name = pos < a.Tables.size() ? rtl::Trim(std::string_view(a.Tables).substr(pos, 64)) : "";
      text = std::string(kPrepareContext) + "Error opening table: " + name + " " + error;
      return ZSQL_ERR_TABLE_SETUP;
    }
    std::string path;
    if (!folders_.Resolve(d.TableName, path, error)) {
      text = std::string(kPrepareContext) + "Error opening table: " + d.TableName + " " + error;
      return ZSQL_ERR_TABLE_SETUP;
    }
    bool exists = false;
    std::string file = ExistingFile(path, exists);
    if (!exists || HiddenByLink(file)) {
      text = std::string(kPrepareContext) + "No such TableName: " + folders_.DataFolder() + d.TableName;
      return ZSQL_ERR_NO_TABLE;
    }
    tableaccess::TStatementDbf* table = nullptr;
    try {
      TableDeclaration declaration;
      declaration.TableName = d.TableName;
      declaration.Alias = d.Alias;
      declaration.TableType = d.TableType;
      declaration.Password = d.Password;
      declaration.OEMTranslate = d.OEMTranslate ? 1 : 0;
      declaration.ExtraIndexes = d.ExtraIndexes;
      declaration.CommitLevel = d.CommitLevel == 0 ? "CLFULL" : d.CommitLevel == 2 ? "CLNONE" : "CLNORMAL";
      table = MakeTable(file, &declaration);
    } catch (const std::exception& e) {
      text = std::string(kPrepareContext) + "Error opening table: " + d.TableName + " " + e.what();
      return ZSQL_ERR_TABLE_SETUP;
    }
    try {
      DataSets().Add(table, d.Alias.empty() ? fs::path(d.TableName).stem().string() : d.Alias, false);
      ++prepared_datasets_;
    } catch (const std::exception& e) {
      text = std::string(kPrepareContext) + "Error Activating table: " + d.TableName + " : " + table->LastError() +
             (table->LastError().empty() ? "" : " ") + e.what();
      return ZSQL_ERR_UNKNOWN_ID;
    }
  }

  SetDateFormat(a.DateFormat.empty() ? std::string("m/d/yyyy") : a.DateFormat);
  date_settings_ = rtl::FormatSettings();
  date_settings_.ShortDateFormat = DateFormat();
  WireHandlers();
  if (a.Progress != nullptr) {
    ZSQL_PROGRESS_FUNC progress = a.Progress;
    void* data = a.ProgressData;
    OnProgress = [progress, data](TCustomNimbra&, TxProgressStatus status, int min, int max, int position) {
      progress(data, status, min, max, position);
    };
  }
  return ZSQL_OK;
}

void TSQLObj::ApplySessionSettings(const TPrepareArguments& a) {
  // The session is the query's own: what is set here holds for every table
  // the query opens and for nothing outside it.
  tableaccess::TLocalEngineBackend& engine = session_->Engine().Engine();
  engine.SetEpoch(1980);
  engine.SetDeleted(a.Deleted ? -1 : 0);
  engine.SetCentury(a.Century ? -1 : 0);
  engine.SetMemoBlockSize(static_cast<int16_t>(a.MemoBlockSize));
  engine.SetDateFormat(99);  // the system's date picture
  engine.SetSoftSeek(0);
  engine.SetExact(0);
  engine.SysProp(tableaccess::kSysPropOptimisticSet, 0);
}

void TSQLObj::WireHandlers() {
  OnIndexNeededFor = [this](TCustomNimbra&, db::TDataSet* dataset, const std::string& fields, bool activate, bool,
                            bool& accept) { DoIndexNeededFor(dataset, fields, activate, accept); };
  OnSetRange = [this](TCustomNimbra&, TRelationalOperator op, db::TDataSet* dataset, const std::string& fields,
                      const std::string& start, const std::string& end, bool joining) {
    DoSetRange(op, dataset, fields, start, end, joining);
  };
  OnCancelRange = [this](TCustomNimbra&, db::TDataSet* dataset, bool joining) { DoCancelRange(dataset, joining); };
  OnSetFilter = [this](TCustomNimbra&, db::TDataSet* dataset, const std::string& filter, bool, bool& handled) {
    DoSetFilter(dataset, filter, handled);
  };
  OnCancelFilter = [this](TCustomNimbra&, db::TDataSet* dataset, bool) { DoCancelFilter(dataset); };
  OnSyntaxError = [this](TCustomNimbra&, const std::string& message, const std::string& offending, int line,
                         int column, int) { DoSyntaxError(message, offending, line, column); };
  OnCreateTable = [this](TCustomNimbra&, TCreateTableItem& item) {
    ReleaseKeptTables();
    Maintenance().CreateTable(item);
  };
  OnAlterTable = [this](TCustomNimbra&, TCreateTableItem& item) {
    ReleaseKeptTables();
    Maintenance().AlterTable(item);
  };
  OnCreateIndex = [this](TCustomNimbra&, bool unique, bool descending, const std::string& table,
                         const std::string& index, const rtl::TStringList& columns) {
    std::vector<std::string> list;
    for (int i = 0; i < columns.Count(); ++i) list.push_back(columns[i]);
    ReleaseKeptTables();
    Maintenance().CreateIndex(unique, descending, table, index, list);
  };
  OnDropTable = [this](TCustomNimbra&, const std::string& table) {
    ReleaseKeptTables();
    Maintenance().DropTable(table);
  };
  OnDropIndex = [this](TCustomNimbra&, const std::string& table, const std::string& index) {
    ReleaseKeptTables();
    Maintenance().DropIndex(table, index);
  };
  OnFunctionCheck = [this](TCustomNimbra&, const std::string& identifier, TParameterList* params, bool& accept) {
    DoFunctionCheck(identifier, params, accept);
  };
  OnFunctionSolve = [this](TCustomNimbra&, const std::string& identifier, TParameterList* params,
                           TExprVariant& value) { DoFunctionSolve(identifier, params, value); };
  OnResolveDataset = [this](TCustomNimbra&, const std::string& file, std::string& name, db::TDataSet*& dataset) {
    DoResolveDataset(file, name, dataset);
  };
  OnBeforeQuery = [this](TSqlAnalizer&) { DoBeforeQuery(); };
}

std::unique_ptr<tableaccess::TStatementDbf> TSQLObj::NewTable(const std::string& path) {
  // A spare was reusable when it was kept, and nothing has touched it since.
  auto spare = std::find_if(spare_tables_.begin(), spare_tables_.end(),
                            [&](const auto& t) { return t->FileName() == path; });
  if (spare != spare_tables_.end()) {
    std::unique_ptr<tableaccess::TStatementDbf> table = std::move(*spare);
    spare_tables_.erase(spare);
    return table;
  }
  auto table = std::make_unique<tableaccess::TStatementDbf>();
  table->SetEngineSession(&session_->Engine());
  table->SetKeepsFields(true);
  table->DisableControls();
  return table;
}

void TSQLObj::KeepSpareTable(std::unique_ptr<tableaccess::TStatementDbf> table, bool narrowed) {
  // A few files' worth: a statement over many tables keeps the last ones.
  constexpr size_t kMaxSpareTables = 8;
  if (narrowed || ChangesTables() || !table->Reusable()) return;
  std::erase_if(spare_tables_, [&](const auto& spare) { return spare->FileName() == table->FileName(); });
  if (spare_tables_.size() >= kMaxSpareTables) spare_tables_.erase(spare_tables_.begin());
  spare_tables_.push_back(std::move(table));
}

tableaccess::TStatementDbf* TSQLObj::MakeTable(const std::string& path, const TableDeclaration* declaration) {
  std::unique_ptr<tableaccess::TStatementDbf> table = NewTable(path);
  table->SetAreaKeeper(session_.get());
  table->SetFileName(path);
  table->SetReadOnly(defaults_.ReadOnly);
  int type = defaults_.DefaultTableType;
  std::string password = defaults_.DefaultPassword;
  bool oem = defaults_.DefaultOEMTranslate;
  int commit = defaults_.DefaultCommitLevel;
  std::vector<std::string> indexes;
  if (declaration != nullptr) {
    type = declaration->TableType;
    if (!rtl::Trim(declaration->Password).empty()) password = rtl::Trim(declaration->Password);
    if (declaration->OEMTranslate == 0 || declaration->OEMTranslate == 1) oem = declaration->OEMTranslate == 1;
    if (!declaration->CommitLevel.empty()) commit = CommitLevelOf(declaration->CommitLevel);
    for (const std::string& index : declaration->ExtraIndexes) {
      // Extra indexes are found beside the table; a name may not leave its folder.
      if (HasParentReference(index) || IsAbsoluteTableName(index)) continue;
      indexes.push_back(FolderOf(path) + SlashSeparated(index));
    }
  }
  table->SetExtraIndexes(indexes);
  table->SetTableType(static_cast<tableaccess::TZorvanTableType>(type < 0 || type > 4 ? 0 : type));
  table->SetPassword(password);
  table->SetOEMTranslate(oem);
  table->SetCommitLevel(static_cast<tableaccess::TZorvanCommitLevel>(commit < 0 || commit > 2 ? 1 : commit));
  table_components_.push_back(std::move(table));
  return table_components_.back().get();
}

bool TSQLObj::NeedsTables(const TTableList& tables) const {
  if (DataSets().Count() == 0) return true;
  for (int i = 0; i < tables.Count(); ++i) {
    if (DataSets().IndexOfAlias(rtl::Trim(tables.Items(i).TableName)) < 0) return true;
  }
  return false;
}

std::string TSQLObj::UniqueDataSetName(const std::string& name) const {
  for (int n = 1;; ++n) {
    std::string candidate = name + "_" + std::to_string(n);
    if (DataSets().IndexOfAlias(candidate) < 0) return candidate;
  }
}

bool TSQLObj::BindReference(std::string& name, bool unique_name, const std::vector<TableDeclaration>& declarations) {
  std::string trimmed = rtl::Trim(name);
  int index = FindTableDeclaration(declarations, trimmed);
  const TableDeclaration* declaration = index >= 0 ? &declarations[static_cast<size_t>(index)] : nullptr;
  std::string file;
  if (declaration != nullptr) {
    // A directive's file name keeps to the data folder as a quoted name does.
    file = rtl::Trim(declaration->TableName);
  } else {
    file = trimmed;
  }
  std::string path, error;
  if (!folders_.Resolve(file, path, error)) {
    error_.Fail(error);
    return false;
  }
  bool exists = false;
  std::string found = ExistingFile(path, exists);
  if (!exists) {
    error_.Fail("No such TableName: " + folders_.DataFolder() +
                (fs::path(file).extension().empty() ? file + ".dbf" : file));
    return false;
  }
  // A statement that changes tables writes none outside the data folder;
  // a server session's statement reads none there either.
  if (ChangesTables() && folders_.LeavesByLink(found, error)) {
    error_.Fail(error);
    return false;
  }
  if (HiddenByLink(found)) {
    error_.Fail("No such TableName: " + folders_.DataFolder() +
                (fs::path(file).extension().empty() ? file + ".dbf" : file));
    return false;
  }
  tableaccess::TStatementDbf* table = MakeTable(found, declaration);
  if (unique_name) trimmed = UniqueDataSetName(trimmed);
  DataSets().Add(table, trimmed, false);
  name = trimmed;
  return true;
}

bool TSQLObj::HiddenByLink(const std::string& path) {
  if (!server_session_) return false;
  std::string cause;
  if (!folders_.LeavesByLink(path, cause)) return false;
  if (server_session_->Note != nullptr) server_session_->Note(server_session_->NoteData, cause.c_str());
  return true;
}

void TSQLObj::OpenStatementTables(TTableList& tables) {
  error_.Clear();
  if (!NeedsTables(tables)) return;
  std::vector<TableDeclaration> declarations = ParseTableDirectives(StatementText());
  for (int i = 0; i < tables.Count(); ++i) {
    TTableItem& item = tables.Items(i);
    if (item.IsQuoted) continue;
    std::string name = rtl::Trim(item.TableName);
    // The same table under another alias is a second cursor on the file.
    bool second = false;
    for (int j = 0; j < i; ++j) {
      const TTableItem& earlier = tables.Items(j);
      if (!earlier.IsQuoted && rtl::SameText(rtl::Trim(earlier.TableName), name) &&
          !rtl::SameText(earlier.Alias, item.Alias)) {
        second = true;
      }
    }
    if (!second && DataSets().IndexOfAlias(name) >= 0) continue;
    if (second) {
      // A table the caller declared keeps its settings in its second cursor.
      int prepared = DataSets().IndexOfAlias(name);
      if (prepared >= 0 && prepared < prepared_datasets_) {
        auto* source = dynamic_cast<tableaccess::TStatementDbf*>(DataSets().Items(prepared).DataSet());
        if (source != nullptr) {
          TableDeclaration copy;
          copy.TableName = source->FileName();
          copy.TableType = source->TableType();
          copy.Password = source->Password();
          copy.OEMTranslate = source->OEMTranslate() ? 1 : 0;
          copy.CommitLevel = source->CommitLevel() == tableaccess::clFull ? "CLFULL"
                             : source->CommitLevel() == tableaccess::clNone ? "CLNONE" : "CLNORMAL";
          tableaccess::TStatementDbf* table = MakeTable(copy.TableName, &copy);
          table->SetExtraIndexes(source->ExtraIndexes());
          std::string unique = UniqueDataSetName(name);
          DataSets().Add(table, unique, false);
          item.TableName = unique;
          continue;
        }
      }
    }
    if (!BindReference(item.TableName, second, declarations)) return;
  }
}

void TSQLObj::OpenInsertTables(TInsertList& targets) {
  std::vector<TableDeclaration> declarations = ParseTableDirectives(StatementText());
  for (int i = 0; i < targets.Count(); ++i) {
    TInsertItem& item = targets.Items(i);
    if (item.IsQuoted) continue;
    if (DataSets().IndexOfAlias(rtl::Trim(item.TableName)) >= 0) continue;
    if (!BindReference(item.TableName, false, declarations)) return;
  }
}

void TSQLObj::CloseStatementTables() {
  // Tables a statement changed close as ever (the close writes everything
  // through), and so do those that still stand at a narrowing of the bridge;
  // the others stay open in the session for the next statement.
  auto narrowed = [&](const tableaccess::TStatementDbf* table) {
    return std::any_of(narrowings_.begin(), narrowings_.end(), [&](const auto& n) {
      return n.first == table && (n.second.scope || n.second.query);
    });
  };
  for (auto& table : table_components_) {
    if (ChangesTables() || narrowed(table.get())) table->SetAreaKeeper(nullptr);
  }
  for (int i = DataSets().Count() - 1; i >= 0; --i) {
    db::TDataSet* dataset = DataSets().Items(i).DataSet();
    if (dataset != nullptr) dataset->Close();
  }
  for (auto& table : table_components_) table->SetAreaKeeper(session_.get());
  // The tables the caller declared stay listed for the next statement of the
  // query; the ones a statement bound by name go with it.
  std::vector<db::TDataSet*> kept;
  for (int i = DataSets().Count() - 1; i >= prepared_datasets_; --i) DataSets().Delete(i);
  for (int i = 0; i < DataSets().Count(); ++i) kept.push_back(DataSets().Items(i).DataSet());
  // The others are kept for the next statement that names their file.
  auto listed = std::partition(table_components_.begin(), table_components_.end(), [&](const auto& t) {
    return std::find(kept.begin(), kept.end(), t.get()) != kept.end();
  });
  for (auto it = listed; it != table_components_.end(); ++it) {
    const bool was_narrowed = narrowed(it->get());
    KeepSpareTable(std::move(*it), was_narrowed);
  }
  table_components_.erase(listed, table_components_.end());
  index_cache_ = {};
  narrowings_.clear();
  scope_active_ = false;
}

void TSQLObj::PackTables(TTableList& tables) {
  ReleaseKeptTables();
  Maintenance().PackTables(tables);
}
void TSQLObj::ZapTables(TTableList& tables) {
  ReleaseKeptTables();
  Maintenance().ZapTables(tables);
}
void TSQLObj::ReindexTables(TTableList& tables) {
  ReleaseKeptTables();
  Maintenance().ReindexTables(tables);
}

void TSQLObj::ReleaseKeptTables() {
  DropSpareTables();
  ReleaseKeptTablesOfAllQueries();
  ReleasePooledTables();
  // Closing other sessions' tables made them current: this call goes on in
  // the query's own.
  if (tableaccess::EnsureEngineLoaded() && tableaccess::TRV().tq_SessionSelect != nullptr) {
    tableaccess::TRV().tq_SessionSelect(session_->Engine().Handle());
  }
}

void TSQLObj::DoBeforeQuery() {
  OptimizeDirectives directives = ReadOptimizeDirectives(StatementText());
  if (directives.JoinOff) SetJoinOptimizeMethod(omNone);
  if (directives.WhereOff) SetWhereOptimizeMethod(omNone);
}

void TSQLObj::DoSyntaxError(const std::string& message, const std::string& offending, int line, int column) {
  error_.ErrText = message + " [" + offending + "] - Line: " + std::to_string(line) + "  Col: " + std::to_string(column);
  error_.ErrCode = 1;
}

TCallFormats::TCallFormats() {
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  short_date_format_ = fs.ShortDateFormat;
  two_digit_year_window_ = fs.TwoDigitYearCenturyWindow;
  decimal_separator_ = fs.DecimalSeparator;
  thousand_separator_ = fs.ThousandSeparator;
}

TCallFormats::~TCallFormats() {
  rtl::TFormatSettings& fs = rtl::FormatSettings();
  fs.ShortDateFormat.swap(short_date_format_);
  fs.TwoDigitYearCenturyWindow = two_digit_year_window_;
  fs.DecimalSeparator = decimal_separator_;
  fs.ThousandSeparator = thousand_separator_;
}

TCallScope::TCallScope(TSQLObj& query) : session_(query.Session()) {
  rtl::FormatSettings().ShortDateFormat = query.DateSettings().ShortDateFormat;
}

// ---- the open result ----

int32_t TSQLObj::ColumnCount() { return ResultSet() == nullptr ? 0 : ResultSet()->Fields().Count(); }

TResultColumn TSQLObj::Column(int32_t index) {
  TResultColumn column;
  const db::TFieldDef& def = FieldDefs()[index];
  column.Name = def.Name();
  column.Required = def.Required();
  db::TField* field = Fields()[index];
  column.StreamType = tableaccess::SqlStreamTypeOf(field->DataType());
  column.DataSize = field->DataSize();
  column.Offset = ResultSet()->Fields().Items(index)->BufferOffset();
  return column;
}

int32_t TSQLObj::RowCount() { return ResultSet() == nullptr ? 0 : ResultRecordCount(); }

int32_t TSQLObj::RecordSize() { return TCustomNimbra::RecordSize(); }

int32_t TSQLObj::FillRow(int32_t row, char* buffer) {
  // Rows handed out in bulk are made straight from the result's rows; the
  // dataset moves to a row only where a filter or calculated field decides
  // on it (a move makes the row again, with its neighbours).
  row_buffer_.resize(static_cast<size_t>(std::max(GetRecordSize(), RecordSize())));
  if (RowRecordBuffer(row, row_buffer_.data())) {
    std::memcpy(buffer, row_buffer_.data(), static_cast<size_t>(RecordSize()));
  } else {
    SetRecNo(row);
    db::TRecordBuffer active = ActiveBuffer();
    if (active != nullptr) std::memcpy(buffer, active, static_cast<size_t>(RecordSize()));
  }
  TResultSet* result = ResultSet();
  result->SetRecNo(row);
  if (!result->KeepsRecordNumbers()) return -1;
  return result->GetSourceRecNo();
}

void TSQLObj::FillRows(int32_t row, int32_t count, char* buffers, size_t stride, int32_t* record_numbers,
                       char* null_bitmaps) {
  if (!RowsMadeWithoutMoving()) return TResultSource::FillRows(row, count, buffers, stride, record_numbers, null_bitmaps);
  ResultRowValues(row, count, buffers, stride, record_numbers, null_bitmaps);
}

bool TSQLObj::ColumnIsNull(int32_t index) {
  TResultSet* result = ResultSet();
  if (result == nullptr || index < 0 || index >= result->Fields().Count()) return false;
  return result->Fields().Items(index)->IsNull();
}

std::string TSQLObj::BlobValue(int32_t row, int32_t index) {
  if (index < 0 || index >= Fields().Count()) throw ENimbraError(kMsgFieldIndex, {});
  db::TField* field = Fields()[index];
  if (!field->IsBlob()) throw ENimbraError(kMsgFieldIndex, {});
  SetRecNo(row);
  std::unique_ptr<db::TBlobStream> stream = CreateBlobStream(field, db::bmRead);
  stream->SetPosition(0);
  return stream->ReadRest();
}

}  // namespace sqlengine
