// The SQL requests of a session (0800 to 0808): each is decoded, carried out
// by the SQL library (libZorvanSQL60.so, loaded from the program folder at
// the first request) and answered with the same bytes the library gives a
// local caller.  The prepared queries belong to the session and are freed
// with it.  The library knows them as a server session's
// (dll_sql_SetServerSession): they read no table through a symbolic link that
// leads out of the database's folder, and answer such a table as one that
// does not exist (the log keeps the cause).
#ifndef TABULIX_SERVER_SESSION_SQL_H_
#define TABULIX_SERVER_SESSION_SQL_H_

#include <set>
#include <string_view>

#include "request_context.h"

namespace zserver {

class TSqlRequests {
 public:
  explicit TSqlRequests(TRequestContext& session) : session_(session) {}
  // Unprepares every query the client left prepared.
  ~TSqlRequests();

  void Prepare(std::string_view payload);
  void UnPrepare(std::string_view payload);
  void Open(std::string_view payload);
  void Exec(std::string_view payload);
  void Close(std::string_view payload);
  void GetStructure(std::string_view payload);
  void GetRecord(std::string_view payload);
  void ReadBlobData(std::string_view payload);

 private:
  // False (with the reply refused) when the library cannot be loaded, or
  // cannot take this session as a server session.
  bool Ready();

  TRequestContext& session_;
  // The SQL ids this session prepared and has not unprepared.
  std::set<int32_t> prepared_;
  bool server_session_ = false;  // the library knows the owner as a server session
};

}  // namespace zserver

#endif  // TABULIX_SERVER_SESSION_SQL_H_
