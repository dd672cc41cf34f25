// Plumbing of the tq_* functions: every exported function runs its body through
// Run()/RunVoid(), which catch everything, record the error (error record,
// error level, callback) and return the failure value, so nothing escapes the
// C interface.
//
//   TQ_LONG tq_RecNo(void) {
//     return trv::capi::Run<TQ_LONG>(0, [] { return trv::capi::CurrentArea().RecNo(); });
//   }
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/environment.h"
#include "common/error.h"
#include "storage/session.h"
#include "storage/work_area.h"
#include "trv60.h"

namespace trv::capi {

// The current error record, the callback and the error level.
struct ErrorState {
  TQ_ERROR record{};
  TQ_ERROR_FUNC callback = nullptr;
  void* user_data = nullptr;
  TQ_SHORT level = 1;
  bool last_call_failed = false;  // tq_LastError: the last call run through Run/RunVoid failed
};

// A roll-your-own filter: a record set a caller builds, keeps, saves and
// applies as the query of its work area.
struct RyoFilter {
  std::vector<uint64_t> bits;
};

// One engine session: everything the C interface keeps between calls.  The
// default session (handle 0) uses the process's default environment; the
// sessions of tq_SessionNew own theirs.  A session serves one thread at a time.
struct EngineSession {
  explicit EngineSession(TQ_SESSION handle);
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  TQ_SESSION handle;
  std::unique_ptr<Environment> own_environment;
  Environment* environment;  // settings and progress hook
  storage::Session areas;    // work areas, the current one, definitions
  ErrorState errors;
  std::array<std::string, 8> texts;  // texts handed back (ReturnText)
  unsigned next_text = 0;
  std::map<TQ_SHORT, RyoFilter> ryo_filters;
  std::string udf_path;
  std::atomic<int> threads{0};  // threads on which it is current (not counted for the default session)
};

// The session every tq_* call works on: the selected one, or the default
// session once a call asked for it (null: not asked yet).  A plain pointer
// needs no guard for a destructor, so finding the session costs one look-up
// of the thread's storage, inline in every call.  The selection of a session
// sets it.
extern constinit thread_local EngineSession* current_session;
// The default session made current on this thread (its first call).
EngineSession& FirstSession();

// The calling thread's current session (the default session unless
// tq_SessionSelect chose another).
inline EngineSession& CurrentSession() {
  if (EngineSession* s = current_session) [[likely]]
    return *s;
  return FirstSession();
}
inline ErrorState& Errors() { return CurrentSession().errors; }

// Records an error as the current error (and as the outcome of the call that
// tq_LastError reports) and hands it to the callback when the error level is
// above 0.
void ReportError(int code, const std::string& message, const std::string& detail);
// Reports the exception being handled (call inside a catch block only).
void ReportCurrentException();
// Reports each stale index file of `area` (kErrIndexStale) without failing the
// call that opened it: the table stays usable and tq_Reindex repairs the files.
void ReportStaleIndexes(storage::WorkArea& area);

template <typename R, typename F>
R Run(R failure, F&& body) noexcept {
  try {
    Errors().last_call_failed = false;
    return body();
  } catch (...) {
    ReportCurrentException();
  }
  return failure;
}

template <typename F>
void RunVoid(F&& body) noexcept {
  try {
    Errors().last_call_failed = false;
    body();
  } catch (...) {
    ReportCurrentException();
  }
}

// Run() and RunVoid() for a call on the current work area (`body` takes it):
// the session is looked up once for the error state and the area, which
// counts in the calls a walk makes a million times (tq_Skip, tq_Eof).
template <typename R, typename F>
R RunOnArea(R failure, F&& body) noexcept {
  try {
    EngineSession& session = CurrentSession();
    session.errors.last_call_failed = false;
    return body(session.areas.Current());
  } catch (...) {
    ReportCurrentException();
  }
  return failure;
}

template <typename F>
void RunVoidOnArea(F&& body) noexcept {
  try {
    EngineSession& session = CurrentSession();
    session.errors.last_call_failed = false;
    body(session.areas.Current());
  } catch (...) {
    ReportCurrentException();
  }
}

inline storage::Session& GetSession() { return CurrentSession().areas; }
// The current work area; throws kErrNoTable when none is open there.
inline storage::WorkArea& CurrentArea() { return GetSession().Current(); }
// The field of the current work area named `name`; throws kErrFieldNotFound.
inline int FieldOf(storage::WorkArea& area, const char* name) {
  if (!name) throw EngineError(kErrBadArgument, "Missing field name");
  return area.FieldOrThrow(name);
}

// A text handed back to the caller; stays valid for the next seven such calls
// in the same session.
const char* ReturnText(std::string text);
inline const char* EmptyText() { return ""; }

// A C string argument; NULL reads as empty.
inline std::string_view Arg(const char* s) { return s ? std::string_view(s) : std::string_view(); }
inline TQ_BOOL ToBool(bool b) { return b ? TQ_TRUE : TQ_FALSE; }

// A table file name as callers give it: without an extension ".dbf" is added;
// an existing file is found without regard to the case of its name.
std::filesystem::path TablePath(std::string_view name);

// Throws kErrNotSupported for a function this engine does not offer.
[[noreturn]] void NotSupported(const char* function);

}  // namespace trv::capi
