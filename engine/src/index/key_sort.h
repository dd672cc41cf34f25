// The sort of a bulk index build: fixed-length keys side by side in one
// buffer, sorted as a permutation of their positions, stably, on several
// threads when there are many.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trv::index {

// Ranges of at most this many keys sort by insertion; larger ones split by a byte.
inline constexpr size_t kKeySortSmall = 24;
// Keys of at most this many bytes that vary in at most kKeySortFewBytes byte
// positions sort by a radix sort over just those positions.
inline constexpr size_t kKeySortFewBytesLength = 10;
inline constexpr size_t kKeySortFewBytes = 4;
// From this many keys on the sort runs on several threads.
inline constexpr size_t kKeySortParallelFrom = 32768;

// The threads of one bulk sort and layout of keys, started at their first use
// and kept until the team goes: starting a thread costs more than many of the
// steps they take.  Work is shared, never assigned: the calling thread does
// whatever no other thread has taken, so a thread the system starts late (a
// loaded machine) holds up nothing; it finds the work done and goes back to
// waiting.
class ThreadTeam {
 public:
  // `threads` 0: the machine's, at most 8.  The calling thread is one of them.
  explicit ThreadTeam(unsigned threads = 0);
  ~ThreadTeam();
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  unsigned size() const { return size_; }
  // Runs fn() on the calling thread and on every team thread that comes
  // before the calling thread's fn() returns; returns when all of those have
  // returned.  fn must share its work so that the calling thread alone
  // finishes whatever the others did not take.  An exception of any is rethrown.
  void Share(const std::function<void()>& fn);
  // Runs fn(i) once for every i in [0, count), on the threads there are.
  void ForEachIndex(size_t count, const std::function<void(size_t)>& fn);
  // Runs fn(begin, end) over pieces of [0, n) (of at least `grain` each) that
  // together cover it once.
  void ForEachRange(size_t n, const std::function<void(size_t, size_t)>& fn, size_t grain = 16384);

 private:
  struct Job;
  void Work();

  unsigned size_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::shared_ptr<Job> job_;  // the work being shared, kept alive for threads that come late
  uint64_t generation_ = 0;
  bool stop_ = false;
};

// Reorders order[0, n) (positions of keys in `keys`, each `key_length` bytes)
// so that the keys rise (fall when `descending`) byte by byte as unsigned
// bytes.  Keys that are equal keep the order they have in `order`, descending
// too.  From kKeySortParallelFrom keys on the sort runs on the team's threads.
void StableSortKeys(const char* keys, size_t key_length, bool descending, uint32_t* order, size_t n,
                    ThreadTeam& team);

}  // namespace trv::index
