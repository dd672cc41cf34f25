// Window functions' keys, kept row by row while the rows are scanned, and the
// expression that answers a window's computed value.
#include "exec/exec_window.h"

#include <algorithm>

#include "exec/exec_parallel.h"
#include "rtl/strings.h"

namespace sqlengine {

// ---------------------------------------------------------------------------
// TWindowKeys, TWindowValueExpr

void TWindowKeys::Add(const TExpression* e) {
  // A missing expression or a null still gets a placeholder in the value vector, so every vector
  // stays indexed by row; the placeholder is never read because nulls_ marks the row.
  if (e == nullptr || (e->MayBeNull() && e->IsNull())) {
    nulls_.push_back(1);
    if (text_) {
      texts_.emplace_back();
    } else {
      numbers_.push_back(0);
    }
    return;
  }
  nulls_.push_back(0);
  if (text_) {
    texts_.emplace_back(e->ReadString(scratch_));
    return;
  }
  double v = e->ExprType() == ttBoolean ? (e->AsBoolean() ? 1.0 : 0.0) : e->AsFloat();
  // The test is also true for -0.0, so storing 0.0 turns negative zero into positive zero and
  // AppendKey's byte copy gives 0 and -0 the same key.
  if (v == 0) v = 0.0;
  numbers_.push_back(v);
}

void TWindowKeys::AppendKey(std::string& key, size_t row) const {
  if (nulls_[row] != 0) {
    // The leading tag byte keeps null, number and text keys apart; the text's length prefix keeps
    // concatenated keys distinct, so ("ab","c") and ("a","bc") differ.
    key.push_back('\x00');
  } else if (text_) {
    const std::string& t = texts_[row];
    const uint32_t size = static_cast<uint32_t>(t.size());
    key.push_back('\x02');
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(t);
  } else {
    key.push_back('\x01');
    key.append(reinterpret_cast<const char*>(&numbers_[row]), sizeof(double));
  }
}

void TWindowKeys::Append(TWindowKeys& other) {
  numbers_.insert(numbers_.end(), other.numbers_.begin(), other.numbers_.end());
  nulls_.insert(nulls_.end(), other.nulls_.begin(), other.nulls_.end());
  for (std::string& t : other.texts_) texts_.push_back(std::move(t));
  other.numbers_.clear();
  other.nulls_.clear();
  other.texts_.clear();
}

bool TWindowKeys::SortKey(size_t row, uint64_t& key) const {
  if (nulls_[row] != 0) return false;
  if (!text_) {
    key = NumberKey(numbers_[row]);
    return true;
  }
  key = TextPrefixKey(texts_[row]);
  return true;
}

int TWindowKeys::Compare(size_t a, size_t b) const {
  const bool na = nulls_[a] != 0, nb = nulls_[b] != 0;
  // Two nulls compare equal, and a null sorts before any value.
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  if (text_) return CompareBytes(texts_[a], texts_[b]);
  return numbers_[a] < numbers_[b] ? -1 : (numbers_[a] > numbers_[b] ? 1 : 0);
}

std::string_view TWindowValueExpr::ReadString(std::string& scratch) const {
  // A negative width is treated as zero and yields an empty string of spaces.
  scratch.assign(static_cast<size_t>(std::max(width_, 0)), ' ');
  return scratch;
}

}  // namespace sqlengine
