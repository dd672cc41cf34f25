// What one engine session keeps apart from the others and the storage,
// expression and index code reads without being handed it: its settings and
// its progress hook.  Every thread has a current environment; a thread that
// selected none uses the process's default one, so a program that never
// creates a session sees one process-wide environment.
//
// An environment serves one thread at a time: the C interface refuses to make
// a session current on a second thread (capi/capi_session.cc).
#pragma once

#include "common/progress_hook.h"
#include "common/settings.h"

namespace trv {

struct Environment {
  Settings settings;
  ProgressHook progress;  // empty: no progress reports
};

// The process's default environment.
Environment& DefaultEnvironment();
// The calling thread's selected environment; null: none selected, or not
// asked for yet.  A thread that selected none keeps a pointer to the default
// environment after its first look-up: every call reads its settings, and the
// guard of a function-local static is not worth asking each time.
extern constinit thread_local Environment* current_environment;
// The default environment made current on this thread (its first look-up).
Environment& FirstEnvironment();
// The calling thread's current environment (the default one unless selected).
inline Environment& CurrentEnvironment() {
  if (Environment* e = current_environment) [[likely]]
    return *e;
  return FirstEnvironment();
}
// Makes `environment` current on the calling thread (nullptr: the default).
void SelectEnvironment(Environment* environment);

}  // namespace trv
