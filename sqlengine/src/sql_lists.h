// The statement lists: typed lists of the statement model.  The parser fills
// them with texts and flags; the executor adds compiled expressions, bound data
// sets and aggregate values.  Every list owns its items, and every item knows
// the list that owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql_ast.h"

#include "rtl/exceptions.h"
#include "sparse_array.h"

namespace sqlengine {

class TSqlAnalizer;
class TExpression;     // a compiled expression of the expression language
class TzvSortList;     // sorted rows with their source numbers

// Misuse of a statement list: an index out of range.
class EListError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// An ordered list that owns its items.  Items(i) with an index out of range
// raises EListError "List index out of bounds (<index>)".
template <class List, class Item>
class TOwnedList {
 public:
  TOwnedList() = default;
  TOwnedList(const TOwnedList&) = delete;
  TOwnedList& operator=(const TOwnedList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  Item& Items(int index) const {
    if (index < 0 || index >= Count())
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return *items_[static_cast<size_t>(index)];
  }
  // Appends a new item owned by this list and returns it.
  Item& Add() {
    items_.push_back(std::make_unique<Item>(static_cast<List*>(this)));
    return *items_.back();
  }
  void Clear() { items_.clear(); }
  // Takes the item at `index` out of the list (without freeing it).
  std::unique_ptr<Item> Take(int index) {
    Items(index);
    std::unique_ptr<Item> item = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    return item;
  }
  // Appends an item taken from a list of the same kind.
  Item& Adopt(std::unique_ptr<Item> item) {
    item->Owner = static_cast<List*>(this);
    items_.push_back(std::move(item));
    return *items_.back();
  }
  void Delete(int index) {
    Items(index);
    items_.erase(items_.begin() + index);
  }

 protected:
  std::vector<std::unique_ptr<Item>> items_;
};

class TAggregateList;

// One aggregate of a column: SUM, AVG, STDEV, MIN, MAX or COUNT over a text.
struct TAggregateItem {
  explicit TAggregateItem(TAggregateList* owner)
      : Owner(owner), SparseList(std::make_unique<TAggSparseList>(1000)) {}
  TAggregateList* Owner;
  std::string AggregateStr;  // the argument's expression text ("0" for COUNT(*))
  TSqlNodePtr Argument;      // the argument; none for COUNT(*)
  int32_t Value = 0;         // filled by the executor
  uint8_t Aggregate = 0;     // 0 SUM, 1 AVG, 2 STDEV, 3 MIN, 4 MAX, 5 COUNT
  bool IsDistinct = false;
  std::unique_ptr<TAggSparseList> SparseList;  // one cell per result group (executor)
};

class TAggregateList : public TOwnedList<TAggregateList, TAggregateItem> {
 public:
  // Replaces the items by copies of `other`'s texts, values, kinds and flags
  // (the copies start without cells).
  void Assign(const TAggregateList& other);
};

class TColumnList;

// One result column: a select column, the HAVING column or a TRANSFORM column.
struct TColumnItem {
  // Both defined with the statement model (sql_statement.cc), where the
  // analysers of the column's subqueries are complete.
  explicit TColumnItem(TColumnList* owner);
  ~TColumnItem();
  TColumnList* Owner;
  std::string ColumnExpr;  // the expression's text (TSqlNode::ToText), field markers included
  TSqlNodePtr Expr;        // the expression (a Cast node around it for CAST columns)
  std::string AsAlias;     // the column's name in the result
  bool IsAsExplicit = false;
  std::shared_ptr<TExpression> Expression;  // compiled by the executor
  bool AutoFree = true;
  bool IsHavingCol = false;  // hidden column: used for grouping and sorting, then removed
  int16_t CastType = 0;      // token number of the CAST target, 0 without CAST
  int16_t CastLen = 1;       // CHAR length of the CAST, at least 1
  TAggregateList AggregateList;  // what the Aggregate nodes of Expr refer to (by index)
  std::vector<std::unique_ptr<TSqlAnalizer>> SubqueryList;  // what its column Subquery nodes refer to
};

class TColumnList : public TOwnedList<TColumnList, TColumnItem> {
 public:
  // Deletes cell `group` of every aggregate of every column; later cells move
  // down by one.  A group beyond the last cell changes nothing.
  void DeleteAggregate(int64_t group);
  // After the result rows were sorted: cell i (from 1) of every aggregate
  // becomes the old cell of the source row of sorted record i.
  void SortAggregateWithList(TzvSortList& sorted);
};

class TTableList;

struct TTableItem {
  explicit TTableItem(TTableList* owner) : Owner(owner) {}
  TTableList* Owner;
  std::string TableName;  // without quotes
  std::string Alias;
  bool IsQuoted = false;  // the name was written as a string (a file name)
  // A derived table, FROM (SELECT ...) [AS] alias [(columns)]: its SELECT
  // (which may be a compound one) and the names its columns take (empty:
  // their own).  TableName and Alias are the alias written, empty when none.
  std::shared_ptr<TSqlAnalizer> Derived;
  std::vector<std::string> DerivedColumns;
};

class TTableList : public TOwnedList<TTableList, TTableItem> {
 public:
  // Index of the first table whose name or alias is `name` (case ignored), or -1.
  int IndexOfNameOrAlias(const std::string& name) const;
};

class TOrderByList;

struct TOrderByItem {
  explicit TOrderByItem(TOrderByList* owner) : Owner(owner) {}
  TOrderByList* Owner;
  int32_t ColIndex = -1;  // zero-based column when the entry was a number, else -1
  std::string Alias;      // the entry's text when it was no number (markers included)
  TSqlNodePtr Field;      // the field reference when it was no number
  bool Desc = false;
  // An expression that is neither a number nor a field: the column that
  // computes it (with its aggregates and subqueries), which the executor
  // adds to the statement's hidden columns unless a column shows it.
  std::unique_ptr<TColumnList> Computed;
};

class TOrderByList : public TOwnedList<TOrderByList, TOrderByItem> {};

class TJoinOnList;

// Join operator codes and connectives.
enum JoinRelOperator : uint8_t { kRelEq = 0, kRelGT = 1, kRelGE = 2, kRelLT = 3, kRelLE = 4, kRelNE = 5 };
// The operator of `a op b` written the other way round: `b op' a`.
uint8_t MirrorOperator(uint8_t op);

struct TJoinOnItem {
  explicit TJoinOnItem(TJoinOnList* owner) : Owner(owner) {}
  TJoinOnList* Owner;
  uint8_t JoinAction = 0;  // 0 inner, 1 right inner, 2 left outer, 3 right outer, 4 full outer
  // A RIGHT JOIN of two tables that the executor runs as the LEFT JOIN from
  // the second table (JoinAction is 2 since): a statement that runs again
  // (a correlated subquery) turns it around again.
  bool RightAsLeft = false;
  std::string JoinExpression;  // the ON text
  TSqlNodePtr On;              // the ON condition
  int32_t LeftDataSetPos = 0;
  std::vector<std::string> LeftRefTables, LeftRefFields;   // per comparison; table empty when none
  std::vector<std::string> RightRefTables, RightRefFields;
  int32_t RightDataSetPos = 0;
  std::vector<uint8_t> RelOperators;  // per comparison, JoinRelOperator
  std::vector<uint8_t> AndOr;         // per connective: 0 AND, 1 OR
  std::shared_ptr<TExpression> JoinMainExpr;  // compiled ON condition (executor)
  // The ON holds conditions besides comparisons of two fields (a constant, a
  // function, IS NULL, ...): the lists above hold only the comparisons of two
  // fields among its AND-ed conditions, and the join belongs to the table
  // written before ON, `TableIndex` in the statement's table list.
  bool OtherConditions = false;
  int32_t TableIndex = -1;
  // JOIN ... USING (fields) and NATURAL JOIN: the ON is made by the executor
  // once the tables' fields are known (empty until then).
  std::vector<std::string> UsingFields;
  bool Natural = false;

  // Turns every comparison so that its left side names the table that comes
  // first in `tables`; the operator is mirrored (> becomes <, >= becomes <=).
  void Normalize(const TTableList& tables);
};

class TJoinOnList : public TOwnedList<TJoinOnList, TJoinOnItem> {
 public:
  void Normalize(const TTableList& tables);
};

class TUpdateList;

struct TUpdateItem {
  explicit TUpdateItem(TUpdateList* owner) : Owner(owner) {}
  TUpdateList* Owner;
  std::string ColName;
  std::string ColExpr;  // expression text of the new value
  TSqlNodePtr Value;    // the new value
  std::shared_ptr<TExpression> Expression;
};

class TUpdateList : public TOwnedList<TUpdateList, TUpdateItem> {};

class TWhereOptimizeList;

struct TWhereOptimizeItem {
  explicit TWhereOptimizeItem(TWhereOptimizeList* owner) : Owner(owner) {}
  TWhereOptimizeList* Owner;
  std::string FieldName;   // the comparison's left text
  std::string RangeStart;
  std::string RangeEnd;
  uint8_t RelOperator = 0;  // 0 range RangeStart..RangeEnd, else JoinRelOperator
  bool CanOptimize = false;  // set by the executor for entries it can apply
  // The same comparison as nodes: the compared expression and the values (a
  // literal, a parameter, or any other expression, which is no constant).
  TSqlNodePtr Field;
  TSqlNodePtr StartExpr;
  TSqlNodePtr EndExpr;
  bool IsDate = false;  // the values are #date# literals, as day numbers
};

class TWhereOptimizeList : public TOwnedList<TWhereOptimizeList, TWhereOptimizeItem> {};

class TCreateFields;

struct TCreateField {
  explicit TCreateField(TCreateFields* owner) : Owner(owner) {}
  TCreateFields* Owner;
  std::string FieldName;
  int32_t FieldType = 0;  // token number of the type (343 CHAR ... 359 BLOB)
  int32_t Precision = 0;
  int32_t Scale = 0;
  int32_t Size = 0;
  int32_t BlobType = 0;
  bool MustDrop = false;  // ALTER TABLE ... DROP
  bool NotNull = false;   // NOT NULL: the column holds no null
};

class TCreateFields : public TOwnedList<TCreateFields, TCreateField> {
 public:
  // The field at `index`, or nullptr for an index out of range.
  TCreateField* Items(int index) const {
    return (index < 0 || index >= Count()) ? nullptr : items_[static_cast<size_t>(index)].get();
  }
  TCreateField& AddField(const std::string& name, int32_t type, bool drop, int32_t blob_type,
                         int32_t size, int32_t scale, int32_t precision);
};

class TCreateTableList;

struct TCreateTableItem {
  explicit TCreateTableItem(TCreateTableList* owner) : Owner(owner) {}
  TCreateTableList* Owner;
  TCreateFields Fields;
  std::string TableName;
  std::vector<std::string> PrimaryKey;
  int FieldCount() const { return Fields.Count(); }
};

class TCreateTableList : public TOwnedList<TCreateTableList, TCreateTableItem> {};

class TInsertList;

struct TInsertItem {
  explicit TInsertItem(TInsertList* owner) : Owner(owner) {}
  TInsertList* Owner;
  std::string TableName;
  bool IsQuoted = false;
  std::vector<std::string> FieldNames;
  std::vector<std::string> ExprList;  // value texts
  std::vector<TSqlNodePtr> Values;    // the values
  std::vector<std::shared_ptr<TExpression>> ResolvedExprs;  // compiled values (executor)
};

class TInsertList : public TOwnedList<TInsertList, TInsertItem> {};

// SET RANGE FOR FIELDS ... FROM ... TO ... USING INDEX ...
struct TUserDefinedRange {
  std::vector<std::string> RangeFields;
  std::vector<std::string> RangeStartValues;
  std::vector<std::string> RangeEndValues;
  std::string IndexName;
  void Clear();
};

}  // namespace sqlengine
