// The data grid as assistive technology reads it: the accessibility tree of
// a grid over a real table (rows, columns, header cells, cell texts, the
// current cell) and the events a screen reader hears when the current cell
// or the selected records change.
#include "widgets/grid_accessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dataset/data_source.h"
#include "widget_fixture.h"
#include "widgets/db_grid.h"

namespace widgets::testing {
namespace {

// What an update handler heard: the event and, for a cell, its row and column.
struct Heard {
  QAccessible::Event type;
  int row = -2;
  int column = -2;
};

std::vector<Heard>* g_heard = nullptr;

void RecordEvent(QAccessibleEvent* event) {
  if (g_heard == nullptr) return;
  Heard heard{event->type()};
  if (QAccessibleInterface* target = event->accessibleInterface()) {
    if (QAccessibleTableCellInterface* cell = target->tableCellInterface()) {
      heard.row = cell->rowIndex();
      heard.column = cell->columnIndex();
    }
  }
  g_heard->push_back(heard);
}

class GridAccessibilityTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    InstallGridAccessibility();
    QAccessible::installUpdateHandler(RecordEvent);
    QAccessible::setActive(true);
    g_heard = &heard_;
  }
  void TearDown() override {
    g_heard = nullptr;
    grid_.reset();
    QAccessible::installUpdateHandler(nullptr);
    WidgetTest::TearDown();
  }
  int Column(const std::string& field) {
    const std::vector<std::string> names = grid_->ColumnFieldNames();
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == field) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no column " << field;
    return -1;
  }
  bool HeardCell(QAccessible::Event type, int row, int column) const {
    for (const Heard& h : heard_) {
      if (h.type == type && h.row == row && h.column == column) return true;
    }
    return false;
  }
  bool HeardEvent(QAccessible::Event type) const {
    for (const Heard& h : heard_) {
      if (h.type == type) return true;
    }
    return false;
  }

  db::TDataSource source_;
  std::unique_ptr<TwwDBGrid> grid_;
  std::vector<Heard> heard_;
};

TEST_F(GridAccessibilityTest, TheTreeShowsRowsColumnsHeadersAndTheCurrentCell) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", tableaccess::ttTQFOX);
  source_.SetDataSet(t.get());
  grid_ = std::make_unique<TwwDBGrid>();
  grid_->resize(760, 320);
  grid_->SetDataSource(&source_);
  grid_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(grid_.get()));
  grid_->setFocus();
  QApplication::processEvents();

  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid_.get());
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Table);
  QAccessibleTableInterface* table = iface->tableInterface();
  ASSERT_NE(table, nullptr);
  ASSERT_GT(grid_->RowCount(), 5);
  EXPECT_EQ(table->rowCount(), grid_->RowCount());
  EXPECT_EQ(table->columnCount(), grid_->ColumnCount());
  EXPECT_EQ(iface->childCount(), (table->rowCount() + 1) * table->columnCount());

  // Header cells carry the column titles; each data cell its text, its
  // header and its place.
  const int id = Column("ID"), name = Column("NAME");
  EXPECT_EQ(table->columnDescription(name), "NAME");
  QAccessibleInterface* header = iface->child(name);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(header->text(QAccessible::Name), "NAME");
  struct Case {
    int row;
    int column;
    QString text;
  };
  const Case cases[] = {{0, id, "1"}, {2, id, "3"}, {0, name, grid_->CellText(0, name).trimmed()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    QAccessibleInterface* cell = table->cellAt(c.row, c.column);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(cell->text(QAccessible::Name), c.text);
    EXPECT_EQ(cell->parent(), iface);
    EXPECT_EQ(iface->indexOfChild(cell), (c.row + 1) * table->columnCount() + c.column);
    QAccessibleTableCellInterface* place = cell->tableCellInterface();
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->rowIndex(), c.row);
    EXPECT_EQ(place->columnIndex(), c.column);
    ASSERT_EQ(place->columnHeaderCells().size(), 1);
    EXPECT_EQ(place->columnHeaderCells()[0]->text(QAccessible::Name), table->columnDescription(c.column));
    // The same cell is found at its place on the screen.
    if (!cell->rect().isEmpty()) EXPECT_EQ(iface->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
  }
  EXPECT_EQ(table->rowDescription(2), "Record 3");

  // The current cell is the selected one, and focused.
  const int column = grid_->SelectedIndex();
  ASSERT_EQ(table->selectedCells().size(), 1);
  EXPECT_EQ(table->selectedCells()[0]->tableCellInterface()->rowIndex(), 0);
  EXPECT_EQ(table->selectedCells()[0]->tableCellInterface()->columnIndex(), column);
  EXPECT_TRUE(table->selectedCells()[0]->state().selected);
  EXPECT_TRUE(table->selectedCells()[0]->state().focused);
  EXPECT_FALSE(table->cellAt(1, column)->state().selected);
  EXPECT_EQ(iface->focusChild(), table->selectedCells()[0]);

}

// Announcements are heard only where an accessibility bus listens: this test
// runs itself again on a virtual display with a private session bus and the
// accessibility bus switched on, where Qt hands every event to the handler.
TEST_F(GridAccessibilityTest, MovesAndSelectionsAreAnnouncedOnTheAccessibilityBus) {
  if (std::getenv("TABULIX_A11Y_BUS") == nullptr) {
    for (const char* tool : {"xvfb-run", "dbus-run-session", "dbus-send"}) {
      if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << tool << " is not installed";
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command =
        "xvfb-run -a dbus-run-session -- sh -c '"
        "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set "
        "string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1; "
        "TABULIX_A11Y_BUS=1 QT_QPA_PLATFORM=xcb exec \"$0\" "
        "--gtest_filter=GridAccessibilityTest.MovesAndSelectionsAreAnnouncedOnTheAccessibilityBus' '" +
        self + "' >" + dir_.Path() + "/a11y.log 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(dir_.Path() + "/a11y.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (text.find("no accessibility bus") != std::string::npos) GTEST_SKIP() << "no accessibility bus here";
    EXPECT_EQ(status, 0) << text;
    return;
  }
  QElapsedTimer waited;
  waited.start();
  while (!QAccessible::isActive() && waited.elapsed() < 5000) QTest::qWait(50);
  if (!QAccessible::isActive()) GTEST_SKIP() << "no accessibility bus";

  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", tableaccess::ttTQFOX);
  source_.SetDataSet(t.get());
  grid_ = std::make_unique<TwwDBGrid>();
  grid_->resize(760, 320);
  grid_->SetDataSource(&source_);
  grid_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(grid_.get()));
  grid_->activateWindow();
  grid_->setFocus();
  QTest::qWait(50);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid_.get());
  ASSERT_NE(iface, nullptr);
  QAccessibleTableInterface* table = iface->tableInterface();
  ASSERT_NE(table, nullptr);
  const int id = Column("ID");
  const int column = grid_->SelectedIndex();

  // Moving is heard: the new current cell gets the focus and the selection.
  heard_.clear();
  QTest::keyClick(grid_.get(), Qt::Key_Down);
  // Focus follows only while the grid has the keyboard (a display without a
  // window manager may not give it).
  if (grid_->hasFocus()) EXPECT_TRUE(HeardCell(QAccessible::Focus, 1, column));
  EXPECT_TRUE(HeardCell(QAccessible::Selection, 1, column));
  EXPECT_TRUE(table->cellAt(1, column)->state().selected);
  heard_.clear();
  QTest::keyClick(grid_.get(), Qt::Key_Right);
  EXPECT_TRUE(HeardCell(QAccessible::Selection, 1, column + 1));
  if (grid_->hasFocus()) EXPECT_TRUE(HeardCell(QAccessible::Focus, 1, column + 1));
  EXPECT_EQ(table->selectedCells()[0]->tableCellInterface()->columnIndex(), column + 1);

  // Selecting records is heard, and they are selected rows.
  heard_.clear();
  grid_->SelectRecord();
  EXPECT_TRUE(HeardEvent(QAccessible::SelectionWithin));
  EXPECT_EQ(table->selectedRows(), QList<int>{1});
  EXPECT_TRUE(table->isRowSelected(1));
  EXPECT_FALSE(table->isRowSelected(0));
  heard_.clear();
  grid_->UnselectAll();
  EXPECT_TRUE(HeardEvent(QAccessible::SelectionWithin));
  EXPECT_TRUE(table->selectedRows().isEmpty());

  // Scrolling shows other records: the table says its rows changed, and the
  // cells read the new records.
  heard_.clear();
  QTest::keyClick(grid_.get(), Qt::Key_PageDown);
  QTest::keyClick(grid_.get(), Qt::Key_PageDown);
  EXPECT_TRUE(HeardEvent(QAccessible::TableModelChanged));
  QAccessibleInterface* first = table->cellAt(0, id);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(QAccessible::Name), grid_->CellText(0, id).trimmed());
  EXPECT_NE(first->text(QAccessible::Name), "1");
}

}  // namespace
}  // namespace widgets::testing
