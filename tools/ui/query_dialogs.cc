/*
 * Builds the query-filter dialog, the expression evaluator and the field picker. TFrmQuery edits a
 * filter expression, passes it to its TQueryFilter core on Quick Test and Accept, and refreshes
 * the main window through the context afterwards. TFrmDBFExpressionEvaluate is a tool window that
 * evaluates its expression again on each edit, each navigator click and, through a data link, each
 * record change. It keeps the last expression under the evaluator's named-expression key between
 * showings. BuildFieldPicker makes the list form, and PickField runs it and maps the chosen row
 * back to a column's field name.
 */
#include "tools/ui/query_dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "exprbuilder/builder.h"
#include "exprbuilder/ui/controls.h"
#include "shell/prompt_service.h"
#include "widgets/db_navigator.h"

namespace tools::ui {

namespace {
// Group name under which the evaluator stores and reads its "LAST" expression.
constexpr const char* kEvaluatorName = "EXPRESSION EVALUATOR";
}

// ---- Query filter ----------------------------------------------------------------

TFrmQuery::TFrmQuery(const TToolContext& context)
    : QDialog(context.Parent), context_(context), core_(*context.Table, context.Env) {
  setObjectName("FrmQuery");
  setWindowTitle("Define / Test Query Filter");
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  resize(640, 420);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  top->addWidget(new QLabel("Query Expression:", this));
  edit_ = new QLineEdit(this);
  edit_->setObjectName("EdtQuery");
  top->addWidget(edit_, 1);
  auto* builder = new QToolButton(this);
  builder->setObjectName("SpeedButton1");
  builder->setText("...");
  // The click handler calls context_.Builder without a check, so the button is hidden when no
  // builder is set.
  if (!context_.Builder) builder->hide();
  top->addWidget(builder);
  layout->addLayout(top);
  auto* operators = new QHBoxLayout();
  // Each button appends OperatorText(op), not the raw caption. Auto-default is off so that no
  // operator button becomes the one Enter presses.
  for (const char* op : {"=", "<", ">", "<=", ">=", "<>", "$", "(", ")", "AND", "OR", "NOT"}) {
    auto* b = new QPushButton(op, this);
    b->setAutoDefault(false);
    b->setMaximumWidth(44);
    const QString text = Q(OperatorText(op));
    connect(b, &QPushButton::clicked, this, [this, text] { Append(text); });
    operators->addWidget(b);
  }
  layout->addLayout(operators);
  auto* lists = new QGridLayout();
  lists->addWidget(new QLabel("List of fields:", this), 0, 0);
  lists->addWidget(new QLabel("Xbase Functions supported:", this), 0, 1);
  fields_ = new QListWidget(this);
  fields_->setObjectName("LbxFieldList");
  QFont mono("Monospace");
  mono.setStyleHint(QFont::TypeWriter);
  fields_->setFont(mono);
  // Field rows are numbered from 1.
  int n = 1;
  for (const TFieldLine& f : TableFieldLines(*context_.Table)) fields_->addItem(FromTable(FieldRowText(n++, f)));
  if (fields_->count() > 0) fields_->setCurrentRow(0);
  functions_ = new QListWidget(this);
  functions_->setObjectName("LbxXBaseFunction");
  for (const std::string& p : CoreFunctionPrototypes()) functions_->addItem(Q(p));
  functions_->setCurrentRow(0);
  lists->addWidget(fields_, 1, 0);
  lists->addWidget(functions_, 1, 1);
  layout->addLayout(lists, 1);
  result_ = new QLabel("Test Result is displayed here...", this);
  result_->setObjectName("lblTestResult");
  layout->addWidget(result_);
  auto* buttons = new QHBoxLayout();
  auto make = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  auto* test = make("BtnQuickTest", "Quick Test!");
  auto* accept_button = make("BtnAccept", "Accept");
  auto* save = make("BtnSave", "&Save");
  auto* clear = make("BtnClear", "Clear");
  auto* cancel = make("BtnCancel", "Cancel");
  layout->addLayout(buttons);

  // The edit starts with the table's current filter.
  edit_->setText(FromTable(context_.Table->DBFilter()));
  connect(fields_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { Append(FromTable(FieldOfRow(ToTable(item->text())))); });
  connect(functions_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { Append(item->text()); });
  connect(builder, &QToolButton::clicked, this, [this] {
    const std::string result =
        context_.Builder("Define Query", ToTable(edit_->text()), shell::TReturnFieldType::rtLogical, true);
    edit_->setText(FromTable(result));
  });
  connect(test, &QPushButton::clicked, this, [this] { QuickTest(); });
  connect(accept_button, &QPushButton::clicked, this, [this] { Accept(); });
  // Save does exactly what Accept does.
  connect(save, &QPushButton::clicked, this, [this] { Accept(); });
  connect(clear, &QPushButton::clicked, this, [this] { Clear(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmQuery::Append(const QString& text) {
  edit_->setText(edit_->text() + text);
  edit_->setFocus();
}

// The core may rewrite QueryText, so the text is written back into the edit before the message is
// shown. The refresh then lets the grid show the test's effect.
void TFrmQuery::QuickTest() {
  core_.QueryText = ToTable(edit_->text());
  const std::string message = core_.QuickTest();
  edit_->setText(FromTable(core_.QueryText));
  result_->setText(Q(message));
  if (context_.Refresh) context_.Refresh();
}

// The window is refreshed whether or not the core accepted. On failure, Yes clears the filter and
// closes as accepted, and No leaves the dialog open with focus in the edit.
void TFrmQuery::Accept() {
  core_.QueryText = ToTable(edit_->text());
  const bool ok = core_.Accept();
  if (context_.Refresh) context_.Refresh();
  if (ok) {
    accept();
    return;
  }
  result_->setText("FAILED...Query is invalid...please try again.");
  if (shell::MessageDlg("INVALID Query Expression, do you want to exit and clear this Query?", shell::mtWarning,
                        shell::mbYesNo) == shell::mrYes) {
    Clear();
    accept();
  } else {
    edit_->setFocus();
  }
}

// Clears the core first, then the edit, then refreshes the window.
void TFrmQuery::Clear() {
  core_.Clear();
  edit_->clear();
  if (context_.Refresh) context_.Refresh();
}

// ---- Evaluator ---------------------------------------------------------------------

TFrmDBFExpressionEvaluate::TFrmDBFExpressionEvaluate(const TToolContext& context)
    : QDialog(context.Parent, Qt::Tool), context_(context) {
  setObjectName("FrmDBFExpressionEvaluate");
  setWindowTitle("DBF Expression Evaluator");
  setSizeGripEnabled(true);
  resize(520, 330);
  auto* layout = new QVBoxLayout(this);
  auto* pages = new QTabWidget(this);
  pages->setObjectName("PageControl1");
  auto* page = new QWidget(pages);
  page->setObjectName("TabSheetNew");
  auto* p = new QVBoxLayout(page);
  auto* box = new QGroupBox(" Enter your new expression: ", page);
  auto* b = new QHBoxLayout(box);
  edit_ = new QLineEdit(box);
  edit_->setObjectName("ZelDBFExpressionEditDlg1");
  b->addWidget(edit_, 1);
  auto* builder = new QToolButton(box);
  builder->setObjectName("BtnBuilder");
  builder->setText("...");
  if (!context_.Builder) builder->hide();
  b->addWidget(builder);
  p->addWidget(box);
  p->addWidget(new QLabel("Result:", page));
  result_ = new QPlainTextEdit(page);
  result_->setObjectName("MemoResult");
  result_->setReadOnly(true);
  // The rulers stand right above the result, their digits over its columns.
  rulers_[0] = new QLabel("  1         2         3         4", page);
  rulers_[0]->setObjectName("lblRuler1");
  rulers_[1] = new QLabel("01234567890123456789012345678901234567890", page);
  rulers_[1]->setObjectName("lblRuler2");
  auto* ruled = new QVBoxLayout();
  ruled->setSpacing(0);
  for (QLabel* r : rulers_) {
    ruled->addWidget(r);
    // Both labels stay hidden until Ruler is checked.
    r->setVisible(false);
  }
  ruled->addWidget(result_, 1);
  p->addLayout(ruled, 1);
  auto* info = new QHBoxLayout();
  info->addWidget(new QLabel("Result Type:", page));
  type_ = new QLabel(page);
  type_->setObjectName("lblResultType");
  info->addWidget(type_);
  info->addSpacing(20);
  info->addWidget(new QLabel("Length:", page));
  length_ = new QLabel(page);
  length_->setObjectName("lblResultLength");
  info->addWidget(length_);
  info->addStretch();
  auto* wrap = new QCheckBox("Wrap", page);
  wrap->setObjectName("CbxWrap");
  // Checked to match QPlainTextEdit's default WidgetWidth wrapping.
  wrap->setChecked(true);
  auto* ruler = new QCheckBox("Ruler", page);
  ruler->setObjectName("CbxRuler");
  info->addWidget(wrap);
  info->addWidget(ruler);
  p->addLayout(info);
  auto* buttons = new QHBoxLayout();
  // Without a data source there is neither a navigator nor a watch, so moving records does not
  // evaluate again.
  if (context_.Source != nullptr) {
    auto* nav = new widgets::TwwDBNavigator(page);
    nav->setObjectName("DBNavigator1");
    nav->SetVisibleButtons(widgets::NavButton(widgets::nbsFirst) | widgets::NavButton(widgets::nbsPrior) |
                           widgets::NavButton(widgets::nbsNext) | widgets::NavButton(widgets::nbsLast));
    nav->SetDataSource(context_.Source);
    // A navigator click evaluates at once, while the watch goes through EvaluateLater.
    nav->OnClick = [this](widgets::TNavigateBtn) { Evaluate(); };
    buttons->addWidget(nav);
    watch_.Changed = [this] { EvaluateLater(); };
    watch_.SetDataSource(context_.Source);
  }
  buttons->addStretch();
  auto* last = new QPushButton("Last", page);
  last->setObjectName("BtnLast");
  last->setAutoDefault(false);
  auto* close_button = new QPushButton("&Close", page);
  close_button->setObjectName("BtnClose");
  close_button->setAutoDefault(false);
  buttons->addWidget(last);
  buttons->addWidget(close_button);
  p->addLayout(buttons);
  pages->addTab(page, "New");
  // The window's own builder component over the main table, and the saved
  // expressions it keeps.
  auto* saved_page = new QWidget(pages);
  saved_page->setObjectName("TabSheetSaved");
  auto* sp = new QVBoxLayout(saved_page);
  auto* saved_box = new QGroupBox(" Saved Expressions... ", saved_page);
  auto* sb = new QVBoxLayout(saved_box);
  saved_ = new exprbuilder::ui::TZelDBFExpressionListBox(saved_box);
  saved_->setObjectName("ZelDBFExpressionListBox1");
  sb->addWidget(saved_);
  sp->addWidget(saved_box);
  pages->addTab(saved_page, "Saved");
  // If the builder cannot be made, the Saved page is disabled and builder_ stays null, which also
  // skips the refresh on changing tabs.
  try {
    builder_ = std::make_unique<exprbuilder::TZelDBFExpressionBuilderDialog>();
    builder_->SetName("ZelDBFExpressionBuilderDialog1");
    builder_->SetSourceTable(context_.Table);
    saved_->SetDBFDialog(builder_.get());
  } catch (const std::exception&) {
    saved_page->setEnabled(false);
  }
  connect(saved_, &QListWidget::itemDoubleClicked, this, [this] {
    if (saved_->Expression().empty()) return;
    edit_->setText(FromTable(saved_->Expression()));
    Evaluate();
  });
  connect(pages, &QTabWidget::currentChanged, this, [this](int index) {
    // Index 1 is the Saved page, the second tab added.
    if (index == 1 && builder_) {
      try {
        saved_->Refresh();
      } catch (const std::exception&) {
        // The list keeps what it showed; the engine's error box has said why it could not be read again.
      }
    }
  });
  layout->addWidget(pages);
  status_ = new QStatusBar(this);
  status_->setSizeGripEnabled(false);
  layout->addWidget(status_);

  connect(edit_, &QLineEdit::returnPressed, this, [this] { Evaluate(); });
  // Evaluates on every keystroke. setText from Last, showEvent or the builder also emits this
  // signal whenever the text changes.
  connect(edit_, &QLineEdit::textChanged, this, [this] { Evaluate(); });
  connect(builder, &QToolButton::clicked, this, [this] {
    const std::string result =
        context_.Builder("EXPRESSION EVALUATOR", ToTable(edit_->text()), shell::TReturnFieldType::rtAny, false);
    edit_->setText(FromTable(result));
    Evaluate();
  });
  connect(wrap, &QCheckBox::toggled, this, [this](bool on) {
    result_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  });
  connect(ruler, &QCheckBox::toggled, this, [this](bool on) { SetRuler(on); });
  connect(last, &QPushButton::clicked, this, [this] {
    // The textChanged handler evaluates the loaded expression when it differs from what the edit
    // held.
    edit_->setText(FromTable(shell::GetNamedExpression(shell::ViewArrays().NamedExpressionList, kEvaluatorName, "LAST")));
    edit_->setFocus();
  });
  // close() reaches done through QDialog's closeEvent and reject, so the expression is stored
  // there too.
  connect(close_button, &QPushButton::clicked, this, [this] { close(); });
}

// builder_ is destroyed as a member before QDialog deletes the child list, so the list is unhooked
// from it here. The watch's callback and source are dropped before the members go.
TFrmDBFExpressionEvaluate::~TFrmDBFExpressionEvaluate() {
  watch_.Changed = nullptr;
  watch_.SetDataSource(nullptr);
  if (saved_ != nullptr) saved_->SetDBFDialog(nullptr);
}

void TFrmDBFExpressionEvaluate::SetRuler(bool on) {
  // A fixed-pitch face, so that the ruler's digits and the result's
  // characters share their columns.
  QFont font = QFont();
  // Off falls back to the default font for both the rulers and the result.
  if (on) {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
  }
  // Frame width plus the document margin puts the rulers' first digit over the result's first
  // character.
  const int indent = result_->frameWidth() + static_cast<int>(result_->document()->documentMargin());
  for (QLabel* r : rulers_) {
    r->setVisible(on);
    r->setFont(font);
    r->setContentsMargins(indent, 0, 0, 0);
  }
  result_->setFont(font);
}

// The data source tells of a change while the table is still moving (and
// once per step of a scroll): evaluate once, when it is done.
void TFrmDBFExpressionEvaluate::EvaluateLater() {
  // Coalesces bursts of change notices into one evaluation, and skips them while the window is
  // hidden.
  if (evaluate_pending_ || !isVisible()) return;
  evaluate_pending_ = true;
  // A zero-delay shot runs after the pending events. Using this as the context drops it if the
  // window is deleted first.
  QTimer::singleShot(0, this, [this] {
    evaluate_pending_ = false;
    if (isVisible()) Evaluate();
  });
}

void TFrmDBFExpressionEvaluate::Evaluate() {
  // An empty expression has nothing to tell, whatever the table's state.
  if (edit_->text().trimmed().isEmpty() || context_.Table == nullptr || !context_.Table->Active()) {
    result_->clear();
    type_->setText(edit_->text().trimmed().isEmpty() ? QString() : QString("Error in expression"));
    length_->setText("0");
    return;
  }
  const TEvaluation e = EvaluateExpression(*context_.Table, ToTable(edit_->text()));
  result_->setPlainText(FromTable(e.ResultText));
  type_->setText(Q(e.ResultType));
  length_->setText(QString::number(e.Length));
  // Shows the table's record position at the time of the evaluation.
  status_->showMessage(QString("Record %1 of %2").arg(context_.Table->RecNo()).arg(context_.Table->RecCount()));
}

void TFrmDBFExpressionEvaluate::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The explicit Evaluate covers the case where the stored text equals the edit's, when setText
  // emits no textChanged.
  edit_->setText(FromTable(shell::GetNamedExpression(shell::ViewArrays().NamedExpressionList, kEvaluatorName, "LAST")));
  Evaluate();
}

void TFrmDBFExpressionEvaluate::done(int result) {
  // Closing keeps the window (made once per run) and the expression.
  shell::StoreNamedExpression(shell::ViewArrays().NamedExpressionList, kEvaluatorName, "LAST", ToTable(edit_->text()),
                              "", "");
  QDialog::done(result);
}

// ---- Field picker -------------------------------------------------------------------

QDialog* BuildFieldPicker(QWidget* parent, const shell::TGridColumnInfoList& columns, QListWidget** list_out,
                          tableaccess::TZorvanTable* table) {
  // The form is returned unshown and owned by the caller. list_out, when given, receives the list
  // so that the caller can read the selection.
  auto* form = new QDialog(parent);
  form->setObjectName("FrmCalcSelectField");
  form->setWindowTitle("Select a field");
  auto* layout = new QVBoxLayout(form);
  auto* box = new QGroupBox(" Fields", form);
  auto* b = new QVBoxLayout(box);
  auto* list = new QListWidget(box);
  list->setObjectName("LbxFields");
  QFont mono("Monospace");
  mono.setStyleHint(QFont::TypeWriter);
  list->setFont(mono);
  // PickField assumes that row i stands for columns[i].
  for (const std::string& row : PickFieldRows(columns, table)) list->addItem(FromTable(row));
  if (list->count() > 0) list->setCurrentRow(0);
  b->addWidget(list);
  layout->addWidget(box);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, form);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("BtnOK");
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, form, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, form, &QDialog::reject);
  // A double-click accepts with the clicked row current.
  QObject::connect(list, &QListWidget::itemDoubleClicked, form, &QDialog::accept);
  if (list_out) *list_out = list;
  return form;
}

std::string PickField(QWidget* parent, const shell::TGridColumnInfoList& columns, tableaccess::TZorvanTable* table) {
  QListWidget* list = nullptr;
  // The unique_ptr deletes the form on every return path.
  std::unique_ptr<QDialog> form(BuildFieldPicker(parent, columns, &list, table));
  // With no columns the form is built but never shown, and the name is empty.
  if (columns.empty() || form->exec() != QDialog::Accepted) return {};
  const int row = list->currentRow();
  // Row is -1 when nothing is current. The upper bound catches rows beyond the column list.
  if (row < 0 || row >= static_cast<int>(columns.size())) return {};
  return columns[row].FieldName;
}

}  // namespace tools::ui
