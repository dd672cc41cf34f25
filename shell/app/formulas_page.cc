// TFormulasPage: the ten formulas, their values, and their place in the
// view state.
#include "shell/app/formulas_page.h"

#include "shell/app/formula.h"
#include "shell/view_arrays.h"

namespace app {

// Formula n (index n-1) is stored in the group "FORMULA" under the name "FORMULAn" with its
// expression, type and value.
void TFormulasPage::Store() {
  shell::TExpressionList& list = shell::ViewArrays().NamedExpressionList;
  for (int n = 1; n <= 10; ++n) {
    const TFormula& f = formulas_[static_cast<std::size_t>(n - 1)];
    shell::StoreNamedExpression(list, "FORMULA", "FORMULA" + std::to_string(n), f.Expression, f.Type, f.Value);
  }
}

void TFormulasPage::Show() {
  const shell::TExpressionList& list = shell::ViewArrays().NamedExpressionList;
  for (int n = 1; n <= 10; ++n) {
    TFormula& f = formulas_[static_cast<std::size_t>(n - 1)];
    int index = -1;
    if (shell::FindNamedExpression(list, index, "FORMULA", "FORMULA" + std::to_string(n))) {
      const shell::ADBExpressionList& e = list[static_cast<std::size_t>(index)];
      // Description fills Value and ResultType fills Type, by TFormula's member order.
      f = {e.Expression, e.Description, e.ResultType};
    } else {
      // A missing entry blanks that formula.
      f = TFormula();
    }
  }
  context_.Notify(kPartFormulas);
}

void TFormulasPage::Clear() {
  for (TFormula& f : formulas_) f = TFormula();
  context_.Notify(kPartFormulas);
}

void TFormulasPage::SetFormula(int index, const std::string& expression) {
  if (index < 0 || index >= 10) return;
  TFormula& f = formulas_[static_cast<std::size_t>(index)];
  // Unchanged text does nothing: no evaluation and no Notify.
  if (f.Expression == expression) return;
  f.Expression = expression;
  TZorvanTable& table = context_.Table();
  // With no table open the new expression is kept but the old value and type remain.
  if (table.Active()) {
    const TFormulaResult r =
        expression.empty() ? TFormulaResult() : EvaluateFormula(table, expression, context_.Env().DateFormat());
    f.Value = r.Value;
    f.Type = r.Type;
  }
  context_.Notify(kPartFormulas);
}

// Without an open table this returns before both Store and Notify. Otherwise every formula is
// evaluated, empty ones are blanked, and the result is stored, which SetFormula does not do.
void TFormulasPage::Recalculate() {
  TZorvanTable& table = context_.Table();
  if (!table.Active()) return;
  for (TFormula& f : formulas_) {
    if (f.Expression.empty()) {
      f.Value.clear();
      f.Type.clear();
      continue;
    }
    const TFormulaResult r = EvaluateFormula(table, f.Expression, context_.Env().DateFormat());
    f.Value = r.Value;
    f.Type = r.Type;
  }
  Store();
  context_.Notify(kPartFormulas);
}

}  // namespace app
