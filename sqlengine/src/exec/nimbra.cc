/*
 * Runs the SQL text of a query component through the engine's parser and RunStatement, and shows
 * the resulting TResultSet as a browsable dataset. Open parses and runs a SELECT or MERGE, or
 * shows an EXPLAIN plan, then lays out fixed-size record buffers from the result's fields; ExecSQL
 * runs the other statements or hands DDL to event handlers. Each record buffer holds one result
 * row's field values, then a 4-byte zero-based row number and a bookmark flag byte, then the
 * calculated fields; reading or writing a data field moves the result set's current row to that
 * buffer's row. TxDataSets keeps aliased datasets, some of them owned and freed when the query
 * opens again or closes, and a master data link reopens the query when the master record changes.
 * Filtering, record numbers and Locate walk the result's rows one at a time.
 */
#include "exec/nimbra.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dataset/text_convert.h"
#include "exec/result_set.h"
#include "exec/run_statement.h"
#include "messages.h"
#include "rtl/float_text.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"
#include "sql_parser.h"
#include "sql_statement_cache.h"
#include "tableaccess/statement_table.h"

namespace sqlengine {

// ---------------------------------------------------------------------------
// The master data link: the query follows its master's record.

class TNimbraDataLink final : public db::TDataLink {
 public:
  // Holds the query it reopens; the link does not own it.
  explicit TNimbraDataLink(TCustomNimbra* query) : query_(query) {}

 protected:
  void ActiveChanged() override { Changed(); }
  // A null field stands for the whole record; a change of a single field does not reopen the
  // query.
  void RecordChanged(db::TField* field) override {
    if (field == nullptr) Changed();
  }

 private:
  void Changed() {
    // A closed query has nothing to refresh; its next Open reads the master's values through
    // SetParamsFromDataSource anyway.
    if (!query_->Active()) return;
    db::TDataSet* master = DataSet();
    // While the master is in key-setting state its buffer holds a search key, so the query is left
    // alone.
    if (master != nullptr && master->State() == db::dsSetKey) return;
    query_->MasterChanged();
  }
  TCustomNimbra* query_;
};

// ---------------------------------------------------------------------------
// TxDataSetItem / TxDataSets

TxDataSetItem::~TxDataSetItem() {
  db::TDataSet* dataset = dataset_;
  dataset_ = nullptr;
  // Only an owned dataset is freed; a borrowed one is left to its owner.
  if (dataset != nullptr && owned_) {
    // The removal notice finds no item holding it any more.
    delete dataset;
  }
}

void TxDataSetItem::SetDataSet(db::TDataSet* dataset) {
  TCustomNimbra* query = owner_ != nullptr ? owner_->Query() : nullptr;
  // A query cannot list itself as one of its own datasets; the check runs before anything changes.
  if (dataset != nullptr && dataset == query) throw ENimbraError(kMsgCircularReference, {});
  dataset_ = dataset;
  if (dataset != nullptr) {
    // Registers the query so that its Notification hears when this dataset is destroyed and drops
    // the item.
    if (query != nullptr) query->FreeNotification(dataset);
    // An item without an alias takes the dataset's component name, which goes through SetAlias's
    // uniqueness check.
    if (alias_.empty()) SetAlias(dataset->Name());
  }
}

void TxDataSetItem::SetAlias(const std::string& alias) {
  // Aliases compare case-insensitively (SameText) against the owner's other items; for example,
  // with "Orders" present, giving "ORDERS" to another item throws kMsgAliasExists. An empty alias,
  // or an item without an owner, skips the check.
  if (owner_ != nullptr && !alias.empty()) {
    for (int i = 0; i < owner_->Count(); ++i) {
      const TxDataSetItem& other = owner_->Items(i);
      if (&other != this && rtl::SameText(other.Alias(), alias)) throw ENimbraError(kMsgAliasExists, {});
    }
  }
  // Reached only when no clash was found, so a refused alias leaves the old one in place.
  alias_ = alias;
}

std::string TxDataSetItem::DisplayName() const {
  if (dataset_ == nullptr) return "(not defined)";
  return alias_ + " (" + dataset_->Name() + ")";
}

void TxDataSetItem::Assign(const TxDataSetItem& other) {
  // The dataset goes first, so any alias SetDataSet took from the dataset's name is then
  // overwritten by the other item's alias, even an empty one.
  SetDataSet(other.DataSet());
  SetAlias(other.Alias());
}

TxDataSets::~TxDataSets() { Clear(); }

TxDataSetItem& TxDataSets::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<size_t>(index)];
}

TxDataSetItem& TxDataSets::Add() {
  // The new item starts with neither dataset nor alias and does not own anything.
  items_.push_back(std::make_unique<TxDataSetItem>(this));
  return *items_.back();
}

TxDataSetItem& TxDataSets::Add(db::TDataSet* dataset, const std::string& alias, bool owned) {
  auto item = std::make_unique<TxDataSetItem>(this);
  try {
    // The alias is checked before the dataset, so a clashing alias is refused before
    // FreeNotification registers the dataset.
    item->SetAlias(alias);
    item->SetDataSet(dataset);
  } catch (...) {
    if (owned) item->SetOwned(true);  // the dataset goes with the refused item
    throw;
  }
  // Ownership is given only after both checks passed; from here the item frees the dataset when it
  // is deleted.
  item->SetOwned(owned);
  items_.push_back(std::move(item));
  return *items_.back();
}

void TxDataSets::Delete(int index) {
  // Called only for its bounds check, which throws EListError for a bad index.
  Items(index);
  // The item is moved out before the erase and destroyed when this method returns, so a
  // notification raised by freeing its dataset meets a list that no longer holds it.
  std::unique_ptr<TxDataSetItem> item = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
}

// Deleting from the end means each erase shifts no other item.
void TxDataSets::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

// Case-insensitive; the first matching item wins, and -1 means no alias matched.
int TxDataSets::IndexOfAlias(const std::string& alias) const {
  for (int i = 0; i < Count(); ++i) {
    if (rtl::SameText(items_[static_cast<size_t>(i)]->Alias(), alias)) return i;
  }
  return -1;
}

// Null both for an unknown alias and for an item that has no dataset.
db::TDataSet* TxDataSets::FindDataSet(const std::string& alias) const {
  int i = IndexOfAlias(alias);
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)]->DataSet();
}

// ---------------------------------------------------------------------------
// TExFunctions

TExFunctionItem& TExFunctions::Items(int index) {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)];
}

const TExFunctionItem& TExFunctions::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)];
}

TExFunctionItem& TExFunctions::Add(const std::string& name, TExprType result_type, int max_width) {
  // The item starts as a text function of width 0, so the setters below apply their rules from a
  // known state: Add("UP", ttString, 0) ends with MaxWidth 1, and Add("N", ttInteger, 40) ends
  // with MaxWidth 0.
  items_.push_back(TExFunctionItem{name, ttString, 0});
  SetResultType(Count() - 1, result_type);
  SetMaxWidth(Count() - 1, max_width);
  return items_.back();
}

void TExFunctions::SetResultType(int index, TExprType type) {
  TExFunctionItem& item = Items(index);
  // Turning a non-text function into a text one gives it a default width of 10; a text function
  // that stays text keeps its width.
  if (item.ResultType != ttString && type == ttString) item.MaxWidth = 10;
  if (type != ttString) item.MaxWidth = 0;
  item.ResultType = type;
}

void TExFunctions::SetMaxWidth(int index, int width) {
  TExFunctionItem& item = Items(index);
  // A width matters only for text results, where it is at least 1 (a width of -5 becomes 1); other
  // result types always hold 0.
  item.MaxWidth = item.ResultType == ttString ? std::max(width, 1) : 0;
}

// ---------------------------------------------------------------------------
// TCustomNimbra: construction

TCustomNimbra::TCustomNimbra(db::TComponent* owner) : db::TDataSet(owner) {
  // The link reopens this query through MasterChanged whenever its master's record changes.
  data_link_ = std::make_unique<TNimbraDataLink>(this);
  // Every edit of the SQL lines goes through SqlChanged, which closes the query and rebuilds the
  // parameter list.
  sql_.OnChange = [this](rtl::TStringList&) { SqlChanged(); };
}

TCustomNimbra::~TCustomNimbra() {
  // Teardown order: Destroy first, then the master link, then the dataset items, which free their
  // owned datasets with them.
  Destroy();
  data_link_.reset();
  datasets_.Clear();
}

TNimbra::~TNimbra() = default;

void TCustomNimbra::SetThreads(int32_t value) {
  // Negative counts become 0, which makes Team() look at the environment.
  value = std::max(value, 0);
  if (value == threads_) return;
  threads_ = value;
  // Dropping the team makes the next Team() call build one with the new count.
  team_.reset();
}

rtl::ThreadTeam& TCustomNimbra::Team() {
  if (!team_) {
    // The team is built on first use, not when the count is set.
    int32_t threads = threads_;
    if (threads == 0) {
      // The environment may name a default for every query of the program.
      if (const char* text = std::getenv("TABULIX_SQL_THREADS")) threads = std::max(std::atoi(text), 0);
    }
    // When neither the setting nor the environment gives a count, 0 reaches ThreadTeam as it is;
    // text that atoi cannot read also gives 0.
    team_ = std::make_unique<rtl::ThreadTeam>(static_cast<unsigned>(threads));
  }
  return *team_;
}

void TCustomNimbra::FreeTemporaryDataSets() {
  // Each pass frees one owned dataset; the loop ends when no item owns one.
  for (;;) {
    int owned = -1;
    // The scan runs downward, so the last assignment leaves the lowest owned index.
    for (int i = datasets_.Count() - 1; i >= 0; --i) {
      if (datasets_.Items(i).Owned()) owned = i;
    }
    if (owned < 0) return;
    db::TDataSet* dataset = datasets_.Items(owned).DataSet();
    // Items that merely refer to the same dataset go first, without freeing it.
    for (int i = datasets_.Count() - 1; i >= 0; --i) {
      if (i != owned && datasets_.Items(i).DataSet() == dataset && dataset != nullptr) {
        datasets_.Items(i).SetOwned(false);
        datasets_.Delete(i);
        // Removing an item below the owned one shifts the owned one down: with the owned item at
        // 3, removing item 1 leaves it at 2.
        if (i < owned) --owned;
      }
    }
    // This item still owns the dataset, so destroying it frees the dataset.
    datasets_.Delete(owned);
  }
}

void TCustomNimbra::Notification(db::TComponent* component, db::TOperation operation) {
  db::TDataSet::Notification(component, operation);
  // Only removals matter here; other operations were passed to the base class above.
  if (operation != db::opRemove) return;
  for (int i = datasets_.Count() - 1; i >= 0; --i) {
    TxDataSetItem& item = datasets_.Items(i);
    if (item.DataSet() == component) {
      // Ownership and the pointer are dropped before the delete, so destroying the item does not
      // free the component that is already being removed.
      item.SetOwned(false);
      item.dataset_ = nullptr;
      datasets_.Delete(i);
    }
  }
}

void TCustomNimbra::SetResultSet(std::unique_ptr<TResultSet> result_set) {
  // A result set handed in here is shown by the next Open as it is, without parsing or running the
  // text; a null pointer clears the flag.
  result_set_ = std::move(result_set);
  result_set_ready_ = result_set_ != nullptr;
}

// ---------------------------------------------------------------------------
// Parameters and the master link

const std::string& TCustomNimbra::StatementText() {
  // The joined text is cached until SqlChanged, InternalOpen or ExecSQL marks it stale.
  if (!statement_text_valid_) {
    // Joined into the buffer of the last text: a statement run again and
    // again builds no new string.
    statement_text_.clear();
    for (int i = 0; i < sql_.Count(); ++i) {
      statement_text_ += sql_[i];
      // Every line, the last one included, ends with CR LF: the lines "SELECT *" and "FROM T" give
      // "SELECT *\r\nFROM T\r\n".
      statement_text_ += "\r\n";
    }
    statement_text_valid_ = true;
  }
  return statement_text_;
}

void TCustomNimbra::SqlChanged() {
  // The cached text goes stale and an open result is closed before the parameters are rebuilt.
  statement_text_valid_ = false;
  if (Active()) Close();
  // With param_check_ off, the parameter list is left as it is.
  if (!param_check_) return;
  std::string text = sql_.Text();
  db::TParams fresh;
  // Blank text leaves the new list empty.
  if (!rtl::Trim(text).empty()) {
    TSqlAnalizer analizer;
    try {
      // The engine's parser names the parameters; a name that occurs several times gets one entry,
      // in the parser's order.
      if (ParseSql(text, analizer)) {
        for (const TSqlParam& p : analizer.Params) {
          if (fresh.FindParam(p.Name) == nullptr) fresh.CreateParam(db::ftUnknown, p.Name, db::ptInput);
        }
      } else {
        // When the engine's parser refuses the text, or throws, the library's own scan of the text
        // (TParams::ParseSQL) builds the list instead.
        fresh.ParseSQL(text, true);
      }
    } catch (const std::exception&) {
      fresh.ParseSQL(text, true);
    }
  }
  // The old list's values are assigned into the new list through AssignValues before the new one
  // replaces it.
  fresh.AssignValues(params_);
  params_ = std::move(fresh);
}

void TCustomNimbra::SetDataSource(db::TDataSource* source) {
  // A source whose chain of links leads back to this query is refused before the link changes.
  if (source != nullptr && source->LeadsTo(this)) throw ENimbraError(kMsgCircularDataLink, {});
  data_link_->SetDataSource(source);
}

db::TDataSource* TCustomNimbra::GetDataSource() const { return data_link_->DataSource(); }

void TCustomNimbra::SetParamsFromDataSource() {
  // With no source, no dataset behind it, or an inactive master, the parameters are left alone.
  db::TDataSet* master = data_link_->DataSource() ? data_link_->DataSource()->DataSet() : nullptr;
  if (master == nullptr || !master->Active()) return;
  for (int i = 0; i < params_.Count(); ++i) {
    db::TParam& p = params_[i];
    // A parameter that is already bound keeps its value; only unbound ones are filled from the
    // master.
    if (p.Bound()) continue;
    // Parameters are matched to master fields by name; one without a matching field stays unbound.
    db::TField* f = master->FindField(p.Name());
    if (f == nullptr) continue;
    p.SetDataType(f->DataType());
    p.SetValue(f->AsVariant());
    p.SetBound(true);
  }
}

void TCustomNimbra::MasterChanged() {
  // TControlsDisabled keeps linked controls quiet between the Close and the Open for as long as it
  // lives.
  db::TControlsDisabled quiet(*this);
  Close();
  Open();
}

// Gives one entry per parameter, in list order; a null value gives an entry with only its name
// set.
std::vector<TSqlParamValue> TCustomNimbra::ParamValues() const {
  std::vector<TSqlParamValue> values;
  for (int i = 0; i < params_.Count(); ++i) {
    const db::TParam& p = params_[i];
    TSqlParamValue v;
    v.Name = p.Name();
    // An unbound parameter that is null is sent by name only.
    if (!p.Bound() && p.IsNull()) {
      values.push_back(std::move(v));
      continue;
    }
    const db::Variant& value = p.Value();
    if (value.IsNull()) {
      values.push_back(std::move(v));
      continue;
    }
    switch (p.DataType()) {
      case db::ftSmallint:
      case db::ftInteger:
      case db::ftWord:
      case db::ftAutoInc:
      case db::ftLargeint:
        v.DataType = TSqlParamType::Integer;
        // Every integer field type, Largeint included, is read through AsInteger.
        v.Value = value.AsInteger();
        break;
      case db::ftFloat:
      case db::ftCurrency:
        v.DataType = TSqlParamType::Float;
        v.Value = value.AsFloat();
        break;
      case db::ftBoolean:
        v.DataType = TSqlParamType::Boolean;
        v.Value = value.AsBoolean();
        break;
      case db::ftDate:
        v.DataType = TSqlParamType::Date;
        // A date drops its time fraction: 45000.75 becomes 45000.0.
        v.Value = std::floor(value.AsDateTime());
        break;
      case db::ftTime:
        v.DataType = TSqlParamType::Time;
        v.Value = value.AsDateTime();
        break;
      case db::ftDateTime:
        v.DataType = TSqlParamType::DateTime;
        v.Value = value.AsDateTime();
        break;
      case db::ftUnknown:
        // An untyped parameter is classed by the kind of its value; a date value becomes a
        // DateTime and keeps its time.
        switch (value.kind()) {
          case db::Variant::vkBoolean: v.DataType = TSqlParamType::Boolean; v.Value = value.AsBoolean(); break;
          case db::Variant::vkInteger: v.DataType = TSqlParamType::Integer; v.Value = value.AsInteger(); break;
          case db::Variant::vkFloat: v.DataType = TSqlParamType::Float; v.Value = value.AsFloat(); break;
          case db::Variant::vkDate: v.DataType = TSqlParamType::DateTime; v.Value = value.AsDateTime(); break;
          default: v.DataType = TSqlParamType::String; v.Value = value.AsString(); break;
        }
        break;
      default:
        // Every other field type is sent as text.
        v.DataType = TSqlParamType::String;
        v.Value = value.AsString();
        break;
    }
    values.push_back(std::move(v));
  }
  return values;
}

// ---------------------------------------------------------------------------
// Running statements

void TCustomNimbra::BuildUserFunctions() {
  // The function list is copied again for each statement run, so changes between runs take effect.
  user_functions_.ExFunctions = ex_functions_.List();
  // The handlers are reset first, so a handler removed since the last run is not called.
  user_functions_.OnFunctionCheck = nullptr;
  user_functions_.OnFunctionSolve = nullptr;
  if (OnFunctionCheck) {
    // The lambdas capture this and pass the query as sender to the component's own handlers.
    user_functions_.OnFunctionCheck = [this](const std::string& id, TParameterList* params, bool& accept) {
      OnFunctionCheck(*this, id, params, accept);
    };
  }
  if (OnFunctionSolve) {
    user_functions_.OnFunctionSolve = [this](const std::string& id, TParameterList* params, TExprVariant& value) {
      OnFunctionSolve(*this, id, params, value);
    };
  }
}

void TCustomNimbra::ParseStatement(TSqlAnalizer& analizer, bool explain) {
  SqlParseOptions options;
  // The options are built anew for each parse, from the date format and the parameters' current
  // values.
  options.DateFormat = date_format_;
  options.Params = ParamValues();
  ParseFailure failure;
  std::string_view text = rtl::TrimView(StatementText());
  std::string explained;
  explain_ = false;
  // "EXPLAIN" matches case-insensitively only when whitespace and more text follow it: "explain
  // select 1" qualifies, but "EXPLAINED x" and a bare "EXPLAIN" do not.
  if (explain && text.size() > 8 && rtl::SameText(text.substr(0, 7), "EXPLAIN") &&
      std::isspace(static_cast<unsigned char>(text[7]))) {
    // The word becomes blanks, so that a failure's column stays the text's.
    explained.assign(text);
    // Seven blanks replace the word, so "EXPLAIN SELECT 1" becomes "        SELECT 1", which has
    // the same length.
    explained.replace(0, 7, 7, ' ');
    text = explained;
    explain_ = true;
  }
  // On success the analizer holds the statement; on failure `failure` holds the message, token and
  // position.
  if (ParseSqlReused(text, analizer, &failure, options)) return;
  if (OnSyntaxError) {
    // The handler gets the message, the offending token, its line and column, and the token's
    // length.
    OnSyntaxError(*this, failure.message, failure.token, failure.line, failure.column,
                  static_cast<int>(failure.token.size()));
    // After the handler has run, db::Abort ends the operation instead of the ENimbraError below.
    db::Abort();
  }
  // Without a handler, the error text carries the failure's position.
  throw ENimbraError(failure.Describe(kMsgSqlSyntaxPosition));
}

namespace {

// The number formats the statement's texts are written in, for the length of
// one statement; the caller's come back afterwards, also after a failure.
class TStatementFormats {
 public:
  // Statement texts use ',' for thousands and '.' for decimals, whatever the caller's settings;
  // the caller's separators are saved first.
  TStatementFormats() {
    rtl::TFormatSettings& fs = rtl::FormatSettings();
    thousand_ = fs.ThousandSeparator;
    decimal_ = fs.DecimalSeparator;
    fs.ThousandSeparator = ',';
    fs.DecimalSeparator = '.';
  }
  // Runs during unwinding too, so an exception from the run still restores the caller's
  // separators.
  ~TStatementFormats() {
    rtl::TFormatSettings& fs = rtl::FormatSettings();
    fs.ThousandSeparator = thousand_;
    fs.DecimalSeparator = decimal_;
  }

 private:
  char thousand_, decimal_;
};

}  // namespace

void TCustomNimbra::InternalOpen() {
  // Owned datasets left from the previous run are freed before the new one starts.
  FreeTemporaryDataSets();
  statement_text_valid_ = false;  // the text is joined anew for each statement
  rows_affected_ = 0;
  // A result set handed in by SetResultSet skips the whole parse and run.
  if (!result_set_ready_) {
    if (rtl::TrimView(StatementText()).empty()) throw ENimbraError(kMsgEmptyStatement, {});
    result_set_.reset();
    // Master values are bound before the parse, because ParseStatement reads the parameter values.
    SetParamsFromDataSource();
    TSqlAnalizer analizer;
    // The guard clears explain_ whenever InternalOpen leaves, normally or by exception, so the
    // flag is set only while this open builds its result.
    struct TExplainGuard {
      bool& flag;
      ~TExplainGuard() { flag = false; }
    } explain_guard{explain_};
    ParseStatement(analizer, true);
    // Only SELECT and MERGE give rows to browse; the other statements belong to ExecSQL.
    if (analizer.StatementKind != kStmtSelect && analizer.StatementKind != kStmtMerge) {
      throw ENimbraError(kMsgExecSqlOnly, {});
    }
    BuildUserFunctions();
    // The statement's number formats are in force for the whole of RunStatement.
    TStatementFormats formats;
    if (analizer.StatementKind == kStmtMerge && analizer.MergeAnalizer) {
      // A MERGE that has a second analizer runs both as selects in one RunStatement call.
      analizer.StatementKind = kStmtSelect;
      analizer.MergeAnalizer->StatementKind = kStmtSelect;
      result_set_ = RunStatement(*this, analizer, analizer.MergeAnalizer.get());
    } else {
      analizer.StatementKind = kStmtSelect;
      result_set_ = RunStatement(*this, analizer);
    }
    // For EXPLAIN, the plan text in plan_text_ replaces the result rows.
    if (explain_) {
      // EXPLAIN: one text column, PLAN, a row per line of the plan (a text
      // field's width counts its terminating zero).
      std::vector<std::string> lines;
      size_t width = 1;
      // Splits at '\n', and a trailing newline adds no empty row because the loop stops at the end
      // of the text: "Scan T\nFilter\n" gives the rows "Scan T" and "Filter" and a width of 6.
      for (size_t at = 0; at < plan_text_.size();) {
        size_t end = plan_text_.find('\n', at);
        if (end == std::string::npos) end = plan_text_.size();
        lines.push_back(plan_text_.substr(at, end - at));
        width = std::max(width, end - at);
        at = end + 1;
      }
      auto plan = std::make_unique<TMemResultSet>();
      // The width gets one byte for the terminator, so the plan above gets a field width of 7; an
      // empty plan gives no rows and a width of 2.
      TzvField* field = plan->AddField("PLAN", "PLAN", false, 1, 0, false, nullptr, static_cast<int32_t>(width) + 1, kRfText);
      for (const std::string& line : lines) {
        plan->AppendRow();
        field->SetAsString(line);
      }
      result_set_ = std::move(plan);
    }
  }
  // When no result was produced, an empty result keeps the rest of the open uniform.
  if (result_set_ == nullptr) result_set_ = std::make_unique<TMemResultSet>();
  result_set_->ComputeFieldOffsets();
  FieldDefs().SetUpdated(false);
  InternalInitFieldDefs();
  FieldDefs().SetUpdated(true);
  // Default fields reuse the fields kept from the last close when the definitions still match;
  // otherwise new fields are created.
  if (DefaultFields() && !TakeKeptFields()) CreateFields();
  for (int i = 0; i < result_set_->Fields().Count() && i < FieldCount(); ++i) {
    const TzvField* rf = result_set_->Fields().Items(i);
    // A column marked to use its source's label shows the source field's display label.
    if (rf->SourceField() != nullptr && rf->UseDisplayLabel()) {
      if (db::TField* f = Fields().FieldByNumber(i + 1)) f->SetDisplayLabel(rf->SourceField()->DisplayLabel());
    }
  }
  BindFields(true);
  record_count_ = result_set_->RecordCount();
  current_index_ = -1;
  // Buffer layout: record_size_ bytes of values, the 4-byte row number, a flag byte at +4 and the
  // calculated fields from +5; with record_size_ 30, the row number is at 30..33, the flag at 34
  // and the calculated fields from 35.
  bookmark_offset_ = record_size_;
  calc_offset_ = record_size_ + 5;
  buffer_size_ = calc_offset_ + CalcFieldsSize();
  // A bookmark is the 4-byte row number alone.
  SetBookmarkSize(4);
  filter_expression_.reset();
  // The filter is parsed against the new result's fields.
  if (Filtered() && !Filter().empty()) ParseFilter();
  cursor_open_ = true;
}

void TCustomNimbra::InternalClose() {
  BindFields(false);
  // With keeps_fields_ on, default fields are detached into kept_fields_ instead of being
  // destroyed, so the next open can attach them again.
  if (DefaultFields() && keeps_fields_ && FieldCount() > 0) {
    Fields().Detach(kept_fields_);
  } else if (DefaultFields()) {
    DestroyFields();
  }
  result_set_.reset();
  // A handed-in result set serves a single open.
  result_set_ready_ = false;
  filter_expression_.reset();
  filter_fields_.clear();
  CloseStatementTables();
  FreeTemporaryDataSets();
  cursor_open_ = false;
}

void TCustomNimbra::SetKeepsFields(bool value) {
  keeps_fields_ = value;
  // Turning the option off frees any fields already kept.
  if (!value) kept_fields_.clear();
}

bool TCustomNimbra::TakeKeptFields() {
  const db::TFieldDefs& defs = FieldDefs();
  // Reuse needs exactly as many kept fields as definitions, each a data field matching its
  // definition's name, type, size and required flag in order; a text column widened from 20 to 30
  // characters discards them all.
  bool same = keeps_fields_ && kept_fields_.size() == static_cast<size_t>(defs.Count());
  for (int i = 0; same && i < defs.Count(); ++i) {
    const db::TFieldDef& def = defs[i];
    const db::TField* field = kept_fields_[static_cast<size_t>(i)].get();
    same = field->FieldKind() == db::fkData && field->FieldName() == def.Name() &&
           field->DataType() == def.DataType() && field->Size() == def.Size() && field->Required() == def.Required();
  }
  if (!same) {
    // On a mismatch the kept fields are freed and the caller creates new ones.
    kept_fields_.clear();
    return false;
  }
  for (int i = 0; i < defs.Count(); ++i) {
    db::TField* field = kept_fields_[static_cast<size_t>(i)].get();
    // Field numbers follow the new definitions.
    field->SetFieldNo(defs[i].FieldNo());
    // The label a source field lent the last result (set again below when
    // this result's column has one too).
    field->SetDisplayLabel(std::string());
  }
  Fields().Reattach(kept_fields_);
  return true;
}

void TCustomNimbra::InternalRefresh() {
  // Close and open again: the statement runs anew.
  bool ready = result_set_ready_;
  // A result set handed in through SetResultSet stays as it is on refresh.
  if (ready) return;
  InternalClose();
  InternalOpen();
}

void TCustomNimbra::ExecSQL() {
  FreeTemporaryDataSets();
  statement_text_valid_ = false;
  if (rtl::TrimView(StatementText()).empty()) throw ENimbraError(kMsgEmptyStatement, {});
  // An open result is closed; ExecSQL never leaves one open.
  if (Active()) Close();
  result_set_.reset();
  rows_affected_ = 0;
  SetParamsFromDataSource();
  TSqlAnalizer analizer;
  ParseStatement(analizer);
  BuildUserFunctions();
  switch (analizer.StatementKind) {
    case kStmtSelect:
      // A SELECT gives rows, so it has to go through Open.
      throw ENimbraError(kMsgSelectNeedsOpen, {});
    case kStmtUpdate:
    case kStmtDelete:
    case kStmtInsert:
    case kStmtMerge: {
      // Data-changing statements run under the statement's number formats; whatever RunStatement
      // returns is dropped.
      TStatementFormats formats;
      RunStatement(*this, analizer);
      return;
    }
    case kStmtCreateTable:
      // DDL is handed to the handlers, one call per table listed; without a handler the statement
      // does nothing.
      if (OnCreateTable) {
        for (int i = 0; i < analizer.CreateTableList.Count(); ++i) OnCreateTable(*this, analizer.CreateTableList.Items(i));
      }
      return;
    case kStmtAlterTable:
      if (OnAlterTable) {
        for (int i = 0; i < analizer.AlterTableList.Count(); ++i) OnAlterTable(*this, analizer.AlterTableList.Items(i));
      }
      return;
    case kStmtCreateIndex:
      if (OnCreateIndex) {
        rtl::TStringList columns;
        // The index's columns are copied into a TStringList for the handler.
        for (const std::string& c : analizer.IndexColumnList) columns.Add(c);
        OnCreateIndex(*this, analizer.IndexUnique, analizer.IndexDescending, analizer.IndexTable, analizer.IndexName,
                      columns);
      }
      return;
    case kStmtDropTable:
      // DROP TABLE reads its table name from IndexTable.
      if (OnDropTable) OnDropTable(*this, analizer.IndexTable);
      return;
    case kStmtDropIndex:
      if (OnDropIndex) OnDropIndex(*this, analizer.IndexTable, analizer.IndexName);
      return;
    case kStmtPack: PackTables(analizer.TableList); return;
    case kStmtZap: ZapTables(analizer.TableList); return;
    case kStmtReindex: ReindexTables(analizer.TableList); return;
    // Any other statement kind does nothing.
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Field definitions and record buffers

namespace {

// Maps the types the dataset stores in another form: Word to Integer, Largeint to Float and Time
// to DateTime.
db::TFieldType Supported(db::TFieldType type) {
  switch (type) {
    case db::ftWord: return db::ftInteger;
    case db::ftLargeint: return db::ftFloat;
    case db::ftTime: return db::ftDateTime;
    default: return type;
  }
}

// Gives the bytes a native value takes in the record buffer: text plus its terminator (size 10
// takes 11), Smallint and Boolean 2, Integer, AutoInc and Date 4, Float, Currency and DateTime 8,
// and 0 for any other type, so that the result's own width decides.
int NativeSize(db::TFieldType type, int size) {
  switch (type) {
    case db::ftString: return size + 1;
    case db::ftSmallint:
    case db::ftBoolean: return 2;
    case db::ftInteger:
    case db::ftAutoInc:
    case db::ftDate: return 4;
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftDateTime: return 8;
    default: return 0;
  }
}

}  // namespace

void TCustomNimbra::InternalInitFieldDefs() {
  FieldDefs().Clear();
  record_size_ = 0;
  field_types_.clear();
  // Without a result, the layout stays empty and record_size_ stays 0.
  if (result_set_ == nullptr) return;
  const TzvFields& rfields = result_set_->Fields();
  // Persistent fields take priority: the definitions follow their data fields instead of the
  // result.
  if (!DefaultFields() && FieldCount() > 0) {
    for (int i = 0; i < FieldCount(); ++i) {
      db::TField* f = Fields()[i];
      if (f->FieldKind() != db::fkData) continue;
      FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    }
  } else {
    for (int i = 0; i < rfields.Count(); ++i) {
      const TzvField* rf = rfields.Items(i);
      // An unnamed column is called "NULL".
      std::string base = rf->FieldName().empty() ? "NULL" : rf->FieldName();
      // The handler may rename the column before it is stripped and deduplicated.
      if (OnQueryFieldName) OnQueryFieldName(*this, i, base);
      // Keeps the part after the first dot: "T.NAME" becomes "NAME".
      auto strip = [](const std::string& n) {
        size_t dot = n.find('.');
        return dot == std::string::npos ? n : n.substr(dot + 1);
      };
      std::string name = strip(base);
      // On a clash a number is appended to the base name before stripping, so a second "T.NAME"
      // becomes "NAME_1" and a third "NAME_2".
      for (int n = 1; FieldDefs().Find(name) != nullptr; ++n) name = strip(base + "_" + std::to_string(n));
      db::TFieldType type = db::ftString;
      int size = 0;
      switch (rf->DataType()) {
        // Text columns are at least 1 character wide.
        case kRfText: type = db::ftString; size = std::max(rf->DisplayWidth(), 1); break;
        case kRfReal: type = db::ftFloat; break;
        case kRfInteger: type = db::ftInteger; break;
        case kRfLogical: type = db::ftBoolean; break;
      }
      // A column over a source field with no CAST takes the field's type, so a float field marked
      // as currency shows as Currency.
      if (const db::TField* src = rf->SourceField(); src != nullptr && rf->CastType() == kCastNone) {
        type = src->DataType();
        if (type == db::ftFloat) {
          if (auto* ff = dynamic_cast<const db::TFloatField*>(src); ff != nullptr && ff->Currency()) {
            type = db::ftCurrency;
          }
        }
        // Non-text types have size 0; text is at least 1.
        size = type == db::ftString ? std::max(src->Size(), 1) : 0;
        // A column over a text field that shows longer values (an aggregate
        // over its values never is) keeps its width.
        if (type == db::ftString) size = std::max(size, rf->DisplayWidth());
      } else {
        // A CAST decides the type; CAST(x AS CHAR(n)) gives width n, at least 1.
        switch (rf->CastType()) {
          case kCastChar: type = db::ftString; size = std::max<int>(rf->CastLen(), 1); break;
          case kCastInteger: type = db::ftInteger; break;
          case kCastBoolean: type = db::ftBoolean; break;
          case kCastDate: type = db::ftDate; break;
          case kCastTime:
          case kCastDateTime: type = db::ftDateTime; break;
          case kCastFloat: type = db::ftFloat; break;
          case kCastMoney: type = db::ftCurrency; break;
          default: break;
        }
      }
      type = Supported(type);
      FieldDefs().Add(name, type, size, false);
    }
  }
  // Record layout: each result field's data at its offset, wide enough for
  // the dataset field's native value.
  int32_t offset = 0;
  // Each result field gets its offset in order. A text field of size 10 (native 11) whose result
  // buffer width is 8 takes 11 bytes, and the next field starts at 11.
  for (int i = 0; i < rfields.Count(); ++i) {
    TzvField* rf = rfields.Items(i);
    db::TFieldType type = i < FieldDefs().Count() ? FieldDefs()[i].DataType() : db::ftUnknown;
    int native = i < FieldDefs().Count() ? NativeSize(type, FieldDefs()[i].Size()) : 0;
    int32_t width = std::max(rf->BufferWidth(), native);
    rf->SetBufferOffset(offset);
    rf->SetBufferWidth(width);
    offset += width;
    // field_types_ is indexed by result column, with ftUnknown for columns beyond the definitions.
    field_types_.push_back(type);
  }
  record_size_ = offset;
}

db::TRecordBuffer TCustomNimbra::AllocRecordBuffer() {
  // The buffer is zero-filled and at least 8 bytes long, even when buffer_size_ is smaller.
  return new char[static_cast<size_t>(std::max(buffer_size_, 8))]();
}

void TCustomNimbra::FreeRecordBuffer(db::TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

int TCustomNimbra::GetRecordSize() { return static_cast<int16_t>(record_size_ + 5 + CalcFieldsSize()); }

void TCustomNimbra::InternalInitRecord(db::TRecordBuffer buffer) {
  // Zeroes the values, the row number, the flag and the calculated fields together.
  std::memset(buffer, 0, static_cast<size_t>(buffer_size_));
}

void TCustomNimbra::ClearCalcFields(db::TRecordBuffer buffer) {
  // Each calculated field has a flag byte followed by its data, as GetFieldData reads them.
  std::memset(buffer + calc_offset_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TCustomNimbra::FillRecordBuffer(db::TRecordBuffer buffer, int32_t row) {
  // Only the values area is zeroed; text copies rely on the trailing zero bytes as terminators.
  std::memset(buffer, 0, static_cast<size_t>(record_size_));
  int32_t record_number = 0;
  // The row is zero-based here and one-based for ResultRowValues; this reads one row with stride
  // 0, no null bitmap, and a record number that is discarded.
  ResultRowValues(row + 1, 1, buffer, 0, &record_number, nullptr);
  // The row number becomes the bookmark, with the flag set to current.
  std::memcpy(buffer + bookmark_offset_, &row, 4);
  buffer[bookmark_offset_ + 4] = static_cast<char>(db::bfCurrent);
}

// Copies `count` result rows, starting at the one-based `row`, into buffers `stride` bytes apart,
// and fills each row's record number and, optionally, its null bitmap.
void TCustomNimbra::ResultRowValues(int32_t row, int32_t count, char* buffers, size_t stride, int32_t* record_numbers,
                                    char* null_bitmaps) {
  const TzvFields& rfields = result_set_->Fields();
  const int columns = rfields.Count();
  // The usual columns take the slot's bytes as they are (a text up to its
  // end or the buffer's width, a number of the buffer's type); the others
  // are converted from the result's current row.
  column_copies_.assign(static_cast<size_t>(columns), TColumnCopy{});
  // Set when any column needs converting; each row then also becomes the result's current row.
  bool converted = false;
  for (int i = 0; i < columns; ++i) {
    const TzvField* rf = rfields.Items(i);
    const db::TFieldType type =
        static_cast<size_t>(i) < field_types_.size() ? field_types_[static_cast<size_t>(i)] : db::ftUnknown;
    TColumnCopy& c = column_copies_[static_cast<size_t>(i)];
    c.slot = rf->RowPosition();
    c.offset = rf->BufferOffset();
    c.type = type;
    if (type == db::ftString && rf->DataType() == kRfText) {
      c.kind = TColumnCopy::kText;
      c.text_width = static_cast<size_t>(std::max(rf->DataWidth(), 0));
      c.text_limit = static_cast<size_t>(std::max(rf->BufferWidth() - 1, 0));
    } else if ((type == db::ftFloat || type == db::ftCurrency || type == db::ftDateTime) && rf->DataType() == kRfReal) {
      // A real value is copied as its raw 8 bytes when the dataset field is Float, Currency or
      // DateTime.
      c.kind = TColumnCopy::kReal;
    } else {
      converted = true;
    }
  }
  // One bit per column: 10 columns take 2 bytes per row, and column 9 sets bit 1 of the row's byte
  // 1. Bits are only set, never cleared, so the caller hands in zeroed bitmaps.
  const size_t bitmap_size = static_cast<size_t>(columns > 0 ? (columns + 7) / 8 : 0);
  const bool record_numbers_kept = result_set_->KeepsRecordNumbers();
  for (int32_t k = 0; k < count; ++k) {
    const int32_t r = row + k;
    // A row the result does not hold (its rows went since the dataset
    // opened) reads as nulls.
    const char* data = r >= 1 && r <= result_set_->RecordCount() ? result_set_->RowData(r) : nullptr;
    char* buffer = buffers + static_cast<size_t>(k) * stride;
    char* nulls = null_bitmaps != nullptr ? null_bitmaps + static_cast<size_t>(k) * bitmap_size : nullptr;
    // Converted columns read through the result's field objects, which read its current row.
    if (converted) result_set_->SetRecNo(r);
    for (int i = 0; i < columns; ++i) {
      const TColumnCopy& c = column_copies_[static_cast<size_t>(i)];
      const char* slot = data != nullptr ? data + c.slot : nullptr;
      // A slot's flag bytes are zero for a null value.
      if (slot == nullptr || (slot[0] == 0 && slot[1] == 0)) {
        // A null column leaves its buffer bytes untouched and only sets its bit.
        if (nulls != nullptr) nulls[i / 8] |= static_cast<char>(1 << (i % 8));
        continue;
      }
      char* p = buffer + c.offset;
      switch (c.kind) {
        case TColumnCopy::kText: {
          // strnlen stops at the first zero within the slot's width, and the copy is then capped
          // at the limit: "ABC" in a slot of width 20 with limit 10 copies 3 bytes.
          const size_t n = std::min(strnlen(slot + 2, c.text_width), c.text_limit);
          if (n > 0) std::memcpy(p, slot + 2, n);
          break;
        }
        // The value starts after the slot's two flag bytes.
        case TColumnCopy::kReal: std::memcpy(p, slot + 2, 8); break;
        case TColumnCopy::kConverted:
          WriteConvertedValue(*rfields.Items(i), c.type, p);
          break;
      }
    }
    // A record number is 0 when the result keeps them but the row is missing, and -1 when the
    // result keeps none.
    record_numbers[k] = record_numbers_kept ? 0 : -1;
    // The row data begins with its 4-byte record number.
    if (record_numbers_kept && data != nullptr) std::memcpy(&record_numbers[k], data, 4);
  }
  // Without conversions the result's current row was never moved, so it is set to the last row
  // copied: row 5 with count 3 gives 7.
  if (!converted && count > 0) result_set_->SetRecNo(row + count - 1);
}

// Writes the result field's current-row value at p, in the native form of the dataset type.
void TCustomNimbra::WriteConvertedValue(const TzvField& rf, db::TFieldType type, char* p) const {
  switch (type) {
    case db::ftString: {
      std::string text;
      // Text columns are read as a view; others are formatted into `text`, which outlives the
      // view.
      std::string_view value = rf.DataType() == kRfText ? rf.StringView() : std::string_view(text = rf.AsString());
      // At most BufferWidth - 1 bytes are copied, leaving room for the terminator.
      size_t n = std::min<size_t>(value.size(), static_cast<size_t>(std::max(rf.BufferWidth() - 1, 0)));
      if (n > 0) std::memcpy(p, value.data(), n);
      break;
    }
    case db::ftSmallint: {
      // A real value is rounded half away from zero: 2.5 becomes 3.
      int16_t v = static_cast<int16_t>(rf.DataType() == kRfReal ? std::lround(rf.AsFloat()) : rf.AsInteger());
      std::memcpy(p, &v, 2);
      break;
    }
    case db::ftBoolean: {
      // True is stored as -1 (all bits set) in 2 bytes.
      int16_t v = rf.AsBoolean() ? -1 : 0;
      std::memcpy(p, &v, 2);
      break;
    }
    case db::ftInteger:
    case db::ftAutoInc: {
      // Text is converted with StrToIntDef, so unreadable text gives 0.
      int32_t v = rf.DataType() == kRfText ? rtl::StrToIntDef(rf.AsString(), 0) : rf.AsInteger();
      std::memcpy(p, &v, 4);
      break;
    }
    case db::ftDate: {
      // Takes whole days with floor, so -0.5 becomes -1.
      int32_t v = static_cast<int32_t>(std::floor(rf.AsFloat()));
      std::memcpy(p, &v, 4);
      break;
    }
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftDateTime: {
      double v = rf.AsFloat();
      std::memcpy(p, &v, 8);
      break;
    }
    default: {
      // Blob columns keep the record number their value is read from.
      if (rf.DataType() == kRfInteger) {
        int32_t v = rf.AsInteger();
        std::memcpy(p, &v, 4);
      }
      break;
    }
  }
}

bool TCustomNimbra::RowsMadeWithoutMoving() const {
  // True only while the cursor is open with a result, no filter and no calculated fields.
  return cursor_open_ && result_set_ != nullptr && !Filtered() && CalcFieldsSize() == 0;
}

bool TCustomNimbra::RowRecordBuffer(int32_t row, db::TRecordBuffer buffer) {
  // `row` is one-based; out-of-range rows and the cases refused above give false.
  if (!RowsMadeWithoutMoving() || row < 1 || row > record_count_) return false;
  FillRecordBuffer(buffer, row - 1);
  return true;
}

// Moves current_index_ as the mode asks and fills the buffer; rows the filter rejects are skipped
// when moving.
db::TGetResult TCustomNimbra::GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool do_check) {
  for (;;) {
    db::TGetResult result = db::grOK;
    switch (mode) {
      case db::gmCurrent:
        // current_index_ runs from -1 (before the first row) to record_count_ (after the last).
        if (current_index_ >= record_count_) {
          result = db::grEOF;
        } else if (current_index_ < 0) {
          result = db::grBOF;
        }
        break;
      case db::gmNext:
        if (current_index_ < record_count_ - 1) {
          ++current_index_;
        } else {
          // Past the last row the index stays at record_count_, so the next Prior lands on the
          // last row.
          current_index_ = record_count_;
          result = db::grEOF;
        }
        break;
      case db::gmPrior:
        if (current_index_ >= 1) {
          --current_index_;
        } else {
          current_index_ = -1;
          result = db::grBOF;
        }
        break;
    }
    if (result == db::grOK) {
      FillRecordBuffer(buffer, current_index_);
      // Calculated fields are cleared and computed for this row before the filter sees them.
      ClearCalcFields(buffer);
      GetCalcFields(buffer);
      if (!FilterRecord(buffer)) {
        if (mode == db::gmCurrent) {
          result = db::grError;
        } else {
          // Next and Prior try the following row; the loop ends at BOF or EOF.
          continue;
        }
      }
    }
    // A rejected current record throws only when do_check is set; otherwise grError is returned.
    if (result == db::grError && do_check) throw ENimbraError(kMsgGetRecordInvalid, {});
    return result;
  }
}

db::TRecordBuffer TCustomNimbra::CurrentRecordBuffer() const {
  switch (State()) {
    case db::dsCalcFields: return CalcBuffer();
    case db::dsFilter: return filter_buffer_;
    default: return IsEmpty() ? nullptr : ActiveBuffer();
  }
}

int32_t TCustomNimbra::BufferRow(db::TRecordBuffer buffer) const {
  int32_t row = 0;
  // The bookmark area holds the zero-based row.
  std::memcpy(&row, buffer + bookmark_offset_, 4);
  return row;
}

bool TCustomNimbra::GetFieldData(db::TField* field, void* buffer) {
  db::TRecordBuffer rec = CurrentRecordBuffer();
  if (rec == nullptr) return false;
  // Calculated and lookup fields: a first byte of 0 means null, and the data follows it.
  if (field->FieldKind() != db::fkData) {
    char* p = rec + calc_offset_ + field->Offset();
    if (*p == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, p + 1, static_cast<size_t>(field->DataSize()));
    return true;
  }
  int index = field->FieldNo() - 1;
  if (result_set_ == nullptr || index < 0 || index >= result_set_->Fields().Count()) return false;
  TzvField* rf = result_set_->Fields().Items(index);
  int32_t row = BufferRow(rec);
  if (row < 0 || row >= record_count_) return false;
  // The result is moved only when its row differs; the null state comes from the result's row, the
  // value from the buffer.
  if (result_set_->RecNo() != row + 1) result_set_->SetRecNo(row + 1);
  if (rf->IsNull()) return false;
  // Blob fields report only that they are not null; their content comes through CreateBlobStream.
  if (buffer != nullptr && !field->IsBlob()) {
    size_t n = std::min<size_t>(static_cast<size_t>(field->DataSize()), static_cast<size_t>(rf->BufferWidth()));
    std::memcpy(buffer, rec + rf->BufferOffset(), n);
  }
  return true;
}

void TCustomNimbra::SetFieldData(db::TField* field, const void* buffer) {
  db::TRecordBuffer rec = CurrentRecordBuffer();
  if (rec == nullptr) return;
  if (field->FieldKind() != db::fkData) {
    char* p = rec + calc_offset_ + field->Offset();
    // Null zeroes both the flag and the data.
    if (buffer == nullptr) {
      std::memset(p, 0, static_cast<size_t>(field->DataSize()) + 1);
    } else {
      *p = 1;
      std::memcpy(p + 1, buffer, static_cast<size_t>(field->DataSize()));
    }
    // deFieldChange is not sent while calculated fields are being computed.
    if (State() != db::dsCalcFields) DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field));
    return;
  }
  int index = field->FieldNo() - 1;
  if (result_set_ == nullptr || index < 0 || index >= result_set_->Fields().Count()) return;
  TzvField* rf = result_set_->Fields().Items(index);
  size_t n = std::min<size_t>(static_cast<size_t>(field->DataSize()), static_cast<size_t>(rf->BufferWidth()));
  char* p = rec + rf->BufferOffset();
  // The result moves to the buffer's row, so the value lands in that row of the result as well as
  // in the buffer.
  result_set_->SetRecNo(BufferRow(rec) + 1);
  if (buffer == nullptr) {
    std::memset(p, 0, n);
    rf->SetNull();
  } else {
    std::memcpy(p, buffer, n);
    switch (field->DataType()) {
      // Text is taken up to its first zero within n bytes.
      case db::ftString: rf->SetAsString(std::string(static_cast<const char*>(buffer), strnlen(static_cast<const char*>(buffer), n))); break;
      case db::ftSmallint: {
        int16_t v;
        std::memcpy(&v, buffer, 2);
        rf->SetAsInteger(v);
        break;
      }
      case db::ftBoolean: {
        int16_t v;
        std::memcpy(&v, buffer, 2);
        // Any non-zero value counts as true.
        rf->SetAsBoolean(v != 0);
        break;
      }
      case db::ftInteger:
      case db::ftAutoInc: {
        int32_t v;
        std::memcpy(&v, buffer, 4);
        rf->SetAsInteger(v);
        break;
      }
      case db::ftDate: {
        int32_t v;
        std::memcpy(&v, buffer, 4);
        // A date's whole-day number is stored as a float.
        rf->SetAsFloat(v);
        break;
      }
      case db::ftFloat:
      case db::ftCurrency:
      case db::ftDateTime: {
        double v;
        std::memcpy(&v, buffer, 8);
        rf->SetAsFloat(v);
        break;
      }
      // Other types change only the buffer's bytes.
      default: break;
    }
  }
  DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(field));
}

// ---------------------------------------------------------------------------
// Bookmarks and positions

void TCustomNimbra::GetBookmarkData(db::TRecordBuffer buffer, void* data) {
  // A bookmark is the 4-byte zero-based row.
  std::memcpy(data, buffer + bookmark_offset_, 4);
}

void TCustomNimbra::SetBookmarkData(db::TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer + bookmark_offset_, data, 4);
}

db::TBookmarkFlag TCustomNimbra::GetBookmarkFlag(db::TRecordBuffer buffer) {
  // The flag byte follows the row number.
  return static_cast<db::TBookmarkFlag>(buffer[bookmark_offset_ + 4]);
}

void TCustomNimbra::SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) {
  buffer[bookmark_offset_ + 4] = static_cast<char>(flag);
}

void TCustomNimbra::InternalGotoBookmark(const db::TBookmark& bookmark) {
  int32_t row = -1;
  if (bookmark.size() >= 4) std::memcpy(&row, bookmark.data(), 4);
  // A bookmark shorter than 4 bytes reads as -1 and is reported as not found.
  if (row < 0 || row >= record_count_) throw ENimbraError(kMsgBookmarkNotFound, {static_cast<long long>(row)});
  current_index_ = row;
}

void TCustomNimbra::InternalSetToRecord(db::TRecordBuffer buffer) { current_index_ = BufferRow(buffer); }

bool TCustomNimbra::BookmarkValid(const db::TBookmark& bookmark) {
  if (bookmark.size() < 4) return false;
  int32_t row = 0;
  std::memcpy(&row, bookmark.data(), 4);
  // Valid rows run from 0 to record_count_ - 1, so an empty result has no valid bookmark.
  return row >= 0 && row <= record_count_ - 1;
}

int TCustomNimbra::CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) {
  int32_t x = 0, y = 0;
  if (a.size() >= 4) std::memcpy(&x, a.data(), 4);
  if (b.size() >= 4) std::memcpy(&y, b.data(), 4);
  // Short bookmarks compare as row 0.
  return x == y ? 0 : (x > y ? 1 : -1);
}

void TCustomNimbra::InternalEdit() {
  // The current row follows the active buffer.
  if (db::TRecordBuffer rec = ActiveBuffer()) current_index_ = BufferRow(rec);
}

int TCustomNimbra::GetRecordCount() {
  // A filtered count runs every row through the filter on each call.
  if (!Filtered()) return record_count_;
  int count = 0;
  // Returning false keeps the walk going through every row.
  WalkFiltered([&](int32_t) {
    ++count;
    return false;
  });
  return count;
}

int TCustomNimbra::GetRecNo() {
  db::TRecordBuffer rec = IsEmpty() ? nullptr : ActiveBuffer();
  // Without an active record, the cursor's own index is used.
  int32_t row = rec != nullptr ? BufferRow(rec) : current_index_;
  if (!Filtered()) return row + 1;
  // When filtered, this gives the one-based position among accepted rows, or 0 when the current
  // row is not accepted: with rows 2, 5 and 9 accepted and row 5 current, it gives 2.
  int n = 0, found = 0;
  WalkFiltered([&](int32_t r) {
    ++n;
    if (r == row) {
      found = n;
      return true;
    }
    return false;
  });
  return found;
}

void TCustomNimbra::SetRecNoSlot(int value) {
  if (!Filtered()) {
    // Out-of-range values are ignored.
    if (value >= 1 && value <= record_count_) {
      current_index_ = value - 1;
      Resync(0);
    }
    return;
  }
  int n = 0;
  int32_t target = -1;
  WalkFiltered([&](int32_t r) {
    // Finds the value-th accepted row; 0, or a value beyond the count, leaves the position
    // unchanged.
    if (++n == value) {
      target = r;
      return true;
    }
    return false;
  });
  if (target >= 0) {
    current_index_ = target;
    Resync(0);
  }
}

void TCustomNimbra::WalkFiltered(const std::function<bool(int32_t row)>& fn) {
  if (result_set_ == nullptr) return;
  // The walk uses a scratch buffer, so the dataset's own buffers stay untouched.
  std::vector<char> scratch(static_cast<size_t>(std::max(buffer_size_, 8)));
  db::TRecordBuffer buffer = scratch.data();
  // current_index_ is restored afterwards, so walking leaves the position unchanged.
  int32_t keep = current_index_;
  for (int32_t r = 0; r < record_count_; ++r) {
    FillRecordBuffer(buffer, r);
    // A callback returning true stops the walk.
    if (FilterRecord(buffer) && fn(r)) break;
  }
  current_index_ = keep;
}

// ---------------------------------------------------------------------------
// Filtering

namespace {

// A result field as a filter expression reads it in the record being offered.
class TFilterResultField final : public TExprField {
 public:
  // Reads the result field's current row, which FilterRecord sets before each evaluation.
  TFilterResultField(TCustomNimbra* query, TzvField* field) : query_(query), field_(field) {}
  TExprType ExprType() const override {
    switch (field_->DataType()) {
      case kRfText: return ttString;
      case kRfReal: return ttFloat;
      case kRfInteger: return ttInteger;
      case kRfLogical: return ttBoolean;
    }
    // An unknown type reads as text.
    return ttString;
  }
  bool IsNull() const override { return field_->IsNull(); }
  std::string_view ReadString(std::string& scratch) const override {
    // The value is copied into scratch, so the returned view stays valid while scratch lives.
    scratch = field_->AsString();
    return scratch;
  }
  double AsFloat() const override { return field_->AsFloat(); }
  int32_t AsInteger() const override { return field_->AsInteger(); }
  bool AsBoolean() const override { return field_->AsBoolean(); }
  // The size reported is the display width.
  int DataSize() const override { return field_->DisplayWidth(); }

 private:
  TCustomNimbra* query_;
  TzvField* field_;
};

}  // namespace

void TCustomNimbra::ParseFilter() {
  filter_expression_.reset();
  filter_fields_.clear();
  if (Filter().empty() || result_set_ == nullptr) return;
  // The resolver is called for each field name while the expression is parsed.
  auto expr = std::make_unique<TFilterExpr>([this](const std::string& name) -> TExprField* {
    for (int i = 0; i < result_set_->Fields().Count(); ++i) {
      TzvField* rf = result_set_->Fields().Items(i);
      // A name matches the dataset field's name (possibly renamed, such as NAME_1) or the
      // result's, case-insensitively; the first matching column wins.
      std::string field_name = i < FieldDefs().Count() ? FieldDefs()[i].Name() : rf->FieldName();
      if (rtl::SameText(field_name, name) || rtl::SameText(rf->FieldName(), name)) {
        // Each reference gets its own wrapper, owned by filter_fields_ for the expression's life.
        filter_fields_.push_back(std::make_unique<TFilterResultField>(this, rf));
        return filter_fields_.back().get();
      }
    }
    return nullptr;
  });
  // If parsing throws, no expression is kept, since the old one was already dropped above.
  expr->ParseExpression(Filter());
  filter_expression_ = std::move(expr);
}

bool TCustomNimbra::FilterRecord(db::TRecordBuffer buffer) {
  if (!Filtered()) return true;
  // Filtered with neither a handler nor an expression accepts every record.
  if (!OnFilterRecord && filter_expression_ == nullptr) return true;
  db::TRecordBuffer kept_buffer = filter_buffer_;
  filter_buffer_ = buffer;
  // dsFilter makes CurrentRecordBuffer return the offered buffer, so the handler's field reads see
  // it.
  db::TDataSetState kept = SetTempState(db::dsFilter);
  bool accept = true;
  try {
    if (OnFilterRecord) OnFilterRecord(*this, accept);
    // The expression is evaluated only when the handler accepted the record.
    if (accept && filter_expression_ != nullptr && filter_expression_->Expression() != nullptr) {
      // The wrappers read the result's current row, so it moves to the buffer's row first.
      result_set_->SetRecNo(BufferRow(buffer) + 1);
      accept = filter_expression_->Expression()->AsBoolean();
    }
  } catch (...) {
    // State and buffer are restored on an exception too.
    RestoreState(kept);
    filter_buffer_ = kept_buffer;
    throw;
  }
  RestoreState(kept);
  filter_buffer_ = kept_buffer;
  return accept;
}

void TCustomNimbra::SetFilteredSlot(bool value) {
  db::TDataSet::SetFilteredSlot(value);
  if (Active()) {
    ParseFilter();
    // After the filter is switched, the cursor goes to the first visible record.
    First();
  }
}

void TCustomNimbra::SetFilterText(const std::string& text) {
  db::TDataSet::SetFilterText(text);
  if (Active()) {
    ParseFilter();
    // A new text repositions the cursor only when filtering is on.
    if (Filtered()) First();
  }
}

// ---------------------------------------------------------------------------
// Locate and Lookup

bool TCustomNimbra::LocateRow(const std::string& key_fields, const db::Variant& key_values,
                              db::TLocateOptions options, int32_t& row) {
  CheckActive();
  std::vector<std::string> names = db::SplitFieldNames(key_fields);
  std::vector<TzvField*> fields;
  for (const std::string& name : names) {
    db::TField* f = FieldByName(name);
    int index = f->FieldNo() - 1;
    // A field beyond the result's columns gives no match.
    if (index < 0 || index >= result_set_->Fields().Count()) return false;
    fields.push_back(result_set_->Fields().Items(index));
  }
  const bool insensitive = (options & db::loCaseInsensitive) != 0;
  const bool partial = (options & db::loPartialKey) != 0;
  // The first matching row wins; the scan moves the result's current row.
  for (int32_t r = 1; r <= result_set_->RecordCount(); ++r) {
    result_set_->SetRecNo(r);
    bool all = true;
    for (size_t k = 0; k < fields.size() && all; ++k) {
      // A single field with a scalar value uses that value directly; otherwise the k-th element is
      // used.
      const db::Variant& v = fields.size() == 1 && !key_values.IsArray() ? key_values : key_values.Item(k);
      TzvField* f = fields[k];
      if (v.IsNull()) {
        // A null key matches only a null value.
        all = f->IsNull();
        continue;
      }
      switch (f->DataType()) {
        case kRfText: {
          std::string have = f->AsString();
          std::string want = v.AsString();
          // A partial key cuts the row's text to the key's length: "Smithson" matches "Smith", but
          // "Smi" does not.
          if (partial && have.size() > want.size()) have.resize(want.size());
          // Case-insensitive comparison uses AnsiSameText.
          all = insensitive ? rtl::AnsiSameText(have, want) : have == want;
          break;
        }
        // Numbers must be exactly equal, and a null value never matches a non-null key.
        case kRfReal: all = !f->IsNull() && f->AsFloat() == v.AsFloat(); break;
        case kRfInteger: all = !f->IsNull() && f->AsInteger() == v.AsInteger(); break;
        case kRfLogical: all = !f->IsNull() && f->AsBoolean() == v.AsBoolean(); break;
      }
    }
    if (all) {
      // The row is returned zero-based.
      row = r - 1;
      return true;
    }
  }
  return false;
}

bool TCustomNimbra::Locate(const std::string& key_fields, const db::Variant& key_values, db::TLocateOptions options) {
  CheckBrowseMode();
  int32_t row = -1;
  if (!LocateRow(key_fields, key_values, options, row)) return false;
  // Scroll events fire only when a row was found.
  DoBeforeScroll();
  current_index_ = row;
  // Resync places the found record exactly and centres it.
  Resync(db::rmExact | db::rmCenter);
  DoAfterScroll();
  return true;
}

db::Variant TCustomNimbra::Lookup(const std::string& key_fields, const db::Variant& key_values,
                                  const std::string& result_fields) {
  int32_t row = -1;
  // Lookup matches exactly and case-sensitively and leaves the cursor where it was; no match gives
  // a default Variant.
  if (!LocateRow(key_fields, key_values, 0, row)) return db::Variant();
  // The result is set to the found row before its values are read.
  result_set_->SetRecNo(row + 1);
  std::vector<db::Variant> values;
  for (const std::string& name : db::SplitFieldNames(result_fields)) {
    db::TField* f = FieldByName(name);
    TzvField* rf = result_set_->Fields().Items(f->FieldNo() - 1);
    if (rf->IsNull()) {
      values.emplace_back();
      continue;
    }
    switch (rf->DataType()) {
      case kRfText: values.emplace_back(rf->AsString()); break;
      case kRfReal: values.emplace_back(rf->AsFloat()); break;
      case kRfInteger: values.emplace_back(static_cast<int64_t>(rf->AsInteger())); break;
      case kRfLogical: values.emplace_back(rf->AsBoolean()); break;
    }
  }
  // One field name gives a plain value; several give an array in the order named.
  if (values.size() == 1) return values[0];
  return db::Variant(std::move(values));
}

// ---------------------------------------------------------------------------
// Blobs

namespace {

class TzvBlobStream final : public db::TBlobStream {
 public:
  explicit TzvBlobStream(std::string data) { SetData(std::move(data)); }
};

}  // namespace

std::unique_ptr<db::TBlobStream> TCustomNimbra::CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) {
  std::string data;
  db::TRecordBuffer rec = CurrentRecordBuffer();
  // In write mode, or without a current record, the stream starts empty.
  if (mode != db::bmWrite && rec != nullptr && result_set_ != nullptr) {
    int index = field->FieldNo() - 1;
    if (index >= 0 && index < result_set_->Fields().Count()) {
      result_set_->SetRecNo(BufferRow(rec) + 1);
      TzvField* rf = result_set_->Fields().Items(index);
      db::TField* source = rf->SourceField();
      db::TDataSet* table = source != nullptr ? source->DataSet() : nullptr;
      // The result column holds the source table's record number (see WriteConvertedValue); null
      // reads as 0.
      int32_t recno = rf->IsNull() ? 0 : rf->AsInteger();
      bool read = false;
      if (table != nullptr && recno >= 1) {
        // A TStatementTable gets its own SetRecNo call; other datasets get the dataset's.
        if (auto* engine_table = dynamic_cast<tableaccess::TStatementTable*>(table)) {
          engine_table->SetRecNo(recno);
        } else {
          table->SetRecNo(recno);
        }
        read = true;
      } else if (table != nullptr && OnBlobNeeded) {
        // Without a record number, the handler may position the table and accept, so that the
        // value is read.
        bool accept = false;
        OnBlobNeeded(*this, table, accept);
        read = accept;
      }
      // The value is read from the source field at the table's current record.
      if (read && source != nullptr) data = source->AsString();
    }
  }
  // The stream holds its own copy of the data.
  return std::make_unique<TzvBlobStream>(std::move(data));
}

}  // namespace sqlengine
