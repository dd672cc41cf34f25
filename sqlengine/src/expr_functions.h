// The built-in function nodes of the expression language and the nodes of its
// language-level forms (IF, CASE, BETWEEN, IN, LIKE).  Math, string, IF and
// CASE nodes check their parameters on every read, since the type of an IF or
// CASE below them may depend on the row; the others check when they are built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expr_tree.h"

namespace sqlengine {

enum TMathKind : uint8_t {
  mkTrunc, mkRound, mkAbs, mkArcTan, mkCos, mkExp, mkFrac, mkInt, mkLn, mkPi, mkSin, mkSqr, mkSqrt, mkPower
};

// TRUNC ROUND ABS ARCTAN COS EXP FRAC INT LN PI SIN SQR SQRT POWER.
// Every read checks: POWER two parameters, PI none, the others one, none of them
// a string; else "Invalid parameter to <name>".
class TMathExpression final : public TFunction {
 public:
  TMathExpression(TParamListPtr params, TMathKind kind);
  double AsFloat() const override;
  int32_t AsInteger() const override;
  TExprType ExprType() const override;
  static std::string_view KindName(TMathKind kind);
  // The check every read makes, for a binder that knows its parameters'
  // types cannot change from row to row.
  void CheckParameters() const { Check(); }

 private:
  void Check() const;
  TMathKind kind_;
};

// skPosition is SQL's POSITION(x IN y): as POS, except that an empty text is
// found at 1.
enum TStringKind : uint8_t { skUpper, skLower, skCopy, skPos, skLength, skLTrim, skRTrim, skTrim, skPosition };

// UPPER LOWER COPY(SUBSTRING) POS(CHARINDEX) LENGTH LTRIM RTRIM TRIM.
// Every read checks: COPY three parameters, its second and third integer or
// boolean; POS two; the others one; else "Invalid parameter to <name>".
class TStringExpression final : public TFunction {
 public:
  TStringExpression(TParamListPtr params, TStringKind kind);
  std::string_view ReadString(std::string& scratch) const override;
  int32_t AsInteger() const override;
  TExprType ExprType() const override;
  static std::string_view KindName(TStringKind kind);
  // The check every read makes, for a binder that knows its parameters'
  // types cannot change from row to row.
  void CheckParameters() const { Check(); }

 private:
  void Check() const;
  TStringKind kind_;
  mutable std::string text_;
  mutable std::string text2_;
};

// IF(condition, then, else): reads delegate to the branch the condition picks.
// Every read checks three parameters with a boolean first: "IF: Invalid parameters".
class TConditional final : public TFunction {
 public:
  explicit TConditional(TParamListPtr params);
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override;
  bool IsNull() const override;

 private:
  const TExpression* Branch() const;
  mutable std::string then_text_;
  mutable std::string else_text_;
};

// ASCII(text): the code of the first character, 0 for an empty text.
class TASCIIExpr final : public TFunction {
 public:
  // REQUIRES: exactly one string parameter, else "ASCII: Incorrect argument".
  explicit TASCIIExpr(TParamListPtr params);
  int32_t AsInteger() const override;
  TExprType ExprType() const override { return ttInteger; }

 private:
  mutable std::string text_;
};

// LEFT(text, count) and RIGHT(text, count).
class TLeftExpr final : public TFunction {
 public:
  // REQUIRES: two parameters, else "Parameter(s) invalid for function LEFT".
  explicit TLeftExpr(TParamListPtr params);
  std::string_view ReadString(std::string& scratch) const override;
  TExprType ExprType() const override { return ttString; }
};

class TRightExpr final : public TFunction {
 public:
  // REQUIRES: two parameters, else "Parameter(s) invalid for function RIGHT".
  explicit TRightExpr(TParamListPtr params);
  std::string_view ReadString(std::string& scratch) const override;
  TExprType ExprType() const override { return ttString; }
};

// A LIKE pattern compiled once: `%` any sequence, `_` one character, the escape
// character makes the next one literal; everything else matches by byte value.
class TLikeList {
 public:
  // `escape` 0 means none.
  TLikeList(std::string_view pattern, char escape);
  // Whether the whole of `value` matches the whole pattern.
  bool Matches(std::string_view value) const;

 private:
  enum Kind : uint8_t { kLiteral, kAnyOne, kAnySequence };
  struct Element {
    Kind kind;
    char ch;
  };
  std::vector<Element> elements_;
};

// SQLLIKE(value, pattern, escape) / x LIKE pattern [ESCAPE c]; with `negate`
// SQLNOTLIKE / NOT LIKE.  The escape is read once, when built, and so is a
// pattern that is a literal; any other pattern (a field, an expression) is
// read for each row and compiled again when its text changes.  A null value
// or pattern makes it unknown.
class TSQLLikeExpr final : public TFunction {
 public:
  // REQUIRES: three parameters, else "Parameter(s) invalid for function SQLLIKE".
  TSQLLikeExpr(TParamListPtr params, bool negate);
  // NOT LIKE.
  bool Negated() const { return negate_; }
  bool IsNull() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override { return ttBoolean; }

 private:
  mutable TLikeList pattern_;
  bool negate_;
  bool fixed_;  // the pattern is a literal, compiled once
  char escape_ = 0;
  mutable std::string text_, pattern_text_;
  mutable bool compiled_ = false;
};

// value [NOT] BETWEEN low AND high, compared in the value's type; unknown
// (null, read false) as three-valued logic has it.
class TBetweenExpr final : public TFunction {
 public:
  // REQUIRES: three parameters.
  TBetweenExpr(TParamListPtr params, bool negate);
  bool IsNull() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override { return ttBoolean; }

 private:
  // 1 true, 0 false, -1 unknown.
  int Truth() const;
  bool negate_;
  mutable std::string a_, b_;
};

// value [NOT] IN (list): parameter 0 is the value, the rest the list; unknown
// (null, read false) when no item matches and the value or an item is null.
class TSQLInPredicateExpr final : public TFunction {
 public:
  // REQUIRES: at least the value.
  TSQLInPredicateExpr(TParamListPtr params, bool negate);
  bool IsNull() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override { return ttBoolean; }

 private:
  // 1 true, 0 false, -1 unknown.
  int Truth() const;
  bool negate_;
  mutable std::string a_, b_;
};

// CASE WHEN c THEN v ... [ELSE e] END.
class TCaseWhenElseExpr final : public TExpression {
 public:
  // REQUIRES: as many THEN results as WHEN conditions, at least one.
  // With `common_type` (SQL's CASE) the results may differ in type and the
  // CASE has their common type; otherwise every result must be readable as
  // the first one's type.
  TCaseWhenElseExpr(TParamListPtr whens, TParamListPtr thens, TExprPtr else_expr, bool common_type = false);
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override;
  bool IsNull() const override;

 private:
  // Checks the parts ("Expression in Case must be boolean", "Expressions in THEN
  // section must be all of same type") and returns the selected result, or none.
  const TExpression* Select() const;
  TParamListPtr whens_;
  TParamListPtr thens_;
  TExprPtr else_;
  bool common_type_ = false;
};

// FORMATDATETIME(format, date-time).
class TFormatDateTimeExpr final : public TFunction {
 public:
  explicit TFormatDateTimeExpr(TParamListPtr params);
  std::string_view ReadString(std::string& scratch) const override;
  TExprType ExprType() const override { return ttString; }
};

// FORMATFLOAT(format, number).
class TFormatFloatExpr final : public TFunction {
 public:
  explicit TFormatFloatExpr(TParamListPtr params);
  std::string_view ReadString(std::string& scratch) const override;
  TExprType ExprType() const override { return ttString; }
};

// FORMAT(format, arguments...): at most 20 arguments are passed, texts cut to
// 255 characters.
class TFormatExpr final : public TFunction {
 public:
  explicit TFormatExpr(TParamListPtr params);
  std::string_view ReadString(std::string& scratch) const override;
  TExprType ExprType() const override { return ttString; }
};

enum TDateTimePart : uint8_t { dpYear, dpMonth, dpDay, dpHour, dpMin, dpSec, dpMSec };

// YEAR MONTH DAY HOUR MIN SEC MSEC of a date-time serial.
class TDecodeDateTimeExpr final : public TFunction {
 public:
  TDecodeDateTimeExpr(TParamListPtr params, TDateTimePart part);
  int32_t AsInteger() const override;
  TExprType ExprType() const override { return ttInteger; }

 private:
  TDateTimePart part_;
};

// DECODE(value, search1, result1, ..., default).
class TDecodeExpr final : public TFunction {
 public:
  // REQUIRES: an even count of at least 2, else "DECODE: Incorrect number of arguments".
  explicit TDecodeExpr(TParamListPtr params);
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override;

 private:
  const TExpression* Select() const;
  mutable std::string a_, b_;
};

// MINOF / MAXOF of the values as floats.
class TMinMaxOfExpr final : public TFunction {
 public:
  // REQUIRES: at least one parameter, else "MINOF, MAXOF: Incorrect number of arguments".
  TMinMaxOfExpr(TParamListPtr params, bool is_min);
  double AsFloat() const override;
  TExprType ExprType() const override { return ttFloat; }

 private:
  bool is_min_;
};

// Builds the built-in function `name` (upper case) from its parameters; none
// when the name is no built-in.  Constructor checks raise as above.
TExprPtr MakeBuiltinFunction(std::string_view name, TParamListPtr& params);

}  // namespace sqlengine
