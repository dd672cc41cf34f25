/*
 * Implements the window-free logic behind the field view dialogs. TViewFieldsLists splits a
 * dataset's fields into a hidden and a visible name list, moves names between them as the user
 * includes or excludes, and Apply writes visibility back to the fields by name. TFieldsEditorCore
 * edits a working copy of the grid column array: Fill renumbers it and lists the visible names by
 * Position, Remove, Add and ResetAll change Visible and Position, and ApplyListOrder writes the
 * list's order back into Position. The free Move functions reorder a name list and return the new
 * index the caller selects.
 */
#include "shell/app/field_views.h"

#include <algorithm>

#include "rtl/strings.h"

namespace app {

// Visible names keep the dataset's field order and only the hidden list is sorted, so a field that
// is included later lands at the end of the right list, not in its sorted place.
TViewFieldsLists::TViewFieldsLists(db::TDataSet& dataset) {
  for (int i = 0; i < dataset.Fields().Count(); ++i) {
    db::TField* f = dataset.Fields()[i];
    (f->Visible() ? visible_ : available_).push_back(f->FieldName());
  }
  std::sort(available_.begin(), available_.end());
}

void TViewFieldsLists::MoveSelected(std::vector<std::string>& from, std::vector<std::string>& to,
                                    std::vector<int> selected) {
  // Sorting and dropping duplicates lets the backward walk take each position once, and erasing
  // from the back keeps the lower indices valid. Example: selected {3,1,3} becomes {1,3}; item 3
  // moves first, then item 1, so `to` receives them in the order 3, 1.
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    // Positions outside `from` are skipped rather than treated as errors.
    if (*it < 0 || *it >= static_cast<int>(from.size())) continue;
    to.push_back(from[static_cast<std::size_t>(*it)]);
    from.erase(from.begin() + *it);
  }
}

void TViewFieldsLists::MoveAll(std::vector<std::string>& from, std::vector<std::string>& to) {
  to.insert(to.end(), from.begin(), from.end());
  from.clear();
}

// Example: with 3 items, index 5 gives 2 and index -1 gives 0.
int TViewFieldsLists::ClampIndex(const std::vector<std::string>& list, int index) {
  if (list.empty()) return -1;
  if (index < 0) return 0;
  return std::min(index, static_cast<int>(list.size()) - 1);
}

// Names not found in the dataset are ignored; a name that sits in both lists ends up hidden,
// because the hidden loop runs second.
void TViewFieldsLists::Apply(db::TDataSet& dataset) const {
  for (const std::string& name : visible_) {
    if (db::TField* f = dataset.FindField(name)) f->SetVisible(true);
  }
  for (const std::string& name : available_) {
    if (db::TField* f = dataset.FindField(name)) f->SetVisible(false);
  }
}

// After renumbering, each position from 0 to size-1 takes the first visible element with that
// Position. A position that no visible element holds adds nothing, so the list can be shorter than
// the array.
std::vector<std::string> TFieldsEditorCore::Fill() {
  shell::RenumberColumnOrder(working_);
  std::vector<std::string> list;
  for (std::size_t position = 0; position < working_.size(); ++position) {
    for (const shell::ADBGridColumnInfo& c : working_) {
      if (c.Visible != 0 && c.Position == static_cast<int32_t>(position)) {
        list.push_back(c.FieldName);
        break;
      }
    }
  }
  return list;
}

shell::ADBGridColumnInfo* TFieldsEditorCore::Find(const std::string& name) {
  const int index = shell::FindColumnInfo(working_, name);
  return index < 0 ? nullptr : &working_[static_cast<std::size_t>(index)];
}

void TFieldsEditorCore::SetTitle(const std::string& name, const std::string& title) {
  if (shell::ADBGridColumnInfo* c = Find(name)) {
    // The cut counts bytes, and the label is assigned only when it differs.
    const std::string cut = title.substr(0, 20);
    if (c->DisplayLabel != cut) c->DisplayLabel = cut;
  }
}

void TFieldsEditorCore::SetWidth(const std::string& name, int width) {
  // Unknown names and widths outside 1..1024 are ignored without notice.
  if (shell::ADBGridColumnInfo* c = Find(name); c != nullptr && width >= 1 && width <= 1024) c->DisplayWidth = width;
}

bool TFieldsEditorCore::Remove(std::vector<std::string>& list, const std::vector<int>& selected) {
  std::vector<int> rows = selected;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // Refuses when the distinct rows number at least the list's length; an empty list passes and
  // returns true with nothing removed. Example: a list of 3 with rows {0,1,2} gives false, while
  // rows {0,2} removes row 2 and then row 0.
  if (!list.empty() && rows.size() >= list.size()) return false;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < 0 || *it >= static_cast<int>(list.size())) continue;
    if (shell::ADBGridColumnInfo* c = Find(list[static_cast<std::size_t>(*it)])) {
      // A removed column is marked hidden with Position -1; the name is erased from the list even
      // when no element is found for it.
      c->Visible = 0;
      c->Position = -1;
    }
    list.erase(list.begin() + *it);
  }
  return true;
}

std::vector<std::string> TFieldsEditorCore::Hidden() const {
  std::vector<std::string> names;
  for (const shell::ADBGridColumnInfo& c : working_) {
    if (c.Visible == 0) names.push_back(c.FieldName);
  }
  return names;
}

void TFieldsEditorCore::Add(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (shell::ADBGridColumnInfo* c = Find(name)) {
      c->Visible = 1;
      // Resetting Position to -1 leaves the placement of the added columns to the
      // RenumberColumnOrder call below.
      c->Position = -1;
    }
  }
  shell::RenumberColumnOrder(working_);
}

void TFieldsEditorCore::ResetAll(db::TDataSet& dataset) {
  for (shell::ADBGridColumnInfo& c : working_) {
    db::TField* f = dataset.FindField(c.FieldName);
    c.Visible = 1;
    // Visible is set even for columns whose field is missing from the dataset; those keep their
    // old position, label and width.
    if (f == nullptr) continue;
    c.Position = f->Index();
    c.DisplayLabel = f->FieldName().substr(0, 20);
    // The field's Size is used when it is positive, otherwise its DisplayWidth.
    const int width = f->Size() > 0 ? f->Size() : f->DisplayWidth();
    c.DisplayWidth = width;
  }
}

void TFieldsEditorCore::ApplyListOrder(const std::vector<std::string>& list) {
  // Renumbers first, then overwrites the Position of each listed name with its list index; columns
  // not in the list keep their renumbered positions, which can equal some list index.
  shell::RenumberColumnOrder(working_);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (shell::ADBGridColumnInfo* c = Find(list[i])) c->Position = static_cast<int32_t>(i);
  }
}

int MoveItemUp(std::vector<std::string>& list, int index) {
  // An index at the top or out of range comes back unchanged, so the caller's selection stays
  // where it was.
  if (index <= 0 || index >= static_cast<int>(list.size())) return index;
  std::swap(list[static_cast<std::size_t>(index)], list[static_cast<std::size_t>(index - 1)]);
  return index - 1;
}

int MoveItemDown(std::vector<std::string>& list, int index) {
  if (index < 0 || index + 1 >= static_cast<int>(list.size())) return index;
  std::swap(list[static_cast<std::size_t>(index)], list[static_cast<std::size_t>(index + 1)]);
  return index + 1;
}

void MoveItemTo(std::vector<std::string>& list, int from, int to) {
  const int n = static_cast<int>(list.size());
  // Out-of-range or equal indices leave the list alone. Inserting after the erase puts the item at
  // index `to`: [a,b,c] moved from 0 to 2 gives [b,c,a].
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
  std::string item = list[static_cast<std::size_t>(from)];
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, item);
}

// Only 0 is mapped to 1; the limit to `highest` is not applied here.
int32_t GoToStartValue(int32_t recno) { return recno == 0 ? 1 : recno; }

}  // namespace app
