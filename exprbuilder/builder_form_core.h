// What the builder dialog does, without its widgets: inserting field names,
// functions and operators at the caret, the quick test of the expression in
// the editor, the rows of the Fields and Indexes pages and the status texts.
// The Qt dialog (ui/builder_form.h) shows what this holds.
#ifndef TABULIX_EXPRBUILDER_BUILDER_FORM_CORE_H_
#define TABULIX_EXPRBUILDER_BUILDER_FORM_CORE_H_

#include <array>
#include <string>
#include <vector>

#include "exprbuilder/builder.h"
#include "shell/index_tags.h"

namespace exprbuilder {

// An editor's text with its caret (characters before it).
struct TEditorText {
  std::string Text;
  int Caret = 0;
};

// Inserts a field or function row: the editor's text trimmed at both ends is
// split at the caret (a caret at or past the end appends), a blank put
// between each non-empty side and the item; the caret lands after the item.
TEditorText InsertItem(const std::string& text, int caret, const std::string& item);
// Inserts an operator with a blank on each side, without the extra blanks of
// InsertItem; the caret lands after the trailing blank, or between the
// quotes of "' '".
TEditorText InsertOperator(const std::string& text, int caret, const std::string& caption);
// What a Fields row inserts: "[NAME] "; a function row: its prototype
// without the "*" marker, and a blank.
std::string FieldItem(const std::string& field_name);
std::string FunctionItem(const std::string& prototype);
// The field name of a Fields row (the text before its first tab, trimmed).
std::string FieldNameOfRow(const std::string& row);
// "Blob", "Character", "Date", "Long Integer", "Logical", "Memo", "Numeric",
// "Picture" or "UnKnown" for a field type letter.
std::string FieldTypeLetterName(char type);
// One row of the Indexes page.
std::string IndexRow(const tableaccess::TIndexRec& index);

// The seventeen operator buttons: component name, caption, hint.
struct TOperatorButton {
  const char* Name;
  const char* Caption;
  const char* Hint;
};
const std::vector<TOperatorButton>& OperatorButtons();

// The four items of the Return Type box.
const std::vector<std::string>& ReturnTypeItems();

class TBuilderFormCore {
 public:
  TBuilderFormCore(TZelDBFExpressionBuilderDialog& dialog, bool save_enabled);

  TZelDBFExpressionBuilderDialog& Dialog() { return dialog_; }
  tableaccess::TZorvanTable* SourceTable() const { return dialog_.SourceTable(); }
  bool SaveEnabled() const { return save_enabled_; }

  // Return Type: starts with the component's type ("Character" when it asks
  // for any type); fixed while the type is forced.
  const std::string& TargetType() const { return target_type_; }
  void SetTargetType(const std::string& type) { target_type_ = type; }
  bool TargetTypeEnabled() const { return !dialog_.ForceFieldType(); }

  // The name shown above the editor: the saved expression's name, "?" when
  // the expression is not a saved one.
  const std::string& ExpressionNameText() const { return name_text_; }
  void SetExpressionNameText(const std::string& text) { name_text_ = text; }

  // Tests `memo` (leading blanks removed; brackets stripped) on the current
  // record of the source table, leaving the source table as it was.
  void QuickTest(const std::string& memo);
  int LastTestCode() const { return last_test_code_; }
  bool LastTestPassed() const { return last_test_passed_; }
  const std::string& TestResultText() const { return test_text_; }
  const std::string& ResultValue() const { return result_value_; }
  const std::string& OptimizationText() const { return optimization_text_; }
  int16_t LastOptimizationLevel() const { return last_optimization_level_; }
  bool QueryEnabled() const { return query_enabled_; }
  // What the engine said when the last test failed ("" when it said nothing).
  const TEvaluationError& LastError() const { return last_error_; }
  // The expression the last test ran (without brackets).
  const std::string& TestedExpression() const { return tested_; }

  // OK closes without asking when the editor is empty or its expression, as
  // it stands now, passed the quick test.
  bool OkWithoutAsking(const std::string& memo);

  // Fields page: tab stops (characters) and one row per field with its
  // value on the current record.
  std::vector<int> FieldTabStops() const;
  std::vector<std::string> FieldRows() const;
  std::vector<std::string> FieldNames() const;
  // Indexes page: one row per index of the source table.
  std::vector<std::string> IndexRows();
  // The status bar: file name, "# of Fields: %d", "Rec # %d of %d",
  // "Current Index: %s".
  std::array<std::string, 4> StatusTexts() const;

 private:
  TZelDBFExpressionBuilderDialog& dialog_;
  bool save_enabled_;
  std::string target_type_;
  std::string name_text_;
  int last_test_code_ = 0;
  bool last_test_passed_ = false;
  std::string test_text_ = "Test Result is displayed here...";
  std::string result_value_;
  std::string optimization_text_ = "Query Optimization Level is shown here...";
  int16_t last_optimization_level_ = 0;
  bool query_enabled_ = false;
  TEvaluationError last_error_;
  std::string tested_;
  TZELDBFExpression evaluator_;
  tableaccess::TIndexTagList index_tags_;
};

}  // namespace exprbuilder

#endif  // TABULIX_EXPRBUILDER_BUILDER_FORM_CORE_H_
