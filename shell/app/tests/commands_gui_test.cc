// The commands of the main window that change a table, each checked by
// reading the table again: deleted flags, pack, zap, encryption, locks, OEM
// conversion, index files; and the grid's title clicks and the incremental
// search.
#include <functional>
#include <map>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>

#include <QAccessible>

#include "app_fixture.h"
#include "rtl/codepage.h"
#include "shell/app/field_view_dialogs.h"
#include "shell/file_history.h"
#include "tableaccess/engine_session.h"
#include "widgets/db_grid.h"
#include "widgets/record_view.h"

namespace app::testing {
namespace {

using CommandsTest = AppTest;

// A FoxPro table of `rows` records with a text field holding OEM bytes.
std::string MakeOemTable(const std::string& dir, int rows) {
  TZorvanTable t;
  t.SetDatabaseName(dir);
  t.SetTableType(tableaccess::ttTQFOX);
  EXPECT_TRUE(t.CreateNew("OEM.DBF", 2, 2));
  t.CreateField("NAME", "C", 12, 0);
  t.CreateField("QTY", "N", 4, 0);
  EXPECT_TRUE(t.CreateExec());
  t.SetTableName("OEM.DBF");
  t.SetExclusive(true);
  t.Open();
  for (int i = 1; i <= rows; ++i) {
    t.Append();
    // "Müller ä" in code page 437: 0x81 is u-umlaut, 0x84 a-umlaut.
    t.FieldByName("NAME")->SetAsString(std::string("M\x81ller \x84") + std::to_string(i));
    t.FieldByName("QTY")->SetAsInteger(i);
    t.Post();
    if (i % 3 == 0) t.DeleteCurrent();
  }
  t.Close();
  return dir + "OEM.DBF";
}

TEST_F(CommandsTest, DeletedFlagsFlipAndShiftOnlyRecalls) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  // Record 1 is live: Delete (Ctrl) marks it.
  Table().SetRecNo(1);
  prompts_.Answer(shell::mrYes);
  w.DataPageWidget().FlipDeletedFlags(false);
  EXPECT_NE(prompts_.Asked().back().text.find("DELETE this record?"), std::string::npos);
  EXPECT_EQ(RawRecord(table, 1)[0], '*');
  // Again: it is recalled.
  prompts_.Answer(shell::mrYes);
  w.DataPageWidget().FlipDeletedFlags(false);
  EXPECT_NE(prompts_.Asked().back().text.find("UNDELETE this record?"), std::string::npos);
  EXPECT_EQ(RawRecord(table, 1)[0], ' ');
  // No: nothing changes.
  prompts_.Answer(shell::mrNo);
  w.DataPageWidget().FlipDeletedFlags(false);
  EXPECT_EQ(RawRecord(table, 1)[0], ' ');
  // Three selected records, one of them deleted (9), with Shift: only that
  // one is recalled.
  widgets::TwwDBGrid* grid = w.DataGrid();
  for (int recno : {8, 9, 10}) {
    Table().SetRecNo(recno);
    grid->SelectRecord();
  }
  ASSERT_EQ(grid->SelectedCount(), 3);
  prompts_.Answer(shell::mrYes);
  w.DataPageWidget().FlipDeletedFlags(true);
  EXPECT_NE(prompts_.Asked().back().text.find("( 3 ) records have been selected."), std::string::npos);
  EXPECT_EQ(RawRecord(table, 8)[0], ' ');
  EXPECT_EQ(RawRecord(table, 9)[0], ' ');
  EXPECT_EQ(RawRecord(table, 10)[0], ' ');
  EXPECT_EQ(grid->SelectedCount(), 0);
  EXPECT_EQ(Table().RecNo(), 8);
}

TEST_F(CommandsTest, PackRemovesDeletedRecordsAndTheTableIsSharedAgain) {
  const std::string table = CopyFixture("CUSTCDX");
  Start({table});
  ASSERT_FALSE(Core().ExclusiveDown());
  prompts_.Answer(shell::mrYes);
  Click("ToolButtonPack");
  EXPECT_EQ(StoredRecordCount(table), 300u - 33u);
  EXPECT_TRUE(Core().TableOpen());
  EXPECT_FALSE(Core().ExclusiveDown());
  EXPECT_FALSE(Table().Exclusive());
  Close();
  // Read again: no record is marked deleted and the first one is intact.
  Start({table});
  EXPECT_EQ(Table().RecCount(), 267);
  for (int recno = 1; recno <= 267; recno += 7) EXPECT_EQ(RawRecord(table, recno)[0], ' ');
  Table().SetRecNo(1);
  EXPECT_EQ(Table().FieldByName("NAME")->AsString(), "hugo O'Neil");
}

TEST_F(CommandsTest, ZapEmptiesTheTableOnlyWhenConfirmed) {
  const std::string table = CopyFixture("CUSTCDX");
  Start({table});
  prompts_.Answer(shell::mrNo);
  Click("ToolButtonZAP");
  EXPECT_EQ(StoredRecordCount(table), 300u);
  prompts_.Answer(shell::mrYes);
  Click("ToolButtonZAP");
  EXPECT_EQ(StoredRecordCount(table), 0u);
  EXPECT_TRUE(Core().TableOpen());
  EXPECT_EQ(Core().StatusText(0), "Rec #: 0 / 0");
}

TEST_F(CommandsTest, EncryptedTableOpensOnlyWithItsPassword) {
  const std::string table = CopyFixture("CUSTCDX");
  const std::string plain_record = RawRecord(table, 1);
  Start({table});
  open_prompts_.AnswerPassword("s3cret");
  Click("ToolButtonCrypt");
  EXPECT_TRUE(Core().EncryptedDown());
  EXPECT_NE(RawRecord(table, 1), plain_record);
  EXPECT_NE(Core().ModeText().find("Encrypted"), std::string::npos);
  Close();
  // Without the password the table stays closed.
  open_prompts_.AnswerPasswordCancel();
  Start({table});
  EXPECT_FALSE(Core().TableOpen());
  Close();
  // With it the records read as they were.
  open_prompts_.AnswerPassword("s3cret");
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  EXPECT_EQ(open_prompts_.PasswordRequests().back().Caption, "Access CUSTCDX.dbf");
  Table().SetRecNo(1);
  EXPECT_EQ(Table().FieldByName("NAME")->AsString(), "hugo O'Neil");
  // Reopening (the Exclusive toggle) uses the kept password.
  const std::size_t asked = open_prompts_.PasswordRequests().size();
  Core().SetExclusive(true);
  ASSERT_TRUE(Core().TableOpen());
  EXPECT_EQ(open_prompts_.PasswordRequests().size(), asked);
  Core().SetExclusive(false);
  // Decrypted, it is the table it was.
  open_prompts_.AnswerPassword("s3cret");
  Click("ToolButtonCrypt");
  EXPECT_FALSE(Core().EncryptedDown());
  Table().SetRecNo(5);
  EXPECT_EQ(Table().FieldByName("NOTES")->AsString().size(), 1464u);
  Close();
  // The fields before the memo reference are as they were (the memo may
  // have moved in its file).
  EXPECT_EQ(RawRecord(table, 1).substr(0, 69), plain_record.substr(0, 69));
}

// The files of a Clipper table as they are on disk: the table, its memo
// file and its index files.
std::map<std::string, std::string> TableFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string name = entry.path().filename().string();
    if ((ext == ".DBF" && name != "System.dbf") || ext == ".DBT" || ext == ".NTX") files[name] = ReadBytes(name.empty() ? "" : entry.path().string());
  }
  return files;
}

// The key of an earlier open does not outlive it: after a right password, a
// close and a wrong password, nothing of the table is shown or readable.
TEST_F(CommandsTest, AWrongPasswordAfterARightOneOpensNothing) {
  const std::string table = CopyFixture("CUSTNTX");
  Start({table});
  open_prompts_.AnswerPassword("s3cret");
  Click("ToolButtonCrypt");
  ASSERT_TRUE(Core().EncryptedDown());
  Core().CloseTable();
  open_prompts_.AnswerPassword("s3cret");
  ASSERT_TRUE(Core().OpenTable(table, false));
  Table().SetRecNo(1);
  EXPECT_EQ(Table().FieldByName("NAME")->AsString(), "Kai Zimmer");
  Core().CloseTable();
  EXPECT_TRUE(Core().LastTablePassword().empty());
  EXPECT_TRUE(Table().Password().empty());

  prompts_.Clear();
  open_prompts_.AnswerPassword("wrong");
  EXPECT_FALSE(Core().OpenTable(table, false));
  EXPECT_FALSE(Core().TableOpen());
  EXPECT_FALSE(Table().Active());
  EXPECT_TRUE(Table().Password().empty());
  EXPECT_TRUE(Core().LastTablePassword().empty());
  // One message: the wrong password.
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].code, "400");
  EXPECT_NE(prompts_.Asked()[0].text.find("Wrong password"), std::string::npos);
  EXPECT_EQ(Window().DataGrid()->DataSource()->DataSet()->Active(), false);

  // The same component opened without any password reads no plain record.
  Table().SetTableName(table);
  Table().Open();
  Table().SetRecNo(1);
  EXPECT_EQ(Table().FieldByName("NAME")->AsString().find("Kai"), std::string::npos);
  Table().Close();

  // The right password still opens it.
  open_prompts_.AnswerPassword("s3cret");
  ASSERT_TRUE(Core().OpenTable(table, false));
  Table().SetRecNo(1);
  EXPECT_EQ(Table().FieldByName("NAME")->AsString(), "Kai Zimmer");
}

// Decrypting with a wrong password changes nothing on disk and says so once;
// the table stays readable with the password it was opened with.  Encrypting
// again after a decrypt takes the new password, and what is reported is what
// the files are.
TEST_F(CommandsTest, AWrongPasswordDecryptsNothingAndEveryReportMatchesTheDisk) {
  const std::string table = CopyFixture("CUSTNTX");
  Start({table});
  // Encrypts the open table through the toolbar button.
  auto encrypt_with = [this](const std::string& password) {
    open_prompts_.AnswerPassword(password);
    Click("ToolButtonCrypt");
    ASSERT_TRUE(Core().EncryptedDown());
  };
  encrypt_with("s3cret");
  const std::map<std::string, std::string> encrypted = TableFiles(dir_);
  const std::string file = fs::path(table).filename().string();

  prompts_.Clear();
  open_prompts_.AnswerPassword("wrong");
  Click("ToolButtonCrypt");
  EXPECT_TRUE(Core().EncryptedDown());
  EXPECT_TRUE(Core().TableOpen());
  EXPECT_EQ(TableFiles(dir_), encrypted);
  std::vector<std::string> texts = prompts_.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "FAILED while attempting to decrypt " + file + "\nWrong password");
  Table().SetRecNo(1);
  EXPECT_EQ(Table().FieldByName("NAME")->AsString(), "Kai Zimmer");
  Close();
  EXPECT_EQ(TableFiles(dir_), encrypted);

  // The right one decrypts, and says so.
  open_prompts_.AnswerPassword("s3cret");
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  prompts_.Clear();
  open_prompts_.AnswerPassword("s3cret");
  Click("ToolButtonCrypt");
  EXPECT_FALSE(Core().EncryptedDown());
  texts = prompts_.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], file + " decrypted successfully.");
  EXPECT_NE(RawRecord(table, 1).find("Kai Zimmer"), std::string::npos);

  // Encrypted again with another password: only that one opens it.
  prompts_.Clear();
  encrypt_with("other");
  texts = prompts_.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], file + " encrypted successfully.");
  EXPECT_EQ(RawRecord(table, 1).find("Kai Zimmer"), std::string::npos);
  Close();
  open_prompts_.AnswerPassword("s3cret");
  Start({table});
  EXPECT_FALSE(Core().TableOpen());
  Close();
  open_prompts_.AnswerPassword("other");
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  Table().SetRecNo(1);
  EXPECT_EQ(Table().FieldByName("NAME")->AsString(), "Kai Zimmer");
}

TEST_F(CommandsTest, LocksAreTakenReleasedAndClearedOneOrMany) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  Table().SetRecNo(3);
  Core().Records().LockRecord(true);
  EXPECT_TRUE(Core().Records().CurrentRecordLocked());
  EXPECT_EQ(Core().Records().LockCount(), 1);
  // One lock is cleared too.
  Click("ClearAllLocks1");
  EXPECT_EQ(Core().Records().LockCount(), 0);
  Table().SetRecNo(3);
  Core().Records().LockRecord(true);
  Table().SetRecNo(5);
  Core().Records().LockRecord(true);
  EXPECT_EQ(Core().Records().LockCount(), 2);
  Core().Records().LockRecord(false);
  EXPECT_EQ(Core().Records().LockCount(), 1);
  // The record view leaves the locks the user took.
  Table().SetRecNo(3);
  OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  w.DataPageWidget().ShowRecordView();
  EXPECT_EQ(Core().Records().LockCount(), 1);
  EXPECT_TRUE(Core().Records().CurrentRecordLocked());
  Click("ClearAllLocks1");
  EXPECT_EQ(Core().Records().LockCount(), 0);
}

TEST_F(CommandsTest, OemConversionConvertsEveryRecordAfterABackup) {
  const std::string table = MakeOemTable(dir_, 9);
  open_prompts_.AnswerTableType(2);
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  Core().Orders().SelectIndexLine(0);
  prompts_.Answer(shell::mrYes);
  Click("MenuItemCONVERTTablefromOEMtoANSI");
  EXPECT_FALSE(Table().Exclusive());
  for (int recno = 1; recno <= 9; ++recno) {
    const std::string raw = RawRecord(table, recno);
    EXPECT_EQ(raw.substr(1, 8), "M\xFCller \xE4") << "record " << recno;
    EXPECT_EQ(raw[0], recno % 3 == 0 ? '*' : ' ');
  }
  // The table as it was is kept beside it.
  const std::string backup = dir_ + "OEM_OEMBAK.DBF";
  ASSERT_TRUE(fs::exists(backup));
  EXPECT_EQ(RawRecord(backup, 3).substr(1, 8), "M\x81ller \x84");
  EXPECT_NE(prompts_.Texts().back().find("OEM_OEMBAK.DBF"), std::string::npos);
}

// Another program holds `table` open, exclusively or shared, while `body`
// runs: an open in an engine session of its own, whose file locks keep this
// window's opens out as another process's do.  The engine tries the open
// locks once, so nothing here waits on the holder.
void WhileAnotherProgramHolds(const std::string& table, bool exclusive, const std::function<void()>& body) {
  tableaccess::TEngineSession session;
  TZorvanTable other;
  other.SetEngineSession(&session);
  other.SetTableName(table);
  other.SetExclusive(exclusive);
  other.Open();
  ASSERT_TRUE(other.Active());
  body();
  other.Close();
}

TEST_F(CommandsTest, OpeningExclusivelyATableInUseOpensNothingAndSaysNothing) {
  const std::string table = CopyFixture("CUSTCDX");
  Start({table});
  Core().CloseTable();
  for (const bool held_exclusively : {false, true}) {
    SCOPED_TRACE(held_exclusively ? "held exclusively" : "held shared");
    WhileAnotherProgramHolds(table, held_exclusively, [&] {
      prompts_.Clear();
      Core().SetExclusive(true);
      Core().OpenTable(table, false);
      EXPECT_EQ(prompts_.Texts(), std::vector<std::string>());
      EXPECT_FALSE(Core().ExclusiveDown());
      EXPECT_FALSE(Core().TableOpen());
    });
  }
}

TEST_F(CommandsTest, SetExclusiveOnATableInUseReleasesItAndClosesTheTableWithoutAMessage) {
  const std::string table = CopyFixture("CUSTCDX");
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  WhileAnotherProgramHolds(table, false, [&] {
    prompts_.Clear();
    Click("Exclusive1");
    EXPECT_EQ(prompts_.Texts(), std::vector<std::string>());
    EXPECT_FALSE(Core().ExclusiveDown());
    EXPECT_FALSE(Window().Action("Exclusive1")->isChecked());
    EXPECT_FALSE(Core().TableOpen());
  });
}

// A command that needs the table alone tells its own failure, once, changes
// nothing on disk and leaves the table open shared.
TEST_F(CommandsTest, ZapAndPackOfATableInUseTellOnlyTheirOwnFailure) {
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {"Zap1", "Error while ZAPPING Table"},
      {"Pack1", " : Error while PACKING Table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string table = CopyFixture("CUSTCDX");
    const std::string before = ReadBytes(table);
    Start({table});
    ASSERT_TRUE(Core().TableOpen());
    WhileAnotherProgramHolds(table, false, [&] {
      prompts_.Clear();
      prompts_.Answer(shell::mrYes);
      Click(c.command);
      const std::vector<std::string> texts = prompts_.Texts();
      ASSERT_EQ(texts.size(), 2u);  // the confirmation and the failure
      EXPECT_EQ(prompts_.Asked()[0].type, shell::mtConfirmation);
      EXPECT_TRUE(texts[1].size() >= std::strlen(c.message) &&
                  texts[1].compare(texts[1].size() - std::strlen(c.message), std::string::npos, c.message) == 0)
          << texts[1];
      EXPECT_FALSE(Core().ExclusiveDown());
      // The table stays in this window, shared, as before the command.
      EXPECT_TRUE(Core().TableOpen());
    });
    EXPECT_EQ(ReadBytes(table), before);
    Close();
  }
}

TEST_F(CommandsTest, TitleClickSelectsTheFieldsOrderAndASecondClickFlipsIt) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  w.SetActivePage(kPageFields);
  w.DataPageWidget().TitleButtonClick("AGE");
  EXPECT_EQ(Table().IndexName(), "AGE");
  EXPECT_EQ(w.ActivePage(), kPageData);
  EXPECT_EQ(Core().Orders().IndexDirection(), TIndexDirection::Ascending);
  Table().First();
  const double first_age = Table().FieldByName("AGE")->AsFloat();
  w.DataPageWidget().TitleButtonClick("AGE");
  EXPECT_EQ(Table().IndexName(), "AGE");
  EXPECT_EQ(Core().Orders().IndexDirection(), TIndexDirection::Descending);
  Table().First();
  EXPECT_GT(Table().FieldByName("AGE")->AsFloat(), first_age);
  // A field without an index: the order stays; with the index dialog there
  // the user is offered one (declined here).
  prompts_.Clear();
  prompts_.Answer(shell::mrNo);
  w.DataPageWidget().TitleButtonClick("ACTIVE");
  EXPECT_EQ(Table().IndexName(), "AGE");
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text, "There is no index on the ACTIVE field, would you like to create one now?");
  // Without the index dialog nothing is asked.
  w.Entries().ShowCreateIndexDialog = nullptr;
  prompts_.Clear();
  w.DataPageWidget().TitleButtonClick("ACTIVE");
  EXPECT_TRUE(prompts_.Asked().empty());
}

TEST_F(CommandsTest, IncrementalSearchSeeksInTheSelectedOrder) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  auto* edit = Find<QLineEdit>("EdtIncSearchKey");
  // Natural order: typing moves nothing.
  Table().SetRecNo(5);
  QTest::keyClicks(edit, "GINA");
  EXPECT_EQ(Table().RecNo(), 5);
  edit->clear();
  // The NAME order (UPPER(NAME)): the first Gina.
  int name_line = 0;
  for (int i = 0; i < static_cast<int>(Core().Orders().IndexLines().size()); ++i) {
    if (Core().Orders().IndexLines()[static_cast<std::size_t>(i)].rfind("NAME : ", 0) == 0) name_line = i;
  }
  ASSERT_GT(name_line, 0);
  Core().Orders().SelectIndexLine(name_line);
  w.SetCaps(true);
  QTest::keyClicks(edit, "gina");
  EXPECT_EQ(edit->text(), "GINA");
  EXPECT_EQ(Table().FieldByName("NAME")->AsString().substr(0, 4), "Gina");
  QTest::keyClicks(edit, " O");
  EXPECT_EQ(Table().FieldByName("NAME")->AsString().substr(0, 6), "Gina O");
  // Down and Up in the edit move through the order.
  const int32_t at = Table().RecNo();
  QTest::keyClick(edit, Qt::Key_Down);
  EXPECT_NE(Table().RecNo(), at);
  QTest::keyClick(edit, Qt::Key_Up);
  EXPECT_EQ(Table().RecNo(), at);
}

TEST_F(CommandsTest, IndexFilesOpenAndCloseByName) {
  const std::string table = CopyFixture("CUSTNTX");
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  Core().IndexesPage().OpenSingleIndexes({dir_ + "CNNAME.ntx", dir_ + "CNAGE.ntx", dir_ + "CNCITYU.ntx"});
  ASSERT_EQ(Table().ExtraIndexes().size(), 3u);
  ASSERT_EQ(Core().Orders().IndexLines().size(), 4u);
  int age_line = 0;
  for (int i = 1; i < 4; ++i) {
    if (Core().Orders().IndexLines()[static_cast<std::size_t>(i)].rfind("CNAGE.ntx", 0) == 0) age_line = i;
    EXPECT_TRUE(Core().IndexesPage().IndexLineIsFile(i));
  }
  ASSERT_GT(age_line, 0);
  Core().IndexesPage().CloseIndexLine(age_line);
  const std::vector<std::string> left = Table().ExtraIndexes();
  ASSERT_EQ(left.size(), 2u);
  for (const std::string& file : left) EXPECT_EQ(file.find("CNAGE"), std::string::npos) << file;
  // The files stay with the table's view state.
  Close();
  Start({table});
  EXPECT_EQ(Table().ExtraIndexes().size(), 2u);
}

// "&Close this index..." on the one order of a Clipper table closes the
// file, however it was opened: the list, the label and the table's
// remembered indexes lose it, also after the table is opened again.
TEST_F(CommandsTest, ClosingTheOnlyIndexFileLeavesNone) {
  struct Case {
    const char* name;
    std::function<void(TMainCore&, const std::string&)> open;
  };
  const Case cases[] = {
      {"opened as a single-order file", [](TMainCore& core, const std::string& file) { core.IndexesPage().OpenSingleIndexes({file}); }},
      {"opened by the index name",
       [](TMainCore& core, const std::string& file) {
         core.DBFTable().SetIndexName(file);
         core.Orders().BuildIndexList();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = CopyFixture("CUSTNTX");
    Start({table});
    ASSERT_TRUE(Core().TableOpen());
    c.open(Core(), dir_ + "CNNAME.ntx");
    ASSERT_EQ(Core().Orders().IndexLines().size(), 2u);
    ASSERT_EQ(Core().Orders().SelectedIndexLine(), 1);
    EXPECT_EQ(Core().Orders().TableTypeText(), "   CLIPPER table with 1 index tag.");
    // Through the popup, as the user does it.
    auto* popup = Find<QMenu>("PopupMenuIndexes");
    ASSERT_NE(popup, nullptr);
    emit popup->aboutToShow();
    prompts_.Answer(shell::mrOk);
    Click("MenuItemCloseThisIndex");
    EXPECT_EQ(Core().Orders().IndexLines().size(), 1u);
    EXPECT_EQ(Core().Orders().TableTypeText(), "   CLIPPER table with 0 index tags.");
    EXPECT_TRUE(Table().ExtraIndexes().empty());
    EXPECT_TRUE(Table().IndexName().empty());
    EXPECT_EQ(Table().IndexDefs().Count(), 0);
    EXPECT_TRUE(shell::ViewArrays().ExtraIndexList.empty());
    // The records are still all there, in natural order.
    Table().First();
    EXPECT_EQ(Table().RecNo(), 1);
    Close();
    Start({table});
    ASSERT_TRUE(Core().TableOpen());
    EXPECT_EQ(Core().Orders().IndexLines().size(), 1u);
    EXPECT_EQ(Core().Orders().TableTypeText(), "   CLIPPER table with 0 index tags.");
    EXPECT_TRUE(Table().ExtraIndexes().empty());
    Close();
  }
}

TEST_F(CommandsTest, FieldsEditorChangesTheLayoutOnlyWithOk) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  Core().DataPage().CaptureColumnLayout();
  const shell::TGridColumnInfoList before = shell::ViewArrays().ColumnInfoList;
  ASSERT_EQ(before.size(), 8u);
  // Cancel after removing a field and retitling another: nothing changes.
  OnNextModal([](QWidget* modal) {
    auto* form = static_cast<TFrmFieldsEditor*>(modal);
    form->FieldList()->item(2)->setSelected(true);
    form->RemoveFields();
    form->Core().SetTitle("NAME", "Customer");
    form->reject();
  });
  ShowFieldsEditor(w);
  EXPECT_EQ(shell::ViewArrays().ColumnInfoList, before);
  EXPECT_EQ(w.DataGrid()->ColumnCount(), 8);
  // OK: CITY is gone from the grid and NAME has its new title.
  OnNextModal([](QWidget* modal) {
    auto* form = static_cast<TFrmFieldsEditor*>(modal);
    form->FieldList()->clearSelection();
    form->FieldList()->item(2)->setSelected(true);
    form->RemoveFields();
    form->Core().SetTitle("NAME", "Customer");
    form->ApplyLayout();
    form->accept();
  });
  ShowFieldsEditor(w);
  EXPECT_EQ(w.DataGrid()->ColumnCount(), 7);
  const int city = shell::FindColumnInfo(shell::ViewArrays().ColumnInfoList, "CITY");
  ASSERT_GE(city, 0);
  EXPECT_EQ(shell::ViewArrays().ColumnInfoList[static_cast<std::size_t>(city)].Visible, 0);
  EXPECT_EQ(Table().FieldByName("NAME")->DisplayLabel(), "Customer");
  // Removing every field is refused.
  OnNextModal([](QWidget* modal) {
    auto* form = static_cast<TFrmFieldsEditor*>(modal);
    form->FieldList()->selectAll();
    form->RemoveFields();
    form->reject();
  });
  ShowFieldsEditor(w);
  EXPECT_EQ(prompts_.Texts().back(), "You must leave at least 1 field in the View.");
  // The layout comes back with the table.
  Close();
  Start({table});
  EXPECT_EQ(Window().DataGrid()->ColumnCount(), 7);
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

using MoreCommandsTest = AppTest;

TEST_F(MoreCommandsTest, HistoryRemembersTablesAndOpensThem) {
  const std::string first = CopyFixture("CUSTCDX");
  const std::string second = CopyFixture("CUSTNTX");
  Start({first});
  Core().CloseTable();
  Core().OpenTable(second, false);
  Close();
  // The last table named heads the history; File0 is written at exit.
  const std::vector<std::string> lines = shell::ReadHistoryLines(Reg());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "File0=" + second);
  TFrmMain& w = Start();
  QAction* item = w.findChild<QAction*>("HistoryItem0");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->text().endsWith(QString::fromStdString(second)));
  Core().CloseTable();
  item->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Core().TablePath(), second);
}

TEST_F(MoreCommandsTest, ViewDeletedHidesAndShowsDeletedRecords) {
  const std::string table = CopyFixture("CUSTCDX");
  Start({table});
  Table().SetRecNo(8);
  Table().Next();
  EXPECT_EQ(Table().RecNo(), 9);  // deleted, shown
  Click("ToolButtonViewDeleted");
  EXPECT_FALSE(Core().ViewDeletedDown());
  Table().SetRecNo(8);
  Table().Next();
  EXPECT_EQ(Table().RecNo(), 10);
  Click("ToolButtonViewDeleted");
  Table().SetRecNo(8);
  Table().Next();
  EXPECT_EQ(Table().RecNo(), 9);
}

TEST_F(MoreCommandsTest, BlobsLoadSaveAndClear) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  w.SetActivePage(kPageMemos);
  Table().SetRecNo(7);  // an empty memo
  const std::string bytes = std::string("binary\0with zero\xff bytes", 24);
  { std::ofstream(dir_ + "in.bin", std::ios::binary) << bytes; }
  Core().MemosPage().LoadBlobFromFile("NOTES", dir_ + "in.bin");
  EXPECT_EQ(Table().RecNo(), 7);
  EXPECT_EQ(Core().MemosPage().Pages()[0].Size, 24);
  ASSERT_TRUE(Core().MemosPage().SaveBlobToFile("NOTES", dir_ + "out.bin"));
  EXPECT_EQ(ReadBytes(dir_ + "out.bin"), bytes);
  Core().MemosPage().ClearBlob("NOTES");
  EXPECT_EQ(Core().MemosPage().Pages()[0].Size, 0);
  // A file that is not there is reported.
  Core().MemosPage().LoadBlobFromFile("NOTES", dir_ + "missing.bin");
  EXPECT_NE(prompts_.Texts().back().find("does not exists"), std::string::npos);
  Close();
  Start({table});
  Table().SetRecNo(7);
  EXPECT_TRUE(Table().FieldByName("NOTES")->AsString().empty());
}

TEST_F(MoreCommandsTest, GoToMovesToTheChosenRecord) {
  Start({CopyFixture("CUSTCDX")});
  OnNextModal([](QWidget* modal) {
    auto* form = static_cast<TFrmGoToRecord*>(modal);
    EXPECT_EQ(form->RecordBox()->maximum(), 300);
    form->RecordBox()->setValue(123);
    form->accept();
  });
  Window().DataPageWidget().GoToRecordCommand();
  EXPECT_EQ(Table().RecNo(), 123);
  EXPECT_EQ(Core().StatusText(0), "Rec #: 123 / 300");
}

TEST_F(MoreCommandsTest, GoToTypingReplacesTheNumberShown) {
  // What the user types replaces the number in the box; a number past the
  // last record goes to the last one.
  struct Case {
    int32_t from;
    const char* typed;
    int32_t expected;
  };
  const Case cases[] = {{4, "5", 5},       {275, "298", 298}, {10, "300", 300},
                        {10, "500", 300}, {10, "400", 300},  {10, "99999999", 300}};
  Start({CopyFixture("CUSTCDX")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Table().SetRecNo(c.from);
    OnNextModal([c](QWidget* modal) {
      auto* form = static_cast<TFrmGoToRecord*>(modal);
      QLineEdit* edit = form->RecordBox()->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->selectedText(), QString::number(c.from));
      QTest::keyClicks(edit, c.typed);
      // What is shown is the box's value, and that is what a screen reader
      // hears (a number past the last one shows as the last one at once).
      EXPECT_EQ(edit->text(), QString::number(c.expected));
      EXPECT_EQ(form->RecordBox()->value(), c.expected);
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(form->RecordBox());
      ASSERT_NE(accessible, nullptr);
      ASSERT_NE(accessible->valueInterface(), nullptr);
      EXPECT_EQ(accessible->valueInterface()->currentValue().toInt(), c.expected);
      QTest::keyClick(edit, Qt::Key_Return);
    });
    Window().DataPageWidget().GoToRecordCommand();
    EXPECT_EQ(Table().RecNo(), c.expected);
  }
}

TEST_F(MoreCommandsTest, AnOutOfDateIndexIsAskedAboutOnceAtOpen) {
  // A FoxPro table whose compound index a killed writer left out of date
  // (marked, and a record written without its key): the open asks once (the warning and the rebuild offer in one question),
  // and moving through the table afterwards tells nothing more.
  const std::string table = MakeOemTable(dir_, 40);
  {
    TZorvanTable t;
    t.SetDatabaseName(dir_);
    t.SetTableName("OEM.DBF");
    t.SetTableType(tableaccess::ttTQFOX);
    t.SetExclusive(true);
    t.Open();
    t.IndexTag("", "NAME", "NAME", 0, false, "");
    t.Close();
  }
  {
    std::FILE* f = std::fopen((dir_ + "OEM.cdx").c_str(), "r+b");
    if (f == nullptr) f = std::fopen((dir_ + "OEM.CDX").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 492, SEEK_SET);
    std::fwrite("TW\1\0", 1, 4, f);
    std::fclose(f);
  }
  {
    // The writers had written the new names of records 1 and 2, not yet their
    // keys: the check the open makes of the marked index finds it damaged
    // (more than the one record's keys a shared open puts right).
    std::FILE* f = std::fopen(table.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    unsigned char header[12] = {};
    ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
    std::fseek(f, long(header[8] | header[9] << 8) + 1, SEEK_SET);
    std::fwrite("ZZZ", 1, 3, f);
    std::fseek(f, long(header[8] | header[9] << 8) + long(header[10] | header[11] << 8) + 1, SEEK_SET);
    std::fwrite("YYY", 1, 3, f);
    std::fclose(f);
  }
  open_prompts_.AnswerTableType(2);
  prompts_.Answer(shell::mrNo);
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  Core().Orders().SelectIndexLine(1);
  Table().First();
  Table().Last();
  QApplication::processEvents();
  int told = 0;
  for (const std::string& text : prompts_.Texts()) told += text.find("out of date") != std::string::npos ? 1 : 0;
  EXPECT_EQ(told, 1);
  ASSERT_FALSE(prompts_.Asked().empty());
  EXPECT_NE(prompts_.Asked()[0].text.find("Rebuild it now?"), std::string::npos);
}

TEST_F(MoreCommandsTest, ATableHeldElsewhereIsRefusedWithTheEnginesWords) {
  // The table shown before is closed for the open; the refusal names the
  // engine's error with its text, and panel 0 no longer counts the records
  // of the table that was closed.
  const std::string shown = CopyFixture("CUSTCDX");
  const std::string held_path = MakeOemTable(dir_, 5);
  Start({shown});
  ASSERT_EQ(Core().StatusText(0), "Rec #: 1 / 300");
  TZorvanTable held;
  held.SetDatabaseName(dir_);
  held.SetTableName("OEM.DBF");
  held.SetTableType(tableaccess::ttTQFOX);
  held.SetExclusive(true);
  held.Open();
  ASSERT_TRUE(held.Active());
  prompts_.Clear();
  open_prompts_.AnswerTableType(2);
  EXPECT_FALSE(Core().OpenTable(held_path, false));
  held.Close();
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  const shell::TPrompt& told = prompts_.Asked()[0];
  EXPECT_EQ(told.kind, shell::TPrompt::kEngineError);
  EXPECT_NE(told.text.find("Error attempting to open table"), std::string::npos) << told.text;
  EXPECT_EQ(told.detail.rfind("Engine error ", 0), 0u) << told.detail;
  EXPECT_NE(told.detail.find(": "), std::string::npos) << told.detail;
  EXPECT_GT(told.detail.size(), std::string("Engine error 300: ").size()) << told.detail;
  EXPECT_EQ(Core().StatusText(0), "");
  QApplication::processEvents();
  EXPECT_EQ(Find<QLabel>("StatusBar1Panel0")->text(), QString());
}

TEST_F(MoreCommandsTest, OemTranslationShowsOemTablesInAnsi) {
  const std::string table = MakeOemTable(dir_, 3);
  {
    // Unmarked (the translation is for tables whose header names no code page).
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(29);
    f.put('\0');
  }
  open_prompts_.AnswerTableType(2);
  Start({table});
  Table().SetRecNo(1);
  EXPECT_EQ(Table().FieldByName("NAME")->AsString(), "M\x81ller \x84" "1");
  Click("ToolButtonOEMTranslate");
  EXPECT_TRUE(Core().OemDown());
  EXPECT_NE(Core().ModeText().find("OEM to ANSI"), std::string::npos);
  Table().SetRecNo(1);
  EXPECT_EQ(Table().FieldByName("NAME")->AsString(), "M\xFCller \xE4" "1");
  // The file itself is unchanged.
  EXPECT_EQ(RawRecord(table, 1).substr(1, 8), "M\x81ller \x84");
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

using WindowTest = AppTest;

TEST_F(WindowTest, BoundsAreKeptAcrossARestart) {
  TFrmMain& w = Start();
  w.resize(620, 420);
  w.move(20, 10);
  QApplication::processEvents();
  const QPoint pos = w.pos();
  const QSize size = w.size();
  Close();
  TFrmMain& again = Start();
  EXPECT_EQ(again.size(), size);
  EXPECT_EQ(again.pos(), pos);
}

TEST_F(WindowTest, AppendAddsARecordThroughTheRecordView) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  EXPECT_FALSE(Core().EditDown());
  EXPECT_TRUE(w.DataGrid()->ReadOnly());
  OnNextModal([](QWidget* modal) {
    auto* form = static_cast<widgets::TwwRecordViewForm*>(modal);
    EXPECT_TRUE(form->windowTitle().startsWith("Append a New Record to CUSTCDX"));
    auto* name = qobject_cast<QLineEdit*>(form->ControlOf("NAME"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, "Appended Person");
    form->accept();
  });
  Click("ToolButtonAppend");
  EXPECT_EQ(Table().RecCount(), 301);
  EXPECT_EQ(StoredRecordCount(table), 301u);
  EXPECT_EQ(RawRecord(table, 301).substr(7, 15), "Appended Person");
  // The Edit button it pressed is up again and the grid read-only.
  EXPECT_FALSE(Core().EditDown());
  EXPECT_TRUE(w.DataGrid()->ReadOnly());
  Click("ToolButtonEdit");
  EXPECT_FALSE(w.DataGrid()->ReadOnly());
  EXPECT_NE(Core().ModeText().find("Edit"), std::string::npos);
}

}  // namespace
}  // namespace app::testing
