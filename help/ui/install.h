// Joins the manual to the main window: the Help menu's topics open it, and F1 in any window of
// the program opens the page of that window.
#ifndef TABULIX_HELP_UI_INSTALL_H_
#define TABULIX_HELP_UI_INSTALL_H_

namespace shell {
class TMainHost;
}

namespace help {

void InstallHelp(shell::TMainHost& main);

// F1 in any window of the application opens that window's page (once per application; InstallHelp
// calls it).
void InstallHelpKey();

}  // namespace help

#endif  // TABULIX_HELP_UI_INSTALL_H_
