#include "sqlwindow/ui/install.h"

#include "shell/app/main_window.h"
#include "sqlwindow/ui/sql_window.h"

namespace sqlwindow {

void InstallSQLWindow(app::TFrmMain& main) {
  main.Entries().ShowSQLQueryAnalyzer = [&main] {
    TSQLWindowOptions options;
    options.table_path = main.Core().TablePath();
    ShowSQLQueryAnalyzer(&main, std::move(options));
  };
}

}  // namespace sqlwindow
