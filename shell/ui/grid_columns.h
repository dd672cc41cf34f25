// The data grid as the column-layout routines of the view state see it
// (shell/view_arrays.h): its dataset, its column order, moving a column and
// showing logical fields as check boxes.
#ifndef TABULIX_SHELL_UI_GRID_COLUMNS_H_
#define TABULIX_SHELL_UI_GRID_COLUMNS_H_

#include "shell/view_arrays.h"
#include "widgets/db_grid.h"

namespace shell::ui {

class TDBGridColumns : public TGridColumns {
 public:
  explicit TDBGridColumns(widgets::TwwDBGrid& grid) : grid_(grid) {}

  db::TDataSet* DataSet() override { return grid_.DataSet(); }
  std::vector<std::string> ColumnFieldNames() override { return grid_.ColumnFieldNames(); }
  // Nothing happens for a field the grid does not show.
  void MoveColumn(const std::string& field_name, int position) override;
  void SetCheckBoxColumn(const std::string& field_name, bool check_box) override;

 private:
  widgets::TwwDBGrid& grid_;
};

}  // namespace shell::ui

#endif  // TABULIX_SHELL_UI_GRID_COLUMNS_H_
