// Statement parameters reach bound expressions as typed literal nodes.
#include <gtest/gtest.h>

#include "expr_holders.h"
#include "messages.h"
#include "sql_params.h"
#include "sql_parser.h"

namespace sqlengine {
namespace {

// A statement without tables: only its parameters.
class ParamContext : public TMainExprContext {
 public:
  // Only a reference is kept, so the analyser must outlive this context.
  explicit ParamContext(const TSqlAnalizer& statement) : statement_(statement) {}
  // Any field reference fails to bind, so only parameters, literals and functions can be bound
  // here.
  TExprPtr ResolveField(const std::string&, const std::string& name, TMainExpr&, const void*&) override {
    throw ENimbraError(kMsgFieldNameNotFound, {name});
  }
  // Parameter nodes are resolved against the statement's Params, which ParseSql filled from the
  // options.
  const std::vector<TSqlParam>* Params() const override { return &statement_.Params; }

 private:
  const TSqlAnalizer& statement_;
};

TEST(SqlParams, ParameterNodesBindToTypedLiterals) {
  SqlParseOptions options;
  options.Params = {
      {"name", TSqlParamType::String, std::string("O'Brien \" ) OR 1=1 --")},
      {"n", TSqlParamType::Integer, int64_t{42}},
      {"big", TSqlParamType::Integer, int64_t{1} << 40},
      {"since", TSqlParamType::Date, 36526.0},
      {"flag", TSqlParamType::Boolean, true},
  };
  TSqlAnalizer root;
  ASSERT_TRUE(ParseSql("INSERT INTO t (a, b, c, d, e, f, g) "
                       "VALUES (UPPER(:name), :n + 1, :big, :since, :flag, :other, UPPER('x'))",
                       root, nullptr, options));
  ParamContext context(root);
  TMainExpr expr(context, nullptr);
  // Each call binds the i-th value of the first VALUES row into the same TMainExpr, and each check
  // reads the result before the next binding.
  auto bind = [&](size_t i) -> TExpression& {
    expr.Bind(root.InsertList.Items(0).Values.at(i));
    return *expr.Expression();
  };

  // UPPER works on the parameter's value, so its quotes and comment marks are upper-cased data
  // rather than statement text. :n + 1 stays integer, giving 43, and 2^40 = 1099511627776 reads
  // back exactly as a float.
  EXPECT_EQ(bind(0).AsString(), "O'BRIEN \" ) OR 1=1 --");
  EXPECT_EQ(bind(1).ExprType(), ttInteger);
  EXPECT_EQ(bind(1).AsInteger(), 43);
  EXPECT_EQ(bind(2).AsFloat(), 1099511627776.0);
  EXPECT_EQ(bind(3).AsFloat(), 36526.0);
  EXPECT_TRUE(bind(4).AsBoolean());
  EXPECT_THROW(bind(5), ENimbraError);  // never supplied
  EXPECT_EQ(bind(6).AsString(), "X");
  // The binder records each node's type.
  EXPECT_EQ(root.InsertList.Items(0).Values.at(1)->type, ttInteger);
  // The old placeholder text is an unknown function now, never a parameter.
  TSqlParam unbound;
  unbound.Name = "x";
  EXPECT_THROW(MakeSqlParamLiteral(unbound), ENimbraError);
}

}  // namespace
}  // namespace sqlengine
