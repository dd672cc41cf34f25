// TSqlRequests: the SQL requests through the SQL library of this process.
// Requests and replies carry the library's own arguments and streams.
#include "session_sql.h"

#include <stdexcept>

#include "protocol/server_wire.h"
#include "rtl/strings.h"
#include "tableaccess/sql_engine_binding.h"
#include "tableaccess/trv60_binding.h"
#include "zorvansql60.h"

namespace zserver {

using namespace tableaccess::wire;
using tableaccess::SqlBound;
using tableaccess::SqlEngine;
using tableaccess::TSqlStreamAdapter;

namespace {

// A null pointer from the library becomes an empty string, so replies that append the library's
// text also work when it returns no message.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// Prepare registers this callback with &session_ as its data. Only status 1 reaches the session as
// progress with its min, max and position. Any other status is dropped.
void OnSqlProgress(void* data, int32_t status, int32_t min, int32_t max, int32_t position) {
  if (status == 1) static_cast<TRequestContext*>(data)->Progress(min, max, position);
}

// The prepared queries of this session belong to this owner.
ZSQL_OWNER g_owner{nullptr};

// What the library answered as not found, and why: for the log.
void OnSqlHidden(void* data, const char* cause) {
  // Ready registers this callback with &session_ as its data. A null cause is ignored. Otherwise
  // the reason is noted for the log through the session's paths.
  if (cause != nullptr) static_cast<TRequestContext*>(data)->Paths().NoteHidden(cause);
}

}  // namespace

// Does nothing if the library was never loaded, so destruction never loads it. It deregisters the
// server session with mode 0 and null callbacks, then unprepares every id still held in prepared_.
TSqlRequests::~TSqlRequests() {
  if (!tableaccess::SQLEngineLoaded()) return;
  if (server_session_) {
    int32_t code = 0;
    SqlEngine().dll_sql_SetServerSession(&g_owner, 0, nullptr, nullptr, &code);
  }
  for (int32_t id : prepared_) {
    int32_t code = 0;
    try {
      SqlBound(SqlEngine().dll_sql_UnPrepareSQL, "dll_sql_UnPrepareSQL")(id, &code);
    } catch (const std::exception&) {
      // A destructor cannot report; unpreparing writes nothing, so nothing stored is at stake.
    }
  }
}

// Loads the library and registers this session at most once. Any failure, in loading or in
// registering, goes to Refuse with its reason and returns false. Callers then return without
// replying themselves.
bool TSqlRequests::Ready() {
  try {
    tableaccess::LoadSQLEngine();
    if (!server_session_) {
      int32_t code = 0;
      // A non-null result is the library's failure text. Throwing it lets the single catch below
      // handle registration failures the same way as load failures.
      const char* failed = SqlBound(SqlEngine().dll_sql_SetServerSession, "dll_sql_SetServerSession")(
          &g_owner, 1, &OnSqlHidden, &session_, &code);
      if (failed != nullptr) throw std::runtime_error(failed);
      // Set only after success, so a failed registration is tried again on the next request.
      server_session_ = true;
    }
    return true;
  } catch (const std::exception& e) {
    session_.Refuse(std::string("SQL library not available on this server: ") + e.what());
    return false;
  }
}

// Fields are read in a fixed order with fixed widths. The reader records any short or bad field,
// so a single ok() check after all the reads covers every one of them.
void TSqlRequests::Prepare(std::string_view payload) {
  TPayloadReader in(payload);
  std::string database_name = rtl::Trim(in.Text(255));
  bool century = in.YN();
  std::string date_format = rtl::Trim(in.Text(10));
  bool deleted = in.YN();
  bool read_only = in.YN();
  uint32_t memo_block_size = in.Hex(8);
  uint32_t table_type = in.Hex(1);
  std::string password = in.Text(255);
  bool oem = in.YN();
  uint32_t count = in.Hex(8);
  uint32_t commit_level = in.Hex(1);
  uint32_t length = in.Hex(8);
  // The descriptors carry their own 8-hex-digit length because the parameter stream takes whatever
  // follows them.
  std::string descriptors(in.Raw(length));
  std::string_view params = in.Rest();
  // Only table types 0 to 4 and commit levels 0 to 2 are accepted.
  if (!in.ok() || table_type > 4 || commit_level > 2) return session_.Malformed();
  const TDatabase* database = session_.Paths().Database(database_name);
  // An unknown or refused database is not malformed input. The refusal reason is logged and the
  // client gets a normal reply with id 0 and code 0 plus a message. This happens before Ready, so
  // it is answered even without the library.
  if (database == nullptr) {
    session_.Paths().NoteHidden(session_.Paths().RightsRefusal(database_name));
    return session_.Reply(Hex(0, 8) + Hex(0, 8) + "No such DataBaseName: " + database_name);
  }
  if (!Ready()) return;
  db::TMemoryStream param_stream;
  // The parameters are copied into a stream and rewound so the library reads them from the start.
  // Empty parameters give an empty stream.
  if (!params.empty()) param_stream.WriteBuffer(params.data(), static_cast<int64_t>(params.size()));
  param_stream.SetPosition(0);
  TSqlStreamAdapter adapter(param_stream);
  std::string folder = database->folder + "/";
  int32_t id = 0, code = 0;
  std::string text = Text(SqlBound(SqlEngine().dll_sql_Prepare, "dll_sql_Prepare")(
      &g_owner, &id, &OnSqlProgress, &session_, static_cast<uint8_t>(table_type), password.c_str(), oem ? 1 : 0,
      static_cast<int32_t>(count), descriptors.c_str(), folder.c_str(), deleted ? 1 : 0, century ? 1 : 0,
      static_cast<int32_t>(memo_block_size), date_format.c_str(), adapter.Get(), read_only ? 1 : 0,
      static_cast<uint8_t>(commit_level), &code));
  // Only positive ids are tracked, so the destructor can unprepare what the client never did.
  if (id > 0) prepared_.insert(id);
  // GetRecord replies carry the rows' null bitmaps after the rows (a client
  // that reads the rows by their count never sees them).
  if (id > 0 && SqlEngine().dll_sql_SetNullFlags != nullptr) {
    int32_t null_code = 0;
    // Called only when the library provides it. Its result code is not reported.
    SqlEngine().dll_sql_SetNullFlags(id, 1, &null_code);
  }
  // Reply layout is id, code, text. For example, id 3 and code 0 give "00000003" "00000000"
  // followed by the text.
  session_.Reply(Hex(id, 8) + Hex(code, 8) + session_.ForClient(text));
}

void TSqlRequests::UnPrepare(std::string_view payload) {
  // The whole payload is the id.
  std::optional<uint32_t> id = ParseHex(payload);
  if (!id) return session_.Malformed();
  if (!Ready()) return;
  int32_t code = 0;
  SqlBound(SqlEngine().dll_sql_UnPrepareSQL, "dll_sql_UnPrepareSQL")(static_cast<int32_t>(*id), &code);
  // Removed so the destructor does not unprepare it again. Erasing an id that is not held changes
  // nothing.
  prepared_.erase(static_cast<int32_t>(*id));
  session_.Reply("");
}

void TSqlRequests::Open(std::string_view payload) {
  TPayloadReader in(payload);
  uint32_t id = in.Hex(8);
  // The SQL text is the rest of the payload, with no length prefix.
  std::string sql(in.Rest());
  if (!in.ok()) return session_.Malformed();
  if (!Ready()) return;
  int32_t records = 0, fields = 0, size = 0, code = 0;
  std::string text = Text(SqlBound(SqlEngine().dll_sql_OpenSQL, "dll_sql_OpenSQL")(
      static_cast<int32_t>(id), sql.c_str(), &records, &fields, &size, &code));
  // Reply layout is records, fields, size and code as 8 hex digits each, then the text.
  session_.Reply(Hex(records, 8) + Hex(fields, 8) + Hex(size, 8) + Hex(code, 8) + session_.ForClient(text));
}

void TSqlRequests::Exec(std::string_view payload) {
  TPayloadReader in(payload);
  uint32_t id = in.Hex(8);
  // Here the SQL carries a length because parameters follow it.
  uint32_t length = in.Hex(8);
  std::string sql(in.Raw(length));
  std::string_view params = in.Rest();
  if (!in.ok()) return session_.Malformed();
  if (!Ready()) return;
  db::TMemoryStream param_stream;
  if (!params.empty()) param_stream.WriteBuffer(params.data(), static_cast<int64_t>(params.size()));
  param_stream.SetPosition(0);
  TSqlStreamAdapter adapter(param_stream);
  int32_t code = 0;
  std::string text = Text(SqlBound(SqlEngine().dll_sql_ExecSQL, "dll_sql_ExecSQL")(static_cast<int32_t>(id),
                                                                                   sql.c_str(), adapter.Get(), &code));
  session_.Reply(Hex(code, 8) + session_.ForClient(text));
}

void TSqlRequests::Close(std::string_view payload) {
  std::optional<uint32_t> id = ParseHex(payload);
  if (!id) return session_.Malformed();
  if (!Ready()) return;
  int32_t code = 0;
  // The library's code is not sent back; the client always gets an empty reply.
  SqlBound(SqlEngine().dll_sql_CloseSQL, "dll_sql_CloseSQL")(static_cast<int32_t>(*id), &code);
  session_.Reply("");
}

void TSqlRequests::GetStructure(std::string_view payload) {
  std::optional<uint32_t> id = ParseHex(payload);
  if (!id) return session_.Malformed();
  if (!Ready()) return;
  db::TMemoryStream stream;
  TSqlStreamAdapter adapter(stream);
  int32_t code = 0;
  // The reply is exactly what the library wrote into the stream. The code is discarded.
  SqlBound(SqlEngine().dll_sql_GetStructure, "dll_sql_GetStructure")(static_cast<int32_t>(*id), adapter.Get(), &code);
  session_.Reply(stream.Data());
}

void TSqlRequests::GetRecord(std::string_view payload) {
  TPayloadReader in(payload);
  uint32_t id = in.Hex(8);
  uint32_t start = in.Hex(8);
  uint32_t count = in.Hex(8);
  // AtEnd rejects trailing bytes after the three fields.
  if (!in.ok() || !in.AtEnd()) return session_.Malformed();
  if (!Ready()) return;
  db::TMemoryStream stream;
  // The stream begins with eight '0' characters, and the library's output is written after them.
  stream.WriteBuffer("00000000", 8);
  TSqlStreamAdapter adapter(stream);
  int32_t rows = 0, code = 0;
  SqlBound(SqlEngine().dll_sql_GetRecord, "dll_sql_GetRecord")(static_cast<int32_t>(id), adapter.Get(),
                                                              static_cast<int32_t>(start), static_cast<int32_t>(count),
                                                              &rows, &code);
  // The rows count and code from the library are not added to the reply.
  session_.Reply(stream.Data());
}

void TSqlRequests::ReadBlobData(std::string_view payload) {
  TPayloadReader in(payload);
  uint32_t id = in.Hex(8);
  uint32_t row = in.Hex(8);
  uint32_t field = in.Hex(8);
  if (!in.ok() || !in.AtEnd()) return session_.Malformed();
  if (!Ready()) return;
  db::TMemoryStream stream;
  TSqlStreamAdapter adapter(stream);
  int32_t code = 0;
  // The row and field select the blob, and its data is written into the stream that forms the
  // whole reply.
  SqlBound(SqlEngine().dll_sql_ReadBlobData, "dll_sql_ReadBlobData")(static_cast<int32_t>(id), adapter.Get(),
                                                                    static_cast<int32_t>(row),
                                                                    static_cast<int32_t>(field), &code);
  session_.Reply(stream.Data());
}

}  // namespace zserver
