// A team of threads for work that splits into parts: started at their first
// use and kept until the team goes, because starting a thread costs more than
// many of the steps they take.
#ifndef TABULIX_RTL_THREAD_TEAM_H_
#define TABULIX_RTL_THREAD_TEAM_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rtl {

// Work is shared, never assigned (Share, ForEachIndex, ForEachRange): the
// calling thread does whatever no other thread has taken, so a thread the
// system starts late (a loaded machine) holds up nothing; it finds the work
// done and goes back to waiting.  Work that gives each thread a part of its
// own (threads that read beside the one that writes what they read, a range
// of records each) runs through Beside, where every thread takes part.  One
// thread at a time gives the team its work.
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
  // Runs own() on the calling thread and helper(i) once on each other thread
  // of the team (i = 1 .. size() - 1), and returns when all of them have
  // returned.  The calling thread waits for every helper to come: own() must
  // see to it that the helpers can finish (tell them to stop when it stops
  // early).  An exception of any is rethrown, the calling thread's first.
  void Beside(const std::function<void()>& own, const std::function<void(unsigned)>& helper);

 private:
  struct Job;
  void Work();
  // Hands `job` to the team's threads (starting them at the first use), runs
  // `own` here and returns when the threads that came have left (for Beside:
  // when every one came and left); an exception of any is rethrown, own's first.
  void Run(const std::shared_ptr<Job>& job, const std::function<void()>& own);

  unsigned size_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::shared_ptr<Job> job_;  // the work being shared, kept alive for threads that come late
  uint64_t generation_ = 0;
  bool stop_ = false;
};

}  // namespace rtl

#endif  // TABULIX_RTL_THREAD_TEAM_H_
