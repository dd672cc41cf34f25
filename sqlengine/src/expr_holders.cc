#include "expr_holders.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "expr_convert.h"
#include "messages.h"
#include "rtl/date_time.h"
#include "rtl/strings.h"
#include "expr_functions.h"
#include "sql_params.h"
#include "sql_text.h"

namespace sqlengine {

namespace {

[[noreturn]] void RaiseParameters(const std::string& name) { throw ENimbraError(kMsgFunctionParameters, {name}); }

}  // namespace

const TExFunctionItem* TUserFunctions::Find(std::string_view name) const {
  for (const TExFunctionItem& item : ExFunctions) {
    if (rtl::SameText(item.Name, name)) return &item;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Extra functions

TStrToDateExpr::TStrToDateExpr(TParamListPtr params) : TFunction(std::move(params)) {
  if (ParameterCount() != 1) RaiseParameters("STRTODATE");
  PassNullParameters();
}

double TStrToDateExpr::AsFloat() const { return rtl::StrToDate(Param(0)->AsString()); }

TSQLTrimExpr::TSQLTrimExpr(TParamListPtr params) : TFunction(std::move(params)) {
  if (ParameterCount() != 3) RaiseParameters("SQLTRIM");
  PassNullParameters();
}

std::string_view TSQLTrimExpr::ReadString(std::string& scratch) const {
  std::string_view ch = Param(0)->ReadString(ch_);
  std::string_view value = Param(1)->ReadString(scratch);
  if (ch.empty()) return value;
  const char c = ch[0];
  const int32_t side = Param(2)->AsInteger();
  size_t begin = 0, end = value.size();
  if (side == 0 || side == 2) {
    while (begin < end && value[begin] == c) ++begin;
  }
  if (side == 1 || side == 2) {
    while (end > begin && value[end - 1] == c) --end;
  }
  return value.substr(begin, end - begin);
}

TRoundDecExpr::TRoundDecExpr(TParamListPtr params, bool round) : TFunction(std::move(params)), round_(round) {
  if (ParameterCount() != 2) RaiseParameters(round ? "ROUNDDEC" : "TRUNCDEC");
  PassNullParameters();
}

double TRoundDecExpr::AsFloat() const {
  const double scale = std::pow(10.0, Param(1)->AsInteger());
  double scaled = Param(0)->AsFloat() * scale;
  if (round_) scaled += 0.5;
  return CheckedFloat(std::trunc(scaled) / scale);
}

TISNULLExpr::TISNULLExpr(TParamListPtr params) : TFunction(std::move(params)) {
  if (ParameterCount() != 2) RaiseParameters("ISNULL");
}

bool TISNULLExpr::AsBoolean() const {
  bool null = Param(0)->IsNull();
  return Param(1)->AsBoolean() ? null : !null;
}

TExfunctionsExpr::TExfunctionsExpr(TParamListPtr params, const TUserFunctions* functions, const TExFunctionItem& item,
                                   const bool* size_probe)
    : TFunction(std::move(params)),
      functions_(functions),
      name_(item.Name),
      result_type_(item.ResultType),
      max_width_(item.MaxWidth),
      size_probe_(size_probe) {
  // DTOC, CTOD and STOD of a null are null, like every scalar function.
  PassNullParameters();
}

void TExfunctionsExpr::Solve() const {
  value_ = std::monostate();
  if (functions_ && functions_->OnFunctionSolve) functions_->OnFunctionSolve(name_, params_.get(), value_);
}

std::string_view TExfunctionsExpr::ReadString(std::string& scratch) const {
  if (size_probe_ && *size_probe_) {
    scratch.assign(static_cast<size_t>(std::max(max_width_, 0)), ' ');
    return scratch;
  }
  Solve();
  scratch.clear();
  if (const auto* s = std::get_if<std::string>(&value_)) {
    scratch = *s;
  } else if (const auto* d = std::get_if<double>(&value_)) {
    AppendFloatText(scratch, *d);
  } else if (const auto* i = std::get_if<int32_t>(&value_)) {
    AppendIntegerText(scratch, *i);
  } else if (const auto* b = std::get_if<bool>(&value_)) {
    scratch = *b ? "True" : "False";
  }
  return scratch;
}

double TExfunctionsExpr::AsFloat() const {
  Solve();
  if (const auto* s = std::get_if<std::string>(&value_)) return TextToFloat(*s);
  if (const auto* d = std::get_if<double>(&value_)) return *d;
  if (const auto* i = std::get_if<int32_t>(&value_)) return *i;
  if (const auto* b = std::get_if<bool>(&value_)) return *b ? 1.0 : 0.0;
  return 0.0;
}

int32_t TExfunctionsExpr::AsInteger() const {
  Solve();
  if (const auto* s = std::get_if<std::string>(&value_)) return TextToInteger(*s);
  if (const auto* d = std::get_if<double>(&value_)) return RoundToInt32(*d);
  if (const auto* i = std::get_if<int32_t>(&value_)) return *i;
  if (const auto* b = std::get_if<bool>(&value_)) return *b ? 1 : 0;
  return 0;
}

bool TExfunctionsExpr::AsBoolean() const {
  Solve();
  if (const auto* s = std::get_if<std::string>(&value_)) {
    if (rtl::SameText(*s, "TRUE")) return true;
    if (rtl::SameText(*s, "FALSE")) return false;
    return TextToFloat(*s) != 0.0;
  }
  if (const auto* d = std::get_if<double>(&value_)) return *d != 0.0;
  if (const auto* i = std::get_if<int32_t>(&value_)) return *i != 0;
  if (const auto* b = std::get_if<bool>(&value_)) return *b;
  return false;
}

// ---------------------------------------------------------------------------
// TMainExpr

TMainExpr::TMainExpr(TMainExprContext& context, const void* main_dataset)
    : context_(context), main_dataset_(main_dataset) {}

TExprPtr TMainExpr::Resolve(const std::string& qualifier, const std::string& name, TParamListPtr& params) {
  // 1. A qualified name without arguments is a field.
  if (!qualifier.empty() && !params) {
    const void* dataset = nullptr;
    TExprPtr field = context_.ResolveField(qualifier, name, *this, dataset);
    if (!field) return nullptr;
    ++field_count_;
    if (fields_.size() < 10) fields_.push_back(field.get());
    if (dataset) {
      auto it = std::find_if(referenced_.begin(), referenced_.end(),
                             [&](const TReferencedDataset& r) { return r.dataset == dataset; });
      if (it == referenced_.end()) {
        referenced_.push_back({dataset, 1});
      } else {
        ++it->count;
      }
      if (dataset == main_dataset_ && !main_field_) main_field_ = field.get();
    }
    return field;
  }
  if (TExprPtr own = context_.ResolveIdentifier(qualifier, name, params, *this)) {
    uses_functions_ = true;
    return own;
  }
  const int count = params ? params->Count() : 0;
  // 2. SQLTRIM(character, value, side).
  if (name == "SQLTRIM") {
    if (count != 3) RaiseParameters(name);
    if (params->AsString(0).size() != 1) throw ENimbraError(kMsgTrimCharLength, {});
    uses_functions_ = true;
    return std::make_unique<TSQLTrimExpr>(std::move(params));
  }
  // 3. ROUNDDEC / TRUNCDEC(value, decimals).
  if (name == "ROUNDDEC" || name == "TRUNCDEC") {
    if (count != 2 || (params->ExprType(0) != ttFloat && params->ExprType(0) != ttInteger) ||
        params->ExprType(1) != ttInteger) {
      RaiseParameters(name);
    }
    uses_functions_ = true;
    return std::make_unique<TRoundDecExpr>(std::move(params), name == "ROUNDDEC");
  }
  // 4. ISNULL(value, expected).
  if (name == "ISNULL") {
    if (count != 2) RaiseParameters(name);
    uses_functions_ = true;
    return std::make_unique<TISNULLExpr>(std::move(params));
  }
  // 5. The query component's user functions.
  const TUserFunctions* functions = context_.UserFunctions();
  const TExFunctionItem* item = functions ? functions->Find(name) : nullptr;
  if (!item) return nullptr;
  bool accept = true;
  if (functions->OnFunctionCheck) functions->OnFunctionCheck(name, params.get(), accept);
  if (!accept || !functions->OnFunctionSolve) RaiseParameters(name);
  uses_functions_ = true;
  return std::make_unique<TExfunctionsExpr>(std::move(params), functions, *item, &size_probe_);
}

void TMainExpr::Compile(std::string_view text, bool keep_references) {
  field_count_ = 0;
  fields_.clear();
  referenced_.clear();
  main_field_ = nullptr;
  uses_functions_ = false;
  expression_.reset();
  std::vector<std::string> references;
  bool complex = false;
  try {
    expression_ = CompileExpression(
        text, [this](const std::string& q, const std::string& n, TParamListPtr& p) { return Resolve(q, n, p); },
        &references, &complex);
  } catch (...) {
    // The nodes these point to went with the failed parse.
    fields_.clear();
    referenced_.clear();
    main_field_ = nullptr;
    field_count_ = 0;
    throw;
  }
  if (keep_references) field_references_ = std::move(references);
  if (complex) uses_functions_ = true;
}

// ---------------------------------------------------------------------------
// Binding a syntax tree

const TSqlNode* TMainExprContext::QualifyField(const TSqlNode& field, bool, std::string& qualifier,
                                               std::string& name) {
  qualifier = rtl::UpperCase(field.qualifier);
  name = rtl::UpperCase(field.text);
  return nullptr;
}

namespace {

// DIV with an operand held as a real (a numeric field, a real literal): the
// quotient truncated toward zero, as DIV of two integers gives it; null when
// an operand is.
class TIntegerQuotient final : public TExpression {
 public:
  TIntegerQuotient(TExprPtr left, TExprPtr right) : left_(std::move(left)), right_(std::move(right)) {
    NoteChild(left_.get());
    NoteChild(right_.get());
    if (left_->MayBeNull() || right_->MayBeNull()) SetMayBeNull();
  }
  bool IsNull() const override {
    return (left_->MayBeNull() && left_->IsNull()) || (right_->MayBeNull() && right_->IsNull());
  }
  double AsFloat() const override {
    double a = left_->AsFloat();
    double b = right_->AsFloat();
    if (b == 0) RaiseDivByZero();
    return std::trunc(a / b);
  }
  TExprType ExprType() const override { return ttFloat; }

 private:
  TExprPtr left_;
  TExprPtr right_;
};

[[noreturn]] void RaiseAt(const TSqlNode& node, const std::string& message, const std::string& token) {
  throw ENimbraError(kMsgExprSyntaxPosition, {message, static_cast<long long>(node.line),
                                              static_cast<long long>(node.column), token});
}

TExprPtr IntegerOrFloat(const std::string& text) {
  int32_t value = 0;
  // Integers beyond 32 bits are read as floats rather than failing.
  if (TryTextToInteger(text, value)) return std::make_unique<TIntegerLiteral>(value);
  return std::make_unique<TFloatLiteral>(TextToFloat(text));
}

TOperator RelationalOf(TSqlOp op) {
  switch (op) {
    case TSqlOp::Greater: return opGT;
    case TSqlOp::Less: return opLT;
    case TSqlOp::NotEqual: return opNEQ;
    case TSqlOp::GreaterEqual: return opGTE;
    case TSqlOp::LessEqual: return opLTE;
    default: return opEq;
  }
}

TOperator ArithmeticOf(TSqlOp op) {
  switch (op) {
    case TSqlOp::Add: return opPlus;
    case TSqlOp::Subtract: return opMinus;
    case TSqlOp::Multiply: return opMult;
    case TSqlOp::Divide: return opDivide;
    case TSqlOp::Power: return opExp;
    case TSqlOp::Mod: return opMod;
    case TSqlOp::Div: return opDiv;
    case TSqlOp::Shl: return opShl;
    case TSqlOp::Shr: return opShr;
    case TSqlOp::And: return opAnd;
    default: return opOr;
  }
}

// A field whose value is a day's serial (a date or date-time field).
bool IsDateField(const TExpression* e) {
  const auto* field = dynamic_cast<const TFieldExpr*>(e);
  return field != nullptr && field->Field()->IsDate();
}

// A string literal that is an ISO date, 'yyyy-mm-dd' of a real day: its
// serial.  Other texts (another date form, no date at all) are no date here.
bool IsoDateLiteral(const TSqlNode& node, double& serial) {
  if (node.kind != TSqlNodeKind::Literal || node.literal != TSqlLiteralKind::String) return false;
  std::string text = RemoveStrDelim(node.text);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  rtl::TDateTime date = 0;
  if (!rtl::TryEncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)),
                          date)) {
    return false;
  }
  serial = date;
  return true;
}

// COALESCE(a, b, ...): the first argument that is not null, in the common
// type of all; null when every one is.
class TCoalesceExpr final : public TFunction {
 public:
  explicit TCoalesceExpr(TParamListPtr params) : TFunction(std::move(params)) {
    if (ParameterCount() < 1) RaiseParameters("COALESCE");
    type_ = Param(0)->ExprType();
    for (int i = 1; i < ParameterCount(); ++i) type_ = CommonType(type_, Param(i)->ExprType());
    SetMayBeNull();
  }
  bool IsNull() const override { return Chosen() == nullptr; }
  std::string_view ReadString(std::string& scratch) const override {
    const TExpression* p = Chosen();
    return p ? p->ReadString(scratch) : std::string_view();
  }
  double AsFloat() const override {
    const TExpression* p = Chosen();
    return p ? p->AsFloat() : 0.0;
  }
  int32_t AsInteger() const override {
    const TExpression* p = Chosen();
    return p ? p->AsInteger() : 0;
  }
  bool AsBoolean() const override {
    const TExpression* p = Chosen();
    return p ? p->AsBoolean() : false;
  }
  TExprType ExprType() const override { return type_; }

 private:
  const TExpression* Chosen() const {
    for (int i = 0; i < ParameterCount(); ++i) {
      if (!Param(i)->IsNull()) return Param(i);
    }
    return nullptr;
  }
  TExprType type_;
};

// NULLIF(a, b): null where a = b holds, else a.
class TNullIfExpr final : public TExpression {
 public:
  TNullIfExpr(TExprPtr value, TExprPtr equal) : value_(std::move(value)), equal_(std::move(equal)) {
    NoteChild(value_.get());
    NoteChild(equal_.get());
    SetMayBeNull();
  }
  bool IsNull() const override { return value_->IsNull() || equal_->AsBoolean(); }
  std::string_view ReadString(std::string& scratch) const override { return value_->ReadString(scratch); }
  double AsFloat() const override { return value_->AsFloat(); }
  int32_t AsInteger() const override { return value_->AsInteger(); }
  bool AsBoolean() const override { return value_->AsBoolean(); }
  TExprType ExprType() const override { return value_->ExprType(); }

 private:
  TExprPtr value_;
  TExprPtr equal_;
};

// CAST(x AS type) inside an expression: the value converted.  INTEGER rounds
// (as a column cast to INTEGER does), CHAR(n) keeps the first n characters of
// the value's text, DATE, TIME and DATETIME read an ISO or short-format date
// text as its serial and take numbers as serials.  A null stays null.
class TSqlCastExpr final : public TFunction {
 public:
  TSqlCastExpr(TParamListPtr params, int target, int length)
      : TFunction(std::move(params)), target_(target), length_(length) {
    PassNullParameters();
    switch (target_) {
      case 343: type_ = ttString; break;
      case 344: type_ = ttInteger; break;
      case 345: type_ = ttBoolean; break;
      default: type_ = ttFloat; break;
    }
    if (type_ == ttBoolean && Param(0)->ExprType() == ttString) RaiseParameters("CAST");
  }
  std::string_view ReadString(std::string& scratch) const override {
    if (type_ != ttString) return TExpression::ReadString(scratch);
    std::string_view text = Param(0)->ReadString(scratch);
    if (text.size() > static_cast<size_t>(length_)) text = text.substr(0, static_cast<size_t>(length_));
    return text;
  }
  double AsFloat() const override {
    if (type_ == ttInteger) return AsInteger();
    const TExpression* p = Param(0);
    if (p->ExprType() != ttString) return p->AsFloat();
    std::string_view text = p->ReadString(text_);
    double value = 0;
    if (target_ == 349 || target_ == 355) return TextToFloat(text);
    if (DateText(std::string(text), value)) return value;
    return TextToFloat(text);
  }
  int32_t AsInteger() const override {
    const TExpression* p = Param(0);
    if (type_ == ttBoolean) return p->AsBoolean() ? 1 : 0;
    double value = p->ExprType() == ttString ? TextToFloat(p->ReadString(text_)) : p->AsFloat();
    return TruncToInt32(std::round(value));
  }
  bool AsBoolean() const override { return Param(0)->AsBoolean(); }
  TExprType ExprType() const override { return type_; }

 private:
  static bool DateText(const std::string& text, double& serial) {
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
      rtl::TDateTime date = 0;
      int32_t y = 0, m = 0, d = 0;
      if (TryTextToInteger(text.substr(0, 4), y) && TryTextToInteger(text.substr(5, 2), m) &&
          TryTextToInteger(text.substr(8, 2), d) && rtl::TryEncodeDate(y, m, d, date)) {
        serial = date;
        return true;
      }
    }
    return rtl::TryStrToDate(text, serial);
  }
  int target_;
  int length_;
  TExprType type_;
  mutable std::string text_;
};

// REPLACE(text, old, new): every occurrence of old replaced, left to right.
class TReplaceExpr final : public TFunction {
 public:
  explicit TReplaceExpr(TParamListPtr params) : TFunction(std::move(params)) {
    if (ParameterCount() != 3) RaiseParameters("REPLACE");
    PassNullParameters();
  }
  std::string_view ReadString(std::string& scratch) const override {
    std::string text(Param(0)->ReadString(a_));
    std::string from(Param(1)->ReadString(b_));
    std::string to(Param(2)->ReadString(c_));
    scratch = from.empty() ? text : ReplaceString(text, from, to);
    return scratch;
  }
  TExprType ExprType() const override { return ttString; }

 private:
  mutable std::string a_, b_, c_;
};

// ROUND(x, n): x rounded to n decimals, halves away from zero.
class TRoundToExpr final : public TFunction {
 public:
  explicit TRoundToExpr(TParamListPtr params) : TFunction(std::move(params)) {
    if (ParameterCount() != 2 || Param(0)->ExprType() == ttString || Param(1)->ExprType() == ttString) {
      RaiseParameters("ROUND");
    }
    PassNullParameters();
  }
  double AsFloat() const override {
    const double scale = std::pow(10.0, Param(1)->AsInteger());
    return std::round(Param(0)->AsFloat() * scale) / scale;
  }
  TExprType ExprType() const override { return ttFloat; }
};

// The subquery operand of a comparison, or none.
const TSqlNode* SubqueryOperand(const TSqlNode& node) {
  return node.kind == TSqlNodeKind::Subquery && !node.column_subquery && !node.exists ? &node : nullptr;
}

}  // namespace

void TMainExpr::Reset() {
  field_count_ = 0;
  fields_.clear();
  referenced_.clear();
  main_field_ = nullptr;
  uses_functions_ = false;
  expression_.reset();
  field_references_.clear();
  alias_depth_ = 0;
}

void TMainExpr::Bind(const TSqlNodePtr& node) {
  if (!node) return;
  Reset();
  try {
    expression_ = BindNode(*node);
  } catch (...) {
    Reset();
    throw;
  }
}

TExprPtr TMainExpr::BindCall(const TSqlNode& node) {
  const bool null_argument =
      std::any_of(node.args.begin(), node.args.end(), [](const TSqlNodePtr& arg) { return IsSqlNull(*arg); });
  if (!null_argument) return BindCallAs(node, ttString);
  // A NULL argument is a text unless the function takes no text there
  // (ABS(NULL)): then it is a number.  Either way the function is null.
  try {
    return BindCallAs(node, ttString);
  } catch (const std::exception&) {
    std::exception_ptr as_text = std::current_exception();
    try {
      return BindCallAs(node, ttFloat);
    } catch (const std::exception&) {
      std::rethrow_exception(as_text);
    }
  }
}

TExprPtr TMainExpr::BindCallAs(const TSqlNode& node, TExprType null_type) {
  if (node.star) RaiseAt(node, kTextSyntaxError, "*");
  auto params = std::make_unique<TParameterList>();
  std::string name = rtl::UpperCase(node.text);
  if (name == "COALESCE") {
    // A NULL argument takes the common type of the others.
    std::vector<const TSqlNode*> args;
    for (const TSqlNodePtr& arg : node.args) args.push_back(arg.get());
    for (TExprPtr& arg : BindUnified(args)) params->Add(std::move(arg));
  } else {
    for (const TSqlNodePtr& arg : node.args) params->Add(BindTyped(*arg, null_type));
  }
  uses_functions_ = true;
  // The expression language's own forms of conditions and casts.
  if (name == "REPLACE") return std::make_unique<TReplaceExpr>(std::move(params));
  if (name == "ROUND" && params->Count() == 2) return std::make_unique<TRoundToExpr>(std::move(params));
  if (name == "SUBSTR" && (params->Count() == 2 || params->Count() == 3)) {
    // SUBSTR(text, start[, count]): COPY, the rest of the text without a count.
    if (params->Count() == 2) {
      auto length = std::make_unique<TParameterList>();
      length->Add(BindNode(*node.args[0]));
      params->Add(MakeBuiltinFunction("LENGTH", length));
    }
    name = "COPY";
  }
  if (name == "COALESCE" && params->Count() >= 1) return std::make_unique<TCoalesceExpr>(std::move(params));
  if (name == "NULLIF" && params->Count() == 2) {
    // The value, and the equality bound from the same nodes once more.
    TExprPtr tested = BindNode(*node.args[0]);
    TExprPtr other = BindCompared(*node.args[1], tested.get());
    TExprPtr equal = std::make_unique<TRelationalOp>(opEq, std::move(tested), std::move(other));
    TExprPtr value = BindNode(*node.args[0]);
    return std::make_unique<TNullIfExpr>(std::move(value), std::move(equal));
  }
  if (name == "IF") return std::make_unique<TConditional>(std::move(params));
  if (name == "FLOAT") return std::make_unique<TTypeCast>(std::move(params), ttFloat);
  if (name == "INTEGER") return std::make_unique<TTypeCast>(std::move(params), ttInteger);
  if (name == "BOOLEAN") return std::make_unique<TTypeCast>(std::move(params), ttBoolean);
  if (TExprPtr resolved = Resolve(std::string(), name, params)) return resolved;
  if (TExprPtr builtin = MakeBuiltinFunction(name, params)) {
    // Math and string functions check their parameters on every read, since
    // an IF or DECODE parameter may change its type from row to row; with
    // parameters of fixed types the check is made once, here.
    auto fixed = [](const TFunction& f) {
      for (int i = 0; i < f.ParameterCount(); ++i) {
        const TExpression* p = f.Param(i);
        if (dynamic_cast<const TConditional*>(p) != nullptr || dynamic_cast<const TDecodeExpr*>(p) != nullptr) {
          return false;
        }
      }
      return true;
    };
    if (const auto* math = dynamic_cast<const TMathExpression*>(builtin.get()); math && fixed(*math)) {
      math->CheckParameters();
    } else if (const auto* text = dynamic_cast<const TStringExpression*>(builtin.get()); text && fixed(*text)) {
      text->CheckParameters();
    }
    return builtin;
  }
  RaiseAt(node, FormatText(kTextUnknownIdentifier, {node.text}), node.text);
}

TExprPtr TMainExpr::BindTyped(const TSqlNode& node, TExprType type) {
  if (!IsSqlNull(node)) return BindNode(node);
  node.type = type;
  node.bound = true;
  return std::make_unique<TNullLiteral>(type);
}

std::vector<TExprPtr> TMainExpr::BindUnified(const std::vector<const TSqlNode*>& nodes) {
  std::vector<TExprPtr> out(nodes.size());
  bool typed = false;
  TExprType type = ttString;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (IsSqlNull(*nodes[i])) continue;
    out[i] = BindNode(*nodes[i]);
    type = typed ? CommonType(type, out[i]->ExprType()) : out[i]->ExprType();
    typed = true;
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!out[i]) out[i] = BindTyped(*nodes[i], type);
  }
  return out;
}

TExprPtr TMainExpr::BindCompared(const TSqlNode& operand, const TExpression* other) {
  // NULL compared with anything is unknown; it takes the other's type so
  // that the comparison is one the types allow.
  if (IsSqlNull(operand)) return BindTyped(operand, other->ExprType());
  // A date compared with an ISO date text compares as dates; any other text
  // keeps the rule of texts (the date's text against the text).
  double serial = 0;
  if (IsDateField(other) && IsoDateLiteral(operand, serial)) {
    operand.type = ttFloat;
    operand.bound = true;
    return std::make_unique<TFloatLiteral>(serial);
  }
  return BindNode(operand);
}

TExprPtr TMainExpr::BindNode(const TSqlNode& node) {
  TExprPtr out;
  if (node.parens > 0) uses_functions_ = true;
  switch (node.kind) {
    case TSqlNodeKind::Literal: out = BindLiteral(node); break;
    case TSqlNodeKind::Field: out = BindField(node); break;
    case TSqlNodeKind::Parameter: out = BindParameter(node); break;
    case TSqlNodeKind::Unary: out = BindUnary(node); break;
    case TSqlNodeKind::Binary: out = BindBinary(node); break;
    case TSqlNodeKind::Call: out = BindCall(node); break;
    case TSqlNodeKind::Aggregate:
    case TSqlNodeKind::Subquery:
    case TSqlNodeKind::Window:
      out = context_.BindValue(node, *this);
      if (!out) throw ENimbraError(kMsgFieldNotFound, {node.ToText()});
      uses_functions_ = true;
      break;
    case TSqlNodeKind::Case: out = BindCase(node); break;
    case TSqlNodeKind::Between: out = BindBetween(node); break;
    case TSqlNodeKind::In: out = BindIn(node); break;
    case TSqlNodeKind::Like: out = BindLike(node); break;
    case TSqlNodeKind::Cast: out = BindCast(node); break;
  }
  if (out) {
    node.type = out->ExprType();
    node.bound = true;
  }
  return out;
}

// A literal: a number, text, truth value or NULL.
TExprPtr TMainExpr::BindLiteral(const TSqlNode& node) {
  TExprPtr out;
  switch (node.literal) {
    case TSqlLiteralKind::Integer:
    case TSqlLiteralKind::Date: out = IntegerOrFloat(node.text); break;
    case TSqlLiteralKind::Number: {
      // Whole numbers written otherwise ($hexadecimal) read as integers.
      if (!node.text.empty() &&
          node.text.find_first_not_of("0123456789", node.text[0] == '-' || node.text[0] == '+' ? 1 : 0) ==
              std::string::npos &&
          node.text.size() > (node.text[0] == '-' || node.text[0] == '+' ? 1u : 0u)) {
        out = IntegerOrFloat(node.text);
        break;
      }
      double value = 0;
      if (!TryTextToFloat(node.text, value)) {
        RaiseAt(node, "'" + node.text + "' is not a valid floating point value", node.text);
      }
      out = std::make_unique<TFloatLiteral>(value);
      break;
    }
    case TSqlLiteralKind::String: out = std::make_unique<TStringLiteral>(RemoveStrDelim(node.text)); break;
    case TSqlLiteralKind::Boolean: out = std::make_unique<TBooleanLiteral>(rtl::SameText(node.text, "TRUE")); break;
    case TSqlLiteralKind::Now: RaiseAt(node, kTextSyntaxError, node.text);
    // NULL where no context gives it a type: a text.
    case TSqlLiteralKind::Null: out = std::make_unique<TNullLiteral>(ttString); break;
  }
  return out;
}

// A name: a field, a column alias (its expression), today or now.
TExprPtr TMainExpr::BindField(const TSqlNode& node) {
  TExprPtr out;
  // Today and now as SQL names them, where no field or alias has the name.
  const bool today = node.qualifier.empty() && rtl::SameText(node.text, "CURRENT_DATE");
  if (today || (node.qualifier.empty() && rtl::SameText(node.text, "CURRENT_TIMESTAMP"))) {
    try {
      std::string q, n;
      if (context_.QualifyField(node, false, q, n) == nullptr) {
        TParamListPtr none;
        out = Resolve(q, n, none);
      }
    } catch (const std::exception&) {
      out.reset();
    }
    if (!out) out = std::make_unique<TFloatLiteral>(today ? rtl::Date() : rtl::Now());
    return out;
  }
  std::string qualifier, name;
  const TSqlNode* alias = context_.QualifyField(node, alias_depth_ < 16, qualifier, name);
  if (alias != nullptr) {
    // A column alias stands for its column's expression.
    ++alias_depth_;
    uses_functions_ = true;
    out = BindNode(*alias);
    --alias_depth_;
    return out;
  }
  TParamListPtr none;
  out = Resolve(qualifier, name, none);
  if (!out && qualifier.empty()) out = MakeBuiltinFunction(name, none);
  if (!out) RaiseAt(node, FormatText(kTextUnknownIdentifier, {node.text}), node.text);
  if (!qualifier.empty()) field_references_.push_back(qualifier + "." + name);
  return out;
}

// A statement parameter (:name) as a literal of its value.
TExprPtr TMainExpr::BindParameter(const TSqlNode& node) {
  TExprPtr out;
  const std::vector<TSqlParam>* params = context_.Params();
  if (!params || node.index < 0 || static_cast<size_t>(node.index) >= params->size()) {
    throw ENimbraError(kMsgFunctionParameters, {":" + node.text});
  }
  out = MakeSqlParamLiteral((*params)[static_cast<size_t>(node.index)]);
  return out;
}

// Minus, plus or NOT before an operand.
TExprPtr TMainExpr::BindUnary(const TSqlNode& node) {
  TExprPtr out;
  static constexpr TOperator kOps[] = {opMinus, opPlus, opNot};
  TOperator op = kOps[static_cast<int>(node.op) - static_cast<int>(TSqlOp::Negate)];
  TExprPtr operand = BindTyped(*node.args[0], op == opNot ? ttBoolean : ttInteger);
  // A plus sign changes no value of any type (+'abc' is 'abc').
  out = op == opPlus && operand->ExprType() != ttInteger && operand->ExprType() != ttFloat
            ? std::move(operand)
            : std::make_unique<TUnaryOp>(op, std::move(operand));
  uses_functions_ = true;
  return out;
}

// A comparison (with a subquery, an ISO date, NULL) or an arithmetic or logical operator.
TExprPtr TMainExpr::BindBinary(const TSqlNode& node) {
  TExprPtr out;
  uses_functions_ = true;
  if (IsComparison(node.op)) {
    TOperator op = RelationalOf(node.op);
    if (const TSqlNode* sub = SubqueryOperand(*node.args[1])) {
      out = context_.BindSubqueryCompare(*sub, op, BindNode(*node.args[0]), *this);
    } else if (const TSqlNode* sub = SubqueryOperand(*node.args[0])) {
      out = context_.BindSubqueryCompare(*sub, MirroredOperator(op), BindNode(*node.args[1]), *this);
    } else {
      TExprPtr left, right;
      double serial = 0;
      if (IsoDateLiteral(*node.args[0], serial) || IsSqlNull(*node.args[0])) {
        right = BindNode(*node.args[1]);
        left = BindCompared(*node.args[0], right.get());
      } else {
        left = BindNode(*node.args[0]);
        right = BindCompared(*node.args[1], left.get());
      }
      out = std::make_unique<TRelationalOp>(op, std::move(left), std::move(right));
    }
    if (!out) throw ENimbraError(kMsgFieldNotFound, {node.ToText()});
    return out;
  }
  // NULL takes the other operand's type (a truth value for AND and OR,
  // an integer for arithmetic when both are NULL): the result is null.
  const TOperator op = ArithmeticOf(node.op);
  const TExprType alone = op == opAnd || op == opOr ? ttBoolean : ttInteger;
  TExprPtr left, right;
  if (IsSqlNull(*node.args[0])) {
    right = BindTyped(*node.args[1], alone);
    left = BindTyped(*node.args[0], right->ExprType());
  } else {
    left = BindNode(*node.args[0]);
    right = BindTyped(*node.args[1], left->ExprType());
  }
  if (op == opDiv && (left->ExprType() == ttFloat || right->ExprType() == ttFloat) &&
      left->CanReadAs(ttFloat) && right->CanReadAs(ttFloat)) {
    out = std::make_unique<TIntegerQuotient>(std::move(left), std::move(right));
    return out;
  }
  out = std::make_unique<TBinaryOp>(op, std::move(left), std::move(right));
  return out;
}

// CASE WHEN ... THEN ... ELSE ... END; NULL results take the others' common type.
TExprPtr TMainExpr::BindCase(const TSqlNode& node) {
  TExprPtr out;
  auto conditions = std::make_unique<TParameterList>();
  auto results = std::make_unique<TParameterList>();
  size_t pairs = (node.args.size() - (node.has_else ? 1 : 0)) / 2;
  // Bound in the order written; the results that are NULL then take the
  // common type of the others.
  std::vector<TExprPtr> bound(pairs + (node.has_else ? 1 : 0));
  auto result_node = [&](size_t i) -> const TSqlNode& {
    return i < pairs ? *node.args[2 * i + 1] : *node.args.back();
  };
  bool typed = false;
  TExprType type = ttString;
  for (size_t i = 0; i < bound.size(); ++i) {
    if (i < pairs) conditions->Add(BindTyped(*node.args[2 * i], ttBoolean));
    if (IsSqlNull(result_node(i))) continue;
    bound[i] = BindNode(result_node(i));
    type = typed ? CommonType(type, bound[i]->ExprType()) : bound[i]->ExprType();
    typed = true;
  }
  for (size_t i = 0; i < bound.size(); ++i) {
    if (!bound[i]) bound[i] = BindTyped(result_node(i), type);
  }
  for (size_t i = 0; i < pairs; ++i) results->Add(std::move(bound[i]));
  TExprPtr else_expr = node.has_else ? std::move(bound.back()) : nullptr;
  out = std::make_unique<TCaseWhenElseExpr>(std::move(conditions), std::move(results), std::move(else_expr),
                                            true);
  uses_functions_ = true;
  return out;
}

// x BETWEEN low AND high as (x >= low) AND (x <= high).
TExprPtr TMainExpr::BindBetween(const TSqlNode& node) {
  TExprPtr out;
  // (x >= low) AND (x <= high); a NULL x takes the low bound's type.
  auto bind_tested = [&] {
    return IsSqlNull(*node.args[0]) ? BindTyped(*node.args[0], BindNode(*node.args[1])->ExprType())
                                    : BindNode(*node.args[0]);
  };
  TExprPtr tested = bind_tested();
  TExprPtr low_value = BindCompared(*node.args[1], tested.get());
  TExprPtr low = std::make_unique<TRelationalOp>(opGTE, std::move(tested), std::move(low_value));
  tested = bind_tested();
  TExprPtr high_value = BindCompared(*node.args[2], tested.get());
  TExprPtr high = std::make_unique<TRelationalOp>(opLTE, std::move(tested), std::move(high_value));
  out = std::make_unique<TBinaryOp>(opAnd, std::move(low), std::move(high));
  uses_functions_ = true;
  return out;
}

// x IN (subquery), x IN (a set of values) or x IN (a, b) as (x = a) OR (x = b).
TExprPtr TMainExpr::BindIn(const TSqlNode& node) {
  TExprPtr out;
  uses_functions_ = true;
  if (node.args.size() == 2 && node.args[1]->kind == TSqlNodeKind::Subquery) {
    out = context_.BindSubqueryCompare(*node.args[1], node.negated ? opNEQ : opEq, BindNode(*node.args[0]),
                                       *this);
    if (!out) throw ENimbraError(kMsgFieldNotFound, {node.args[1]->ToText()});
    return out;
  }
  if (node.args.size() > 2 && !IsSqlNull(*node.args[0])) {
    // Two values or more: one node that looks constant values up in a
    // set; NOT around it for NOT IN.
    TExprPtr tested = BindNode(*node.args[0]);
    std::vector<TExprPtr> values;
    std::vector<bool> constant;
    values.reserve(node.args.size() - 1);
    for (size_t i = 1; i < node.args.size(); ++i) {
      values.push_back(BindCompared(*node.args[i], tested.get()));
      constant.push_back(IsSqlConstant(node.args[i].get()) || IsSqlNull(*node.args[i]));
    }
    out = std::make_unique<TInListExpr>(std::move(tested), std::move(values), constant);
    if (node.negated) out = std::make_unique<TUnaryOp>(opNot, std::move(out));
    return out;
  }
  // (x = a) OR (x = b) ..., NOT around it for NOT IN.
  for (size_t i = 1; i < node.args.size(); ++i) {
    TExprPtr tested, value;
    if (IsSqlNull(*node.args[0])) {
      // NULL IN (...) is unknown: NULL takes each value's type.
      value = BindTyped(*node.args[i], ttString);
      tested = BindTyped(*node.args[0], value->ExprType());
    } else {
      tested = BindNode(*node.args[0]);
      value = BindCompared(*node.args[i], tested.get());
    }
    TExprPtr piece = std::make_unique<TRelationalOp>(opEq, std::move(tested), std::move(value));
    out = out ? std::make_unique<TBinaryOp>(opOr, std::move(out), std::move(piece)) : std::move(piece);
  }
  if (node.negated) out = std::make_unique<TUnaryOp>(opNot, std::move(out));
  return out;
}

// LIKE and NOT LIKE through the built-in functions.
TExprPtr TMainExpr::BindLike(const TSqlNode& node) {
  TExprPtr out;
  auto params = std::make_unique<TParameterList>();
  for (const TSqlNodePtr& arg : node.args) params->Add(BindNode(*arg));
  out = MakeBuiltinFunction(node.negated ? "SQLNOTLIKE" : "SQLLIKE", params);
  uses_functions_ = true;
  return out;
}

// CAST(x AS type).
TExprPtr TMainExpr::BindCast(const TSqlNode& node) {
  TExprPtr out;
  // A whole column's cast is its result field's type; inside an
  // expression the value converts here.
  if (node.column_cast) {
    out = BindNode(*node.args[0]);
    return out;
  }
  auto params = std::make_unique<TParameterList>();
  params->Add(BindNode(*node.args[0]));
  out = std::make_unique<TSqlCastExpr>(std::move(params), node.cast_type, node.cast_length);
  uses_functions_ = true;
  return out;
}

void TMainExpr::ParseExpression(std::string_view text) {
  if (text.empty()) return;
  Compile(text, true);
}

bool TMainExpr::CheckExpression(std::string_view text) {
  if (text.empty()) return false;
  Compile(text, false);
  return main_field_ != nullptr;
}

// ---------------------------------------------------------------------------
// TFilterExpr

TFilterExpr::TFilterExpr(std::function<TExprField*(const std::string& name)> find_field)
    : find_field_(std::move(find_field)) {}

TExprPtr TFilterExpr::Resolve(const std::string& name, TParamListPtr& params) {
  const int count = params ? params->Count() : 0;
  if (name == "ISNULL") {
    if (count != 2 || params->ExprType(1) != ttBoolean) RaiseParameters(name);
    return std::make_unique<TISNULLExpr>(std::move(params));
  }
  if (name == "STRTODATE") {
    if (count != 1 || params->ExprType(0) != ttString) RaiseParameters(name);
    return std::make_unique<TStrToDateExpr>(std::move(params));
  }
  TExprField* field = find_field_ ? find_field_(name) : nullptr;
  if (!field) return nullptr;
  if (params) RaiseParameters(name);
  return std::make_unique<TFilterFieldExpr>(field);
}

void TFilterExpr::ParseExpression(std::string_view text) {
  expression_.reset();
  expression_ = CompileExpression(
      text, [this](const std::string&, const std::string& n, TParamListPtr& p) { return Resolve(n, p); });
}

}  // namespace sqlengine
