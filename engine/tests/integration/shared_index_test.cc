// Two processes writing through the same orders at once: each appends records
// and increments a keyed field of records the other changes too, both on
// shared opens.  Afterwards every order holds every record exactly once, in
// key order, and no increment is lost.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "trv60.h"

namespace {

namespace fs = std::filesystem;

struct Flavour {
  const char* name;
  TQ_SHORT driver;
  bool single_files;  // NTX files; otherwise tags of the production CDX
};

class SharedIndexWritersTest : public ::testing::TestWithParam<Flavour> {
 protected:
  static constexpr int kHot = 5;           // records both processes increment
  static constexpr int kIncrements = 1000;  // per process
  static constexpr int kAppends = 100;      // per process

  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trv_shidx_" + std::to_string(::getpid()) + "_" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    table_ = (dir_ / "hot.dbf").string();
    ASSERT_GT(tq_CreateNew(table_.c_str(), "", GetParam().driver, 2), 0);
    tq_CreateField("NAME", "C", 12, 0);
    tq_CreateField("COUNTER", "N", 8, 0);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
    for (int i = 1; i <= 50; ++i) {
      tq_AppendBlank();
      int32_t start = i * 3;
      tq_Replace("COUNTER", TQ_REPLACE_LONG, &start);
      tq_Replace("NAME", TQ_REPLACE_STRING, ("start" + std::to_string(i)).c_str());
    }
    if (GetParam().single_files) {
      ASSERT_GT(tq_Index((dir_ / "COUNTER.ntx").c_str(), "COUNTER", 0, TQ_FALSE, nullptr), 0);
      ASSERT_GT(tq_Index((dir_ / "NAME.ntx").c_str(), "NAME", 0, TQ_FALSE, nullptr), 0);
    } else {
      ASSERT_GT(tq_IndexTag(nullptr, "COUNTER", "COUNTER", 0, TQ_FALSE, nullptr), 0);
      ASSERT_GT(tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr), 0);
    }
    tq_Close();
  }
  void TearDown() override {
    tq_FinalizeSession();
    fs::remove_all(dir_);
  }

  bool Open(const char* alias) {
    if (tq_UseEx(table_.c_str(), alias, TQ_OPEN_SHARED, GetParam().driver, TQ_COMMIT_NORMAL) <= 0) return false;
    if (GetParam().single_files)
      for (const char* f : {"COUNTER.ntx", "NAME.ntx"})
        if (tq_IndexOpen((dir_ / f).c_str()) <= 0) return false;
    return true;
  }

  // One writer: increments COUNTER of the hot records (moving their keys in
  // the COUNTER order) and appends records, walking and seeking in between.
  int Work(const char* alias, int seed) {
    static std::vector<int> errors;
    errors.clear();
    // Each error is also printed: a failed run then says which error a writer met.
    tq_SetErrorFunc(
        [](const TQ_ERROR* e) {
          errors.push_back(e->number);
          std::fprintf(stderr, "engine error %d: %s (%s)\n", int(e->number), e->message, e->detail);
        },
        nullptr);
    if (!Open(alias)) return 1;
    tq_SetLockTimeout(20);
    tq_SetOrder(1);
    for (int i = 0; i < kIncrements; ++i) {
      const TQ_LONG r = 1 + (i * 7 + seed) % kHot;
      tq_Go(r);
      if (!tq_Rlock(r)) return 2;  // the lock reads the record again
      int32_t v = tq_GetLong("COUNTER") + 1;
      tq_Replace("COUNTER", TQ_REPLACE_LONG, &v);
      tq_Commit();
      tq_Unlock(r);
      if (i % (kIncrements / kAppends) == 0) {
        tq_AppendBlank();
        int32_t big = 1000 + seed * 1000 + i;
        tq_Replace("COUNTER", TQ_REPLACE_LONG, &big);
        tq_Replace("NAME", TQ_REPLACE_STRING, (std::string(alias) + std::to_string(i)).c_str());
        tq_Commit();
        tq_Unlock(0);
      }
      if (i % 10 == 0) {
        tq_GoTop();
        tq_Skip(3);
        if (!tq_Seek(std::to_string(1000 + seed * 1000).c_str())) {
          // The first append of this writer: present from its first round on.
          if (i > 0) return 3;
        }
      }
      if (!errors.empty()) return 10 + (errors.front() % 1000) / 100;
    }
    tq_Close();
    return errors.empty() ? 0 : 20;
  }

  fs::path dir_;
  std::string table_;
};

TEST_P(SharedIndexWritersTest, EveryKeyExactlyOnceInOrderAfterTwoWritersAtOnce) {
  pid_t child = ::fork();
  if (child == 0) {
    int code = 99;
    try {
      code = Work("CHILD", 1);
    } catch (...) {
      // A failure leaves code 99, which the parent reports as the child's failure.
    }
    ::_exit(code);
  }
  EXPECT_EQ(Work("PARENT", 2), 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child exit " << WEXITSTATUS(status);

  static std::vector<int> errors;
  errors.clear();
  tq_SetErrorFunc([](const TQ_ERROR* e) { errors.push_back(e->number); }, nullptr);
  ASSERT_TRUE(Open("CHECK"));
  const TQ_LONG count = tq_RecCount();
  EXPECT_EQ(count, 50 + 2 * kAppends);
  // The records' own values.
  std::map<TQ_LONG, long> counter;
  std::map<TQ_LONG, std::string> name;
  tq_SetOrder(0);
  long hot_sum = 0;
  for (TQ_LONG r = 1; r <= count; ++r) {
    tq_Go(r);
    counter[r] = tq_GetLong("COUNTER");
    name[r] = tq_GetTrimString("NAME");
    if (r <= kHot) hot_sum += counter[r];
  }
  long start_sum = 0;
  for (int i = 1; i <= kHot; ++i) start_sum += i * 3;
  EXPECT_EQ(hot_sum, start_sum + 2 * kIncrements) << "lost increments";
  // Every order, key by key: each record once, the keys in order and those of the records.
  for (TQ_SHORT order : {1, 2}) {
    SCOPED_TRACE(order);
    tq_SetOrder(order);
    std::map<TQ_LONG, int> seen;
    long previous_counter = -1;
    std::string previous_name;
    size_t steps = 0;
    for (tq_GoTop(); !tq_Eof() && steps < size_t(3 * count); tq_Skip(1), ++steps) {
      const TQ_LONG r = tq_RecNo();
      ++seen[r];
      if (order == 1) {
        EXPECT_GE(counter[r], previous_counter) << "record " << r << " out of order";
        previous_counter = counter[r];
      } else {
        EXPECT_GE(name[r], previous_name) << "record " << r << " out of order";
        previous_name = name[r];
      }
    }
    EXPECT_EQ(seen.size(), size_t(count)) << "keys missing";
    for (auto& [r, n] : seen) EXPECT_EQ(n, 1) << "record " << r << " shows " << n << " times";
    // Each record found by its own key.
    for (TQ_LONG r = 1; r <= count; ++r) {
      const std::string key = order == 1 ? std::to_string(counter[r]) : name[r];
      EXPECT_TRUE(tq_Seek(key.c_str())) << "record " << r << " by " << key;
    }
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  tq_SetErrorFunc(nullptr, nullptr);
}

// tq_Index of an NTX file, tq_IndexTag of a tag, tq_Reindex: each puts a new
// file in the place of the one another open (here another engine session)
// holds, which would go on with the old file.  Refused with error 300 while the
// other open has it; done once it is alone.
TEST_P(SharedIndexWritersTest, ReCreatingAnOrderAnotherOpenHoldsIsRefused) {
  ASSERT_TRUE(Open("FIRST"));
  const TQ_SESSION second = tq_SessionNew();
  ASSERT_NE(second, 0);
  ASSERT_TRUE(tq_SessionSelect(second));
  static std::vector<int> errors;
  tq_SetErrorFunc([](const TQ_ERROR* e) { errors.push_back(e->number); }, nullptr);
  ASSERT_TRUE(Open("SECOND"));
  const std::string ntx = (dir_ / "COUNTER.ntx").string();
  const std::vector<std::function<bool()>> recreate = {
      [&] {
        return (GetParam().single_files ? tq_Index(ntx.c_str(), "COUNTER", 0, TQ_FALSE, nullptr)
                                        : tq_IndexTag(nullptr, "COUNTER", "COUNTER", 0, TQ_FALSE, nullptr)) > 0;
      },
      [&] {
        tq_Reindex();
        return errors.empty();
      },
  };
  for (size_t i = 0; i < recreate.size(); ++i) {
    SCOPED_TRACE(i);
    errors.clear();
    EXPECT_FALSE(recreate[i]());
    EXPECT_EQ(errors, std::vector<int>{300});
  }
  // Both opens go on with their orders.
  errors.clear();
  tq_SetOrder(1);
  tq_GoBottom();
  EXPECT_EQ(tq_GetLong("COUNTER"), 150);
  EXPECT_TRUE(errors.empty());
  ASSERT_TRUE(tq_SessionSelect(0));
  tq_SetOrder(1);
  tq_GoTop();
  EXPECT_EQ(tq_GetLong("COUNTER"), 3);
  tq_Close();
  ASSERT_TRUE(tq_SessionSelect(second));
  for (size_t i = 0; i < recreate.size(); ++i) {
    SCOPED_TRACE(i);
    errors.clear();
    EXPECT_TRUE(recreate[i]()) << "alone with the file";
    EXPECT_TRUE(errors.empty());
  }
  tq_SetErrorFunc(nullptr, nullptr);
  tq_SessionSelect(0);
  tq_SessionFree(second);
}

INSTANTIATE_TEST_SUITE_P(Flavours, SharedIndexWritersTest,
                         ::testing::Values(Flavour{"NTX", TQ_DRIVER_NTX, true},
                                           Flavour{"CDX", TQ_DRIVER_FOX, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
