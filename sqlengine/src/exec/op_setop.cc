// WITH, compound SELECTs (UNION, UNION ALL, INTERSECT, EXCEPT) and SELECT
// without FROM.
//
// A WITH SELECT runs once, before anything else of the statement, into a
// result of its own; every FROM name that refers to it becomes a table of the
// statement over a copy of those rows (a query dataset, as a FROM subquery
// is), so that the name may stand several times, in a join with itself, in a
// subquery or in any SELECT of a compound SELECT.
//
// A compound SELECT runs its first SELECT as any other (without the ORDER BY,
// which belongs to the whole), then each SELECT after it, and joins the rows
// from left to right: columns meet by position, each column takes the type
// that holds the values of every SELECT (integers and reals make a real; a
// text with anything else makes a text as wide as the widest), and keeps the
// name of the first SELECT's column.  UNION and INTERSECT and EXCEPT compare
// whole rows, nulls equal to nulls, and give each row once.
#include "exec/op_setop.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "exec/exec_parallel.h"
#include "exec/nimbra.h"
#include "exec/sql_executor.h"
#include "messages.h"
#include "rtl/strings.h"
#include "sql_text.h"
#include "tableaccess/statement_table.h"
#include "trv_record.h"
#include "exec/op_correlated.h"

namespace sqlengine {

namespace {

const char* SetOperationName(uint8_t operation) {
  switch (operation) {
    case kSetUnionAll: return "UNION ALL";
    case kSetIntersect: return "INTERSECT";
    case kSetExcept: return "EXCEPT";
    default: return "UNION";
  }
}

std::unique_ptr<TResultSet> NewResultSet(TCustomNimbra& query) {
  if (query.InMemResultSet()) return std::make_unique<TMemResultSet>();
  return std::make_unique<TFileResultSet>(static_cast<uint64_t>(std::max(query.MapFileSize(), 4096)));
}

// The column a compound SELECT's result has at one position.
struct TColumnShape {
  TResultFieldType type = kRfText;
  int32_t width = 0;  // text: bytes, terminator included
  bool same_as_first = true;
};

// A field of `target` like `source` (name, title, cast, source field), of
// the type and width `shape` gives.
TzvField* AddLike(TResultSet& target, const TzvField& source, const TColumnShape& shape) {
  const bool keep = shape.same_as_first;
  TzvField* field =
      target.AddField(source.FieldName(), source.ColumnName(), source.UseDisplayLabel(), source.CastLen(),
                      keep ? source.CastType() : int16_t{kCastNone}, source.OutsideMainTable(),
                      keep ? source.SourceField() : nullptr, shape.width, shape.type);
  if (field->DataType() == kRfText && (source.AutoWiden() || !keep)) field->SetAutoWiden(true);
  return field;
}

// True when the rows of `rs` have the layout of `shapes`, so that they can be
// copied byte for byte.
bool SameLayout(const TResultSet& rs, const std::vector<TColumnShape>& shapes) {
  if (rs.Fields().Count() != static_cast<int>(shapes.size())) return false;
  for (size_t k = 0; k < shapes.size(); ++k) {
    const TzvField* f = rs.Fields().Items(static_cast<int>(k));
    if (f->DataType() != shapes[k].type) return false;
    if (f->DataType() == kRfText && f->DataWidth() != shapes[k].width) return false;
  }
  return true;
}

// Appends the rows of `from` to `to`, byte for byte: both have one layout.
// The rows of another result set stay where they are while `to` grows.
void CopyRows(TResultSet& to, const TResultSet& from) {
  const size_t size = static_cast<size_t>(to.RowSize());
  for (int32_t r = 1; r <= from.RecordCount(); ++r) {
    to.AppendRow();
    std::memcpy(to.MutableCurrentRow(), from.RowData(r), size);
  }
}

// Appends the rows of `from` to `to` (fields by position), each value
// converted to its target column's type; rows of the same layout are taken
// over whole.  `from` is spent afterwards.
void AppendRows(TResultSet& to, TResultSet& from) {
  const int n = to.Fields().Count();
  std::vector<bool> same(static_cast<size_t>(n), false);
  bool all_same = from.Fields().Count() == n;
  for (int k = 0; k < n && all_same; ++k) {
    const TzvField* a = to.Fields().Items(k);
    const TzvField* b = from.Fields().Items(k);
    all_same = a->DataType() == b->DataType() && a->DataWidth() == b->DataWidth();
  }
  if (all_same) {
    to.TakeRows(from);
    return;
  }
  const int32_t count = from.RecordCount();
  to.ReserveRows(count);
  for (int32_t r = 1; r <= count; ++r) {
    from.SetRecNo(r);
    to.AppendRow();
    for (int k = 0; k < n; ++k) {
      TzvField* target = to.Fields().Items(k);
      const TzvField* source = from.Fields().Items(k);
      if (source->IsNull()) continue;
      switch (target->DataType()) {
        case kRfText: target->SetAsString(source->AsString()); break;
        case kRfReal:
          target->SetAsFloat(source->DataType() == kRfLogical ? (source->AsBoolean() ? 1.0 : 0.0)
                                                              : source->AsFloat());
          break;
        case kRfInteger: target->SetAsInteger(source->AsInteger()); break;
        case kRfLogical: target->SetAsBoolean(source->AsBoolean()); break;
      }
    }
  }
}

// Rows are looked up in their hashes a batch at a time: the keys of a
// batch are made and the slots they need asked for from memory first, so
// that the look-ups of a batch wait for memory together.  A hash of many
// rows lies far outside the processor's caches, and a look-up that waited
// alone took most of a row's time.
constexpr int32_t kRowBatch = 32;

// The keys of rows `first`..`last` of `rs` in `batch`, each one's slot in
// `map` asked for.
template <typename TMap>
void ReadRowKeys(const TResultSet& rs, int32_t first, int32_t last, TKeyBatch& batch, std::string& scratch,
                 const TMap& map) {
  batch.Clear();
  for (int32_t r = first; r <= last; ++r) {
    ResultRowKey(rs, r, scratch);
    batch.Add(scratch);
    map.Prefetch(batch.Hash(batch.Count() - 1));
  }
}

// The rows `first`..`last` of `rs` whose values an earlier row has, flagged
// by row - first; `seen` holds the values of the rows before `first` and
// gets those of the rows that stay.  Many rows kept in memory are looked up
// on the team's threads: their keys' hashes first, then each shard of `seen`
// by one thread, its rows in row order, so that the rows flagged are the
// ones a look-up row by row flags.
std::vector<uint8_t> RepeatedRows(const TResultSet& rs, int32_t first, int32_t last, TKeyShards& seen,
                                  rtl::ThreadTeam* team) {
  const size_t n = last >= first ? static_cast<size_t>(last - first + 1) : 0;
  std::vector<uint8_t> repeated(n, 0);
  const bool on_threads = team != nullptr && team->size() > 1 &&
                          n >= 4 * static_cast<size_t>(TParallelAggregate::ChunkRecords()) &&
                          dynamic_cast<const TMemResultSet*>(&rs) != nullptr;
  if (!on_threads) {
    TKeyBatch batch;
    std::string key;
    for (int32_t from = first; from <= last; from += kRowBatch) {
      ReadRowKeys(rs, from, std::min(last, from + kRowBatch - 1), batch, key, seen);
      for (size_t i = 0; i < batch.Count(); ++i) {
        if (!seen.Add(batch.Key(i), batch.Hash(i))) repeated[static_cast<size_t>(from - first) + i] = 1;
      }
    }
    return repeated;
  }
  std::vector<uint64_t> hashes(n);
  team->ForEachRange(n, [&](size_t begin, size_t end) {
    std::string key;
    for (size_t i = begin; i < end; ++i) {
      ResultRowKey(rs, first + static_cast<int32_t>(i), key);
      hashes[i] = TKeyMap::HashOf(key);
    }
  });
  // Each shard's rows, in row order.
  std::vector<size_t> starts(TKeyShards::kShards + 1, 0);
  for (uint64_t h : hashes) ++starts[TKeyShards::ShardOf(h) + 1];
  for (size_t s = 1; s <= TKeyShards::kShards; ++s) starts[s] += starts[s - 1];
  std::vector<uint32_t> rows(n);
  std::vector<size_t> next(starts.begin(), starts.end() - 1);
  for (size_t i = 0; i < n; ++i) rows[next[TKeyShards::ShardOf(hashes[i])]++] = static_cast<uint32_t>(i);
  team->ForEachIndex(TKeyShards::kShards, [&](size_t s) {
    TKeyMap& map = seen.Shard(s);
    map.Reserve(static_cast<size_t>(map.Size()) + (starts[s + 1] - starts[s]));
    std::string key;
    for (size_t k = starts[s]; k < starts[s + 1]; ++k) {
      // The slot of a look-up some rows ahead asked for now: the look-ups
      // then seldom wait for memory.
      if (k + kRowBatch < starts[s + 1]) map.Prefetch(hashes[rows[k + kRowBatch]]);
      const size_t i = rows[k];
      ResultRowKey(rs, first + static_cast<int32_t>(i), key);
      bool added = false;
      map.FindOrAdd(key, hashes[i], added);
      if (!added) repeated[i] = 1;
    }
  });
  return repeated;
}

// Removes the rows of `rs` from row `first` on whose values an earlier row
// has; `seen` holds the values of the rows before `first` and gets those of
// the rows that stay.
void KeepFirstOfEqualRows(TResultSet& rs, TKeyShards& seen, rtl::ThreadTeam& team, int32_t first = 1) {
  const int32_t n = rs.RecordCount();
  first = std::max(first, 1);
  const std::vector<uint8_t> repeated = RepeatedRows(rs, first, n, seen, &team);
  if (std::find(repeated.begin(), repeated.end(), 1) == repeated.end()) return;
  std::vector<bool> remove(static_cast<size_t>(n), false);
  for (size_t i = 0; i < repeated.size(); ++i) remove[static_cast<size_t>(first - 1) + i] = repeated[i] != 0;
  rs.DeleteRows(remove);
}

// INTERSECT (`keep_found`) or EXCEPT: the rows of `rs` whose values `other`
// has, or has not, each once (`distinct`: no two rows of `rs` are equal
// already, and none is looked for among the others).  A row is looked up
// among the other rows first; only a row that stays is looked for among
// the rows kept before it.
void FilterByRows(TResultSet& rs, const TResultSet& other, bool keep_found, bool distinct) {
  TKeyMap in_other;
  // Room for the other rows at once, up to a few megabytes of slots: many of
  // a large number of rows may be equal.
  in_other.Reserve(static_cast<size_t>(std::min(other.RecordCount(), int32_t{1} << 16)));
  TKeyBatch batch;
  std::string key;
  for (int32_t from = 1; from <= other.RecordCount(); from += kRowBatch) {
    ReadRowKeys(other, from, std::min(other.RecordCount(), from + kRowBatch - 1), batch, key, in_other);
    for (size_t i = 0; i < batch.Count(); ++i) {
      bool added = false;
      in_other.FindOrAdd(batch.Key(i), batch.Hash(i), added);
    }
  }
  const int32_t n = rs.RecordCount();
  std::vector<bool> remove(static_cast<size_t>(n), false);
  TKeyMap seen;
  std::vector<size_t> staying;
  bool any = false;
  for (int32_t from = 1; from <= n; from += kRowBatch) {
    ReadRowKeys(rs, from, std::min(n, from + kRowBatch - 1), batch, key, in_other);
    staying.clear();
    for (size_t i = 0; i < batch.Count(); ++i) {
      const bool found = in_other.Find(batch.Key(i), batch.Hash(i)) >= 0;
      if (found != keep_found) {
        remove[static_cast<size_t>(from - 1) + i] = any = true;
      } else if (!distinct) {
        staying.push_back(i);
        seen.Prefetch(batch.Hash(i));
      }
    }
    for (size_t i : staying) {
      bool fresh = false;
      seen.FindOrAdd(batch.Key(i), batch.Hash(i), fresh);
      if (!fresh) remove[static_cast<size_t>(from - 1) + i] = any = true;
    }
  }
  if (any) rs.DeleteRows(remove);
}

// A copy of `from`: its fields and rows.
std::unique_ptr<TResultSet> CopyResult(TCustomNimbra& query, const TResultSet& from) {
  std::unique_ptr<TResultSet> copy = NewResultSet(query);
  for (int k = 0; k < from.Fields().Count(); ++k) {
    const TzvField* f = from.Fields().Items(k);
    TColumnShape shape{f->DataType(), f->DataWidth(), true};
    TzvField* field = AddLike(*copy, *f, shape);
    if (f->DataType() == kRfText && f->AutoWiden()) field->SetAutoWiden(true);
  }
  copy->SetKeepsRecordNumbers(false);
  copy->SetSourceDataSet(from.SourceDataSet());
  copy->ReserveRows(from.RecordCount());
  CopyRows(*copy, from);
  return copy;
}

// The whole result's column types and widths: a column that is text in any
// SELECT is text, numbers and truth values mixed are real numbers.
std::vector<TColumnShape> CombinedShapes(const TResultSet& first_rows, const std::vector<std::unique_ptr<TResultSet>>& parts) {
  const int width = first_rows.Fields().Count();
  std::vector<TColumnShape> shapes(static_cast<size_t>(width));
  for (int k = 0; k < width; ++k) {
    TColumnShape& shape = shapes[static_cast<size_t>(k)];
    const TzvField* first = first_rows.Fields().Items(k);
    shape.type = first->DataType();
    shape.width = first->DataWidth();
    for (const auto& part : parts) {
      const TzvField* f = part->Fields().Items(k);
      if (f->DataType() != shape.type) {
        if (shape.type == kRfText || f->DataType() == kRfText) {
          shape.type = kRfText;
        } else {
          shape.type = kRfReal;  // numbers and truth values
        }
      }
    }
    if (shape.type == kRfText) {
      // As wide as the widest text of any SELECT; a number or a truth value
      // turned into text takes at most 24 characters.
      int32_t chars = 0;
      auto add = [&](const TzvField* f) {
        chars = std::max(chars, f->DataType() == kRfText ? std::max(f->DataWidth() - 1, f->Longest()) : 24);
      };
      add(first);
      for (const auto& part : parts) add(part->Fields().Items(k));
      shape.width = chars + 1;
    }
    shape.same_as_first = shape.type == first->DataType() && (shape.type != kRfText || shape.width == first->DataWidth());
  }
  return shapes;
}

}  // namespace

void TSqlExecutor::MaterializeWith() {
  with_results_.clear();
  input_plans_.clear();
  for (TWithItem& item : analizer_.WithList) {
    auto sub = std::make_unique<TSqlExecutor>(query_, *item.Select, nullptr);
    sub->with_owner_ = this;
    sub->DoExecute();
    input_plans_.emplace_back("with " + rtl::Trim(item.Name), sub->PlanText());
    sub->ApplyLimit();
    std::unique_ptr<TResultSet> rows = sub->TakeResultSet();
    if (rows == nullptr) rows = NewResultSet(query_);
    if (!item.Columns.empty()) {
      if (static_cast<int>(item.Columns.size()) != rows->Fields().Count()) {
        throw ENimbraError(kMsgWithColumnCount, {item.Name, static_cast<long long>(item.Columns.size()),
                                                 static_cast<long long>(rows->Fields().Count())});
      }
      for (size_t k = 0; k < item.Columns.size(); ++k) {
        TzvField* f = rows->Fields().Items(static_cast<int>(k));
        f->SetFieldName(item.Columns[k]);
        f->SetColumnName(item.Columns[k]);
      }
    }
    with_results_.push_back({rtl::Trim(item.Name), std::move(rows)});
  }
}

const TResultSet* TSqlExecutor::FindWith(const std::string& name) const {
  for (const TSqlExecutor* e = this; e != nullptr; e = e->with_owner_ != nullptr ? e->with_owner_ : e->parent_) {
    // A later WITH SELECT of the same name hides an earlier one.
    for (auto it = e->with_results_.rbegin(); it != e->with_results_.rend(); ++it) {
      if (rtl::SameText(it->name, name)) return it->rows.get();
    }
  }
  return nullptr;
}

void TSqlExecutor::BindWithReferences() {
  TxDataSets& sets = query_.DataSets();
  for (int i = 0; i < analizer_.TableList.Count(); ++i) {
    TTableItem& item = analizer_.TableList.Items(i);
    if (item.IsQuoted) continue;
    const std::string name = rtl::Trim(item.TableName);
    const TResultSet* rows = FindWith(name);
    if (rows == nullptr) continue;
    std::string unique = "~" + name;
    for (int n = 1; sets.IndexOfAlias(unique) >= 0; ++n) unique = "~" + name + std::to_string(n);
    auto table = std::make_unique<TNimbra>();
    table->SetName(unique);
    table->SetInMemResultSet(query_.InMemResultSet());
    table->SetMapFileSize(query_.MapFileSize());
    table->SetResultSet(CopyResult(query_, *rows));
    TNimbra* raw = table.release();
    sets.Add(raw, unique, true);
    raw->Open();
    // The statement reads it under its own name (or the alias written).
    if (rtl::Trim(item.Alias).empty()) item.Alias = name;
    item.TableName = unique;
  }
}

void TSqlExecutor::BindNoTable() {
  if (analizer_.DoSelectAll || !analizer_.TableAllFields.empty()) throw ENimbraError(kMsgNoTableSelectAll, {});
  TxDataSets& sets = query_.DataSets();
  std::string name = "~NoTable";
  for (int n = 1; sets.IndexOfAlias(name) >= 0; ++n) name = "~NoTable" + std::to_string(n);
  auto rows = std::make_unique<TMemResultSet>();
  rows->AppendRow();
  auto table = std::make_unique<TNimbra>();
  table->SetName(name);
  table->SetInMemResultSet(true);
  table->SetResultSet(std::move(rows));
  TNimbra* raw = table.release();
  sets.Add(raw, name, true);
  raw->Open();
  TTableItem& item = analizer_.TableList.Add();
  item.TableName = name;
  item.Alias = name;
  auto bound = std::make_unique<TBoundTable>();
  bound->item = &item;
  bound->name = rtl::UpperCase(name);
  bound->alias = bound->name;
  bound->dataset = raw;
  bound->source = std::make_unique<TTableSource>(raw);
  tables_.push_back(std::move(bound));
}

void TSqlExecutor::DropRepeatedRow() {
  if (row_batch_size_ == 0) {
    // A column subquery's value is its row of the current result row's
    // number: that number must count only the rows that stay, so each row
    // is settled as it comes.
    row_batch_size_ = kRowBatch;
    for (const TExecColumn& col : columns_) {
      if (!col.subqueries.empty()) row_batch_size_ = 1;
    }
  }
  if (result_set_->RecordCount() - settled_rows_ >= row_batch_size_) SettleRepeatedRows();
}

void TSqlExecutor::SettleRepeatedRows() {
  if (result_set_ == nullptr) return;
  TResultSet& rs = *result_set_;
  const int32_t last = rs.RecordCount();
  const int32_t first = settled_rows_ + 1;
  if (first > last) return;
  const std::vector<uint8_t> repeated = RepeatedRows(rs, first, last, rows_seen_, &query_.Team());
  // The rows that stay move up over the repeated ones before them; the rows
  // after the last one that stays then go from the end, and their room goes
  // back to the result.
  int32_t kept = first - 1;
  const size_t size = static_cast<size_t>(rs.RowSize());
  for (size_t i = 0; i < repeated.size(); ++i) {
    if (repeated[i] != 0) continue;
    const int32_t row = first + static_cast<int32_t>(i);
    if (++kept != row) std::memcpy(rs.MutableRowData(kept), rs.RowData(row), size);
  }
  for (int32_t r = last; r > kept; --r) {
    rs.SetRecNo(r);
    rs.DeleteRow();
  }
  settled_rows_ = kept;
  current_result_row_ = rs.RecordCount();
}

bool TSqlExecutor::ScanRowsAsSetOnThreads() {
  if (!drop_repeated_rows_ || query_.Team().size() < 2) return false;
  drop_repeated_rows_ = false;
  bool scanned = false;
  try {
    scanned = ScanInParallel();
  } catch (...) {
    drop_repeated_rows_ = true;
    throw;
  }
  drop_repeated_rows_ = true;
  return scanned;
}

bool TSqlExecutor::SetOperandFromIndex() {
  // Rows that settle as a set while they come (drop_repeated_rows_: no
  // grouping, row count or hidden column), read from one table as it is.
  if (!drop_repeated_rows_ || tables_.size() != 1 || !joins_.empty() || where_ != nullptr || main_ == nullptr ||
      key_first_ >= 0 || !windows_.empty() || columns_.size() != 1 ||
      !analizer_.UserDefinedRange.RangeStartValues.empty()) {
    return false;
  }
  const TExecColumn& col = columns_[0];
  if (col.expr == nullptr || col.field == nullptr || col.blob || col.hidden || !col.subqueries.empty() ||
      !col.aggregates.empty() || col.field->DataType() != kRfText || col.field->CastType() != kCastNone) {
    return false;
  }
  std::string keys;
  int32_t width = 0;
  if (!DistinctKeysFromIndex(col.expr->Expression(), keys, width)) return false;
  // Each key's value as the scan reads the field (without trailing blanks,
  // up to a zero byte); keys that read as one value make one row, as rows
  // of the scan do.
  const size_t n = keys.size() / static_cast<size_t>(width);
  result_set_->SetKeepsRecordNumbers(false);
  result_set_->ReserveRows(static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    result_set_->AppendRow();
    result_set_->SetSourceRecNo(0);
    current_result_row_ = result_set_->RecordCount();
    col.field->SetAsString(trv::fields::dataset::Text(
        std::string_view(keys).substr(i * static_cast<size_t>(width), static_cast<size_t>(width))));
    DropRepeatedRow();
  }
  return true;
}

void TSqlExecutor::CheckCompound() const {
  if (!analizer_.PivotStr.empty()) throw ENimbraError(kMsgSetNotSupported, {"TRANSFORM"});
  if (analizer_.StatementKind != kStmtSelect) throw ENimbraError(kMsgSetNotSupported, {"this statement"});
}

// A memo or blob column keeps only its record's number in the rows, which
// means nothing beside another SELECT's rows.
void TSqlExecutor::RefuseSetBlobs(const std::vector<TExecColumn>& columns) {
  for (const TExecColumn& col : columns) {
    if (col.blob && col.item != nullptr) throw ENimbraError(kMsgSetBlob, {col.item->AsAlias});
  }
}

void TSqlExecutor::CombineSetOperands() {
  if (result_set_ == nullptr) return;
  const int width = result_set_->Fields().Count();
  RefuseSetBlobs(columns_);
  std::vector<std::unique_ptr<TResultSet>> parts = RunSetOperands(width);
  const std::vector<TColumnShape> shapes = CombinedShapes(*result_set_, parts);
  // The first SELECT's rows stay where they are when their layout is the
  // whole result's; otherwise they move into a result of that layout.
  std::unique_ptr<TResultSet> whole;
  // The values of the whole result's rows while it holds each row once: a
  // UNION then hashes the new rows only.  The first SELECT's rows came with
  // theirs when they went as a set and stay as they are.
  TKeyShards whole_keys;
  bool keys_valid = false;
  if (SameLayout(*result_set_, shapes)) {
    whole = std::move(result_set_);
    if (drop_repeated_rows_) {
      whole_keys = std::move(rows_seen_);
      keys_valid = true;
    }
  } else {
    whole = NewResultSet(query_);
    for (int k = 0; k < width; ++k) {
      AddLike(*whole, *result_set_->Fields().Items(k), shapes[static_cast<size_t>(k)]);
    }
    whole->SetSourceDataSet(result_set_->SourceDataSet());
    AppendRows(*whole, *result_set_);
  }
  whole->SetKeepsRecordNumbers(false);
  for (size_t i = 0; i < parts.size(); ++i) {
    const uint8_t operation = analizer_.SetOperands[i].Operation;
    TResultSet& part = *parts[i];
    switch (operation) {
      case kSetUnionAll:
        AppendRows(*whole, part);
        keys_valid = false;
        break;
      case kSetUnion: {
        if (!keys_valid) {
          whole_keys = TKeyShards();
          KeepFirstOfEqualRows(*whole, whole_keys, query_.Team());
          keys_valid = true;
        }
        const int32_t first_new = whole->RecordCount() + 1;
        AppendRows(*whole, part);
        KeepFirstOfEqualRows(*whole, whole_keys, query_.Team(), first_new);
        break;
      }
      case kSetIntersect:
      case kSetExcept: {
        // The other SELECT's rows in the whole result's layout, so that equal
        // values have equal keys.
        std::unique_ptr<TResultSet> other = NewResultSet(query_);
        for (int k = 0; k < width; ++k) {
          TColumnShape shape = shapes[static_cast<size_t>(k)];
          shape.same_as_first = false;
          AddLike(*other, *whole->Fields().Items(k), shape);
        }
        AppendRows(*other, part);
        // While the whole result's keys are those of its rows, its rows are
        // different ones.
        FilterByRows(*whole, *other, operation == kSetIntersect, keys_valid);
        keys_valid = false;
        break;
      }
    }
    parts[i].reset();
  }
  result_set_ = std::move(whole);
  // The columns of the first SELECT no longer have fields of their own.
  for (TExecColumn& col : columns_) col.field = nullptr;

  SortSetResult(width);
}

std::vector<std::unique_ptr<TResultSet>> TSqlExecutor::RunSetOperands(int width) {
  // Every SELECT runs first: the columns' types are those of all of them.
  std::vector<std::unique_ptr<TResultSet>> parts;
  operand_plans_.clear();
  for (TSetOperand& operand : analizer_.SetOperands) {
    // Inside a subquery every SELECT sees the statement around it as the
    // first one does (a name of its tables is refused as a correlation).
    TSqlExecutor sub(query_, *operand.Select, parent_);
    sub.with_owner_ = with_owner_ != nullptr ? with_owner_ : this;
    // One run of a correlated subquery: every SELECT reads the outer row's slots.
    sub.outer_run_ = outer_run_;
    sub.rows_as_set_ = operand.Operation != kSetUnionAll;
    ExecuteNested(sub);
    operand_plans_.push_back(sub.PlanText());
    RefuseSetBlobs(sub.columns_);
    sub.ApplyLimit();
    std::unique_ptr<TResultSet> rows = sub.TakeResultSet();
    const int columns = rows ? rows->Fields().Count() : 0;
    if (columns != width) {
      throw ENimbraError(kMsgSetColumnCount,
                         {SetOperationName(operand.Operation), static_cast<long long>(width), static_cast<long long>(columns)});
    }
    parts.push_back(std::move(rows));
  }
  return parts;
}

void TSqlExecutor::SortSetResult(int width) {
  // ORDER BY of the whole: column numbers, or the names of the first
  // SELECT's columns.
  std::vector<std::pair<const TzvField*, bool>> keys;
  for (int i = 0; i < analizer_.OrderByList.Count(); ++i) {
    const TOrderByItem& item = analizer_.OrderByList.Items(i);
    const TzvField* field = nullptr;
    if (item.ColIndex >= 0 || item.Alias.empty()) {
      if (item.ColIndex < 0 || item.ColIndex >= width) {
        throw ENimbraError(kMsgSetOrderByRange, {static_cast<long long>(item.ColIndex) + 1, static_cast<long long>(width)});
      }
      field = result_set_->Fields().Items(item.ColIndex);
    } else {
      const std::string written = RemoveFieldMarkers(item.Alias);
      std::string bare = written;
      if (item.Field && !item.Field->qualifier.empty()) bare = item.Field->qualifier + "." + item.Field->text;
      else if (item.Field) bare = item.Field->text;
      auto unqualified = [](const std::string& name) {
        size_t dot = name.rfind('.');
        return dot == std::string::npos ? name : name.substr(dot + 1);
      };
      for (int k = 0; k < width && field == nullptr; ++k) {
        const TzvField* f = result_set_->Fields().Items(k);
        if (rtl::SameText(f->FieldName(), bare)) field = f;
      }
      for (int k = 0; k < width && field == nullptr && item.Field && item.Field->qualifier.empty(); ++k) {
        const TzvField* f = result_set_->Fields().Items(k);
        if (rtl::SameText(unqualified(f->FieldName()), bare)) field = f;
      }
      if (field == nullptr) throw ENimbraError(kMsgSetOrderBy, {written});
    }
    keys.emplace_back(field, item.Desc);
  }
  SortByFields(keys);
}

// ---------------------------------------------------------------------------
// The plan's steps of this family
std::string TSetOp::Describe() const {
  static const char* kNames[] = {"union", "union all", "intersect", "except"};
  std::string text;
  for (const std::string& plan : exec_.operand_plans_) text += IndentPlan(plan);
  bool first = true;
  for (const TSetOperand& operand : exec_.analizer_.SetOperands) {
    text += first ? "" : ", ";
    first = false;
    text += operand.Operation <= kSetExcept ? kNames[operand.Operation] : "?";
  }
  return text + " of " + std::to_string(exec_.analizer_.SetOperands.size() + 1) + " SELECTs";
}

void TSetOp::Step() { exec_.CombineSetOperands(); }

std::string TMaterializeOp::Describe() const { return IndentPlan(plan_) + title_; }


}  // namespace sqlengine
