// Joins the table tools to the main window: sets its entries for the
// structure editor, the index dialog, UPDATE, DELETE/RECALL, CALCULATE, the
// query filter, the expression evaluator and the high-speed text search.
#ifndef TABULIX_TOOLS_UI_INSTALL_H_
#define TABULIX_TOOLS_UI_INSTALL_H_

#include "tools/ui/tool_ui.h"

namespace shell {
class TMainHost;
}

namespace tools {

void InstallTableTools(shell::TMainHost& main);

namespace ui {
// The tools' view of the main window.
TToolContext MainContext(shell::TMainHost& main);
}  // namespace ui

}  // namespace tools

#endif  // TABULIX_TOOLS_UI_INSTALL_H_
