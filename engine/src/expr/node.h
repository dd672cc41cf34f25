// What a compiled expression is made of and what it asks of its work areas,
// shared by the compiler, the operations and the Expression that holds them:
// the node structure the query optimiser reads, and WorkAreaContext.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/record_source.h"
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

}  // namespace trv::expr
