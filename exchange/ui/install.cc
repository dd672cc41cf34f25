#include "exchange/ui/install.h"

#include <filesystem>

#include "exchange/ui/export_with_for_dialog.h"
#include "exchange/ui/grid_export_dialog.h"
#include "exchange/ui/import_export_dialogs.h"
#include "exchange/ui/source_gen_dialog.h"
#include "shell/main_host.h"
#include "tableaccess/zorvan_table.h"
#include "widgets/db_grid.h"

namespace exchange::ui {

namespace {
// The open table's name without folder and extension: the grid exports'
// file name (in the current folder).
std::string BaseFileName(shell::TMainHost& main) {
  return std::filesystem::path(main.Table().GetFullFileName()).stem().string();
}
}  // namespace

void InstallDataExchange(shell::TMainHost& main) {
  shell::TEntryRoutines& e = main.Entries();
  auto table = [&main]() -> tableaccess::TZorvanTable& { return main.Table(); };
  e.ShowImportDialog = [&main, table] {
    ShowImportDialog(main.Window(), table());
    main.RefreshAll();
  };
  e.ShowExportDialog = [&main, table] { ShowExportDialog(main.Window(), table()); };
  e.ShowGridExportForm = [&main, table] {
    if (!table().Active() || main.DataGrid() == nullptr) return;
    ShowGridExportForm(main.Window(), *main.DataGrid(), BaseFileName(main));
  };
  e.ShowExportWithForForm = [&main, table] {
    ShowExportWithForForm(main.Window(), table(), main.Entries().RunExpressionBuilder, &main.RegIni());
    main.RefreshAll();
  };
  e.QuickExportGrid = [&main, table](TQuickExportKind kind) {
    if (!table().Active()) return;
    // A SYLK file of many records takes a while to write: the user is asked first.
    if (kind == TQuickExportKind::Sylk && !ConfirmQuickSylkExport(table().RecCount())) return;
    QuickExportDataSet(table(), main.DataGrid(), kind, BaseFileName(main), main.SelectedRows());
  };
  e.ShowSourceCodeGenerator = [&main, table] { ShowSourceCodeGenerator(main.Window(), table(), &main.RegIni()); };
}

}  // namespace exchange::ui
