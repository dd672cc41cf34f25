// The expression parser: the identifier hook, the lists it keeps, error
// positions, and independent parser instances.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "expr_parser.h"
#include "messages.h"

namespace sqlengine {
namespace {

struct HookCall {
  std::string qualifier;
  std::string name;
  // The count is 0 for empty parentheses.
  int params;  // -1 without parentheses
};

// The hook sees every identifier, fields and calls alike, with upper-cased parts. Returning
// nullptr leaves UPPER to the built-in. Only the plain qualified name t.f lands in
// FieldReferences.
TEST(ExprParserTest, HookSeesUpperCaseNamesAndArgumentLists) {
  std::vector<HookCall> calls;
  TIdentifierHook hook = [&](const std::string& q, const std::string& n, TParamListPtr& p) -> TExprPtr {
    calls.push_back({q, n, p ? p->Count() : -1});
    if (n == "UPPER") return nullptr;  // left to the built-in
    // A plain name becomes 10 and a call becomes its argument count. The top operator is =, so the
    // root is boolean.
    return std::make_unique<TIntegerLiteral>(p ? p->Count() : 10);
  };
  TExprParser parser("t.f + g() + h(1, 2) + Upper('a') = 'x'");
  parser.SetIdentifierHook(hook);
  ASSERT_EQ(parser.Parse(), 0) << parser.ErrorMessage();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].qualifier, "T");
  EXPECT_EQ(calls[0].name, "F");
  EXPECT_EQ(calls[0].params, -1);
  EXPECT_EQ(calls[1].params, 0);
  EXPECT_EQ(calls[2].params, 2);
  EXPECT_EQ(calls[3].name, "UPPER");
  EXPECT_EQ(parser.FieldReferences(), (std::vector<std::string>{"T.F"}));
  EXPECT_TRUE(parser.Complex());
  TExprPtr root = parser.TakeExpression();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->ExprType(), ttBoolean);
}

TEST(ExprParserTest, PlainFieldReferenceIsNotComplex) {
  TIdentifierHook hook = [](const std::string&, const std::string&, TParamListPtr&) -> TExprPtr {
    return std::make_unique<TIntegerLiteral>(1);
  };
  TExprParser parser("T.F");
  parser.SetIdentifierHook(hook);
  ASSERT_EQ(parser.Parse(), 0);
  EXPECT_FALSE(parser.Complex());
  // Parentheses alone make an expression complex, even around a single field.
  TExprParser with_parens("(T.F)");
  with_parens.SetIdentifierHook(hook);
  ASSERT_EQ(with_parens.Parse(), 0);
  EXPECT_TRUE(with_parens.Complex());
}

// A hook's exception escapes Parse unchanged, not as a return code, and no expression is left
// behind.
TEST(ExprParserTest, HookErrorsPassThroughTheParse) {
  TIdentifierHook hook = [](const std::string&, const std::string& n, TParamListPtr&) -> TExprPtr {
    throw ENimbraError(kMsgFieldNameNotFound, {n});
  };
  TExprParser parser("1 + (2 * T.MISSING)");
  parser.SetIdentifierHook(hook);
  try {
    parser.Parse();
    FAIL();
  } catch (const ENimbraError& e) {
    EXPECT_STREQ(e.what(), "Field Name MISSING not found");
  }
  EXPECT_EQ(parser.TakeExpression(), nullptr);
}

TEST(ExprParserTest, ErrorsCarryLineColumnAndToken) {
  TExprParser parser("1 +\n  2 *\n    )");
  EXPECT_EQ(parser.Parse(), 1);
  EXPECT_EQ(parser.ErrorMessage(), "syntax error");
  EXPECT_EQ(parser.ErrorLine(), 3);
  EXPECT_EQ(parser.ErrorColumn(), 4);
  EXPECT_EQ(parser.ErrorToken(), ")");
  try {
    CompileExpression("1 +\n  2 *\n    )");
    FAIL();
  } catch (const ENimbraError& e) {
    EXPECT_STREQ(e.what(), " syntax error at line: 3, Column: 4, token: )");
  }
}

TEST(ExprParserTest, ParsersAreIndependent) {
  // Two parses interleaved through their hooks do not disturb each other.
  TExprPtr inner;
  TIdentifierHook hook = [&](const std::string&, const std::string&, TParamListPtr&) -> TExprPtr {
    // This inner compile runs in the middle of the outer parse, from inside its hook.
    inner = CompileExpression("CASE WHEN 2 > 1 THEN 40 END + 2");
    return std::make_unique<TIntegerLiteral>(1);
  };
  TExprParser outer("CASE WHEN T.X = 1 THEN 'yes' ELSE 'no' END");
  outer.SetIdentifierHook(hook);
  ASSERT_EQ(outer.Parse(), 0);
  EXPECT_EQ(outer.TakeExpression()->AsString(), "yes");
  EXPECT_EQ(inner->AsInteger(), 42);
}

TEST(ExprParserTest, QualifiedNamesWithoutHookAreUnknown) {
  // Without a hook, a qualified name is unknown. The message names only the name part, in the case
  // it was written.
  TExprParser parser("t.f = 1");
  EXPECT_EQ(parser.Parse(), 1);
  EXPECT_EQ(parser.ErrorMessage(), "Unknown Identifier f");
}

}  // namespace
}  // namespace sqlengine
