// The builder dialog and its forms driven off-screen: inserting fields,
// functions and operators, the quick test's PASSED and FAILED texts, OK on
// the expression as it stands, saving and loading back through the save and
// load forms, and the expression controls.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "exprbuilder/builder.h"
#include "exprbuilder/ui/builder_form.h"
#include "exprbuilder/ui/controls.h"
#include "exprbuilder/ui/saved_forms.h"
#include "exprbuilder_fixture.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace exprbuilder::testing {
namespace {

using ui::TZelDBFExpressionBuilderDialogForm;

// Looks a child widget up by object name and class. A missing one is reported as a non-fatal
// failure that names the widget, and the null pointer is still returned to the caller.
template <class W>
W* Find(QWidget* parent, const char* name) {
  W* widget = parent->findChild<W*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Runs `action` on the next modal dialog of class D once it is shown.
template <class D>
void WhenShown(std::function<void(D*)> action, int tries = 200) {
  // A modal dialog blocks inside the call that shows it, so the action has to be queued before
  // that call. The queued action then checks the active modal widget every 10 ms. With the default
  // of 200 tries that is 201 checks, about two seconds. When no visible D turns up in that time
  // nothing runs, and the test's own seen-flag reports it.
  QTimer::singleShot(10, [action, tries] {
    if (auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget()); dialog != nullptr && dialog->isVisible()) {
      action(dialog);
    } else if (tries > 0) {
      WhenShown<D>(action, tries - 1);
    }
  });
}

// Each test gets the customer table and a builder bound to it in the group "Define Query". The
// forms read that group and table through the builder.
class BuilderDialogTest : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    customers_ = Customers();
    builder_ = std::make_unique<TZelDBFExpressionBuilderDialog>();
    builder_->SetSourceTable(customers_.get());
    builder_->SetGroupName("Define Query");
  }
  // The builder is reset before the table because it was handed the table's raw pointer in SetUp.
  void TearDown() override {
    builder_.reset();
    customers_.reset();
    BuilderTest::TearDown();
  }

  // Type, force flag and expression go into the builder before the form is built, because the form
  // starts from the builder's state. show() keeps the form modeless, so the test drives it
  // directly without exec().
  std::unique_ptr<TZelDBFExpressionBuilderDialogForm> OpenForm(const std::string& expression,
                                                               TReturnFieldType type = TReturnFieldType::rtLogical,
                                                               bool force = false) {
    builder_->SetFieldType(type);
    builder_->SetForceFieldType(force);
    builder_->SetExpression(expression);
    auto form = std::make_unique<TZelDBFExpressionBuilderDialogForm>(*builder_, builder_->SavedTableOpen());
    form->show();
    return form;
  }

  static QString Memo(QWidget* form) { return Find<QPlainTextEdit>(form, "MemoExpression")->toPlainText(); }
  static QString TestText(QWidget* form) { return Find<QLabel>(form, "lblTestResult")->text(); }
  // Returns the first row whose text starts with `starts`, or -1 when none does. DoubleClickRow
  // then fails the test on that -1.
  static int RowOf(QListWidget* list, const QString& starts) {
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->text().startsWith(starts)) return i;
    }
    return -1;
  }
  // The row is made current first, so the form's double-click handler acts on the intended item.
  // The ASSERT only ends this helper, not the calling test.
  static void DoubleClickRow(QListWidget* list, int row) {
    ASSERT_GE(row, 0);
    list->setCurrentRow(row);
    const QRect rect = list->visualItemRect(list->item(row));
    // A double-click as the platform delivers it: press, release, double-click, release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }

  std::unique_ptr<TZorvanTable> customers_;
  std::unique_ptr<TZelDBFExpressionBuilderDialog> builder_;
};

TEST_F(BuilderDialogTest, InsertFieldsFunctionsAndOperatorsWithQuickTests) {
  auto form = OpenForm("");
  EXPECT_EQ(form->windowTitle(), "Expression Builder");
  EXPECT_EQ(TestText(form.get()), "No expression to test...");
  auto* query = Find<QPushButton>(form.get(), "BtnRunQuery");
  EXPECT_FALSE(query->isEnabled());
  auto* type = Find<QComboBox>(form.get(), "CbxTargetType");
  EXPECT_EQ(type->currentText(), "Logical");
  EXPECT_EQ(Find<QLabel>(form.get(), "lblExprName")->text(), "?");

  // A field: "[AGE] ", a Numeric; the Return Type follows it (not forced).
  auto* fields = Find<QListWidget>(form.get(), "LbxFieldsList");
  // Eight fields, the same count the field popup and the status bar show further down.
  ASSERT_EQ(fields->count(), 8);
  // Rows read "name<tab>type". With "AGE\t" as the prefix, a field whose name merely begins with
  // AGE is not matched.
  DoubleClickRow(fields, RowOf(fields, "AGE\t"));
  EXPECT_EQ(Memo(form.get()), "[AGE] ");
  EXPECT_EQ(TestText(form.get()), "PASSED...Expression is a valid Numeric.");
  EXPECT_EQ(type->currentText(), "Numeric");
  EXPECT_FALSE(Find<QLineEdit>(form.get(), "EdtExprResult")->text().isEmpty());

  // An operator and typed digits make a condition.
  auto* memo = Find<QPlainTextEdit>(form.get(), "MemoExpression");
  // The caret is put at the end first so the operator lands after "[AGE] ". The GT button adds ">
  // " and the typed digits follow: "[AGE] " + "> " + "40" gives "[AGE] > 40".
  memo->moveCursor(QTextCursor::End);
  QTest::mouseClick(Find<QToolButton>(form.get(), "SpeedButtonGT"), Qt::LeftButton);
  QTest::keyClicks(memo, "40");
  EXPECT_EQ(Memo(form.get()), "[AGE] > 40");
  EXPECT_EQ(TestText(form.get()), "PASSED...Expression is a valid Logical.");
  EXPECT_EQ(type->currentText(), "Logical");
  EXPECT_TRUE(query->isEnabled());
  EXPECT_FALSE(Find<QLabel>(form.get(), "lblQueryOptimizationLevel")->text().isEmpty());

  // A function from the catalogue, without its marker, after one blank.
  form->findChild<QTabWidget*>("MainPageControl")->setCurrentIndex(1);
  auto* functions = Find<QListWidget>(form.get(), "ListBoxDisplay");
  ASSERT_EQ(functions->count(), 72);
  DoubleClickRow(functions, RowOf(functions, "ABS("));
  // The catalogue entry goes in after one blank: "[AGE] > 40" + " " + "ABS( Numeric ) ". The
  // result no longer yields a Logical, so the quick test fails.
  EXPECT_EQ(Memo(form.get()), "[AGE] > 40 ABS( Numeric ) ");
  EXPECT_EQ(TestText(form.get()), "FAILED...Expression is NOT a valid Logical...please try again.");
  EXPECT_TRUE(query->isEnabled());  // a failed test leaves Query as it was

  // The quote button leaves the caret between the quotes.
  QTest::mouseClick(Find<QPushButton>(form.get(), "BtnClear"), Qt::LeftButton);
  EXPECT_EQ(Memo(form.get()), "");
  // The quote button inserts "' ' " with the caret after the opening quote and its blank, so the
  // typed "x" gives "' x' ".
  QTest::mouseClick(Find<QToolButton>(form.get(), "SpeedButtonSingleQuotes"), Qt::LeftButton);
  QTest::keyClicks(memo, "x");
  EXPECT_EQ(Memo(form.get()), "' x' ");

  // The memo's popup inserts as a double-click does.
  QTest::mouseClick(Find<QPushButton>(form.get(), "BtnClear"), Qt::LeftButton);
  // The field submenu has one action per field. Index 1 is NAME in the table's field order.
  auto* field_menu = Find<QMenu>(form.get(), "PopupSubMenuField");
  ASSERT_EQ(field_menu->actions().size(), 8);
  field_menu->actions()[1]->trigger();
  EXPECT_EQ(Memo(form.get()), "[NAME] ");
  auto* function_menu = Find<QMenu>(form.get(), "PopupSubMenuFunction");
  ASSERT_EQ(function_menu->actions().size(), 72);
  function_menu->actions()[69]->trigger();  // UPPER( String )
  EXPECT_EQ(Memo(form.get()), "[NAME] UPPER( String ) ");
  // The page set earlier is still current: inserting from the popup does not switch pages.
  EXPECT_EQ(form->findChild<QTabWidget*>("MainPageControl")->currentIndex(), 1);

  // The status bar and the Indexes page.
  EXPECT_EQ(Find<QLabel>(form.get(), "MainStatusBarPanel0")->text(), "CUSTCDX.dbf");
  // The status bar panels give the table name, the field count, the record position and the
  // current index tag.
  EXPECT_EQ(Find<QLabel>(form.get(), "MainStatusBarPanel1")->text(), "# of Fields: 8");
  EXPECT_TRUE(Find<QLabel>(form.get(), "MainStatusBarPanel2")->text().startsWith("Rec # "));
  EXPECT_EQ(Find<QLabel>(form.get(), "MainStatusBarPanel3")->text(), "Current Index: NAME");
  // The navigator moves the table; the tests leave it where the user put it.
  const int before = customers_->RecNo();
  auto* navigator = Find<QWidget>(form.get(), "SourceTableDBNavigator");
  // The navigator's Next button moves the source table itself, so the record number changes.
  QTest::mouseClick(navigator->findChild<QToolButton*>("nbsNext"), Qt::LeftButton);
  EXPECT_NE(customers_->RecNo(), before);
  const int moved = customers_->RecNo();
  // Panel 2 follows the move with the pattern "Rec # <recno> of <reccount>".
  EXPECT_EQ(Find<QLabel>(form.get(), "MainStatusBarPanel2")->text(),
            QString("Rec # %1 of %2").arg(moved).arg(customers_->RecCount()));
  // The quick test evaluates on the current record and leaves the table on it.
  form->BtnTestExpressionClick(true);
  EXPECT_EQ(customers_->RecNo(), moved);

  // Each index row is numbered "1. ", "2. " and so on. The NAME tag shows its key as "ON ( NAME
  // )".
  auto* indexes = Find<QListWidget>(form.get(), "IndexListBox");
  ASSERT_GT(indexes->count(), 0);
  EXPECT_GE(RowOf(indexes, "1. "), 0);
  EXPECT_GE(indexes->findItems("ON ( NAME )", Qt::MatchContains).size(), 1);
}

// With the type forced to Logical, a Character field fails the test. The type combo is disabled
// and no value is shown.
TEST_F(BuilderDialogTest, ForcedTypeFailsAnotherType) {
  auto form = OpenForm("[NAME]", TReturnFieldType::rtLogical, true);
  EXPECT_EQ(TestText(form.get()), "FAILED...Expression is NOT a valid Logical...please try again.");
  EXPECT_FALSE(Find<QComboBox>(form.get(), "CbxTargetType")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>(form.get(), "EdtExprResult")->text(), "");

  // An expression that fails on the record fails the test; no value is shown.
  auto failing = OpenForm("AGE / 0");
  EXPECT_EQ(TestText(failing.get()), "FAILED...Expression is NOT a valid Logical...please try again.");
  EXPECT_EQ(Find<QLineEdit>(failing.get(), "EdtExprResult")->text(), "");
  // The Quick Test! button names the engine's error.
  failing->BtnTestExpressionClick(true);
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].kind, shell::TPrompt::kEngineError);
  EXPECT_EQ(prompts_.Asked()[0].code, "504");
}

TEST_F(BuilderDialogTest, OkJudgesTheExpressionAsItStandsNow) {
  // Started with a valid expression, the editor now holds an invalid one.
  auto form = OpenForm("AGE > 1");
  auto* memo = Find<QPlainTextEdit>(form.get(), "MemoExpression");
  // The editor's text is changed without any button, so OK must judge this text and not the one
  // the form opened with.
  memo->setPlainText("AGE >");
  // Answers are queued for the next question. mrNo keeps the form open, and the later mrYes
  // accepts the invalid expression.
  prompts_.Answer(shell::mrNo);
  form->BtnOKClick();
  EXPECT_TRUE(form->isVisible());
  ASSERT_EQ(prompts_.Texts().size(), 1u);
  EXPECT_EQ(prompts_.Texts()[0], "The Expression is invalid, do you exit anyway?");
  prompts_.Answer(shell::mrYes);
  form->BtnOKClick();
  EXPECT_EQ(form->result(), QDialog::Accepted);

  // Started invalid, corrected in the editor: OK asks nothing.
  prompts_.Clear();
  // The reverse case: an invalid start corrected in the editor is accepted without a question.
  auto second = OpenForm("AGE >");
  Find<QPlainTextEdit>(second.get(), "MemoExpression")->setPlainText("AGE > 2");
  second->BtnOKClick();
  EXPECT_EQ(second->result(), QDialog::Accepted);
  EXPECT_TRUE(prompts_.Texts().empty());
}

TEST_F(BuilderDialogTest, SaveAndLoadBack) {
  auto form = OpenForm("[AGE] > 40");
  // An invalid expression is not saved.
  Find<QPlainTextEdit>(form.get(), "MemoExpression")->setPlainText("AGE >");
  // An invalid expression stops the save with a message, and the save form never opens.
  form->BtnSaveClick();
  ASSERT_EQ(prompts_.Texts().size(), 1u);
  EXPECT_EQ(prompts_.Texts()[0], "This expression is invalid, please correct before saving!");

  Find<QPlainTextEdit>(form.get(), "MemoExpression")->setPlainText("[AGE] > 40");
  // The save form is modal and BtnSaveClick returns only once it closes, so the checks and clicks
  // are queued before the call.
  bool saw_save_form = false;
  WhenShown<ui::TDEBSaveQueryForm>([&](ui::TDEBSaveQueryForm* save) {
    saw_save_form = true;
    EXPECT_EQ(save->windowTitle(), "Save an Expression...");
    EXPECT_EQ(Find<QPlainTextEdit>(save, "MemoExpression")->toPlainText(), "[AGE] > 40");
    EXPECT_EQ(Find<QLineEdit>(save, "EdtGroup")->text(), "Define Query");
    EXPECT_EQ(Find<QLineEdit>(save, "EdtResult")->text().isEmpty(), false);
    // Without a name the form stays open.
    QTest::mouseClick(Find<QPushButton>(save, "BtnSave"), Qt::LeftButton);
    EXPECT_TRUE(save->isVisible());
    QTest::keyClicks(Find<QLineEdit>(save, "EdtName"), "Over forty");
    QTest::keyClicks(Find<QLineEdit>(save, "EdtDescription"), "Customers older than forty");
    QTest::mouseClick(Find<QPushButton>(save, "BtnSave"), Qt::LeftButton);
  });
  form->BtnSaveClick();
  EXPECT_TRUE(saw_save_form);
  EXPECT_EQ(prompts_.Texts().back(), "You must enter a name for this query");
  // The builder's list gains the saved entry, with the result type the test found.
  ASSERT_EQ(builder_->ExpressionList().size(), 1u);
  EXPECT_EQ(builder_->ExpressionList()[0].Name(), "Over forty");
  EXPECT_EQ(builder_->ExpressionList()[0].ResultType(), "Logical");

  // Stored: a new builder on the same table and group reads it.
  {
    // A fresh builder on the same group and table reads the entry back from EXPRBLDR.DBF, not from
    // the first builder's memory.
    TZelDBFExpressionBuilderDialog other;
    other.SetGroupName("Define Query");
    other.SetSourceTable(customers_.get());
    ASSERT_EQ(other.ExpressionList().size(), 1u);
    EXPECT_EQ(other.ExpressionList()[0].Expression(), "[AGE] > 40");
    EXPECT_EQ(other.ExpressionList()[0].Description(), "Customers older than forty");
  }

  // Cleared, then loaded back.
  form->BtnClearClick();
  EXPECT_EQ(Memo(form.get()), "");
  bool saw_load_form = false;
  // Queued for the same reason as the save form: the load form is modal.
  WhenShown<ui::TDEBLoadQueryForm>([&](ui::TDEBLoadQueryForm* load) {
    saw_load_form = true;
    EXPECT_EQ(load->windowTitle(), "Load a Saved Expression...");
    auto* rows = Find<QListWidget>(load, "LbxSavedExpressions");
    EXPECT_EQ(rows->count(), 1);
    // A load row reads "name<tab>description". The memo previews the selected expression.
    EXPECT_EQ(rows->item(0)->text(), "Over forty\tCustomers older than forty");
    EXPECT_EQ(Find<QPlainTextEdit>(load, "MemoExpression")->toPlainText(), "[AGE] > 40");
    QTest::mouseClick(Find<QPushButton>(load, "BtnLoad"), Qt::LeftButton);
  });
  form->BtnLoadClick();
  EXPECT_TRUE(saw_load_form);
  EXPECT_EQ(Memo(form.get()), "[AGE] > 40");
  // Loading sets the name label and retests the expression.
  EXPECT_EQ(Find<QLabel>(form.get(), "lblExprName")->text(), "Over forty");
  EXPECT_EQ(TestText(form.get()), "PASSED...Expression is a valid Logical.");

  // A dialog opened on the saved expression shows its name.
  auto again = OpenForm("[AGE] > 40");
  EXPECT_EQ(Find<QLabel>(again.get(), "lblExprName")->text(), "Over forty");
}

TEST_F(BuilderDialogTest, SaveFormDeleteAndCancel) {
  ADBExpressionInfo list;
  // A 60-character name shows cut to 38 characters in the row.
  builder_->SaveExpression(list, std::string(60, 'L'), "long", "AGE > 1", "Logical");
  builder_->ExpressionList() = list;
  ui::TDEBSaveQueryForm save(*builder_, "AGE > 2", "", "", "Define Query", customers_.get());
  auto* rows = Find<QListWidget>(&save, "LbxSavedExpressions");
  ASSERT_EQ(rows->count(), 1);
  EXPECT_EQ(rows->item(0)->text(), QString(38, 'L') + "\tlong");
  auto* remove = Find<QPushButton>(&save, "BtnDelete");
  EXPECT_TRUE(remove->isEnabled());
  // mrOk answers the delete confirmation. The row goes, Delete disables on the empty list, and the
  // builder's list is emptied at once.
  prompts_.Answer(shell::mrOk);
  save.DeleteClick();
  EXPECT_EQ(rows->count(), 0);
  EXPECT_FALSE(remove->isEnabled());
  EXPECT_TRUE(builder_->ExpressionList().empty());
  EXPECT_EQ(Find<QLineEdit>(&save, "EdtDescription")->maxLength(), 100);
  // Cancel puts the builder's list back as it was when the form opened, undoing the delete.
  save.CancelClick();
  EXPECT_EQ(builder_->ExpressionList().size(), 1u);  // Cancel brings it back
}

TEST_F(BuilderDialogTest, ExecuteThroughTheDialog) {
  // From here RunExpressionBuilder shows the real form modally, so the OK click is queued first.
  ui::InstallBuilderForm();
  WhenShown<TZelDBFExpressionBuilderDialogForm>([](TZelDBFExpressionBuilderDialogForm* form) {
    auto* memo = form->findChild<QPlainTextEdit*>("MemoExpression");
    memo->setPlainText("[NAME] = 'A'");
    QTest::mouseClick(form->findChild<QPushButton*>("BtnOK"), Qt::LeftButton);
  });
  const std::string result =
      RunExpressionBuilder(*builder_, "Define Query", "AGE > 1", TReturnFieldType::rtLogical, true);
  // The run returns the editor's text with its field brackets removed: "[NAME] = 'A'" becomes
  // "NAME = 'A'". The force flag passed as true does not stay set.
  EXPECT_EQ(result, "NAME = 'A'");
  EXPECT_FALSE(builder_->ForceFieldType());
  WhenShown<TZelDBFExpressionBuilderDialogForm>([](TZelDBFExpressionBuilderDialogForm* form) {
    QTest::mouseClick(form->findChild<QPushButton*>("BtnCancel"), Qt::LeftButton);
  });
  // Cancel returns the start expression exactly as given, brackets included.
  EXPECT_EQ(RunExpressionBuilder(*builder_, "Define Query", "[AGE] > 1", TReturnFieldType::rtLogical, true),
            "[AGE] > 1");
}

TEST_F(BuilderDialogTest, QueryResultsForm) {
  // Before RunQuery the status shows only its caption.
  ui::TZelDBFExpressionBuilderDialogRunQueryForm results(*customers_, "AGE > 40");
  EXPECT_EQ(results.StatusText(), "# of records in Query");
  results.RunQuery();
  EXPECT_TRUE(results.StatusText().startsWith("Query contains "));
  // The third blank-separated word of "Query contains N ..." is the count, for example "Query
  // contains 12 ..." gives 12. It must equal the table's query count.
  const int count = results.StatusText().split(' ')[2].toInt();
  EXPECT_EQ(count, customers_->QueryRecCount());
  EXPECT_GT(count, 0);
}

TEST_F(BuilderDialogTest, Controls) {
  // Lists refresh from their builder; unbound they refuse.
  ui::TZelDBFExpressionListBox list;
  // try/catch is used instead of EXPECT_THROW so the exception's message can be checked too.
  try {
    list.Refresh();
    ADD_FAILURE();
  } catch (const ui::EZelDBFExpressionError& e) {
    EXPECT_STREQ(e.what(), "ZelDBFExpressionListBox DBFDialog property not set.");
  }
  ui::TZelDBFExpressionComboBox combo;
  EXPECT_THROW(combo.Refresh(), ui::EZelDBFExpressionError);
  ADBExpressionInfo saved;
  builder_->SaveExpression(saved, "First", "", "AGE > 1", "Logical");
  builder_->SaveExpression(saved, "Second", "", "AGE > 2", "Logical");
  // Two entries are put straight into the builder's list. Binding a control fills it from that
  // list, and the list selects the first entry, so Expression() is "AGE > 1".
  builder_->ExpressionList() = saved;
  list.SetDBFDialog(builder_.get());
  combo.SetDBFDialog(builder_.get());
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.Expression(), "AGE > 1");
  EXPECT_EQ(combo.count(), 2);
  // The list's hint shows the selected expression while it has the focus.
  list.show();
  // Focus events are sent by hand because an off-screen window need not receive real focus.
  // FocusIn creates the hint window showing the selection and FocusOut removes it.
  QFocusEvent focus_in(QEvent::FocusIn);
  QApplication::sendEvent(&list, &focus_in);
  ASSERT_NE(list.HintWindow(), nullptr);
  EXPECT_EQ(list.HintWindow()->Text(), "AGE > 1");
  QFocusEvent focus_out(QEvent::FocusOut);
  QApplication::sendEvent(&list, &focus_out);
  EXPECT_EQ(list.HintWindow(), nullptr);
  // With hints switched off, opening the combo's popup creates no hint window.
  combo.SetShowExpressionHint(false);
  combo.show();
  combo.showPopup();
  EXPECT_EQ(combo.HintWindow(), nullptr);
  combo.hidePopup();

  // The edit fires OnCloseDialog once per change; the ellipsis runs the builder.
  ui::TZelDBFExpressionEditDlg edit;
  int closes = 0;
  edit.OnCloseDialog = [&] { ++closes; };
  // Three typed characters mean three changes, so OnCloseDialog fires three times.
  QTest::keyClicks(&edit, "AGE");
  EXPECT_EQ(closes, 3);
  // Unbound, the ellipsis only raises "Dialog property has not been set." It still fires
  // OnCloseDialog once, bringing the count to 4.
  edit.EllipsisClick();
  ASSERT_EQ(prompts_.Texts().size(), 1u);
  EXPECT_EQ(prompts_.Texts()[0], "Dialog property has not been set.");
  EXPECT_EQ(closes, 4);
  edit.SetDBFDialog(builder_.get());
  // OnClickDialog changes the decimals before the run. After the run they are back at 0, so a
  // tool's settings do not outlive the call.
  builder_->Evaluator().DecimalPlaces = 0;
  edit.OnClickDialog = [&] { builder_->Evaluator().DecimalPlaces = 2; };
  // The stub runner stands in for the form and returns OK with a bracketed expression. The edit
  // shows it without brackets and takes the Numeric result type.
  builder_->SetFormRunner([](TZelDBFExpressionBuilderDialog& d, bool) {
    return TBuilderFormOutcome{true, "[AGE] * 1.5", d.ResultText()};
  });
  closes = 0;
  edit.EllipsisClick();
  EXPECT_EQ(edit.text(), "AGE * 1.5");
  EXPECT_EQ(edit.ResultType(), "Numeric");
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(builder_->Evaluator().DecimalPlaces, 0);  // the tool's decimals do not stay

  // The lists were refreshed by the builder's OK.
  EXPECT_EQ(list.count(), 2);

  ui::TZelTabListBox tabs;
  std::vector<int> stops(130, 3);
  // 130 stops given come back as 100, and the first reads 12 for the 3 given.
  tabs.SetTabStops(stops);
  EXPECT_EQ(tabs.TabStops().size(), 100u);
  EXPECT_EQ(tabs.TabStops()[0], 12);
}

TEST_F(BuilderDialogTest, Screenshot) {
  const char* dir = std::getenv("TABULIX_SCREENSHOT_DIR");
  // Screenshots are taken only when the variable names a folder. Otherwise the test is skipped,
  // not failed.
  if (dir == nullptr) GTEST_SKIP() << "TABULIX_SCREENSHOT_DIR not set";
  auto form = OpenForm("[AGE] > 40 .and. [ACTIVE]");
  form->resize(820, 560);
  // Events are processed before each grab so the resize or page change is laid out and painted.
  QApplication::processEvents();
  EXPECT_TRUE(form->grab().save(QString(dir) + "/dialog-expression-builder.png"));
  form->findChild<QTabWidget*>("MainPageControl")->setCurrentIndex(1);
  QApplication::processEvents();
  EXPECT_TRUE(form->grab().save(QString(dir) + "/dialog-expression-builder-functions.png"));

  ADBExpressionInfo list;
  builder_->SaveExpression(list, "Over forty", "Customers older than forty", "[AGE] > 40", "Logical");
  builder_->SaveExpression(list, "Active in Oslo", "Active customers of the Oslo office",
                           "[ACTIVE] .and. TRIM([CITY]) == 'Oslo'", "Logical");
  builder_->ExpressionList() = list;
  ui::TDEBSaveQueryForm save(*builder_, "[AGE] > 40", "", "", "Define Query", customers_.get());
  save.show();
  QApplication::processEvents();
  EXPECT_TRUE(save.grab().save(QString(dir) + "/dialog-expression-save.png"));
  ui::TDEBLoadQueryForm load(*builder_, "[AGE] > 40", customers_.get());
  load.show();
  QApplication::processEvents();
  EXPECT_TRUE(load.grab().save(QString(dir) + "/dialog-expression-load.png"));
  ui::TZelDBFExpressionBuilderDialogRunQueryForm results(*customers_, "AGE > 40");
  results.show();
  results.RunQuery();
  QApplication::processEvents();
  EXPECT_TRUE(results.grab().save(QString(dir) + "/dialog-expression-query-results.png"));
}

}  // namespace
}  // namespace exprbuilder::testing
