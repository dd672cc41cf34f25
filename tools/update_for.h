// UPDATE ... WITH ... FOR: the headless core of "UPDATE Multiple Records...".
// One row per field of the table; each chosen row gives its field the value
// of its own WITH expression on every record that passes the FOR condition.
//
// A run that fails stops at the failing record: the records updated before
// it keep their new values (each record is written as it is reached, as
// xBase REPLACE does) and the result names the record and how many were
// updated, so the user knows exactly where the table stands.
#ifndef TABULIX_TOOLS_UPDATE_FOR_H_
#define TABULIX_TOOLS_UPDATE_FOR_H_

#include <string>
#include <vector>

#include "shell/progress.h"
#include "shell/view_arrays.h"
#include "tools/record_scan.h"

namespace tools {

struct TUpdateRow {
  std::string FieldName;
  char Type = 'C';
  int32_t Width = 0;
  int32_t Decimals = 0;
  bool Chosen = false;
  std::string Expression;  // the WITH expression
};

// The outcome of a Quick Test.
struct TTestOutcome {
  bool Passed = false;
  std::string Message;
  int FocusRow = -1;     // the row whose expression failed (-1 none)
  bool FocusFor = false; // the FOR text failed
  bool FocusWhile = false;
  bool FocusField = false;
};

class TUpdateFor {
 public:
  explicit TUpdateFor(TZorvanTable& table);

  // Builds one row per field of the open table (none chosen).
  void BuildRows();
  std::vector<TUpdateRow>& Rows() { return rows_; }
  const std::vector<TUpdateRow>& Rows() const { return rows_; }
  std::string ForText;

  // Checks a row (an empty expression becomes the field's name) or unchecks it.
  void SetChosen(int row, bool chosen);
  void ChooseAll(bool chosen);
  // Unchecks every row and empties every expression.
  void ClearRows();

  // "UPDATE \r\n  'F' WITH e,\r\n  'G' WITH f\r\nFOR ..." as the form shows it.
  std::string CommandText() const;
  // "%d of %d fields have been selected".
  std::string SelectionText() const;

  // The value of the field / of the row's WITH expression on the current
  // record, as text ("" when it cannot be evaluated).
  std::string ValueText(int row);
  std::string ResultText(int row);
  // False when the row's WITH expression (not empty) does not evaluate: the
  // row shows it while the user types, without a message box.
  bool ExpressionValid(int row);

  // Checks every chosen expression and the FOR text (which it trims).
  TTestOutcome QuickTest();

  // Runs the update over the table in natural order (the caller sets it).
  // Passed counts the records that passed FOR, Changed those written.
  TScanResult Run(shell::Progress& progress);
  // The message the form shows after a run.
  static std::string RunMessage(const TScanResult& result);

  // The rows as the view state keeps them ("UMR" records replace the list)
  // and the FOR text as the named expression "UPDATE MULTIPLE RECORDS" / "FOR".
  void Store(shell::TViewArrays& arrays) const;
  // "Last": the stored FOR text and rows (matched by field name).
  void Restore(const shell::TViewArrays& arrays);

 private:
  bool UpdateRecord();
  bool Suits(char type, int width, int kind) const;

  TZorvanTable& table_;
  std::vector<TUpdateRow> rows_;
  std::vector<int> run_rows_;
};

// True for the field types the UPDATE writes as numbers.
bool IsNumericFieldType(char type, int width);

}  // namespace tools

#endif  // TABULIX_TOOLS_UPDATE_FOR_H_
