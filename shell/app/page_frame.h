// TPageFrame: what a page of the main window needs of the window it stands
// in: its actions by name (a page's buttons are views of the window's
// actions, so a menu item and a button share one handler and one enabled
// state), the entry routines of the pieces, and whether the window is
// showing the core's state just now (a page ignores its own widgets' signals
// then).  TFrmMain is the one implementation; the pages know nothing else of
// it.
#ifndef TABULIX_SHELL_APP_PAGE_FRAME_H_
#define TABULIX_SHELL_APP_PAGE_FRAME_H_

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "shell/main_host.h"

class QAction;
class QBoxLayout;
class QWidget;

namespace app {

class TPageFrame {
 public:
  virtual ~TPageFrame() = default;
  // Makes the window's action `name`; `run` is guarded (a failure is shown).
  // With `piece` the action stays disabled while `piece` says its piece of
  // the program is missing.
  virtual QAction* MakePageAction(const std::string& name, const QString& caption, std::function<void()> run,
                                  std::function<bool()> piece) = 0;
  // Enters an action a menu made (a submenu's own) under `name`, so that the
  // window enables it with the commands of that name.
  virtual void NamePageAction(const std::string& name, QAction* action) = 0;
  virtual QAction* Action(const std::string& name) const = 0;
  virtual bool PieceAvailable(const std::string& name) const = 0;
  virtual shell::TEntryRoutines& Entries() = 0;
  virtual bool Refreshing() const = 0;
};

// A push button of a page, the view of the action of the same name.
struct TPageButton {
  const char* name;
  const char* caption;
  std::function<void()> run;
  std::function<bool()> piece;  // empty: the command needs no piece
};

// Adds `buttons` to `to`, each the view of its action made in `frame`.
void AddPageButtons(TPageFrame& frame, QWidget* parent, QBoxLayout* to, const std::vector<TPageButton>& buttons);

}  // namespace app

#endif  // TABULIX_SHELL_APP_PAGE_FRAME_H_
