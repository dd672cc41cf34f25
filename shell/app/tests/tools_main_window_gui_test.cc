// The tools through the main window's commands on a reference table: the
// modal dialogs are driven once shown, and the main window is checked
// afterwards (its table reopened, its index list, its exclusive state).
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "shell/app/tests/app_fixture.h"
#include "shell/index_tags.h"
#include "tools/ui/for_dialogs.h"
#include "tools/ui/table_dialogs.h"

namespace app::testing {
namespace {

// The fixture adds nothing to AppTest. The tests share its table copy, prompt queues and window.
class ToolsInMainWindow : public AppTest {};

TEST_F(ToolsInMainWindow, StructureEditorSaveReopensTheTable) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  ASSERT_TRUE(Table().Active());
  const int32_t records = Table().RecCount();
  // ModifyTableStructure blocks on the modal editor, so the handler runs once the dialog is shown
  // and must close it to let the call return.
  OnNextModal([this](QWidget* modal) {
    auto* form = qobject_cast<tools::ui::TFrmModStru*>(modal);
    ASSERT_NE(form, nullptr);
    QTableWidget* grid = form->Grid();
    int city = -1;
    for (int r = 0; r < grid->rowCount(); ++r) {
      if (grid->item(r, 0)->text() == "CITY") city = r;
    }
    ASSERT_GE(city, 0);
    grid->item(city, 0)->setText("TOWN");
    // Answers are queued before Save, which asks for them while saving.
    prompts_.Answer(shell::mrYes);
    form->Save();
    form->reject();
  });
  w.Entries().ModifyTableStructure(Table().GetFullFileName(), false);
  ASSERT_TRUE(Table().Active());
  // The save keeps every record; only the field name changes.
  EXPECT_EQ(Table().RecCount(), records);
  EXPECT_GT(Table().FieldNum("TOWN"), 0);
  // FieldNum gives 0 for a field the table no longer has.
  EXPECT_EQ(Table().FieldNum("CITY"), 0);
  EXPECT_NE(Table().FindField("TOWN"), nullptr);
  // The grid shows the new field.
  EXPECT_GE(shell::FindColumnInfo(shell::ViewArrays().ColumnInfoList, "TOWN"), 0);
  EXPECT_LT(shell::FindColumnInfo(shell::ViewArrays().ColumnInfoList, "CITY"), 0);
  // After the save, both of these files exist beside the table.
  EXPECT_TRUE(fs::exists(dir_ + "CUSTCDX.ZEL") && fs::exists(dir_ + "CUSTCDX.FP1"));
  // The tags on the renamed field could not be built again and are named.
  bool named = false;
  // The rebuild problem is reported through the prompts, so any recorded text may carry it.
  for (const std::string& text : prompts_.Texts()) named = named || text.find("could not be rebuilt") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST_F(ToolsInMainWindow, IndexDialogAddsATagAndKeepsTheSharedState) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  // The table opens shared, and creating a tag must leave it shared.
  ASSERT_FALSE(Core().ExclusiveDown());
  OnNextModal([](QWidget* modal) {
    modal->findChild<QLineEdit*>("edtIndexName")->setText("BYAMOUNT");
    modal->findChild<QLineEdit*>("edtIndexExpression")->setText("AMOUNT");
    modal->findChild<QPushButton*>("btnCreate")->click();
    modal->findChild<QPushButton*>("BtnCancel")->click();
  });
  w.Entries().ShowCreateIndexDialog("ADD", "");
  EXPECT_GT(shell::FindIndexTagByName(Table(), "BYAMOUNT"), 0);
  EXPECT_FALSE(Core().ExclusiveDown());
  bool listed = false;
  // Core's order list has to be refreshed after the dialog closes for the new tag to appear here.
  for (const std::string& line : Core().Orders().IndexLines()) listed = listed || line.find("BYAMOUNT") != std::string::npos;
  EXPECT_TRUE(listed);
}

TEST_F(ToolsInMainWindow, TextSearchGivesTheExclusiveStateBack) {
  const std::string table = CopyFixture("CUSTNTX");
  TFrmMain& w = Start({table});
  // Exclusive mode is switched on first, so the test shows that the search tool gives it back.
  Core().SetExclusive(true);
  ASSERT_TRUE(Core().ExclusiveDown());
  OnNextModal([](QWidget* modal) {
    auto* form = qobject_cast<tools::ui::TFrmFastIndex*>(modal);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->Ready());
    form->BuildIndex();
    form->Keywords()->setText("Oslo");
    form->Begin();
    form->accept();
  });
  w.Entries().ShowHighSpeedSearch();
  EXPECT_TRUE(Core().ExclusiveDown());
  EXPECT_TRUE(Table().Exclusive());
  // Building the search index leaves this file beside the table.
  EXPECT_TRUE(fs::exists(dir_ + "CUSTNTX.IA"));
}

TEST_F(ToolsInMainWindow, DeleteThroughTheMainWindowRefreshesIt) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  OnNextModal([this](QWidget* modal) {
    auto* form = qobject_cast<tools::ui::TFrmDELETEWithFor*>(modal);
    ASSERT_NE(form, nullptr);
    form->findChild<QPlainTextEdit*>("MemoFORExpr")->setPlainText("AGE < 20");
    // The Yes answer confirms the deletion that Run asks about.
    prompts_.Answer(shell::mrYes);
    form->Run();
    form->close();
  });
  w.Entries().ShowDeleteWithForDialog("");
  int deleted = 0;
  // Each record is visited by number with speed mode on, which is switched off again after the
  // scan.
  Table().SetSpeedMode(true);
  for (int32_t r = 1; r <= Table().RecCount(); ++r) {
    Table().SetRecNo(r);
    if (Table().Deleted()) {
      ++deleted;
    }
  }
  Table().SetSpeedMode(false);
  EXPECT_GT(deleted, 0);
  // The last prompt reports how the run ended.
  EXPECT_NE(prompts_.Texts().back().find("records have been DELETED."), std::string::npos);
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

TEST_F(ToolsInMainWindow, SaveAsOpensTheNewTableWithTheTypeJustChosen) {
  // A table without memo fields does not tell its type by its first byte:
  // the new table opens with the type chosen in the editor, unasked.
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  ASSERT_TRUE(Table().Active());
  const std::string target = dir_ + "NEWQUEN.DBF";
  OnNextModal([this, target](QWidget* modal) {
    auto* form = qobject_cast<tools::ui::TFrmModStru*>(modal);
    ASSERT_NE(form, nullptr);
    // Rows are visited from the bottom up, so deleting one does not shift the rows still to be
    // checked. Memo, blob and untyped rows are dropped, leaving a table whose first byte does not
    // tell its type.
    for (int r = form->Grid()->rowCount() - 1; r >= 0; --r) {
      const std::string type = form->Core().Rows()[r].TypeName;
      if (type == "MEMO" || type == "BLOB" || type.empty()) {
        form->Grid()->setCurrentCell(r, 0);
        form->DeleteField();
      }
    }
    for (QRadioButton* radio : form->findChildren<QRadioButton*>()) {
      if (radio->text() == "Quenta") radio->setChecked(true);
    }
    // The answers are queued in the order SaveAs asks: target file, copy data, confirmation, open
    // now.
    prompts_.AnswerFiles({target});
    prompts_.Answer(shell::mrNo);   // copy the data: no
    prompts_.Answer(shell::mrOk);   // "New Table Structure has been created."
    prompts_.Answer(shell::mrYes);  // open it now
    form->SaveAs();
    form->reject();
  });
  w.Entries().ModifyTableStructure(Table().GetFullFileName(), false);
  // No table-type question may be asked, because the type chosen in the editor is used.
  EXPECT_TRUE(open_prompts_.TypeRequests().empty());
  ASSERT_TRUE(Table().Active());
  EXPECT_EQ(Table().GetFullFileName(), target);
  EXPECT_EQ(tableaccess::TableTypeCode(Table().TableType()), tableaccess::kTypeQuenta);
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

TEST_F(ToolsInMainWindow, ForAndWhileTextsAreKeptWithTheTable) {
  // CALCULATE keeps FIELD, FOR and WHILE and DELETE keeps FOR and WHILE,
  // across a close and reopen of the table; "Last" brings them back.
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  OnNextModal([](QWidget* modal) {
    modal->findChild<QPlainTextEdit*>("MemoFIELDExpr")->setPlainText("AGE");
    modal->findChild<QPlainTextEdit*>("MemoFORExpr")->setPlainText("AGE > 30");
    modal->findChild<QPlainTextEdit*>("MemoWHILEExpr")->setPlainText("AGE < 99");
    modal->findChild<QPushButton*>("BitBtn2")->click();
  });
  w.Entries().ShowCalculateDialog();
  OnNextModal([](QWidget* modal) {
    modal->findChild<QPlainTextEdit*>("MemoFORExpr")->setPlainText("AGE > 40");
    modal->findChild<QPlainTextEdit*>("MemoWHILEExpr")->setPlainText("AGE < 98");
    modal->findChild<QPushButton*>("BitBtn2")->click();
  });
  w.Entries().ShowDeleteWithForDialog("");
  // Closing and reopening the table means the saved texts must outlive the open dataset.
  Core().CloseTable();
  Core().OpenTable(table, false);
  ASSERT_TRUE(Table().Active());
  std::vector<std::string> seen;
  OnNextModal([&seen](QWidget* modal) {
    // The fields are cleared first, so whatever appears after "Last" comes from the saved texts
    // rather than from leftovers.
    modal->findChild<QPlainTextEdit*>("MemoFORExpr")->clear();
    modal->findChild<QPlainTextEdit*>("MemoWHILEExpr")->clear();
    modal->findChild<QPushButton*>("BtnLast")->click();
    for (const char* name : {"MemoFIELDExpr", "MemoFORExpr", "MemoWHILEExpr"})
      seen.push_back(modal->findChild<QPlainTextEdit*>(name)->toPlainText().toStdString());
    modal->findChild<QPushButton*>("BitBtn2")->click();
  });
  w.Entries().ShowCalculateDialog();
  EXPECT_EQ(seen, (std::vector<std::string>{"AGE", "AGE > 30", "AGE < 99"}));
  seen.clear();
  // Nothing is pressed here: the DELETE dialog must open with its saved FOR and WHILE texts
  // already filled in.
  OnNextModal([&seen](QWidget* modal) {
    for (const char* name : {"MemoFORExpr", "MemoWHILEExpr"})
      seen.push_back(modal->findChild<QPlainTextEdit*>(name)->toPlainText().toStdString());
    modal->findChild<QPushButton*>("BitBtn2")->click();
  });
  w.Entries().ShowDeleteWithForDialog("");
  EXPECT_EQ(seen, (std::vector<std::string>{"AGE > 40", "AGE < 98"}));
}

}  // namespace
}  // namespace app::testing
