// TFrmMain: the commands of the menus and buttons that the window carries
// out itself (opening and closing, the history, the window's dialogs,
// viewing a blob).
#include "shell/app/main_window.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <filesystem>

#include "settings/program_folder.h"
#include "settings/tabulix_settings.h"
#include "shell/app/copy_dialogs.h"
#include "shell/app/data_page_widget.h"
#include "shell/app/env_settings_dialog.h"
#include "shell/app/field_view_dialogs.h"
#include "shell/app/main_window_parts.h"
#include "shell/file_history.h"
#include "shell/prompt_service.h"
#include "widgets/prompts.h"

namespace app {

namespace fs = std::filesystem;
using settings::ReadSetting;
using namespace main_window_parts;

// ---------------------------------------------------------------- commands

void TFrmMain::OpenTableCommand() {
  // The starting folder comes from the saved DBF path setting. A cancelled dialog returns before
  // the open table is closed.
  shell::TFileDialogOptions options;
  options.title = "Select a DBF Table to view";
  options.filter = "DBF Tables|*.DBF";
  options.default_ext = "DBF";
  options.folder = ReadSetting(core_->RegIni(), settings::kDBFTablePath);
  const std::vector<std::string> files = shell::Prompts().OpenFileNames(options);
  if (files.empty()) return;
  core_->CloseTable();
  // Only the first chosen file is opened, and never in exclusive mode.
  core_->OpenTable(files.front(), false);
  data_page_->FocusSearchEdit();
}

namespace {

// An empty executable path gives false without starting anything. The argument list is built by a
// lambda that is called at once. The process is detached, so it does not depend on this window
// staying open.
bool StartInstance(const std::string& table, int left, int top) {
  const std::string program = settings::ExecutablePath();
  if (program.empty()) return false;
  return QProcess::startDetached(P(program), [&] {
    QStringList list;
    for (const std::string& a : InstanceArguments(table, left, top)) list << P(a);
    return list;
  }());
}

}  // namespace

void TFrmMain::OpenTableInAnotherWindow() {
  shell::TFileDialogOptions options;
  options.title = "Select 1 or more Table(s) to be opened in another window.";
  options.filter = "DBF Tables|*.DBF";
  options.default_ext = "DBF";
  options.folder = ReadSetting(core_->RegIni(), settings::kDBFTablePath);
  options.multi_select = true;
  const std::vector<std::string> files = shell::Prompts().OpenFileNames(options);
  for (std::size_t k = 0; k < files.size(); ++k) {
    // Each further file is started 25 pixels lower and further right: the third file (k = 2) gets
    // x + 50, y + 50. A failed start shows its error box, and the loop goes on with the next file.
    const int offset = 25 * static_cast<int>(k);
    if (!StartInstance(files[k], x() + offset, y() + offset)) {
      shell::ShowEngineErrorBox("13", "Error Executing another Tabulix");
    }
  }
}

void TFrmMain::OpenTableClone() {
  if (!core_->TableOpen()) return;
  if (!StartInstance(core_->TablePath(), x(), y())) shell::ShowEngineErrorBox("13", "Error Executing another Tabulix");
}

void TFrmMain::CloseTableCommand() {
  core_->CloseTable();
  data_page_->TableClosed();
}

void TFrmMain::BuildHistoryMenu() {
  // The previous history actions, including their separator, are removed from the menu and
  // deleted, so rebuilding does not add them twice.
  for (QAction* a : history_actions_) {
    file_menu_->removeAction(a);
    delete a;
  }
  history_actions_.clear();
  const std::vector<std::string> lines = shell::ReadHistoryLines(core_->RegIni());
  if (lines.empty()) return;
  // The separator is added only when there are lines. It is kept in history_actions_, so the next
  // rebuild removes it too.
  history_actions_.push_back(file_menu_->addSeparator());
  int n = 0;
  for (const std::string& line : lines) {
    const QString caption = P(shell::HistoryCaption(line));
    QAction* a = file_menu_->addAction(caption);
    a->setObjectName(QString("HistoryItem%1").arg(n++));
    // The caption is captured by value; the click maps it back to a path with HistoryCaptionPath.
    connect(a, &QAction::triggered, this, [this, caption] { HistoryMenuClick(caption); });
    history_actions_.push_back(a);
  }
}

void TFrmMain::HistoryMenuClick(const QString& caption) {
  const std::string path = shell::HistoryCaptionPath(caption.toStdString());
  // A caption that gives no path does nothing, and the open table stays open.
  if (path.empty()) return;
  widgets::Guarded(this, [&] {
    if (core_->TableOpen()) core_->CloseTable();
    core_->OpenTable(path, false);
  });
}

void TFrmMain::EnvironmentOptions() {
  ShowEnvironmentSettings(*this);
  // The column layout is applied again only when a table is open, while the hex view is updated in
  // every case.
  if (core_->TableOpen()) core_->DataPage().ApplyColumnLayout();
  core_->UpdateHexView();
}

void TFrmMain::FieldsEditor() {
  if (!core_->TableOpen()) return;
  ShowFieldsEditor(*this);
  // The grid columns and the memo pages are rebuilt from the table as the editor left it.
  data_page_->RebuildColumns();
  core_->BuildMemoPages();
}

void TFrmMain::DefineVisibleFields() {
  if (!core_->TableOpen()) return;
  ShowViewFieldsDialog(*this);
  data_page_->RebuildColumns();
  // The layout is captured after the columns are rebuilt, so the layout that is saved is the new
  // one.
  core_->DataPage().CaptureColumnLayout();
}

void TFrmMain::CopyStructure() {
  if (core_->TableOpen()) ShowCopyStructureDialog(*this);
}

void TFrmMain::CopyFile(const std::string& mode) {
  if (core_->TableOpen()) ShowCopyFileDialog(*this, mode);
}

void TFrmMain::ViewBlob(int kind, const std::string& field) {
  // A blob is shown only for a named field, with a table open that holds at least one record.
  if (!field.empty() && core_->TableOpen() && !core_->DBFTable().IsEmpty()) ViewBlobAs(*this, kind, field);
}

}  // namespace app
