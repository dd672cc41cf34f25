/*
 * Qt dialog for composing a table expression. It has a memo editor, pages of fields, functions and
 * indexes, operator buttons, test-result labels, a record navigator and a status bar. The editing
 * rules and the quick test live in core_: the form passes the memo text and caret to InsertItem or
 * InsertOperator, writes back the result, and shows what core_ reports. Almost every edit path
 * ends in BtnTestExpressionClick, which strips leading blanks, reruns the test and refreshes the
 * labels. changing_memo_ stops programmatic memo changes from re-running the test through
 * textChanged. RunBuilderForm runs the dialog modally and hands back the memo and result texts,
 * and InstallBuilderForm registers it as the default runner.
 */
#include "exprbuilder/ui/builder_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "exprbuilder/function_catalogue.h"
#include "exprbuilder/ui/controls.h"
#include "exprbuilder/ui/saved_forms.h"
#include "shell/prompt_service.h"
#include "shell/small_routines.h"
#include "widgets/db_navigator.h"

namespace exprbuilder::ui {

namespace {

// Item data role holding the catalogue prototype with its '*' mark. The shown text has the mark
// removed, so the delegate, insertion and hint code read this role instead of the text.
constexpr int kPrototypeRole = Qt::UserRole + 1;
// The same pale yellow as the memo's stylesheet, used for the function hint window.
const QColor kInfoBackground(0xFF, 0xFF, 0xE1);

// Returns a copy of the font with DejaVu Sans as a fallback where Verdana is not installed.
QFont Verdana(const QFont& base) {
  QFont font = base;
  font.setFamilies({"Verdana", "DejaVu Sans"});
  return font;
}

// Extended catalogue entries in blue (yellow when selected).
class TFunctionDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The colour choice reads the prototype role, because the displayed text no longer carries the
  // '*'. Only the text colours change; the rest of the option is painted as usual.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    const bool extended = index.data(kPrototypeRole).toString().startsWith('*');
    if (extended) {
      opt.palette.setColor(QPalette::Text, Qt::blue);
      opt.palette.setColor(QPalette::HighlightedText, Qt::yellow);
    }
    QStyledItemDelegate::paint(painter, opt, index);
  }
};

}  // namespace

// source_ is bound to the table before BuildForm, because NavigatorRow hands &source_ to the
// navigator. InitializeForm runs last because it fills widgets that BuildForm creates.
TZelDBFExpressionBuilderDialogForm::TZelDBFExpressionBuilderDialogForm(TZelDBFExpressionBuilderDialog& component,
                                                                       bool save_enabled, QWidget* parent)
    : QDialog(parent), component_(component), core_(component, save_enabled) {
  setObjectName("ZelDBFExpressionBuilderDialogForm");
  setWindowTitle("Expression Builder");
  source_.SetDataSet(component.SourceTable());
  BuildForm();
  InitializeForm();
}

// The hint window is scheduled for deletion through the event loop rather than deleted at once.
TZelDBFExpressionBuilderDialogForm::~TZelDBFExpressionBuilderDialogForm() {
  if (hint_ != nullptr) hint_->deleteLater();
  // The navigator (a child, freed after the members) lets go of the data source first.
  if (navigator_ != nullptr) navigator_->SetDataSource(nullptr);
  source_.SetDataSet(nullptr);
}

// The order of steps matters. BuildPages must run before pages_ is added. BuildStatusBar must run
// before status_ is added. BuildPopup connects to memo_, so it follows ExpressionBox. The signal
// connections come last, when every widget they use exists.
void TZelDBFExpressionBuilderDialogForm::BuildForm() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 2);
  layout->addWidget(ExpressionBox());
  auto* middle = new QHBoxLayout;
  BuildPages();
  middle->addWidget(pages_, 3);
  middle->addLayout(OperatorColumn(), 2);
  middle->addLayout(ButtonColumn());
  layout->addLayout(middle, 1);
  layout->addLayout(NavigatorRow());
  BuildStatusBar();
  layout->addWidget(status_);
  BuildPopup();

  // textChanged also fires on setPlainText. Code that sets the memo raises changing_memo_ first
  // and then runs the test itself, so each change is tested once.
  connect(memo_, &QPlainTextEdit::textChanged, this, [this] {
    if (!changing_memo_) BtnTestExpressionClick(false);
  });
  connect(fields_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { InsertFieldRow(fields_->row(item)); });
  connect(functions_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { InsertFunctionRow(functions_->row(item)); });
  connect(functions_, &QListWidget::currentRowChanged, this, [this](int row) { ShowFunctionHint(row); });
  resize(820, 560);
}

// The expression box: the expression's name and the memo it is written in.
QGroupBox* TZelDBFExpressionBuilderDialogForm::ExpressionBox() {
  auto* box = new QGroupBox(" Expression: ", this);
  box->setObjectName("GbxExpression");
  auto* box_layout = new QVBoxLayout(box);
  auto* name_row = new QHBoxLayout;
  auto* name_caption = new QLabel("Name:", box);
  name_label_ = new QLabel(box);
  name_label_->setObjectName("lblExprName");
  QFont bold = name_label_->font();
  bold.setBold(true);
  name_label_->setFont(bold);
  name_row->addWidget(name_caption);
  name_row->addWidget(name_label_, 1);
  box_layout->addLayout(name_row);
  memo_ = new QPlainTextEdit(box);
  memo_->setObjectName("MemoExpression");
  memo_->setFont(Verdana(memo_->font()));
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setFixedHeight(64);
  memo_->setStyleSheet("QPlainTextEdit { background: #FFFFE1; }");
  memo_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Key presses are filtered on the memo for Return and Enter. Drag and drop events arrive at the
  // viewport, so it needs its own filter and must accept drops.
  memo_->installEventFilter(this);
  memo_->viewport()->installEventFilter(this);
  memo_->viewport()->setAcceptDrops(true);
  box_layout->addWidget(memo_);
  return box;
}

// The pages of fields, functions and indexes.
void TZelDBFExpressionBuilderDialogForm::BuildPages() {
  pages_ = new QTabWidget(this);
  pages_->setObjectName("MainPageControl");
  auto* fields_page = new QWidget;
  fields_page->setObjectName("FieldsTabSheet");
  auto* fields_layout = new QVBoxLayout(fields_page);
  fields_layout->setContentsMargins(2, 2, 2, 2);
  // Its tab stops are set from core_ in InitializeForm, before the rows are filled.
  fields_ = new TZelTabListBox(fields_page);
  fields_->setObjectName("LbxFieldsList");
  fields_->setFont(Verdana(fields_->font()));
  // The lists only start drags. The memo's viewport filter accepts drops that come from these two
  // lists.
  fields_->setDragEnabled(true);
  fields_->setDragDropMode(QAbstractItemView::DragOnly);
  fields_layout->addWidget(fields_);
  pages_->addTab(fields_page, "Fields");
  auto* functions_page = new QWidget;
  functions_page->setObjectName("FunctionsTabSheet");
  auto* functions_layout = new QVBoxLayout(functions_page);
  functions_layout->setContentsMargins(2, 2, 2, 2);
  functions_ = new QListWidget(functions_page);
  functions_->setObjectName("ListBoxDisplay");
  functions_->setFont(Verdana(functions_->font()));
  functions_->setItemDelegate(new TFunctionDelegate(functions_));
  functions_->setDragEnabled(true);
  functions_->setDragDropMode(QAbstractItemView::DragOnly);
  // Filtered for FocusOut, which hides the function hint.
  functions_->installEventFilter(this);
  functions_layout->addWidget(functions_);
  pages_->addTab(functions_page, "Functions");
  auto* index_page = new QWidget;
  index_page->setObjectName("IndexTabSheet");
  auto* index_layout = new QVBoxLayout(index_page);
  index_layout->setContentsMargins(2, 2, 2, 2);
  indexes_ = new QListWidget(index_page);
  indexes_->setObjectName("IndexListBox");
  indexes_->setFont(Verdana(indexes_->font()));
  index_layout->addWidget(indexes_);
  pages_->addTab(index_page, "Indexes");
}

// The operator buttons, the return type and the test's results.
QVBoxLayout* TZelDBFExpressionBuilderDialogForm::OperatorColumn() {
  auto* right = new QVBoxLayout;
  auto* operators = new QGridLayout;
  operators->setSpacing(2);
  int n = 0;
  // Buttons are laid out in a grid five columns wide, at row n / 5 and column n % 5. With 17
  // buttons, that makes four rows, and the last row holds buttons 15 and 16.
  for (const TOperatorButton& op : OperatorButtons()) {
    auto* button = new QToolButton(this);
    button->setObjectName(op.Name);
    button->setText(op.Caption);
    button->setFont(Verdana(button->font()));
    if (op.Hint[0] != '\0') button->setToolTip(op.Hint);
    button->setMinimumWidth(44);
    // The button does not take focus when clicked, so the memo keeps its focus and caret for the
    // insertion.
    button->setFocusPolicy(Qt::NoFocus);
    const QString caption = op.Caption;
    connect(button, &QToolButton::clicked, this, [this, caption] { InsertOperatorClick(caption); });
    operators->addWidget(button, n / 5, n % 5);
    ++n;
  }
  right->addLayout(operators);
  auto* type_row = new QHBoxLayout;
  type_row->addWidget(new QLabel("Return Type:", this));
  target_type_ = new QComboBox(this);
  target_type_->setObjectName("CbxTargetType");
  for (const std::string& item : ReturnTypeItems()) target_type_->addItem(T(item));
  type_row->addWidget(target_type_, 1);
  right->addLayout(type_row);
  // The change is ignored when the combo already shows core_'s type. This is the case when
  // ShowTestResult syncs the combo to core_, so the sync does not trigger a second test.
  connect(target_type_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (B(text) == core_.TargetType()) return;
    core_.SetTargetType(B(text));
    BtnTestExpressionClick(false);
  });
  test_result_ = new QLabel("Test Result is displayed here...", this);
  test_result_->setObjectName("lblTestResult");
  test_result_->setStyleSheet("color: navy;");
  test_result_->setWordWrap(true);
  test_result_->setMinimumHeight(34);
  right->addWidget(test_result_);
  optimization_ = new QLabel("Query Optimization Level is shown here...", this);
  optimization_->setObjectName("lblQueryOptimizationLevel");
  optimization_->setStyleSheet("color: navy;");
  right->addWidget(optimization_);
  right->addWidget(new QLabel("Expression Result:", this));
  result_ = new QLineEdit(this);
  result_->setObjectName("EdtExprResult");
  result_->setReadOnly(true);
  result_->setStyleSheet("QLineEdit { color: white; background: olive; }");
  right->addWidget(result_);
  right->addStretch(1);
  return right;
}

// OK, Cancel, Clear, Undo, Load, Save, Query, Quick Test and Help.
QVBoxLayout* TZelDBFExpressionBuilderDialogForm::ButtonColumn() {
  auto* buttons = new QVBoxLayout;
  // Adds a button that calls a member function. A null handler leaves the button unconnected, as
  // for Help. Auto-default is off, so only OK acts as the default button.
  auto button = [&](const char* name, const char* caption, void (TZelDBFExpressionBuilderDialogForm::*handler)()) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    if (handler != nullptr) connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    buttons->addWidget(b);
    return b;
  };
  ok_ = button("BtnOK", "OK", &TZelDBFExpressionBuilderDialogForm::BtnOKClick);
  ok_->setDefault(true);
  button("BtnCancel", "Cancel", &TZelDBFExpressionBuilderDialogForm::BtnCancelClick);
  button("BtnClear", "Clear", &TZelDBFExpressionBuilderDialogForm::BtnClearClick);
  button("BtnUndo", "&Undo", &TZelDBFExpressionBuilderDialogForm::BtnUndoClick);
  button("BtnLoad", "&Load", &TZelDBFExpressionBuilderDialogForm::BtnLoadClick);
  save_ = button("BtnSave", "&Save", &TZelDBFExpressionBuilderDialogForm::BtnSaveClick);
  query_ = button("BtnRunQuery", "&Query", &TZelDBFExpressionBuilderDialogForm::BtnRunQueryClick);
  // Starts disabled. ShowTestResult turns it on or off from core_ after each test.
  query_->setEnabled(false);
  auto* test = new QPushButton("Quick Test!", this);
  test->setObjectName("BtnTestExpression");
  test->setAutoDefault(false);
  // An explicit test, so a failed expression also shows an error box.
  connect(test, &QPushButton::clicked, this, [this] { BtnTestExpressionClick(true); });
  buttons->addWidget(test);
  button("BtnHelp", "Help", nullptr);
  buttons->addStretch(1);
  return buttons;
}

// The source table's navigator.
QHBoxLayout* TZelDBFExpressionBuilderDialogForm::NavigatorRow() {
  navigator_ = new widgets::TwwDBNavigator(this);
  navigator_->setObjectName("SourceTableDBNavigator");
  navigator_->SetVisibleButtons(widgets::NavButton(widgets::nbsFirst) | widgets::NavButton(widgets::nbsPrior) |
                                widgets::NavButton(widgets::nbsNext) | widgets::NavButton(widgets::nbsLast));
  navigator_->SetDataSource(&source_);
  // After each move, the field values, the test result and the status bar are refreshed for the
  // new record.
  navigator_->OnClick = [this](widgets::TNavigateBtn) { SourceTableDBNavigatorClick(); };
  auto* nav_row = new QHBoxLayout;
  nav_row->addWidget(navigator_);
  nav_row->addStretch(1);
  return nav_row;
}

// The status bar and its panels.
void TZelDBFExpressionBuilderDialogForm::BuildStatusBar() {
  status_ = new QStatusBar(this);
  status_->setObjectName("MainStatusBar");
  status_->setSizeGripEnabled(false);
  // The first panel gets twice the stretch of the others.
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    panels_[i] = new QLabel(status_);
    panels_[i]->setObjectName(QString("MainStatusBarPanel%1").arg(i));
    status_->addWidget(panels_[i], i == 0 ? 2 : 1);
  }
}

// The memo's popup: Insert > Field / Function.
void TZelDBFExpressionBuilderDialogForm::BuildPopup() {
  popup_ = new QMenu(this);
  popup_->setObjectName("PopupMenu1");
  QMenu* insert = popup_->addMenu("&Insert");
  field_menu_ = insert->addMenu("&Field");
  field_menu_->setObjectName("PopupSubMenuField");
  function_menu_ = insert->addMenu("F&unction");
  function_menu_->setObjectName("PopupSubMenuFunction");
  connect(memo_, &QPlainTextEdit::customContextMenuRequested, this,
          [this](const QPoint& pos) { popup_->popup(memo_->mapToGlobal(pos)); });
}

// The memo is filled with changing_memo_ set, so no test runs yet. The caret goes after the last
// non-blank character. Tab stops are set before the fields are filled. The functions list must
// exist before BuildInsertMenus reads its rows. The test runs once, after the lists are filled.
// The memo gets focus only when there is a starting expression.
void TZelDBFExpressionBuilderDialogForm::InitializeForm() {
  name_label_->setText(T(core_.ExpressionNameText()));
  optimization_->clear();
  target_type_->setCurrentText(T(core_.TargetType()));
  target_type_->setEnabled(core_.TargetTypeEnabled());
  save_->setEnabled(core_.SaveEnabled());
  changing_memo_ = true;
  memo_->setPlainText(T(component_.Expression()));
  changing_memo_ = false;
  QTextCursor cursor = memo_->textCursor();
  cursor.setPosition(static_cast<int>(T(shell::RTrimSpaces(component_.Expression())).size()));
  memo_->setTextCursor(cursor);
  fields_->SetTabStops(core_.FieldTabStops());
  FillFieldsList();
  FillFunctionsList();
  pages_->setCurrentIndex(0);
  BtnTestExpressionClick(false);
  UpdateStatusBar();
  FillIndexList();
  BuildInsertMenus();
  if (!component_.Expression().empty()) memo_->setFocus();
}

// Keeps the selected row across the refill when it is still in range. The refill follows navigator
// moves and queries, which change the shown values.
void TZelDBFExpressionBuilderDialogForm::FillFieldsList() {
  const int row = fields_->currentRow();
  fields_->clear();
  for (const std::string& text : core_.FieldRows()) fields_->addItem(T(text));
  if (row >= 0 && row < fields_->count()) fields_->setCurrentRow(row);
}

// Loads the full list, extended entries included. The display text drops the '*', while the role
// keeps the full prototype. A tooltip is added only when FindFunction knows the entry.
void TZelDBFExpressionBuilderDialogForm::FillFunctionsList() {
  functions_->clear();
  std::vector<std::string> list;
  FillFunctionList(list, true);
  for (const std::string& prototype : list) {
    const bool extended = !prototype.empty() && prototype[0] == '*';
    auto* item = new QListWidgetItem(T(extended ? prototype.substr(1) : prototype));
    item->setData(kPrototypeRole, T(prototype));
    if (const TFunctionEntry* entry = FindFunction(prototype); entry != nullptr) {
      item->setToolTip(QString("%1\n%2\nResult: %3").arg(entry->Syntax, entry->Description, entry->ResultType));
    }
    functions_->addItem(item);
  }
}

void TZelDBFExpressionBuilderDialogForm::FillIndexList() {
  indexes_->clear();
  for (const std::string& row : core_.IndexRows()) indexes_->addItem(T(row));
}

// There is one field action per list row, stopping when core_'s names run out. There is one
// function action per function row. Each action captures its row index, switches to the matching
// page, selects that row and inserts it as a double-click would.
void TZelDBFExpressionBuilderDialogForm::BuildInsertMenus() {
  field_menu_->clear();
  function_menu_->clear();
  for (int i = 0; i < fields_->count(); ++i) {
    const std::vector<std::string> names = core_.FieldNames();
    if (static_cast<std::size_t>(i) >= names.size()) break;
    field_menu_->addAction(T(names[static_cast<std::size_t>(i)]), this, [this, i] {
      pages_->setCurrentIndex(0);
      fields_->setCurrentRow(i);
      InsertFieldRow(i);
    });
  }
  for (int i = 0; i < functions_->count(); ++i) {
    function_menu_->addAction(functions_->item(i)->text(), this, [this, i] {
      pages_->setCurrentIndex(1);
      functions_->setCurrentRow(i);
      InsertFunctionRow(i);
    });
  }
}

std::string TZelDBFExpressionBuilderDialogForm::MemoText() const { return B(memo_->toPlainText()); }

std::string TZelDBFExpressionBuilderDialogForm::ResultText() const { return B(result_->text()); }

int TZelDBFExpressionBuilderDialogForm::Caret() const {
  // Characters before the caret, in table bytes (one byte per character).
  return static_cast<int>(B(memo_->toPlainText().left(memo_->textCursor().position())).size());
}

// The caret is clamped to the new text's length. Callers run the test themselves afterwards.
void TZelDBFExpressionBuilderDialogForm::SetMemo(const TEditorText& text) {
  changing_memo_ = true;
  memo_->setPlainText(T(text.Text));
  changing_memo_ = false;
  QTextCursor cursor = memo_->textCursor();
  cursor.setPosition(std::min(text.Caret, static_cast<int>(memo_->toPlainText().size())));
  memo_->setTextCursor(cursor);
  memo_->setFocus();
}

// Rows out of range are ignored, for example -1 when a drop arrives with nothing selected.
void TZelDBFExpressionBuilderDialogForm::InsertFieldRow(int row) {
  if (row < 0 || row >= fields_->count()) return;
  const std::string name = FieldNameOfRow(B(fields_->item(row)->text()));
  SetMemo(InsertItem(MemoText(), Caret(), FieldItem(name)));
  BtnTestExpressionClick(false);
}

void TZelDBFExpressionBuilderDialogForm::InsertFunctionRow(int row) {
  if (row < 0 || row >= functions_->count()) return;
  const std::string prototype = B(functions_->item(row)->data(kPrototypeRole).toString());
  SetMemo(InsertItem(MemoText(), Caret(), FunctionItem(prototype)));
  BtnTestExpressionClick(false);
}

void TZelDBFExpressionBuilderDialogForm::InsertOperatorClick(const QString& caption) {
  SetMemo(InsertOperator(MemoText(), Caret(), B(caption)));
  BtnTestExpressionClick(false);
}

// The test always sees text without leading blanks. For "  AGE" with the caret at 4, the memo
// becomes "AGE" with the caret at 2. A caret inside the removed blanks moves to 0.
void TZelDBFExpressionBuilderDialogForm::BtnTestExpressionClick(bool explicit_test) {
  // Leading blanks go; the caret keeps its place in the text.
  const QString text = memo_->toPlainText();
  int leading = 0;
  while (leading < text.size() && text[leading] == ' ') ++leading;
  if (leading > 0) {
    const int caret = memo_->textCursor().position();
    changing_memo_ = true;
    memo_->setPlainText(text.mid(leading));
    changing_memo_ = false;
    QTextCursor cursor = memo_->textCursor();
    cursor.setPosition(std::max(0, caret - leading));
    memo_->setTextCursor(cursor);
  }
  core_.QuickTest(MemoText());
  ShowTestResult();
  // The error box appears only for an explicit test of a non-empty expression that failed with a
  // message. Edits and an empty memo never raise it.
  if (explicit_test && core_.LastTestCode() == 0 && !core_.TestedExpression().empty() &&
      !core_.LastError().Message.empty()) {
    shell::ShowEngineErrorBox(std::to_string(core_.LastError().Number),
                              "DBF Expression Builder encountered the following error:\r\n" + core_.LastError().Message,
                              core_.LastError().Detail);
  }
}

void TZelDBFExpressionBuilderDialogForm::ShowTestResult() {
  test_result_->setText(T(core_.TestResultText()));
  result_->setText(T(core_.ResultValue()));
  optimization_->setText(T(core_.OptimizationText()));
  // The test can change core_'s target type, so the combo is synced to it. The handler at 703
  // ignores this sync.
  if (B(target_type_->currentText()) != core_.TargetType()) target_type_->setCurrentText(T(core_.TargetType()));
  // A failed test leaves the Query button as it was.
  if (core_.LastTestPassed() || core_.TestedExpression().empty()) query_->setEnabled(core_.QueryEnabled());
}

// core_ decides whether the memo can be accepted without a question. Otherwise the test results
// are shown and the user is asked. Answering no keeps the dialog open with focus in the memo.
void TZelDBFExpressionBuilderDialogForm::BtnOKClick() {
  if (core_.OkWithoutAsking(MemoText())) {
    accept();
    return;
  }
  ShowTestResult();
  if (shell::MessageDlg("The Expression is invalid, do you exit anyway?", shell::mtError, shell::mbYesNo) ==
      shell::mrYes) {
    accept();
    return;
  }
  memo_->setFocus();
}

void TZelDBFExpressionBuilderDialogForm::BtnCancelClick() { reject(); }

// Clears the expression's name and the memo, then tests the empty expression to reset the result
// labels.
void TZelDBFExpressionBuilderDialogForm::BtnClearClick() {
  name_label_->clear();
  changing_memo_ = true;
  memo_->clear();
  changing_memo_ = false;
  BtnTestExpressionClick(false);
}

// Restores the component's name and expression. The test reruns only when the memo actually
// changes.
void TZelDBFExpressionBuilderDialogForm::BtnUndoClick() {
  name_label_->setText(T(component_.ExpressionName()));
  if (MemoText() != component_.Expression()) {
    changing_memo_ = true;
    memo_->setPlainText(T(component_.Expression()));
    changing_memo_ = false;
    BtnTestExpressionClick(false);
  }
}

// The load form starts from the current memo. The memo and name are replaced only when it returns
// true.
void TZelDBFExpressionBuilderDialogForm::BtnLoadClick() {
  std::string name;
  std::string expression = MemoText();
  if (ShowLoadExpressionForm(component_, name, expression, component_.SourceTable(), this)) {
    changing_memo_ = true;
    memo_->setPlainText(T(expression));
    changing_memo_ = false;
    name_label_->setText(T(name));
    BtnTestExpressionClick(false);
  }
}

// The test runs first, so the saved-or-refused decision reflects the current memo; a non-zero code
// means it is valid. After saving, the expression is looked up in the component's list to show its
// saved name. If it is not found, the label stays as it was.
void TZelDBFExpressionBuilderDialogForm::BtnSaveClick() {
  BtnTestExpressionClick(false);
  if (core_.LastTestCode() != 0) {
    if (ShowSaveExpressionForm(component_, MemoText(), component_.ExpressionDescription(), component_.ExpressionName(),
                               component_.GroupName(), component_.SourceTable(), this)) {
      const int index = FindExpressionInfo(component_.ExpressionList(), MemoText(), true);
      if (index >= 0) name_label_->setText(T(component_.ExpressionList()[static_cast<std::size_t>(index)].Name()));
    }
    return;
  }
  shell::MessageDlg("This expression is invalid, please correct before saving!", shell::mtError, shell::mbOK);
  memo_->setFocus();
}

// Retesting first makes the query use the current memo and the current state of the Query button.
// The query can move the table, so the fields and status are refreshed afterwards.
void TZelDBFExpressionBuilderDialogForm::BtnRunQueryClick() {
  BtnTestExpressionClick(false);
  if (!query_->isEnabled() || component_.SourceTable() == nullptr) return;
  ShowQueryResults(*component_.SourceTable(), core_.TestedExpression(), this);
  FillFieldsList();
  UpdateStatusBar();
}

void TZelDBFExpressionBuilderDialogForm::SourceTableDBNavigatorClick() {
  FillFieldsList();
  BtnTestExpressionClick(false);
  UpdateStatusBar();
}

void TZelDBFExpressionBuilderDialogForm::UpdateStatusBar() {
  const std::array<std::string, 4> texts = core_.StatusTexts();
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    const QString text = T(texts[i]);
    // A panel is written only when its text differs.
    if (panels_[i]->text() != text) panels_[i]->setText(text);
  }
}

// Any previous hint is removed on every row change. A new one appears only when the list has
// focus. It is placed 4 pixels below the item, indented 20 pixels, and 24 pixels narrower than the
// list.
void TZelDBFExpressionBuilderDialogForm::ShowFunctionHint(int row) {
  if (hint_ != nullptr) {
    hint_->hide();
    hint_->deleteLater();
    hint_ = nullptr;
  }
  if (row < 0 || !functions_->hasFocus()) return;
  const TFunctionEntry* entry = FindFunction(B(functions_->item(row)->data(kPrototypeRole).toString()));
  if (entry == nullptr) return;
  hint_ = new TZelDBFExpressionHintWindow(kInfoBackground, this);
  const QRect rect = functions_->visualItemRect(functions_->item(row));
  const QPoint origin = functions_->viewport()->mapToGlobal(QPoint(0, rect.bottom() + 4));
  hint_->ActivateHint(QPoint(origin.x() + 20, origin.y()),
                      QString("%1 - %2 (%3)").arg(entry->Syntax, entry->Description, entry->ResultType),
                      functions_->width() - 24);
}

bool TZelDBFExpressionBuilderDialogForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == memo_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Return or Enter runs an explicit test and is consumed, so the memo gets no line break and OK
    // is not triggered.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      BtnTestExpressionClick(true);
      return true;
    }
  }
  // The event is not consumed here, so the list still handles its own focus loss.
  if (watched == functions_ && event->type() == QEvent::FocusOut && hint_ != nullptr) {
    hint_->hide();
    hint_->deleteLater();
    hint_ = nullptr;
  }
  if (watched == memo_->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      // Only drags from the two lists are accepted. Anything else falls through to QDialog's
      // handling.
      if (drag->source() == fields_ || drag->source() == functions_) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      if (drop->source() == fields_ || drop->source() == functions_) {
        // The caret moves to the drop point first, so the source list's current row is inserted
        // where the item was dropped.
        memo_->setTextCursor(memo_->cursorForPosition(drop->position().toPoint()));
        if (drop->source() == fields_)
          InsertFieldRow(fields_->currentRow());
        else
          InsertFunctionRow(functions_->currentRow());
        drop->acceptProposedAction();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The hint is hidden so it does not stay on screen after the dialog closes.
void TZelDBFExpressionBuilderDialogForm::closeEvent(QCloseEvent* event) {
  if (hint_ != nullptr) hint_->hide();
  QDialog::closeEvent(event);
}

// The form is parented to the active window and freed when the function returns. The memo and
// result texts are read after exec whether the user accepted or cancelled, and Ok records which it
// was.
TBuilderFormOutcome RunBuilderForm(TZelDBFExpressionBuilderDialog& component, bool save_enabled) {
  auto form =
      std::make_unique<TZelDBFExpressionBuilderDialogForm>(component, save_enabled, QApplication::activeWindow());
  TBuilderFormOutcome outcome;
  outcome.Ok = form->exec() == QDialog::Accepted;
  outcome.MemoText = form->MemoText();
  outcome.ResultText = form->ResultText();
  return outcome;
}

// Makes RunBuilderForm the runner that SetDefaultBuilderFormRunner registers as the default.
void InstallBuilderForm() { SetDefaultBuilderFormRunner(RunBuilderForm); }

}  // namespace exprbuilder::ui
