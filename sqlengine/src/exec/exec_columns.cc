// Expressions of the statement (columns, aggregates, WHERE with its
// subqueries) and the result fields they fill.
#include <algorithm>

#include "dataset/text_convert.h"
#include "exec/exec_nodes.h"
#include "exec/exec_window.h"
#include "exec/nimbra.h"
#include "exec/sql_executor.h"
#include "messages.h"
#include "rtl/strings.h"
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

// The node under a CAST.
const TSqlNode* Uncast(const TSqlNode* node) {
  while (node != nullptr && node->kind == TSqlNodeKind::Cast) node = node->args[0].get();
  return node;
}

}  // namespace

std::unique_ptr<TMainExpr> TSqlExecutor::Bind(const TSqlNodePtr& node) {
  auto expr = std::make_unique<TMainExpr>(*this, main_ ? static_cast<const void*>(main_->dataset) : nullptr);
  expr->Bind(node);
  return expr;
}

void TSqlExecutor::CollectSubqueryValues() {
  subquery_values_.clear();
  subquery_values_.resize(subqueries_.size());
  for (size_t i = 0; i < subqueries_.size(); ++i) {
    TSqlExecutor* sub = subqueries_[i].get();
    if (sub == nullptr || sub->ResultSet() == nullptr || sub->ResultSet()->Fields().Count() == 0) continue;
    subquery_values_[i] = MakeSubqueryValues(*sub->ResultSet());
  }
}

// ---------------------------------------------------------------------------
// The identifier hook: fields, parameters and the executor's own names.

TExprPtr TSqlExecutor::ResolveField(const std::string& qualifier, const std::string& name, TMainExpr& owner,
                                    const void*& dataset) {
  if (binding_after_windows_ && qualifier == "~COLUMN") return BindHiddenColumn(std::stoi(name), owner);
  if (qualifier == "~GROUPCOLUMN") return BindHiddenColumn(std::stoi(name), owner);
  TBoundTable* t = FindTable(qualifier);
  if (t == nullptr) {
    // One run of a correlated subquery: an outer name reads its slot.
    if (outer_run_ != nullptr) {
      if (TExprPtr slot = outer_run_->SlotFor(qualifier, name)) return slot;
    }
    RefuseOuterReference(qualifier, name);
    throw ENimbraError(kMsgTableNotExists, {qualifier});
  }
  TSourceField* field = t->source->FindField(name);
  if (field == nullptr) throw ENimbraError(kMsgFieldNameNotFound, {qualifier + "." + name});
  dataset = t->dataset;
  return std::make_unique<TFieldExpr>(field, t->source->RowMissingFlag(), owner.SizeProbeFlag(), qualifier, name);
}

const TUserFunctions* TSqlExecutor::UserFunctions() const { return &query_.user_functions_; }

const std::vector<TSqlParam>* TSqlExecutor::Params() const { return &analizer_.Top().Params; }

TExprPtr TSqlExecutor::BindValue(const TSqlNode& node, TMainExpr& owner) {
  if (node.kind == TSqlNodeKind::Aggregate) {
    // Around a window over groups: the hidden column that carries it.
    if (binding_after_windows_) {
      auto it = window_inputs_.find(&node);
      if (it != window_inputs_.end()) return BindHiddenColumn(it->second, owner);
    }
    // Aggregate j of the column being bound: its value in the current group.
    if (binding_column_ < 0 || static_cast<size_t>(binding_column_) >= columns_.size()) return nullptr;
    const TExecColumn& col = columns_[static_cast<size_t>(binding_column_)];
    if (node.index < 0 || static_cast<size_t>(node.index) >= col.aggregates.size()) return nullptr;
    return std::make_unique<TAggregateValueExpr>(*this, col.aggregates[static_cast<size_t>(node.index)],
                                                 owner.SizeProbeFlag());
  }
  if (node.kind == TSqlNodeKind::Window) {
    // Inside an expression: the hidden column that carries it.
    if (binding_after_windows_) {
      auto it = window_inputs_.find(&node);
      if (it != window_inputs_.end()) return BindHiddenColumn(it->second, owner);
    }
    return BindWindow(node);
  }
  if (node.kind != TSqlNodeKind::Subquery) return nullptr;
  if (node.column_subquery) {
    // A column subquery: its row for the current result row.
    if (binding_column_ < 0 || static_cast<size_t>(binding_column_) >= columns_.size()) return nullptr;
    const TExecColumn& col = columns_[static_cast<size_t>(binding_column_)];
    if (node.index < 0 || static_cast<size_t>(node.index) >= col.subqueries.size()) return nullptr;
    if (static_cast<size_t>(node.index) < col.correlated.size() && col.correlated[static_cast<size_t>(node.index)]) {
      return BindCorrelated(*col.correlated[static_cast<size_t>(node.index)], node);
    }
    if (static_cast<size_t>(node.index) < col.runs.size() && col.runs[static_cast<size_t>(node.index)]) {
      return BindCorrelatedRun(*col.runs[static_cast<size_t>(node.index)], node, owner);
    }
    TResultSet* rs = col.subqueries[static_cast<size_t>(node.index)]->ResultSet();
    if (rs == nullptr || rs->Fields().Count() == 0) throw ENimbraError(kMsgSubqueryColumns, {});
    return std::make_unique<TSubqueryValueExpr>(
        rs, [this, rs] { return std::min(std::max(current_result_row_, 1), rs->RecordCount()); });
  }
  // A WHERE subquery used as a value: its first row.
  size_t n = static_cast<size_t>(node.index);
  if (node.index >= 0 && n < correlated_.size() && correlated_[n]) return BindCorrelated(*correlated_[n], node);
  if (node.index >= 0 && n < runs_.size() && runs_[n]) return BindCorrelatedRun(*runs_[n], node, owner);
  if (node.index < 0 || n >= subqueries_.size() || !subqueries_[n] || !subqueries_[n]->ResultSet()) return nullptr;
  TResultSet* rs = subqueries_[n]->ResultSet();
  if (node.exists) return std::make_unique<TBooleanLiteral>(rs->RecordCount() > 0);
  if (rs->Fields().Count() == 0) throw ENimbraError(kMsgSubqueryColumns, {});
  return std::make_unique<TSubqueryValueExpr>(rs, [rs] { return rs->RecordCount() > 0 ? 1 : 0; });
}

TExprPtr TSqlExecutor::BindSubqueryCompare(const TSqlNode& subquery, TOperator op, TExprPtr tested, TMainExpr&) {
  size_t n = static_cast<size_t>(subquery.index);
  if (subquery.column_subquery) {
    // A column subquery compared (x IN (SELECT ...) in a column or HAVING):
    // through its correlation, its run per outer values, or its rows.
    if (binding_column_ < 0 || static_cast<size_t>(binding_column_) >= columns_.size() || subquery.index < 0) {
      return nullptr;
    }
    TExecColumn& col = columns_[static_cast<size_t>(binding_column_)];
    if (n < col.runs.size() && col.runs[n]) return BindCorrelatedRunCompare(*col.runs[n], subquery, op, std::move(tested));
    if (n < col.correlated.size() && col.correlated[n]) {
      return BindCorrelatedCompare(*col.correlated[n], subquery, op, std::move(tested));
    }
    if (n >= col.subqueries.size() || !col.subqueries[n] || !col.subqueries[n]->ResultSet()) return nullptr;
    if (col.subquery_values.size() < col.subqueries.size()) col.subquery_values.resize(col.subqueries.size());
    if (!col.subquery_values[n]) col.subquery_values[n] = MakeSubqueryValues(*col.subqueries[n]->ResultSet());
    auto params = std::make_unique<TParameterList>();
    params->Add(std::move(tested));
    return std::make_unique<TSubqueryCompareExpr>(std::move(params), 0, op, subquery.all, col.subquery_values[n].get());
  }
  if (subquery.index >= 0 && n < correlated_.size() && correlated_[n]) {
    return BindCorrelatedCompare(*correlated_[n], subquery, op, std::move(tested));
  }
  if (subquery.index >= 0 && n < runs_.size() && runs_[n]) {
    return BindCorrelatedRunCompare(*runs_[n], subquery, op, std::move(tested));
  }
  if (subquery.index < 0 || n >= subquery_values_.size() || !subquery_values_[n]) return nullptr;
  auto params = std::make_unique<TParameterList>();
  params->Add(std::move(tested));
  return std::make_unique<TSubqueryCompareExpr>(std::move(params), 0, op, subquery.all, subquery_values_[n].get());
}

// ---------------------------------------------------------------------------
// Columns and result fields

void TSqlExecutor::CompileColumnSubqueries(TColumnItem& item, TExecColumn& col) {
  // Column subqueries run once, before the scan; a correlated one once
  // for all keys.
  for (size_t j = 0; j < item.SubqueryList.size(); ++j) {
    const bool select = analizer_.StatementKind == kStmtSelect;
    if (select && NamesOuterTable(*item.SubqueryList[j]) && CompileCorrelatedColumnSubquery(item, col, j)) continue;
    auto sub = std::make_unique<TSqlExecutor>(query_, *item.SubqueryList[j], this);
    try {
      sub->DoExecute();
    } catch (const ENimbraError&) {
      if (!sub->outer_reference_ || !select) throw;
      if (!CompileCorrelatedColumnSubquery(item, col, j)) throw;
      continue;
    }
    if (!sub->ResultSet() || sub->ResultSet()->Fields().Count() != 1) throw ENimbraError(kMsgSubqueryColumns, {});
    col.subqueries.push_back(std::move(sub));
  }
}

bool TSqlExecutor::CompileCorrelatedColumnSubquery(TColumnItem& item, TExecColumn& col, size_t j) {
  // Such a column is computed after the scan, when no outer row stands.
  if (col.after_windows) {
    std::string window;
    ForEachSqlNode(item.Expr, [&](const TSqlNodePtr& n) {
      if (window.empty() && n->kind == TSqlNodeKind::Window) window = n->ToText(false);
    });
    throw ENimbraError(kMsgWindowCorrelated, {window});
  }
  // A column with aggregates (HAVING among them) is computed per group,
  // after the scan: its correlated subqueries run for the group's
  // GROUP BY values.  Other columns look their key up where they can.
  const bool grouped = item.AggregateList.Count() > 0;
  bool exists = false;
  ForEachSqlNode(item.Expr, [&](const TSqlNodePtr& n) {
    if (n->kind == TSqlNodeKind::Subquery && n->exists && n->index == static_cast<int>(j)) exists = true;
  });
  std::unique_ptr<TCorrelation> c =
      Decorrelate(*item.SubqueryList[j], exists, grouped || NeedsCorrelatedRun(item.Expr, static_cast<int>(j)));
  if (c) {
    col.correlated.resize(j + 1);
    col.correlated[j] = std::move(c);
  } else {
    std::unique_ptr<TCorrelatedRun> run = MakeCorrelatedRun(*item.SubqueryList[j], exists, grouped);
    if (!run) return false;
    col.runs.resize(j + 1);
    col.runs[j] = std::move(run);
  }
  col.subqueries.push_back(nullptr);
  return true;
}

bool TSqlExecutor::NamesOuterTable(const TSqlAnalizer& sub, bool before_binding) const {
  // Before this statement's tables are bound its FROM list names them, as
  // the subquery's binder reads it then: by alias, or by name when the table
  // has no alias.
  auto listed = [](const TSqlExecutor& e, const std::string& q) {
    for (int i = 0; i < e.analizer_.TableList.Count(); ++i) {
      const TTableItem& item = e.analizer_.TableList.Items(i);
      if (rtl::SameText(item.Alias, q) || (item.Alias.empty() && rtl::SameText(item.TableName, q))) return true;
    }
    return false;
  };
  auto outer = [&](const std::string& q) {
    for (const TSqlExecutor* e = this; e != nullptr; e = e->parent_) {
      if (e->FindTable(q) != nullptr || (before_binding && listed(*e, q))) return true;
    }
    return false;
  };
  // As the subquery's binder reads a qualifier: its table of that alias, or
  // of that name when the table has no alias of its own or no statement
  // around it has a table of that name.
  auto inner = [&](const std::string& q) {
    for (int i = 0; i < sub.TableList.Count(); ++i) {
      const TTableItem& t = sub.TableList.Items(i);
      const std::string name = rtl::UpperCase(rtl::Trim(t.TableName));
      const std::string alias = t.Alias.empty() ? name : rtl::UpperCase(rtl::Trim(t.Alias));
      if (alias == q || (name == q && !outer(q))) return true;
    }
    return false;
  };
  bool named = false;
  auto look = [&](const TSqlNodePtr& tree) {
    ForEachSqlNode(tree, [&](const TSqlNodePtr& n) {
      if (named || n->kind != TSqlNodeKind::Field || n->qualifier.empty()) return;
      const std::string q = rtl::UpperCase(rtl::Trim(n->qualifier));
      named = !inner(q) && outer(q);
    });
  };
  look(sub.Where);
  for (int i = 0; i < sub.ColumnList.Count() && !named; ++i) look(sub.ColumnList.Items(i).Expr);
  return named;
}

void TSqlExecutor::CompileColumnAggregates(TColumnItem& item, TExecColumn& col, int c) {
  for (int j = 0; j < item.AggregateList.Count(); ++j) {
    const TAggregateItem& a = item.AggregateList.Items(j);
    auto agg = std::make_unique<TExecAggregate>();
    agg->column = c;
    agg->index = j;
    agg->kind = a.Aggregate;
    agg->distinct = a.IsDistinct;
    agg->count_all = a.Aggregate == 5 && !a.Argument;
    if (!agg->count_all) {
      agg->argument = Bind(a.Argument);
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
      if (IsBareField(*a.Argument) && !agg->argument->UsesFunctions() && refs.size() == 1 &&
          (a.Aggregate == 3 || a.Aggregate == 4)) {
        size_t dot = refs[0].find('.');
        TBoundTable* t = FindTable(refs[0].substr(0, dot));
        if (t != nullptr) {
          if (TSourceField* f = t->source->FindField(refs[0].substr(dot + 1))) {
            if (!f->Field()->IsBlob()) agg->source_field = f->Field();
          }
        }
      }
    }
    col.aggregates.push_back(static_cast<int>(aggregates_.size()));
    aggregates_.push_back(std::move(agg));
  }
}

void TSqlExecutor::CompileColumns() {
  columns_.clear();
  aggregates_.clear();
  windows_.clear();
  const std::vector<int> after_windows = SplitWindowExpressions();
  columns_.resize(static_cast<size_t>(analizer_.ColumnList.Count()));
  for (int c : after_windows) columns_[static_cast<size_t>(c)].after_windows = true;
  std::vector<bool> reads_group_row(columns_.size(), false);
  for (int c : group_row_readers_) reads_group_row[static_cast<size_t>(c)] = true;
  struct TEndColumn {
    int& column;
    ~TEndColumn() { column = -1; }
  } end_column{binding_column_};
  for (int c = 0; c < analizer_.ColumnList.Count(); ++c) {
    TColumnItem& item = analizer_.ColumnList.Items(c);
    TExecColumn& col = columns_[static_cast<size_t>(c)];
    col.item = &item;
    col.hidden = item.IsHavingCol;
    binding_column_ = c;
    CompileColumnSubqueries(item, col);
    CompileColumnAggregates(item, col, c);
    const TSqlNode* plain = Uncast(item.Expr.get());
    const bool window = plain != nullptr && plain->kind == TSqlNodeKind::Window;
    // Over groups, the hidden column of a window's operand (or of an
    // aggregate around a window) reads the aggregates of the column it
    // comes from, in the group whose row stands.
    if (auto owner = input_owner_.find(c); owner != input_owner_.end() && !window && col.aggregates.empty()) {
      col.aggregates = columns_[static_cast<size_t>(owner->second)].aggregates;
    }
    if (col.after_windows || reads_group_row[static_cast<size_t>(c)]) continue;  // bound below, once its hidden columns are
    if (window && windows_over_groups_) continue;  // likewise: its operands are hidden columns
    if (window) CompileWindow(col, *plain);
    col.expr = Bind(item.Expr);
    // A plain field reference shows that field.
    if (item.AggregateList.Count() == 0 && item.SubqueryList.empty()) {
      const auto& refs = col.expr->FieldReferences();
      if (plain != nullptr && IsBareField(*plain) && !col.expr->UsesFunctions() && refs.size() == 1) {
        size_t dot = refs[0].find('.');
        TBoundTable* t = FindTable(refs[0].substr(0, dot));
        if (t != nullptr) {
          if (TSourceField* f = t->source->FindField(refs[0].substr(dot + 1))) {
            col.source_field = f->Field();
            col.blob = f->Field()->IsBlob();
            col.blob_source = t->source.get();
            col.blob_field = f;
          }
        }
      }
    } else if (item.AggregateList.Count() == 1 && plain != nullptr && plain->kind == TSqlNodeKind::Aggregate &&
               plain->parens == 0) {
      col.source_field = aggregates_[static_cast<size_t>(col.aggregates[0])]->source_field;
    }
  }
  // Windows over groups read their operands from hidden columns, bound above.
  for (int c = 0; c < analizer_.ColumnList.Count() && windows_over_groups_; ++c) {
    TColumnItem& item = analizer_.ColumnList.Items(c);
    TExecColumn& col = columns_[static_cast<size_t>(c)];
    const TSqlNode* plain = Uncast(item.Expr.get());
    if (col.after_windows || plain == nullptr || plain->kind != TSqlNodeKind::Window) continue;
    binding_column_ = c;
    CompileWindow(col, *plain);
    col.expr = Bind(item.Expr);
  }
  // Expressions around window functions read the hidden columns of their
  // windows and fields; fields beside aggregates the group's row.
  std::vector<int> deferred = group_row_readers_;
  deferred.insert(deferred.end(), after_windows.begin(), after_windows.end());
  for (int c : deferred) {
    binding_column_ = c;
    binding_after_windows_ = true;
    struct TEndWindows {
      bool& flag;
      ~TEndWindows() { flag = false; }
    } end_windows{binding_after_windows_};
    columns_[static_cast<size_t>(c)].expr = Bind(analizer_.ColumnList.Items(c).Expr);
  }
}

void TSqlExecutor::CreateResultSet() {
  // A correlated subquery's runs keep their few rows in memory: a mapped
  // file per run would cost more than the run.
  if (query_.InMemResultSet() || outer_run_ != nullptr) {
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
    // A column that is a date literal, CURRENT_DATE or CURRENT_TIMESTAMP
    // shows a date (a day serial otherwise shows as a number).
    int16_t cast = item.CastType;
    if (cast == kCastNone && (type == kRfReal || type == kRfInteger) && col.source_field == nullptr && item.Expr) {
      const TSqlNode& node = *item.Expr;
      // The names are today and now only where they became a constant (no
      // field or alias has them).
      const bool constant = dynamic_cast<const TFloatLiteral*>(e) != nullptr;
      if (node.kind == TSqlNodeKind::Literal && node.literal == TSqlLiteralKind::Date) {
        cast = kCastDate;
      } else if (constant && node.kind == TSqlNodeKind::Field && node.qualifier.empty() &&
                 rtl::SameText(node.text, "CURRENT_DATE")) {
        cast = kCastDate;
      } else if (constant && node.kind == TSqlNodeKind::Field && node.qualifier.empty() &&
                 rtl::SameText(node.text, "CURRENT_TIMESTAMP")) {
        cast = kCastDateTime;
      }
    }
    TzvField* field = result_set_->AddField(item.AsAlias, item.ColumnExpr, label, item.CastLen, cast,
                                            outside, col.source_field, width, type);
    if (widen && field->DataType() == kRfText) field->SetAutoWiden(true);
    col.field = field;
  }
}

void TSqlExecutor::CompileWhere() {
  where_.reset();
  where_main_only_ = true;
  if (!analizer_.Where) return;
  where_ = Bind(analizer_.Where);
  if (where_->Expression() == nullptr) {
    where_.reset();
    return;
  }
  if (where_->Expression()->ExprType() != ttBoolean) throw ENimbraError(kMsgNotBoolean, {});
  for (const auto& r : where_->ReferencedDatasets()) {
    if (main_ == nullptr || r.dataset != main_->dataset) where_main_only_ = false;
  }
  // A correlated subquery's key reads outer fields outside the WHERE's own tree.
  for (const auto& c : correlated_) {
    if (!c) continue;
    for (const auto& o : c->outer) {
      for (const auto& r : o->ReferencedDatasets()) {
        if (main_ == nullptr || r.dataset != main_->dataset) where_main_only_ = false;
      }
    }
  }
  // A subquery that runs per outer values may read any of the statement's tables.
  for (const auto& run : runs_) {
    if (run && tables_.size() > 1) where_main_only_ = false;
  }
}

}  // namespace sqlengine
