/*
 * Finds a record whose field matches a request's text, matched exactly, at the beginning or
 * anywhere, with or without case. FindFirst first tries the dataset's own Locate when the field
 * type lets the text become a key, and walks from the first record when it cannot or Locate throws
 * EDatabaseError. FindNext always walks, starting with the record after the current one. A walk
 * tests each record with FieldMatches and counts the tested records in visited_. It keeps controls
 * disabled throughout and goes back to the starting bookmark when nothing matches.
 */
#include "widgets/locate.h"

#include <cmath>

#include "dataset/text_convert.h"
#include "rtl/strings.h"

namespace widgets {

namespace {

// These types are compared as numbers for exact matches rather than as display text.
bool IsNumber(const db::TField* f) {
  switch (f->DataType()) {
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftLargeint:
    case db::ftAutoInc: return true;
    default: return false;
  }
}

bool IsDate(const db::TField* f) { return f->DataType() == db::ftDate || f->DataType() == db::ftDateTime; }

// The key value Locate takes for the request, or false when the value
// cannot stand for the field (then the records are walked).
bool KeyValue(db::TField* f, const TLocateRequest& r, db::Variant& value) {
  // A string field takes the text unchanged in any match mode. Other types qualify only for Exact,
  // and only when the text parses as a number or date. Any other type returns false, which leads
  // to a walk.
  if (f->DataType() == db::ftString) {
    value = db::Variant(r.Value);
    return true;
  }
  if (r.Match != TLocateMatch::Exact) return false;
  if (IsNumber(f)) {
    double number = 0;
    if (!db::TryTextToFloat(r.Value, number)) return false;
    value = db::Variant(number);
    return true;
  }
  if (IsDate(f)) {
    double serial = 0;
    if (!db::TryTextToDate(r.Value, serial)) return false;
    value = db::Variant::FromDateTime(serial);
    return true;
  }
  return false;
}

}  // namespace

bool FieldMatches(db::TField* field, const TLocateRequest& r) {
  if (field == nullptr) return false;
  if (r.Match == TLocateMatch::Exact && IsNumber(field)) {
    double wanted = 0;
    if (!db::TryTextToFloat(r.Value, wanted)) return false;
    // The tolerance grows with the wanted value: wanted 1000 allows a difference below 1e-6, and
    // wanted 0.5 allows below 1e-9. A null field never matches a number.
    return !field->IsNull() && std::fabs(field->AsFloat() - wanted) < 1e-9 * std::max(1.0, std::fabs(wanted));
  }
  if (r.Match == TLocateMatch::Exact && IsDate(field)) {
    double wanted = 0;
    // Blank request text matches only a null date.
    if (rtl::Trim(r.Value).empty()) return field->IsNull();
    if (!db::TryTextToDate(r.Value, wanted)) return false;
    // floor compares whole days, so a datetime later on the same day still matches the wanted
    // date.
    return !field->IsNull() && std::floor(field->AsDateTime()) == std::floor(wanted);
  }
  // String and memo fields are compared by their raw value, other types by their display text,
  // which also lets non-exact searches on numbers and dates work as text.
  std::string text = field->DataType() == db::ftString || field->DataType() == db::ftMemo ? field->AsString()
                                                                                           : field->Text();
  text = rtl::TrimRight(text);
  std::string value = r.Value;
  // Only Exact trims the request, so for Beginning and Anywhere, trailing blanks in the request
  // must be present in the trimmed field text.
  if (r.Match == TLocateMatch::Exact) value = rtl::TrimRight(value);
  if (!r.CaseSensitive) {
    text = rtl::AnsiUpperCase(text);
    value = rtl::AnsiUpperCase(value);
  }
  switch (r.Match) {
    case TLocateMatch::Exact: return text == value;
    case TLocateMatch::Beginning: return text.compare(0, value.size(), value) == 0;
    // An empty request matches every record when searching anywhere.
    case TLocateMatch::Anywhere: return value.empty() || text.find(value) != std::string::npos;
  }
  return false;
}

bool TLocateSearch::FindFirst(const TLocateRequest& r) {
  visited_ = 0;
  if (dataset_ == nullptr || !dataset_->Active()) return false;
  db::TField* f = dataset_->FieldByName(r.FieldName);
  db::Variant key;
  // Anywhere searches and blob fields always walk.
  if (r.Match != TLocateMatch::Anywhere && !f->IsBlob() && KeyValue(f, r, key)) {
    db::TLocateOptions options = 0;
    if (!r.CaseSensitive) options |= db::loCaseInsensitive;
    if (r.Match == TLocateMatch::Beginning) options |= db::loPartialKey;
    try {
      // A false result from Locate is returned as it is. Only an EDatabaseError falls through to
      // the walk.
      return dataset_->Locate(f->FieldName(), key, options);
    } catch (const db::EDatabaseError&) {
      // A dataset without Locate: walk instead.
    }
  }
  // An empty bookmark means there is no position to go back to when nothing is found.
  db::TBookmark kept = dataset_->Bookmark();
  dataset_->DisableControls();
  bool found = false;
  // EnableControls runs on both the normal path and the exception path, so each DisableControls
  // here has its matching call.
  try {
    dataset_->First();
    found = Walk(r, true);
    if (!found && !kept.empty()) dataset_->GotoBookmark(kept);
  } catch (...) {
    dataset_->EnableControls();
    throw;
  }
  dataset_->EnableControls();
  return found;
}

bool TLocateSearch::FindNext(const TLocateRequest& r) {
  visited_ = 0;
  // An empty dataset returns before the walk, with visited_ left at 0.
  if (dataset_ == nullptr || !dataset_->Active() || dataset_->IsEmpty()) return false;
  db::TBookmark kept = dataset_->Bookmark();
  dataset_->DisableControls();
  bool found = false;
  try {
    found = Walk(r, false);
    if (!found && !kept.empty()) dataset_->GotoBookmark(kept);
  } catch (...) {
    dataset_->EnableControls();
    throw;
  }
  dataset_->EnableControls();
  return found;
}

// When include_current is false, the walk first steps past the current record. A MoveBy result of
// 0 means there is no further record, which ends the walk.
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
