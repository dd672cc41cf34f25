/*
 * Holds the dialog's logic without widgets: inserting text at the caret, the quick test, and the
 * rows for the Fields and Indexes pages and the status bar. TBuilderFormCore reads the source
 * table, the saved list and the flags through the component it references. Its own evaluator
 * copies the component's decimals, date style and century, so test values are formatted the same
 * way. QuickTest refreshes the test fields that the dialog displays, and OkWithoutAsking reruns it
 * on the current editor text. The core holds a reference to the component, which must therefore
 * outlive it.
 */
#include "exprbuilder/builder_form_core.h"

#include <algorithm>
#include <cstdio>

#include "rtl/strings.h"
#include "shell/small_routines.h"
#include "shell/table_ops.h"
#include "trv_field_types.h"

namespace exprbuilder {

namespace {

// The split of the editor's text at the caret.
void Split(const std::string& trimmed, int caret, std::string& before, std::string& after) {
  // A caret outside [0, size) appends: everything goes before it. Example: "A B" with caret 1
  // gives before "A" and after " B".
  if (caret < 0 || caret >= static_cast<int>(trimmed.size())) {
    before = trimmed;
    after.clear();
  } else {
    before = trimmed.substr(0, static_cast<std::size_t>(caret));
    after = trimmed.substr(static_cast<std::size_t>(caret));
  }
}

// The record number counts only for an active table. Any exception counts as changed, so the
// caller restores the state.
bool StateUnchanged(tableaccess::TZorvanTable& table, const tableaccess::TTableState& state) {
  try {
    return table.Active() == state.Active && table.IndexName() == state.IndexName &&
           (!state.Active || table.RecNo() == state.RecNo);
  } catch (const std::exception&) {
    return false;
  }
}

// Patterns take one or two %d; b is passed even when the pattern uses only one.
std::string Format(const char* pattern, int a, int b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

// Example: text "  A=1  ", caret 1, item "[X] ": trimmed "A=1" splits into "A" and "=1", padded to
// "A " and "=1 ". The result is "A [X] =1 " with the caret at 6.
TEditorText InsertItem(const std::string& text, int caret, const std::string& item) {
  const std::string trimmed = shell::AllTrimSpaces(text);
  std::string before, after;
  Split(trimmed, caret, before, after);
  // Empty editor text gets no padding, so the result is just the item.
  if (!trimmed.empty()) {
    if (!before.empty()) before += ' ';
    if (!after.empty()) after += ' ';
  }
  TEditorText result;
  result.Text = before + item + after;
  result.Caret = static_cast<int>(before.size() + item.size());
  const int trimmed_length = static_cast<int>(shell::RTrimSpaces(result.Text).size());
  // Caret past the end: text "A", caret 5, item "[X] " gives "A [X] ", caret 6. That is clamped to
  // 5, the length without the trailing blank.
  if (result.Caret > trimmed_length) result.Caret = trimmed_length;
  return result;
}

TEditorText InsertOperator(const std::string& text, int caret, const std::string& caption) {
  const std::string trimmed = shell::AllTrimSpaces(text);
  std::string before, after;
  Split(trimmed, caret, before, after);
  TEditorText result;
  // Example: text "A", caret -1, caption "=" gives "A = " with caret 1+1+2 = 4.
  result.Text = before + " " + caption + " " + after;
  result.Caret = static_cast<int>(before.size() + caption.size() + 2);
  // For "' '", the text "A ' ' " puts the caret at 4, inside the quotes.
  if (caption == "' '") result.Caret -= 2;
  return result;
}

std::string FieldItem(const std::string& field_name) { return "[" + field_name + "] "; }

std::string FunctionItem(const std::string& prototype) {
  return (!prototype.empty() && prototype[0] == '*' ? prototype.substr(1) : prototype) + " ";
}

std::string FieldNameOfRow(const std::string& row) {
  const std::size_t tab = row.find('\t');
  // Without a tab the whole row is the name. FieldRows puts the name before the first tab, so this
  // recovers it.
  return shell::AllTrimSpaces(tab == std::string::npos ? row : row.substr(0, tab));
}

std::string FieldTypeLetterName(char type) {
  const trv::fields::FieldType* kind = trv::fields::FieldTypeOf(type, 0);  // B: the blob
  // A missing type entry, or one without a builder name, shows as "UnKnown".
  return kind != nullptr && kind->builder_name != nullptr ? kind->builder_name : "UnKnown";
}

// Example: TagNo 1, file "CUST", key "NAME", unique and descending give "1. CUST ON ( NAME ) [
// Unique,Descending ]". Flags are joined by commas without blanks.
std::string IndexRow(const tableaccess::TIndexRec& index) {
  std::string row = std::to_string(index.TagNo) + ". " + index.IndexFile;
  if (!index.KeyExpr.empty()) row += " ON ( " + index.KeyExpr + " )";
  if (!index.Condition.empty()) row += " FOR ( " + index.Condition + " )";
  std::vector<std::string> flags;
  if (index.Unique != 0) flags.push_back("Unique");
  if (index.UpperKey != 0) flags.push_back("UpperCase");
  if (index.Descending != 0) flags.push_back("Descending");
  if (!flags.empty()) {
    row += " [ ";
    for (std::size_t i = 0; i < flags.size(); ++i) row += (i > 0 ? "," : "") + flags[i];
    row += " ]";
  }
  return row;
}

const std::vector<TOperatorButton>& OperatorButtons() {
  // Built once on first call and returned by reference, so callers may keep the reference.
  static const std::vector<TOperatorButton> buttons = {
      {"SpeedButtonE", "=", "equals"},
      {"SpeedButtonEE", "==", "exactly equals"},
      {"SpeedButtonAND", ".and.", ""},
      {"SpeedButtonOR", ".or.", ""},
      {"SpeedButtonPlus", "+", "plus"},
      {"SpeedButtonMinus", "-", "minus"},
      {"SpeedButtonDiv", "/", "divide"},
      {"SpeedButtonTimes", "*", "multiply"},
      {"SpeedButtonLP", "(", "left parenthesis"},
      {"SpeedButtonRP", ")", "right parenthesis"},
      {"SpeedButtonNOT", ".not.", ""},
      {"SpeedButtonGT", ">", "greater than"},
      {"SpeedButtonGE", ">=", "greater than or equal to"},
      {"SpeedButtonNE", "<>", "not equal to"},
      {"SpeedButtonLE", "<=", "less than or equal to"},
      {"SpeedButtonLT", "<", "<"},
      {"SpeedButtonSingleQuotes", "' '", "String quotes"},
  };
  return buttons;
}

const std::vector<std::string>& ReturnTypeItems() {
  // These are the names ReturnTypeName gives for the four concrete types; rtAny's "" is not among
  // them.
  static const std::vector<std::string> items = {"Character", "Numeric", "DateString", "Logical"};
  return items;
}

TBuilderFormCore::TBuilderFormCore(TZelDBFExpressionBuilderDialog& dialog, bool save_enabled)
    : dialog_(dialog), save_enabled_(save_enabled) {
  // The core has its own evaluator, so the test never changes the component's evaluator but
  // formats values with the same settings.
  evaluator_.DecimalPlaces = dialog.Evaluator().DecimalPlaces;
  evaluator_.DateStyle = dialog.Evaluator().DateStyle;
  evaluator_.Century = dialog.Evaluator().Century;
  // The first entry, then the one the component asks for when there is one.
  target_type_ = ReturnTypeItems().front();
  // Example: rtAny gives "", which is not in the list, so the target stays "Character".
  const std::string wanted = TZelDBFExpressionBuilderDialog::ReturnTypeName(dialog.FieldType());
  if (std::find(ReturnTypeItems().begin(), ReturnTypeItems().end(), wanted) != ReturnTypeItems().end()) {
    target_type_ = wanted;
  }
  // The current expression is looked up in the saved list, and the index is stored in the
  // component so later save steps can use it; -1 shows "?".
  const int index = FindExpressionInfo(dialog.ExpressionList(), dialog.Expression(), true);
  dialog.SetExpressionIndex(index);
  if (index == -1) {
    name_text_ = "?";
  } else {
    const TExpressionInfo& info = dialog.ExpressionList()[static_cast<std::size_t>(index)];
    dialog.SetExpressionName(info.Name());
    dialog.SetExpressionDescription(info.Description());
    name_text_ = info.Name();
  }
}

void TBuilderFormCore::QuickTest(const std::string& memo) {
  // Only leading blanks are removed here; the evaluator trims both ends for its own empty check.
  const std::string x = TZELDBFExpression::StripBrackets(shell::LTrimSpaces(memo));
  tested_ = x;
  result_value_.clear();
  optimization_text_.clear();
  // Every result field is reset first, so a failed test never shows values left from the previous
  // one.
  last_error_ = TEvaluationError();
  last_test_passed_ = false;
  if (x.empty()) {
    test_text_ = "No expression to test...";
    last_test_code_ = 0;
    last_optimization_level_ = 0;
    query_enabled_ = false;
    return;
  }
  int code = 0;
  std::string value, type;
  tableaccess::TZorvanTable* table = dialog_.SourceTable();
  if (table != nullptr) {
    tableaccess::TTableState state;
    // The state is saved before Evaluate, because evaluating may move the table's record pointer.
    const bool saved = tableaccess::SaveTableState(*table, state);
    code = evaluator_.Evaluate(*table, value, type, x);
    last_error_ = evaluator_.LastError();
    // The test runs on every key the user types: the table is put back only
    // when the evaluation moved it, so that a grid over it is not redrawn.
    if (saved && !StateUnchanged(*table, state)) shell::RestoreTableState(*table, state);
  } else {
    // With no table, code stays 0, so the test fails and this message explains why.
    last_error_.Message = "There is no table to test the expression on";
  }
  last_test_code_ = code;
  std::string wanted = target_type_;
  // When the type is not forced, the target follows the expression. Example: target "Character"
  // with an expression of code 2 and type "Numeric" makes the target "Numeric", and the test
  // passes.
  if (code > 0 && type != wanted && !dialog_.ForceFieldType()) {
    target_type_ = type;
    wanted = type;
  }
  // Code 0, or a forced type the expression does not match, fails the test and keeps the previous
  // query setting.
  if (code == 0 || (dialog_.ForceFieldType() && type != wanted)) {
    test_text_ = "FAILED...Expression is NOT a valid " + wanted + "...please try again.";
    return;
  }
  last_test_passed_ = true;
  test_text_ = "PASSED...Expression is a valid " + wanted + ".";
  result_value_ = value;
  // A passing non-logical expression cannot be run as a query.
  if (type != "Logical") {
    query_enabled_ = false;
    last_optimization_level_ = 0;
    return;
  }
  int16_t level = 0;
  {
    TQuietEngineErrors quiet;
    try {
      level = table != nullptr ? table->QueryTest(x) : 0;
    } catch (const std::exception&) {
      level = 0;
    }
  }
  last_optimization_level_ = level;
  // The engine's level 2 means full optimization, 1 partial; any other value is shown as none.
  optimization_text_ = level == 2 ? "FULL Optimization" : level == 1 ? "PARTIAL Optimization" : "NO Optimization";
  // Query needs both a passing logical expression and the component's AllowQuery.
  query_enabled_ = dialog_.AllowQuery();
}

bool TBuilderFormCore::OkWithoutAsking(const std::string& memo) {
  // An editor empty after stripping closes at once; otherwise the test is rerun so the answer
  // matches the current text, not an earlier test.
  if (shell::AllTrimSpaces(TZELDBFExpression::StripBrackets(memo)).empty()) return true;
  QuickTest(memo);
  return last_test_passed_;
}

std::vector<int> TBuilderFormCore::FieldTabStops() const {
  int longest = 0;
  for (const std::string& name : FieldNames()) longest = std::max(longest, static_cast<int>(name.size()));
  // Example: a longest name of 10 gives stops {15, 24, 29, 34}. The first stop is capped at 50,
  // and the four stops match the four tabs of a FieldRows row.
  const int w = std::min(longest + 5, 50);
  return {w, w + 9, w + 14, w + 19};
}

std::vector<std::string> TBuilderFormCore::FieldNames() const {
  std::vector<std::string> names;
  tableaccess::TZorvanTable* table = dialog_.SourceTable();
  // No table, or an inactive one, gives an empty list.
  if (table == nullptr || !table->Active()) return names;
  for (const tableaccess::TFieldInfo& info : table->FieldInfos()) names.push_back(info.Name);
  return names;
}

std::vector<std::string> TBuilderFormCore::FieldRows() const {
  std::vector<std::string> rows;
  tableaccess::TZorvanTable* table = dialog_.SourceTable();
  if (table == nullptr || !table->Active()) return rows;
  for (const tableaccess::TFieldInfo& info : table->FieldInfos()) {
    std::string value;
    try {
      // The value comes from the table's current record.
      db::TField* field = table->FindField(info.Name);
      if (field != nullptr) value = field->AsString();
    } catch (const std::exception&) {
      // An unreadable value shows as empty in the list of fields.
    }
    // Memo texts are shown as their first line.
    const std::size_t line_end = value.find_first_of("\r\n");
    if (line_end != std::string::npos) value.resize(line_end);
    // Values are cut at their first line break and then at 200 characters.
    if (value.size() > 200) value.resize(200);
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%4d\t%2d", info.Width, info.Decimals);
    // Example row: "CODE\tCharacter\t  20\t 0\t'ABC'", with width padded to 4 and decimals to 2.
    rows.push_back(info.Name + "\t" + FieldTypeLetterName(info.Type) + "\t" + numbers + "\t'" + value + "'");
  }
  return rows;
}

std::vector<std::string> TBuilderFormCore::IndexRows() {
  std::vector<std::string> rows;
  tableaccess::TZorvanTable* table = dialog_.SourceTable();
  if (table == nullptr || !table->Active()) return rows;
  // The tag list is rebuilt on each call, so it never mixes tags from an earlier read.
  index_tags_.clear();
  try {
    shell::CollectIndexList(*table, index_tags_);
  } catch (const std::exception&) {
    // The list shows the tags read before the failure; the engine's error box has said why.
  }
  for (const tableaccess::TIndexRec& rec : index_tags_) rows.push_back(IndexRow(rec));
  return rows;
}

std::array<std::string, 4> TBuilderFormCore::StatusTexts() const {
  std::array<std::string, 4> texts;
  tableaccess::TZorvanTable* table = dialog_.SourceTable();
  // No source table gives four empty texts.
  if (table == nullptr) return texts;
  texts[0] = rtl::ExtractFileName(tableaccess::TableFullFileName(*table));
  texts[1] = Format("# of Fields: %d", static_cast<int>(FieldNames().size()));
  int recno = 0, count = 0;
  try {
    if (table->Active()) {
      recno = table->RecNo();
      count = table->RecCount();
    }
  } catch (const std::exception&) {
    // The counts show as 0 when the table cannot give them.
  }
  // When the table is inactive, or the counts throw, this shows "Rec # 0 of 0".
  texts[2] = Format("Rec # %d of %d", recno, count);
  texts[3] = "Current Index: " + table->IndexName();
  return texts;
}

}  // namespace exprbuilder
