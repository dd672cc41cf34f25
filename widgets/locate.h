// TLocateSearch: what the locate dialog searches for, without a display.  A
// request names a field, a value (table bytes), how the value must match
// (the whole field, its beginning, anywhere in it) and whether case counts.
// FindFirst searches from the first record of the dataset's order, FindNext
// from the record after the current one; a search that finds nothing leaves
// the dataset where it was.
//
// Both search in the dataset's current order.  A table searches through its
// engine (the request becomes an xBase condition with the value as a
// literal); other datasets, and matches of part of a number's or date's text,
// walk the records.
#ifndef TABULIX_WIDGETS_LOCATE_H_
#define TABULIX_WIDGETS_LOCATE_H_

#include <string>

#include "dataset/dataset.h"
#include "widgets/value_match.h"

namespace widgets {

class TLocateSearch {
 public:
  explicit TLocateSearch(db::TDataSet* dataset) : dataset_(dataset) {}

  bool FindFirst(const TLocateRequest& request);
  bool FindNext(const TLocateRequest& request);
  // Records visited by the last walk (0 when the engine searched).
  long Visited() const { return visited_; }

 private:
  bool Find(const TLocateRequest& request, bool from_top);
  bool Walk(const TLocateRequest& request, bool include_current);
  db::TDataSet* dataset_;
  long visited_ = 0;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_LOCATE_H_
