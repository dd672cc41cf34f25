#include "shell/app/print_commands.h"

#include <QWidget>

#include "report/output.h"
#include "shell/app/dialog_frame.h"
#include "shell/print_structure.h"
#include "shell/view_state.h"
#include "tableaccess/table_info.h"

namespace app {

namespace {

shell::TPrintRequest OpenTableRequest(TDialogFrame& window) {
  TMainCore& core = window.Core();
  shell::TPrintRequest request;
  request.DataSet = &core.DBFTable();
  request.TableName = core.TablePath();
  shell::ApplyReportSettings(core.RegIni(), request);
  return request;
}

}  // namespace

shell::TPrintRequest DataPrintoutRequest(TDialogFrame& window) {
  shell::TPrintRequest request = OpenTableRequest(window);
  request.DataPrintout = true;
  request.Title = "Data printout for table " + request.TableName;
  return request;
}

// The current record of the open table itself: the printout reads it without
// moving the table, so it works on a table held exclusively too.
shell::TPrintRequest RecordPrintoutRequest(TDialogFrame& window) {
  shell::TPrintRequest request = OpenTableRequest(window);
  request.DataPrintout = false;
  request.Title = "Record printout for table " + request.TableName;
  request.RecordNumber = window.Core().DBFTable().RecNo();
  return request;
}

void PrintStructureCommand(TDialogFrame& window, const std::string& table_path) {
  TMainCore& core = window.Core();
  const std::string path = table_path.empty() ? core.TablePath() : table_path;
  if (path.empty()) return;
  const bool open_here = core.TableOpen() && core.TablePath() == path;
  if (!open_here) {
    // The index files the table's view state names, as when it is open here.
    std::vector<std::string> index_files;
    if (std::optional<shell::TViewState> state = core.SystemTable().Find(path)) {
      for (const shell::ADBExtraIndexInfo& info : shell::RestoredExtraIndexes(*state)) index_files.push_back(info.FileName);
    }
    shell::PrintTableStructure(path, index_files);
    return;
  }
  const int page = window.ActivePage();
  window.Window()->setEnabled(false);
  window.SetActivePage(kPageFields);
  // The library opens the table itself: ours is closed meanwhile (its
  // component keeps folder, name and type).
  core.CloseTable();
  try {
    shell::PrintTableStructure(core.DBFTable());
  } catch (...) {
    core.OpenTable(path, true);
    window.Window()->setEnabled(true);
    window.SetActivePage(page);
    throw;
  }
  core.OpenTable(path, true);
  window.Window()->setEnabled(true);
  window.SetActivePage(page);
}

void InstallPrintCommands(TDialogFrame& window) {
  shell::TEntryRoutines& entries = window.Entries();
  entries.PrintData = [&window] {
    if (!window.Core().TableOpen()) return;
    shell::ShowPrintout(DataPrintoutRequest(window), window.Window());
  };
  entries.PrintRecord = [&window] {
    if (!window.Core().TableOpen()) return;
    shell::ShowPrintout(RecordPrintoutRequest(window), window.Window());
  };
  entries.PrintTableStructure = [&window](const std::string& path) { PrintStructureCommand(window, path); };
  entries.PrintSetup = [&window] { report::ShowPrinterSetupDialog(window.Window()); };
  window.EntriesChanged();
}

}  // namespace app
