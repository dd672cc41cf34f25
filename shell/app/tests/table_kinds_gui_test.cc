// The main window with tables other xBase programs wrote (testdata/xbase-kinds):
// later FoxPro tables without memo fields, a table whose memo file is gone,
// the table type told by the files beside a table or remembered per table,
// two fields of one name, the long field names of a database container.
#include <QApplication>

#include "app_fixture.h"
#include "exchange/grid_export.h"
#include "shell/app/open_prompts_dialog.h"
#include "widgets/db_grid.h"

namespace app::testing {
namespace {

class TableKindsGuiTest : public AppTest {
 protected:
  // The first rows of a CSV export of `columns` of the open table (header first).
  std::string ExportText(const std::vector<std::string>& columns) {
    std::vector<exchange::TGridExportColumn> wanted;
    for (const std::string& c : columns) wanted.push_back({c, "", 0});
    exchange::TGridExportSpec spec;
    spec.Options = exchange::esoShowHeader | exchange::esoDblQuoteFields | exchange::esoClipboard;
    shell::TNoProgress progress;
    const exchange::TGridExportResult r = exchange::ExportDataSet(Table(), wanted, spec, progress);
    EXPECT_TRUE(r.Ok) << r.Error;
    return r.ClipboardText;
  }
  // Copies files of testdata/xbase-kinds into the scratch folder, each under
  // its own name or the one given; returns the path of the first.
  std::string CopyKind(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string first;
    for (const auto& [from, to] : files) {
      const std::string target = dir_ + to;
      fs::copy_file(std::string(TABULIX_TESTDATA_DIR) + "/xbase-kinds/" + from, target,
                    fs::copy_options::overwrite_existing);
      fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
      if (first.empty()) first = target;
    }
    return first;
  }
  int Column(const std::string& name) {
    widgets::TwwDBGrid* grid = Window().DataGrid();
    for (int c = 0; c < grid->ColumnCount(); ++c)
      if (grid->ColumnField(c)->FieldName() == name) return c;
    return -1;
  }
};

// Later FoxPro tables without memo fields open without asking for a memo file.
TEST_F(TableKindsGuiTest, LaterFoxProTablesWithoutMemoFieldsOpen) {
  for (const char* name : {"dbase_31.dbf", "dbase_32.dbf"}) {
    const std::string table = CopyKind({{name, name}});
    Start({table});
    EXPECT_TRUE(Core().TableOpen()) << name;
    EXPECT_TRUE(prompts_.Texts().empty()) << name << ": " << (prompts_.Texts().empty() ? "" : prompts_.Texts()[0]);
    EXPECT_TRUE(open_prompts_.MemoMissingTold().empty()) << name;
    Close();
    prompts_.Clear();
  }
}

// A table whose memo file is gone: told once, opened read-only, each memo it
// holds shown as missing in the grid and read as missing by what reads the
// dataset (record view, exports).
TEST_F(TableKindsGuiTest, MissingMemoFileOpensReadOnlyWithTheMemosMarked) {
  const std::string table = CopyKind({{"dbase_83_missing_memo.dbf", "NOMEMO.DBF"}});
  TFrmMain& w = Start({table});
  ASSERT_TRUE(Core().TableOpen());
  ASSERT_EQ(open_prompts_.MemoMissingTold().size(), 1u);
  EXPECT_NE(open_prompts_.MemoMissingTold()[0].find("NOMEMO.DBF"), std::string::npos);
  EXPECT_NE(open_prompts_.MemoMissingTold()[0].find("read-only"), std::string::npos);
  EXPECT_TRUE(prompts_.Texts().empty()) << prompts_.Texts()[0];
  EXPECT_TRUE(Table().ReadOnly());
  EXPECT_TRUE(Table().MemoMissing());
  const int desc = Column("DESC");
  ASSERT_GE(desc, 0);
  widgets::TwwDBGrid* grid = w.DataGrid();
  int marked = 0;
  for (int row = 0; row < std::min(grid->RowCount(), 20); ++row) {
    const QString text = grid->CellText(row, desc);
    EXPECT_TRUE(text == "(memo file missing)" || text == "(memo)") << row << ": " << text.toStdString();
    if (text == "(memo file missing)") ++marked;
  }
  EXPECT_GT(marked, 0);
  // The values the dataset gives the record view and the exports.
  Table().First();
  while (!Table().Eof() && Table().FieldByName("DESC")->IsNull()) Table().Next();
  ASSERT_FALSE(Table().Eof());
  EXPECT_EQ(Table().FieldByName("DESC")->AsString(), "(memo file missing)");
  EXPECT_NE(ExportText({"ID", "DESC"}).find("(memo file missing)"), std::string::npos);
  EXPECT_TRUE(prompts_.Texts().empty()) << prompts_.Texts()[0];
}

// A table whose signature does not tell its type: the index files beside it
// tell (NTX Clipper, IDX FoxPro); without them it is asked once and the answer
// kept in the table's view state.
TEST_F(TableKindsGuiTest, TableTypeFromTheFilesBesideOrAskedOnce) {
  struct Case {
    const char* index;
    tableaccess::TZorvanTableType type;
  } cases[] = {{"T1.NTX", tableaccess::ttTQNTX}, {"T2.idx", tableaccess::ttTQFOX}};
  for (const Case& c : cases) {
    const std::string stem = std::string(c.index).substr(0, 2);
    const std::string table = CopyKind({{"dbase_03.dbf", stem + ".DBF"}});
    std::ofstream(dir_ + c.index) << "";
    Start({table});
    ASSERT_TRUE(Core().TableOpen()) << c.index;
    EXPECT_EQ(Table().TableType(), c.type) << c.index;
    EXPECT_TRUE(open_prompts_.TypeRequests().empty()) << c.index;
    Close();
  }
  const std::string table = CopyKind({{"dbase_03.dbf", "ASKED.DBF"}});
  open_prompts_.AnswerTableType(1);
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  EXPECT_EQ(open_prompts_.TypeRequests().size(), 1u);
  EXPECT_EQ(Table().TableType(), tableaccess::ttTQNTX);
  Close();
  // The next open (a new window) remembers the answer.
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  EXPECT_EQ(open_prompts_.TypeRequests().size(), 1u);
  EXPECT_EQ(Table().TableType(), tableaccess::ttTQNTX);
  // And so does an open of the table in the same window.
  EXPECT_TRUE(Core().OpenTable(table, false));
  EXPECT_EQ(open_prompts_.TypeRequests().size(), 1u);
}

// Off-screen no one can answer the type question: the default type, told on
// standard error, never a window that waits.
TEST_F(TableKindsGuiTest, OffScreenTheTypeQuestionTakesTheDefault) {
  ASSERT_TRUE(NoOneToAsk());
  settings::WriteSetting(Reg(), settings::kDefaultTableType, 1);
  TQtOpenPrompts prompts;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(prompts.AskTableType("ODD.DBF"), 1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("ODD.DBF"), std::string::npos) << said;
  EXPECT_NE(said.find("Clipper"), std::string::npos) << said;
  ::testing::internal::CaptureStderr();
  prompts.TellMemoMissing("ODD.DBF", "/x/ODD.DBT");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("/x/ODD.DBT"), std::string::npos);
}

// The box a user sees when a memo file is missing (with TABULIX_SCREENSHOT_DIR
// set, drawn there).
TEST_F(TableKindsGuiTest, MemoMissingBox) {
  std::unique_ptr<QMessageBox> box(BuildMemoMissingBox(nullptr, "CUSTOMER.DBF", "/home/ann/data/CUSTOMER.DBT"));
  EXPECT_EQ(box->windowTitle(), "Missing MEMO file");
  EXPECT_TRUE(box->text().contains("/home/ann/data/CUSTOMER.DBT"));
  if (const char* dir = std::getenv("TABULIX_SCREENSHOT_DIR")) {
    fs::create_directories(dir);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    QTest::qWait(30);
    QApplication::processEvents();
    ASSERT_TRUE(box->grab().save(QString::fromStdString(std::string(dir) + "/dialog-memo-missing.png")));
    box->hide();
  }
}

// Two fields of one name: the grid shows each by its position.
TEST_F(TableKindsGuiTest, TwoFieldsOfOneNameShowEachTheirOwnValue) {
  const std::string table = CopyKind({{"dbase_03.dbf", "TWICE.DBF"}});
  open_prompts_.AnswerTableType(1);
  TFrmMain& w = Start({table});
  ASSERT_TRUE(Core().TableOpen());
  // The dataset knows the second by a name of its own, shown under the table's.
  const int first = Column("POINT_ID"), second = Column("POINT_ID_2");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  widgets::TwwDBGrid* grid = w.DataGrid();
  EXPECT_EQ(grid->ColumnField(second)->DisplayLabel(), "POINT_ID");
  // Record 1: the C field holds "0507121", the N field 401 (as the file has them).
  EXPECT_EQ(grid->CellText(0, first).trimmed().toStdString(), "0507121");
  EXPECT_EQ(grid->CellText(0, second).trimmed().toStdString(), "401");
  // An export shows both, each under the table's name.
  const std::string text = ExportText({"POINT_ID", "POINT_ID_2"});
  EXPECT_EQ(text.substr(0, text.find('\n')).find("POINT_ID"), 1u) << text;
  EXPECT_NE(text.find("0507121"), std::string::npos) << text;
  EXPECT_NE(text.find("401"), std::string::npos) << text;
}

// A table of a database container shows its long field names.
TEST_F(TableKindsGuiTest, ContainerTablesShowTheirLongFieldNames) {
  const std::string table = CopyKind({{"../foxprodb/types.dbf", "types.dbf"},
                                      {"../foxprodb/types.CDX", "types.CDX"},
                                      {"../foxprodb/FOXPRO-DB-TEST.DBC", "FOXPRO-DB-TEST.DBC"},
                                      {"../foxprodb/FOXPRO-DB-TEST.DCT", "FOXPRO-DB-TEST.DCT"}});
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  EXPECT_GE(Column("CONTACT_TYPE_ID"), 0);
  EXPECT_GE(Column("CONTACT_TYPE"), 0);
  EXPECT_EQ(Column("CONTACT_TY"), -1);
}

}  // namespace
}  // namespace app::testing
