// TSqlExecutor: runs one parsed statement (a TSqlAnalizer) of a query dataset
// and, recursively, its subqueries.  It binds the statement, has the planner
// (exec_planner.h) build the plan, a tree of steps (exec_operator.h), and
// runs it.  The files, the binding first, then one per family of steps:
//
//   exec_resolve.cc      table resolution: datasets for the FROM, INSERT and
//                        UPDATE tables, qualified field references, the
//                        checks that run before anything is read, implicit joins
//   exec_columns.cc      column, aggregate and WHERE expressions, result fields
//   op_scan.cc           the row scan: joins (index, hash or nested loop),
//                        cross products, WHERE, narrowing handed to the tables
//   op_aggregate.cc      grouping and aggregates, HAVING, ORDER BY, DISTINCT,
//                        MERGE, hidden columns, the top rows, LIMIT
//   op_correlated*.cc    correlated subqueries: run once, run per outer values
//   op_window*.cc        window functions
//   op_setop*.cc         WITH, UNION / INTERSECT / EXCEPT, SELECT without
//                        FROM, derived tables
//   op_crosstab.cc       TRANSFORM ... PIVOT
//   op_modify.cc         INSERT, UPDATE, DELETE, INTO tables and MaxRecords
//   sql_executor.cc      the statement's sequence: bind, plan, run
//
// SQL meaning the executor keeps (where the expression language alone would
// not): aggregates skip nulls and an aggregate over no rows is null (COUNT
// 0); an aggregate query without GROUP BY gives one row even over no rows;
// DISTINCT aggregates are distinct within their group; WHERE applies to the
// joined row; LEFT JOIN pads an unmatched outer row with nulls; x op ALL
// (subquery) and x op ANY (subquery) are decided per comparison (ALL over no
// rows holds, ANY over no rows does not); NOT IN is <> ALL.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "exec/exec_correlated.h"
#include "exec/exec_correlated_run.h"
#include "exec/exec_join_plan.h"
#include "exec/exec_nodes.h"
#include "exec/exec_operator.h"
#include "exec/exec_plan.h"
#include "exec/key_map.h"
#include "exec/result_set.h"
#include "exec/table_source.h"
#include "expr_holders.h"
#include "sql_statement.h"

namespace sqlengine {

class TCustomNimbra;
class TSqlExecutor;
struct TCorrelatedForm;
struct TExecWindow;
class TWindowKeys;
class TTopGate;
struct TParallelAggregateWorker;

// The values of row `row` (from 1) of `rs` as a key: rows with equal values
// (nulls equal to nulls) have equal keys.
void ResultRowKey(const TResultSet& rs, int32_t row, std::string& key);

// Makes `s` select one constant column (1) in place of its columns: an
// EXISTS subquery asks only whether a row comes.
void SelectOneConstant(TSqlAnalizer& s);

class TSqlExecutor final : public TMainExprContext {
 public:
  TSqlExecutor(TCustomNimbra& query, TSqlAnalizer& analizer, TSqlExecutor* parent = nullptr);
  TSqlExecutor(const TSqlExecutor&) = delete;
  TSqlExecutor& operator=(const TSqlExecutor&) = delete;
  ~TSqlExecutor() override;

  // The statement with its wrapper: OnBeforeQuery, saved positions of the
  // query's datasets, DoExecute, the INTO table, MaxRecords, OnAfterQuery.
  void RunStatement();
  // The executor proper (recursive for subqueries).
  void DoExecute();
  // Appends the result of `second` (the MERGE part) to this result.
  void MergeResults(TSqlExecutor& second);

  TSqlAnalizer& Analizer() const { return analizer_; }
  TResultSet* ResultSet() const { return result_set_.get(); }
  std::unique_ptr<TResultSet> TakeResultSet() { return std::move(result_set_); }
  bool Cancelled() const { return cancelled_; }
  // An unqualified name this statement or one of its subqueries could not
  // find among its tables (the failure it raised); empty otherwise.
  const std::string& UnresolvedField() const { return unresolved_field_; }
  // The plan the statement ran with, one line per step: how the first table
  // is read, then per further table how its rows are found (a hash of the
  // key, an index seek, the rows kept once, a scan per row) and the WHERE
  // conditions checked there.  Empty before the statement ran.
  const std::string& PlanText() const { return plan_text_; }

  // ---- TMainExprContext ----
  TExprPtr ResolveField(const std::string& qualifier, const std::string& name, TMainExpr& owner,
                        const void*& dataset) override;
  const TUserFunctions* UserFunctions() const override;
  const std::vector<TSqlParam>* Params() const override;
  const TSqlNode* QualifyField(const TSqlNode& field, bool aliases, std::string& qualifier,
                               std::string& name) override;
  TExprPtr BindValue(const TSqlNode& node, TMainExpr& owner) override;
  TExprPtr BindSubqueryCompare(const TSqlNode& subquery, TOperator op, TExprPtr tested, TMainExpr& owner) override;

  // ---- for the expression nodes of the executor ----
  using TAggregateState = sqlengine::TAggregateState;
  struct TExecAggregate {
    int column = 0;         // column index
    int index = 0;          // index within the column's aggregate list
    uint8_t kind = 0;       // 0 SUM, 1 AVG, 2 STDEV, 3 MIN, 4 MAX, 5 COUNT
    bool distinct = false;
    bool count_all = false;  // COUNT(*)
    std::unique_ptr<TMainExpr> argument;
    TExprType type = ttFloat;  // the argument's type
    int width = 0;             // text arguments: their widest value
    db::TField* source_field = nullptr;
  };
  const TExecAggregate& Aggregate(int index) const { return *aggregates_[static_cast<size_t>(index)]; }
  // The current group's state of aggregate `index`.
  const TAggregateState& AggregateState(int index) const;
  // Result row the column subqueries read (1-based).
  int32_t CurrentResultRow() const { return current_result_row_; }

 private:
  friend class TExecTestAccess;
  friend class TCorrelatedRun;
  // The planner and the plan's steps (exec_planner.h, op_*.h) work on the statement's state.
  friend class TExecPlanner;
  friend class TScanOp;
  friend class TIndexKeysOp;
  friend class TNoRowsOp;
  friend class TFilterOp;
  friend class TJoinOp;
  friend class TCorrelatedOp;
  friend class TSubqueryOp;
  friend class TMaterializeOp;
  friend class TAggregateOp;
  friend class TProjectOp;
  friend class TDistinctOp;
  friend class TDropRepeatedOp;
  friend class TWindowOp;
  friend class TCrosstabOp;
  friend class TSortOp;
  friend class TIndexOrderOp;
  friend class TTopNOp;
  friend class TLimitOp;
  friend class TMaxRecordsOp;
  friend class TSetOp;
  friend class TInsertOp;
  friend class TUpdateOp;
  friend class TDeleteOp;
  friend class TIntoOp;

  struct TBoundTable {
    TTableItem* item = nullptr;  // nullptr for INSERT targets
    std::string name;            // upper case
    std::string alias;           // upper case
    db::TDataSet* dataset = nullptr;
    std::unique_ptr<TTableSource> source;
  };

  struct TExecColumn {
    TColumnItem* item = nullptr;
    std::unique_ptr<TMainExpr> expr;
    TzvField* field = nullptr;
    bool hidden = false;
    std::vector<int> aggregates;  // indexes into aggregates_
    std::vector<std::unique_ptr<TSqlExecutor>> subqueries;
    db::TField* source_field = nullptr;
    bool blob = false;  // the column shows a blob field: the row keeps its record number
    TTableSource* blob_source = nullptr;
    TSourceField* blob_field = nullptr;
    int window = -1;  // a window function's column: its index in windows_
    // An expression around window functions: computed once they are, from
    // hidden columns that carry the windows and the fields it reads.
    bool after_windows = false;
    // Per column subquery: how a correlated one is looked up (none for the others).
    std::vector<std::unique_ptr<TCorrelation>> correlated;
    // Per column subquery: a correlated one that runs per outer values.
    std::vector<std::unique_ptr<TCorrelatedRun>> runs;
    // Per column subquery compared with IN: its first column's values.
    std::vector<std::unique_ptr<TSubqueryValues>> subquery_values;
  };

  // One level of the join nest.
  struct TJoinLevel {
    TBoundTable* inner = nullptr;
    uint8_t action = 0;  // 0 inner, 2 left outer, 255 cross product
    std::unique_ptr<TMainExpr> on;
    // The AND-ed conditions of ON that read no field of the inner table: when
    // one is false for the row before this level, no inner row matches, so
    // none is looked at (ON still checks them with the rest on a candidate).
    std::vector<std::unique_ptr<TMainExpr>> outer_checks;
    TJoinOnItem* item = nullptr;
    // Equality key of the ON condition (all comparisons joined by AND).
    TSourceField* outer_key = nullptr;
    const bool* outer_missing = nullptr;
    TSourceField* inner_key = nullptr;
    TExprType key_type = ttString;
    // ON is the key's equality alone: every row the hash gives for the outer
    // row's key meets it, so it is not tested again.
    bool on_is_key = false;
    // kRows: a table joined without a key (a cross product) read once, the
    // rows its own conditions keep held for every row before it.
    enum TStrategy { kNestedLoop, kHash, kIndex, kRows } strategy = kNestedLoop;
    bool prepared = false;
    // Conditions of the WHERE that read this inner table alone (inner joins
    // only): tested once per row as the hash or the row list is filled
    // (`prefiltered`), else on each candidate.
    std::vector<std::unique_ptr<TMainExpr>> local_checks;
    bool prefiltered = false;
    // The inner rows met so far (raw records of engine tables), and per key
    // the rows that have it, in the inner table's order.  A hash join meets
    // every row once; an index join the rows its seeks find.
    std::vector<TSourcePosition> positions;
    std::vector<std::string> raws;
    TKeyMap keys;
    std::vector<std::vector<int32_t>> rows_of_key;
    // The number in `keys` of the current outer row's key when a parallel
    // probe looked it up on its threads (-1: no inner row has it); otherwise
    // kNotProbed, and the key is made and looked up here.
    static constexpr int32_t kNotProbed = -2;
    int32_t probed_key = kNotProbed;
    // Index join: the index tag or file that serves the seeks, the keys
    // sought so far and how many may be sought before reading the whole
    // inner table once is cheaper than seeking on.
    std::string index_name;
    int32_t seeks = 0;
    int32_t seek_budget = 0;
    // FULL OUTER JOIN: per inner record number, whether an outer row met it.
    std::vector<bool> matched_inner;
    // Narrowing handed to the table through the query's events.
    bool range_set = false;
    bool filter_set = false;
  };

  // ---- resolution (exec_resolve.cc) ----
  bool ResolveTables();
  void BindTable(TTableItem& item);
  TBoundTable* FindTable(const std::string& name_or_alias) const;
  TBoundTable* TableOfField(const std::string& field) const;
  // An enclosing statement has a table of that alias or name (upper case).
  bool OuterNames(const std::string& key) const;
  // A subquery's name that only an enclosing statement's table has (by its
  // qualifier, or the field `name` when there is none): raises "Correlated
  // subqueries are not supported: ..." for it; returns for any other name.
  void RefuseOuterReference(const std::string& qualifier, const std::string& name) const;
  // "ALIAS.FIELD" of the compared field of a WHERE optimisation entry (its
  // table's name instead of the alias when `use_alias` is false); empty when
  // it is no field of the statement's tables.
  std::string QualifiedFieldName(const TWhereOptimizeItem& item, bool use_alias = true);
  // The same for a field reference of the tree (a column alias gives empty).
  std::string QualifiedFieldName(const TSqlNode& field, bool use_alias);
  void ResolveSelectAll();
  // Tables listed in FROM and tied by equalities of the WHERE: put in the
  // order that costs least, the equalities made joins.
  void MakeImplicitJoins();
  // An equality of two fields of two tables among the WHERE's conjuncts.
  struct TJoinEquality {
    const TSqlNode* node;
    int left, right;  // positions in tables_
    std::string left_field, right_field;
  };
  std::vector<TJoinEquality> CollectWhereJoinEdges(std::vector<TJoinPlanTable>& plan_tables);
  void ReorderJoinedTables(const std::vector<TJoinPlanTable>& plan_tables, std::vector<TJoinEquality>& equalities);
  // Each inner table's first equality becomes its join; the conjunct leaves
  // the WHERE (the join checks it).
  void AddWhereJoins(std::vector<TJoinEquality>& equalities);
  // A later run of a statement whose tables were put in another order than
  // written (TSqlAnalizer::PlannedTableOrder): the same order again.
  void ApplyPlannedOrder();
  // JOIN ... USING and NATURAL JOIN: their ON made from the tables' fields.
  void MakeUsingJoins();
  // HAVING's names of aggregate columns: references to those columns.
  void ResolveHavingAliases();
  void ResolveOrderItems(TOrderByList& list, bool group_by);
  void CheckSubqueries();
  void PrepareCrosstab();
  void FixJoinSides();
  db::TDataSet* OpenDataSet(db::TDataSet* dataset, const std::string& name);
  void OpenInsertTargets();

  // ---- DoExecute's steps (sql_executor.cc) ----
  // A subquery that failed for a name of this statement's tables, or that
  // names them by a qualifier and was not run (no failure yet), kept until
  // those tables are bound.
  struct TDeferredSubquery {
    size_t index;
    std::exception_ptr failure;
    std::string field;
  };
  // Runs the uncorrelated subqueries, binds the tables, and settles the
  // correlated ones; false when the tables are not there (nothing to run).
  bool RunSubqueriesAndResolveTables();
  // A correlated subquery becomes a key lookup or a run per outer values, or
  // its failure is reported.
  void SettleDeferredSubquery(TDeferredSubquery& d, bool resolved);
  // Whether subquery `index` may take a correlated road (a key lookup or a
  // run per outer values): a SELECT's, UPDATE's or DELETE's, not the one
  // that gives an UPDATE its rows.
  bool SettlesCorrelated(size_t index) const;
  // Runs subquery `d.index` alone; true when it ran (its value is kept).  A
  // failure for a name that may be the statement around it is kept in `d`;
  // any other passes on.
  bool RunSubqueryAlone(TDeferredSubquery& d);
  // As RunSubqueryAlone, with this statement's tables set aside: the run
  // sees them as before they were bound.
  bool RunSubqueryUnbound(TDeferredSubquery& d);
  // Subquery `index` as a key lookup or a run per outer values; false when
  // its form is neither.
  bool TakeCorrelatedRoad(size_t index);
  // Compiles columns, changes, WHERE and joins and decides the grouping and
  // how repeated rows are dropped.
  void PrepareScan(bool compound);
  // Runs the plan: pulls the root's batches, then keeps the plan's text
  // (`keep_text`; a run again has it already).
  void RunPlan(TExecOperator& root, bool keep_text = true);
  // The query keeps plan texts, or the statement is explained.
  bool WantsPlanText() const;

  // ---- expressions and result fields (exec_columns.cc) ----
  // Binds a tree of the statement (the binder: names, arity, types).
  std::unique_ptr<TMainExpr> Bind(const TSqlNodePtr& node);
  void CompileColumns();
  // A column's subqueries: run once before the scan, or, when correlated, a
  // key lookup or a run per outer values.
  void CompileColumnSubqueries(TColumnItem& item, TExecColumn& col);
  // Column subquery `j` as a correlated one (a key lookup or a run per outer
  // values); false when it is neither.
  bool CompileCorrelatedColumnSubquery(TColumnItem& item, TExecColumn& col, size_t j);
  // The subquery names, by a qualifier, a table of this statement (or of one
  // around it) that is none of its own: it is correlated, and running it
  // alone first would only fail on that name.
  // `before_binding`: this statement's tables are not bound yet; its FROM
  // list names them.
  bool NamesOuterTable(const TSqlAnalizer& sub, bool before_binding = false) const;
  // A column's aggregates, each with its bound argument and shown width.
  void CompileColumnAggregates(TColumnItem& item, TExecColumn& col, int c);
  void CreateResultSet();
  void CreateResultFields();
  void CompileWhere();
  void CollectSubqueryValues();

  // ---- the statement's parts, compiled before the scan (sql_executor.cc) ----
  void CompileChanges();

  // ---- scan (op_scan.cc) ----
  void Scan();
  void PrepareJoins();
  // The conditions of the level's ON that read only tables before it.
  void BindOuterChecks(TJoinLevel& level);
  // The join entry that `item` is of the level whose inner table is `inner`.
  bool JoinBelongsTo(const TJoinOnItem& item, const TBoundTable* inner) const;
  // An ON with other conditions: keeps in its lists only the comparisons of
  // an earlier table's field with a field of `inner`.
  void KeepInnerComparisons(TJoinOnItem& item, const TBoundTable* inner) const;
  void PrepareJoinKey(TJoinLevel& level);
  void PrepareHash(TJoinLevel& level);
  void SwitchToHash(TJoinLevel& level);
  // RIGHT and FULL OUTER JOIN at level `index`: the inner rows no row before
  // them met, with the fields of the tables before them null.
  void AddUnmatchedInnerRows(size_t index);
  bool full_join_ = false;
  bool PrepareIndex(TJoinLevel& level);
  void JoinLevel(size_t level, bool& produced);
  void JoinCandidates(TJoinLevel& level, size_t index, bool& matched, bool& produced);
  // Index join: finds the records of `key` and keeps them; their key number.
  int32_t SeekKey(TJoinLevel& level, const std::string& key);
  void Leaf(bool& produced);
  bool WhereHolds() const;
  // Splits the WHERE into its conjuncts, each checked at the first level of
  // the join nest where every table it reads has its row (level_checks_);
  // the conditions of one inner table of an inner join go to that level's
  // local checks.  Leaves the WHERE whole (checked on the joined row) where
  // a subquery, an outer join that adds rows afterwards (RIGHT, FULL) or a
  // table read twice under one dataset stands in the way.
  void PushDownWhere();
  // The conditions of level_checks_[depth] hold for the current row.
  bool ChecksHold(size_t depth) const;
  void MakePlanText();
  // A correlated subquery run once (Decorrelate): when its key is a bare
  // field of one of this statement's tables, the different values that
  // field holds, handed to `inner` as the only keys it needs to read.
  void OfferOuterKeys(TSqlExecutor& inner, const TSqlNodePtr& inner_key, const TSqlNodePtr& outer_key);
  // The run that was handed keys: where its one table has a plain index on
  // the key field and the keys are few beside its records, the access path
  // is the records of those keys (sought in the index) instead of all.
  bool PlanKeySeeks();
  void NarrowMainTable();
  // Chooses how the main table is read (exec_plan.h); true when the scan is
  // to visit access_.records only.
  bool PlanMainAccess();
  // The records (in record order) whose indexed `field` has the value `key`.
  std::vector<int32_t> SeekRecords(TTableSource& source, TSourceField* field, TExprType key_type,
                                   const std::string& key);
  void ReleaseMainNarrowing();
  // ORDER BY one text field of the main table that a plain index holds, over
  // the whole table: the record numbers in that index's order, read off its
  // leaves in one call, into order_records_; the column, or -1 when the
  // statement or the table is not of that form.
  int PlanIndexOrder();
  // ORDER BY under LIMIT or TOP (PlanTopRows) whose first key is a text field
  // of the one table that a plain ascending index holds, over every record:
  // the scan visits only the records of the index's first keys
  // (FirstRecordsInOrder), and the kept rows are ordered as the whole sort
  // would order them.  True when access_ is set to them.
  bool PlanIndexTop();
  // Makes current the plain index of the main table's character field that
  // `e` reads when its keys are that field's values as the scan reads them
  // (exec_plan.h: UsePlainIndex; no translation, no null flag); its name, or
  // an empty name and the natural order.
  std::string UseTextKeyIndex(const TExpression* e, TSourceField** field = nullptr);
  // SELECT COUNT(DISTINCT field) FROM one table: the count from the
  // different keys of an index on the field instead of a scan; false (and
  // nothing done) when the statement or the table is not of that form.
  // The different keys of the index that holds exactly the text field `e`
  // reads (UseTextKeyIndex), `width` bytes each, as the engine gives them;
  // false when no such index answers in one call.
  bool DistinctKeysFromIndex(const TExpression* e, std::string& keys, int32_t& width);
  bool CountDistinctFromIndex();
  // One SELECT of a compound SELECT that gives its rows as a set, of one bare
  // character field of one table and nothing else: its rows are the
  // different keys of a plain index on the field instead of a scan; false
  // (and nothing done) when the statement or the table is not of that form.
  bool SetOperandFromIndex();
  // A large table read whole into groups and aggregates: the scan on the
  // query's team of threads (exec_parallel.h); false, with nothing read,
  // when the statement is not of that form.
  bool ScanInParallel();
  // Whether the statement has the form the team of threads scans (one table
  // read whole into groups and aggregates or through a WHERE, nothing in
  // what the threads evaluate that another thread could disturb), whatever
  // its access path.
  bool ParallelShape() const;
  // A hash join of two tables whose outer table is large: the outer rows'
  // WHERE conditions and key look-ups on the team of threads
  // (TParallelProbe), the joined rows made on the calling thread in the
  // one-thread order; false, with nothing read, when the statement is not
  // of that form.
  bool ProbeInParallel();
  // Whether the statement has the form ProbeInParallel reads on the team of
  // threads (before its conditions are bound again for each thread).
  bool ProbeShape() const;
  // Whether each thread may evaluate its own binding of `e` (of `tree`);
  // its fields may also be those of `other` (a join's second table).
  bool ParallelExpression(const TSqlNodePtr& tree, const TMainExpr& e, const TBoundTable* other = nullptr) const;
  // Whether the threads of a parallel scan or probe may make the result
  // rows themselves: plain rows of a SELECT (no grouping, window, top rows
  // kept during the scan or repeated rows dropped), every column a value
  // stored as it is.
  bool RowsOnThreadsShape() const;
  // The same for the rows of a parallel probe's join (its ON the key alone,
  // tested by the hash; no condition left for the joined row).
  bool ProbeRowsShape() const;
  // Binds the result columns for a worker whose sources stand in the
  // tables' place (`other`: a join's second table); false when a column is
  // not one a thread may fill.
  bool BindParallelColumns(TParallelAggregateWorker& w, const TBoundTable* other);
  // A worker's row keys: every window column's partition keys, order keys
  // and argument, bound to its source; false where one cannot be evaluated
  // on a thread.
  bool BindParallelRowKeys(TParallelAggregateWorker& w);
  // The row keys a chunk's rows came with, appended to the windows' keys.
  void TakeParallelRowKeys(std::vector<TWindowKeys>& keys);
  // Rows made on the threads: a chunk's rows taken over, and after the scan
  // the longest texts the workers wrote.
  void AdoptParallelRows(char* block, int32_t count);
  void NoteParallelLongest(const std::vector<TParallelAggregateWorker>& workers);
  // The second part of ProbeInParallel: the probe run, its rows made on the
  // threads where the statement allows.
  void RunProbe(std::vector<TParallelAggregateWorker> workers);
  void RowAccepted();
  void AddResultRow(int32_t source_recno);
  // Computes the current row's columns; with `skip`, the columns it flags
  // (by index) are left as they are.
  void FillColumns(const std::vector<bool>* skip = nullptr);
  void Progress(int32_t position);
  bool CheckCancel();

  // ---- grouping and ordering (op_aggregate.cc) ----
  bool IsAggregateQuery() const;
  void Accumulate();
  void FinishGroups();
  // Sorts the rows by `list`; with `keep` of 0 or more only the first `keep`
  // rows of that order stay (those of LIMIT and OFFSET), chosen without
  // sorting the rest.
  void SortResult(const TOrderByList& list, int64_t keep = -1);
  // The rows the LIMIT and OFFSET of this statement leave before their
  // offset is cut (offset + limit), or -1 when every row goes on.
  int64_t RowsBeforeLimit() const;
  void SortByOneKey(const TzvField* field, bool desc);
  // The result's rows in the sorted `order` (ReorderCompact for many rows).
  void ReorderSorted(const std::vector<int32_t>& order);
  // True when the rows stand in the order sorting them by `field` gives:
  // ascending, nulls first, rows of equal values in the order of their
  // source records.
  bool RowsInOrderOf(const TzvField* field) const;
  // Puts the rows back in the order of their source records.
  void RestoreRecordOrder();
  // Puts the rows (one per record, in record order) in the order of
  // `records`; false, with the rows as they were, when that does not place
  // every row once.
  bool PlaceRowsInRecordOrder(const std::vector<int32_t>& records);
  void ApplyDistinct();
  void RemoveHiddenColumns();
  void ApplyMaxRecords();
  // LIMIT n OFFSET m, TOP n: the result keeps rows m + 1 to m + n.
  void ApplyLimit();
  // Runs `sub`, a SELECT nested in this statement (a later SELECT of a set
  // operation, a derived table).  When it fails on a name it could not find,
  // this statement takes over the name and whether it was an outer
  // statement's, so that the statement around says which table it is of.
  void ExecuteNested(TSqlExecutor& sub);
  std::string GroupKey();

  // ---- correlated subqueries (op_correlated.cc) ----
  // Runs the correlated subquery `s` once on the road the planner chose for
  // it (TExecPlanner::CorrelatedRoad); none when that road is a run per
  // outer values (then the caller makes the run, or refuses the reference
  // to the outer statement as before).  `exists`: only whether a key has
  // rows matters; `run_only`: the subquery's use needs a run.
  std::unique_ptr<TCorrelation> Decorrelate(TSqlAnalizer& s, bool exists, bool run_only = false);
  // Reads `s`'s form; false when no run once can serve it (a run per outer
  // values then).
  bool ReadCorrelatedForm(TSqlAnalizer& s, bool exists, TCorrelatedForm& form);
  // For a form with a residue: whether the run that tests the residue per
  // outer row serves it; its carried parts into `form`.
  bool MixedFormServed(TSqlAnalizer& s, bool exists, TCorrelatedForm& form);
  // The one run, its rows hashed by key.
  std::unique_ptr<TCorrelation> BuildHashedCorrelation(TSqlAnalizer& s, bool exists, TCorrelatedForm& form);
  // The one run whose rows each outer row tests with the residue
  // (exec_correlated_mixed.h).
  std::unique_ptr<TCorrelation> BuildMixedCorrelation(TSqlAnalizer& s, bool exists, TCorrelatedForm& form);
  // The value of a key without rows, an aggregate's: the aggregate over no
  // rows, appended to the run's rows as the correlation's empty row.
  void AddEmptyAggregateRow(TCorrelation& corr, TSqlAnalizer& s);
  // BuildMixedCorrelation's sorted road: one comparison of a number of the inner
  // rows with one of the outer row, where it answers (EXISTS, aggregates of
  // numbers).
  void PlanMixedSortedRoad(TMixedCorrelation& m, bool aggregate, const std::vector<TSqlNodePtr>& residue,
                           const std::unordered_map<const TSqlNode*, int>& carried_column,
                           const std::function<int(const TSqlNodePtr&)>& sides);
  TExprPtr BindCorrelated(const TCorrelation& c, const TSqlNode& node);
  TExprPtr BindCorrelatedCompare(const TCorrelation& c, const TSqlNode& subquery, TOperator op, TExprPtr tested);

  // ---- correlated subqueries run per outer values (op_correlated_run.cc) ----
  // Prepares `s` to run for the values of the outer row; `grouped`: the
  // outer row is a group (a column with aggregates, HAVING), whose GROUP BY
  // columns the subquery may read.
  std::unique_ptr<TCorrelatedRun> MakeCorrelatedRun(TSqlAnalizer& s, bool exists, bool grouped);
  // A name of this statement bound for a subquery's run; none when it has no such name.
  std::unique_ptr<TMainExpr> BindOuterName(const std::string& qualifier, const std::string& name);
  // Whether `tree` uses subquery `index` so that only a run can answer it.
  static bool NeedsCorrelatedRun(const TSqlNodePtr& tree, int index);
  TExprPtr BindCorrelatedRun(TCorrelatedRun& run, const TSqlNode& node, TMainExpr& owner);
  TExprPtr BindCorrelatedRunCompare(TCorrelatedRun& run, const TSqlNode& subquery, TOperator op, TExprPtr tested);
  // Set while this executor is one run of a correlated subquery: the outer
  // names it reads.
  TCorrelatedRun* outer_run_ = nullptr;
  // A run of a correlated subquery asks for its plan to be kept when the
  // plan can read the rows again for the next outer values (PlanRerunnable):
  // the statement stays bound and compiled, and Rerun only reads.
  bool keep_plan_ = false;
  std::unique_ptr<TExecOperator> kept_plan_;
  // Set while the plan is kept for the next run: the scan's end leaves the
  // tables in their speed mode (TTableSource::PauseScan), so that a run does
  // not take every table out of it and the next put it back; the outer
  // statement ends those scans once its plan ran (EndRunScans).
  bool pause_scans_ = false;
  // Ends the scans this executor left paused.
  void EndPausedScans();
  // Ends the paused scans of this executor's correlated runs.
  void EndRunScans();
  // True when `plan` can run again over this bound statement: a SELECT of
  // one table without subqueries, joins, windows, WITH, set operations, hidden
  // columns or kept top rows, whose steps keep their state in the rows and
  // groups Rerun drops.
  bool PlanRerunnable(const TExecOperator& plan) const;
  // Runs the kept plan again: the last run's rows and groups go first.
  void Rerun();
  // Per analizer SubqueryList entry: a correlated subquery that runs per outer values.
  std::vector<std::unique_ptr<TCorrelatedRun>> runs_;

  // ---- window functions (op_window.cc, op_window_expr.cc) ----
  void CompileWindow(TExecColumn& col, const TSqlNode& node);
  // The value node of a window column; a window anywhere else is refused.
  TExprPtr BindWindow(const TSqlNode& node);
  // The scan keeps the current row's keys; the values follow once all rows are there.
  void RecordWindowRow(TExecWindow& window);
  void ComputeWindows();
  // A window column's values written into the result's rows; `nulls` marks
  // the rows left null.
  void WriteWindowColumn(TzvField& field, const TExecWindow& w, const std::vector<double>& numbers,
                         const std::vector<uint8_t>& nulls, const std::vector<std::string>& texts);
  // Columns with window functions inside an expression: each window and each
  // field the expression reads outside them becomes a hidden column of the
  // statement (once); returns the columns that wait for the windows.
  std::vector<int> SplitWindowExpressions();
  // Binding such a column: its windows and fields read their hidden columns.
  bool binding_after_windows_ = false;
  std::unordered_map<const TSqlNode*, int> window_inputs_;  // node -> hidden column
  // A query with grouping or aggregates whose columns have windows: the
  // windows run over the groups' rows (after HAVING), their operands and
  // the aggregates and fields around them read from hidden columns.
  bool WindowsOverGroups() const;
  bool windows_over_groups_ = false;
  std::unordered_map<int, int> input_owner_;  // hidden column -> the column whose aggregates it reads
  // Columns with aggregates whose fields read the group's row from hidden
  // columns (bound once those are, computed with the groups).
  std::vector<int> group_row_readers_;
  // A window's operand: as bound in the statement, or over groups its hidden column.
  std::unique_ptr<TMainExpr> BindWindowOperand(const TSqlNodePtr& node);
  // Over groups: every result row's window keys, once the groups are final.
  void RecordGroupedWindowRows();
  TExprPtr BindHiddenColumn(int column, TMainExpr& owner);
  // Fills the columns that wait for the windows, row by row.
  void ComputeWindowExpressions();

  // ---- WITH, set operations, SELECT without FROM (op_setop.cc) ----
  // Runs the statement's WITH SELECTs, in order, each into a result that
  // later names of the statement read as a table.
  void MaterializeWith();
  // The result of the WITH SELECT `name` this statement sees; nullptr if none.
  const TResultSet* FindWith(const std::string& name) const;
  // Binds every FROM name of a WITH SELECT to a table of its own over a copy
  // of that result (so that each reference has its own cursor).
  void BindWithReferences();
  // SELECT without FROM: one row of no fields as the statement's table.
  void BindNoTable();
  // A compound SELECT: runs the SELECTs after the first, joins their rows to
  // this one's by position, then sorts the whole by the ORDER BY.
  void CheckCompound() const;
  // A SELECT whose rows a set operation reads as a set (UNION, INTERSECT,
  // EXCEPT): a row equal to an earlier one goes as soon as its batch of rows
  // is looked up (SettleRepeatedRows), so that repeated rows never fill the
  // result.  The scan settles the last batch when it ends.
  void DropRepeatedRow();
  void SettleRepeatedRows();
  // Rows read as a set made on the team's threads, as a scan of rows that
  // are not: the repeated rows then go after the scan, all at once (looked
  // up on the threads too).  False, with nothing read, where the scan does
  // not run on the threads.
  bool ScanRowsAsSetOnThreads();
  bool rows_as_set_ = false;        // asked for by the compound SELECT
  bool drop_repeated_rows_ = false;  // and possible for this SELECT's scan
  TKeyShards rows_seen_;
  int32_t settled_rows_ = 0;  // rows looked up: all different
  int32_t row_batch_size_ = 0;  // rows looked up together; 0 until the first row
  void CombineSetOperands();
  // A memo or blob column keeps only its record's number in the rows, which
  // means nothing beside another SELECT's rows: refused.
  static void RefuseSetBlobs(const std::vector<TExecColumn>& columns);
  // Runs every SELECT after the first, each checked for the first's width.
  std::vector<std::unique_ptr<TResultSet>> RunSetOperands(int width);
  // ORDER BY of a set operation's whole result: column numbers, or the
  // names of the first SELECT's columns.
  void SortSetResult(int width);
  // Rows of `rows` in the order of `keys` (result fields, descending flags).
  void SortByFields(const std::vector<std::pair<const TzvField*, bool>>& keys);
  // Keeps the first `keep` rows of the order SortByFields gives, in that
  // order, and drops the others.
  void KeepFirstInOrder(const std::vector<std::pair<const TzvField*, bool>>& keys, int64_t keep);
  // ORDER BY under LIMIT or TOP over rows that are final in the scan: the
  // scan keeps only the rows that come first so far (a bounded heap), and a
  // row that comes after the last of them is dropped once its sort keys are
  // known, before its other columns are computed.  True when the statement
  // takes that road (top_keep_ is then the number of rows kept).
  bool PlanTopRows(bool compound);
  void AddTopRow(int32_t source_recno);
  // After the scan: the kept rows in the order they came in, as the scan
  // without the heap would have left them (the sort then orders them).
  void SettleTopRows();
  // True when row `a` comes before row `b` in the ORDER BY's order, rows
  // equal in every key in the order they came in.
  bool TopRowBefore(int32_t a, int32_t b) const;
  // The column of the first key when the kept rows' first key is a number
  // field a parallel scan's threads can test (TTopGate), else -1.
  int TopGateColumn() const;
  // Sets `gate` to the first key of the last row kept, once the rows kept
  // are as many as the statement keeps.
  void TightenTopGate(TTopGate& gate) const;

  // ---- derived tables (op_setop_derived.cc) ----
  // Runs the SELECT of every derived table of FROM and makes its result a
  // table of the statement (a query dataset named like a WITH table).
  void BindDerivedTables();
  std::vector<const TTableItem*> derived_bound_;

  // ---- crosstab (op_crosstab.cc) ----
  void BuildCrosstab();

  // ---- changes (op_modify.cc) ----
  void ExecInsert();
  void ExecUpdateRows();
  void ExecDeleteRows();
  void AppendIntoTable();

  TCustomNimbra& query_;
  TSqlAnalizer& analizer_;
  TSqlExecutor* parent_;
  // The executor whose WITH results a SELECT of a compound SELECT or of a
  // WITH sees (its statement's root); nullptr elsewhere.
  TSqlExecutor* with_owner_ = nullptr;
  struct TWithResult {
    std::string name;
    std::unique_ptr<TResultSet> rows;
  };
  std::vector<TWithResult> with_results_;
  std::unique_ptr<TResultSet> result_set_;
  std::vector<std::unique_ptr<TBoundTable>> tables_;
  TBoundTable* main_ = nullptr;
  std::vector<std::unique_ptr<TSqlExecutor>> subqueries_;  // per analizer SubqueryList entry
  std::vector<std::unique_ptr<TSubqueryValues>> subquery_values_;
  std::vector<TExecColumn> columns_;
  std::vector<std::unique_ptr<TExecAggregate>> aggregates_;
  std::vector<std::unique_ptr<TExecWindow>> windows_;
  std::vector<TJoinLevel> joins_;
  std::unique_ptr<TMainExpr> where_;
  // The WHERE's conjuncts per table position (the main table 0): checked as
  // soon as the tables up to that position have their row.
  bool where_pushed_ = false;
  std::vector<std::vector<std::unique_ptr<TMainExpr>>> level_checks_;
  // The join order's estimate (MakeImplicitJoins) and the plan's text.
  struct TPlanRecord {
    bool estimated = false;
    double cost = 0, written_cost = 0;
  };
  TPlanRecord plan_;
  // The lines of the scan's steps, made as the scan starts (MakePlanText):
  // the first table's access, each join level, the WHERE left whole, the
  // join order's cost.
  struct TScanPlanLines {
    std::string scan;
    std::vector<std::string> joins;
    std::string where;
    std::string cost;
  };
  TScanPlanLines plan_lines_;
  std::string plan_text_;
  // The statement the query dataset runs (RunStatement), not a subquery: its
  // plan ends with LIMIT, the INTO table and MaxRecords.
  bool statement_root_ = false;
  // The plans of the SELECTs that ran as tables of the statement (WITH,
  // derived tables), each with its title, and of the SELECTs after the first
  // of a set operation.
  std::vector<std::pair<std::string, std::string>> input_plans_;
  std::vector<std::string> operand_plans_;
  // Keys handed to a correlated subquery's one run (OfferOuterKeys).
  bool seek_keys_given_ = false;
  std::string seek_key_field_;
  TExprType seek_key_type_ = ttString;
  std::vector<std::string> seek_keys_;
  int binding_column_ = -1;     // the column whose tree is being bound
  bool having_reads_columns_ = false;  // HAVING reads aggregate columns by their aliases
  bool aliases_allowed_ = true;  // column aliases stand for their columns (not in ON)
  bool where_main_only_ = true;
  std::vector<std::unique_ptr<TMainExpr>> update_values_;
  std::vector<db::TField*> update_targets_;
  std::vector<std::vector<std::unique_ptr<TMainExpr>>> insert_values_;
  std::vector<TBoundTable*> insert_targets_;
  std::string main_filter_;
  std::string unresolved_field_;
  mutable bool outer_reference_ = false;  // a name of an outer statement's table was met
  // Per analizer SubqueryList entry: a correlated subquery's lookup.
  std::vector<std::unique_ptr<TCorrelation>> correlated_;
  // A correlated subquery's one run: its key columns (grouped by them when
  // it aggregates); the run for the aggregate over no rows skips the scan.
  int key_first_ = -1;
  int key_count_ = 0;
  bool skip_scan_ = false;
  bool main_filter_handled_ = false;
  bool main_query_set_ = false;
  TAccessPath access_;
  std::vector<int32_t> order_records_;  // ORDER BY: the records in an index's order (PlanIndexOrder)
  bool user_range_set_ = false;

  // Scan state.
  std::vector<TSourcePosition> matched_;  // UPDATE and DELETE: records to change
  bool cancelled_ = false;
  int32_t progress_max_ = 0;
  int32_t progress_last_ = 0;
  int32_t progress_counter_ = 0;
  int32_t current_result_row_ = 0;
  // The rows kept during the scan under ORDER BY and LIMIT (PlanTopRows).
  int64_t top_keep_ = -1;
  std::vector<std::pair<const TzvField*, bool>> top_keys_;  // result fields, descending
  std::vector<bool> top_key_column_;                        // per column: it computes a key
  std::vector<bool> top_other_column_;                      // per column: it computes none
  std::vector<int32_t> top_heap_;                           // kept rows, the last of them on top
  std::vector<int64_t> top_seq_;                            // per row - 1: when it came
  int64_t top_count_ = 0;                                   // rows met so far
  int32_t top_scratch_ = 0;                                 // the row a candidate is computed in
  const TExpression* top_first_key_ = nullptr;              // the first key, a field
  std::string top_text_;                                    // its text, read for a comparison

  // Grouping state.
  TKeyMap groups_;                       // group key -> group number
  std::vector<TAggregateState> states_;  // groups x aggregates
  std::vector<TKeyMap> distinct_seen_;  // per aggregate: the values a DISTINCT one took
  std::string group_key_, distinct_key_, aggregate_scratch_;  // reused by every row
  int32_t current_group_ = 0;
  std::vector<int> group_columns_;  // columns named by GROUP BY

  // Crosstab.
  int pivot_column_ = -1;
  int row_headings_ = 0;
};

}  // namespace sqlengine
