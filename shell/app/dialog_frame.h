// TDialogFrame: what the main window's own dialogs and printouts need of the
// window: the window to stand over, the core with the open table, the page
// shown, the data grid (its look and fixed columns) and the entry routines.
// TFrmMain is the one implementation; the copy dialogs, the Environment
// Options, the field views and the printouts know nothing else of it, so
// the window includes them and none of them includes the window.
#ifndef TABULIX_SHELL_APP_DIALOG_FRAME_H_
#define TABULIX_SHELL_APP_DIALOG_FRAME_H_

#include "shell/app/env_settings.h"
#include "shell/app/main_core.h"
#include "shell/main_host.h"

class QWidget;

namespace widgets {
class TwwDBGrid;
}  // namespace widgets

namespace app {

class TDialogFrame {
 public:
  virtual ~TDialogFrame() = default;
  virtual QWidget* Window() = 0;
  virtual TMainCore& Core() = 0;
  // The page shown (TMainPage).
  virtual int ActivePage() = 0;
  virtual void SetActivePage(int page) = 0;
  virtual widgets::TwwDBGrid* DataGrid() const = 0;
  // The data grid's columns that stay in place when it scrolls sideways.
  virtual int FixedCols() = 0;
  virtual void SetFixedCols(int count) = 0;
  // The data grid and the record view as they look now / made to look so.
  virtual const TGridLook& GridLook() const = 0;
  virtual void ApplyGridLook(const TGridLook& look) = 0;
  virtual shell::TEntryRoutines& Entries() = 0;
  // Enables the commands of the entry routines set meanwhile.
  virtual void EntriesChanged() = 0;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_DIALOG_FRAME_H_
