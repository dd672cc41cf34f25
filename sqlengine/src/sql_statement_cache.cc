/*
 * Gives each parse a private deep copy of a parsed statement model and keeps the models of texts
 * that come back. ParseSqlReused builds a key from the text, date format and parameter values,
 * then asks the process-wide TParsedStatements for a kept model. A text's first parse goes
 * straight into the caller's root and leaves only a hash behind. Its second parse fills a separate
 * analyser: TStatementCopier copies it into root, and the untouched original is kept. Every later
 * call copies the kept model under the cache's mutex, and that model is never handed out itself.
 */
#include "sql_statement_cache.h"

#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace sqlengine {
namespace {

// A field added to the statement model must be copied below too: these sizes
// change with it and stop the build until the copy takes the field.
static_assert(sizeof(TSqlNode) == 136, "copy the new field of TSqlNode in TStatementCopier");
static_assert(sizeof(TSqlAnalizer) == 904, "copy the new field of TSqlAnalizer in TStatementCopier::Analyser");
static_assert(sizeof(TColumnItem) == 168, "copy the new field of TColumnItem in TStatementCopier::Columns");
static_assert(sizeof(TTableItem) == 120, "copy the new field of TTableItem in TStatementCopier::Analyser");
static_assert(sizeof(TOrderByItem) == 80, "copy the new field of TOrderByItem in TStatementCopier::Order");
static_assert(sizeof(TJoinOnItem) == 280, "copy the new field of TJoinOnItem in TStatementCopier::Joins");
static_assert(sizeof(TWhereOptimizeItem) == 168, "copy the new field of TWhereOptimizeItem in TStatementCopier");
static_assert(sizeof(TUpdateItem) == 104, "copy the new field of TUpdateItem in TStatementCopier::Changes");
static_assert(sizeof(TInsertItem) == 144, "copy the new field of TInsertItem in TStatementCopier::Changes");
static_assert(sizeof(TAggregateItem) == 72, "copy the new field of TAggregateItem in TStatementCopier::Columns");
static_assert(sizeof(TCreateTableItem) == 88, "copy the new field of TCreateTableItem in TStatementCopier");

// Fills a new item of `to` from each item of `from`, in order.
template <class List, class Fill>
void CopyItems(const List& from, List& to, Fill fill) {
  // `to.Add()` must return a reference to a fresh item appended to `to`, so the copy keeps the
  // order of `from`: item i of `from` fills item i of `to`.
  for (int i = 0; i < from.Count(); ++i) fill(from.Items(i), to.Add());
}

// Holds two maps for one deep copy: copied analysers by original and shared nodes by original. A
// copier serves a single root, because entries left by an earlier statement would map onto foreign
// copies.
class TStatementCopier {
 public:
  void Analyser(const TSqlAnalizer& from, TSqlAnalizer& to) {
    // Recorded before anything nested is copied, so a subquery, derived table or set operand
    // copied below finds this copy through Mapped as its Parent.
    analysers_[&from] = &to;
    // The root's Parent is not in the map, so the copy's top analyser has a null Parent even when
    // `from` is itself a subquery.
    to.Parent = Mapped(from.Parent);
    to.Params = from.Params;
    to.StatementKind = from.StatementKind;
    Columns(from.ColumnList, to.ColumnList);
    to.IsDistinct = from.IsDistinct;
    CopyItems(from.TableList, to.TableList, [this](const TTableItem& t, TTableItem& c) {
      c.TableName = t.TableName;
      c.Alias = t.Alias;
      c.IsQuoted = t.IsQuoted;
      // A derived table gets a new analyser of its own rather than sharing the original's, so the
      // executor's writes into it stay in this copy.
      if (t.Derived) {
        c.Derived = std::make_shared<TSqlAnalizer>();
        Analyser(*t.Derived, *c.Derived);
      }
      c.DerivedColumns = t.DerivedColumns;
    });
    Joins(from.JoinList, to.JoinList);
    to.PlannedTableOrder = from.PlannedTableOrder;
    to.LeftEqualities = from.LeftEqualities;
    to.RightEqualities = from.RightEqualities;
    to.WhereStr = from.WhereStr;
    // Where and the WhereOptimizeList entries can hold the same conjunct node. Whichever of them
    // is copied first registers the node in nodes_, and the other then gets that same copy.
    to.Where = Node(from.Where);
    WhereOptimize(from.WhereOptimizeList, to.WhereOptimizeList);
    Order(from.OrderByList, to.OrderByList);
    Order(from.GroupByList, to.GroupByList);
    to.HavingCol = from.HavingCol;
    to.Limit = from.Limit;
    to.Offset = from.Offset;
    Subqueries(from.SubqueryList, to.SubqueryList);
    to.SubqueryKindList = from.SubqueryKindList;
    to.DoSelectAll = from.DoSelectAll;
    to.TableAllFields = from.TableAllFields;
    Changes(from, to);
    CreateTables(from.CreateTableList, to.CreateTableList);
    CreateTables(from.AlterTableList, to.AlterTableList);
    to.IndexUnique = from.IndexUnique;
    to.IndexDescending = from.IndexDescending;
    to.IndexColumnList = from.IndexColumnList;
    to.IndexName = from.IndexName;
    to.IndexTable = from.IndexTable;
    to.PivotStr = from.PivotStr;
    to.Pivot = Node(from.Pivot);
    to.PivotInList = from.PivotInList;
    to.PivotInSubquery = from.PivotInSubquery;
    Columns(from.TransformColumnList, to.TransformColumnList);
    to.IntoTable = from.IntoTable;
    to.UserDefinedRange = from.UserDefinedRange;
    // Copy registers the MERGE, set-operand and WITH analysers in analysers_ as well, so their own
    // subqueries map back to them.
    if (from.MergeAnalizer) to.MergeAnalizer = Copy(*from.MergeAnalizer);
    for (const TSetOperand& operand : from.SetOperands) {
      TSetOperand& c = to.SetOperands.emplace_back();
      c.Operation = operand.Operation;
      if (operand.Select) c.Select = Copy(*operand.Select);
    }
    for (const TWithItem& item : from.WithList) {
      TWithItem& c = to.WithList.emplace_back();
      c.Name = item.Name;
      c.Columns = item.Columns;
      if (item.Select) c.Select = Copy(*item.Select);
    }
  }

 private:
  std::unique_ptr<TSqlAnalizer> Copy(const TSqlAnalizer& from) {
    auto to = std::make_unique<TSqlAnalizer>();
    Analyser(from, *to);
    return to;
  }

  // Null for a null original or for one outside this copy, such as the parent of the analyser the
  // copy started at.
  TSqlAnalizer* Mapped(const TSqlAnalizer* from) const {
    if (from == nullptr) return nullptr;
    auto found = analysers_.find(from);
    return found == analysers_.end() ? nullptr : found->second;
  }

  // A node shared by two places of the original (a WHERE conjunct and its
  // optimisation entry) is one node in the copy as well: the executor finds
  // conjuncts by node.
  // Only a node held by more than one place can be such a node, so only
  // those are looked up.
  TSqlNodePtr Node(const TSqlNodePtr& from) {
    if (!from) return nullptr;
    // use_count counts every shared_ptr holding the node, `from` included. A count of 1 means no
    // other place can reach it, so such a node is copied without touching nodes_.
    const bool shared = from.use_count() > 1;
    if (shared) {
      auto found = nodes_.find(from.get());
      if (found != nodes_.end()) return found->second;
    }
    // The copy constructor leaves `args` pointing at the original's children. The loop below
    // replaces each one with its copy, so the whole subtree is rebuilt with sharing kept at every
    // level.
    auto to = std::make_shared<TSqlNode>(*from);
    // Registered before the children are copied. A later holder of the same node, such as an
    // optimisation entry, then receives this copy.
    if (shared) nodes_.emplace(from.get(), to);
    for (TSqlNodePtr& arg : to->args) arg = Node(arg);
    return to;
  }

  void Subqueries(const std::vector<std::unique_ptr<TSqlAnalizer>>& from, std::vector<std::unique_ptr<TSqlAnalizer>>& to) {
    // A null subquery slot stays null, so positions match the original's and SubqueryKindList and
    // UpdateSubquery still index the right entries.
    for (const auto& sub : from) to.push_back(sub ? Copy(*sub) : nullptr);
  }

  void Columns(const TColumnList& from, TColumnList& to) {
    CopyItems(from, to, [this](const TColumnItem& f, TColumnItem& c) {
      c.ColumnExpr = f.ColumnExpr;
      c.Expr = Node(f.Expr);
      c.AsAlias = f.AsAlias;
      c.IsAsExplicit = f.IsAsExplicit;
      c.AutoFree = f.AutoFree;
      c.IsHavingCol = f.IsHavingCol;
      c.CastType = f.CastType;
      c.CastLen = f.CastLen;
      // After Assign, each Argument is replaced through Node, so the copied aggregates refer to
      // copied trees.
      c.AggregateList.Assign(f.AggregateList);
      for (int a = 0; a < c.AggregateList.Count(); ++a) {
        TAggregateItem& item = c.AggregateList.Items(a);
        item.Argument = Node(item.Argument);
      }
      Subqueries(f.SubqueryList, c.SubqueryList);
    });
  }

  void Order(const TOrderByList& from, TOrderByList& to) {
    CopyItems(from, to, [this](const TOrderByItem& f, TOrderByItem& c) {
      c.ColIndex = f.ColIndex;
      c.Alias = f.Alias;
      c.Field = Node(f.Field);
      c.Desc = f.Desc;
      if (f.Computed) {
        // A computed ORDER BY column list is rebuilt from scratch, so its expressions are new as
        // well.
        c.Computed = std::make_unique<TColumnList>();
        Columns(*f.Computed, *c.Computed);
      }
    });
  }

  void Joins(const TJoinOnList& from, TJoinOnList& to) {
    CopyItems(from, to, [this](const TJoinOnItem& f, TJoinOnItem& c) {
      c.JoinAction = f.JoinAction;
      c.RightAsLeft = f.RightAsLeft;
      c.JoinExpression = f.JoinExpression;
      c.On = Node(f.On);
      c.LeftDataSetPos = f.LeftDataSetPos;
      c.LeftRefTables = f.LeftRefTables;
      c.LeftRefFields = f.LeftRefFields;
      c.RightRefTables = f.RightRefTables;
      c.RightRefFields = f.RightRefFields;
      c.RightDataSetPos = f.RightDataSetPos;
      c.RelOperators = f.RelOperators;
      c.AndOr = f.AndOr;
      c.OtherConditions = f.OtherConditions;
      c.TableIndex = f.TableIndex;
      c.UsingFields = f.UsingFields;
      c.Natural = f.Natural;
    });
  }

  void WhereOptimize(const TWhereOptimizeList& from, TWhereOptimizeList& to) {
    CopyItems(from, to, [this](const TWhereOptimizeItem& f, TWhereOptimizeItem& c) {
      c.FieldName = f.FieldName;
      c.RangeStart = f.RangeStart;
      c.RangeEnd = f.RangeEnd;
      c.RelOperator = f.RelOperator;
      c.CanOptimize = f.CanOptimize;
      c.Field = Node(f.Field);
      c.StartExpr = Node(f.StartExpr);
      c.EndExpr = Node(f.EndExpr);
      c.IsDate = f.IsDate;
    });
  }

  void Changes(const TSqlAnalizer& from, TSqlAnalizer& to) {
    CopyItems(from.UpdateList, to.UpdateList, [this](const TUpdateItem& f, TUpdateItem& c) {
      c.ColName = f.ColName;
      c.ColExpr = f.ColExpr;
      c.Value = Node(f.Value);
    });
    to.UpdateSubquery = from.UpdateSubquery;
    CopyItems(from.InsertList, to.InsertList, [this](const TInsertItem& f, TInsertItem& c) {
      c.TableName = f.TableName;
      c.IsQuoted = f.IsQuoted;
      c.FieldNames = f.FieldNames;
      c.ExprList = f.ExprList;
      // The values are appended one by one through Node. A value tree shared with another part of
      // the statement stays shared in the copy.
      for (const TSqlNodePtr& value : f.Values) c.Values.push_back(Node(value));
    });
  }

  static void CreateTables(const TCreateTableList& from, TCreateTableList& to) {
    CopyItems(from, to, [](const TCreateTableItem& f, TCreateTableItem& c) {
      for (int k = 0; k < f.Fields.Count(); ++k) {
        const TCreateField& field = *f.Fields.Items(k);
        // The field is added through the list's AddField, and NotNull is set afterwards because
        // this call does not pass it.
        TCreateField& copy = c.Fields.AddField(field.FieldName, field.FieldType, field.MustDrop, field.BlobType,
                                               field.Size, field.Scale, field.Precision);
        copy.NotNull = field.NotNull;
      }
      c.TableName = f.TableName;
      c.PrimaryKey = f.PrimaryKey;
    });
  }

  std::unordered_map<const TSqlAnalizer*, TSqlAnalizer*> analysers_;
  std::unordered_map<const TSqlNode*, TSqlNodePtr> nodes_;
};

// What decides a text's parsed model besides the text: the date format and
// the parameters' values (range and pivot values take them as text).
std::string CacheKey(std::string_view text, const SqlParseOptions& options) {
  // The '\0' separators mark where the text, the date format and each parameter end. Example:
  // "SELECT 1" with an empty format and no parameters gives "SELECT 1" followed by one '\0'.
  std::string key(text);
  key += '\0';
  key += options.DateFormat;
  for (const TSqlParamValue& p : options.Params) {
    key += '\0';
    key += p.Name;
    // One character for the type and one for the variant index. Example: a String parameter
    // holding a string adds '1' and '1', then the string itself.
    key += static_cast<char>('0' + static_cast<int>(p.DataType));
    key += static_cast<char>('0' + static_cast<int>(p.Value.index()));
    if (auto* s = std::get_if<std::string>(&p.Value)) key += *s;
    // Numbers are appended as their raw bytes, so equal values always give equal keys.
    if (auto* i = std::get_if<int64_t>(&p.Value)) key.append(reinterpret_cast<const char*>(i), sizeof *i);
    if (auto* d = std::get_if<double>(&p.Value)) key.append(reinterpret_cast<const char*>(d), sizeof *d);
    if (auto* b = std::get_if<bool>(&p.Value)) key += *b ? 'T' : 'F';
  }
  return key;
}

// The parsed models of the texts parsed more than once, the most recent
// first, at most kKept of them; and the hashes of texts parsed once.
class TParsedStatements {
 public:
  static TParsedStatements& Get() {
    // A function-local static is initialised once, even when several threads reach it together,
    // and serves the whole process.
    static TParsedStatements cache;
    return cache;
  }

  // The kept model of `key`, copied into `root`; false when none is kept.
  bool CopyKept(const std::string& key, TSqlAnalizer& root) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) return false;
    // splice moves the entry to the front without copying it, so recent_.back() is always the
    // least recently used model. The list iterator stored in index_ stays valid.
    recent_.splice(recent_.begin(), recent_, found->second);
    // The copy is made while the lock is held, because Keep could otherwise evict and destroy the
    // model during the copy.
    CopySqlStatement(*found->second->second, root);
    return true;
  }

  // True when `key` was parsed before (and is to be kept now).
  bool SeenBefore(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the hash of a text seen once is stored. A different key with the same hash counts as
    // seen, and the only effect is that it is kept one parse earlier.
    const size_t hash = std::hash<std::string>{}(key);
    if (seen_once_.erase(hash) > 0) return true;
    // When 4096 hashes have gathered, all of them are forgotten at once, and the texts among them
    // need two more parses before they are kept.
    if (seen_once_.size() >= kSeenOnce) seen_once_.clear();
    seen_once_.insert(hash);
    return false;
  }

  void Keep(const std::string& key, std::unique_ptr<TSqlAnalizer> parsed) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Another thread may have kept the same key after this one's lookup missed. The first model
    // stays, and `parsed` is destroyed on return.
    if (index_.count(key) > 0) return;
    recent_.emplace_front(key, std::move(parsed));
    index_[key] = recent_.begin();
    // The list grows at most one entry past kKept: the oldest model is dropped from both the list
    // and the index, so 256 stay.
    if (recent_.size() > kKept) {
      index_.erase(recent_.back().first);
      recent_.pop_back();
    }
  }

 private:
  static constexpr size_t kKept = 256;
  static constexpr size_t kSeenOnce = 4096;
  using TEntry = std::pair<std::string, std::unique_ptr<TSqlAnalizer>>;
  std::mutex mutex_;
  std::list<TEntry> recent_;
  std::unordered_map<std::string, std::list<TEntry>::iterator> index_;
  std::unordered_set<size_t> seen_once_;
};

// Texts longer than this are not kept (a bulk INSERT's values).
constexpr size_t kLongestKeptText = 16384;

}  // namespace

void CopySqlStatement(const TSqlAnalizer& from, TSqlAnalizer& to) {
  // A new copier for each call, so its maps start empty.
  TStatementCopier copier;
  copier.Analyser(from, to);
}

bool ParseSqlReused(std::string_view text, TSqlAnalizer& root, ParseFailure* failure, const SqlParseOptions& options) {
  // A date literal reads through the process's date settings, which the key
  // does not hold.
  if (text.size() > kLongestKeptText || text.find('#') != std::string_view::npos) {
    // These texts skip the cache entirely: nothing is looked up, remembered or kept.
    return ParseSql(text, root, failure, options);
  }
  TParsedStatements& cache = TParsedStatements::Get();
  const std::string key = CacheKey(text, options);
  if (cache.CopyKept(key, root)) return true;
  // The first sight parses straight into root, so a text that never comes back costs only the key
  // and one hash.
  if (!cache.SeenBefore(key)) return ParseSql(text, root, failure, options);
  // The kept model is parsed separately from root, because the executor writes into root and the
  // cache must hold the model as the parser left it.
  auto parsed = std::make_unique<TSqlAnalizer>();
  // A failed parse leaves nothing in the cache, and its hash has already been removed from
  // seen_once_.
  if (!ParseSql(text, *parsed, failure, options)) return false;
  CopySqlStatement(*parsed, root);
  cache.Keep(key, std::move(parsed));
  return true;
}

}  // namespace sqlengine
