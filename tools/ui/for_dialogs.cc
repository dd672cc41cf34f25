/*
 * Builds the three record-scanning dialogs (DELETE/RECALL, CALCULATE and UPDATE). Each dialog
 * wraps a core object that holds the expression texts and does the scan. Edits in the widgets are
 * copied into the core, and the read-only command box is rebuilt from it. Quick Test lets the core
 * check and rewrite the texts, which are then written back. Run tests first and then scans with a
 * TGaugeProgress under an hourglass. While a scan runs, Cancel and closing the window only cancel
 * the scan. Ending a form stores its texts in shell::ViewArrays so that the next form's Last, also
 * called at construction, can restore them.
 */
#include "tools/ui/for_dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cstdio>

#include "shell/prompt_service.h"
#include "tools/ui/query_dialogs.h"
#include "shell/view_arrays.h"
#include "widgets/db_navigator.h"
#include "trv_field_types.h"

namespace tools::ui {

namespace {

// A multi-line expression box of fixed height (44 by default). Tab moves focus instead of
// inserting a tab character, so the keyboard can walk through the form.
QPlainTextEdit* Memo(QWidget* parent, const QString& name, int height = 44) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(name);
  memo->setFixedHeight(height);
  memo->setTabChangesFocus(true);
  return memo;
}

// Auto-default is turned off so that focusing a button does not make it the dialog's default, and
// Enter in a field does not press it.
QPushButton* Button(QWidget* parent, const QString& name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

// Every form's run gauge: a narrow vertical bar with no text, hidden at first; each Run hides it
// again when its scan ends.
QProgressBar* VerticalGauge(QWidget* parent) {
  auto* gauge = new QProgressBar(parent);
  gauge->setObjectName("Gauge1");
  gauge->setOrientation(Qt::Vertical);
  gauge->setTextVisible(false);
  gauge->setFixedWidth(14);
  gauge->setVisible(false);
  return gauge;
}

// Focus moves in FIELD, FOR, WHILE order, so if several flags are set the last one wins (WHILE
// over FOR over FIELD). A null box is skipped, which is how the DELETE form, having no FIELD box,
// passes nullptr.
void ShowOutcomeFocus(const TTestOutcome& out, QPlainTextEdit* field, QPlainTextEdit* for_edit, QPlainTextEdit* while_edit) {
  if (out.FocusField && field) field->setFocus();
  if (out.FocusFor && for_edit) for_edit->setFocus();
  if (out.FocusWhile && while_edit) while_edit->setFocus();
}

// Prints up to 10 significant digits with no trailing zeros: 1234.5 gives "1234.5", 0.1+0.2 gives
// "0.3", 1e12 gives "1e+12". 64 bytes holds any such result.
std::string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace

// ---- DELETE / RECALL -----------------------------------------------------------

TFrmDELETEWithFor::TFrmDELETEWithFor(const TToolContext& context, const std::string& for_text)
    : QDialog(context.Parent), context_(context), core_(*context.Table, context.Env) {
  setObjectName("FrmDELETEWithFor");
  setWindowTitle("DELETE Multiple Records...");
  auto* layout = new QVBoxLayout(this);
  auto* action = new QGroupBox("  Action: ", this);
  action->setObjectName("RgpDELETEAction");
  auto* action_layout = new QHBoxLayout(action);
  delete_ = new QRadioButton("DELETE", action);
  recall_ = new QRadioButton("RECALL", action);
  // DELETE is the starting action; Default sets it again.
  delete_->setChecked(true);
  action_layout->addWidget(delete_);
  action_layout->addWidget(recall_);
  action_layout->addStretch();
  layout->addWidget(action);

  auto* grid = new QGridLayout();
  for_ = Memo(this, "MemoFORExpr");
  while_ = Memo(this, "MemoWHILEExpr");
  auto* pick_for = Button(this, "BtnSelectAFieldFOR", "Select a field...");
  auto* pick_while = Button(this, "BtnSelectAFieldWHILE", "Select a field...");
  grid->addWidget(new QLabel("FOR [Expression = logical]", this), 0, 0);
  grid->addWidget(pick_for, 0, 1);
  grid->addWidget(BuilderButton(this, "SpeedButton4", context_, for_, "DELETE WITH FOR (FOR)",
                                shell::TReturnFieldType::rtLogical, true),
                  0, 2);
  grid->addWidget(for_, 1, 0, 1, 3);
  grid->addWidget(new QLabel("WHILE [Expression = logical]", this), 2, 0);
  grid->addWidget(pick_while, 2, 1);
  grid->addWidget(BuilderButton(this, "SpeedButton1", context_, while_, "DELETE WITH FOR (WHILE)",
                                shell::TReturnFieldType::rtLogical, true),
                  2, 2);
  grid->addWidget(while_, 3, 0, 1, 3);
  command_ = Memo(this, "MemoCommandExpr", 36);
  command_->setReadOnly(true);
  command_->setStyleSheet("background: silver");
  command_->setLineWrapMode(QPlainTextEdit::NoWrap);
  grid->addWidget(command_, 4, 0, 1, 3);
  gauge_ = VerticalGauge(this);
  // The gauge spans grid rows 0 to 4 in column 3, beside every expression row and the command box.
  grid->addWidget(gauge_, 0, 3, 5, 1);
  layout->addLayout(grid);
  test_ = new QLabel("Test Results are displayed here...", this);
  test_->setObjectName("lblTestResults");
  layout->addWidget(test_);
  auto* note = new QLabel(
      "NOTE: Records are not physically removed until a PACK is performed, until then, the DELETE bit flag can be "
      "turned ON or OFF as many times as you like.",
      this);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* buttons = new QHBoxLayout();
  auto* clear = Button(this, "BitBtn3", "&Clear");
  auto* def = Button(this, "BitBtn4", "Default");
  auto* last = Button(this, "BtnLast", "Last");
  auto* test = Button(this, "BtnTestExpr", "Quick Test!");
  // run_ is kept as a member because UpdateCommand renames it to follow the action chosen.
  run_ = Button(this, "btnDELETE", "Begin &DELETE");
  auto* cancel = Button(this, "BitBtn2", "Cancel");
  for (QPushButton* b : {clear, def, last, test, run_, cancel}) buttons->addWidget(b);
  layout->addLayout(buttons);

  connect(for_, &QPlainTextEdit::textChanged, this, [this] { UpdateCommand(); });
  connect(while_, &QPlainTextEdit::textChanged, this, [this] { UpdateCommand(); });
  // The two radio buttons share a parent and are auto-exclusive, so choosing RECALL also toggles
  // DELETE off; this one connection covers both.
  connect(delete_, &QRadioButton::toggled, this, [this] { UpdateCommand(); });
  // Clear empties the texts but keeps the chosen action; Default also resets it to DELETE.
  connect(clear, &QPushButton::clicked, this, [this] {
    for_->clear();
    while_->clear();
    UpdateCommand();
    for_->setFocus();
  });
  connect(def, &QPushButton::clicked, this, [this] {
    delete_->setChecked(true);
    for_->clear();
    while_->clear();
    UpdateCommand();
  });
  connect(last, &QPushButton::clicked, this, [this] { Last(); });
  connect(test, &QPushButton::clicked, this, [this] { QuickTest(); });
  connect(run_, &QPushButton::clicked, this, [this] { Run(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  // PickField returns an empty name when nothing is chosen. A chosen name goes in at the box's
  // cursor rather than replacing its text.
  auto pick = [this](QPlainTextEdit* edit) {
    const std::string field = PickField(this, shell::ViewArrays().ColumnInfoList, context_.Table);
    if (!field.empty()) edit->insertPlainText(FromTable(field));
  };
  connect(pick_for, &QPushButton::clicked, this, [pick, this] { pick(for_); });
  connect(pick_while, &QPushButton::clicked, this, [pick, this] { pick(while_); });
  // Last fills the boxes from the stored texts first, then a FOR text given by the caller
  // overrides the FOR box. The final UpdateCommand makes sure the core and preview match whichever
  // texts won.
  Last();
  if (!for_text.empty()) for_->setPlainText(FromTable(for_text));
  UpdateCommand();
}

// Copies the action and both texts into the core, then takes the Run button's caption and the
// command preview from the core.
void TFrmDELETEWithFor::UpdateCommand() {
  core_.Action = recall_->isChecked() ? TDeleteAction::Recall : TDeleteAction::Delete;
  core_.ForText = MemoText(for_);
  core_.WhileText = MemoText(while_);
  run_->setText(Q(core_.RunCaption()));
  command_->setPlainText(FromTable(core_.CommandText()));
  // A passed test names the action chosen now.
  if (test_ != nullptr && test_->text().startsWith("PASSED: ")) test_->setText(Q(core_.PassedText()));
}

// The core's test may rewrite the texts, so they are written back. With no signal blocker here,
// each write fires textChanged and rebuilds the command. The returned Passed flag is what lets Run
// go ahead.
bool TFrmDELETEWithFor::QuickTest() {
  UpdateCommand();
  const TTestOutcome out = core_.QuickTest();
  for_->setPlainText(FromTable(core_.ForText));
  while_->setPlainText(FromTable(core_.WhileText));
  test_->setText(Q(out.Message));
  ShowOutcomeFocus(out, nullptr, for_, while_);
  return out.Passed;
}

void TFrmDELETEWithFor::Last() {
  core_.Restore(shell::ViewArrays());
  // Each box's change rebuilds the command from the boxes into the core:
  // the stored texts are taken first.
  const std::string for_text = core_.ForText, while_text = core_.WhileText;
  for_->setPlainText(FromTable(for_text));
  while_->setPlainText(FromTable(while_text));
  UpdateCommand();
}

// The order is test, then confirm, then scan. progress_ and running_ are set only for the scan so
// that reject and closeEvent can reach it. The hourglass is scoped to end before the gauge is
// hidden and any message box appears.
void TFrmDELETEWithFor::Run() {
  if (!QuickTest()) return;
  if (shell::MessageDlg(core_.Confirmation(), shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) return;
  running_ = true;
  progress_ = std::make_unique<TGaugeProgress>(gauge_);
  TScanResult result;
  {
    shell::THourglass busy;
    result = core_.Run(*progress_);
  }
  gauge_->setVisible(false);
  running_ = false;
  progress_.reset();
  // Refresh is an optional callback in the context; it is skipped when empty.
  if (context_.Refresh) context_.Refresh();
  // The core builds the message for both outcomes; only the icon differs.
  if (result.Failed) shell::MessageDlg(core_.RunMessage(result), shell::mtError, shell::mbOK);
  else shell::MessageDlg(core_.RunMessage(result), shell::mtInformation, shell::mbOK);
}

void TFrmDELETEWithFor::reject() {
  // While running, Cancel asks the run to stop and keeps the form open.
  if (running_) {
    // progress_ can be null here only if a close comes before the gauge object is made.
    if (progress_) progress_->Cancel();
    return;
  }
  QDialog::reject();
}

void TFrmDELETEWithFor::closeEvent(QCloseEvent* event) {
  if (running_) {
    if (progress_) progress_->Cancel();
    // Ignoring the event keeps the window open; the run then ends after seeing the cancel.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TFrmDELETEWithFor::done(int result) {
  // However the form ends (Cancel, Escape, the window's close box), the
  // texts are kept for "Last".
  core_.ForText = MemoText(for_);
  core_.WhileText = MemoText(while_);
  core_.Store(shell::ViewArrays());
  QDialog::done(result);
}

// ---- CALCULATE ---------------------------------------------------------------

TFrmCalculate::TFrmCalculate(const TToolContext& context)
    : QDialog(context.Parent), context_(context), core_(*context.Table, context.Env) {
  setObjectName("FrmCalculate");
  setWindowTitle("Calculate Functions...");
  // The form stays above other windows.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  action_ = new QComboBox(this);
  action_->setObjectName("CbxAction");
  // The index is stored as the core's Action, so the order of these items is the order the core
  // expects.
  action_->addItems({"ALL", "SUM", "COUNT", "AVERAGE", "MIN", "MAX"});
  scope_ = new QComboBox(this);
  scope_->setObjectName("CbxScope");
  // ToCore casts the index straight to TScope, so this order must match that enum. Index 1 (NEXT)
  // is the one that shows the count box.
  scope_->addItems({"ALL", "NEXT", "REST"});
  next_ = new QSpinBox(this);
  next_->setObjectName("SpinEditNextCount");
  // The count accepts any non-negative int, starts at 1, and is shown only for the NEXT scope.
  next_->setRange(0, 2147483647);
  next_->setValue(1);
  next_->setVisible(false);
  exact_ = new QCheckBox("Exact Match", this);
  exact_->setObjectName("CbxExactMatch");
  top->addWidget(new QLabel("Action:", this));
  top->addWidget(action_);
  top->addWidget(new QLabel("Scope:", this));
  top->addWidget(scope_);
  top->addWidget(next_);
  top->addStretch();
  top->addWidget(exact_);
  layout->addLayout(top);

  auto* grid = new QGridLayout();
  field_ = Memo(this, "MemoFIELDExpr");
  for_ = Memo(this, "MemoFORExpr");
  while_ = Memo(this, "MemoWHILEExpr");
  // Each row of the table gives one expression: its label, the object names of its pick and
  // builder buttons, the builder's title, and the result type it asks for.
  struct Line {
    const char* label;
    QPlainTextEdit* edit;
    const char* pick;
    const char* builder;
    const char* group;
    shell::TReturnFieldType type;
  } lines[] = {
      {"FIELD [Expression = numeric] ", field_, "BtnSelectAField", "SpeedButton4", "CALCULATE FUNCTIONS (FIELD)",
       shell::TReturnFieldType::rtNumeric},
      {"FOR [Expression = logical] ", for_, "Button1", "SpeedButton5", "CALCULATE FUNCTIONS (FOR)",
       shell::TReturnFieldType::rtLogical},
      {"WHILE [Expression = logical] ", while_, "Button2", "SpeedButton6", "CALCULATE FUNCTIONS (WHILE)",
       shell::TReturnFieldType::rtLogical},
  };
  // Each line takes two grid rows, its label row and its box, so r runs 0, 2, 4. After the loop r
  // is 6, which puts the command in row 6 and makes the gauge span rows 0 to 6 (r + 1 = 7 rows).
  int r = 0;
  for (const Line& line : lines) {
    grid->addWidget(new QLabel(line.label, this), r, 0);
    auto* pick = Button(this, line.pick, "Select a field...");
    grid->addWidget(pick, r, 1);
    grid->addWidget(BuilderButton(this, line.builder, context_, line.edit, line.group, line.type, true), r, 2);
    grid->addWidget(line.edit, r + 1, 0, 1, 3);
    // The box is copied out so the lambda captures a pointer, not a reference to the loop's table
    // entry.
    QPlainTextEdit* edit = line.edit;
    connect(pick, &QPushButton::clicked, this, [this, edit] {
      const std::string field = PickField(this, shell::ViewArrays().ColumnInfoList, context_.Table);
      if (!field.empty()) edit->insertPlainText(FromTable(field));
    });
    connect(edit, &QPlainTextEdit::textChanged, this, [this] { UpdateCommand(); });
    r += 2;
  }
  command_ = Memo(this, "MemoCommandExpr", 36);
  command_->setReadOnly(true);
  command_->setStyleSheet("background: silver");
  grid->addWidget(command_, r, 0, 1, 3);
  gauge_ = VerticalGauge(this);
  grid->addWidget(gauge_, 0, 3, r + 1, 1);
  layout->addLayout(grid);
  test_ = new QLabel("Test Results are displayed here...", this);
  test_->setObjectName("lblTestResults");
  layout->addWidget(test_);
  auto* buttons = new QHBoxLayout();
  auto* clear = Button(this, "BitBtn3", "&Clear");
  auto* def = Button(this, "BitBtn4", "Default");
  auto* last = Button(this, "BtnLast", "Last");
  auto* test = Button(this, "BtnTestExpr", "Quick Test!");
  auto* run = Button(this, "btnCALCULATE", "Begin &Calculation");
  auto* cancel = Button(this, "BitBtn2", "Cancel");
  for (QPushButton* b : {clear, def, last, test, run, cancel}) buttons->addWidget(b);
  layout->addLayout(buttons);

  connect(scope_, &QComboBox::currentIndexChanged, this, [this](int i) {
    next_->setVisible(i == 1);
    UpdateCommand();
  });
  connect(action_, &QComboBox::currentIndexChanged, this, [this] { UpdateCommand(); });
  connect(next_, &QSpinBox::valueChanged, this, [this] { UpdateCommand(); });
  connect(clear, &QPushButton::clicked, this, [this] {
    field_->clear();
    for_->clear();
    while_->clear();
    UpdateCommand();
    field_->setFocus();
  });
  connect(def, &QPushButton::clicked, this, [this] { Default(); });
  connect(last, &QPushButton::clicked, this, [this] { Last(); });
  connect(test, &QPushButton::clicked, this, [this] { QuickTest(); });
  connect(run, &QPushButton::clicked, this, [this] { Run(); });
  // running_ is non-null only inside Run's scan, so the same button cancels or closes depending on
  // that.
  connect(cancel, &QPushButton::clicked, this, [this] {
    // During a run Cancel stops the run; otherwise it closes the form.
    if (running_ != nullptr) running_->Cancel();
    else close();
  });
  // ShowResults is a replaceable callback. By default it opens the modal results form, and Run
  // calls it only when it is set.
  ShowResults = [this](const TCalcResults& results, const std::string& field) { ShowCalcResults(this, results, field); };
  // CurrentField is optional. Its name and type are kept for Default; without it both keep their
  // initial values.
  if (context_.CurrentField) {
    const auto [name, type] = context_.CurrentField();
    current_field_ = name;
    current_type_ = type;
  }
  Last();
}

// Every widget value is copied into the core; UpdateCommand, QuickTest, Default and done all call
// this first.
void TFrmCalculate::ToCore() {
  core_.Action = action_->currentIndex();
  core_.Scope = static_cast<TScope>(scope_->currentIndex());
  core_.NextCount = next_->value();
  core_.FieldText = MemoText(field_);
  core_.ForText = MemoText(for_);
  core_.WhileText = MemoText(while_);
  core_.ExactMatch = exact_->isChecked();
}

void TFrmCalculate::UpdateCommand() {
  ToCore();
  command_->setPlainText(FromTable(core_.CommandText()));
}

bool TFrmCalculate::QuickTest() {
  ToCore();
  const TTestOutcome out = core_.QuickTest();
  // The blockers stop textChanged while the rewritten texts go back in, so UpdateCommand does not
  // re-read the boxes three times. The command is refreshed once, explicitly, below.
  const QSignalBlocker b1(field_), b2(for_), b3(while_);
  field_->setPlainText(FromTable(core_.FieldText));
  for_->setPlainText(FromTable(core_.ForText));
  while_->setPlainText(FromTable(core_.WhileText));
  command_->setPlainText(FromTable(core_.CommandText()));
  test_->setText(Q(out.Message));
  ShowOutcomeFocus(out, field_, for_, while_);
  return out.Passed;
}

void TFrmCalculate::Last() {
  core_.Restore(shell::ViewArrays());
  // Each box's change rebuilds the command from the boxes into the core:
  // the stored texts are taken first.
  const std::string field = core_.FieldText, for_text = core_.ForText, while_text = core_.WhileText;
  field_->setPlainText(FromTable(field));
  for_->setPlainText(FromTable(for_text));
  while_->setPlainText(FromTable(while_text));
  UpdateCommand();
  for_->setFocus();
}

void TFrmCalculate::Default() {
  ToCore();
  // Example: current_type_ 'N' and a name missing from ColumnInfoList gives 'F'. A listed name
  // takes the column's FieldType whatever current_type_ was.
  char type = current_type_;
  // The field counts as numeric only when the grid's columns say N.
  const int found = shell::FindColumnInfo(shell::ViewArrays().ColumnInfoList, current_field_);
  if (found >= 0) type = shell::ViewArrays().ColumnInfoList[found].FieldType;
  else if (type == 'N') type = 'F';
  core_.Default(current_field_, type);
  // Only FIELD and FOR are written back; the WHILE box keeps its text.
  const std::string field = core_.FieldText, for_text = core_.ForText;
  field_->setPlainText(FromTable(field));
  for_->setPlainText(FromTable(for_text));
  UpdateCommand();
}

// Unlike DELETE and UPDATE, a passed test starts the scan with no confirmation. The progress
// object lives on this stack frame. running_ points at it only for the scan and is cleared before
// the frame ends.
void TFrmCalculate::Run() {
  if (!QuickTest()) return;
  TGaugeProgress progress(gauge_);
  TScanResult result;
  running_ = &progress;
  {
    shell::THourglass busy;
    result = core_.Run(progress);
  }
  running_ = nullptr;
  gauge_->setVisible(false);
  // A failed scan shows the error and no results form.
  if (result.Failed) {
    shell::MessageDlg(TCalculate::FailureMessage(result), shell::mtError, shell::mbOK);
    return;
  }
  if (ShowResults) ShowResults(core_.Results(), core_.FieldText);
}

void TFrmCalculate::closeEvent(QCloseEvent* event) {
  if (running_ != nullptr) {
    running_->Cancel();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// While running, Escape or reject only cancels the scan and the form stays.
void TFrmCalculate::reject() {
  if (running_ != nullptr) {
    running_->Cancel();
    return;
  }
  QDialog::reject();
}

// However the form ends, the current widget values are stored for Last.
void TFrmCalculate::done(int result) {
  ToCore();
  core_.Store(shell::ViewArrays());
  QDialog::done(result);
}

// Builds the results form without showing it; the caller owns it and runs it. The count line
// always shows. When CountOnly is set, the field line shows '*' instead of the expression. Each
// number appears in a read-only line edit formatted by Number.
QDialog* BuildCalcResults(QWidget* parent, const TCalcResults& results, const std::string& field) {
  auto* form = new QDialog(parent);
  form->setObjectName("FrmCalcResults");
  form->setWindowTitle("Calculation Results");
  auto* layout = new QVBoxLayout(form);
  auto* processed = new QLabel(QString::number(results.Count) + " records have been processed.", form);
  processed->setObjectName("lblNumRecordsProcessed");
  layout->addWidget(processed);
  layout->addWidget(new QLabel("and the results are shown below.", form));
  auto* only = new QLabel(results.CountOnly ? "FIELD Expr = '*' (record count only)"
                                            : "FIELD Expr = '" + FromTable(field) + "'",
                          form);
  only->setObjectName("lblRecCountOnly");
  layout->addWidget(only);
  auto* values = new QFormLayout();
  // The lambda captures form and values by reference; it is only called below, while both exist.
  auto add = [&](const char* name, const char* label, const QString& text) {
    auto* edit = new QLineEdit(text, form);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    values->addRow(label, edit);
  };
  add("EdtSum", "SUM:", Q(Number(results.Sum)));
  add("EdtCount", "COUNT:", QString::number(results.Count));
  add("EdtAverage", "AVERAGE:", Q(Number(results.Average)));
  add("EdtMin", "MIN:", Q(Number(results.Min)));
  add("EdtMax", "MAX:", Q(Number(results.Max)));
  layout->addLayout(values);
  auto* close = new QPushButton("Close", form);
  close->setObjectName("BtnClose");
  // Close accepts, which ends exec in ShowCalcResults.
  QObject::connect(close, &QPushButton::clicked, form, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignRight);
  return form;
}

// The form is modal. The unique_ptr deletes it once exec returns, which also removes it from its
// parent's children.
void ShowCalcResults(QWidget* parent, const TCalcResults& results, const std::string& field) {
  std::unique_ptr<QDialog> form(BuildCalcResults(parent, results, field));
  form->exec();
}

// ---- UPDATE ------------------------------------------------------------------

TFrmUpdateWithFor::TFrmUpdateWithFor(const TToolContext& context)
    : QDialog(context.Parent), context_(context), core_(*context.Table) {
  setObjectName("FrmUpdateWithFor");
  setWindowTitle("UPDATE Multiple Records...");
  resize(720, 560);
  // The current record number is taken before the index is cleared; done puts it back into the
  // saved state.
  recno_ = context_.Table->RecNo();
  // The records in natural order while the form is open; the table's state
  // comes back on close.
  tableaccess::SaveTableState(*context_.Table, state_);
  // Clearing the index can move the cursor, so a known record (number above 0) is set again,
  // keeping the same record current.
  if (context_.Table->Active() && !context_.Table->IndexName().empty()) {
    context_.Table->SetIndexName("");
    if (recno_ > 0) context_.Table->SetRecNo(recno_);
  }
  // The core's rows must exist before FieldRows, which makes one widget row per core row. The
  // layout builders also create for_, command_ and selected_, which UpdateCommand uses, so the
  // signal is connected only after them.
  core_.BuildRows();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FieldRows(), 1);
  layout->addLayout(ForAndCommand());
  layout->addLayout(RunLabels());
  layout->addLayout(ButtonRow());
  BuildStatusBar();
  layout->addWidget(status_bar_);
  // As wide as its row of buttons needs (at any scale), as tall as its
  // content up to the usual size.
  resize(std::max(720, sizeHint().width()), std::min(560, sizeHint().height()));

  connect(for_, &QPlainTextEdit::textChanged, this, [this] { UpdateCommand(); });
  Last();
  RefreshRows();
}

// One field's row: its number, check box, name, type, value, expression,
// builder button and result.
void TFrmUpdateWithFor::AddFieldRow(QGridLayout* grid, QWidget* panel, size_t i) {
  // rows_ is filled in the same order as the core's rows, so index i names the same field in both.
  // Grid row i + 1 is used because row 0 holds the headers.
  const TUpdateRow& r = core_.Rows()[i];
  const int row = static_cast<int>(i);
  Row w;
  // Numbers and object names are 1-based: the first field gets "1", CheckBox1 and ExprEdit1.
  auto* number = new QLabel(QString::number(row + 1), panel);
  w.check = new QCheckBox(panel);
  w.check->setObjectName(QString("CheckBox%1").arg(row + 1));
  auto* name = new QLabel(FromTable(r.FieldName), panel);
  auto* type = new QLabel(QString(QChar(r.Type)), panel);
  w.value = new QLineEdit(panel);
  w.value->setReadOnly(true);
  w.value->setStyleSheet("color: grey");
  w.expression = new QLineEdit(panel);
  w.expression->setObjectName(QString("ExprEdit%1").arg(row + 1));
  w.expression->setMinimumWidth(110);
  // The expression box and builder button stay disabled until the row is chosen (SetRowChosen or
  // Last).
  w.expression->setEnabled(false);
  w.builder = new QToolButton(panel);
  w.builder->setText("...");
  w.builder->setEnabled(false);
  // Without a Builder callback in the context the button is hidden, since its click would have
  // nothing to call.
  if (!context_.Builder) w.builder->hide();
  w.result = new QLineEdit(panel);
  w.result->setReadOnly(true);
  grid->addWidget(number, row + 1, 0);
  grid->addWidget(w.check, row + 1, 1);
  grid->addWidget(name, row + 1, 2);
  grid->addWidget(type, row + 1, 3);
  grid->addWidget(w.value, row + 1, 4);
  grid->addWidget(w.expression, row + 1, 5);
  grid->addWidget(w.builder, row + 1, 6);
  grid->addWidget(w.result, row + 1, 7);
  rows_.push_back(w);
  connect(w.check, &QCheckBox::toggled, this, [this, row](bool on) { SetRowChosen(row, on); });
  // The "row" property is what eventFilter reads to know which check box a click on these labels
  // toggles.
  for (QLabel* label : {number, name, type}) {
    label->installEventFilter(this);
    label->setProperty("row", row);
    label->setCursor(Qt::PointingHandCursor);
  }
  // textEdited fires only for typing, not for setText. So the setText calls in SetRowChosen, Last
  // and the builder do not loop back here.
  connect(w.expression, &QLineEdit::textEdited, this, [this, row](const QString& text) {
    core_.Rows()[row].Expression = ToTable(text);
    RefreshRow(row);
    UpdateCommand();
  });
  connect(w.builder, &QToolButton::clicked, this, [this, row] {
    const TUpdateRow& r = core_.Rows()[row];
    // The builder asks for a value of the kind the field holds.
    shell::TReturnFieldType type = shell::TReturnFieldType::rtNumeric;
    const trv::fields::FieldType* kind = trv::fields::FieldTypeOf(r.Type, r.Width);
    switch (kind != nullptr ? kind->value : trv::fields::ValueKind::kNumeric) {
      case trv::fields::ValueKind::kCharacter:
      case trv::fields::ValueKind::kMemo: type = shell::TReturnFieldType::rtCharacter; break;
      case trv::fields::ValueKind::kDate: type = shell::TReturnFieldType::rtDate; break;
      case trv::fields::ValueKind::kLogical: type = shell::TReturnFieldType::rtLogical; break;
      default: break;
    }
    // The builder's result replaces the expression outright.
    const std::string result = context_.Builder("UPDATE MULTIPLE RECORDS", r.Expression, type, true);
    core_.Rows()[row].Expression = result;
    rows_[row].expression->setText(FromTable(result));
    RefreshRow(row);
    UpdateCommand();
  });
}

// The field rows in their scroll box.
QScrollArea* TFrmUpdateWithFor::FieldRows() {
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("ScrollBox1");
  scroll->setWidgetResizable(true);
  auto* panel = new QWidget(scroll);
  auto* grid = new QGridLayout(panel);
  grid->setVerticalSpacing(2);
  // The eight headers match the eight columns that AddFieldRow fills.
  const char* const kHeaders[] = {"#", "", "Field", "", "Value", "Expression", "", "Result"};
  for (int c = 0; c < 8; ++c) grid->addWidget(new QLabel(kHeaders[c], panel), 0, c);
  for (size_t i = 0; i < core_.Rows().size(); ++i) AddFieldRow(grid, panel, i);
  // A stretching row after the last field keeps the field rows packed at the top.
  grid->setRowStretch(static_cast<int>(core_.Rows().size()) + 1, 1);
  scroll->setWidget(panel);
  // The field rows take the height they need, up to what the window gives;
  // a table of few fields leaves no empty band below them.
  scroll->setMaximumHeight(panel->sizeHint().height() + 2 * scroll->frameWidth());
  return scroll;
}

// The FOR condition, the command and the gauge.
QGridLayout* TFrmUpdateWithFor::ForAndCommand() {
  auto* middle = new QGridLayout();
  for_ = Memo(this, "MemoFORExpr");
  middle->addWidget(new QLabel("FOR [Expression = logical]  ", this), 0, 0);
  middle->addWidget(BuilderButton(this, "SpeedButton1", context_, for_, "UPDATE MULTIPLE RECORDS(FOR)",
                                  shell::TReturnFieldType::rtLogical, true),
                    0, 1);
  middle->addWidget(for_, 1, 0, 1, 2);
  command_ = Memo(this, "MemoCommandExpr", 70);
  command_->setReadOnly(true);
  command_->setStyleSheet("background: silver");
  command_->setLineWrapMode(QPlainTextEdit::NoWrap);
  middle->addWidget(command_, 2, 0, 1, 2);
  gauge_ = VerticalGauge(this);
  // The gauge spans the FOR label, FOR box and command rows in column 2.
  middle->addWidget(gauge_, 0, 2, 3, 1);
  return middle;
}

// The labels of the chosen fields, the test result and the counts.
QHBoxLayout* TFrmUpdateWithFor::RunLabels() {
  auto* labels = new QHBoxLayout();
  selected_ = new QLabel(this);
  selected_->setObjectName("lblNoFieldsSelected");
  status_ = new QLabel("Quick Test Results get displayed here...", this);
  status_->setObjectName("lblStatusUpdate");
  progress_label_ = new QLabel(this);
  progress_label_->setObjectName("lblProgress");
  progress_label_->setAlignment(Qt::AlignRight);
  total_ = new QLabel(this);
  total_->setObjectName("lblTotRecCount");
  total_->setAlignment(Qt::AlignRight);
  // The texts of a run (counts, long test results) do not widen the window:
  // the result wraps, the counts have room for a large table's numbers.
  status_->setWordWrap(true);
  status_->setMinimumWidth(1);
  // Ten zeros' width is enough for any count up to ten digits, such as 2147483647, in the current
  // font.
  const int digits = fontMetrics().horizontalAdvance("0000000000");
  progress_label_->setMinimumWidth(digits);
  total_->setMinimumWidth(digits);
  labels->addWidget(selected_);
  labels->addWidget(status_, 1);
  labels->addWidget(progress_label_);
  labels->addWidget(total_);
  return labels;
}

// The navigator and the buttons, with what they do.
QHBoxLayout* TFrmUpdateWithFor::ButtonRow() {
  auto* buttons = new QHBoxLayout();
  // The navigator appears only when the context has a data source. After each move its click
  // refreshes the rows, so values follow the new current record.
  if (context_.Source != nullptr) {
    auto* nav = new widgets::TwwDBNavigator(this);
    nav->setObjectName("DBNavigator1");
    nav->SetVisibleButtons(widgets::NavButton(widgets::nbsFirst) | widgets::NavButton(widgets::nbsPrior) |
                           widgets::NavButton(widgets::nbsNext) | widgets::NavButton(widgets::nbsLast));
    nav->SetDataSource(context_.Source);
    nav->OnClick = [this](widgets::TNavigateBtn) { RefreshRows(); };
    buttons->addWidget(nav);
  }
  auto* all = Button(this, "Button2", "All");
  auto* none = Button(this, "Button3", "None");
  auto* clear = Button(this, "Button4", "Clear");
  auto* def = Button(this, "Button1", "Default");
  auto* last = Button(this, "BtnLast", "Last");
  auto* test = Button(this, "BtnTestExpr", "Quick Test!");
  run_ = Button(this, "btnUPDATE", "Begin &Update");
  cancel_ = Button(this, "BtnCancel", "Cancel");
  {
    // Its place is kept while hidden, so that the row of buttons (and the
    // window) keeps its width when a run shows it.
    QSizePolicy policy = cancel_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    cancel_->setSizePolicy(policy);
  }
  cancel_->hide();
  auto* close = Button(this, "BtnClose", "Close");
  close_ = close;
  for (QPushButton* b : {all, none, clear, def, last, test, run_, cancel_, close}) buttons->addWidget(b);
  // Each setChecked fires toggled, so every row goes through SetRowChosen.
  connect(all, &QPushButton::clicked, this, [this] {
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i].check->setChecked(true);
  });
  connect(none, &QPushButton::clicked, this, [this] {
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i].check->setChecked(false);
  });
  // Unchecking first disables each row through SetRowChosen. The core's rows are then cleared, and
  // the boxes are emptied to match.
  connect(clear, &QPushButton::clicked, this, [this] {
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i].check->setChecked(false);
    core_.ClearRows();
    for (Row& w : rows_) {
      w.expression->clear();
      w.result->clear();
    }
    UpdateCommand();
  });
  // Default empties only the FOR text and the command; the rows keep their choices and
  // expressions.
  connect(def, &QPushButton::clicked, this, [this] {
    for_->clear();
    command_->clear();
    UpdateCommand();
  });
  connect(last, &QPushButton::clicked, this, [this] { Last(); });
  connect(test, &QPushButton::clicked, this, [this] { QuickTest(); });
  connect(run_, &QPushButton::clicked, this, [this] { Run(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (progress_) progress_->Cancel();
  });
  connect(close, &QPushButton::clicked, this, [this] { this->close(); });
  return buttons;
}

// The status bar: the record and the run.
void TFrmUpdateWithFor::BuildStatusBar() {
  status_bar_ = new QStatusBar(this);
  status_bar_->setObjectName("StatusBar1");
  status_bar_->setSizeGripEnabled(false);
  record_status_ = new QLabel(status_bar_);
  record_status_->setObjectName("StatusRecord");
  run_status_ = new QLabel(status_bar_);
  run_status_->setObjectName("StatusRun");
  status_bar_->addWidget(record_status_);
  status_bar_->addWidget(run_status_, 1);
}

// Can be called from the check box or directly. A check box that disagrees is set with its signals
// blocked so toggled does not call back in here. The expression is re-read from the core after
// SetChosen. Focus moves only while the form is shown.
void TFrmUpdateWithFor::SetRowChosen(int row, bool chosen) {
  core_.SetChosen(row, chosen);
  Row& w = rows_[row];
  if (w.check->isChecked() != chosen) {
    const QSignalBlocker block(w.check);
    w.check->setChecked(chosen);
  }
  w.expression->setEnabled(chosen);
  w.builder->setEnabled(chosen);
  w.expression->setText(FromTable(core_.Rows()[row].Expression));
  if (chosen && isVisible()) w.expression->setFocus();
  RefreshRow(row);
  UpdateCommand();
}

// The background is olive in both cases; the text is white for a chosen row and silver otherwise.
void TFrmUpdateWithFor::ColorResult(int row) {
  rows_[row].result->setStyleSheet(core_.Rows()[row].Chosen ? "background: olive; color: white"
                                                            : "background: olive; color: silver");
}

void TFrmUpdateWithFor::RefreshRow(int row) {
  // Long values (a memo's text) show from their start.
  rows_[row].value->setText(FromTable(core_.ValueText(row)));
  // Cursor position 0 puts the start of a long value in view.
  rows_[row].value->setCursorPosition(0);
  rows_[row].result->setText(FromTable(core_.ResultText(row)));
  rows_[row].result->setCursorPosition(0);
  // An expression that does not evaluate shows in red while it is typed;
  // the Quick Test and Begin name the failure.
  const bool valid = core_.ExpressionValid(row);
  rows_[row].expression->setStyleSheet(valid ? QString() : QString("color: red"));
  rows_[row].expression->setProperty("invalid", !valid);
  ColorResult(row);
}

// The record status changes only while the table is active; otherwise it keeps its last text.
void TFrmUpdateWithFor::RefreshRows() {
  for (size_t i = 0; i < rows_.size(); ++i) RefreshRow(static_cast<int>(i));
  if (context_.Table->Active()) {
    record_status_->setText(QString("Record %1 of %2").arg(context_.Table->RecNo()).arg(context_.Table->RecCount()));
  }
}

// Besides the command, the label naming the chosen fields is rebuilt here.
void TFrmUpdateWithFor::UpdateCommand() {
  core_.ForText = MemoText(for_);
  command_->setPlainText(FromTable(core_.CommandText()));
  selected_->setText(Q(core_.SelectionText()));
}

bool TFrmUpdateWithFor::QuickTest() {
  UpdateCommand();
  const TTestOutcome out = core_.QuickTest();
  {
    const QSignalBlocker block(for_);
    for_->setPlainText(FromTable(core_.ForText));
  }
  status_->setText(Q(out.Message));
  // A row outside rows_ is ignored. A chosen row gets focus in its expression, an unchosen one on
  // its check box. FOR focus comes after, so it wins when both are set.
  if (out.FocusRow >= 0 && out.FocusRow < static_cast<int>(rows_.size())) {
    if (core_.Rows()[out.FocusRow].Chosen) rows_[out.FocusRow].expression->setFocus();
    else rows_[out.FocusRow].check->setFocus();
  }
  if (out.FocusFor) for_->setFocus();
  return out.Passed;
}

// Check signals are blocked so SetRowChosen does not run per row, which would rebuild the command
// and move focus each time. The row's enabled state is set here by hand instead, and the command
// is built once at the end.
void TFrmUpdateWithFor::Last() {
  core_.Restore(shell::ViewArrays());
  {
    const QSignalBlocker block(for_);
    for_->setPlainText(FromTable(core_.ForText));
  }
  for (size_t i = 0; i < rows_.size(); ++i) {
    const TUpdateRow& r = core_.Rows()[i];
    const QSignalBlocker block(rows_[i].check);
    rows_[i].check->setChecked(r.Chosen);
    rows_[i].expression->setText(FromTable(r.Expression));
    rows_[i].expression->setEnabled(r.Chosen);
    rows_[i].builder->setEnabled(r.Chosen);
    RefreshRow(static_cast<int>(i));
  }
  UpdateCommand();
}

void TFrmUpdateWithFor::Run() {
  if (!QuickTest()) return;
  if (shell::MessageDlg("Are you sure you want apply these updates.", shell::mtConfirmation, shell::mbYesNo) !=
      shell::mrYes)
    return;
  // Only Cancel acts while the run goes on: Begin and Close are disabled and Cancel is shown.
  run_status_->setText("One moment while updating records...");
  // Only Cancel acts while the run goes on.
  run_->setEnabled(false);
  close_->setEnabled(false);
  cancel_->show();
  // The total shown is the query's record count, set before the run starts.
  total_->setText(QString::number(context_.Table->QueryRecCount()));
  progress_ = std::make_unique<TGaugeProgress>(gauge_, progress_label_);
  progress_->ConfirmCancel = [] {
    return shell::MessageDlg("Are you sure you want to Cancel?", shell::mtConfirmation, shell::mbYesNo) == shell::mrYes;
  };
  TScanResult result;
  {
    shell::THourglass busy;
    result = core_.Run(*progress_);
  }
  // progress_ being non-null is what blocks closing, so it is reset first; the controls are then
  // put back as before the run.
  progress_.reset();
  cancel_->hide();
  gauge_->setVisible(false);
  progress_label_->clear();
  run_->setEnabled(true);
  close_->setEnabled(true);
  run_status_->setText("Completed...");
  // The refresh and RefreshRows show the values the run wrote.
  if (context_.Refresh) context_.Refresh();
  RefreshRows();
  shell::MessageDlg(TUpdateFor::RunMessage(result), result.Failed ? shell::mtError : shell::mtInformation,
                    shell::mbOK);
}

// Only the number, name and type labels carry "row" and have this filter. A release on them is
// consumed after toggling, and other events go on to QDialog.
bool TFrmUpdateWithFor::eventFilter(QObject* watched, QEvent* event) {
  // A click on a row's number, name or type toggles its check box.
  if (event->type() == QEvent::MouseButtonRelease && watched->property("row").isValid()) {
    const int row = watched->property("row").toInt();
    if (row >= 0 && row < static_cast<int>(rows_.size())) rows_[row].check->toggle();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFrmUpdateWithFor::closeEvent(QCloseEvent* event) {
  // While progress_ exists the window refuses to close.
  if (progress_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TFrmUpdateWithFor::reject() {
  if (progress_) return;  // Cancel stops a run; the form stays
  QDialog::reject();
}

// closing_ makes the texts get stored and the table state restored only once, even if done is
// reached again. The saved record number is put back into the state before it is restored.
void TFrmUpdateWithFor::done(int result) {
  if (!closing_) {
    closing_ = true;
    core_.ForText = MemoText(for_);
    core_.Store(shell::ViewArrays());
    state_.RecNo = recno_;
    shell::RestoreTableState(*context_.Table, state_);
  }
  QDialog::done(result);
}

}  // namespace tools::ui
