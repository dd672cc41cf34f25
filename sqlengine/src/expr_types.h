// Types and operators of the expression language, with the names that its
// messages use.
#pragma once

#include <cstdint>
#include <string_view>

namespace sqlengine {

// The four value types of an expression.  The order matters: the common type of
// two operands is the one with the lower number (string with anything is string,
// float with integer or boolean is float, integer with boolean is integer), and a
// node can be read as every type whose number is not above its own.
enum TExprType : uint8_t { ttString = 0, ttFloat = 1, ttInteger = 2, ttBoolean = 3 };

// "String", "Float", "Integer", "Boolean".
std::string_view ExprTypeName(TExprType type);

// The common type of two operands.
inline TExprType CommonType(TExprType a, TExprType b) { return a < b ? a : b; }

// Operators in their enumeration order.
enum TOperator : uint8_t {
  opNot, opExp, opMult, opDivide, opDiv, opMod, opAnd, opShl, opShr, opPlus, opMinus,
  opOr, opXor, opEq, opNEQ, opLT, opGT, opLTE, opGTE
};

// "opNot", "opExp", ... as the operator is spelled in messages.
std::string_view OperatorName(TOperator op);

inline bool IsRelationalOperator(TOperator op) { return op >= opEq && op <= opGTE; }

// `a op b` for a relational operator; false for any other.  Always inline:
// a scan's filter compares once a record.
template <typename T>
[[gnu::always_inline]] inline bool CompareBy(TOperator op, const T& a, const T& b) {
  switch (op) {
    case opEq: return a == b;
    case opNEQ: return a != b;
    case opLT: return a < b;
    case opGT: return a > b;
    case opLTE: return a <= b;
    case opGTE: return a >= b;
    default: return false;
  }
}

// The operator that compares the operands the other way round: a < b is
// b > a.
inline TOperator MirroredOperator(TOperator op) {
  switch (op) {
    case opLT: return opGT;
    case opGT: return opLT;
    case opLTE: return opGTE;
    case opGTE: return opLTE;
    default: return op;
  }
}

}  // namespace sqlengine
