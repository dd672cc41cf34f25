// TZelDBFExpressionBuilderDialog: the expression builder as a component.  A
// caller sets the source table, the result type asked for and a group name,
// calls Execute (the builder dialog, modal) and reads back the expression.
// The component keeps the saved-expression table EXPRBLDR.DBF open for its
// lifetime and the saved expressions of its source table and group in
// ExpressionList.
//
// The dialog itself is drawn by the Qt side (exprbuilder/ui), which installs
// itself as the form runner; without one Execute returns false, as though
// the user had cancelled.
#ifndef TABULIX_EXPRBUILDER_BUILDER_H_
#define TABULIX_EXPRBUILDER_BUILDER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dataset/component.h"
#include "exprbuilder/expression.h"
#include "exprbuilder/expression_info.h"
#include "exprbuilder/saved_expression_table.h"
#include "shell/expression_runner.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace exprbuilder {

using shell::TReturnFieldType;

class TZelDBFExpressionBuilderDialog;

// What the builder dialog hands back when it closes.
struct TBuilderFormOutcome {
  bool Ok = false;         // left with OK
  std::string MemoText;    // the expression in the editor
  std::string ResultText;  // the text of its result box
};

// Shows the builder dialog for the component, modally.  `save_enabled`:
// the saved-expression table is open and saving allowed.
using TBuilderFormRunner =
    std::function<TBuilderFormOutcome(TZelDBFExpressionBuilderDialog& dialog, bool save_enabled)>;

// The runner every component uses unless it has its own; returns the one replaced.
TBuilderFormRunner SetDefaultBuilderFormRunner(TBuilderFormRunner runner);

class TZelDBFExpressionBuilderDialog : public db::TComponent {
 public:
  // Opens EXPRBLDR.DBF in `folder` (the program's data folder when empty);
  // when that fails shows "Error opening System Table" and works on without
  // saving.
  explicit TZelDBFExpressionBuilderDialog(db::TComponent* owner = nullptr, const std::string& folder = std::string());
  ~TZelDBFExpressionBuilderDialog() override;
  TZelDBFExpressionBuilderDialog(const TZelDBFExpressionBuilderDialog&) = delete;
  TZelDBFExpressionBuilderDialog& operator=(const TZelDBFExpressionBuilderDialog&) = delete;

  // ---- properties ----
  bool AllowQuery() const { return allow_query_; }
  void SetAllowQuery(bool value) { allow_query_ = value; }
  bool AllowSave() const { return allow_save_; }
  void SetAllowSave(bool value) { allow_save_ = value; }
  TReturnFieldType FieldType() const { return field_type_; }
  void SetFieldType(TReturnFieldType value) { field_type_ = value; }
  bool ForceFieldType() const { return force_field_type_; }
  void SetForceFieldType(bool value) { force_field_type_ = value; }
  const std::string& GroupName() const { return group_name_; }
  void SetGroupName(const std::string& value) { group_name_ = value; }
  tableaccess::TZorvanTable* SourceTable() const { return source_table_; }
  // A different table reloads the saved expressions.  Cleared when the
  // table component is freed.
  void SetSourceTable(tableaccess::TZorvanTable* table);

  // ---- state: the last expression, its result and type ----
  const std::string& Expression() const { return expression_; }
  const std::string& FinalExpression() const { return final_expression_; }
  const std::string& ResultText() const { return result_text_; }
  void SetResultText(const std::string& text) { result_text_ = text; }
  // "Character", "Numeric", "DateString", "Logical", "" or "Error in expression".
  const std::string& ResultType() const { return result_type_; }
  int EvalCode() const { return eval_code_; }
  int16_t OptimizationLevel() const { return optimization_level_; }
  ADBExpressionInfo& ExpressionList() { return expression_list_; }
  int ExpressionIndex() const { return expression_index_; }
  void SetExpressionIndex(int index) { expression_index_ = index; }
  const std::string& ExpressionName() const { return expression_name_; }
  void SetExpressionName(const std::string& name) { expression_name_ = name; }
  const std::string& ExpressionDescription() const { return expression_description_; }
  void SetExpressionDescription(const std::string& text) { expression_description_ = text; }
  const std::string& TableKey() const { return table_key_; }

  TZELDBFExpression& Evaluator() { return evaluator_; }
  tableaccess::TZorvanEnv& Env() { return *env_; }
  TSavedExpressionTable& SavedTable() { return *saved_table_; }
  bool SavedTableOpen() const { return saved_table_->Active(); }

  // ---- operations ----
  // Runs the builder dialog; true when the user left it with OK (the memo's
  // text is then the expression).  FinalExpression is the expression without
  // brackets whatever the user did.
  bool Execute();
  // Stores the expression and evaluates it on the source table.
  void SetExpression(const std::string& text);
  // Reads the saved expressions of the source table and group.
  void LoadSavedExpressions();
  // EvalCode, ResultText, ResultType and OptimizationLevel of Expression.
  void EvaluateExpression();
  // "Character", "Numeric", "DateString", "Logical"; "" for rtAny.
  static std::string ReturnTypeName(TReturnFieldType type);
  // (Re)opens EXPRBLDR.DBF; true when it is open.
  bool OpenSystemTable();
  // Saves one expression into `list` (the save form's working list) under
  // `name` and stores the whole list in EXPRBLDR.DBF: an existing name gets
  // the new description, expression and result type; a new one is appended
  // (kind "[]", number 0, now).  Nothing when the table is not open.  A
  // failure cancels the record's edit and raises.
  void SaveExpression(ADBExpressionInfo& list, const std::string& name, const std::string& description,
                      const std::string& expression, const std::string& result_type);

  // A form runner of this component's own (tests); empty: the default.
  void SetFormRunner(TBuilderFormRunner runner) { form_runner_ = std::move(runner); }
  // Controls bound to the component are refreshed after every OK.
  int AddRefreshListener(std::function<void()> listener);
  void RemoveRefreshListener(int id);

 protected:
  void Notification(db::TComponent* component, db::TOperation operation) override;

 private:
  bool allow_query_ = true;
  bool allow_save_ = true;
  TReturnFieldType field_type_ = TReturnFieldType::rtLogical;
  bool force_field_type_ = false;
  std::string group_name_;
  tableaccess::TZorvanTable* source_table_ = nullptr;

  std::string expression_;
  std::string final_expression_;
  std::string result_text_;
  std::string result_type_;
  int eval_code_ = 0;
  int16_t optimization_level_ = 0;
  ADBExpressionInfo expression_list_;
  int expression_index_ = -1;
  std::string expression_name_;
  std::string expression_description_;
  std::string table_key_;

  std::string folder_;
  std::unique_ptr<tableaccess::TZorvanEnv> env_;
  std::unique_ptr<TSavedExpressionTable> saved_table_;
  TZELDBFExpression evaluator_;
  TBuilderFormRunner form_runner_;
  std::map<int, std::function<void()>> listeners_;
  int next_listener_ = 1;
};

// Runs the builder as the tools do: FieldType, GroupName, the start
// expression (evaluated) and ForceFieldType set; Execute; the expression
// without brackets on OK, the start expression otherwise.  Afterwards the
// type forcing is off and the evaluator's decimals are what they were before.
std::string RunExpressionBuilder(TZelDBFExpressionBuilderDialog& dialog, const std::string& group_name,
                                 const std::string& start_expression, TReturnFieldType field_type,
                                 bool force_field_type);

}  // namespace exprbuilder

#endif  // TABULIX_EXPRBUILDER_BUILDER_H_
