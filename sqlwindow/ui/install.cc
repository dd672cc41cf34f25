/*
 * Builds the print and quick-export callbacks the SQL window is given, and sets the main window's
 * ShowSQLQueryAnalyzer entry so that each use opens that window on the main window's current table
 * path with those callbacks.
 */
#include "sqlwindow/ui/install.h"

#include "shell/main_host.h"
#include "widgets/db_grid.h"

#include "exchange/ui/grid_export_dialog.h"
#include "shell/custom_report.h"

namespace sqlwindow {

TSQLWindowServices ProgramServices() {
  TSQLWindowServices services;
  // The data printout of the result, titled by its table name "[Custom SQL Query]".
  services.PrintResults = [](db::TDataSet& dataset, const std::string& table_name, QWidget* parent) {
    shell::PrintDataSet(dataset, "", parent, table_name);
  };
  services.QuickExport = [](widgets::TwwDBGrid& grid, shell::TQuickExportKind kind, QWidget*) {
    // A grid with no dataset exports nothing; otherwise the dataset is exported with the grid as
    // parent, under the base name "SQLQuery".
    if (grid.DataSet() != nullptr) exchange::ui::QuickExportDataSet(*grid.DataSet(), &grid, kind, "SQLQuery");
  };
  return services;
}

void InstallSQLWindow(shell::TMainHost& main) {
  // main is captured by reference, so the host must outlive its entry; the table path is read each
  // time the entry runs, not once at install.
  main.Entries().ShowSQLQueryAnalyzer = [&main] {
    TSQLWindowOptions options;
    options.table_path = main.TablePath();
    options.services = ProgramServices();
    ShowSQLQueryAnalyzer(main.Window(), std::move(options));
  };
}

}  // namespace sqlwindow
