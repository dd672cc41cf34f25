// The query optimiser: turns a query condition into the records the orders'
// keys say can match it.  A comparison of an order's key with a constant (on
// an order that holds every record) becomes a scan of a key range, two such
// comparisons of one key from below and above one scan; .AND., .OR. and .NOT.
// combine what their parts give as bitmaps.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "expr/expression.h"
#include "index/bitmap.h"
#include "index/order.h"
#include "index/table_context.h"

namespace trv::index {

struct Optimised {
  bool has = false;   // `bits` holds candidates
  bool exact = false; // the candidates are exactly the matching records
  Bitmap bits;
};

class QueryOptimiser {
 public:
  // Runs `scan`, a walk through the keys of `order`, with the order's index
  // file locked for reading.
  using LockedRead = std::function<void(Order& order, const std::function<void()>& scan)>;

  // `orders`: the orders of the work area; `query_exact`: string "=" in the
  // condition compares whole values (tq_QuerySetExact).
  QueryOptimiser(TableContext& table, const std::vector<std::unique_ptr<Order>>& orders, bool query_exact,
                 LockedRead locked_read)
      : table_(table), orders_(orders), query_exact_(query_exact), locked_read_(std::move(locked_read)) {}

  // What the orders tell of `node` (a part of `expr`): whether they give
  // candidates, whether those are exactly the matches, and with `scan` the
  // candidates themselves (without it no key is read).
  Optimised Optimise(const expr::Node& node, expr::Expression& expr, bool scan);

 private:
  struct RangeTerm;

  Order* OrderForKey(const std::string& canonical);
  Optimised OptimiseCompare(const expr::Node& node, expr::Expression& expr, bool scan);
  bool CompareTerm(const expr::Node& node, expr::Expression& expr, RangeTerm* term);
  bool OptimiseRange(const expr::Node& node, expr::Expression& expr, bool scan, Optimised* out);
  void ScanRange(Order& o, std::initializer_list<const RangeTerm*> terms, Bitmap* bits);

  TableContext& table_;
  const std::vector<std::unique_ptr<Order>>& orders_;
  bool query_exact_;
  LockedRead locked_read_;
};

}  // namespace trv::index
