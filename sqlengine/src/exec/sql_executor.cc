#include "exec/sql_executor.h"

#include <algorithm>
#include <exception>

#include "exec/exec_planner.h"
#include "exec/exec_window.h"
#include "exec/nimbra.h"
#include "exec/run_statement.h"
#include "messages.h"
#include "rtl/strings.h"

namespace sqlengine {

TSqlExecutor::TSqlExecutor(TCustomNimbra& query, TSqlAnalizer& analizer, TSqlExecutor* parent)
    : query_(query), analizer_(analizer), parent_(parent) {}

TSqlExecutor::~TSqlExecutor() = default;

void TSqlExecutor::RunStatement() {
  if (parent_ == nullptr) query_.plan_text_.clear();
  if (query_.OnBeforeQuery) query_.OnBeforeQuery(analizer_);
  struct TSaved {
    db::TDataSet* dataset;
    db::TBookmark bookmark;
    bool bof;
    bool eof;
  };
  std::vector<TSaved> saved;
  if (query_.AutoDisableControls()) {
    TxDataSets& sets = query_.DataSets();
    for (int i = 0; i < sets.Count(); ++i) {
      db::TDataSet* ds = sets.Items(i).DataSet();
      if (ds == nullptr || !ds->Active()) continue;
      saved.push_back({ds, ds->Bookmark(), ds->Bof(), ds->Eof()});
      ds->DisableControls();
    }
  }
  auto restore = [&] {
    for (TSaved& s : saved) {
      try {
        // The beginning and the end are places of their own: a dataset that
        // stood on its first record at BOF, or on its last at EOF, goes back
        // there with the flag; any other to its record.
        if (!s.dataset->Active() || (s.bof && s.eof)) {
        } else if (s.bof) {
          s.dataset->First();
        } else if (s.eof) {
          s.dataset->Last();
        } else if (!s.bookmark.empty() && s.dataset->BookmarkValid(s.bookmark)) {
          s.dataset->GotoBookmark(s.bookmark);
        }
      } catch (...) {
        // A record that went with the statement (DELETE) has no place to go back to.
      }
      s.dataset->EnableControls();
    }
    saved.clear();
  };
  try {
    // The plan ends with LIMIT, the INTO table and MaxRecords.
    statement_root_ = true;
    DoExecute();
    if (parent_ == nullptr) query_.plan_text_ = plan_text_;
  } catch (...) {
    restore();
    throw;
  }
  restore();
  if (query_.OnAfterQuery) query_.OnAfterQuery(analizer_);
}

void TSqlExecutor::CompileChanges() {
  const uint8_t kind = analizer_.StatementKind;
  if (kind == kStmtUpdate) {
    for (int i = 0; i < analizer_.UpdateList.Count(); ++i) {
      const TUpdateItem& item = analizer_.UpdateList.Items(i);
      std::string name = rtl::Trim(item.ColName);
      TBoundTable* t = TableOfField(name);
      if (t == nullptr) throw ENimbraError(kMsgFieldNameNotFound, {item.ColName});
      update_targets_.push_back(t->dataset->FieldByName(name));
      if (analizer_.UpdateSubquery < 0) update_values_.push_back(Bind(item.Value));
    }
  }
  if (kind == kStmtInsert) {
    for (int i = 0; i < analizer_.InsertList.Count(); ++i) {
      const TInsertItem& item = analizer_.InsertList.Items(i);
      std::vector<std::unique_ptr<TMainExpr>> values;
      TBoundTable* keep = main_;
      main_ = insert_targets_[static_cast<size_t>(i)];
      for (const TSqlNodePtr& value : item.Values) values.push_back(Bind(value));
      main_ = keep;
      insert_values_.push_back(std::move(values));
    }
  }
}

void TSqlExecutor::ExecuteNested(TSqlExecutor& sub) {
  try {
    sub.DoExecute();
  } catch (const ENimbraError&) {
    if (unresolved_field_.empty()) unresolved_field_ = sub.unresolved_field_;
    outer_reference_ = outer_reference_ || sub.outer_reference_;
    throw;
  }
}

void TSqlExecutor::DoExecute() {
  struct TEndProgress {
    TCustomNimbra& query;
    bool reports;
    ~TEndProgress() {
      if (reports && query.OnProgress) {
        try {
          query.OnProgress(query, psEnd, 0, 0, 0);
        } catch (...) {
          // A guard's destructor cannot report; a progress display that fails must not change the result.
        }
      }
    }
  } end_progress{query_, outer_run_ == nullptr};

  // WITH SELECTs first: the statement's tables and subqueries may name them.
  MaterializeWith();
  const bool compound = !analizer_.SetOperands.empty();
  if (compound) CheckCompound();
  if (!RunSubqueriesAndResolveTables()) return;
  const uint8_t kind = analizer_.StatementKind;
  TExecPlanner planner(*this);
  std::unique_ptr<TExecOperator> plan;
  if (kind == kStmtInsert) {
    CompileChanges();
    plan = planner.PlanInsert();
  } else {
    PrepareScan(compound);
    plan = planner.PlanQuery(compound);
  }
  if (query_.explain_ && parent_ == nullptr && kind == kStmtSelect) {
    // EXPLAIN: the plan is chosen as for the scan, and nothing is read.
    NarrowMainTable();
    MakePlanText();
    ReleaseMainNarrowing();
    // The SELECTs after the first of a set operation are explained alike.
    if (compound && result_set_ != nullptr) RunSetOperands(result_set_->Fields().Count());
    plan_text_ = RenderPlan(*plan);
    return;
  }
  const bool keep = keep_plan_ && PlanRerunnable(*plan);
  pause_scans_ = keep && outer_run_ != nullptr;
  // The scans a correlated run left paused end with this plan, also when it fails.
  struct TRunScansGuard {
    TSqlExecutor& self;
    ~TRunScansGuard() {
      try {
        self.EndRunScans();
      } catch (...) {
        // A guard's destructor cannot report; the statement's own result stands.
      }
    }
  } run_scans{*this};
  RunPlan(*plan);
  if (keep) kept_plan_ = std::move(plan);
}

bool TSqlExecutor::WantsPlanText() const { return query_.keeps_plan_text_ || query_.explain_; }

void TSqlExecutor::RunPlan(TExecOperator& root, bool keep_text) {
  struct TCloseGuard {
    TExecOperator& root;
    ~TCloseGuard() { root.Close(); }
  } close{root};
  root.Open();
  TRowBatch batch;
  while (root.Next(batch)) {
  }
  if (keep_text && WantsPlanText()) plan_text_ = RenderPlan(root);
}

bool TSqlExecutor::RunSubqueriesAndResolveTables() {
  // Subqueries next: each runs once.  One that refers to this statement's
  // tables (correlated), or names a field it does not have (which may be
  // one of them), waits until those tables are bound below.  One that names
  // them by a qualifier waits without running alone first: that run would
  // only fail on the name, and the failure alone costs more than a small
  // statement.
  subqueries_.clear();
  subqueries_.resize(analizer_.SubqueryList.size());
  correlated_.clear();
  correlated_.resize(analizer_.SubqueryList.size());
  runs_.clear();
  runs_.resize(analizer_.SubqueryList.size());
  std::vector<TDeferredSubquery> deferred;
  for (size_t i = 0; i < analizer_.SubqueryList.size(); ++i) {
    TDeferredSubquery d{i, nullptr, {}};
    if (SettlesCorrelated(i) && NamesOuterTable(*analizer_.SubqueryList[i], true)) {
      deferred.push_back(d);
    } else if (!RunSubqueryAlone(d)) {
      deferred.push_back(std::move(d));
    }
  }
  if (deferred.empty()) return ResolveTables();
  bool resolved = false;
  try {
    resolved = ResolveTables();
  } catch (const ENimbraError&) {
    // The subqueries not run yet fail first, as they would have run first.
    for (TDeferredSubquery& d : deferred) {
      if (d.failure == nullptr) RunSubqueryUnbound(d);
    }
    throw;
  }
  for (TDeferredSubquery& d : deferred) SettleDeferredSubquery(d, resolved);
  return resolved;
}

bool TSqlExecutor::SettlesCorrelated(size_t index) const {
  const uint8_t kind = analizer_.StatementKind;
  const bool runs = kind == kStmtSelect || kind == kStmtUpdate || kind == kStmtDelete;
  return runs && static_cast<int>(index) != analizer_.UpdateSubquery;
}

bool TSqlExecutor::RunSubqueryAlone(TDeferredSubquery& d) {
  auto sub = std::make_unique<TSqlExecutor>(query_, *analizer_.SubqueryList[d.index], this);
  try {
    sub->DoExecute();
  } catch (const ENimbraError&) {
    if (sub->UnresolvedField().empty() && !sub->outer_reference_) throw;
    d.failure = std::current_exception();
    d.field = sub->UnresolvedField();
    return false;
  }
  subqueries_[d.index] = std::move(sub);
  return true;
}

bool TSqlExecutor::RunSubqueryUnbound(TDeferredSubquery& d) {
  // The tables step aside while it runs: it sees the statement around it as
  // it stood before they were bound, and fails with the same words.
  struct TTablesAside {
    std::vector<std::unique_ptr<TBoundTable>>& tables;
    std::vector<std::unique_ptr<TBoundTable>> kept;
    explicit TTablesAside(std::vector<std::unique_ptr<TBoundTable>>& t) : tables(t) { kept.swap(tables); }
    ~TTablesAside() { kept.swap(tables); }
  } aside{tables_};
  return RunSubqueryAlone(d);
}

void TSqlExecutor::SettleDeferredSubquery(TDeferredSubquery& d, bool resolved) {
  const bool roads = resolved && SettlesCorrelated(d.index);
  if (d.failure == nullptr) {
    // Not run yet (it names a table of this statement by a qualifier).  The
    // WITH SELECTs it reads are bound as its run alone would bind them;
    // when no correlated road takes it, that run decides.
    if (roads) {
      TSqlExecutor(query_, *analizer_.SubqueryList[d.index], this).BindWithReferences();
      if (TakeCorrelatedRoad(d.index)) return;
    }
    if (RunSubqueryUnbound(d)) return;
  } else if (roads && TakeCorrelatedRoad(d.index)) {
    return;
  }
  // Not a form that runs: say that the name is the outer statement's.
  for (const auto& t : tables_) {
    if (!d.field.empty() && t->source != nullptr && t->source->FindField(d.field) != nullptr) {
      throw ENimbraError(kMsgCorrelatedSubquery, {d.field, t->alias});
    }
  }
  if (!d.field.empty()) unresolved_field_ = d.field;
  std::rethrow_exception(d.failure);
}

bool TSqlExecutor::TakeCorrelatedRoad(size_t index) {
  const int i = static_cast<int>(index);
  bool exists = false;
  ForEachSqlNode(analizer_.Where, [&](const TSqlNodePtr& n) {
    if (n->kind == TSqlNodeKind::Subquery && n->exists && n->index == i) exists = true;
  });
  // The key lookup where the subquery's form allows it, else a run per
  // outer values.
  bool all = NeedsCorrelatedRun(analizer_.Where, i);
  for (int u = 0; u < analizer_.UpdateList.Count(); ++u) {
    all = all || NeedsCorrelatedRun(analizer_.UpdateList.Items(u).Value, i);
  }
  correlated_[index] = Decorrelate(*analizer_.SubqueryList[index], exists, all);
  if (!correlated_[index]) runs_[index] = MakeCorrelatedRun(*analizer_.SubqueryList[index], exists, false);
  return correlated_[index] || runs_[index];
}

void TSqlExecutor::PrepareScan(bool compound) {
  const uint8_t kind = analizer_.StatementKind;
  // A FROM subquery became a table; the rest are values for the clauses.
  CollectSubqueryValues();
  CompileColumns();
  CompileChanges();
  CreateResultSet();
  if (kind == kStmtSelect || kind == kStmtMerge) CreateResultFields();
  CompileWhere();
  PrepareJoins();
  for (const TJoinLevel& level : joins_) {
    if (level.action != 3 && level.action != 4) continue;
    // RIGHT and FULL OUTER JOIN: which rows of the inner table found a
    // partner is decided by ON over every row before it, so the WHERE is
    // checked on the joined rows only and the first table is not narrowed.
    where_main_only_ = false;
    full_join_ = true;
  }
  PushDownWhere();
  if (analizer_.HavingCol >= 0 && static_cast<size_t>(analizer_.HavingCol) < columns_.size()) {
    TExpression* e = columns_[static_cast<size_t>(analizer_.HavingCol)].expr->Expression();
    if (e == nullptr || e->ExprType() != ttBoolean) throw ENimbraError(kMsgNotBoolean, {});
  }
  group_columns_.clear();
  for (int i = 0; i < analizer_.GroupByList.Count(); ++i) group_columns_.push_back(analizer_.GroupByList.Items(i).ColIndex);
  // A correlated subquery's aggregates are per key.
  if (key_first_ >= 0 && IsAggregateQuery()) {
    for (int k = 0; k < key_count_; ++k) group_columns_.push_back(key_first_ + k);
  }
  if (pivot_column_ >= 0) group_columns_.push_back(pivot_column_);
  result_set_->SetKeepsRecordNumbers(kind == kStmtSelect || kind == kStmtMerge);
  // Rows read as a set may go as they come unless grouping or a row count
  // (TOP, LIMIT) decides on the rows first.
  if (compound && !analizer_.SetOperands.empty() && analizer_.SetOperands[0].Operation != kSetUnionAll) rows_as_set_ = true;
  // Window columns are computed after the scan and hidden columns leave the
  // rows afterwards: a row's values are known only then.
  const bool rows_final_in_scan =
      windows_.empty() && std::none_of(columns_.begin(), columns_.end(), [](const TExecColumn& col) {
        return col.hidden || col.after_windows || col.window >= 0;
      });
  drop_repeated_rows_ = rows_as_set_ && kind == kStmtSelect && pivot_column_ < 0 && !IsAggregateQuery() &&
                        analizer_.Limit < 0 && analizer_.Offset <= 0 && rows_final_in_scan;
}

std::unique_ptr<TResultSet> RunStatement(TCustomNimbra& query, TSqlAnalizer& analizer, TSqlAnalizer* merged) {
  TSqlExecutor executor(query, analizer);
  executor.RunStatement();
  if (merged != nullptr) {
    TSqlExecutor second(query, *merged);
    second.RunStatement();
    executor.MergeResults(second);
  }
  return executor.TakeResultSet();
}

}  // namespace sqlengine
