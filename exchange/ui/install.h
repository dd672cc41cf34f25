// Puts the data exchange dialogs into the main window's entries: import,
// simple export, grid export, EXPORT with FOR, the quick exports and the
// source-code generator.
#ifndef TABULIX_EXCHANGE_UI_INSTALL_H_
#define TABULIX_EXCHANGE_UI_INSTALL_H_

namespace shell {
class TMainHost;
}

namespace exchange::ui {

void InstallDataExchange(shell::TMainHost& main);

}  // namespace exchange::ui

#endif  // TABULIX_EXCHANGE_UI_INSTALL_H_
