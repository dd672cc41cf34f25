/*
 * Adapts the data grid to the column-layout routines. MoveColumn turns a field name and a wanted
 * position into grid indexes, clamped to the last column: with 4 columns, position 9 moves the
 * field to index 3.
 */
#include "shell/ui/grid_columns.h"

#include <algorithm>

namespace shell::ui {

void TDBGridColumns::MoveColumn(const std::string& field_name, int position) {
  const std::vector<std::string> names = grid_.ColumnFieldNames();
  auto it = std::find(names.begin(), names.end(), field_name);
  if (it == names.end() || names.empty()) return;
  const int from = static_cast<int>(it - names.begin());
  const int to = std::clamp(position, 0, static_cast<int>(names.size()) - 1);
  if (from != to) grid_.MoveColumn(from, to);
}

void TDBGridColumns::SetCheckBoxColumn(const std::string& field_name, bool check_box) {
  // A check box, or the grid's default control when false.
  grid_.SetControlType(field_name, check_box ? widgets::TColumnControl::CheckBox : widgets::TColumnControl::Default);
}

}  // namespace shell::ui
