// Grouping and aggregates, HAVING, ORDER BY, DISTINCT, MERGE, hidden
// columns and MaxRecords.
//
// Grouping is one pass: every kept row finds its group through a hash of its
// GROUP BY values (a group's row is made from the first row that reaches it,
// so columns outside the aggregates show that row) and adds to the group's
// aggregate states; the groups are then finished, filtered by HAVING and put
// in GROUP BY order with one sort of the groups.
#include "exec/op_aggregate.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <memory>
#include <cstring>
#include <numeric>

#include "exec/exec_parallel.h"
#include "exec/nimbra.h"
#include "exec/sql_executor.h"
#include "expr_fields.h"
#include "expr_tree.h"
#include "messages.h"
#include "tableaccess/zorvan_table.h"
#include "trv_record.h"

namespace sqlengine {

namespace {

// The length of a text in a key ahead of its bytes, so that a key of
// several values reads back one way: one byte below 255, else 255 and four
// bytes.  Short texts keep their keys short enough to stay in the hash's
// slots.
void AppendTextLength(std::string& key, size_t length) {
  if (length < 255) {
    key.push_back(static_cast<char>(length));
    return;
  }
  key.push_back(static_cast<char>(255));
  const uint32_t n = static_cast<uint32_t>(length);
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
}

void AppendDistinctValue(std::string& key, TExpression* e);

}  // namespace

void AppendValueKey(std::string& key, TExpression* e) {
  if (e == nullptr || (e->MayBeNull() && e->IsNull())) {
    key.push_back('\0');
    return;
  }
  if (e->ExprType() == ttString) {
    std::string scratch;
    AppendTextValueKey(key, e->ReadString(scratch));
    return;
  }
  key.push_back('\1');
  AppendDistinctValue(key, e);
}

void AppendTextValueKey(std::string& key, std::string_view text) {
  key.push_back('\1');
  AppendTextLength(key, text.size());
  key.append(text.data(), text.size());
}

namespace {

// The bytes of a value that is not null, as a key among values of its type:
// a text's bytes, a number's (0 and -0 alike), a truth value's one byte.
void AppendDistinctValue(std::string& key, TExpression* e) {
  switch (e->ExprType()) {
    case ttString: {
      std::string scratch;
      std::string_view v = e->ReadString(scratch);
      key.append(v.data(), v.size());
      return;
    }
    case ttFloat:
    case ttInteger: {
      double d = e->AsFloat();
      if (d == 0) d = 0.0;
      key.append(reinterpret_cast<const char*>(&d), sizeof d);
      return;
    }
    case ttBoolean:
      key.push_back(e->AsBoolean() ? '\1' : '\0');
      return;
  }
}

}  // namespace

uint64_t NumberKey(double d) {
  if (d == 0) d = 0.0;
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

uint64_t TextPrefixKey(std::string_view text) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  }
  return key;
}

bool TSqlExecutor::IsAggregateQuery() const {
  if (analizer_.StatementKind != kStmtSelect && analizer_.StatementKind != kStmtMerge) return false;
  return !aggregates_.empty() || analizer_.GroupByList.Count() > 0;
}

const TSqlExecutor::TAggregateState& TSqlExecutor::AggregateState(int index) const {
  static const TAggregateState kEmpty;
  size_t at = static_cast<size_t>(current_group_) * aggregates_.size() + static_cast<size_t>(index);
  return at < states_.size() ? states_[at] : kEmpty;
}

std::string TSqlExecutor::GroupKey() {
  std::string key;
  for (int c : group_columns_) AppendValueKey(key, columns_[static_cast<size_t>(c)].expr->Expression());
  return key;
}

void TSqlExecutor::Accumulate() {
  // The key buffers live as long as the executor: a row allocates nothing
  // for its group key or its DISTINCT values.
  std::string& key = group_key_;
  key.clear();
  for (int c : group_columns_) AppendValueKey(key, columns_[static_cast<size_t>(c)].expr->Expression());
  bool added = false;
  int32_t group = groups_.FindOrAdd(key, added);
  if (added) {
    states_.resize(states_.size() + aggregates_.size());
    // The group's row shows its first row in the columns outside aggregates.
    current_group_ = group;
    AddResultRow(0);
  }
  const size_t base = static_cast<size_t>(group) * aggregates_.size();
  std::string& scratch = aggregate_scratch_;
  std::string& seen = distinct_key_;
  for (size_t a = 0; a < aggregates_.size(); ++a) {
    TExecAggregate& agg = *aggregates_[a];
    TAggregateState& s = states_[base + a];
    ++s.rows;
    if (agg.count_all) continue;
    TExpression* e = agg.argument->Expression();
    if (e == nullptr || (e->MayBeNull() && e->IsNull())) continue;
    if (agg.distinct) {
      // Each DISTINCT aggregate has a hash of its own; a key is the group's
      // number (only when there are groups) and the value's bytes, with
      // nothing else: the value's type is the aggregate's throughout and
      // nulls never get here.  Short keys stay inside the hash's slots.
      if (distinct_seen_.size() < aggregates_.size()) distinct_seen_.resize(aggregates_.size());
      seen.clear();
      if (!group_columns_.empty()) seen.append(reinterpret_cast<const char*>(&group), sizeof group);
      AppendDistinctValue(seen, e);
      bool fresh = false;
      distinct_seen_[a].FindOrAdd(seen, fresh);
      if (!fresh) continue;
    }
    AddAggregateValue({agg.kind, agg.count_all, agg.type}, e, s, scratch);
  }
}

bool TSqlExecutor::DistinctKeysFromIndex(const TExpression* e, std::string& keys, int32_t& width) {
  tableaccess::TStatementTable* table = main_->source->EngineTable();
  TSourceField* field = nullptr;
  if (table == nullptr || UseTextKeyIndex(e, &field).empty()) return false;
  bool read = false;
  try {
    read = table->OrderDistinctKeys("", "", keys, width);
    table->SetIndexName("");
  } catch (...) {
    table->SetIndexName("");
    throw;
  }
  // A key as wide as the field: a narrower one would hold a part of a value.
  return read && width > 0 && width == field->Field()->Size() && keys.size() % static_cast<size_t>(width) == 0;
}

bool TSqlExecutor::CountDistinctFromIndex() {
  if (analizer_.StatementKind != kStmtSelect || !analizer_.SetOperands.empty() || tables_.size() != 1 ||
      !joins_.empty() || where_ != nullptr || analizer_.GroupByList.Count() != 0 || pivot_column_ >= 0 ||
      !windows_.empty() || key_first_ >= 0 || main_ == nullptr || aggregates_.size() != 1 ||
      !analizer_.UserDefinedRange.RangeStartValues.empty()) {
    return false;
  }
  const TExecAggregate& agg = *aggregates_[0];
  if (agg.kind != 5 || !agg.distinct || agg.count_all || agg.argument == nullptr) return false;
  // Every column shows aggregates only: the one row needs no record.
  for (const TExecColumn& col : columns_) {
    if (col.aggregates.empty() || col.window >= 0) return false;
  }
  std::string keys;
  int32_t width = 0;
  if (!DistinctKeysFromIndex(agg.argument->Expression(), keys, width)) return false;
  // Different keys are different values: the scan reads a text without its
  // trailing blanks, which keys of one width differ in only when the values
  // do, up to its first zero byte.  Keys with one count by their values.
  const size_t n = keys.size() / static_cast<size_t>(width);
  int64_t count = static_cast<int64_t>(n);
  if (keys.find('\0') != std::string::npos) {
    TKeyMap values;
    for (size_t i = 0; i < n; ++i) {
      bool added = false;
      values.FindOrAdd(trv::fields::dataset::Text(std::string_view(keys).substr(i * static_cast<size_t>(width),
                                                                                   static_cast<size_t>(width))),
                       added);
    }
    count = values.Size();
  }
  // The one group, as Accumulate makes it.
  bool added = false;
  groups_.FindOrAdd(std::string(), added);
  states_.resize(aggregates_.size());
  current_group_ = 0;
  AddResultRow(0);
  states_[0].count = count;
  states_[0].has = count > 0;
  return true;
}

void TSqlExecutor::FinishGroups() {
  if (!IsAggregateQuery()) return;
  result_set_->SetKeepsRecordNumbers(false);
  // An aggregate over no rows still answers: one row, COUNT 0, the other
  // aggregates and the fields beside them null, and a column that reads no
  // field (a constant) its value.
  bool no_rows = false;
  if (groups_.Size() == 0 && analizer_.GroupByList.Count() == 0 && analizer_.PivotStr.empty()) {
    bool added = false;
    groups_.FindOrAdd(std::string(), added);
    states_.resize(aggregates_.size());
    result_set_->AppendRow();
    no_rows = true;
  }
  const int32_t count = groups_.Size();
  std::vector<bool> remove(static_cast<size_t>(count), false);
  bool any_removed = false;
  TExecColumn* having = nullptr;
  if (analizer_.HavingCol >= 0 && static_cast<size_t>(analizer_.HavingCol) < columns_.size()) {
    having = &columns_[static_cast<size_t>(analizer_.HavingCol)];
  }
  for (int32_t g = 0; g < count; ++g) {
    current_group_ = g;
    current_result_row_ = g + 1;
    result_set_->SetRecNo(g + 1);
    for (TExecColumn& col : columns_) {
      // Windows and the expressions around them follow the groups.
      if (col.field == nullptr || col.window >= 0 || col.after_windows || !col.expr) continue;
      // A HAVING that reads aggregate columns is computed from the group's row.
      const bool is_having = having == &col && having_reads_columns_;
      if (col.aggregates.empty() && !is_having && (!no_rows || !col.expr->ReferencedDatasets().empty())) continue;
      TExpression* e = col.expr->Expression();
      if (e == nullptr) continue;
      if (e->MayBeNull() && e->IsNull()) {
        col.field->SetNull();
        continue;
      }
      switch (e->ExprType()) {
        case ttString: {
          std::string scratch;
          col.field->SetAsString(e->ReadString(scratch));
          break;
        }
        case ttFloat: col.field->SetAsFloat(e->AsFloat()); break;
        case ttInteger: col.field->SetAsInteger(e->AsInteger()); break;
        case ttBoolean: col.field->SetAsBoolean(e->AsBoolean()); break;
      }
    }
    if (having != nullptr) {
      if (having->field->DataType() != kRfLogical) throw ENimbraError(kMsgNotBoolean, {});
      if (having->field->IsNull() || !having->field->AsBoolean()) {
        remove[static_cast<size_t>(g)] = true;
        any_removed = true;
      }
    }
  }
  if (any_removed) result_set_->DeleteRows(remove);
  SortResult(analizer_.GroupByList);
}

namespace {

// The rows of `rows` (numbers from 1) in the order of one key, rows with
// equal keys in their order in `rows`: (key, row) pairs sorted by a radix
// sort, which is stable.  Numbers sort by their whole value; texts by their
// first eight bytes, and rows whose texts share those go on to their whole
// texts.  Nulls are the smallest values (first, or last when descending).
// A row's sort key of one field (SortKeyOf); false for null.  Numbers by
// their whole value, texts by their first eight bytes; descending keys
// reversed.
bool SortKeyOf(const TResultSet& rs, int32_t position, size_t text_width, int type, bool desc, int32_t r,
               uint64_t& key) {
  const char* slot = rs.RowData(r) + position;
  uint16_t flag;
  std::memcpy(&flag, slot, 2);
  if (flag == 0) return false;
  key = 0;
  switch (type) {
    case kRfText: key = TextPrefixKey(std::string_view(slot + 2, strnlen(slot + 2, text_width))); break;
    case kRfReal: {
      double v;
      std::memcpy(&v, slot + 2, 8);
      key = NumberKey(v);
      break;
    }
    case kRfInteger: {
      int32_t v;
      std::memcpy(&v, slot + 2, 4);
      key = NumberKey(v);
      break;
    }
    case kRfLogical: {
      int16_t v;
      std::memcpy(&v, slot + 2, 2);
      key = v != 0 ? 1 : 0;
      break;
    }
  }
  if (desc) key = ~key;
  return true;
}

std::vector<int32_t> StableOrderByKey(TResultSet& rs, const TzvField* field, bool desc,
                                      const std::vector<int32_t>& rows, rtl::ThreadTeam* team) {
  const bool text = field->DataType() == kRfText;
  const int32_t position = field->RowPosition();
  const size_t text_width = static_cast<size_t>(std::max(field->DataWidth(), 0));
  auto text_of = [&](int32_t row) {
    const char* slot = rs.RowData(row) + position;
    return std::string_view(slot + 2, strnlen(slot + 2, text_width));
  };
  const int type = static_cast<int>(field->DataType());
  auto key_of = [&rs, position, text_width, type, desc](int32_t r, uint64_t& key) {
    return SortKeyOf(rs, position, text_width, type, desc, r, key);
  };
  std::vector<TSortPair> sorted;
  std::vector<int32_t> nulls;
  StableSortByKey(rows, key_of, sorted, nulls, team);
  TSortPair* pairs = sorted.data();
  const size_t count = sorted.size();
  if (text) {
    // Runs of equal first bytes: by the whole text, ties in their order.
    for (size_t i = 0; i < count;) {
      size_t j = i + 1;
      while (j < count && pairs[j].key == pairs[i].key) ++j;
      // A text shorter than eight bytes is all of its key: a run that starts
      // with one holds that text only; so does a run of one text throughout.
      bool all_equal = j - i < 2 || text_of(pairs[i].row).size() < 8;
      if (!all_equal) {
        const std::string_view first = text_of(pairs[i].row);
        all_equal = true;
        for (size_t k = i + 1; k < j && all_equal; ++k) all_equal = text_of(pairs[k].row) == first;
      }
      if (!all_equal) {
        std::stable_sort(pairs + i, pairs + j, [&](const TSortPair& a, const TSortPair& b) {
          int c = text_of(a.row).compare(text_of(b.row));
          return desc ? c > 0 : c < 0;
        });
      }
      i = j;
    }
  }
  std::vector<int32_t> order;
  order.reserve(rows.size());
  if (!desc) order.insert(order.end(), nulls.begin(), nulls.end());
  for (size_t i = 0; i < count; ++i) order.push_back(pairs[i].row);
  if (desc) order.insert(order.end(), nulls.begin(), nulls.end());
  return order;
}

// Two values of a result field as the sort compares them: numbers by their
// sort keys, texts by their bytes, nulls the smallest; -1, 0 or 1.
int CompareSortSlots(const TzvField& field, const char* a, const char* b) {
  uint16_t fa;
  uint16_t fb;
  std::memcpy(&fa, a, 2);
  std::memcpy(&fb, b, 2);
  if (fa == 0 || fb == 0) return (fa != 0) - (fb != 0);
  switch (field.DataType()) {
    case kRfText: {
      const size_t width = static_cast<size_t>(std::max(field.DataWidth(), 0));
      std::string_view ta(a + 2, strnlen(a + 2, width));
      std::string_view tb(b + 2, strnlen(b + 2, width));
      int c = ta.compare(tb);
      return (c > 0) - (c < 0);
    }
    case kRfReal: {
      double va;
      double vb;
      std::memcpy(&va, a + 2, 8);
      std::memcpy(&vb, b + 2, 8);
      uint64_t ka = NumberKey(va);
      uint64_t kb = NumberKey(vb);
      return (ka > kb) - (ka < kb);
    }
    case kRfInteger: {
      int32_t va;
      int32_t vb;
      std::memcpy(&va, a + 2, 4);
      std::memcpy(&vb, b + 2, 4);
      return (va > vb) - (va < vb);
    }
    case kRfLogical: {
      int16_t va;
      int16_t vb;
      std::memcpy(&va, a + 2, 2);
      std::memcpy(&vb, b + 2, 2);
      return (va != 0) - (vb != 0);
    }
    default: return 0;
  }
}

// Whether row `a` comes before row `b` in keys[from..] (0: equal).
int CompareRowsFrom(const TResultSet& rs, const std::vector<std::pair<const TzvField*, bool>>& keys, size_t from,
                    int32_t a, int32_t b) {
  const char* ra = rs.RowData(a);
  const char* rb = rs.RowData(b);
  for (size_t k = from; k < keys.size(); ++k) {
    const TzvField& field = *keys[k].first;
    const int c = CompareSortSlots(field, ra + field.RowPosition(), rb + field.RowPosition());
    if (c != 0) return keys[k].second ? -c : c;
  }
  return 0;
}

// The rows of one run of equal first keys put in the order of the keys
// after it, rows equal in all of them in their order: (key, row) pairs of
// the second key radix-sorted, ties and nulls then sorted by the whole
// comparison where it can tell them apart (texts longer than the key's
// eight bytes, further keys).
void SortRunByLaterKeys(const TResultSet& rs, const std::vector<std::pair<const TzvField*, bool>>& keys,
                        const std::vector<uint64_t>& second, const std::vector<uint8_t>& present, int32_t* rows,
                        size_t count) {
  if (count < 2) return;
  auto before = [&](int32_t a, int32_t b) { return CompareRowsFrom(rs, keys, 1, a, b) < 0; };
  if (count < 64) {
    std::stable_sort(rows, rows + count, before);
    return;
  }
  const TzvField& field = *keys[1].first;
  const bool desc = keys[1].second;
  const size_t text_width = static_cast<size_t>(std::max(field.DataWidth(), 0));
  const int type = static_cast<int>(field.DataType());
  std::vector<TSortPair> pairs;
  std::vector<int32_t> nulls;
  pairs.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t r = static_cast<size_t>(rows[i]);
    if (present[r]) {
      pairs.push_back({second[r], rows[i]});
    } else {
      nulls.push_back(rows[i]);
    }
  }
  RadixSort(pairs.data(), pairs.size());
  const bool further = keys.size() > 2;
  auto long_text = [&](int32_t row) {
    const char* slot = rs.RowData(row) + field.RowPosition();
    return strnlen(slot + 2, text_width) >= 8;
  };
  for (size_t i = 0; i < pairs.size();) {
    size_t j = i + 1;
    while (j < pairs.size() && pairs[j].key == pairs[i].key) ++j;
    if (j - i > 1 && (further || (type == kRfText && long_text(pairs[i].row)))) {
      std::stable_sort(pairs.begin() + static_cast<std::ptrdiff_t>(i), pairs.begin() + static_cast<std::ptrdiff_t>(j),
                       [&](const TSortPair& a, const TSortPair& b) { return before(a.row, b.row); });
    }
    i = j;
  }
  if (further) std::stable_sort(nulls.begin(), nulls.end(), before);
  int32_t* out = rows;
  if (!desc) out = std::copy(nulls.begin(), nulls.end(), out);
  for (const TSortPair& p : pairs) *out++ = p.row;
  if (desc) std::copy(nulls.begin(), nulls.end(), out);
}

// `order` (sorted by the first key) put in the order of every key: the
// runs of rows equal in the first key each sorted by the keys after it, the
// runs shared among the team's threads.  False, with `order` unchanged,
// when one run holds more than half of the rows (the threads would wait
// for it): the caller sorts key by key instead.
bool SortRunsByLaterKeys(const TResultSet& rs, const std::vector<std::pair<const TzvField*, bool>>& keys,
                         std::vector<int32_t>& order, rtl::ThreadTeam& team) {
  const size_t n = order.size();
  // The first two keys of every row, read in row order (memory in order)
  // for the passes that look them up in the first key's order.  A first
  // key's flags: 1 present, 2 a text its eight bytes do not hold whole.
  const TzvField& first = *keys[0].first;
  const TzvField& field = *keys[1].first;
  std::vector<uint64_t> first_keys(n + 1);
  std::vector<uint8_t> first_flags(n + 1, 0);
  std::vector<uint64_t> second(n + 1);
  std::vector<uint8_t> present(n + 1, 0);
  team.ForEachRange(n, [&](size_t begin, size_t end) {
    const size_t first_width = static_cast<size_t>(std::max(first.DataWidth(), 0));
    const size_t second_width = static_cast<size_t>(std::max(field.DataWidth(), 0));
    for (size_t i = begin + 1; i <= end; ++i) {
      const int32_t row = static_cast<int32_t>(i);
      if (SortKeyOf(rs, first.RowPosition(), first_width, first.DataType(), false, row, first_keys[i])) {
        const char* slot = rs.RowData(row) + first.RowPosition();
        first_flags[i] = 1 | (first.DataType() == kRfText && strnlen(slot + 2, first_width) >= 8 ? 2 : 0);
      }
      present[i] = SortKeyOf(rs, field.RowPosition(), second_width, field.DataType(), keys[1].second, row, second[i]);
    }
  });
  // Where a run of equal first keys starts.
  std::vector<uint8_t> starts(n, 0);
  team.ForEachRange(n, [&](size_t begin, size_t end) {
    for (size_t i = std::max<size_t>(begin, 1); i < end; ++i) {
      const size_t a = static_cast<size_t>(order[i - 1]);
      const size_t b = static_cast<size_t>(order[i]);
      if (first_flags[a] != first_flags[b] || first_keys[a] != first_keys[b]) {
        starts[i] = 1;
      } else if (first_flags[a] & 2) {
        starts[i] = CompareSortSlots(first, rs.RowData(order[i - 1]) + first.RowPosition(),
                                     rs.RowData(order[i]) + first.RowPosition()) != 0;
      }
    }
  });
  std::vector<size_t> runs{0};
  for (size_t i = 1; i < n; ++i) {
    if (starts[i]) runs.push_back(i);
  }
  runs.push_back(n);
  for (size_t r = 0; r + 1 < runs.size(); ++r) {
    if (runs[r + 1] - runs[r] > n / 2) return false;
  }
  team.ForEachIndex(runs.size() - 1, [&](size_t r) {
    SortRunByLaterKeys(rs, keys, second, present, order.data() + runs[r], runs[r + 1] - runs[r]);
  });
  return true;
}

}  // namespace

int64_t TSqlExecutor::RowsBeforeLimit() const {
  if (analizer_.Limit < 0) return -1;
  return static_cast<int64_t>(std::max<int32_t>(analizer_.Offset, 0)) + analizer_.Limit;
}

void TSqlExecutor::SortResult(const TOrderByList& list, int64_t keep) {
  if (result_set_ == nullptr || result_set_->RecordCount() < 2 || list.Count() == 0) return;
  std::vector<std::pair<const TzvField*, bool>> keys;
  for (int i = 0; i < list.Count(); ++i) {
    const TOrderByItem& item = list.Items(i);
    if (item.ColIndex < 0 || static_cast<size_t>(item.ColIndex) >= columns_.size()) continue;
    const TzvField* f = columns_[static_cast<size_t>(item.ColIndex)].field;
    if (f != nullptr) keys.emplace_back(f, item.Desc);
  }
  if (keep >= 0 && keep < result_set_->RecordCount() && !keys.empty()) return KeepFirstInOrder(keys, keep);
  SortByFields(keys);
}

void TSqlExecutor::KeepFirstInOrder(const std::vector<std::pair<const TzvField*, bool>>& keys, int64_t keep) {
  TResultSet& rs = *result_set_;
  const int32_t n = rs.RecordCount();
  if (keep <= 0) {
    rs.Reorder({});
    return;
  }
  // The order of the whole sort is that of the keys, rows equal in every key
  // in row order: one comparison of two rows gives it, values compared as
  // the sort's keys compare them (numbers by their sort keys, texts by their
  // bytes, nulls the smallest, descending keys reversed).
  auto before = [&](int32_t a, int32_t b) {
    const char* ra = rs.RowData(a);
    const char* rb = rs.RowData(b);
    for (const auto& [field, desc] : keys) {
      int c = CompareSortSlots(*field, ra + field->RowPosition(), rb + field->RowPosition());
      if (c != 0) return desc ? c > 0 : c < 0;
    }
    return a < b;
  };
  // A bounded heap of the `keep` rows that come first so far, its top the
  // last of them: a row that does not come before it is passed over.
  std::vector<int32_t> heap;
  heap.reserve(static_cast<size_t>(keep));
  for (int32_t r = 1; r <= n; ++r) {
    if (static_cast<int64_t>(heap.size()) < keep) {
      heap.push_back(r);
      std::push_heap(heap.begin(), heap.end(), before);
    } else if (before(r, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), before);
      heap.back() = r;
      std::push_heap(heap.begin(), heap.end(), before);
    }
  }
  std::sort_heap(heap.begin(), heap.end(), before);
  rs.Reorder(heap);
}

bool TSqlExecutor::PlanTopRows(bool compound) {
  top_keep_ = -1;
  top_keys_.clear();
  top_key_column_.clear();
  top_other_column_.clear();
  top_heap_.clear();
  top_seq_.clear();
  top_count_ = 0;
  top_scratch_ = 0;
  top_first_key_ = nullptr;
  // Rows that the scan leaves final and the sort then cuts to LIMIT and
  // OFFSET: no grouping, windows, DISTINCT or set operation decides on them
  // first.
  const int64_t keep = RowsBeforeLimit();
  if (keep < 1 || compound || analizer_.StatementKind != kStmtSelect || !analizer_.SetOperands.empty() ||
      analizer_.IsDistinct || IsAggregateQuery() || pivot_column_ >= 0 || !windows_.empty() || key_first_ >= 0 ||
      result_set_ == nullptr || drop_repeated_rows_ || rows_as_set_ || analizer_.OrderByList.Count() == 0) {
    return false;
  }
  std::vector<bool> key_column(columns_.size(), false);
  int first_key_column = -1;
  for (int i = 0; i < analizer_.OrderByList.Count(); ++i) {
    const TOrderByItem& item = analizer_.OrderByList.Items(i);
    if (item.ColIndex < 0 || static_cast<size_t>(item.ColIndex) >= columns_.size()) continue;
    const TExecColumn& col = columns_[static_cast<size_t>(item.ColIndex)];
    if (col.field == nullptr) continue;
    if (col.blob || col.expr == nullptr || col.expr->Expression() == nullptr) return false;
    if (top_keys_.empty()) first_key_column = item.ColIndex;
    top_keys_.emplace_back(col.field, item.Desc);
    key_column[static_cast<size_t>(item.ColIndex)] = true;
  }
  if (top_keys_.empty()) return false;
  for (size_t c = 0; c < columns_.size(); ++c) {
    const TExecColumn& col = columns_[c];
    if (col.window >= 0 || col.after_windows || !col.aggregates.empty() || !col.subqueries.empty()) return false;
    if (key_column[c] || col.field == nullptr || col.blob) continue;
    // A column computed only for the rows kept must give what it gave for
    // every row: a field or a constant, never an expression that could fail
    // on a dropped row, nor a text that widens its column.
    const TExpression* e = col.expr != nullptr ? col.expr->Expression() : nullptr;
    if (e == nullptr || col.field->AutoWiden()) return false;
    if (dynamic_cast<const TFieldExpr*>(e) == nullptr && dynamic_cast<const TStringLiteral*>(e) == nullptr &&
        dynamic_cast<const TFloatLiteral*>(e) == nullptr && dynamic_cast<const TIntegerLiteral*>(e) == nullptr &&
        dynamic_cast<const TBooleanLiteral*>(e) == nullptr && dynamic_cast<const TNullLiteral*>(e) == nullptr) {
      return false;
    }
  }
  top_key_column_ = key_column;
  top_other_column_.assign(columns_.size(), false);
  for (size_t c = 0; c < columns_.size(); ++c) top_other_column_[c] = !key_column[c];
  // A first key that is a field (a number or a text of a fixed width) can
  // turn most rows away before anything is stored (a computed one is left
  // to the row, which computes it once).
  const TExecColumn& first = columns_[static_cast<size_t>(first_key_column)];
  const TExpression* first_expr = first.expr->Expression();
  const bool number = first.field->DataType() == kRfReal &&
                      (first_expr->ExprType() == ttFloat || first_expr->ExprType() == ttInteger);
  const bool text = first.field->DataType() == kRfText && first_expr->ExprType() == ttString &&
                    !first.field->AutoWiden() && first.field->DataWidth() > 0;
  if (first.field == top_keys_[0].first && dynamic_cast<const TFieldExpr*>(first_expr) != nullptr &&
      (number || text)) {
    top_first_key_ = first_expr;
  }
  top_keep_ = keep;
  top_heap_.reserve(static_cast<size_t>(std::min<int64_t>(keep, int64_t{1} << 20)));
  return true;
}

void TSqlExecutor::AddTopRow(int32_t source_recno) {
  TResultSet& rs = *result_set_;
  if (static_cast<int64_t>(top_heap_.size()) < top_keep_) {
    AddResultRow(source_recno);
    top_seq_.push_back(top_count_++);
    top_heap_.push_back(rs.RecordCount());
    std::push_heap(top_heap_.begin(), top_heap_.end(), [this](int32_t a, int32_t b) { return TopRowBefore(a, b); });
    return;
  }
  // The heap is full.  A first key that is a field is read and compared
  // with the last kept row's first, as its slot would hold it; a row after
  // it goes at once.
  if (top_first_key_ != nullptr) {
    const TExpression* e = top_first_key_;
    const TzvField& field = *top_keys_[0].first;
    const char* last_slot = rs.RowData(top_heap_.front()) + field.RowPosition();
    int c = 0;
    if (field.DataType() == kRfText) {
      uint16_t flag;
      std::memcpy(&flag, last_slot, 2);
      if (e->MayBeNull() && e->IsNull()) {
        c = flag == 0 ? 0 : -1;
      } else if (flag == 0) {
        c = 1;
      } else {
        std::string_view text = e->ReadString(top_text_);
        text = text.substr(0, static_cast<size_t>(std::max(field.DataWidth() - 1, 0)));
        text = text.substr(0, std::min(text.size(), text.find('\0')));
        const std::string_view last(last_slot + 2, strnlen(last_slot + 2, static_cast<size_t>(field.DataWidth())));
        const int order = text.compare(last);
        c = (order > 0) - (order < 0);
      }
    } else {
      char slot[10] = {};
      if (!(e->MayBeNull() && e->IsNull())) {
        const uint16_t present = 0xFFFF;
        const double value = e->ExprType() == ttInteger ? e->AsInteger() : e->AsFloat();
        std::memcpy(slot, &present, 2);
        std::memcpy(slot + 2, &value, 8);
      }
      c = CompareSortSlots(field, slot, last_slot);
    }
    if (top_keys_[0].second ? c < 0 : c > 0) {
      ++top_count_;
      return;
    }
  }
  // Otherwise the candidate's sort keys are computed in a row of its
  // own, compared with the last row kept, and the rest of its columns only
  // when it takes that row's place.  It came after every kept row, so it
  // must come strictly before the last of them.
  if (top_scratch_ == 0) {
    rs.AppendRow();
    top_scratch_ = rs.RecordCount();
    top_seq_.push_back(0);
  } else {
    rs.SetRecNo(top_scratch_);
    std::memset(rs.MutableRowData(top_scratch_), 0, static_cast<size_t>(rs.RowSize()));
  }
  current_result_row_ = top_scratch_;
  const int64_t seq = top_count_++;
  FillColumns(&top_other_column_);
  top_seq_[static_cast<size_t>(top_scratch_ - 1)] = seq;
  const int32_t last = top_heap_.front();
  if (!TopRowBefore(top_scratch_, last)) return;
  rs.SetRecNo(top_scratch_);
  rs.SetSourceRecNo(source_recno);
  FillColumns(&top_key_column_);
  auto before = [this](int32_t a, int32_t b) { return TopRowBefore(a, b); };
  std::pop_heap(top_heap_.begin(), top_heap_.end(), before);
  const std::string row(rs.RowData(top_scratch_), static_cast<size_t>(rs.RowSize()));
  std::memcpy(rs.MutableRowData(last), row.data(), row.size());
  top_seq_[static_cast<size_t>(last - 1)] = seq;
  std::push_heap(top_heap_.begin(), top_heap_.end(), before);
}

bool TSqlExecutor::TopRowBefore(int32_t a, int32_t b) const {
  const char* ra = result_set_->RowData(a);
  const char* rb = result_set_->RowData(b);
  for (const auto& [field, desc] : top_keys_) {
    int c = CompareSortSlots(*field, ra + field->RowPosition(), rb + field->RowPosition());
    if (c != 0) return desc ? c > 0 : c < 0;
  }
  return top_seq_[static_cast<size_t>(a - 1)] < top_seq_[static_cast<size_t>(b - 1)];
}

void TSqlExecutor::SettleTopRows() {
  TResultSet& rs = *result_set_;
  if (top_scratch_ != 0) {
    rs.SetRecNo(top_scratch_);
    rs.DeleteRow();
  }
  std::vector<int32_t> order(static_cast<size_t>(rs.RecordCount()));
  std::iota(order.begin(), order.end(), 1);
  std::sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
    return top_seq_[static_cast<size_t>(a - 1)] < top_seq_[static_cast<size_t>(b - 1)];
  });
  rs.Reorder(order);
  top_keep_ = -1;
  top_scratch_ = 0;
  top_heap_ = std::vector<int32_t>();
  top_seq_ = std::vector<int64_t>();
}

void TSqlExecutor::SortByFields(const std::vector<std::pair<const TzvField*, bool>>& keys) {
  if (keys.empty() || result_set_ == nullptr || result_set_->RecordCount() < 2) return;
  const int32_t n = result_set_->RecordCount();
  const size_t width = keys.size();
  TResultSet& rs = *result_set_;
  if (width == 1) return SortByOneKey(keys[0].first, keys[0].second);
  // Several keys: a stable sort by each key from the last to the first, so
  // that rows come in the order of the first key, rows equal in it in the
  // order of the second, and so on, rows equal in every key in row order.
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 1);
  // Many rows: sorted by the first key, then each run of rows equal in it
  // by the keys after it, the runs on the team's threads.
  if (order.size() >= 4 * static_cast<size_t>(TParallelAggregate::ChunkRecords()) && query_.Team().size() > 1) {
    std::vector<int32_t> first = StableOrderByKey(rs, keys[0].first, keys[0].second, order, &query_.Team());
    if (SortRunsByLaterKeys(rs, keys, first, query_.Team())) return ReorderSorted(first);
  }
  for (size_t k = width; k-- > 0;) {
    order = StableOrderByKey(rs, keys[k].first, keys[k].second, order, &query_.Team());
  }
  ReorderSorted(order);
}


void TSqlExecutor::SortByOneKey(const TzvField* field, bool desc) {
  TResultSet& rs = *result_set_;
  std::vector<int32_t> rows(static_cast<size_t>(rs.RecordCount()));
  std::iota(rows.begin(), rows.end(), 1);
  ReorderSorted(StableOrderByKey(rs, field, desc, rows, &query_.Team()));
}

void TSqlExecutor::ReorderSorted(const std::vector<int32_t>& order) {
  // Many rows (as many as the sort splits among its threads) move into
  // their new order; fewer stay where they are, the move would cost more
  // than it saves.
  if (order.size() >= 4 * static_cast<size_t>(TParallelAggregate::ChunkRecords())) {
    result_set_->ReorderCompact(order, &query_.Team());
  } else {
    result_set_->Reorder(order);
  }
}

bool TSqlExecutor::RowsInOrderOf(const TzvField* field) const {
  const TResultSet& rs = *result_set_;
  const int32_t n = rs.RecordCount();
  const int32_t position = field->RowPosition();
  const size_t width = static_cast<size_t>(std::max(field->DataWidth(), 0));
  // A row: its source record number first, then the field's null flag and text.
  auto read = [&](int32_t row, int32_t& recno, bool& null, std::string_view& text) {
    const char* data = rs.RowData(row);
    std::memcpy(&recno, data, sizeof recno);
    uint16_t flag;
    std::memcpy(&flag, data + position, 2);
    null = flag == 0;
    text = null ? std::string_view() : std::string_view(data + position + 2, strnlen(data + position + 2, width));
  };
  // Each pair of neighbours [row - 1, row] for the rows of [from, to): the
  // pieces overlap by one row, so every pair is looked at once.
  std::atomic<bool> in_order{true};
  auto check = [&](size_t from, size_t to) {
    int32_t before_recno = 0;
    bool before_null = false;
    std::string_view before;
    read(static_cast<int32_t>(from) - 1, before_recno, before_null, before);
    for (size_t r = from; r < to && in_order.load(std::memory_order_relaxed); ++r) {
      int32_t recno;
      bool null;
      std::string_view text;
      read(static_cast<int32_t>(r), recno, null, text);
      int c = before_null ? (null ? 0 : -1) : (null ? 1 : CompareBytes(before, text));
      if (c > 0 || (c == 0 && before_recno > recno)) {
        in_order = false;
        return;
      }
      before_recno = recno;
      before_null = null;
      before = text;
    }
  };
  if (n < 2) return true;
  // Rows 2 .. n, in pieces of a scan's chunk on the team's threads.
  query_.Team().ForEachRange(
      static_cast<size_t>(n - 1), [&](size_t begin, size_t end) { check(begin + 2, end + 2); },
      static_cast<size_t>(TParallelAggregate::ChunkRecords()));
  return in_order;
}

bool TSqlExecutor::PlaceRowsInRecordOrder(const std::vector<int32_t>& records) {
  TResultSet& rs = *result_set_;
  const int32_t n = rs.RecordCount();
  int32_t highest = 0;
  for (int32_t recno : records) highest = std::max(highest, recno);
  // The row of each record; records without a row (deleted, left out) are
  // passed over.
  std::vector<int32_t> row_of(static_cast<size_t>(highest) + 1, 0);
  for (int32_t r = 1; r <= n; ++r) {
    int32_t recno;
    std::memcpy(&recno, rs.RowData(r), sizeof recno);
    if (recno < 1 || recno > highest || row_of[static_cast<size_t>(recno)] != 0) return false;
    row_of[static_cast<size_t>(recno)] = r;
  }
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(n));
  for (int32_t recno : records) {
    if (recno < 1) continue;
    int32_t& row = row_of[static_cast<size_t>(recno)];
    if (row == 0) continue;
    order.push_back(row);
    row = 0;  // a record listed twice places its row once
  }
  if (static_cast<int32_t>(order.size()) != n) return false;
  // Many rows move into the new order on the threads, so that the rows are
  // read in the order they lie in memory when they are handed out.
  ReorderSorted(order);
  return true;
}

void TSqlExecutor::RestoreRecordOrder() {
  TResultSet& rs = *result_set_;
  const int32_t n = rs.RecordCount();
  std::vector<std::pair<int32_t, int32_t>> rows(static_cast<size_t>(n));
  for (int32_t r = 1; r <= n; ++r) {
    int32_t recno;
    std::memcpy(&recno, rs.RowData(r), sizeof recno);
    rows[static_cast<size_t>(r - 1)] = {recno, r};
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int32_t> order(static_cast<size_t>(n));
  for (size_t i = 0; i < rows.size(); ++i) order[i] = rows[i].second;
  rs.Reorder(order);
}

void ResultRowKey(const TResultSet& rs, int32_t row_number, std::string& key) {
  const char* row = rs.RowData(row_number);
  key.clear();
  // Every slot except the source record number; text slots only up to
  // their end so that the bytes after a terminator never count.
  for (int i = 0; i < rs.Fields().Count(); ++i) {
    const TzvField* f = rs.Fields().Items(i);
    const char* slot = row + f->RowPosition();
    uint16_t flag;
    std::memcpy(&flag, slot, 2);
    key.push_back(flag != 0 ? '\1' : '\0');
    if (flag == 0) continue;
    if (f->DataType() == kRfText) {
      size_t len = strnlen(slot + 2, static_cast<size_t>(f->DataWidth()));
      AppendTextLength(key, len);
      key.append(slot + 2, len);
    } else if (f->DataType() == kRfReal) {
      // 0 and -0 are one value.
      double d;
      std::memcpy(&d, slot + 2, sizeof d);
      if (d == 0) d = 0.0;
      key.append(reinterpret_cast<const char*>(&d), sizeof d);
    } else {
      key.append(slot + 2, static_cast<size_t>(f->DataWidth()));
    }
  }
}

void TSqlExecutor::ApplyDistinct() {
  if (!analizer_.IsDistinct || result_set_ == nullptr || result_set_->RecordCount() < 2) return;
  TResultSet& rs = *result_set_;
  const int32_t n = rs.RecordCount();
  std::vector<bool> remove(static_cast<size_t>(n), false);
  TKeyMap seen;
  bool any = false;
  std::string key;
  for (int32_t r = 1; r <= n; ++r) {
    ResultRowKey(rs, r, key);
    bool fresh = false;
    seen.FindOrAdd(key, fresh);
    if (!fresh) {
      remove[static_cast<size_t>(r - 1)] = true;
      any = true;
    }
  }
  if (any) rs.DeleteRows(remove);
}

void TSqlExecutor::RemoveHiddenColumns() {
  if (result_set_ == nullptr) return;
  for (size_t c = columns_.size(); c-- > 0;) {
    if (!columns_[c].hidden || columns_[c].field == nullptr) continue;
    result_set_->RemoveField(columns_[c].field);
    columns_[c].field = nullptr;
  }
}

void TSqlExecutor::ApplyLimit() {
  if (result_set_ == nullptr || (analizer_.Limit < 0 && analizer_.Offset <= 0)) return;
  const int64_t count = result_set_->RecordCount();
  const int64_t first = std::min<int64_t>(std::max<int32_t>(analizer_.Offset, 0), count);
  const int64_t end = analizer_.Limit < 0 ? count : std::min<int64_t>(count, first + analizer_.Limit);
  if (first == 0 && end == count) return;
  std::vector<bool> remove(static_cast<size_t>(count), true);
  std::fill(remove.begin() + first, remove.begin() + end, false);
  result_set_->DeleteRows(remove);
}

void TSqlExecutor::ApplyMaxRecords() {
  if (result_set_ == nullptr) return;
  int32_t max = query_.MaxRecords();
  if (max <= 0 || result_set_->RecordCount() <= max) return;
  std::vector<bool> remove(static_cast<size_t>(result_set_->RecordCount()), false);
  std::fill(remove.begin() + max, remove.end(), true);
  result_set_->DeleteRows(remove);
}

void TSqlExecutor::MergeResults(TSqlExecutor& second) {
  TResultSet* first = result_set_.get();
  TResultSet* other = second.ResultSet();
  if (first == nullptr || other == nullptr) return;
  int n = std::min(first->Fields().Count(), other->Fields().Count());
  // A text column takes the longer values of the second statement whole
  // (a CAST AS CHAR(n) column keeps its width n).
  for (int k = 0; k < n; ++k) {
    TzvField* target = first->Fields().Items(k);
    if (target->DataType() == kRfText && target->CastType() != kCastChar && !target->AutoWiden()) {
      target->SetAutoWiden(true);
    }
  }
  for (int32_t r = 1; r <= other->RecordCount(); ++r) {
    other->SetRecNo(r);
    int32_t recno = other->GetSourceRecNo();
    first->AppendRow();
    first->SetSourceRecNo(recno);
    for (int k = 0; k < n; ++k) {
      TzvField* target = first->Fields().Items(k);
      TzvField* source = other->Fields().Items(k);
      if (source->IsNull()) continue;
      // Columns meet by position; a value keeps its type where the two
      // columns agree and goes through its text where they do not.
      if (target->DataType() == source->DataType() && target->DataType() != kRfText) {
        switch (target->DataType()) {
          case kRfReal: target->SetAsFloat(source->AsFloat()); break;
          case kRfInteger: target->SetAsInteger(source->AsInteger()); break;
          case kRfLogical: target->SetAsBoolean(source->AsBoolean()); break;
          default: break;
        }
      } else if (target->DataType() != kRfText && source->DataType() != kRfText &&
                 source->DataType() != kRfLogical) {
        target->SetAsFloat(source->AsFloat());
      } else {
        target->SetAsString(source->AsString());
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The plan's steps of this family
std::string TAggregateOp::Describe() const {
  if (!exec_.IsAggregateQuery()) return std::string();
  std::string text = "aggregate " + std::to_string(exec_.aggregates_.size()) + " values";
  if (!exec_.group_columns_.empty()) text += " by " + std::to_string(exec_.group_columns_.size()) + " group columns";
  if (exec_.analizer_.HavingCol >= 0) text += ", having";
  return text;
}

void TAggregateOp::Step() { exec_.FinishGroups(); }

std::string TProjectOp::Describe() const {
  size_t hidden = 0;
  for (const auto& col : exec_.columns_) hidden += col.hidden ? 1 : 0;
  if (hidden == 0) return std::string();
  return "project " + std::to_string(exec_.columns_.size() - hidden) + " columns (" + std::to_string(hidden) +
         " hidden leave)";
}

void TProjectOp::Step() { exec_.RemoveHiddenColumns(); }

std::string TDistinctOp::Describe() const { return exec_.analizer_.IsDistinct ? "distinct rows" : std::string(); }

void TDistinctOp::Step() { exec_.ApplyDistinct(); }

std::string TDropRepeatedOp::Describe() const { return "rows kept once as they come"; }

void TDropRepeatedOp::Step() { exec_.SettleRepeatedRows(); }


}  // namespace sqlengine
