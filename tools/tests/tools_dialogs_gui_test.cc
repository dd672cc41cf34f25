// The tools' dialogs driven through their widgets (found by component name)
// on a real table, off-screen; with TABULIX_SCREENSHOT_DIR set each main
// dialog is also drawn into a PNG there.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QButtonGroup>
#include <QTest>

#include <fstream>

#include "shell/engine_errors.h"
#include "shell/tests/accessible_shows.h"
#include "shell/tests/shell_fixture.h"
#include "tools/ui/for_dialogs.h"
#include "tools/ui/query_dialogs.h"
#include "tools/ui/table_dialogs.h"

namespace tools::ui {
namespace {

using shell::testing::Sample;
namespace fs = std::filesystem;

class ToolDialogs : public shell::testing::ShellEngineTest {
 protected:
  // Runs the base fixture's setup first, then builds SAMPLE.DBF with 30 sample records, opens it,
  // and points context_ at this table and env_ so every dialog a test builds works on them.
  void SetUp() override {
    ShellEngineTest::SetUp();
    MakeSampleTable("SAMPLE.DBF", tableaccess::ttTQFOX, 30);
    table_ = Table("SAMPLE.DBF", tableaccess::ttTQFOX);
    table_->Open();
    context_.Table = table_.get();
    context_.Env = &env_;
  }
  // Closes only an active table, because tests such as the structure editor close and reopen the
  // table through their own callbacks.
  void TearDown() override {
    if (table_->Active()) table_->Close();
    ShellEngineTest::TearDown();
  }
  // Looks a child widget up by object name; a missing one is a non-fatal failure that names it,
  // and nullptr comes back so the caller can skip or assert.
  template <typename T>
  T* Find(QWidget* form, const char* name) {
    T* w = form->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Clicks only a button that was found, so a wrong name fails through Find instead of
  // dereferencing null.
  void Click(QWidget* form, const char* name) {
    auto* b = Find<QPushButton>(form, name);
    if (b) b->click();
  }
  // Does nothing unless TABULIX_SCREENSHOT_DIR is set. Otherwise it shows the widget, waits until
  // it is exposed, then waits briefly and processes events so it is painted before the grab. It
  // hides the widget again so the rest of the test sees it as before. An ASSERT failure here
  // returns only from this helper.
  void Picture(QWidget* widget, const std::string& name) {
    const char* dir = std::getenv("TABULIX_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    fs::create_directories(dir);
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    QTest::qWait(30);
    QApplication::processEvents();
    ASSERT_TRUE(widget->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png")));
    widget->hide();
  }
  // Visits every record from 1 to RecCount and counts those flagged deleted, with speed mode on
  // for the walk and off afterwards. The record pointer is left on the last record, and an empty
  // table gives 0.
  int DeletedCount() {
    int n = 0;
    table_->SetSpeedMode(true);
    for (int r = 1; r <= table_->RecCount(); ++r) {
      table_->SetRecNo(r);
      n += table_->Deleted() ? 1 : 0;
    }
    table_->SetSpeedMode(false);
    return n;
  }
  std::unique_ptr<tableaccess::TZorvanTable> table_;
  tableaccess::TZorvanEnv env_;
  // Handed to every dialog. It holds raw pointers to table_ and env_, so both must outlive any
  // dialog built in a test.
  TToolContext context_;
};

TEST_F(ToolDialogs, DeleteDialogTestsConfirmsAndRuns) {
  TFrmDELETEWithFor form(context_, "");
  auto* for_memo = Find<QPlainTextEdit>(&form, "MemoFORExpr");
  for_memo->setPlainText("QTY > 100");
  // The command memo is rebuilt from the FOR text as soon as that text changes.
  EXPECT_EQ(Find<QPlainTextEdit>(&form, "MemoCommandExpr")->toPlainText(), "DELETE FOR QTY > 100");
  // The first radio button is DELETE and the second is RECALL; switching also relabels the run
  // button.
  form.findChildren<QRadioButton*>()[1]->setChecked(true);  // RECALL
  EXPECT_EQ(Find<QPushButton>(&form, "btnDELETE")->text(), "Begin &RECALL");
  form.findChildren<QRadioButton*>()[0]->setChecked(true);
  // The quick test runs before any change, and its result names the selected action.
  Click(&form, "BtnTestExpr");
  EXPECT_EQ(Find<QLabel>(&form, "lblTestResults")->text(), "PASSED: Proceed to Begin DELETE...");
  // The passed test follows the action.
  form.findChildren<QRadioButton*>()[1]->setChecked(true);
  EXPECT_EQ(Find<QLabel>(&form, "lblTestResults")->text(), "PASSED: Proceed to Begin RECALL...");
  form.findChildren<QRadioButton*>()[0]->setChecked(true);
  EXPECT_EQ(Find<QLabel>(&form, "lblTestResults")->text(), "PASSED: Proceed to Begin DELETE...");
  Picture(&form, "tool-delete-with-for");
  // Taken before the run, so records already deleted in the sample are part of the baseline.
  const int before = DeletedCount();
  // prompts_ hands out queued answers in order. A No to the confirmation must leave every deletion
  // flag as it was.
  prompts_.Answer(shell::mrNo);  // declined: nothing changes
  Click(&form, "btnDELETE");
  EXPECT_EQ(DeletedCount(), before);
  prompts_.Answer(shell::mrYes);
  Click(&form, "btnDELETE");
  int expected = 0;
  // Expected total after the run: each sample record with qty over 100 or already deleted. A
  // record that is both is counted once because of the ||.
  for (int i = 1; i <= 30; ++i) expected += (Sample(i).qty > 100 || Sample(i).deleted) ? 1 : 0;
  EXPECT_EQ(DeletedCount(), expected);
  EXPECT_NE(prompts_.Texts().back().find("records have been DELETED."), std::string::npos);
  // The texts are kept for "Last" (Cancel ends the form).
  Click(&form, "BitBtn2");
  // A fresh form built on the same context shows the FOR text kept from the previous one.
  TFrmDELETEWithFor again(context_, "");
  EXPECT_EQ(Find<QPlainTextEdit>(&again, "MemoFORExpr")->toPlainText(), "QTY > 100");
}

TEST_F(ToolDialogs, UpdateDialogChoosesRowsAndUpdates) {
  TFrmUpdateWithFor form(context_);
  // Ticking a field's box enables its WITH edit and fills an empty one with the field name.
  auto* check = Find<QCheckBox>(&form, "CheckBox2");  // QTY
  check->setChecked(true);
  auto* expr = Find<QLineEdit>(&form, "ExprEdit2");
  EXPECT_TRUE(expr->isEnabled());
  EXPECT_EQ(expr->text(), "QTY");  // an empty expression starts as the field
  expr->setText("QTY + 1000");
  // QLineEdit::setText does not emit textEdited, which Qt sends only for user edits. The signal is
  // emitted by hand so the dialog reacts as it would to typing.
  emit expr->textEdited(expr->text());
  Find<QPlainTextEdit>(&form, "MemoFORExpr")->setPlainText("RECNO() <= 3");
  // Each ticked field adds a quoted-name WITH line, and the FOR memo adds the FOR line.
  EXPECT_EQ(Find<QPlainTextEdit>(&form, "MemoCommandExpr")->toPlainText(),
            "UPDATE \n  'QTY' WITH QTY + 1000\nFOR RECNO() <= 3");
  EXPECT_EQ(Find<QLabel>(&form, "lblNoFieldsSelected")->text(), "1 of 6 fields have been selected");
  Picture(&form, "tool-update-with-for");
  // Shown and laid out first, so the width captured next is the width of a real window.
  form.show();
  QApplication::processEvents();
  const int width_before = form.width();
  prompts_.Answer(shell::mrYes);
  auto* close = Find<QPushButton>(&form, "BtnClose");
  {
    // The recording is scoped to the click alone, so the rectangles checked belong to this run.
    shell::testing::TAccessibleShows shows;
    Click(&form, "btnUPDATE");
    // Cancel appears for the run where it is drawn, not at 0x0.
    const std::vector<QRect> cancel = shows.RectsOf("BtnCancel");
    ASSERT_FALSE(cancel.empty());
    EXPECT_FALSE(cancel.front().isEmpty()) << cancel.front().width() << "x" << cancel.front().height();
  }
  QApplication::processEvents();
  EXPECT_EQ(form.width(), width_before);  // a run does not widen the window
  form.hide();
  // RECNO() <= 3 selects records 1 to 3, hence the count of 3.
  EXPECT_EQ(prompts_.Texts().back(), "SUCCESS: 3 records have been updated.");
  EXPECT_TRUE(close->isEnabled());
  EXPECT_EQ(Find<QLabel>(&form, "StatusRun")->text(), "Completed...");
  EXPECT_TRUE(Find<QLabel>(&form, "StatusRecord")->text().startsWith("Record "));
  // Record 3 is inside the FOR range and gains 1000. Record 4 is outside it and keeps its sample
  // quantity.
  table_->SetSpeedMode(true);
  table_->SetRecNo(3);
  EXPECT_EQ(table_->GetTrimString("QTY"), std::to_string(Sample(3).qty + 1000));
  table_->SetRecNo(4);
  EXPECT_EQ(table_->GetTrimString("QTY"), std::to_string(Sample(4).qty));
  table_->SetSpeedMode(false);
  // A NUMERIC field WITH a Character expression fails the Quick Test.
  expr->setText("NAME");
  emit expr->textEdited(expr->text());
  Click(&form, "BtnTestExpr");
  EXPECT_EQ(Find<QLabel>(&form, "lblStatusUpdate")->text(), "FAILED: MisMatch type of WITH Expression for FIELD QTY...");
}

TEST_F(ToolDialogs, CalculateDialogShowsResults) {
  TFrmCalculate form(context_);
  TCalcResults shown;
  // Replaces the results display with a capture, so the test reads the totals instead of a window
  // appearing.
  form.ShowResults = [&](const TCalcResults& r, const std::string&) { shown = r; };
  Find<QPlainTextEdit>(&form, "MemoFIELDExpr")->setPlainText("QTY");
  Find<QPlainTextEdit>(&form, "MemoFORExpr")->setPlainText("PAID");
  // Scope index 1 reveals the count spin box. Going back to index 0 keeps any scope text out of
  // the command checked below.
  Find<QComboBox>(&form, "CbxScope")->setCurrentIndex(1);
  EXPECT_TRUE(Find<QSpinBox>(&form, "SpinEditNextCount")->isVisibleTo(&form));
  Find<QComboBox>(&form, "CbxScope")->setCurrentIndex(0);
  EXPECT_EQ(Find<QPlainTextEdit>(&form, "MemoCommandExpr")->toPlainText(), "CALCULATE (QTY) FOR PAID");
  Picture(&form, "tool-calculate");
  Click(&form, "btnCALCULATE");
  // Reference totals from the sample data: the count and quantity sum over paid records, matching
  // FOR PAID.
  int64_t count = 0;
  double sum = 0;
  for (int i = 1; i <= 30; ++i) {
    if (Sample(i).paid) {
      ++count;
      sum += Sample(i).qty;
    }
  }
  EXPECT_EQ(shown.Count, count);
  EXPECT_DOUBLE_EQ(shown.Sum, sum);
  // The dialog is built without a parent and owned by the unique_ptr; its labels show the captured
  // totals.
  std::unique_ptr<QDialog> results(BuildCalcResults(nullptr, shown, "QTY"));
  EXPECT_EQ(Find<QLabel>(results.get(), "lblNumRecordsProcessed")->text(), QString("%1 records have been processed.").arg(count));
  EXPECT_EQ(Find<QLineEdit>(results.get(), "EdtCount")->text(), QString::number(count));
  Picture(results.get(), "tool-calculate-results");
}

TEST_F(ToolDialogs, QueryFilterAndEvaluator) {
  TFrmQuery form(context_);
  // The function list holds 42 entries, and the field list holds one entry per table field, six in
  // all.
  EXPECT_EQ(Find<QListWidget>(&form, "LbxXBaseFunction")->count(), 42);
  auto* fields = Find<QListWidget>(&form, "LbxFieldList");
  ASSERT_EQ(fields->count(), 6);
  // Double-clicking the second field, QTY, puts its name into the query; Append then adds the
  // comparison text.
  emit fields->itemDoubleClicked(fields->item(1));
  form.Append(" > 50");
  EXPECT_EQ(form.QueryEdit()->text(), "QTY > 50");
  Click(&form, "BtnQuickTest");
  EXPECT_EQ(Find<QLabel>(&form, "lblTestResult")->text(), "PASSED...Query Test Results in NO OPTIMIZATION.");
  Picture(&form, "tool-query-filter");
  // Accept applies the query as the table's filter, and Clear removes it again.
  Click(&form, "BtnAccept");
  EXPECT_EQ(table_->DBFilter(), "QTY > 50");
  form.Clear();
  EXPECT_EQ(table_->DBFilter(), "");

  // Positioned on record 1 so the evaluator's result comes from the first sample record, ITEM1.
  table_->SetRecNo(1);
  TFrmDBFExpressionEvaluate evaluator(context_);
  evaluator.Edit()->setText("UPPER(NAME)");
  EXPECT_EQ(Find<QPlainTextEdit>(&evaluator, "MemoResult")->toPlainText().trimmed(), "ITEM1");
  EXPECT_EQ(Find<QLabel>(&evaluator, "lblResultType")->text(), "Character");
  EXPECT_EQ(Find<QLabel>(&evaluator, "lblResultLength")->text(), "3");
  EXPECT_NE(evaluator.SavedList(), nullptr);  // the "Saved" page over the window's own builder
  Picture(&evaluator, "tool-expression-evaluator");
}

TEST_F(ToolDialogs, IndexDialogCreatesATag) {
  // Reopened in exclusive mode before the dialog is built, so the index is created on an
  // exclusively held table.
  table_->Close();
  table_->SetExclusive(true);
  table_->Open();
  // Both the index name and the expression edits start as QTY.
  TFrmCreateIndex form(context_, "NEW", "QTY");
  EXPECT_EQ(Find<QLineEdit>(&form, "edtIndexName")->text(), "QTY");
  EXPECT_EQ(Find<QLineEdit>(&form, "edtIndexExpression")->text(), "QTY");
  EXPECT_EQ(Find<QLabel>(&form, "lblTableType")->text(), "FoxPro");
  Picture(&form, "tool-create-index");
  Click(&form, "btnCreate");
  EXPECT_EQ(Find<QStatusBar>(&form, "StatusBar1")->currentMessage(), "Index was created successfully!");
  EXPECT_EQ(Find<QPushButton>(&form, "BtnCancel")->text(), "&Close");
  // A positive tag position shows that QTY now exists as a tag on the table.
  EXPECT_GT(shell::FindIndexTagByName(*table_, "QTY"), 0);
}

TEST_F(ToolDialogs, StructureEditorSavesInPlace) {
  const std::string path = table_->GetFullFileName();
  TFrmModStru form(context_, path, false);
  QTableWidget* grid = form.Grid();
  ASSERT_EQ(grid->rowCount(), 6);
  // Row 1 is QTY and column 2 is the size; moving there shows the numeric size range in the status
  // line.
  grid->setCurrentCell(1, 2);
  EXPECT_EQ(Find<QLabel>(&form, "lblStatus")->text(), "Specify a NUMERIC field size from 1 to 20.");
  // Names are upper-cased as they are entered.
  grid->item(0, 0)->setText("title");  // renames NAME; upper-cased
  EXPECT_EQ(grid->item(0, 0)->text(), "TITLE");
  // Inserting at current row 1 puts the new field before QTY, so CODE becomes field 2 after the
  // save.
  form.InsertField();
  EXPECT_EQ(grid->rowCount(), 7);
  grid->item(1, 0)->setText("CODE");
  Picture(&form, "tool-modify-structure");
  // Save closes the main table and reopens it through these callbacks, so the test's own table_
  // ends up open again.
  form.CloseMainTable = [this] { table_->Close(); };
  form.OpenMainTable = [this](const std::string&) { table_->Open(); };
  prompts_.Answer(shell::mrYes);
  form.Save();
  // The first 46 characters are exactly the sentence "Table Structure modifications have been
  // saved."; any text after it is ignored.
  EXPECT_EQ(prompts_.Texts().back().substr(0, 46), "Table Structure modifications have been saved.");
  ASSERT_TRUE(table_->Active());
  EXPECT_EQ(table_->FieldName(1), "TITLE");
  EXPECT_EQ(table_->FieldName(2), "CODE");
  table_->SetRecNo(2);
  // Record 2 keeps its sample name under the renamed TITLE field, so the data survived the
  // restructure.
  EXPECT_EQ(table_->GetTrimString("TITLE"), Sample(2).name);
  // A bad name is refused with its reason.
  grid->item(1, 0)->setText("1CODE");
  form.Save();
  EXPECT_NE(prompts_.Texts().back().find("Field Name must begin with a letter"), std::string::npos);
}

TEST_F(ToolDialogs, StructureEditorKeepsBadDecimalsForCorrection) {
  // NUMERIC 5 with 4 decimals is named, not silently changed.
  TFrmModStru form(context_, table_->GetFullFileName(), false);
  QTableWidget* grid = form.Grid();
  ASSERT_EQ(grid->item(2, 0)->text(), "PRICE");
  // Length 5 with 4 decimals breaks the rule that decimals may be at most length minus 2 (5 − 2 =
  // 3).
  grid->item(2, 2)->setText("5");
  grid->item(2, 3)->setText("4");
  EXPECT_EQ(grid->item(2, 3)->text(), "4");
  form.CloseMainTable = [this] { table_->Close(); };
  form.OpenMainTable = [this](const std::string&) { table_->Open(); };
  form.Save();
  ASSERT_FALSE(prompts_.Texts().empty());
  EXPECT_EQ(prompts_.Texts().back(),
            "Error found in Field PRICE\n\nField Decimals must be from 0 to Field Length minus 2\n\nPlease fix "
            "and try again");
  // The grid moves to the offending row and keeps the bad value so it can be corrected.
  EXPECT_EQ(grid->currentRow(), 2);
  EXPECT_EQ(grid->item(2, 3)->text(), "4");
  // PRICE still has 2 decimals on disk because the failed save wrote nothing.
  EXPECT_EQ(table_->FieldDecimals("PRICE"), 2);  // nothing saved
}

TEST_F(ToolDialogs, StructureEditorAddsFieldsByKeyboard) {
  // EMAIL after the last field by Down on the last row, PHONE after NOTE
  // (the fifth field) by Insert Field on the row below it.
  TFrmModStru form(context_, table_->GetFullFileName(), false);
  QTableWidget* grid = form.Grid();
  ASSERT_EQ(grid->rowCount(), 6);
  // Pressing Down on the last row appends a blank row and moves to its first column.
  grid->setCurrentCell(5, 0);
  QTest::keyClick(grid, Qt::Key_Down);
  ASSERT_EQ(grid->rowCount(), 7);
  EXPECT_EQ(grid->currentRow(), 6);
  EXPECT_EQ(grid->currentColumn(), 0);
  QTest::keyClick(grid, Qt::Key_Down);  // a blank last row is not followed by another
  EXPECT_EQ(grid->rowCount(), 7);
  grid->item(6, 0)->setText("email");
  grid->item(6, 2)->setText("40");
  // Inserting with NOTE (row 5) current puts PHONE in front of it.
  grid->setCurrentCell(5, 0);
  form.InsertField();
  grid->item(5, 0)->setText("PHONE");
  std::vector<std::string> names;
  for (const TStructRow& r : form.Core().Rows()) names.push_back(r.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"NAME", "QTY", "PRICE", "SOLD", "PAID", "PHONE", "NOTE", "EMAIL"}));
  EXPECT_EQ(form.Core().Rows()[7].Length, 40);
  // The count follows each edit: the 40 bytes of EMAIL are counted at once.
  QLabel* count = Find<QLabel>(&form, "lblFieldCount");
  EXPECT_EQ(count->text().toStdString(), form.Core().FieldCountText());
  // Size captured before the change. Widening EMAIL from 40 to 50 must add exactly 10 bytes: a
  // size S is shown as S+10.
  const int32_t size = form.Core().RecordSize();
  grid->item(7, 2)->setText("50");
  EXPECT_EQ(count->text().toStdString(), "8 fields / " + std::to_string(size + 10) + " bytes");
}

// A new table of the later FoxPro kind: the table type choice offers it, its
// type list and its NULL, AUTOINC, NEXT and STEP columns show for it alone,
// and Save As makes one (an autoincrement field: signature 0x31).
TEST_F(ToolDialogs, StructureEditorMakesALaterFoxProTable) {
  // An empty path with true starts a brand-new structure; columns 4 to 7 stay hidden until the
  // later type is chosen.
  TFrmModStru form(context_, std::string(), true);
  QTableWidget* grid = form.Grid();
  for (int column = 4; column < 8; ++column) EXPECT_TRUE(grid->isColumnHidden(column));
  auto* later = Find<QRadioButton>(&form, "RgpTableType4");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->text(), "FoxPro (later)");
  later->click();
  EXPECT_TRUE(form.Core().LaterFox);
  for (int column = 4; column < 8; ++column) EXPECT_FALSE(grid->isColumnHidden(column));
  // Two appends give a single row: a blank last row is not followed by another.
  form.AppendField();
  form.AppendField();
  ASSERT_EQ(grid->rowCount(), 1);
  grid->item(0, 0)->setText("ID");
  auto* type = qobject_cast<QComboBox*>(grid->cellWidget(0, 1));
  ASSERT_NE(type, nullptr);
  // The later type offers 14 field types.
  EXPECT_EQ(type->count(), 14);
  type->setCurrentText("INTEGER");
  // INTEGER fixes the length at 4 and makes that cell read-only.
  EXPECT_EQ(grid->item(0, 2)->text(), "4");
  EXPECT_FALSE(grid->item(0, 2)->flags() & Qt::ItemIsEditable);
  // Ticking AUTOINC makes the NEXT and STEP cells editable for this row.
  grid->item(0, 5)->setCheckState(Qt::Checked);  // AUTOINC
  ASSERT_TRUE(grid->item(0, 6)->flags() & Qt::ItemIsEditable);
  grid->item(0, 6)->setText("100");
  grid->item(0, 7)->setText("5");
  grid->setCurrentCell(0, 0);
  form.AppendField();
  grid->item(1, 0)->setText("NAME");
  qobject_cast<QComboBox*>(grid->cellWidget(1, 1))->setCurrentText("VARCHAR");
  grid->item(1, 2)->setText("30");
  grid->item(1, 4)->setCheckState(Qt::Checked);  // NULL
  // Only INTEGER rows can be checked for autoincrement, so the VARCHAR row cannot.
  EXPECT_FALSE(grid->item(1, 5)->flags() & Qt::ItemIsUserCheckable);  // autoincrement: INTEGER alone
  grid->setCurrentCell(1, 7);
  EXPECT_EQ(Find<QLabel>(&form, "lblStatus")->text(), "Specify the autoincrement step from 1 to 255.");
  Picture(&form, "tool-modify-structure-later");
  const std::vector<TStructRow>& rows = form.Core().Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].AutoIncrement);
  EXPECT_EQ(rows[0].NextValue, 100);
  EXPECT_EQ(rows[0].Step, 5);
  EXPECT_TRUE(rows[1].Nullable);
  EXPECT_EQ(rows[1].Length, 30);

  // dir_ comes from the base fixture.
  const std::string target = dir_ + "LATERNEW.dbf";
  // Answers queued in the order SaveAs asks: the target file, OK to the created message, No to
  // opening it.
  prompts_.AnswerFiles({target});
  prompts_.Answer(shell::mrOk);  // "New Table Structure has been created."
  prompts_.Answer(shell::mrNo);  // not opened
  form.SaveAs();
  std::ifstream made(target, std::ios::binary);
  // The table-type byte is read from the start of the written file.
  EXPECT_EQ(made.get(), 0x32);  // VARCHAR: 0x32 (with autoincrement too)

  // Back to FoxPro: the later columns go, and a later type is named before a save.
  Find<QRadioButton>(&form, "RgpTableType2")->click();
  EXPECT_TRUE(grid->isColumnHidden(4));
  form.SaveAs();
  EXPECT_NE(prompts_.Texts().back().find("INTEGER fields need the FoxPro (later) table type"), std::string::npos)
      << prompts_.Texts().back();
}

TEST_F(ToolDialogs, HighSpeedSearchBuildsAndFinds) {
  TFrmFastIndex form(context_);
  // Ready means the search library loaded. No index exists yet, so searching stays disabled until
  // one is built.
  ASSERT_TRUE(form.Ready());
  EXPECT_EQ(Find<QLabel>(&form, "lblFASTIndexStatus")->text(), "High Speed Index not found.");
  EXPECT_FALSE(Find<QPushButton>(&form, "BtnBeginSearch")->isEnabled());
  Click(&form, "BtnFastIndex");
  EXPECT_TRUE(Find<QPushButton>(&form, "BtnBeginSearch")->isEnabled());
  EXPECT_EQ(Find<QPushButton>(&form, "BtnFastIndex")->text(), "&Update High Speed Index");
  // Fewer than three characters are refused with a prompt.
  form.Keywords()->setText("lo");
  Click(&form, "BtnBeginSearch");
  EXPECT_EQ(prompts_.Texts().back(), "Must use at least 3 characters, please try again...");
  // Surrounding spaces are trimmed from the keywords before searching; 10 of the 30 records match
  // "long".
  form.Keywords()->setText("  long ");
  Click(&form, "BtnBeginSearch");
  EXPECT_EQ(form.Keywords()->text(), "long");
  EXPECT_EQ(Find<QLabel>(&form, "TotRecCountLabel")->text(), "10 / 30");
  Picture(&form, "tool-high-speed-search");
  // An empty keyword shows all 30 records.
  form.Keywords()->clear();
  Click(&form, "BtnBeginSearch");
  EXPECT_EQ(Find<QLabel>(&form, "TotRecCountLabel")->text(), "30 / 30");
}

TEST_F(ToolDialogs, HighSpeedSearchSelectsAndPrints) {
  std::vector<std::string> calls;
  // Records the main table's record number at the moment the Data page is requested.
  context_.ShowDataPage = [&] { calls.push_back("data page at " + std::to_string(table_->RecNo())); };
  table_->SetRecNo(1);
  TFrmFastIndex form(context_);
  ASSERT_TRUE(form.Ready());
  std::string printed;
  // Replaces printing with a capture that checks it receives the form's own result table.
  form.PrintResults = [&](db::TDataSet& results, const std::string& table_name) {
    printed = table_name;
    EXPECT_EQ(&results, form.ResultTable());
  };
  auto* print = Find<QPushButton>(&form, "BitBtnPrint");
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->text(), "&Print");
  EXPECT_EQ(print->toolTip(), "Print Results...");
  EXPECT_FALSE(print->isEnabled());  // no index yet: nothing to search, nothing to print
  Click(&form, "BtnFastIndex");
  EXPECT_TRUE(print->isEnabled());
  form.Keywords()->setText("long");
  Click(&form, "BtnBeginSearch");
  Click(&form, "BitBtnPrint");
  EXPECT_EQ(printed, table_->GetFullFileName());
  // Select: the main window's Data page comes to the front and the main
  // table moves to the record under the results' cursor.
  form.ResultTable()->Next();
  const int32_t chosen = form.ResultTable()->RecNo();
  ASSERT_GT(chosen, 1);
  // Select asks for the Data page once, positions the main table on the chosen record and accepts
  // the dialog.
  Click(&form, "BtnSelect");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(table_->RecNo(), chosen);
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(ToolDialogs, EvaluatorFollowsTheMainWindowsRecord) {
  // A data source over the table, set on the context, is what the evaluator follows for record
  // moves.
  db::TDataSource source;
  source.SetDataSet(table_.get());
  context_.Source = &source;
  table_->SetRecNo(1);
  TFrmDBFExpressionEvaluate evaluator(context_);
  evaluator.show();
  evaluator.Edit()->setText("UPPER(NAME)");
  auto* memo = Find<QPlainTextEdit>(&evaluator, "MemoResult");
  EXPECT_EQ(memo->toPlainText().trimmed(), "ITEM1");
  // The main window moves (its grid, a search, a tool): the result follows.
  for (int recno : {4, 2, 30}) {
    table_->SetRecNo(recno);
    const QString expected = QString::fromStdString(Sample(recno).name).toUpper();
    // Waits up to 5000 ms for the result to catch up with each record move.
    EXPECT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText().trimmed() == expected; }, 5000)) << recno;
  }
  // An empty expression tells nothing, not an error.
  evaluator.Edit()->clear();
  EXPECT_EQ(Find<QLabel>(&evaluator, "lblResultType")->text(), "");
  EXPECT_EQ(memo->toPlainText(), "");
  evaluator.Edit()->setText("NAME");
  Find<QCheckBox>(&evaluator, "CbxRuler")->setChecked(true);
  Picture(&evaluator, "tool-expression-evaluator-ruler");
  evaluator.hide();
  // Cleared because source is local to this test and is destroyed before the fixture.
  context_.Source = nullptr;
}

TEST_F(ToolDialogs, HighSpeedSearchWithoutTheLibrarySaysSo) {
  SetFtsLibraryPath("/nonexistent/libFTS32.so");
  {
    TFrmFastIndex form(context_);
    EXPECT_FALSE(form.Ready());
    EXPECT_TRUE(Find<QLabel>(&form, "lblFASTIndexStatus")->text().startsWith(
        "Fast Text Search (FTS): Unable to load required libFTS32.so"));
    EXPECT_FALSE(Find<QPushButton>(&form, "BtnFastIndex")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(&form, "BtnBeginSearch")->isEnabled());
  }
  // With an empty path set again, a new form loads the library and is ready.
  SetFtsLibraryPath("");
  TFrmFastIndex form(context_);
  EXPECT_TRUE(form.Ready());
}

TEST_F(ToolDialogs, FieldPickerRows) {
  shell::TGridColumnInfoList columns(2);
  columns[0].FieldName = "NAME";
  columns[0].FieldType = 'C';
  columns[0].DisplayWidth = 15;
  columns[1].FieldName = "QTY";
  columns[1].FieldType = 'N';
  columns[1].DisplayWidth = 6;
  QListWidget* list = nullptr;
  // The list widget is passed back through the out-parameter; without a table the given display
  // widths are used.
  std::unique_ptr<QDialog> picker(BuildFieldPicker(nullptr, columns, &list));
  ASSERT_EQ(list->count(), 2);
  // Each row shows the index, the padded name, the type, the width and the decimals.
  EXPECT_EQ(list->item(0)->text(), "   0. NAME        | C | 15,  0");
  // With the table: each field's own width and decimals.
  columns[0].DisplayWidth = 10;
  columns[1].FieldName = "PRICE";
  columns[1].DisplayWidth = 10;
  // Given the table, widths and decimals come from the field itself: NAME stays 15 despite
  // DisplayWidth 10, and PRICE becomes 9 with 2 decimals.
  std::unique_ptr<QDialog> with_table(BuildFieldPicker(nullptr, columns, &list, table_.get()));
  EXPECT_EQ(list->item(0)->text(), "   0. NAME        | C | 15,  0");
  EXPECT_EQ(list->item(1)->text(), "   1. PRICE       | N |  9,  2");
  Picture(picker.get(), "tool-select-field");
  // An empty column list yields an empty field name.
  EXPECT_EQ(PickField(nullptr, {}), "");
}

}  // namespace
}  // namespace tools::ui

namespace tools::ui {
namespace {

TEST_F(ToolDialogs, TypingAnExpressionShowsItsStateWithoutABox) {
  // The program's engine handler shows every engine error in a box; typing
  // an expression key by key must not reach it.  In a child: the handler
  // stays for the process.
  const int code = shell::testing::RunWithFileSizeLimit(RLIM_INFINITY, [&] {
    shell::InstallEngineErrorHandler(env_);
    // The handler is reached: an engine error outside a tool shows its box.
    try {
      // An unterminated quote produces an engine error, which must reach the installed handler's
      // box.
      table_->EvalTest("\"");
    } catch (const std::exception&) {
      // The box the handler shows is what this case checks.
    }
    // Code 9 means the handler showed nothing, so the later checks would prove nothing.
    if (prompts_.Asked().empty()) return 9;
    TFrmUpdateWithFor form(context_);
    Find<QCheckBox>(&form, "CheckBox2")->setChecked(true);  // QTY
    auto* expr = Find<QLineEdit>(&form, "ExprEdit2");
    expr->clear();
    prompts_.Clear();
    // Each partial text is fed as typing. The invalid property must be false exactly for the
    // complete texts "QTY" and "QTY + 1"; otherwise code 10 is returned.
    for (const char* typed : {"\"", "\"a", "Q", "QT", "QTY", "QTY +", "QTY + 1"}) {
      expr->setText(typed);
      emit expr->textEdited(expr->text());
      const bool complete = std::string(typed) == "QTY" || std::string(typed) == "QTY + 1";
      if (expr->property("invalid").toBool() == complete) return 10;
    }
    // Typing must not have produced any box.
    if (!prompts_.Asked().empty()) return 11;
    if (expr->text() != "QTY + 1") return 12;
    TFrmDBFExpressionEvaluate evaluator(context_);
    auto* edit = evaluator.findChild<QLineEdit*>("ZelDBFExpressionEditDlg1");
    if (edit == nullptr) return 13;
    // The evaluator gets the same partial texts through setText, and must also show no box.
    for (const char* typed : {"\"", "\"x", "NAME +", "NAME"}) edit->setText(typed);
    if (!prompts_.Asked().empty()) return 14;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace tools::ui
