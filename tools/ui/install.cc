/*
 * Wires the table tools into the main window. MainContext builds the TToolContext that every
 * dialog receives: pointers to the window's table, environment, data source and expression
 * builder, plus callbacks that refresh the window, show its data page and report the grid's
 * selected field. InstallTableTools fills the window's entry routines with lambdas that check for
 * an open table (the evaluator and structure editor excepted), run a dialog and mostly refresh the
 * window afterwards, then calls EntriesChanged. Every lambda captures the window as a raw pointer.
 */
#include "tools/ui/install.h"

#include <QPointer>
#include <memory>

#include "shell/custom_report.h"
#include "shell/main_host.h"
#include "tools/ui/for_dialogs.h"
#include "tools/ui/query_dialogs.h"
#include "tools/ui/table_dialogs.h"
#include "widgets/db_grid.h"

namespace tools {

namespace ui {

TToolContext MainContext(shell::TMainHost& main) {
  TToolContext context;
  context.Table = &main.Table();
  context.Env = &main.Env();
  context.Source = &main.DataSource();
  context.Builder = main.Entries().RunExpressionBuilder;
  context.Main = &main;
  context.Parent = main.Window();
  shell::TMainHost* window = &main;
  // Refreshes the table only while it is active. An exception from Refresh is swallowed so that
  // RefreshAll still runs.
  context.Refresh = [window] {
    tableaccess::TZorvanTable& table = window->Table();
    try {
      if (table.Active()) table.Refresh();
    } catch (const std::exception&) {
      // The window is refreshed below anyway; the engine's error box has said why this failed.
    }
    window->RefreshAll();
  };
  context.ShowDataPage = [window] { window->ShowDataPage(); };
  // With no grid or no selected field this returns a value-initialized pair: an empty name and a
  // '\0' type letter.
  context.CurrentField = [window]() -> std::pair<std::string, char> {
    if (window->DataGrid() == nullptr) return {};
    db::TField* field = window->DataGrid()->SelectedField();
    if (field == nullptr) return {};
    const std::string name = field->FieldName();
    return {name, window->FieldTypeLetter(name)};
  };
  return context;
}

}  // namespace ui

namespace {

// Keeps the table exclusive (or shared) for a dialog's time and puts the
// toggle back afterwards.
class TExclusiveFor {
 public:
  // Records the old toggle before any change. It switches only when the wanted state differs and a
  // table is open.
  TExclusiveFor(shell::TMainHost& core, bool exclusive) : core_(core), was_(core.Exclusive()) {
    if (was_ != exclusive && core_.TableOpen()) core_.SetExclusive(exclusive);
  }
  ~TExclusiveFor() {
    // Restores only if the state still differs and a table is still open. If the table was closed
    // during the dialog, nothing is put back.
    if (core_.Exclusive() != was_ && core_.TableOpen()) core_.SetExclusive(was_);
  }

 private:
  shell::TMainHost& core_;
  bool was_;
};

bool TableOpen(shell::TMainHost& main) { return main.TableOpen(); }

}  // namespace

void InstallTableTools(shell::TMainHost& main) {
  shell::TEntryRoutines& entries = main.Entries();
  shell::TMainHost* window = &main;

  // A new table passes an empty path to the editor. The Deleted setting is restored on both the
  // normal and the exception path, but RefreshAll runs only on the normal one.
  entries.ModifyTableStructure = [window](const std::string& table_path, bool new_table) {
    // Deleted records stay hidden while the editor is open.
    tableaccess::TZorvanEnv& env = window->Env();
    const bool deleted = env.Deleted();
    env.SetDeleted(true);
    try {
      ui::TFrmModStru form(ui::MainContext(*window), new_table ? std::string() : table_path, new_table);
      form.CloseMainTable = [window] { window->CloseTable(); };
      form.OpenMainTable = [window](const std::string& path) { window->OpenTable(path); };
      form.RememberTableType = [window](const std::string& path, int32_t table_type) {
        window->RememberTableType(path, table_type);
      };
      form.ColumnsChanged = [window](const std::string& path) {
        if (!window->TableOpen()) return;
        window->ApplyColumnLayout();
        window->SaveSession(path);
        window->RefreshAll();
      };
      // Printing is offered to the editor only when the window has a print entry set.
      if (window->Entries().PrintTableStructure) form.PrintStructure = window->Entries().PrintTableStructure;
      form.exec();
    } catch (...) {
      env.SetDeleted(deleted);
      throw;
    }
    env.SetDeleted(deleted);
    window->RefreshAll();
  };

  entries.ShowCreateIndexDialog = [window](const std::string& mode, const std::string& field) {
    if (!TableOpen(*window)) return;
    shell::TMainHost& core = *window;
    // Lives to the end of the lambda, so the table stays exclusive through BuildIndexList and
    // RefreshAll as well.
    TExclusiveFor exclusive(core, true);
    ui::TFrmCreateIndex form(ui::MainContext(*window), mode, field);
    form.OnIndexFile = [window](const std::string& file) { window->OpenSingleIndexes({file}); };
    // Read before exec so that it is the order active when the dialog opened. For example, order 2
    // at open and IndexOrd 0 after an edit makes SelectIndexLine(2) run.
    const int order = form.Core().ActiveOrderAtOpen;
    form.exec();
    if (IndexModeOf(mode) == TIndexMode::Edit && order > 0 && core.Table().Active() &&
        core.Table().IndexOrd() != order) {
      core.SelectIndexLine(order);
    }
    core.BuildIndexList();
    window->RefreshAll();
  };

  entries.ShowUpdateWithForDialog = [window] {
    if (!TableOpen(*window)) return;
    ui::TFrmUpdateWithFor form(ui::MainContext(*window));
    form.exec();
    window->RefreshAll();
  };

  entries.ShowDeleteWithForDialog = [window](const std::string& for_text) {
    if (!TableOpen(*window)) return;
    ui::TFrmDELETEWithFor form(ui::MainContext(*window), for_text);
    form.exec();
    window->RefreshAll();
  };

  // Unlike the other entries, no RefreshAll follows this dialog.
  entries.ShowCalculateDialog = [window] {
    if (!TableOpen(*window)) return;
    ui::TFrmCalculate form(ui::MainContext(*window));
    form.exec();
  };

  entries.ShowQueryFilterDialog = [window] {
    if (!TableOpen(*window)) return;
    ui::TFrmQuery form(ui::MainContext(*window));
    form.exec();
    window->RefreshAll();
  };

  entries.ShowExpressionEvaluator = [window] {
    // Made once and kept for the program's run.
    static QPointer<ui::TFrmDBFExpressionEvaluate> evaluator;
    // QPointer turns null once the window is deleted, so a new one is made then. The context is
    // taken only at creation, and the window is shown modeless with no open-table check.
    if (evaluator.isNull()) evaluator = new ui::TFrmDBFExpressionEvaluate(ui::MainContext(*window));
    evaluator->show();
    evaluator->raise();
    evaluator->activateWindow();
  };

  entries.ShowHighSpeedSearch = [window] {
    if (!TableOpen(*window)) return;
    // The window opens the table a second time: the main table is shared
    // meanwhile and gets its exclusive state back afterwards.
    TExclusiveFor shared(*window, false);
    // The shared state set just above holds until this lambda returns.
    ui::TFrmFastIndex form(ui::MainContext(*window));
    // Captures the main window's widget, not the host, as the print parent.
    form.PrintResults = [parent = window->Window()](db::TDataSet& results, const std::string& table_name) {
      shell::PrintDataSet(results, "", parent, table_name);
    };
    form.exec();
    window->RefreshAll();
  };

  // Tells the window that its entries have been replaced.
  main.EntriesChanged();
}

}  // namespace tools
