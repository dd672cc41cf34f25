/*
 * Turns per-field filter conditions into xBase expression text, and separately tests them against
 * a dataset's current record; both paths branch on the same four field kinds taken from the data
 * type. FieldConditionOf raises for unreadable values and unsupported kinds, while Holds lets
 * unsupported kinds pass. TFilterBuilder keeps one condition per field name, compared
 * case-insensitively, and joins them with AND or OR. ApplyFilter uses the expression when
 * FiltersByExpression allows it, otherwise an OnFilterRecord callback.
 */
#include "widgets/filter.h"

#include <cmath>

#include "dataset/text_convert.h"
#include "rtl/date_time.h"
#include "rtl/exceptions.h"
#include "rtl/float_text.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"
#include "tableaccess/zorvan_table.h"
#include "widgets/dataset_adapter.h"
#include "widgets/value_match.h"

namespace widgets {

namespace {

enum class Kind { Text, Number, Date, Logical, Other };

Kind KindOf(const db::TField* f) {
  switch (f->DataType()) {
    case db::ftString: return Kind::Text;
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftLargeint:
    case db::ftAutoInc: return Kind::Number;
    case db::ftDate:
    case db::ftDateTime: return Kind::Date;
    case db::ftBoolean: return Kind::Logical;
    default: return Kind::Other;
  }
}

double ReadNumber(const std::string& text) { return db::TextToFloat(rtl::Trim(text)); }
// Flooring drops the time-of-day fraction so dates compare by whole day, e.g. 45000.75 becomes
// 45000.
double ReadDate(const std::string& text) { return std::floor(db::TextToDate(rtl::Trim(text))); }

// Only the listed spellings are accepted, after trimming and upper-casing, so " yes " and ".f."
// both read; any other text raises EConvertError naming the field.
bool ReadLogical(const std::string& text, const std::string& field) {
  std::string t = rtl::UpperCase(rtl::Trim(text));
  if (t == "T" || t == "Y" || t == "TRUE" || t == "YES" || t == ".T." || t == "1") return true;
  if (t == "F" || t == "N" || t == "FALSE" || t == "NO" || t == ".F." || t == "0") return false;
  throw rtl::EConvertError("'" + text + "' is not a valid logical value for field '" + field + "'");
}

// The invariant format settings keep the literal independent of the process format settings that
// ReadNumber reads with.
std::string NumberLiteral(double value) { return rtl::FloatToStr(value, rtl::InvariantFormatSettings()); }

std::string Literal(const std::string& bytes) { return tableaccess::XBaseStringLiteral(bytes); }

std::string FieldConditionOf(const db::TField& field, const TFilterCondition& c) {
  std::string name = rtl::UpperCase(field.FieldName());
  switch (KindOf(&field)) {
    case Kind::Text: {
      // Case-insensitive terms upper-case both sides: UPPER(NAME) on the field and AnsiUpperCase
      // on the value.
      std::string lhs = c.CaseSensitive ? name : "UPPER(" + name + ")";
      auto value = [&](const std::string& v) { return c.CaseSensitive ? v : rtl::AnsiUpperCase(v); };
      if (c.ByRange) {
        std::string out;
        if (!c.From.empty()) out = lhs + " >= " + Literal(value(c.From));
        // With From "a" and To "m" case-insensitive this gives UPPER(NAME) >= the literal of A
        // .AND. UPPER(NAME) <= the literal of M; with both ends empty the result is empty, meaning
        // no condition. Text ends are not trimmed, so a single space is a bound.
        if (!c.To.empty()) out += (out.empty() ? "" : " .AND. ") + lhs + " <= " + Literal(value(c.To));
        return out;
      }
      switch (c.Match) {
        case TLocateMatch::Exact: return "TRIM(" + lhs + ") == " + Literal(value(rtl::TrimRight(c.Value)));
        case TLocateMatch::Beginning:
          if (c.Value.empty()) return {};
          // The prefix length is the value's byte count, so a case-sensitive "Sm" gives LEFT(NAME,
          // 2) compared with the literal of Sm.
          return "LEFT(" + lhs + ", " + std::to_string(c.Value.size()) + ") == " + Literal(value(c.Value));
        case TLocateMatch::Anywhere:
          if (c.Value.empty()) return {};
          return Literal(value(c.Value)) + " $ " + lhs;
      }
      return {};
    }
    case Kind::Number: {
      if (c.ByRange) {
        std::string out;
        if (!rtl::Trim(c.From).empty()) out = name + " >= " + NumberLiteral(ReadNumber(c.From));
        if (!rtl::Trim(c.To).empty()) {
          out += (out.empty() ? "" : " .AND. ") + name + " <= " + NumberLiteral(ReadNumber(c.To));
        }
        return out;
      }
      if (rtl::Trim(c.Value).empty()) return {};
      return name + " = " + NumberLiteral(ReadNumber(c.Value));
    }
    case Kind::Date: {
      // DTOS turns the date into YYYYMMDD text, so comparing the strings orders dates by day.
      std::string lhs = "DTOS(" + name + ")";
      if (c.ByRange) {
        std::string out;
        if (!rtl::Trim(c.From).empty()) out = lhs + " >= " + Literal(rtl::DateToDTOS(ReadDate(c.From)));
        if (!rtl::Trim(c.To).empty()) {
          out += (out.empty() ? "" : " .AND. ") + lhs + " <= " + Literal(rtl::DateToDTOS(ReadDate(c.To)));
        }
        return out;
      }
      // Unlike the other kinds, an empty value here is a condition of its own: it selects records
      // whose date is empty.
      if (rtl::Trim(c.Value).empty()) return "EMPTY(" + name + ")";
      return lhs + " == " + Literal(rtl::DateToDTOS(ReadDate(c.Value)));
    }
    case Kind::Logical:
      if (rtl::Trim(c.Value).empty()) return {};
      return ReadLogical(c.Value, field.FieldName()) ? name : ".NOT. " + name;
    case Kind::Other: break;
  }
  throw rtl::EConvertError("Field '" + field.FieldName() + "' cannot be filtered");
}

// Compares the way xBase compares texts without SET EXACT: only as far as
// the bound is long.
int CompareText(const std::string& text, const std::string& bound) {
  // Only the first bound.size() bytes are compared, so text "SMITH" against bound "SM" compares
  // equal and falls inside a range whose To is "SM".
  return text.compare(0, bound.size(), bound) < 0 ? -1 : text.compare(0, bound.size(), bound) > 0 ? 1 : 0;
}

bool Holds(db::TField& field, const TFilterCondition& c) {
  switch (KindOf(&field)) {
    case Kind::Text: {
      if (!c.ByRange) {
        TLocateRequest r{c.FieldName, c.Value, c.Match, c.CaseSensitive};
        return FieldMatches(&field, r);
      }
      std::string text = field.AsString();
      auto fold = [&](const std::string& s) { return c.CaseSensitive ? s : rtl::AnsiUpperCase(s); };
      text = fold(text);
      if (!c.From.empty() && CompareText(text, fold(c.From)) < 0) return false;
      if (!c.To.empty() && CompareText(text, fold(c.To)) > 0) return false;
      return true;
    }
    case Kind::Number: {
      // A null number counts as 0, so it passes a range 0..5 but fails 1..5.
      double v = field.IsNull() ? 0 : field.AsFloat();
      if (c.ByRange) {
        if (!rtl::Trim(c.From).empty() && v < ReadNumber(c.From)) return false;
        if (!rtl::Trim(c.To).empty() && v > ReadNumber(c.To)) return false;
        return true;
      }
      return rtl::Trim(c.Value).empty() || v == ReadNumber(c.Value);
    }
    case Kind::Date: {
      if (c.ByRange) {
        // A null date passes a range only when the range has no lower bound.
        if (field.IsNull()) return rtl::Trim(c.From).empty();
        double v = std::floor(field.AsDateTime());
        if (!rtl::Trim(c.From).empty() && v < ReadDate(c.From)) return false;
        if (!rtl::Trim(c.To).empty() && v > ReadDate(c.To)) return false;
        return true;
      }
      // An empty value matches exactly the null dates, as the EMPTY() term does in the expression.
      if (rtl::Trim(c.Value).empty()) return field.IsNull();
      return !field.IsNull() && std::floor(field.AsDateTime()) == ReadDate(c.Value);
    }
    case Kind::Logical:
      return rtl::Trim(c.Value).empty() || field.AsBoolean() == ReadLogical(c.Value, field.FieldName());
    case Kind::Other: break;
  }
  // Kinds that cannot be filtered let every record through here, whereas FieldConditionOf raises
  // for them.
  return true;
}

}  // namespace

std::string FieldCondition(const db::TField& field, const TFilterCondition& condition) {
  return FieldConditionOf(field, condition);
}

const TFilterCondition* TFilterBuilder::Find(const std::string& field_name) const {
  for (const TFilterCondition& c : conditions_) {
    if (rtl::SameText(c.FieldName, field_name)) return &c;
  }
  return nullptr;
}

// Names match case-insensitively, so setting "name" replaces an existing "NAME" condition in
// place, keeping its position.
void TFilterBuilder::Set(const TFilterCondition& condition) {
  for (TFilterCondition& c : conditions_) {
    if (rtl::SameText(c.FieldName, condition.FieldName)) {
      c = condition;
      return;
    }
  }
  conditions_.push_back(condition);
}

void TFilterBuilder::Remove(const std::string& field_name) {
  std::erase_if(conditions_, [&](const TFilterCondition& c) { return rtl::SameText(c.FieldName, field_name); });
}

std::string TFilterBuilder::Expression(db::TDataSet& dataset) const {
  std::string out;
  for (const TFilterCondition& c : conditions_) {
    // FieldByName raises for a field the dataset lacks; empty terms are skipped, so terms A and B
    // with match-any give (A) .OR. (B).
    std::string term = FieldCondition(*dataset.FieldByName(c.FieldName), c);
    if (term.empty()) continue;
    if (!out.empty()) out += match_all_ ? " .AND. " : " .OR. ";
    out += "(" + term + ")";
  }
  return out;
}

bool TFilterBuilder::Accepts(db::TDataSet& dataset) const {
  bool any = false, all = true, counted = false;
  for (const TFilterCondition& c : conditions_) {
    db::TField* f = dataset.FindField(c.FieldName);
    // Unlike Expression, a condition on a missing field is ignored; when none is left to test,
    // every record is accepted.
    if (f == nullptr) continue;
    bool holds = Holds(*f, c);
    counted = true;
    any = any || holds;
    all = all && holds;
  }
  if (!counted) return true;
  return match_all_ ? all : any;
}

void ApplyFilter(db::TDataSet& dataset, const TFilterBuilder& builder) {
  if (builder.Empty()) {
    RemoveFilter(dataset);
    return;
  }
  if (FiltersByExpression(&dataset)) {
    std::string expression = builder.Expression(dataset);
    // An expression that is empty because every condition asks nothing removes the filter rather
    // than setting an empty one.
    if (expression.empty()) {
      RemoveFilter(dataset);
      return;
    }
    dataset.SetFiltered(false);
    dataset.SetFilter(expression);
    dataset.SetFiltered(true);
    return;
  }
  // Any other dataset is offered each record.
  TFilterBuilder copy = builder;
  // The callback captures its own copy, so later edits to the caller's builder do not change the
  // active filter until it is applied again.
  dataset.OnFilterRecord = [copy](db::TDataSet& ds, bool& accept) { accept = copy.Accepts(ds); };
  dataset.SetFiltered(true);
  if (dataset.Active()) dataset.First();
}

void RemoveFilter(db::TDataSet& dataset) {
  dataset.SetFiltered(false);
  if (FiltersByExpression(&dataset)) {
    dataset.SetFilter("");
  } else {
    dataset.OnFilterRecord = nullptr;
    if (dataset.Active()) dataset.First();
  }
}

}  // namespace widgets
