// TzvParser: the parser of the SQL dialect.  Reads the tokens of TzvLexer and,
// through the routines the grammar (sql_grammar.y) calls on each reduction,
// fills the statement model of a TSqlAnalizer.  Every expression of the
// statement becomes a syntax tree (sql_ast.h) that the executor binds; its
// text (TSqlNode::ToText) fills the model's texts for titles and the dump.
//
// The trees keep the SQL grouping: NOT covers the whole comparison after it;
// TRIM, EXTRACT, SUBSTRING and IS NULL become calls of the expression
// language's functions.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parser_runtime.h"
#include "sql_scanner.h"
#include "sql_statement.h"

namespace sqlengine {

struct SqlParseOptions {
  std::string DateFormat;               // reads #date# literals; empty: "m/d/yyyy"
  std::vector<TSqlParamValue> Params;   // values of the statement's :parameters
};

// Two-operand operators (in the order of TSqlOp).
enum SqlBinaryOp : int {
  kOpAdd, kOpSubtract, kOpMultiply, kOpDivide, kOpPower, kOpMod, kOpDiv, kOpShl, kOpShr,
  kOpGreater, kOpLess, kOpNotEqual, kOpGreaterEqual, kOpLessEqual, kOpEqual, kOpAnd, kOpOr,
};

// Aggregate kinds.
enum SqlAggregateKind : uint8_t {
  kAggSum = 0, kAggAvg = 1, kAggStdev = 2, kAggMin = 3, kAggMax = 4, kAggCount = 5,
};

class TzvParser {
 public:
  // Parses `text` into `root` (a new analyser).  `root` must outlive the parser.
  TzvParser(TSqlAnalizer& root, std::string_view text, SqlParseOptions options = {});
  ~TzvParser();
  TzvParser(const TzvParser&) = delete;
  TzvParser& operator=(const TzvParser&) = delete;

  // 0 when the statement was accepted, 1 when not; then Failure() says why.
  // REQUIRES: called once.
  int Parse();
  const ParseFailure& Failure() const { return failure_; }
  // The failure in the position text of SQL syntax errors.
  std::string ErrorText() const;

  // ---- Routines of the grammar.  Values are handles of texts (int). ----
  int NextToken(int* value);
  // The scanner's next token, comments and blanks skipped.
  int ReadToken(int* value);
  void SyntaxError(const char* message);

  int Empty() const { return 0; }
  int Text(std::string_view text);
  int Unquoted(int value);
  int Words(std::initializer_list<int> values);
  int List(int first, int second);
  int Call(int name, int arguments);
  int Parenthesised(int inner);
  int Binary(int left, SqlBinaryOp op, int right);
  int Compare(int left, int op, int right, uint8_t code);
  int Sign(int sign, int operand);
  int Not(int operand);
  int FieldRef(int name);
  int QualifiedField(int table, int field);
  int Parameter(int name);

  void SetKind(uint8_t kind);
  void SelectAll();
  void SelectDistinct();
  // LIMIT n [OFFSET m], TOP n: the rows the result keeps (offset -1: none).
  void SetLimit(int count, int offset);
  void SetIntoTable(int name);
  void AddColumn(int expression);
  void AddTransformColumn(int expression);
  void AddTableAllFields(int table);
  void SetPendingAlias(int alias);
  void SetCast(int type, int length = -1);
  // The type names of SQL that are the dialect's types: VARCHAR(n) is
  // CHAR(n), TEXT and VARCHAR a text of any length, INT is INTEGER, REAL and
  // DOUBLE PRECISION are FLOAT.  `second`
  // is a second word (-1: none), `length` the (n) (-1: none), `scale` the
  // m of (n, m).  False, with the failure set, for any other name.
  bool SetCastNamed(int name, int second, int length, int scale = -1);

  int Aggregate(SqlAggregateKind kind, int argument);
  int CountAll();
  void SetAggregateDistinct();
  // f(...) OVER ([PARTITION BY ...] [ORDER BY ...]): a Window node.
  void OpenWindow();
  void AddWindowPartition(int expression);
  void AddWindowOrder(int expression, bool descending);
  int Window(int function);
  int ColumnSubquery();
  // EXISTS (subquery) in a column or HAVING: a column subquery that holds
  // when it gives a row.
  int ColumnExists();
  int When(int condition, int result);
  int MoreWhen(int whens, int when);
  int Case(int whens, int else_value);
  // CASE x WHEN v THEN ...: each WHEN compares x = v.
  int SimpleCase(int tested, int whens, int else_value);
  // CAST(x AS type) of the type just read (SetCast).
  int CastNode(int operand);
  // DATE 'yyyy-mm-dd': a date literal; another text fails the statement.
  int DateLiteral(int text);

  int Trim(int characters, int operand);
  void SetTrimSide(int side);
  int Extract(int operand);
  void SetExtractPart(int part);
  int Substring(int operand, int start);
  void SetForValue(int count);

  void AddTable(int name, int alias, bool quoted);
  // A derived table of the subquery just read: FROM (SELECT ...) [alias
  // [(columns)]]; `alias` -1 when none was written.
  void AddDerivedTable(int alias);
  void AddDerivedColumn(int name);
  void SetJoinKind(uint8_t kind);
  // The join just read: its table and its ON condition (any condition of
  // the WHERE's kind, without subqueries).
  void AddJoin(int condition);
  // The join just read compares fields of equal names: those of USING
  // (AddUsingField), or with `natural` every name both sides have.
  void AddJoinUsing(bool natural);
  void AddUsingField(int name);

  int Between(int tested, int low, int high);
  // x [NOT] IN (values): `values` one expression or a List of them.
  int InValues(int tested, int values, bool negated);
  // x [NOT] IN (subquery) of the WHERE subquery just read.
  int InSubquery(int tested, bool negated);
  // x [NOT] IN (subquery) of the column subquery just read.
  int ColumnInSubquery(int tested, bool negated);
  // a IS [NOT] DISTINCT FROM b: a comparison with nulls equal to nulls.
  int IsDistinct(int left, int right, bool distinct);
  int Like(int tested, int pattern, bool negated);
  void SetEscape(int escape);
  int IsNull(int operand, bool is_null);
  int SubqueryRef();
  // EXISTS (subquery) of the subquery just read.
  int Exists();
  void AddSubqueryKind(uint8_t kind);
  void OpenSubquery();
  void CloseSubquery();
  void OpenMerge();
  // Compound SELECTs: a set operation opens the next SELECT (TSetOperation);
  // after the last, ORDER BY and LIMIT go to the first SELECT's analyser.
  void OpenSetOperand(uint8_t operation);
  void CloseSetOperands();
  // WITH name [(columns)] AS (SELECT ...).
  void OpenWith(int name);
  void AddWithColumn(int name);
  void CloseWith();
  // WITH RECURSIVE (or another word before the first name): not supported.
  void RefuseRecursiveWith(int word);
  // POSITION(sought IN text).
  int Position(int sought, int text);
  // WHERE, UPDATE's SET values, INSERT's VALUES: a subquery of a CASE in
  // what follows is one of the statement's subqueries, not a column's.
  void OpenWhere();
  void SetWhere(int condition);

  void SetRangeIndex(int name);
  void AddRangeField(int name);
  void AddRangeStart(int value);
  void AddRangeEnd(int value);

  void AddGroupBy(int item);
  void AddOrderBy(int item, bool descending);
  void SetHaving(int condition);

  void AddUpdate(int column, int value);
  void SetUpdateSubquery();
  void NextInsert();
  void SetInsertQuoted(bool quoted);
  void SetInsertTable(int name);
  void AddInsertField(int name);
  void AddInsertValue(int value);

  void NextAlter();
  void SetAlterTable(int name);
  bool AddAlterField(int name, bool drop);
  void NextCreate();
  void SetCreateTable(int name);
  bool AddCreateField(int name);
  bool AddPrimaryKey(int name);
  void SetFieldType(int type);
  void SetFieldSize(int size);
  void SetFieldPrecision(int precision, int scale);
  void SetBlobType(int blob_type);
  // A column type written as a name: MEMO, NUMERIC or DECIMAL (p[, s]) as
  // FLOAT, VARCHAR (n) as CHAR; `size` and `scale` -1 when not written.
  // False with a syntax error for any other name or form.
  bool SetFieldTypeNamed(int name, int size, int scale);
  void SetFieldNotNull(bool not_null);

  void SetCreateIndex(int index, int table);
  void SetIndexUnique();
  void SetIndexDescending();
  void AddIndexField(int name);
  void SetDropTable(int table);
  void SetDropIndex(int table, int index);

  void SetPivot(int expression);
  void SetPivotInSubquery();
  void AddPivotValue(int constant);

 private:
  void FillOrderItem(TOrderByItem& item, int handle);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  ParseFailure failure_;
};

// Parses `text` into `root`.  Returns true when the statement was accepted;
// otherwise fills `failure` (when given) and returns false.
bool ParseSql(std::string_view text, TSqlAnalizer& root, ParseFailure* failure = nullptr,
              const SqlParseOptions& options = {});

}  // namespace sqlengine
