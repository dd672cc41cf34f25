// Table resolution: every table name of the statement is bound to a dataset,
// every field reference is qualified, and the statement is checked before
// anything is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "exec/nimbra.h"
#include "exec/sql_executor.h"
#include "messages.h"
#include "rtl/strings.h"
#include "sql_text.h"
#include "tableaccess/statement_table.h"

namespace sqlengine {

namespace {

std::string Upper(std::string_view s) { return rtl::UpperCase(s); }

// Where the table a USING or NATURAL join brings in stands among the bound
// tables (the last one that is its item); tables.size() when none is.
template <typename BoundTables>
size_t JoinedTableAt(const TJoinOnItem& join, TSqlAnalizer& analizer, const BoundTables& tables) {
  size_t inner = tables.size();
  if (join.TableIndex < 0 || join.TableIndex >= analizer.TableList.Count()) return inner;
  for (size_t k = 0; k < tables.size(); ++k) {
    if (tables[k]->item == &analizer.TableList.Items(join.TableIndex)) inner = k;
  }
  return inner;
}

}  // namespace

TSqlExecutor::TBoundTable* TSqlExecutor::FindTable(const std::string& name_or_alias) const {
  std::string key = Upper(name_or_alias);
  for (const auto& t : tables_) {
    if (t->alias == key) return t.get();
  }
  for (const auto& t : tables_) {
    if (t->name != key) continue;
    // Inside a subquery a table that has an alias of its own is known by
    // that alias: its name then means the outer statement's table of that
    // name, where there is one (FROM T WHERE ... (SELECT ... FROM T T2
    // WHERE T2.A = T.A)).
    if (parent_ != nullptr && t->alias != t->name && OuterNames(key)) continue;
    return t.get();
  }
  return nullptr;
}

bool TSqlExecutor::OuterNames(const std::string& key) const {
  for (const TSqlExecutor* outer = parent_; outer != nullptr; outer = outer->parent_) {
    for (const auto& t : outer->tables_) {
      if (t->alias == key || t->name == key) return true;
    }
    for (int i = 0; i < outer->analizer_.TableList.Count(); ++i) {
      const TTableItem& item = outer->analizer_.TableList.Items(i);
      if (rtl::SameText(item.Alias, key) || rtl::SameText(item.TableName, key)) return true;
    }
  }
  return false;
}

void TSqlExecutor::RefuseOuterReference(const std::string& qualifier, const std::string& name) const {
  for (const TSqlExecutor* outer = parent_; outer != nullptr; outer = outer->parent_) {
    const TBoundTable* t = nullptr;
    if (!qualifier.empty()) {
      t = outer->FindTable(qualifier);
    } else {
      for (const auto& candidate : outer->tables_) {
        if (candidate->source != nullptr && candidate->source->FindField(name) != nullptr) t = candidate.get();
      }
    }
    if (t != nullptr) {
      outer_reference_ = true;
      throw ENimbraError(kMsgCorrelatedSubquery, {qualifier.empty() ? name : qualifier + "." + name, t->alias});
    }
    // Subqueries bind before their statement's tables are open: its FROM
    // list names them.
    for (int i = 0; !qualifier.empty() && i < outer->analizer_.TableList.Count(); ++i) {
      const TTableItem& item = outer->analizer_.TableList.Items(i);
      if (rtl::SameText(item.Alias, qualifier) || (item.Alias.empty() && rtl::SameText(item.TableName, qualifier))) {
        outer_reference_ = true;
        throw ENimbraError(kMsgCorrelatedSubquery, {qualifier + "." + name, Upper(qualifier)});
      }
    }
  }
}

TSqlExecutor::TBoundTable* TSqlExecutor::TableOfField(const std::string& field) const {
  for (const auto& t : tables_) {
    if (t->source->FindField(field) != nullptr) return t.get();
  }
  return nullptr;
}

const TSqlNode* TSqlExecutor::QualifyField(const TSqlNode& field, bool aliases, std::string& qualifier,
                                           std::string& name) {
  if (binding_after_windows_) {
    // A field read around a window function: its hidden column.
    auto it = window_inputs_.find(&field);
    if (it != window_inputs_.end()) {
      qualifier = "~COLUMN";
      name = std::to_string(it->second);
      return nullptr;
    }
  }
  name = Upper(field.text);
  if (!field.qualifier.empty()) {
    TBoundTable* t = FindTable(field.qualifier);
    qualifier = t != nullptr ? t->alias : Upper(field.qualifier);
    return nullptr;
  }
  TBoundTable* found = nullptr;
  for (const auto& t : tables_) {
    if (t->source->FindField(field.text) == nullptr) continue;
    if (found != nullptr && found->dataset != t->dataset) {
      throw ENimbraError(kMsgFieldAmbiguous, {field.text, found->alias, t->alias});
    }
    if (found == nullptr) found = t.get();
  }
  // A column alias stands for its column's expression (not an aggregate),
  // only where no field of the statement's tables has the name: an alias
  // never changes what a field name means (`amount * 2 AS amount` reads the
  // field amount everywhere in its SELECT).
  if (found == nullptr && aliases && aliases_allowed_) {
    for (int i = 0; i < analizer_.ColumnList.Count(); ++i) {
      const TColumnItem& col = analizer_.ColumnList.Items(i);
      if (!col.IsAsExplicit || !rtl::SameText(col.AsAlias, field.text) || !col.Expr) continue;
      if (col.AggregateList.Count() > 0 || col.IsHavingCol) continue;
      return col.Expr.get();
    }
  }
  if (found == nullptr && outer_run_ != nullptr) {
    // One run of a correlated subquery: a name of the statement around it
    // (or of one further out that it runs for) reads its slot.
    for (const TSqlExecutor* e = parent_; e != nullptr; e = e->outer_run_ != nullptr ? e->parent_ : nullptr) {
      if (TBoundTable* t = e->TableOfField(name)) {
        qualifier = t->alias;
        return nullptr;
      }
    }
  }
  if (found == nullptr) {
    RefuseOuterReference(std::string(), name);
    // The outer statement's tables are bound after its subqueries ran: it
    // looks for the name among them then (DoExecute).
    unresolved_field_ = field.text;
    throw ENimbraError(kMsgFieldNotFound, {field.text});
  }
  qualifier = found->alias;
  return nullptr;
}

std::string TSqlExecutor::QualifiedFieldName(const TSqlNode& field, bool use_alias) {
  if (!IsBareField(field)) return {};
  std::string qualifier, name;
  if (QualifyField(field, true, qualifier, name) != nullptr) return {};
  TBoundTable* t = FindTable(qualifier);
  if (t == nullptr) return qualifier + "." + name;
  return (use_alias ? t->alias : t->name) + "." + name;
}

std::string TSqlExecutor::QualifiedFieldName(const TWhereOptimizeItem& item, bool use_alias) {
  if (!item.Field) return {};
  return QualifiedFieldName(*item.Field, use_alias);
}

namespace {

// What a table file was when its header passed the check below: a file
// replaced or written since differs in one of these.
struct TCheckedFile {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool Same(const struct stat& st) const {
    return device == st.st_dev && inode == st.st_ino && size == st.st_size &&
           modified.tv_sec == st.st_mtim.tv_sec && modified.tv_nsec == st.st_mtim.tv_nsec;
  }
};

// The table files found whole, by path: a statement over a table unchanged
// since its last check looks at the file once instead of reading its header.
class TCheckedFiles {
 public:
  bool Unchanged(const std::string& path, const struct stat& st) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(path);
    return it != files_.end() && it->second.Same(st);
  }
  void Note(const std::string& path, const struct stat& st) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (files_.size() >= kMaxFiles) files_.clear();
    files_[path] = TCheckedFile{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  }

 private:
  static constexpr size_t kMaxFiles = 1024;
  std::mutex mutex_;
  std::unordered_map<std::string, TCheckedFile> files_;
};

TCheckedFiles& CheckedFiles() {
  static TCheckedFiles files;
  return files;
}

// Refuses a table file whose header counts more records than the file holds
// whole (a copy cut short, a damaged header): reading it would show fewer
// rows than the table claims, and writing into it would go on from a wrong
// end.  Files too short for a header are left to the engine's own reason.
void CheckWholeRecords(const std::string& path, const std::string& name) {
  // Every statement pays for this check: a file unchanged since it passed
  // costs one look at its size and time stamps, any other one open of the
  // file and its first 12 bytes (no stream with its buffer).
  struct stat seen {};
  if (::stat(path.c_str(), &seen) == 0 && CheckedFiles().Unchanged(path, seen)) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char h[12];
  struct stat st {};
  // The stamps are taken before the header is read: a change after the
  // reading differs from them.
  const bool read = ::fstat(fd, &st) == 0 && ::pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
  ::close(fd);
  if (!read) return;
  uint64_t count = h[4] | (h[5] << 8) | (h[6] << 16) | (static_cast<uint64_t>(h[7]) << 24);
  uint64_t header = h[8] | (h[9] << 8);
  uint64_t record = h[10] | (h[11] << 8);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (record == 0 || header < 32 || size < header) return;
  if (header + count * record <= size) return CheckedFiles().Note(path, st);
  uint64_t whole = (size - header) / record;
  throw ENimbraError(kMsgTableCutShort, {name, static_cast<long long>(count), static_cast<long long>(whole)});
}

}  // namespace

db::TDataSet* TSqlExecutor::OpenDataSet(db::TDataSet* dataset, const std::string& name) {
  if (dataset->Active()) return dataset;
  auto* table = dynamic_cast<tableaccess::TStatementTable*>(dataset);
  if (table != nullptr && table->LocalAccess()) CheckWholeRecords(table->GetFullFileName(), name);
  try {
    if (table != nullptr) table->SetIndexName("");
    dataset->Open();
  } catch (const std::exception& e) {
    // The engine's reason goes with the message.
    std::string reason = rtl::Trim(e.what());
    if (reason.empty()) throw ENimbraError(kMsgTableNotOpened, {name});
    throw ENimbraError(kMsgTableNotOpenedBecause, {name, reason});
  }
  if (!dataset->Active()) throw ENimbraError(kMsgTableNotOpened, {name});
  return dataset;
}

void TSqlExecutor::BindTable(TTableItem& item) {
  auto bound = std::make_unique<TBoundTable>();
  bound->item = &item;
  bound->name = Upper(rtl::Trim(item.TableName));
  bound->alias = Upper(rtl::Trim(item.Alias.empty() ? item.TableName : item.Alias));
  TxDataSets& sets = query_.DataSets();
  db::TDataSet* dataset = nullptr;
  if (item.IsQuoted) {
    if (!query_.OnResolveDataset) throw ENimbraError(kMsgTableNotExists, {item.TableName});
    std::string table_name = item.Alias;
    query_.OnResolveDataset(query_, item.TableName, table_name, dataset);
    if (dataset == nullptr) throw ENimbraError(kMsgTableNotExists, {item.TableName});
    if (!rtl::Trim(table_name).empty()) {
      item.TableName = table_name;
      bound->name = Upper(rtl::Trim(table_name));
      if (item.Alias.empty()) bound->alias = bound->name;
    }
    sets.Add(dataset, bound->alias, true);
  } else {
    int index = sets.IndexOfAlias(rtl::Trim(item.TableName));
    if (index < 0) throw ENimbraError(kMsgTableNotExists, {item.TableName});
    dataset = sets.Items(index).DataSet();
    if (dataset == nullptr) throw ENimbraError(kMsgTableNotExists, {item.TableName});
  }
  OpenDataSet(dataset, item.TableName);
  // The same dataset twice in one statement (a table joined with itself, or
  // a subquery on a table of the statement around it that is bound already):
  // the second reference reads through a cursor of its own.
  std::vector<const TBoundTable*> others;
  for (const TSqlExecutor* e = this; e != nullptr; e = e->parent_) {
    for (const auto& other : e->tables_) others.push_back(other.get());
  }
  for (const TBoundTable* other : others) {
    if (other->dataset != dataset) continue;
    auto* table = dynamic_cast<tableaccess::TStatementTable*>(dataset);
    if (table == nullptr) break;
    // A cursor made for an earlier statement or run that no statement of
    // this one reads any more serves again (a correlated subquery that runs
    // per outer values opens no cursor per run).
    std::string alias = "~" + bound->alias;
    db::TDataSet* spare = nullptr;
    for (int n = 1; sets.IndexOfAlias(alias) >= 0; ++n) {
      db::TDataSet* earlier_set = sets.Items(sets.IndexOfAlias(alias)).DataSet();
      auto* earlier = dynamic_cast<tableaccess::TStatementTable*>(earlier_set);
      bool in_use = earlier == nullptr;
      for (const TBoundTable* t : others) in_use = in_use || t->dataset == earlier_set;
      if (!in_use && earlier->GetFullFileName() == table->GetFullFileName() && earlier_set->Active()) {
        if (!earlier->IndexName().empty()) earlier->SetIndexName("");  // read in natural order, as a new cursor
        spare = earlier_set;
        break;
      }
      alias = "~" + bound->alias + std::to_string(n);
    }
    if (spare != nullptr) {
      dataset = spare;
      break;
    }
    db::TDataSet* clone = table->NewReadingCursor().release();
    sets.Add(clone, alias, true);
    dataset = OpenDataSet(clone, item.TableName);
    break;
  }
  bound->dataset = dataset;
  bound->source = std::make_unique<TTableSource>(dataset);
  tables_.push_back(std::move(bound));
}

void TSqlExecutor::OpenInsertTargets() {
  TxDataSets& sets = query_.DataSets();
  for (int i = 0; i < analizer_.InsertList.Count(); ++i) {
    TInsertItem& ins = analizer_.InsertList.Items(i);
    auto bound = std::make_unique<TBoundTable>();
    bound->name = Upper(rtl::Trim(ins.TableName));
    bound->alias = bound->name;
    db::TDataSet* dataset = nullptr;
    if (ins.IsQuoted) {
      if (!query_.OnResolveDataset) throw ENimbraError(kMsgTableNotExists, {ins.TableName});
      std::string table_name;
      query_.OnResolveDataset(query_, ins.TableName, table_name, dataset);
      if (dataset == nullptr) throw ENimbraError(kMsgTableNotExists, {ins.TableName});
      if (!rtl::Trim(table_name).empty()) bound->alias = Upper(rtl::Trim(table_name));
      std::string alias = bound->alias;
      for (int n = 1; sets.IndexOfAlias(alias) >= 0; ++n) alias = bound->alias + std::to_string(n);
      sets.Add(dataset, alias, true);
    } else {
      int index = sets.IndexOfAlias(rtl::Trim(ins.TableName));
      if (index < 0) throw ENimbraError(kMsgTableNotExists, {ins.TableName});
      dataset = sets.Items(index).DataSet();
      if (dataset == nullptr) throw ENimbraError(kMsgTableNotExists, {ins.TableName});
    }
    OpenDataSet(dataset, ins.TableName);
    bound->dataset = dataset;
    bound->source = std::make_unique<TTableSource>(dataset);
    for (const std::string& f : ins.FieldNames) {
      if (dataset->FindField(rtl::Trim(f)) == nullptr) throw ENimbraError(kMsgInsertFieldMissing, {f});
    }
    insert_targets_.push_back(bound.get());
    tables_.push_back(std::move(bound));
  }
}

void TSqlExecutor::ResolveSelectAll() {
  // A bare * shows a field that JOIN ... USING or NATURAL JOIN joins once,
  // where the first table that has it stands; after a RIGHT or FULL JOIN it
  // is the value of whichever side has a row.  t.* shows all of t's fields.
  std::map<const TBoundTable*, std::set<std::string>> joined_away;  // fields a bare * leaves out
  std::map<std::pair<const TBoundTable*, std::string>, TSqlNodePtr> shown_as;
  if (analizer_.DoSelectAll) {
    for (int i = 0; i < analizer_.JoinList.Count(); ++i) {
      const TJoinOnItem& join = analizer_.JoinList.Items(i);
      if (join.On || (!join.Natural && join.UsingFields.empty())) continue;
      const size_t inner = JoinedTableAt(join, analizer_, tables_);
      if (inner == tables_.size() || inner == 0) continue;  // MakeUsingJoins refuses it
      const TBoundTable* right = tables_[inner].get();
      std::vector<std::string> names;
      for (const std::string& written : join.UsingFields) names.push_back(Upper(rtl::Trim(written)));
      if (join.Natural) {
        for (int f = 0; f < right->dataset->FieldCount(); ++f) {
          db::TField* field = right->dataset->Fields()[f];
          if (field->FieldKind() == db::fkData) names.push_back(Upper(field->FieldName()));
        }
      }
      for (const std::string& name : names) {
        const TBoundTable* left = nullptr;
        for (size_t k = 0; k < inner && left == nullptr; ++k) {
          if (tables_[k]->source->FindField(name) != nullptr) left = tables_[k].get();
        }
        if (left == nullptr || right->source->FindField(name) == nullptr) continue;
        joined_away[right].insert(name);
        if (join.JoinAction == 3 || join.JoinAction == 4 || join.RightAsLeft) {
          TSqlNodePtr either = MakeSqlNode(TSqlNodeKind::Call);
          either->text = "COALESCE";
          auto it = shown_as.find({left, name});
          either->args = {it != shown_as.end() ? it->second : MakeSqlField(left->alias, name),
                          MakeSqlField(right->alias, name)};
          shown_as[{left, name}] = either;
        }
      }
    }
  }
  auto add_table = [&](const TBoundTable& t, bool bare) {
    for (int i = 0; i < t.dataset->FieldCount(); ++i) {
      db::TField* f = t.dataset->Fields()[i];
      if (!f->Visible() || f->FieldKind() != db::fkData) continue;
      const std::string name = Upper(f->FieldName());
      TSqlNodePtr expr = MakeSqlField(t.alias, name);
      if (bare) {
        auto away = joined_away.find(&t);
        if (away != joined_away.end() && away->second.count(name) != 0) continue;
        auto it = shown_as.find({&t, name});
        if (it != shown_as.end()) expr = it->second;
      }
      TColumnItem& col = analizer_.ColumnList.Add();
      col.Expr = expr;
      col.ColumnExpr = col.Expr->ToText();
      col.AsAlias = t.alias + "." + f->FieldName();
    }
  };
  if (analizer_.DoSelectAll) {
    for (const auto& t : tables_) add_table(*t, true);
  }
  for (const std::string& name : analizer_.TableAllFields) {
    TBoundTable* t = FindTable(rtl::Trim(name));
    if (t == nullptr) throw ENimbraError(kMsgTableNotExists, {name});
    add_table(*t, false);
  }
}

void TSqlExecutor::ResolveHavingAliases() {
  having_reads_columns_ = false;
  if (analizer_.HavingCol < 0 || analizer_.HavingCol >= analizer_.ColumnList.Count()) return;
  // HAVING names an aggregate column by its alias where no field has the
  // name: it reads that column's value in the group (computed before HAVING).
  ForEachSqlNode(analizer_.ColumnList.Items(analizer_.HavingCol).Expr, [&](const TSqlNodePtr& n) {
    if (n->kind == TSqlNodeKind::Field && n->qualifier == "~GROUPCOLUMN") having_reads_columns_ = true;
    if (n->kind != TSqlNodeKind::Field || !n->qualifier.empty() || TableOfField(Upper(n->text)) != nullptr) return;
    for (int i = 0; i < analizer_.HavingCol; ++i) {
      const TColumnItem& col = analizer_.ColumnList.Items(i);
      if (col.IsHavingCol || !col.IsAsExplicit || col.AggregateList.Count() == 0) continue;
      if (!rtl::SameText(col.AsAlias, n->text)) continue;
      n->qualifier = "~GROUPCOLUMN";
      n->text = std::to_string(i);
      having_reads_columns_ = true;
      return;
    }
  });
}

void TSqlExecutor::MakeUsingJoins() {
  for (int i = 0; i < analizer_.JoinList.Count(); ++i) {
    TJoinOnItem& join = analizer_.JoinList.Items(i);
    if (join.On || (!join.Natural && join.UsingFields.empty())) continue;
    const size_t inner = JoinedTableAt(join, analizer_, tables_);
    if (inner == tables_.size() || inner == 0) throw EExpression(kMsgJoinNotDefined, {});
    TBoundTable* right = tables_[inner].get();
    std::vector<std::string> names = join.UsingFields;
    if (join.Natural) {
      // Every field of the joined table that a table before it has too.
      for (int f = 0; f < right->dataset->FieldCount(); ++f) {
        db::TField* field = right->dataset->Fields()[f];
        if (field->FieldKind() != db::fkData) continue;
        for (size_t k = 0; k < inner; ++k) {
          if (tables_[k]->source->FindField(field->FieldName()) != nullptr) {
            names.push_back(Upper(field->FieldName()));
            break;
          }
        }
      }
    }
    TSqlNodePtr on;
    std::string text;
    for (const std::string& written : names) {
      const std::string name = Upper(rtl::Trim(written));
      // The field of the first table before the join that has it.
      TBoundTable* left = nullptr;
      for (size_t k = 0; k < inner && left == nullptr; ++k) {
        if (tables_[k]->source->FindField(name) != nullptr) left = tables_[k].get();
      }
      if (left == nullptr || right->source->FindField(name) == nullptr) {
        throw ENimbraError(kMsgJoinUsingField, {written});
      }
      TSqlNodePtr equal = MakeSqlNode(TSqlNodeKind::Binary);
      equal->op = TSqlOp::Equal;
      equal->args = {MakeSqlField(left->alias, name), MakeSqlField(right->alias, name)};
      if (on) {
        TSqlNodePtr both = MakeSqlNode(TSqlNodeKind::Binary);
        both->op = TSqlOp::And;
        both->args = {on, equal};
        on = both;
        join.AndOr.push_back(0);
        text += " AND ";
      } else {
        on = equal;
      }
      text += left->alias + "." + name + " = " + right->alias + "." + name;
      join.LeftRefTables.push_back(left->alias);
      join.LeftRefFields.push_back(name);
      join.RightRefTables.push_back(right->alias);
      join.RightRefFields.push_back(name);
      join.RelOperators.push_back(kRelEq);
    }
    if (!on) {
      // A NATURAL JOIN of tables without a common field: every pair.
      on = MakeSqlLiteral(TSqlLiteralKind::Boolean, "TRUE");
      text = "TRUE";
      join.OtherConditions = true;
    }
    join.On = on;
    join.JoinExpression = text;
  }
}

void TSqlExecutor::ApplyPlannedOrder() {
  const std::vector<int>& order = analizer_.PlannedTableOrder;
  if (order.size() != tables_.size()) return;
  std::vector<std::unique_ptr<TBoundTable>> placed;
  for (int position : order) {
    if (position < 0 || position >= analizer_.TableList.Count()) return;
    const TTableItem* item = &analizer_.TableList.Items(position);
    auto it = std::find_if(tables_.begin(), tables_.end(), [&](const auto& t) { return t && t->item == item; });
    if (it == tables_.end()) return;
    placed.push_back(std::move(*it));
  }
  tables_ = std::move(placed);
  main_ = tables_.front().get();
}

void TSqlExecutor::MakeImplicitJoins() {
  if (analizer_.StatementKind != kStmtSelect || tables_.size() < 2) return;
  if (analizer_.JoinList.Count() > 0) {
    // A later run of the statement: its joins were made for the order chosen then.
    ApplyPlannedOrder();
    return;
  }
  std::vector<TJoinPlanTable> plan_tables;
  std::vector<TJoinEquality> equalities = CollectWhereJoinEdges(plan_tables);
  ReorderJoinedTables(plan_tables, equalities);
  AddWhereJoins(equalities);
}

// The conjuncts of the WHERE: the share of rows each table's own conditions
// keep (into plan_tables), and the equalities of two fields of two tables
// (the join edges), with their tables' positions in tables_.
std::vector<TSqlExecutor::TJoinEquality> TSqlExecutor::CollectWhereJoinEdges(
    std::vector<TJoinPlanTable>& plan_tables) {
  std::vector<TJoinEquality> equalities;
  auto position = [&](const TBoundTable* t) {
    for (size_t k = 0; k < tables_.size(); ++k) {
      if (tables_[k].get() == t) return static_cast<int>(k);
    }
    return -1;
  };
  plan_tables.assign(tables_.size(), TJoinPlanTable{});
  for (size_t k = 0; k < tables_.size(); ++k) {
    plan_tables[k].rows = std::max(tables_[k]->source->RecordCount(), 0);
  }
  auto split = [&](const std::string& ref, TBoundTable*& table, std::string& field) {
    size_t dot = ref.find('.');
    if (dot == std::string::npos) return false;
    table = FindTable(ref.substr(0, dot));
    field = ref.substr(dot + 1);
    return table != nullptr && table->source->FindField(field) != nullptr;
  };
  for (const TSqlNodePtr& c : SqlConjuncts(analizer_.Where)) {
    std::vector<int> reads;
    bool known = true;
    ForEachSqlNode(c, [&](const TSqlNodePtr& n) {
      if (n->kind == TSqlNodeKind::Subquery || n->kind == TSqlNodeKind::Aggregate) known = false;
      if (n->kind != TSqlNodeKind::Field || !known) return;
      std::string ref;
      try {
        ref = QualifiedFieldName(*n, true);
      } catch (const ENimbraError&) {
        known = false;
        return;
      }
      TBoundTable* t = nullptr;
      std::string field;
      if (ref.empty() || !split(ref, t, field)) {
        known = false;
        return;
      }
      int p = position(t);
      if (std::find(reads.begin(), reads.end(), p) == reads.end()) reads.push_back(p);
    });
    if (!known) continue;
    if (reads.size() == 1) {
      plan_tables[static_cast<size_t>(reads[0])].selectivity *= EstimateSelectivity(*c);
      continue;
    }
    if (c->kind != TSqlNodeKind::Binary || c->op != TSqlOp::Equal) continue;
    if (!IsBareField(*c->args[0]) || !IsBareField(*c->args[1])) continue;
    TBoundTable *lt = nullptr, *rt = nullptr;
    std::string lf, rf;
    if (!split(QualifiedFieldName(*c->args[0], true), lt, lf) || !split(QualifiedFieldName(*c->args[1], true), rt, rf) ||
        lt == rt) {
      continue;
    }
    equalities.push_back({c.get(), position(lt), position(rt), lf, rf});
  }
  return equalities;
}

// The order to join them in: the written one unless another costs clearly
// less (exec_join_plan.h); the equalities' positions follow the tables. Two
// tables read through one dataset keep the written order.
void TSqlExecutor::ReorderJoinedTables(const std::vector<TJoinPlanTable>& plan_tables,
                                       std::vector<TJoinEquality>& equalities) {
  if (tables_.size() > 64) return;
  for (size_t a = 0; a < tables_.size(); ++a) {
    for (size_t b = a + 1; b < tables_.size(); ++b) {
      if (tables_[a]->dataset == tables_[b]->dataset) return;
    }
  }
  std::vector<TJoinPlanEdge> edges;
  auto indexed = [&](int table, const std::string& field) {
    TTableSource& source = *tables_[static_cast<size_t>(table)]->source;
    tableaccess::TStatementTable* engine = source.EngineTable();
    TSourceField* f = source.FindField(field);
    if (engine == nullptr || f == nullptr || !engine->IndexName().empty()) return false;
    const bool found = !UsePlainIndex(engine, f->Field()).empty();
    if (found) engine->SetIndexName("");
    return found;
  };
  for (const TJoinEquality& e : equalities) {
    edges.push_back({e.left, e.right, indexed(e.left, e.left_field), indexed(e.right, e.right_field)});
  }
  TJoinOrder chosen = ChooseJoinOrder(plan_tables, edges);
  plan_.written_cost = chosen.written_cost;
  plan_.cost = chosen.cost;
  plan_.estimated = true;
  bool moved = false;
  for (size_t k = 0; k < chosen.order.size(); ++k) moved = moved || chosen.order[k] != static_cast<int>(k);
  if (!moved) return;
  std::vector<std::unique_ptr<TBoundTable>> placed;
  std::vector<int> new_position(tables_.size());
  analizer_.PlannedTableOrder.clear();
  for (size_t k = 0; k < chosen.order.size(); ++k) {
    const size_t from = static_cast<size_t>(chosen.order[k]);
    new_position[from] = static_cast<int>(k);
    int item = -1;
    for (int i = 0; i < analizer_.TableList.Count(); ++i) {
      if (&analizer_.TableList.Items(i) == tables_[from]->item) item = i;
    }
    analizer_.PlannedTableOrder.push_back(item);
    placed.push_back(std::move(tables_[from]));
  }
  if (std::find(analizer_.PlannedTableOrder.begin(), analizer_.PlannedTableOrder.end(), -1) !=
      analizer_.PlannedTableOrder.end()) {
    // A table of no FROM entry: the written order stays.
    for (size_t k = 0; k < chosen.order.size(); ++k) tables_[static_cast<size_t>(chosen.order[k])] = std::move(placed[k]);
    analizer_.PlannedTableOrder.clear();
  } else {
    tables_ = std::move(placed);
    main_ = tables_.front().get();
    for (TJoinEquality& e : equalities) {
      e.left = new_position[static_cast<size_t>(e.left)];
      e.right = new_position[static_cast<size_t>(e.right)];
    }
  }
}

void TSqlExecutor::AddWhereJoins(std::vector<TJoinEquality>& equalities) {
  // Equalities of two fields that are conjuncts of the WHERE join their
  // tables; the conjunct leaves the WHERE (the join checks it).
  std::vector<bool> covered(tables_.size(), false);
  for (TJoinEquality& e : equalities) {
    if (e.left > e.right) {
      std::swap(e.left, e.right);
      std::swap(e.left_field, e.right_field);
    }
    // One join per inner table; further equalities stay in the WHERE.
    if (covered[static_cast<size_t>(e.right)]) continue;
    covered[static_cast<size_t>(e.right)] = true;
    TBoundTable* lt = tables_[static_cast<size_t>(e.left)].get();
    TBoundTable* rt = tables_[static_cast<size_t>(e.right)].get();
    TJoinOnItem& join = analizer_.JoinList.Add();
    join.JoinAction = 0;
    join.JoinExpression = lt->alias + "." + e.left_field + " = " + rt->alias + "." + e.right_field;
    TSqlNodePtr on = MakeSqlNode(TSqlNodeKind::Binary);
    on->op = TSqlOp::Equal;
    on->args = {MakeSqlField(lt->alias, e.left_field), MakeSqlField(rt->alias, e.right_field)};
    join.On = on;
    join.LeftRefTables = {lt->alias};
    join.LeftRefFields = {e.left_field};
    join.RightRefTables = {rt->alias};
    join.RightRefFields = {e.right_field};
    join.RelOperators = {kRelEq};
    analizer_.Where = RemoveSqlConjunct(analizer_.Where, e.node);
    analizer_.WhereStr = analizer_.Where ? analizer_.Where->ToText() : std::string();
  }
}

void TSqlExecutor::FixJoinSides() {
  // A join side written without its table names the first table that has
  // the field (the ON tree's field binds the same way).
  for (int i = 0; i < analizer_.JoinList.Count(); ++i) {
    TJoinOnItem& join = analizer_.JoinList.Items(i);
    size_t count = std::min({join.LeftRefTables.size(), join.LeftRefFields.size(), join.RightRefTables.size(),
                             join.RightRefFields.size()});
    auto fix = [&](std::string& table, const std::string& field) {
      if (!table.empty()) return;
      TBoundTable* t = TableOfField(field);
      if (t == nullptr) {
        // A name of the statement around a subquery: as its qualified form above.
        if (outer_run_ != nullptr) return;
        RefuseOuterReference("", field);
        unresolved_field_ = field;
        throw ENimbraError(kMsgFieldNotFound, {field});
      }
      table = t->alias;
    };
    for (size_t k = 0; k < count; ++k) {
      fix(join.LeftRefTables[k], join.LeftRefFields[k]);
      fix(join.RightRefTables[k], join.RightRefFields[k]);
    }
  }
}

namespace {

// Two columns that compute the same: the same expression text and the same
// aggregates.
bool SameComputation(const TColumnItem& a, const TColumnItem& b) {
  if (a.ColumnExpr != b.ColumnExpr || a.AggregateList.Count() != b.AggregateList.Count()) return false;
  if (!a.SubqueryList.empty() || !b.SubqueryList.empty()) return false;
  for (int i = 0; i < a.AggregateList.Count(); ++i) {
    const TAggregateItem& x = a.AggregateList.Items(i);
    const TAggregateItem& y = b.AggregateList.Items(i);
    if (x.Aggregate != y.Aggregate || x.IsDistinct != y.IsDistinct || x.AggregateStr != y.AggregateStr) return false;
  }
  return true;
}

}  // namespace

void TSqlExecutor::ResolveOrderItems(TOrderByList& list, bool group_by) {
  for (int i = 0; i < list.Count(); ++i) {
    TOrderByItem& item = list.Items(i);
    if (item.Computed && item.Computed->Count() == 1 && item.ColIndex < 0) {
      // GROUP BY or ORDER BY an expression: the column that shows it, else a
      // hidden column that computes it for the grouping or the sort.
      const TColumnItem& computed = item.Computed->Items(0);
      int found = -1;
      for (int c = 0; c < analizer_.ColumnList.Count() && found < 0; ++c) {
        const TColumnItem& col = analizer_.ColumnList.Items(c);
        if (!col.IsHavingCol && SameComputation(col, computed)) found = c;
      }
      const std::string bare = RemoveFieldMarkers(item.Alias);
      if (found < 0) {
        if (group_by && computed.AggregateList.Count() > 0) throw ENimbraError(kMsgGroupByAggregate, {bare});
        if (!group_by && analizer_.IsDistinct) throw ENimbraError(kMsgOrderByDistinct, {bare});
        if (!analizer_.PivotStr.empty()) throw ENimbraError(kMsgFieldNotFound, {bare});
        analizer_.ColumnList.Adopt(item.Computed->Take(0));
        found = analizer_.ColumnList.Count() - 1;
      }
      item.ColIndex = found;
      continue;
    }
    // A column number: 1 up to the number of columns (ORDER BY 0 names none).
    if (item.ColIndex >= 0 || item.Alias.empty()) {
      if (item.ColIndex < 0 || item.ColIndex >= analizer_.ColumnList.Count()) {
        if (group_by) throw ENimbraError(kMsgGroupFieldCount, {});
        throw ENimbraError(kMsgFieldIndex, {});
      }
      continue;
    }
    std::string bare = item.Field ? (item.Field->qualifier.empty() ? item.Field->text
                                                                   : item.Field->qualifier + "." + item.Field->text)
                                  : RemoveFieldMarkers(item.Alias);
    int found = -1;
    // ORDER BY: an output name first (the alias of an aggregate column).
    // GROUP BY: a field of the statement's tables first, an output name only
    // where no field has the name.
    const bool by_alias = !group_by || !item.Field || !item.Field->qualifier.empty() || TableOfField(bare) == nullptr;
    for (int c = 0; c < analizer_.ColumnList.Count() && found < 0 && by_alias; ++c) {
      const TColumnItem& col = analizer_.ColumnList.Items(c);
      if (col.IsHavingCol) continue;
      if (col.IsAsExplicit && rtl::SameText(col.AsAlias, bare)) found = c;
    }
    if (found < 0) {
      std::string qualified, by_name;
      if (item.Field) {
        qualified = QualifiedFieldName(*item.Field, true);
        by_name = QualifiedFieldName(*item.Field, false);
      }
      for (int c = 0; c < analizer_.ColumnList.Count() && found < 0 && !qualified.empty(); ++c) {
        const TColumnItem& col = analizer_.ColumnList.Items(c);
        if (col.IsHavingCol || col.AggregateList.Count() > 0 || !col.Expr) continue;
        const TSqlNode* expr = col.Expr.get();
        while (expr->kind == TSqlNodeKind::Cast) expr = expr->args[0].get();
        if (!IsBareField(*expr)) continue;
        std::string text, text_by_name;
        try {
          text = QualifiedFieldName(*expr, true);
          text_by_name = QualifiedFieldName(*expr, false);
        } catch (const ENimbraError&) {
          continue;
        }
        if (rtl::SameText(text, qualified) || rtl::SameText(text_by_name, by_name)) found = c;
      }
    }
    if (found < 0 && (group_by || !analizer_.IsDistinct) && analizer_.PivotStr.empty() && item.Field) {
      // GROUP BY or ORDER BY a field the columns do not show: a hidden column
      // carries it through the grouping or the sort and goes afterwards.
      TColumnItem& col = analizer_.ColumnList.Add();
      col.ColumnExpr = item.Alias;
      col.Expr = item.Field;
      col.AsAlias = bare;
      col.IsHavingCol = true;
      found = analizer_.ColumnList.Count() - 1;
    }
    if (found < 0) {
      if (group_by) throw ENimbraError(kMsgGroupByInSelect, {});
      throw ENimbraError(kMsgFieldNotFound, {bare});
    }
    item.ColIndex = found;
  }
}

void TSqlExecutor::CheckSubqueries() {
  // EXISTS asks only whether there is a row, whatever its columns.
  std::vector<bool> exists(analizer_.SubqueryList.size(), false);
  auto note = [&exists](const TSqlNodePtr& n) {
    if (n->kind == TSqlNodeKind::Subquery && n->exists && n->index >= 0 &&
        static_cast<size_t>(n->index) < exists.size()) {
      exists[static_cast<size_t>(n->index)] = true;
    }
  };
  ForEachSqlNode(analizer_.Where, note);
  for (int c = 0; c < analizer_.ColumnList.Count(); ++c) ForEachSqlNode(analizer_.ColumnList.Items(c).Expr, note);
  for (size_t i = 0; i < analizer_.SubqueryList.size(); ++i) {
    const TSqlAnalizer& sub = *analizer_.SubqueryList[i];
    if (analizer_.StatementKind == kStmtInsert) continue;
    if (static_cast<int32_t>(i) == analizer_.UpdateSubquery) continue;
    if (exists[i]) continue;
    const TSqlExecutor* done = i < subqueries_.size() ? subqueries_[i].get() : nullptr;
    // Hidden columns (HAVING, GROUP BY and ORDER BY expressions, a window's
    // operands) that an earlier try of a correlated subquery added do not count.
    int columns = 0;
    if (done && done->ResultSet()) {
      columns = done->ResultSet()->Fields().Count();
    } else {
      for (int c = 0; c < sub.ColumnList.Count(); ++c) columns += sub.ColumnList.Items(c).IsHavingCol ? 0 : 1;
    }
    if (columns != 1) throw ENimbraError(kMsgSubqueryColumns, {});
  }
}

bool TSqlExecutor::ResolveTables() {
  const bool insert = analizer_.StatementKind == kStmtInsert;
  if (parent_ == nullptr) {
    query_.changes_tables_ = insert || analizer_.StatementKind == kStmtUpdate || analizer_.StatementKind == kStmtDelete;
  }
  if (insert) {
    query_.OpenInsertTables(analizer_.InsertList);
  } else {
    BindDerivedTables();
    BindWithReferences();
    query_.OpenStatementTables(analizer_.TableList);
  }
  if (!insert && analizer_.TableList.Count() == 0 && analizer_.StatementKind == kStmtSelect &&
      analizer_.PivotStr.empty()) {
    BindNoTable();
  }
  if (!insert && analizer_.TableList.Count() == 0) throw ENimbraError(kMsgNoTables, {});
  for (int i = 0; i < analizer_.TableList.Count(); ++i) {
    TTableItem& item = analizer_.TableList.Items(i);
    bool bound = false;
    for (const auto& t : tables_) bound = bound || t->item == &item;
    if (!bound) BindTable(item);
  }
  if (insert) OpenInsertTargets();
  main_ = tables_.empty() ? nullptr : (insert ? insert_targets_.front() : tables_.front().get());

  ResolveSelectAll();
  for (int i = 0; i < analizer_.ColumnList.Count(); ++i) {
    TColumnItem& col = analizer_.ColumnList.Items(i);
    if (col.AsAlias.empty()) col.AsAlias = col.Expr ? col.Expr->ToText(false) : RemoveFieldMarkers(col.ColumnExpr);
  }
  // SET targets must be fields of the statement's tables.
  for (int i = 0; i < analizer_.UpdateList.Count(); ++i) {
    const TUpdateItem& item = analizer_.UpdateList.Items(i);
    if (TableOfField(rtl::Trim(item.ColName)) == nullptr) throw ENimbraError(kMsgFieldNameNotFound, {item.ColName});
  }
  if (!insert) CheckSubqueries();
  MakeUsingJoins();
  MakeImplicitJoins();
  FixJoinSides();
  // Joins made for a planned order already name the earlier table first.
  if (analizer_.PlannedTableOrder.empty()) analizer_.JoinList.Normalize(analizer_.TableList);
  const bool select = analizer_.StatementKind == kStmtSelect || analizer_.StatementKind == kStmtMerge;
  for (int i = 0; i < analizer_.JoinList.Count(); ++i) {
    TJoinOnItem& join = analizer_.JoinList.Items(i);
    // RIGHT and FULL OUTER JOIN: in a SELECT.
    if (join.JoinAction == 1 || ((join.JoinAction == 3 || join.JoinAction == 4) && !select)) {
      throw ENimbraError(kMsgJoinKindUnsupported, {});
    }
    for (const auto& [tables, fields] : {std::pair{&join.LeftRefTables, &join.LeftRefFields},
                                         std::pair{&join.RightRefTables, &join.RightRefFields}}) {
      for (size_t k = 0; k < tables->size(); ++k) {
        const std::string& name = (*tables)[k];
        if (name.empty() || FindTable(name) != nullptr) continue;
        // A subquery's ON that names the statement around it: a run per
        // outer values reads that name from the outer row (the comparison
        // then serves no join key); elsewhere it makes the subquery a
        // correlated one.
        if (outer_run_ != nullptr && OuterNames(Upper(name))) continue;
        RefuseOuterReference(name, k < fields->size() ? (*fields)[k] : std::string());
        throw ENimbraError(kMsgJoinTablesMismatch, {});
      }
    }
  }
  if (analizer_.JoinList.Count() == 1 && tables_.size() == 2 &&
      (analizer_.JoinList.Items(0).JoinAction == 3 || analizer_.JoinList.Items(0).RightAsLeft)) {
    // A RIGHT JOIN B is B LEFT JOIN A: the second table leads the scan (the
    // columns of SELECT * keep the order written).
    TJoinOnItem& join = analizer_.JoinList.Items(0);
    std::swap(tables_[0], tables_[1]);
    main_ = tables_.front().get();
    size_t count = std::min({join.RelOperators.size(), join.LeftRefTables.size(), join.LeftRefFields.size(),
                             join.RightRefTables.size(), join.RightRefFields.size()});
    for (size_t k = 0; k < count; ++k) {
      std::swap(join.LeftRefTables[k], join.RightRefTables[k]);
      std::swap(join.LeftRefFields[k], join.RightRefFields[k]);
      switch (join.RelOperators[k]) {
        case kRelGT: join.RelOperators[k] = kRelLT; break;
        case kRelGE: join.RelOperators[k] = kRelLE; break;
        case kRelLT: join.RelOperators[k] = kRelGT; break;
        case kRelLE: join.RelOperators[k] = kRelGE; break;
        default: break;
      }
    }
    std::swap(join.LeftDataSetPos, join.RightDataSetPos);
    join.JoinAction = 2;
    join.RightAsLeft = true;
  }
  ResolveHavingAliases();
  ResolveOrderItems(analizer_.GroupByList, true);
  // The ORDER BY of a compound SELECT sorts the whole result (op_setop.cc).
  if (analizer_.SetOperands.empty()) ResolveOrderItems(analizer_.OrderByList, false);
  if (!analizer_.PivotStr.empty()) PrepareCrosstab();
  return true;
}

}  // namespace sqlengine
