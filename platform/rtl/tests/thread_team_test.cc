#include "rtl/thread_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace rtl {
namespace {

// The team's threads cover every piece of work once, time after time, and an
// exception on any thread comes back to the caller with the team still usable.
TEST(ThreadTeam, CoversEveryPieceOnceAndPassesErrorsBack) {
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    ThreadTeam team(threads);
    for (size_t n : {size_t(0), size_t(1), size_t(100), size_t(16385), size_t(1000000)}) {
      std::vector<std::atomic<int>> seen(n);
      team.ForEachRange(n, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) seen[i].fetch_add(1);
      });
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i].load(), 1) << n << " " << i;
    }
    EXPECT_THROW(team.ForEachIndex(64, [](size_t i) {
      if (i == 37) throw std::runtime_error("piece 37");
    }), std::runtime_error);
    std::atomic<size_t> sum{0};
    team.ForEachIndex(1000, [&](size_t i) { sum += i; });
    EXPECT_EQ(sum.load(), 999u * 1000u / 2);
  }
}

// Beside: every other thread of the team runs the helper once, under a
// number of its own, while the calling thread runs its own part, which may
// wait for what the helpers give; errors of either side reach the caller,
// and the team goes on working afterwards (shared work too).
TEST(ThreadTeam, RunsEveryHelperOnceBesideTheCaller) {
  for (unsigned threads : {2u, 5u}) {
    SCOPED_TRACE(threads);
    ThreadTeam team(threads);
    for (int round = 0; round < 3; ++round) {
      std::mutex mutex;
      std::condition_variable changed;
      std::vector<int> came(threads, 0);
      unsigned given = 0;
      team.Beside(
          [&] {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return given + 1 == threads; });
          },
          [&](unsigned number) {
            std::lock_guard<std::mutex> lock(mutex);
            ASSERT_LT(number, threads);
            ++came[number];
            ++given;
            changed.notify_all();
          });
      EXPECT_EQ(came[0], 0);
      for (unsigned i = 1; i < threads; ++i) EXPECT_EQ(came[i], 1) << i;
    }
    EXPECT_THROW(team.Beside([] {}, [](unsigned number) {
      if (number == 1) throw std::runtime_error("helper 1");
    }), std::runtime_error);
    try {
      team.Beside([] { throw std::logic_error("own"); }, [](unsigned) { throw std::runtime_error("helper"); });
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error&) {
      // The thread's own exception is the expected one.
    }
    std::atomic<size_t> sum{0};
    team.ForEachIndex(1000, [&](size_t i) { sum += i; });
    EXPECT_EQ(sum.load(), 999u * 1000u / 2);
  }
}

}  // namespace
}  // namespace rtl
