// Correlated subqueries: a subquery whose WHERE compares its own values with
// fields of the statement around it (`WHERE o2.CUST = o.CUST`).
//
// Such a subquery is not run once per outer row.  Its WHERE is split into
// the equalities that tie an inner expression to outer fields (the
// correlation) and the rest; the subquery runs once without the correlation,
// with the inner expressions as extra columns (grouped by them when it is an
// aggregate), and its rows are kept in a hash by those key values.  An outer
// row then finds its rows by the values of its own fields: EXISTS asks
// whether the key has a row, IN whether it has the tested value, a value
// (an aggregate's, or a plain subquery's first row) reads the key's row.  A
// key without rows reads, for an aggregate, the aggregate over no rows
// (COUNT 0, the others null), otherwise null.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "expr_holders.h"
#include "expr_tree.h"

namespace sqlengine {

class TSqlExecutor;
class TResultSet;
class TMixedCorrelation;
class TzvField;

struct TCorrelation {
  TCorrelation();
  ~TCorrelation();
  TCorrelation(const TCorrelation&) = delete;
  TCorrelation& operator=(const TCorrelation&) = delete;
  std::unique_ptr<TSqlExecutor> executor;  // the subquery's one run
  TResultSet* rows = nullptr;              // its result: column 0, then the keys
  int key_first = 1;                       // the first key column
  int key_count = 0;
  bool aggregate = false;                  // one row per key, and one over no rows
  int32_t empty_row = 0;                   // aggregate: the row over no rows
  // The outer side of each key, evaluated on the outer row.
  std::vector<std::unique_ptr<TMainExpr>> outer;
  bool text_value = false;                 // column 0 is a text
  struct TKeyRows {
    int32_t first = 0;                     // the key's first row (from 1)
    bool has_null = false;                 // column 0 is null in one of them
  };
  std::unordered_map<std::string, TKeyRows> keys;
  // Non-aggregate IN: key and value of every row whose column 0 is not null.
  std::unordered_set<std::string> pairs;
  // Tied to the outer row by other conditions too (exec_correlated_mixed.h):
  // the key's rows tested per outer row; an aggregate's value is written
  // into `value_result` (the subquery's result over no rows).
  std::unique_ptr<TMixedCorrelation> mixed;
  std::unique_ptr<TResultSet> value_result;

  // The outer row's key; false when one of its values is null (no row can
  // be equal to it).
  bool OuterKey(std::string& key) const;
  // The same, with the caller's room for a text value.
  bool OuterKey(std::string& key, std::string& scratch) const;
  // The row the outer row reads as a value: its key's first row, the row
  // over no rows, or 0 (null).
  int32_t ValueRow() const;
};

// Appends `e`'s value to a key: null, a number or a text without trailing
// blanks, each marked by its kind.
void AppendCorrelationKey(std::string& key, const TExpression* e, std::string& scratch);

// A result field's value of the current row, as AppendCorrelationKey writes
// an expression's; false for a null.
bool AppendFieldKey(std::string& key, TzvField* f);

// EXISTS (correlated subquery): the outer row's key has a row.
class TCorrelatedExistsExpr final : public TExpression {
 public:
  explicit TCorrelatedExistsExpr(const TCorrelation& c) : c_(c) {}
  bool AsBoolean() const override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  TExprType ExprType() const override { return ttBoolean; }

 private:
  const TCorrelation& c_;
  mutable std::string key_;
};

// x IN (correlated subquery) and x NOT IN (...), as SQL decides them: true on
// a row with x's value, else unknown when x is null or a row's value is null
// (and the key has rows), else false (NOT IN the other way round).
class TCorrelatedInExpr final : public TExpression {
 public:
  TCorrelatedInExpr(const TCorrelation& c, TExprPtr tested, bool negated);
  bool AsBoolean() const override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  bool IsNull() const override;
  TExprType ExprType() const override { return ttBoolean; }

 private:
  // 1 true, 0 false, -1 unknown (before NOT IN turns it round).
  int Decide() const;
  const TCorrelation& c_;
  TExprPtr tested_;
  bool negated_;
  mutable std::string key_, scratch_;
};

}  // namespace sqlengine
