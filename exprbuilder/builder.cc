/*
 * Implements the expression-builder component. It owns an engine environment and the
 * saved-expression table, evaluates the current expression against the source table, and hands the
 * modal dialog to a form runner. SetSourceTable leads to LoadSavedExpressions, which fills the
 * saved list for that table and group. Execute calls the runner and, on OK, passes the returned
 * text through SetExpression (which evaluates it) before calling the refresh listeners. A
 * process-wide default runner is used when the component has none of its own. RunExpressionBuilder
 * wraps one Execute: it sets the inputs before the call and restores the type forcing and the
 * evaluator's decimals afterwards, even when Execute throws.
 */
#include "exprbuilder/builder.h"

#include "shell/prompt_service.h"
#include "tableaccess/table_info.h"

namespace exprbuilder {

namespace {

// A function-local static, so the default runner is built on first use whatever the initialization
// order of other files; it stays empty until SetDefaultBuilderFormRunner installs one.
TBuilderFormRunner& DefaultRunner() {
  static TBuilderFormRunner runner;
  return runner;
}

}  // namespace

TBuilderFormRunner SetDefaultBuilderFormRunner(TBuilderFormRunner runner) {
  // The current runner is moved out before the new one is assigned, so the caller gets back the
  // one replaced and can reinstall it later.
  TBuilderFormRunner old = std::move(DefaultRunner());
  DefaultRunner() = std::move(runner);
  return old;
}

TZelDBFExpressionBuilderDialog::TZelDBFExpressionBuilderDialog(db::TComponent* owner, const std::string& folder)
    : db::TComponent(owner),
      folder_(folder),
      env_(std::make_unique<tableaccess::TZorvanEnv>()),
      saved_table_(std::make_unique<TSavedExpressionTable>()) {
  env_->SetExact(false);
  // A failed open is only reported: every save path checks saved_table_->Active(), so the
  // component still evaluates expressions but has no saved ones.
  if (!OpenSystemTable()) shell::ShowMessage("Error opening System Table");
}

TZelDBFExpressionBuilderDialog::~TZelDBFExpressionBuilderDialog() {
  // Unlinks the free notification so the table no longer calls back into a component that is being
  // destroyed.
  if (source_table_ != nullptr) RemoveFreeNotification(source_table_);
  saved_table_->Close();
}

void TZelDBFExpressionBuilderDialog::Notification(db::TComponent* component, db::TOperation operation) {
  db::TComponent::Notification(component, operation);
  // Clearing the pointer here makes later evaluations see nullptr rather than a freed table.
  if (operation == db::opRemove && component == source_table_) source_table_ = nullptr;
}

void TZelDBFExpressionBuilderDialog::SetSourceTable(tableaccess::TZorvanTable* table) {
  // The same table again keeps the current saved list without reloading it.
  if (table == source_table_) return;
  if (source_table_ != nullptr) RemoveFreeNotification(source_table_);
  source_table_ = table;
  if (source_table_ != nullptr) FreeNotification(source_table_);
  // The saved list is keyed by the table's base name, so it is reloaded for the new table; with
  // nullptr it ends up empty.
  LoadSavedExpressions();
}

bool TZelDBFExpressionBuilderDialog::OpenSystemTable() { return saved_table_->Open(folder_); }

void TZelDBFExpressionBuilderDialog::LoadSavedExpressions() {
  // With the saved table closed, the list is left as it was, not cleared.
  if (!saved_table_->Active()) return;
  expression_list_.clear();
  table_key_ = source_table_ != nullptr ? tableaccess::TableBaseName(*source_table_) : std::string();
  // No source table, or a table with no base name: the list stays empty and Load is not called.
  if (table_key_.empty()) return;
  try {
    expression_list_ = saved_table_->Load(table_key_, group_name_);
  } catch (const std::exception&) {
    // A load failure leaves an empty list instead of propagating.
    expression_list_.clear();
  }
}

std::string TZelDBFExpressionBuilderDialog::ReturnTypeName(TReturnFieldType type) {
  switch (type) {
    case TReturnFieldType::rtCharacter:
      return "Character";
    case TReturnFieldType::rtNumeric:
      return "Numeric";
    case TReturnFieldType::rtDate:
      return "DateString";
    case TReturnFieldType::rtLogical:
      return "Logical";
    default:
      // rtAny lands here; callers take the empty name as "any type".
      return std::string();
  }
}

void TZelDBFExpressionBuilderDialog::EvaluateExpression() {
  int code = 0;
  std::string value, type;
  const std::string stripped = TZELDBFExpression::StripBrackets(expression_);
  result_text_.clear();
  // Without text or a table, code stays 0 and type stays empty, so result_type_ becomes "" rather
  // than the error text.
  if (!stripped.empty() && source_table_ != nullptr) {
    code = evaluator_.Evaluate(*source_table_, value, type, stripped);
    result_text_ = value;
  }
  const std::string wanted = ReturnTypeName(field_type_);
  bool valid = code > 0;
  // Example: field_type_ rtNumeric, forced, expression evaluating with code 3: wanted is
  // "Numeric", type is "Logical", so valid turns false and result_type_ becomes "Error in
  // expression". A code of 0 with a type already set also gives the error text.
  if (valid && force_field_type_ && type != wanted) valid = false;
  result_type_ = valid || type.empty() ? type : "Error in expression";
  optimization_level_ = 0;
  // Only logical results are tried as queries; the quiet guard keeps engine errors silent, and any
  // exception leaves the level at 0.
  if (result_type_ == "Logical" && source_table_ != nullptr) {
    TQuietEngineErrors quiet;
    try {
      optimization_level_ = source_table_->QueryTest(stripped);
    } catch (const std::exception&) {
      optimization_level_ = 0;
    }
  }
  // The raw code is kept even when type forcing marked the result as an error.
  eval_code_ = code;
}

void TZelDBFExpressionBuilderDialog::SetExpression(const std::string& text) {
  expression_ = text;
  EvaluateExpression();
}

bool TZelDBFExpressionBuilderDialog::Execute() {
  const bool save_enabled = allow_save_ && saved_table_->Active();
  // The list is reloaded only when saving is possible, so the dialog sees what is stored now.
  if (save_enabled) LoadSavedExpressions();
  // The component's own runner comes first. With neither runner, outcome keeps Ok false, just as a
  // cancel would.
  TBuilderFormRunner runner = form_runner_ ? form_runner_ : DefaultRunner();
  TBuilderFormOutcome outcome;
  if (runner) outcome = runner(*this, save_enabled);
  if (outcome.Ok) {
    SetExpression(outcome.MemoText);
    // SetExpression re-evaluates and resets result_text_, so the dialog's result box text has to
    // be written after it.
    result_text_ = outcome.ResultText;
    // Listeners may remove themselves while they refresh.
    std::map<int, std::function<void()>> listeners = listeners_;
    // Listeners run newest first, in descending id order.
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) it->second();
  }
  // This also runs on cancel, using whatever expression_ held before, such as the start expression
  // set by RunExpressionBuilder.
  final_expression_ = TZELDBFExpression::StripBrackets(expression_);
  return outcome.Ok;
}

void TZelDBFExpressionBuilderDialog::SaveExpression(ADBExpressionInfo& list, const std::string& name,
                                                    const std::string& description, const std::string& expression,
                                                    const std::string& result_type) {
  if (!saved_table_->Active()) return;
  // -1 means no entry under this name, so a new one is appended.
  const int index = FindExpressionInfo(list, name, false);
  if (index == -1) {
    AddExpressionInfo(list, name, "[]", 0, result_type, expression, description);
  } else {
    TExpressionInfo& info = list[static_cast<std::size_t>(index)];
    // Each setter is called only when its value actually differs.
    if (info.Name() != name) info.SetName(name);
    if (info.Description() != description) info.SetDescription(description);
    if (info.Expression() != expression) info.SetExpression(expression);
    // The expression may be of another type now: the stored type follows it.
    if (info.ResultType() != result_type) info.SetResultType(result_type);
  }
  // The whole working list is written under this table key and group.
  saved_table_->Store(table_key_, group_name_, name, list);
}

int TZelDBFExpressionBuilderDialog::AddRefreshListener(std::function<void()> listener) {
  // Ids start at 1 and only grow, so a removed id is never reused and the map's order is the order
  // of adding.
  const int id = next_listener_++;
  listeners_[id] = std::move(listener);
  return id;
}

// Erasing an unknown id does nothing.
void TZelDBFExpressionBuilderDialog::RemoveRefreshListener(int id) { listeners_.erase(id); }

std::string RunExpressionBuilder(TZelDBFExpressionBuilderDialog& dialog, const std::string& group_name,
                                 const std::string& start_expression, TReturnFieldType field_type,
                                 bool force_field_type) {
  // The decimals are saved first so the caller's value comes back even if the dialog changes the
  // evaluator's DecimalPlaces.
  const int decimals = dialog.Evaluator().DecimalPlaces;
  dialog.SetFieldType(field_type);
  dialog.SetGroupName(group_name);
  // The start expression is evaluated before the forcing flag is set, so this evaluation uses the
  // flag left from before (false after any earlier run).
  dialog.SetExpression(start_expression);
  dialog.SetForceFieldType(force_field_type);
  std::string result = start_expression;
  try {
    if (dialog.Execute()) result = dialog.FinalExpression();
  } catch (...) {
    dialog.SetForceFieldType(false);
    dialog.Evaluator().DecimalPlaces = decimals;
    throw;
  }
  dialog.SetForceFieldType(false);
  dialog.Evaluator().DecimalPlaces = decimals;
  return result;
}

}  // namespace exprbuilder
