// The data exchange through the main window's commands: the quick SYLK export
// asks before a large export, and an import shows its records in the record
// panel at once.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <cctype>
#include <functional>
#include <map>

#include "exchange/ui/grid_export_dialog.h"
#include "exchange/ui/import_export_dialogs.h"
#include "shell/app/tests/app_fixture.h"

namespace app::testing {
namespace {

// Fixture that swaps both exchange hooks for test doubles: the launcher records each file name it
// is handed in opened_ instead of opening it, and the opener check says yes to every file.
class ExchangeInMainWindow : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Only the first argument is kept, in call order, so a test can compare opened_ with the exact
    // list of launched names; the second argument is ignored.
    exchange::ui::DocumentLauncher() = [this](const std::string& file, const std::string&) { opened_.push_back(file); };
    exchange::ui::DocumentOpenerCheck() = [](const std::string&) { return true; };
  }
  // Both hooks are reset to null before the base teardown, because the launcher lambda captures
  // this and must not outlive the fixture.
  void TearDown() override {
    exchange::ui::DocumentLauncher() = nullptr;
    exchange::ui::DocumentOpenerCheck() = nullptr;
    AppTest::TearDown();
  }
  // The names and sizes of the scratch folder's files.
  std::map<std::string, uintmax_t> Snapshot() {
    // Keyed by file name and limited to regular files at the top level of dir_, so comparing two
    // snapshots with == catches a new file and a rewrite that changed a size.
    std::map<std::string, uintmax_t> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.is_regular_file()) files[entry.path().filename().string()] = entry.file_size();
    }
    return files;
  }
  std::vector<std::string> opened_;
};

// A No answer gives exactly one question, an unchanged folder and no launch; a Yes answer writes
// CUSTCDX.slk, which starts with "ID;", and launches it once by its bare name.
TEST_F(ExchangeInMainWindow, QuickSylkExportOfALargeTableAsksFirstAndNoWritesNothing) {
  const std::string table = CopyFixture("CUSTCDX");  // 300 records
  const fs::path was = fs::current_path();
  // The export writes and launches a name relative to the working directory, so the scratch folder
  // is made current here and the old one is restored afterwards.
  fs::current_path(dir_);
  {
    // The window lives in the inner block, so it is destroyed before the working directory is
    // restored.
    TFrmMain main;
    InstallPieces(main);
    ASSERT_TRUE(main.Core().OpenTable(table, false));
    const auto before = Snapshot();
    // Cleared after the table opens, so the count checked below holds only the export's question.
    prompts_.Clear();
    prompts_.Answer(shell::mrNo);
    main.Entries().QuickExportGrid(shell::TQuickExportKind::Sylk);
    EXPECT_EQ(prompts_.Asked().size(), 1u);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(opened_.empty());
    prompts_.Answer(shell::mrYes);
    main.Entries().QuickExportGrid(shell::TQuickExportKind::Sylk);
    EXPECT_EQ(ReadBytes(dir_ + "CUSTCDX.slk").rfind("ID;", 0), 0u);
    EXPECT_EQ(opened_, (std::vector<std::string>{"CUSTCDX.slk"}));
    main.Core().CloseTable();
  }
  fs::current_path(was);
}

TEST_F(ExchangeInMainWindow, EveryQuickExportCommandWritesItsFormat) {
  const std::string table = CopyFixture("CUSTCDX");
  const fs::path was = fs::current_path();
  fs::current_path(dir_);
  // Each char is cast to unsigned char before tolower, since a negative char value is undefined
  // input for it.
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // Three commands write the same CUSTCDX.txt, so each predicate tells the formats apart by
  // content: quoted "," with no tab for CSV, neither for column text, a tab for tabbed text.
  const struct {
    const char* command;
    const char* file;
    std::function<bool(const std::string&)> is_format;
  } kCases[] = {
      {"HTML1", "CUSTCDX.html", [&](const std::string& t) { return lower(t).find("<table") != std::string::npos; }},
      {"CSVCommaDelimited1", "CUSTCDX.txt",
       [](const std::string& t) { return t.find("\",\"") != std::string::npos && t.find('\t') == std::string::npos; }},
      {"ColumnFormattedText1", "CUSTCDX.txt",
       [](const std::string& t) { return t.find("\",\"") == std::string::npos && t.find('\t') == std::string::npos; }},
      {"ExcelSYLK1", "CUSTCDX.slk", [](const std::string& t) { return t.rfind("ID;", 0) == 0; }},
      {"abbedText1", "CUSTCDX.txt", [](const std::string& t) { return t.find('\t') != std::string::npos; }},
      {"ToolButtonQuickExportExcel", "CUSTCDX.slk", [](const std::string& t) { return t.rfind("ID;", 0) == 0; }},
  };
  Start({table});
  ASSERT_TRUE(Table().Active());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    std::error_code ignored;
    // The expected file is removed first, so a file left by an earlier case cannot pass the check;
    // the error_code overload keeps a missing file from throwing.
    fs::remove(dir_ + c.file, ignored);
    opened_.clear();
    // The SYLK export of 300 records asks first.
    if (std::string(c.file).ends_with(".slk")) prompts_.Answer(shell::mrYes);
    Click(c.command);
    // opened_ was cleared for this case, so exactly one launch of the expected name is required.
    EXPECT_EQ(opened_, (std::vector<std::string>{c.file}));
    const std::string text = ReadBytes(dir_ + c.file);
    EXPECT_TRUE(c.is_format(text)) << text.substr(0, 200);
  }
  Close();
  fs::current_path(was);
}

TEST_F(ExchangeInMainWindow, ImportRefreshesTheRecordCount) {
  const std::string table = CopyFixture("CUSTNTX");  // 300 records
  // The memo file is copied with the table, so OTHER.dbf is a complete second 300-record source
  // and a successful import brings the count to 600.
  fs::copy_file(table, dir_ + "OTHER.dbf");
  fs::copy_file(dir_ + "CUSTNTX.dbt", dir_ + "OTHER.dbt");
  TFrmMain main;
  InstallPieces(main);
  ASSERT_TRUE(main.Core().OpenTable(table, false));
  EXPECT_EQ(main.Core().StatusText(0), "Rec #: 1 / 300");
  bool imported = false;
  // ShowImportDialog blocks in its modal loop, so the form is filled from a zero-delay timer
  // queued beforehand; if no import form is active, nothing is imported and the assert below
  // fails.
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<exchange::ui::TFrmImport*>(QApplication::activeModalWidget());
    if (form == nullptr) return;
    form->EdtSourceFile->setText(QString::fromStdString(dir_ + "OTHER.dbf"));
    form->CbxSourceType->setCurrentIndex(0);
    imported = form->ImportClick();
    // Rejecting the form ends the modal loop, so ShowImportDialog returns.
    form->reject();
  });
  main.Entries().ShowImportDialog();
  ASSERT_TRUE(imported);
  // Read right after the dialog returns, with no refresh in between.
  EXPECT_EQ(main.Core().StatusText(0), "Rec #: 1 / 600");
  main.Core().CloseTable();
}

}  // namespace
}  // namespace app::testing
