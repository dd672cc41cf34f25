// TFormulasPage: the model of the main window's Formulas page: ten
// expressions with their values and types on the current record, kept in the
// table's view state as the named expressions FORMULA1 .. FORMULA10.
#ifndef TABULIX_SHELL_APP_FORMULAS_PAGE_H_
#define TABULIX_SHELL_APP_FORMULAS_PAGE_H_

#include <string>
#include <vector>

#include "shell/app/main_context.h"

namespace app {

// One of the ten formulas.
struct TFormula {
  std::string Expression;
  std::string Value;
  std::string Type;
};

class TFormulasPage {
 public:
  explicit TFormulasPage(TMainContext& context) : context_(context), formulas_(10) {}
  TFormulasPage(const TFormulasPage&) = delete;
  TFormulasPage& operator=(const TFormulasPage&) = delete;

  const std::vector<TFormula>& Formulas() const { return formulas_; }
  // A formula editor's text changed: the formula is evaluated on the
  // current record.
  void SetFormula(int index, const std::string& expression);
  // Evaluates every formula on the current record and stores them.
  void Recalculate();
  // Into the view arrays' named expressions / back from them.
  void Store();
  void Show();
  void Clear();

 private:
  TMainContext& context_;
  std::vector<TFormula> formulas_;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_FORMULAS_PAGE_H_
