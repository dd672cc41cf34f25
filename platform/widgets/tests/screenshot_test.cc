// Pictures of the widgets as a user sees them, written as PNG files into the
// folder named by TABULIX_SCREENSHOT_DIR (skipped when it is not set).
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "dataset/data_source.h"
#include "widget_fixture.h"
#include "widgets/db_grid.h"

namespace widgets::testing {
namespace {

// SetUp skips the test when the variable is unset. Save shows the widget, waits until it is
// exposed and processes pending events so the grab holds the painted content, then writes
// <name>.png and fails if saving fails.
class Screenshots : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    const char* dir = std::getenv("TABULIX_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "TABULIX_SCREENSHOT_DIR not set";
    out_ = dir;
    fs::create_directories(out_);
  }
  void Save(QWidget* widget, const std::string& name) {
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    QApplication::processEvents();
    ASSERT_TRUE(widget->grab().save(QString::fromStdString(out_ + "/" + name + ".png")));
  }
  std::string out_;
};

TEST_F(Screenshots, Grid) {
  dir_.CopyFixture("CUSTCDX");
  auto t = Open("CUSTCDX", tableaccess::ttTQFOX, "NAME");
  db::TDataSource source;
  source.SetDataSet(t.get());
  TwwDBGrid grid;
  grid.resize(820, 360);
  grid.SetDataSource(&source);
  // One fixed column, coloured deleted records, ACTIVE drawn as check boxes and multi-select are
  // all switched on. OnCalcCellColors tints odd rows that are neither highlighted nor deleted.
  grid.SetFixedCols(1);
  grid.SetColorDeletedRecords(true);
  grid.SetControlType("ACTIVE", TColumnControl::CheckBox);
  grid.SetOptions(grid.Options() | dgMultiSelect);
  grid.OnCalcCellColors = [](db::TField*, const TCellState& state, QColor& background, QColor&, QFont&) {
    if (!state.Highlight && !state.Deleted && state.Row % 2 == 1) background = QColor(194, 235, 235);
  };
  // Selecting a record and then moving two further leaves a selected row apart from the current
  // row, so the picture shows both.
  t->MoveBy(3);
  grid.SelectRecord();
  t->MoveBy(2);
  grid.setFocus();
  Save(&grid, "grid");
}

}  // namespace
}  // namespace widgets::testing
