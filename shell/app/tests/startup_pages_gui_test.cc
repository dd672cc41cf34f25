// The main window from its start: a table named on the command line, the
// last table restored, and what each page shows for the reference tables.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCursor>

#include <QAccessible>
#include <QTabBar>
#include <QToolButton>

#include <unistd.h>

#include "app_fixture.h"
#include "widgets/db_navigator.h"
#include "shell/hex_dump.h"
#include "widgets/db_grid.h"
#include "widgets/screen_fit.h"

namespace app::testing {
namespace {

// The fields of a CSV line (quoted texts keep their blanks).
std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

using StartupTest = AppTest;

TEST_F(StartupTest, TableOnTheCommandLineOpensOnTheDataPage) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  ASSERT_TRUE(Core().TableOpen());
  EXPECT_EQ(w.ActivePage(), kPageData);
  EXPECT_EQ(Core().StatusText(0), "Rec #: 1 / 300");
  EXPECT_EQ(Core().StatusText(2), "8 fields");
  EXPECT_NE(Core().PathPanelText().find("/CUSTCDX.dbf [View]"), std::string::npos) << Core().PathPanelText();
  // The grid shows the reference rows in natural order.
  widgets::TwwDBGrid* grid = w.DataGrid();
  const std::vector<std::string> csv = CsvLines("CUSTCDX");
  ASSERT_GT(grid->RowCount(), 5);
  int name_column = -1;
  for (int c = 0; c < grid->ColumnCount(); ++c) {
    if (grid->ColumnField(c)->FieldName() == "NAME") name_column = c;
  }
  ASSERT_GE(name_column, 0);
  for (int row = 0; row < 5; ++row) {
    const std::vector<std::string> fields = SplitCsv(csv[static_cast<std::size_t>(row + 1)]);
    EXPECT_EQ(grid->CellText(row, name_column).toStdString(), Trimmed(fields[3])) << "row " << row;
  }
  // The table was recorded as the last one opened.
  EXPECT_TRUE(settings::ReadSetting(Reg(), settings::kOpenedSuccessfully));
  EXPECT_EQ(settings::ReadSetting(Reg(), settings::kDBFTableFullPathName), table);
}

TEST_F(StartupTest, PathInSeveralArgumentsIsJoinedWithBlanks) {
  const std::string source = CopyFixture("PLAIN");
  fs::create_directories(dir_ + "my tables");
  const std::string table = dir_ + "my tables/plain copy.dbf";
  fs::copy_file(source, table);
  open_prompts_.AnswerTableType(2);
  Start({dir_ + "my", "tables/plain", "copy.dbf"});
  ASSERT_TRUE(Core().TableOpen());
  EXPECT_EQ(Core().TablePath(), table);
  // A table without a signature of its own asked for its type once.
  EXPECT_EQ(open_prompts_.TypeRequests().size(), 1u);
}

TEST_F(StartupTest, ScreenSuffixPlacesTheWindowAndBadNumbersAreIgnored) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table, ":screen", "left", "=", "100,", "top", "=", "50"});
  ASSERT_TRUE(Core().TableOpen());
  // The frame goes where the numbers say (+30/+30), not the window's own
  // area, as far as the screen lets it.
  const QRect area = w.screen()->availableGeometry();
  EXPECT_EQ(w.frameGeometry().topLeft(), widgets::FitInside(area, w.frameGeometry().size(), QPoint(130, 80)));
  if (area.contains(QRect(QPoint(130, 80), w.frameGeometry().size()))) {
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(130, 80));
  }
  Close();
  // Numbers that are not numbers leave the window where it is; the table
  // still opens.
  TFrmMain& again = Start({table + " :screen left = x1, top = 5y"});
  EXPECT_TRUE(Core().TableOpen());
  EXPECT_NE(again.x(), 30);
}

TEST_F(StartupTest, LastTableIsRestoredWithItsViewState) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  ASSERT_TRUE(Core().TableOpen());
  Core().Orders().SelectIndexLine(2);  // AGE
  Table().SetRecNo(17);
  w.SetSearchText("4");
  w.SetActivePage(kPageFields);
  w.SetFixedCols(2);
  Close();

  TFrmMain& restored = Start();
  ASSERT_TRUE(Core().TableOpen());
  EXPECT_EQ(Core().TablePath(), table);
  EXPECT_EQ(Table().RecNo(), 17);
  EXPECT_EQ(Table().IndexName(), "AGE");
  EXPECT_EQ(Core().Orders().SelectedIndexLine(), 2);
  EXPECT_EQ(restored.ActivePage(), kPageFields);
  EXPECT_EQ(restored.SearchText(), "4");
  EXPECT_EQ(restored.FixedCols(), 2);
  // Closing the table and the window forgets the last table (AutoLoad) only
  // when no table is open at exit.
  Close();
  EXPECT_EQ(settings::ReadSetting(Reg(), settings::kDBFTableFullPathName), table);
}

// A second program on the same settings folder (Open Clone, a new window)
// starts without a message while the first holds the view-state table; it
// reads the view states, saves its own when it can, and says nothing when
// another program holds the record it would save.
TEST_F(StartupTest, ASecondWindowOnTheSameSettingsWorksQuietly) {
  const std::string table = CopyFixture("CUSTCDX");
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  Table().SetRecNo(9);
  Core().CloseTable();
  prompts_.Clear();
  // What a third program reads from the view-state table now.
  auto saved_recno = [&] {
    shell::TViewStateTable reader;
    if (!reader.Open(dir_ + "home/")) return -1;
    const std::optional<shell::TViewState> state = reader.Find(table);
    return state ? static_cast<int>(state->RecNo) : -2;
  };

  auto second = std::make_unique<TFrmMain>(std::vector<std::string>{table});
  second->resize(1000, 640);
  second->show();
  second->Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return second->StartupFinished(); }, 10000));
  QApplication::processEvents();
  EXPECT_TRUE(prompts_.Asked().empty()) << prompts_.Asked().front().text;
  ASSERT_TRUE(second->Core().TableOpen());
  ASSERT_TRUE(second->Core().SystemTable().Active());
  // It read the first program's view state.
  EXPECT_EQ(second->Core().DBFTable().RecNo(), 9);

  // Saved when it can: the first program reads it.
  second->Core().DBFTable().SetRecNo(12);
  second->Core().CloseTable();
  EXPECT_EQ(saved_recno(), 12);

  // While the first program holds the record, the second saves nothing and
  // says nothing; later it saves.
  ASSERT_TRUE(second->Core().OpenTable(table, false));
  second->Core().DBFTable().SetRecNo(20);
  TZorvanTable& held = Core().SystemTable().Table();
  ASSERT_TRUE(Core().SystemTable().Find(table).has_value());
  const int32_t record = held.RecNo();
  ASSERT_TRUE(held.Rlock(record));
  second->Core().CloseTable();
  EXPECT_TRUE(prompts_.Asked().empty()) << prompts_.Asked().front().text;
  held.Unlock(record);
  EXPECT_EQ(saved_recno(), 12);
  ASSERT_TRUE(second->Core().OpenTable(table, false));
  second->Core().DBFTable().SetRecNo(20);
  second->Core().CloseTable();
  EXPECT_EQ(saved_recno(), 20);
  EXPECT_TRUE(prompts_.Asked().empty()) << prompts_.Asked().front().text;
  second->close();
  QApplication::processEvents();
  second.reset();
}

// The bounds saved at close are the ones restored at the next start, so the
// window does not creep from start to start.
TEST_F(StartupTest, WindowComesBackWhereItWasStartAfterStart) {
  Start();
  Window().setGeometry(40, 50, 500, 400);
  QApplication::processEvents();
  const QRect left_at = Window().geometry();
  for (int start = 0; start < 3; ++start) {
    Close();
    Start();
    EXPECT_EQ(Window().geometry(), left_at) << "start " << start;
  }
  EXPECT_EQ(Reg().ReadInteger(settings::kMainFormSection, "Top", -1), left_at.y());
  EXPECT_EQ(Reg().ReadInteger(settings::kMainFormSection, "Left", -1), left_at.x());
}

TEST_F(StartupTest, NoTableOpensWhenTheLastOpenFailed) {
  const std::string table = CopyFixture("CUSTCDX");
  Start({table});
  ASSERT_TRUE(Core().TableOpen());
  Close();
  // The table is damaged now: the next start fails to open it...
  {
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    f.write("\x77\x77\x77\x77\x77\x77\x77\x77\x77\x77\x77\x77", 12);
  }
  Start();
  EXPECT_FALSE(Core().TableOpen());
  EXPECT_FALSE(prompts_.Asked().empty());
  EXPECT_FALSE(settings::ReadSetting(Reg(), settings::kOpenedSuccessfully));
  Close();
  // ...and the start after that does not try again.
  prompts_.Clear();
  Start();
  EXPECT_FALSE(Core().TableOpen());
  EXPECT_TRUE(prompts_.Asked().empty());
}

TEST_F(StartupTest, MissingOrMisnamedTablesAreReported) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start();
  (void)w;
  EXPECT_FALSE(Core().OpenTable(dir_ + "NOPE.DBF", false));
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].code, "03");
  fs::copy_file(table, dir_ + "CUST.TXT");
  EXPECT_FALSE(Core().OpenTable(dir_ + "CUST.TXT", false));
  EXPECT_EQ(prompts_.Asked().back().code, "01");
  // A FoxPro table whose memo file is gone opens read-only, told once, with no error box.
  fs::copy_file(table, dir_ + "NOMEMO.dbf");
  const std::size_t boxes = prompts_.Asked().size();
  EXPECT_TRUE(Core().OpenTable(dir_ + "NOMEMO.dbf", false));
  EXPECT_TRUE(Table().ReadOnly());
  EXPECT_EQ(open_prompts_.MemoMissingTold().size(), 1u);
  EXPECT_EQ(prompts_.Asked().size(), boxes);
  // Not a table at all.
  { std::ofstream(dir_ + "JUNK.DBF") << "this is not a table, not even close to one."; }
  open_prompts_.AnswerTableType(2);
  EXPECT_FALSE(Core().OpenTable(dir_ + "JUNK.DBF", false));
  EXPECT_EQ(prompts_.Asked().back().code, "0");
  EXPECT_FALSE(Core().TableOpen());
  // A type question closed without an answer gives up the open quietly.
  const std::size_t asked = prompts_.Asked().size();
  EXPECT_FALSE(Core().OpenTable(dir_ + "JUNK.DBF", false));
  EXPECT_EQ(prompts_.Asked().size(), asked);
}

using PagesTest = AppTest;

TEST_F(PagesTest, FieldsPageListsTheStructure) {
  TFrmMain& w = Start({CopyFixture("CUSTCDX")});
  w.SetActivePage(kPageFields);
  auto* grid = Find<QTableWidget>("FieldsGrid");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->rowCount(), 8);
  struct Row {
    const char* name;
    const char* type;
    int size, prec, offset;
  } expected[] = {{"ID", "N", 6, 0, 2},      {"NAME", "C", 25, 0, 8},    {"CITY", "C", 12, 0, 33},
                  {"AGE", "N", 3, 0, 45},    {"AMOUNT", "N", 12, 2, 48}, {"BORN", "D", 8, 0, 60},
                  {"ACTIVE", "L", 1, 0, 68}, {"NOTES", "M", 10, 0, 69}};
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(grid->item(r, 0)->text().toInt(), r + 1);
    EXPECT_EQ(grid->item(r, 1)->text().toStdString(), expected[r].name);
    EXPECT_EQ(grid->item(r, 2)->text().toStdString(), expected[r].type);
    EXPECT_EQ(grid->item(r, 3)->text().toInt(), expected[r].size);
    EXPECT_EQ(grid->item(r, 4)->text().toInt(), expected[r].prec);
    EXPECT_EQ(grid->item(r, 5)->text().toInt(), expected[r].offset);
  }
  EXPECT_EQ(Find<QLineEdit>("EdtFieldCount")->text(), "8");
  EXPECT_EQ(Find<QLineEdit>("EdtRecordSize")->text(), "78");
}

TEST_F(PagesTest, IndexesPageListsTheTagsWithTheirFlags) {
  TFrmMain& w = Start({CopyFixture("CUSTCDX")});
  w.SetActivePage(kPageIndexes);
  const std::vector<std::string>& lines = Core().Orders().IndexLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "natural order");
  auto line_of = [&](const std::string& tag) {
    for (const std::string& l : lines) {
      if (l.rfind(tag + " : ", 0) == 0) return l;
    }
    return std::string();
  };
  EXPECT_EQ(line_of("NAME"), "NAME : UPPER( NAME ) - [Case Sensitive]");
  EXPECT_EQ(line_of("CITYU"), "CITYU : CITY - [Unique]");
  EXPECT_EQ(line_of("IDDESC"), "IDDESC : ID - [Descending]");
  EXPECT_NE(line_of("ACTNAME").find(": \"ACTIVE\""), std::string::npos) << line_of("ACTNAME");
  EXPECT_EQ(Core().Orders().TableTypeText(), "   FOXPRO table with 8 index tags.");
  auto* first = Find<QRadioButton>("RgpIndexListItem0");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isChecked());
  auto* combo = Find<QComboBox>("CbxIndexList");
  EXPECT_EQ(combo->count(), 9);
  // Choosing a line sets that order.
  Find<QRadioButton>("RgpIndexListItem2")->click();
  QApplication::processEvents();
  EXPECT_EQ(Table().IndexOrd(), 2);
  EXPECT_EQ(combo->currentIndex(), 2);
}

TEST_F(PagesTest, HexPageShowsEveryByteOfTheRecord) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  Table().SetRecNo(9);  // a deleted record: its flag byte is '*'
  w.SetActivePage(kPageHex);
  QApplication::processEvents();
  const std::string raw = RawRecord(table, 9);
  ASSERT_EQ(raw[0], '*');
  const std::string expected = shell::HexDump(raw, 1, 200, 0).text;
  EXPECT_EQ(Core().HexPage().Text(), expected);
  auto* view = Find<QPlainTextEdit>("HexDataRichEdit");
  EXPECT_TRUE(view->toPlainText().startsWith("00000000: 2A "));
  // The next record shows at once.
  Table().Next();
  QApplication::processEvents();
  EXPECT_EQ(Core().HexPage().Text(), shell::HexDump(RawRecord(table, 10), 1, 200, 0).text);
}

// The tabs as a screen reader hears them: the names of the tab bar's
// accessible children that are tabs and not marked invisible (trimmed).
std::vector<std::string> TabNames(QTabWidget* pages) {
  std::vector<std::string> names;
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(pages->tabBar());
  for (int i = 0; bar != nullptr && i < bar->childCount(); ++i) {
    QAccessibleInterface* child = bar->child(i);
    if (child->role() == QAccessible::PageTab && !child->state().invisible)
      names.push_back(child->text(QAccessible::Name).trimmed().toStdString());
  }
  return names;
}

TEST_F(PagesTest, MemosPageShowsTheMemoWithItsRealLength) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  auto* pages = w.PageControl();
  EXPECT_EQ(TabNames(pages), (std::vector<std::string>{"Data", "Formulas", "Fields", "Indexes", "Hex", "Memos"}));
  const std::vector<std::string> csv = CsvLines("CUSTCDX");
  for (int recno : {5, 7, 10}) {
    Table().SetRecNo(recno);
    w.SetActivePage(kPageMemos);
    QApplication::processEvents();
    const std::vector<std::string> fields = SplitCsv(csv[static_cast<std::size_t>(recno)]);
    const long length = std::stol(fields[9].substr(0, fields[9].find(':')));
    ASSERT_EQ(Core().MemosPage().Pages().size(), 1u);
    const TMemoPage& page = Core().MemosPage().Pages()[0];
    EXPECT_EQ(page.FieldName, "NOTES");
    EXPECT_EQ(page.Size, length) << "record " << recno;
    EXPECT_EQ(page.Lines, (length + 15) / 16);
    auto* edit = Find<QPlainTextEdit>("RichEditNOTES");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText().isEmpty(), length == 0);
    w.SetActivePage(kPageData);
  }
  // A table without memo fields has no Memos tab.
  Core().CloseTable();
  open_prompts_.AnswerTableType(2);
  Core().OpenTable(CopyFixture("PLAIN"), false);
  ASSERT_TRUE(Core().TableOpen());
  // Gone, also for screen readers (a hidden tab was still announced).
  EXPECT_EQ(TabNames(pages), (std::vector<std::string>{"Data", "Formulas", "Fields", "Indexes", "Hex"}));
  w.SetActivePage(kPageMemos);
  EXPECT_EQ(w.ActivePage(), int(kPageData));
  // And back for a table with memos, on the same page widget.
  Core().CloseTable();
  Core().OpenTable(table, false);
  ASSERT_TRUE(Core().TableOpen());
  EXPECT_EQ(TabNames(pages).size(), 6u);
  EXPECT_NE(Find<QPlainTextEdit>("RichEditNOTES"), nullptr);
}

// A table the user may not write opens read-only and keeps the navigator
// bar in view: its moves work, its editing buttons are off.  (A run as root
// may write any file, so there the table cannot be made read-only this way.)
TEST_F(PagesTest, ReadOnlyTableKeepsTheNavigatorBar) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const std::string table = CopyFixture("CUSTCDX");
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    const std::string file = table.substr(0, table.size() - 4) + ext;
    if (fs::exists(file)) fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                          fs::perm_options::remove);
  }
  TFrmMain& w = Start({table});
  ASSERT_TRUE(Core().TableOpen());
  ASSERT_TRUE(Core().ReadOnlyMode());
  auto* navigator = Find<widgets::TwwDBNavigator>("DBFNavigator");
  ASSERT_NE(navigator, nullptr);
  EXPECT_TRUE(navigator->isVisible());
  navigator->UpdateButtons();
  EXPECT_TRUE(navigator->Button(widgets::nbsNext)->isEnabled());
  EXPECT_FALSE(navigator->Button(widgets::nbsInsert)->isEnabled());
  EXPECT_FALSE(navigator->Button(widgets::nbsEdit)->isEnabled());
  (void)w;
}

TEST_F(PagesTest, DumpHeadingsStandOverTheirColumns) {
  // "ASCII" over the first letter of the text column, on the Hex page and
  // on a memo's page alike.
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  Table().SetRecNo(1);
  struct Case {
    int page;
    const char* heading;
    const char* view;
  };
  for (const Case& c : {Case{kPageHex, "LblHexHeadings", "HexDataRichEdit"},
                        Case{kPageMemos, "LblMemoHeadingsNOTES", "RichEditNOTES"}}) {
    SCOPED_TRACE(c.heading);
    w.SetActivePage(c.page);
    QApplication::processEvents();
    auto* head = Find<QLabel>(c.heading);
    auto* view = Find<QPlainTextEdit>(c.view);
    ASSERT_NE(head, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->toPlainText().isEmpty());
    const int column = static_cast<int>(head->text().indexOf("ASCII"));
    ASSERT_GT(column, 0);
    const QFontMetricsF head_metrics(head->font());
    const double head_x = head->mapTo(&w, QPoint(0, 0)).x() + head->contentsMargins().left() +
                          head_metrics.horizontalAdvance(head->text().left(column));
    QTextCursor cursor(view->document());
    cursor.setPosition(column);
    const double text_x = view->viewport()->mapTo(&w, QPoint(0, 0)).x() + view->cursorRect(cursor).x();
    EXPECT_NEAR(head_x, text_x, 2.0);
    w.SetActivePage(kPageData);
  }
}

TEST_F(PagesTest, BottomBarFitsTheNarrowestWindowAndTheIndexListShowsWholeLines) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  w.resize(w.minimumWidth(), 500);
  QApplication::processEvents();
  QApplication::processEvents();
  // Nothing of the first row lies over its neighbour.
  const std::vector<QWidget*> row = {Find<QLineEdit>("EdtIncSearchKey"), Find<QCheckBox>("CbxCAPS"),
                                     Find<QComboBox>("CbxIndexList")};
  for (std::size_t i = 0; i + 1 < row.size(); ++i) {
    ASSERT_NE(row[i], nullptr);
    EXPECT_LE(row[i]->geometry().right(), row[i + 1]->geometry().left()) << row[i]->objectName().toStdString();
  }
  // The list of index lines is as wide as its longest line.
  auto* combo = Find<QComboBox>("CbxIndexList");
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
  ASSERT_GT(combo->count(), 1);
  EXPECT_GE(combo->view()->minimumWidth(), widest);
}

TEST_F(PagesTest, FormulasAreEvaluatedOnTheCurrentRecordAndKeptWithTheTable) {
  const std::string table = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({table});
  w.SetActivePage(kPageFormulas);
  Core().FormulasPage().SetFormula(0, "TRIM(NAME)");
  Core().FormulasPage().SetFormula(1, "AGE * 2");
  Core().FormulasPage().SetFormula(9, "ACTIVE");
  Table().SetRecNo(4);
  QApplication::processEvents();
  EXPECT_EQ(Core().FormulasPage().Formulas()[0].Value, "Gina Quinn");
  EXPECT_EQ(Core().FormulasPage().Formulas()[0].Type, "Character");
  EXPECT_EQ(Core().FormulasPage().Formulas()[1].Value, "94");
  EXPECT_EQ(Core().FormulasPage().Formulas()[1].Type, "Numeric");
  EXPECT_EQ(Core().FormulasPage().Formulas()[9].Value, "FALSE");
  EXPECT_EQ(Find<QLabel>("lblExprValue10")->text(), "FALSE");
  EXPECT_EQ(Find<QLabel>("lblExprResultType10")->text(), "Logical");
  Close();
  // They come back with the table.
  Start({table});
  EXPECT_EQ(Core().FormulasPage().Formulas()[0].Expression, "TRIM(NAME)");
  EXPECT_EQ(Core().FormulasPage().Formulas()[9].Expression, "ACTIVE");
  EXPECT_EQ(Find<QLineEdit>("ZelDBFExpressionEditDlg2")->text(), "AGE * 2");
}

TEST_F(PagesTest, FormulaColumnWidthsComeOnlyFromALaidOutPageAndFitTheirValues) {
  const std::string table = CopyFixture("CUSTCDX");
  // A run that never showed the Formulas page saves no widths of it.
  Start({table});
  Close();
  reg_.reset();
  EXPECT_FALSE(Reg().ValueExists(settings::kProductSection, "ExpressionPanelFormulaWidth"));
  EXPECT_FALSE(Reg().ValueExists(settings::kProductSection, "ExpressionPanelResultWidth"));

  // Widths an older run saved too small: the result column still shows a
  // whole value.
  settings::WriteSetting(Reg(), settings::kExpressionPanelFormulaWidth, 31);
  settings::WriteSetting(Reg(), settings::kExpressionPanelResultWidth, 31);
  reg_.reset();
  TFrmMain& w = Start({table});
  w.SetActivePage(kPageFormulas);
  Core().FormulasPage().SetFormula(0, "-9151350.00");
  QTest::qWait(50);
  QLabel* value = Find<QLabel>("lblExprValue1");
  EXPECT_TRUE(value->text().startsWith("-9151350")) << value->text().toStdString();
  EXPECT_GE(value->width(), value->sizeHint().width());
  EXPECT_GE(Find<QWidget>("PanelExpression")->width(), 136);
  // Closed from the page that was laid out: its widths are kept.
  const int result_width = Find<QWidget>("PanelResult")->width();
  Close();
  reg_.reset();
  EXPECT_EQ(settings::ReadSetting(Reg(), settings::kExpressionPanelResultWidth), result_width);
}

}  // namespace
}  // namespace app::testing
