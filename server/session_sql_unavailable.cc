// The SQL requests of a server built without the SQL library's interface:
// each is answered with the reason.
#include "session_sql.h"

namespace zserver {

TSqlRequests::~TSqlRequests() = default;

bool TSqlRequests::Ready() {
  session_.Refuse("SQL library not available on this server");
  return false;
}

void TSqlRequests::Prepare(std::string_view) { Ready(); }
void TSqlRequests::UnPrepare(std::string_view) { Ready(); }
void TSqlRequests::Open(std::string_view) { Ready(); }
void TSqlRequests::Exec(std::string_view) { Ready(); }
void TSqlRequests::Close(std::string_view) { Ready(); }
void TSqlRequests::GetStructure(std::string_view) { Ready(); }
void TSqlRequests::GetRecord(std::string_view) { Ready(); }
void TSqlRequests::ReadBlobData(std::string_view) { Ready(); }

}  // namespace zserver
