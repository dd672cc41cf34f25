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
// The calling thread's current environment (the default one unless selected).
Environment& CurrentEnvironment();
// Makes `environment` current on the calling thread (nullptr: the default).
void SelectEnvironment(Environment* environment);

}  // namespace trv
