// The WHERE texts the SQL parser writes, compiled by the expression language
// and evaluated, mean what the SQL means: AND before OR, NOT over the whole
// comparison, BETWEEN and IN as units.
#include <gtest/gtest.h>

#include <functional>

#include "expr_parser.h"
#include "sql_parser.h"
#include "sql_text.h"

namespace sqlengine {
namespace {

// Each case pairs a WHERE text with a lambda that computes its SQL meaning directly in C++.
struct RewriteCase {
  const char* where;
  std::function<bool(int, int, int)> meaning;
};

// In the "- 2 ^ 2 = -4" case the lambda checks only x == y, so that comparison must come out true
// for every x, y and z.
const RewriteCase kCases[] = {
    {"x = 1 OR y = 1 AND z = 1", [](int x, int y, int z) { return x == 1 || (y == 1 && z == 1); }},
    {"x = 1 AND y = 1 OR z = 1", [](int x, int y, int z) { return (x == 1 && y == 1) || z == 1; }},
    {"x = 1 OR y = 1 AND z = 1 OR x = 2 AND y = 2",
     [](int x, int y, int z) { return x == 1 || (y == 1 && z == 1) || (x == 2 && y == 2); }},
    {"(x = 1 OR y = 1) AND z = 1", [](int x, int y, int z) { return (x == 1 || y == 1) && z == 1; }},
    {"NOT x = y", [](int x, int y, int) { return x != y; }},
    {"NOT x = 1 AND y = 2", [](int x, int y, int) { return x != 1 && y == 2; }},
    {"NOT x = 1 OR y = 2 AND NOT z = 0", [](int x, int y, int z) { return x != 1 || (y == 2 && z != 0); }},
    {"NOT (x = 1 OR y = 1)", [](int x, int y, int) { return !(x == 1 || y == 1); }},
    {"z = 0 OR x BETWEEN 1 AND 2 AND y = 0",
     [](int x, int y, int z) { return z == 0 || (x >= 1 && x <= 2 && y == 0); }},
    {"NOT x BETWEEN 1 AND 2", [](int x, int, int) { return !(x >= 1 && x <= 2); }},
    {"x + y BETWEEN 1 AND 3", [](int x, int y, int) { return x + y >= 1 && x + y <= 3; }},
    {"y = 2 OR x IN (0, 2) AND z NOT IN (1)",
     [](int x, int y, int z) { return y == 2 || ((x == 0 || x == 2) && z != 1); }},
    {"NOT x IN (1) AND y = 1", [](int x, int y, int) { return x != 1 && y == 1; }},
    {"x + y * z > 2 OR - x * y = -4", [](int x, int y, int z) { return x + y * z > 2 || -x * y == -4; }},
    {"x - -1 = 2 OR y - (z - 1) = 2", [](int x, int y, int z) { return x + 1 == 2 || y - (z - 1) == 2; }},
    {"- 2 ^ 2 = -4 AND x = y", [](int x, int y, int) { return x == y; }},
    {"x = 1 OR y = 1 AND (z = 1 OR z = 2)",
     [](int x, int y, int z) { return x == 1 || (y == 1 && (z == 1 || z == 2)); }},
};

TEST(SqlRewrite, WhereTextsKeepTheirSqlMeaningInTheExpressionLanguage) {
  for (const RewriteCase& c : kCases) {
    TSqlAnalizer root;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(std::string("SELECT * FROM t WHERE ") + c.where, root, &failure))
        << c.where << ": " << failure.message;
    // The hook below matches the names X, Y and Z, so the compiled text must name the columns that
    // way.
    std::string text = RemoveFieldMarkers(root.WhereStr);
    // All 27 combinations of 0..2 are tried; the cases compare only against values that these
    // combinations reach from both sides.
    for (int x = 0; x <= 2; ++x) {
      for (int y = 0; y <= 2; ++y) {
        for (int z = 0; z <= 2; ++z) {
          // Qualified names and calls with arguments get nullptr, so only the bare names X, Y and
          // Z are bound.
          auto hook = [&](const std::string& q, const std::string& name, TParamListPtr& args) -> TExprPtr {
            if (!q.empty() || args) return nullptr;
            if (name == "X") return std::make_unique<TIntegerLiteral>(x);
            if (name == "Y") return std::make_unique<TIntegerLiteral>(y);
            if (name == "Z") return std::make_unique<TIntegerLiteral>(z);
            return nullptr;
          };
          // The text is compiled again for each combination because the hook bakes the current x,
          // y and z into literals.
          TExprPtr condition = CompileExpression(text, hook);
          // The message shows both the SQL text and the rewritten text, so a failure points to the
          // rewrite that went wrong.
          EXPECT_EQ(condition->AsBoolean(), c.meaning(x, y, z))
              << c.where << " -> " << text << " with x=" << x << " y=" << y << " z=" << z;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sqlengine
