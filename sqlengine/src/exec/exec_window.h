// Window functions of the select list: ROW_NUMBER(), RANK(), DENSE_RANK() and
// SUM, COUNT, AVG, MIN, MAX, STDEV with OVER ([PARTITION BY ...] [ORDER BY ...]).
//
// A window function stands as a whole column.  While the rows are scanned the
// executor keeps, per result row, the values of the window's PARTITION BY and
// ORDER BY expressions and of the aggregate's argument (TWindowKeys); once
// every row is there it orders the rows by partition and order keys, walks
// each partition and writes the function's value into the row's column.  The
// frame is SQL's default one: with ORDER BY the rows from the partition's
// first to the current row and its peers (rows with equal order keys); without
// ORDER BY the whole partition.  Nulls order first, DESC reverses the order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr_holders.h"
#include "expr_tree.h"

namespace sqlengine {

struct TSqlNode;

// One value per row of an expression: a number (numbers, dates, truth
// values) or a text, or null.
class TWindowKeys {
 public:
  void Add(const TExpression* e);
  bool IsNull(size_t row) const { return nulls_[row] != 0; }
  double Number(size_t row) const { return numbers_[row]; }
  const std::string& Text(size_t row) const { return texts_[row]; }
  bool IsText() const { return text_; }
  // Appends the row's value to a key that is equal exactly for equal values.
  void AppendKey(std::string& key, size_t row) const;
  // A 64-bit key whose unsigned order is the values' (a number's whole
  // value, a text's first eight bytes); false for a null.
  bool SortKey(size_t row, uint64_t& key) const;
  // <0, 0, >0: row a before, beside or after row b (nulls first).
  int Compare(size_t a, size_t b) const;
  size_t Count() const { return nulls_.size(); }
  void SetText(bool text) { text_ = text; }
  // Appends the values of `other` (of the same kind), leaving it empty.
  void Append(TWindowKeys& other);

 private:
  bool text_ = false;
  std::vector<double> numbers_;
  std::vector<std::string> texts_;
  std::vector<uint8_t> nulls_;
  std::string scratch_;
};

struct TExecWindow {
  enum TFunction : uint8_t { kRowNumber, kRank, kDenseRank, kAggregate };
  const TSqlNode* node = nullptr;
  TFunction function = kRowNumber;
  uint8_t aggregate = 0;  // SqlAggregateKind
  bool count_all = false;
  std::unique_ptr<TMainExpr> argument;
  TExprType argument_type = ttFloat;
  int width = 0;  // a text argument's widest value
  std::vector<std::unique_ptr<TMainExpr>> partition, order;
  std::vector<bool> descending;
  TExprType result_type = ttInteger;
  // The rows' values, in result row order.
  std::vector<TWindowKeys> partition_keys, order_keys;
  TWindowKeys values;
};

// The value a window column's expression gives while the result fields are
// made: its type, and for a text its widest value.  Rows get their values
// after the scan, written into the result set.
class TWindowValueExpr final : public TExpression {
 public:
  TWindowValueExpr(TExprType type, int width) : type_(type), width_(width) { SetMayBeNull(); }
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override { return 0; }
  int32_t AsInteger() const override { return 0; }
  bool AsBoolean() const override { return false; }
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override { return true; }

 private:
  TExprType type_;
  int width_;
};

}  // namespace sqlengine
