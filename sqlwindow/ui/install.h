// The SQL window's place in the main window.
#ifndef TABULIX_SQLWINDOW_UI_INSTALL_H_
#define TABULIX_SQLWINDOW_UI_INSTALL_H_

#include "sqlwindow/ui/sql_window.h"

namespace shell {
class TMainHost;
}

namespace sqlwindow {

// The printing and quick export the SQL window borrows from the rest of the
// program (those parts of it that are built in): the data printout of a
// result, shown in its preview.  Quick exports are written
// to "SQLQuery" and the kind's extension in the current folder, then opened.
TSQLWindowServices ProgramServices();

// Sets the main window's entry ShowSQLQueryAnalyzer: the SQL window opened
// on the folder of the main window's table.
void InstallSQLWindow(shell::TMainHost& main);

}  // namespace sqlwindow

#endif  // TABULIX_SQLWINDOW_UI_INSTALL_H_
