// The row scan: the main table record by record, the join nest over the
// further tables, WHERE, and what a kept row turns into (a result row, a
// group's contribution, a record to change).
//
// Joins: a JOIN whose ON condition holds an equality of two fields (all its
// comparisons joined by AND) reads the inner table through that key instead
// of scanning it for every outer row: through an index of the inner table on
// exactly that field when there is one, else through a hash of the inner
// table's rows built once.  Either way the candidates come in the inner
// table's own order and the whole ON condition is still checked on each
// (except on a hash's candidates an ON that is their key's equality alone,
// which holds for them), so the rows are those of the nested loop, in the
// same order.  A large first table joined through a hash may have its rows'
// keys looked up on the query's threads (ProbeInParallel, exec_parallel.cc).
#include "exec/op_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataset/text_convert.h"
#include "exec/exec_parallel.h"
#include "exec/exec_plan.h"
#include "exec/exec_window.h"
#include "exec/nimbra.h"
#include "exec/sql_executor.h"
#include "expr_convert.h"
#include "expr_fields.h"
#include "expr_tree.h"
#include "messages.h"
#include "rtl/date_time.h"
#include "rtl/float_text.h"
#include "rtl/string_list.h"
#include "rtl/strings.h"
#include "sql_text.h"
#include "tableaccess/statement_table.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/xbase_literal.h"

namespace sqlengine {

namespace {

// The key of a field's value for equality look-ups; false for null.  Two
// values give the same key exactly when "=" of the expression language holds
// for them in the key type.
bool KeyOf(const TExprField* field, const bool* missing, TExprType key_type, std::string& key) {
  if (missing && *missing) return false;
  std::string_view view;
  if (!JoinKeyView(field, key_type, key, view)) return false;
  if (view.data() != key.data() || view.size() != key.size()) key.assign(view.data(), view.size());
  return true;
}

// A cross product keeps the rows of a table of at most this many records
// in memory (kRows); a larger one is read again for every row before it.
constexpr int32_t kRowsKeptAtMost = 200000;

// The integer nearest to a * b / c, as the platform's MulDiv gives it; -1
// when c is 0.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  double v = static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c);
  return static_cast<int32_t>(std::llround(v));
}

rtl::TStringList ToList(const std::vector<std::string>& items) {
  rtl::TStringList list;
  for (const std::string& s : items) list.Add(s);
  return list;
}

}  // namespace

bool JoinKeyView(const TExprField* field, TExprType key_type, std::string& buffer, std::string_view& key) {
  if (field->IsNull()) return false;
  switch (key_type) {
    case ttString:
      // A text field's value is the view of its decoded bytes: no copy.
      key = field->ReadString(buffer);
      return true;
    case ttFloat:
    case ttInteger: {
      double d = field->AsFloat();
      if (d == 0) d = 0.0;
      buffer.assign(reinterpret_cast<const char*>(&d), sizeof d);
      key = buffer;
      return true;
    }
    case ttBoolean:
      buffer.assign(1, field->AsBoolean() ? '\1' : '\0');
      key = buffer;
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Join preparation

void TSqlExecutor::PrepareJoins() {
  joins_.clear();
  std::vector<bool> used(static_cast<size_t>(analizer_.JoinList.Count()), false);
  auto position = [&](const db::TDataSet* ds) {
    for (size_t k = 0; k < tables_.size(); ++k) {
      if (tables_[k]->dataset == ds) return static_cast<int>(k);
    }
    return -1;
  };
  for (size_t i = 1; i < tables_.size(); ++i) {
    TJoinLevel level;
    level.inner = tables_[i].get();
    level.action = 255;
    for (int j = 0; j < analizer_.JoinList.Count(); ++j) {
      TJoinOnItem& item = analizer_.JoinList.Items(j);
      if (used[static_cast<size_t>(j)] || !JoinBelongsTo(item, level.inner)) continue;
      used[static_cast<size_t>(j)] = true;
      level.item = &item;
      level.action = item.JoinAction;
      aliases_allowed_ = false;
      try {
        level.on = Bind(item.On);
      } catch (...) {
        aliases_allowed_ = true;
        throw;
      }
      aliases_allowed_ = true;
      // The ON reads any of the tables up to its own (none for a condition of
      // constants): it is checked on every candidate row.
      const auto& refs = level.on->ReferencedDatasets();
      if (level.on->Expression() == nullptr) throw EExpression(kMsgJoinNotDefined, {});
      if (item.OtherConditions || refs.size() != 2) {
        // Comparisons of other tables than this level's own and one before
        // it serve neither the key nor the narrowing; with an OR among them
        // no comparison does anyway.
        if (std::all_of(item.AndOr.begin(), item.AndOr.end(), [](uint8_t c) { return c == 0; })) {
          KeepInnerComparisons(item, level.inner);
        }
      }
      for (const auto& r : refs) {
        int p = position(static_cast<const db::TDataSet*>(r.dataset));
        if (p < 0 || p > static_cast<int>(i)) throw EExpression(kMsgJoinNotDefined, {});
      }
      if (level.on->Expression()->ExprType() != ttBoolean) throw ENimbraError(kMsgNotBoolean, {});
      if (item.OtherConditions) BindOuterChecks(level);
      break;
    }
    joins_.push_back(std::move(level));
  }
  for (size_t j = 0; j < used.size(); ++j) {
    if (!used[j]) throw EExpression(kMsgJoinNotDefined, {});
  }
  for (TJoinLevel& level : joins_) {
    if (level.item != nullptr) {
      PrepareJoinKey(level);
    } else if (level.action == 255 && level.inner->source->RecordCount() <= kRowsKeptAtMost) {
      // A cross product reads its table once and keeps the rows, instead of
      // reading it again for every row before it.
      level.strategy = TJoinLevel::kRows;
    }
  }
}

void TSqlExecutor::PushDownWhere() {
  where_pushed_ = false;
  level_checks_.clear();
  if (where_ == nullptr || where_main_only_ || full_join_ || joins_.empty()) return;
  if (analizer_.StatementKind != kStmtSelect && analizer_.StatementKind != kStmtMerge) return;
  if (std::any_of(correlated_.begin(), correlated_.end(), [](const auto& c) { return c != nullptr; }) ||
      std::any_of(runs_.begin(), runs_.end(), [](const auto& r) { return r != nullptr; })) {
    return;
  }
  bool plain = true;
  ForEachSqlNode(analizer_.Where, [&](const TSqlNodePtr& n) {
    if (n->kind == TSqlNodeKind::Subquery || n->kind == TSqlNodeKind::Aggregate || n->kind == TSqlNodeKind::Window) {
      plain = false;
    }
  });
  for (size_t a = 0; a < tables_.size() && plain; ++a) {
    for (size_t b = a + 1; b < tables_.size(); ++b) plain = plain && tables_[a]->dataset != tables_[b]->dataset;
  }
  if (!plain) return;
  std::vector<std::vector<std::unique_ptr<TMainExpr>>> checks(tables_.size());
  for (const TSqlNodePtr& c : SqlConjuncts(analizer_.Where)) {
    std::unique_ptr<TMainExpr> check = Bind(c);
    if (check->Expression() == nullptr || check->Expression()->ExprType() != ttBoolean) return;
    size_t depth = 0;
    for (const auto& r : check->ReferencedDatasets()) {
      auto it = std::find_if(tables_.begin(), tables_.end(), [&](const auto& t) { return t->dataset == r.dataset; });
      if (it == tables_.end()) return;
      depth = std::max(depth, static_cast<size_t>(it - tables_.begin()));
    }
    checks[depth].push_back(std::move(check));
  }
  level_checks_ = std::move(checks);
  where_pushed_ = true;
  // An inner join's conditions on its own table alone decide which of its
  // rows can take part at all: tested once per row of that table.
  for (size_t i = 0; i < joins_.size(); ++i) {
    TJoinLevel& level = joins_[i];
    if (level.action != 0 && level.action != 255) continue;
    auto& list = level_checks_[i + 1];
    for (auto it = list.begin(); it != list.end();) {
      const auto& refs = (*it)->ReferencedDatasets();
      if (refs.size() == 1 && refs.begin()->dataset == level.inner->dataset) {
        level.local_checks.push_back(std::move(*it));
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
}

bool TSqlExecutor::ChecksHold(size_t depth) const {
  if (depth >= level_checks_.size()) return true;
  for (const auto& check : level_checks_[depth]) {
    if (!check->Expression()->AsBoolean()) return false;
  }
  return true;
}

void TSqlExecutor::BindOuterChecks(TJoinLevel& level) {
  std::vector<TSqlNodePtr> conjuncts;
  std::vector<TSqlNodePtr> pending{level.item->On};
  while (!pending.empty()) {
    TSqlNodePtr n = pending.back();
    pending.pop_back();
    if (n->kind == TSqlNodeKind::Binary && n->op == TSqlOp::And && n->args.size() == 2) {
      pending.push_back(n->args[1]);
      pending.push_back(n->args[0]);
    } else {
      conjuncts.push_back(n);
    }
  }
  for (const TSqlNodePtr& c : conjuncts) {
    aliases_allowed_ = false;
    std::unique_ptr<TMainExpr> check;
    try {
      check = Bind(c);
    } catch (...) {
      aliases_allowed_ = true;
      throw;
    }
    aliases_allowed_ = true;
    if (check->Expression() == nullptr || check->Expression()->ExprType() != ttBoolean) continue;
    const auto& refs = check->ReferencedDatasets();
    // A condition of constants alone, or one that reads this level's table,
    // is left to ON.
    bool reads_inner = refs.empty();
    for (const auto& r : refs) reads_inner = reads_inner || r.dataset == level.inner->dataset;
    if (!reads_inner) level.outer_checks.push_back(std::move(check));
  }
}

bool TSqlExecutor::JoinBelongsTo(const TJoinOnItem& item, const TBoundTable* inner) const {
  if (item.OtherConditions && item.TableIndex >= 0 && item.TableIndex < analizer_.TableList.Count()) {
    // The table written before ON (the first one for a RIGHT JOIN of two
    // tables that runs as the LEFT JOIN from the second).
    const TTableItem* own = &analizer_.TableList.Items(item.RightAsLeft ? 0 : item.TableIndex);
    return inner->item == own;
  }
  return !item.RightRefTables.empty() && FindTable(item.RightRefTables[0]) == inner;
}

void TSqlExecutor::KeepInnerComparisons(TJoinOnItem& item, const TBoundTable* inner) const {
  // The comparisons of an ON with other conditions beside them serve the
  // join's key and narrowing only when they tie an earlier table to this
  // join's own; the others are still checked with the whole ON.
  size_t count = std::min({item.RelOperators.size(), item.LeftRefTables.size(), item.LeftRefFields.size(),
                           item.RightRefTables.size(), item.RightRefFields.size()});
  size_t kept = 0;
  for (size_t k = 0; k < count; ++k) {
    const TBoundTable* left = FindTable(item.LeftRefTables[k]);
    const TBoundTable* right = FindTable(item.RightRefTables[k]);
    if (left == nullptr || right != inner || left == inner) continue;
    item.LeftRefTables[kept] = item.LeftRefTables[k];
    item.LeftRefFields[kept] = item.LeftRefFields[k];
    item.RightRefTables[kept] = item.RightRefTables[k];
    item.RightRefFields[kept] = item.RightRefFields[k];
    item.RelOperators[kept] = item.RelOperators[k];
    ++kept;
  }
  item.LeftRefTables.resize(kept);
  item.LeftRefFields.resize(kept);
  item.RightRefTables.resize(kept);
  item.RightRefFields.resize(kept);
  item.RelOperators.resize(kept);
  item.AndOr.assign(kept > 0 ? kept - 1 : 0, 0);
}

void TSqlExecutor::PrepareJoinKey(TJoinLevel& level) {
  const TJoinOnItem& item = *level.item;
  for (uint8_t c : item.AndOr) {
    if (c != 0) return;  // an OR: no single comparison is necessary
  }
  size_t count = std::min({item.RelOperators.size(), item.LeftRefTables.size(), item.LeftRefFields.size(),
                           item.RightRefTables.size(), item.RightRefFields.size()});
  for (size_t k = 0; k < count; ++k) {
    if (item.RelOperators[k] != kRelEq) continue;
    TBoundTable* left = FindTable(item.LeftRefTables[k]);
    TBoundTable* right = FindTable(item.RightRefTables[k]);
    std::string left_field = item.LeftRefFields[k], right_field = item.RightRefFields[k];
    if (left == level.inner) {
      std::swap(left, right);
      std::swap(left_field, right_field);
    }
    if (left == nullptr || right != level.inner || left == right) continue;
    TSourceField* outer = left->source->FindField(left_field);
    TSourceField* inner = right->source->FindField(right_field);
    if (outer == nullptr || inner == nullptr || outer->IsBinary() || inner->IsBinary()) continue;
    TExprType a = outer->ExprType(), b = inner->ExprType();
    if (a == ttString && b == ttString) {
      level.key_type = ttString;
    } else if (a != ttString && b != ttString && a != ttBoolean && b != ttBoolean) {
      level.key_type = ttFloat;
    } else if (a == ttBoolean && b == ttBoolean) {
      level.key_type = ttBoolean;
    } else {
      continue;
    }
    level.outer_key = outer;
    level.outer_missing = left->source->RowMissingFlag();
    level.inner_key = inner;
    // "=" of two fields holds exactly when their keys are equal (KeyOf).
    const auto* eq = dynamic_cast<const TRelationalOp*>(level.on->Expression());
    auto field_of = [](const TExpression* e) {
      const auto* f = dynamic_cast<const TFieldExpr*>(e);
      return f != nullptr ? f->Field() : nullptr;
    };
    level.on_is_key = eq != nullptr && eq->Op() == opEq && level.outer_checks.empty() &&
                      ((field_of(eq->Left()) == outer && field_of(eq->Right()) == inner) ||
                       (field_of(eq->Left()) == inner && field_of(eq->Right()) == outer));
    // A FULL OUTER JOIN reads the whole inner table anyway: no index seeks.
    level.strategy = level.action != 4 && PrepareIndex(level) ? TJoinLevel::kIndex : TJoinLevel::kHash;
    return;
  }
}

namespace {

// The text an index on `field` is sought with for the key value `key` (as
// KeyOf writes it); false when the value cannot be in the field.
bool SeekText(const db::TField* field, TExprType key_type, const std::string& key, std::string& seek) {
  if (key_type == ttString) {
    if (static_cast<int>(key.size()) > field->Size()) return false;
    seek = key;
    seek.resize(static_cast<size_t>(std::max(field->Size(), 0)), ' ');
    return true;
  }
  double number = 0;
  std::memcpy(&number, key.data(), sizeof number);
  if (!std::isfinite(number)) return false;
  if (number == std::trunc(number) && std::fabs(number) < 1e15) {
    seek = std::to_string(static_cast<int64_t>(number));
  } else {
    seek = rtl::FloatToStr(number, rtl::InvariantFormatSettings());
  }
  return true;
}

bool IndexableType(const db::TField* field, TExprType key_type) {
  db::TFieldType type = field->DataType();
  if (type != db::ftString && type != db::ftSmallint && type != db::ftFloat) return false;
  return key_type == (type == db::ftString ? ttString : ttFloat);
}

}  // namespace

bool TSqlExecutor::PrepareIndex(TJoinLevel& level) {
  tableaccess::TStatementTable* table = level.inner->source->EngineTable();
  if (table == nullptr || !table->IndexName().empty()) return false;
  if (!IndexableType(level.inner_key->Field(), level.key_type)) return false;
  level.index_name = UsePlainIndex(table, level.inner_key->Field());
  // A seek costs about as much as reading a dozen records in a row: once the
  // outer rows have asked for more different keys than an eighth of the
  // inner table's records, the rest of the join reads the inner table once
  // into a hash instead (the same rows in the same order).
  level.seek_budget = std::max(level.inner->source->RecordCount() / 8, 64);
  return !level.index_name.empty();
}

void TSqlExecutor::SwitchToHash(TJoinLevel& level) {
  if (auto* table = level.inner->source->EngineTable()) table->SetIndexName("");
  level.index_name.clear();
  level.keys.Clear();
  level.rows_of_key.clear();
  level.positions.clear();
  level.raws.clear();
  level.strategy = TJoinLevel::kHash;
  PrepareHash(level);
}

std::vector<int32_t> TSqlExecutor::SeekRecords(TTableSource& source, TSourceField* field, TExprType key_type,
                                               const std::string& key) {
  std::vector<int32_t> found;
  tableaccess::TStatementTable* table = source.EngineTable();
  std::string seek, other;
  if (!SeekText(field->Field(), key_type, key, seek) || table->Seek(seek) == 0) return found;
  while (table->Eof() == 0) {
    source.Reload();
    if (!KeyOf(field, nullptr, key_type, other) || other != key) break;
    found.push_back(source.RecNo());
    table->Skip(1);
  }
  return found;
}

void TSqlExecutor::PrepareHash(TJoinLevel& level) {
  level.prepared = true;
  level.prefiltered = true;
  TTableSource& inner = *level.inner->source;
  const bool keep_raw = inner.Fast() || inner.ResultRows();
  std::string key;
  for (inner.First(); !inner.Eof(); inner.Next()) {
    if (std::any_of(level.local_checks.begin(), level.local_checks.end(),
                    [](const auto& check) { return !check->Expression()->AsBoolean(); })) {
      continue;
    }
    // The rows of a join without a key (kRows) all have the empty key.
    if (level.inner_key != nullptr && !KeyOf(level.inner_key, nullptr, level.key_type, key)) continue;
    bool added = false;
    int32_t k = level.keys.FindOrAdd(key, added);
    if (added) level.rows_of_key.emplace_back();
    level.rows_of_key[static_cast<size_t>(k)].push_back(static_cast<int32_t>(level.positions.size()));
    level.positions.push_back(inner.Position());
    if (keep_raw) level.raws.emplace_back(inner.Raw());
  }
}

// ---------------------------------------------------------------------------
// The scan

bool TSqlExecutor::WhereHolds() const { return where_ == nullptr || where_->Expression()->AsBoolean(); }

void TSqlExecutor::Leaf(bool& produced) {
  if (!where_pushed_ && !where_main_only_ && where_ != nullptr && !WhereHolds()) return;
  produced = true;
  RowAccepted();
}

int32_t TSqlExecutor::SeekKey(TJoinLevel& level, const std::string& key) {
  // The records of one key, found through the index once and kept: later
  // outer rows with the same key read them from memory.
  TTableSource& inner = *level.inner->source;
  bool added = false;
  int32_t k = level.keys.FindOrAdd(key, added);
  level.rows_of_key.emplace_back();
  ++level.seeks;
  // The engine reads the key's record numbers off the index leaves in one
  // call; an engine that cannot (server access) is walked key by key.
  std::vector<int32_t> found;
  std::string seek;
  tableaccess::TStatementTable* table = inner.EngineTable();
  if (SeekText(level.inner_key->Field(), level.key_type, key, seek) && !table->OrderRangeRecNos(seek, seek, found)) {
    found = SeekRecords(inner, level.inner_key, level.key_type, key);
  }
  // The nested loop meets them in record order; their records are read in
  // one call too.
  std::sort(found.begin(), found.end());
  const std::string raws = inner.ReadRecords(found);
  const size_t size = found.empty() ? 0 : raws.size() / found.size();
  for (size_t i = 0; i < found.size(); ++i) {
    level.rows_of_key[static_cast<size_t>(k)].push_back(static_cast<int32_t>(level.positions.size()));
    TSourcePosition p;
    p.recno = found[i];
    level.positions.push_back(p);
    level.raws.emplace_back(raws, i * size, size);
  }
  return k;
}

void TSqlExecutor::JoinCandidates(TJoinLevel& level, size_t index, bool& matched, bool& produced) {
  TTableSource& inner = *level.inner->source;
  for (const auto& check : level.outer_checks) {
    if (!check->Expression()->AsBoolean()) return;
  }
  auto visit = [&] {
    if (level.on != nullptr && !(level.on_is_key && level.strategy == TJoinLevel::kHash) &&
        !level.on->Expression()->AsBoolean()) {
      return;
    }
    matched = true;
    if (level.action == 3 || level.action == 4) {
      size_t recno = static_cast<size_t>(std::max(inner.RecNo(), 0));
      if (recno >= level.matched_inner.size()) level.matched_inner.resize(recno + 1, false);
      level.matched_inner[recno] = true;
    }
    if (!level.prefiltered) {
      for (const auto& check : level.local_checks) {
        if (!check->Expression()->AsBoolean()) return;
      }
    }
    if (where_pushed_ && !ChecksHold(index + 1)) return;
    JoinLevel(index + 1, produced);
  };
  std::string buffer;
  std::string_view key;
  switch (level.strategy) {
    case TJoinLevel::kHash:
    case TJoinLevel::kIndex:
    case TJoinLevel::kRows: {
      if (level.strategy != TJoinLevel::kIndex && !level.prepared) PrepareHash(level);
      int32_t k = level.probed_key;
      if (k != TJoinLevel::kNotProbed) {
        // A parallel probe looked the key up already (-1: no row has it).
      } else if (level.strategy != TJoinLevel::kRows &&
                 ((level.outer_missing && *level.outer_missing) ||
                  !JoinKeyView(level.outer_key, level.key_type, buffer, key))) {
        return;
      } else {
        k = level.keys.Find(key);
      }
      if (k < 0 && level.strategy == TJoinLevel::kIndex) {
        if (level.seeks < level.seek_budget) {
          k = SeekKey(level, std::string(key));
        } else {
          SwitchToHash(level);
          k = level.keys.Find(key);
        }
      }
      if (k < 0) return;
      for (int32_t i : level.rows_of_key[static_cast<size_t>(k)]) {
        if (cancelled_) return;
        if (!level.raws.empty()) {
          inner.UseRaw(level.raws[static_cast<size_t>(i)], level.positions[static_cast<size_t>(i)].recno);
        } else {
          inner.GoTo(level.positions[static_cast<size_t>(i)]);
        }
        visit();
      }
      return;
    }
    case TJoinLevel::kNestedLoop:
      break;
  }
  // Nested loop, narrowed through the query's events when it has them.
  bool range_accepted = false;
  bool filter_handled = false;
  const TJoinOnItem* item = level.item;
  bool only_and = item != nullptr;
  if (item != nullptr) {
    for (uint8_t c : item->AndOr) only_and = only_and && c == 0;
  }
  if (only_and && item != nullptr && !item->RelOperators.empty()) {
    bool same_op = std::all_of(item->RelOperators.begin(), item->RelOperators.end(),
                               [&](uint8_t op) { return op == item->RelOperators[0]; });
    std::string names, values;
    bool values_ok = true;
    for (size_t k = 0; k < item->RightRefFields.size() && k < item->LeftRefFields.size(); ++k) {
      TBoundTable* outer = FindTable(item->LeftRefTables[k]);
      TSourceField* f = outer ? outer->source->FindField(item->LeftRefFields[k]) : nullptr;
      if (f == nullptr || f->IsNull() || *outer->source->RowMissingFlag()) {
        values_ok = false;
        break;
      }
      std::string scratch;
      if (k > 0) {
        names += ";";
        values += ";";
      }
      names += item->RightRefFields[k];
      values += std::string(f->ReadString(scratch));
    }
    TOptimizeMethod method = query_.JoinOptimizeMethod();
    if (values_ok && same_op && method == omSetRange && query_.OnIndexNeededFor && query_.OnSetRange &&
        query_.OnCancelRange) {
      query_.OnIndexNeededFor(query_, level.inner->dataset, names, true, true, range_accepted);
      if (range_accepted) {
        // The range is on the inner table's fields, so the comparison reads
        // from their side (the lists hold `outer op inner`).
        query_.OnSetRange(query_, MirrorOperator(item->RelOperators[0]), level.inner->dataset, names, values, values,
                          true);
      }
    } else if (values_ok && method == omSetFilter && query_.OnSetFilter) {
      // The outer values reach the table as literals of its expression
      // language, never as text spliced into the condition.
      std::string filter;
      for (size_t k = 0; k < item->RightRefFields.size() && k < item->LeftRefFields.size(); ++k) {
        TBoundTable* outer = FindTable(item->LeftRefTables[k]);
        TSourceField* f = outer->source->FindField(item->LeftRefFields[k]);
        static constexpr const char* kOps[] = {" = ", " > ", " >= ", " < ", " <= ", " <> "};
        std::string literal;
        std::string scratch;
        if (f->ExprType() == ttString) {
          literal = tableaccess::XBaseStringLiteral(std::string(f->ReadString(scratch)));
        } else if (f->ExprType() == ttBoolean) {
          literal = f->AsBoolean() ? ".T." : ".F.";
        } else {
          literal = rtl::FloatToStr(f->AsFloat(), rtl::InvariantFormatSettings());
        }
        if (!filter.empty()) filter += " .AND. ";
        filter += item->RightRefFields[k] + kOps[std::min<uint8_t>(MirrorOperator(item->RelOperators[k]), 5)] + literal;
      }
      query_.OnSetFilter(query_, level.inner->dataset, filter, true, filter_handled);
    }
  }
  try {
    for (inner.First(); !inner.Eof() && !cancelled_; inner.Next()) visit();
  } catch (...) {
    if (range_accepted && query_.OnCancelRange) query_.OnCancelRange(query_, level.inner->dataset, true);
    if (filter_handled && query_.OnCancelFilter) query_.OnCancelFilter(query_, level.inner->dataset, true);
    throw;
  }
  if (range_accepted && query_.OnCancelRange) query_.OnCancelRange(query_, level.inner->dataset, true);
  if (filter_handled && query_.OnCancelFilter) query_.OnCancelFilter(query_, level.inner->dataset, true);
}

void TSqlExecutor::JoinLevel(size_t index, bool& produced) {
  if (index >= joins_.size()) {
    Leaf(produced);
    return;
  }
  TJoinLevel& level = joins_[index];
  bool matched = false;
  JoinCandidates(level, index, matched, produced);
  if (!matched && (level.action == 2 || level.action == 4) && !cancelled_) {
    // LEFT (and FULL OUTER) JOIN: the outer row stays, with the inner
    // table's fields null.
    TTableSource& inner = *level.inner->source;
    inner.SetRowMissing(true);
    try {
      if (!where_pushed_ || ChecksHold(index + 1)) JoinLevel(index + 1, produced);
    } catch (...) {
      inner.SetRowMissing(false);
      throw;
    }
    inner.SetRowMissing(false);
  }
}

// ---------------------------------------------------------------------------
// Narrowing the main table

void TSqlExecutor::NarrowMainTable() {
  main_filter_.clear();
  main_filter_handled_ = false;
  main_query_set_ = false;
  access_ = TAccessPath{};
  if (seek_keys_given_ && main_ != nullptr && joins_.empty() && PlanKeySeeks()) return;
  if (PlanIndexTop()) return;
  if (where_ == nullptr || main_ == nullptr || query_.WhereOptimizeMethod() == omNone || full_join_) return;
  // A key range of an index: only its records are read.
  if (PlanMainAccess()) return;
  // A scan or a join's probe on the team of threads tests the WHERE (or its
  // conditions on the first table) there, each field read once from the raw
  // record: a condition handed to the engine would be tested first on the
  // calling thread alone, reading the same fields again.
  if (ParallelShape() || ProbeShape()) return;
  // Only conjuncts of the WHERE that compare a field of the main table with a
  // constant, written so that the engine keeps at least every record the
  // WHERE keeps; the WHERE itself is still checked on every record.
  std::string filter;
  for (int i = 0; i < analizer_.WhereOptimizeList.Count(); ++i) {
    const TWhereOptimizeItem& item = analizer_.WhereOptimizeList.Items(i);
    // Only constants: a subquery, a field or any other expression on the
    // other side is no value.
    if (!IsSqlConstant(item.StartExpr.get()) || !IsSqlConstant(item.EndExpr.get()) || item.RelOperator == kRelNE) {
      continue;
    }
    std::string field_text;
    try {
      field_text = QualifiedFieldName(item);
    } catch (const std::exception&) {
      continue;
    }
    size_t dot = field_text.find('.');
    if (dot == std::string::npos || FindTable(field_text.substr(0, dot)) != main_) continue;
    TSourceField* f = main_->source->FindField(field_text.substr(dot + 1));
    if (f == nullptr || f->IsBinary()) continue;
    std::string name = rtl::UpperCase(f->Field()->FieldName());
    if (name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos) continue;
    db::TFieldType type = f->Field()->DataType();
    auto literal = [&](const std::string& value, std::string& out) {
      double number = 0;
      switch (type) {
        case db::ftString:
          // A constant that reads as a number may have been a number, which
          // compares as its own text; leave such items to the WHERE.
          if (TryTextToFloat(value, number)) return false;
          out = tableaccess::XBaseStringLiteral(value);
          return true;
        case db::ftSmallint:
        case db::ftInteger:
        case db::ftFloat:
          if (!TryTextToFloat(value, number) || !std::isfinite(number)) return false;
          out = rtl::FloatToStr(number, rtl::InvariantFormatSettings());
          return true;
        case db::ftDate: {
          if (!item.IsDate || !TryTextToFloat(value, number)) return false;
          out = tableaccess::XBaseStringLiteral(rtl::DateToDTOS(number));
          return true;
        }
        default:
          return false;
      }
    };
    std::string target = type == db::ftDate ? "DTOS(" + name + ")" : name;
    bool text = type == db::ftString || type == db::ftDate;
    std::string term, a, b;
    switch (item.RelOperator) {
      case 0:  // between the two values; an equality has them equal
        if (!literal(item.RangeStart, a) || !literal(item.RangeEnd, b)) continue;
        term = a == b ? target + " = " + a : "(" + target + " >= " + a + " .AND. " + target + " <= " + b + ")";
        break;
      case kRelGT:
      case kRelGE:
        if (!literal(item.RangeStart, a)) continue;
        term = target + (item.RelOperator == kRelGT && !text ? " > " : " >= ") + a;
        break;
      case kRelLT:
      case kRelLE:
        if (!literal(item.RangeStart, a)) continue;
        term = target + (item.RelOperator == kRelLT && !text ? " < " : " <= ") + a;
        break;
      default:
        continue;
    }
    if (!filter.empty()) filter += " .AND. ";
    filter += term;
  }
  if (filter.empty()) return;
  // The engine tests its condition in its own loop and hands over only the
  // records it keeps, which is cheaper than handing over every record: the
  // executor then checks the WHERE on those alone.
  main_filter_ = filter;
  if (query_.WhereOptimizeMethod() == omSetFilter && query_.OnSetFilter) {
    bool handled = false;
    query_.OnSetFilter(query_, main_->dataset, main_filter_, false, handled);
    main_filter_handled_ = handled;
    return;
  }
  auto* table = dynamic_cast<tableaccess::TStatementTable*>(main_->dataset);
  if (table == nullptr || !table->LocalAccess()) return;
  try {
    if (!table->DBFilter().empty()) return;
    table->Query(main_filter_);
    main_query_set_ = true;
  } catch (const std::exception&) {
    // The engine did not take the condition: the scan reads every record.
    main_query_set_ = false;
  }
}

int TSqlExecutor::PlanIndexOrder() {
  order_records_.clear();
  // One key, ascending, over every record of one table, with rows that are
  // the records themselves (no grouping, aggregate or set operation between).
  if (analizer_.StatementKind != kStmtSelect || analizer_.OrderByList.Count() != 1 || !analizer_.SetOperands.empty() ||
      tables_.size() != 1 || !joins_.empty() || where_ != nullptr || IsAggregateQuery() || pivot_column_ >= 0 ||
      !windows_.empty() || drop_repeated_rows_ || key_first_ >= 0 || main_ == nullptr ||
      !analizer_.UserDefinedRange.RangeStartValues.empty()) {
    return -1;
  }
  const TOrderByItem& item = analizer_.OrderByList.Items(0);
  if (item.Desc || item.ColIndex < 0 || static_cast<size_t>(item.ColIndex) >= columns_.size()) return -1;
  const TExecColumn& column = columns_[static_cast<size_t>(item.ColIndex)];
  if (column.field == nullptr || column.field->DataType() != kRfText || column.expr == nullptr) return -1;
  tableaccess::TStatementTable* table = main_->source->EngineTable();
  // A filter of the engine's would be tested record by record on the way.
  if (table == nullptr || !table->DBFilter().empty()) return -1;
  const std::string index = UseTextKeyIndex(column.expr->Expression());
  if (index.empty()) return -1;
  // The record numbers in the index's order, off its leaves in one call.
  // Under SET DELETED the engine would read every record to tell deleted
  // ones apart: the order is taken whole, and deleted records have no rows.
  std::vector<int32_t> found;
  if (!OrderRecNosWithDeleted(table, "", "", found, nullptr)) return -1;
  order_records_ = std::move(found);
  return item.ColIndex;
}

bool TSqlExecutor::PlanIndexTop() {
  if (top_keep_ < 1 || tables_.size() != 1 || !joins_.empty() || where_ != nullptr || main_ == nullptr ||
      seek_keys_given_ || !main_->source->Fast() || !analizer_.UserDefinedRange.RangeStartValues.empty()) {
    return false;
  }
  const TOrderByItem& item = analizer_.OrderByList.Items(0);
  if (item.Desc || item.ColIndex < 0 || static_cast<size_t>(item.ColIndex) >= columns_.size()) return false;
  const TExecColumn& column = columns_[static_cast<size_t>(item.ColIndex)];
  if (column.field == nullptr || column.field->DataType() != kRfText || column.expr == nullptr) return false;
  TTableSource& source = *main_->source;
  tableaccess::TStatementTable* table = source.EngineTable();
  if (table == nullptr || !table->DBFilter().empty()) return false;
  // Records read through the index cost several of those read in a row:
  // past a sixteenth of the table the scan reads them all.
  const int64_t most = std::max<int64_t>(source.RecordCount() / 16, 256);
  if (top_keep_ > most) return false;
  TSourceField* field = nullptr;
  const std::string index = UseTextKeyIndex(column.expr->Expression(), &field);
  if (index.empty()) return false;
  // The rows take the field's whole text (a shorter one would make ties of
  // keys the index tells apart), and the order must run upward.
  const tableaccess::TFieldInfo& info = table->FieldInfos()[static_cast<size_t>(field->Field()->FieldNo() - 1)];
  const bool whole = field->Field()->Size() >= info.Width &&
                     (column.field->AutoWiden() || column.field->DataWidth() > info.Width);
  bool upward = false;
  try {
    upward = table->SysProp(tableaccess::kSysPropOrderDescending, 0) == 0;
  } catch (...) {
    table->SetIndexName("");
    throw;
  }
  std::vector<int32_t> records;
  if (!whole || !upward) {
    table->SetIndexName("");
    return false;
  }
  if (!FirstRecordsInOrder(source, info, top_keep_, most, records)) return false;
  // In record order, as the scan meets them: rows equal in every key then
  // keep the order of their records, as in the whole sort.
  std::sort(records.begin(), records.end());
  access_.kind = TAccessPath::kRecordList;
  access_.index_name = index;
  access_.records = std::move(records);
  access_.skip_deleted = table->SysProp(tableaccess::kSysPropDeletedHidden, 0) != 0;
  access_.first_in_order = true;
  return true;
}

std::string TSqlExecutor::UseTextKeyIndex(const TExpression* e, TSourceField** found) {
  const auto* ref = dynamic_cast<const TFieldExpr*>(e);
  if (ref == nullptr || main_ == nullptr) return std::string();
  TTableSource& source = *main_->source;
  TSourceField* field = nullptr;
  for (int i = 0; i < source.FieldCount() && field == nullptr; ++i) {
    if (static_cast<TExprField*>(source.Field(i)) == ref->Field()) field = source.Field(i);
  }
  tableaccess::TStatementTable* table = source.EngineTable();
  if (field == nullptr || table == nullptr || field->Field()->DataType() != db::ftString) return std::string();
  // An index key is the field's bytes as the file holds them: a character
  // field of a table read without translation, never without a value.
  const int number = field->Field()->FieldNo();
  if (table->OEMTranslate() || !table->IndexName().empty() || number < 1 ||
      number > static_cast<int>(table->FieldInfos().size())) {
    return std::string();
  }
  const tableaccess::TFieldInfo& info = table->FieldInfos()[static_cast<size_t>(number - 1)];
  if (info.Type != 'C' || info.NullBit >= 0 || info.LengthBit >= 0) return std::string();
  if (found != nullptr) *found = field;
  return UsePlainIndex(table, field->Field());
}

bool TSqlExecutor::PlanMainAccess() {
  // Conditions the WHERE is a conjunction of, over fields of the main table:
  // an index range among them gives the records the scan visits, in record
  // order (the order the natural scan meets them in).  An engine that cannot
  // hand over a range (server access) is read in full.
  if (!main_->source->Fast()) return false;
  access_ = ChooseAccessPath(CollectPlanTerms(where_->Expression(), *main_->source), *main_->source);
  return access_.kind != TAccessPath::kNatural;
}

void TSqlExecutor::ReleaseMainNarrowing() {
  if (main_filter_handled_) {
    main_filter_handled_ = false;
    if (query_.OnCancelFilter) query_.OnCancelFilter(query_, main_->dataset, false);
  }
  if (main_query_set_) {
    main_query_set_ = false;
    if (auto* table = dynamic_cast<tableaccess::TStatementTable*>(main_->dataset)) table->Query("");
  }
}

// ---------------------------------------------------------------------------

void TSqlExecutor::OfferOuterKeys(TSqlExecutor& inner, const TSqlNodePtr& inner_key, const TSqlNodePtr& outer_key) {
  if (!IsBareField(*inner_key) || !IsBareField(*outer_key)) return;
  if (inner.analizer_.TableList.Count() != 1 || inner.analizer_.JoinList.Count() != 0) return;
  std::string ref;
  try {
    ref = QualifiedFieldName(*outer_key, true);
  } catch (const std::exception&) {
    return;
  }
  const size_t dot = ref.find('.');
  TBoundTable* table = dot == std::string::npos ? nullptr : FindTable(ref.substr(0, dot));
  TSourceField* field = table == nullptr ? nullptr : table->source->FindField(ref.substr(dot + 1));
  if (field == nullptr || field->IsBinary() || field->ExprType() == ttBoolean) return;
  TTableSource& source = *table->source;
  const int32_t records = source.RecordCount();
  // Worth it only while the outer table is small: its keys are gathered in
  // one pass and each is sought once.
  if (records <= 0 || records > (1 << 18)) return;
  const TExprType type = field->ExprType() == ttString ? ttString : ttFloat;
  TKeyMap seen;
  std::vector<std::string> keys;
  std::string key;
  source.BeginScan();
  try {
    for (source.First(); !source.Eof(); source.Next()) {
      if (!KeyOf(field, nullptr, type, key)) continue;
      bool added = false;
      seen.FindOrAdd(key, added);
      if (added) keys.push_back(key);
    }
  } catch (...) {
    source.EndScan();
    throw;
  }
  source.EndScan();
  inner.seek_keys_given_ = true;
  inner.seek_key_field_ = inner_key->text;
  inner.seek_key_type_ = type;
  inner.seek_keys_ = std::move(keys);
}

bool TSqlExecutor::PlanKeySeeks() {
  TTableSource& source = *main_->source;
  tableaccess::TStatementTable* table = source.EngineTable();
  if (!source.Fast() || table == nullptr || !table->IndexName().empty() || !table->DBFilter().empty()) return false;
  TSourceField* field = source.FindField(seek_key_field_);
  if (field == nullptr || !IndexableType(field->Field(), seek_key_type_)) return false;
  if (seek_key_type_ == ttString && table->OEMTranslate()) return false;
  // A seek costs about as much as reading a dozen records in a row (as for
  // the index join): the keys pay off while they are under an eighth of the
  // records.
  if (static_cast<int64_t>(seek_keys_.size()) * 8 > source.RecordCount()) return false;
  const std::string index = UsePlainIndex(table, field->Field());
  if (index.empty()) return false;
  // Under SET DELETED the engine would read every record of each range to
  // tell deleted ones apart: the ranges are taken with it off, and the scan
  // passes over deleted records.
  std::vector<int32_t> records, found;
  std::string seek;
  bool show_deleted = false;
  const bool read = ReadOrderWithDeletedShown(
      table,
      [&] {
        for (const std::string& key : seek_keys_) {
          if (!SeekText(field->Field(), seek_key_type_, key, seek)) continue;
          found.clear();
          if (!table->OrderRangeRecNos(seek, seek, found)) return false;
          records.insert(records.end(), found.begin(), found.end());
        }
        return true;
      },
      &show_deleted);
  if (!read) return false;
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  access_.kind = TAccessPath::kRecordList;
  access_.index_name = index;
  access_.records = std::move(records);
  access_.skip_deleted = show_deleted;
  return true;
}

void TSqlExecutor::MakePlanText() {
  plan_lines_ = TScanPlanLines();
  auto conditions = [](std::string& text, const std::vector<std::unique_ptr<TMainExpr>>& list, const char* what) {
    if (list.empty()) return;
    text += std::string(", ") + what + " " + std::to_string(list.size());
  };
  const TBoundTable* first = tables_.empty() ? nullptr : tables_.front().get();
  if (first == nullptr) return;
  std::string& text = plan_lines_.scan;
  text += "scan " + first->alias;
  switch (access_.kind) {
    case TAccessPath::kNatural: text += " (all records)"; break;
    case TAccessPath::kIndexRange: text += " (index " + access_.index_name + ", " + std::to_string(access_.records.size()) + " records)"; break;
    case TAccessPath::kRecordList:
      text += " (" + std::to_string(access_.records.size()) + " records by number";
      if (seek_keys_given_) text += ", the " + std::to_string(seek_keys_.size()) + " outer keys sought in " + access_.index_name;
      if (access_.first_in_order) text += ", the first in the order of " + access_.index_name;
      text += ")";
      break;
  }
  if (where_pushed_) conditions(text, level_checks_[0], "conditions");
  for (size_t i = 0; i < joins_.size(); ++i) {
    const TJoinLevel& level = joins_[i];
    static const char* kKinds[] = {"inner join", "?", "left join", "right join", "full join"};
    std::string line = level.action == 255 ? std::string("cross join") : std::string(level.action <= 4 ? kKinds[level.action] : "join");
    line += " " + level.inner->alias;
    switch (level.strategy) {
      case TJoinLevel::kHash: line += " by hash of " + level.inner_key->Field()->FieldName(); break;
      case TJoinLevel::kIndex: line += " by index " + level.index_name; break;
      case TJoinLevel::kRows: line += " by rows kept once"; break;
      case TJoinLevel::kNestedLoop: line += " by scan per row"; break;
    }
    conditions(line, level.local_checks, "own conditions");
    if (where_pushed_) conditions(line, level_checks_[i + 1], "conditions");
    plan_lines_.joins.push_back(std::move(line));
  }
  if (!where_pushed_ && where_ != nullptr) plan_lines_.where = where_main_only_ ? "where on the first table" : "where on each joined row";
  if (plan_.estimated) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "order cost %.0f (as written %.0f)", plan_.cost, plan_.written_cost);
    plan_lines_.cost = buffer;
  }
}

void TSqlExecutor::Progress(int32_t position) {
  if (!query_.OnProgress || outer_run_ != nullptr) return;
  int32_t span = progress_max_ - 1;
  if (MulDiv(position, 100, span) > MulDiv(progress_last_, 100, span) + 5) {
    progress_last_ = position;
    query_.OnProgress(query_, psProgress, 0, 0, position);
  }
}

bool TSqlExecutor::CheckCancel() {
  if (!query_.OnCancelQuery) return false;
  bool cancel = false;
  query_.OnCancelQuery(query_, cancel);
  if (cancel) cancelled_ = true;
  return cancel;
}

void TSqlExecutor::Scan() {
  TTableSource& main = *main_->source;
  const TUserDefinedRange& range = analizer_.UserDefinedRange;
  if (!range.RangeStartValues.empty() && query_.OnSetUserRange) {
    query_.OnSetUserRange(query_, main_->dataset, range.IndexName, ToList(range.RangeFields),
                          ToList(range.RangeStartValues), ToList(range.RangeEndValues));
    user_range_set_ = true;
  }
  struct TScanGuard {
    TSqlExecutor* self;
    ~TScanGuard() {
      try {
        self->ReleaseMainNarrowing();
      } catch (...) {
        // A guard's destructor cannot report; the statement's own result stands.
      }
      for (auto& t : self->tables_) {
        try {
          if (self->pause_scans_) {
            t->source->PauseScan();
          } else {
            t->source->EndScan();
          }
        } catch (...) {
          // A guard's destructor cannot report; the statement's own result stands.
        }
      }
      for (TJoinLevel& level : self->joins_) {
        if (level.index_name.empty()) continue;
        try {
          if (auto* table = level.inner->source->EngineTable()) table->SetIndexName("");
        } catch (...) {
          // A guard's destructor cannot report; the statement's own result stands.
        }
      }
      if (self->user_range_set_ && self->query_.OnCancelUserRange) {
        self->user_range_set_ = false;
        try {
          self->query_.OnCancelUserRange(self->query_, self->main_->dataset);
        } catch (...) {
          // A guard's destructor cannot report; the statement's own result stands.
        }
      }
    }
  } guard{this};
  // The main table enters its speed mode before the plan picks its road: an
  // order the plan tries and gives up again moves no dataset record.
  if (main_ != nullptr) main_->source->BeginScan();
  NarrowMainTable();
  if (WantsPlanText()) MakePlanText();
  for (auto& t : tables_) t->source->BeginScan();
  // The runs of a correlated subquery are part of the outer statement's progress.
  if (query_.OnProgress && outer_run_ == nullptr) {
    progress_max_ = main.RecordCount();
    progress_counter_ = 1;
    progress_last_ = 1;
    query_.OnProgress(query_, psStart, 1, progress_max_, 1);
  }
  // Every record of the main table gives a row: room for them at once.  The
  // first SELECT of a compound one keeps room for some rows of the SELECTs
  // after it as well: room never filled costs no memory, while growing the
  // list of a million rows later moves all of it into fresh memory.
  if (result_set_ != nullptr && analizer_.StatementKind == kStmtSelect && where_ == nullptr && joins_.empty() &&
      !IsAggregateQuery() && top_keep_ < 0) {
    const int32_t records = main.RecordCount();
    const int32_t later = analizer_.SetOperands.empty() ? 0 : records / 8;
    result_set_->ReserveRows(std::min(records + later, int32_t{1} << 23));
  }
  if (ScanRowsAsSetOnThreads() || ScanInParallel() || ProbeInParallel()) return;
  // A WHERE on the first table alone has its comparisons of a field with
  // constants tested on the record's bytes.
  TRecordFilter where_filter;
  const bool on_bytes = where_main_only_ && where_ != nullptr && main.Fast();
  if (on_bytes) where_filter.Add(where_->Expression(), main);
  auto first = [&] {
    if (access_.kind == TAccessPath::kNatural) return main.First();
    main.FirstIn(access_.records);
  };
  for (first(); !main.Eof(); main.Next()) {
    const std::string_view raw = main.Raw();
    if (access_.skip_deleted && !raw.empty() && raw[0] == '*') continue;
    bool accepted = where_pushed_ ? ChecksHold(0)
                                  : (!where_main_only_ || (on_bytes && !raw.empty() ? where_filter.Holds(raw)
                                                                                     : WhereHolds()));
    if (accepted) {
      bool produced = false;
      JoinLevel(0, produced);
    }
    if (cancelled_) break;
    ++progress_counter_;
    Progress(progress_counter_);
    if (CheckCancel()) break;
  }
  // RIGHT and FULL OUTER JOIN: then the inner rows no row before them met,
  // level by level (a later level's partners may come from an earlier
  // level's unmatched rows).
  for (size_t k = 0; k < joins_.size() && !cancelled_; ++k) {
    if (joins_[k].action == 3 || joins_[k].action == 4) AddUnmatchedInnerRows(k);
  }
}

void TSqlExecutor::AddUnmatchedInnerRows(size_t index) {
  TJoinLevel& level = joins_[index];
  TTableSource& inner = *level.inner->source;
  if (auto* table = inner.EngineTable(); table != nullptr && !level.index_name.empty()) table->SetIndexName("");
  // The tables before this level have no row; the levels after it join on.
  std::vector<TTableSource*> before{main_->source.get()};
  for (size_t j = 0; j < index; ++j) before.push_back(joins_[j].inner->source.get());
  for (TTableSource* t : before) t->SetRowMissing(true);
  try {
    for (inner.First(); !inner.Eof() && !cancelled_; inner.Next()) {
      size_t recno = static_cast<size_t>(std::max(inner.RecNo(), 0));
      if (recno < level.matched_inner.size() && level.matched_inner[recno]) continue;
      bool produced = false;
      JoinLevel(index + 1, produced);
      if (CheckCancel()) break;
    }
  } catch (...) {
    for (TTableSource* t : before) t->SetRowMissing(false);
    throw;
  }
  for (TTableSource* t : before) t->SetRowMissing(false);
}

void TSqlExecutor::RowAccepted() {
  switch (analizer_.StatementKind) {
    case kStmtUpdate:
    case kStmtDelete:
      matched_.push_back(main_->source->Position());
      return;
    default:
      if (IsAggregateQuery()) {
        Accumulate();
      } else {
        // A row without a main-table record (FULL OUTER JOIN) keeps none.
        const int32_t recno = *main_->source->RowMissingFlag() ? 0 : main_->source->RecNo();
        if (top_keep_ >= 0) {
          AddTopRow(recno);
        } else {
          AddResultRow(recno);
        }
      }
  }
}

namespace {

void StoreValue(TzvField* field, TExpression* e) {
  switch (e->ExprType()) {
    case ttString: {
      std::string scratch;
      std::string_view v = e->ReadString(scratch);
      int16_t cast = field->CastType();
      if (field->DataType() == kRfReal && (cast == kCastDate || cast == kCastTime || cast == kCastDateTime)) {
        std::string text(v);
        double serial = 0;
        if (rtl::Trim(text).empty()) return;
        if (cast == kCastDate && db::TryTextToDate(text, serial)) {
          field->SetAsFloat(serial);
        } else {
          field->SetAsFloat(db::TextToDateTime(text));
        }
        return;
      }
      field->SetAsString(v);
      return;
    }
    case ttFloat: field->SetAsFloat(e->AsFloat()); return;
    case ttInteger: field->SetAsInteger(e->AsInteger()); return;
    case ttBoolean: field->SetAsBoolean(e->AsBoolean()); return;
  }
}

}  // namespace

void TSqlExecutor::FillColumns(const std::vector<bool>* skip) {
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (skip != nullptr && c < skip->size() && (*skip)[c]) continue;
    TExecColumn& col = columns_[c];
    if (col.window >= 0) {
      // Over groups the keys come from the groups' rows, once they are final.
      if (!windows_over_groups_) RecordWindowRow(*windows_[static_cast<size_t>(col.window)]);
      continue;
    }
    if (!col.aggregates.empty() || col.field == nullptr || col.after_windows) continue;
    if (col.blob) {
      // The row keeps the blob's record number; the value is read on demand.
      if (col.blob_source != nullptr && !*col.blob_source->RowMissingFlag() && !col.blob_field->IsNull()) {
        col.field->SetAsInteger(col.blob_source->RecNo());
      }
      continue;
    }
    TExpression* e = col.expr->Expression();
    if (e == nullptr || (e->MayBeNull() && e->IsNull())) continue;
    StoreValue(col.field, e);
  }
}

void TSqlExecutor::AddResultRow(int32_t source_recno) {
  result_set_->AppendRow();
  result_set_->SetSourceRecNo(source_recno);
  current_result_row_ = result_set_->RecordCount();
  FillColumns();
  if (drop_repeated_rows_) DropRepeatedRow();
}

// ---------------------------------------------------------------------------
// The plan's steps of this family
std::string TScanOp::Describe() const {
  std::string text = exec_.plan_lines_.scan;
  if (exec_.joins_.empty() && !exec_.plan_lines_.cost.empty()) text += "\n" + exec_.plan_lines_.cost;
  return text;
}

void TScanOp::Step() { exec_.Scan(); }

std::string TIndexKeysOp::Describe() const {
  return count_ ? "count distinct from the different keys of an index" : "rows from the different keys of an index";
}

std::string TNoRowsOp::Describe() const { return "no rows read (the aggregate over no rows)"; }

std::string TFilterOp::Describe() const { return exec_.plan_lines_.where; }


}  // namespace sqlengine
