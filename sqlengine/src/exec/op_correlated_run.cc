// The executor's side of correlated subqueries run per outer values: the run
// itself, whose executor stays bound and reads again for the next outer
// values where its plan allows (else one is made per set of values), and
// binding the subquery's values and comparisons to it.
#include <cstring>

#include "exec/exec_correlated_run.h"
#include "exec/nimbra.h"
#include "exec/op_aggregate.h"
#include "exec/op_scan.h"
#include "exec/op_sort.h"
#include "exec/op_window.h"
#include "exec/result_set.h"
#include "exec/sql_executor.h"
#include "expr_convert.h"
#include "messages.h"
#include "rtl/strings.h"

namespace sqlengine {

// ---------------------------------------------------------------------------
// The run

TCorrelatedRun::TCorrelatedRun(TCustomNimbra& query, TSqlAnalizer& select, TSqlExecutor& outer, bool exists,
                               TBindOuter bind_outer)
    : query_(query), select_(select), outer_(outer), exists_(exists), bind_outer_(std::move(bind_outer)) {}

TCorrelatedRun::~TCorrelatedRun() = default;

// Prepare must run before Current, HasValue or PreparedValues. It runs the subquery once as a
// probe to learn the shape of its result. From the first column it takes the value type and width.
// It then creates the typed value set that comparisons bind to.
void TCorrelatedRun::Prepare() {
  if (exists_ && (select_.DoSelectAll || !select_.TableAllFields.empty())) {
    // EXISTS asks only whether a row comes: one constant column does.
    SelectOneConstant(select_);
  }
  // The probe routes outer names through this run (outer_run_), so each one becomes a slot via
  // SlotFor; skip_scan_ keeps it from reading rows.
  TSqlExecutor probe(query_, select_, &outer_);
  probe.outer_run_ = this;
  probe.skip_scan_ = true;
  try {
    probe.DoExecute();
  } catch (const ENimbraError&) {
    // A name that neither the subquery nor the statements it runs for have.
    name_failure_ = !probe.UnresolvedField().empty() || probe.outer_reference_;
    throw;
  }
  // The columns of SELECT * are there now: later runs must not add them again.
  select_.DoSelectAll = false;
  select_.TableAllFields.clear();
  TResultSet* rs = probe.ResultSet();
  const int columns = rs != nullptr ? rs->Fields().Count() : 0;
  // A value subquery needs exactly one column. For example, SELECT a, b raises
  // kMsgSubqueryColumns, and so does a probe without a result set, which counts as zero columns;
  // EXISTS takes any count.
  if (!exists_ && columns != 1) throw ENimbraError(kMsgSubqueryColumns, {});
  if (columns > 0) {
    TzvField* f = rs->Fields().Items(0);
    has_value_ = true;
    // Data kinds not listed here leave value_type_ as it was.
    switch (f->DataType()) {
      case kRfText: value_type_ = ttString; break;
      case kRfReal: value_type_ = ttFloat; break;
      case kRfInteger: value_type_ = ttInteger; break;
      case kRfLogical: value_type_ = ttBoolean; break;
    }
    // The width is clamped to at least 1, so a reported DataWidth of 0 gives 1.
    value_width_ = std::max(f->DataWidth(), 1);
    prepared_values_ = std::make_unique<TSubqueryValues>();
    prepared_values_->type = value_type_;
  } else {
    // With no columns, only possible for EXISTS, the value set gets no type.
    prepared_values_ = std::make_unique<TSubqueryValues>();
  }
}

// Names are compared upper-cased, so t.a and T.A share one slot and Current loads each outer value
// once. A new name is bound through bind_outer_; nullptr means the outer statement does not know
// it. Each call returns a fresh expression reading the same slot.
TExprPtr TCorrelatedRun::SlotFor(const std::string& qualifier, const std::string& name) {
  const std::string q = rtl::UpperCase(qualifier), n = rtl::UpperCase(name);
  for (const auto& s : slots_) {
    if (s->qualifier == q && s->name == n) return std::make_unique<TOuterSlotExpr>(*s);
  }
  TExprPtr outer = bind_outer_(q, n);
  if (!outer) return nullptr;
  auto slot = std::make_unique<TOuterSlot>();
  slot->qualifier = q;
  slot->name = n;
  slot->type = outer->ExprType();
  slot->outer = std::move(outer);
  slots_.push_back(std::move(slot));
  return std::make_unique<TOuterSlotExpr>(*slots_.back());
}

// The key is built from every slot's current outer value. Outer rows that give the same key reuse
// the cached outcome. For example, ten outer rows holding only two distinct values run the
// subquery twice.
const TCorrelatedRun::TOutcome& TCorrelatedRun::Current() {
  key_.clear();
  for (const auto& s : slots_) s->Load(key_, scratch_);
  auto it = cache_.find(key_);
  if (it != cache_.end()) return it->second;
  TOutcome outcome;
  TResultSet* rs = RunForSlots();
  if (rs != nullptr) {
    outcome.rows = rs->RecordCount();
    if (has_value_ && outcome.rows > 0 && rs->Fields().Count() > 0) {
      // Only the first row's first column is read. A NULL there leaves null, text and number at
      // their TOutcome defaults.
      rs->SetRecNo(1);
      TzvField* f = rs->Fields().Items(0);
      if (!f->IsNull()) {
        outcome.null = false;
        switch (f->DataType()) {
          case kRfText: outcome.text = f->AsString(); break;
          // Logical values are stored as 1.0 or 0.0; integer and real values go through AsFloat.
          case kRfLogical: outcome.number = f->AsBoolean() ? 1.0 : 0.0; break;
          default: outcome.number = f->AsFloat(); break;
        }
      }
    }
    if (want_values_) outcome.values = MakeSubqueryValues(*rs);
  }
  // When the run yields no result set, comparisons still get an empty set, typed like the prepared
  // one.
  if (want_values_ && !outcome.values) {
    outcome.values = std::make_unique<TSubqueryValues>();
    outcome.values->type = prepared_values_->type;
  }
  return cache_.emplace(key_, std::move(outcome)).first->second;
}

void TCorrelatedRun::EndScans() {
  if (executor_) executor_->EndPausedScans();
}

// The executor is kept only if it set kept_plan_ itself after its first run with keep_plan_ on.
// Otherwise every call binds and executes a new executor. Either way the slot values loaded by
// Current are the ones the run reads.
TResultSet* TCorrelatedRun::RunForSlots() {
  try {
    if (executor_ && executor_->kept_plan_) {
      executor_->Rerun();
    } else {
      executor_ = std::make_unique<TSqlExecutor>(query_, select_, &outer_);
      executor_->outer_run_ = this;
      executor_->keep_plan_ = true;
      executor_->DoExecute();
    }
  } catch (...) {
    // A run that failed half way leaves nothing for the next outer values:
    // they bind and compile afresh.
    executor_.reset();
    throw;
  }
  return executor_->ResultSet();
}

// ---------------------------------------------------------------------------
// Rerunning a run's plan

namespace {

// The steps whose state lies in the executor's rows and groups only (the
// window step does nothing without windows).
bool StepsRerunnable(const TExecOperator& op) {
  // Every operator in the tree must be one of these kinds. A single other kind at any depth makes
  // the whole plan non-rerunnable.
  const bool known = dynamic_cast<const TScanOp*>(&op) != nullptr || dynamic_cast<const TFilterOp*>(&op) != nullptr ||
                     dynamic_cast<const TAggregateOp*>(&op) != nullptr ||
                     dynamic_cast<const TSortOp*>(&op) != nullptr || dynamic_cast<const TProjectOp*>(&op) != nullptr ||
                     dynamic_cast<const TDistinctOp*>(&op) != nullptr || dynamic_cast<const TWindowOp*>(&op) != nullptr;
  if (!known) return false;
  for (const auto& input : op.Inputs()) {
    if (!StepsRerunnable(*input)) return false;
  }
  return true;
}

}  // namespace

bool TSqlExecutor::PlanRerunnable(const TExecOperator& plan) const {
  // Only a plain single-table SELECT qualifies. Set operations, nested subqueries, WITH results,
  // derived tables, joins, windows, pivot, a TOP limit, row sets and a missing result set all rule
  // it out.
  if (analizer_.StatementKind != kStmtSelect || !analizer_.SetOperands.empty() || !analizer_.SubqueryList.empty() ||
      !with_results_.empty() || !derived_bound_.empty() || tables_.size() != 1 || !joins_.empty() ||
      !windows_.empty() || pivot_column_ >= 0 || rows_as_set_ || top_keep_ >= 0 || result_set_ == nullptr) {
    return false;
  }
  for (const TExecColumn& col : columns_) {
    // Hidden columns and window-dependent columns also prevent a rerun.
    if (col.hidden || col.after_windows || col.window >= 0) return false;
  }
  return StepsRerunnable(plan);
}

void TSqlExecutor::EndPausedScans() {
  // This ends the scan on each table source, for instance ones left paused between reruns.
  for (auto& t : tables_) t->source->EndScan();
}

void TSqlExecutor::EndRunScans() {
  // Runs can hang off the statement and off single columns; both kinds are ended.
  for (auto& run : runs_) {
    if (run) run->EndScans();
  }
  for (TExecColumn& col : columns_) {
    for (auto& run : col.runs) {
      if (run) run->EndScans();
    }
  }
}

void TSqlExecutor::Rerun() {
  // Rows, groups, aggregate states, DISTINCT memories, cursors, cancellation and progress are all
  // reset. Without this, rows from the previous outer values would mix into this run's result.
  result_set_->ClearRows();
  result_set_->SetKeepsRecordNumbers(true);
  groups_.Clear();
  states_.clear();
  for (TKeyMap& seen : distinct_seen_) seen.Clear();
  current_group_ = 0;
  current_result_row_ = 0;
  cancelled_ = false;
  progress_max_ = progress_last_ = progress_counter_ = 0;
  RunPlan(*kept_plan_, false);
}

// ---------------------------------------------------------------------------
// The executor's side

namespace {

// An outer value bound in the outer statement, owned with its holder.
class THeldExpr final : public TExpression {
 public:
  // The holder owns the bound TMainExpr, so e_, which points into it, stays valid as long as this
  // expression lives.
  explicit THeldExpr(std::unique_ptr<TMainExpr> held) : held_(std::move(held)), e_(held_->Expression()) {
    if (e_->MayBeNull()) SetMayBeNull();
  }
  std::string_view ReadString(std::string& scratch) const override { return e_->ReadString(scratch); }
  double AsFloat() const override { return e_->AsFloat(); }
  int32_t AsInteger() const override { return e_->AsInteger(); }
  bool AsBoolean() const override { return e_->AsBoolean(); }
  TExprType ExprType() const override { return e_->ExprType(); }
  // A value reports NULL only if the held expression admits NULL at all.
  bool IsNull() const override { return e_->MayBeNull() && e_->IsNull(); }

 private:
  std::unique_ptr<TMainExpr> held_;
  const TExpression* e_;
};

// The value of a GROUP BY column in the group whose result row stands now.
class TGroupColumnExpr final : public TExpression {
 public:
  // The value is always marked nullable, because there may be no current result row to read from.
  TGroupColumnExpr(std::function<TzvField*()> field, TExprType type) : field_(std::move(field)), type_(type) {
    SetMayBeNull();
  }
  std::string_view ReadString(std::string& scratch) const override {
    // Non-text types fall back to the base class's string conversion.
    if (type_ != ttString) return TExpression::ReadString(scratch);
    TzvField* f = field_();
    if (f == nullptr || f->IsNull()) return {};
    scratch = f->AsString();
    return scratch;
  }
  double AsFloat() const override {
    TzvField* f = field_();
    // A missing or NULL field reads as 0; booleans read as 1 or 0.
    return f == nullptr || f->IsNull() ? 0.0 : (type_ == ttBoolean ? (f->AsBoolean() ? 1.0 : 0.0) : f->AsFloat());
  }
  int32_t AsInteger() const override {
    TzvField* f = field_();
    return f == nullptr || f->IsNull() ? 0 : (type_ == ttBoolean ? (f->AsBoolean() ? 1 : 0) : f->AsInteger());
  }
  bool AsBoolean() const override {
    TzvField* f = field_();
    return f != nullptr && !f->IsNull() && f->AsBoolean();
  }
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override {
    TzvField* f = field_();
    return f == nullptr || f->IsNull();
  }

 private:
  std::function<TzvField*()> field_;
  TExprType type_;
};

// Whether `tree` compares with subquery `index` by ALL otherwise than as
// NOT IN (<> ALL): the key lookup cannot answer that, a run can.
bool ComparesByAll(const TSqlNodePtr& tree, int index) {
  // Only comparison nodes other than <> count. For example, x > ALL (subquery 2) with index 2
  // gives true, but x <> ALL (subquery 2) gives false.
  bool found = false;
  ForEachSqlNode(tree, [&](const TSqlNodePtr& n) {
    if (n->kind != TSqlNodeKind::Binary || !IsComparison(n->op) || n->op == TSqlOp::NotEqual) return;
    for (const TSqlNodePtr& a : n->args) {
      if (a && a->kind == TSqlNodeKind::Subquery && a->all && a->index == index) found = true;
    }
  });
  return found;
}

}  // namespace

// The function returns nullptr when the name is not this statement's. If the qualifier names a
// table of this statement, Bind's errors are not caught.
std::unique_ptr<TMainExpr> TSqlExecutor::BindOuterName(const std::string& qualifier, const std::string& name) {
  std::unique_ptr<TMainExpr> e;
  // A table of this statement without that field: its own message.
  if (!qualifier.empty() && FindTable(qualifier) != nullptr) {
    e = Bind(MakeSqlField(qualifier, name));
    return e->Expression() != nullptr ? std::move(e) : nullptr;
  }
  try {
    e = Bind(MakeSqlField(qualifier, name));
  } catch (const ENimbraError&) {
    return nullptr;  // not a name of this statement
  } catch (const EExpression&) {
    return nullptr;
  }
  if (e->Expression() == nullptr) return nullptr;
  return e;
}

bool TSqlExecutor::NeedsCorrelatedRun(const TSqlNodePtr& tree, int index) { return ComparesByAll(tree, index); }

// An ungrouped statement hands the run its own bound expressions. A grouped one accepts only names
// matching a bare GROUP BY column and throws kMsgCorrelatedNotGrouped for any other name.
std::unique_ptr<TCorrelatedRun> TSqlExecutor::MakeCorrelatedRun(TSqlAnalizer& s, bool exists, bool grouped) {
  TCorrelatedRun::TBindOuter bind;
  if (!grouped) {
    bind = [this](const std::string& qualifier, const std::string& name) -> TExprPtr {
      std::unique_ptr<TMainExpr> e = BindOuterName(qualifier, name);
      if (!e) return nullptr;
      return std::make_unique<THeldExpr>(std::move(e));
    };
  } else {
    // A group stands for its rows: the subquery may read the GROUP BY
    // columns, which the group's result row holds.
    bind = [this](const std::string& qualifier, const std::string& name) -> TExprPtr {
      std::unique_ptr<TMainExpr> e = BindOuterName(qualifier, name);
      // An expression with more than one field reference is refused here; for example, a+b
      // references two fields.
      if (!e || e->FieldReferences().size() != 1) return nullptr;
      const std::string ref = e->FieldReferences()[0];
      for (int i = 0; i < analizer_.GroupByList.Count(); ++i) {
        const int c = analizer_.GroupByList.Items(i).ColIndex;
        // GROUP BY items whose column index is out of range are skipped. Casts around a column are
        // peeled off before the bare-field test.
        if (c < 0 || c >= analizer_.ColumnList.Count()) continue;
        const TSqlNode* node = analizer_.ColumnList.Items(c).Expr.get();
        while (node != nullptr && node->kind == TSqlNodeKind::Cast) node = node->args[0].get();
        if (node == nullptr || !IsBareField(*node)) continue;
        std::string shown;
        try {
          shown = QualifiedFieldName(*node, true);
        } catch (const ENimbraError&) {
          continue;
        }
        // Names are matched case-insensitively against the column's fully qualified form.
        if (!rtl::SameText(shown, ref)) continue;
        return std::make_unique<TGroupColumnExpr>(
            [this, c]() -> TzvField* {
              TExecColumn& col = columns_[static_cast<size_t>(c)];
              // There is no value before the first result row. Otherwise the result set is moved
              // to the current group's row, so the field reads that group's value.
              if (col.field == nullptr || current_result_row_ < 1) return nullptr;
              if (result_set_->RecNo() != current_result_row_) result_set_->SetRecNo(current_result_row_);
              return col.field;
            },
            e->Expression()->ExprType());
      }
      throw ENimbraError(kMsgCorrelatedNotGrouped, {qualifier.empty() ? name : qualifier + "." + name});
    };
  }
  auto run = std::make_unique<TCorrelatedRun>(query_, s, *this, exists, std::move(bind));
  try {
    run->Prepare();
  } catch (const ENimbraError&) {
    if (run->NameFailure()) return nullptr;  // the caller refuses the name as before
    throw;
  }
  return run;
}

// EXISTS only needs a row count. A value read needs the one column found by Prepare, otherwise
// kMsgSubqueryColumns is raised.
TExprPtr TSqlExecutor::BindCorrelatedRun(TCorrelatedRun& run, const TSqlNode& node, TMainExpr& owner) {
  if (node.exists) return std::make_unique<TRunExistsExpr>(run);
  if (!run.HasValue()) throw ENimbraError(kMsgSubqueryColumns, {});
  return std::make_unique<TRunValueExpr>(run, owner.SizeProbeFlag());
}

TExprPtr TSqlExecutor::BindCorrelatedRunCompare(TCorrelatedRun& run, const TSqlNode& subquery, TOperator op,
                                                TExprPtr tested) {
  // WantValues makes every later outcome carry a value set. The tested expression becomes the
  // compare's only parameter, at index 0, and is checked against the run's prepared values with
  // ALL or ANY as the node says.
  run.WantValues();
  auto params = std::make_unique<TParameterList>();
  params->Add(std::move(tested));
  auto compare = std::make_unique<TSubqueryCompareExpr>(std::move(params), 0, op, subquery.all, run.PreparedValues());
  return std::make_unique<TRunCompareExpr>(run, std::move(compare));
}

}  // namespace sqlengine
