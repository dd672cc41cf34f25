// The server's log: one line per event on standard error (the journal when
// run by systemd), with the process id of the session.  Callers pass texts
// that hold no secret: never a password, a table password, a payload or an
// SQL parameter.
#ifndef TABULIX_SERVER_SERVER_LOG_H_
#define TABULIX_SERVER_SERVER_LOG_H_

#include <string>

namespace zserver {

void LogInfo(const std::string& text);
void LogWarning(const std::string& text);
void LogError(const std::string& text);

}  // namespace zserver

#endif  // TABULIX_SERVER_SERVER_LOG_H_
