// Correlated subqueries, run once and looked up by the outer row's key.
#include "exec/exec_correlated.h"

#include <cstring>

#include "exec/result_set.h"

namespace sqlengine {

namespace {

// Folds -0.0 into 0.0, so that numbers equal in SQL give the same key bytes.
void AppendNumber(std::string& key, double v) {
  if (v == 0) v = 0.0;
  key.push_back('\x01');
  char bytes[sizeof v];
  // The double's raw bytes follow the kind mark. Integer, float and truth values all arrive here
  // as doubles, so 1, 1.0 and true give one key.
  std::memcpy(bytes, &v, sizeof v);
  key.append(bytes, sizeof v);
}

void AppendText(std::string& key, std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  key.push_back('\x02');
  // A length prefix keeps the texts of several key columns apart: ("ab","c") and ("a","bc") would
  // otherwise give the same bytes.
  const uint32_t size = static_cast<uint32_t>(text.size());
  char bytes[sizeof size];
  std::memcpy(bytes, &size, sizeof size);
  key.append(bytes, sizeof size);
  key.append(text);
}

}  // namespace

// A result field's value of the current row, as AppendCorrelationKey writes
// an expression's; false for a null.
bool AppendFieldKey(std::string& key, TzvField* f) {
  if (f->IsNull()) return false;
  switch (f->DataType()) {
    case kRfText: AppendText(key, f->StringView()); break;
    case kRfLogical: AppendNumber(key, f->AsBoolean() ? 1.0 : 0.0); break;
    default: AppendNumber(key, f->AsFloat()); break;
  }
  return true;
}

void AppendCorrelationKey(std::string& key, const TExpression* e, std::string& scratch) {
  // A null writes only its mark, which is apart from every number or text, since those start with
  // 1 or 2.
  if (e == nullptr || (e->MayBeNull() && e->IsNull())) {
    key.push_back('\x00');
    return;
  }
  switch (e->ExprType()) {
    case ttString: AppendText(key, e->ReadString(scratch)); break;
    case ttBoolean: AppendNumber(key, e->AsBoolean() ? 1.0 : 0.0); break;
    default: AppendNumber(key, e->AsFloat()); break;
  }
}

bool TCorrelation::OuterKey(std::string& key) const {
  std::string scratch;
  return OuterKey(key, scratch);
}

bool TCorrelation::OuterKey(std::string& key, std::string& scratch) const {
  key.clear();
  for (const auto& e : outer) {
    const TExpression* x = e->Expression();
    // A null outer value fails the whole key, so the outer row meets no rows; it is not keyed as
    // the null mark.
    if (x == nullptr || (x->MayBeNull() && x->IsNull())) return false;
    AppendCorrelationKey(key, x, scratch);
  }
  return true;
}

int32_t TCorrelation::ValueRow() const {
  std::string key;
  if (OuterKey(key)) {
    auto it = keys.find(key);
    if (it != keys.end()) return it->second.first;
  }
  // No key, or a key without rows: an aggregate reads its row over no rows, and anything else
  // reads 0, which is null.
  return aggregate ? empty_row : 0;
}

bool TCorrelatedExistsExpr::AsBoolean() const {
  if (c_.aggregate) return true;  // an aggregate gives a row even over no rows
  return c_.OuterKey(key_) && c_.keys.count(key_) > 0;
}

TCorrelatedInExpr::TCorrelatedInExpr(const TCorrelation& c, TExprPtr tested, bool negated)
    : c_(c), tested_(std::move(tested)), negated_(negated) {
  NoteChild(tested_.get());
  SetMayBeNull();
}

int TCorrelatedInExpr::Decide() const {
  // A failed outer key (a null) is treated like a key without rows.
  auto it = c_.OuterKey(key_) ? c_.keys.find(key_) : c_.keys.end();
  if (it == c_.keys.end()) return negated_ ? 1 : 0;  // no rows: IN is false, NOT IN true
  if (tested_->MayBeNull() && tested_->IsNull()) return -1;
  // key_ now holds the outer key followed by the tested value, the form `pairs` is looked up by.
  AppendCorrelationKey(key_, tested_.get(), scratch_);
  if (c_.pairs.count(key_) > 0) return negated_ ? 0 : 1;
  // The key has rows but none equal to x; a null among them makes the answer unknown instead of
  // false.
  if (it->second.has_null) return -1;
  return negated_ ? 1 : 0;
}

bool TCorrelatedInExpr::AsBoolean() const { return Decide() == 1; }
bool TCorrelatedInExpr::IsNull() const { return Decide() < 0; }

}  // namespace sqlengine
