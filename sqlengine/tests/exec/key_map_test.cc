// TKeyMap, the hash of the executor's keys: numbers in the order keys first
// come, look-ups with the hash given or computed, a map large enough for its
// slots to lie in 2 MB pages, and keys looked up a batch at a time.
#include "exec/key_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sqlengine::testing {
namespace {

// Short keys, keys longer than a slot holds, and the empty key.
std::string KeyOf(int i) {
  if (i == 0) return std::string();
  std::string key = "k" + std::to_string(i);
  if (i % 5 == 0) key += std::string(30, static_cast<char>('a' + i % 26));
  return key;
}

TEST(KeyMapTest, NumbersKeysInTheOrderTheyFirstComeWithOrWithoutTheHash) {
  constexpr int kKeys = 100000;  // slots of several megabytes
  for (bool reserve : {false, true}) {
    TKeyMap map;
    if (reserve) map.Reserve(kKeys);
    for (int i = 0; i < kKeys; ++i) {
      bool added = false;
      const std::string key = KeyOf(i);
      const int32_t number = i % 2 == 0 ? map.FindOrAdd(key, added) : map.FindOrAdd(key, TKeyMap::HashOf(key), added);
      ASSERT_TRUE(added) << i;
      ASSERT_EQ(number, i);
    }
    EXPECT_EQ(map.Size(), kKeys);
    for (int i = 0; i < kKeys; i += 7) {
      const std::string key = KeyOf(i);
      bool added = true;
      EXPECT_EQ(map.FindOrAdd(key, added), i);
      EXPECT_FALSE(added);
      EXPECT_EQ(map.Find(key), i);
      EXPECT_EQ(map.Find(key, TKeyMap::HashOf(key)), i);
      EXPECT_EQ(map.Key(i), key);
    }
    EXPECT_EQ(map.Find("absent"), -1);
    EXPECT_EQ(map.Find(KeyOf(kKeys)), -1);
    // A moved map keeps its keys.
    TKeyMap moved = std::move(map);
    EXPECT_EQ(moved.Find(KeyOf(kKeys - 1)), kKeys - 1);
    moved.Clear();
    EXPECT_EQ(moved.Size(), 0);
    EXPECT_EQ(moved.Find(KeyOf(1)), -1);
  }
}

// A map cleared again and again (a correlated run's groups, per outer value)
// numbers its keys from 0 each time and knows none of the earlier ones, at
// the smallest size it keeps its slots and after growing.
TEST(KeyMapTest, ClearedMapStartsOverEveryTime) {
  TKeyMap map;
  for (int round = 0; round < 4; ++round) {
    const int keys = round == 2 ? 50 : 3;  // round 2 grows the slots
    for (int i = 0; i < keys; ++i) {
      bool added = false;
      ASSERT_EQ(map.FindOrAdd(KeyOf(round * 100 + i), added), i) << round;
      ASSERT_TRUE(added);
    }
    EXPECT_EQ(map.Size(), keys);
    if (round > 0) EXPECT_EQ(map.Find(KeyOf((round - 1) * 100)), -1) << round;
    map.Clear();
    EXPECT_EQ(map.Size(), 0);
    EXPECT_EQ(map.Find(KeyOf(round * 100)), -1) << round;
  }
}

TEST(KeyMapTest, BatchKeepsEachKeyWithItsHash) {
  TKeyBatch batch;
  TKeyMap map;
  for (int round = 0; round < 3; ++round) {
    batch.Clear();
    for (int i = 0; i < 40; ++i) {
      batch.Add(KeyOf(i % 25));
      map.Prefetch(batch.Hash(batch.Count() - 1));
    }
    ASSERT_EQ(batch.Count(), 40u);
    for (size_t i = 0; i < batch.Count(); ++i) {
      EXPECT_EQ(batch.Key(i), KeyOf(static_cast<int>(i % 25)));
      EXPECT_EQ(batch.Hash(i), TKeyMap::HashOf(batch.Key(i)));
      bool added = false;
      EXPECT_EQ(map.FindOrAdd(batch.Key(i), batch.Hash(i), added), static_cast<int32_t>(i % 25));
      EXPECT_EQ(added, round == 0 && i < 25);
    }
  }
}

}  // namespace
}  // namespace sqlengine::testing
