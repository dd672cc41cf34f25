// Two processes on one table: record and file locks exclude each other,
// exclusive use excludes every other open, shared updates lose nothing, and a
// writer killed in the middle loses at most the record it was writing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "trv60.h"

namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process; the child's result is its exit code (0 ok).
// The child leaves with _exit so that nothing of the parent's state is flushed twice.
pid_t Spawn(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      // The exit code 99 tells the parent that the child failed.
    }
    ::_exit(code);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

class ProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trv_proc_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "shared.dbf").string();
    for (TQ_SHORT driver : {TQ_DRIVER_FOX}) {
      ASSERT_GT(tq_CreateNew(path_.c_str(), "", driver, 2), 0);
      tq_CreateField("NAME", "C", 12, 0);
      tq_CreateField("COUNTER", "N", 8, 0);
      ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
      for (int i = 0; i < 3; ++i) {
        tq_AppendBlank();
        int32_t zero = 0;
        tq_Replace("COUNTER", TQ_REPLACE_LONG, &zero);
      }
      tq_Close();
    }
  }
  void TearDown() override {
    tq_FinalizeSession();
    fs::remove_all(dir_);
  }
  TQ_AREA OpenShared(const char* alias) { return tq_UseEx(path_.c_str(), alias, TQ_OPEN_SHARED, TQ_DRIVER_FOX, 1); }

  fs::path dir_;
  std::string path_;
};

TEST_F(ProcessesTest, LocksAndExclusiveUseHoldAcrossProcesses) {
  ASSERT_GT(OpenShared("MINE"), 0);
  ASSERT_TRUE(tq_Rlock(2));
  pid_t child = Spawn([&] {
    if (OpenShared("THEIRS") <= 0) return 1;
    if (tq_Rlock(2)) return 2;      // held by the parent
    if (!tq_Rlock(3)) return 3;     // free
    if (tq_Flock()) return 4;       // a record lock of the parent is in the way
    if (tq_UseEx(path_.c_str(), "EXCL", TQ_OPEN_EXCLUSIVE, 2, 1) > 0) return 5;
    return 0;
  });
  EXPECT_EQ(Wait(child), 0);
  tq_Unlock(0);
  ASSERT_TRUE(tq_Flock());
  child = Spawn([&] {
    if (OpenShared("THEIRS") <= 0) return 1;
    if (tq_Rlock(1)) return 2;  // the file lock covers every record
    return 0;
  });
  EXPECT_EQ(Wait(child), 0);
  tq_Close();
  // Exclusive use in the parent keeps the child out, even read-only.
  ASSERT_GT(tq_UseEx(path_.c_str(), "EXCL", TQ_OPEN_EXCLUSIVE, 2, 1), 0);
  child = Spawn([&] { return tq_UseEx(path_.c_str(), "RO", TQ_OPEN_READONLY, 2, 1) > 0 ? 1 : 0; });
  EXPECT_EQ(Wait(child), 0);
}

TEST_F(ProcessesTest, TwoProcessesIncrementOneRecordWithoutLostUpdates) {
  constexpr int kRounds = 150;
  auto work = [&](const char* alias) {
    if (OpenShared(alias) <= 0) return 1;
    tq_SetLockTimeout(10);
    for (int i = 0; i < kRounds; ++i) {
      tq_Go(1);
      if (!tq_Rlock(1)) return 2;
      int32_t v = tq_GetLong("COUNTER") + 1;  // the lock re-read the record
      tq_Replace("COUNTER", TQ_REPLACE_LONG, &v);
      tq_Commit();
      tq_Unlock(1);
    }
    tq_Close();
    return 0;
  };
  pid_t child = Spawn([&] { return work("CHILD"); });
  EXPECT_EQ(work("PARENT"), 0);
  EXPECT_EQ(Wait(child), 0);
  ASSERT_GT(OpenShared("CHECK"), 0);
  tq_Go(1);
  EXPECT_EQ(tq_GetLong("COUNTER"), 2 * kRounds);
  // Shared appends from both processes all arrive.
  tq_Close();
  auto append = [&](const char* alias, const char* name) {
    if (OpenShared(alias) <= 0) return 1;
    for (int i = 0; i < 100; ++i) {
      tq_AppendBlank();
      tq_Replace("NAME", TQ_REPLACE_STRING, name);
      tq_Commit();
    }
    tq_Close();
    return 0;
  };
  child = Spawn([&] { return append("CHILD", "child"); });
  EXPECT_EQ(append("PARENT", "parent"), 0);
  EXPECT_EQ(Wait(child), 0);
  ASSERT_GT(OpenShared("CHECK"), 0);
  EXPECT_EQ(tq_RecCount(), 203);
  int parent = 0, from_child = 0;
  for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) {
    std::string n = tq_GetTrimString("NAME");
    parent += n == "parent";
    from_child += n == "child";
  }
  EXPECT_EQ(parent, 100);
  EXPECT_EQ(from_child, 100);
}

TEST_F(ProcessesTest, AWriterKilledMidwayLosesAtMostTheRecordItWasWriting) {
  for (TQ_SHORT mode : {TQ_OPEN_EXCLUSIVE, TQ_OPEN_SHARED}) {
    SCOPED_TRACE(mode);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t child = Spawn([&] {
      ::close(pipefd[0]);
      if (tq_UseEx(path_.c_str(), "W", mode, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL) <= 0) return 1;
      for (int i = 0;; ++i) {
        tq_AppendBlank();
        std::string name = "rec" + std::to_string(tq_RecNo());
        tq_Replace("NAME", TQ_REPLACE_STRING, name.c_str());
        int32_t n = tq_RecNo();
        tq_Replace("COUNTER", TQ_REPLACE_LONG, &n);
        tq_Commit();
        if (i == 200) (void)!::write(pipefd[1], "x", 1);  // well under way
      }
    });
    ::close(pipefd[1]);
    char c;
    ASSERT_EQ(::read(pipefd[0], &c, 1), 1);
    ::close(pipefd[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(child, SIGKILL);
    Wait(child);
    ASSERT_GT(tq_UseEx(path_.c_str(), "CHECK", TQ_OPEN_READONLY, TQ_DRIVER_FOX, 1), 0);
    TQ_LONG count = tq_RecCount();
    EXPECT_GT(count, 200);
    for (TQ_LONG r = 4; r <= count; ++r) {
      tq_Go(r);
      std::string name = tq_GetTrimString("NAME");
      // Every record but possibly the last is complete.
      if (r < count || !name.empty()) {
        EXPECT_EQ(name, "rec" + std::to_string(r));
        if (r < count) {
          EXPECT_EQ(tq_GetLong("COUNTER"), r);
        }
      }
    }
    tq_Close();
  }
}

// Bytes of a file, read and written in place.
std::string ReadBytes(const fs::path& p, long at, size_t n) {
  std::string out(n, '\0');
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return {};
  std::fseek(f, at, SEEK_SET);
  out.resize(std::fread(out.data(), 1, n, f));
  std::fclose(f);
  return out;
}

void WriteBytes(const fs::path& p, long at, const std::string& bytes) {
  std::FILE* f = std::fopen(p.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, at, SEEK_SET);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The offset of the header of the tag whose key expression is `key` in a CDX
// file written in one piece (the expression stands 512 bytes into its header).
long TagHeaderOffset(const fs::path& cdx, const std::string& key) {
  std::string all = ReadBytes(cdx, 0, size_t(fs::file_size(cdx)));
  for (size_t at = 1024 + 512; at + key.size() < all.size(); at += 512)
    if (all.compare(at, key.size() + 1, key + std::string(1, '\0')) == 0) return long(at - 512);
  return -1;
}

// The marks of unfinished changes in an index file: a change under way in a
// live open is no reason for alarm; marks nobody holds make the next open check
// the orders they name against the table, use them when whole, rebuild them
// when the table is held alone, and refuse (605) only the damaged ones.
TEST_F(ProcessesTest, MarksOfAStoppedWriterAreCheckedOrderByOrder) {
  ASSERT_GT(tq_UseEx(path_.c_str(), "MAKE", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_FOX, 1), 0);
  ASSERT_GT(tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr), 0);
  ASSERT_GT(tq_IndexTag(nullptr, "COUNTER", "COUNTER", 0, TQ_FALSE, nullptr), 0);
  tq_Close();
  fs::path cdx = dir_ / "shared.cdx";
  static std::vector<int> errors;
  tq_SetErrorFunc([](const TQ_ERROR* e) { errors.push_back(e->number); }, nullptr);

  // A second open of the table while the first has an appended record pending.
  ASSERT_GT(OpenShared("WRITER"), 0);
  tq_AppendBlank();
  TQ_AREA writer = tq_WorkArea("WRITER");
  errors.clear();
  ASSERT_GT(OpenShared("READER"), 0);
  tq_SetOrder(1);
  tq_GoTop();
  EXPECT_TRUE(errors.empty());
  tq_Close();
  tq_Select(writer);
  tq_Replace("NAME", TQ_REPLACE_STRING, "pending");
  tq_Commit();
  tq_Close();
  EXPECT_EQ(ReadBytes(cdx, 432, 64), std::string(64, '\0')) << "the finished change is no longer marked";

  const long name_tag = TagHeaderOffset(cdx, "NAME"), counter_tag = TagHeaderOffset(cdx, "COUNTER");
  ASSERT_GT(name_tag, 0);
  ASSERT_GT(counter_tag, 0);
  auto slot = [](long tag) {
    std::string s(6, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(tag >> (8 * i) & 0xFF);
    s[4] = 1;
    return s;
  };
  // Record 1's name changed behind the orders' back (a writer stopped between
  // the record and its keys): the NAME tag is damaged, COUNTER is whole.
  {
    std::string header = ReadBytes(path_, 8, 4);
    const long first = long(uint8_t(header[0]) | uint8_t(header[1]) << 8);
    WriteBytes(path_, first + 1, "zzz         ");
  }
  const std::string pristine_dbf = ReadBytes(path_, 0, size_t(fs::file_size(path_)));
  const std::string pristine_cdx = ReadBytes(cdx, 0, size_t(fs::file_size(cdx)));
  struct Case {
    const char* what;
    std::string marks;  // 64 bytes at 432: ten slots, then the count
    TQ_SHORT mode;
    std::vector<int> open_errors;  // on opening
    enum { kUnchecked, kRefused, kWhole } name;  // the NAME tag afterwards
  };
  const std::string none(60, '\0');
  const std::vector<Case> cases = {
      {"a mark of the whole tag COUNTER only", slot(counter_tag) + std::string(54, '\0') + "TW\1\0",
       TQ_OPEN_SHARED, {}, Case::kUnchecked},
      {"a mark of NAME", slot(name_tag) + std::string(54, '\0') + "TW\1\0", TQ_OPEN_SHARED, {605}, Case::kRefused},
      {"a count without names (every tag in doubt)", none + "TW\1\0", TQ_OPEN_SHARED, {605}, Case::kRefused},
      {"a mark of NAME, the table held alone", slot(name_tag) + std::string(54, '\0') + "TW\1\0",
       TQ_OPEN_EXCLUSIVE, {}, Case::kWhole},
      {"a count without names, the table held alone", none + "TW\1\0", TQ_OPEN_EXCLUSIVE, {}, Case::kWhole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path_, 0, pristine_dbf);
    fs::resize_file(cdx, pristine_cdx.size());
    WriteBytes(cdx, 0, pristine_cdx);
    WriteBytes(cdx, 432, c.marks);
    errors.clear();
    ASSERT_GT(tq_UseEx(path_.c_str(), "AFTER", c.mode, TQ_DRIVER_FOX, 1), 0);
    EXPECT_EQ(errors, c.open_errors);
    // COUNTER is whole in every case.
    errors.clear();
    tq_SetOrder(2);
    tq_GoTop();
    EXPECT_TRUE(errors.empty());
    errors.clear();
    tq_SetOrder(1);
    bool found = tq_Seek("zzz");
    if (c.name == Case::kUnchecked) {
      // Only the orders a change marked are checked: NAME holds the old key.
      EXPECT_FALSE(found);
      EXPECT_TRUE(errors.empty());
    } else if (c.name == Case::kWhole) {
      EXPECT_TRUE(found);
      EXPECT_EQ(tq_RecNo(), 1);
      EXPECT_TRUE(errors.empty());
    } else {
      EXPECT_FALSE(found);
      EXPECT_EQ(errors, std::vector<int>{605});
      // Natural order and queries (which then leave the order alone) still work.
      errors.clear();
      tq_SetOrder(0);
      EXPECT_EQ(tq_Query("NAME = \"pending\""), 1);
      tq_Query(nullptr);
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(ReadBytes(cdx, 492, 2), "TW") << "the damaged tag stays marked for other opens";
      tq_Reindex();
      tq_SetOrder(1);
      EXPECT_TRUE(tq_Seek("zzz"));
      EXPECT_TRUE(errors.empty());
    }
    tq_Close();
    EXPECT_NE(ReadBytes(cdx, 492, 2), "TW") << "a reindex, a rebuild or a check that found the tags whole "
                                                "takes the marks away";
    errors.clear();
    ASSERT_GT(OpenShared("AGAIN"), 0);
    EXPECT_TRUE(errors.empty());
    tq_Close();
  }
  tq_SetErrorFunc(nullptr, nullptr);
}

// A writer killed at any moment: afterwards every index either holds the key of
// every record, or opening it shared reports it stale (error 605), navigation
// through it fails until tq_Reindex, and tq_Reindex or an exclusive open makes
// it complete.  Real child processes, killed at random moments while they
// append, change and delete records.  (bench/kill_campaign counts more kills.)
struct KillFlavour {
  const char* name;
  TQ_SHORT driver;
  std::vector<std::string> files;  // single-order files; none: tags of the production index
};

class KilledWriterTest : public ::testing::TestWithParam<KillFlavour> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trv_kill_" + std::to_string(::getpid()) + "_" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    table_ = (dir_ / "kill.dbf").string();
  }
  void TearDown() override {
    tq_FinalizeSession();
    fs::remove_all(dir_);
  }

  void CreateTable() {
    tq_CloseAll();
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    ASSERT_GT(tq_CreateNew(table_.c_str(), "", GetParam().driver, 2), 0);
    tq_CreateField("NAME", "C", 12, 0);
    tq_CreateField("COUNTER", "N", 8, 0);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
    tq_Close();
    ASSERT_GT(tq_UseEx(table_.c_str(), "MAKE", TQ_OPEN_EXCLUSIVE, GetParam().driver, 1), 0);
    const char* keys[] = {"NAME", "COUNTER"};
    if (GetParam().files.empty()) {
      ASSERT_GT(tq_IndexTag(nullptr, "NAME", keys[0], 0, TQ_FALSE, nullptr), 0);
      ASSERT_GT(tq_IndexTag(nullptr, "COUNTER", keys[1], 0, TQ_TRUE, nullptr), 0);
    } else {
      for (size_t i = 0; i < GetParam().files.size(); ++i)
        ASSERT_GT(tq_Index((dir_ / GetParam().files[i]).c_str(), keys[i], 0, TQ_FALSE, nullptr), 0);
    }
    tq_Close();
  }

  bool Open(TQ_SHORT mode, const char* alias) {
    if (tq_UseEx(table_.c_str(), alias, mode, GetParam().driver, TQ_COMMIT_NORMAL) <= 0) return false;
    for (const auto& f : GetParam().files)
      if (tq_IndexOpen((dir_ / f).c_str()) <= 0) return false;
    return true;
  }

  // Record numbers of the active order, or the error that stopped the walk.
  static std::vector<TQ_LONG> Walk(int* error) {
    std::vector<TQ_LONG> out;
    g_errors.clear();
    for (tq_GoTop(); !tq_Eof() && g_errors.empty(); tq_Skip(1)) out.push_back(tq_RecNo());
    *error = g_errors.empty() ? 0 : g_errors.front();
    std::sort(out.begin(), out.end());
    return out;
  }

  static void OnError(const TQ_ERROR* e) { g_errors.push_back(e->number); }
  static inline std::vector<int> g_errors;

  fs::path dir_;
  std::string table_;
};

TEST_P(KilledWriterTest, EveryIndexHoldsEveryKeyOrIsReportedStale) {
  constexpr int kTrials = 10;
  int stale_trials = 0;
  for (int trial = 0; trial < 2 * kTrials; ++trial) {
    TQ_SHORT mode = trial % 2 ? TQ_OPEN_SHARED : TQ_OPEN_EXCLUSIVE;
    SCOPED_TRACE("trial " + std::to_string(trial));
    CreateTable();
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t child = Spawn([&] {
      ::close(pipefd[0]);
      if (!Open(mode, "W")) return 1;
      for (int i = 0;; ++i) {
        tq_AppendBlank();
        std::string name = "rec" + std::to_string(tq_RecNo());
        tq_Replace("NAME", TQ_REPLACE_STRING, name.c_str());
        int32_t n = tq_RecNo() * 7 % 1000;
        tq_Replace("COUNTER", TQ_REPLACE_LONG, &n);
        if (i % 3 == 0) tq_Commit();
        if (i % 5 == 0 && tq_RecNo() > 2) {  // change an older record as well, under its lock
          TQ_LONG older = tq_RecNo() / 2;
          tq_Go(older);
          if (tq_Rlock(older)) {
            tq_Replace("NAME", TQ_REPLACE_STRING, ("chg" + std::to_string(i)).c_str());
            if (i % 15 == 0) tq_Delete();
            tq_Commit();
            if (mode == TQ_OPEN_SHARED) tq_Unlock(older);
          }
        }
        // Signal only right after a commit, so the header already counts more than 20 records.
        if (i == 21) (void)!::write(pipefd[1], "x", 1);
      }
    });
    ::close(pipefd[1]);
    char c;
    ASSERT_EQ(::read(pipefd[0], &c, 1), 1) << "the writer stopped early: " << Wait(child);
    ::close(pipefd[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(500 + (trial * 7919) % 15000));
    ::kill(child, SIGKILL);
    Wait(child);

    tq_SetErrorFunc(OnError, nullptr);
    g_errors.clear();
    ASSERT_TRUE(Open(TQ_OPEN_SHARED, "CHECK"));
    bool reported = std::find(g_errors.begin(), g_errors.end(), 605) != g_errors.end();
    TQ_LONG count = tq_RecCount();
    ASSERT_GT(count, 10);  // records the writer had not yet committed may be lost
    std::vector<TQ_LONG> all;
    for (TQ_LONG r = 1; r <= count; ++r) all.push_back(r);
    bool any_stale = false;
    for (TQ_SHORT order = 1; order <= 2; ++order) {
      tq_SetOrder(order);
      int error = 0;
      std::vector<TQ_LONG> seen = Walk(&error);
      if (error == 605) {
        any_stale = true;
        EXPECT_TRUE(reported) << "order " << order << " is stale but opening did not say so";
      } else {
        EXPECT_EQ(error, 0);
        EXPECT_EQ(seen, all) << "order " << order << " misses keys without being reported stale";
      }
    }
    EXPECT_EQ(reported, any_stale);
    if (any_stale) ++stale_trials;
    if (any_stale && trial % 4 >= 2) {
      // Held alone, the table's damaged orders are rebuilt on opening.
      tq_Close();
      g_errors.clear();
      ASSERT_TRUE(Open(TQ_OPEN_EXCLUSIVE, "ALONE"));
      EXPECT_TRUE(g_errors.empty());
      for (TQ_SHORT order = 1; order <= 2; ++order) {
        tq_SetOrder(order);
        int error = 0;
        EXPECT_EQ(Walk(&error), all);
        EXPECT_EQ(error, 0);
      }
    } else if (any_stale) {
      g_errors.clear();
      tq_Reindex();
      EXPECT_TRUE(g_errors.empty());
      for (TQ_SHORT order = 1; order <= 2; ++order) {
        tq_SetOrder(order);
        int error = 0;
        EXPECT_EQ(Walk(&error), all);
        EXPECT_EQ(error, 0);
      }
    }
    // The last record is found by its key.
    tq_SetOrder(1);
    tq_Go(count);
    std::string name = tq_GetTrimString("NAME");
    if (!name.empty()) {
      EXPECT_EQ(tq_Seek(name.c_str()), TQ_TRUE) << name;
    }
    tq_SetErrorFunc(nullptr, nullptr);
    tq_Close();
  }
  RecordProperty("stale_trials", stale_trials);
}

INSTANTIATE_TEST_SUITE_P(Flavours, KilledWriterTest,
                         ::testing::Values(KillFlavour{"ntx", TQ_DRIVER_NTX, {"KNAME.ntx", "KCOUNT.ntx"}},
                                           KillFlavour{"cdx", TQ_DRIVER_FOX, {}},
                                           KillFlavour{"idx", TQ_DRIVER_FOX, {"KNAME.idx", "KCOUNT.idx"}},
                                           KillFlavour{"qtx", TQ_DRIVER_QTX, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
