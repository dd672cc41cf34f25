// The executor's side of correlated subqueries run once: recognising them,
// running them without their correlation and binding the lookups. TCorrelation
// owns the subquery's executor, so it is made and destroyed here, where the
// executor is complete.
#include <cstring>

#include "exec/exec_correlated.h"
#include "exec/exec_nodes.h"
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

TCorrelation::TCorrelation() = default;
TCorrelation::~TCorrelation() = default;

// ---------------------------------------------------------------------------
// The executor's side

std::unique_ptr<TCorrelation> TSqlExecutor::Decorrelate(TSqlAnalizer& s, bool exists) {
  if (s.TableList.Count() < 1 || s.GroupByList.Count() > 0 || s.HavingCol >= 0 || !s.SubqueryList.empty() ||
      !s.SetOperands.empty() || !s.Where || s.StatementKind != kStmtSelect) {
    return nullptr;
  }
  for (int i = 0; i < s.TableList.Count(); ++i) {
    if (s.TableList.Items(i).Derived) return nullptr;
  }
  if ((s.DoSelectAll || !s.TableAllFields.empty()) && !exists) return nullptr;
  if (!exists && s.ColumnList.Count() != 1) return nullptr;
  // Which names are the subquery's own: its tables (a join's included),
  // bound by a probe.
  TSqlExecutor probe(query_, s, this);
  for (int i = 0; i < s.TableList.Count(); ++i) probe.BindTable(s.TableList.Items(i));
  enum : int { kInner = 1, kOuter = 2, kOther = 4 };
  auto sides = [&](const TSqlNodePtr& node) {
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
    if ((sides(s.JoinList.Items(i).On) & (kOuter | kOther)) != 0) return nullptr;
  }
  bool aggregate = false;
  for (int i = 0; i < s.ColumnList.Count(); ++i) {
    const TColumnItem& col = s.ColumnList.Items(i);
    if (!col.SubqueryList.empty() || (sides(col.Expr) & (kOuter | kOther)) != 0) return nullptr;
    for (int j = 0; j < col.AggregateList.Count(); ++j) {
      if ((sides(col.AggregateList.Items(j).Argument) & (kOuter | kOther)) != 0) return nullptr;
    }
    aggregate = aggregate || col.AggregateList.Count() > 0;
  }
  // The WHERE: equalities of an inner expression and outer fields are the
  // key; any other mention of the outer statement is not supported.
  std::vector<TSqlNodePtr> inner_keys, outer_keys;
  TSqlNodePtr where = s.Where;
  for (const TSqlNodePtr& c : SqlConjuncts(s.Where)) {
    const int both = sides(c);
    if ((both & kOther) != 0) return nullptr;
    if ((both & kOuter) == 0) continue;
    if (c->kind != TSqlNodeKind::Binary || c->op != TSqlOp::Equal) return nullptr;
    const int left = sides(c->args[0]), right = sides(c->args[1]);
    if (left == kOuter && (right & kOuter) == 0) {
      inner_keys.push_back(c->args[1]);
      outer_keys.push_back(c->args[0]);
    } else if (right == kOuter && (left & kOuter) == 0) {
      inner_keys.push_back(c->args[0]);
      outer_keys.push_back(c->args[1]);
    } else {
      return nullptr;
    }
    where = RemoveSqlConjunct(where, c.get());
  }
  if (inner_keys.empty()) return nullptr;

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
  corr->executor->DoExecute();
  TResultSet* rows = corr->executor->ResultSet();
  if (rows == nullptr || rows->Fields().Count() < corr->key_first + corr->key_count) {
    throw ENimbraError(kMsgSubqueryColumns, {});
  }
  corr->rows = rows;
  // A key compares texts with texts and numbers with numbers.
  for (int k = 0; k < corr->key_count; ++k) {
    const bool inner_text = rows->Fields().Items(corr->key_first + k)->DataType() == kRfText;
    const TExpression* o = corr->outer[static_cast<size_t>(k)]->Expression();
    if (o == nullptr || inner_text != (o->ExprType() == ttString)) {
      throw ENimbraError(kMsgCorrelatedKeyType, {outer_keys[static_cast<size_t>(k)]->ToText(false),
                                                 inner_keys[static_cast<size_t>(k)]->ToText(false)});
    }
  }
  TzvField* value = rows->Fields().Items(0);
  corr->text_value = value->DataType() == kRfText;
  std::string key;
  const int32_t count = rows->RecordCount();
  for (int32_t r = 1; r <= count; ++r) {
    rows->SetRecNo(r);
    key.clear();
    bool whole = true;
    for (int k = 0; k < corr->key_count && whole; ++k) whole = AppendFieldKey(key, rows->Fields().Items(corr->key_first + k));
    if (!whole) continue;  // a null key equals no outer value
    auto [it, added] = corr->keys.try_emplace(key, TCorrelation::TKeyRows{r, false});
    if (value->IsNull()) {
      it->second.has_null = true;
    } else if (!aggregate) {
      std::string pair = key;
      AppendFieldKey(pair, value);
      corr->pairs.insert(std::move(pair));
    }
  }
  if (aggregate) {
    // The value of a key without rows: the aggregate over no rows.
    TSqlExecutor none(query_, s, this);
    none.key_first_ = corr->key_first;
    none.key_count_ = corr->key_count;
    none.skip_scan_ = true;
    none.DoExecute();
    TResultSet* empty = none.ResultSet();
    rows->AppendRow();
    corr->empty_row = rows->RecordCount();
    if (empty != nullptr && empty->RecordCount() > 0) {
      empty->SetRecNo(1);
      rows->SetRecNo(corr->empty_row);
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
  return corr;
}

TExprPtr TSqlExecutor::BindCorrelated(const TCorrelation& c, const TSqlNode& node) {
  if (node.exists) return std::make_unique<TCorrelatedExistsExpr>(c);
  const TCorrelation* p = &c;
  return std::make_unique<TSubqueryValueExpr>(c.rows, [p] { return p->ValueRow(); });
}

TExprPtr TSqlExecutor::BindCorrelatedCompare(const TCorrelation& c, const TSqlNode& subquery, TOperator op,
                                             TExprPtr tested) {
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

}  // namespace sqlengine
