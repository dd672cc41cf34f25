// The statement model: what the SQL parser records of one statement, held by
// the statement analyser.  The executor reads it and adds what it binds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "sql_lists.h"

namespace sqlengine {

// Statement kinds.
enum StatementKindCode : uint8_t {
  kStmtSelect = 0,  // SELECT and TRANSFORM ... PIVOT
  kStmtUpdate = 1,
  kStmtDelete = 2,
  kStmtInsert = 3,
  kStmtMerge = 4,
  kStmtCreateTable = 5,
  kStmtAlterTable = 6,
  kStmtCreateIndex = 7,
  kStmtDropTable = 8,
  kStmtDropIndex = 9,
  kStmtPack = 10,
  kStmtZap = 11,
  kStmtReindex = 12,
};

// Data types of statement parameters.
enum class TSqlParamType : uint8_t {
  Unknown,   // no value: the parameter is unbound
  String,
  Integer,   // small integer, integer, word, auto-increment
  Float,     // float, currency, BCD
  Boolean,
  Date,      // date, time and date-time values are day serials
  Time,
  DateTime,
};

// A parameter value as the caller supplies it to the parse.
struct TSqlParamValue {
  std::string Name;
  TSqlParamType DataType = TSqlParamType::Unknown;
  std::variant<std::monostate, std::string, int64_t, double, bool> Value;
};

// A parameter of the statement.  A Parameter node of the syntax tree names
// parameter n of the top analyser's Params; the binder turns it into a
// literal node of the parameter's type and value, so a value never becomes
// part of the statement's text.
struct TSqlParam {
  std::string Name;   // as written after the colon
  bool Bound = false;  // a value of that name was supplied
  TSqlParamValue Value;
};

class TSqlAnalizer;

// Set operations of a compound SELECT.
enum TSetOperation : uint8_t { kSetUnion = 0, kSetUnionAll = 1, kSetIntersect = 2, kSetExcept = 3 };

// One SELECT after the first of a compound SELECT, with the operation that
// joins it to the result of the SELECTs before it.
struct TSetOperand {
  uint8_t Operation = kSetUnion;  // TSetOperation
  std::unique_ptr<TSqlAnalizer> Select;
};

// WITH name [(columns)] AS (SELECT ...): a table of the statement made from
// the result of its SELECT.
struct TWithItem {
  std::string Name;
  std::vector<std::string> Columns;  // the names its columns take; empty: their own
  std::unique_ptr<TSqlAnalizer> Select;
};

// Statement analyser: one per statement and one per subquery.
class TSqlAnalizer {
 public:
  explicit TSqlAnalizer(TSqlAnalizer* parent = nullptr) : Parent(parent) {}
  TSqlAnalizer(const TSqlAnalizer&) = delete;
  TSqlAnalizer& operator=(const TSqlAnalizer&) = delete;

  // The outermost analyser reached through Parent.
  TSqlAnalizer& Top() {
    TSqlAnalizer* a = this;
    while (a->Parent) a = a->Parent;
    return *a;
  }

  TSqlAnalizer* Parent;                 // the analyser whose text contains this subquery
  std::vector<TSqlParam> Params;        // parameters of the statement (top analyser)
  uint8_t StatementKind = kStmtSelect;  // StatementKindCode
  TColumnList ColumnList;               // select columns and the HAVING column
  bool IsDistinct = false;
  TTableList TableList;
  TJoinOnList JoinList;
  // Tables listed in FROM and joined through WHERE: the order the executor
  // chose to join them in (positions in TableList), so that a later run of
  // the same statement joins them alike; empty for the written order.
  std::vector<int> PlannedTableOrder;
  std::vector<std::string> LeftEqualities;   // the two sides of every "=" conjunct of WHERE
  std::vector<std::string> RightEqualities;
  std::string WhereStr;                      // the WHERE condition's text
  TSqlNodePtr Where;                         // the WHERE condition
  TWhereOptimizeList WhereOptimizeList;
  TOrderByList OrderByList;
  TOrderByList GroupByList;
  int32_t HavingCol = -1;                 // index of the HAVING column in ColumnList
  int32_t Limit = -1;                     // LIMIT n, TOP n: at most n rows; -1 for all
  int32_t Offset = 0;                     // OFFSET m: rows left out before them
  std::vector<std::unique_ptr<TSqlAnalizer>> SubqueryList;
  std::vector<uint8_t> SubqueryKindList;  // 0 plain or ANY, 1 ALL, 2 EXISTS
  bool DoSelectAll = false;
  std::vector<std::string> TableAllFields;  // tables of table.* columns
  TUpdateList UpdateList;
  // UPDATE ... SET a = ..., b = ... = (SELECT ...): the subquery that gives
  // the SET values (its index in SubqueryList); -1 for a plain SET list.
  int32_t UpdateSubquery = -1;
  TInsertList InsertList;
  TCreateTableList CreateTableList;
  TCreateTableList AlterTableList;
  bool IndexUnique = false;
  bool IndexDescending = false;
  std::vector<std::string> IndexColumnList;
  std::string IndexName;
  std::string IndexTable;
  std::string PivotStr;
  TSqlNodePtr Pivot;
  std::vector<std::string> PivotInList;
  bool PivotInSubquery = false;
  TColumnList TransformColumnList;
  std::string IntoTable;
  TUserDefinedRange UserDefinedRange;
  std::unique_ptr<TSqlAnalizer> MergeAnalizer;  // second SELECT of MERGE (root only)
  // A compound SELECT: the SELECTs after this one, joined left to right.
  // ORDER BY and LIMIT of this analyser are then the whole result's.
  std::vector<TSetOperand> SetOperands;
  // WITH: the statement's named SELECTs, in order (root only).
  std::vector<TWithItem> WithList;
};

}  // namespace sqlengine
