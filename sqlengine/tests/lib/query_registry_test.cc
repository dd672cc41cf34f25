// The registry of prepared queries: ids in order, back to 1 after the last
// one, never one still in use.
#include "lib/query_registry.h"

#include <gtest/gtest.h>

namespace sqlengine {
namespace {

TEST(QueryRegistry, IdsWrapAroundAndSkipIdsInUse) {
  FreePreparedQueries();
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(RegisterQuery(std::make_unique<TSQLObj>(nullptr), 3));
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[1], ids[0] % 3 + 1);
  EXPECT_THROW(RegisterQuery(std::make_unique<TSQLObj>(nullptr), 3), ENimbraError);
  EXPECT_EQ(UnregisterQuery(2), "");
  EXPECT_EQ(FindPreparedQuery(2), nullptr);
  EXPECT_EQ(RegisterQuery(std::make_unique<TSQLObj>(nullptr), 3), 2);
  EXPECT_EQ(FindPreparedQuery(0), nullptr);
  EXPECT_EQ(FindPreparedQuery(-1), nullptr);
  EXPECT_EQ(PreparedQueryCount(), 3u);
  FreePreparedQueries();
  EXPECT_EQ(PreparedQueryCount(), 0u);
}

TEST(QueryRegistry, ReturnedTexts) {
  EXPECT_EQ(ReturnText(""), nullptr);
  EXPECT_STREQ(ReturnText("SQLID not found"), "SQLID not found");
}

}  // namespace
}  // namespace sqlengine
