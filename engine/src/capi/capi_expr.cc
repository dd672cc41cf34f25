// tq_EvalLogical, tq_EvalNumeric, tq_EvalString, tq_EvalTest: an expression
// compiled against the current work area and evaluated on its current record.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capi/capi_support.h"
#include "common/error.h"
#include "common/value.h"
#include "common/date_text.h"
#include "common/julian.h"
#include "common/progress.h"
#include "expr/expression.h"
#include "expr/number_text.h"
#include "index/order_set.h"
#include "storage/session.h"

namespace trv::capi {

namespace {

// The current work area as expressions see it: its fields (and those of the
// other areas by alias), its record, its alias, number and orders.  Without an
// open table an expression still compiles when it names no field.
class AreaContext final : public FieldResolver, public expr::WorkAreaContext {
 public:
  explicit AreaContext(storage::WorkArea* area) : area_(area) {}

  bool ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) override {
    if (area_ != nullptr) return area_->ResolveField(alias, name, out);
    storage::WorkArea* other = alias.empty() ? nullptr : GetSession().FindByAlias(alias);
    return other != nullptr && other->ResolveField({}, name, out);
  }
  RecordSource* DefaultSource() override { return area_; }
  std::string Alias() override { return area_ ? area_->alias() : std::string(); }
  int WorkAreaNumber() override { return area_ ? area_->number() : GetSession().current(); }
  int ActiveOrder() override { return area_ ? area_->orders().active() : 0; }
  std::string OrderKey(int order) override {
    if (area_ == nullptr) return {};
    index::OrderSet& orders = area_->orders();
    if (order == 0) order = orders.active();
    return order >= 1 && order <= orders.count() ? orders.info(order).key : std::string();
  }
  // QKEYVAL(tag): the work area's answer (storage::WorkArea::TagKeyValue).
  std::string TagKeyValue(std::string_view tag) override;

 private:
  storage::WorkArea* area_;
};

// The text of a value as tq_EvalString hands it out: dates as YYYYMMDD,
// numbers as STR() gives them, logicals as T or F.
std::string ValueText(const Value& v) {
  std::string out;
  switch (v.type) {
    case ValueType::kCharacter: out = v.text; break;
    case ValueType::kNumeric: expr::FormatNumber(v.number, v.width, v.decimals, &out); break;
    case ValueType::kLogical: out.assign(1, v.logical ? 'T' : 'F'); break;
    case ValueType::kDate: {
      out.resize(8);
      DbfDateFromJulian(v.julian, out.data());
      break;
    }
    default: break;
  }
  return out;
}

std::string AreaContext::TagKeyValue(std::string_view tag) {
  return area_ != nullptr ? area_->TagKeyValue(tag) : std::string();
}

struct Compiled {
  std::unique_ptr<AreaContext> context;
  std::unique_ptr<expr::Expression> expression;
  storage::WorkArea* area = nullptr;
};

Compiled CompileForCurrentArea(const char* text) {
  if (text == nullptr) throw EngineError(kErrBadArgument, "Missing expression");
  Compiled c;
  storage::Session& session = GetSession();
  c.area = session.Find(session.current());
  std::string source(text);
  // The caller writes in its code page; field bytes are in the table's.
  if (c.area != nullptr) c.area->ToTable(&source);
  c.context = std::make_unique<AreaContext>(c.area);
  c.expression = expr::Expression::Compile(source, *c.context);
  return c;
}

// The compiled expressions of a session, by text, work area and settings: a
// caller that evaluates the same condition on every record (a FOR loop, an
// UPDATE expression) compiles it once.  The session drops the cache whenever a
// work area opens, closes or reopens its table, so an entry never outlives the
// fields it is bound to; a change of any setting compiles anew.
class ExpressionCache final : public storage::Session::Cache {
 public:
  struct Entry {
    std::string text;
    int16_t area = 0;
    Settings settings;
    std::shared_ptr<Compiled> compiled;
  };
  static constexpr size_t kEntries = 16;
  std::vector<Entry> entries;  // the most recently added last
};

// The compiled form of `text` on the current work area, from the cache or
// compiled now.  The caller holds the pointer while it evaluates.
std::shared_ptr<Compiled> CachedForCurrentArea(const char* text) {
  if (text == nullptr) throw EngineError(kErrBadArgument, "Missing expression");
  storage::Session& session = GetSession();
  auto* cache = dynamic_cast<ExpressionCache*>(session.cache());
  const int16_t area = session.current();
  const Settings& settings = CurrentSettings();
  if (cache != nullptr) {
    for (const ExpressionCache::Entry& e : cache->entries) {
      if (e.area == area && e.settings == settings && e.text == text) return e.compiled;
    }
  }
  auto compiled = std::make_shared<Compiled>(CompileForCurrentArea(text));
  // Compiling reads only; the cache is taken again in case it was replaced.
  cache = dynamic_cast<ExpressionCache*>(session.cache());
  if (cache == nullptr) {
    auto fresh = std::make_unique<ExpressionCache>();
    cache = fresh.get();
    session.set_cache(std::move(fresh));
  }
  if (cache->entries.size() >= ExpressionCache::kEntries) cache->entries.erase(cache->entries.begin());
  cache->entries.push_back({text, area, settings, compiled});
  return compiled;
}

}  // namespace

}  // namespace trv::capi

using namespace trv;

TQ_BOOL tq_EvalLogical(const char* expression) {
  return capi::Run<TQ_BOOL>(TQ_FALSE, [&] {
    std::shared_ptr<capi::Compiled> held = capi::CachedForCurrentArea(expression);
    capi::Compiled& c = *held;
    if (c.expression->type() != ValueType::kLogical)
      throw EngineError(kErrExprType, "Type mismatch: the expression is not logical", expression);
    return capi::ToBool(c.expression->EvaluateLogical());
  });
}

double tq_EvalNumeric(const char* expression) {
  return capi::Run<double>(0.0, [&] {
    std::shared_ptr<capi::Compiled> held = capi::CachedForCurrentArea(expression);
    capi::Compiled& c = *held;
    if (c.expression->type() != ValueType::kNumeric)
      throw EngineError(kErrExprType, "Type mismatch: the expression is not numeric", expression);
    Value v;
    c.expression->Evaluate(&v);
    return v.number;
  });
}

const char* tq_EvalString(const char* expression) {
  return capi::Run<const char*>(capi::EmptyText(), [&] {
    std::shared_ptr<capi::Compiled> held = capi::CachedForCurrentArea(expression);
    capi::Compiled& c = *held;
    Value v;
    c.expression->Evaluate(&v);
    std::string text = capi::ValueText(v);
    if (c.area != nullptr && v.type == ValueType::kCharacter) c.area->FromTable(&text);
    return capi::ReturnText(std::move(text));
  });
}

TQ_SHORT tq_ReplaceEval(const char* field, const char* expression) {
  return capi::Run<TQ_SHORT>(-1, [&] {
    storage::WorkArea& area = capi::CurrentArea();
    const int index = capi::FieldOf(area, field);
    const storage::FieldDef& f = area.field(index);
    if (f.type != 'N' && f.type != 'F')
      throw EngineError(kErrTypeMismatch, "Type mismatch: the field is not numeric", field);
    std::shared_ptr<capi::Compiled> held = capi::CachedForCurrentArea(expression);
    if (held->expression->type() != ValueType::kNumeric)
      throw EngineError(kErrExprType, "Type mismatch: the expression is not numeric", expression);
    Value v;
    held->expression->Evaluate(&v);
    const std::string_view bytes = area.FieldBytes(index);
    const bool blank = bytes.find_first_not_of(' ') == std::string_view::npos;
    if (!blank && area.GetNumber(index) == v.number) return TQ_SHORT(0);
    const double value = v.number;
    area.Replace(index, TQ_REPLACE_DOUBLE, &value);
    return TQ_SHORT(1);
  });
}

TQ_SHORT tq_EvalTest(const char* expression) {
  return capi::Run<TQ_SHORT>(0, [&] {
    std::shared_ptr<capi::Compiled> held = capi::CachedForCurrentArea(expression);
    capi::Compiled& c = *held;
    return static_cast<TQ_SHORT>(c.expression->type());
  });
}

// ---- tq_Calculate ------------------------------------------------------------

namespace trv::capi {
namespace {

// One of the walk's expressions, compiled against the work area.
std::unique_ptr<expr::Expression> CompileForArea(storage::WorkArea& area, AreaContext& context, const char* text,
                                                 ValueType want, const char* what) {
  if (Arg(text).empty()) return nullptr;
  std::string source(text);
  area.ToTable(&source);
  std::unique_ptr<expr::Expression> e = expr::Expression::Compile(source, context);
  if (e->type() != want) throw EngineError(kErrExprType, std::string("Type mismatch: the ") + what, text);
  return e;
}

// Asks the gauge (the caller's, else the session's) whether to go on.
class CalcGauge {
 public:
  CalcGauge(TQ_GAUGE_FUNC gauge, void* user_data, uint64_t total)
      : gauge_(gauge), user_data_(user_data), total_(total == 0 ? 1 : total) {}
  // True when the caller asked to stop.
  bool Step(uint64_t done) {
    if (done < next_) return false;
    int percent = int(std::min<uint64_t>(done * 100 / total_, 100));
    next_ = (uint64_t(percent) + 1) * total_ / 100 + ((uint64_t(percent) + 1) * total_ % 100 != 0 ? 1 : 0);
    if (gauge_ != nullptr) return gauge_(TQ_SHORT(percent), user_data_) != 0;
    return !ReportProgress(percent);
  }

 private:
  TQ_GAUGE_FUNC gauge_;
  void* user_data_;
  uint64_t total_;
  uint64_t next_ = 1;  // the first count at which the percentage changes
};

}  // namespace
}  // namespace trv::capi

TQ_BOOL tq_Calculate(const char* expression, TQ_SHORT scope, TQ_LONG scope_value, const char* for_condition,
                     const char* while_condition, TQ_GAUGE_FUNC gauge, void* user_data, TQ_CALC_RESULT* result) {
  return capi::Run<TQ_BOOL>(TQ_FALSE, [&] {
    if (result == nullptr) throw EngineError(kErrBadArgument, "Missing result record");
    *result = TQ_CALC_RESULT{};
    if (scope < TQ_SCOPE_ALL || scope > TQ_SCOPE_RECORD)
      throw EngineError(kErrBadArgument, "Invalid scope", std::to_string(scope));
    storage::WorkArea& area = capi::CurrentArea();
    capi::AreaContext context(&area);
    auto value = capi::CompileForArea(area, context, expression, ValueType::kNumeric, "expression is not numeric");
    auto for_expr = capi::CompileForArea(area, context, for_condition, ValueType::kLogical, "FOR condition is not logical");
    auto while_expr =
        capi::CompileForArea(area, context, while_condition, ValueType::kLogical, "WHILE condition is not logical");
    if (scope == TQ_SCOPE_NEXT && scope_value <= 0) {
      result->stopped_at = area.Eof() ? 0 : TQ_LONG(area.RecNo());
      return TQ_TRUE;
    }
    uint64_t total = area.RecCount();
    switch (scope) {
      case TQ_SCOPE_ALL: area.GoTop(); break;
      case TQ_SCOPE_NEXT:
        if (uint64_t(scope_value) < total) total = uint64_t(scope_value);
        break;
      case TQ_SCOPE_RECORD:
        total = 1;
        area.Go(scope_value);
        // The record counts only when navigation shows it.
        if (!area.Eof() && !area.Visible(area.RecNo())) area.Go(0);
        break;
      default: break;
    }
    const int64_t limit = scope == TQ_SCOPE_NEXT ? int64_t(scope_value) : scope == TQ_SCOPE_RECORD ? 1 : -1;
    capi::CalcGauge steps(gauge, user_data, total);
    Value v;
    bool first = true;
    int64_t visited = 0, counted = 0;
    double sum = 0, min = 0, max = 0;
    // The figures cover the records walked, also when an evaluation fails midway.
    auto report = [&] {
      result->visited = TQ_LONG(visited);
      result->count = TQ_LONG(counted);
      result->sum = sum;
      result->min = min;
      result->max = max;
      result->stopped_at = area.Eof() ? 0 : TQ_LONG(area.RecNo());
    };
    try {
      while (!area.Eof()) {
        if (while_expr != nullptr && !while_expr->EvaluateLogical()) break;
        ++visited;
        if (for_expr == nullptr || for_expr->EvaluateLogical()) {
          ++counted;
          if (value != nullptr) {
            value->Evaluate(&v);
            const double x = v.number;
            sum += x;
            if (first) {
              min = max = x;
              first = false;
            } else {
              if (x < min) min = x;
              if (x > max) max = x;
            }
          }
        }
        if (limit >= 0 && visited >= limit) break;
        if (steps.Step(uint64_t(visited))) {
          result->cancelled = TQ_TRUE;
          break;
        }
        area.Skip(1);
      }
    } catch (...) {
      report();
      throw;
    }
    report();
    return TQ_TRUE;
  });
}
