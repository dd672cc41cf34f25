// Every expression tree the SQL front end builds binds and keeps the SQL
// meaning: statements are parsed, their column, WHERE, ON, SET and VALUES
// trees bound and evaluated over one row.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "expr_holders.h"
#include "expr_parser.h"
#include "rtl/strings.h"
#include "sql_parser.h"
#include "sql_statement.h"

namespace sqlengine {
namespace {

// The row every text is evaluated over.
const std::map<std::string, TExprPtr (*)()> kRow = {
    {"QTY", [] { return TExprPtr(std::make_unique<TIntegerLiteral>(5)); }},
    {"PRICE", [] { return TExprPtr(std::make_unique<TFloatLiteral>(2.5)); }},
    {"NAME", [] { return TExprPtr(std::make_unique<TStringLiteral>("Smith")); }},
    {"PAID", [] { return TExprPtr(std::make_unique<TBooleanLiteral>(true)); }},
};

// The statement's side of the binding: every field is a column of the row,
// aggregates read 1.0, subqueries 1, parameters are the statement's.
class RowContext : public TMainExprContext {
 public:
  // The context holds a reference to the parsed statement, so the statement must outlive it. Eval
  // builds one context per call, on the stack.
  explicit RowContext(const TSqlAnalizer& statement) : statement_(statement) {}
  // The field is looked up by name only, so qualifiers such as a. and b. in the join case both
  // read the same row. An unknown name throws, and EXPECT_NO_THROW in the test reports that throw.
  // Setting dataset to this marks the field as bound through this context.
  TExprPtr ResolveField(const std::string&, const std::string& name, TMainExpr&, const void*& dataset) override {
    auto it = kRow.find(name);
    if (it == kRow.end()) throw ENimbraError(kMsgFieldNameNotFound, {name});
    dataset = this;
    return it->second();
  }
  const TSqlNode* QualifyField(const TSqlNode& field, bool, std::string& qualifier, std::string& name) override {
    qualifier = "T";
    // Upper-casing lets lower-case SQL names such as qty match the upper-case keys of kRow. Every
    // field gets qualifier T, and no node is handed back.
    name = rtl::UpperCase(field.text);
    return nullptr;
  }
  TExprPtr BindValue(const TSqlNode& node, TMainExpr&) override {
    // Any node other than an aggregate reads integer 1. So in the GROUP BY case SUM(qty * 2) binds
    // to 1.0, and the case expects its text as 1.
    if (node.kind == TSqlNodeKind::Aggregate) return std::make_unique<TFloatLiteral>(1.0);
    return std::make_unique<TIntegerLiteral>(1);
  }
  const std::vector<TSqlParam>* Params() const override { return &statement_.Params; }

 private:
  const TSqlAnalizer& statement_;
};

// Binds as the executor does and reads the value as text.
std::string Eval(const TSqlAnalizer& statement, const TSqlNodePtr& node) {
  RowContext context(statement);
  // The same context serves as the expression's context and as its pointer argument. A new context
  // and expression on each call keep one binding from leaking into the next.
  TMainExpr expr(context, &context);
  expr.Bind(node);
  // AsString turns each kind of value into text. Booleans are therefore compared as TRUE or FALSE,
  // and 5 * 2.5 + 1 as 13.5.
  return expr.Expression()->AsString();
}

struct SqlCase {
  const char* sql;
  const char* where;   // value of the WHERE condition (empty: no WHERE)
  const char* column;  // value of the first column (empty: not checked)
};

class ExprSqlTextsTest : public ::testing::TestWithParam<SqlCase> {};

TEST_P(ExprSqlTextsTest, CompilesAndKeepsSqlMeaning) {
  const SqlCase& c = GetParam();
  SCOPED_TRACE(c.sql);
  TSqlAnalizer statement;
  SqlParseOptions options;
  options.Params.push_back({"P", TSqlParamType::String, std::string("O'Brien")});
  TzvParser parser(statement, c.sql, options);
  // The parser returns 0 on success. On failure ErrorText says why, and the rest of the case is
  // skipped.
  ASSERT_EQ(parser.Parse(), 0) << parser.ErrorText();
  // An empty where text has a null first character, so this check is skipped; the same test guards
  // the column check below.
  if (*c.where) {
    EXPECT_EQ(Eval(statement, statement.Where), c.where) << statement.WhereStr;
  }
  if (*c.column) {
    EXPECT_EQ(Eval(statement, statement.ColumnList.Items(0).Expr), c.column)
        << statement.ColumnList.Items(0).ColumnExpr;
  }
  // Every column, join condition, SET value and VALUES entry is bound even when no value is
  // expected, so a tree that cannot bind or evaluate fails the case.
  for (int i = 0; i < statement.ColumnList.Count(); ++i) {
    const TColumnItem& column = statement.ColumnList.Items(i);
    EXPECT_NO_THROW(Eval(statement, column.Expr)) << column.ColumnExpr;
  }
  for (int i = 0; i < statement.JoinList.Count(); ++i) {
    const TJoinOnItem& join = statement.JoinList.Items(i);
    EXPECT_NO_THROW(Eval(statement, join.On)) << join.JoinExpression;
  }
  for (int i = 0; i < statement.UpdateList.Count(); ++i) {
    const TUpdateItem& item = statement.UpdateList.Items(i);
    EXPECT_NO_THROW(Eval(statement, item.Value)) << item.ColExpr;
  }
  for (int i = 0; i < statement.InsertList.Count(); ++i) {
    for (const TSqlNodePtr& value : statement.InsertList.Items(i).Values) {
      EXPECT_NO_THROW(Eval(statement, value)) << value->ToText();
    }
  }
}

// Traces over the row: qty = 5 OR qty = 6 AND price > 100 is TRUE OR (FALSE AND FALSE), so TRUE,
// while the bracketed form is TRUE AND FALSE. NOT qty = 5 AND paid is (NOT TRUE) AND TRUE, so
// FALSE. The ESCAPE case matches only a literal S%, so Smith fails. :p holds O'Brien, so name <>
// :p is TRUE.
INSTANTIATE_TEST_SUITE_P(Statements, ExprSqlTextsTest, ::testing::Values(
    SqlCase{"SELECT qty * price + 1 FROM t", "", "13.5"},
    SqlCase{"SELECT name || '!' FROM t", "", "Smith!"},
    SqlCase{"SELECT * FROM t WHERE qty = 5 OR qty = 6 AND price > 100", "TRUE", ""},
    SqlCase{"SELECT * FROM t WHERE (qty = 5 OR qty = 6) AND price > 100", "FALSE", ""},
    SqlCase{"SELECT * FROM t WHERE NOT qty = 6", "TRUE", ""},
    SqlCase{"SELECT * FROM t WHERE NOT qty = 5 AND paid", "FALSE", ""},
    SqlCase{"SELECT * FROM t WHERE qty BETWEEN 1 AND 10 AND name LIKE 'Sm%'", "TRUE", ""},
    SqlCase{"SELECT * FROM t WHERE NOT qty BETWEEN 1 AND 4 OR price < 0", "TRUE", ""},
    SqlCase{"SELECT * FROM t WHERE qty IN (1, 5, 7) AND name NOT IN ('a', 'b')", "TRUE", ""},
    SqlCase{"SELECT * FROM t WHERE name LIKE 'S\\%' ESCAPE '\\'", "FALSE", ""},
    SqlCase{"SELECT * FROM t WHERE name IS NULL OR qty IS NOT NULL", "TRUE", ""},
    SqlCase{"SELECT * FROM t WHERE paid = TRUE", "TRUE", ""},
    SqlCase{"SELECT * FROM t WHERE price > #01/02/1999#", "FALSE", ""},
    SqlCase{"SELECT * FROM t WHERE name <> :p", "TRUE", ""},
    SqlCase{"SELECT TRIM(BOTH 'S' FROM name), UPPER(name) FROM t", "", "mith"},
    SqlCase{"SELECT SUBSTRING(name FROM 2 FOR 3) FROM t", "", "mit"},
    SqlCase{"SELECT EXTRACT(YEAR FROM price) FROM t", "", "1900"},
    SqlCase{"SELECT CASE WHEN qty > 3 THEN 'many' ELSE 'few' END FROM t", "", "many"},
    SqlCase{"SELECT SUM(qty * 2), COUNT(*) FROM t GROUP BY name HAVING SUM(qty) > 1", "", "1"},
    SqlCase{"SELECT a.name FROM t a INNER JOIN u b ON a.qty = b.qty AND a.price < b.price", "", "Smith"},
    SqlCase{"UPDATE t SET qty = qty + 1, name = 'x' WHERE price >= 2.5", "TRUE", ""},
    SqlCase{"INSERT INTO t (qty, name) VALUES (1 + 2, 'a''b')", "", ""},
    SqlCase{"DELETE FROM t WHERE qty MOD 2 = 1", "TRUE", ""}));

}  // namespace
}  // namespace sqlengine
