// Expressions of the statement (columns, aggregates, WHERE with its
// subqueries) and the result fields they fill.
#include <algorithm>
#include <set>

#include "dataset/text_convert.h"
#include "exec/exec_nodes.h"
#include "exec/nimbra.h"
#include "exec/sql_executor.h"
#include "messages.h"
#include "rtl/strings.h"
#include "sql_params.h"
#include "sql_text.h"

namespace sqlengine {

namespace {

TResultFieldType FieldTypeOf(TExprType type) {
  switch (type) {
    case ttString: return kRfText;
    case ttFloat: return kRfReal;
    case ttInteger: return kRfInteger;
    case ttBoolean: return kRfLogical;
  }
  return kRfText;
}

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsKeyword(std::string_view word) {
  static constexpr std::string_view kWords[] = {"AND", "OR", "NOT", "XOR", "LIKE", "IN", "BETWEEN", "IS"};
  for (std::string_view k : kWords) {
    if (rtl::SameText(word, k)) return true;
  }
  return false;
}

bool IsArithmeticWord(std::string_view word) {
  return rtl::SameText(word, "MOD") || rtl::SameText(word, "DIV") || rtl::SameText(word, "SHL") ||
         rtl::SameText(word, "SHR");
}

// Position of the '(' that the ')' at `close` closes, skipping string
// literals; npos when unbalanced.
size_t MatchOpenBackward(const std::string& s, size_t close) {
  int depth = 0;
  for (size_t i = close + 1; i-- > 0;) {
    char c = s[i];
    if (c == '\'') {
      size_t j = LiteralOpen(s, i);
      if (j == std::string::npos) return std::string::npos;
      i = j;
      continue;
    }
    if (c == ')') ++depth;
    if (c == '(' && --depth == 0) return i;
  }
  return std::string::npos;
}

size_t MatchCloseForward(const std::string& s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'') {
      i = LiteralClose(s, i);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i;
  }
  return std::string::npos;
}

// The start of the operand that ends right before `end` (exclusive): one or
// more units (names, numbers, literals, calls, parenthesised groups) joined
// by arithmetic operators.  Stops at logical words, comparisons, an unopened
// '(' or ','.
size_t OperandStart(const std::string& s, size_t end) {
  size_t pos = end;
  for (;;) {
    size_t i = pos;
    while (i > 0 && s[i - 1] == ' ') --i;
    if (i == 0) return pos;
    size_t unit = std::string::npos;
    char c = s[i - 1];
    if (c == ')') {
      size_t open = MatchOpenBackward(s, i - 1);
      if (open == std::string::npos) return pos;
      unit = open;
      size_t k = unit;
      while (k > 0 && IsWordChar(s[k - 1])) --k;
      if (k < unit && !IsKeyword(std::string_view(s).substr(k, unit - k))) unit = k;
    } else if (c == '\'') {
      size_t j = LiteralOpen(s, i - 1);
      if (j == std::string::npos) return pos;
      unit = j;
    } else if (IsWordChar(c)) {
      size_t k = i;
      while (k > 0 && IsWordChar(s[k - 1])) --k;
      std::string_view word = std::string_view(s).substr(k, i - k);
      if (IsKeyword(word)) return pos;
      unit = k;
    } else {
      return pos;
    }
    pos = unit;
    // Another unit follows when an arithmetic operator stands before this one.
    size_t j = pos;
    while (j > 0 && s[j - 1] == ' ') --j;
    if (j == 0) return pos;
    char before = s[j - 1];
    if (before == '+' || before == '-' || before == '*' || before == '/' || before == '^') {
      pos = j - 1;
      continue;
    }
    if (IsWordChar(before)) {
      size_t k = j;
      while (k > 0 && IsWordChar(s[k - 1])) --k;
      if (IsArithmeticWord(std::string_view(s).substr(k, j - k))) {
        pos = k;
        continue;
      }
    }
    return pos;
  }
}

// The end (exclusive) of the operand that starts at or after `start`.
size_t OperandEnd(const std::string& s, size_t start) {
  size_t pos = start;
  for (;;) {
    size_t i = pos;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) return pos;
    char c = s[i];
    size_t unit_end = std::string::npos;
    if (c == '(') {
      size_t close = MatchCloseForward(s, i);
      if (close == std::string::npos) return pos;
      unit_end = close + 1;
    } else if (c == '\'') {
      unit_end = std::min(LiteralClose(s, i) + 1, s.size());
    } else if (IsWordChar(c) || c == '-' || c == '+') {
      size_t k = i + 1;
      while (k < s.size() && IsWordChar(s[k])) ++k;
      if (IsKeyword(std::string_view(s).substr(i, k - i))) return pos;
      if (k < s.size() && s[k] == '(') {
        size_t close = MatchCloseForward(s, k);
        if (close == std::string::npos) return pos;
        k = close + 1;
      }
      unit_end = k;
    } else {
      return pos;
    }
    pos = unit_end;
    size_t j = pos;
    while (j < s.size() && s[j] == ' ') ++j;
    if (j >= s.size()) return pos;
    char after = s[j];
    if (after == '+' || after == '-' || after == '*' || after == '/' || after == '^') {
      pos = j + 1;
      continue;
    }
    size_t k = j;
    while (k < s.size() && IsWordChar(s[k])) ++k;
    if (k > j && IsArithmeticWord(std::string_view(s).substr(j, k - j))) {
      pos = k;
      continue;
    }
    return pos;
  }
}

// Finds the next "(subquery n)" outside string literals from `from`.
bool FindSubqueryRef(const std::string& s, size_t from, size_t& start, size_t& end, int& number) {
  static constexpr std::string_view kRef = "(subquery ";
  size_t i = from;
  while (i < s.size()) {
    if (s[i] == '\'') {
      i = LiteralClose(s, i) + 1;
      continue;
    }
    if (s.compare(i, kRef.size(), kRef) == 0) {
      size_t k = i + kRef.size();
      size_t digits = k;
      while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
      if (k > digits && k < s.size() && s[k] == ')') {
        start = i;
        end = k + 1;
        number = std::stoi(s.substr(digits, k - digits));
        return true;
      }
    }
    ++i;
  }
  return false;
}

// The comparison operator that ends right before `end`; sets `op_start`.
bool OperatorBefore(const std::string& s, size_t end, TOperator& op, size_t& op_start) {
  size_t i = end;
  while (i > 0 && s[i - 1] == ' ') --i;
  if (i == 0) return false;
  auto two = [&](const char* t) { return i >= 2 && s.compare(i - 2, 2, t) == 0; };
  if (two("<>")) op = opNEQ, op_start = i - 2;
  else if (two("<=")) op = opLTE, op_start = i - 2;
  else if (two(">=")) op = opGTE, op_start = i - 2;
  else if (s[i - 1] == '=') op = opEq, op_start = i - 1;
  else if (s[i - 1] == '<') op = opLT, op_start = i - 1;
  else if (s[i - 1] == '>') op = opGT, op_start = i - 1;
  else return false;
  return true;
}

bool OperatorAfter(const std::string& s, size_t start, TOperator& op, size_t& op_end) {
  size_t i = start;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i >= s.size()) return false;
  auto two = [&](const char* t) { return s.compare(i, 2, t) == 0; };
  if (two("<>")) op = opNEQ, op_end = i + 2;
  else if (two("<=")) op = opLTE, op_end = i + 2;
  else if (two(">=")) op = opGTE, op_end = i + 2;
  else if (s[i] == '=') op = opEq, op_end = i + 1;
  else if (s[i] == '<') op = opLT, op_end = i + 1;
  else if (s[i] == '>') op = opGT, op_end = i + 1;
  else return false;
  return true;
}

TOperator Mirror(TOperator op) {
  switch (op) {
    case opLT: return opGT;
    case opGT: return opLT;
    case opLTE: return opGTE;
    case opGTE: return opLTE;
    default: return op;
  }
}

}  // namespace

std::unique_ptr<TMainExpr> TSqlExecutor::Compile(const std::string& text) {
  auto expr = std::make_unique<TMainExpr>(*this, main_ ? static_cast<const void*>(main_->dataset) : nullptr);
  expr->ParseExpression(StripDummies(text));
  return expr;
}

int TSqlExecutor::WhereSubqueryKind(int index) const {
  // The parser records one kind per subquery reference of the clauses, in
  // the order the subqueries were written.
  std::set<int> referenced;
  auto collect = [&](const std::string& text) {
    size_t from = 0, start = 0, end = 0;
    int n = 0;
    while (FindSubqueryRef(text, from, start, end, n)) {
      referenced.insert(n);
      from = end;
    }
  };
  collect(analizer_.WhereStr);
  for (int i = 0; i < analizer_.ColumnList.Count(); ++i) collect(analizer_.ColumnList.Items(i).ColumnExpr);
  int k = 0;
  for (int n : referenced) {
    if (n == index) {
      return static_cast<size_t>(k) < analizer_.SubqueryKindList.size() ? analizer_.SubqueryKindList[k] : 0;
    }
    ++k;
  }
  return 0;
}

std::string TSqlExecutor::RewriteSubqueryComparisons(const std::string& text) {
  std::string s = text;
  size_t from = 0, start = 0, end = 0;
  int n = 0;
  while (FindSubqueryRef(s, from, start, end, n)) {
    if (n < 0 || static_cast<size_t>(n) >= subquery_values_.size() || !subquery_values_[static_cast<size_t>(n)]) {
      throw ENimbraError(kMsgFieldNotFound, {s.substr(start, end - start)});
    }
    std::string kind = std::to_string(WhereSubqueryKind(n));
    TOperator op = opEq;
    size_t op_start = 0, op_end = 0;
    std::string replacement;
    size_t replace_from = start, replace_to = end;
    if (OperatorBefore(s, start, op, op_start)) {
      size_t lhs = OperandStart(s, op_start);
      std::string tested = s.substr(lhs, op_start - lhs);
      replacement = std::string(kSubqueryCompareFunction) + "(" + std::to_string(n) + ", " +
                    std::to_string(static_cast<int>(op)) + ", " + kind + ", " + tested + ")";
      replace_from = lhs;
    } else if (OperatorAfter(s, end, op, op_end)) {
      size_t rhs_end = OperandEnd(s, op_end);
      std::string tested = s.substr(op_end, rhs_end - op_end);
      replacement = std::string(kSubqueryCompareFunction) + "(" + std::to_string(n) + ", " +
                    std::to_string(static_cast<int>(Mirror(op))) + ", " + kind + ", " + tested + ")";
      replace_to = rhs_end;
    } else {
      replacement = std::string(kSubqueryValueFunction) + "(" + std::to_string(n) + ")";
    }
    s = s.substr(0, replace_from) + replacement + s.substr(replace_to);
    from = replace_from + replacement.size();
  }
  return s;
}

void TSqlExecutor::CollectSubqueryValues() {
  subquery_values_.clear();
  subquery_values_.resize(subqueries_.size());
  for (size_t i = 0; i < subqueries_.size(); ++i) {
    TSqlExecutor* sub = subqueries_[i].get();
    if (sub == nullptr || sub->ResultSet() == nullptr || sub->ResultSet()->Fields().Count() == 0) continue;
    auto values = std::make_unique<TSubqueryValues>();
    TResultSet* rs = sub->ResultSet();
    TzvField* f = rs->Fields().Items(0);
    switch (f->DataType()) {
      case kRfText: values->type = ttString; break;
      case kRfReal: values->type = ttFloat; break;
      case kRfInteger: values->type = ttInteger; break;
      case kRfLogical: values->type = ttBoolean; break;
    }
    for (int32_t r = 1; r <= rs->RecordCount(); ++r) {
      rs->SetRecNo(r);
      bool null = f->IsNull();
      values->nulls.push_back(null);
      values->has_null = values->has_null || null;
      if (values->type == ttString) {
        values->texts.emplace_back(null ? std::string_view() : f->StringView());
        values->numbers.push_back(0);
        if (!null) values->text_set.insert(values->texts.back());
      } else {
        double v = null ? 0.0 : (values->type == ttBoolean ? (f->AsBoolean() ? 1.0 : 0.0) : f->AsFloat());
        if (v == 0) v = 0.0;
        values->texts.emplace_back();
        values->numbers.push_back(v);
        if (!null) values->number_set.insert(v);
      }
    }
    subquery_values_[i] = std::move(values);
  }
}

// ---------------------------------------------------------------------------
// The identifier hook: fields, parameters and the executor's own names.

TExprPtr TSqlExecutor::ResolveField(const std::string& qualifier, const std::string& name, TMainExpr& owner,
                                    const void*& dataset) {
  TBoundTable* t = FindTable(qualifier);
  if (t == nullptr) throw ENimbraError(kMsgTableNotExists, {qualifier});
  TSourceField* field = t->source->FindField(name);
  if (field == nullptr) throw ENimbraError(kMsgFieldNameNotFound, {qualifier + "." + name});
  dataset = t->dataset;
  return std::make_unique<TFieldExpr>(field, t->source->RowMissingFlag(), owner.SizeProbeFlag(), qualifier, name);
}

const TUserFunctions* TSqlExecutor::UserFunctions() const { return &query_.user_functions_; }

const std::vector<TSqlParam>* TSqlExecutor::Params() const { return &analizer_.Top().Params; }

TExprPtr TSqlExecutor::ResolveIdentifier(const std::string& qualifier, const std::string& name,
                                         TParamListPtr& params, TMainExpr& owner) {
  if (!qualifier.empty()) return nullptr;
  const int count = params ? params->Count() : 0;
  auto integer_arg = [&](int i) {
    if (i >= count || params->ExprType(i) != ttInteger) throw ENimbraError(kMsgFunctionParameters, {name});
    return params->AsInteger(i);
  };
  if (name == kAggregateFunction) {
    int index = integer_arg(0);
    if (count != 1 || index < 0 || static_cast<size_t>(index) >= aggregates_.size()) {
      throw ENimbraError(kMsgFunctionParameters, {name});
    }
    return std::make_unique<TAggregateValueExpr>(*this, index, owner.SizeProbeFlag());
  }
  if (name == kColumnSubqueryFunction) {
    int column = integer_arg(0);
    int j = integer_arg(1);
    if (count != 2 || column < 0 || static_cast<size_t>(column) >= columns_.size() || j < 0 ||
        static_cast<size_t>(j) >= columns_[static_cast<size_t>(column)].subqueries.size()) {
      throw ENimbraError(kMsgFunctionParameters, {name});
    }
    TResultSet* rs = columns_[static_cast<size_t>(column)].subqueries[static_cast<size_t>(j)]->ResultSet();
    if (rs == nullptr || rs->Fields().Count() == 0) throw ENimbraError(kMsgSubqueryColumns, {});
    return std::make_unique<TSubqueryValueExpr>(
        rs, [this, rs] { return std::min(std::max(current_result_row_, 1), rs->RecordCount()); });
  }
  if (name == kSubqueryValueFunction || name == kSubqueryCompareFunction) {
    int n = integer_arg(0);
    if (n < 0 || static_cast<size_t>(n) >= subqueries_.size() || !subqueries_[static_cast<size_t>(n)] ||
        !subqueries_[static_cast<size_t>(n)]->ResultSet()) {
      throw ENimbraError(kMsgFunctionParameters, {name});
    }
    if (name == kSubqueryValueFunction) {
      if (count != 1) throw ENimbraError(kMsgFunctionParameters, {name});
      TResultSet* rs = subqueries_[static_cast<size_t>(n)]->ResultSet();
      if (rs->Fields().Count() == 0) throw ENimbraError(kMsgSubqueryColumns, {});
      return std::make_unique<TSubqueryValueExpr>(rs, [rs] { return rs->RecordCount() > 0 ? 1 : 0; });
    }
    int op = integer_arg(1);
    int kind = integer_arg(2);
    if (count != 4 || op < opEq || op > opGTE || !subquery_values_[static_cast<size_t>(n)]) {
      throw ENimbraError(kMsgFunctionParameters, {name});
    }
    return std::make_unique<TSubqueryCompareExpr>(std::move(params), 3, static_cast<TOperator>(op), kind == 1,
                                                  subquery_values_[static_cast<size_t>(n)].get());
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Columns and result fields

void TSqlExecutor::CompileColumns() {
  columns_.clear();
  aggregates_.clear();
  columns_.resize(static_cast<size_t>(analizer_.ColumnList.Count()));
  for (int c = 0; c < analizer_.ColumnList.Count(); ++c) {
    TColumnItem& item = analizer_.ColumnList.Items(c);
    TExecColumn& col = columns_[static_cast<size_t>(c)];
    col.item = &item;
    col.hidden = item.IsHavingCol;
    std::string text = QualifyFieldRefs(item.ColumnExpr, true);
    // Column subqueries run once, before the scan.
    for (size_t j = 0; j < item.SubqueryList.size(); ++j) {
      auto sub = std::make_unique<TSqlExecutor>(query_, *item.SubqueryList[j], this);
      sub->DoExecute();
      if (!sub->ResultSet() || sub->ResultSet()->Fields().Count() != 1) throw ENimbraError(kMsgSubqueryColumns, {});
      col.subqueries.push_back(std::move(sub));
      text = ReplaceString(text, "{Subquery " + std::to_string(j) + "}",
                           std::string(kColumnSubqueryFunction) + "(" + std::to_string(c) + ", " +
                               std::to_string(j) + ")");
    }
    for (int j = 0; j < item.AggregateList.Count(); ++j) {
      const TAggregateItem& a = item.AggregateList.Items(j);
      auto agg = std::make_unique<TExecAggregate>();
      agg->column = c;
      agg->index = j;
      agg->kind = a.Aggregate;
      agg->distinct = a.IsDistinct;
      agg->count_all = a.Aggregate == 5 && rtl::Trim(a.AggregateStr) == "0";
      if (!agg->count_all) {
        std::string arg = QualifyFieldRefs(a.AggregateStr, true);
        agg->argument = Compile(arg);
        agg->type = agg->argument->Expression()->ExprType();
        if (agg->type == ttString) {
          agg->argument->SetSizeProbe(true);
          std::string scratch;
          try {
            agg->width = static_cast<int>(agg->argument->Expression()->ReadString(scratch).size());
          } catch (const std::exception&) {
            agg->width = 0;
          }
          agg->argument->SetSizeProbe(false);
        }
        // MIN and MAX of a plain field show as that field (a date stays a date).
        const auto& refs = agg->argument->FieldReferences();
        if (refs.size() == 1 && rtl::SameText(refs[0], rtl::Trim(arg)) && (a.Aggregate == 3 || a.Aggregate == 4)) {
          size_t dot = arg.find('.');
          TBoundTable* t = FindTable(arg.substr(0, dot));
          if (t != nullptr) {
            if (TSourceField* f = t->source->FindField(arg.substr(dot + 1))) {
              if (!f->Field()->IsBlob()) agg->source_field = f->Field();
            }
          }
        }
      }
      int index = static_cast<int>(aggregates_.size());
      col.aggregates.push_back(index);
      aggregates_.push_back(std::move(agg));
      text = ReplaceString(text, "{Aggregate " + std::to_string(j) + "}",
                           std::string(kAggregateFunction) + "(" + std::to_string(index) + ")");
    }
    col.expr = Compile(text);
    // A plain field reference shows that field.
    if (item.AggregateList.Count() == 0 && item.SubqueryList.empty()) {
      const auto& refs = col.expr->FieldReferences();
      std::string trimmed = rtl::Trim(text);
      if (refs.size() == 1 && rtl::SameText(refs[0], trimmed)) {
        size_t dot = trimmed.find('.');
        TBoundTable* t = FindTable(trimmed.substr(0, dot));
        if (t != nullptr) {
          if (TSourceField* f = t->source->FindField(trimmed.substr(dot + 1))) {
            col.source_field = f->Field();
            col.blob = f->Field()->IsBlob();
            col.blob_source = t->source.get();
            col.blob_field = f;
          }
        }
      }
    } else if (item.AggregateList.Count() == 1 && rtl::Trim(text) == std::string(kAggregateFunction) + "(" +
                                                                          std::to_string(col.aggregates[0]) + ")") {
      col.source_field = aggregates_[static_cast<size_t>(col.aggregates[0])]->source_field;
    }
  }
}

void TSqlExecutor::CreateResultSet() {
  if (query_.InMemResultSet()) {
    result_set_ = std::make_unique<TMemResultSet>();
  } else {
    result_set_ = std::make_unique<TFileResultSet>(static_cast<uint64_t>(std::max(query_.MapFileSize(), 4096)));
  }
  result_set_->SetSourceDataSet(main_ ? main_->dataset : nullptr);
}

void TSqlExecutor::CreateResultFields() {
  for (size_t c = 0; c < columns_.size(); ++c) {
    TExecColumn& col = columns_[c];
    TColumnItem& item = *col.item;
    TExpression* e = col.expr->Expression();
    TResultFieldType type = FieldTypeOf(e->ExprType());
    int32_t width = 0;
    bool widen = false;
    if (item.CastType == kCastChar) {
      width = std::max<int32_t>(item.CastLen, 1) + 1;
    } else if (type == kRfText) {
      if (col.source_field != nullptr && col.source_field->DataType() == db::ftString) {
        width = col.source_field->Size() + 1;
      } else {
        col.expr->SetSizeProbe(true);
        e->SetSizeProbe(true);
        std::string scratch;
        try {
          width = static_cast<int32_t>(e->ReadString(scratch).size()) + 1;
        } catch (const std::exception&) {
          width = 1;
        }
        e->SetSizeProbe(false);
        col.expr->SetSizeProbe(false);
        // The widest value a text can take is not always known beforehand
        // (numbers turned into text, user functions): a longer value widens
        // the column instead of being cut.
        widen = true;
      }
    }
    bool outside = true;
    if (col.source_field != nullptr && main_ != nullptr && col.source_field->DataSet() == main_->dataset) outside = false;
    bool label = query_.UseDisplayLabel() && !item.IsAsExplicit;
    TzvField* field = result_set_->AddField(item.AsAlias, item.ColumnExpr, label, item.CastLen, item.CastType,
                                            outside, col.source_field, width, type);
    if (widen && field->DataType() == kRfText) field->SetAutoWiden(true);
    col.field = field;
  }
}

void TSqlExecutor::CompileWhere() {
  where_.reset();
  where_main_only_ = true;
  if (analizer_.WhereStr.empty()) return;
  std::string text = QualifyFieldRefs(analizer_.WhereStr, true);
  text = RewriteSubqueryComparisons(text);
  where_ = Compile(text);
  if (where_->Expression() == nullptr) {
    where_.reset();
    return;
  }
  if (where_->Expression()->ExprType() != ttBoolean) throw ENimbraError(kMsgNotBoolean, {});
  for (const auto& r : where_->ReferencedDatasets()) {
    if (main_ == nullptr || r.dataset != main_->dataset) where_main_only_ = false;
  }
}

}  // namespace sqlengine
