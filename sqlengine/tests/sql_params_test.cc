// Statement parameters reach compiled expressions as typed literal nodes.
#include <gtest/gtest.h>

#include "expr_parser.h"
#include "messages.h"
#include "sql_params.h"
#include "sql_parser.h"

namespace sqlengine {
namespace {

TEST(SqlParams, ParameterReferencesCompileToTypedLiterals) {
  SqlParseOptions options;
  options.Params = {
      {"name", TSqlParamType::String, std::string("O'Brien \" ) OR 1=1 --")},
      {"n", TSqlParamType::Integer, int64_t{42}},
      {"big", TSqlParamType::Integer, int64_t{1} << 40},
      {"since", TSqlParamType::Date, 36526.0},
      {"flag", TSqlParamType::Boolean, true},
  };
  TSqlAnalizer root;
  ASSERT_TRUE(ParseSql("INSERT INTO t (a, b, c, d, e, f) "
                       "VALUES (UPPER(:name), :n + 1, :big, :since, :flag, :other)",
                       root, nullptr, options));
  auto hook = [&root](const std::string& q, const std::string& n, TParamListPtr& args) {
    return ResolveSqlParam(root.Params, q, n, args);
  };
  auto column = [&root](size_t i) { return root.InsertList.Items(0).ExprList.at(i); };

  EXPECT_EQ(CompileExpression(column(0), hook)->AsString(), "O'BRIEN \" ) OR 1=1 --");
  TExprPtr sum = CompileExpression(column(1), hook);
  EXPECT_EQ(sum->ExprType(), ttInteger);
  EXPECT_EQ(sum->AsInteger(), 43);
  EXPECT_EQ(CompileExpression(column(2), hook)->AsFloat(), 1099511627776.0);
  EXPECT_EQ(CompileExpression(column(3), hook)->AsFloat(), 36526.0);
  EXPECT_TRUE(CompileExpression(column(4), hook)->AsBoolean());
  EXPECT_THROW(CompileExpression(column(5), hook), ENimbraError);  // never supplied
  EXPECT_THROW(CompileExpression("SQLPARAM(9)", hook), ENimbraError);
  EXPECT_THROW(CompileExpression("SQLPARAM('a')", hook), ENimbraError);
  EXPECT_EQ(CompileExpression("UPPER('x')", hook)->AsString(), "X");  // other names pass by
}

}  // namespace
}  // namespace sqlengine
