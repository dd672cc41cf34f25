#include "expr_holders.h"

#include <algorithm>
#include <cmath>

#include "expr_convert.h"
#include "messages.h"
#include "rtl/date_time.h"
#include "rtl/strings.h"
#include "sql_params.h"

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
  // Parameters of the statement become literal nodes of their values.
  if (const std::vector<TSqlParam>* statement_params = context_.Params()) {
    if (TExprPtr param = ResolveSqlParam(*statement_params, qualifier, name, params)) return param;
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
