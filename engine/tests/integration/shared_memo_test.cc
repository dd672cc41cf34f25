// Two opens of one table writing memos at the same time, each on records of
// its own under its own record locks (two processes, or two engine sessions
// on two threads): every memo lands in blocks nobody else was given, so every
// record reads back its own memo, through us and through the peers.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>

#include "../common/capi_fixture.h"
#include "peer_readers.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;

struct MemoFlavour {
  const char* name;
  TQ_SHORT driver;
  bool peers_read_it;  // DBT and FPT; QMO is ours alone
};

enum class Pairing { kProcesses, kSessions };

void PrintTo(const MemoFlavour& f, std::ostream* os) { *os << f.name; }
void PrintTo(Pairing p, std::ostream* os) { *os << (p == Pairing::kProcesses ? "processes" : "sessions"); }

constexpr int kWriters = 2;
constexpr TQ_LONG kInitial = 24;  // records the writers share out: writer w rewrites those with recno % 2 == w

// The memo record `recno` holds after writer round `round`: it names both, and
// its length changes from round to round, so that some rewrites fit the old
// blocks and others need new ones.
std::string MemoText(TQ_LONG recno, int round) {
  std::string tag = "record " + std::to_string(recno) + " round " + std::to_string(round) + ";";
  size_t length = 20 + size_t((recno * 7 + round * 13) % 9) * 170;
  std::string text;
  while (text.size() < length) text += tag;
  return text;
}

class SharedMemoTest
    : public trv::testing::CapiFixture,
      public ::testing::WithParamInterface<std::tuple<MemoFlavour, TQ_SHORT, Pairing>> {
 protected:
  TQ_SHORT driver() const { return std::get<0>(GetParam()).driver; }
  TQ_SHORT commit() const { return std::get<1>(GetParam()); }
  // Full commit syncs every call: fewer rounds keep the test short.
  int rounds() const { return commit() == TQ_COMMIT_FULL ? 6 : 20; }

  void CreateTable() {
    path_ = Path("memos.dbf");
    ASSERT_GT(tq_CreateNew(path_.c_str(), "", driver(), 3), 0);
    tq_CreateField("WRITER", "N", 2, 0);
    tq_CreateField("ROUND", "N", 4, 0);
    tq_CreateField("NOTE", "M", 10, 0);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
    for (TQ_LONG r = 1; r <= kInitial; ++r) {
      tq_AppendBlank();
      int32_t writer = int32_t(r % kWriters), round = 0;
      tq_Replace("WRITER", TQ_REPLACE_LONG, &writer);
      tq_Replace("ROUND", TQ_REPLACE_LONG, &round);
      tq_Replace("NOTE", TQ_REPLACE_MEMO, MemoText(r, 0).c_str());
    }
    tq_Close();
  }

  // Writer `w` in the calling process and session: each round rewrites the
  // memos of its records under their locks and appends a record with a memo.
  // Returns 0, or the step that failed.
  int Write(int w) {
    if (tq_UseEx(path_.c_str(), ("W" + std::to_string(w)).c_str(), TQ_OPEN_SHARED, driver(), commit()) <= 0)
      return 1;
    tq_SetLockTimeout(10);
    for (int round = 1; round <= rounds(); ++round) {
      for (TQ_LONG r = kInitial - w; r >= 1; r -= kWriters) {  // the writers start at opposite ends
        tq_Go(r);
        if (!tq_Rlock(r)) return 2;
        int32_t value = round;
        tq_Replace("ROUND", TQ_REPLACE_LONG, &value);
        tq_Replace("NOTE", TQ_REPLACE_MEMO, MemoText(r, round).c_str());
        tq_Commit();
        tq_Unlock(r);
        if (tq_LastError()) return 3;
      }
      tq_AppendBlank();
      TQ_LONG r = tq_RecNo();
      int32_t writer = w, value = round;
      tq_Replace("WRITER", TQ_REPLACE_LONG, &writer);
      tq_Replace("ROUND", TQ_REPLACE_LONG, &value);
      tq_Replace("NOTE", TQ_REPLACE_MEMO, MemoText(r, round).c_str());
      tq_Commit();
      if (tq_LastError()) return 4;
    }
    tq_Close();
    return tq_LastError() ? 5 : 0;
  }

  // Runs the writers at once: as child processes, or on threads each with a session of its own.
  void RunWriters() {
    if (std::get<2>(GetParam()) == Pairing::kProcesses) {
      pid_t pids[kWriters];
      for (int w = 0; w < kWriters; ++w) {
        pids[w] = ::fork();
        if (pids[w] == 0) {
          int code = 99;
          try {
            code = Write(w);
          } catch (...) {
            // The exit code 99 tells the parent that the writer failed.
          }
          ::_exit(code);  // nothing of the parent's state is flushed twice
        }
        ASSERT_GT(pids[w], 0);
      }
      for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer process status " << status;
      }
    } else {
      int results[kWriters];
      std::thread threads[kWriters];
      for (int w = 0; w < kWriters; ++w) {
        threads[w] = std::thread([this, w, &results] {
          TQ_SESSION s = tq_SessionNew();
          results[w] = s != 0 && tq_SessionSelect(s) ? Write(w) : 98;
          tq_SessionFree(s);
        });
      }
      for (int w = 0; w < kWriters; ++w) {
        threads[w].join();
        EXPECT_EQ(results[w], 0) << "writer session " << w;
      }
    }
  }

  std::string path_;
};

TEST_P(SharedMemoTest, EveryRecordReadsBackItsOwnMemo) {
  CreateTable();
  RunWriters();

  ASSERT_GT(tq_UseEx(path_.c_str(), "CHECK", TQ_OPEN_SHARED, driver(), TQ_COMMIT_NORMAL), 0);
  EXPECT_EQ(tq_RecCount(), kInitial + kWriters * rounds());
  int appended[kWriters] = {};
  for (TQ_LONG r = 1; r <= tq_RecCount(); ++r) {
    tq_Go(r);
    int round = tq_GetLong("ROUND");
    if (r <= kInitial) {
      EXPECT_EQ(round, rounds()) << "record " << r;  // no rewrite lost
    } else {
      int w = tq_GetLong("WRITER");
      ASSERT_TRUE(w >= 0 && w < kWriters) << "record " << r;
      EXPECT_EQ(round, ++appended[w]) << "record " << r;
    }
    char* memo = tq_GetMemo("NOTE", 0);
    ASSERT_NE(memo, nullptr) << "record " << r << ": " << (errors_.seen.empty() ? "" : errors_.seen.back());
    const std::string text(memo), expected = MemoText(r, round);
    EXPECT_TRUE(text == expected) << "record " << r << " holds \"" << text.substr(0, 40) << "...\" ("
                                  << text.size() << " bytes), not \"" << expected.substr(0, 40) << "...\" ("
                                  << expected.size() << " bytes)";
    tq_MemDealloc(memo);
  }
  std::string ours = trv::testing::DumpCurrentTable();
  tq_Close();
  EXPECT_TRUE(errors_.seen.empty()) << errors_.seen.front();

  if (std::get<0>(GetParam()).peers_read_it) {
    EXPECT_EQ(trv::testing::PerlDump(path_), ours);
    EXPECT_EQ(trv::testing::PythonDump(path_), ours);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FlavoursCommitLevelsAndPairings, SharedMemoTest,
    ::testing::Combine(::testing::Values(MemoFlavour{"dbt", TQ_DRIVER_NTX, true},
                                         MemoFlavour{"fpt", TQ_DRIVER_FOX, true},
                                         MemoFlavour{"qmo", TQ_DRIVER_QTX, false}),
                       ::testing::Values(TQ_SHORT(TQ_COMMIT_NORMAL), TQ_SHORT(TQ_COMMIT_FULL)),
                       ::testing::Values(Pairing::kProcesses, Pairing::kSessions)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == TQ_COMMIT_FULL ? "_full" : "_normal") +
             (std::get<2>(info.param) == Pairing::kProcesses ? "_processes" : "_sessions");
    });

}  // namespace
