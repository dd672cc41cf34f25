#include "lib/session_pool.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tableaccess/trv60_binding.h"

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
        // A thread waiting for an earlier session needs no wake: this one
        // falls idle later.
        if (idle_wait_) wake_.notify_all();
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

  void Register(TQuerySession* session) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.push_back(session);
  }

  void Unregister(TQuerySession* session) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(live_, session);
  }

  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    StartThread();
    if (idle_wait_) wake_.notify_all();
  }

 private:
  // Called with the lock held.
  void StartThread() {
    if (thread_.joinable() && thread_pid_ == ::getpid()) return;
    if (thread_.joinable()) thread_.detach();  // made in the parent of a fork
    thread_pid_ = ::getpid();
    thread_ = std::thread([this] { Run(); });
  }

  // When the next session falls idle (a pooled one, or a live one keeping
  // tables); max() when none will.  Called with the lock held.
  TClock::time_point NextDue() const {
    TClock::time_point due = TClock::time_point::max();
    for (const TPooled& p : pooled_) due = std::min(due, p.since + kIdleRelease);
    for (TQuerySession* s : live_) {
      if (s->KeepsTables()) due = std::min(due, s->LastUse() + kIdleRelease);
    }
    return due;
  }

  // Closes the kept tables of live sessions unused for kIdleRelease; a
  // session in use just now is left for the next round.  Called with the
  // lock held: a session cannot be freed meanwhile.  Closing makes the
  // session current on this thread: `own` is selected again before the
  // session's lock is given back, so that its caller can select it.
  void ReleaseIdleLiveSessions(TClock::time_point now, TQ_SESSION own) {
    tableaccess::TRVFunctions& f = tableaccess::TRV();
    for (TQuerySession* s : live_) {
      if (!s->KeepsTables() || now - s->LastUse() < kIdleRelease) continue;
      std::unique_lock<std::recursive_mutex> use(s->UseLock(), std::try_to_lock);
      if (!use.owns_lock()) continue;
      try {
        s->ReleaseKeptTables();
      } catch (...) {
        // The session recorded the engine's error; its tables are closed all the same.
      }
      if (f.tq_SessionSelect != nullptr) f.tq_SessionSelect(own);
    }
  }

  // Frees the sessions left unused for kIdleRelease, until the pool stops.
  void Run() {
    // Closing a session's tables makes it current on this thread; it goes
    // back to the session it started with, so that the session's caller can
    // select it again.
    tableaccess::TRVFunctions& f = tableaccess::TRV();
    const TQ_SESSION own = f.tq_SessionCurrent != nullptr ? f.tq_SessionCurrent() : 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopped_) {
      const TClock::time_point due = NextDue();
      if (due == TClock::time_point::max()) {
        idle_wait_ = true;
        wake_.wait(lock);
        idle_wait_ = false;
        continue;
      }
      if (TClock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      const TClock::time_point now = TClock::now();
      ReleaseIdleLiveSessions(now, own);
      std::vector<TPooled> freed;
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
      if (f.tq_SessionSelect != nullptr) f.tq_SessionSelect(own);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<TPooled> pooled_;
  std::vector<TQuerySession*> live_;
  bool stopped_ = false;
  // The thread waits with nothing due (a session falling idle wakes it).
  bool idle_wait_ = false;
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

void RegisterLiveSession(TQuerySession* session) { Pool().Register(session); }

void UnregisterLiveSession(TQuerySession* session) { Pool().Unregister(session); }

void WakeSessionPool() { Pool().Wake(); }

}  // namespace sqlengine
