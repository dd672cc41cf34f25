#include "widgets/locate.h"

#include <cmath>

#include "dataset/text_convert.h"
#include "rtl/strings.h"
#include "tableaccess/zorvan_table.h"
#include "widgets/dataset_adapter.h"
#include "widgets/filter.h"

namespace widgets {

namespace {

// The engine condition of a request, or "" when the records must be walked
// (a match of part of a number's or date's text, a logical field).
std::string EngineCondition(db::TField* f, const TLocateRequest& r) {
  bool text = f->DataType() == db::ftString;
  if (!text && !((IsNumberField(f) || IsDateField(f)) && r.Match == TLocateMatch::Exact)) return {};
  if (r.Value.empty() && r.Match != TLocateMatch::Exact) return ".T.";
  TFilterCondition c;
  c.FieldName = f->FieldName();
  c.Match = r.Match;
  c.Value = r.Value;
  c.CaseSensitive = r.CaseSensitive;
  try {
    return FieldCondition(*f, c);
  } catch (const rtl::Exception&) {
    return {};  // a value the field cannot take matches nothing; the walk says so
  }
}

}  // namespace

bool TLocateSearch::FindFirst(const TLocateRequest& r) { return Find(r, true); }

bool TLocateSearch::FindNext(const TLocateRequest& r) { return Find(r, false); }

bool TLocateSearch::Find(const TLocateRequest& r, bool from_top) {
  visited_ = 0;
  if (dataset_ == nullptr || !dataset_->Active() || dataset_->IsEmpty()) return false;
  db::TField* f = dataset_->FieldByName(r.FieldName);
  // A table searches with its engine, in its current order.
  if (auto* table = ZorvanTableOf(dataset_)) {
    std::string condition = EngineCondition(f, r);
    if (!condition.empty()) return table->FindCondition(condition, from_top);
  }
  db::TBookmark kept = dataset_->Bookmark();
  db::TControlsDisabled quiet(*dataset_);
  if (from_top) dataset_->First();
  const bool found = Walk(r, from_top);
  if (!found && !kept.empty()) dataset_->GotoBookmark(kept);
  return found;
}

bool TLocateSearch::Walk(const TLocateRequest& r, bool include_current) {
  db::TField* f = dataset_->FieldByName(r.FieldName);
  if (!include_current) {
    if (dataset_->MoveBy(1) == 0) return false;
  }
  while (!dataset_->Eof()) {
    ++visited_;
    if (FieldMatches(f, r)) return true;
    if (dataset_->MoveBy(1) == 0) break;
  }
  return false;
}

}  // namespace widgets
