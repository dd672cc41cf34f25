/*
 * Builds and evaluates expression tree nodes. TExpression supplies fallback reads that convert
 * downward: a float read of an integer or boolean goes through AsInteger, and an integer read of a
 * boolean goes through AsBoolean. Any other fallback raises, naming the type. Constructors check
 * operand types and raise EExpression while the tree is built, note children and carry the
 * may-be-null flag upward. Nulls follow three-valued logic: IsNull reports unknown, a truth read
 * of unknown gives false, and callers test MayBeNull before IsNull.
 */
#include "expr_tree.h"

#include <cmath>
#include <cstring>

#include "expr_convert.h"

namespace sqlengine {

std::string_view ExprTypeName(TExprType type) {
  switch (type) {
    case ttString: return "String";
    case ttFloat: return "Float";
    case ttInteger: return "Integer";
    case ttBoolean: return "Boolean";
  }
  return "";
}

std::string_view OperatorName(TOperator op) {
  static constexpr std::string_view kNames[] = {
      "opNot", "opExp", "opMult", "opDivide", "opDiv", "opMod", "opAnd", "opShl", "opShr", "opPlus",
      "opMinus", "opOr", "opXor", "opEq", "opNEQ", "opLT", "opGT", "opLTE", "opGTE"};
  // Names are looked up by the operator's numeric value, so the table follows TOperator's order.
  // Any value past opGTE gets an empty name.
  return op <= opGTE ? kNames[op] : std::string_view();
}

// Orders by bytes first, then by length, so "ab" sorts before "abc" (-1) and case matters.
int CompareBytes(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  // memcmp is skipped when a side is empty, since an empty view's data pointer may be null.
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {

constexpr std::string_view kTrueText = "TRUE";
constexpr std::string_view kFalseText = "FALSE";

[[noreturn]] void RaiseInternal(int code) {
  throw EExpression(FormatText(kTextInternalParserError, {static_cast<long long>(code)}));
}

// 32-bit arithmetic that wraps around as the platform's integers do.
int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
// Multiplying as unsigned wraps modulo 2^32 instead of overflowing: 65536 * 65536 gives 0.
int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

}  // namespace

// ---------------------------------------------------------------------------
// TExpression

TExpression::~TExpression() = default;

void TExpression::RaiseCannotRead(int message_id) const {
  throw EExpression(message_id, {ExprTypeName(ExprType())});
}

// Numbers are formatted into scratch and the view points there. Booleans point at constant text
// and leave scratch untouched. A string node must override this method.
std::string_view TExpression::ReadString(std::string& scratch) const {
  switch (ExprType()) {
    case ttFloat:
      scratch.clear();
      AppendFloatText(scratch, AsFloat());
      return scratch;
    case ttInteger:
      scratch.clear();
      AppendIntegerText(scratch, AsInteger());
      return scratch;
    case ttBoolean:
      return AsBoolean() ? kTrueText : kFalseText;
    case ttString:
      break;
  }
  RaiseCannotRead(kMsgCannotReadString);
}

std::string TExpression::AsString() const {
  std::string scratch;
  std::string_view view = ReadString(scratch);
  // When the view is the scratch itself, returning scratch avoids a second copy.
  if (view.data() == scratch.data() && view.size() == scratch.size()) return scratch;
  return std::string(view);
}

double TExpression::AsFloat() const {
  TExprType type = ExprType();
  // A boolean read as a float gives 1.0 or 0.0 through AsInteger.
  if (type == ttInteger || type == ttBoolean) return AsInteger();
  RaiseCannotRead(kMsgCannotReadFloat);
}

int32_t TExpression::AsInteger() const {
  if (ExprType() == ttBoolean) return AsBoolean() ? 1 : 0;
  RaiseCannotRead(kMsgCannotReadInteger);
}

bool TExpression::AsBoolean() const { RaiseCannotRead(kMsgCannotReadBoolean); }

// ---------------------------------------------------------------------------
// Parameter lists and functions

uint32_t TParameterList::Depth() const {
  // The deepest item decides. Null items are skipped, and an empty list has depth 0.
  uint32_t depth = 0;
  for (const TExprPtr& item : items_) {
    if (item && item->Depth() > depth) depth = item->Depth();
  }
  return depth;
}

TFunction::TFunction(TParamListPtr params) : params_(std::move(params)) {
  if (params_) {
    for (int i = 0; i < params_->Count(); ++i) NoteChild(params_->Param(i));
  }
}

void TFunction::PassNullParameters() {
  // Opts the function into null passing: it may be null as soon as any of its parameters may be.
  passes_null_ = true;
  for (int i = 0; i < ParameterCount(); ++i) {
    if (Param(i)->MayBeNull()) SetMayBeNull();
  }
}

bool TFunction::IsNull() const {
  // A function that does not pass nulls, or whose parameters can never be null, is never null;
  // otherwise one null parameter makes it null.
  if (!passes_null_ || !MayBeNull()) return false;
  for (int i = 0; i < ParameterCount(); ++i) {
    if (Param(i)->MayBeNull() && Param(i)->IsNull()) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Operators

TExprType OperatorResultType(TExprType type, TOperator op) {
  // Comparisons give boolean for every type, except ordering (<, >, <=, >=) of booleans, which
  // falls through to the error.
  if (IsRelationalOperator(op)) {
    if (type != ttBoolean || op == opEq || op == opNEQ) return ttBoolean;
  } else {
    switch (type) {
      case ttString:
        if (op == opPlus) return ttString;
        break;
      case ttFloat:
        if (op == opExp || op == opMult || op == opDivide || op == opPlus || op == opMinus || op == opMod) {
          return ttFloat;
        }
        break;
      case ttInteger:
        // Division with / and exponentiation give a float (7 / 2 is a float). Every other operator
        // on integers, including NOT, AND, OR, XOR and the shifts, keeps integer.
        if (op == opExp || op == opDivide) return ttFloat;
        return ttInteger;
      case ttBoolean:
        if (op == opNot || op == opAnd || op == opOr || op == opXor) return ttBoolean;
        break;
    }
  }
  throw EExpression(kMsgOperatorIncompatible, {OperatorName(op), ExprTypeName(type)});
}

TUnaryOp::TUnaryOp(TOperator op, TExprPtr operand) : operand_(std::move(operand)), op_(op) {
  if (op != opNot && op != opPlus && op != opMinus) {
    throw EExpression(kMsgNotUnaryOperator, {OperatorName(op)});
  }
  NoteChild(operand_.get());
  operand_type_ = operand_->ExprType();
  // Types are fixed at construction, so a bad operand type fails here rather than when the node is
  // read.
  result_type_ = OperatorResultType(operand_type_, op);
  if (operand_->MayBeNull()) SetMayBeNull();
}

// NOT of an unknown truth value is unknown, as is -x of a null x.
bool TUnaryOp::IsNull() const { return operand_->MayBeNull() && operand_->IsNull(); }

double TUnaryOp::AsFloat() const {
  if (op_ == opPlus) return operand_->AsFloat();
  if (op_ == opMinus) return -operand_->AsFloat();
  return TExpression::AsFloat();
}

int32_t TUnaryOp::AsInteger() const {
  switch (op_) {
    case opPlus: return operand_->AsInteger();
    // Subtracting from zero with wraparound keeps -(-2147483648) at -2147483648 instead of
    // overflowing.
    case opMinus: return WrapSub(0, operand_->AsInteger());
    case opNot:
      // On an integer, NOT is the bitwise complement: NOT 5 gives -6.
      if (operand_type_ == ttInteger) return ~operand_->AsInteger();
      if (operand_type_ == ttBoolean) return AsBoolean() ? 1 : 0;
      RaiseInternal(6);
    default: return TExpression::AsInteger();
  }
}

bool TUnaryOp::AsBoolean() const {
  // A truth value reads false when it is unknown, so NOT of unknown must not
  // turn it into true.
  if (op_ == opNot) return !operand_->AsBoolean() && !(operand_->MayBeNull() && operand_->IsNull());
  return TExpression::AsBoolean();
}

TBinaryOp::TBinaryOp(TOperator op, TExprPtr left, TExprPtr right)
    : left_(std::move(left)), right_(std::move(right)), op_(op) {
  // The binary operators form the range opExp to opXor, which leaves out opNot and the
  // comparisons.
  if (op < opExp || op > opXor) throw EExpression(kMsgNotBinaryOperator, {OperatorName(op)});
  NoteChild(left_.get());
  NoteChild(right_.get());
  // The common type of the two sides alone decides which operators are allowed and what the result
  // type is.
  common_type_ = CommonType(left_->ExprType(), right_->ExprType());
  result_type_ = OperatorResultType(common_type_, op);
  if (left_->MayBeNull() || right_->MayBeNull()) SetMayBeNull();
}

// AND, OR and XOR of truth values follow three-valued logic; of integers they
// are bitwise and pass a null on like the other operators.
bool TBinaryOp::PassesNull() const {
  return result_type_ != ttBoolean || (op_ != opAnd && op_ != opOr && op_ != opXor);
}

namespace {

// The states of a truth value in three-valued logic.
bool Unknown(const TExpression& e) { return e.MayBeNull() && e.IsNull(); }
// An unknown value also reads false, so a known false needs both checks.
bool KnownFalse(const TExpression& e) { return !Unknown(e) && !e.AsBoolean(); }

}  // namespace

bool TBinaryOp::IsNull() const {
  if (PassesNull()) return Unknown(*left_) || Unknown(*right_);
  switch (op_) {
    // Unknown unless one side is false; true AND unknown is unknown.
    case opAnd: return (Unknown(*left_) || Unknown(*right_)) && !KnownFalse(*left_) && !KnownFalse(*right_);
    // Unknown unless one side is true.
    case opOr: return (Unknown(*left_) || Unknown(*right_)) && !left_->AsBoolean() && !right_->AsBoolean();
    default: return Unknown(*left_) || Unknown(*right_);
  }
}

std::string_view TBinaryOp::ReadString(std::string& scratch) const {
  if (result_type_ != ttString) return TExpression::ReadString(scratch);
  if (op_ != opPlus) RaiseInternal(10);
  // Each side reads into its own member buffer, so both views stay valid until they are joined:
  // 'ab' + 'cd' gives 'abcd'.
  std::string_view left = left_->ReadString(left_text_);
  std::string_view right = right_->ReadString(right_text_);
  scratch.assign(left);
  scratch.append(right);
  return scratch;
}

double TBinaryOp::AsFloat() const {
  switch (result_type_) {
    case ttFloat: {
      double a = left_->AsFloat();
      double b = right_->AsFloat();
      switch (op_) {
        case opExp:
          // Power is computed as exp(b * ln a), which needs a positive base: 2 ^ 3 is exp(3 * ln
          // 2) = 8. A negative base raises an invalid operation, and a base of 0 raises division
          // by zero.
          if (a < 0) RaiseInvalidFloatOp();
          if (a == 0) RaiseFloatDivByZero();
          return CheckedFloat(std::exp(b * std::log(a)));
        case opMult: return CheckedFloat(a * b);
        case opDivide:
          if (b == 0) RaiseFloatDivByZero();
          return CheckedFloat(a / b);
        case opPlus: return CheckedFloat(a + b);
        case opMinus: return CheckedFloat(a - b);
        case opMod: {
          // The remainder of the whole parts, as of two integers (7.5 % 2
          // is 1): the sign of the dividend, a divisor of 0 is refused.
          const double x = std::trunc(a), y = std::trunc(b);
          // Infinite or NaN whole parts are refused the same way as a divisor of 0.
          if (y == 0 || !std::isfinite(x) || !std::isfinite(y)) RaiseFloatDivByZero();
          return CheckedFloat(std::fmod(x, y));
        }
        default: RaiseInternal(11);
      }
    }
    case ttInteger: return AsInteger();
    case ttBoolean: return AsBoolean() ? 1.0 : 0.0;
    case ttString: return 0.0;
  }
  return 0.0;
}

int32_t TBinaryOp::AsInteger() const {
  switch (result_type_) {
    case ttInteger: {
      int32_t a = left_->AsInteger();
      int32_t b = right_->AsInteger();
      switch (op_) {
        case opMult: return WrapMul(a, b);
        case opPlus: return WrapAdd(a, b);
        case opMinus: return WrapSub(a, b);
        case opDiv:
          if (b == 0) RaiseDivByZero();
          // Division by -1 is done by negation, because -2147483648 div -1 would overflow; the
          // wraparound gives -2147483648.
          if (b == -1) return WrapSub(0, a);
          return a / b;
        case opMod:
          if (b == 0) RaiseDivByZero();
          // The remainder by -1 is always 0, and computing -2147483648 mod -1 directly would
          // overflow.
          if (b == -1) return 0;
          return a % b;
        case opAnd: return a & b;
        case opOr: return a | b;
        case opXor: return a ^ b;
        // Shift counts use only their low five bits, so 1 shl 33 gives 2. shr shifts the unsigned
        // pattern and brings in zeros, so -1 shr 28 gives 15.
        case opShl: return static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31));
        case opShr: return static_cast<int32_t>(static_cast<uint32_t>(a) >> (b & 31));
        default: RaiseInternal(12);
      }
    }
    case ttBoolean: return AsBoolean() ? 1 : 0;
    case ttFloat:
    case ttString: return 0;
  }
  return 0;
}

bool TBinaryOp::AsBoolean() const {
  switch (op_) {
    // An unknown side reads false, so unknown AND anything reads false, and unknown OR x reads as
    // x.
    case opAnd: return left_->AsBoolean() && right_->AsBoolean();
    case opOr: return left_->AsBoolean() || right_->AsBoolean();
    case opXor: return left_->AsBoolean() != right_->AsBoolean() && !Unknown(*left_) && !Unknown(*right_);
    default: RaiseInternal(13);
  }
}

TRelationalOp::TRelationalOp(TOperator op, TExprPtr left, TExprPtr right)
    : left_(std::move(left)), right_(std::move(right)), op_(op) {
  if (!IsRelationalOperator(op)) throw EExpression(kMsgNotRelational, {OperatorName(op)});
  NoteChild(left_.get());
  NoteChild(right_.get());
  common_type_ = CommonType(left_->ExprType(), right_->ExprType());
  if (left_->MayBeNull() || right_->MayBeNull()) SetMayBeNull();
}

// A comparison with a null operand is unknown (and reads false).
bool TRelationalOp::IsNull() const {
  return (left_->MayBeNull() && left_->IsNull()) || (right_->MayBeNull() && right_->IsNull());
}

bool TRelationalOp::AsBoolean() const {
  // A null on either side makes every comparison read false, even <>.
  if ((left_->MayBeNull() && left_->IsNull()) || (right_->MayBeNull() && right_->IsNull())) return false;
  switch (common_type_) {
    case ttString: {
      int c = CompareBytes(left_->ReadString(left_text_), right_->ReadString(right_text_));
      // The byte comparison is set against 0: 'a' < 'b' gives -1, and -1 < 0 is true.
      return CompareBy(op_, c, 0);
    }
    case ttFloat: return CompareBy(op_, left_->AsFloat(), right_->AsFloat());
    case ttInteger: return CompareBy(op_, left_->AsInteger(), right_->AsInteger());
    case ttBoolean:
      // Ordering booleans is refused only here, when the node is read; the constructor does not
      // check the operator against the type.
      if (op_ != opEq && op_ != opNEQ) throw EExpression(kMsgBooleanOperands, {OperatorName(op_)});
      return CompareBy(op_, left_->AsBoolean(), right_->AsBoolean());
  }
  return false;
}

// ---------------------------------------------------------------------------
// IN lists

TInListExpr::TInListExpr(TExprPtr tested, std::vector<TExprPtr> values, const std::vector<bool>& constant)
    : tested_(std::move(tested)), values_(std::move(values)) {
  NoteChild(tested_.get());
  // Always may be null, since a null tested value or a null entry can make the result unknown.
  SetMayBeNull();
  const TExprType type = tested_->ExprType();
  for (size_t i = 0; i < values_.size(); ++i) {
    const TExpression& v = *values_[i];
    NoteChild(&v);
    const TExprType common = CommonType(type, v.ExprType());
    // A non-boolean tested value cannot be matched against a boolean entry.
    if (common == ttBoolean && type != ttBoolean) throw EExpression(kMsgBooleanOperands, {OperatorName(opEq)});
    // Entries not marked constant, including any beyond the constant list, are compared on every
    // read.
    if (i >= constant.size() || !constant[i]) {
      variable_.push_back(i);
      continue;
    }
    // A constant null entry matches nothing, but it makes a miss unknown.
    if (v.MayBeNull() && v.IsNull()) {
      constant_null_ = true;
      continue;
    }
    // Each constant entry is read once here, in the common type, and kept in that type's lookup
    // set.
    switch (common) {
      case ttString:
        texts_.insert(std::string(v.ReadString(value_text_)));
        any_text_ = true;
        break;
      case ttFloat: {
        double d = v.AsFloat();
        // -0.0 is stored as 0.0, so both zeros land on the same key.
        numbers_.insert(d == 0 ? 0.0 : d);
        any_number_ = true;
        break;
      }
      case ttInteger:
        integers_.insert(v.AsInteger());
        any_integer_ = true;
        break;
      case ttBoolean:
        booleans_[v.AsBoolean() ? 1 : 0] = true;
        any_boolean_ = true;
        break;
    }
  }
}

bool TInListExpr::Equal(const TExpression& value, TExprType type) const {
  switch (type) {
    case ttString: return CompareBytes(tested_->ReadString(text_), value.ReadString(value_text_)) == 0;
    case ttFloat: return tested_->AsFloat() == value.AsFloat();
    case ttInteger: return tested_->AsInteger() == value.AsInteger();
    case ttBoolean: return tested_->AsBoolean() == value.AsBoolean();
  }
  return false;
}

// Returns 1 for a match, 0 for no match and -1 for unknown.
int TInListExpr::Decide() const {
  // An empty list never matches, even when the tested value is null.
  if (values_.empty()) return 0;
  if (tested_->MayBeNull() && tested_->IsNull()) return -1;
  // The tested value is read in each type that has constant entries and looked up there.
  if (any_text_ && texts_.count(std::string(tested_->ReadString(text_))) != 0) return 1;
  if (any_number_) {
    const double d = tested_->AsFloat();
    if (numbers_.count(d == 0 ? 0.0 : d) != 0) return 1;
  }
  if (any_integer_ && integers_.count(tested_->AsInteger()) != 0) return 1;
  if (any_boolean_ && booleans_[tested_->AsBoolean() ? 1 : 0]) return 1;
  // Without a match, any null entry, constant or variable, makes the answer unknown: 1 IN (2,
  // NULL) gives -1.
  bool unknown = constant_null_;
  const TExprType type = tested_->ExprType();
  for (size_t i : variable_) {
    const TExpression& v = *values_[i];
    if (v.MayBeNull() && v.IsNull()) {
      unknown = true;
      continue;
    }
    if (Equal(v, CommonType(type, v.ExprType()))) return 1;
  }
  return unknown ? -1 : 0;
}

// ---------------------------------------------------------------------------
// Type casts

TTypeCast::TTypeCast(TParamListPtr params, TExprType target) : TFunction(std::move(params)), target_(target) {
  // Exactly one argument is allowed. The message names the target by indexing kNames with it.
  if (ParameterCount() != 1) {
    static constexpr std::string_view kNames[] = {"STRING", "FLOAT", "INTEGER", "BOOLEAN"};
    throw EExpression(kMsgFunctionParameters, {kNames[target]});
  }
  PassNullParameters();
}

std::string_view TTypeCast::ReadString(std::string& scratch) const { return Param(0)->ReadString(scratch); }

double TTypeCast::AsFloat() const {
  const TExpression* operand = Param(0);
  if (operand->ExprType() != ttString) return operand->AsFloat();
  // A string operand is parsed as text.
  return TextToFloat(operand->ReadString(text_));
}

int32_t TTypeCast::AsInteger() const {
  const TExpression* operand = Param(0);
  switch (operand->ExprType()) {
    // Floats go through TruncToInt32, and strings go through TextToInteger.
    case ttFloat: return TruncToInt32(operand->AsFloat());
    case ttString: return TextToInteger(operand->ReadString(text_));
    default: return operand->AsInteger();
  }
}

bool TTypeCast::AsBoolean() const { return Param(0)->AsBoolean(); }

}  // namespace sqlengine
