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
#include <map>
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
// the orders they name against the table and use them when whole.  An order
// that lacks the keys of one record (a writer stopped between the record and
// its keys) is put right by a shared open unless another program holds that
// record; other damage is rebuilt when the table is held alone, refused (605)
// otherwise.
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
  const std::string pristine_dbf = ReadBytes(path_, 0, size_t(fs::file_size(path_)));
  const std::string pristine_cdx = ReadBytes(cdx, 0, size_t(fs::file_size(cdx)));
  std::string header = ReadBytes(path_, 8, 4);
  const long first = long(uint8_t(header[0]) | uint8_t(header[1]) << 8);
  const long record_size = long(uint8_t(header[2]) | uint8_t(header[3]) << 8);
  struct Case {
    const char* what;
    std::string marks;  // 64 bytes at 432: ten slots, then the count
    int changed;        // records whose names changed behind the orders' back (record 1, then 2)
    TQ_SHORT mode;
    bool record_held;  // another process holds record 1 (a live writer between the record and its keys)
    std::vector<int> open_errors;  // on opening
    enum { kUnchecked, kRefused, kWhole } name;  // the NAME tag afterwards
  };
  const std::string none(60, '\0');
  const std::string name_mark = slot(name_tag) + std::string(54, '\0') + "TW\1\0";
  const std::vector<Case> cases = {
      {"a mark of the whole tag COUNTER only", slot(counter_tag) + std::string(54, '\0') + "TW\1\0", 1,
       TQ_OPEN_SHARED, false, {}, Case::kUnchecked},
      {"a mark of NAME, one record's keys missing", name_mark, 1, TQ_OPEN_SHARED, false, {}, Case::kWhole},
      {"a count without names, one record's keys missing", none + "TW\1\0", 1, TQ_OPEN_SHARED, false, {},
       Case::kWhole},
      {"a mark of NAME, one record's keys missing, the record held by another program", name_mark, 1,
       TQ_OPEN_SHARED, true, {605}, Case::kRefused},
      {"a mark of NAME, two records' keys missing", name_mark, 2, TQ_OPEN_SHARED, false, {605}, Case::kRefused},
      {"a count without names, two records' keys missing", none + "TW\1\0", 2, TQ_OPEN_SHARED, false, {605},
       Case::kRefused},
      {"a mark of NAME, two records, the table held alone", name_mark, 2, TQ_OPEN_EXCLUSIVE, false, {},
       Case::kWhole},
      {"a count without names, two records, the table held alone", none + "TW\1\0", 2, TQ_OPEN_EXCLUSIVE,
       false, {}, Case::kWhole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path_, 0, pristine_dbf);
    fs::resize_file(cdx, pristine_cdx.size());
    WriteBytes(cdx, 0, pristine_cdx);
    WriteBytes(path_, first + 1, "zzz         ");
    if (c.changed > 1) WriteBytes(path_, first + record_size + 1, "yyy         ");
    int to_child[2] = {-1, -1}, from_child[2] = {-1, -1};
    pid_t holder = 0;
    if (c.record_held) {
      ASSERT_EQ(::pipe(to_child), 0);
      ASSERT_EQ(::pipe(from_child), 0);
      holder = Spawn([&] {
        ::close(to_child[1]);
        ::close(from_child[0]);
        if (tq_UseEx(path_.c_str(), "HOLDER", TQ_OPEN_SHARED, TQ_DRIVER_FOX, 1) <= 0) return 1;
        if (!tq_Rlock(1)) return 2;
        (void)!::write(from_child[1], "x", 1);
        char done;
        (void)!::read(to_child[0], &done, 1);  // until the parent is done (or gone)
        return 0;
      });
      ::close(to_child[0]);
      ::close(from_child[1]);
      char ready;
      ASSERT_EQ(::read(from_child[0], &ready, 1), 1);
    }
    // The marks come last: the holder's open found none to check.
    WriteBytes(cdx, 432, c.marks);
    errors.clear();
    ASSERT_GT(tq_UseEx(path_.c_str(), "AFTER", c.mode, TQ_DRIVER_FOX, 1), 0);
    EXPECT_EQ(errors, c.open_errors);
    if (holder != 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      EXPECT_EQ(Wait(holder), 0);
    }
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
      // Every record once, in key order.
      std::vector<TQ_LONG> seen;
      for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) seen.push_back(tq_RecNo());
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, (std::vector<TQ_LONG>{1, 2, 3, 4}));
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
    EXPECT_NE(ReadBytes(cdx, 492, 2), "TW") << "a reindex, a rebuild, a repair or a check that found the tags "
                                                "whole takes the marks away";
    errors.clear();
    ASSERT_GT(OpenShared("AGAIN"), 0);
    EXPECT_TRUE(errors.empty());
    tq_Close();
  }
  tq_SetErrorFunc(nullptr, nullptr);
}

// A writer killed between the pages of a split may leave leaves that the page
// above does not lead to: a walk along the leaves shows every entry, a seek
// does not find some.  The check of a marked tag seeks every entry, so the
// shared open refuses such a tag and the exclusive one rebuilds it.
TEST_F(ProcessesTest, AMarkedTagWhoseUpperPageMissesALeafIsRefused) {
  ASSERT_GT(tq_UseEx(path_.c_str(), "MAKE", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_FOX, 1), 0);
  for (int i = 1; i <= 400; ++i) {
    tq_AppendBlank();
    char name[16];
    std::snprintf(name, sizeof name, "n%05d", i);
    tq_Replace("NAME", TQ_REPLACE_STRING, name);
  }
  ASSERT_GT(tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr), 0);
  tq_Close();
  const fs::path cdx = dir_ / "shared.cdx";
  const long tag = TagHeaderOffset(cdx, "NAME");
  ASSERT_GT(tag, 0);
  auto u32 = [](const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
  };
  const std::string header = ReadBytes(cdx, tag, 14);
  const long root = long(u32(header, 0));
  const size_t key_length = size_t(uint8_t(header[12]) | uint8_t(header[13]) << 8);
  const std::string page = ReadBytes(cdx, root, 512);
  ASSERT_EQ(uint8_t(page[0]) & 2, 0) << "the root is an inner page";
  ASSERT_GE(uint8_t(page[2]), 2);
  // The first child's last key, as the root holds it, becomes the first key of
  // all: the other keys of that leaf are out of reach of a seek.
  std::string first(key_length, ' ');
  first.replace(0, 6, "n00001");
  WriteBytes(cdx, root + 12, first);
  std::string mark(6, '\0');
  for (int i = 0; i < 4; ++i) mark[size_t(i)] = char(tag >> (8 * i) & 0xFF);
  mark[4] = 1;
  WriteBytes(cdx, 432, mark + std::string(54, '\0') + std::string("TW\1\0", 4));
  const std::string marked_cdx = ReadBytes(cdx, 0, size_t(fs::file_size(cdx)));

  static std::vector<int> errors;
  tq_SetErrorFunc([](const TQ_ERROR* e) { errors.push_back(e->number); }, nullptr);
  struct Case {
    TQ_SHORT mode;
    std::vector<int> open_errors;
    bool found;  // a seek for the second key finds its record
  };
  for (const Case& c : {Case{TQ_OPEN_SHARED, {605}, false}, Case{TQ_OPEN_EXCLUSIVE, {}, true}}) {
    SCOPED_TRACE(c.mode == TQ_OPEN_SHARED ? "shared" : "exclusive");
    WriteBytes(cdx, 0, marked_cdx);
    errors.clear();
    ASSERT_GT(tq_UseEx(path_.c_str(), "AFTER", c.mode, TQ_DRIVER_FOX, 1), 0);
    EXPECT_EQ(errors, c.open_errors);
    tq_SetOrder(1);
    errors.clear();
    const bool found = tq_Seek("n00002");
    EXPECT_EQ(found, c.found);
    if (found) {
      EXPECT_EQ(tq_RecNo(), 5);  // three blank records come first
    } else {
      EXPECT_EQ(errors, std::vector<int>{605});
    }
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


// What a writer killed between writing a record and writing its keys leaves
// behind, made by hand in the files of a table with two orders (a name; the
// name of records whose COUNTER is over 20), with the orders marked as a
// change leaves them.  The next shared open puts right the orders that lack
// one record's keys (a changed record's new key, the key of a record that now
// passes the FOR condition, an appended record's keys) or hold one too many
// (a record that no longer passes it), and refuses (605) an order that is off
// by more; held alone, the table's marked orders are whole after opening.
class KillLeftoversTest : public ::testing::TestWithParam<KillFlavour> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trv_leftovers_" + std::to_string(::getpid()) + "_" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    table_ = (dir_ / "left.dbf").string();
  }
  void TearDown() override {
    tq_FinalizeSession();
    fs::remove_all(dir_);
  }
  bool Open(TQ_SHORT mode) {
    if (tq_UseEx(table_.c_str(), "LEFT", mode, GetParam().driver, TQ_COMMIT_NORMAL) <= 0) return false;
    for (const auto& f : GetParam().files)
      if (tq_IndexOpen((dir_ / f).c_str()) <= 0) return false;
    return true;
  }
  // Marks every order of every index file as a change writing them leaves it.
  void MarkAll() {
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".ntx") WriteBytes(e.path(), 1016, std::string("TW\1\0", 4));
      else if (ext == ".idx") WriteBytes(e.path(), 492, std::string("TW\1\0", 4));
      else if (ext == ".cdx" || ext == ".qtx") WriteBytes(e.path(), 432, std::string(60, '\0') + std::string("TW\2\0", 4));
    }
  }
  static void OnError(const TQ_ERROR* e) { g_errors.push_back(e->number); }
  static inline std::vector<int> g_errors;
  fs::path dir_;
  std::string table_;
};

TEST_P(KillLeftoversTest, TheNextOpenRepairsOneRecordsKeysAndRefusesMore) {
  ASSERT_GT(tq_CreateNew(table_.c_str(), "", GetParam().driver, 2), 0);
  tq_CreateField("NAME", "C", 12, 0);
  tq_CreateField("COUNTER", "N", 8, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
  for (int32_t r = 1; r <= 5; ++r) {
    tq_AppendBlank();
    tq_Replace("NAME", TQ_REPLACE_STRING, ("a" + std::to_string(r)).c_str());
    int32_t n = r * 10;
    tq_Replace("COUNTER", TQ_REPLACE_LONG, &n);
  }
  tq_Close();
  ASSERT_GT(tq_UseEx(table_.c_str(), "MAKE", TQ_OPEN_EXCLUSIVE, GetParam().driver, 1), 0);
  const char* conditions[] = {nullptr, "COUNTER > 20"};
  if (GetParam().files.empty()) {
    ASSERT_GT(tq_IndexTag(nullptr, "KNAME", "NAME", 0, TQ_FALSE, conditions[0]), 0);
    ASSERT_GT(tq_IndexTag(nullptr, "KFOR", "NAME", 0, TQ_FALSE, conditions[1]), 0);
  } else {
    for (size_t i = 0; i < 2; ++i)
      ASSERT_GT(tq_Index((dir_ / GetParam().files[i]).c_str(), "NAME", 0, TQ_FALSE, conditions[i]), 0);
  }
  tq_Close();
  std::map<fs::path, std::string> pristine;
  for (const auto& e : fs::directory_iterator(dir_)) pristine[e.path()] = ReadBytes(e.path(), 0, size_t(fs::file_size(e.path())));
  const std::string header = ReadBytes(table_, 4, 8);
  const uint32_t count = uint8_t(header[0]) | uint8_t(header[1]) << 8;
  const long first = long(uint8_t(header[4]) | uint8_t(header[5]) << 8);
  const long size = long(uint8_t(header[6]) | uint8_t(header[7]) << 8);
  ASSERT_EQ(count, 5u);
  auto name_of = [&](int r) { return first + (r - 1) * size + 1; };
  auto counter_of = [&](int r) { return first + (r - 1) * size + 13; };

  struct Case {
    const char* what;
    std::function<void()> leave;  // what the kill left in the table
    bool mended;                  // a shared open repairs it (else refuses KNAME)
  };
  const std::vector<Case> cases = {
      {"a changed record without its new key", [&] { WriteBytes(table_, name_of(2), "zz          "); }, true},
      {"a record that left the FOR condition keeps its key", [&] { WriteBytes(table_, counter_of(4), "       5"); },
       true},
      {"a record that entered the FOR condition has no key", [&] { WriteBytes(table_, counter_of(1), "      99"); },
       true},
      {"an appended record without its keys",
       [&] {
         std::string record = " b6" + std::string(10, ' ') + "      60";
         record.resize(size_t(size), ' ');
         WriteBytes(table_, first + 5 * size, record + "\x1A");
         WriteBytes(table_, 4, std::string("\6\0\0\0", 4));
       },
       true},
      {"two changed records without their keys",
       [&] {
         WriteBytes(table_, name_of(1), "zz          ");
         WriteBytes(table_, name_of(2), "yy          ");
       },
       false},
  };
  tq_SetErrorFunc(OnError, nullptr);
  for (const Case& c : cases) {
    for (TQ_SHORT mode : {TQ_OPEN_SHARED, TQ_OPEN_EXCLUSIVE}) {
      SCOPED_TRACE(std::string(c.what) + (mode == TQ_OPEN_SHARED ? ", shared" : ", exclusive"));
      for (const auto& [path, bytes] : pristine) {
        fs::resize_file(path, bytes.size());
        WriteBytes(path, 0, bytes);
      }
      c.leave();
      MarkAll();
      g_errors.clear();
      ASSERT_TRUE(Open(mode));
      const bool refused = mode == TQ_OPEN_SHARED && !c.mended;
      // Opening reports the refused order (each index file's opening, again).
      EXPECT_EQ(!g_errors.empty(), refused);
      EXPECT_TRUE(std::all_of(g_errors.begin(), g_errors.end(), [](int e) { return e == 605; }));
      // What each order must hold: the records it takes, by their names.
      const TQ_LONG n = tq_RecCount();
      std::vector<std::pair<std::string, TQ_LONG>> all, passing;
      for (TQ_LONG r = 1; r <= n; ++r) {
        tq_Go(r);
        all.push_back({tq_GetTrimString("NAME"), r});
        if (tq_GetLong("COUNTER") > 20) passing.push_back({tq_GetTrimString("NAME"), r});
      }
      std::sort(all.begin(), all.end());
      std::sort(passing.begin(), passing.end());
      for (TQ_SHORT order = 1; order <= 2; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        tq_SetOrder(order);
        std::vector<std::pair<std::string, TQ_LONG>> seen;
        g_errors.clear();
        for (tq_GoTop(); !tq_Eof() && g_errors.empty(); tq_Skip(1)) seen.push_back({tq_GetTrimString("NAME"), tq_RecNo()});
        if (refused && order == 1) {
          EXPECT_EQ(g_errors, std::vector<int>{605});
          continue;
        }
        EXPECT_EQ(g_errors, std::vector<int>{});
        EXPECT_EQ(seen, order == 1 ? all : passing);
      }
      tq_Close();
    }
  }
  tq_SetErrorFunc(nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Flavours, KillLeftoversTest,
                         ::testing::Values(KillFlavour{"ntx", TQ_DRIVER_NTX, {"KNAME.ntx", "KFOR.ntx"}},
                                           KillFlavour{"cdx", TQ_DRIVER_FOX, {}},
                                           KillFlavour{"idx", TQ_DRIVER_FOX, {"KNAME.idx", "KFOR.idx"}},
                                           KillFlavour{"qtx", TQ_DRIVER_QTX, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
