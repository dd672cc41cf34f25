// TFilterBuilder: what the filter dialog builds, without a display.  It holds
// one condition per field (a value that must match the whole field, its
// beginning or any part of it, or a range from / to) and whether all or any
// of them must hold, and turns them into
//   - an xBase condition for a table dataset (its Filter), with every value
//     written as a literal of the language, never as raw text, and
//   - a test of the current record for any other dataset (OnFilterRecord).
// Values are table bytes; numbers and dates are read in the process formats.
#ifndef TABULIX_WIDGETS_FILTER_H_
#define TABULIX_WIDGETS_FILTER_H_

#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "widgets/value_match.h"

namespace widgets {

struct TFilterCondition {
  std::string FieldName;
  TLocateMatch Match = TLocateMatch::Beginning;  // for text fields
  bool ByRange = false;
  std::string Value;     // when not by range
  std::string From, To;  // by range; an empty end is open
  bool CaseSensitive = false;
};

// The xBase condition of one field's condition (empty when it asks
// nothing); raises as TFilterBuilder::Expression does.
std::string FieldCondition(const db::TField& field, const TFilterCondition& condition);

class TFilterBuilder {
 public:
  const std::vector<TFilterCondition>& Conditions() const { return conditions_; }
  // The condition of a field (nullptr when none).
  const TFilterCondition* Find(const std::string& field_name) const;
  // Adds the condition, replacing the field's earlier one.
  void Set(const TFilterCondition& condition);
  void Remove(const std::string& field_name);
  void Clear() { conditions_.clear(); }
  bool Empty() const { return conditions_.empty(); }
  // True: every condition must hold (AND); false: any (OR).
  bool MatchAll() const { return match_all_; }
  void SetMatchAll(bool value) { match_all_ = value; }

  // The xBase condition over the dataset's fields; empty without
  // conditions.  Raises rtl::EConvertError for a value its field cannot
  // take ("'x' is not a valid date") and EDatabaseError for an unknown field.
  std::string Expression(db::TDataSet& dataset) const;
  // True when the dataset's current record passes the conditions.
  bool Accepts(db::TDataSet& dataset) const;

 private:
  std::vector<TFilterCondition> conditions_;
  bool match_all_ = true;
};

// Filters the dataset by the builder: a table dataset through its Filter
// (the engine's query), any other through OnFilterRecord.  An empty builder
// removes the filter.
void ApplyFilter(db::TDataSet& dataset, const TFilterBuilder& builder);
void RemoveFilter(db::TDataSet& dataset);

}  // namespace widgets

#endif  // TABULIX_WIDGETS_FILTER_H_
