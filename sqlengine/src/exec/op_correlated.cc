// The executor's side of correlated subqueries run once: reading their form
// for the planner, running them without their correlation on the road it
// chose and binding the lookups. TCorrelation
// owns the subquery's executor, so it is made and destroyed here, where the
// executor is complete.
#include "exec/op_correlated.h"

#include <cstring>
#include <functional>

#include "exec/exec_correlated.h"
#include "exec/exec_correlated_mixed.h"
#include "exec/exec_nodes.h"
#include "exec/exec_planner.h"
#include "exec/result_set.h"
#include "exec/sql_executor.h"
#include "messages.h"
#include "rtl/strings.h"

namespace sqlengine {

void SelectOneConstant(TSqlAnalizer& s) {
  s.DoSelectAll = false;
  s.TableAllFields.clear();
  s.ColumnList.Clear();
  TColumnItem& one = s.ColumnList.Add();
  one.Expr = MakeSqlLiteral(TSqlLiteralKind::Integer, "1");
  one.ColumnExpr = "1";
  one.AsAlias = "1";
  one.IsAsExplicit = true;
}

namespace {

// What a correlated subquery's node reads: its own table, the outer
// statement's, or something else (a subquery, a window, an unknown table).
enum : int { kInner = 1, kOuter = 2, kOther = 4 };

// Binds a mixed correlation's residue and value: `~MIXED.n` is carried
// column n of the one run, an Aggregate node the aggregate over the rows
// that pass, and every other name is the outer statement's.
class TMixedContext final : public TMainExprContext {
 public:
  TMixedContext(TMixedCorrelation& m, TSqlExecutor& outer) : m_(m), outer_(outer) {}
  TExprPtr ResolveField(const std::string& qualifier, const std::string& name, TMainExpr& owner,
                        const void*& dataset) override {
    if (qualifier == kCarried) return std::make_unique<TMixedColumnExpr>(m_, std::stoi(name));
    return outer_.ResolveField(qualifier, name, owner, dataset);
  }
  const TUserFunctions* UserFunctions() const override { return outer_.UserFunctions(); }
  const std::vector<TSqlParam>* Params() const override { return outer_.Params(); }
  const TSqlNode* QualifyField(const TSqlNode& field, bool, std::string& qualifier, std::string& name) override {
    if (field.qualifier == kCarried) {
      qualifier = kCarried;
      name = field.text;
      return nullptr;
    }
    return outer_.QualifyField(field, false, qualifier, name);
  }
  TExprPtr BindValue(const TSqlNode& node, TMainExpr&) override {
    if (node.kind != TSqlNodeKind::Aggregate || node.index < 0 ||
        static_cast<size_t>(node.index) >= m_.aggregates.size()) {
      return nullptr;
    }
    return std::make_unique<TMixedAggregateExpr>(m_, node.index);
  }
  static constexpr const char* kCarried = "~MIXED";

 private:
  TMixedCorrelation& m_;
  TSqlExecutor& outer_;
};

// The expression type of a result field's values.
TExprType ResultType(const TzvField* f) {
  switch (f->DataType()) {
    case kRfText: return ttString;
    case kRfReal: return ttFloat;
    case kRfInteger: return ttInteger;
    case kRfLogical: return ttBoolean;
  }
  return ttString;
}

// Whether `node` reads a field outside its aggregates.
bool FieldOutsideAggregates(const TSqlNodePtr& node) {
  if (!node || node->kind == TSqlNodeKind::Aggregate) return false;
  if (node->kind == TSqlNodeKind::Field) return true;
  for (const TSqlNodePtr& a : node->args) {
    if (FieldOutsideAggregates(a)) return true;
  }
  return false;
}

TOperator ComparisonOf(TSqlOp op) {
  switch (op) {
    case TSqlOp::Less: return opLT;
    case TSqlOp::LessEqual: return opLTE;
    case TSqlOp::Greater: return opGT;
    case TSqlOp::GreaterEqual: return opGTE;
    default: return opEq;
  }
}

TOperator MirrorOf(TOperator op) {
  switch (op) {
    case opLT: return opGT;
    case opLTE: return opGTE;
    case opGT: return opLT;
    case opGTE: return opLTE;
    default: return op;
  }
}

// A key compares texts with texts and numbers with numbers.
void CheckCorrelatedKeyTypes(const TCorrelation& corr, TResultSet& rows, const std::vector<TSqlNodePtr>& inner_keys,
                             const std::vector<TSqlNodePtr>& outer_keys) {
  for (int k = 0; k < corr.key_count; ++k) {
    const bool inner_text = rows.Fields().Items(corr.key_first + k)->DataType() == kRfText;
    const TExpression* o = corr.outer[static_cast<size_t>(k)]->Expression();
    if (o == nullptr || inner_text != (o->ExprType() == ttString)) {
      throw ENimbraError(kMsgCorrelatedKeyType, {outer_keys[static_cast<size_t>(k)]->ToText(false),
                                                 inner_keys[static_cast<size_t>(k)]->ToText(false)});
    }
  }
}

// The run's rows by key: the first row of each key, whether a key has a null
// value, and (without an aggregate) each pair of key and value.
void HashCorrelatedRows(TCorrelation& corr, TResultSet& rows, bool aggregate) {
  TzvField* value = rows.Fields().Items(0);
  corr.text_value = value->DataType() == kRfText;
  std::string key;
  const int32_t count = rows.RecordCount();
  for (int32_t r = 1; r <= count; ++r) {
    rows.SetRecNo(r);
    key.clear();
    bool whole = true;
    for (int k = 0; k < corr.key_count && whole; ++k) whole = AppendFieldKey(key, rows.Fields().Items(corr.key_first + k));
    if (!whole) continue;  // a null key equals no outer value
    auto [it, added] = corr.keys.try_emplace(key, TCorrelation::TKeyRows{r, false});
    if (value->IsNull()) {
      it->second.has_null = true;
    } else if (!aggregate) {
      std::string pair = key;
      AppendFieldKey(pair, value);
      corr.pairs.insert(std::move(pair));
    }
  }
}

// The parts of a residue that read only the subquery's own row, each a
// column of the one run (1 upward, after column 0).
struct TCarriedParts {
  std::vector<TSqlNodePtr> parts;
  std::unordered_map<const TSqlNode*, int> column;  // node -> mixed column
};

// Collects the residue's carried parts; false when a residue has a form the
// one run does not serve.
bool CarryInnerParts(const std::vector<TSqlNodePtr>& residue, const std::function<int(const TSqlNodePtr&)>& sides,
                     TCarriedParts& carry) {
  bool supported = true;
  std::function<void(const TSqlNodePtr&, const TSqlNode*)> walk = [&](const TSqlNodePtr& n, const TSqlNode* parent) {
    if (!supported || !n) return;
    const int side = sides(n);
    if (side == kInner) {
      const bool compared = parent != nullptr && ((parent->kind == TSqlNodeKind::Binary && IsComparison(parent->op)) ||
                                                  parent->kind == TSqlNodeKind::Between ||
                                                  parent->kind == TSqlNodeKind::In);
      if (n->kind == TSqlNodeKind::Field && !compared) {
        supported = false;
        return;
      }
      carry.column.emplace(n.get(), static_cast<int>(carry.parts.size()) + 1);
      carry.parts.push_back(n);
      return;
    }
    if (side != (kInner | kOuter)) {
      ForEachSqlNode(n, [&](const TSqlNodePtr& x) {
        if (x->kind == TSqlNodeKind::Literal && x->literal == TSqlLiteralKind::String) supported = false;
      });
      return;
    }
    switch (n->kind) {
      case TSqlNodeKind::Binary:
      case TSqlNodeKind::Unary:
      case TSqlNodeKind::Between:
      case TSqlNodeKind::In: break;
      default: supported = false; return;
    }
    for (const TSqlNodePtr& a : n->args) walk(a, n.get());
  };
  for (const TSqlNodePtr& r : residue) walk(r, nullptr);
  return supported;
}

// The run's rows column by column, and the rows grouped by key in the run's
// order (a null key equals no outer value and is left out).
void LoadMixedRows(TMixedCorrelation& m, TResultSet& rows, int key_first, int key_count, int carried_first,
                   int mixed_columns) {
  std::vector<TzvField*> fields;
  m.columns.resize(static_cast<size_t>(mixed_columns));
  for (int i = 0; i < mixed_columns; ++i) {
    fields.push_back(rows.Fields().Items(i == 0 ? 0 : carried_first + i - 1));
    m.columns[static_cast<size_t>(i)].type = ResultType(fields.back());
  }
  const int32_t count = rows.RecordCount();
  for (TMixedColumn& c : m.columns) {
    c.nulls.reserve(static_cast<size_t>(count));
    if (c.type == ttString) {
      c.texts.reserve(static_cast<size_t>(count));
    } else {
      c.numbers.reserve(static_cast<size_t>(count));
    }
  }
  std::vector<int32_t> key_of(static_cast<size_t>(count), -1), sizes;
  std::string key;
  for (int32_t r = 1; r <= count; ++r) {
    rows.SetRecNo(r);
    for (int i = 0; i < mixed_columns; ++i) {
      TMixedColumn& c = m.columns[static_cast<size_t>(i)];
      TzvField* f = fields[static_cast<size_t>(i)];
      const bool null = f->IsNull();
      c.nulls.push_back(null ? 1 : 0);
      if (c.type == ttString) {
        c.texts.emplace_back(null ? std::string_view() : f->StringView());
      } else {
        c.numbers.push_back(null ? 0.0 : (c.type == ttBoolean ? (f->AsBoolean() ? 1.0 : 0.0) : f->AsFloat()));
      }
    }
    key.clear();
    bool whole = true;
    for (int k = 0; k < key_count && whole; ++k) whole = AppendFieldKey(key, rows.Fields().Items(key_first + k));
    if (!whole) continue;  // a null key equals no outer value
    bool added = false;
    const int32_t number = m.keys.FindOrAdd(key, added);
    if (added) sizes.push_back(0);
    key_of[static_cast<size_t>(r - 1)] = number;
    ++sizes[static_cast<size_t>(number)];
  }
  m.ranges.resize(sizes.size());
  int32_t at = 0;
  for (size_t number = 0; number < sizes.size(); ++number) {
    m.ranges[number] = TMixedCorrelation::TRange{at, at + sizes[number], 0};
    at += sizes[number];
  }
  m.order.assign(static_cast<size_t>(at), 0);
  std::vector<int32_t> next(sizes.size());
  for (size_t number = 0; number < sizes.size(); ++number) next[number] = m.ranges[number].begin;
  for (int32_t r = 0; r < count; ++r) {
    const int32_t number = key_of[static_cast<size_t>(r)];
    if (number >= 0) m.order[static_cast<size_t>(next[static_cast<size_t>(number)]++)] = r;
  }
}

}  // namespace

TCorrelation::TCorrelation() = default;
TCorrelation::~TCorrelation() = default;

// ---------------------------------------------------------------------------
// The executor's side

std::unique_ptr<TCorrelation> TSqlExecutor::Decorrelate(TSqlAnalizer& s, bool exists, bool run_only) {
  TCorrelatedForm form;
  switch (TExecPlanner(*this).CorrelatedRoad(s, exists, run_only, form)) {
    case TCorrelatedRoad::kHashed: return BuildHashedCorrelation(s, exists, form);
    case TCorrelatedRoad::kMixed: return BuildMixedCorrelation(s, exists, form);
    case TCorrelatedRoad::kRun: break;
  }
  return nullptr;
}

bool TSqlExecutor::ReadCorrelatedForm(TSqlAnalizer& s, bool exists, TCorrelatedForm& form) {
  if (s.TableList.Count() < 1 || s.GroupByList.Count() > 0 || s.HavingCol >= 0 || !s.SubqueryList.empty() ||
      !s.SetOperands.empty() || !s.Where || s.StatementKind != kStmtSelect) {
    return false;
  }
  for (int i = 0; i < s.TableList.Count(); ++i) {
    if (s.TableList.Items(i).Derived) return false;
  }
  if ((s.DoSelectAll || !s.TableAllFields.empty()) && !exists) return false;
  if (!exists && s.ColumnList.Count() != 1) return false;
  // Which names are the subquery's own: its tables (a join's included),
  // bound by a probe.
  form.probe = std::make_unique<TSqlExecutor>(query_, s, this);
  TSqlExecutor& probe = *form.probe;
  for (int i = 0; i < s.TableList.Count(); ++i) probe.BindTable(s.TableList.Items(i));
  form.sides = [this, &probe](const TSqlNodePtr& node) {
    int found = 0;
    ForEachSqlNode(node, [&](const TSqlNodePtr& n) {
      if (n->kind == TSqlNodeKind::Subquery || n->kind == TSqlNodeKind::Window) found |= kOther;
      if (n->kind != TSqlNodeKind::Field) return;
      if (!n->qualifier.empty()) {
        if (probe.FindTable(n->qualifier) != nullptr) {
          found |= kInner;
        } else if (FindTable(n->qualifier) != nullptr) {
          found |= kOuter;
        } else {
          found |= kOther;
        }
      } else if (probe.TableOfField(rtl::UpperCase(n->text)) == nullptr && TableOfField(rtl::UpperCase(n->text)) != nullptr) {
        found |= kOuter;
      } else {
        found |= kInner;  // the subquery's own field, alias or name
      }
    });
    return found;
  };
  // A join's ON that names the outer statement ties the rows to it inside
  // the join: only a run per outer values can answer that.
  for (int i = 0; i < s.JoinList.Count(); ++i) {
    if ((form.sides(s.JoinList.Items(i).On) & (kOuter | kOther)) != 0) return false;
  }
  bool& aggregate = form.aggregate;
  for (int i = 0; i < s.ColumnList.Count(); ++i) {
    const TColumnItem& col = s.ColumnList.Items(i);
    if (!col.SubqueryList.empty() || (form.sides(col.Expr) & (kOuter | kOther)) != 0) return false;
    for (int j = 0; j < col.AggregateList.Count(); ++j) {
      if ((form.sides(col.AggregateList.Items(j).Argument) & (kOuter | kOther)) != 0) return false;
    }
    aggregate = aggregate || col.AggregateList.Count() > 0;
  }
  // The WHERE: equalities of an inner expression and outer fields are the
  // key; any other condition that reads the outer row is the residue, which
  // the key's rows are tested against per outer row.
  std::vector<TSqlNodePtr>& inner_keys = form.inner_keys;
  std::vector<TSqlNodePtr>& outer_keys = form.outer_keys;
  std::vector<TSqlNodePtr>& residue = form.residue;
  TSqlNodePtr& where = form.where;
  where = s.Where;
  for (const TSqlNodePtr& c : SqlConjuncts(s.Where)) {
    const int both = form.sides(c);
    if ((both & kOther) != 0) return false;
    if ((both & kOuter) == 0) continue;
    bool key = false;
    if (c->kind == TSqlNodeKind::Binary && c->op == TSqlOp::Equal) {
      const int left = form.sides(c->args[0]), right = form.sides(c->args[1]);
      if (left == kOuter && (right & kOuter) == 0) {
        inner_keys.push_back(c->args[1]);
        outer_keys.push_back(c->args[0]);
        key = true;
      } else if (right == kOuter && (left & kOuter) == 0) {
        inner_keys.push_back(c->args[0]);
        outer_keys.push_back(c->args[1]);
        key = true;
      }
    }
    if (!key) residue.push_back(c);
    where = RemoveSqlConjunct(where, c.get());
  }
  return !inner_keys.empty();
}

std::unique_ptr<TCorrelation> TSqlExecutor::BuildHashedCorrelation(TSqlAnalizer& s, bool exists, TCorrelatedForm& form) {
  const std::vector<TSqlNodePtr>& inner_keys = form.inner_keys;
  const std::vector<TSqlNodePtr>& outer_keys = form.outer_keys;
  const TSqlNodePtr& where = form.where;
  const bool aggregate = form.aggregate;
  auto corr = std::make_unique<TCorrelation>();
  for (const TSqlNodePtr& o : outer_keys) corr->outer.push_back(Bind(o));

  // The subquery without its correlation, the inner keys as its last columns.
  s.Where = where;
  s.WhereStr = where ? where->ToText() : std::string();
  if (exists && !aggregate) {
    SelectOneConstant(s);
  }
  corr->key_first = s.ColumnList.Count();
  corr->key_count = static_cast<int>(inner_keys.size());
  for (size_t k = 0; k < inner_keys.size(); ++k) {
    TColumnItem& key = s.ColumnList.Add();
    key.Expr = inner_keys[k];
    key.ColumnExpr = key.Expr->ToText();
    key.AsAlias = "~KEY" + std::to_string(k + 1);  // no name can stand for it
    key.IsAsExplicit = true;
  }
  corr->aggregate = aggregate;
  corr->executor = std::make_unique<TSqlExecutor>(query_, s, this);
  corr->executor->key_first_ = corr->key_first;
  corr->executor->key_count_ = corr->key_count;
  if (inner_keys.size() == 1) OfferOuterKeys(*corr->executor, inner_keys[0], outer_keys[0]);
  corr->executor->DoExecute();
  TResultSet* rows = corr->executor->ResultSet();
  if (rows == nullptr || rows->Fields().Count() < corr->key_first + corr->key_count) {
    throw ENimbraError(kMsgSubqueryColumns, {});
  }
  corr->rows = rows;
  CheckCorrelatedKeyTypes(*corr, *rows, inner_keys, outer_keys);
  HashCorrelatedRows(*corr, *rows, aggregate);
  if (aggregate) AddEmptyAggregateRow(*corr, s);
  return corr;
}

bool TSqlExecutor::MixedFormServed(TSqlAnalizer& s, bool exists, TCorrelatedForm& form) {
  // Forms the one run does not serve run per outer values: a row count, an
  // aggregate beside EXISTS or ORDER BY, a field outside the aggregates.
  if (s.Limit >= 0 || s.Offset > 0) return false;
  if (form.aggregate && (exists || s.OrderByList.Count() > 0 || s.ColumnList.Count() != 1 ||
                    FieldOutsideAggregates(s.ColumnList.Items(0).Expr))) {
    return false;
  }
  // The residue: each part that reads only the subquery's own row (and
  // constants) becomes a column of the one run; around those parts stand
  // only operators, comparisons, BETWEEN and IN lists, and a field of the
  // subquery alone stands only where it is compared (so that a date keeps
  // its meaning), with no text constant beside them (an ISO date text
  // compares with a date field as a date).
  TCarriedParts carry;
  if (!CarryInnerParts(form.residue, form.sides, carry)) return false;
  form.carried = std::move(carry.parts);
  form.carried_column = std::move(carry.column);
  return true;

}

std::unique_ptr<TCorrelation> TSqlExecutor::BuildMixedCorrelation(TSqlAnalizer& s, bool exists, TCorrelatedForm& form) {
  const bool aggregate = form.aggregate;
  const TSqlNodePtr& where = form.where;
  const std::vector<TSqlNodePtr>& inner_keys = form.inner_keys;
  const std::vector<TSqlNodePtr>& outer_keys = form.outer_keys;
  const std::vector<TSqlNodePtr>& residue = form.residue;
  const std::function<int(const TSqlNodePtr&)>& sides = form.sides;
  const std::vector<TSqlNodePtr>& carried = form.carried;
  const std::unordered_map<const TSqlNode*, int>& carried_column = form.carried_column;
  auto corr = std::make_unique<TCorrelation>();
  for (const TSqlNodePtr& o : outer_keys) corr->outer.push_back(Bind(o));
  corr->mixed = std::make_unique<TMixedCorrelation>(*corr);
  TMixedCorrelation& m = *corr->mixed;
  m.aggregate = aggregate;
  m.exists_only = exists && !aggregate;
  s.Where = where;
  s.WhereStr = where ? where->ToText() : std::string();
  TSqlNodePtr value_tree;
  std::vector<TSqlNodePtr> arguments;
  if (aggregate) {
    // The subquery over no rows: its result field is where the value of
    // each outer row is written, as that column holds it.
    {
      TSqlExecutor none(query_, s, this);
      none.skip_scan_ = true;
      none.DoExecute();
      corr->value_result = none.TakeResultSet();
    }
    TResultSet* values = corr->value_result.get();
    if (values == nullptr || values->Fields().Count() < 1) throw ENimbraError(kMsgSubqueryColumns, {});
    values->AppendRow();
    m.value_rows = values;
    m.value_row = values->RecordCount();
    const TColumnItem& col = s.ColumnList.Items(0);
    value_tree = col.Expr;
    for (int j = 0; j < col.AggregateList.Count(); ++j) {
      const TAggregateItem& item = col.AggregateList.Items(j);
      TMixedAggregate a;
      a.kind = item.Aggregate;
      a.distinct = item.IsDistinct;
      a.count_all = item.Aggregate == 5 && !item.Argument;
      if (!a.count_all) {
        a.column = static_cast<int>(1 + carried.size() + arguments.size());
        arguments.push_back(item.Argument);
      }
      m.aggregates.push_back(a);
    }
    // The one run gives every row: no DISTINCT over them.
    s.IsDistinct = false;
    SelectOneConstant(s);
  } else if (exists) {
    SelectOneConstant(s);
  }
  // The one run: column 0, the keys, the carried parts, the aggregates' arguments.
  corr->key_first = s.ColumnList.Count();
  corr->key_count = static_cast<int>(inner_keys.size());
  auto add_column = [&](const TSqlNodePtr& e, const std::string& alias) {
    TColumnItem& col = s.ColumnList.Add();
    col.Expr = e;
    col.ColumnExpr = e->ToText();
    col.AsAlias = alias;  // no name can stand for it
    col.IsAsExplicit = true;
  };
  for (size_t k = 0; k < inner_keys.size(); ++k) add_column(inner_keys[k], "~KEY" + std::to_string(k + 1));
  for (size_t k = 0; k < carried.size(); ++k) add_column(carried[k], "~CARRY" + std::to_string(k + 1));
  for (size_t k = 0; k < arguments.size(); ++k) add_column(arguments[k], "~ARG" + std::to_string(k + 1));
  corr->aggregate = aggregate;
  corr->executor = std::make_unique<TSqlExecutor>(query_, s, this);
  corr->executor->DoExecute();
  TResultSet* rows = corr->executor->ResultSet();
  const int carried_first = corr->key_first + corr->key_count;
  const int mixed_columns = static_cast<int>(1 + carried.size() + arguments.size());
  if (rows == nullptr || rows->Fields().Count() < carried_first + mixed_columns - 1) {
    throw ENimbraError(kMsgSubqueryColumns, {});
  }
  corr->rows = rows;
  CheckCorrelatedKeyTypes(*corr, *rows, inner_keys, outer_keys);
  LoadMixedRows(m, *rows, corr->key_first, corr->key_count, carried_first, mixed_columns);
  for (TMixedAggregate& a : m.aggregates) {
    if (a.column >= 0) a.type = m.columns[static_cast<size_t>(a.column)].type;
  }
  m.values_type = m.columns[0].type;
  m.typed.type = m.values_type;

  // The residue and the value, bound over the carried columns and the outer row.
  m.context = std::make_unique<TMixedContext>(m, *this);
  const void* main_dataset = main_ ? static_cast<const void*>(main_->dataset) : nullptr;
  std::function<TSqlNodePtr(const TSqlNodePtr&)> rewrite = [&](const TSqlNodePtr& n) -> TSqlNodePtr {
    auto it = carried_column.find(n.get());
    if (it != carried_column.end()) {
      TSqlNodePtr f = MakeSqlField(TMixedContext::kCarried, std::to_string(it->second));
      f->parens = n->parens;
      return f;
    }
    if (sides(n) != (kInner | kOuter)) return n;
    auto copy = std::make_shared<TSqlNode>(*n);
    for (TSqlNodePtr& a : copy->args) a = rewrite(a);
    return copy;
  };
  for (const TSqlNodePtr& r : residue) {
    auto e = std::make_unique<TMainExpr>(*m.context, main_dataset);
    e->Bind(rewrite(r));
    if (e->Expression() == nullptr || e->Expression()->ExprType() != ttBoolean) throw ENimbraError(kMsgNotBoolean, {});
    m.residue.push_back(std::move(e));
    ForEachSqlNode(r, [&](const TSqlNodePtr& n) {
      if (n->kind == TSqlNodeKind::Field && sides(n) == kOuter) m.outer_values.push_back(Bind(n));
    });
  }
  if (aggregate) {
    m.value = std::make_unique<TMainExpr>(*m.context, main_dataset);
    m.value->Bind(value_tree);
    if (m.value->Expression() == nullptr) throw ENimbraError(kMsgSubqueryColumns, {});
  }
  PlanMixedSortedRoad(m, aggregate, residue, carried_column, sides);
  m.Prepare();
  return corr;
}
void TSqlExecutor::AddEmptyAggregateRow(TCorrelation& corr, TSqlAnalizer& s) {
  TResultSet* rows = corr.rows;
  TzvField* value = rows->Fields().Items(0);
  // The value of a key without rows: the aggregate over no rows.
  TSqlExecutor none(query_, s, this);
  none.key_first_ = corr.key_first;
  none.key_count_ = corr.key_count;
  none.skip_scan_ = true;
  none.DoExecute();
  TResultSet* empty = none.ResultSet();
  rows->AppendRow();
  corr.empty_row = rows->RecordCount();
  if (empty != nullptr && empty->RecordCount() > 0) {
    empty->SetRecNo(1);
    rows->SetRecNo(corr.empty_row);
    TzvField* from = empty->Fields().Items(0);
    if (!from->IsNull()) {
      switch (value->DataType()) {
        case kRfText: value->SetAsString(from->AsString()); break;
        case kRfReal: value->SetAsFloat(from->AsFloat()); break;
        case kRfInteger: value->SetAsInteger(from->AsInteger()); break;
        case kRfLogical: value->SetAsBoolean(from->AsBoolean()); break;
      }
    }
  }
}

void TSqlExecutor::PlanMixedSortedRoad(TMixedCorrelation& m, bool aggregate, const std::vector<TSqlNodePtr>& residue,
                                       const std::unordered_map<const TSqlNode*, int>& carried_column,
                                       const std::function<int(const TSqlNodePtr&)>& sides) {
  // One comparison of a number of the inner rows with one of the outer row:
  // the sorted road, where it answers (EXISTS, aggregates of numbers).
  bool sortable = m.exists_only;
  if (aggregate) {
    sortable = true;
    for (const TMixedAggregate& a : m.aggregates) {
      if (a.distinct || (!a.count_all && a.type == ttString)) sortable = false;
    }
  }
  const TSqlNodePtr& only = residue[0];
  if (sortable && residue.size() == 1 && only->kind == TSqlNodeKind::Binary && ComparisonOf(only->op) != opEq) {
    for (int inner = 0; inner < 2; ++inner) {
      auto it = carried_column.find(only->args[static_cast<size_t>(inner)].get());
      const TSqlNodePtr& other = only->args[static_cast<size_t>(1 - inner)];
      if (it == carried_column.end() || sides(other) != kOuter) continue;
      const TExprType type = m.columns[static_cast<size_t>(it->second)].type;
      if (type != ttFloat && type != ttInteger) continue;
      std::unique_ptr<TMainExpr> outer = Bind(other);
      const TExprType outer_type = outer->Expression() ? outer->Expression()->ExprType() : ttString;
      if (outer_type != ttFloat && outer_type != ttInteger) continue;
      m.sort_column = it->second;
      m.sort_op = inner == 0 ? ComparisonOf(only->op) : MirrorOf(ComparisonOf(only->op));
      m.sort_outer_holder = std::move(outer);
      m.sort_outer = m.sort_outer_holder->Expression();
      break;
    }
  }
}

TExprPtr TSqlExecutor::BindCorrelated(const TCorrelation& c, const TSqlNode& node) {
  if (c.mixed) {
    TMixedCorrelation* m = c.mixed.get();
    if (node.exists) return std::make_unique<TMixedExistsExpr>(*m);
    return std::make_unique<TSubqueryValueExpr>(m->aggregate ? m->value_rows : c.rows, [m] { return m->ValueRow(); });
  }
  if (node.exists) return std::make_unique<TCorrelatedExistsExpr>(c);
  const TCorrelation* p = &c;
  return std::make_unique<TSubqueryValueExpr>(c.rows, [p] { return p->ValueRow(); });
}

TExprPtr TSqlExecutor::BindCorrelatedCompare(const TCorrelation& c, const TSqlNode& subquery, TOperator op,
                                             TExprPtr tested) {
  if (c.mixed && !c.aggregate) {
    // The values of the rows that pass, compared as a subquery's rows are.
    auto params = std::make_unique<TParameterList>();
    params->Add(std::move(tested));
    auto compare = std::make_unique<TSubqueryCompareExpr>(std::move(params), 0, op, subquery.all, &c.mixed->typed);
    return std::make_unique<TMixedCompareExpr>(*c.mixed, std::move(compare));
  }
  if (!c.aggregate && op == opEq && !subquery.all) {
    return std::make_unique<TCorrelatedInExpr>(c, std::move(tested), false);
  }
  if (!c.aggregate && op == opNEQ && subquery.all) {
    return std::make_unique<TCorrelatedInExpr>(c, std::move(tested), true);
  }
  // One value per key: an aggregate's, or a plain subquery's first row.
  if (subquery.all && !c.aggregate) throw ENimbraError(kMsgCorrelatedAll, {});
  return std::make_unique<TRelationalOp>(op, std::move(tested), BindCorrelated(c, subquery));
}

// ---------------------------------------------------------------------------
// The plan's steps of this family
std::string IndentPlan(const std::string& plan) {
  std::string text;
  for (size_t at = 0; at < plan.size();) {
    size_t end = plan.find('\n', at);
    if (end == std::string::npos) end = plan.size();
    text += "  " + plan.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return text;
}

std::string TSubqueryOp::Describe() const {
  std::string text = IndentPlan(sub_.PlanText()) + "subquery run once";
  return text;
}

std::string TCorrelatedOp::Describe() const {
  if (correlation_ == nullptr) return "subquery run per outer values";
  const std::string plan = correlation_->executor != nullptr ? correlation_->executor->PlanText() : std::string();
  const std::string first = plan.substr(0, plan.find('\n'));
  if (correlation_->mixed != nullptr) {
    return "subquery run once, its rows grouped by key and tested per outer row: " + first;
  }
  return "subquery run once, its rows hashed by key: " + first;
}


}  // namespace sqlengine
