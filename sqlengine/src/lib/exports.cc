// The exports of libZorvanSQL60.so (zorvansql60.h) and the registry
// of prepared queries.  Every export catches everything: no exception leaves
// the library, and every failure comes back as a non-zero code and a text.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/caller_stream.h"
#include "lib/engine_api.h"
#include "lib/query_object.h"
#include "lib/query_registry.h"
#include "lib/result_streams.h"
#include "zorvansql60.h"

using sqlengine::TSQLObj;

namespace {

// The upper bound passed to RegisterQuery for the ids it hands out.
constexpr int32_t kLastSqlId = 2147483638;

// A pointer for an out-parameter the caller may have left out.
int32_t& Out(int32_t* pointer, int32_t& scratch) { return pointer != nullptr ? *pointer : scratch; }

// Every export returns nullptr on success; on failure it sets the code and returns the text
// through ReturnText.
const char* Fail(int32_t& code, int32_t value, std::string text) {
  code = value;
  return sqlengine::ReturnText(std::move(text));
}

// The result of every export that is given an id no registered query has.
const char* UnknownId(int32_t& code) { return Fail(code, ZSQL_ERR_UNKNOWN_ID, ZSQL_TEXT_SQLID_NOT_FOUND); }

// A null text becomes empty, so the checks below treat a missing argument and an empty one alike.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// The result of a statement that failed inside the query: the text its
// handlers recorded, else the exception's message.
const char* StatementFailure(TSQLObj& query, int32_t& code, const std::string& message) {
  // The next statement makes its tables anew rather than take up ones a
  // failure may have left anything on.
  query.DropSpareTables();
  const sqlengine::TErrorState& error = query.Error();
  // Text recorded by the query's handlers wins over the exception's message. A recorded code of 0
  // or below is reported as ZSQL_ERR_STATEMENT.
  if (!error.ErrText.empty()) return Fail(code, error.ErrCode > 0 ? error.ErrCode : ZSQL_ERR_STATEMENT, error.ErrText);
  return Fail(code, ZSQL_ERR_STATEMENT, message.empty() ? std::string("Unable to execute SQL statement") : message);
}

// A short date format the query can read dates with: letters only d, m and
// y (either case), each of them present; an empty one means the default.
bool ReadableDateFormat(const std::string& format) {
  if (format.empty()) return true;
  bool day = false, month = false, year = false;
  // Other characters count as separators: "dd.mm.yyyy" passes, "dd/mm" fails for lack of a year,
  // and "hh:mm" fails on the letter h. Only ASCII capitals are lowered.
  for (char c : format) {
    char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == 'd') day = true;
    else if (lower == 'm') month = true;
    else if (lower == 'y') year = true;
    else if (lower >= 'a' && lower <= 'z') return false;
  }
  return day && month && year;
}

// The highest table_type that dll_sql_Prepare accepts.
constexpr uint8_t kLastTableType = 4;
constexpr const char kTextNoStream[] = "No stream was given for the result";

// Closes a query that failed to open: no table of the statement stays open,
// none is kept open for the next statement either.
void CloseQuietly(TSQLObj& query) {
  // The statement's tables are closed before kept tables are released. Any exception is swallowed,
  // so the caller's report of the first failure stands.
  try {
    query.Close();
    query.CloseStatementTables();
    query.Session().ReleaseKeptTables();
  } catch (...) {
    // Only cleaning up a query whose failure the caller reports.
  }
}

// The owners marked as a database server's sessions.
std::map<const ZSQL_OWNER*, sqlengine::TServerSession>& ServerSessions() {
  // Built on first use and keyed by the owner pointer as given, so each owner is its own entry.
  static std::map<const ZSQL_OWNER*, sqlengine::TServerSession> sessions;
  return sessions;
}

std::optional<sqlengine::TServerSession> ServerSessionOf(const ZSQL_OWNER* owner) {
  auto it = ServerSessions().find(owner);
  if (it == ServerSessions().end()) return std::nullopt;
  // A copy of the entry, or none for an owner that was never marked or has since been unmarked.
  return it->second;
}

}  // namespace

extern "C" {

ZSQL_API const char* dll_sql_Prepare(ZSQL_OWNER* owner, int32_t* sql_id, ZSQL_PROGRESS_FUNC progress,
                                     void* progress_data, uint8_t table_type, const char* password,
                                     uint8_t oem_translate, int32_t table_count, const char* tables,
                                     const char* data_folder, int32_t deleted, int32_t century,
                                     int32_t memo_block_size, const char* date_format, ZSQL_STREAM* params,
                                     uint8_t read_only, uint8_t commit_level, int32_t* error_code) {
  // The out-parameters are reset first, so every failure leaves the id at 0. Either pointer may be
  // null, and writes then go to a local.
  int32_t scratch_code = 0, scratch_id = 0;
  int32_t& code = Out(error_code, scratch_code);
  int32_t& id = Out(sql_id, scratch_id);
  code = 0;
  id = 0;
  try {
    // Tables are never looked for relative to the working directory.
    if (data_folder == nullptr || *data_folder == '\0') {
      return Fail(code, ZSQL_ERR_STATEMENT, "No data folder was given");
    }
    if (table_type > kLastTableType) {
      // Written by hand: std::to_string in this file (built with default
      // visibility) would export a unique symbol that keeps the library from
      // ever being unloaded.
      std::string digits;
      // Digits are inserted at the front by repeated division: 17 first gives "7" and then "17".
      // The empty check makes 0 give "0".
      for (unsigned v = table_type; digits.empty() || v > 0; v /= 10) digits.insert(digits.begin(), char('0' + v % 10));
      return Fail(code, ZSQL_ERR_STATEMENT, "Unknown table type " + digits);
    }
    if (!ReadableDateFormat(Text(date_format))) {
      return Fail(code, ZSQL_ERR_STATEMENT, "The date format " + Text(date_format) + " cannot be read");
    }
    // The engine is loaded on first need, and a load failure names the library that could not be
    // loaded.
    if (!sqlengine::EngineReady()) {
      return Fail(code, ZSQL_ERR_STATEMENT,
                  std::string("Unable to load required Zorvan DLL: ") + tableaccess::kEngineLibraryName);
    }
    sqlengine::TPrepareArguments a;
    a.Progress = progress;
    a.ProgressData = progress_data;
    a.TableType = table_type;
    a.Password = Text(password);
    a.OEMTranslate = oem_translate != 0;
    // A negative table count is taken as 0.
    a.TableCount = table_count < 0 ? 0 : table_count;
    a.Tables = Text(tables);
    a.DataFolder = Text(data_folder);
    // A separator is appended unless one already ends the folder: "/data" becomes "/data/", while
    // "/data/" and "C:\x\" stay as they are.
    if (!a.DataFolder.empty() && a.DataFolder.back() != '/' && a.DataFolder.back() != '\\') a.DataFolder += '/';
    // Only the low 16 bits are looked at: deleted 0x10000 counts as false, and a memo block size
    // of 70000 becomes 4464.
    a.Deleted = (deleted & 0xFFFF) != 0;
    a.Century = (century & 0xFFFF) != 0;
    a.MemoBlockSize = memo_block_size & 0xFFFF;
    a.DateFormat = Text(date_format);
    sqlengine::TCallerStream param_stream(params);
    // The parameters are read whole, then the stream is put back at position 0 for the caller. A
    // null stream gives no parameters.
    a.ParamStream = param_stream.ReadAll();
    param_stream.Rewind();
    a.ReadOnly = read_only != 0;
    a.CommitLevel = commit_level;

    auto query = std::make_unique<TSQLObj>(owner);
    // The query is marked as a server session's only when dll_sql_SetServerSession enabled this
    // owner before this prepare.
    query->SetServerSession(ServerSessionOf(owner));
    std::string text;
    int32_t result = query->Prepare(a, text);
    // The unregistered query is freed when this returns.
    if (result != ZSQL_OK) return Fail(code, result, text);
    // The registry takes ownership, and the id is written only after a successful prepare.
    id = sqlengine::RegisterQuery(std::move(query), kLastSqlId);
    return nullptr;
  } catch (const std::exception& e) {
    return Fail(code, ZSQL_ERR_STATEMENT, e.what());
  } catch (...) {
    // Anything that is not a std::exception is reported with the export's name as the text.
    return Fail(code, ZSQL_ERR_STATEMENT, "sql_prepare");
  }
}

ZSQL_API const char* dll_sql_OpenSQL(int32_t sql_id, const char* sql, int32_t* record_count, int32_t* field_count,
                                     int32_t* record_size, int32_t* error_code) {
  int32_t scratch = 0;
  int32_t& code = Out(error_code, scratch);
  code = 0;
  // Looked up outside the try, so an unknown id returns at once without touching any query.
  TSQLObj* query = sqlengine::FindPreparedQuery(sql_id);
  if (query == nullptr) return UnknownId(code);
  try {
    sqlengine::TCallScope scope(*query);
    // Errors of an earlier statement are cleared so that StatementFailure reports only this one.
    query->Error().Clear();
    try {
      query->Close();
      query->SetSQLText(Text(sql));
      query->Open();
    } catch (const std::exception& e) {
      // Tables are closed before the failure is read; StatementFailure then also drops spare
      // tables.
      CloseQuietly(*query);
      return StatementFailure(*query, code, e.what());
    }
    if (!query->Active()) {
      // A syntax error handled by the query ends the open without raising.
      CloseQuietly(*query);
      return StatementFailure(*query, code, std::string());
    }
    // The query is put on its first record before the counts are read. Each count is written only
    // to a pointer the caller gave.
    query->First();
    if (record_count != nullptr) *record_count = query->ResultRecordCount();
    if (field_count != nullptr) *field_count = query->ColumnCount();
    if (record_size != nullptr) *record_size = query->RecordSize();
    return nullptr;
  } catch (const std::exception& e) {
    return Fail(code, ZSQL_ERR_STATEMENT, e.what());
  } catch (...) {
    return Fail(code, ZSQL_ERR_STATEMENT, "sql_OpenSQL");
  }
}

ZSQL_API const char* dll_sql_ExecSQL(int32_t sql_id, const char* sql, ZSQL_STREAM* params, int32_t* error_code) {
  int32_t scratch = 0;
  int32_t& code = Out(error_code, scratch);
  code = 0;
  TSQLObj* query = sqlengine::FindPreparedQuery(sql_id);
  if (query == nullptr) return UnknownId(code);
  try {
    sqlengine::TCallScope scope(*query);
    query->Error().Clear();
    sqlengine::TCallerStream param_stream(params);
    // The parameter stream is read and rewound before the statement is touched, so a refused read
    // raises before the SQL text changes. Unlike dll_sql_OpenSQL, the earlier result is not closed
    // here.
    std::string bytes = param_stream.ReadAll();
    param_stream.Rewind();
    try {
      query->SetSQLText(Text(sql));
      query->StreamToParams(bytes);
      query->ExecSQL();
    } catch (const std::exception& e) {
      // Unlike dll_sql_OpenSQL, a failure here closes no tables beyond the spare ones
      // StatementFailure drops.
      return StatementFailure(*query, code, e.what());
    }
    // A failure that the handlers recorded without raising shows as a positive ErrCode.
    if (query->Error().ErrCode > 0) return StatementFailure(*query, code, std::string());
    return nullptr;
  } catch (const std::exception& e) {
    return Fail(code, ZSQL_ERR_STATEMENT, e.what());
  } catch (...) {
    return Fail(code, ZSQL_ERR_STATEMENT, "sql_ExecSQL");
  }
}

ZSQL_API const char* dll_sql_GetStructure(int32_t sql_id, ZSQL_STREAM* stream, int32_t* error_code) {
  int32_t scratch = 0;
  int32_t& code = Out(error_code, scratch);
  code = 0;
  // A stream is required; this is checked before the try, so nothing is cleared.
  if (stream == nullptr) return Fail(code, ZSQL_ERR_STATEMENT, kTextNoStream);
  sqlengine::TCallerStream target(stream);
  try {
    // The stream is emptied first, so any failure below, an unknown id included, leaves it empty.
    target.Clear();
    TSQLObj* query = sqlengine::FindPreparedQuery(sql_id);
    if (query == nullptr) return UnknownId(code);
    sqlengine::TCallScope scope(*query);
    if (!query->Active()) return Fail(code, ZSQL_ERR_STATEMENT, "Error in GetStructure");
    target.Deliver(sqlengine::BuildStructureStream(*query));
    return nullptr;
  } catch (...) {
    // Every exception here is reported with one fixed text, and the exception's message is not
    // passed on.
    try {
      target.Clear();
    } catch (...) {
      // Only emptying the answer; the failure is returned just below.
    }
    return Fail(code, ZSQL_ERR_STATEMENT, "Error in GetStructure");
  }
}

ZSQL_API const char* dll_sql_GetRecord(int32_t sql_id, ZSQL_STREAM* stream, int32_t start_row, int32_t count,
                                       int32_t* rows_read, int32_t* error_code) {
  int32_t scratch = 0, scratch_rows = 0;
  int32_t& code = Out(error_code, scratch);
  int32_t& rows = Out(rows_read, scratch_rows);
  code = 0;
  rows = 0;
  if (stream == nullptr) return Fail(code, ZSQL_ERR_STATEMENT, kTextNoStream);
  sqlengine::TCallerStream target(stream);
  try {
    target.Clear();
    TSQLObj* query = sqlengine::FindPreparedQuery(sql_id);
    if (query == nullptr) return UnknownId(code);
    sqlengine::TCallScope scope(*query);
    if (!query->Active()) return Fail(code, ZSQL_ERR_STATEMENT, "Error GetRecord");
    int32_t read = 0;
    // read receives the number of rows put into the bytes, and the query's null-flag setting from
    // dll_sql_SetNullFlags is passed along.
    std::string bytes = sqlengine::BuildRecordStream(*query, start_row, count, read, query->NullFlags());
    target.Deliver(bytes);
    // rows_read is set only after the caller's stream has taken the bytes; on failure it is set
    // back to 0.
    rows = read;
    return nullptr;
  } catch (...) {
    try {
      target.Clear();
    } catch (...) {
      // Only emptying the answer; the failure is returned just below.
    }
    rows = 0;
    return Fail(code, ZSQL_ERR_STATEMENT, "Error GetRecord");
  }
}

ZSQL_API const char* dll_sql_SetNullFlags(int32_t sql_id, int32_t enabled, int32_t* error_code) {
  int32_t scratch = 0;
  int32_t& code = Out(error_code, scratch);
  code = 0;
  TSQLObj* query = sqlengine::FindPreparedQuery(sql_id);
  if (query == nullptr) return UnknownId(code);
  // Only changes a setting of the query, which later dll_sql_GetRecord calls read. It is done
  // without a TCallScope or a try.
  query->SetNullFlags(enabled != 0);
  return nullptr;
}

ZSQL_API const char* dll_sql_SetServerSession(ZSQL_OWNER* owner, int32_t enabled, ZSQL_NOTE_FUNC note,
                                              void* note_data, int32_t* error_code) {
  int32_t scratch = 0;
  int32_t& code = Out(error_code, scratch);
  code = 0;
  if (owner == nullptr) return Fail(code, ZSQL_ERR_STATEMENT, "No owner was given");
  try {
    if (enabled != 0) {
      // Enabling again replaces the note and its data, and disabling an owner that was never
      // marked does nothing. The entry is read only at prepare, so queries prepared earlier keep
      // what they were given.
      ServerSessions()[owner] = sqlengine::TServerSession{note, note_data};
    } else {
      ServerSessions().erase(owner);
    }
    return nullptr;
  } catch (...) {
    return Fail(code, ZSQL_ERR_STATEMENT, "sql_SetServerSession");
  }
}

ZSQL_API const char* dll_sql_ReadBlobData(int32_t sql_id, ZSQL_STREAM* stream, int32_t row, int32_t field_index,
                                          int32_t* error_code) {
  int32_t scratch = 0;
  int32_t& code = Out(error_code, scratch);
  code = 0;
  if (stream == nullptr) return Fail(code, ZSQL_ERR_STATEMENT, kTextNoStream);
  sqlengine::TCallerStream target(stream);
  try {
    target.Clear();
    TSQLObj* query = sqlengine::FindPreparedQuery(sql_id);
    if (query == nullptr) return UnknownId(code);
    // Rows count from 1: a row below 1 succeeds with an empty stream, and a row above RowCount
    // fails.
    if (row < 1) return nullptr;
    sqlengine::TCallScope scope(*query);
    if (!query->Active() || row > query->RowCount()) return Fail(code, ZSQL_ERR_STATEMENT, "Error reading blob data");
    target.Deliver(query->BlobValue(row, field_index));
    return nullptr;
  } catch (...) {
    try {
      target.Clear();
    } catch (...) {
      // Only emptying the answer; the failure is returned just below.
    }
    return Fail(code, ZSQL_ERR_STATEMENT, "Error reading blob data");
  }
}

ZSQL_API const char* dll_sql_CloseSQL(int32_t sql_id, int32_t* error_code) {
  int32_t scratch = 0;
  int32_t& code = Out(error_code, scratch);
  code = 0;
  TSQLObj* query = sqlengine::FindPreparedQuery(sql_id);
  if (query == nullptr) return UnknownId(code);
  try {
    sqlengine::TCallScope scope(*query);
    // The query stays registered and can be opened again with dll_sql_OpenSQL. Kept tables are not
    // released here, unlike after a failed open.
    query->Close();
    query->CloseStatementTables();
    return nullptr;
  } catch (const std::exception& e) {
    return Fail(code, ZSQL_ERR_STATEMENT, e.what());
  } catch (...) {
    return Fail(code, ZSQL_ERR_STATEMENT, "sql_CloseSQL");
  }
}

ZSQL_API const char* dll_sql_UnPrepareSQL(int32_t sql_id, int32_t* error_code) {
  int32_t scratch = 0;
  int32_t& code = Out(error_code, scratch);
  code = 0;
  // An unknown id is refused before UnregisterQuery is called; a non-empty text from it means
  // failure.
  if (sqlengine::FindPreparedQuery(sql_id) == nullptr) return UnknownId(code);
  try {
    std::string failure = sqlengine::UnregisterQuery(sql_id);
    if (!failure.empty()) return Fail(code, ZSQL_ERR_STATEMENT, failure);
    return nullptr;
  } catch (...) {
    return Fail(code, ZSQL_ERR_STATEMENT, "sql_UnPrepareSQL");
  }
}

ZSQL_API const char* dll_sql_Refresh(int32_t sql_id, int32_t* error_code) {
  int32_t scratch = 0;
  int32_t& code = Out(error_code, scratch);
  code = 0;
  TSQLObj* query = sqlengine::FindPreparedQuery(sql_id);
  if (query == nullptr) return UnknownId(code);
  try {
    sqlengine::TCallScope scope(*query);
    query->Error().Clear();
    // The same SQL text runs again; any failure closes the query quietly and gives one fixed text.
    query->Close();
    query->Open();
    if (!query->Active()) {
      CloseQuietly(*query);
      return Fail(code, ZSQL_ERR_STATEMENT, "Error refreshing");
    }
    return nullptr;
  } catch (...) {
    CloseQuietly(*query);
    return Fail(code, ZSQL_ERR_STATEMENT, "Error refreshing");
  }
}

ZSQL_API const char* dll_sql_RecCount(int32_t sql_id, int32_t* record_count, int32_t* error_code) {
  int32_t scratch = 0, scratch_count = 0;
  int32_t& code = Out(error_code, scratch);
  int32_t& count = Out(record_count, scratch_count);
  code = 0;
  // The count is reset first, so every failure leaves it at 0.
  count = 0;
  TSQLObj* query = sqlengine::FindPreparedQuery(sql_id);
  if (query == nullptr) return UnknownId(code);
  try {
    sqlengine::TCallScope scope(*query);
    if (!query->Active()) return Fail(code, ZSQL_ERR_STATEMENT, "Error RecCount");
    count = query->RecordCount();
    return nullptr;
  } catch (...) {
    return Fail(code, ZSQL_ERR_STATEMENT, "Error RecCount");
  }
}

ZSQL_API int32_t dll_sql_SetSystemCollation(void) {
  try {
    // Each collation export returns the engine's answer, or 0 when the engine cannot be loaded or
    // the call raises, as TQ does for a function the engine lacks.
    return sqlengine::EngineReady() ? TQ(tq_SetSystemCollation)() : 0;
  } catch (...) {
    return 0;
  }
}

ZSQL_API int32_t dll_sql_SetMachineCollation(void) {
  try {
    return sqlengine::EngineReady() ? TQ(tq_SetMachineCollation)() : 0;
  } catch (...) {
    return 0;
  }
}

ZSQL_API int32_t dll_sql_AddDudenCollation(void) {
  try {
    return sqlengine::EngineReady() ? TQ(tq_AddDudenCollation)() : 0;
  } catch (...) {
    return 0;
  }
}

ZSQL_API int32_t dll_sql_AddEtecCollation(void) {
  try {
    return sqlengine::EngineReady() ? TQ(tq_AddEtecCollation)() : 0;
  } catch (...) {
    return 0;
  }
}

ZSQL_API void CheckIntParams(void) {
  try {
    // Only loads the engine when it is not loaded yet, and the outcome is discarded.
    sqlengine::EngineReady();
  } catch (...) {
    // This entry has no result; every call that needs the engine checks it again and reports it.
  }
}

}  // extern "C"
