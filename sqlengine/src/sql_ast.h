// The syntax tree of SQL expressions.  The SQL grammar's actions build these
// nodes for every expression of a statement (select columns, WHERE, ON,
// HAVING, SET and VALUES items, PIVOT); the executor binds them once, at
// prepare time, into evaluation nodes (expr_holders.h, TMainExpr::Bind).
//
// ToText() gives the expression as text of the expression language, field
// references marked (sql_text.h): what column titles, aliases and the
// statement dump show.  The executor never reads that text back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr_types.h"

namespace sqlengine {

struct TSqlNode;
using TSqlNodePtr = std::shared_ptr<TSqlNode>;

enum class TSqlNodeKind : uint8_t {
  Literal,    // a constant
  Field,      // a field reference, qualified or not
  Parameter,  // :name, a statement parameter
  Unary,      // - x, + x, NOT x
  Binary,     // arithmetic, comparison, AND, OR
  Call,       // a function of the expression language
  Aggregate,  // SUM, AVG, STDEV, MIN, MAX, COUNT
  Subquery,   // a nested SELECT used as a value or with ANY / ALL
  Case,       // CASE WHEN ... THEN ... [ELSE ...] END
  Between,    // x BETWEEN low AND high
  In,         // x [NOT] IN (constants) or x [NOT] IN (subquery)
  Like,       // x [NOT] LIKE pattern [ESCAPE e]
  Cast,       // CAST(x AS type): the column's result type
  Window,     // f(...) OVER (PARTITION BY ... ORDER BY ...)
};

// Null is NULL written as a value: it has no type of its own, the binder gives
// it the type of its context (the operand it meets, the other results of a
// CASE or COALESCE; alone, a text).
enum class TSqlLiteralKind : uint8_t { Integer, Number, String, Boolean, Date, Now, Null };

// Operators of Unary and Binary nodes.
enum class TSqlOp : uint8_t {
  Add, Subtract, Multiply, Divide, Power, Mod, Div, Shl, Shr,
  Greater, Less, NotEqual, GreaterEqual, LessEqual, Equal, And, Or,
  Negate, Plus, Not,
};

// True for = <> < > <= >=.
bool IsComparison(TSqlOp op);

struct TSqlNode {
  TSqlNodeKind kind = TSqlNodeKind::Literal;
  TSqlLiteralKind literal = TSqlLiteralKind::Integer;  // Literal
  TSqlOp op = TSqlOp::Add;                              // Unary, Binary
  // Literal: the constant as written (a string with its quotes; a date as its
  // day number); Field: the field name; Call: the function name; Parameter:
  // its name; Binary comparisons: the operator as written; Window: one letter
  // per ORDER BY key, A ascending or D descending.
  std::string text;
  std::string qualifier;  // Field: the table or alias, empty when none
  std::vector<TSqlNodePtr> args;  // operands, arguments; Case: when, then pairs then else;
                                  // Window: the function (a Call or an Aggregate), the
                                  // PARTITION BY expressions, the ORDER BY expressions
  int index = -1;        // Parameter: its index in the statement's Params;
                         // Aggregate: its index in the column's list;
                         // Subquery: its index in the analyser's or column's list;
                         // Window: how many PARTITION BY expressions follow the function
  uint8_t aggregate = 0;   // Aggregate: SqlAggregateKind
  bool distinct = false;   // Aggregate: DISTINCT
  bool count_all = false;  // Aggregate: COUNT(*)
  bool negated = false;    // In, Like
  bool all = false;        // Subquery: ALL (NOT IN reads as <> ALL)
  bool exists = false;     // Subquery: EXISTS (subquery), true when it gives a row
  bool column_subquery = false;  // Subquery: of a select column
  bool has_else = false;   // Case
  bool compact = false;    // Call: arguments joined by "," rather than ", "
  bool star = false;       // Call: f(*)
  int16_t cast_type = 0;   // Cast: the target's token number
  int16_t cast_length = 1;  // Cast: CHAR length
  bool any_length = false;  // Cast: to TEXT (or VARCHAR without a length): the value's
                            // whole text; as a whole column as wide as its values
  bool column_cast = false;  // Cast: a whole column's type, which its result
                             // field applies; otherwise the value converts
  int parens = 0;          // how many brackets were written around the node
  int line = 0, column = 0;  // Call, Literal: where it stands in the statement
  uint32_t depth = 1;      // 1 for a leaf, one more than the deepest child otherwise
  // Filled by the binder: the node's result type.
  mutable TExprType type = ttString;
  mutable bool bound = false;

  // The expression-language text (see the file comment); without `marked`
  // field references are plain names, as titles show them.
  std::string ToText(bool marked = true) const;
};

TSqlNodePtr MakeSqlNode(TSqlNodeKind kind);
TSqlNodePtr MakeSqlLiteral(TSqlLiteralKind literal, std::string text);
TSqlNodePtr MakeSqlField(std::string qualifier, std::string name);

// A node without its brackets: x for (x) and ((x)).
bool IsBareField(const TSqlNode& node);

// A literal or a parameter: a value known before any row is read.  NULL is
// none: it is no value a scan could be narrowed with.
bool IsSqlConstant(const TSqlNode* node);

// NULL written as a value, with or without brackets around it.
bool IsSqlNull(const TSqlNode& node);

// Calls `fn` on every node of the tree, parents before children.
template <typename Fn>
void ForEachSqlNode(const TSqlNodePtr& node, Fn&& fn) {
  if (!node) return;
  fn(node);
  for (const TSqlNodePtr& child : node->args) ForEachSqlNode(child, fn);
}

// The conjuncts of a condition: the operands of its top-level AND chain
// (through brackets), in order; the condition itself when it is no AND.
std::vector<TSqlNodePtr> SqlConjuncts(const TSqlNodePtr& condition);

// The condition without the conjunct `conjunct` (the node itself, not an
// equal text): the AND that held it is replaced by its other operand.  Empty
// when the condition was that conjunct alone.
TSqlNodePtr RemoveSqlConjunct(const TSqlNodePtr& condition, const TSqlNode* conjunct);

}  // namespace sqlengine
