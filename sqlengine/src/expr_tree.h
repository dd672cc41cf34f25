// The expression tree: the base node, parameter lists, literals, operators and
// type casts.  A text of the expression language compiles once into a tree
// (expr_parser.h); the executor then reads the root once per row in the type it
// needs.  Reading changes nothing that a caller can see; nodes keep private
// scratch texts so that a read in the common case allocates nothing.
//
// Type rules: every node has an ExprType.  A node can be read as its own type and
// as every type with a lower number (a boolean as anything, a string only as a
// string); other reads raise EExpression "Cannot read <type> as <kind>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "expr_types.h"
#include "messages.h"

namespace sqlengine {

class TExpression;
using TExprPtr = std::unique_ptr<TExpression>;

// Base of every node.
class TExpression {
 public:
  TExpression() = default;
  TExpression(const TExpression&) = delete;
  TExpression& operator=(const TExpression&) = delete;
  virtual ~TExpression();

  // The value as text.  The view is valid until the next read of this node or a
  // change of `scratch`; a node may return a view of `scratch`, which it fills,
  // or of storage of its own.  Base: by ExprType, a float in the general float
  // format, an integer in decimals, a boolean "TRUE" or "FALSE"; a string node
  // must answer itself, the base raises "Cannot read String as String".
  virtual std::string_view ReadString(std::string& scratch) const;
  // The value as a new string (ReadString copied).
  std::string AsString() const;
  // Base: an integer or boolean node's AsInteger; otherwise raises.
  virtual double AsFloat() const;
  // Base: a boolean node's 1 or 0; otherwise raises.
  virtual int32_t AsInteger() const;
  // Base: raises "Cannot read <type> as boolean".
  virtual bool AsBoolean() const;
  virtual TExprType ExprType() const = 0;
  // True only for fields without a value (and nodes that pass a field on).
  virtual bool IsNull() const { return false; }
  // Whether IsNull can ever be true: false for every node that does not
  // override IsNull, so that comparisons skip the question for them.
  bool MayBeNull() const { return may_be_null_; }

  // Whether the node can be read as `type`.
  bool CanReadAs(TExprType type) const { return ExprType() >= type; }

  // Set by the executor on a root when it wants the widest text the expression
  // can give rather than a value (IF answers the longer branch).
  bool SizeProbe() const { return size_probe_; }
  void SetSizeProbe(bool value) { size_probe_ = value; }

  // Nesting depth: 1 for a leaf, one more than the deepest child otherwise.
  // The parser refuses trees deeper than its limit, so that reading and freeing
  // a tree never exhausts the machine stack.
  uint32_t Depth() const { return depth_; }

 protected:
  // Records a child: the depth becomes at least the child's plus one.
  void NoteChild(const TExpression* child) {
    if (child && child->depth_ + 1 > depth_) depth_ = child->depth_ + 1;
  }
  [[noreturn]] void RaiseCannotRead(int message_id) const;
  // For nodes that override IsNull.
  void SetMayBeNull() { may_be_null_ = true; }

 private:
  bool size_probe_ = false;
  bool may_be_null_ = false;
  uint32_t depth_ = 1;
};

// An owned list of expressions: the arguments of a function or the items of IN.
class TParameterList {
 public:
  TParameterList() = default;
  TParameterList(const TParameterList&) = delete;
  TParameterList& operator=(const TParameterList&) = delete;

  void Add(TExprPtr expression) { items_.push_back(std::move(expression)); }
  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES: 0 <= i < Count().
  TExpression* Param(int i) const { return items_[i].get(); }
  TExprType ExprType(int i) const { return items_[i]->ExprType(); }
  std::string AsString(int i) const { return items_[i]->AsString(); }
  double AsFloat(int i) const { return items_[i]->AsFloat(); }
  int32_t AsInteger(int i) const { return items_[i]->AsInteger(); }
  bool AsBoolean(int i) const { return items_[i]->AsBoolean(); }
  // The deepest item's depth (0 for an empty list).
  uint32_t Depth() const;

 private:
  std::vector<TExprPtr> items_;
};
using TParamListPtr = std::unique_ptr<TParameterList>;

// Base of every function node: owns its parameter list (which may be absent).
class TFunction : public TExpression {
 public:
  explicit TFunction(TParamListPtr params);
  int ParameterCount() const { return params_ ? params_->Count() : 0; }
  // REQUIRES: 0 <= i < ParameterCount().
  TExpression* Param(int i) const { return params_->Param(i); }
  TParameterList* Parameters() const { return params_.get(); }
  // A function that passes nulls on is null when one of its parameters is.
  bool IsNull() const override;

 protected:
  // Makes the function null whenever a parameter is null (scalar functions,
  // as in SQL); functions that decide about nulls themselves do not call it.
  void PassNullParameters();
  TParamListPtr params_;

 private:
  bool passes_null_ = false;
};

class TStringLiteral final : public TExpression {
 public:
  explicit TStringLiteral(std::string value) : value_(std::move(value)) {}
  std::string_view ReadString(std::string&) const override { return value_; }
  TExprType ExprType() const override { return ttString; }
  const std::string& Value() const { return value_; }

 private:
  std::string value_;
};

class TFloatLiteral final : public TExpression {
 public:
  explicit TFloatLiteral(double value) : value_(value) {}
  double AsFloat() const override { return value_; }
  TExprType ExprType() const override { return ttFloat; }

 private:
  double value_;
};

class TIntegerLiteral final : public TExpression {
 public:
  explicit TIntegerLiteral(int32_t value) : value_(value) {}
  double AsFloat() const override { return value_; }
  int32_t AsInteger() const override { return value_; }
  TExprType ExprType() const override { return ttInteger; }

 private:
  int32_t value_;
};

class TBooleanLiteral final : public TExpression {
 public:
  explicit TBooleanLiteral(bool value) : value_(value) {}
  int32_t AsInteger() const override { return value_ ? 1 : 0; }
  bool AsBoolean() const override { return value_; }
  TExprType ExprType() const override { return ttBoolean; }

 private:
  bool value_;
};

// NULL written as a value: null in every row, of the type its context gives
// it (the SQL binder decides: the other operand, the other results of a CASE
// or COALESCE, a text when nothing says otherwise).  Read anyway, it is the
// empty value of its type.
class TNullLiteral final : public TExpression {
 public:
  explicit TNullLiteral(TExprType type) : type_(type) { SetMayBeNull(); }
  bool IsNull() const override { return true; }
  std::string_view ReadString(std::string&) const override { return {}; }
  double AsFloat() const override { return 0.0; }
  int32_t AsInteger() const override { return 0; }
  bool AsBoolean() const override { return false; }
  TExprType ExprType() const override { return type_; }

 private:
  TExprType type_;
};

// The result type of `op` applied to operands of `type` (for two operands their
// common type).  Raises EExpression "Operator <op> incompatible with <type>".
TExprType OperatorResultType(TExprType type, TOperator op);

// NOT, unary + and unary -.
class TUnaryOp final : public TExpression {
 public:
  // Raises "<op> is not simple unary operator" for other operators and the
  // incompatibility error for a wrong operand type.
  TUnaryOp(TOperator op, TExprPtr operand);
  // Every operator passes a null operand on: -x is null when x is, NOT of an
  // unknown truth value is unknown (and reads false).
  bool IsNull() const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override { return result_type_; }

 private:
  TExprPtr operand_;
  TExprType operand_type_;
  TExprType result_type_;
  TOperator op_;
};

// Arithmetic, bitwise, logical and string concatenation of two operands.
class TBinaryOp final : public TExpression {
 public:
  // REQUIRES: opExp <= op <= opXor, else raises "<op> is not a simple binary
  // operator"; a wrong operand type raises the incompatibility error.
  TBinaryOp(TOperator op, TExprPtr left, TExprPtr right);
  // The operator and its operands, for the executor's planning.
  TOperator Op() const { return op_; }
  const TExpression* Left() const { return left_.get(); }
  const TExpression* Right() const { return right_.get(); }
  // Arithmetic, bitwise and concatenation are null when an operand is, as in
  // SQL; AND, OR and XOR of truth values are unknown (null) as three-valued
  // logic has it, and read false when unknown.
  bool IsNull() const override;
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override { return result_type_; }

 private:
  bool PassesNull() const;
  TExprPtr left_;
  TExprPtr right_;
  TOperator op_;
  TExprType common_type_;
  TExprType result_type_;
  mutable std::string left_text_;
  mutable std::string right_text_;
};

// = <> < > <= >=.  A null operand makes every comparison unknown: null, and
// false when read.
class TRelationalOp final : public TExpression {
 public:
  // REQUIRES: opEq <= op <= opGTE, else raises "<op> is not relational operator".
  TRelationalOp(TOperator op, TExprPtr left, TExprPtr right);
  // The operator and its operands, for the executor's planning.
  TOperator Op() const { return op_; }
  const TExpression* Left() const { return left_.get(); }
  const TExpression* Right() const { return right_.get(); }
  bool IsNull() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override { return ttBoolean; }

 private:
  TExprPtr left_;
  TExprPtr right_;
  TOperator op_;
  TExprType common_type_;
  mutable std::string left_text_;
  mutable std::string right_text_;
};

// x IN (v1, v2, ...): true when x equals one of the values (as x = v would
// compare them), unknown when x is null or when none equals and one is null,
// false otherwise.  Constant values are looked up in sets; the others are
// compared one by one, in a loop (a list of any length is one node).
class TInListExpr final : public TExpression {
 public:
  // `constant[i]`: value i is the same for every row (read once, here).
  TInListExpr(TExprPtr tested, std::vector<TExprPtr> values, const std::vector<bool>& constant);
  bool IsNull() const override { return Decide() < 0; }
  bool AsBoolean() const override { return Decide() > 0; }
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  TExprType ExprType() const override { return ttBoolean; }

 private:
  // Looks its constant sets up on a record's bytes.
  friend class TRecordFilter;
  // 1 true, 0 false, -1 unknown.
  int Decide() const;
  bool Equal(const TExpression& value, TExprType type) const;
  TExprPtr tested_;
  std::vector<TExprPtr> values_;
  std::vector<size_t> variable_;  // values compared one by one
  bool constant_null_ = false;
  // Constant values by the type they compare in with x.
  std::unordered_set<std::string> texts_;
  std::unordered_set<double> numbers_;   // compared as floats
  std::unordered_set<int32_t> integers_;
  bool booleans_[2] = {false, false};
  bool any_text_ = false, any_number_ = false, any_integer_ = false, any_boolean_ = false;
  mutable std::string text_, value_text_;
};

// CAST(x AS type), FLOAT(x), INTEGER(x), BOOLEAN(x).
class TTypeCast final : public TFunction {
 public:
  // REQUIRES: exactly one parameter, else raises "Parameter(s) invalid for
  // function <name>" with the target's name.
  TTypeCast(TParamListPtr params, TExprType target);
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override { return target_; }

 private:
  TExprType target_;
  mutable std::string text_;
};

// Three-way comparison of two texts by byte value (a prefix is smaller).
int CompareBytes(std::string_view a, std::string_view b);

}  // namespace sqlengine
