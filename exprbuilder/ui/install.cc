/*
 * Gives a main window one expression builder and the two entries that run it. The builder lives in
 * a named QObject holder whose parent is the window, so Qt frees it with the window and
 * WindowExpressionBuilder finds it again by that name. InstallExpressionBuilder points the builder
 * at the window's table and sets RunExpressionBuilder and RunFormulaBuilder. Both entries copy the
 * environment's date format into the evaluator each time they run, so a format changed after
 * installation still applies.
 */
#include "exprbuilder/ui/install.h"

#include <QObject>
#include <memory>

#include "exprbuilder/builder.h"
#include "exprbuilder/ui/builder_form.h"
#include "shell/main_host.h"
#include "tableaccess/zorvan_env.h"

namespace exprbuilder::ui {

namespace {

// Serves as both the holder's object name and the builder's name, and WindowExpressionBuilder
// looks the holder up by it.
constexpr const char* kBuilderName = "ZelDBFExpressionBuilderDialog1";

// Holds the builder as a child of the window, so that it lives as long as
// the window does.
class TBuilderHolder : public QObject {
 public:
  explicit TBuilderHolder(QObject* parent)
      : QObject(parent), builder(std::make_unique<TZelDBFExpressionBuilderDialog>()) {
    setObjectName(kBuilderName);
    builder->SetName(kBuilderName);
  }
  std::unique_ptr<TZelDBFExpressionBuilderDialog> builder;
};

}  // namespace

TZelDBFExpressionBuilderDialog* WindowExpressionBuilder(shell::TMainHost& window) {
  // Only direct children of the window are searched, and the dynamic_cast yields nullptr for any
  // other object that carries this name.
  auto* holder = window.Window()->findChild<QObject*>(kBuilderName, Qt::FindDirectChildrenOnly);
  auto* typed = dynamic_cast<TBuilderHolder*>(holder);
  return typed != nullptr ? typed->builder.get() : nullptr;
}

void InstallExpressionBuilder(shell::TMainHost& window) {
  InstallBuilderForm();
  auto* holder = new TBuilderHolder(window.Window());
  TZelDBFExpressionBuilderDialog* builder = holder->builder.get();
  builder->SetSourceTable(&window.Table());
  shell::TMainHost* main = &window;
  // Dates show in the environment's date format, as the Formulas page shows them.
  auto take_date_style = [builder, main] {
    builder->Evaluator().DateStyle = static_cast<int>(main->Env().DateFormat());
  };
  window.Entries().RunExpressionBuilder = [builder, take_date_style](
                                              const std::string& group_name, const std::string& start_expression,
                                              shell::TReturnFieldType field_type, bool force_field_type) {
    take_date_style();
    return RunExpressionBuilder(*builder, group_name, start_expression, field_type, force_field_type);
  };
  window.Entries().RunFormulaBuilder = [builder, take_date_style](std::string& expression, std::string& value,
                                                                  std::string& type) {
    take_date_style();
    // The group "FORMULA" holds only for this run and is set back to "" after Execute returns,
    // whether it was accepted or not.
    builder->SetGroupName("FORMULA");
    builder->SetFieldType(shell::TReturnFieldType::rtAny);
    builder->SetForceFieldType(false);
    builder->SetExpression(expression);
    const bool ok = builder->Execute();
    // When the builder is cancelled, the three out-parameters keep the values they came in with.
    if (ok) {
      expression = builder->FinalExpression();
      value = builder->ResultText();
      type = builder->ResultType();
    }
    builder->SetGroupName("");
    return ok;
  };
}

}  // namespace exprbuilder::ui
