#include "lib/session_pool.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace sqlengine {
namespace {

using TClock = std::chrono::steady_clock;

// Sessions pooled at most; beyond it the longest pooled one is freed.
constexpr size_t kMaxPooledSessions = 4;

struct TPooled {
  std::string key;
  std::unique_ptr<TQuerySession> session;
  TClock::time_point since;
};

// Frees sessions outside the pool's lock: closing tables can take a while.
// Each session is freed on the thread that calls (its engine session is
// current on no thread while pooled).
void Free(std::vector<TPooled>& sessions) {
  for (TPooled& p : sessions) {
    try {
      p.session.reset();
    } catch (...) {
      // Freeing goes on for the rest; the session recorded the engine's error.
    }
  }
  sessions.clear();
}

class TSessionPool {
 public:
  void Put(const std::string& key, std::unique_ptr<TQuerySession> session) {
    std::vector<TPooled> freed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) {
        freed.push_back(TPooled{key, std::move(session), TClock::now()});
      } else {
        if (pooled_.size() >= kMaxPooledSessions) {
          freed.push_back(std::move(pooled_.front()));
          pooled_.erase(pooled_.begin());
        }
        pooled_.push_back(TPooled{key, std::move(session), TClock::now()});
        StartThread();
        wake_.notify_all();
      }
    }
    Free(freed);
  }

  std::unique_ptr<TQuerySession> Take(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = pooled_.rbegin(); it != pooled_.rend(); ++it) {
      if (it->key != key) continue;
      std::unique_ptr<TQuerySession> session = std::move(it->session);
      pooled_.erase(std::next(it).base());
      return session;
    }
    return nullptr;
  }

  void ReleaseAll() {
    std::vector<TPooled> freed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      freed = std::move(pooled_);
      pooled_.clear();
    }
    Free(freed);
  }

  void ShutDown() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      wake_.notify_all();
    }
    // A thread started before a fork runs in the parent only: the child has
    // nothing to wait for.
    if (thread_.joinable()) {
      if (thread_pid_ == ::getpid()) thread_.join();
      else thread_.detach();
    }
    ReleaseAll();
  }

 private:
  // Called with the lock held.
  void StartThread() {
    if (thread_.joinable() && thread_pid_ == ::getpid()) return;
    if (thread_.joinable()) thread_.detach();  // made in the parent of a fork
    thread_pid_ = ::getpid();
    thread_ = std::thread([this] { Run(); });
  }

  // Frees the sessions left unused for kIdleRelease, until the pool stops.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopped_) {
      if (pooled_.empty()) {
        wake_.wait(lock);
        continue;
      }
      TClock::time_point due = pooled_.front().since + kIdleRelease;
      for (const TPooled& p : pooled_) due = std::min(due, p.since + kIdleRelease);
      if (TClock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      std::vector<TPooled> freed;
      const TClock::time_point now = TClock::now();
      for (auto it = pooled_.begin(); it != pooled_.end();) {
        if (now - it->since >= kIdleRelease) {
          freed.push_back(std::move(*it));
          it = pooled_.erase(it);
        } else {
          ++it;
        }
      }
      lock.unlock();
      Free(freed);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<TPooled> pooled_;
  bool stopped_ = false;
  std::thread thread_;
  pid_t thread_pid_ = 0;
};

// Never destroyed: the registry of queries shuts it down first thing at the
// library's unloading, and queries it frees afterwards find it stopped.
TSessionPool& Pool() {
  static TSessionPool* pool = new TSessionPool;
  return *pool;
}

}  // namespace

void PoolSession(const std::string& key, std::unique_ptr<TQuerySession> session) {
  Pool().Put(key, std::move(session));
}

std::unique_ptr<TQuerySession> TakePooledSession(const std::string& key) { return Pool().Take(key); }

void ReleasePooledTables() { Pool().ReleaseAll(); }

void ShutDownSessionPool() { Pool().ShutDown(); }

}  // namespace sqlengine
