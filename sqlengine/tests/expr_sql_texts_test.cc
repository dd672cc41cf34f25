// Every expression text the SQL front end writes compiles in the expression
// language and keeps the SQL meaning: statements are parsed, their column,
// WHERE, ON, SET and VALUES texts compiled and evaluated over one row.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "expr_holders.h"
#include "expr_parser.h"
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

// What the executor does to a text before compiling it: aggregates and
// subqueries become placeholders, the WHERE wrappers their plain values.
std::string Prepare(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\{Aggregate \d+\})"), "1.0");
  text = std::regex_replace(text, std::regex(R"(\{Subquery \d+\})"), "1");
  text = std::regex_replace(text, std::regex(R"(\(subquery \d+\))"), "(1)");
  text = std::regex_replace(text, std::regex(R"(DummyBoolean\((True|False)\))"), "$1");
  text = std::regex_replace(text, std::regex(R"(DummyDate\(([^)]*)\))"), "$1");
  return text;
}

// The statement's side of the compilation: every qualified name is a column
// of the row, SQLPARAM(n) the statement's parameter n.
class RowContext : public TMainExprContext {
 public:
  explicit RowContext(const TSqlAnalizer& statement) : statement_(statement) {}
  TExprPtr ResolveField(const std::string&, const std::string& name, TMainExpr&, const void*& dataset) override {
    auto it = kRow.find(name);
    if (it == kRow.end()) throw ENimbraError(kMsgFieldNameNotFound, {name});
    dataset = this;
    return it->second();
  }
  const std::vector<TSqlParam>* Params() const override { return &statement_.Params; }

 private:
  const TSqlAnalizer& statement_;
};

// Compiles as the executor does, after qualifying bare field references,
// and reads the value as text.
std::string Eval(const TSqlAnalizer& statement, const std::string& text) {
  RowContext context(statement);
  TMainExpr expr(context, &context);
  expr.ParseExpression(std::regex_replace(Prepare(text), std::regex(R"re(\\f"([^".]+)")re"), "\\f\"T.$1\""));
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
  ASSERT_EQ(parser.Parse(), 0) << parser.ErrorText();
  if (*c.where) {
    EXPECT_EQ(Eval(statement, statement.WhereStr), c.where) << statement.WhereStr;
  }
  if (*c.column) {
    EXPECT_EQ(Eval(statement, statement.ColumnList.Items(0).ColumnExpr), c.column)
        << statement.ColumnList.Items(0).ColumnExpr;
  }
  for (int i = 0; i < statement.ColumnList.Count(); ++i) {
    const std::string& text = statement.ColumnList.Items(i).ColumnExpr;
    EXPECT_NO_THROW(Eval(statement, text)) << text;
  }
  for (int i = 0; i < statement.JoinList.Count(); ++i) {
    const std::string& text = statement.JoinList.Items(i).JoinExpression;
    EXPECT_NO_THROW(Eval(statement, text)) << text;
  }
  for (int i = 0; i < statement.UpdateList.Count(); ++i) {
    const std::string& text = statement.UpdateList.Items(i).ColExpr;
    EXPECT_NO_THROW(Eval(statement, text)) << text;
  }
  for (int i = 0; i < statement.InsertList.Count(); ++i) {
    for (const std::string& text : statement.InsertList.Items(i).ExprList) {
      EXPECT_NO_THROW(Eval(statement, text)) << text;
    }
  }
}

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
