// TIncrementalSearch: what the search dialog does as the user types, without
// a display.  The user picks what to search by: one of the dataset's index
// orders (the text is sought as a key of that order, upper-cased for orders
// on UPPER()), or, for a dataset without orders, a field (the first record
// whose field begins with the text, case ignored).  A text that is not found
// leaves the dataset where it was.
#ifndef TABULIX_WIDGETS_SEARCH_H_
#define TABULIX_WIDGETS_SEARCH_H_

#include <string>
#include <vector>

#include "dataset/dataset.h"

namespace widgets {

struct TSearchChoice {
  std::string Caption;    // what the list shows (table bytes)
  std::string OrderName;  // the order to seek in ("" with a field)
  std::string FieldName;  // the field to search ("" with an order)
  bool UpperKey = false;  // the order's key is upper case
};

class TIncrementalSearch {
 public:
  explicit TIncrementalSearch(db::TDataSet* dataset);

  const std::vector<TSearchChoice>& Choices() const { return choices_; }
  // Makes choice `index` current: an order becomes the dataset's order.
  void Choose(int index);
  int Chosen() const { return chosen_; }
  // Finds the text; true when found.
  bool Find(const std::string& text);

 private:
  db::TDataSet* dataset_;
  std::vector<TSearchChoice> choices_;
  int chosen_ = -1;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_SEARCH_H_
