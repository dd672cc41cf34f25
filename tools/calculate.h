// CALCULATE: the headless core of "Calculate Functions...".  Sum, count,
// average, minimum and maximum of a numeric FIELD expression ("*" counts
// records) over the records a scope, FOR and WHILE reach.
#ifndef TABULIX_TOOLS_CALCULATE_H_
#define TABULIX_TOOLS_CALCULATE_H_

#include <string>

#include "shell/progress.h"
#include "shell/view_arrays.h"
#include "tools/record_scan.h"
#include "tools/update_for.h"

namespace tools {

struct TCalcResults {
  bool CountOnly = false;
  int64_t Count = 0;
  double Sum = 0, Average = 0, Min = 0, Max = 0;
};

class TCalculate {
 public:
  TCalculate(TZorvanTable& table, tableaccess::TZorvanEnv* env);

  // Action items: ALL, SUM, COUNT, AVERAGE, MIN, MAX (index 0..5).
  int Action = 0;
  TScope Scope = TScope::All;
  int32_t NextCount = 1;
  std::string FieldText;
  std::string ForText;
  std::string WhileText;
  bool ExactMatch = false;

  // "CALCULATE (X) [NEXT] 5 FOR f WHILE w".
  std::string CommandText() const;
  // Trims the texts (an empty FIELD becomes "*") and checks them.
  TTestOutcome QuickTest();
  // Runs the calculation (after a passing Quick Test); Exact is switched on
  // for the run when ExactMatch asks and put back afterwards.
  TScanResult Run(shell::Progress& progress);
  const TCalcResults& Results() const { return results_; }
  // "Error while calculating record # n: ..."
  static std::string FailureMessage(const TScanResult& result);

  // "Default": FIELD := the field when it is numeric; otherwise a FOR
  // template for it ("NAME = \" \"", "BORN = CTOD(\" / / \")", ...); an empty
  // FIELD becomes "*".
  void Default(const std::string& field_name, char type_letter);

  // Named expressions "CALCULATE FUNCTIONS" / "FIELD", "FOR", "WHILE".
  void Store(shell::TViewArrays& arrays) const;
  void Restore(const shell::TViewArrays& arrays);

 private:
  TZorvanTable& table_;
  tableaccess::TZorvanEnv* env_;
  TCalcResults results_;
};

// The text "[ ]" brackets of the builder removed from an expression.
std::string StripExpressionBrackets(const std::string& text);

}  // namespace tools

#endif  // TABULIX_TOOLS_CALCULATE_H_
