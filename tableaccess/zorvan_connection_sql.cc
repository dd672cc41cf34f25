// The SQL statements of a connection: local access through the SQL engine
// library's exports, server access through requests 0800 to 0808.
#include <cstdio>
#include <filesystem>

#include "protocol/server_wire.h"
#include "rtl/strings.h"
#include "tableaccess/sql_engine_binding.h"
#include "tableaccess/sql_param_stream.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_connection.h"

namespace tableaccess {
namespace {

// Writes `value` as exactly `digits` uppercase hex digits, filling from the right and shifting
// four bits per digit, so bits beyond the width are dropped: Hex(255, 4) gives "00FF" and
// Hex(0x1F, 1) gives "F". This is the fixed-width number field of every server request below.
std::string Hex(uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kDigits[value & 15];
  return out;
}

// Parses the trimmed text as hex in either case; any other character makes the whole result 0, so
// an empty text or "1G" both give 0. The sum is built unsigned and then cast, so "FFFFFFFF" comes
// back as -1.
int32_t ReadHex(std::string_view text) {
  uint32_t value = 0;
  for (char c : rtl::Trim(text)) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return 0;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(value);
}

// A text padded to its field; a longer one is refused, never cut.
std::string Padded(const std::string& text, size_t width, const char* what) {
  // A text that does not fit is thrown rather than cut, so the whole request is abandoned before
  // anything is sent; the message names the field and its width, e.g. "Password longer than 255
  // characters".
  std::optional<std::string> padded = wire::PadRight(text, width);
  if (!padded) throw EZorvanError(std::string(what) + " longer than " + std::to_string(width) + " characters");
  return *padded;
}

std::string YesNo(bool value) { return value ? "Y" : "N"; }

// Passed to the SQL engine library together with the connection as `data`, and forwards each
// progress step to OnServerProgress when a handler is set.
void Progress(void* data, int32_t status, int32_t min, int32_t max, int32_t position) {
  auto* connection = static_cast<TZorvanConnection*>(data);
  try {
    if (connection->OnServerProgress) {
      connection->OnServerProgress(*connection, static_cast<TxProgressStatus>(status), min, max, position);
    }
  } catch (...) {
    // A progress handler must not unwind through the library.
  }
}

// The library may hand back a null text; that becomes an empty error text.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

std::string TZorvanConnection::LocalDataPath(const std::string& name) const {
  std::string folder;
  if (!name.empty() && name.find_first_of("/\\:.") != std::string::npos) {
    folder = name;
  } else if (!local_folder_.empty()) {
    folder = local_folder_;
  } else {
    std::error_code ec;
    folder = std::filesystem::current_path(ec).string();
  }
  return rtl::IncludeTrailingPathDelimiter(folder);
}

int32_t TZorvanConnection::sql_Prepare(TAccessMethod access, const std::string& database_name,
                                       std::string& error_text, int32_t& error_code,
                                       TZorvanCommitLevel commit_level, bool oem_translate,
                                       const std::string& password, TZorvanTableType table_type, bool read_only,
                                       const db::TParams* params, uint16_t memo_block_size, bool deleted,
                                       const std::string& date_format, bool century,
                                       const std::vector<TSqlTableDescriptor>& tables) {
  // Outputs start cleared, so an early return leaves no stale error from a previous call.
  error_text.clear();
  error_code = 0;
  try {
    std::string descriptors;
    int32_t count = 0;
    // Tables with a blank name are skipped, and `count` counts only the descriptors actually
    // written, which is the count both paths send.
    for (const TSqlTableDescriptor& table : tables) {
      if (rtl::Trim(table.TableName).empty()) continue;
      descriptors += WriteTableDescriptor(table);
      ++count;
    }
    // The parameters are serialized once and used by both the server request and the local stream.
    std::string param_bytes = ParamsToStreamBytes(params);
    if (access == amServer) {
      // Field order: database name (255), century, date format (10), deleted, read-only, memo
      // block size (8 hex), table type (1 hex digit), password (255), OEM translation, table count
      // (8 hex), commit level (1 hex digit), descriptor length (8 hex), the descriptors, then the
      // parameter bytes. Any oversized text throws before the request is built.
      std::string request = Padded(database_name, 255, "DatabaseName") + YesNo(century) + Padded(date_format, 10, "DateFormat") + YesNo(deleted) +
                            YesNo(read_only) + Hex(memo_block_size, 8) + Hex(static_cast<uint32_t>(table_type), 1) +
                            Padded(password, 255, "Password") + YesNo(oem_translate) + Hex(static_cast<uint32_t>(count), 8) +
                            Hex(static_cast<uint32_t>(commit_level), 1) +
                            Hex(static_cast<uint32_t>(descriptors.size()), 8) + descriptors + param_bytes;
      std::string reply;
      // A failed request returns id 0 with the error outputs still cleared.
      if (!SqlRequest("0800", request, reply)) return 0;
      // The reply is the statement id (8 hex), the error code (8 hex), then the error text; a
      // reply shorter than 8 characters gives id 0.
      int32_t id = reply.size() >= 8 ? ReadHex(std::string_view(reply).substr(0, 8)) : 0;
      error_code = reply.size() >= 16 ? ReadHex(std::string_view(reply).substr(8, 8)) : 0;
      error_text = reply.size() > 16 ? reply.substr(16) : std::string();
      return id;
    }
    std::string folder = LocalDataPath(rtl::Trim(database_name));
    std::error_code ec;
    // A local database name must resolve to an existing directory, otherwise error 1 is returned
    // with the folder in the text.
    if (!std::filesystem::is_directory(folder, ec)) {
      error_text = "No such DataBaseName: " + folder;
      error_code = 1;
      return 0;
    }
    // Remembered so that later plain names resolve to this folder.
    local_folder_ = folder;
    LoadSQLEngine();
    db::TMemoryStream param_stream;
    if (!param_bytes.empty()) param_stream.WriteBuffer(param_bytes.data(), static_cast<int64_t>(param_bytes.size()));
    // Rewound so the library reads the parameters from their start.
    param_stream.SetPosition(0);
    TSqlStreamAdapter adapter(param_stream);
    int32_t id = 0;
    const char* text = SqlBound(SqlEngine().dll_sql_Prepare, "dll_sql_Prepare")(
        &sql_owner_, &id, &Progress, this, static_cast<uint8_t>(table_type), password.c_str(),
        oem_translate ? 1 : 0, count, descriptors.c_str(), folder.c_str(), deleted ? 1 : 0, century ? 1 : 0,
        memo_block_size, date_format.c_str(), adapter.Get(), read_only ? 1 : 0, static_cast<uint8_t>(commit_level),
        &error_code);
    error_text = Text(text);
    // The rows of this query come with their null bitmaps (a library without
    // the switch sends none).
    if (id > 0 && SqlEngine().dll_sql_SetNullFlags != nullptr) {
      int32_t code = 0;
      SqlEngine().dll_sql_SetNullFlags(id, 1, &code);
    }
    return id;
  } catch (const std::exception& e) {
    error_text = e.what();
    // A code the library already set is kept; otherwise the failure is marked with 1.
    if (error_code == 0) error_code = 1;
    ReportError("ZorvanConnection.sql_Prepare", e.what());
    return 0;
  }
}

void TZorvanConnection::sql_OpenSQL(TAccessMethod access, int32_t sql_id, std::string& error_text,
                                    int32_t& error_code, int32_t& record_size, int32_t& field_count,
                                    int32_t& record_count, const std::string& sql) {
  error_text.clear();
  error_code = record_size = field_count = record_count = 0;
  try {
    if (access == amServer) {
      std::string reply;
      // The trimmed statement follows the 8-hex id with no length, since it runs to the end of the
      // payload.
      if (!SqlRequest("0802", Hex(static_cast<uint32_t>(sql_id), 8) + rtl::Trim(sql), reply)) return;
      std::string_view r(reply);
      // The reply holds record count, field count, record size and error code as four 8-hex
      // fields, then the error text; a reply shorter than 32 characters leaves every output at 0.
      if (r.size() >= 32) {
        record_count = ReadHex(r.substr(0, 8));
        field_count = ReadHex(r.substr(8, 8));
        record_size = ReadHex(r.substr(16, 8));
        error_code = ReadHex(r.substr(24, 8));
        error_text = reply.substr(32);
      }
      return;
    }
    LoadSQLEngine();
    const char* text = SqlBound(SqlEngine().dll_sql_OpenSQL, "dll_sql_OpenSQL")(sql_id, sql.c_str(), &record_count,
                                                                                 &field_count, &record_size, &error_code);
    error_text = Text(text);
  } catch (const std::exception& e) {
    error_text = e.what();
    error_code = 1;
    ReportError("ZorvanConnection.sql_OpenSQL", e.what());
  }
}

void TZorvanConnection::sql_ExecSQL(TAccessMethod access, int32_t sql_id, std::string& error_text,
                                    int32_t& error_code, const db::TParams* params, const std::string& sql) {
  error_text.clear();
  error_code = 0;
  try {
    std::string param_bytes = ParamsToStreamBytes(params);
    if (access == amServer) {
      std::string text = rtl::Trim(sql);
      std::string reply;
      // Here the statement's length is sent because the parameter bytes follow the text in the
      // same payload.
      if (!SqlRequest("0803", Hex(static_cast<uint32_t>(sql_id), 8) + Hex(static_cast<uint32_t>(text.size()), 8) +
                                  text + param_bytes,
                      reply)) {
        return;
      }
      error_code = reply.size() >= 8 ? ReadHex(std::string_view(reply).substr(0, 8)) : 0;
      error_text = reply.size() > 8 ? reply.substr(8) : std::string();
      return;
    }
    LoadSQLEngine();
    db::TMemoryStream param_stream;
    if (!param_bytes.empty()) param_stream.WriteBuffer(param_bytes.data(), static_cast<int64_t>(param_bytes.size()));
    param_stream.SetPosition(0);
    TSqlStreamAdapter adapter(param_stream);
    const char* text =
        SqlBound(SqlEngine().dll_sql_ExecSQL, "dll_sql_ExecSQL")(sql_id, sql.c_str(), adapter.Get(), &error_code);
    error_text = Text(text);
  } catch (const std::exception& e) {
    error_text = e.what();
    error_code = 1;
    ReportError("ZorvanConnection.sql_ExecSQL", e.what());
  }
}

db::TMemoryStream* TZorvanConnection::sql_GetStructure(TAccessMethod access, int32_t sql_id) {
  try {
    // reply_stream_ is shared by the structure, record and blob reads; each clears it, so a
    // returned pointer is only good until the next of these calls.
    reply_stream_.Clear();
    if (access == amServer) {
      std::string reply;
      if (!SqlRequest("0806", Hex(static_cast<uint32_t>(sql_id), 8), reply)) return nullptr;
      if (!reply.empty()) reply_stream_.WriteBuffer(reply.data(), static_cast<int64_t>(reply.size()));
    } else {
      LoadSQLEngine();
      TSqlStreamAdapter adapter(reply_stream_);
      int32_t code = 0;
      SqlBound(SqlEngine().dll_sql_GetStructure, "dll_sql_GetStructure")(sql_id, adapter.Get(), &code);
    }
    // Rewound so the caller reads the reply from its start.
    reply_stream_.SetPosition(0);
    return &reply_stream_;
  } catch (const std::exception& e) {
    ReportError("ZorvanConnection.sql_GetStructure", e.what());
    return nullptr;
  }
}

db::TMemoryStream* TZorvanConnection::sql_GetRecord(TAccessMethod access, int32_t sql_id, int32_t record_count,
                                                    int32_t count, int32_t start_row) {
  try {
    // Clamps the row count near the end: with 100 records, start_row 95 and count 10, 100 - 95 = 5
    // is less than 10, so count becomes 6. A count that already fits is left as it is.
    if (record_count - start_row < count) count = record_count - start_row + 1;
    reply_stream_.Clear();
    if (access == amServer) {
      std::string reply;
      // Payload is statement id, start row and row count, 8 hex digits each.
      if (!SqlRequest("0807",
                      Hex(static_cast<uint32_t>(sql_id), 8) + Hex(static_cast<uint32_t>(start_row), 8) +
                          Hex(static_cast<uint32_t>(count), 8),
                      reply)) {
        return nullptr;
      }
      if (!reply.empty()) reply_stream_.WriteBuffer(reply.data(), static_cast<int64_t>(reply.size()));
    } else {
      LoadSQLEngine();
      // The local stream begins with eight '0' characters, and the library's rows are written
      // after them.
      reply_stream_.WriteBuffer("00000000", 8);
      TSqlStreamAdapter adapter(reply_stream_);
      int32_t rows = 0, code = 0;
      SqlBound(SqlEngine().dll_sql_GetRecord, "dll_sql_GetRecord")(sql_id, adapter.Get(), start_row, count, &rows,
                                                                    &code);
    }
    reply_stream_.SetPosition(0);
    return &reply_stream_;
  } catch (const std::exception& e) {
    ReportError("ZorvanConnection.sql_GetRecord", e.what());
    return nullptr;
  }
}

db::TMemoryStream* TZorvanConnection::sql_ReadBlobData(TAccessMethod access, int32_t sql_id, int32_t field_index,
                                                       int32_t row) {
  try {
    reply_stream_.Clear();
    if (access == amServer) {
      std::string reply;
      // Row comes before field index in this payload, each as 8 hex digits.
      if (!SqlRequest("0808",
                      Hex(static_cast<uint32_t>(sql_id), 8) + Hex(static_cast<uint32_t>(row), 8) +
                          Hex(static_cast<uint32_t>(field_index), 8),
                      reply)) {
        return nullptr;
      }
      if (!reply.empty()) reply_stream_.WriteBuffer(reply.data(), static_cast<int64_t>(reply.size()));
    } else {
      LoadSQLEngine();
      TSqlStreamAdapter adapter(reply_stream_);
      int32_t code = 0;
      SqlBound(SqlEngine().dll_sql_ReadBlobData, "dll_sql_ReadBlobData")(sql_id, adapter.Get(), row, field_index,
                                                                          &code);
    }
    reply_stream_.SetPosition(0);
    return &reply_stream_;
  } catch (const std::exception& e) {
    ReportError("ZorvanConnection.sql_ReadBlobData", e.what());
    return nullptr;
  }
}

void TZorvanConnection::sql_CloseSQL(TAccessMethod access, int32_t sql_id) {
  try {
    if (access == amServer) {
      std::string reply;
      // The reply is not read; a failed request only goes wherever SqlRequest reports it.
      SqlRequest("0804", Hex(static_cast<uint32_t>(sql_id), 8), reply);
      return;
    }
    LoadSQLEngine();
    int32_t code = 0;
    SqlBound(SqlEngine().dll_sql_CloseSQL, "dll_sql_CloseSQL")(sql_id, &code);
  } catch (const std::exception& e) {
    ReportError("ZorvanConnection.sql_CloseSQL", e.what());
  }
}

void TZorvanConnection::sql_UnPrepare(TAccessMethod access, int32_t sql_id) {
  try {
    if (access == amServer) {
      std::string reply;
      // As with closing, the reply of the unprepare request is not read.
      SqlRequest("0801", Hex(static_cast<uint32_t>(sql_id), 8), reply);
      return;
    }
    LoadSQLEngine();
    int32_t code = 0;
    SqlBound(SqlEngine().dll_sql_UnPrepareSQL, "dll_sql_UnPrepareSQL")(sql_id, &code);
  } catch (const std::exception& e) {
    ReportError("ZorvanConnection.sql_UnPrepare", e.what());
  }
}

}  // namespace tableaccess
