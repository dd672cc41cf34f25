// The engine environment of one prepared query: its settings (SET DELETED,
// EXACT, dates, ...), work areas and current work area, kept apart from the
// caller's.  Entering a session makes it the engine's current one; leaving
// puts the caller's back.
#pragma once

#include <cstdint>

namespace sqlengine {

class TQuerySession {
 public:
  TQuerySession() = default;
  ~TQuerySession();
  TQuerySession(const TQuerySession&) = delete;
  TQuerySession& operator=(const TQuerySession&) = delete;

  // While a scope lives, the session is the engine's current one.  Scopes
  // nest; the session is made on first entry.
  class TScope {
   public:
    explicit TScope(TQuerySession& session);
    ~TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    TQuerySession& session_;
    int32_t previous_ = 0;
    bool entered_ = false;
  };

 private:
  int32_t handle_ = 0;
  int depth_ = 0;
};

}  // namespace sqlengine
