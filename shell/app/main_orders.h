// TMainOrders: the open table's orders as every page of the main window
// sees them: the index list (natural order, then one line per index with its
// key, condition and flags), the line chosen and its direction, the table's
// type and tag count; choosing an order (by line, by a column title click),
// flipping it, the incremental search in it, and whether a field is part of
// the chosen order's key (the grid's colours).
#ifndef TABULIX_SHELL_APP_MAIN_ORDERS_H_
#define TABULIX_SHELL_APP_MAIN_ORDERS_H_

#include <string>
#include <vector>

#include "shell/app/main_context.h"

namespace app {

// Index direction button.
enum class TIndexDirection { Hidden, Ascending, Descending };

class TMainOrders {
 public:
  explicit TMainOrders(TMainContext& context) : context_(context) {}
  TMainOrders(const TMainOrders&) = delete;
  TMainOrders& operator=(const TMainOrders&) = delete;

  // Reads the list from the table, the table's order unchanged.
  void BuildIndexList();
  // No table: no lines, no type.
  void Clear();
  // The type line is empty until the first table opens or the list is cleared.
  void ClearTableTypeText() { table_type_text_.clear(); }

  // Entry 0 natural order, n the n-th index.
  void SelectIndexLine(int line);
  void FlipIndex();
  // The text of the search edit changed: seeks it in the current order.
  void IncrementalSearch(const std::string& text);
  // A click on a column title: selects the field's order, flips it on a
  // second click; false when the field has no index.
  bool TitleButtonClick(const std::string& field_name);
  // The grid's colours of a cell of `field_name` (the index's key field).
  bool FieldInSelectedIndex(const std::string& field_name) const;

  const std::vector<std::string>& IndexLines() const { return index_lines_; }
  int SelectedIndexLine() const { return selected_index_line_; }
  TIndexDirection IndexDirection() const { return index_direction_; }
  const std::string& TableTypeText() const { return table_type_text_; }
  int TableTypeCode() const { return table_type_code_; }

 private:
  std::string IndexLineOf(int definition);

  TMainContext& context_;
  std::vector<std::string> index_lines_;
  int selected_index_line_ = 0;
  TIndexDirection index_direction_ = TIndexDirection::Hidden;
  std::string table_type_text_ = "UnKnown";
  int table_type_code_ = 0;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_MAIN_ORDERS_H_
