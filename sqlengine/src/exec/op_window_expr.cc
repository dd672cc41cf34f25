// Window functions inside an expression of the select list
// (`ROW_NUMBER() OVER (ORDER BY x) * 10`, `a * 100.0 / SUM(a) OVER ()`, in
// CASE): the windows and the fields the expression reads outside them become
// hidden columns, which the scan fills as any other; once the windows have
// their values the expression is computed for each result row from those
// columns.  Over grouped rows the windows' operands (aggregates among them)
// are hidden columns too, which the grouping fills and the windows read once
// HAVING has kept its groups; and a field beside aggregates reads its group's
// value from a hidden column filled by the group's first row.
#include <algorithm>

#include "exec/exec_window.h"
#include "exec/sql_executor.h"
#include "messages.h"

namespace sqlengine {

namespace {

// The value of a result column in the row that stands now.
class TRowColumnExpr final : public TExpression {
 public:
  TRowColumnExpr(std::function<TzvField*()> field, TExprType type, const bool* size_probe)
      : field_(std::move(field)), type_(type), size_probe_(size_probe) {
    SetMayBeNull();
  }
  std::string_view ReadString(std::string& scratch) const override {
    if (type_ != ttString) return TExpression::ReadString(scratch);
    TzvField* f = field_();
    if (size_probe_ != nullptr && *size_probe_) {
      // The widest text is not known before the rows: the column widens.
      scratch.assign(static_cast<size_t>(f != nullptr ? std::max(f->DataWidth(), 1) : 1), ' ');
      return scratch;
    }
    if (f == nullptr || f->IsNull()) return {};
    scratch = f->AsString();
    return scratch;
  }
  double AsFloat() const override {
    TzvField* f = Value();
    return f == nullptr ? 0.0 : (type_ == ttBoolean ? (f->AsBoolean() ? 1.0 : 0.0) : f->AsFloat());
  }
  int32_t AsInteger() const override {
    TzvField* f = Value();
    return f == nullptr ? 0 : (type_ == ttBoolean ? (f->AsBoolean() ? 1 : 0) : f->AsInteger());
  }
  bool AsBoolean() const override {
    TzvField* f = Value();
    return f != nullptr && f->AsBoolean();
  }
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override {
    if (size_probe_ != nullptr && *size_probe_) return false;
    return Value() == nullptr;
  }

 private:
  // The field when it has a value in this row.
  TzvField* Value() const {
    if (size_probe_ != nullptr && *size_probe_) return nullptr;
    TzvField* f = field_();
    return f == nullptr || f->IsNull() ? nullptr : f;
  }
  std::function<TzvField*()> field_;
  TExprType type_;
  const bool* size_probe_;
};

const TSqlNode* Uncast(const TSqlNode* node) {
  while (node != nullptr && node->kind == TSqlNodeKind::Cast) node = node->args[0].get();
  return node;
}

// The windows of `node` and the fields it reads outside them (not inside
// subqueries, which bind on their own).  Over grouped rows an aggregate is
// read whole, from the group's row, as a field is.
void CollectWindowInputs(const TSqlNodePtr& node, bool grouped, std::vector<TSqlNodePtr>& windows,
                         std::vector<TSqlNodePtr>& fields) {
  if (!node) return;
  switch (node->kind) {
    case TSqlNodeKind::Window: windows.push_back(node); return;
    case TSqlNodeKind::Subquery: return;
    case TSqlNodeKind::Field: fields.push_back(node); return;
    case TSqlNodeKind::Aggregate:
      if (grouped) {
        fields.push_back(node);
        return;
      }
      break;
    default: break;
  }
  for (const TSqlNodePtr& child : node->args) CollectWindowInputs(child, grouped, windows, fields);
}

// The fields `node` reads outside aggregates, windows and subqueries.
void CollectGroupFields(const TSqlNodePtr& node, std::vector<TSqlNodePtr>& fields) {
  if (!node) return;
  switch (node->kind) {
    case TSqlNodeKind::Aggregate:
    case TSqlNodeKind::Window:
    case TSqlNodeKind::Subquery: return;
    case TSqlNodeKind::Field:
      // HAVING's reference to an aggregate column reads that column's value.
      if (node->qualifier != "~GROUPCOLUMN") fields.push_back(node);
      return;
    default: break;
  }
  for (const TSqlNodePtr& child : node->args) CollectGroupFields(child, fields);
}

// The expressions a window reads: the argument of its aggregate, its
// PARTITION BY and ORDER BY expressions.
std::vector<TSqlNodePtr> WindowOperands(const TSqlNode& window) {
  std::vector<TSqlNodePtr> operands;
  const TSqlNode& f = *window.args[0];
  if (f.kind == TSqlNodeKind::Aggregate && !f.count_all && !f.args.empty()) operands.push_back(f.args[0]);
  operands.insert(operands.end(), window.args.begin() + 1, window.args.end());
  return operands;
}

}  // namespace

bool TSqlExecutor::WindowsOverGroups() const {
  if (analizer_.GroupByList.Count() > 0) return true;
  for (int c = 0; c < analizer_.ColumnList.Count(); ++c) {
    if (analizer_.ColumnList.Items(c).AggregateList.Count() > 0) return true;
  }
  return false;
}

std::vector<int> TSqlExecutor::SplitWindowExpressions() {
  std::vector<int> waiting;
  window_inputs_.clear();
  input_owner_.clear();
  group_row_readers_.clear();
  windows_over_groups_ = false;
  const uint8_t kind = analizer_.StatementKind;
  if (kind != kStmtSelect && kind != kStmtMerge) return waiting;
  const bool grouped = WindowsOverGroups();
  const int count = analizer_.ColumnList.Count();
  // The column `input` is read from: a hidden column of the statement, made
  // once (a statement that runs again, a correlated subquery, finds its
  // hidden columns from before).  Its aggregates are those of column `owner`.
  auto hide = [&](const TSqlNodePtr& input, int owner) {
    int hidden = -1;
    for (int h = count; h < analizer_.ColumnList.Count() && hidden < 0; ++h) {
      if (analizer_.ColumnList.Items(h).Expr.get() == input.get()) hidden = h;
    }
    for (int h = 0; h < count && hidden < 0; ++h) {
      const TColumnItem& other = analizer_.ColumnList.Items(h);
      if (other.IsHavingCol && other.Expr.get() == input.get()) hidden = h;
    }
    if (hidden < 0) {
      TColumnItem& h = analizer_.ColumnList.Add();
      h.Expr = input;
      h.ColumnExpr = input->ToText();
      h.AsAlias = "~W" + std::to_string(analizer_.ColumnList.Count());  // no name can stand for it
      h.IsAsExplicit = true;
      h.IsHavingCol = true;
      hidden = analizer_.ColumnList.Count() - 1;
    }
    window_inputs_[input.get()] = hidden;
    bool aggregate = false;
    ForEachSqlNode(input, [&aggregate](const TSqlNodePtr& n) { aggregate = aggregate || n->kind == TSqlNodeKind::Aggregate; });
    if (grouped && aggregate && input->kind != TSqlNodeKind::Window) input_owner_[hidden] = owner;
  };
  // Over grouped rows the GROUP BY and HAVING columns take no window (their
  // binding refuses it where it stands).
  std::vector<bool> grouping(static_cast<size_t>(count), false);
  if (analizer_.HavingCol >= 0 && analizer_.HavingCol < count) grouping[static_cast<size_t>(analizer_.HavingCol)] = true;
  for (int i = 0; i < analizer_.GroupByList.Count(); ++i) {
    const int c = analizer_.GroupByList.Items(i).ColIndex;
    if (c >= 0 && c < count) grouping[static_cast<size_t>(c)] = true;
  }
  for (int c = 0; c < count; ++c) {
    if (grouping[static_cast<size_t>(c)]) {
      ForEachSqlNode(analizer_.ColumnList.Items(c).Expr, [](const TSqlNodePtr& n) {
        if (n->kind == TSqlNodeKind::Window) throw ENimbraError(kMsgWindowPlace, {n->ToText(false)});
      });
      continue;
    }
    TColumnItem& item = analizer_.ColumnList.Items(c);
    const TSqlNode* plain = Uncast(item.Expr.get());
    if (plain == nullptr) continue;
    std::vector<TSqlNodePtr> windows, fields;
    CollectWindowInputs(item.Expr, grouped, windows, fields);
    if (windows.empty()) continue;
    if (grouped) {
      // Over grouped rows a window reads its operands from the groups' rows:
      // each is a hidden column that the grouping fills.
      windows_over_groups_ = true;
      for (const TSqlNodePtr& w : windows) {
        bool subquery = false;
        ForEachSqlNode(w, [&subquery](const TSqlNodePtr& n) { subquery = subquery || n->kind == TSqlNodeKind::Subquery; });
        if (subquery) throw ENimbraError(kMsgWindowGrouped, {w->args[0]->ToText(false)});
        for (const TSqlNodePtr& operand : WindowOperands(*w)) hide(operand, c);
      }
    }
    if (plain->kind == TSqlNodeKind::Window) continue;
    waiting.push_back(c);
    windows.insert(windows.end(), fields.begin(), fields.end());
    for (const TSqlNodePtr& input : windows) hide(input, c);
  }
  // Over groups a field read beside aggregates (`GRP || COUNT(*)`, in HAVING
  // and ORDER BY too) is the group's value: once the aggregates are final no
  // row stands, so it is a hidden column that the group's first row fills.
  // (A crosstab places its columns itself.)
  for (int c = 0; c < count && grouped && analizer_.PivotStr.empty(); ++c) {
    const TColumnItem& item = analizer_.ColumnList.Items(c);
    const TSqlNode* plain = Uncast(item.Expr.get());
    if (item.AggregateList.Count() == 0 || plain == nullptr || plain->kind == TSqlNodeKind::Window) continue;
    if (std::find(waiting.begin(), waiting.end(), c) != waiting.end()) continue;
    std::vector<TSqlNodePtr> fields;
    CollectGroupFields(item.Expr, fields);
    if (fields.empty()) continue;
    group_row_readers_.push_back(c);
    for (const TSqlNodePtr& field : fields) hide(field, c);
  }
  return waiting;
}

TExprPtr TSqlExecutor::BindHiddenColumn(int column, TMainExpr& owner) {
  if (column < 0 || static_cast<size_t>(column) >= columns_.size() || !columns_[static_cast<size_t>(column)].expr) {
    return nullptr;
  }
  const TExpression* e = columns_[static_cast<size_t>(column)].expr->Expression();
  if (e == nullptr) return nullptr;
  return std::make_unique<TRowColumnExpr>(
      [this, column]() -> TzvField* {
        TExecColumn& col = columns_[static_cast<size_t>(column)];
        if (col.field == nullptr || result_set_ == nullptr || current_result_row_ < 1) return nullptr;
        if (result_set_->RecNo() != current_result_row_) result_set_->SetRecNo(current_result_row_);
        return col.field;
      },
      e->ExprType(), owner.SizeProbeFlag());
}

void TSqlExecutor::ComputeWindowExpressions() {
  if (windows_.empty() || result_set_ == nullptr) return;
  const int32_t n = result_set_->RecordCount();
  std::string scratch;
  for (TExecColumn& col : columns_) {
    if (!col.after_windows || col.field == nullptr) continue;
    for (int32_t r = 1; r <= n; ++r) {
      current_result_row_ = r;
      result_set_->SetRecNo(r);
      TExpression* e = col.expr->Expression();
      if (e == nullptr || (e->MayBeNull() && e->IsNull())) continue;
      result_set_->SetRecNo(r);
      switch (e->ExprType()) {
        case ttString: {
          std::string value(e->ReadString(scratch));
          result_set_->SetRecNo(r);
          col.field->SetAsString(value);
          break;
        }
        case ttFloat: {
          const double v = e->AsFloat();
          result_set_->SetRecNo(r);
          col.field->SetAsFloat(v);
          break;
        }
        case ttInteger: {
          const int32_t v = e->AsInteger();
          result_set_->SetRecNo(r);
          col.field->SetAsInteger(v);
          break;
        }
        case ttBoolean: {
          const bool v = e->AsBoolean();
          result_set_->SetRecNo(r);
          col.field->SetAsBoolean(v);
          break;
        }
      }
    }
  }
}

}  // namespace sqlengine
