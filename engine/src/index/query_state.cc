// The query bitmap and filter of a work area.
#include "index/query_state.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "common/error.h"
#include "index/file_lock.h"
#include "rtl/strings.h"

namespace trv::index {

// Builds the query bitmap. A blank condition clears the query and returns 0. When the orders give
// exactly the matches, their bitmap is used as it is; otherwise each candidate record is loaded
// and the condition is evaluated on it. Returns the number of records set.
uint32_t QueryState::Query(const std::string& condition) {
  if (rtl::Trim(condition, " \t").empty()) {
    query_active_ = false;
    query_ = Bitmap();
    query_text_.clear();
    return 0;
  }
  auto expr = Compile(condition);
  if (expr->type() != ValueType::kLogical)
    throw EngineError(kErrExprType, "Query condition is not logical", condition);
  uint32_t n = table_.RecCount();
  // The query replaces the previous one: build it with no query in force.
  query_active_ = false;
  expr->SetExactStrings(query_exact_);
  Optimised opt = Optimiser().Optimise(expr->root(), *expr, true);
  Bitmap result(n);
  if (opt.has && opt.exact) {
    result = std::move(opt.bits);
    result.Resize(n);
  } else {
    for (uint32_t r = 1; r <= n; ++r) {
      // Records the optimiser ruled out are skipped without being loaded. Without candidates
      // (opt.has false), every record is evaluated.
      if (opt.has && !opt.bits.Get(r)) continue;
      table_.LoadRecord(r);
      if (expr->EvaluateLogical()) result.Set(r);
    }
  }
  query_ = std::move(result);
  query_active_ = true;
  query_text_ = rtl::Trim(condition, " \t");
  ++changes_;
  return query_.Count();
}

// Returns 0 when no order helps (or the condition is blank or not logical), 1 when orders give
// candidates, and 2 when they give exactly the matches. No key is read, since scan is false.
int QueryState::QueryTest(const std::string& condition) {
  if (rtl::Trim(condition, " \t").empty()) return 0;
  auto expr = Compile(condition);
  if (expr->type() != ValueType::kLogical) return 0;
  Optimised opt = Optimiser().Optimise(expr->root(), *expr, false);
  return !opt.has ? 0 : (opt.exact ? 2 : 1);
}

// Does nothing without an active query. A record number past the bitmap's end grows the bitmap
// first.
void QueryState::SetQueryBit(uint32_t recno, bool on) {
  if (!query_active_) return;
  if (recno > query_.max_recno()) query_.Resize(recno);
  query_.Set(recno, on);
}

void QueryState::SetFilter(const std::string& condition) {
  if (rtl::Trim(condition, " \t").empty()) {
    filter_.reset();
    filter_text_.clear();
    return;
  }
  auto expr = Compile(condition);
  if (expr->type() != ValueType::kLogical)
    throw EngineError(kErrExprType, "Filter condition is not logical", condition);
  expr->SetExactStrings(query_exact_);
  filter_ = std::move(expr);
  filter_text_ = rtl::Trim(condition, " \t");
  ++changes_;
}

// The query bit is tested first, so the filter is evaluated only for records in the query. The
// filter gets no record number; as in Query, it sees the record currently loaded.
bool QueryState::PassesFilter(uint32_t recno) {
  if (query_active_ && !query_.Get(recno)) return false;
  if (filter_) return filter_->EvaluateLogical();
  return true;
}

// The bitmap of a query already built is not rebuilt.
void QueryState::SetQueryExact(bool exact) {
  query_exact_ = exact;
  if (filter_) filter_->SetExactStrings(exact);
}

std::vector<uint64_t> QueryState::QueryBitmap() const {
  // Without an active query, every record counts as included.
  return query_active_ ? query_.words() : Bitmap::All(table_.RecCount()).words();
}

void QueryState::SetQueryBitmap(std::vector<uint64_t> bits) {
  query_.Assign(std::move(bits));
  query_active_ = true;
  // The text is cleared because the bits no longer come from a condition.
  query_text_.clear();
  ++changes_;
}

// The query optimiser over these orders (index/query_optimiser.h); it
// reads keys under FileLock.
QueryOptimiser QueryState::Optimiser() {
  return QueryOptimiser(table_, files_.orders(), query_exact_, [this](Order& o, const std::function<void()>& scan) {
    FileLock lock(table_, *o.file, false);
    scan();
  });
}

void QueryState::AfterAppend(uint32_t recno) {
  if (query_active_) query_.Resize(std::max(query_.max_recno(), recno));
}

void QueryState::AfterZap() {
  if (query_active_) query_ = Bitmap(0);
}

// The query is switched off instead of keeping its bits.
void QueryState::AfterPack() { query_active_ = false; }

}  // namespace trv::index
