// The program's pieces in its main window (the expression builder, the data
// exchange, the table tools and the SQL window, installed at start-up), and
// the password and table-type prompts of opening a table.
#include <QAction>
#include <QButtonGroup>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "shell/app/open_prompts_dialog.h"
#include "shell/app/pieces.h"
#include "shell/app/tests/app_fixture.h"

namespace app::testing {
namespace {

// Adds nothing to AppTest; it only names these tests as a group.
class PiecesTest : public AppTest {};

// Checks that InstallPieces fills every entry routine on a window that has no table open.
TEST_F(PiecesTest, EveryPieceSetsItsEntries) {
  TFrmMain main;
  InstallPieces(main);
  const TEntryRoutines& e = main.Entries();
  // Each row takes the std::function's bool when the array is built, and pairs it with the name
  // that the failure message reports.
  const struct {
    const char* name;
    bool set;
  } entries[] = {
      // The table tools.
      {"ModifyTableStructure", bool(e.ModifyTableStructure)},
      {"ShowCreateIndexDialog", bool(e.ShowCreateIndexDialog)},
      {"ShowUpdateWithForDialog", bool(e.ShowUpdateWithForDialog)},
      {"ShowDeleteWithForDialog", bool(e.ShowDeleteWithForDialog)},
      {"ShowCalculateDialog", bool(e.ShowCalculateDialog)},
      {"ShowHighSpeedSearch", bool(e.ShowHighSpeedSearch)},
      {"ShowExpressionEvaluator", bool(e.ShowExpressionEvaluator)},
      {"ShowQueryFilterDialog", bool(e.ShowQueryFilterDialog)},
      // The data exchange.
      {"ShowImportDialog", bool(e.ShowImportDialog)},
      {"ShowExportDialog", bool(e.ShowExportDialog)},
      {"ShowGridExportForm", bool(e.ShowGridExportForm)},
      {"ShowExportWithForForm", bool(e.ShowExportWithForForm)},
      {"QuickExportGrid", bool(e.QuickExportGrid)},
      {"ShowSourceCodeGenerator", bool(e.ShowSourceCodeGenerator)},
      // The expression builder and the SQL window.
      {"RunExpressionBuilder", bool(e.RunExpressionBuilder)},
      {"RunFormulaBuilder", bool(e.RunFormulaBuilder)},
      {"ShowSQLQueryAnalyzer", bool(e.ShowSQLQueryAnalyzer)},
  };
  for (const auto& entry : entries) EXPECT_TRUE(entry.set) << entry.name;
}

TEST_F(PiecesTest, TheSqlWindowIsOfferedWhileATableIsOpen) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain main;
  InstallPieces(main);
  // Looked up before the table opens, so a missing action stops the test before anything else is
  // checked.
  QAction* action = main.Action("ToolButtonSQLConnect");
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(main.Core().OpenTable(table, false));
  // Everything is refreshed so that the action's enabled state is recomputed for the open table
  // before it is read.
  main.Refresh(kPartAll);
  // The message prints TableOpen, so a failure shows whether the table or the command state is at
  // fault.
  EXPECT_TRUE(main.Core().Enabled("ToolButtonSQLConnect")) << main.Core().TableOpen();
  EXPECT_TRUE(action->isEnabled());
  main.Core().CloseTable();
}

// ---- Password and table-type prompts ---------------------------------------------

class OpenPromptsTest : public AppTest {
 protected:
  // A missing child is recorded as a non-fatal failure and nullptr is returned, so the test goes
  // on and reports the object name.
  template <typename T>
  T* Find(QWidget* form, const char* name) {
    T* w = form->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // With TABULIX_SCREENSHOT_DIR set, the dialog drawn into a PNG there.
  void Picture(QWidget* widget, const std::string& name) {
    // Without the variable this returns at once, so ordinary runs write no files.
    const char* dir = std::getenv("TABULIX_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    fs::create_directories(dir);
    // The widget is shown, exposed, given 30 ms and the pending events, then grabbed and hidden
    // again, so the caller gets it back hidden as before.
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    QTest::qWait(30);
    QApplication::processEvents();
    ASSERT_TRUE(widget->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png")));
    widget->hide();
  }
};

// A case-insensitive request gives the "NOT CASE sensitive" note, a shown note and upper-cased
// typing; the same request made case-sensitive with an empty note builds a form without MemoNote.
TEST_F(OpenPromptsTest, PasswordPrompt) {
  app::TPasswordRequest request;
  request.Caption = "Access SAMPLE.DBF";
  request.Prompt = "Enter access code:";
  request.OkCaption = "&Login";
  request.CaseSensitive = false;
  request.Note = "The table is encrypted.";
  // The form is built with no parent, so the unique_ptr owns and deletes it.
  std::unique_ptr<QDialog> form(app::BuildPasswordForm(nullptr, request));
  EXPECT_EQ(form->windowTitle(), "Access SAMPLE.DBF");
  EXPECT_EQ(Find<QLabel>(form.get(), "lblCaseSensitive")->text(), "NOTE: Password is NOT CASE sensitive");
  EXPECT_EQ(Find<QPlainTextEdit>(form.get(), "MemoNote")->toPlainText(), "The table is encrypted.");
  EXPECT_EQ(Find<QPushButton>(form.get(), "BtnOK")->text(), "&Login");
  auto* edit = Find<QLineEdit>(form.get(), "EditPassWord");
  QTest::keyClicks(edit, "secret");
  // "secret" was typed in lower case, and the field holds it upper-cased.
  EXPECT_EQ(edit->text(), "SECRET");  // upper-case entry
  Picture(form.get(), "tool-password-prompt");
  // The request is reused, so only these two fields differ from the first form.
  request.CaseSensitive = true;
  request.Note.clear();
  std::unique_ptr<QDialog> plain(app::BuildPasswordForm(nullptr, request));
  EXPECT_EQ(Find<QLabel>(plain.get(), "lblCaseSensitive")->text(), "NOTE: Password is CASE sensitive");
  EXPECT_EQ(plain->findChild<QPlainTextEdit*>("MemoNote"), nullptr);
}

// For each stored default, DefaultTableTypeWithoutPrompt gives 0 and the preselected type (a
// stored 7 comes out as 2), and the built form checks that same id.
TEST_F(OpenPromptsTest, TableTypePromptPreselectsTheDefault) {
  struct Case {
    int stored;
    int preselected;
  } cases[] = {{3, 3}, {7, 2}, {1, 1}};
  for (const Case& c : cases) {
    // Each case writes its stored default before reading it back.
    settings::TRegIniFile reg;
    settings::WriteSetting(reg, settings::kDefaultTableType, c.stored);
    int32_t preselect = 0;
    // A result of 0 means the prompt must be shown; the preselected type comes back through the
    // out parameter.
    EXPECT_EQ(app::DefaultTableTypeWithoutPrompt(preselect), 0);  // the prompt is on by default
    EXPECT_EQ(preselect, c.preselected);
    std::unique_ptr<QDialog> form(app::BuildTableTypeForm(nullptr, "ODD.DBF", preselect));
    auto* group = form->findChild<QButtonGroup*>("RgpTableTypeButtons");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->checkedId(), c.preselected);
    EXPECT_EQ(Find<QLabel>(form.get(), "lblTableName")->text(), "ODD.DBF");
    // Only the stored-3 case is pictured, so the three cases give one picture.
    if (c.stored == 3) Picture(form.get(), "tool-table-type-prompt");
  }
  // With the prompt switched off the preselected type comes at once.
  settings::TRegIniFile reg;
  settings::WriteSetting(reg, settings::kDefaultTableType, 3);
  // With the prompt switched off, both the settings reader and TQtOpenPrompts::AskTableType return
  // the stored type, 3, directly.
  settings::WriteSetting(reg, settings::kDefaultTableTypeAlwaysShowPrompt, false);
  int32_t preselect = 0;
  EXPECT_EQ(app::DefaultTableTypeWithoutPrompt(preselect), 3);
  app::TQtOpenPrompts prompts;
  EXPECT_EQ(prompts.AskTableType("ODD.DBF"), 3);
}

}  // namespace
}  // namespace app::testing
