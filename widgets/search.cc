/*
 * Builds the list of things to search by and runs each search on the dataset. The constructor
 * lists the dataset's named index orders, or, only when there are none, its visible non-blob
 * fields, and starts on the choice whose order name matches the dataset's current order, case
 * ignored. Choose makes a chosen order the dataset's order. Find seeks the text in the chosen
 * order, upper-cased when the order's key contains UPPER(, or locates the first record whose
 * chosen field begins with it; on a miss it returns to the bookmark taken before the search.
 */
#include "widgets/search.h"

#include "rtl/strings.h"
#include "widgets/dataset_adapter.h"
#include "widgets/locate.h"

namespace widgets {

TIncrementalSearch::TIncrementalSearch(db::TDataSet* dataset) : dataset_(dataset) {
  if (dataset_ == nullptr || !dataset_->Active()) return;
  for (const TOrderInfo& order : DataSetOrders(dataset_)) {
    if (order.Name.empty()) continue;
    TSearchChoice c;
    c.Caption = order.Name + " : " + order.Key;
    c.OrderName = order.Name;
    // The key is upper-cased before the test, so a key written as "upper(name)" counts as well.
    c.UpperKey = rtl::UpperCase(order.Key).find("UPPER(") != std::string::npos;
    choices_.push_back(std::move(c));
  }
  if (choices_.empty()) {
    for (int i = 0; i < dataset_->FieldCount(); ++i) {
      db::TField* f = dataset_->Fields()[i];
      if (!f->Visible() || f->IsBlob()) continue;
      TSearchChoice c;
      c.Caption = f->DisplayLabel();
      c.FieldName = f->FieldName();
      choices_.push_back(std::move(c));
    }
  }
  // Start with the dataset's own order when it has one.
  std::string current = CurrentOrderName(dataset_);
  // The default is the first choice; the loop keeps the last choice whose order name matches, and
  // field choices never match because their OrderName is empty.
  chosen_ = choices_.empty() ? -1 : 0;
  for (size_t i = 0; i < choices_.size(); ++i) {
    if (!current.empty() && rtl::SameText(choices_[i].OrderName, current)) chosen_ = static_cast<int>(i);
  }
}

void TIncrementalSearch::Choose(int index) {
  // An index outside the list, including -1, is ignored and leaves chosen_ as it was.
  if (index < 0 || index >= static_cast<int>(choices_.size())) return;
  chosen_ = index;
  if (!choices_[static_cast<size_t>(index)].OrderName.empty()) {
    SetOrderName(dataset_, choices_[static_cast<size_t>(index)].OrderName);
  }
}

bool TIncrementalSearch::Find(const std::string& text) {
  if (dataset_ == nullptr || !dataset_->Active() || chosen_ < 0) return false;
  const TSearchChoice& c = choices_[static_cast<size_t>(chosen_)];
  // An empty text counts as found and leaves the record where it is.
  if (text.empty()) return true;
  db::TBookmark kept = dataset_->Bookmark();
  bool found = false;
  if (!c.OrderName.empty()) {
    SetOrderName(dataset_, c.OrderName);
    found = SeekInOrder(dataset_, c.UpperKey ? rtl::AnsiUpperCase(text) : text);
  } else {
    TLocateRequest r{c.FieldName, text, TLocateMatch::Beginning, false};
    found = TLocateSearch(dataset_).FindFirst(r);
  }
  // An empty bookmark means there is nothing to go back to, so a miss then leaves the dataset
  // wherever the search left it.
  if (!found && !kept.empty()) dataset_->GotoBookmark(kept);
  return found;
}

}  // namespace widgets
