/*
 * Runs work on a team of threads that start at first use and wait on a generation counter. Run
 * publishes a Job, bumps the generation and runs the caller's part. Each worker that wakes takes
 * the job, counts itself in, and runs the job's function or its numbered helper. Run then waits on
 * the job's condition until every thread inside has left. Share closes the job once the caller's
 * part ends, while Beside keeps it open until every worker has come.
 */
#include "rtl/thread_team.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace rtl {

// One piece of work.  Shared work (Share) takes a thread only while it is
// open: the calling thread closes it when its own share ends and waits for
// those inside.  Work beside the calling thread (Beside) stays open until
// every team thread came.
struct ThreadTeam::Job {
  // inside counts the threads running the job now; came counts every thread that entered and gives
  // each helper its number.
  const std::function<void()>* fn = nullptr;
  const std::function<void(unsigned)>* helper = nullptr;
  std::mutex mutex;
  std::condition_variable left;
  unsigned inside = 0;
  unsigned came = 0;
  bool every = false;  // every team thread comes (Beside)
  bool closed = false;
  std::exception_ptr error;
};

// A count of 0 means the hardware count held to 1..8, so a reported 0 gives 1 and 16 gives 8.
ThreadTeam::ThreadTeam(unsigned threads)
    : size_(threads ? threads : std::min<unsigned>(8, std::max(1u, std::thread::hardware_concurrency()))) {}

ThreadTeam::~ThreadTeam() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (auto& w : workers_) w.join();
}

void ThreadTeam::Work() {
  uint64_t seen = 0;
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // seen is the generation this worker last took, so each new job wakes it once.
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      job = job_;
    }
    unsigned number;
    {
      std::lock_guard<std::mutex> lock(job->mutex);
      if (job->closed) continue;  // came late: the work is done
      ++job->inside;
      number = ++job->came;
    }
    std::exception_ptr error;
    try {
      if (job->helper)
        (*job->helper)(number);
      else
        (*job->fn)();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(job->mutex);
    if (error && !job->error) job->error = error;
    // The last thread to leave wakes Run.
    if (--job->inside == 0) job->left.notify_all();
  }
}

void ThreadTeam::Run(const std::shared_ptr<Job>& job, const std::function<void()>& own) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (workers_.size() + 1 < size_) workers_.emplace_back([this] { Work(); });
    job_ = job;
    ++generation_;
  }
  start_.notify_all();
  std::exception_ptr error;
  try {
    own();
  } catch (...) {
    error = std::current_exception();
  }
  std::unique_lock<std::mutex> lock(job->mutex);
  // Closing shared work at once turns away workers that wake late, since their share is already
  // done.
  if (!job->every) job->closed = true;
  job->left.wait(lock, [&] { return job->inside == 0 && (!job->every || job->came + 1 == size_); });
  job->closed = true;
  // The caller's own exception wins over a stored worker exception.
  if (!error) error = job->error;
  if (error) std::rethrow_exception(error);
}

void ThreadTeam::Share(const std::function<void()>& fn) {
  if (size_ <= 1) {
    fn();
    return;
  }
  auto job = std::make_shared<Job>();
  job->fn = &fn;
  Run(job, fn);
}

void ThreadTeam::Beside(const std::function<void()>& own, const std::function<void(unsigned)>& helper) {
  if (size_ <= 1) {
    own();
    return;
  }
  auto job = std::make_shared<Job>();
  job->helper = &helper;
  job->every = true;
  Run(job, own);
}

void ThreadTeam::ForEachIndex(size_t count, const std::function<void(size_t)>& fn) {
  if (size_ <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) fn(i);
    return;
  }
  std::atomic<size_t> next{0};
  Share([&] {
    // Each thread takes the next index from one counter, so the caller alone still covers every
    // index if no worker comes.
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) fn(i);
  });
}

void ThreadTeam::ForEachRange(size_t n, const std::function<void(size_t, size_t)>& fn, size_t grain) {
  // pieces is n / grain held between 1 and 8 per thread: n = 1000000 with 3 threads gives 61, cut
  // to 24. Piece p runs from n*p/pieces to n*(p+1)/pieces, so the bounds meet and cover [0, n).
  const size_t pieces = std::min<size_t>(std::max<size_t>(n / std::max<size_t>(grain, 1), 1), size_t(size_) * 8);
  ForEachIndex(pieces, [&](size_t p) { fn(n * p / pieces, n * (p + 1) / pieces); });
}

}  // namespace rtl
