// The query and filter of a work area: the record bitmap a query condition
// built (with the orders' help, index/query_optimiser.h) or a caller set, the
// filter expression evaluated per record, and whether string "=" in them
// compares whole values.  Navigation (index/order_navigator.h) and the work
// area's Visible ask it which records they keep.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr/expression.h"
#include "index/bitmap.h"
#include "index/index_file_set.h"
#include "index/query_optimiser.h"
#include "index/table_context.h"

namespace trv::index {

class QueryState {
 public:
  QueryState(TableContext& table, const IndexFileSet& files) : table_(table), files_(files) {}

  // As OrderSet's.
  uint32_t Query(const std::string& condition);
  int QueryTest(const std::string& condition);
  uint32_t QueryRecCount() const { return query_active_ ? query_.Count() : table_.RecCount(); }
  void SetQueryBit(uint32_t recno, bool on);
  bool QueryBit(uint32_t recno) const { return !query_active_ || query_.Get(recno); }
  uint32_t NextQueryRecord(uint32_t recno) const { return query_active_ ? query_.Next(recno) : recno; }
  bool HasQuery() const { return query_active_; }
  void SetFilter(const std::string& condition);
  std::string FilterText() const { return filter_ ? filter_text_ : (query_active_ ? query_text_ : ""); }
  bool PassesFilter(uint32_t recno);
  void SetQueryExact(bool exact);
  std::vector<uint64_t> QueryBitmap() const;
  void SetQueryBitmap(std::vector<uint64_t> bits);

  // Whether a filter expression is set (its records must be read to judge them).
  bool HasFilter() const { return filter_ != nullptr; }
  // Counts the changes of what the query or filter keeps that make a
  // navigation cursor start again.
  uint64_t changes() const { return changes_; }

  // The table changed: a record was appended, the table zapped or packed.
  void AfterAppend(uint32_t recno);
  void AfterZap();
  void AfterPack();

 private:
  std::unique_ptr<expr::Expression> Compile(const std::string& text) { return expr::Expression::Compile(text, table_); }
  QueryOptimiser Optimiser();

  TableContext& table_;
  const IndexFileSet& files_;
  bool query_active_ = false;
  Bitmap query_;
  std::string query_text_;
  bool query_exact_ = false;
  std::unique_ptr<expr::Expression> filter_;
  std::string filter_text_;
  uint64_t changes_ = 0;
};

}  // namespace trv::index
