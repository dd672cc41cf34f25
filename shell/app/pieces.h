// The program's pieces joined to its main window at start-up: the expression
// builder, the data exchange, the table tools and the SQL window, each
// through its installer, which sets the window's entry routines.
#ifndef TABULIX_SHELL_APP_PIECES_H_
#define TABULIX_SHELL_APP_PIECES_H_

namespace app {

class TFrmMain;

// Installs every piece in `window` and enables their commands.  Called once,
// before the window's start-up (TFrmMain::Start).
void InstallPieces(TFrmMain& window);

}  // namespace app

#endif  // TABULIX_SHELL_APP_PIECES_H_
