/*
 * Implements the built-in function nodes and the nodes for IF, CASE, LIKE, BETWEEN and IN, each
 * reading its parameters through Param(i) and keeping text in mutable string members so that const
 * reads have a buffer to fill. Value readers such as IF, CASE and DECODE first pick one parameter,
 * then forward the read to it. BETWEEN and IN compute a three-valued Truth, and both IsNull and
 * AsBoolean are derived from it. LIKE turns its pattern into a list of elements that a single-pass
 * matcher walks. MakeBuiltinFunction maps an upper-case name to the matching node and moves the
 * parameter list into it.
 */
#include "expr_functions.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "expr_convert.h"
#include "rtl/date_time.h"
#include "rtl/float_text.h"
#include "rtl/strings.h"

namespace sqlengine {

namespace {

// Marked noreturn so that callers such as LikeParameters need no value after the call.
[[noreturn]] void RaiseFunctionParameters(std::string_view name) {
  throw EExpression(kMsgFunctionParameters, {name});
}

// Blanks and control characters are trimmed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The common comparison of DECODE, IN and BETWEEN: `a` compared with `b` in `type`.
int CompareIn(TExprType type, const TExpression* a, const TExpression* b, std::string& sa, std::string& sb) {
  // Returns negative, zero or positive. Only DECODE, IN and BETWEEN test the result: for equality,
  // or for at most zero. Both sides are read in the value's type, so for an integer value a float
  // item is read through AsInteger.
  switch (type) {
    case ttString: return CompareBytes(a->ReadString(sa), b->ReadString(sb));
    case ttFloat: {
      double x = a->AsFloat(), y = b->AsFloat();
      // Uses explicit comparisons rather than subtraction, so extreme values cannot overflow the
      // int result.
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ttInteger: {
      int32_t x = a->AsInteger(), y = b->AsInteger();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ttBoolean: {
      // Booleans read as 0 or 1, so false sorts before true.
      int x = a->AsBoolean(), y = b->AsBoolean();
      return x - y;
    }
  }
  // Reached for any type the switch does not list; both sides then compare equal.
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Math

TMathExpression::TMathExpression(TParamListPtr params, TMathKind kind) : TFunction(std::move(params)), kind_(kind) {
  PassNullParameters();
}

std::string_view TMathExpression::KindName(TMathKind kind) {
  // Indexed by TMathKind, so the entries must stay in the enumerators' order.
  static constexpr std::string_view kNames[] = {"TRUNC", "ROUND", "ABS", "ARCTAN", "COS", "EXP", "FRAC",
                                                "INT",   "LN",    "PI",  "SIN",    "SQR", "SQRT", "POWER"};
  return kNames[kind];
}

void TMathExpression::Check() const {
  // Example: POWER wants 2 parameters and PI wants 0. When the count is wrong, the type loop never
  // runs, because ok is already false.
  int wanted = kind_ == mkPower ? 2 : (kind_ == mkPi ? 0 : 1);
  bool ok = ParameterCount() == wanted;
  for (int i = 0; ok && i < wanted; ++i) ok = Param(i)->ExprType() != ttString;
  if (!ok) throw EExpression(kMsgMathFuncParameter, {KindName(kind_)});
}

TExprType TMathExpression::ExprType() const {
  return kind_ == mkTrunc || kind_ == mkRound ? ttInteger : ttFloat;
}

double TMathExpression::AsFloat() const {
  // TRUNC and ROUND are integer-typed, so their float read is the integer result widened.
  if (kind_ == mkTrunc || kind_ == mkRound) return AsInteger();
  Check();
  if (kind_ == mkPi) return std::numbers::pi;
  double x = Param(0)->AsFloat();
  switch (kind_) {
    case mkAbs: return std::fabs(x);
    case mkArcTan: return std::atan(x);
    case mkCos: return CheckedFloat(std::cos(x));
    case mkExp: return CheckedFloat(std::exp(x));
    case mkFrac: return x - std::trunc(x);
    case mkInt: return std::trunc(x);
    case mkLn:
      // LN(0) raises the division-by-zero error and a negative argument raises the
      // invalid-operation error before std::log is called.
      if (x == 0) RaiseFloatDivByZero();
      if (x < 0) RaiseInvalidFloatOp();
      return CheckedFloat(std::log(x));
    case mkSin: return CheckedFloat(std::sin(x));
    case mkSqr: return CheckedFloat(x * x);
    case mkSqrt:
      if (x < 0) RaiseInvalidFloatOp();
      return std::sqrt(x);
    case mkPower: {
      double y = Param(1)->AsFloat();
      // Computes x^y as exp(y*ln x). For example, POWER(2, 3) gives exp(3*0.693…) ≈ 8. A negative
      // base raises the invalid-operation error and a zero base raises the division-by-zero error,
      // so POWER(0, 2) is refused rather than giving 0.
      if (x < 0) RaiseInvalidFloatOp();
      if (x == 0) RaiseFloatDivByZero();
      return CheckedFloat(std::exp(y * std::log(x)));
    }
    // Covers the kinds handled before the switch.
    default: return 0;
  }
}

int32_t TMathExpression::AsInteger() const {
  Check();
  switch (kind_) {
    case mkTrunc: return TruncToInt32(Param(0)->AsFloat());
    case mkRound: return RoundToInt32(Param(0)->AsFloat());
    case mkAbs:
      // An integer or boolean argument stays in integer arithmetic. Only a float argument goes
      // through fabs and truncation.
      if (Param(0)->ExprType() != ttFloat) {
        int32_t v = Param(0)->AsInteger();
        // Negates in unsigned arithmetic to avoid signed overflow, so the most negative int32
        // comes back as itself.
        return v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
      }
      return TruncToInt32(std::fabs(Param(0)->AsFloat()));
    // Every kind other than TRUNC, ROUND and ABS falls back to the base integer read.
    default: return TExpression::AsInteger();
  }
}

// ---------------------------------------------------------------------------
// Strings

TStringExpression::TStringExpression(TParamListPtr params, TStringKind kind)
    : TFunction(std::move(params)), kind_(kind) {
  PassNullParameters();
}

std::string_view TStringExpression::KindName(TStringKind kind) {
  // Indexed by TStringKind; SUBSTRING and CHARINDEX have no entries of their own because they
  // share COPY's and POS's kinds.
  static constexpr std::string_view kNames[] = {"UPPER", "LOWER", "COPY", "POS", "LENGTH", "LTRIM", "RTRIM", "TRIM", "POSITION"};
  return kNames[kind];
}

void TStringExpression::Check() const {
  bool ok;
  switch (kind_) {
    case skCopy:
      // Accepts any parameter type ordered at or after ttInteger in TExprType for the start and
      // count.
      ok = ParameterCount() == 3 && Param(1)->ExprType() >= ttInteger && Param(2)->ExprType() >= ttInteger;
      break;
    case skPos:
    case skPosition: ok = ParameterCount() == 2; break;
    default: ok = ParameterCount() == 1; break;
  }
  if (!ok) throw EExpression(kMsgStringFuncParameter, {KindName(kind_)});
}

TExprType TStringExpression::ExprType() const {
  return kind_ == skPos || kind_ == skPosition || kind_ == skLength ? ttInteger : ttString;
}

std::string_view TStringExpression::ReadString(std::string& scratch) const {
  // The integer-typed kinds leave their text reading to the base class.
  if (kind_ == skPos || kind_ == skPosition || kind_ == skLength) return TExpression::ReadString(scratch);
  Check();
  // Reads into text_, not the caller's scratch, because the result is then built in scratch.
  std::string_view text = Param(0)->ReadString(text_);
  switch (kind_) {
    case skUpper:
      scratch.assign(text);
      // Converts byte by byte, so the result is always as long as the input.
      for (char& ch : scratch) ch = rtl::AnsiUpperChar(ch);
      return scratch;
    case skLower:
      scratch.assign(text);
      for (char& ch : scratch) ch = rtl::AnsiLowerChar(ch);
      return scratch;
    case skCopy: {
      int64_t start = Param(1)->AsInteger();
      int64_t count = Param(2)->AsInteger();
      // Example: COPY('abcdef', 2, 3) gives 'bcd'. COPY('abc', 0, 2) clamps the start to 1 and
      // gives 'ab'. A start past the end, or a count of zero or less, gives empty text. A count
      // running past the end is cut by substr.
      if (start < 1) start = 1;
      if (start > static_cast<int64_t>(text.size()) || count <= 0) return std::string_view();
      scratch.assign(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
      return scratch;
    }
    case skLTrim:
    case skRTrim:
    case skTrim: {
      // Example: TRIM(' \ta b\n') gives 'a b'. The cast in IsTrimmed makes bytes of 128 and above
      // non-blank, so they are kept.
      size_t begin = 0, end = text.size();
      if (kind_ != skRTrim) {
        while (begin < end && IsTrimmed(text[begin])) ++begin;
      }
      if (kind_ != skLTrim) {
        while (end > begin && IsTrimmed(text[end - 1])) --end;
      }
      // When the text is all blanks, begin meets end and the result is empty.
      scratch.assign(text.substr(begin, end - begin));
      return scratch;
    }
    default: return std::string_view();
  }
}

int32_t TStringExpression::AsInteger() const {
  if (kind_ != skPos && kind_ != skPosition && kind_ != skLength) return TExpression::AsInteger();
  Check();
  // LENGTH counts bytes of the parameter's text.
  if (kind_ == skLength) return static_cast<int32_t>(Param(0)->ReadString(text_).size());
  // The sought text is the first parameter. For example, POS('c', 'abc') gives 3: the position is
  // 1-based and 0 means not found.
  std::string_view sought = Param(0)->ReadString(text_);
  std::string_view text = Param(1)->ReadString(text2_);
  // An empty sought text gives 0 for POS and 1 for POSITION, before any search.
  if (sought.empty()) return kind_ == skPosition ? 1 : 0;
  size_t at = text.find(sought);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

// ---------------------------------------------------------------------------
// IF

TConditional::TConditional(TParamListPtr params) : TFunction(std::move(params)) { SetMayBeNull(); }

const TExpression* TConditional::Branch() const {
  // Checked on every read, since the condition's type can come from an IF or CASE whose branch
  // depends on the row.
  if (ParameterCount() != 3 || Param(0)->ExprType() != ttBoolean) throw EExpression(kTextIfInvalidParameters);
  return Param(0)->AsBoolean() ? Param(1) : Param(2);
}

TExprType TConditional::ExprType() const {
  // Branches of one type need no evaluation of the condition.
  if (ParameterCount() == 3 && Param(0)->ExprType() == ttBoolean) {
    TExprType then_type = Param(1)->ExprType();
    if (then_type == Param(2)->ExprType()) return then_type;
  }
  // Branches of different types make the IF's type depend on the current row's condition.
  return Branch()->ExprType();
}

std::string_view TConditional::ReadString(std::string& scratch) const {
  // During a size probe, returns the longer branch text so the reported width fits whichever
  // branch a row takes. On equal lengths the else text is used. Branch is still called so that bad
  // parameters are refused.
  if (SizeProbe()) {
    Branch();
    std::string_view a = Param(1)->ReadString(then_text_);
    std::string_view b = Param(2)->ReadString(else_text_);
    scratch.assign(a.size() > b.size() ? a : b);
    return scratch;
  }
  return Branch()->ReadString(scratch);
}

double TConditional::AsFloat() const { return Branch()->AsFloat(); }
int32_t TConditional::AsInteger() const { return Branch()->AsInteger(); }
bool TConditional::AsBoolean() const { return Branch()->AsBoolean(); }
bool TConditional::IsNull() const { return Branch()->IsNull(); }

// ---------------------------------------------------------------------------
// ASCII, LEFT, RIGHT

TASCIIExpr::TASCIIExpr(TParamListPtr params) : TFunction(std::move(params)) {
  PassNullParameters();
  // The type is checked once, when the node is built, so a parameter whose type changes by row is
  // not rechecked.
  if (ParameterCount() != 1 || Param(0)->ExprType() != ttString) throw EExpression(kTextAsciiArgument);
}

int32_t TASCIIExpr::AsInteger() const {
  std::string_view text = Param(0)->ReadString(text_);
  // The byte value 0–255 via the unsigned cast: 'A' gives 65.
  return text.empty() ? 0 : static_cast<unsigned char>(text[0]);
}

TLeftExpr::TLeftExpr(TParamListPtr params) : TFunction(std::move(params)) {
  PassNullParameters();
  if (ParameterCount() != 2) RaiseFunctionParameters("LEFT");
}

std::string_view TLeftExpr::ReadString(std::string& scratch) const {
  // The view may point into scratch or into the parameter's own storage. The caller keeps scratch
  // alive as long as the result.
  std::string_view text = Param(0)->ReadString(scratch);
  int32_t count = Param(1)->AsInteger();
  if (count <= 0) return std::string_view();
  // substr clips a count past the end: LEFT('abc', 5) gives 'abc'.
  return text.substr(0, static_cast<size_t>(count));
}

TRightExpr::TRightExpr(TParamListPtr params) : TFunction(std::move(params)) {
  PassNullParameters();
  if (ParameterCount() != 2) RaiseFunctionParameters("RIGHT");
}

std::string_view TRightExpr::ReadString(std::string& scratch) const {
  std::string_view text = Param(0)->ReadString(scratch);
  int64_t count = Param(1)->AsInteger();
  if (count <= 0) return std::string_view();
  // Example: RIGHT('abcdef', 2) gives start max(1, 6-2+1) = 5 and the text 'ef'. RIGHT('ab', 5)
  // gives start 1 and the text 'ab'. int64 keeps size minus count from wrapping.
  int64_t start = std::max<int64_t>(1, static_cast<int64_t>(text.size()) - count + 1);
  // Only an empty text gets here, with start 1 and size 0.
  if (start > static_cast<int64_t>(text.size())) return std::string_view();
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

// ---------------------------------------------------------------------------
// LIKE

TLikeList::TLikeList(std::string_view pattern, char escape) {
  // Example: 'a%%b_' becomes literal a, one any-sequence, literal b, any-one. With escape '\',
  // '50\%' becomes the literals 5, 0, %.
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // An escape character as the last byte has nothing to escape. It falls through and is matched
    // as an ordinary character or wildcard.
    if (escape != 0 && c == escape && i + 1 < pattern.size()) {
      elements_.push_back({kLiteral, pattern[++i]});
    } else if (c == '%') {
      // Runs of % match as one.
      if (elements_.empty() || elements_.back().kind != kAnySequence) elements_.push_back({kAnySequence, 0});
    } else if (c == '_') {
      elements_.push_back({kAnyOne, 0});
    } else {
      elements_.push_back({kLiteral, c});
    }
  }
}

bool TLikeList::Matches(std::string_view value) const {
  // Greedy matching with one back-tracking point: the last % seen.  Each
  // character of the value is retried at most once per %, so the time is at
  // most the product of the two lengths, never exponential.
  size_t p = 0, v = 0;
  // star_p is the last % element seen and star_v is the value position it currently absorbs up to.
  // npos means no % has been seen yet.
  size_t star_p = std::string_view::npos, star_v = 0;
  const size_t n = elements_.size();
  while (v < value.size()) {
    if (p < n && (elements_[p].kind == kAnyOne || (elements_[p].kind == kLiteral && elements_[p].ch == value[v]))) {
      ++p;
      ++v;
    } else if (p < n && elements_[p].kind == kAnySequence) {
      // A % first matches nothing. Later mismatches widen it one byte at a time.
      star_p = p++;
      star_v = v;
    } else if (star_p != std::string_view::npos) {
      // Example: 'a%c' against 'abcc'. The % first absorbs nothing; 'b' fails, so it takes 'b'.
      // The first 'c' then matches and the last element is reached with one 'c' left, so the %
      // also takes that 'c' and the final 'c' matches.
      p = star_p + 1;
      v = ++star_v;
    } else {
      return false;
    }
  }
  while (p < n && elements_[p].kind == kAnySequence) ++p;
  // Trailing % elements match empty text, so 'ab%' matches 'ab'. An empty pattern matches only an
  // empty value.
  return p == n;
}

namespace {

// The value, the pattern and the escape character, or the call is refused
// before any of them is read.
TParamListPtr LikeParameters(TParamListPtr params) {
  // Runs before the TFunction base is built, so the constructor can use Param(1) and params_
  // knowing the list has three entries.
  if (!params || params->Count() != 3) RaiseFunctionParameters("SQLLIKE");
  return params;
}

TLikeList CompileLike(const TParameterList* params) {
  std::string pattern = params->AsString(1);
  std::string escape = params->AsString(2);
  // Only the first character of the escape text counts. An empty escape text means no escape.
  return TLikeList(pattern, escape.empty() ? 0 : escape[0]);
}

}  // namespace

TSQLLikeExpr::TSQLLikeExpr(TParamListPtr params, bool negate)
    : TFunction(LikeParameters(std::move(params))),
      pattern_(std::string_view(), 0),
      negate_(negate),
      fixed_(dynamic_cast<const TStringLiteral*>(Param(1)) != nullptr) {
  if (fixed_) pattern_ = CompileLike(params_.get());
  // The escape is fixed at construction even when the pattern is read per row.
  const std::string escape = params_->AsString(2);
  escape_ = escape.empty() ? 0 : escape[0];
  // May be null only when the value may be, or a non-literal pattern may be. A literal pattern
  // adds nothing.
  if (Param(0)->MayBeNull() || (!fixed_ && Param(1)->MayBeNull())) SetMayBeNull();
}

// A null value matches no pattern and fails none: unknown; so does a null
// pattern.
bool TSQLLikeExpr::IsNull() const {
  // The MayBeNull guards skip IsNull reads of parameters that cannot be null.
  return (Param(0)->MayBeNull() && Param(0)->IsNull()) || (!fixed_ && Param(1)->MayBeNull() && Param(1)->IsNull());
}

bool TSQLLikeExpr::AsBoolean() const {
  // An unknown result reads as false for both LIKE and NOT LIKE.
  if (IsNull()) return false;
  if (!fixed_) {
    std::string scratch;
    std::string_view pattern = Param(1)->ReadString(scratch);
    // Recompiles only when the pattern text changes from row to row. compiled_ forces the first
    // compile regardless of the initial empty pattern_text_.
    if (!compiled_ || pattern != pattern_text_) {
      pattern_text_.assign(pattern);
      pattern_ = TLikeList(pattern_text_, escape_);
      compiled_ = true;
    }
  }
  // The inequality with negate_ flips the match for NOT LIKE.
  return pattern_.Matches(Param(0)->ReadString(text_)) != negate_;
}

// ---------------------------------------------------------------------------
// BETWEEN, IN

TBetweenExpr::TBetweenExpr(TParamListPtr params, bool negate) : TFunction(std::move(params)), negate_(negate) {
  if (ParameterCount() != 3) RaiseFunctionParameters("BETWEEN");
  for (int i = 0; i < 3; ++i) {
    // One possibly-null bound or value is enough to make the predicate possibly unknown.
    if (Param(i)->MayBeNull()) SetMayBeNull();
  }
}

namespace {

bool NullParam(const TExpression* e) { return e->MayBeNull() && e->IsNull(); }

}  // namespace

// x BETWEEN a AND b is a <= x AND x <= b in three-valued logic: a comparison
// with a null is unknown, and the whole is false once a known one is.
int TBetweenExpr::Truth() const {
  TExprType type = Param(0)->ExprType();
  bool x_null = NullParam(Param(0));
  // low is 1, 0 or -1 for a <= x known true, known false, or unknown. For example, 5 BETWEEN 1 AND
  // NULL gives low 1 and high -1, so the result is unknown. 5 BETWEEN 7 AND NULL gives low 0, so
  // the result is false, or true with NOT.
  int low = x_null || NullParam(Param(1)) ? -1 : CompareIn(type, Param(1), Param(0), a_, b_) <= 0 ? 1 : 0;
  if (low == 0) return negate_ ? 1 : 0;
  int high = x_null || NullParam(Param(2)) ? -1 : CompareIn(type, Param(0), Param(2), a_, b_) <= 0 ? 1 : 0;
  if (high == 0) return negate_ ? 1 : 0;
  // Unknown stays unknown under NOT.
  if (low < 0 || high < 0) return -1;
  return negate_ ? 0 : 1;
}

bool TBetweenExpr::IsNull() const { return Truth() < 0; }
bool TBetweenExpr::AsBoolean() const { return Truth() > 0; }

TSQLInPredicateExpr::TSQLInPredicateExpr(TParamListPtr params, bool negate)
    : TFunction(std::move(params)), negate_(negate) {
  if (ParameterCount() < 1) RaiseFunctionParameters("IN");
  for (int i = 0; i < ParameterCount(); ++i) {
    if (Param(i)->MayBeNull()) SetMayBeNull();
  }
}

// x IN (list) is true when an item equals x; otherwise unknown when x or an
// item is null, else false.  NOT IN is its negation (unknown stays unknown).
int TSQLInPredicateExpr::Truth() const {
  const TExpression* value = Param(0);
  // A null value makes the result unknown before any item is read.
  if (NullParam(value)) return -1;
  TExprType type = value->ExprType();
  bool unknown = false;
  for (int i = 1; i < ParameterCount(); ++i) {
    if (NullParam(Param(i))) {
      unknown = true;
      continue;
    }
    // The first equal item decides at once, so 3 IN (NULL, 3) is true. 3 IN (1, NULL) ends the
    // loop with unknown set and gives -1.
    if (CompareIn(type, value, Param(i), a_, b_) == 0) return negate_ ? 0 : 1;
  }
  if (unknown) return -1;
  return negate_ ? 1 : 0;
}

bool TSQLInPredicateExpr::IsNull() const { return Truth() < 0; }
bool TSQLInPredicateExpr::AsBoolean() const { return Truth() > 0; }

// ---------------------------------------------------------------------------
// CASE

TCaseWhenElseExpr::TCaseWhenElseExpr(TParamListPtr whens, TParamListPtr thens, TExprPtr else_expr, bool common_type)
    : whens_(std::move(whens)), thens_(std::move(thens)), else_(std::move(else_expr)), common_type_(common_type) {
  // Validated before any part is used: at least one WHEN, with exactly one THEN per WHEN.
  if (!whens_ || !thens_ || whens_->Count() == 0 || whens_->Count() != thens_->Count()) {
    RaiseFunctionParameters("CASE");
  }
  for (int i = 0; i < whens_->Count(); ++i) {
    NoteChild(whens_->Param(i));
    NoteChild(thens_->Param(i));
  }
  NoteChild(else_.get());
  // Always possibly null, since no WHEN may hold and the ELSE may be absent.
  SetMayBeNull();
}

const TExpression* TCaseWhenElseExpr::Select() const {
  for (int i = 0; i < whens_->Count(); ++i) {
    // Every WHEN's type is checked on each read, before any condition is evaluated.
    if (whens_->ExprType(i) != ttBoolean) throw EExpression(kMsgCaseNotBoolean, {});
  }
  TExprType first = ExprType();
  for (int i = 1; i < thens_->Count(); ++i) {
    // Results are checked against the CASE's own type, which is the common type when common_type_
    // is set.
    if (!thens_->Param(i)->CanReadAs(first)) throw EExpression(kMsgThenSameType, {});
  }
  if (else_ && !else_->CanReadAs(first)) throw EExpression(kMsgThenSameType, {});
  for (int i = 0; i < whens_->Count(); ++i) {
    // WHENs are evaluated in order and the first true one wins. Later WHENs are not read.
    if (whens_->AsBoolean(i)) return thens_->Param(i);
  }
  return else_.get();
}

TExprType TCaseWhenElseExpr::ExprType() const {
  TExprType type = thens_->ExprType(0);
  if (common_type_) {
    // Example: with integer and float results, the type folds through CommonType. The ELSE also
    // takes part.
    for (int i = 1; i < thens_->Count(); ++i) type = CommonType(type, thens_->ExprType(i));
    if (else_) type = CommonType(type, else_->ExprType());
  }
  return type;
}

std::string_view TCaseWhenElseExpr::ReadString(std::string& scratch) const {
  const TExpression* chosen = Select();
  // With no selected result, the value readers give empty text, 0 or false, while IsNull reports
  // true.
  return chosen ? chosen->ReadString(scratch) : std::string_view();
}

double TCaseWhenElseExpr::AsFloat() const {
  const TExpression* chosen = Select();
  return chosen ? chosen->AsFloat() : 0.0;
}

int32_t TCaseWhenElseExpr::AsInteger() const {
  const TExpression* chosen = Select();
  return chosen ? chosen->AsInteger() : 0;
}

bool TCaseWhenElseExpr::AsBoolean() const {
  const TExpression* chosen = Select();
  return chosen ? chosen->AsBoolean() : false;
}

// No WHEN holds and there is no ELSE: null, as in SQL.
bool TCaseWhenElseExpr::IsNull() const {
  const TExpression* chosen = Select();
  return chosen ? chosen->IsNull() : true;
}

// ---------------------------------------------------------------------------
// Formatting and dates

TFormatDateTimeExpr::TFormatDateTimeExpr(TParamListPtr params) : TFunction(std::move(params)) {
  PassNullParameters();
  if (ParameterCount() != 2) RaiseFunctionParameters("FORMATDATETIME");
}

std::string_view TFormatDateTimeExpr::ReadString(std::string& scratch) const {
  // The format text is the first parameter and the date-time serial the second.
  scratch = rtl::FormatDateTime(Param(0)->AsString(), Param(1)->AsFloat());
  return scratch;
}

TFormatFloatExpr::TFormatFloatExpr(TParamListPtr params) : TFunction(std::move(params)) {
  PassNullParameters();
  if (ParameterCount() != 2) RaiseFunctionParameters("FORMATFLOAT");
}

std::string_view TFormatFloatExpr::ReadString(std::string& scratch) const {
  scratch = rtl::FormatFloat(Param(0)->AsString(), Param(1)->AsFloat());
  return scratch;
}

TFormatExpr::TFormatExpr(TParamListPtr params) : TFunction(std::move(params)) {
  PassNullParameters();
  if (ParameterCount() < 1) RaiseFunctionParameters("FORMAT");
}

std::string_view TFormatExpr::ReadString(std::string& scratch) const {
  std::vector<rtl::TFormatArg> args;
  // Parameters 1 up to, but not including, min(count, 21) are passed, so at most 20 arguments
  // reach the formatter.
  int last = std::min(ParameterCount(), 21);
  for (int i = 1; i < last; ++i) {
    const TExpression* p = Param(i);
    switch (p->ExprType()) {
      case ttString: {
        std::string text = p->AsString();
        // Texts are cut to 255 bytes before formatting.
        if (text.size() > 255) text.resize(255);
        args.emplace_back(std::move(text));
        break;
      }
      case ttFloat: args.emplace_back(p->AsFloat()); break;
      case ttInteger: args.emplace_back(p->AsInteger()); break;
      case ttBoolean: args.emplace_back(p->AsBoolean()); break;
    }
  }
  // Each argument keeps its own type, so the format's specifiers must match the parameters' types.
  scratch = rtl::FormatArgs(Param(0)->AsString(), args);
  return scratch;
}

TDecodeDateTimeExpr::TDecodeDateTimeExpr(TParamListPtr params, TDateTimePart part)
    : TFunction(std::move(params)), part_(part) {
  // Listed in TDateTimePart order so that kNames[part] names the function in the error.
  static constexpr std::string_view kNames[] = {"YEAR", "MONTH", "DAY", "HOUR", "MIN", "SEC", "MSEC"};
  if (ParameterCount() != 1) RaiseFunctionParameters(kNames[part]);
  PassNullParameters();
}

int32_t TDecodeDateTimeExpr::AsInteger() const {
  double serial = Param(0)->AsFloat();
  int a, b, c, d;
  // YEAR, MONTH and DAY come from the date decode. The rest come from the time decode, where MSEC
  // is the fourth part.
  if (part_ <= dpDay) {
    rtl::DecodeDate(serial, a, b, c);
    return part_ == dpYear ? a : (part_ == dpMonth ? b : c);
  }
  rtl::DecodeTime(serial, a, b, c, d);
  switch (part_) {
    case dpHour: return a;
    case dpMin: return b;
    case dpSec: return c;
    default: return d;
  }
}

// ---------------------------------------------------------------------------
// DECODE, MINOF, MAXOF

TDecodeExpr::TDecodeExpr(TParamListPtr params) : TFunction(std::move(params)) {
  // value, then pairs of search and result, then a default: for example 6 = 1 + 2·2 + 1. Two
  // parameters mean only the value and the default.
  if (ParameterCount() < 2 || ParameterCount() % 2 != 0) throw EExpression(kTextDecodeArguments);
}

TExprType TDecodeExpr::ExprType() const {
  // With pairs present the type is the first result's type. Otherwise it is the default's type.
  return ParameterCount() >= 4 ? Param(2)->ExprType() : Param(ParameterCount() - 1)->ExprType();
}

const TExpression* TDecodeExpr::Select() const {
  const TExpression* value = Param(0);
  TExprType type = value->ExprType();
  const int count = ParameterCount();
  // Example with 6 parameters: i = 1 tests search1 and gives result1, i = 3 tests search2 and
  // gives result2. If neither matches, Param(5) is returned as the default. Searches are compared
  // in the value's type.
  for (int i = 1; i < count - 1; i += 2) {
    if (CompareIn(type, value, Param(i), a_, b_) == 0) return Param(i + 1);
  }
  return Param(count - 1);
}

std::string_view TDecodeExpr::ReadString(std::string& scratch) const { return Select()->ReadString(scratch); }
double TDecodeExpr::AsFloat() const { return Select()->AsFloat(); }
int32_t TDecodeExpr::AsInteger() const { return Select()->AsInteger(); }
bool TDecodeExpr::AsBoolean() const { return Select()->AsBoolean(); }

TMinMaxOfExpr::TMinMaxOfExpr(TParamListPtr params, bool is_min) : TFunction(std::move(params)), is_min_(is_min) {
  PassNullParameters();
  if (ParameterCount() < 1) throw EExpression(kTextMinMaxArguments);
}

double TMinMaxOfExpr::AsFloat() const {
  double result = Param(0)->AsFloat();
  for (int i = 1; i < ParameterCount(); ++i) {
    double v = Param(i)->AsFloat();
    // Strict comparison keeps the earlier value on ties. MAXOF(1, 3.5, 2) gives 3.5.
    if (is_min_ ? v < result : v > result) result = v;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Resolution of built-in names

TExprPtr MakeBuiltinFunction(std::string_view name, TParamListPtr& params) {
  struct MathName {
    std::string_view name;
    TMathKind kind;
  };
  static constexpr MathName kMath[] = {
      {"TRUNC", mkTrunc}, {"ROUND", mkRound}, {"ABS", mkAbs},   {"ARCTAN", mkArcTan}, {"COS", mkCos},
      {"EXP", mkExp},     {"FRAC", mkFrac},   {"INT", mkInt},   {"LN", mkLn},         {"PI", mkPi},
      {"SIN", mkSin},     {"SQR", mkSqr},     {"SQRT", mkSqrt}, {"POWER", mkPower}};
  // Names match exactly, so the caller upper-cases them first.
  for (const MathName& m : kMath) {
    if (name == m.name) return std::make_unique<TMathExpression>(std::move(params), m.kind);
  }
  struct StringName {
    std::string_view name;
    TStringKind kind;
  };
  static constexpr StringName kStrings[] = {
      {"UPPER", skUpper}, {"LOWER", skLower},   {"COPY", skCopy},     {"SUBSTRING", skCopy},
      {"POS", skPos},     {"CHARINDEX", skPos}, {"LENGTH", skLength}, {"LTRIM", skLTrim},
      {"RTRIM", skRTrim}, {"TRIM", skTrim},  {"POSITION", skPosition}};
  // SUBSTRING and CHARINDEX share kinds with COPY and POS.
  for (const StringName& s : kStrings) {
    if (name == s.name) return std::make_unique<TStringExpression>(std::move(params), s.kind);
  }
  struct PartName {
    std::string_view name;
    TDateTimePart part;
  };
  static constexpr PartName kParts[] = {{"YEAR", dpYear}, {"MONTH", dpMonth}, {"DAY", dpDay}, {"HOUR", dpHour},
                                        {"MIN", dpMin},   {"SEC", dpSec},     {"MSEC", dpMSec}};
  for (const PartName& p : kParts) {
    if (name == p.name) return std::make_unique<TDecodeDateTimeExpr>(std::move(params), p.part);
  }
  if (name == "LEFT") return std::make_unique<TLeftExpr>(std::move(params));
  if (name == "RIGHT") return std::make_unique<TRightExpr>(std::move(params));
  if (name == "FORMATDATETIME") return std::make_unique<TFormatDateTimeExpr>(std::move(params));
  if (name == "FORMATFLOAT") return std::make_unique<TFormatFloatExpr>(std::move(params));
  if (name == "FORMAT") return std::make_unique<TFormatExpr>(std::move(params));
  if (name == "DECODE") return std::make_unique<TDecodeExpr>(std::move(params));
  if (name == "MINOF") return std::make_unique<TMinMaxOfExpr>(std::move(params), true);
  if (name == "MAXOF") return std::make_unique<TMinMaxOfExpr>(std::move(params), false);
  if (name == "SQLLIKE") return std::make_unique<TSQLLikeExpr>(std::move(params), false);
  if (name == "SQLNOTLIKE") return std::make_unique<TSQLLikeExpr>(std::move(params), true);
  if (name == "ASCII") return std::make_unique<TASCIIExpr>(std::move(params));
  // params is taken by reference and moved from only on a match. When nullptr is returned, the
  // caller still owns the list.
  return nullptr;
}

}  // namespace sqlengine
