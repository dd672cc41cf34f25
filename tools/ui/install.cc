#include "tools/ui/install.h"

#include <QPointer>
#include <memory>

#include "shell/app/main_window.h"
#include "shell/view_state.h"
#include "tools/ui/for_dialogs.h"
#include "tools/ui/query_dialogs.h"
#include "tools/ui/table_dialogs.h"
#include "widgets/db_grid.h"

namespace tools {

namespace ui {

TToolContext MainContext(app::TFrmMain& main) {
  TToolContext context;
  app::TMainCore& core = main.Core();
  context.Table = &core.DBFTable();
  context.Env = &core.ZorvanEnv1();
  context.Source = &core.DBFDataSource();
  context.Builder = main.Entries().RunExpressionBuilder;
  context.Main = &main;
  context.Parent = &main;
  app::TFrmMain* window = &main;
  context.Refresh = [window] {
    tableaccess::TZorvanTable& table = window->Core().DBFTable();
    try {
      if (table.Active()) table.Refresh();
    } catch (const std::exception&) {
    }
    window->Refresh(app::kPartAll);
  };
  context.CurrentField = [window]() -> std::pair<std::string, char> {
    if (window->DataGrid() == nullptr) return {};
    db::TField* field = window->DataGrid()->SelectedField();
    if (field == nullptr) return {};
    const std::string name = field->FieldName();
    for (const app::TFieldRow& row : window->Core().FieldRows()) {
      if (row.Name == name) return {name, row.Type};
    }
    return {name, ' '};
  };
  return context;
}

}  // namespace ui

namespace {

// Keeps the table exclusive (or shared) for a dialog's time and puts the
// toggle back afterwards.
class TExclusiveFor {
 public:
  TExclusiveFor(app::TMainCore& core, bool exclusive) : core_(core), was_(core.ExclusiveDown()) {
    if (was_ != exclusive && core_.TableOpen()) core_.SetExclusive(exclusive);
  }
  ~TExclusiveFor() {
    if (core_.ExclusiveDown() != was_ && core_.TableOpen()) core_.SetExclusive(was_);
  }

 private:
  app::TMainCore& core_;
  bool was_;
};

bool TableOpen(app::TFrmMain& main) { return main.Core().TableOpen(); }

}  // namespace

void InstallTableTools(app::TFrmMain& main) {
  app::TEntryRoutines& entries = main.Entries();
  app::TFrmMain* window = &main;

  entries.ModifyTableStructure = [window](const std::string& table_path, bool new_table) {
    app::TMainCore& core = window->Core();
    // Deleted records stay hidden while the editor is open.
    tableaccess::TZorvanEnv& env = core.ZorvanEnv1();
    const bool deleted = env.Deleted();
    env.SetDeleted(true);
    try {
      ui::TFrmModStru form(ui::MainContext(*window), new_table ? std::string() : table_path, new_table);
      form.CloseMainTable = [window] { window->Core().CloseTable(); };
      form.OpenMainTable = [window](const std::string& path) { window->Core().OpenTable(path, false); };
      form.RememberTableType = [window](const std::string& path, int32_t table_type) {
        shell::TViewStateTable& system = window->Core().SystemTable();
        if (!system.Active()) return;
        const std::optional<shell::TViewState> found = system.Find(path);
        shell::TViewState state = found ? *found : shell::TViewState();
        state.FullPath = path;
        state.TableType = table_type;
        system.Save(state);
      };
      form.ColumnsChanged = [window](const std::string& path) {
        app::TMainCore& main_core = window->Core();
        if (!main_core.TableOpen()) return;
        main_core.ApplyColumnLayout();
        main_core.SaveSession(path, 0);
        window->Refresh(app::kPartAll);
      };
      if (window->Entries().PrintTableStructure) form.PrintStructure = window->Entries().PrintTableStructure;
      form.exec();
    } catch (...) {
      env.SetDeleted(deleted);
      throw;
    }
    env.SetDeleted(deleted);
    window->Refresh(app::kPartAll);
  };

  entries.ShowCreateIndexDialog = [window](const std::string& mode, const std::string& field) {
    if (!TableOpen(*window)) return;
    app::TMainCore& core = window->Core();
    TExclusiveFor exclusive(core, true);
    ui::TFrmCreateIndex form(ui::MainContext(*window), mode, field);
    form.OnIndexFile = [window](const std::string& file) { window->Core().OpenSingleIndexes({file}); };
    const int order = form.Core().ActiveOrderAtOpen;
    form.exec();
    if (IndexModeOf(mode) == TIndexMode::Edit && order > 0 && core.DBFTable().Active() &&
        core.DBFTable().IndexOrd() != order) {
      core.SelectIndexLine(order);
    }
    core.BuildIndexList();
    window->Refresh(app::kPartAll);
  };

  entries.ShowUpdateWithForDialog = [window] {
    if (!TableOpen(*window)) return;
    ui::TFrmUpdateWithFor form(ui::MainContext(*window));
    form.exec();
    window->Refresh(app::kPartAll);
  };

  entries.ShowDeleteWithForDialog = [window](const std::string& for_text) {
    if (!TableOpen(*window)) return;
    ui::TFrmDELETEWithFor form(ui::MainContext(*window), for_text);
    form.exec();
    window->Refresh(app::kPartAll);
  };

  entries.ShowCalculateDialog = [window] {
    if (!TableOpen(*window)) return;
    ui::TFrmCalculate form(ui::MainContext(*window));
    form.exec();
  };

  entries.ShowQueryFilterDialog = [window] {
    if (!TableOpen(*window)) return;
    ui::TFrmQuery form(ui::MainContext(*window));
    form.exec();
    window->Refresh(app::kPartAll);
  };

  entries.ShowExpressionEvaluator = [window] {
    // Made once and kept for the program's run.
    static QPointer<ui::TFrmDBFExpressionEvaluate> evaluator;
    if (evaluator.isNull()) evaluator = new ui::TFrmDBFExpressionEvaluate(ui::MainContext(*window));
    evaluator->show();
    evaluator->raise();
    evaluator->activateWindow();
  };

  entries.ShowHighSpeedSearch = [window] {
    if (!TableOpen(*window)) return;
    // The window opens the table a second time: the main table is shared
    // meanwhile and gets its exclusive state back afterwards.
    TExclusiveFor shared(window->Core(), false);
    ui::TFrmFastIndex form(ui::MainContext(*window));
    form.exec();
    window->Refresh(app::kPartAll);
  };

  main.EntriesChanged();
}

}  // namespace tools
