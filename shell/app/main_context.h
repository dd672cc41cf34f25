// TMainContext: what every page of the main window shares, as the page
// models and the table's orders and records see it: the open table, the
// engine environment, the settings (the registry), the window, the record
// panel of the status bar, the gauge and whether deleted records show.
// TMainCore, which owns all of them, is the one implementation; a page model
// holds a TMainContext and nothing of the other pages.
#ifndef TABULIX_SHELL_APP_MAIN_CONTEXT_H_
#define TABULIX_SHELL_APP_MAIN_CONTEXT_H_

#include "settings/reg_ini_file.h"
#include "shell/app/main_view.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace app {

using tableaccess::TZorvanTable;

class TMainContext {
 public:
  virtual ~TMainContext() = default;
  virtual TZorvanTable& Table() = 0;
  virtual tableaccess::TZorvanEnv& Env() = 0;
  // The registry; made when first asked for.
  virtual settings::TRegIniFile& Settings() = 0;
  virtual TMainView& View() = 0;
  // Asks the window to redraw `parts` (TMainPart).
  virtual void Notify(unsigned parts) = 0;
  // The record panel ("Rec #: n / m") follows the current record.
  virtual void UpdateRecordStatus() = 0;
  // The gauge of a command that steps through records: shown with `max`
  // steps, hidden, or moved to `position`.
  virtual void ShowGauge(bool visible, int max = 100) = 0;
  virtual void StepGauge(int position) = 0;
  // The "View Deleted Records" toggle, shared by every page's view of the
  // table.
  virtual bool ViewDeletedDown() const = 0;
  virtual void SetViewDeleted(bool down) = 0;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_MAIN_CONTEXT_H_
