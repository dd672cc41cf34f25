// The environment settings dialog (values kept across a restart, live
// changes put back by Cancel, a bad margin refused), the copy dialogs and
// "Select Fields".
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <QPushButton>

#include "app_fixture.h"
#include "help/ui/help_window.h"
#include "shell/app/copy_dialogs.h"
#include "shell/app/env_settings_dialog.h"
#include "shell/app/field_view_dialogs.h"
#include "widgets/db_grid.h"

namespace app::testing {
namespace {

using EnvironmentDialogTest = AppTest;

TEST_F(EnvironmentDialogTest, SavedValuesPersistAcrossARestart) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  {
    // The form lives only inside this block, so it is destroyed before the stored values and the
    // live engine and grid state are read below.
    TFrmEnvironmentSettings form(w);
    form.findChild<QSpinBox*>("SpinEditBlobHexViewerMaxLinesPerpage")->setValue(300);
    form.findChild<QCheckBox*>("CbxGridShowRowLines")->setChecked(false);
    form.findChild<QComboBox*>("CbxDateFormat")->setCurrentIndex(4);
    form.findChild<QComboBox*>("CbxDefaultTableType")->setCurrentIndex(2);
    form.findChild<QLineEdit*>("EdtRptMarginBottom")->setText("0.5");
    form.findChild<QCheckBox*>("CbxAutoLoadLastTableUsed")->setChecked(false);
    // The lock scheme starts at index 0 before it is changed, so reading 3 after the restart shows
    // a stored value rather than the default.
    EXPECT_EQ(form.findChild<QComboBox*>("CbxLockScheme")->currentIndex(), 0);  // by table type
    form.findChild<QComboBox*>("CbxLockScheme")->setCurrentIndex(3);
    // SaveSettings reports success as a bool; the test stops here if saving failed, since every
    // check below reads what was stored.
    ASSERT_TRUE(form.SaveSettings());
  }
  EXPECT_EQ(settings::ReadSetting(Reg(), settings::kLockScheme), 3);
  EXPECT_EQ(Core().ZorvanEnv1().LockScheme(), 3);
  EXPECT_EQ(settings::ReadSetting(Reg(), settings::kHexViewerMaxLinesPerPage), 300);
  EXPECT_FALSE(settings::ReadSetting(Reg(), settings::kGridShowRowLines));
  EXPECT_EQ(settings::ReadSetting(Reg(), settings::kDateFormat), 4);
  // The date combo's index 4 must reach the engine as dfGerman at once, not only the stored
  // integer.
  EXPECT_EQ(Core().ZorvanEnv1().DateFormat(), tableaccess::dfGerman);
  EXPECT_FALSE(w.DataGrid()->Options() & widgets::dgRowLines);
  // Finds the grid column whose field name is BORN and returns the first row's cell text there, or
  // an empty QString when no such column exists; for names {"ID","NAME","BORN"} it reads column 2.
  const auto born_text = [](TFrmMain& window) {
    const std::vector<std::string> names = window.DataGrid()->ColumnFieldNames();
    const auto born = std::find(names.begin(), names.end(), "BORN");
    return born == names.end() ? QString() : window.DataGrid()->CellText(0, static_cast<int>(born - names.begin()));
  };
  w.Core().DBFTable().First();
  const QString german = born_text(w);
  // A German-style date shows dots and no slashes, which tells it apart from the US picture.
  EXPECT_TRUE(german.contains('.') && !german.contains('/')) << german.toStdString();
  Close();

  // After a restart (the program starts with its own date picture) the
  // dialog shows what was saved, and the grid looks so from the start.
  app::SetUSFormatSettings();
  // US format settings are applied just before this start, so a German date on the restarted grid
  // can only come from the stored setting.
  TFrmMain& again = Start({table});
  EXPECT_FALSE(again.DataGrid()->Options() & widgets::dgRowLines);
  EXPECT_EQ(Core().ZorvanEnv1().DateFormat(), tableaccess::dfGerman);
  again.Core().DBFTable().First();
  EXPECT_EQ(born_text(again), german);
  TFrmEnvironmentSettings form(again);
  EXPECT_EQ(form.findChild<QSpinBox*>("SpinEditBlobHexViewerMaxLinesPerpage")->value(), 300);
  EXPECT_FALSE(form.findChild<QCheckBox*>("CbxGridShowRowLines")->isChecked());
  EXPECT_EQ(form.findChild<QComboBox*>("CbxDateFormat")->currentIndex(), 4);
  EXPECT_EQ(form.findChild<QComboBox*>("CbxDefaultTableType")->currentIndex(), 2);
  EXPECT_EQ(form.findChild<QLineEdit*>("EdtRptMarginBottom")->text(), "0.5");
  EXPECT_FALSE(form.findChild<QCheckBox*>("CbxAutoLoadLastTableUsed")->isChecked());
  // The engine had the lock scheme before the table opened.
  EXPECT_EQ(Core().ZorvanEnv1().LockScheme(), 3);
  // The dialog's lock scheme combo reads the stored index back as well.
  EXPECT_EQ(form.findChild<QComboBox*>("CbxLockScheme")->currentIndex(), 3);
}

// The Help button does what F1 does: the manual's page on the dialog, in
// front of it.
TEST_F(EnvironmentDialogTest, HelpButtonOpensTheDialogsPage) {
  TFrmMain& w = Start();
  TFrmEnvironmentSettings form(w);
  // open() shows the dialog modally but returns at once, so the test can go on to press its
  // buttons.
  form.open();  // modal, as when it runs
  auto* help = form.findChild<QPushButton*>("BtnHelp");
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isEnabled());
  help->click();
  // The help window is looked up among the dialog's children, so it must be created with the
  // dialog as its parent.
  auto* window = form.findChild<help::THelpWindow*>();
  ASSERT_NE(window, nullptr) << "the Help button opened no help window in front of the dialog";
  EXPECT_EQ(window->CurrentPage(), "environment-options.md");
  window->close();
  form.reject();
}

TEST_F(EnvironmentDialogTest, CancelPutsBackWhatChangedLive) {
  TFrmMain& w = Start({CopyFixture("CUSTCDX")});
  // Row lines are on by default; the test needs that to see them switched off and back.
  ASSERT_TRUE(w.DataGrid()->Options() & widgets::dgRowLines);
  TFrmEnvironmentSettings form(w);
  // Toggling the box alone changes the main window's grid; nothing is saved at this point.
  form.findChild<QCheckBox*>("CbxGridShowRowLines")->setChecked(false);
  form.findChild<QCheckBox*>("CbxGridShowMemoInGrid")->setChecked(true);
  // Live on the main window...
  EXPECT_FALSE(w.DataGrid()->Options() & widgets::dgRowLines);
  EXPECT_TRUE(w.DataGrid()->ShowMemoInGrid());
  // ...and back after Cancel, with nothing stored.
  form.reject();
  EXPECT_TRUE(w.DataGrid()->Options() & widgets::dgRowLines);
  EXPECT_FALSE(w.DataGrid()->ShowMemoInGrid());
  // Cancel must leave no stored value, not even the default one.
  EXPECT_FALSE(Reg().ValueExists(settings::kProductSection, "GridShowRowLines"));
}

TEST_F(EnvironmentDialogTest, AMarginThatIsNotANumberIsRefusedAndNothingIsSaved) {
  TFrmMain& w = Start();
  TFrmEnvironmentSettings form(w);
  form.findChild<QLineEdit*>("EdtRptMarginLeft")->setText("abc");
  // A valid change is made next to the bad margin to show that one refused field blocks the whole
  // save.
  form.findChild<QSpinBox*>("SpinEditBlobHexViewerMaxLinesPerpage")->setValue(500);
  EXPECT_FALSE(form.SaveSettings());
  ASSERT_FALSE(prompts_.Texts().empty());
  // The refusal message quotes the field and the value that was rejected.
  EXPECT_NE(prompts_.Texts().back().find("left margin \"abc\""), std::string::npos);
  EXPECT_FALSE(Reg().ValueExists(settings::kProductSection, "RptMarginLeft"));
  EXPECT_FALSE(Reg().ValueExists(settings::kProductSection, "HexViewerMaxLinesPerPage"));
  // Spaces around the number are accepted and trimmed before storing, as the stored "0.75" shows.
  form.findChild<QLineEdit*>("EdtRptMarginLeft")->setText(" 0.75 ");
  EXPECT_TRUE(form.SaveSettings());
  EXPECT_EQ(settings::ReadSetting(Reg(), settings::kRptMarginLeft), "0.75");
}

using CopyDialogTest = AppTest;

TEST_F(CopyDialogTest, CopyFileMakesATableThatOpensWithEveryRecord) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  TFormCopyFile form(w, "NORMAL");
  // In NORMAL mode the target defaults to NewFile.dbf in the table's folder.
  EXPECT_EQ(form.TargetEdit()->text().toStdString(), dir_ + "NewFile.dbf");
  EXPECT_EQ(form.StatusText(), "Ready");
  // The path is padded with spaces; CopyNow writes back the trimmed path, as the next check
  // expects.
  form.TargetEdit()->setText(QString::fromStdString("  " + dir_ + "COPY.DBF  "));
  form.OpenAfterCopy()->setChecked(true);
  ASSERT_TRUE(form.CopyNow());
  EXPECT_EQ(form.TargetEdit()->text().toStdString(), dir_ + "COPY.DBF");
  EXPECT_TRUE(form.StatusText().startsWith("SUCCESS, the file has been copied to "));
  // The copy is open in the window now, with the records of the table.
  ASSERT_TRUE(Core().TableOpen());
  EXPECT_EQ(Core().TablePath(), dir_ + "COPY.DBF");
  EXPECT_EQ(Table().RecCount(), 300);
  Table().SetRecNo(5);
  // Record 5's NOTES text is 1464 characters, which checks that memo contents came through the
  // copy.
  EXPECT_EQ(Table().FieldByName("NOTES")->AsString().size(), 1464u);
}

TEST_F(CopyDialogTest, ACopyOntoTheOpenTableIsRefusedBeforeAnythingIsWritten) {
  const std::string table = CopyFixture("CUSTCDX");
  // The table's bytes are taken before the window opens it, so any write by a refused copy would
  // show at the end.
  const std::string before = ReadBytes(table);
  TFrmMain& w = Start({table});
  for (const char* mode : {"NORMAL", "TEXT"}) {
    TFormCopyFile form(w, mode);
    form.TargetEdit()->setText(QString::fromStdString(table));
    EXPECT_FALSE(form.CopyNow()) << mode;
    EXPECT_EQ(form.StatusText(), "Ready");
  }
  TFormCopyStructure structure(w);
  // The same file under another spelling of its path.
  structure.TargetEdit()->setText(QString::fromStdString(dir_ + "./CUSTCDX.dbf"));
  EXPECT_FALSE(structure.CopyNow());
  EXPECT_TRUE(Core().TableOpen());
  EXPECT_EQ(ReadBytes(table), before);
  // One prompt per refusal: two copy-file modes plus the structure copy.
  EXPECT_EQ(prompts_.Texts().size(), 3u);
}

TEST_F(CopyDialogTest, AFailedCopyOpensNothing) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  TFormCopyFile form(w, "NORMAL");
  // A target inside a folder that does not exist makes the copy fail.
  form.TargetEdit()->setText(QString::fromStdString(dir_ + "no such folder/COPY.DBF"));
  form.OpenAfterCopy()->setChecked(true);
  EXPECT_FALSE(form.CopyNow());
  EXPECT_TRUE(form.StatusText().startsWith("FAILED, the file has NOT been copied to "));
  ASSERT_TRUE(Core().TableOpen());
  // The window keeps the original table even though open-after-copy was checked.
  EXPECT_EQ(Core().TablePath(), table);
}

TEST_F(CopyDialogTest, ExistingTargetsAreOverwrittenOnlyWhenConfirmed) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  { std::ofstream(dir_ + "OLD.DBF") << "old"; }
  TFormCopyStructure form(w);
  form.TargetEdit()->setText(QString::fromStdString(dir_ + "OLD.DBF"));
  // The overwrite question gets No, so the copy must stop and leave the file as it was.
  prompts_.Answer(shell::mrNo);
  EXPECT_FALSE(form.CopyNow());
  EXPECT_EQ(ReadBytes(dir_ + "OLD.DBF"), "old");
  EXPECT_EQ(form.StatusText(), "Ready");
  prompts_.Answer(shell::mrYes);
  form.Extended()->setChecked(false);
  ASSERT_TRUE(form.CopyNow());
  // An empty table with the fields of the open one.
  EXPECT_EQ(StoredRecordCount(dir_ + "OLD.DBF"), 0u);
  TZorvanTable copy;
  copy.SetTableName(dir_ + "OLD.DBF");
  copy.SetTableType(tableaccess::ttTQFOX);
  copy.Open();
  // FieldName counts from 1 here: the eighth of eight fields is NOTES.
  EXPECT_EQ(copy.FieldCountEngine(), 8);
  EXPECT_EQ(copy.FieldName(8), "NOTES");
  copy.Close();
  // An empty target is refused.
  form.TargetEdit()->setText("   ");
  EXPECT_FALSE(form.CopyNow());
  EXPECT_EQ(prompts_.Texts().back(), "Target File is empty...");
}

TEST_F(CopyDialogTest, TextCopyWritesEveryRecordAsALine) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  TFormCopyFile form(w, "TEXT");
  // TEXT mode defaults to NewFile.txt with open-after-copy and overwrite both checked.
  EXPECT_EQ(form.TargetEdit()->text().toStdString(), dir_ + "NewFile.txt");
  EXPECT_TRUE(form.OpenAfterCopy()->isChecked());
  EXPECT_TRUE(form.Overwrite()->isChecked());
  // Open-after-copy is turned off so the text file is only written and then read back here.
  form.OpenAfterCopy()->setChecked(false);
  ASSERT_TRUE(form.CopyNow());
  std::ifstream in(dir_ + "NewFile.txt");
  int lines = 0;
  std::string first;
  // Counts the lines of the written file and keeps the first for the content check.
  for (std::string line; std::getline(in, line); ++lines) {
    if (lines == 0) first = line;
  }
  EXPECT_GE(lines, 267);
  EXPECT_NE(first.find("hugo O'Neil"), std::string::npos) << first;
}

using SelectFieldsTest = AppTest;

TEST_F(SelectFieldsTest, MovedItemsArriveInReverseOrderAndOkHidesFields) {
  TFrmMain& w = Start({CopyFixture("CUSTCDX")});
  // The dialog starts with every field in DstList and SrcList empty, so Include is disabled and
  // Exclude enabled.
  TFrmViewFields form(Table(), &w);
  EXPECT_EQ(form.SrcList()->count(), 0);
  EXPECT_FALSE(form.findChild<QPushButton*>("IncludeBtn")->isEnabled());
  EXPECT_TRUE(form.findChild<QPushButton*>("ExcludeBtn")->isEnabled());
  form.DstList()->item(1)->setSelected(true);  // NAME
  form.DstList()->item(3)->setSelected(true);  // AGE
  form.Exclude();
  // NAME and AGE are moved in list order, yet SrcList shows AGE before NAME, since each moved item
  // lands ahead of the ones moved before it.
  ASSERT_EQ(form.SrcList()->count(), 2);
  EXPECT_EQ(form.SrcList()->item(0)->text(), "AGE");
  EXPECT_EQ(form.SrcList()->item(1)->text(), "NAME");
  // ApplyTo hides the fields now in SrcList; CITY stays in DstList and remains visible.
  form.ApplyTo(Table());
  EXPECT_FALSE(Table().FieldByName("NAME")->Visible());
  EXPECT_FALSE(Table().FieldByName("AGE")->Visible());
  EXPECT_TRUE(Table().FieldByName("CITY")->Visible());
}

}  // namespace
}  // namespace app::testing
