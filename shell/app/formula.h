// The value of a formula of the Formulas page on the current record of the
// table: its type text ("Character", "Numeric", "Logical", "DateString") and
// its value as text, as the expression builder shows them.  An expression
// the engine refuses gives the type "Error in expression" and no value.
#ifndef TABULIX_SHELL_APP_FORMULA_H_
#define TABULIX_SHELL_APP_FORMULA_H_

#include <string>

#include "tableaccess/zorvan_table.h"

namespace app {

struct TFormulaResult {
  std::string Value;
  std::string Type;
};

// Dates are written with the picture of `date_style` (the environment's
// date format ordinal, 0..7) and a four-digit year.
TFormulaResult EvaluateFormula(tableaccess::TZorvanTable& table, const std::string& expression, int date_style);

}  // namespace app

#endif  // TABULIX_SHELL_APP_FORMULA_H_
