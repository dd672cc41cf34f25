/*
 * Runs the import and export screens for the open table. Each form fills its type combo from a
 * list chosen by the table's type and starts with the table's file name, extension replaced by
 * .TXT. On its button it runs a check first: a failed check shows a warning and moves focus to the
 * control the check names, while a passed check runs the engine operation with GaugeProgress
 * driving the form's gauge. The outcome message is then shown as information on success or as an
 * error on failure. Text crosses between Qt strings and the table's bytes through one shared
 * codec.
 */
#include "exchange/ui/import_export_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "shell/progress.h"
#include "shell/prompt_service.h"
#include "tableaccess/table_info.h"
#include "tableaccess/zorvan_table.h"
#include "widgets/text_codec.h"

namespace exchange::ui {

namespace fs = std::filesystem;

namespace {
// T turns stored bytes into display text and B turns edited text back into bytes, so paths and
// expressions keep the table's encoding.
const widgets::TTableTextCodec kCodec;
QString T(const std::string& bytes) { return kCodec.ToText(bytes); }
std::string B(const QString& text) { return kCodec.ToBytes(text); }

int TypeOf(tableaccess::TZorvanTable& table) {
  // The low seven bits of the type code pick the type lists and anything outside 1 to 3 becomes 2;
  // for example 0x83 gives 3 and 5 gives 2.
  const int type = tableaccess::TableTypeCode(table.TableType()) & 0x7F;
  return type >= 1 && type <= 3 ? type : 2;
}

// The form's gauge as the engine operation's progress.  The form grows by
// the gauge while it shows and goes back to its height after, leaving no
// empty band where the gauge was.
class GaugeProgress : public shell::Progress {
 public:
  explicit GaugeProgress(QProgressBar* gauge) : gauge_(gauge) {}
  ~GaugeProgress() override { Finish(); }
  void Start(int64_t, int64_t max, const std::string&) override {
    // A maximum of zero or less becomes 100 so the bar still has a range; the start argument is
    // ignored and the bar always begins at 0.
    gauge_->setRange(0, static_cast<int>(max > 0 ? max : 100));
    gauge_->setValue(0);
    // The form's height is saved only when the gauge is still hidden, so a second Start keeps the
    // height from before the first.
    if (!gauge_->isVisible()) height_ = gauge_->window()->height();
    gauge_->setVisible(true);
    // processEvents lets the bar repaint during the engine's loop, and also lets other queued
    // events run meanwhile.
    QApplication::processEvents();
  }
  void Step(int64_t delta) override {
    // Steps add to the current value, each delta narrowed to int.
    gauge_->setValue(gauge_->value() + static_cast<int>(delta));
    QApplication::processEvents();
  }
  // Never reports a cancel, so the engine operation runs to its end.
  bool Cancelled() override { return false; }
  void Finish() override {
    // Returns at once when the gauge is hidden, so a second call, such as the destructor's after
    // an explicit Finish, does nothing.
    if (!gauge_->isVisible()) return;
    gauge_->setVisible(false);
    QWidget* form = gauge_->window();
    // Activating the layout first lets minimumSizeHint count the gauge as hidden; the form then
    // goes back to the saved height, or to its minimum when that is taller, and keeps its height
    // when Start never ran.
    if (form->layout() != nullptr) form->layout()->activate();
    if (height_ > 0) form->resize(form->width(), std::max(height_, form->minimumSizeHint().height()));
  }

 private:
  QProgressBar* gauge_;
  int height_ = 0;
};

void Browse(QWidget* parent, QLineEdit* edit, int code, const std::string& folder) {
  shell::TFileDialogOptions o;
  // The filter follows the type code while the default extension is txt for every type.
  o.filter = FileFilterForCode(code);
  o.folder = folder;
  o.default_ext = "txt";
  std::vector<std::string> files = shell::Prompts().OpenFileNames(o);
  // Only the first chosen file is used, and a cancelled dialog leaves the edit unchanged.
  if (!files.empty()) edit->setText(T(files.front()));
}

std::string SaveBrowse(int code, const std::string& folder) {
  shell::TFileDialogOptions o;
  o.filter = FileFilterForCode(code);
  o.folder = folder;
  o.default_ext = "txt";
  // The prompt's answer is returned as is; the caller treats an empty string as a cancel.
  return shell::Prompts().SaveFileName(o);
}

void Focus(QWidget* file, QWidget* type, QWidget* for_box, TFocus focus) {
  // A hint naming no widget, or a null widget such as the export form's absent FOR box, moves no
  // focus.
  QWidget* w = focus == TFocus::FileBox ? file : focus == TFocus::TypeList ? type : focus == TFocus::ForBox ? for_box : nullptr;
  if (w != nullptr) w->setFocus();
}
}  // namespace

TFrmImport::TFrmImport(tableaccess::TZorvanTable& table, QWidget* parent) : QDialog(parent), table_(table) {
  setObjectName("FrmImport");
  setWindowTitle("Data Import Screen");
  // Combo positions match types_ positions because the items are added in the same order, which is
  // what the index lookups rely on.
  types_ = ImportTypeList(TypeOf(table));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* file_row = new QHBoxLayout;
  EdtSourceFile = new QLineEdit(T(fs::path(table.GetFullFileName()).replace_extension(".TXT").string()), this);
  EdtSourceFile->setObjectName("EdtSourceFile");
  auto* browse = new QToolButton(this);
  browse->setObjectName("SpeedButton1");
  browse->setText("...");
  file_row->addWidget(EdtSourceFile, 1);
  file_row->addWidget(browse);
  form->addRow("Source File:", file_row);
  CbxSourceType = new QComboBox(this);
  CbxSourceType->setObjectName("CbxSourceType");
  for (const TTypeItem& t : types_) CbxSourceType->addItem(QString::fromStdString(t.Text));
  // The second item is the one selected when the form opens.
  CbxSourceType->setCurrentIndex(1);
  form->addRow("Source Type:", CbxSourceType);
  form->addRow(new QLabel(QString("Current table type is: ") + QString::fromStdString(tableaccess::TableTypeDisplayName(
                                                                   tableaccess::TableTypeCode(table.TableType()))),
                          this));
  CbForExpression = new QCheckBox("For Expression:", this);
  CbForExpression->setObjectName("CbForExpression");
  MemoFor = new QPlainTextEdit(this);
  MemoFor->setObjectName("MemoFor");
  MemoFor->setMaximumHeight(60);
  form->addRow(CbForExpression, MemoFor);
  layout->addLayout(form);
  Gauge1 = new QProgressBar(this);
  Gauge1->setObjectName("Gauge1");
  Gauge1->setVisible(false);
  layout->addWidget(Gauge1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* go = new QPushButton("Begin &Import", this);
  go->setObjectName("btnImport");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("BitBtn2");
  buttons->addWidget(go);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(browse, &QToolButton::clicked, this, [this] {
    // The browse dialog opens in the table's folder with the filter of the type selected at that
    // moment.
    Browse(this, EdtSourceFile, types_[static_cast<size_t>(CbxSourceType->currentIndex())].Code,
           fs::path(table_.GetFullFileName()).parent_path().string());
  });
  connect(go, &QPushButton::clicked, this, [this] { ImportClick(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // As tall as the controls: no empty band above the buttons.
  resize(560, sizeHint().height());
}

bool TFrmImport::ImportClick() {
  const int code = types_[static_cast<size_t>(CbxSourceType->currentIndex())].Code;
  // The FOR text counts only while its box is ticked; otherwise the condition is empty.
  const std::string condition =
      CbForExpression->isChecked() ? B(MemoFor->toPlainText().trimmed()) : std::string();
  const std::string source = B(EdtSourceFile->text().trimmed());
  // The check runs before the gauge is shown, and on failure RunImport is never called.
  TExchangeOutcome check = CheckImport(table_, source, code, condition);
  if (!check.Ok) {
    shell::MessageDlg(check.Message, shell::mtWarning, shell::mbOK);
    Focus(EdtSourceFile, CbxSourceType, MemoFor, check.Focus);
    return false;
  }
  // Declared just before RunImport, so its destructor hides the gauge and restores the form's
  // height once the import returns, whatever the outcome.
  GaugeProgress progress(Gauge1);
  TExchangeOutcome o = RunImport(table_, source, code, condition, progress);
  if (o.Ok) {
    shell::MessageDlg(o.Message, shell::mtInformation, shell::mbOK);
  } else {
    shell::MessageDlg(o.Message, shell::mtError, shell::mbOK);
  }
  return o.Ok;
}

TFrmExport::TFrmExport(tableaccess::TZorvanTable& table, QWidget* parent) : QDialog(parent), table_(table) {
  setObjectName("FrmExport");
  setWindowTitle("Data Export Screen");
  types_ = ExportTypeList(TypeOf(table));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* file_row = new QHBoxLayout;
  EdtTargetFile = new QLineEdit(T(fs::path(table.GetFullFileName()).replace_extension(".TXT").string()), this);
  EdtTargetFile->setObjectName("EdtTargetFile");
  auto* browse = new QToolButton(this);
  browse->setObjectName("SpeedButton1");
  browse->setText("...");
  file_row->addWidget(EdtTargetFile, 1);
  file_row->addWidget(browse);
  form->addRow("Target File:", file_row);
  CbxTargetType = new QComboBox(this);
  CbxTargetType->setObjectName("CbxTargetType");
  for (const TTypeItem& t : types_) CbxTargetType->addItem(QString::fromStdString(t.Text));
  CbxTargetType->setCurrentIndex(1);
  form->addRow("Target Type:", CbxTargetType);
  form->addRow(new QLabel(QString("Current table type is: ") + QString::fromStdString(tableaccess::TableTypeDisplayName(
                                                                   tableaccess::TableTypeCode(table.TableType()))),
                          this));
  layout->addLayout(form);
  Gauge1 = new QProgressBar(this);
  Gauge1->setObjectName("Gauge1");
  Gauge1->setVisible(false);
  layout->addWidget(Gauge1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* go = new QPushButton("Begin &Export", this);
  go->setObjectName("BtnExport");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("BtnCancel");
  buttons->addWidget(go);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // setCurrentIndex ran before this connection, so the constructor calls UpdateTargetExtension
  // itself at its end to fit the first name to the starting type.
  connect(CbxTargetType, &QComboBox::currentIndexChanged, this, [this] { UpdateTargetExtension(); });
  connect(browse, &QToolButton::clicked, this, [this] {
    const std::string chosen = SaveBrowse(types_[static_cast<size_t>(CbxTargetType->currentIndex())].Code,
                                          fs::path(table_.GetFullFileName()).parent_path().string());
    if (!chosen.empty()) EdtTargetFile->setText(T(chosen));
  });
  connect(go, &QPushButton::clicked, this, [this] { ExportClick(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  UpdateTargetExtension();
  // As tall as the controls: no empty band above the buttons.
  resize(560, sizeHint().height());
}

void TFrmExport::UpdateTargetExtension() {
  const int code = types_[static_cast<size_t>(CbxTargetType->currentIndex())].Code;
  // The current text, including anything typed or browsed, is handed to TargetNameForCode with the
  // type code and replaced by its result.
  EdtTargetFile->setText(T(TargetNameForCode(B(EdtTargetFile->text()), code)));
}

bool TFrmExport::ExportClick() {
  const int code = types_[static_cast<size_t>(CbxTargetType->currentIndex())].Code;
  const std::string target = B(EdtTargetFile->text().trimmed());
  TExchangeOutcome check = CheckExport(table_, target, code);
  if (!check.Ok) {
    shell::MessageDlg(check.Message, shell::mtWarning, shell::mbOK);
    Focus(EdtTargetFile, CbxTargetType, nullptr, check.Focus);
    return false;
  }
  bool overwrite = false;
  // Only when the check sets NeedsOverwrite is the user asked; No returns focus to the file box
  // with nothing exported, Yes passes overwrite as true.
  if (check.NeedsOverwrite) {
    if (shell::MessageDlg("The target file name you already exists \n\nAre you sure you want to overwrite this file?",
                          shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) {
      EdtTargetFile->setFocus();
      return false;
    }
    overwrite = true;
  }
  GaugeProgress progress(Gauge1);
  TExchangeOutcome o = RunExport(table_, target, code, overwrite, progress);
  shell::MessageDlg(o.Message, o.Ok ? shell::mtInformation : shell::mtError, shell::mbOK);
  return o.Ok;
}

void ShowImportDialog(QWidget* parent, tableaccess::TZorvanTable& table) {
  // An inactive table gets no form at all.
  if (!table.Active()) return;
  TFrmImport form(table, parent);
  form.exec();
}

void ShowExportDialog(QWidget* parent, tableaccess::TZorvanTable& table) {
  if (!table.Active()) return;
  TFrmExport form(table, parent);
  form.exec();
}

}  // namespace exchange::ui
