// Engine sessions: tq_SessionNew, tq_SessionSelect, tq_SessionCurrent,
// tq_SessionFree.  Each session keeps its own work areas, settings, error
// record and callback, progress hook, returned texts and roll-your-own
// filters; every other tq_* function works on the calling thread's current
// session.  A thread that selected none works on the default session (handle
// 0), which every thread shares, so callers that never create a session see
// one engine per process.
//
// A session other than the default one is current on at most one thread at a
// time: selecting it on a second thread is refused, and so is freeing it while
// another thread has it selected.  File locks need nothing from here: they are
// locks of each open of a file (storage/file.h), so two sessions' opens of one
// table exclude each other as two processes' do.
#include <climits>
#include <mutex>

#include "capi/capi_support.h"

namespace trv::capi {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<TQ_SESSION, std::unique_ptr<EngineSession>> sessions;
  TQ_SESSION last = 0;
  // At the end of the process: the tables of sessions never freed close under
  // their own settings, and the default session's after them under its own.
  ~Registry() {
    for (auto& [handle, session] : sessions) {
      SelectEnvironment(session->environment);
      try {
        session->areas.CloseAll();
      } catch (...) {
        // At process exit nobody is left to tell; the files keep what the last successful write left.
      }
    }
    SelectEnvironment(nullptr);
  }
};

Registry& Sessions() {
  static Registry registry;
  return registry;
}

EngineSession& DefaultSession() {
  static EngineSession session(0);
  return session;
}

// The calling thread's selection; gives its claim on the session back when
// the thread ends.
struct ThreadSelection {
  EngineSession* session = nullptr;  // nullptr: the default session
  ~ThreadSelection() {
    if (session != nullptr) session->threads.fetch_sub(1);
  }
};
thread_local ThreadSelection selection;

// Makes `session` (nullptr: the default) current on this thread.  REQUIRES the
// registry's mutex held when `session` is not null.
void SelectOnThisThread(EngineSession* session) {
  if (session == selection.session) return;
  if (session != nullptr) session->threads.fetch_add(1);
  if (selection.session != nullptr) selection.session->threads.fetch_sub(1);
  selection.session = session;
  current_session = session;
  SelectEnvironment(session != nullptr ? session->environment : nullptr);
}

// Run() for the session calls: threads call them while still on the default
// session, which all threads share, so a call that succeeds leaves that
// session's state (tq_LastError included) untouched; a failure is reported as
// any other.
template <typename R, typename F>
R RunSessionCall(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    ReportCurrentException();
  }
  return failure;
}

[[noreturn]] void NoSuchSession(TQ_SESSION handle) {
  throw EngineError(kErrBadArgument, "No such engine session", std::to_string(handle));
}

}  // namespace

EngineSession::EngineSession(TQ_SESSION handle_in) : handle(handle_in) {
  if (handle == 0) {
    environment = &DefaultEnvironment();
  } else {
    own_environment = std::make_unique<Environment>();
    environment = own_environment.get();
  }
}

constinit thread_local EngineSession* current_session = nullptr;

EngineSession& FirstSession() {
  return *(current_session = &DefaultSession());  // kept until the thread selects another
}

}  // namespace trv::capi

using trv::EngineError;
using trv::capi::EngineSession;
using trv::capi::RunSessionCall;

extern "C" {

TQ_SESSION tq_SessionNew(void) {
  return RunSessionCall<TQ_SESSION>(0, [] {
    auto& registry = trv::capi::Sessions();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.last == INT32_MAX) throw EngineError(trv::kErrValueOutOfBounds, "Too many engine sessions");
    TQ_SESSION handle = ++registry.last;  // handles are never reused: a stale one is refused
    registry.sessions.emplace(handle, std::make_unique<EngineSession>(handle));
    return handle;
  });
}

TQ_BOOL tq_SessionSelect(TQ_SESSION session) {
  return RunSessionCall<TQ_BOOL>(TQ_FALSE, [&] {
    EngineSession* mine = trv::capi::selection.session;
    if (session == 0 || (mine != nullptr && mine->handle == session)) {  // no look-up: callers select before every call
      if (session == 0) trv::capi::SelectOnThisThread(nullptr);
      return TQ_TRUE;
    }
    auto& registry = trv::capi::Sessions();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.sessions.find(session);
    if (it == registry.sessions.end()) trv::capi::NoSuchSession(session);
    EngineSession* target = it->second.get();
    if (target != trv::capi::selection.session && target->threads.load() > 0)
      throw EngineError(trv::kErrBadArgument, "The engine session is in use on another thread",
                        std::to_string(session));
    trv::capi::SelectOnThisThread(target);
    return TQ_TRUE;
  });
}

TQ_SESSION tq_SessionCurrent(void) { return trv::capi::CurrentSession().handle; }

TQ_BOOL tq_SessionFree(TQ_SESSION session) {
  return RunSessionCall<TQ_BOOL>(TQ_FALSE, [&] {
    if (session == 0) throw EngineError(trv::kErrBadArgument, "The default engine session cannot be freed");
    std::unique_ptr<EngineSession> doomed;
    {
      auto& registry = trv::capi::Sessions();
      std::lock_guard<std::mutex> lock(registry.mutex);
      auto it = registry.sessions.find(session);
      if (it == registry.sessions.end()) trv::capi::NoSuchSession(session);
      EngineSession* s = it->second.get();
      bool mine = s == trv::capi::selection.session;
      if (s->threads.load() > (mine ? 1 : 0))
        throw EngineError(trv::kErrBadArgument, "The engine session is in use on another thread",
                          std::to_string(session));
      if (mine) trv::capi::SelectOnThisThread(nullptr);
      doomed = std::move(it->second);
      registry.sessions.erase(it);
    }
    // Its tables close under its own settings; a failure (a write error at
    // close) is reported in the caller's session, and the session is gone anyway.
    trv::Environment& caller = trv::CurrentEnvironment();
    trv::SelectEnvironment(doomed->environment);
    struct Restore {
      trv::Environment* environment;
      ~Restore() { trv::SelectEnvironment(environment == &trv::DefaultEnvironment() ? nullptr : environment); }
    } restore{&caller};
    doomed->areas.CloseAll();
    return TQ_TRUE;
  });
}

}  // extern "C"
