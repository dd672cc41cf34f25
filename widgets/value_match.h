// How a value the user typed must match a field (the whole field, its
// beginning or anywhere in it), and the test of the current record's field
// against such a value.  Shared by the locate search (locate.h) and the filter
// builder (filter.h) and their dialogs.
#ifndef TABULIX_WIDGETS_VALUE_MATCH_H_
#define TABULIX_WIDGETS_VALUE_MATCH_H_

#include <string>

#include "dataset/field.h"

namespace widgets {

enum class TLocateMatch { Exact, Beginning, Anywhere };

struct TLocateRequest {
  std::string FieldName;
  std::string Value;  // table bytes
  TLocateMatch Match = TLocateMatch::Beginning;
  bool CaseSensitive = false;
};

// True when the field's value in the current record matches the request.
// Text compares the field's text without trailing blanks (ANSI letters fold
// when case does not count); an exact match of a number field compares the
// numbers, of a date field the dates.
bool FieldMatches(db::TField* field, const TLocateRequest& request);

// Whether the field holds a number, a date.
bool IsNumberField(const db::TField* field);
bool IsDateField(const db::TField* field);

}  // namespace widgets

#endif  // TABULIX_WIDGETS_VALUE_MATCH_H_
