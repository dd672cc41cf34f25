// DELETE / RECALL ... FOR ... WHILE: the headless core of "DELETE Multiple
// Records...".  Marks as deleted (or recalls) every record the conditions
// reach.  WHILE has its xBase meaning: the run stops at the first record
// where it is false.  A RECALL shows deleted records for its run, so it
// finds them whatever the view's SET DELETED.
#ifndef TABULIX_TOOLS_DELETE_FOR_H_
#define TABULIX_TOOLS_DELETE_FOR_H_

#include <string>

#include "shell/progress.h"
#include "shell/view_arrays.h"
#include "tools/record_scan.h"
#include "tools/update_for.h"

namespace tools {

enum class TDeleteAction { Delete = 0, Recall = 1 };

class TDeleteFor {
 public:
  TDeleteFor(TZorvanTable& table, tableaccess::TZorvanEnv* env);

  TDeleteAction Action = TDeleteAction::Delete;
  std::string ForText;
  std::string WhileText;

  // "DELETE " or "RECALL ".
  std::string ActionText() const;
  // "Begin &DELETE" / "Begin &RECALL".
  std::string RunCaption() const;
  // "DELETE FOR all records", "RECALL FOR x WHILE y" ...
  std::string CommandText() const;
  TTestOutcome QuickTest();
  // "PASSED: Proceed to Begin DELETE..." or "... RECALL...".
  std::string PassedText() const;
  // "Are you sure you want to DELETE these records?"
  std::string Confirmation() const;
  TScanResult Run(shell::Progress& progress);
  // "12 records have been DELETED." or the failure.
  std::string RunMessage(const TScanResult& result) const;

  // Named expressions "DELETE WITH FOR" / "FOR", "WHILE".
  void Store(shell::TViewArrays& arrays) const;
  void Restore(const shell::TViewArrays& arrays);

 private:
  TZorvanTable& table_;
  tableaccess::TZorvanEnv* env_;
};

}  // namespace tools

#endif  // TABULIX_TOOLS_DELETE_FOR_H_
