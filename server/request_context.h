// What the request handlers kept outside the session class (the SQL
// requests, session_sql.h) use of the session they serve: the reply or
// refusal of the request under way, the client's view of server paths, and
// the databases the user may use.  TSession (session.h) implements it.
#ifndef TABULIX_SERVER_REQUEST_CONTEXT_H_
#define TABULIX_SERVER_REQUEST_CONTEXT_H_

#include <cstdint>
#include <string>

#include "path_guard.h"

namespace zserver {

class TRequestContext {
 public:
  virtual ~TRequestContext() = default;
  // The reply to the request under way.
  virtual void Reply(std::string text) = 0;
  // Refuses the request under way with `reason`.
  virtual void Refuse(std::string reason) = 0;
  // Sends a progress frame (Min, Max, Position) when the position changed.
  virtual void Progress(int32_t min, int32_t max, int32_t position) = 0;
  // Refuses a request whose payload cannot be decoded.
  virtual void Malformed() = 0;
  // A text for the client: server folders replaced by database names.
  virtual std::string ForClient(const std::string& text) const = 0;
  // The databases of the server and the user's rights on them.
  virtual const TPathGuard& Paths() const = 0;
};

}  // namespace zserver

#endif  // TABULIX_SERVER_REQUEST_CONTEXT_H_
