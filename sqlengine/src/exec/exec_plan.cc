// The access path of a statement's main table (see exec_plan.h).
#include "exec/exec_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "expr_fields.h"
#include "expr_functions.h"
#include "expr_tree.h"
#include "rtl/float_text.h"
#include "rtl/strings.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/statement_table.h"

namespace sqlengine {

namespace {

// The field of `main` that `node` reads; nullptr when it reads none.
TSourceField* MainField(const TExpression* node, const TTableSource& main) {
  const auto* ref = dynamic_cast<const TFieldExpr*>(node);
  if (ref == nullptr) return nullptr;
  for (int i = 0; i < main.FieldCount(); ++i) {
    if (static_cast<TExprField*>(main.Field(i)) == ref->Field()) return main.Field(i);
  }
  return nullptr;
}

bool NumberOf(const TExpression* node, double& value) {
  if (dynamic_cast<const TIntegerLiteral*>(node) == nullptr && dynamic_cast<const TFloatLiteral*>(node) == nullptr) {
    return false;
  }
  value = node->AsFloat();
  return std::isfinite(value);
}

// Index keys are the field itself: texts of a character field, numbers of a
// numeric one.
bool TextField(const TSourceField* field) { return field->Field()->DataType() == db::ftString; }
bool NumericField(const TSourceField* field) {
  db::TFieldType type = field->Field()->DataType();
  return type == db::ftSmallint || type == db::ftFloat;
}

void AddComparison(const TRelationalOp& op, const TTableSource& main, std::vector<TPlanTerm>& terms) {
  TOperator code = op.Op();
  const TExpression* left = op.Left();
  const TExpression* right = op.Right();
  TSourceField* field = MainField(left, main);
  if (field == nullptr) {
    // constant op field reads as field op' constant.
    field = MainField(right, main);
    if (field == nullptr) return;
    std::swap(left, right);
    switch (code) {
      case opLT: code = opGT; break;
      case opGT: code = opLT; break;
      case opLTE: code = opGTE; break;
      case opGTE: code = opLTE; break;
      default: break;
    }
  }
  if (field->IsBinary()) return;
  TPlanTerm term;
  term.field = field;
  if (TextField(field)) {
    const auto* literal = dynamic_cast<const TStringLiteral*>(right);
    // Index order need not be the byte order SQL compares texts in: only
    // equalities of texts are served.
    if (literal == nullptr || code != opEq) return;
    term.kind = TPlanTerm::kEqual;
    term.text = rtl::TrimRight(literal->Value());
    terms.push_back(std::move(term));
    return;
  }
  double value = 0;
  if (!NumericField(field) || !NumberOf(right, value)) return;
  if (value == 0) value = 0.0;
  switch (code) {
    case opEq:
      term.kind = TPlanTerm::kEqual;
      term.low = term.high = value;
      term.has_low = term.has_high = true;
      break;
    case opGT:
    case opGTE:
      term.kind = TPlanTerm::kRange;
      term.low = value;
      term.has_low = true;
      break;
    case opLT:
    case opLTE:
      term.kind = TPlanTerm::kRange;
      term.high = value;
      term.has_high = true;
      break;
    default:
      return;
  }
  terms.push_back(std::move(term));
}

void AddLike(const TSQLLikeExpr& like, const TTableSource& main, std::vector<TPlanTerm>& terms) {
  if (like.Negated() || like.ParameterCount() < 2) return;
  TSourceField* field = MainField(like.Param(0), main);
  const auto* pattern = dynamic_cast<const TStringLiteral*>(like.Param(1));
  if (field == nullptr || field->IsBinary() || pattern == nullptr || !TextField(field)) return;
  char escape = 0;
  if (like.ParameterCount() > 2) {
    const auto* e = dynamic_cast<const TStringLiteral*>(like.Param(2));
    if (e == nullptr) return;
    if (!e->Value().empty()) escape = e->Value()[0];
  }
  const std::string& p = pattern->Value();
  size_t end = 0;
  while (end < p.size() && p[end] != '%' && p[end] != '_' && (escape == 0 || p[end] != escape)) ++end;
  if (end == 0) return;
  TPlanTerm term;
  term.kind = TPlanTerm::kPrefix;
  term.field = field;
  term.text = p.substr(0, end);
  terms.push_back(std::move(term));
}

void Collect(const TExpression* node, const TTableSource& main, std::vector<TPlanTerm>& terms) {
  if (node == nullptr) return;
  if (const auto* binary = dynamic_cast<const TBinaryOp*>(node)) {
    if (binary->Op() != opAnd) return;
    Collect(binary->Left(), main, terms);
    Collect(binary->Right(), main, terms);
  } else if (const auto* relation = dynamic_cast<const TRelationalOp*>(node)) {
    AddComparison(*relation, main, terms);
  } else if (const auto* like = dynamic_cast<const TSQLLikeExpr*>(node)) {
    AddLike(*like, main, terms);
  }
}

// The seek text of a number (as the engine's numeric keys take it); false
// when it has no plain decimal form, which leaves that end of a range open.
bool NumberText(double number, std::string& text) {
  if (!std::isfinite(number) || std::fabs(number) >= 1e15) return false;
  if (number == std::trunc(number)) {
    text = std::to_string(static_cast<int64_t>(number));
    return true;
  }
  text = rtl::FloatToStr(number, rtl::InvariantFormatSettings());
  return text.find_first_of("eE") == std::string::npos;
}

// Ends of a range open on one side: beyond every key a numeric index holds.
constexpr const char* kBelowEveryNumber = "-9999999999999999999";
constexpr const char* kAboveEveryNumber = "9999999999999999999";

// Rank of a term: the lower, the fewer records it is likely to hold.
int Rank(const TPlanTerm& t) {
  switch (t.kind) {
    case TPlanTerm::kEqual: return 0;
    case TPlanTerm::kPrefix: return 1;
    case TPlanTerm::kRange: return t.has_low && t.has_high ? 2 : 3;
  }
  return 4;
}

}  // namespace

bool ReadOrderWithDeletedShown(tableaccess::TStatementTable* table, const std::function<bool()>& read,
                               bool* deleted_included) {
  tableaccess::TRVFunctions& engine = tableaccess::TRV();
  const bool show_deleted =
      table->SysProp(tableaccess::kSysPropDeletedHidden, 0) != 0 && engine.tq_SetDeleted != nullptr;
  bool result = false;
  try {
    if (show_deleted) engine.tq_SetDeleted(TQ_FALSE);
    result = read();
    if (show_deleted) engine.tq_SetDeleted(TQ_TRUE);
    table->SetIndexName("");
  } catch (...) {
    if (show_deleted) engine.tq_SetDeleted(TQ_TRUE);
    table->SetIndexName("");
    throw;
  }
  if (deleted_included != nullptr) *deleted_included = show_deleted;
  return result;
}

bool OrderRecNosWithDeleted(tableaccess::TStatementTable* table, const std::string& low, const std::string& high,
                            std::vector<int32_t>& out, bool* deleted_included) {
  // Under SET DELETED the engine would read every record of the range to
  // tell deleted ones apart, and the caller reads them again: the range is
  // taken with SET DELETED off for the one call.
  return ReadOrderWithDeletedShown(table, [&] { return table->OrderRangeRecNos(low, high, out); }, deleted_included);
}

std::string UsePlainIndex(tableaccess::TStatementTable* table, const db::TField* field) {
  const db::TIndexDefs& defs = table->IndexDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const db::TIndexDef& def = defs[i];
    if (!rtl::SameText(def.Fields(), field->FieldName())) continue;
    if ((def.Options() & (db::ixUnique | db::ixExpression | db::ixDescending | db::ixCaseInsensitive)) != 0) continue;
    try {
      table->SetIndexName(def.Name());
      if (rtl::UpperCase(rtl::Trim(table->IndexKey())) == rtl::UpperCase(field->FieldName()) &&
          rtl::Trim(table->IndexCondition()).empty()) {
        return def.Name();
      }
      table->SetIndexName("");
    } catch (const std::exception&) {
      table->SetIndexName("");
    }
  }
  return std::string();
}

namespace {

// A key the index orders as the sort orders the field's text: no byte below
// the blank.
bool SortsAsItsKey(std::string_view key) {
  return std::none_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The records of the current order's first keys, read onward in batches:
// the first `keep`, then those whose key equals the keep-th's.  False on a
// key that breaks the trust (SortsAsItsKey, out of byte order) or beyond
// `most` records.
bool ReadFirstInOrder(TTableSource& source, const tableaccess::TFieldInfo& info, int64_t keep, int64_t most,
                      std::vector<int32_t>& out) {
  const size_t size = static_cast<size_t>(source.RecSize());
  const auto width = static_cast<size_t>(info.Width);
  const int32_t capacity = static_cast<int32_t>(std::clamp<int64_t>(keep + 1, 16, 1024));
  std::string records(static_cast<size_t>(capacity) * size, '\0');
  std::vector<int32_t> recnos(static_cast<size_t>(capacity));
  std::string previous, cut;
  for (bool first = true;; first = false) {
    const int32_t after = out.empty() ? 0 : out.back();
    const int32_t n = source.ReadBatch(first, after, capacity, records.data(), recnos.data());
    if (n <= 0) return true;
    for (int32_t i = 0; i < n; ++i) {
      const std::string_view key(records.data() + static_cast<size_t>(i) * size + static_cast<size_t>(info.RawOffset),
                                 width);
      if (static_cast<int64_t>(out.size()) >= keep && key != cut) return true;
      if (!SortsAsItsKey(key) || key < std::string_view(previous)) return false;
      if (static_cast<int64_t>(out.size()) >= most) return false;
      previous.assign(key);
      out.push_back(recnos[static_cast<size_t>(i)]);
      if (static_cast<int64_t>(out.size()) == keep) cut.assign(key);
    }
  }
}

// Whether the current order holds record `last` under `key`: one look-up of
// the entry where the engine has it, else the records of the key read off the
// order (deleted ones among them).
bool LastRecordHeld(tableaccess::TStatementTable* table, const std::string& key, int32_t last) {
  const int held = table->OrderHoldsEntry(key, last);
  if (held >= 0) return held == 1;
  std::vector<int32_t> found;
  return OrderRecNosWithDeleted(table, key, key, found, nullptr) &&
         std::find(found.begin(), found.end(), last) != found.end();
}

}  // namespace

bool FirstRecordsInOrder(TTableSource& source, const tableaccess::TFieldInfo& info, int64_t keep, int64_t most,
                         std::vector<int32_t>& out) {
  out.clear();
  tableaccess::TStatementTable* table = source.EngineTable();
  const int32_t size = source.RecSize();
  if (table == nullptr || size <= 0 || keep < 1 || info.RawOffset < 1 || info.Width < 1 ||
      info.RawOffset + info.Width > size) {
    if (table != nullptr) table->SetIndexName("");
    return false;
  }
  bool read = false;
  try {
    source.BeginScan();
    read = ReadFirstInOrder(source, info, keep, most, out);
    // An order kept up to date holds the table's last record under its key;
    // one that missed records added by a program without the index does not.
    const int32_t last = table->RecCount();
    if (read && last > 0) {
      std::string record(static_cast<size_t>(size), '\0');
      read = table->ReadRecNos(&last, 1, record.data());
      const std::string key = record.substr(static_cast<size_t>(info.RawOffset), static_cast<size_t>(info.Width));
      read = read && SortsAsItsKey(key) && LastRecordHeld(table, key, last);
    }
    // Left while the scan lasts, the order costs the dataset no resync of
    // its own: the dataset takes up the engine's record when the scan ends.
    table->SetIndexName("");
    source.EndScan();
  } catch (...) {
    source.EndScan();
    table->SetIndexName("");
    throw;
  }
  return read;
}

std::vector<TPlanTerm> CollectPlanTerms(const TExpression* where, const TTableSource& main) {
  std::vector<TPlanTerm> terms;
  Collect(where, main, terms);
  // Two ends over one numeric field make one range: AGE >= 40 AND AGE <= 44.
  std::vector<TPlanTerm> merged;
  for (TPlanTerm& t : terms) {
    auto same = std::find_if(merged.begin(), merged.end(), [&](const TPlanTerm& m) {
      return m.field == t.field && m.kind == TPlanTerm::kRange && t.kind == TPlanTerm::kRange;
    });
    if (same == merged.end()) {
      merged.push_back(std::move(t));
      continue;
    }
    if (t.has_low && (!same->has_low || t.low > same->low)) same->low = t.low, same->has_low = true;
    if (t.has_high && (!same->has_high || t.high < same->high)) same->high = t.high, same->has_high = true;
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const TPlanTerm& a, const TPlanTerm& b) { return Rank(a) < Rank(b); });
  return merged;
}

TAccessPath ChooseAccessPath(const std::vector<TPlanTerm>& terms, TTableSource& main) {
  TAccessPath path;
  tableaccess::TStatementTable* table = main.EngineTable();
  if (terms.empty() || table == nullptr) return path;
  if (!table->IndexName().empty() || !table->DBFilter().empty()) return path;
  for (const TPlanTerm& term : terms) {
    std::string low, high;
    switch (term.kind) {
      case TPlanTerm::kEqual:
        if (TextField(term.field)) {
          // A text longer than the field equals no value of it.
          if (static_cast<int>(term.text.size()) > term.field->Field()->Size()) {
            path.kind = TAccessPath::kRecordList;
            return path;
          }
          low = term.text;
          low.resize(static_cast<size_t>(std::max(term.field->Field()->Size(), 0)), ' ');
        } else if (!NumberText(term.low, low)) {
          continue;
        }
        high = low;
        break;
      case TPlanTerm::kPrefix:
        low = high = term.text;
        break;
      case TPlanTerm::kRange:
        if (term.has_low && term.has_high && term.low > term.high) {
          path.kind = TAccessPath::kRecordList;  // an empty range: nothing to read
          return path;
        }
        if (!term.has_low || !NumberText(term.low, low)) low = kBelowEveryNumber;
        if (!term.has_high || !NumberText(term.high, high)) high = kAboveEveryNumber;
        if (low == kBelowEveryNumber && high == kAboveEveryNumber) continue;
        break;
    }
    std::string index = UsePlainIndex(table, term.field->Field());
    if (index.empty()) continue;
    std::vector<int32_t> found;
    bool read = false;
    // The scan reads the records of the range and passes over deleted ones
    // itself.
    ++path.range_calls;
    read = OrderRecNosWithDeleted(table, low, high, found, &path.skip_deleted);
    if (!read) continue;
    // A wide range read by record numbers costs more than the natural scan.
    if (term.kind == TPlanTerm::kRange && static_cast<int64_t>(found.size()) * 3 > table->RecCount()) continue;
    std::sort(found.begin(), found.end());
    path.kind = TAccessPath::kIndexRange;
    path.index_name = index;
    path.records = std::move(found);
    return path;
  }
  return path;
}

}  // namespace sqlengine
