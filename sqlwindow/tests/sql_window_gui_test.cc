// The SQL window and the connection manager driven with QTest off-screen:
// connecting to a local definition, running statements from the tool bar,
// results in the grid, the status panels, new sessions, print and export
// commands enabled only with a result and a service; adding a definition in
// the manager; the main window's entry.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>

#include "settings/reg_ini_file.h"
#include "shell/prompt_service.h"
#include "sqlwindow/ui/install.h"
#include "sqlwindow/ui/server_list_form.h"
#include "sqlwindow/ui/sql_window.h"
#include "tableaccess/trv60_binding.h"
#include "widgets/db_grid.h"

#include "exchange/ui/grid_export_dialog.h"

namespace sqlwindow {
namespace {

namespace fs = std::filesystem;

// Creates one QApplication for the whole test binary before any test runs, so every test can build
// widgets; gtest owns the environment object until the program ends.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The off-screen platform is forced only when the variable is unset or empty, so a caller can
    // still pick a visible platform to watch the tests.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps references to argc and argv, so they are members here and live as long as
  // the application object; the name buffer fits the 19-character name plus its terminator.
  int argc_ = 1;
  char name_[24] = "sqlwindow_gui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
// Registering during static initialisation puts the environment in place before main runs the
// tests.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The environment variable overrides the fixture folder compiled into the binary.
std::string FixtureDir() {
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  return env != nullptr ? env : TABULIX_FIXTURES_DIR;
}

// Copies every fixture file whose name begins with the stem, so a table travels with any
// same-named companion files; owner read and write are added because the copied files are opened
// and changed by the tests.
void CopyFixture(const std::string& stem, const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(FixtureDir())) {
    std::string name = entry.path().filename().string();
    // rfind at position 0 is a prefix test: it only matches when the name starts with the stem.
    if (name.rfind(stem, 0) == 0) {
      fs::copy_file(entry.path(), folder / name, fs::copy_options::overwrite_existing);
      fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
  }
}

// Does nothing unless the screenshot folder variable is set and non-empty; pending events are
// processed first so layout and painting are finished before the grab.
void SaveScreenshot(QWidget& widget, const char* file) {
  const char* dir = std::getenv("TABULIX_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  QApplication::processEvents();
  widget.grab().save(QString::fromUtf8(dir) + "/" + file);
}

// Each test gets a fresh folder named after the process id and test name, holding the tables, the
// vault and a server list that already contains one local definition pointing at the copied
// tables.
class SqlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("sqlwindow-gui-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left behind by an earlier run that had the same process id and test name.
    fs::remove_all(root_);
    fs::create_directories(root_ / "tables");
    ::setenv("TABULIX_HOME", (root_ / "home").c_str(), 1);
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    CopyFixture("PLAIN", root_ / "tables");
    CopyFixture("CUSTCDX", root_ / "tables");
    // The vault lives for the whole test because TServerList takes it by reference, and the
    // manager test opens another list on it.
    vault_ = std::make_unique<TPasswordVault>(nullptr, MakeFileSecretStore((root_ / "vault").string()));
    TServerList list((root_ / "data").string(), *vault_);
    std::string error;
    ASSERT_TRUE(list.Open(error)) << error;
    TServerDefinition local;
    local.name = "Local tables";
    local.type = 0;
    local.local_path = (root_ / "tables").string();
    ASSERT_TRUE(list.Add(local, "", error)) << error;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Builds a window on the fixture's folders with CUSTCDX.dbf as its table, shows it and calls
  // Start; with the default empty services the print and export buttons stay disabled.
  std::unique_ptr<TFrmSQLConnect> Window(TSQLWindowServices services = {}) {
    TSQLWindowOptions options;
    options.table_path = (root_ / "tables" / "CUSTCDX.dbf").string();
    options.list_folder = (root_ / "data").string();
    options.vault_folder = (root_ / "vault").string();
    options.services = std::move(services);
    auto window = std::make_unique<TFrmSQLConnect>(options);
    window->show();
    window->Start();
    return window;
  }

  // Runs SQL on the active session page; the callers read the panels right after the click,
  // relying on the run finishing inside the click's event handling.
  static void Run(TFrmSQLConnect& w, const QString& sql) {
    TSQLSessionPage* page = w.Page(w.Workspace().ActiveIndex());
    page->Memo()->setPlainText(sql);
    QTest::mouseClick(page->ToolButton("FMTRun"), Qt::LeftButton);
  }
  // As the tests use them, panel 0 holds the status message, 1 the exec time, 2 the row count and
  // 3 the grid position.
  static QString Panel(TFrmSQLConnect& w, int i) {
    return w.Page(w.Workspace().ActiveIndex())->findChild<QLabel*>(QString("StatusPanel%1").arg(i))->text();
  }

  fs::path root_;
  std::unique_ptr<TPasswordVault> vault_;
  shell::TScriptedPromptService prompts_;
  // Declared after prompts_ so it is built after and destroyed before the scripted service it
  // installs for the whole test.
  shell::TPromptServiceScope scope_{prompts_};
};

TEST_F(SqlWindowTest, ConnectRunAndSeeTheResult) {
  auto window = Window();
  TFrmSQLConnect& w = *window;
  EXPECT_EQ(w.windowTitle(), "SQL Query Analyzer");
  ASSERT_EQ(w.PageControl()->count(), 1);
  EXPECT_EQ(w.PageControl()->tabText(0), "Session 1");
  EXPECT_EQ(w.ServerSelection()->currentText(), "Local tables");
  EXPECT_EQ(w.ConnectButton()->text(), "Connect");
  TSQLSessionPage* page = w.Page(0);
  EXPECT_FALSE(page->Memo()->isEnabled());
  EXPECT_FALSE(page->ToolButton("FMTRun")->isEnabled());

  // Connecting enables the memo and Run, fills the table list and writes a default statement.
  QTest::mouseClick(w.ConnectButton(), Qt::LeftButton);
  EXPECT_EQ(w.ConnectButton()->text(), "Disconnect");
  EXPECT_EQ(Panel(w, 0), "Connected...Ready to go.");
  auto* tables = page->findChild<QComboBox*>("CbxTable");
  ASSERT_GE(tables->count(), 2);
  EXPECT_FALSE(page->findChild<QComboBox*>("CbxDatabase")->isEnabled());
  EXPECT_TRUE(page->Memo()->toPlainText().startsWith("SELECT * FROM "));
  EXPECT_TRUE(page->ToolButton("FMTRun")->isEnabled());

  // Choosing a table writes its default statement.
  tables->setCurrentIndex(tables->findText("PLAIN.dbf", Qt::MatchFixedString));
  EXPECT_EQ(page->Memo()->toPlainText(), "SELECT * FROM PLAIN");

  Run(w, "SELECT ID, NAME FROM PLAIN ORDER BY ID");
  EXPECT_EQ(Panel(w, 0), "SQL script executed successfully.");
  EXPECT_TRUE(Panel(w, 1).startsWith("Exec time: 0:00:"));
  EXPECT_NE(Panel(w, 2), "0 rows");
  EXPECT_EQ(Panel(w, 3), "Row 1, Col 0");
  ASSERT_NE(page->Grid()->DataSet(), nullptr);
  EXPECT_TRUE(page->Grid()->DataSet()->Active());
  EXPECT_EQ(page->Grid()->DataSet()->FieldCount(), 2);
  // Without a printing or export service their buttons stay disabled.
  EXPECT_FALSE(page->ToolButton("FMTPrintResults")->isEnabled());
  EXPECT_FALSE(page->ToolButton("FMTQuickExportCSV")->isEnabled());
  SaveScreenshot(w, "sql-query-analyzer.png");

  // A failing statement: the engine's message is shown, the session stays usable.
  prompts_.Clear();
  Run(w, "SELECT NOSUCH FROM PLAIN");
  EXPECT_EQ(Panel(w, 0), "SQL script failed to executed, please check syntax and try again.");
  ASSERT_EQ(prompts_.Texts().size(), 1u);
  EXPECT_NE(prompts_.Texts()[0].find("NOSUCH"), std::string::npos) << prompts_.Texts()[0];
  EXPECT_TRUE(page->ToolButton("FMTRun")->isEnabled());

  // Disconnect.
  QTest::mouseClick(w.ConnectButton(), Qt::LeftButton);
  EXPECT_EQ(w.ConnectButton()->text(), "Connect");
  EXPECT_EQ(Panel(w, 0), "Disconnected.");
  EXPECT_FALSE(page->Memo()->isEnabled());
}

// The services only record their calls, so the test checks which tool bar buttons and pop-up items
// reach them, and with what arguments.
TEST_F(SqlWindowTest, NewSessionsAndTheServices) {
  std::vector<std::pair<std::string, int>> calls;
  TSQLWindowServices services;
  services.PrintResults = [&calls](db::TDataSet& data, const std::string& title, QWidget*) {
    calls.emplace_back(title, data.RecordCount());
  };
  services.QuickExport = [&calls](widgets::TwwDBGrid& grid, shell::TQuickExportKind kind, QWidget*) {
    calls.emplace_back("export", static_cast<int>(kind));
  };
  auto window = Window(std::move(services));
  TFrmSQLConnect& w = *window;
  QTest::mouseClick(w.ConnectButton(), Qt::LeftButton);
  QTest::mouseClick(w.Page(0)->ToolButton("FMTNew"), Qt::LeftButton);
  ASSERT_EQ(w.PageControl()->count(), 2);
  EXPECT_EQ(w.PageControl()->currentIndex(), 1);
  EXPECT_EQ(w.PageControl()->tabText(1), "Session 2");
  // The new session's tab text colour differs from the first tab's.
  EXPECT_NE(w.PageControl()->tabBar()->tabTextColor(1), w.PageControl()->tabBar()->tabTextColor(0));
  EXPECT_EQ(Panel(w, 0), "New query session created.");
  TSQLSessionPage* page = w.Page(1);
  EXPECT_FALSE(page->ToolButton("FMTPrintResults")->isEnabled());

  // The print expectation below counts three records for this query.
  Run(w, "SELECT ID FROM PLAIN WHERE ID < 4");
  ASSERT_TRUE(page->ToolButton("FMTPrintResults")->isEnabled());
  QTest::mouseClick(page->ToolButton("FMTPrintResults"), Qt::LeftButton);
  // The Excel button reaches the service with the Sylk kind and the HTML button with the Html
  // kind, as the checks on calls[1] and calls[2] show.
  QTest::mouseClick(page->ToolButton("FMTQuickExportExcel"), Qt::LeftButton);
  QTest::mouseClick(page->ToolButton("FMTQuickExportHTML"), Qt::LeftButton);
  // The result pop-up's "Export Grid" items, each with its own kind.
  using shell::TQuickExportKind;
  const std::pair<const char*, TQuickExportKind> kItems[] = {{"FDBPMQuickExportHTML", TQuickExportKind::Html},
                                                             {"FDBPMQuickExportCSV", TQuickExportKind::Csv},
                                                             {"FDBPMQuickExportCFT", TQuickExportKind::ColumnText},
                                                             {"FDBPMQuickExportSYLK", TQuickExportKind::Sylk},
                                                             {"FDBPMQuickExportTText", TQuickExportKind::TabbedText}};
  for (const auto& [name, kind] : kItems) {
    // The pop-up items are found on the window by object name, not on the page.
    QAction* item = w.findChild<QAction*>(name);
    ASSERT_NE(item, nullptr) << name;
    item->trigger();
  }
  // Eight calls: one print, two tool bar exports and the five pop-up items, in that order.
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0], std::make_pair(std::string("[Custom SQL Query]"), 3));
  EXPECT_EQ(calls[1], std::make_pair(std::string("export"), static_cast<int>(TQuickExportKind::Sylk)));
  EXPECT_EQ(calls[2], std::make_pair(std::string("export"), static_cast<int>(TQuickExportKind::Html)));
  for (size_t k = 0; k < std::size(kItems); ++k) {
    EXPECT_EQ(calls[3 + k], std::make_pair(std::string("export"), static_cast<int>(kItems[k].second))) << kItems[k].first;
  }
  // The first session's status is its own.
  EXPECT_EQ(w.Page(0)->findChild<QLabel*>("StatusPanel2")->text(), "0 rows");

  // A statement without a result set leaves nothing to print.
  Run(w, "UPDATE PLAIN SET AGE = AGE WHERE ID = 1");
  EXPECT_EQ(Panel(w, 0), "SQL script executed successfully.");
  EXPECT_FALSE(page->ToolButton("FMTPrintResults")->isEnabled());
}

TEST_F(SqlWindowTest, ScriptsAndLocalModeFromTheToolBar) {
  auto window = Window();
  TFrmSQLConnect& w = *window;
  QTest::mouseClick(w.ConnectButton(), Qt::LeftButton);
  TSQLSessionPage* page = w.Page(0);
  std::string file = (root_ / "query.sql").string();
  page->Memo()->setPlainText("SELECT NAME\nFROM PLAIN");
  // The scripted service hands this file to the next file dialog, once for saving and again for
  // loading.
  prompts_.AnswerFiles({file});
  QTest::mouseClick(page->ToolButton("FMTSave"), Qt::LeftButton);
  EXPECT_EQ(Panel(w, 0), "SQL script saved successfully.");
  ASSERT_TRUE(fs::exists(file));
  page->Memo()->clear();
  prompts_.AnswerFiles({file});
  QTest::mouseClick(page->ToolButton("FMTLoad"), Qt::LeftButton);
  // The loaded text gains a trailing newline the memo did not have when saved.
  EXPECT_EQ(page->Memo()->toPlainText(), "SELECT NAME\nFROM PLAIN\n");
  EXPECT_EQ(Panel(w, 0), "SQL script loaded successfully.");

  // "Local Mode Only" shows the path panel on the table's folder.
  fs::create_directories(root_ / "other");
  // A second folder holding only the CUSTCDX files, so browsing to it lists a single table.
  CopyFixture("CUSTCDX", root_ / "other");
  auto* local = page->findChild<QCheckBox*>("CbxLocalMode");
  QTest::mouseClick(local, Qt::LeftButton);
  EXPECT_EQ(Panel(w, 0), "Entered Local Mode...Ready to go.");
  EXPECT_TRUE(page->findChild<QWidget*>("PathPanel")->isVisible());
  auto* folders = page->findChild<QComboBox*>("CbxPath");
  // Local mode starts on the folder of the window's table, with that table selected.
  EXPECT_EQ(folders->currentText().toStdString(), (root_ / "tables").string());
  EXPECT_EQ(page->findChild<QComboBox*>("CbxTable")->currentText(), "CUSTCDX.dbf");
  // Browsing to another folder lists its tables.
  prompts_.AnswerFolder((root_ / "other").string());
  QTest::mouseClick(page->findChild<QToolButton*>("SBtnBrowse"), Qt::LeftButton);
  EXPECT_EQ(folders->currentText().toStdString(), (root_ / "other").string());
  EXPECT_EQ(page->findChild<QComboBox*>("CbxTable")->count(), 1);
  Run(w, "SELECT COUNT(*) AS N FROM CUSTCDX");
  // COUNT(*) returns a single row whatever the table holds.
  EXPECT_EQ(Panel(w, 2), "1 rows");
  SaveScreenshot(w, "sql-query-analyzer-local-mode.png");
  QTest::mouseClick(local, Qt::LeftButton);
  EXPECT_EQ(Panel(w, 0), "Exited Local Mode...Ready to go.");
  EXPECT_FALSE(page->findChild<QWidget*>("PathPanel")->isVisible());
}

// Runs the program's real export service, with the document launcher swapped for a recorder and
// the working directory moved, so the written file can be found and read.
TEST_F(SqlWindowTest, QuickExportWritesTheResult) {
  TSQLWindowServices services = ProgramServices();
  ASSERT_TRUE(bool(services.QuickExport));
  std::vector<std::string> opened;
  auto saved_launcher = exchange::ui::DocumentLauncher();
  exchange::ui::DocumentLauncher() = [&opened](const std::string& file, const std::string&) { opened.push_back(file); };
  fs::path cwd = fs::current_path();
  fs::create_directories(root_ / "out");
  // The recorded name is read relative to this folder below, so the export file is expected under
  // the current directory.
  fs::current_path(root_ / "out");
  {
    // The inner block destroys the window before the working directory and launcher are put back.
    auto window = Window(std::move(services));
    TFrmSQLConnect& w = *window;
    QTest::mouseClick(w.ConnectButton(), Qt::LeftButton);
    Run(w, "SELECT ID, NAME FROM PLAIN WHERE ID < 4 ORDER BY ID");
    TSQLSessionPage* page = w.Page(0);
    ASSERT_TRUE(page->ToolButton("FMTQuickExportCSV")->isEnabled());
    // The program's services print a result too.
    EXPECT_TRUE(page->ToolButton("FMTPrintResults")->isEnabled());
    QTest::mouseClick(page->ToolButton("FMTQuickExportCSV"), Qt::LeftButton);
  }
  fs::current_path(cwd);
  exchange::ui::DocumentLauncher() = saved_launcher;
  ASSERT_EQ(opened.size(), 1u);
  // The exported file's name starts with SQLQuery.
  EXPECT_EQ(opened[0].rfind("SQLQuery.", 0), 0u) << opened[0];
  std::stringstream text;
  text << std::ifstream(root_ / "out" / opened[0]).rdbuf();
  EXPECT_NE(text.str().find("NAME"), std::string::npos) << text.str();
  // Fritz Miller is a NAME the fixture's PLAIN table holds among its rows with ID below 4.
  EXPECT_NE(text.str().find("Fritz Miller"), std::string::npos) << text.str();
}

TEST_F(SqlWindowTest, TheConnectionManagerAddsADefinition) {
  // The manager works on its own list opened on the same data folder and vault as the fixture's.
  TServerList list((root_ / "data").string(), *vault_);
  std::string error;
  ASSERT_TRUE(list.Open(error)) << error;
  settings::TRegIniFile reg;
  TFrmSQLConnectServerMgr form(list, reg);
  form.show();
  EXPECT_EQ(form.windowTitle(), "SQL Connection Manager");
  auto* add = form.findChild<QPushButton*>("BtnAdd");
  auto* save = form.findChild<QPushButton*>("BtnSave");
  auto* del = form.findChild<QPushButton*>("BtnDelete");
  auto* names = form.findChild<QComboBox*>("CbxServerList");
  auto* password = form.findChild<QLineEdit*>("EdtZVRPassword");
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  SaveScreenshot(form, "sql-connection-manager.png");

  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(del->text(), "Cancel");
  EXPECT_TRUE(names->isEditable());
  EXPECT_EQ(form.findChild<QLineEdit*>("CbxZVRHost")->text(), "127.0.0.1");
  names->setEditText("Office");
  // Choosing a server definition enables the password field; it is saved as type 1, where the
  // local definition is type 0.
  QTest::mouseClick(form.findChild<QRadioButton*>("RBtnServer"), Qt::LeftButton);
  EXPECT_TRUE(password->isEnabled());
  // Cleared first so only the typed text is saved, whatever the form filled in.
  password->clear();
  QTest::keyClicks(password, "s3cret");
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(del->text(), "Delete");
  ASSERT_NE(list.Find("Office"), nullptr);
  EXPECT_EQ(list.Find("Office")->type, 1);
  std::string stored;
  // Reading the password back from the vault shows it was stored, even though the form no longer
  // displays it.
  ASSERT_TRUE(list.RevealPassword(*list.Find("Office"), stored, error));
  EXPECT_EQ(stored, "s3cret");
  EXPECT_EQ(names->currentText(), "Office");
  // The stored password is not shown.
  EXPECT_TRUE(password->text().isEmpty());
}

}  // namespace
}  // namespace sqlwindow
