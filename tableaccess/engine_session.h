// A session of the local engine (tq_SessionNew): its own work areas, settings,
// error level and callback, apart from the default session that tables use
// unless told otherwise.  Code that must keep its tables and settings apart
// from the rest of the process (the SQL library opening tables beside the main
// program's) creates one and hands it to its TZorvanEnv and TZorvanTable
// objects (SetEngineSession); every engine call of those objects then runs in
// the session, whichever session the thread used before.
//
// Free a session after the tables that use it are closed: freeing it closes
// its engine work areas.  A session serves one thread at a time.
#ifndef TABULIX_TABLEACCESS_ENGINE_SESSION_H_
#define TABULIX_TABLEACCESS_ENGINE_SESSION_H_

#include "tableaccess/engine_backend.h"
#include "trv60.h"

namespace tableaccess {

class TEngineSession {
 public:
  // Loads the engine when needed and creates the session; raises EZorvanError
  // when the engine cannot.
  TEngineSession();
  // Frees the session (closing any table still open in it).
  ~TEngineSession();
  TEngineSession(const TEngineSession&) = delete;
  TEngineSession& operator=(const TEngineSession&) = delete;

  TQ_SESSION Handle() const { return backend_.Session(); }
  // The engine calls, made in this session.
  TLocalEngineBackend& Engine() { return backend_; }

 private:
  static TQ_SESSION Create();
  TLocalEngineBackend backend_;
};

// The local engine calls of `session`; the default session's when null.
inline TLocalEngineBackend& LocalEngineOf(TEngineSession* session) {
  return session != nullptr ? session->Engine() : LocalEngine();
}

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ENGINE_SESSION_H_
