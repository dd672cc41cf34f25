#include "sqlwindow/ui/install.h"

#include "shell/app/main_window.h"
#include "widgets/db_grid.h"

#ifdef TABULIX_HAVE_EXCHANGE_UI
#include "exchange/ui/grid_export_dialog.h"
#endif
#ifdef TABULIX_HAVE_SHELLPRINT
#include "shell/custom_report.h"
#endif

namespace sqlwindow {

TSQLWindowServices ProgramServices() {
  TSQLWindowServices services;
#ifdef TABULIX_HAVE_SHELLPRINT
  // The data printout of the result, titled by its table name "[Custom SQL Query]".
  services.PrintResults = [](db::TDataSet& dataset, const std::string& table_name, QWidget* parent) {
    shell::PrintDataSet(dataset, "", parent, table_name);
  };
#endif
#ifdef TABULIX_HAVE_EXCHANGE_UI
  services.QuickExport = [](widgets::TwwDBGrid& grid, int kind, QWidget*) {
    if (grid.DataSet() != nullptr) exchange::ui::QuickExportDataSet(*grid.DataSet(), &grid, kind, "SQLQuery");
  };
#endif
  return services;
}

void InstallSQLWindow(app::TFrmMain& main) {
  main.Entries().ShowSQLQueryAnalyzer = [&main] {
    TSQLWindowOptions options;
    options.table_path = main.Core().TablePath();
    options.services = ProgramServices();
    ShowSQLQueryAnalyzer(&main, std::move(options));
  };
}

}  // namespace sqlwindow
