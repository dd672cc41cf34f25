// The executor's side of window functions: compiled with the columns, their
// keys kept while the rows are scanned, their values computed once every row
// is there.
#include "exec/op_window.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "exec/exec_window.h"
#include "exec/sql_executor.h"
#include "expr_convert.h"
#include "messages.h"
#include "rtl/strings.h"
#include "sql_parser.h"

namespace sqlengine {

// ---------------------------------------------------------------------------
// Compiling

namespace {

bool IsRankingFunction(const TSqlNode& f, TExecWindow::TFunction& function) {
  if (f.kind != TSqlNodeKind::Call || !f.args.empty() || f.star) return false;
  if (rtl::SameText(f.text, "ROW_NUMBER")) {
    function = TExecWindow::kRowNumber;
  } else if (rtl::SameText(f.text, "RANK")) {
    function = TExecWindow::kRank;
  } else if (rtl::SameText(f.text, "DENSE_RANK")) {
    function = TExecWindow::kDenseRank;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void TSqlExecutor::CompileWindow(TExecColumn& col, const TSqlNode& node) {
  const uint8_t kind = analizer_.StatementKind;
  if (kind != kStmtSelect && kind != kStmtMerge) throw ENimbraError(kMsgWindowPlace, {node.ToText(false)});
  auto w = std::make_unique<TExecWindow>();
  w->node = &node;
  const TSqlNode& f = *node.args[0];
  if (f.kind == TSqlNodeKind::Aggregate) {
    if (f.distinct) throw ENimbraError(kMsgWindowDistinct, {node.ToText(false)});
    w->function = TExecWindow::kAggregate;
    w->aggregate = f.aggregate;
    w->count_all = f.count_all || f.args.empty();
    if (!w->count_all) {
      w->argument = BindWindowOperand(f.args[0]);
      TExpression* e = w->argument->Expression();
      if (e == nullptr) throw ENimbraError(kMsgWindowFunction, {node.ToText(false)});
      w->argument_type = e->ExprType();
      if (w->argument_type == ttString) {
        if (w->aggregate != kAggMin && w->aggregate != kAggMax && w->aggregate != kAggCount) {
          throw ENimbraError(kMsgOperatorIncompatible, {f.ToText(false), "String"});
        }
        w->argument->SetSizeProbe(true);
        std::string scratch;
        try {
          w->width = static_cast<int>(e->ReadString(scratch).size());
        } catch (const std::exception&) {
          w->width = 0;
        }
        w->argument->SetSizeProbe(false);
      }
      w->values.SetText(w->argument_type == ttString);
      // MIN and MAX of a plain field show as that field (a date stays a date).
      const auto& refs = w->argument->FieldReferences();
      if ((w->aggregate == kAggMin || w->aggregate == kAggMax) && IsBareField(*f.args[0]) &&
          !w->argument->UsesFunctions() && refs.size() == 1) {
        const size_t dot = refs[0].find('.');
        if (TBoundTable* t = FindTable(refs[0].substr(0, dot))) {
          if (TSourceField* sf = t->source->FindField(refs[0].substr(dot + 1))) {
            if (!sf->Field()->IsBlob()) col.source_field = sf->Field();
          }
        }
      }
    }
    switch (w->aggregate) {
      case kAggCount: w->result_type = ttInteger; break;
      case kAggMin:
      case kAggMax: w->result_type = w->argument_type == ttString ? ttString : ttFloat; break;
      default: w->result_type = ttFloat; break;
    }
  } else if (!IsRankingFunction(f, w->function)) {
    throw ENimbraError(kMsgWindowFunction, {f.ToText(false)});
  }
  const size_t partition = static_cast<size_t>(std::max(node.index, 0));
  for (size_t i = 1; i < node.args.size(); ++i) {
    std::unique_ptr<TMainExpr> e = BindWindowOperand(node.args[i]);
    TWindowKeys keys;
    keys.SetText(e->Expression() != nullptr && e->Expression()->ExprType() == ttString);
    if (i <= partition) {
      w->partition.push_back(std::move(e));
      w->partition_keys.push_back(std::move(keys));
    } else {
      const size_t k = i - 1 - partition;
      w->descending.push_back(k < node.text.size() && node.text[k] == 'D');
      w->order.push_back(std::move(e));
      w->order_keys.push_back(std::move(keys));
    }
  }
  col.window = static_cast<int>(windows_.size());
  windows_.push_back(std::move(w));
}

std::unique_ptr<TMainExpr> TSqlExecutor::BindWindowOperand(const TSqlNodePtr& node) {
  auto it = window_inputs_.find(node.get());
  if (!windows_over_groups_ || it == window_inputs_.end()) return Bind(node);
  const bool keep = binding_after_windows_;
  binding_after_windows_ = true;
  struct TRestore {
    bool& flag;
    bool value;
    ~TRestore() { flag = value; }
  } restore{binding_after_windows_, keep};
  return Bind(MakeSqlField("~COLUMN", std::to_string(it->second)));
}

TExprPtr TSqlExecutor::BindWindow(const TSqlNode& node) {

  if (binding_column_ >= 0 && static_cast<size_t>(binding_column_) < columns_.size()) {
    const TExecColumn& col = columns_[static_cast<size_t>(binding_column_)];
    if (col.window >= 0) {
      const TExecWindow& w = *windows_[static_cast<size_t>(col.window)];
      if (w.node == &node) return std::make_unique<TWindowValueExpr>(w.result_type, w.width);
    }
  }
  throw ENimbraError(kMsgWindowPlace, {node.ToText(false)});
}

// ---------------------------------------------------------------------------
// The scan: each result row's keys

void TSqlExecutor::RecordWindowRow(TExecWindow& w) {
  for (size_t i = 0; i < w.partition.size(); ++i) w.partition_keys[i].Add(w.partition[i]->Expression());
  for (size_t i = 0; i < w.order.size(); ++i) w.order_keys[i].Add(w.order[i]->Expression());
  if (w.argument) w.values.Add(w.argument->Expression());
}

void TSqlExecutor::RecordGroupedWindowRows() {
  if (!windows_over_groups_ || result_set_ == nullptr) return;
  const int32_t n = result_set_->RecordCount();
  for (int32_t r = 1; r <= n; ++r) {
    current_result_row_ = r;
    result_set_->SetRecNo(r);
    for (const TExecColumn& col : columns_) {
      if (col.window >= 0) RecordWindowRow(*windows_[static_cast<size_t>(col.window)]);
    }
  }
}

// ---------------------------------------------------------------------------
// The values

namespace {

// The running aggregate of a frame that grows by peer groups.
struct TRunning {
  double sum = 0, sumsq = 0, min = 0, max = 0;
  int64_t count = 0, rows = 0;
  std::string smin, smax;
  void Add(const TExecWindow& w, size_t row) {
    ++rows;
    if (w.count_all || w.values.IsNull(row)) return;
    ++count;
    if (w.values.IsText()) {
      const std::string& v = w.values.Text(row);
      if (count == 1 || CompareBytes(v, smin) < 0) smin = v;
      if (count == 1 || CompareBytes(v, smax) > 0) smax = v;
      return;
    }
    const double v = w.values.Number(row);
    sum += v;
    sumsq += v * v;
    if (count == 1 || v < min) min = v;
    if (count == 1 || v > max) max = v;
  }
};

}  // namespace

void TSqlExecutor::ComputeWindows() {
  if (windows_.empty() || result_set_ == nullptr) return;
  const size_t n = static_cast<size_t>(result_set_->RecordCount());
  for (TExecColumn& col : columns_) {
    if (col.window < 0 || col.field == nullptr) continue;
    TExecWindow& w = *windows_[static_cast<size_t>(col.window)];
    // Each row's partition, numbered through a hash of the partition keys;
    // the rows then by partition (a counting sort) and, within one, in
    // window order; rows the keys do not order keep the order they were
    // read in.
    std::vector<int32_t> part(n, 0);
    size_t parts = n > 0 ? 1 : 0;
    if (!w.partition_keys.empty()) {
      std::unordered_map<std::string, int32_t> ids;
      std::string key;
      for (size_t r = 0; r < n; ++r) {
        key.clear();
        for (const TWindowKeys& k : w.partition_keys) k.AppendKey(key, r);
        auto it = ids.try_emplace(key, static_cast<int32_t>(ids.size())).first;
        part[r] = it->second;
      }
      parts = ids.size();
    }
    std::vector<int32_t> rows(n);
    std::vector<size_t> starts(parts + 1, 0);
    for (size_t r = 0; r < n; ++r) ++starts[static_cast<size_t>(part[r]) + 1];
    for (size_t p = 1; p <= parts; ++p) starts[p] += starts[p - 1];
    {
      std::vector<size_t> next(starts.begin(), starts.end() - (parts > 0 ? 1 : 0));
      for (size_t r = 0; r < n; ++r) rows[next[static_cast<size_t>(part[r])]++] = static_cast<int32_t>(r);
    }
    if (!w.order.empty()) {
      auto before = [&w](int32_t a, int32_t b) {
        for (size_t i = 0; i < w.order_keys.size(); ++i) {
          const int c = w.order_keys[i].Compare(static_cast<size_t>(a), static_cast<size_t>(b));
          if (c != 0) return w.descending[i] ? c > 0 : c < 0;
        }
        return false;
      };
      for (size_t p = 0; p < parts; ++p) {
        std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(starts[p]),
                         rows.begin() + static_cast<std::ptrdiff_t>(starts[p + 1]), before);
      }
    }
    auto same_partition = [&part](int32_t a, int32_t b) {
      return part[static_cast<size_t>(a)] == part[static_cast<size_t>(b)];
    };
    auto peers = [&w](int32_t a, int32_t b) {
      for (const TWindowKeys& k : w.order_keys) {
        if (k.Compare(static_cast<size_t>(a), static_cast<size_t>(b)) != 0) return false;
      }
      return true;
    };
    // Each row's value, by result row.
    std::vector<double> numbers(n, 0.0);
    std::vector<uint8_t> nulls(n, 0);
    std::vector<std::string> texts;
    if (w.result_type == ttString) texts.resize(n);
    size_t p = 0;
    while (p < n) {
      size_t end = p + 1;
      while (end < n && same_partition(rows[p], rows[end])) ++end;
      TRunning running;
      int64_t dense = 0;
      size_t g = p;
      while (g < end) {
        size_t g_end = g + 1;
        while (g_end < end && peers(rows[g], rows[g_end])) ++g_end;
        ++dense;
        if (w.function == TExecWindow::kAggregate) {
          for (size_t k = g; k < g_end; ++k) running.Add(w, static_cast<size_t>(rows[k]));
        }
        for (size_t k = g; k < g_end; ++k) {
          const size_t r = static_cast<size_t>(rows[k]);
          switch (w.function) {
            case TExecWindow::kRowNumber: numbers[r] = static_cast<double>(k - p + 1); break;
            case TExecWindow::kRank: numbers[r] = static_cast<double>(g - p + 1); break;
            case TExecWindow::kDenseRank: numbers[r] = static_cast<double>(dense); break;
            case TExecWindow::kAggregate:
              if (w.aggregate == kAggCount) {
                numbers[r] = static_cast<double>(w.count_all ? running.rows : running.count);
              } else if (running.count == 0) {
                nulls[r] = 1;
              } else if (w.result_type == ttString) {
                texts[r] = w.aggregate == kAggMin ? running.smin : running.smax;
              } else {
                const double c = static_cast<double>(running.count);
                switch (w.aggregate) {
                  case kAggSum: numbers[r] = running.sum; break;
                  case kAggAvg: numbers[r] = running.sum / c; break;
                  case kAggStdev: {
                    double d = running.count < 2 ? 0.0 : running.sumsq - running.sum * running.sum / c;
                    numbers[r] = running.count < 2 ? 0.0 : std::sqrt(std::max(d, 0.0) / (c - 1));
                    break;
                  }
                  case kAggMin: numbers[r] = running.min; break;
                  case kAggMax: numbers[r] = running.max; break;
                  default: break;
                }
              }
              break;
          }
        }
        g = g_end;
      }
      p = end;
    }
    // Written in row order.
    TzvField* field = col.field;
    std::string text;
    for (size_t r = 0; r < n; ++r) {
      if (nulls[r] != 0) continue;
      result_set_->SetRecNo(static_cast<int32_t>(r + 1));
      switch (field->DataType()) {
        case kRfText:
          if (w.result_type == ttString) {
            field->SetAsString(texts[r]);
          } else {
            text.clear();
            if (w.result_type == ttInteger) {
              AppendIntegerText(text, static_cast<int32_t>(numbers[r]));
            } else {
              AppendFloatText(text, numbers[r]);
            }
            if (field->CastType() == kCastChar && static_cast<int32_t>(text.size()) > field->CastLen()) {
              text.resize(static_cast<size_t>(std::max<int16_t>(field->CastLen(), 0)));
            }
            field->SetAsString(text);
          }
          break;
        case kRfReal: field->SetAsFloat(numbers[r]); break;
        case kRfInteger: field->SetAsInteger(RoundToInt32(numbers[r])); break;
        case kRfLogical: field->SetAsBoolean(numbers[r] != 0); break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The plan's steps of this family
std::string TWindowOp::Describe() const {
  if (exec_.windows_.empty()) return std::string();
  return "window " + std::to_string(exec_.windows_.size()) + " functions over " + (over_groups_ ? "groups" : "rows");
}

void TWindowOp::Step() {
  if (over_groups_) exec_.RecordGroupedWindowRows();
  exec_.ComputeWindows();
  exec_.ComputeWindowExpressions();
}


}  // namespace sqlengine
