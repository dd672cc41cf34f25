// The column layout of the view state over the real data grid: captured from
// one grid (moved, hidden, relabelled columns) and applied to another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>

#include "dataset/data_source.h"
#include "shell/table_ops.h"
#include "shell/ui/grid_columns.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"

namespace shell::ui {
namespace {

namespace fs = std::filesystem;

QApplication& GridApp() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "shellui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Both grids show the same table file through separate table and source objects, so the layout can
// only reach the second grid through the captured list.
TEST(GridColumns, TheLayoutOfOneGridIsAppliedToAnother) {
  GridApp();
  ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
  // The directory is named after the process id so parallel runs do not collide, and it is removed
  // first to clear anything a crashed earlier run left behind.
  const std::string dir = (fs::temp_directory_path() / ("tabulix-grid-" + std::to_string(::getpid()))).string() + "/";
  fs::remove_all(dir);
  fs::create_directories(dir);
  tableaccess::TTableInfo info;
  info.TableType = tableaccess::kTypeFoxPro;
  tableaccess::AddFieldDef(info, "NAME", 'C', 'T', 0, 15);
  tableaccess::AddFieldDef(info, "QTY", 'N', 'T', 0, 6);
  tableaccess::AddFieldDef(info, "PAID", 'L', 'T', 0, 1);
  tableaccess::AddFieldDef(info, "NOTE", 'M', 'T', 0, 10);
  ASSERT_TRUE(CreateTableFromInfo(info, dir + "grid.dbf"));
  {
    tableaccess::TZorvanTable first, second;
    for (tableaccess::TZorvanTable* t : {&first, &second}) {
      t->SetTableName(dir + "grid.dbf");
      t->Open();
    }
    db::TDataSource first_source, second_source;
    first_source.SetDataSet(&first);
    second_source.SetDataSet(&second);
    widgets::TwwDBGrid first_grid, second_grid;
    first_grid.SetDataSource(&first_source);
    second_grid.SetDataSource(&second_source);
    TDBGridColumns first_columns(first_grid), second_columns(second_grid);

    first.FieldByName("NAME")->SetDisplayLabel("Customer");
    first.FieldByName("NOTE")->SetVisible(false);
    // Detaching and reattaching the data source makes the grid build its columns again from the
    // fields' new label and visibility, so the hidden NOTE column is gone before the move.
    first_grid.SetDataSource(nullptr);
    first_grid.SetDataSource(&first_source);
    first_columns.MoveColumn("PAID", 0);
    ASSERT_EQ(first_grid.ColumnFieldNames(), (std::vector<std::string>{"PAID", "NAME", "QTY"}));

    // The list holds one entry per field in field order, the hidden NOTE included: entry 0 is NAME
    // with its label, entry 2 is PAID at position 0, and entry 3 is NOTE, not visible.
    TGridColumnInfoList list;
    CaptureGridColumnInfo(list, first_columns);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2].Position, 0);
    EXPECT_EQ(list[0].DisplayLabel, "Customer");
    EXPECT_EQ(list[3].Visible, 0);

    ApplyGridColumnInfo(list, second_columns, true);
    EXPECT_EQ(second_grid.ColumnFieldNames(), first_grid.ColumnFieldNames());
    EXPECT_EQ(second_grid.ColumnTitle(1), "Customer");
    // PAID is a logical field, so after the move it sits in column 0 and shows as a check box.
    EXPECT_EQ(second_grid.ColumnControl(0), widgets::TColumnControl::CheckBox);
    first_grid.SetDataSource(nullptr);
    second_grid.SetDataSource(nullptr);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace shell::ui
