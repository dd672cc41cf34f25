// Two processes on one table: record and file locks exclude each other,
// exclusive use excludes every other open, shared updates lose nothing, and a
// writer killed in the middle loses at most the record it was writing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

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

}  // namespace
