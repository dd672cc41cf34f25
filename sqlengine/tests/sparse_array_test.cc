// Sparse arrays: absent cells, deletion with moving down, small and large blocks.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "messages.h"
#include "sparse_array.h"

namespace sqlengine {
namespace {

TEST(AggSparseListTest, AbsentCellsReadZeroAndDeleteMovesCellsDown) {
  // The same checks run with both constructor arguments.
  for (int capacity : {10, 1000}) {
    SCOPED_TRACE(capacity);
    TAggSparseList list(capacity);
    EXPECT_EQ(list.Values(5), 0.0);
    // Any cell never set reads 0, even at an index far past the highest one written.
    EXPECT_EQ(list.Count(123456), 0);
    list.SetValue(3, 1.5);
    list.SetCount(3, 7);
    list.SetValue2(300, 2.5);
    list.SetValue(301, 9);
    EXPECT_EQ(list.Values(3), 1.5);
    // Value, Value2 and Count are separate per cell, so setting one leaves the others at 0.
    EXPECT_EQ(list.Values2(3), 0.0);
    EXPECT_EQ(list.Count(3), 7);
    // HighBound is one past the highest index written: 301 + 1.
    EXPECT_EQ(list.HighBound(), 302);

    // Each cell above the deleted index shifts down by one: 3 → 2, 300 → 299, 301 → 300.
    list.Delete(0);  // everything moves down by one
    EXPECT_EQ(list.Values(2), 1.5);
    EXPECT_EQ(list.Count(2), 7);
    EXPECT_EQ(list.Values(3), 0.0);
    EXPECT_EQ(list.Values2(299), 2.5);
    EXPECT_EQ(list.Values(300), 9.0);
    EXPECT_EQ(list.Values(301), 0.0);
    EXPECT_EQ(list.HighBound(), 301);

    list.Delete(5000);  // beyond the last cell: nothing
    EXPECT_EQ(list.HighBound(), 301);
    EXPECT_THROW(list.SetValue(-1, 1), ENimbraError);
    list.Clear();
    EXPECT_EQ(list.Values(2), 0.0);
  }
}

TEST(AggSparseListTest, DeleteAgreesWithAPlainVector) {
  TAggSparseList list(1000);
  std::vector<double> model(700, 0.0);
  for (int i = 0; i < 700; i += 3) {
    list.SetValue(i, i);
    model[i] = i;
  }
  for (int index : {0, 255, 256, 257, 511, 100, 650, 1}) {
    list.Delete(index);
    model.erase(model.begin() + index);
  }
  std::vector<uint64_t> many = {0, 2, 3, 300, 512};
  list.DeleteMany(many);
  // The model erases in reverse order, so each index in many refers to the array as it was before
  // the batch. DeleteMany is checked against that meaning.
  for (auto it = many.rbegin(); it != many.rend(); ++it) model.erase(model.begin() + *it);
  ASSERT_EQ(list.HighBound(), static_cast<int64_t>(model.size()));
  for (size_t i = 0; i < model.size() + 10; ++i) {
    // Reads past HighBound must give 0.
    EXPECT_EQ(list.Values(i), i < model.size() ? model[i] : 0.0) << i;
  }
}

TEST(SparseListTest, ItemsCountAndForAll) {
  TSparseList list;
  int a = 1, b = 2, c = 3;
  list.SetItems(40, &b);
  list.SetItems(2, &a);
  list.SetItems(1000, &c);
  // Count is one past the highest index set, not the number of items stored.
  EXPECT_EQ(list.Count(), 1001);
  EXPECT_EQ(list.Items(2), &a);
  EXPECT_EQ(list.Items(3), nullptr);
  EXPECT_EQ(list.Items(99999), nullptr);
  try {
    list.Items(-1);
    FAIL();
  } catch (const ENimbraError& e) {
    EXPECT_STREQ(e.what(), "List Index Error!");
  }
  std::vector<int64_t> seen;
  // The comma operator records the index and then returns 0, so the walk is never stopped.
  EXPECT_EQ(list.ForAll([&](int64_t i, void*) { return seen.push_back(i), 0; }), 0);
  EXPECT_EQ(seen, (std::vector<int64_t>{2, 40, 1000}));
  seen.clear();
  // ForAll visits set indices in ascending order. It stops at the first nonzero result and returns
  // it, so 1000 is never visited.
  EXPECT_EQ(list.ForAll([&](int64_t i, void*) { return seen.push_back(i), i == 40 ? 7 : 0; }), 7);
  EXPECT_EQ(seen, (std::vector<int64_t>{2, 40}));
  // Deleting index 2 shifts the later items down by one, and Count drops to 1000.
  list.Delete(2);
  EXPECT_EQ(list.Items(39), &b);
  EXPECT_EQ(list.Items(999), &c);
  EXPECT_EQ(list.Count(), 1000);
}

}  // namespace
}  // namespace sqlengine
