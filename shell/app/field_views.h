// What the field view dialogs do, without a window: the two lists of "Select
// Fields" (which fields are visible), the working copy of the column layout
// that the layout editor changes, and the record number "Go To" returns.
#ifndef TABULIX_SHELL_APP_FIELD_VIEWS_H_
#define TABULIX_SHELL_APP_FIELD_VIEWS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "shell/view_arrays.h"

namespace app {

// "Select Fields": hidden fields on the left (sorted), visible ones on the
// right (in field order).
class TViewFieldsLists {
 public:
  explicit TViewFieldsLists(db::TDataSet& dataset);
  std::vector<std::string>& Available() { return available_; }
  std::vector<std::string>& Visible() { return visible_; }
  // Moves the items at `selected` (positions in `from`) to the end of `to`,
  // walking `from` from its last item to its first: the items arrive in
  // reverse order of their positions.
  static void MoveSelected(std::vector<std::string>& from, std::vector<std::string>& to, std::vector<int> selected);
  // Appends every item of `from` to `to`, in order.
  static void MoveAll(std::vector<std::string>& from, std::vector<std::string>& to);
  // The index an emptied or shortened list selects: -1 becomes 0, past the
  // end the last; -1 for an empty list.
  static int ClampIndex(const std::vector<std::string>& list, int index);
  // Makes the fields of the right list visible and those of the left hidden.
  void Apply(db::TDataSet& dataset) const;

 private:
  std::vector<std::string> available_, visible_;
};

// The column layout editor's working copy of the grid's column array.
class TFieldsEditorCore {
 public:
  explicit TFieldsEditorCore(shell::TGridColumnInfoList working) : working_(std::move(working)) {}
  shell::TGridColumnInfoList& Working() { return working_; }
  // Renumbers the working copy and lists the visible fields by position.
  std::vector<std::string> Fill();
  // The element of a field name (nullptr when none).
  shell::ADBGridColumnInfo* Find(const std::string& name);
  // The title edited (its first 20 characters), the width edited.
  void SetTitle(const std::string& name, const std::string& title);
  void SetWidth(const std::string& name, int width);
  // Removes the listed fields at `selected` from the view; false (nothing
  // removed) when that would leave no field.
  bool Remove(std::vector<std::string>& list, const std::vector<int>& selected);
  // The names of the elements that are not visible, in array order.
  std::vector<std::string> Hidden() const;
  // Shows the named fields after the visible ones.
  void Add(const std::vector<std::string>& names);
  // Every field shown in table order with its own name and width.
  void ResetAll(db::TDataSet& dataset);
  // The positions of the listed fields become their places in the list.
  void ApplyListOrder(const std::vector<std::string>& list);

 private:
  shell::TGridColumnInfoList working_;
};

// Moves an item of a list one place up / down; returns its new index.
int MoveItemUp(std::vector<std::string>& list, int index);
int MoveItemDown(std::vector<std::string>& list, int index);
// Moves the item at `from` to `to` (a drop on another item).
void MoveItemTo(std::vector<std::string>& list, int from, int to);

// "Go To": the number shown (0 becomes 1) within 1..highest.
int32_t GoToStartValue(int32_t recno);

}  // namespace app

#endif  // TABULIX_SHELL_APP_FIELD_VIEWS_H_
