/*
 * Works out CALCULATE over a table: it checks the FIELD, FOR and WHILE texts, then runs a scan
 * that either counts records or sums a numeric expression and tracks its minimum, maximum and
 * average. QuickTest trims the texts and checks what kind of expression each one is. Run first
 * tries the engine's one-call aggregate scan, and otherwise walks the scope record by record,
 * reading a plain numeric field straight from the record's bytes. The figures stay in results_
 * until the next Run. Store and Restore keep the three texts as named expressions under one name.
 */
#include "tools/calculate.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rtl/strings.h"
#include "trv_field_types.h"
#include "trv_record.h"

namespace tools {

namespace {
constexpr const char* kCalcName = "CALCULATE FUNCTIONS";

std::string RemoveAll(std::string text, char c) {
  std::string out;
  for (char ch : text) {
    if (ch != c) out.push_back(ch);
  }
  return out;
}
}  // namespace

namespace {
// The value of an N or F field in a raw record (blank: 0).
double NumberAt(const char* raw, size_t size, const tableaccess::TFieldInfo& f) {
  // A field reaching past the buffer's end reads as 0 instead of reading outside it; offset 10
  // with width 8 needs a size of at least 18.
  if (f.RawOffset + f.Width > static_cast<int32_t>(size)) return 0;
  return trv::fields::ReadNumber(std::string_view(raw + f.RawOffset, static_cast<size_t>(f.Width)));
}

}  // namespace

// Every bracket goes, in either order: "[PRICE]*2" becomes "PRICE*2".
std::string StripExpressionBrackets(const std::string& text) { return RemoveAll(RemoveAll(text, '['), ']'); }

TCalculate::TCalculate(TZorvanTable& table, tableaccess::TZorvanEnv* env) : table_(table), env_(env) {}

std::string TCalculate::CommandText() const {
  // A blank FIELD is shown as "*", the count-only form.
  const std::string field = TrimExpr(FieldText).empty() ? "*" : FieldText;
  std::string text = "CALCULATE (" + field + ")";
  // Only a scope other than All is written; NEXT also adds its count, for example "CALCULATE
  // (PRICE) [<scope name>] 5".
  if (Scope != TScope::All) {
    text += " [" + std::string(ScopeName(Scope)) + "] ";
    if (Scope == TScope::Next) text += std::to_string(NextCount);
  }
  if (!TrimExpr(ForText).empty()) text += " FOR " + ForText;
  if (!TrimExpr(WhileText).empty()) text += " WHILE " + WhileText;
  return text;
}

TTestOutcome TCalculate::QuickTest() {
  TTestOutcome out;
  FieldText = TrimExpr(FieldText);
  ForText = TrimExpr(ForText);
  WhileText = TrimExpr(WhileText);
  if (FieldText.empty()) FieldText = "*";
  results_.CountOnly = FieldText == "*";
  if (!results_.CountOnly) {
    // The builder's field brackets are removed when the text does not stand
    // as it is (a "[...]" string literal stays).
    if (ExprKind(table_, FieldText) != kExprNumeric &&
        ExprKind(table_, StripExpressionBrackets(FieldText)) != kExprNumeric) {
      out.Message = "FAILED: Invalid FIELD Expression...";
      out.FocusField = true;
      return out;
    }
  }
  // The checks run FIELD, then FOR, then WHILE, and the first failure returns with its Focus flag
  // set.
  if (!ForText.empty() && ExprKind(table_, ForText) != kExprLogical) {
    out.Message = "FAILED: Invalid FOR Expression.";
    out.FocusFor = true;
    return out;
  }
  if (!WhileText.empty() && ExprKind(table_, WhileText) != kExprLogical) {
    out.Message = "FAILED: Invalid WHILE Expression.";
    out.FocusWhile = true;
    return out;
  }
  out.Passed = true;
  out.Message = "PASSED: Proceed to Begin CALCULATION...";
  return out;
}

TScanResult TCalculate::Run(shell::Progress& progress) {
  results_ = TCalcResults{};
  std::string field = TrimExpr(FieldText);
  // Run decides count-only from FieldText itself, so an empty FIELD counts even when QuickTest
  // never rewrote it to "*".
  results_.CountOnly = field.empty() || field == "*";
  // Brackets are stripped only when the text as written is not numeric, the same second try
  // QuickTest makes.
  if (!results_.CountOnly && ExprKind(table_, field) != kExprNumeric) field = StripExpressionBrackets(field);
  // Exact is switched only when it is asked for and currently off, so the later reset brings back
  // the state from before; an env already exact is left alone.
  const bool exact_switched = ExactMatch && env_ != nullptr && !env_->Exact();
  if (exact_switched) env_->SetExact(true);
  TScanSpec spec;
  spec.Scope = Scope;
  spec.NextCount = NextCount;
  spec.ForText = ForText;
  spec.WhileText = WhileText;
  // The engine walks the scope and aggregates in one call (a record where the
  // expression fails stops the run, named once); where it cannot (an engine
  // without the call, an expression only the loop below takes), the records
  // are visited one by one, with the same results.
  TQ_CALC_RESULT aggregate{};
  TScanResult engine_result;
  if (RunAggregateScan(table_, spec, results_.CountOnly ? std::string() : field, progress, engine_result, aggregate,
                       "Calculating...")) {
    if (exact_switched) env_->SetExact(false);
    results_.Count = aggregate.count;
    // When counting only, Sum equals the count and Min and Max are 0, so 12 records give Sum 12
    // and Average 1.
    results_.Sum = results_.CountOnly ? static_cast<double>(aggregate.count) : aggregate.sum;
    results_.Min = results_.CountOnly ? 0 : aggregate.min;
    results_.Max = results_.CountOnly ? 0 : aggregate.max;
    // No records reached gives an Average of 0 rather than a division by zero.
    results_.Average = aggregate.count >= 1 ? results_.Sum / static_cast<double>(aggregate.count) : 0;
    return engine_result;
  }
  // The first value seeds min and max; for values 5 and 8, starting from 0 would report a min of
  // 0.
  bool first = true;
  double sum = 0, min = 0, max = 0;
  int64_t count = 0;
  // A plain N or F field is read from the record's bytes (no expression to
  // compile per record).
  const tableaccess::TFieldInfo* plain = nullptr;
  // The loop does not break, so among fields whose names match, the last one is used.
  if (!results_.CountOnly) {
    for (const tableaccess::TFieldInfo& f : table_.FieldInfos()) {
      const trv::fields::FieldType* kind = trv::fields::FieldTypeOf(f.Type, f.Width);
      if (kind != nullptr && kind->storage == trv::fields::Storage::kNumberText && rtl::SameText(f.Name, field))
        plain = &f;
    }
  }
  std::string raw;
  // One buffer is sized once and reused for each record; on an inactive table it stays empty, and
  // act copies GetRecordBuffer for each record instead.
  if (plain != nullptr && table_.Active()) raw.assign(static_cast<size_t>(std::max<int32_t>(table_.RecSize(), 0)), ' ');
  // Every record raises count before anything else, and act always returns false: nothing here
  // changes a record.
  auto act = [&] {
    ++count;
    if (results_.CountOnly) return false;
    double value;
    if (plain != nullptr && !raw.empty()) {
      table_.GetRecordInto(raw.data());
      value = NumberAt(raw.data(), raw.size(), *plain);
    } else if (plain != nullptr) {
      const std::string record = table_.GetRecordBuffer();
      value = NumberAt(record.data(), record.size(), *plain);
    } else {
      value = table_.EvalNumeric(field);
    }
    sum += value;
    if (first) {
      min = max = value;
      first = false;
    } else {
      if (value < min) min = value;
      if (value > max) max = value;
    }
    return false;
  };
  // With collect_first false the records are visited in place as the scan reaches them.
  TScanResult result = RunScan(table_, spec, progress, act, false, nullptr, "Calculating...");
  if (exact_switched) env_->SetExact(false);
  results_.Count = count;
  results_.Sum = results_.CountOnly ? static_cast<double>(count) : sum;
  results_.Min = results_.CountOnly ? 0 : min;
  results_.Max = results_.CountOnly ? 0 : max;
  results_.Average = count >= 1 ? results_.Sum / static_cast<double>(count) : 0;
  return result;
}

std::string TCalculate::FailureMessage(const TScanResult& r) {
  // For example "Error while calculating record # 7: " followed by the engine's text.
  return "Error while calculating record # " + std::to_string(r.FailedRecNo) + ": " + r.Error;
}

void TCalculate::Default(const std::string& field_name, char type_letter) {
  FieldText.clear();
  if (!field_name.empty()) {
    // Only type letter 'N' goes into FIELD; any other known type with an empty value gets a FOR
    // such as "NAME = " plus that value, and ForText is left unchanged otherwise.
    if (type_letter == 'N') {
      FieldText = field_name;
    } else {
      // A condition on the field's empty value.
      const trv::fields::FieldType* kind = trv::fields::FieldTypeOf(type_letter, 0);
      if (kind != nullptr && kind->empty_value != nullptr) ForText = field_name + " = " + kind->empty_value;
    }
  }
  if (FieldText.empty()) FieldText = "*";
}

void TCalculate::Store(shell::TViewArrays& arrays) const {
  // Empty texts are stored as well, so a later Restore clears old ones.
  shell::StoreNamedExpression(arrays.NamedExpressionList, kCalcName, "FIELD", TrimExpr(FieldText), "", "");
  shell::StoreNamedExpression(arrays.NamedExpressionList, kCalcName, "FOR", TrimExpr(ForText), "", "");
  shell::StoreNamedExpression(arrays.NamedExpressionList, kCalcName, "WHILE", TrimExpr(WhileText), "", "");
}

void TCalculate::Restore(const shell::TViewArrays& arrays) {
  FieldText = shell::GetNamedExpression(arrays.NamedExpressionList, kCalcName, "FIELD");
  ForText = shell::GetNamedExpression(arrays.NamedExpressionList, kCalcName, "FOR");
  WhileText = shell::GetNamedExpression(arrays.NamedExpressionList, kCalcName, "WHILE");
}

}  // namespace tools
