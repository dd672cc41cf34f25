/*
 * Shows a dialog that exports a table's records with one expression per field and a FOR condition,
 * plus a separate non-modal options window for the file, format and layout settings. The
 * constructor builds the layouts, then ConnectOptions wires the options window, and then
 * OpenOnTable fills the field rows and restores the last job. Every change rebuilds a TExportJob
 * through CurrentJob for the command preview. RunExport validates that job and runs it with
 * DialogProgress, which shares the dialog's cancel_ flag. Closing saves the FOR text, the rows and
 * the date format, once, and puts the table back on its starting record.
 */
#include "exchange/ui/export_with_for_dialog.h"

#include "exchange/ui/grid_export_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "settings/tabulix_settings.h"
#include "shell/launch.h"
#include "shell/prompt_service.h"
#include "shell/view_arrays.h"
#include "tableaccess/table_info.h"
#include "tableaccess/zorvan_table.h"
#include "trv_field_types.h"
#include "widgets/screen_fit.h"
#include "widgets/text_codec.h"

namespace exchange::ui {

namespace fs = std::filesystem;

namespace {
// T and B convert between the table's byte strings and Qt text through the table codec. U is used
// only for messages built in code as UTF-8.
const widgets::TTableTextCodec kCodec;
QString T(const std::string& bytes) { return kCodec.ToText(bytes); }
std::string B(const QString& text) { return kCodec.ToBytes(text); }
QString U(const std::string& utf8) { return QString::fromStdString(utf8); }

// Editable combos let the user type a delimiter or separator that is not in the list.
QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items, bool editable) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(items);
  c->setEditable(editable);
  return c;
}
}  // namespace

// ---- Options form --------------------------------------------------------------------

TFrmExportWithFOR_Options::TFrmExportWithFOR_Options(QWidget* parent) : QDialog(parent) {
  setObjectName("FrmExportWithFOR_Options");
  setWindowTitle("Export Options");
  auto* layout = new QVBoxLayout(this);
  // All options sit in one widget, so RunExport can disable them with a single call.
  OptionGroup = new QWidget(this);
  auto* form = new QFormLayout(OptionGroup);
  auto* file_row = new QHBoxLayout;
  EdtOutPutFileName = new QLineEdit(this);
  EdtOutPutFileName->setObjectName("EdtOutPutFileName");
  SBtnOutputFile = new QToolButton(this);
  SBtnOutputFile->setObjectName("SBtnOutputFile");
  SBtnOutputFile->setText("...");
  file_row->addWidget(EdtOutPutFileName, 1);
  file_row->addWidget(SBtnOutputFile);
  form->addRow("Output File:", file_row);
  QStringList formats;
  for (const char* f : kFormatTypeTexts) formats << f;
  CbxFormatType = Combo(this, "CbxFormatType", formats, false);
  form->addRow("Format Type:", CbxFormatType);
  CbxDelimiter = Combo(this, "CbxDelimiter",
                       {"None", "Single Quote", "Double Quote", "Tab", "Space", "Bar", "Dash", "Tilde"}, true);
  CbxDelimiter->setCurrentText("Double Quote");
  form->addRow("Delimiter:", CbxDelimiter);
  CbxSeparator = Combo(this, "CbxSeparator", {"None", "Comma", "Tab", "Space", "Bar", "Dash", "Tilde"}, true);
  CbxSeparator->setCurrentText("Comma");
  form->addRow("Separator:", CbxSeparator);
  CbxTableType = Combo(this, "CbxTableType", {"Clipper", "FoxPro", "Quenta"}, false);
  // Shown but never user-editable. OpenOnTable sets it from the table, and CurrentJob still reads
  // it.
  CbxTableType->setEnabled(false);
  form->addRow("Table Type:", CbxTableType);
  CbxDateFormat = Combo(this, "CbxDateFormat", {"Current Setting", "YYYYMMDD"}, false);
  form->addRow("Date format:", CbxDateFormat);
  CbIncludeFieldNames = new QCheckBox("Include the field names as first row?", this);
  CbIncludeFieldNames->setObjectName("CbIncludeFieldNames");
  CbIncludeFieldNames->setChecked(true);
  CbIncludeRowNumbers = new QCheckBox("Include field row #'s?", this);
  CbIncludeRowNumbers->setObjectName("CbIncludeRowNumbers");
  CbOverwrite = new QCheckBox("Overwrite output file", this);
  CbOverwrite->setObjectName("CbOverwrite");
  CbOverwrite->setChecked(true);
  CbOpenWhenDone = new QCheckBox("Open file when completed...", this);
  CbOpenWhenDone->setObjectName("CbOpenWhenDone");
  CbOpenWhenDone->setChecked(true);
  for (QCheckBox* box : {CbIncludeFieldNames, CbIncludeRowNumbers, CbOverwrite, CbOpenWhenDone}) form->addRow(box);
  auto* memo_row = new QHBoxLayout;
  CbReplaceCRLF = new QCheckBox("Replace CRLF with", this);
  CbReplaceCRLF->setObjectName("CbReplaceCRLF");
  CbxCRLFReplacement = Combo(this, "CbxCRLFReplacement", {"None", "Space", "Comma", "Tab", "Bar", "Dash", "Tilde"}, false);
  memo_row->addWidget(CbReplaceCRLF);
  memo_row->addWidget(CbxCRLFReplacement, 1);
  form->addRow("Memo fields:", memo_row);
  // Hidden, disabled and outside the layout; it only carries the job name that OpenOnTable derives
  // from the output file.
  EdtJobName = new QLineEdit(this);
  EdtJobName->setObjectName("EdtJobName");
  EdtJobName->setVisible(false);
  EdtJobName->setEnabled(false);
  layout->addWidget(OptionGroup);
  // This gauge belongs to the options window. DialogProgress moves it only while the window is
  // visible.
  Gauge = new QProgressBar(this);
  Gauge->setObjectName("Gauge1");
  Gauge->setValue(0);
  layout->addWidget(Gauge);
  auto* buttons = new QHBoxLayout;
  BtnExport = new QPushButton("&Export", this);
  BtnExport->setObjectName("btnEXPORT");
  BtnCancel = new QPushButton("Cancel", this);
  BtnCancel->setObjectName("BtnCancel");
  // Cancel appears only during a run.
  BtnCancel->setVisible(false);
  BtnClose = new QPushButton("Close", this);
  BtnClose->setObjectName("BtnClose");
  buttons->addStretch(1);
  buttons->addWidget(BtnExport);
  buttons->addWidget(BtnCancel);
  buttons->addWidget(BtnClose);
  layout->addLayout(buttons);
  // Non-modal, so the window can stay open beside the dialog while the rows are edited.
  setModal(false);
}

// ---- The dialog -----------------------------------------------------------------------

TFrmEXPORTWithFor::TFrmEXPORTWithFor(tableaccess::TZorvanTable& table, shell::TExpressionBuilderRunner runner,
                                     settings::TRegIniFile* registry, QWidget* parent)
    : QDialog(parent), table_(table), runner_(std::move(runner)), registry_(registry) {
  setObjectName("FrmEXPORTWithFor");
  setWindowTitle("EXPORT ... WITH ... FOR");
  resize(820, 620);
  // Created first, because the row builders, ConnectOptions and OpenOnTable all reach into it.
  options_ = new TFrmExportWithFOR_Options(this);
  auto* layout = new QVBoxLayout(this);

  // The field rows.
  rows_area_ = new QScrollArea(this);
  rows_area_->setObjectName("ScrollBox1");
  rows_area_->setWidgetResizable(true);
  layout->addWidget(rows_area_, 3);

  layout->addLayout(NavigatorRow());

  // FOR and the command preview.
  layout->addLayout(ForAndCommand(), 3);
  layout->addLayout(ProgressRow());
  layout->addLayout(ButtonRow());
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  layout->addWidget(StatusBar1);

  // Wiring must come after every widget exists, and OpenOnTable must come last, because it fires
  // the signals wired here.
  ConnectOptions();
  OpenOnTable();
}

// The record navigator with the record and the count of chosen fields.
QHBoxLayout* TFrmEXPORTWithFor::NavigatorRow() {
  auto* nav = new QHBoxLayout;
  const char* kNav[] = {"|<", "<", ">", ">|"};
  // Index k of 0 to 3 reaches Navigate as First, Prior, Next and Last.
  for (int k = 0; k < 4; ++k) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString("DBNavigator1Btn%1").arg(k));
    b->setText(kNav[k]);
    connect(b, &QToolButton::clicked, this, [this, k] { Navigate(k); });
    nav->addWidget(b);
  }
  LblRecord = new QLabel(this);
  LblRecord->setObjectName("LblRecord");
  nav->addWidget(LblRecord, 1);
  LblSelected = new QLabel(this);
  LblSelected->setObjectName("LblSelected");
  nav->addWidget(LblSelected);
  return nav;
}

// FOR (with the builder and the quick test) beside the command preview.
QHBoxLayout* TFrmEXPORTWithFor::ForAndCommand() {
  auto* middle = new QHBoxLayout;
  auto* for_box = new QGroupBox("FOR", this);
  auto* for_layout = new QVBoxLayout(for_box);
  MemoFORExpr = new QPlainTextEdit(for_box);
  MemoFORExpr->setObjectName("MemoFORExpr");
  MemoFORExpr->setMaximumHeight(70);
  auto* for_buttons = new QHBoxLayout;
  SpeedButton1 = new QToolButton(for_box);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setText("Expression Builder...");
  // Both builder buttons, here and in each row, show only when a runner was given.
  SpeedButton1->setVisible(bool(runner_));
  auto* test = new QPushButton("Quick Test!", for_box);
  test->setObjectName("BtnTestExpr");
  for_buttons->addWidget(SpeedButton1);
  for_buttons->addWidget(test);
  for_buttons->addStretch(1);
  LblTestResult = new QLabel(for_box);
  LblTestResult->setObjectName("LblTestResult");
  for_layout->addWidget(MemoFORExpr);
  for_layout->addLayout(for_buttons);
  for_layout->addWidget(LblTestResult);
  middle->addWidget(for_box, 1);
  auto* cmd_box = new QGroupBox("Command", this);
  auto* cmd_layout = new QVBoxLayout(cmd_box);
  MemoCommand = new QPlainTextEdit(cmd_box);
  MemoCommand->setObjectName("MemoCommand");
  MemoCommand->setReadOnly(true);
  cmd_layout->addWidget(MemoCommand);
  middle->addWidget(cmd_box, 1);
  // The quick test shows the verdict and ignores whether it passed.
  connect(test, &QPushButton::clicked, this, [this] { ValidateExport(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] {
    // The runner gets the current FOR text and asks for a logical result; whatever it returns
    // replaces the memo.
    const std::string result = runner_("EXPORT MULTIPLE RECORDS(FOR)", B(MemoFORExpr->toPlainText()),
                                       shell::TReturnFieldType::rtLogical, true);
    MemoFORExpr->setPlainText(T(result));
  });
  return middle;
}

// The gauge and the count of a run.
QHBoxLayout* TFrmEXPORTWithFor::ProgressRow() {
  auto* progress_row = new QHBoxLayout;
  // This is the dialog's own gauge, separate from the options window's gauge of the same object
  // name.
  Gauge = new QProgressBar(this);
  Gauge->setObjectName("Gauge1");
  Gauge->setValue(0);
  LblProgress = new QLabel("0", this);
  LblProgress->setObjectName("LblProgress");
  progress_row->addWidget(Gauge, 1);
  progress_row->addWidget(LblProgress);
  return progress_row;
}

// Default, Last, All, None, Clear, Options, Export, Cancel and Close.
QHBoxLayout* TFrmEXPORTWithFor::ButtonRow() {
  auto* buttons = new QHBoxLayout;
  auto add = [&](const char* name, const char* text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    buttons->addWidget(b);
    return b;
  };
  QPushButton* defaults = add("Button1", "Default");
  QPushButton* last = add("BtnLast", "Last");
  QPushButton* all = add("BtnALL", "All");
  QPushButton* none = add("BtnNone", "None");
  QPushButton* clear = add("Button4", "Clear");
  QPushButton* options = add("BitBtn1", "&Options...");
  buttons->addStretch(1);
  BtnExport = add("btnEXPORT", "&Export");
  BtnCancel = add("BtnCancel", "Cancel");
  BtnCancel->setVisible(false);
  BtnClose = add("BtnClose", "Close");
  connect(defaults, &QPushButton::clicked, this, [this] { DefaultClick(); });
  connect(last, &QPushButton::clicked, this, [this] { LastClick(); });
  connect(all, &QPushButton::clicked, this, [this] { SetAllRows(true); });
  connect(none, &QPushButton::clicked, this, [this] { SetAllRows(false); });
  connect(clear, &QPushButton::clicked, this, [this] { ClearRows(); });
  connect(options, &QPushButton::clicked, this, [this] { ShowOptionsBeside(); });
  connect(BtnExport, &QPushButton::clicked, this, [this] { RunExport(); });
  // close() goes through closeEvent, which refuses during a run and otherwise saves the state.
  connect(BtnClose, &QPushButton::clicked, this, [this] { close(); });
  return buttons;
}

// What the FOR memo, the Cancel button and the options window change.
void TFrmEXPORTWithFor::ConnectOptions() {
  connect(MemoFORExpr, &QPlainTextEdit::textChanged, this, [this] { UpdateCommandExpr(); });
  // The options window's Export button runs the same RunExport, so its exporting_ guard covers
  // both buttons.
  connect(options_->BtnExport, &QPushButton::clicked, this, [this] { RunExport(); });
  // Cancel only raises the flag; DialogProgress::Cancelled reads and clears it between steps.
  auto cancel = [this] { cancel_ = true; };
  connect(BtnCancel, &QPushButton::clicked, this, cancel);
  connect(options_->BtnCancel, &QPushButton::clicked, this, cancel);
  connect(options_->BtnClose, &QPushButton::clicked, this, [this] {
    options_->hide();
    activateWindow();
  });
  // A format change goes through FormatTypeChanged, which also resets the delimiter, separator and
  // extension before updating the preview.
  connect(options_->CbxFormatType, &QComboBox::currentIndexChanged, this, [this] { FormatTypeChanged(); });
  for (QComboBox* c : {options_->CbxDelimiter, options_->CbxSeparator, options_->CbxDateFormat, options_->CbxCRLFReplacement})
    connect(c, &QComboBox::currentTextChanged, this, [this] { UpdateCommandExpr(); });
  for (QCheckBox* c : {options_->CbIncludeFieldNames, options_->CbIncludeRowNumbers, options_->CbOverwrite,
                       options_->CbOpenWhenDone, options_->CbReplaceCRLF})
    connect(c, &QCheckBox::toggled, this, [this] { UpdateCommandExpr(); });
  // The preview follows the file name when editing ends, not on every key.
  connect(options_->EdtOutPutFileName, &QLineEdit::editingFinished, this, [this] { UpdateCommandExpr(); });
  connect(options_->SBtnOutputFile, &QToolButton::clicked, this, [this] {
    shell::TFileDialogOptions o;
    o.title = "Output File";
    o.filter = "Text Files|*.TXT|*.CSV|*.TAB";
    o.default_ext = "TXT";
    const std::string current = B(options_->EdtOutPutFileName->text());
    const fs::path folder = fs::path(current).parent_path();
    std::error_code ec;
    // The folder of the typed name is used when it exists; otherwise, the table's folder is used.
    // For "out/x.TXT" with no out folder, the box opens beside the table. The error_code form
    // keeps is_directory from throwing.
    o.folder = !folder.empty() && fs::is_directory(folder, ec) ? folder.string()
                                                              : fs::path(table_.GetFullFileName()).parent_path().string();
    o.file_name = fs::path(current).filename().string();
    const std::string chosen = shell::Prompts().SaveFileName(o);
    // An empty choice means the box was cancelled, and the typed name stays.
    if (!chosen.empty()) {
      options_->EdtOutPutFileName->setText(T(chosen));
      UpdateCommandExpr();
    }
  });
}

// The options and the field rows of the table, the last job's values.
void TFrmEXPORTWithFor::OpenOnTable() {
  // Remembered so SaveState can put the table back on this record after navigation.
  start_recno_ = table_.RecNo();
  const int type = tableaccess::TableTypeCode(table_.TableType());
  // Type codes 1 to 3 map to list entries 0 to 2, so code 3 shows Quenta. Any other code shows
  // entry 1, FoxPro. CurrentJob adds the 1 back.
  options_->CbxTableType->setCurrentIndex(type >= 1 && type <= 3 ? type - 1 : 1);
  const std::string output = DefaultOutputName(table_.GetFullFileName());
  options_->EdtOutPutFileName->setText(T(output));
  // The job name is the output path with its extension replaced by .EXP.
  options_->EdtJobName->setText(T(fs::path(output).replace_extension(".EXP").string()));
  if (registry_ != nullptr) {
    const int date_format = settings::ReadSetting(*registry_, settings::kExportDateTypeFormat);
    // A stored 1 selects YYYYMMDD, and any other value selects Current Setting.
    options_->CbxDateFormat->setCurrentIndex(date_format == 1 ? 1 : 0);
  }
  // The rows must exist before LastClick restores the saved checks and expressions into them.
  BuildFieldRows();
  LastClick();
  // The single-shot timer runs the first evaluation from the event loop, 10 ms after the
  // constructor has returned.
  QTimer::singleShot(10, this, [this] {
    RefreshValues();
    StatusBar1->showMessage(U(FormatName(options_->CbxFormatType->currentIndex())));
  });
}

TFrmEXPORTWithFor::~TFrmEXPORTWithFor() = default;

void TFrmEXPORTWithFor::ShowOptionsBeside() {
  // Beside the dialog (right, else left) where the screen has room, so that
  // it covers neither the rows nor the command preview.
  // Where neither side has room it is moved inside the screen, over the
  // dialog's edge: every button of it stays on the screen.
  const QRect frame = frameGeometry();
  const QScreen* screen = this->screen();
  // With no screen, the rectangle is invalid and the dialog keeps the window on the right.
  const QRect room = screen != nullptr ? screen->availableGeometry() : QRect();
  // Polishing, activating the layout and adjusting the size first give the width the window will
  // really have when it is shown.
  options_->ensurePolished();
  if (options_->layout() != nullptr) options_->layout()->activate();
  options_->adjustSize();
  const int width = options_->width() + widgets::FrameExtra(*options_, this).width();
  QPoint at(frame.right() + 1, frame.top());
  // Example: the dialog's right edge is at 1700, the window is 400 wide, and the screen ends at
  // 1919. Then 1701 + 400 = 2101 passes the screen's edge. If the dialog's left edge is at 500,
  // 500 − 400 = 100 fits, so the window moves to x 100.
  if (room.isValid() && at.x() + width > room.right() + 1 && frame.left() - width >= room.left())
    at.setX(frame.left() - width);
  widgets::PlaceFrame(*options_, at, this);
  options_->show();
  options_->raise();
}

void TFrmEXPORTWithFor::BuildFieldRows() {
  // The host has no parent until setWidget, which gives ownership to the scroll area.
  auto* host = new QWidget;
  auto* grid = new QGridLayout(host);
  grid->setVerticalSpacing(2);
  int r = 0;
  for (const TExportRow& data : exchange::BuildFieldRows(table_)) {
    Row row{};
    row.data = data;
    row.number = new QLabel(QString::number(r + 1), host);
    row.check = new QCheckBox(host);
    row.check->setObjectName(QString("CheckBox%1").arg(r + 1));
    // Checked before the toggled connection below exists, so RowCheckClick does not run here.
    // LastClick later sets each row's check and its expression's enabled state.
    row.check->setChecked(true);
    row.name = new QLabel(T(data.FieldName), host);
    row.name->setObjectName(QString("LblField%1").arg(r + 1));
    row.type = new QLabel(QString(QChar(data.TypeLetter)), host);
    row.value = new QLineEdit(host);
    row.value->setReadOnly(true);
    row.value->setStyleSheet("color: grey;");
    row.expression = new QLineEdit(T(data.Expression), host);
    row.expression->setObjectName(QString("EdtExpr%1").arg(r + 1));
    row.expression->setEnabled(false);
    row.builder = new QToolButton(host);
    row.builder->setText("...");
    row.builder->setVisible(bool(runner_));
    row.result = new QLineEdit(host);
    row.result->setReadOnly(true);
    grid->addWidget(row.number, r, 0);
    grid->addWidget(row.check, r, 1);
    grid->addWidget(row.name, r, 2);
    grid->addWidget(row.type, r, 3);
    grid->addWidget(row.value, r, 4);
    grid->addWidget(row.expression, r, 5);
    grid->addWidget(row.builder, r, 6);
    grid->addWidget(row.result, r, 7);
    rows_.push_back(row);
    ++r;
  }
  grid->setColumnStretch(4, 2);
  grid->setColumnStretch(5, 3);
  grid->setColumnStretch(7, 2);
  // A stretch after the last row keeps the rows packed at the top.
  grid->setRowStretch(r, 1);
  rows_area_->setWidget(host);
  // The rows' box is as tall as its rows (scrolling when they are many): the
  // room below goes to the FOR and the command preview.
  rows_area_->setMaximumHeight(host->sizeHint().height() + 2 * rows_area_->frameWidth() + 2);
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row* row = &rows_[i];
    // The handlers capture the index and look the row up in rows_ on each call.
    connect(row->check, &QCheckBox::toggled, this, [this, i] { RowCheckClick(rows_[i]); });
    connect(row->expression, &QLineEdit::textChanged, this, [this, i] {
      // The new text goes into the row's data first, so both the refresh and the preview use it.
      rows_[i].data.Expression = B(rows_[i].expression->text());
      RefreshRow(rows_[i]);
      UpdateCommandExpr();
    });
    connect(row->builder, &QToolButton::clicked, this, [this, i] {
      Row& row = rows_[i];
      shell::TReturnFieldType type = shell::TReturnFieldType::rtCharacter;
      const trv::fields::FieldType* kind = trv::fields::FieldTypeOf(row.data.TypeLetter, row.data.Width);
      // The field's value kind picks the builder's return type. An unknown type letter and any
      // other kind ask for a character result.
      switch (kind != nullptr ? kind->value : trv::fields::ValueKind::kCharacter) {
        case trv::fields::ValueKind::kDate: type = shell::TReturnFieldType::rtDate; break;
        case trv::fields::ValueKind::kLogical: type = shell::TReturnFieldType::rtLogical; break;
        case trv::fields::ValueKind::kNumeric: type = shell::TReturnFieldType::rtNumeric; break;
        default: break;
      }
      row.expression->setText(T(runner_("EXPORT MULTIPLE RECORDS", B(row.expression->text()), type, true)));
    });
    for (QLabel* label : {row->number, row->name, row->type}) {
      label->setCursor(Qt::PointingHandCursor);
      label->installEventFilter(this);
    }
  }
}

void TFrmEXPORTWithFor::ColourResult(Row& row) {
  // White text marks a checked row's result and silver text an unchecked one, both on teal.
  row.result->setStyleSheet(row.check->isChecked() ? "background: teal; color: white;" : "background: teal; color: silver;");
}

void TFrmEXPORTWithFor::RefreshRow(Row& row) {
  bool valid = false;
  // The first call shows the raw field value. Its valid flag is overwritten by the second call,
  // which decides the "?".
  row.value->setText(T(EvaluateForDisplay(table_, row.data.FieldName, row.data.Decimals, valid)));
  // An empty expression exports the field itself, so for NAME the result shown is NAME's value.
  const std::string expression = row.data.Expression.empty() ? row.data.FieldName : row.data.Expression;
  const std::string result = EvaluateForDisplay(table_, expression, row.data.Decimals, valid);
  row.result->setText(valid ? T(result) : QString("?"));
  ColourResult(row);
}

void TFrmEXPORTWithFor::RefreshValues() {
  for (Row& row : rows_) RefreshRow(row);
  LblRecord->setText(QString("Record # %1 of %2").arg(table_.RecNo()).arg(table_.RecCount()));
}

void TFrmEXPORTWithFor::RowCheckClick(Row& row) {
  row.data.Checked = row.check->isChecked();
  row.expression->setEnabled(row.data.Checked);
  // A blank expression is refilled with the field name, which fires its textChanged handler and
  // refreshes the row.
  if (row.expression->text().trimmed().isEmpty()) row.expression->setText(T(row.data.FieldName));
  // isVisible keeps the focus from jumping while RestoreFieldRows sets the checks before the
  // dialog is shown.
  if (row.data.Checked && isVisible()) row.expression->setFocus();
  ColourResult(row);
  UpdateCommandExpr();
}

void TFrmEXPORTWithFor::RestoreFieldRows() {
  std::vector<TExportRow> data;
  for (const Row& row : rows_) data.push_back(row.data);
  // The copies are filled from FieldExprList, the list that SaveState writes through
  // SaveFieldRows.
  exchange::RestoreFieldRows(data, shell::ViewArrays().FieldExprList);
  for (size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].data = data[i];
    // setChecked fires RowCheckClick, which may put the field name into a blank expression.
    // Setting the saved text afterwards lets it win.
    rows_[i].check->setChecked(data[i].Checked);
    rows_[i].expression->setText(T(data[i].Expression));
    rows_[i].expression->setEnabled(data[i].Checked);
    RefreshRow(rows_[i]);
  }
}

// The job is rebuilt from the widgets on each call. Only rows_ data and the widgets are its
// source, so it is never stale.
TExportJob TFrmEXPORTWithFor::CurrentJob() const {
  TExportJob job;
  for (const Row& row : rows_) job.Rows.push_back(row.data);
  job.ForExpression = B(MemoFORExpr->toPlainText());
  job.Format = options_->CbxFormatType->currentIndex();
  job.OutputFile = B(options_->EdtOutPutFileName->text());
  // Delimiter and separator go out as the text shown, including anything typed into the editable
  // lists.
  job.Delimiter = B(options_->CbxDelimiter->currentText());
  job.Separator = B(options_->CbxSeparator->currentText());
  job.TableType = options_->CbxTableType->currentIndex() + 1;
  job.DateFormat = options_->CbxDateFormat->currentIndex();
  job.IncludeFieldNames = options_->CbIncludeFieldNames->isChecked();
  job.IncludeRowNumbers = options_->CbIncludeRowNumbers->isChecked();
  job.Overwrite = options_->CbOverwrite->isChecked();
  job.OpenWhenCompleted = options_->CbOpenWhenDone->isChecked();
  job.ReplaceMemoLineBreaks = options_->CbReplaceCRLF->isChecked();
  job.MemoLineBreakReplacement = B(options_->CbxCRLFReplacement->currentText());
  return job;
}

void TFrmEXPORTWithFor::UpdateCommandExpr() {
  const TExportJob job = CurrentJob();
  MemoCommand->setPlainText(T(CommandText(job)));
  // For example, "3 of 12 fields have been selected"; SelectedCount works on the same job.
  LblSelected->setText(QString("%1 of %2 fields have been selected").arg(SelectedCount(job)).arg(rows_.size()));
}

bool TFrmEXPORTWithFor::ValidateExport() {
  const QString trimmed = MemoFORExpr->toPlainText().trimmed();
  // The memo is reset only when trimming changed it, because setPlainText fires textChanged and
  // the preview update.
  if (trimmed != MemoFORExpr->toPlainText()) MemoFORExpr->setPlainText(trimmed);
  const TValidation v = exchange::ValidateExport(table_, CurrentJob());
  LblTestResult->setText(T(v.Verdict));
  LblTestResult->setStyleSheet(v.Passed ? "color: green;" : "color: red;");
  // A FailedRow of −1 or less means no row failed. Otherwise, that row's expression is scrolled
  // into view.
  if (v.FailedRow >= 0) rows_area_->ensureWidgetVisible(rows_[static_cast<size_t>(v.FailedRow)].expression);
  if (v.ForFailed) MemoFORExpr->setFocus();
  return v.Passed;
}

void TFrmEXPORTWithFor::FormatTypeChanged() {
  auto* o = options_;
  // Everything is re-enabled first, and then each format disables what it does not use.
  for (QWidget* w : {static_cast<QWidget*>(o->CbxDelimiter), static_cast<QWidget*>(o->CbxSeparator),
                     static_cast<QWidget*>(o->CbIncludeFieldNames), static_cast<QWidget*>(o->CbIncludeRowNumbers)})
    w->setEnabled(true);
  o->CbxTableType->setEnabled(false);
  const int format = o->CbxFormatType->currentIndex();
  // The output name's extension follows the chosen format.
  o->EdtOutPutFileName->setText(T(WithFormatExtension(B(o->EdtOutPutFileName->text()), format)));
  if (format == efSylk) {
    o->CbxDelimiter->setEnabled(false);
    o->CbxSeparator->setEnabled(false);
  } else if (format == efCSV) {
    o->CbxDelimiter->setCurrentText("Double Quote");
    o->CbxSeparator->setCurrentText("Comma");
  } else if (format == efTabbedText) {
    o->CbxDelimiter->setCurrentText("None");
    o->CbxSeparator->setCurrentText("Tab");
  } else if (format == efDbf) {
    for (QWidget* w : {static_cast<QWidget*>(o->CbxDelimiter), static_cast<QWidget*>(o->CbxSeparator),
                       static_cast<QWidget*>(o->CbIncludeFieldNames), static_cast<QWidget*>(o->CbIncludeRowNumbers)})
      w->setEnabled(false);
  }
  StatusBar1->showMessage(U(FormatName(format)));
  UpdateCommandExpr();
}

void TFrmEXPORTWithFor::SetAllRows(bool checked) {
  for (Row& row : rows_) row.check->setChecked(checked);
  // Scrolls back to the first row.
  rows_area_->ensureVisible(0, 0);
}

void TFrmEXPORTWithFor::ClearRows() {
  // Unchecking fires RowCheckClick, and clearing the expression fires its refresh. The result is
  // cleared last, so it stays empty.
  for (Row& row : rows_) {
    row.check->setChecked(false);
    row.expression->clear();
    row.result->clear();
  }
}

void TFrmEXPORTWithFor::DefaultClick() {
  // Only the FOR text, the delimiter and the output name are reset; the rows and other options
  // stay.
  MemoFORExpr->clear();
  options_->CbxDelimiter->setCurrentText("Comma");
  options_->EdtOutPutFileName->setText(T(DefaultOutputName(table_.GetFullFileName())));
  UpdateCommandExpr();
}

void TFrmEXPORTWithFor::LastClick() {
  // The FOR text is read under the same name and group that SaveState stores it with.
  MemoFORExpr->setPlainText(
      T(shell::GetNamedExpression(shell::ViewArrays().NamedExpressionList, kExportForName, kExportForGroup)));
  RestoreFieldRows();
  UpdateCommandExpr();
}

void TFrmEXPORTWithFor::Navigate(int how) {
  switch (how) {
    case 0: table_.First(); break;
    case 1: table_.Prior(); break;
    case 2: table_.Next(); break;
    // Any value outside 0 to 2 goes to the last record.
    default: table_.Last(); break;
  }
  RefreshValues();
}

namespace {
// The dialog's gauge, label and Cancel buttons as the run's progress.
class DialogProgress : public shell::Progress {
 public:
  // cancel is the dialog's own cancel_, shared by reference with the Cancel buttons.
  DialogProgress(QProgressBar* gauge, QProgressBar* options_gauge, QLabel* label, bool& cancel)
      : gauge_(gauge), options_gauge_(options_gauge), label_(label), cancel_(cancel) {}
  void Start(int64_t min, int64_t max, const std::string&) override {
    for (QProgressBar* g : {gauge_, options_gauge_}) {
      // The range is kept at least 1, since a 0-to-0 range would turn the bar into a busy
      // indicator; min is ignored.
      g->setRange(0, static_cast<int>(std::max<int64_t>(max, 1)));
      g->setValue(0);
    }
    // The gauge step grows with the total: max 5 gives 1, 500 gives 100, and 2500 gives 1000, so a
    // 2500-record run updates the gauge at 1000 and 2000.
    step_ = max < 10 ? 1 : max < 100 ? 10 : max < 1000 ? 100 : max < 10000 ? 1000 : 10000;
  }
  void Step(int64_t delta) override {
    position_ += delta;
    if (position_ % step_ == 0) {
      gauge_->setValue(static_cast<int>(position_));
      if (options_gauge_->isVisible()) options_gauge_->setValue(static_cast<int>(position_));
      label_->setText(QString::number(position_));
    }
    // The export runs in the GUI thread, so events are pumped every 64 positions to let Cancel
    // clicks arrive.
    if (position_ % 64 == 0) QApplication::processEvents();
  }
  bool Cancelled() override {
    // The flag is cleared when read, so the next run does not start cancelled, and the label shows
    // where the run stopped.
    if (!cancel_) return false;
    cancel_ = false;
    label_->setText(QString::number(position_));
    return true;
  }

 private:
  QProgressBar* gauge_;
  QProgressBar* options_gauge_;
  QLabel* label_;
  bool& cancel_;
  int64_t step_ = 1;
  int64_t position_ = 0;
};
}  // namespace

void TFrmEXPORTWithFor::RunExport() {
  // processEvents during a run lets Export clicks through, and this guard turns them away.
  if (exporting_) return;
  if (!ValidateExport()) return;
  // The job is taken before the widgets are disabled and is used again for the completion text.
  const TExportJob job = CurrentJob();
  exporting_ = true;
  cancel_ = false;
  for (QWidget* w : {static_cast<QWidget*>(rows_area_), static_cast<QWidget*>(BtnExport),
                     static_cast<QWidget*>(BtnClose), static_cast<QWidget*>(options_->BtnExport),
                     static_cast<QWidget*>(options_->OptionGroup)})
    w->setEnabled(false);
  StatusBar1->showMessage("One moment while exporting records...");
  BtnCancel->setVisible(true);
  options_->BtnCancel->setVisible(true);
  LblProgress->setText("0");
  TExportResult r;
  {
    // The block ends both objects before the widgets are re-enabled and the result is reported.
    db::TControlsDisabled still(table_);
    DialogProgress progress(Gauge, options_->Gauge, LblProgress, cancel_);
    r = RunExportJob(table_, job, progress);
  }
  BtnCancel->setVisible(false);
  options_->BtnCancel->setVisible(false);
  LblProgress->setText("0");
  Gauge->setValue(0);
  options_->Gauge->setValue(0);
  for (QWidget* w : {static_cast<QWidget*>(rows_area_), static_cast<QWidget*>(BtnExport),
                     static_cast<QWidget*>(BtnClose), static_cast<QWidget*>(options_->BtnExport),
                     static_cast<QWidget*>(options_->OptionGroup)})
    w->setEnabled(true);
  exporting_ = false;
  // Any error text means no success message is shown. The status bar shows a refusal's own text,
  // or a generic line for a failure.
  if (!r.Error.empty()) {
    // A refusal or a failure: the message, never a success.
    StatusBar1->showMessage(U(r.Refused ? r.Error : "The export failed."));
    // Refusals whose text starts with FAILED are shown only in the status bar, with no message
    // box.
    if (r.Refused && r.Error.rfind("FAILED", 0) == 0) return;
    shell::MessageDlg(r.Error, r.Refused ? shell::mtWarning : shell::mtError, shell::mbOK);
    return;
  }
  StatusBar1->showMessage(U(CompletionText(r, SelectedCount(job))));
  // Without opening, a box reports the count exported.
  if (!job.OpenWhenCompleted) {
    shell::MessageDlg("SUCCESS: " + std::to_string(r.Exported) + " records have been exported.", shell::mtInformation,
                      shell::mbOK);
    return;
  }
  // A cancelled run asks before opening the partial output.
  if (r.Cancelled && shell::MessageDlg("The export was cancelled, do you still want to view the results?",
                                       shell::mtConfirmation, shell::mbYesNo) != shell::mrYes)
    return;
  // When no program can open the output, a box says so instead of launching.
  if (!DocumentOpenerCheck()(r.Output)) {
    shell::MessageDlg(NoOpenerText(r.Output), shell::mtInformation, shell::mbOK);
    return;
  }
  DocumentLauncher()(r.Output, "OPEN");
}

void TFrmEXPORTWithFor::SaveState() {
  // closeEvent and done both call this, and the flag keeps the save to once per dialog.
  if (saved_) return;
  saved_ = true;
  shell::StoreNamedExpression(shell::ViewArrays().NamedExpressionList, kExportForName, kExportForGroup,
                              B(MemoFORExpr->toPlainText()), "L", "");
  if (registry_ != nullptr)
    settings::WriteSetting(*registry_, settings::kExportDateTypeFormat, options_->CbxDateFormat->currentIndex());
  std::vector<TExportRow> data;
  for (const Row& row : rows_) data.push_back(row.data);
  SaveFieldRows(data, shell::ViewArrays().FieldExprList);
  try {
    // The table returns to the record it was on when the dialog opened, if the user navigated
    // away.
    if (table_.Active() && start_recno_ > 0 && table_.RecNo() != start_recno_) table_.SetRecNo(start_recno_);
  } catch (...) {
    // Putting the record back is best effort; the engine's error box has shown why it failed.
  }
  options_->hide();
}

void TFrmEXPORTWithFor::closeEvent(QCloseEvent* event) {
  // A close during a run is ignored.
  if (exporting_) {
    event->ignore();
    return;
  }
  SaveState();
  QDialog::closeEvent(event);
}

// A click on a row's number, name or type toggles its check box.
bool TFrmEXPORTWithFor::eventFilter(QObject* watched, QEvent* event) {
  // Consuming the press keeps the label from handling it too. Other events and widgets go to the
  // base filter.
  if (event->type() == QEvent::MouseButtonPress) {
    for (Row& row : rows_) {
      if (watched == row.number || watched == row.name || watched == row.type) {
        row.check->toggle();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFrmEXPORTWithFor::done(int result) {
  // done, reached for example by Escape, is ignored during a run. Otherwise, it saves the state
  // before the dialog ends.
  if (exporting_) return;
  SaveState();
  QDialog::done(result);
}

void ShowExportWithForForm(QWidget* parent, tableaccess::TZorvanTable& table, shell::TExpressionBuilderRunner runner,
                           settings::TRegIniFile* registry) {
  // An inactive table gets no dialog.
  if (!table.Active()) return;
  TFrmEXPORTWithFor dialog(table, std::move(runner), registry, parent);
  // Shown modally; the dialog lives on the stack, so it and the options window are gone when exec
  // returns.
  dialog.exec();
}

}  // namespace exchange::ui
