// The executor's side of window functions: compiled with the columns, their
// keys kept while the rows are scanned, their values computed once every row
// is there.
#include "exec/op_window.h"

#include <algorithm>
#include <cmath>

#include "exec/exec_parallel.h"
#include "exec/exec_window.h"
#include "exec/key_map.h"
#include "exec/nimbra.h"
#include "exec/sql_executor.h"
#include "expr_convert.h"
#include "messages.h"
#include "rtl/strings.h"
#include "sql_parser.h"

namespace sqlengine {

// ---------------------------------------------------------------------------
// Compiling

namespace {

// Only a call with no arguments and no star counts, named ROW_NUMBER, RANK or DENSE_RANK in any
// letter case; `function` is set only when the name matches, and any other call gives false.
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

// Only SELECT and MERGE may hold a window. In `node`, args[0] is the function, args[1..index] are
// the PARTITION BY expressions and the rest are the ORDER BY expressions, and node.text holds one
// letter per order key, 'D' for descending. The compiled window goes into windows_, and the column
// keeps its index there.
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
    // COUNT(*) and an aggregate written without arguments count rows rather than non-null values,
    // so they bind no argument.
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
        // The argument is read once in size-probe mode so that its text length becomes the
        // window's width, which BindWindow hands to the value expression. A read that throws
        // leaves the width at 0. The probe flag is then turned off again.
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
      // When the argument is a single bare field with no functions, MIN and MAX give the column
      // that field as its source, so the result shows with the field's own type. The reference is
      // split at its first dot into table and field, and a blob field is not used.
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
    // COUNT is an integer; MIN and MAX of text stay text; every other aggregate, and MIN and MAX
    // of numbers, give a float.
    switch (w->aggregate) {
      case kAggCount: w->result_type = ttInteger; break;
      case kAggMin:
      case kAggMax: w->result_type = w->argument_type == ttString ? ttString : ttFloat; break;
      default: w->result_type = ttFloat; break;
    }
  } else if (!IsRankingFunction(f, w->function)) {
    throw ENimbraError(kMsgWindowFunction, {f.ToText(false)});
  }
  // A negative index is read as no partition keys. For example, OVER (PARTITION BY a ORDER BY b
  // DESC) gives args [f, a, b] with index 1: a becomes a partition key, and b, at k = 0, is
  // descending because text[0] is 'D'.
  const size_t partition = static_cast<size_t>(std::max(node.index, 0));
  for (size_t i = 1; i < node.args.size(); ++i) {
    std::unique_ptr<TMainExpr> e = BindWindowOperand(node.args[i]);
    TWindowKeys keys;
    // The keys are stored as text only when the operand's expression is a string, and this choice
    // decides how they later compare and sort.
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

// When windows run over groups, an operand listed in window_inputs_ is bound to the hidden ~COLUMN
// with its recorded number instead of its own expression. binding_after_windows_ is held true
// during that bind, and the TRestore destructor puts the old value back, even when Bind throws.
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

  // A window value may only stand in the column whose own window was compiled from this very node;
  // anywhere else it is refused as a misplaced window.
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
  // Each call adds one entry to every key store and to the values. Later code reads these by
  // result row counted from 0, so the calls must come one per row, in row order.
  for (size_t i = 0; i < w.partition.size(); ++i) w.partition_keys[i].Add(w.partition[i]->Expression());
  for (size_t i = 0; i < w.order.size(); ++i) w.order_keys[i].Add(w.order[i]->Expression());
  if (w.argument) w.values.Add(w.argument->Expression());
}

void TSqlExecutor::RecordGroupedWindowRows() {
  // This runs only over groups: the rows are the grouped result rows already collected. Each row
  // is made current, both through current_result_row_ and the result set's position, before the
  // window operands are read.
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
  // `rows` counts every row added and `count` only the non-null values. sum and sumsq feed AVG and
  // STDEV, and smin/smax hold the text bounds.
  double sum = 0, sumsq = 0, min = 0, max = 0;
  int64_t count = 0, rows = 0;
  std::string smin, smax;
  void Add(const TExecWindow& w, size_t row) {
    ++rows;
    // COUNT(*) needs only the row count; a null value adds nothing beyond it.
    if (w.count_all || w.values.IsNull(row)) return;
    ++count;
    if (w.values.IsText()) {
      const std::string& v = w.values.Text(row);
      // The first value sets both bounds, since count is 1 and no earlier bound exists.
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

// The rows grouped by partition: `rows` holds the result rows (from 0)
// partition after partition, each partition's rows in row order, partition p
// from starts[p] to starts[p + 1].  Partitions are numbered through a hash
// of their keys, each thread of the team numbering a range of rows on its
// own first; the numbers only group the rows, their order means nothing.
void GroupByPartition(const TExecWindow& w, size_t n, rtl::ThreadTeam& team, std::vector<int32_t>& rows,
                      std::vector<size_t>& starts) {
  std::vector<int32_t> part(n, 0);
  // Without partition keys every row stays in partition 0, which gives one partition, or none when
  // there are no rows.
  size_t parts = n > 0 ? 1 : 0;
  if (!w.partition_keys.empty() && n > 0) {
    auto key_of = [&w](size_t r, std::string& key) {
      key.clear();
      for (const TWindowKeys& k : w.partition_keys) k.AppendKey(key, r);
    };
    const size_t chunk = static_cast<size_t>(TParallelAggregate::ChunkRecords());
    // Ranges are split only when there are at least four chunks of rows, and there are never more
    // ranges than threads or whole chunks. Range g covers rows n*g/ranges up to n*(g+1)/ranges.
    const size_t ranges = n >= 4 * chunk ? std::min<size_t>(team.size(), n / chunk) : 1;
    std::vector<TKeyMap> range_ids(ranges);
    team.ForEachIndex(ranges, [&](size_t g) {
      TKeyMap& ids = range_ids[g];
      std::string key;
      for (size_t r = n * g / ranges; r < n * (g + 1) / ranges; ++r) {
        key_of(r, key);
        bool added = false;
        part[r] = ids.FindOrAdd(key, added);
      }
    });
    // Each range's numbers turned into the statement's.
    TKeyMap ids;
    // Range by range, each local number is mapped to the number its key gets in one shared map, so
    // equal keys from different ranges meet in one partition.
    std::vector<std::vector<int32_t>> to_global(ranges);
    for (size_t g = 0; g < ranges; ++g) {
      for (int32_t k = 0; k < range_ids[g].Size(); ++k) {
        bool added = false;
        to_global[g].push_back(ids.FindOrAdd(range_ids[g].Key(k), added));
      }
    }
    team.ForEachIndex(ranges, [&](size_t g) {
      for (size_t r = n * g / ranges; r < n * (g + 1) / ranges; ++r) {
        part[r] = to_global[g][static_cast<size_t>(part[r])];
      }
    });
    parts = static_cast<size_t>(ids.Size());
  }
  // This is a counting sort by partition, and it keeps row order within each partition. For
  // example, part = [1, 0, 1] gives counts [0, 1, 2], then starts [0, 1, 3], and rows [1, 0, 2].
  rows.assign(n, 0);
  starts.assign(parts + 1, 0);
  for (size_t r = 0; r < n; ++r) ++starts[static_cast<size_t>(part[r]) + 1];
  for (size_t p = 1; p <= parts; ++p) starts[p] += starts[p - 1];
  // `next` is each partition's write position. Its last entry is dropped, except that with no rows
  // it keeps the single 0.
  std::vector<size_t> next(starts.begin(), starts.end() - (parts > 0 ? 1 : 0));
  for (size_t r = 0; r < n; ++r) rows[next[static_cast<size_t>(part[r])]++] = static_cast<int32_t>(r);
}

// Whether row `a` comes before row `b` in the window's order.
bool BeforeInWindow(const TExecWindow& w, int32_t a, int32_t b) {
  for (size_t i = 0; i < w.order_keys.size(); ++i) {
    const int c = w.order_keys[i].Compare(static_cast<size_t>(a), static_cast<size_t>(b));
    // The first order key that differs decides, reversed when that key is descending. Rows equal
    // on every key give false, so stable sorts keep them in row order.
    if (c != 0) return w.descending[i] ? c > 0 : c < 0;
  }
  return false;
}

// The `count` rows of one partition (in row order) put in the window's
// order, rows the keys do not order in their row order: the rows by the
// first order key's 64-bit key (sorted on the team's threads when `team` is
// given), then runs of equal keys that a text longer than the key or a
// further order key can tell apart by the whole comparison.
void SortPartition(const TExecWindow& w, int32_t* rows, size_t count, rtl::ThreadTeam* team) {
  // Fewer than 64 rows are sorted directly on the full comparison; larger partitions first sort on
  // a 64-bit key of the first order key.
  if (count < 2) return;
  auto before = [&w](int32_t a, int32_t b) { return BeforeInWindow(w, a, b); };
  if (count < 64) {
    std::stable_sort(rows, rows + count, before);
    return;
  }
  const TWindowKeys& first = w.order_keys[0];
  const bool desc = w.descending[0];
  std::vector<TSortPair> pairs;
  std::vector<int32_t> nulls;
  StableSortByKey(
      std::vector<int32_t>(rows, rows + count),
      [&first, desc](int32_t r, uint64_t& key) {
        if (!first.SortKey(static_cast<size_t>(r), key)) return false;
        // Inverting the key turns an ascending sort of keys into a descending order.
        if (desc) key = ~key;
        return true;
      },
      pairs, nulls, team);
  // A text key, or a second order key, can still separate rows whose 64-bit keys are equal. Runs
  // of equal keys are therefore re-sorted stably with the full comparison, and so are the rows
  // without a key.
  const bool further = w.order_keys.size() > 1 || first.IsText();
  if (further) {
    for (size_t i = 0; i < pairs.size();) {
      size_t j = i + 1;
      while (j < pairs.size() && pairs[j].key == pairs[i].key) ++j;
      if (j - i > 1) {
        std::stable_sort(pairs.begin() + static_cast<std::ptrdiff_t>(i), pairs.begin() + static_cast<std::ptrdiff_t>(j),
                         [&](const TSortPair& a, const TSortPair& b) { return before(a.row, b.row); });
      }
      i = j;
    }
    std::stable_sort(nulls.begin(), nulls.end(), before);
  }
  int32_t* out = rows;
  // Rows that have no key go first in an ascending order and last in a descending one.
  if (!desc) out = std::copy(nulls.begin(), nulls.end(), out);
  for (const TSortPair& p : pairs) *out++ = p.row;
  if (desc) std::copy(nulls.begin(), nulls.end(), out);
}

// Every partition in the window's order: a partition that holds most of
// the rows is sorted on the team's threads, the others each on one thread,
// several at a time.
void SortPartitions(const TExecWindow& w, std::vector<int32_t>& rows, const std::vector<size_t>& starts,
                    rtl::ThreadTeam& team) {
  // Without ORDER BY each partition keeps its row order.
  if (w.order.empty()) return;
  const size_t parts = starts.size() - 1;
  const size_t n = rows.size();
  std::vector<size_t> small;
  for (size_t p = 0; p < parts; ++p) {
    const size_t count = starts[p + 1] - starts[p];
    // A partition with more than half the rows, of which there can be at most one, is sorted using
    // the whole team. The rest are sorted one per thread, in parallel.
    if (count > n / 2) {
      SortPartition(w, rows.data() + starts[p], count, &team);
    } else {
      small.push_back(p);
    }
  }
  team.ForEachIndex(small.size(), [&](size_t i) {
    const size_t p = small[i];
    SortPartition(w, rows.data() + starts[p], starts[p + 1] - starts[p], nullptr);
  });
}

// The window's values, by result row.
struct TWindowValues {
  std::vector<double> numbers;
  std::vector<uint8_t> nulls;
  std::vector<std::string> texts;
};

// The values of one partition's rows (`rows`, in window order).
void PartitionValues(const TExecWindow& w, const int32_t* rows, size_t count, TWindowValues& out) {
  // Peers are rows equal on every order key. Without ORDER BY the whole partition is one peer
  // group, so an aggregate covers the whole partition and RANK is 1 for every row.
  auto peers = [&w](int32_t a, int32_t b) {
    for (const TWindowKeys& k : w.order_keys) {
      if (k.Compare(static_cast<size_t>(a), static_cast<size_t>(b)) != 0) return false;
    }
    return true;
  };
  TRunning running;
  int64_t dense = 0;
  size_t g = 0;
  while (g < count) {
    // ROW_NUMBER numbers peers one by one: their groups do not count.
    size_t g_end = g + 1;
    while (w.function != TExecWindow::kRowNumber && g_end < count && peers(rows[g], rows[g_end])) ++g_end;
    // The frame grows by whole peer groups: a group's rows all enter the running aggregate before
    // any of them gets a value, so peers share one value.
    ++dense;
    if (w.function == TExecWindow::kAggregate) {
      for (size_t k = g; k < g_end; ++k) running.Add(w, static_cast<size_t>(rows[k]));
    }
    for (size_t k = g; k < g_end; ++k) {
      const size_t r = static_cast<size_t>(rows[k]);
      double& number = out.numbers[r];
      switch (w.function) {
        // For order values 10, 10, 20: ROW_NUMBER gives 1, 2, 3, RANK gives 1, 1, 3 (the group's
        // first position), and DENSE_RANK gives 1, 1, 2 (the group count).
        case TExecWindow::kRowNumber: number = static_cast<double>(k + 1); break;
        case TExecWindow::kRank: number = static_cast<double>(g + 1); break;
        case TExecWindow::kDenseRank: number = static_cast<double>(dense); break;
        case TExecWindow::kAggregate:
          if (w.aggregate == kAggCount) {
            // COUNT(*) counts rows and COUNT(x) counts non-null values, so both give 0 rather than
            // null.
            number = static_cast<double>(w.count_all ? running.rows : running.count);
          } else if (running.count == 0) {
            out.nulls[r] = 1;
          } else if (w.result_type == ttString) {
            out.texts[r] = w.aggregate == kAggMin ? running.smin : running.smax;
          } else {
            const double c = static_cast<double>(running.count);
            switch (w.aggregate) {
              case kAggSum: number = running.sum; break;
              case kAggAvg: number = running.sum / c; break;
              case kAggStdev: {
                // This is the sample deviation, sqrt((sumsq - sum²/c)/(c - 1)). A negative d left
                // by rounding is clamped to 0, and fewer than two values give 0. For example, the
                // values 2 and 4 give d = 20 - 18 = 2, and the result is sqrt(2) ≈ 1.414.
                double d = running.count < 2 ? 0.0 : running.sumsq - running.sum * running.sum / c;
                number = running.count < 2 ? 0.0 : std::sqrt(std::max(d, 0.0) / (c - 1));
                break;
              }
              case kAggMin: number = running.min; break;
              case kAggMax: number = running.max; break;
              default: break;
            }
          }
          break;
      }
    }
    g = g_end;
  }
}

}  // namespace

void TSqlExecutor::ComputeWindows() {
  // Each window column is handled in turn: rows are grouped, sorted, valued and then written. A
  // column without a result field is skipped.
  if (windows_.empty() || result_set_ == nullptr) return;
  const size_t n = static_cast<size_t>(result_set_->RecordCount());
  rtl::ThreadTeam& team = query_.Team();
  for (TExecColumn& col : columns_) {
    if (col.window < 0 || col.field == nullptr) continue;
    TExecWindow& w = *windows_[static_cast<size_t>(col.window)];
    std::vector<int32_t> rows;
    std::vector<size_t> starts;
    GroupByPartition(w, n, team, rows, starts);
    SortPartitions(w, rows, starts, team);
    TWindowValues values;
    values.numbers.assign(n, 0.0);
    values.nulls.assign(n, 0);
    if (w.result_type == ttString) values.texts.resize(n);
    // Partitions are valued in parallel. Each row belongs to exactly one partition, so the threads
    // write different entries of `values`.
    team.ForEachIndex(starts.size() - 1, [&](size_t p) {
      PartitionValues(w, rows.data() + starts[p], starts[p + 1] - starts[p], values);
    });
    WriteWindowColumn(*col.field, w, values.numbers, values.nulls, values.texts);
  }
}

void TSqlExecutor::WriteWindowColumn(TzvField& field, const TExecWindow& w, const std::vector<double>& numbers,
                                     const std::vector<uint8_t>& nulls, const std::vector<std::string>& texts) {
  // Written in row order.
  std::string text;
  for (size_t r = 0; r < numbers.size(); ++r) {
    // Row r is record r + 1. A null value writes nothing, so the field keeps whatever it held.
    if (nulls[r] != 0) continue;
    result_set_->SetRecNo(static_cast<int32_t>(r + 1));
    switch (field.DataType()) {
      case kRfText:
        if (w.result_type == ttString) {
          field.SetAsString(texts[r]);
        } else {
          text.clear();
          if (w.result_type == ttInteger) {
            AppendIntegerText(text, static_cast<int32_t>(numbers[r]));
          } else {
            AppendFloatText(text, numbers[r]);
          }
          // A CHAR cast longer than its length is cut to CastLen, and a negative length cuts the
          // text to nothing.
          if (field.CastType() == kCastChar && static_cast<int32_t>(text.size()) > field.CastLen()) {
            text.resize(static_cast<size_t>(std::max<int16_t>(field.CastLen(), 0)));
          }
          field.SetAsString(text);
        }
        break;
      case kRfReal: field.SetAsFloat(numbers[r]); break;
      // An integer field takes the rounded value, and a logical field is true for any nonzero
      // value.
      case kRfInteger: field.SetAsInteger(RoundToInt32(numbers[r])); break;
      case kRfLogical: field.SetAsBoolean(numbers[r] != 0); break;
    }
  }
}

// ---------------------------------------------------------------------------
// The plan's steps of this family
std::string TWindowOp::Describe() const {
  // With no windows this step shows nothing in the plan.
  if (exec_.windows_.empty()) return std::string();
  return "window " + std::to_string(exec_.windows_.size()) + " functions over " + (over_groups_ ? "groups" : "rows");
}

void TWindowOp::Step() {
  // Over groups the keys must first be read from the grouped rows. The window values must be
  // written before the expressions that use them are computed.
  if (over_groups_) exec_.RecordGroupedWindowRows();
  exec_.ComputeWindows();
  exec_.ComputeWindowExpressions();
}


}  // namespace sqlengine
