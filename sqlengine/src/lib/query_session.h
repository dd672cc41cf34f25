// The engine environment of one prepared query: an engine session of its own
// (its work areas, SET DELETED, EXACT, date settings, error record), apart
// from the session the caller's tables use.  The query's tables and
// environment work in it; while a scope lives it is also the engine's
// current session, for the query's direct engine calls.  Leaving the
// outermost scope makes the caller's session current again.
#pragma once

#include <cstdint>
#include <memory>

#include "lib/table_maintenance.h"
#include "tableaccess/engine_session.h"

namespace sqlengine {

class TQuerySession {
 public:
  TQuerySession() = default;
  ~TQuerySession();
  TQuerySession(const TQuerySession&) = delete;
  TQuerySession& operator=(const TQuerySession&) = delete;

  // The table layer's session, made on first use (raises EZorvanError when
  // the engine cannot make one).  The session records the engine's errors
  // (Errors()) instead of showing them.
  tableaccess::TEngineSession& Engine();
  const TEngineErrors& Errors() const { return errors_; }

  class TScope {
   public:
    explicit TScope(TQuerySession& session);
    ~TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    TQuerySession& session_;
    TQ_SESSION previous_ = 0;
    bool selected_ = false;
  };

 private:
  static void RecordError(const TQ_ERROR* error);

  std::unique_ptr<tableaccess::TEngineSession> engine_;
  TEngineErrors errors_;
};

}  // namespace sqlengine
