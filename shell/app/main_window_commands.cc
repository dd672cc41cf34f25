// TFrmMain: the commands of the menus, buttons and keys that the window
// carries out itself (opening, record view, dialogs, viewing a blob, title
// clicks).
#include "shell/app/main_window.h"

#include <QAction>
#include <QProcess>
#include <QPushButton>
#include <filesystem>

#include "settings/program_folder.h"
#include "settings/tabulix_settings.h"
#include "shell/app/copy_dialogs.h"
#include "shell/app/env_settings_dialog.h"
#include "shell/app/field_view_dialogs.h"
#include "shell/app/main_window_parts.h"
#include "shell/file_history.h"
#include "shell/prompt_service.h"
#include "widgets/db_navigator.h"
#include "widgets/prompts.h"
#include "widgets/record_view.h"

namespace app {

namespace fs = std::filesystem;
using settings::ReadSetting;
using namespace main_window_parts;

// ---------------------------------------------------------------- commands

void TFrmMain::OpenTableCommand() {
  shell::TFileDialogOptions options;
  options.title = "Select a DBF Table to view";
  options.filter = "DBF Tables|*.DBF";
  options.default_ext = "DBF";
  options.folder = ReadSetting(core_->RegIni(), settings::kDBFTablePath);
  const std::vector<std::string> files = shell::Prompts().OpenFileNames(options);
  if (files.empty()) return;
  core_->CloseTable();
  core_->OpenTable(files.front(), false);
  FocusSearchEdit();
}

namespace {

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
  grid_columns_->Reset();
  RefreshSearchColor();
}

void TFrmMain::BuildHistoryMenu() {
  for (QAction* a : history_actions_) {
    file_menu_->removeAction(a);
    delete a;
  }
  history_actions_.clear();
  const std::vector<std::string> lines = shell::ReadHistoryLines(core_->RegIni());
  if (lines.empty()) return;
  history_actions_.push_back(file_menu_->addSeparator());
  int n = 0;
  for (const std::string& line : lines) {
    const QString caption = P(shell::HistoryCaption(line));
    QAction* a = file_menu_->addAction(caption);
    a->setObjectName(QString("HistoryItem%1").arg(n++));
    connect(a, &QAction::triggered, this, [this, caption] { HistoryMenuClick(caption); });
    history_actions_.push_back(a);
  }
}

void TFrmMain::HistoryMenuClick(const QString& caption) {
  const std::string path = shell::HistoryCaptionPath(caption.toStdString());
  if (path.empty()) return;
  widgets::Guarded(this, [&] {
    if (core_->TableOpen()) core_->CloseTable();
    core_->OpenTable(path, false);
  });
}

void TFrmMain::ShowRecordView() {
  if (!core_->TableOpen()) return;
  TZorvanTable& t = core_->DBFTable();
  settings::TRegIniFile& reg = core_->RegIni();
  QFont font = grid_->font();
  record_view_->SetFont(font);
  QFont label = record_view_->LabelFont();
  label.setFamily(font.family());
  label.setPointSize(font.pointSize());
  record_view_->SetLabelFont(label);
  record_view_->SetEnterToTab(ReadSetting(reg, settings::kGridConvertEnterToTab));
  const std::string base = tableaccess::TableBaseName(t);
  record_view_->SetCaption(T((t.State() == db::dsInsert ? "Append a New Record to " : "Record View of ") + base));
  const bool check_boxes = ReadSetting(reg, settings::kDisplayLogicalFieldsAsCheckBox);
  record_view_->ControlType().clear();
  for (int i = 0; i < t.Fields().Count(); ++i) {
    db::TField* f = t.Fields()[i];
    if (f->DataType() == db::ftBoolean) {
      record_view_->ControlType().push_back(check_boxes ? T(f->FieldName()) + ";CheckBox;True;False" : QString());
    }
  }
  record_view_->SetEditFrame(ReadSetting(reg, settings::kRecordViewEditFrameEnabled));
  record_view_->SetPopupMenu(popup_grid_);
  const bool deleted = !t.IsEmpty() && t.Deleted();
  record_view_->BeforeCreateControl = [](db::TField* field, bool& create) {
    const shell::TGridColumnInfoList& list = shell::ViewArrays().ColumnInfoList;
    const int index = shell::FindColumnInfo(list, field->FieldName().substr(0, 10));
    if (index >= 0 && list[static_cast<std::size_t>(index)].Visible == 0) create = false;
  };
  record_view_->AfterCreateControl = [deleted](db::TField*, QWidget* control) { ColorControl(control, deleted); };
  const std::string selected = grid_->SelectedField() != nullptr ? grid_->SelectedField()->FieldName() : std::string();
  record_view_->OnInitDialog = [this, selected, &t](widgets::TwwRecordViewForm& form) {
    if (t.State() != db::dsInsert && !selected.empty()) {
      if (QWidget* control = form.ControlOf(selected)) control->setFocus();
    }
    if (form.PrintButton() != nullptr) {
      form.PrintButton()->setEnabled(bool(entries_.PrintRecord));
      if (entries_.PrintRecord) {
        disconnect(form.PrintButton(), nullptr, this, nullptr);
        connect(form.PrintButton(), &QPushButton::clicked, this, [this] { entries_.PrintRecord(); });
      }
    }
  };
  record_view_->OnAfterCreateDialog = [base](widgets::TwwRecordViewForm& form) {
    if (form.Navigator() != nullptr) form.Navigator()->SetShowHint(true);
  };
  // The record view releases the locks it took, never those the user holds.
  const std::vector<int32_t> locks = core_->Records().LockList();
  record_view_->Execute();
  core_->Records().ReleaseLocksNotIn(locks);
  core_->UpdateRecordStatus();
  grid_->viewport()->update();
}

void TFrmMain::ColorRecordViewControls() {
  widgets::TwwRecordViewForm* form = record_view_ != nullptr ? record_view_->Form() : nullptr;
  if (form == nullptr || !form->isVisible() || !core_->TableOpen()) return;
  TZorvanTable& t = core_->DBFTable();
  const bool deleted = !t.IsEmpty() && t.Deleted();
  for (const auto& [name, control] : form->Controls()) ColorControl(control, deleted);
}

void TFrmMain::AppendRecord() {
  if (!core_->TableOpen()) return;
  const bool pressed = !core_->EditDown();
  if (pressed) core_->SetEditMode(true);
  ProcessEvents();
  core_->DBFTable().Append();
  grid_->setFocus();
  ShowRecordView();
  if (pressed) core_->SetEditMode(false);
}

void TFrmMain::FlipDeletedFlags(bool shift) {
  core_->Records().FlipDeletedFlags(shift);
  grid_->viewport()->update();
}

void TFrmMain::GoToRecordCommand() {
  if (!core_->TableOpen()) return;
  int32_t recno = core_->DBFTable().RecNo();
  int32_t highest = core_->DBFTable().RecCount();
  if (AskGoToRecord(recno, highest)) core_->Records().GoToRecord(recno);
}

void TFrmMain::EnvironmentOptions() {
  ShowEnvironmentSettings(*this);
  if (core_->TableOpen()) core_->DataPage().ApplyColumnLayout();
  core_->UpdateHexView();
}

void TFrmMain::FieldsEditor() {
  if (!core_->TableOpen()) return;
  ShowFieldsEditor(*this);
  grid_columns_->Rebuild();
  core_->BuildMemoPages();
}

void TFrmMain::DefineVisibleFields() {
  if (!core_->TableOpen()) return;
  ShowViewFieldsDialog(*this);
  grid_columns_->Rebuild();
  core_->DataPage().CaptureColumnLayout();
}

void TFrmMain::CopyStructure() {
  if (core_->TableOpen()) ShowCopyStructureDialog(*this);
}

void TFrmMain::CopyFile(const std::string& mode) {
  if (core_->TableOpen()) ShowCopyFileDialog(*this, mode);
}

void TFrmMain::ViewBlob(int kind, const std::string& field) {
  if (!field.empty() && core_->TableOpen() && !core_->DBFTable().IsEmpty()) ViewBlobAs(*this, kind, field);
}

void TFrmMain::TitleButtonClick(const std::string& field_name) {
  if (core_->Orders().TitleButtonClick(field_name)) return;
  // No index on the field: offered only when the index dialog is there.
  if (!entries_.ShowCreateIndexDialog) return;
  if (shell::MessageDlg("There is no index on the " + field_name + " field, would you like to create one now?",
                        shell::mtConfirmation, shell::mbYesNo) == shell::mrYes) {
    entries_.ShowCreateIndexDialog("NEW", field_name);
    core_->Orders().BuildIndexList();
  }
}

}  // namespace app
