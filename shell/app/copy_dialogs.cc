/*
 * Builds the copy dialogs on a shared base. TFormCopyBase lays out the target edit, a browse
 * button, an options column that each subclass fills, the Copy and Cancel buttons and a status
 * bar, and it prefills the target with the open table's folder plus a default name. Copy calls the
 * subclass's CopyNow, which runs ValidateTargetFile (trim, then CheckTarget plus any question),
 * resolves the path with TargetPath and copies through CopyTable. Every outcome is written to the
 * status bar. A successful copy can replace the open table with the copy, or open the text file in
 * TEXT mode.
 */
#include "shell/app/copy_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "shell/app/copy_table.h"
#include "shell/app/dialog_frame.h"
#include "shell/launch.h"
#include "shell/prompt_service.h"

namespace app {

namespace fs = std::filesystem;

namespace {
// Converts engine strings with QString::fromStdString, which reads them as UTF-8.
QString P(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

TFormCopyBase::TFormCopyBase(TDialogFrame& main, const QString& caption, const QString& group,
                             const QString& default_name)
    : QDialog(main.Window()), main_(main) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox(group, this);
  box->setObjectName("GroupBox1");
  auto* box_layout = new QVBoxLayout(box);
  box_layout->addWidget(new QLabel("Target File Name:", box));
  auto* row = new QHBoxLayout;
  target_ = new QLineEdit(box);
  target_->setObjectName("EditTargetFile");
  auto* browse = new QToolButton(box);
  browse->setObjectName("BtnBrowse");
  browse->setText("...");
  row->addWidget(target_, 1);
  row->addWidget(browse);
  box_layout->addLayout(row);
  options_ = new QVBoxLayout;
  box_layout->addLayout(options_);
  // open_after_ is created here but not placed; each subclass adds it to options_ at the position
  // it wants.
  open_after_ = new QCheckBox("Open new table after copy?", box);
  open_after_->setObjectName("cbxOpenAfterCopy");
  layout->addWidget(box);
  auto* buttons = new QHBoxLayout;
  copy_ = new QPushButton("Copy", this);
  copy_->setObjectName("BtnCopy");
  copy_->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("BtnCancel");
  buttons->addStretch(1);
  buttons->addWidget(copy_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  status_ = new QStatusBar(this);
  status_->setObjectName("StatusBar1");
  status_->setSizeGripEnabled(false);
  layout->addWidget(status_);
  const std::string table = main_.Core().TablePath();
  const std::string folder = fs::path(table).parent_path().string();
  // With no folder in the table path, the target is default_name alone; otherwise, e.g.
  // /data/a.dbf gives /data/NewStruct.dbf.
  target_->setText(P(folder.empty() ? std::string() : folder + "/") + default_name);
  SetStatus("Ready");
  connect(browse, &QToolButton::clicked, this, [this] {
    shell::TFileDialogOptions options;
    options.filter = "DBF Tables|*.dbf|All files|*.*";
    // The save dialog starts in the folder of whatever is typed now, so a second browse starts
    // where the first file went; a bare name gives an empty folder.
    options.folder = fs::path(Target()).parent_path().string();
    const std::string file = shell::Prompts().SaveFileName(options);
    // A cancelled save dialog returns an empty name and leaves the edit unchanged.
    if (!file.empty()) target_->setText(P(file));
  });
  // CopyNow's result is dropped; the dialog stays open after a failure, and after a success
  // without opening, so the status bar can be read and another copy made.
  connect(copy_, &QPushButton::clicked, this, [this] { CopyNow(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(480, 220);
}

QString TFormCopyBase::StatusText() const { return status_->currentMessage(); }

void TFormCopyBase::SetStatus(const QString& text) { status_->showMessage(text); }

std::string TFormCopyBase::Target() const { return target_->text().toStdString(); }

// Writes the trimmed text back so that the edit shows exactly what is checked and copied.
// ask_when_exists is passed inverted as overwrite_without_asking, so false skips the Exists case
// entirely.
bool TFormCopyBase::ValidateTargetFile(bool ask_when_exists) {
  const std::string trimmed = TrimTarget(Target());
  target_->setText(P(trimmed));
  switch (CheckTarget(main_.Core().TablePath(), trimmed, !ask_when_exists)) {
    case TTargetCheck::Empty:
      shell::MessageDlg("Target File is empty...", shell::mtInformation, shell::mbOK);
      return false;
    case TTargetCheck::OpenTable:
      // Nothing is written over the table the window shows.
      shell::MessageDlg("Target File is the table that is open; please choose another file.", shell::mtWarning,
                        shell::mbOK);
      return false;
    case TTargetCheck::Exists:
      // Only an explicit Yes lets an existing file be overwritten; No returns false and the dialog
      // stays up.
      return shell::MessageDlg("Target File exists, are you sure you want to overwrite?", shell::mtConfirmation,
                               shell::mbYesNo) == shell::mrYes;
    case TTargetCheck::Ok: return true;
  }
  // Reached only for a value outside the four TTargetCheck cases.
  return false;
}

TFormCopyStructure::TFormCopyStructure(TDialogFrame& main)
    : TFormCopyBase(main, "Copy Table Structure", "Copy Structure To", "NewStruct.dbf") {
  setObjectName("FormCopyStructure");
  extended_ = new QCheckBox("Copy Extended Structure?", this);
  extended_->setObjectName("cbxExtended");
  options_->addWidget(extended_);
  options_->addWidget(open_after_);
}

// Always asks before overwriting. The Extended box picks StructureExtended over Structure, and
// text_layout is 0 because no text file is written.
bool TFormCopyStructure::CopyNow() {
  if (!ValidateTargetFile(true)) return false;
  const std::string target = TargetPath(main_.Core().TablePath(), Target());
  std::string error;
  const bool ok = CopyTable(main_.Core().DBFTable(), extended_->isChecked() ? TCopyKind::StructureExtended
                                                                            : TCopyKind::Structure,
                            target, 0, &error);
  // The engine's reason is appended in brackets only on failure and only when one was given, e.g.
  // "FAILED, ... /d/x.dbf (No table is open)".
  SetStatus((ok ? "SUCCESS, the structure has been copied to " : "FAILED, the structure has NOT been copied to ") +
            P(target) + (ok || error.empty() ? QString() : " (" + P(error) + ")"));
  // The open table is closed before the copy is opened in its place; accept() runs only on this
  // path, so ShowCopyStructureDialog returns Accepted only here.
  if (ok && open_after_->isChecked()) {
    main_.Core().CloseTable();
    main_.Core().OpenTable(target, false);
    accept();
  }
  return ok;
}

TFormCopyFile::TFormCopyFile(TDialogFrame& main, const std::string& mode)
    : TFormCopyBase(main, "Copy Table File", "Copy File To", "NewFile.dbf"), mode_(mode) {
  setObjectName("FormCopyFile");
  overwrite_ = new QCheckBox("Overwrite existing file?", this);
  overwrite_->setObjectName("cbxOverwriteFile");
  text_type_label_ = new QLabel("Text File Type:", this);
  text_type_ = new QComboBox(this);
  text_type_->setObjectName("ComboBoxTextFileType");
  text_type_->addItems({"Comma-Delimited Text File", "Space-Delimited (SDF) Text File", "Tab delimited File",
                        "Space delimited File"});
  text_type_->setCurrentIndex(0);
  options_->addWidget(open_after_);
  options_->addWidget(overwrite_);
  options_->addWidget(text_type_label_);
  options_->addWidget(text_type_);
  text_type_label_->hide();
  text_type_->hide();
  // Any mode other than TEXT keeps the DBF form. TEXT swaps the default extension, e.g.
  // /d/NewFile.dbf becomes /d/NewFile.txt, and checks Open and Overwrite by default.
  if (mode_ == "TEXT") {
    target_->setText(P(fs::path(Target()).replace_extension(".txt").string()));
    setWindowTitle("Copy Table File to text file");
    open_after_->setChecked(true);
    open_after_->setText("Open new text file after copy?");
    overwrite_->setChecked(true);
    text_type_label_->show();
    text_type_->show();
  }
}

bool TFormCopyFile::CopyNow() {
  // With Overwrite checked, no question is asked about an existing file; the open table itself is
  // still refused.
  if (!ValidateTargetFile(!overwrite_->isChecked())) return false;
  const std::string target = TargetPath(main_.Core().TablePath(), Target());
  const bool text = mode_ == "TEXT";
  std::string error;
  const bool ok = CopyTable(main_.Core().DBFTable(), text ? TCopyKind::FileText : TCopyKind::File, target,
                            static_cast<int16_t>(text_type_->currentIndex() + 21), &error);
  SetStatus((ok ? "SUCCESS, the file has been copied to " : "FAILED, the file has NOT been copied to ") + P(target) +
            (ok || error.empty() ? QString() : " (" + P(error) + ")"));
  // Only a copy that succeeded is opened.
  if (ok && open_after_->isChecked()) {
    if (text) {
      // A text copy is handed to the system to open; the open table and the dialog stay as they
      // are.
      shell::LaunchDocument(target, "", "open");
    } else {
      main_.Core().CloseTable();
      main_.Core().OpenTable(target, false);
      accept();
    }
  }
  return ok;
}

// The form lives on the stack; exec runs it modally and returns QDialog's result code.
int ShowCopyStructureDialog(TDialogFrame& main) {
  TFormCopyStructure form(main);
  return form.exec();
}

int ShowCopyFileDialog(TDialogFrame& main, const std::string& mode) {
  TFormCopyFile form(main, mode);
  return form.exec();
}

}  // namespace app
