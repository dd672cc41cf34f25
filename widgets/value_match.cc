/*
 * Tests the current record's value of one field against a typed value. Exact requests on number
 * and date fields compare parsed values. Every other case compares the field's text without
 * trailing blanks, upper-cased on both sides unless case counts, as a whole, as a prefix or as a
 * substring.
 */
#include "widgets/value_match.h"

#include <algorithm>
#include <cmath>

#include "dataset/text_convert.h"
#include "rtl/strings.h"

namespace widgets {

bool IsNumberField(const db::TField* f) {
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

bool IsDateField(const db::TField* f) { return f->DataType() == db::ftDate || f->DataType() == db::ftDateTime; }

bool FieldMatches(db::TField* field, const TLocateRequest& r) {
  if (field == nullptr) return false;
  if (r.Match == TLocateMatch::Exact && IsNumberField(field)) {
    double wanted = 0;
    if (!db::TryTextToFloat(r.Value, wanted)) return false;
    // The tolerance scales with the value: for 1000, two numbers match within 1e-6, and below 1
    // within 1e-9. An unparsable value or a null field never matches.
    return !field->IsNull() && std::fabs(field->AsFloat() - wanted) < 1e-9 * std::max(1.0, std::fabs(wanted));
  }
  if (r.Match == TLocateMatch::Exact && IsDateField(field)) {
    double wanted = 0;
    // A blank typed value finds only empty dates.
    if (rtl::Trim(r.Value).empty()) return field->IsNull();
    if (!db::TryTextToDate(r.Value, wanted)) return false;
    // Only whole days are compared, so the time part of a date-time field is ignored.
    return !field->IsNull() && std::floor(field->AsDateTime()) == std::floor(wanted);
  }
  // String and memo fields give their stored text; other types give their display text.
  std::string text = field->DataType() == db::ftString || field->DataType() == db::ftMemo ? field->AsString()
                                                                                           : field->Text();
  text = rtl::TrimRight(text);
  std::string value = r.Value;
  // Only an exact match trims the typed value, so for a beginning or anywhere match its trailing
  // blanks must also be in the field text.
  if (r.Match == TLocateMatch::Exact) value = rtl::TrimRight(value);
  if (!r.CaseSensitive) {
    text = rtl::AnsiUpperCase(text);
    value = rtl::AnsiUpperCase(value);
  }
  switch (r.Match) {
    case TLocateMatch::Exact: return text == value;
    case TLocateMatch::Beginning: return text.compare(0, value.size(), value) == 0;
    // An empty value matches every record here, as it does for a beginning match.
    case TLocateMatch::Anywhere: return value.empty() || text.find(value) != std::string::npos;
  }
  return false;
}

}  // namespace widgets
