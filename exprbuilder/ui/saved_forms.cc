/*
 * Builds the three modal forms the builder opens, all working on the component's ExpressionList or
 * on a table. The save form edits the component's list in place through WorkingList and keeps a
 * copy in kept_ that CancelClick puts back; SaveExpression does the storing, and Saved() reports
 * whether it succeeded. The load form shows the selected row's expression in a memo and evaluates
 * it against the source table, putting the table's state back after each test; its caller reads
 * MemoText and SelectedName once exec returns. The query form sets the expression as the table's
 * query shortly after it shows, lists the matching records in a read-only grid, and on destruction
 * clears the query and restores the table state it saved.
 */
#include "exprbuilder/ui/saved_forms.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "exprbuilder/ui/controls.h"
#include "shell/prompt_service.h"
#include "shell/small_routines.h"
#include "widgets/db_grid.h"
#include "widgets/db_navigator.h"

namespace exprbuilder::ui {

namespace {

// setFamilies tries the families in order, so DejaVu Sans is used where Verdana is not installed;
// every other attribute of the font stays as in base.
QFont Verdana(const QFont& base) {
  QFont font = base;
  font.setFamilies({"Verdana", "DejaVu Sans"});
  return font;
}

// Shared by the save and load forms: one row per entry built by SavedExpressionRow, with a single
// tab stop at 40 characters that leaves room for names cut to 38.
TZelTabListBox* MakeRowList(QWidget* parent, const ADBExpressionInfo& list) {
  auto* rows = new TZelTabListBox(parent);
  rows->setObjectName("LbxSavedExpressions");
  rows->setFont(Verdana(rows->font()));
  rows->SetTabStops({40});
  rows->SetHorzScrollBar(true);
  for (const TExpressionInfo& info : list) rows->addItem(T(SavedExpressionRow(info)));
  // The extent is a fixed 1000 pixels, set after the rows are added and whatever their real
  // widths; FillRows sets the same value again.
  rows->SetHorzExtent(1000);
  return rows;
}

}  // namespace

// For example, the name "TOTAL" and the description "Sum of amounts" give "TOTAL\tSum of amounts",
// while a 50-character name keeps only its first 38 characters.
std::string SavedExpressionRow(const TExpressionInfo& info) {
  return shell::LeftStr(info.Name(), 38) + "\t" + shell::LeftStr(info.Description(), 100);
}

// ---- save ----

TDEBSaveQueryForm::TDEBSaveQueryForm(TZelDBFExpressionBuilderDialog& component, const std::string& expression,
                                     const std::string& description, const std::string& name, const std::string& group,
                                     tableaccess::TZorvanTable* source, QWidget* parent)
    : QDialog(parent), component_(component), kept_(component.ExpressionList()) {
  // kept_ is copied from the component's list before any edit, because Save and Delete change that
  // list directly and only CancelClick puts the copy back.
  setObjectName("DEBSaveQueryForm");
  setWindowTitle("Save an Expression...");
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox(" List of Saved Expressions: ", this);
  box->setObjectName("GbxSavedExpressions");
  auto* box_layout = new QVBoxLayout(box);
  list_ = MakeRowList(box, WorkingList());
  box_layout->addWidget(list_);
  layout->addWidget(box, 1);

  auto* form = new QFormLayout;
  expression_ = new QPlainTextEdit(T(expression), this);
  expression_->setObjectName("MemoExpression");
  expression_->setReadOnly(true);
  expression_->setFixedHeight(52);
  description_ = new QLineEdit(T(description), this);
  description_->setObjectName("EdtDescription");
  description_->setMaxLength(static_cast<int>(kDescriptionWidth));
  name_ = new QLineEdit(T(name), this);
  name_->setObjectName("EdtName");
  name_->setMaxLength(static_cast<int>(kNameWidth));
  group_ = new QLineEdit(T(group), this);
  group_->setObjectName("EdtGroup");
  // The group is shown but cannot be edited, and SaveClick does not pass it to SaveExpression.
  group_->setReadOnly(true);
  result_ = new QLineEdit(this);
  result_->setObjectName("EdtResult");
  result_->setReadOnly(true);
  form->addRow("Expression:", expression_);
  form->addRow("Description:", description_);
  form->addRow("Name:", name_);
  form->addRow("Group:", group_);
  form->addRow("Result:", result_);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  auto* save = new QPushButton("&Save", this);
  save->setObjectName("BtnSave");
  save->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("BtnCancel");
  delete_ = new QPushButton("&Delete", this);
  delete_->setObjectName("BtnDelete");
  buttons->addWidget(delete_);
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(save, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(delete_, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { RowDoubleClick(list_->row(item)); });

  // The saved table's state is recorded only when that table is open; the destructor restores it
  // only when this succeeded.
  state_saved_ =
      component_.SavedTableOpen() && tableaccess::SaveTableState(component_.SavedTable().Table(), table_state_);
  delete_->setEnabled(list_->count() > 0);
  const int index = component_.ExpressionIndex();
  // The component's current entry is preselected only when it is the expression being saved and
  // its index is within the rows; its stored name and description then replace the ones passed in.
  // For example, index 2 with the same expression and 5 rows selects row 2 and fills EdtName from
  // entry 2. In every other case the first row is selected and the passed values stay.
  if (index == -1 || component_.Expression() != expression || index >= list_->count()) {
    if (list_->count() > 0) list_->setCurrentRow(0);
  } else {
    list_->setCurrentRow(index);
    const TExpressionInfo& info = WorkingList()[static_cast<std::size_t>(index)];
    name_->setText(T(info.Name()));
    description_->setText(T(info.Description()));
  }
  // The hidden quick test: the value, and the type that is saved with it.
  if (source != nullptr) {
    TZELDBFExpression evaluator;
    std::string value;
    // Evaluate returning more than 0 counts as success, and only then is the value shown;
    // type_text_ is what SaveClick later stores as the type, and it stays empty when there is no
    // source table.
    if (evaluator.Evaluate(*source, value, type_text_, expression) > 0) result_->setText(T(value));
  }
  name_->setFocus();
  resize(560, 420);
}

TDEBSaveQueryForm::~TDEBSaveQueryForm() {
  // When the saved table is closed, neither the query is cleared nor the state restored.
  if (!component_.SavedTableOpen()) return;
  try {
    component_.SavedTable().Table().Query("");
  } catch (const std::exception&) {
    // A destructor cannot report; the engine's error box has said why the query could not be cleared.
  }
  if (state_saved_) shell::RestoreTableState(component_.SavedTable().Table(), table_state_);
}

// Rebuilds every row from the working list after a deletion and turns Delete off once the list is
// empty.
void TDEBSaveQueryForm::FillRows() {
  list_->clear();
  for (const TExpressionInfo& info : WorkingList()) list_->addItem(T(SavedExpressionRow(info)));
  list_->SetHorzExtent(1000);
  delete_->setEnabled(list_->count() > 0);
}

void TDEBSaveQueryForm::SaveClick() {
  const std::string name = B(name_->text());
  // The name is checked after trimming spaces, so a name made only of blanks is refused and the
  // form stays open.
  if (shell::AllTrimSpaces(name).empty()) {
    shell::MessageDlg("You must enter a name for this query", shell::mtInformation, shell::mbOK);
    name_->setFocus();
    return;
  }
  try {
    // If saving throws, saved_ stays false and the form stays open so the user can try again or
    // cancel.
    component_.SaveExpression(WorkingList(), name, B(description_->text()), B(expression_->toPlainText()), type_text_);
  } catch (const std::exception& e) {
    shell::MessageDlg(std::string("The expression could not be saved: ") + e.what(), shell::mtError, shell::mbOK);
    return;
  }
  saved_ = true;
  accept();
}

void TDEBSaveQueryForm::CancelClick() {
  // Putting kept_ back also undoes any deletions made in this form, since DeleteClick writes
  // straight into the component's list.
  WorkingList() = kept_;
  reject();
}

void TDEBSaveQueryForm::DeleteClick() {
  const int row = list_->currentRow();
  if (row < 0) return;
  // The confirmation shows the whole row text, that is the name, a tab and the description.
  const std::string text = B(list_->item(row)->text());
  if (shell::MessageDlg("Are you sure you want to delete the expression \n\r\n\r" + text, shell::mtConfirmation,
                        shell::mbOKCancel) != shell::mrOk) {
    return;
  }
  // DeleteExpressionInfo returns the shortened list, which replaces the working list before the
  // rows are rebuilt from it.
  WorkingList() = DeleteExpressionInfo(WorkingList(), row);
  FillRows();
  if (list_->count() > 0) {
    // The row above the deleted one gets the selection, or the first row when row 0 was deleted.
    // For example, deleting row 3 selects row 2, and deleting row 0 selects the entry that used to
    // be row 1.
    list_->setCurrentRow(row > 0 ? row - 1 : 0);
    list_->setFocus();
  }
}

void TDEBSaveQueryForm::RowDoubleClick(int row) {
  if (row < 0 || row >= static_cast<int>(WorkingList().size())) return;
  name_->setText(T(WorkingList()[static_cast<std::size_t>(row)].Name()));
  description_->setText(T(WorkingList()[static_cast<std::size_t>(row)].Description()));
}

bool ShowSaveExpressionForm(TZelDBFExpressionBuilderDialog& component, const std::string& expression,
                            const std::string& description, const std::string& name, const std::string& group,
                            tableaccess::TZorvanTable* source, QWidget* parent) {
  // The form is a unique_ptr, so its destructor clears the saved table's query and restores its
  // state before the caller regains control.
  auto form = std::make_unique<TDEBSaveQueryForm>(component, expression, description, name, group, source, parent);
  form->exec();
  return form->Saved();
}

// ---- load ----

TDEBLoadQueryForm::TDEBLoadQueryForm(TZelDBFExpressionBuilderDialog& component, const std::string& expression,
                                     tableaccess::TZorvanTable* source, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      component_(component),
      source_(source) {
  setObjectName("DEBLoadQueryForm");
  setWindowTitle("Load a Saved Expression...");
  // Copying the component's decimals and date style makes the test results here look the same as
  // the component's own.
  evaluator_.DecimalPlaces = component.Evaluator().DecimalPlaces;
  evaluator_.DateStyle = component.Evaluator().DateStyle;
  auto* layout = new QVBoxLayout(this);
  auto* pages = new QTabWidget(this);
  pages->setObjectName("PageControl");
  auto* page = new QWidget;
  page->setObjectName("TabSheetSaved");
  auto* page_layout = new QVBoxLayout(page);
  list_ = MakeRowList(page, component_.ExpressionList());
  page_layout->addWidget(list_);
  pages->addTab(page, "Saved Expressions");
  layout->addWidget(pages, 1);
  auto* formula_box = new QGroupBox(" Expression Formula:  ", this);
  auto* formula_layout = new QVBoxLayout(formula_box);
  formula_ = new QPlainTextEdit(formula_box);
  formula_->setObjectName("MemoExpression");
  formula_->setFixedHeight(56);
  formula_layout->addWidget(formula_);
  layout->addWidget(formula_box);
  auto* result_row = new QHBoxLayout;
  result_row->addWidget(new QLabel("Expression Result:", this));
  result_ = new QLineEdit(this);
  result_->setObjectName("EdtExprResult");
  result_->setReadOnly(true);
  result_row->addWidget(result_, 1);
  layout->addLayout(result_row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* load = new QPushButton("&Load", this);
  load->setObjectName("BtnLoad");
  load->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("BtnCancel");
  buttons->addWidget(load);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // Load only accepts the dialog; the caller then takes the memo text, so whatever the user typed
  // into the memo is what gets loaded.
  connect(load, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // This is connected before the initial selection below, so that selection already fills the memo
  // and runs a test through RowClick.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { RowClick(row); });

  // A saved entry matching the start expression is selected; otherwise the first row is, which
  // replaces the start expression in the memo. Only with an empty list does the start expression
  // itself show and get tested.
  const int found = FindExpressionInfo(component_.ExpressionList(), expression, true);
  if (found >= 0) {
    list_->setCurrentRow(found);
  } else if (list_->count() > 0) {
    list_->setCurrentRow(0);
  } else {
    formula_->setPlainText(T(expression));
    Test();
  }
  resize(560, 400);
}

void TDEBLoadQueryForm::RowClick(int row) {
  if (row < 0 || row >= static_cast<int>(component_.ExpressionList().size())) return;
  formula_->setPlainText(T(component_.ExpressionList()[static_cast<std::size_t>(row)].Expression()));
  Test();
}

void TDEBLoadQueryForm::Test() {
  const std::string text = MemoText();
  result_->clear();
  // An empty memo or a missing source table leaves the result blank and nothing is evaluated.
  if (text.empty() || source_ == nullptr) return;
  std::string value, type;
  tableaccess::TTableState state;
  // Evaluating can change the table's state, which is put back afterwards only when SaveTableState
  // succeeded.
  const bool saved = tableaccess::SaveTableState(*source_, state);
  if (evaluator_.Evaluate(*source_, value, type, text) > 0) result_->setText(T(value));
  if (saved) shell::RestoreTableState(*source_, state);
}

std::string TDEBLoadQueryForm::MemoText() const { return B(formula_->toPlainText()); }

std::string TDEBLoadQueryForm::SelectedName() const {
  const int row = list_->currentRow();
  // The name follows the selected row and not the memo, so after the user edits the memo it is
  // still the selected entry's name.
  if (row < 0 || row >= static_cast<int>(component_.ExpressionList().size())) return std::string();
  return component_.ExpressionList()[static_cast<std::size_t>(row)].Name();
}

bool ShowLoadExpressionForm(TZelDBFExpressionBuilderDialog& component, std::string& name, std::string& expression,
                            tableaccess::TZorvanTable* source, QWidget* parent) {
  auto form = std::make_unique<TDEBLoadQueryForm>(component, expression, source, parent);
  // Only an accepted form yields text; a cancelled one empties both out-parameters.
  if (form->exec() == QDialog::Accepted) {
    expression = form->MemoText();
    name = form->SelectedName();
    return true;
  }
  name.clear();
  expression.clear();
  return false;
}

// ---- query results ----

TZelDBFExpressionBuilderDialogRunQueryForm::TZelDBFExpressionBuilderDialogRunQueryForm(tableaccess::TZorvanTable& table,
                                                                                       const std::string& expression,
                                                                                       QWidget* parent)
    : QDialog(parent), table_(table), expression_(expression) {
  setObjectName("ZelDBFExpressionBuilderDialogRunQueryForm");
  setWindowTitle("Show Query Results");
  // The table's state is saved before the data source binds it and before any query changes it;
  // the destructor restores it only when this succeeded.
  state_saved_ = tableaccess::SaveTableState(table_, state_);
  source_.SetDataSet(&table_);
  auto* layout = new QVBoxLayout(this);
  // The memo shows at most the first 255 characters, while the query itself runs on the full
  // expression.
  auto* memo = new QPlainTextEdit(T(shell::LeftStr(expression, 255)), this);
  memo->setObjectName("MemoExpression");
  memo->setReadOnly(true);
  memo->setFixedHeight(48);
  layout->addWidget(memo);
  grid_ = new widgets::TwwDBGrid(this);
  grid_->setObjectName("DBGrid1");
  grid_->SetReadOnly(true);
  grid_->SetDataSource(&source_);
  layout->addWidget(grid_, 1);
  auto* bottom = new QHBoxLayout;
  navigator_ = new widgets::TwwDBNavigator(this);
  navigator_->setObjectName("DBNavigator1");
  navigator_->SetVisibleButtons(widgets::NavButton(widgets::nbsFirst) | widgets::NavButton(widgets::nbsPrior) |
                                widgets::NavButton(widgets::nbsNext) | widgets::NavButton(widgets::nbsLast));
  navigator_->SetDataSource(&source_);
  bottom->addWidget(navigator_);
  bottom->addStretch(1);
  auto* close = new QPushButton("&Close", this);
  close->setObjectName("BtnClose");
  bottom->addWidget(close);
  layout->addLayout(bottom);
  status_ = new QStatusBar(this);
  status_->setObjectName("StatusBar1");
  status_->setSizeGripEnabled(false);
  status_label_ = new QLabel("# of records in Query", status_);
  status_->addWidget(status_label_, 1);
  layout->addWidget(status_);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // RunQuery runs from the event loop 10 ms later, so the form is already on screen during a slow
  // query, and ran_ keeps it to a single run.
  QTimer::singleShot(10, this, [this] { RunQuery(); });
  resize(640, 420);
}

TZelDBFExpressionBuilderDialogRunQueryForm::~TZelDBFExpressionBuilderDialogRunQueryForm() {
  // The grid and the navigator (children, freed after the members) let go of the data source first.
  grid_->SetDataSource(nullptr);
  navigator_->SetDataSource(nullptr);
  source_.SetDataSet(nullptr);
  try {
    // The query is cleared only while the table is active; the state is restored after that in
    // either case, provided it was saved.
    if (table_.Active()) table_.Query("");
  } catch (const std::exception&) {
    // A destructor cannot report; the engine's error box has said why the query could not be cleared.
  }
  if (state_saved_) shell::RestoreTableState(table_, state_);
}

void TZelDBFExpressionBuilderDialogRunQueryForm::RunQuery() {
  // Any later call does nothing, so the timer and a direct call cannot run the query twice.
  if (ran_) return;
  ran_ = true;
  status_label_->setText("One moment while running Query...");
  try {
    // quiet lives only for the try block and is destroyed before the catch handler runs.
    TQuietEngineErrors quiet;
    table_.Query(expression_);
    status_label_->setText(QString("Query contains %1 records").arg(table_.QueryRecCount()));
  } catch (const std::exception& e) {
    // The table stays unfiltered; the form stays open.
    try {
      // The failed query is cleared so the grid shows the unfiltered table, and a failure of this
      // clearing is ignored.
      table_.Query("");
    } catch (const std::exception&) {
      // The status line below tells the failure of the query itself.
    }
    status_label_->setText(QString("The query could not be run: ") + T(e.what()));
  }
}

QString TZelDBFExpressionBuilderDialogRunQueryForm::StatusText() const { return status_label_->text(); }

void ShowQueryResults(tableaccess::TZorvanTable& table, const std::string& expression, QWidget* parent) {
  auto form = std::make_unique<TZelDBFExpressionBuilderDialogRunQueryForm>(table, expression, parent);
  // exec blocks until the form closes, and the form is freed on return, which clears the query and
  // restores the table.
  form->exec();
}

}  // namespace exprbuilder::ui
