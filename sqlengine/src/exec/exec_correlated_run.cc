// Correlated subqueries run for the values of the outer row: the outer values
// they read and the expressions that answer from a run's outcome.
#include "exec/exec_correlated_run.h"

#include <cstring>

#include "exec/result_set.h"
#include "expr_convert.h"

namespace sqlengine {

// Builds the list a TSubqueryCompareExpr walks, from column 0 of every row of `rs` read in order
// from row 1. With no columns the list is empty and keeps its default type. `texts` and `numbers`
// each get one entry per row, so a row index reads either vector whatever the type. Only non-null
// values enter the lookup sets.
std::unique_ptr<TSubqueryValues> MakeSubqueryValues(TResultSet& rs) {
  auto values = std::make_unique<TSubqueryValues>();
  if (rs.Fields().Count() == 0) return values;
  TzvField* f = rs.Fields().Items(0);
  switch (f->DataType()) {
    case kRfText: values->type = ttString; break;
    case kRfReal: values->type = ttFloat; break;
    case kRfInteger: values->type = ttInteger; break;
    case kRfLogical: values->type = ttBoolean; break;
  }
  for (int32_t r = 1; r <= rs.RecordCount(); ++r) {
    // SetRecNo moves the result set's record pointer, so `f` reads row r; the result set is left
    // at its last row.
    rs.SetRecNo(r);
    const bool null = f->IsNull();
    values->nulls.push_back(null);
    values->has_null = values->has_null || null;
    if (values->type == ttString) {
      values->texts.emplace_back(null ? std::string_view() : f->StringView());
      values->numbers.push_back(0);
      if (!null) values->text_set.insert(values->texts.back());
    } else {
      // Truth values are stored as 1 or 0, so numeric comparisons and the `number_set` lookup
      // treat them like numbers. A null stores 0 and is told apart only by `nulls`.
      double v = null ? 0.0 : (values->type == ttBoolean ? (f->AsBoolean() ? 1.0 : 0.0) : f->AsFloat());
      // This turns -0.0 into +0.0, so the set holds a single zero. TSubqueryCompareExpr::AsBoolean
      // folds its probe the same way before the lookup.
      if (v == 0) v = 0.0;
      values->texts.emplace_back();
      values->numbers.push_back(v);
      if (!null) values->number_set.insert(v);
    }
  }
  return values;
}

// ---------------------------------------------------------------------------
// Slots

void TOuterSlot::Load(std::string& key, std::string& scratch) {
  // A slot with no outer expression reads as null, the same as a null value, and adds only the tag
  // byte 0 to the key.
  const TExpression* e = outer.get();
  if (e == nullptr || (e->MayBeNull() && e->IsNull())) {
    null = true;
    number = 0;
    text.clear();
    key.push_back('\x00');
    return;
  }
  null = false;
  if (type == ttString) {
    text.assign(e->ReadString(scratch));
    // The whole text, trailing blanks included: the subquery may tell them apart.
    const uint32_t size = static_cast<uint32_t>(text.size());
    // Text is tagged 2 and length-prefixed, so the key of several slots stays unambiguous: ("ab",
    // "c") and ("a", "bc") append different bytes.
    key.push_back('\x02');
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(text);
    return;
  }
  // Every non-text type, truth values included (as 1 or 0), is held in `number` and keyed by its
  // raw bytes behind tag 1.
  number = type == ttBoolean ? (e->AsBoolean() ? 1.0 : 0.0) : e->AsFloat();
  key.push_back('\x01');
  key.append(reinterpret_cast<const char*>(&number), sizeof number);
}

std::string_view TOuterSlotExpr::ReadString(std::string& scratch) const {
  // A text slot answers its own copy, which stays valid until the next Load; other types go
  // through the base conversion.
  if (slot_.type == ttString) return slot_.text;
  return TExpression::ReadString(scratch);
}

int32_t TOuterSlotExpr::AsInteger() const {
  // A float slot converts through the base class. Integer and truth slots truncate the stored
  // number with a cast.
  if (slot_.type == ttFloat) return TExpression::AsInteger();
  return static_cast<int32_t>(slot_.number);
}

// ---------------------------------------------------------------------------
// Values

bool TRunValueExpr::IsNull() const {
  // While the owning holder probes sizes, the value is not null and Current is never called, so
  // probing runs no subquery.
  if (size_probe_ != nullptr && *size_probe_) return false;
  const TCorrelatedRun::TOutcome& o = run_.Current();
  // A run without rows gives null, as does a null first value.
  return o.rows == 0 || o.null;
}

std::string_view TRunValueExpr::ReadString(std::string& scratch) const {
  if (size_probe_ != nullptr && *size_probe_) {
    // A text value answers as many blanks as its width, e.g. 20 blanks for width 20. Any other
    // type answers a single blank.
    scratch.assign(static_cast<size_t>(run_.ValueType() == ttString ? run_.ValueWidth() : 1), ' ');
    return scratch;
  }
  if (run_.ValueType() == ttString) return run_.Current().text;
  return TExpression::ReadString(scratch);
}

double TRunValueExpr::AsFloat() const {
  if (size_probe_ != nullptr && *size_probe_) return 0;
  return run_.Current().number;
}

int32_t TRunValueExpr::AsInteger() const {
  if (size_probe_ != nullptr && *size_probe_) return 0;
  // Float results round through RoundToInt32, so 2.7 gives 3; other types truncate with a cast.
  if (run_.ValueType() == ttFloat) return RoundToInt32(run_.Current().number);
  return static_cast<int32_t>(run_.Current().number);
}

TRunCompareExpr::TRunCompareExpr(TCorrelatedRun& run, std::unique_ptr<TSubqueryCompareExpr> compare)
    : run_(run), compare_(std::move(compare)) {
  NoteChild(compare_.get());
  SetMayBeNull();
}

bool TRunCompareExpr::AsBoolean() const {
  // Current may run the subquery for new outer values and so hand over another values list. The
  // list is therefore set again on every call before the comparison reads it.
  compare_->SetValues(run_.Current().values.get());
  return compare_->AsBoolean();
}

bool TRunCompareExpr::IsNull() const {
  compare_->SetValues(run_.Current().values.get());
  return compare_->IsNull();
}

}  // namespace sqlengine
