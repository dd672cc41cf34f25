// The dataset grid over real tables: the rows it shows after opening,
// scrolling, jumping to the end, changing the order and editing; that it
// buffers only the rows in sight; columns, fixed columns, selection, title
// clicks, cell colours and the keyboard.
#include "widgets/db_grid.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "dataset/data_source.h"
#include "widget_fixture.h"
#include "widgets/memo_dialog.h"

namespace widgets::testing {
namespace {

using tableaccess::ttTQFOX;
using tableaccess::ttTQNTX;

class GridTest : public WidgetTest {
 protected:
  // Shows `table` in a grid of the given size.
  void Show(db::TDataSet* table, QSize size = {760, 320}) {
    // source_ is a fixture member shared by every grid a test builds; tests that show several
    // tables destroy the grid and detach source_ before pointing it at the next table.
    source_.SetDataSet(table);
    grid_ = std::make_unique<TwwDBGrid>();
    grid_->resize(size);
    grid_->SetDataSource(&source_);
    grid_->show();
    // ASSERT_TRUE in a void helper only returns from Show, so a failure here does not stop the
    // calling test; later calls then run against a grid that may not be laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid_.get()));
  }
  // Looks the field up by linear search in the grid's current column list, so the index follows
  // any reordering or hiding of columns; a missing name adds a non-fatal failure and returns -1,
  // which callers pass on unchecked.
  int Column(const std::string& field) {
    std::vector<std::string> names = grid_->ColumnFieldNames();
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == field) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no column " << field;
    return -1;
  }
  // The numbers in the ID column of every row shown.
  std::vector<int> ShownIds() {
    std::vector<int> ids;
    int id = Column("ID");
    // Reads only the rows the grid holds, not the whole table; each ID cell is trimmed and parsed
    // with toInt, which gives 0 for text that is not a number.
    for (int r = 0; r < grid_->RowCount(); ++r) ids.push_back(grid_->CellText(r, id).trimmed().toInt());
    return ids;
  }
  // Copies count elements starting at from, with no bounds check, so from + count must not exceed
  // v.size(); e.g. Slice({5, 6, 7, 8}, 1, 2) gives {6, 7}.
  static std::vector<int> Slice(const std::vector<int>& v, size_t from, size_t count) {
    return std::vector<int>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + count));
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The key goes to the grid widget itself, so the grid's own key handling runs rather than that
    // of any open editor.
    QTest::keyClick(grid_.get(), static_cast<Qt::Key>(key), modifiers);
  }

  db::TDataSource source_;
  std::unique_ptr<TwwDBGrid> grid_;
};

TEST_F(GridTest, ShowsTheFirstPageAndBuffersOnlyTheRowsInSight) {
  struct Case {
    const char* stem;
    tableaccess::TZorvanTableType type;
  } cases[] = {{"CUSTCDX", ttTQFOX}, {"CUSTNTX", ttTQNTX}, {"PLAIN", ttTQFOX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    dir_.CopyFixture(c.stem);
    auto t = Open(c.stem, c.type);
    Show(t.get());
    int rows = grid_->VisibleRowCount();
    EXPECT_GT(rows, 5);
    // RowCount equal to VisibleRowCount shows the grid buffers only the rows in sight, not all the
    // table's records.
    EXPECT_EQ(grid_->RowCount(), rows);
    std::vector<int> expected;
    // With e.g. 12 rows in sight the expected IDs are 1..12, so each fixture must hold ID n in
    // record n of its first page.
    for (int i = 1; i <= rows; ++i) expected.push_back(i);
    EXPECT_EQ(ShownIds(), expected);
    EXPECT_EQ(grid_->CurrentRow(), 0);
    EXPECT_EQ(grid_->verticalScrollBar()->value(), 0);
    // The titles are the field names, the text the field's display text.
    EXPECT_EQ(grid_->ColumnTitle(Column("NAME")), QStringLiteral("NAME"));
    // CurrentRow is 0, so the dataset is on the first shown record, and its own DisplayText is the
    // reference for the cell.
    EXPECT_EQ(grid_->CellText(0, Column("NAME")), QString::fromLatin1(t->FieldByName("NAME")->DisplayText().c_str()));
    // The grid is destroyed and source_ detached before t goes out of scope at the end of the loop
    // body, so no grid stays bound to a closed table.
    grid_.reset();
    source_.SetDataSet(nullptr);
  }
}

TEST_F(GridTest, ScrollsPageByPageAndJumpsToTheEnds) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", ttTQFOX);
  Show(t.get());
  int rows = grid_->VisibleRowCount();
  // PageDown moves the dataset a whole page: from record 1 to 1 + rows, now on the last row; e.g.
  // 12 rows puts record 13 on row 11.
  Key(Qt::Key_PageDown);
  EXPECT_EQ(t->RecNo(), 1 + rows);
  EXPECT_EQ(ShownIds().back(), 1 + rows);
  EXPECT_EQ(grid_->CurrentRow(), rows - 1);
  // On the bottom row a single Down scrolls by one record, so the last ID shown rises by one.
  Key(Qt::Key_Down);
  EXPECT_EQ(ShownIds().back(), 2 + rows);
  Key(Qt::Key_End, Qt::ControlModifier);
  std::vector<int> last;
  // The fixture holds 300 records; with e.g. 12 rows the last page is IDs 289..300.
  for (int i = 300 - rows + 1; i <= 300; ++i) last.push_back(i);
  EXPECT_EQ(ShownIds(), last);
  EXPECT_EQ(t->RecNo(), 300);
  EXPECT_EQ(grid_->CurrentRow(), rows - 1);
  EXPECT_EQ(grid_->verticalScrollBar()->value(), grid_->verticalScrollBar()->maximum());
  Key(Qt::Key_PageUp);
  // PageUp from record 300 on the last row moves back exactly rows records.
  EXPECT_EQ(t->RecNo(), 300 - rows);
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(t->RecNo(), 1);
  EXPECT_EQ(ShownIds().front(), 1);
  EXPECT_EQ(grid_->verticalScrollBar()->value(), 0);
  // The scroll bar moves the dataset: its page step a page, dragging to a place.
  grid_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(t->RecNo(), 1 + rows);
  QScrollBar* bar = grid_->verticalScrollBar();
  // Placing the slider halfway and triggering SliderMove sets the dataset in proportion: half of
  // 300 records is about record 150, with 2 allowed for rounding.
  bar->setSliderPosition(bar->maximum() / 2);
  bar->triggerAction(QAbstractSlider::SliderMove);
  EXPECT_NEAR(t->RecNo(), 150, 2);
  EXPECT_NEAR(bar->value(), bar->maximum() / 2, 2);
}

TEST_F(GridTest, FollowsTheOrder) {
  dir_.CopyFixture("CUSTCDX");
  dir_.CopyFixture("CUSTNTX");
  struct Case {
    const char* stem;
    tableaccess::TZorvanTableType type;
    const char* index;
    const char* order_file;
  } cases[] = {{"CUSTCDX", ttTQFOX, "NAME", "CUSTCDX.NAME.order"},
               {"CUSTCDX", ttTQFOX, "IDDESC", "CUSTCDX.IDDESC.order"},
               {"CUSTNTX", ttTQNTX, "CNAGE.ntx", "CNAGE.order"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto t = Open(c.stem, c.type);
    Show(t.get());
    int rows = grid_->VisibleRowCount();
    std::vector<int> order = ReadOrder(c.order_file);
    // Switching the order keeps the record and shows its neighbours in the new order.
    t->SetRecNo(order[100]);
    // NTX indexes are opened from their file and picked by number; the other type picks a tag by
    // name.
    if (c.type == ttTQNTX) {
      t->IndexOpen(dir_.Path() + c.index);
      t->SetOrder(1);
    } else {
      t->SetIndexName(c.index);
    }
    std::vector<int> shown = ShownIds();
    int current = grid_->CurrentRow();
    // Fatal, because the slice below uses current as an offset; the record set before the switch
    // must be on the grid's current row.
    ASSERT_EQ(shown[static_cast<size_t>(current)], order[100]);
    // The rows shown are the run of the order around position 100, starting current rows earlier;
    // e.g. current 4 gives order[96] onwards.
    EXPECT_EQ(shown, Slice(order, 100 - static_cast<size_t>(current), shown.size()));
    // The scroll bar shows the place in the order.
    QScrollBar* bar = grid_->verticalScrollBar();
    // The bar's fraction is the position in the order, 100 of order.size() - 1, within 0.02.
    EXPECT_NEAR(double(bar->value()) / bar->maximum(), 100.0 / (order.size() - 1), 0.02);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(ShownIds(), Slice(order, 0, static_cast<size_t>(rows)));
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(ShownIds(), Slice(order, order.size() - static_cast<size_t>(rows), static_cast<size_t>(rows)));
    grid_.reset();
    source_.SetDataSet(nullptr);
  }
}

TEST_F(GridTest, EditsACellInPlaceAndLeavesTheOtherBytesAlone) {
  dir_.CopyFixture("CUSTCDX");
  std::string dbf = dir_.Path() + "CUSTCDX.dbf";
  // Raw record bytes are read from the file before the table opens, so the comparison after
  // posting covers every byte.
  std::string before = RawRecord(dbf, 3);
  std::string next_before = RawRecord(dbf, 4);
  {
    // t is destroyed when this block ends, before the record bytes are read again below.
    auto t = Open("CUSTCDX", ttTQFOX);
    Show(t.get());
    grid_->setFocus();
    // Two Downs move from record 1 to record 3, the record checked in the raw file.
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    grid_->SetSelectedIndex(Column("CITY"));
    // Typing starts the editor with the character typed.
    QTest::keyClicks(grid_.get(), "Z");
    ASSERT_TRUE(grid_->EditorMode());
    auto* editor = qobject_cast<QLineEdit*>(grid_->Editor());
    ASSERT_NE(editor, nullptr);
    TypeText(editor, QString::fromUtf8("\xC3\xBCrich"));  // Zürich, one Windows-1252 byte for ü
    EXPECT_EQ(t->State(), db::dsEdit);
    // Leaving the row posts the record.
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_FALSE(grid_->EditorMode());
    EXPECT_EQ(t->State(), db::dsBrowse);
    EXPECT_EQ(t->RecNo(), 4);
    EXPECT_EQ(grid_->CellText(grid_->CurrentRow() - 1, Column("CITY")).trimmed(), QString::fromUtf8("Zürich"));
  }
  std::string after = RawRecord(dbf, 3);
  // Posting rewrites the record at the same length.
  ASSERT_EQ(after.size(), before.size());
  // CITY is C(12) after ID N(6) and NAME C(25): bytes 32..43 of the record.
  EXPECT_EQ(after.substr(32, 12), std::string("Z\xFCrich      "));
  // Bytes before and after the CITY field, and the whole next record, must be as they were.
  EXPECT_EQ(after.substr(0, 32), before.substr(0, 32));
  EXPECT_EQ(after.substr(44), before.substr(44));
  EXPECT_EQ(RawRecord(dbf, 4), next_before);
}

TEST_F(GridTest, ShowsAppendedAndChangedRecords) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", ttTQFOX);
  Show(t.get());
  int rows = grid_->VisibleRowCount();
  // Append puts the current row on the grid's last row, where the new record shows before it is
  // posted.
  t->Append();
  EXPECT_EQ(grid_->CurrentRow(), grid_->RowCount() - 1);
  t->FieldByName("ID")->SetAsInteger(301);
  t->FieldByName("NAME")->SetAsString("Appended");
  t->Post();
  std::vector<int> last;
  // After posting, the last page ends with ID 301; e.g. 12 rows show 290..301.
  for (int i = 301 - rows + 1; i <= 301; ++i) last.push_back(i);
  EXPECT_EQ(ShownIds(), last);
  EXPECT_EQ(grid_->CellText(grid_->CurrentRow(), Column("NAME")).trimmed(), QStringLiteral("Appended"));
  // A change made through the dataset shows at once.
  t->Prior();
  t->Edit();
  t->FieldByName("NAME")->SetAsString("Changed");
  t->Post();
  EXPECT_EQ(grid_->CellText(grid_->CurrentRow(), Column("NAME")).trimmed(), QStringLiteral("Changed"));
  // Record 300 of 301 puts the bar one step short of its maximum.
  EXPECT_EQ(grid_->verticalScrollBar()->value(), grid_->verticalScrollBar()->maximum() - 1);
}

TEST_F(GridTest, EscapeDropsTheEditAndARefusedValueKeepsTheEditor) {
  dir_.CopyFixture("CUSTCDX");
  std::string dbf = dir_.Path() + "CUSTCDX.dbf";
  std::string before = RawRecord(dbf, 1);
  auto t = Open("CUSTCDX", ttTQFOX);
  Show(t.get());
  grid_->setFocus();
  grid_->SetSelectedIndex(Column("NAME"));
  QTest::keyClicks(grid_.get(), "Q");
  auto* editor = qobject_cast<QLineEdit*>(grid_->Editor());
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Escape);  // drops the typed text
  QTest::keyClick(editor, Qt::Key_Escape);  // closes the editor and cancels the record
  EXPECT_FALSE(grid_->EditorMode());
  EXPECT_EQ(t->State(), db::dsBrowse);
  // The cancelled record leaves the file bytes of record 1 unchanged.
  EXPECT_EQ(RawRecord(dbf, 1), before);
  // A value the field cannot read keeps the editor open with the error shown.
  grid_->SetSelectedIndex(Column("AGE"));
  // Typing on AGE starts the editor with text that does not parse as a number.
  QTest::keyClicks(grid_.get(), "1x");
  editor = qobject_cast<QLineEdit*>(grid_->Editor());
  ASSERT_NE(editor, nullptr);
  // Return tries to store the text; the field refuses it, the editor stays open and the fixture's
  // errors_ gets one message.
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_TRUE(grid_->EditorMode());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(errors_.back().contains(QStringLiteral("not a valid"))) << errors_.back().toStdString();
  // A number too wide for AGE N(3) is refused when the record is posted:
  // the record stays in edit state on its row.
  editor->setText(QStringLiteral("1234"));
  editor->setModified(true);
  // The cursor is at the end after setText, so "5" gives 12345, five digits where AGE N(3) holds
  // three.
  QTest::keyClicks(editor, "5");
  // Down tries to post and leave the row; the post fails out of bounds, so the dataset stays on
  // record 1 in edit state.
  QTest::keyClick(editor, Qt::Key_Down);
  EXPECT_EQ(errors_.size(), 2u);
  EXPECT_TRUE(errors_.back().contains(QStringLiteral("out of bounds"))) << errors_.back().toStdString();
  EXPECT_EQ(t->State(), db::dsEdit);
  EXPECT_EQ(t->RecNo(), 1);
  grid_->setFocus();
  // Escape on the grid itself cancels the record still being edited.
  QTest::keyClick(grid_.get(), Qt::Key_Escape);
  EXPECT_EQ(t->State(), db::dsBrowse);
  // Closing the table before reading the file shows that the refused value was never written.
  t->Close();
  EXPECT_EQ(RawRecord(dbf, 1), before);
}

TEST_F(GridTest, LogicalsAsCheckBoxesToggleWithSpaceAndClick) {
  dir_.CopyFixture("CUSTCDX");
  std::string dbf = dir_.Path() + "CUSTCDX.dbf";
  auto t = Open("CUSTCDX", ttTQFOX);
  Show(t.get());
  // Only ACTIVE is switched to a check box; other columns keep their controls.
  grid_->SetControlType("ACTIVE", TColumnControl::CheckBox);
  int active = Column("ACTIVE");
  EXPECT_EQ(grid_->ColumnControl(active), TColumnControl::CheckBox);
  grid_->setFocus();
  grid_->SetSelectedIndex(active);
  bool was = t->FieldByName("ACTIVE")->AsBoolean();
  // Space on a check-box cell flips the value at once and puts the record in edit.
  Key(Qt::Key_Space);
  EXPECT_EQ(t->FieldByName("ACTIVE")->AsBoolean(), !was);
  Key(Qt::Key_Down);  // posts
  // The file byte read for ACTIVE in record 1 now holds the opposite letter, T or F, of the old
  // value.
  EXPECT_EQ(RawRecord(dbf, 1)[RawRecord(dbf, 1).size() - 10 - 1], was ? 'F' : 'T');
  // A click in the box of row 3 toggles record 3.
  bool third = t->Lookup("ID", db::Variant(3), "ACTIVE").AsBoolean();
  // CellRect takes column then row; row 2 is the third row shown, record 3, because the grid still
  // shows the first page.
  QRect cell = grid_->CellRect(active, 2);
  QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  EXPECT_EQ(t->RecNo(), 3);
  EXPECT_EQ(t->FieldByName("ACTIVE")->AsBoolean(), !third);
  // Posting returns the dataset to browse state before the read-only check.
  t->Post();
  // With editing off nothing toggles.
  grid_->SetReadOnly(true);
  // A read-only grid ignores Space, so the state stays browse.
  Key(Qt::Key_Space);
  EXPECT_EQ(t->State(), db::dsBrowse);
}

TEST_F(GridTest, ColumnListTitlesWidthsHiddenAndReadOnly) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", ttTQFOX);
  Show(t.get());
  // Each column entry gives the field, the title and the width in characters.
  TwwColumn id{"ID", "Number", 4};
  TwwColumn name{"NAME", "Customer", 30};
  name.ReadOnly = true;
  TwwColumn city{"CITY", "", 0};
  city.Visible = false;
  TwwColumn missing{"NOSUCHFIELD", "x", 5};
  // Four entries give two columns: CITY is hidden and NOSUCHFIELD names no field, both dropped
  // without error; the list's order wins, NAME before ID.
  grid_->SetColumnList({name, id, city, missing});
  ASSERT_EQ(grid_->ColumnCount(), 2);
  EXPECT_EQ(grid_->ColumnFieldNames(), (std::vector<std::string>{"NAME", "ID"}));
  EXPECT_EQ(grid_->ColumnTitle(0), QStringLiteral("Customer"));
  EXPECT_EQ(grid_->ColumnWidthChars(0), 30);
  // NAME is 30 characters wide against ID's 4, so its pixel width is larger.
  EXPECT_GT(grid_->ColumnPixelWidth(0), grid_->ColumnPixelWidth(1));
  EXPECT_TRUE(grid_->ColumnReadOnly(0));
  grid_->SetSelectedIndex(0);
  // ShowEditor returns false on the read-only NAME column; on ID it opens the editor, and
  // HideEditor closes it again.
  EXPECT_FALSE(grid_->ShowEditor());
  grid_->SetSelectedIndex(1);
  EXPECT_TRUE(grid_->ShowEditor());
  EXPECT_TRUE(grid_->HideEditor());
  // Moving a column reorders the list and reports it.
  int from = -1, to = -1;
  // The comma operator assigns both captured values in one statement.
  grid_->OnColumnMoved = [&](int f, int t2) { from = f, to = t2; };
  // Moving column 1 to 0 puts ID first and calls OnColumnMoved with the from and to indexes.
  grid_->MoveColumn(1, 0);
  EXPECT_EQ(grid_->ColumnFieldNames(), (std::vector<std::string>{"ID", "NAME"}));
  EXPECT_EQ(from, 1);
  EXPECT_EQ(to, 0);
  // Back to the fields: every visible field, with field widths that follow a resize.
  grid_->ClearColumnList();
  EXPECT_EQ(grid_->ColumnCount(), t->FieldCount());
  int changed = -1;
  grid_->OnColWidthChanged = [&](int column) { changed = column; };
  // A width set on the grid in characters is passed on to the field's DisplayWidth, and
  // OnColWidthChanged gets the column index.
  grid_->SetColumnWidthChars(Column("CITY"), 20);
  EXPECT_EQ(changed, Column("CITY"));
  EXPECT_EQ(t->FieldByName("CITY")->DisplayWidth(), 20);
  t->FieldByName("AGE")->SetVisible(false);
  // The listed fields come first and the rest follow; AGE, hidden just above, has no column, so
  // the count is one below the fields.
  grid_->SetColumnOrder({"CITY", "ID"});
  EXPECT_EQ(grid_->ColumnFieldNames().front(), "CITY");
  EXPECT_EQ(grid_->ColumnCount(), t->FieldCount() - 1);
  // Labels and visibility changed with the controls disabled show once they
  // are enabled again.
  int changes = 0;
  source_.OnDataChange = [&](db::TDataSource&, db::TField*) { ++changes; };
  // Changes made while controls are disabled are held; EnableControls sends a single data change,
  // after which the grid shows the Town title and drops BORN.
  t->DisableControls();
  t->FieldByName("CITY")->SetDisplayLabel("Town");
  t->FieldByName("BORN")->SetVisible(false);
  t->EnableControls();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(grid_->ColumnTitle(0), QStringLiteral("Town"));
  EXPECT_EQ(grid_->ColumnCount(), t->FieldCount() - 2);
}

TEST_F(GridTest, FixedColumnsStayWhenScrollingSideways) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", ttTQFOX);
  // A 300-pixel grid is too narrow for every column, so the grid must scroll sideways.
  Show(t.get(), {300, 240});
  // Column 0 is fixed: its left edge stays put while the other columns scroll.
  grid_->SetFixedCols(1);
  int first_left = grid_->CellRect(0, 0).left();
  grid_->SetSelectedIndex(grid_->ColumnCount() - 1);  // brings the last column into sight
  // Selecting the last column scrolls so LeftCol, the first scrolling column, is past 1.
  EXPECT_GT(grid_->LeftCol(), 1);
  EXPECT_EQ(grid_->CellRect(0, 0).left(), first_left);
  // Column 1, scrolled out of sight, has a null rectangle, while the fixed column and the selected
  // last column have real ones.
  EXPECT_TRUE(grid_->CellRect(1, 0).isNull());
  EXPECT_FALSE(grid_->CellRect(grid_->ColumnCount() - 1, 0).isNull());
  // Home selects column 0; Right then selects column 1 and scrolls back so LeftCol is 1.
  Key(Qt::Key_Home);
  EXPECT_EQ(grid_->SelectedIndex(), 0);
  Key(Qt::Key_Right);
  EXPECT_EQ(grid_->SelectedIndex(), 1);
  EXPECT_EQ(grid_->LeftCol(), 1);
}

TEST_F(GridTest, SelectsRowsByBookmark) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", ttTQFOX);
  Show(t.get());
  // Ctrl+click selects only with dgMultiSelect set in the options.
  grid_->SetOptions(grid_->Options() | dgMultiSelect);
  auto click = [&](int row, Qt::KeyboardModifiers mods) {
    // Clicks in column 1 of a shown row; on the first page row r holds record r + 1.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, mods, grid_->CellRect(1, row).center());
  };
  click(1, Qt::ControlModifier);
  click(4, Qt::ControlModifier);
  click(2, Qt::ControlModifier);
  // Walks the selected bookmarks in list order to read their record numbers, then returns to the
  // kept bookmark so the cursor ends where it was.
  auto recnos = [&] {
    std::vector<int> r;
    db::TBookmark kept = t->Bookmark();
    for (const db::TBookmark& b : grid_->SelectedList()) {
      t->GotoBookmark(b);
      r.push_back(t->RecNo());
    }
    t->GotoBookmark(kept);
    return r;
  };
  // The list keeps click order: rows 1, 4 and 2 give records 2, 5 and 3.
  EXPECT_EQ(recnos(), (std::vector<int>{2, 5, 3}));
  click(4, Qt::ControlModifier);  // a second Ctrl+click unselects
  EXPECT_EQ(recnos(), (std::vector<int>{2, 3}));
  // The comma operator moves to record 3 first, then asks whether the current record is selected.
  EXPECT_TRUE((t->SetRecNo(3), grid_->IsSelectedRecord()));
  // Shift+click selects the range from the last Ctrl+click.
  grid_->UnselectAll();
  click(0, Qt::ControlModifier);
  click(3, Qt::ShiftModifier);
  EXPECT_EQ(recnos(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(t->RecNo(), 4);
  // Shift+Down extends it.
  grid_->setFocus();
  // Shift+Down adds record 5, so five records are selected.
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(grid_->SelectedCount(), 5);
  // Without multiple selection a Ctrl+click only moves.
  grid_->SetOptions(grid_->Options() & ~dgMultiSelect);
  EXPECT_EQ(grid_->SelectedCount(), 0);
  click(5, Qt::ControlModifier);
  EXPECT_EQ(grid_->SelectedCount(), 0);
}

TEST_F(GridTest, TitleClicksPopupsAndCellColours) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", ttTQFOX);
  Show(t.get());
  std::string clicked;
  grid_->OnTitleButtonClick = [&](db::TField* field) { clicked = field->FieldName(); };
  // Row -1 in CellRect is the title row.
  QRect title = grid_->CellRect(Column("CITY"), -1);
  QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, title.center());
  EXPECT_EQ(clicked, "CITY");
  TGridCoord up;
  grid_->OnMouseUp = [&](QMouseEvent*, const TGridCoord& cell) { up = cell; };
  QMenu title_menu;
  grid_->SetTitlePopupMenu(&title_menu);
  // A right click on a title with a title menu set: OnMouseUp gets a title coordinate,
  // TitleFieldName names that column and the menu is shown.
  QTest::mouseClick(grid_->viewport(), Qt::RightButton, Qt::NoModifier, grid_->CellRect(Column("AGE"), -1).center());
  EXPECT_TRUE(up.IsTitle());
  EXPECT_EQ(grid_->TitleFieldName(), "AGE");
  EXPECT_TRUE(title_menu.isVisible());
  title_menu.hide();
  QTest::mouseClick(grid_->viewport(), Qt::RightButton, Qt::NoModifier, grid_->CellRect(Column("AGE"), 2).center());
  // A right click in a data cell reports that row, 2.
  EXPECT_EQ(up.Row, 2);
  // Every ninth record is deleted: the colour event is told, and the grid paints it yellow.
  std::map<int, bool> deleted_rows;
  // The grab below paints the viewport, which calls this for the cells; for the ID cell the field
  // holds that row's record, so its ID keys whether the row was painted as deleted.
  grid_->OnCalcCellColors = [&](db::TField* field, const TCellState& state, QColor&, QColor&, QFont&) {
    if (field != nullptr && field->FieldName() == "ID") deleted_rows[field->AsInteger()] = state.Deleted;
  };
  grid_->SetColorDeletedRecords(true);
  QImage shot = grid_->viewport()->grab().toImage();
  // At least nine rows must be shown for record 9 to be painted.
  ASSERT_GT(grid_->RowCount(), 9);
  EXPECT_TRUE(deleted_rows[9]);
  EXPECT_FALSE(deleted_rows[8]);
  // Row 8 holds record 9; a pixel two in from its cell's top-left corner shows the background
  // colour.
  QPoint in_row9 = grid_->CellRect(Column("CITY"), 8).topLeft() + QPoint(2, 2);
  EXPECT_EQ(shot.pixelColor(in_row9), QColor(Qt::yellow));
  QPoint in_row8 = grid_->CellRect(Column("CITY"), 7).topLeft() + QPoint(2, 2);
  EXPECT_NE(shot.pixelColor(in_row8), QColor(Qt::yellow));
}

TEST_F(GridTest, RowAndTopRowEvents) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", ttTQFOX);
  Show(t.get());
  int rows_changed = 0, tops_changed = 0;
  grid_->OnRowChanged = [&] { ++rows_changed; };
  grid_->OnTopRowChanged = [&] { ++tops_changed; };
  grid_->setFocus();
  // Down moves within the page: the row changes but the top row does not; PageDown then changes
  // each once.
  Key(Qt::Key_Down);
  EXPECT_EQ(rows_changed, 1);
  EXPECT_EQ(tops_changed, 0);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(rows_changed, 2);
  EXPECT_EQ(tops_changed, 1);
}

TEST_F(GridTest, MemoCellsOpenTheMemoDialog) {
  dir_.CopyFixture("CUSTCDX");
  std::string dbf = dir_.Path() + "CUSTCDX.dbf";
  auto t = Open("CUSTCDX", ttTQFOX);
  Show(t.get());
  int notes = Column("NOTES");
  // A memo cell shows the "(MEMO)" placeholder until memos are shown in the grid.
  EXPECT_EQ(grid_->CellText(0, notes), QStringLiteral("(MEMO)"));
  grid_->SetShowMemoInGrid(true);
  std::string memo = t->FieldByName("NOTES")->AsString();
  EXPECT_FALSE(memo.empty());
  // The cell shows the memo up to its first CR or LF; with no line break find_first_of gives npos
  // and substr keeps the whole memo.
  EXPECT_EQ(grid_->CellText(0, notes), QString::fromLatin1(memo.substr(0, memo.find_first_of("\r\n")).c_str()));
  grid_->SetSelectedIndex(notes);
  grid_->setFocus();
  QString caption;
  // OnMemoOpen runs before the dialog shows, so the caption it changes is the title the modal
  // handler reads.
  grid_->OnMemoOpen = [&](TwwMemoDialog& dialog) { dialog.SetCaption("(Memo) - " + dialog.Caption()); };
  // The handler runs on the next modal window: it checks that the editor starts with the memo,
  // replaces the text and presses the button named BtnOK.
  OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TwwMemoDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    caption = dialog->windowTitle();
    EXPECT_EQ(dialog->Editor()->toPlainText().toStdString().substr(0, 5), memo.substr(0, 5));
    dialog->Editor()->setPlainText(QStringLiteral("first line\nsecond line"));
    dialog->findChild<QPushButton*>(QStringLiteral("BtnOK"))->click();
  });
  // Return on a memo cell opens the dialog; after OK the record is already posted, and the
  // dialog's LF line break is stored as CR LF.
  Key(Qt::Key_Return);
  EXPECT_EQ(caption, QStringLiteral("(Memo) - NOTES"));
  EXPECT_EQ(t->State(), db::dsBrowse);
  EXPECT_EQ(t->FieldByName("NOTES")->AsString(), "first line\r\nsecond line");
  // Record 1's bytes are taken after the first save, so the cancelled dialog below is shown to
  // write nothing.
  std::string raw_before = RawRecord(dbf, 1);
  // Cancel stores nothing.
  OnNextModal([](QWidget* modal) {
    auto* dialog = qobject_cast<TwwMemoDialog*>(modal);
    dialog->Editor()->setPlainText(QStringLiteral("dropped"));
    dialog->reject();
  });
  Key(Qt::Key_Return);
  EXPECT_EQ(t->FieldByName("NOTES")->AsString(), "first line\r\nsecond line");
  EXPECT_EQ(RawRecord(dbf, 1), raw_before);
}

TEST_F(GridTest, ATenThousandRecordTableScrollsByPosition) {
  WriteNumberedTable(dir_.Path() + "BIG.dbf", 10000);
  auto t = Open("BIG", ttTQFOX);
  Show(t.get());
  // Even with 10000 records only the rows in sight are buffered.
  EXPECT_EQ(grid_->RowCount(), grid_->VisibleRowCount());
  QScrollBar* bar = grid_->verticalScrollBar();
  // The bar has one step per record, 0..9999.
  EXPECT_EQ(bar->maximum(), 9999);
  bar->setSliderPosition(7500);
  bar->triggerAction(QAbstractSlider::SliderMove);
  // Slider position 7500 puts the dataset at about record 7501.
  EXPECT_NEAR(t->RecNo(), 7501, 1);
  std::vector<int> shown = ShownIds();
  // The IDs shown after the jump run without gaps.
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[i - 1] + 1);
  // In NAME order (the reverse) the bar follows the order.
  t->IndexTag(dir_.Path() + "BIG.cdx", "NAME", "NAME", 0, false, "");
  t->SetIndexName("NAME");
  t->First();
  // The NAME order runs the records backwards, so the first shown ID is 10000.
  EXPECT_EQ(ShownIds().front(), 10000 - 0);
  t->SetRecNo(2500);
  // Record 2500 sits three quarters through the reversed order, so the bar reads 0.75.
  EXPECT_NEAR(double(bar->value()) / bar->maximum(), 0.75, 0.01);
  grid_->setFocus();
  Key(Qt::Key_End, Qt::ControlModifier);
  // Ctrl+End reaches the last record in NAME order, ID 1, with the bar at its maximum.
  EXPECT_EQ(ShownIds().back(), 1);
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace widgets::testing
