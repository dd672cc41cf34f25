#include "exchange/ui/install.h"

#include <filesystem>

#include "exchange/ui/export_with_for_dialog.h"
#include "exchange/ui/grid_export_dialog.h"
#include "exchange/ui/import_export_dialogs.h"
#include "exchange/ui/source_gen_dialog.h"
#include "shell/app/main_window.h"
#include "widgets/db_grid.h"

namespace exchange::ui {

namespace {
// The open table's name without folder and extension: the grid exports'
// file name (in the current folder).
std::string BaseFileName(app::TFrmMain& main) {
  return std::filesystem::path(main.Core().DBFTable().GetFullFileName()).stem().string();
}
}  // namespace

void InstallDataExchange(app::TFrmMain& main) {
  app::TEntryRoutines& e = main.Entries();
  auto table = [&main]() -> tableaccess::TZorvanTable& { return main.Core().DBFTable(); };
  e.ShowImportDialog = [&main, table] {
    ShowImportDialog(&main, table());
    // The status panel shows the count with the imported records at once.
    if (table().Active()) main.Core().UpdateRecordStatus();
    main.Refresh(app::kPartAll);
  };
  e.ShowExportDialog = [&main, table] { ShowExportDialog(&main, table()); };
  e.ShowGridExportForm = [&main, table] {
    if (!table().Active() || main.DataGrid() == nullptr) return;
    ShowGridExportForm(&main, *main.DataGrid(), BaseFileName(main));
  };
  e.ShowExportWithForForm = [&main, table] {
    ShowExportWithForForm(&main, table(), main.Entries().RunExpressionBuilder, &main.Core().RegIni());
    main.Refresh(app::kPartAll);
  };
  e.QuickExportGrid = [&main, table](int kind) {
    if (!table().Active()) return;
    // A SYLK file of many records takes a while to write: the user is asked first.
    if (kind == 4 && !ConfirmQuickSylkExport(table().RecCount())) return;
    QuickExportDataSet(table(), main.DataGrid(), kind, BaseFileName(main), main.SelectedRows());
  };
  e.ShowSourceCodeGenerator = [&main, table] { ShowSourceCodeGenerator(&main, table(), &main.Core().RegIni()); };
}

}  // namespace exchange::ui
