/*
 * Checks the message table that LoadStr reads by identifier. It covers exact texts, including
 * their spelling and leading spaces, and that two identifier ranges have text throughout while the
 * identifiers just past them have none. It also checks how FormatMessage and FormatText fill
 * placeholders in order, and that both exception types carry the formatted text as what().
 */
#include "messages.h"

#include <gtest/gtest.h>

namespace sqlengine {
namespace {

// The texts must match byte for byte, typos and all. The two date-format identifiers give the same
// format.
TEST(Messages, TextsByIdentifier) {
  struct Case {
    int id;
    const char* text;
  } cases[] = {
      {kMsgSelectGroupByCount, "Number of columns in SELECT mismatch in GROUP BY"},
      {kMsgOrderByColumnOrder, "Column order in order BY must match in SELECT"},
      {kMsgSqlSyntaxPosition, " %s at line : %d, Column: %d, token: %s"},
      {kMsgExprSyntaxPosition, " %s at line: %d, Column: %d, token: %s"},
      {kMsgNotBoolean, "Expresion is not of boolean type"},
      {kMsgGroupByInSelect, "Fields in GROUP BY must also exists in SELECT columns"},
      {kMsgTrimCharLength, "Length of trimmed character returned by TRIM function must be 1"},
      {kMsgCountStar, "COUNT(*)"},
      {kMsgStdevOf, "STDEV OF "},
      {kMsgOperatorIncompatible, "Operator %s incompatible with %s"},
      {kMsgCaseNotBoolean, "Expression in Case must be boolean"},
      {kMsgExprDateFormat, "m/d/yyyy"},
      {kMsgDefaultDateFormat, "m/d/yyyy"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadStr(c.id), c.text) << std::hex << c.id;
}

TEST(Messages, EveryIdentifierOfTheRangesHasText) {
  // The ranges end at 0xFECA and 0xFF0F. The next identifier after each, and 0, give an empty text
  // rather than an error.
  for (int id = 0xFEC0; id <= 0xFECA; ++id) EXPECT_FALSE(LoadStr(id).empty()) << std::hex << id;
  for (int id = 0xFED0; id <= 0xFF0F; ++id) EXPECT_FALSE(LoadStr(id).empty()) << std::hex << id;
  EXPECT_TRUE(LoadStr(0xFECB).empty());
  EXPECT_TRUE(LoadStr(0xFF10).empty());
  EXPECT_TRUE(LoadStr(0).empty());
}

TEST(Messages, FormatFillsPlaceholdersInOrder) {
  // Arguments mix strings and integers and fill the placeholders left to right.
  EXPECT_EQ(FormatMessage(kMsgSqlSyntaxPosition, {"syntax error", 3, 14, "FROM"}),
            " syntax error at line : 3, Column: 14, token: FROM");
  EXPECT_EQ(FormatMessage(kMsgFieldNotFound, {"NAME"}), "Field NAME was not found");
  EXPECT_EQ(FormatMessage(kMsgBookmarkNotFound, {-7}), "Bookmark -7 not found");
  // "%%" yields one percent sign. A placeholder with no argument left becomes empty.
  EXPECT_EQ(FormatText("100%% of %s", {"x"}), "100% of x");
  EXPECT_EQ(FormatText("%s and %s", {"only"}), "only and ");
}

TEST(Messages, ExceptionsCarryTheFormattedText) {
  try {
    // The constructor formats with the same rules, so what() holds the final text.
    throw ENimbraError(kMsgTableNotExists, {"CUSTOMER"});
  } catch (const ENimbraError& e) {
    EXPECT_STREQ(e.what(), "Table CUSTOMER does not exist");
  }
  try {
    throw EExpression(kMsgOperatorIncompatible, {"opAdd", "Boolean"});
  } catch (const EExpression& e) {
    EXPECT_STREQ(e.what(), "Operator opAdd incompatible with Boolean");
  }
}

}  // namespace
}  // namespace sqlengine
