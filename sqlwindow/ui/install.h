// The SQL window's place in the main window.
#ifndef TABULIX_SQLWINDOW_UI_INSTALL_H_
#define TABULIX_SQLWINDOW_UI_INSTALL_H_

namespace app {
class TFrmMain;
}

namespace sqlwindow {

// Sets the main window's entry ShowSQLQueryAnalyzer: the SQL window opened
// on the folder of the main window's table.
void InstallSQLWindow(app::TFrmMain& main);

}  // namespace sqlwindow

#endif  // TABULIX_SQLWINDOW_UI_INSTALL_H_
