// A stand-in SQL engine library for the dataset's unit tests: the exports of
// zorvansql60.h over a made-up result.  "SELECT <n>" gives n rows of the
// columns NAME (text of 10 characters), AMOUNT (integer), BORN (date) and
// NOTE (memo): row i is "ROW i", i * 10, day 40000 + i (none for every
// fifth row) and "note i", with record number 100 + i.  "FAIL" fails with
// code 1 and the text "boom".  fake_sql_Stats tells how many rows were asked
// for and in how many requests.
#include <cstring>
#include <map>
#include <string>

#include "zorvansql60.h"

// C linkage and default visibility keep the exports under their plain names, so the dataset can
// find them in the loaded library.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

// Record layout in bytes: NAME takes 11 bytes at offset 0, AMOUNT 4 at 11 and BORN 4 at 15, giving
// 19 bytes in all. NOTE is a memo and is given size 0 at offset 19, outside the record.
constexpr int32_t kNameSize = 11, kNameOffset = 0, kAmountOffset = 11, kBornOffset = 15, kRecordSize = 19;

// State kept per prepared statement id, from dll_sql_Prepare until dll_sql_UnPrepareSQL erases it.
struct Statement {
  int32_t rows = 0;
  bool open = false;
  std::string params;
  std::string tables;
  std::string last_exec;
};

// The map is a function-local static, so it is built on first use.
std::map<int32_t, Statement>& Statements() {
  static std::map<int32_t, Statement> statements;
  return statements;
}
// Pre-incremented in dll_sql_Prepare, so the first id handed out is 1.
int32_t g_next_id = 0;
int32_t g_requests = 0;
int32_t g_rows_sent = 0;
// Holds the last error text, so the pointer returned to the caller stays valid until the next
// error.
std::string g_text;
std::string g_last_prepare, g_last_params, g_last_exec;

// Stores the message, sets the error code and returns a pointer into g_text.
const char* Text(const std::string& text, int32_t* code, int32_t value) {
  g_text = text;
  *code = value;
  return g_text.c_str();
}

// Replaces the stream's contents through its own callbacks: clear first, then load all the bytes.
void Deliver(ZSQL_STREAM* stream, const std::string& bytes) {
  stream->clear(stream->context);
  stream->load(stream->context, bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Fixed-width uppercase hex with leading zeros, filled from the last digit backwards, e.g. Hex(19,
// 4) gives "0013". Digits above the width are dropped.
std::string Hex(uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kDigits[value & 15];
  return out;
}

// A null stream reads as empty. Otherwise all `size` bytes are read from offset 0.
std::string ReadAll(ZSQL_STREAM* stream) {
  if (stream == nullptr) return {};
  std::string bytes(static_cast<size_t>(stream->size(stream->context)), '\0');
  stream->read(stream->context, 0, bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

}  // namespace

// Hands out a new id and records the parameter bytes plus a summary "count:tables@folder", with
// null strings written as empty. That summary is also what fake_sql_Last(0) returns.
FAKE_API const char* dll_sql_Prepare(ZSQL_OWNER*, int32_t* sql_id, ZSQL_PROGRESS_FUNC, void*, uint8_t,
                                     const char*, uint8_t, int32_t table_count, const char* tables,
                                     const char* data_folder, int32_t, int32_t, int32_t, const char*,
                                     ZSQL_STREAM* params, uint8_t, uint8_t, int32_t* error_code) {
  *error_code = 0;
  *sql_id = ++g_next_id;
  Statement& s = Statements()[*sql_id];
  s.params = ReadAll(params);
  s.tables = std::to_string(table_count) + ":" + (tables ? tables : "") + "@" + (data_folder ? data_folder : "");
  g_last_prepare = s.tables;
  g_last_params = s.params;
  return nullptr;
}

// An unknown id gives code 2. "FAIL" gives code 1 with "boom", and any other text not starting
// with "SELECT " gives code 1 with empty text. Otherwise the number after the prefix becomes the
// row count, with 4 fields and the 19-byte record.
FAKE_API const char* dll_sql_OpenSQL(int32_t sql_id, const char* sql, int32_t* record_count, int32_t* field_count,
                                     int32_t* record_size, int32_t* error_code) {
  *error_code = 0;
  auto it = Statements().find(sql_id);
  if (it == Statements().end()) return Text(ZSQL_TEXT_SQLID_NOT_FOUND, error_code, 2);
  std::string text = sql ? sql : "";
  if (text == "FAIL") return Text("boom", error_code, 1);
  // rfind with position 0 only matches at the start, so this is a prefix test.
  if (text.rfind("SELECT ", 0) != 0) return Text("", error_code, 1);
  it->second.rows = std::stoi(text.substr(7));
  it->second.open = true;
  *record_count = it->second.rows;
  *field_count = 4;
  *record_size = kRecordSize;
  return nullptr;
}

FAKE_API const char* dll_sql_ExecSQL(int32_t sql_id, const char* sql, ZSQL_STREAM* params, int32_t* error_code) {
  *error_code = 0;
  auto it = Statements().find(sql_id);
  if (it == Statements().end()) return Text(ZSQL_TEXT_SQLID_NOT_FOUND, error_code, 2);
  // The text and parameters are recorded as "sql|params" before the FAIL check, so a failed exec
  // is still visible through fake_sql_Last(2).
  it->second.last_exec = std::string(sql ? sql : "") + "|" + ReadAll(params);
  g_last_exec = it->second.last_exec;
  if (std::string(sql ? sql : "") == "FAIL") return Text("exec boom", error_code, 1);
  return nullptr;
}

FAKE_API const char* dll_sql_GetStructure(int32_t sql_id, ZSQL_STREAM* stream, int32_t* error_code) {
  *error_code = 0;
  std::string s;
  // Each field is five CRLF-terminated lines: name, type code, size and offset as 4 hex digits
  // each, then "N".
  s += "NAME\r\n0001\r\n" + Hex(kNameSize, 4) + "\r\n" + Hex(kNameOffset, 4) + "\r\nN\r\n";
  s += "AMOUNT\r\n0003\r\n0004\r\n" + Hex(kAmountOffset, 4) + "\r\nN\r\n";
  s += "BORN\r\n0009\r\n0004\r\n" + Hex(kBornOffset, 4) + "\r\nN\r\n";
  s += "NOTE\r\n0010\r\n0000\r\n" + Hex(kRecordSize, 4) + "\r\nN\r\n";
  // The field list is built first, but an unknown id still fails before anything is delivered.
  if (Statements().count(sql_id) == 0) return Text(ZSQL_TEXT_SQLID_NOT_FOUND, error_code, 2);
  Deliver(stream, s);
  return nullptr;
}

// The reply is an 8-hex-digit row count followed, for each row, by its 8-hex-digit record number
// and its 19 record bytes. For example, start 3 and count 2 over 25 rows gives "00000002", then
// "00000067" with row 3 and "00000068" with row 4.
FAKE_API const char* dll_sql_GetRecord(int32_t sql_id, ZSQL_STREAM* stream, int32_t start_row, int32_t count,
                                       int32_t* rows_read, int32_t* error_code) {
  *error_code = 0;
  *rows_read = 0;
  auto it = Statements().find(sql_id);
  if (it == Statements().end()) return Text(ZSQL_TEXT_SQLID_NOT_FOUND, error_code, 2);
  ++g_requests;
  // Start rows of 0 and below are read from row 1.
  int32_t row = start_row < 2 ? 1 : start_row;
  std::string out = "00000000";
  int32_t n = 0;
  for (; n < count && row <= it->second.rows; ++n, ++row) {
    // The buffer is zeroed, so the name is padded with zero bytes up to 11.
    char buffer[kRecordSize] = {};
    std::string name = "ROW " + std::to_string(row);
    std::memcpy(buffer + kNameOffset, name.data(), name.size());
    int32_t amount = row * 10;
    std::memcpy(buffer + kAmountOffset, &amount, 4);
    // Rows divisible by 5 get 0, which stands for no date.
    int32_t born = row % 5 == 0 ? 0 : 40000 + row;
    std::memcpy(buffer + kBornOffset, &born, 4);
    out += Hex(static_cast<uint32_t>(100 + row), 8);
    out.append(buffer, kRecordSize);
  }
  // The "00000000" placeholder is overwritten once the number of rows actually sent is known.
  out.replace(0, 8, Hex(static_cast<uint32_t>(n), 8));
  g_rows_sent += n;
  *rows_read = n;
  Deliver(stream, out);
  return nullptr;
}

FAKE_API const char* dll_sql_ReadBlobData(int32_t sql_id, ZSQL_STREAM* stream, int32_t row, int32_t field_index,
                                          int32_t* error_code) {
  *error_code = 0;
  if (Statements().count(sql_id) == 0) return Text(ZSQL_TEXT_SQLID_NOT_FOUND, error_code, 2);
  // Only field index 3 (NOTE, the fourth column counting from 0) has blob data, and only for rows
  // from 1 on.
  if (field_index != 3 || row < 1) return Text("Error reading blob data", error_code, 1);
  Deliver(stream, "note " + std::to_string(row));
  return nullptr;
}

FAKE_API const char* dll_sql_CloseSQL(int32_t sql_id, int32_t* error_code) {
  *error_code = 0;
  auto it = Statements().find(sql_id);
  if (it == Statements().end()) return Text(ZSQL_TEXT_SQLID_NOT_FOUND, error_code, 2);
  // Closing keeps the statement prepared, so it still counts in fake_sql_Stats until it is
  // unprepared.
  it->second.open = false;
  return nullptr;
}

FAKE_API const char* dll_sql_UnPrepareSQL(int32_t sql_id, int32_t* error_code) {
  *error_code = 0;
  if (Statements().erase(sql_id) == 0) return Text(ZSQL_TEXT_SQLID_NOT_FOUND, error_code, 2);
  return nullptr;
}

FAKE_API const char* dll_sql_Refresh(int32_t, int32_t* error_code) {
  *error_code = 0;
  return nullptr;
}

FAKE_API const char* dll_sql_RecCount(int32_t sql_id, int32_t* record_count, int32_t* error_code) {
  *error_code = 0;
  *record_count = Statements().count(sql_id) ? Statements()[sql_id].rows : 0;
  return nullptr;
}

// All three collation setters report -1.
FAKE_API int32_t dll_sql_SetSystemCollation(void) { return -1; }
FAKE_API int32_t dll_sql_SetMachineCollation(void) { return -1; }
FAKE_API int32_t dll_sql_AddDudenCollation(void) { return -1; }
// dll_sql_AddEtecCollation is left out: a library without an export.

// Requests and rows of dll_sql_GetRecord so far; the number of statements
// still prepared; reset with `reset`.
FAKE_API void fake_sql_Stats(int32_t* requests, int32_t* rows, int32_t* prepared, int32_t reset) {
  *requests = g_requests;
  *rows = g_rows_sent;
  *prepared = static_cast<int32_t>(Statements().size());
  // Reset clears the request and row counters only. The prepared count is always the current size
  // of the map.
  if (reset != 0) g_requests = g_rows_sent = 0;
}

// What the last prepare received (0: table count, descriptors and folder;
// 1: the parameter stream) and what the last exec received (2).
FAKE_API const char* fake_sql_Last(int32_t what, int32_t* length) {
  // 0 selects the last prepare summary, 1 the last parameter bytes, and any other value the last
  // exec text.
  const std::string& text = what == 0 ? g_last_prepare : what == 1 ? g_last_params : g_last_exec;
  *length = static_cast<int32_t>(text.size());
  return text.data();
}
