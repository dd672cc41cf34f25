// The xBase expression language: compile once, evaluate per record.
//
// Used by index keys and FOR conditions (index/), filters and queries (index/),
// AppendFrom FOR (storage/) and tq_Eval* (capi/).  An evaluation of a compiled
// expression reads fields straight from the record buffer and allocates nothing
// in the common case (the Value's text buffer is reused).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_source.h"
#include "common/settings.h"
#include "common/value.h"

namespace trv::expr {

// The structure of a compiled expression, for the query optimiser.  Only the
// shapes the optimiser needs are distinguished; everything else is kOther.
enum class NodeKind { kAnd, kOr, kNot, kCompare, kConstant, kField, kOther };
enum class CompareOp { kEq, kExactEq, kNe, kLt, kLe, kGt, kGe, kContains /* $ */ };

struct Node {
  NodeKind kind = NodeKind::kOther;
  CompareOp op = CompareOp::kEq;             // kCompare
  std::vector<const Node*> children;         // kAnd/kOr: 2; kNot: 1; kCompare: lhs, rhs
  ValueType type = ValueType::kInvalid;      // result type of this node
  bool constant = false;                     // no field, RECNO(), DELETED() ... below
  // The node's text normalised for comparison with an index key: keywords and
  // names upper-case, aliases of the default table dropped, blanks outside
  // string literals removed ("upper( name )" -> "UPPER(NAME)").
  std::string canonical;
};

// What the functions of the work areas ask beyond field bindings: DELETED(),
// RECNO(), RECCOUNT() read the default table; ALIAS(), SELECT(), ORDER(),
// INDEXKEY(), ORDKEY() and QKEYVAL() ask about the current work area.  When the
// resolver handed to Compile also implements this interface, the expression
// keeps a pointer to it: it must then outlive the expression.  Without it those
// functions give 0 and empty texts; DELETED()/RECNO()/RECCOUNT() then read the
// resolver itself when it is a RecordSource, else the table of the first field
// named before them, and fail to compile (kErrNoTable) when there is none.
class WorkAreaContext {
 public:
  virtual ~WorkAreaContext() = default;
  virtual RecordSource* DefaultSource() = 0;
  virtual std::string Alias() { return {}; }
  virtual int WorkAreaNumber() { return 0; }
  virtual int ActiveOrder() { return 0; }
  // Key expression of an order (1-based); 0 names the active order.
  virtual std::string OrderKey(int order) { return {}; }
  // The key value of the current record in the named tag; empty when none.
  virtual std::string TagKeyValue(std::string_view tag) { return {}; }
};

class Expression {
 public:
  // Compiles `text`.  Throws EngineError (kErrSyntax, kErrUnknownField,
  // kErrUnknownFunction, kErrExprType ...) with the position in detail().
  // The settings are read at evaluation time, not copied.
  static std::unique_ptr<Expression> Compile(std::string_view text, FieldResolver& resolver);

  virtual ~Expression() = default;
  virtual ValueType type() const = 0;
  // For character results: the fixed width the result has (key length); for
  // numeric results: the width and decimals; 0 when not fixed.
  virtual int result_width() const = 0;
  virtual int result_decimals() const = 0;
  virtual const std::string& text() const = 0;

  // Evaluate on the current records of the bound tables.  Throws EngineError on
  // run-time errors (division by zero is an error, type errors are caught at compile time).
  virtual void Evaluate(Value* out) = 0;
  virtual bool EvaluateLogical() = 0;  // REQUIRES: type() == kLogical
  // With `on`, "=" and the other comparisons of strings compare whole values
  // (trailing blanks ignored) as under SET EXACT ON, whatever the setting;
  // off (the default), the current SET EXACT decides.
  virtual void SetExactStrings(bool on) = 0;

  // Structure for the optimiser; the nodes live as long as the expression.
  virtual const Node& root() const = 0;
  // Evaluates a constant subtree (node.constant is true).
  virtual void EvaluateNode(const Node& node, Value* out) = 0;
};

// The DTOC form of a Julian day under the current date format and century, and back.
std::string DateToText(int32_t julian);
int32_t TextToDate(std::string_view text);  // 0 for an empty or invalid date

}  // namespace trv::expr
