// TSession: the table commands, each carried out by this process's engine.
// Requests are read strictly (every field where it belongs, numbers that are
// numbers); file names go through the path guard; names the server hands
// back are made relative to the databases.
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "protocol/server_wire.h"
#include "rtl/strings.h"
#include "session.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"

namespace zserver {

namespace fs = std::filesystem;
using namespace tableaccess::wire;

namespace {

// Every handler reaches the engine through this accessor, so all commands act on the one engine of
// this process and on whichever work area it has selected after earlier Select, Use, UseEx,
// CreateNew or Close calls.
tableaccess::TLocalEngineBackend& E() { return tableaccess::LocalEngine(); }

// The engine reports logical values as 16-bit integers; any non-zero value counts as true, so both
// -1 (the value this file passes for "on") and 1 map to true.
bool True(int16_t value) { return value != 0; }

std::string Float(double value) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

// A whole payload as a decimal number.
std::optional<int64_t> DecPayload(std::string_view payload) { return ParseDec(TrimBlanks(payload)); }

// A padded text field: null for a blank one (the engine's "no argument").
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// The engine's date format code of a date format ordinal (the last one is
// the system's own format).
int16_t DateCode(uint32_t ordinal) { return ordinal >= 7 ? 99 : static_cast<int16_t>(ordinal); }

}  // namespace

// The client counts positions in the controlling order. With no order (IndexOrd 0) the physical
// record number is used. Under an order, the engine's fraction is scaled onto 1..count: with 11
// records and fraction 0.5, llround(0.5 * 10) + 1 = 6. With 0 or 1 record the answer is 1.
int32_t TSession::LogicalPosition() {
  int32_t recno = E().RecNo();
  if (E().IndexOrd() == 0) return recno;
  int32_t count = E().RecCount();
  double fraction = E().OrderPosGet();
  return count <= 1 ? 1 : static_cast<int32_t>(std::llround(fraction * (count - 1))) + 1;
}

// The alias comes from the file's stem, upper-cased and cut to 8 characters. Each character
// outside A-Z, digits included, becomes '_', and "T" is used when nothing is left. While the
// candidate is in use, a counter replaces its tail so it stays within 8 characters: "ORDERS" is
// next tried as "ORDERS1", and "CUSTOMER" as "CUSTOME1". The loop ends only when a free candidate
// is found.
std::string TSession::MakeAlias(const std::string& file) {
  std::string alias = rtl::UpperCase(fs::path(file).stem().string());
  if (alias.size() > 8) alias.resize(8);
  for (char& c : alias) {
    if (c < 'A' || c > 'Z') c = '_';
  }
  if (alias.empty()) alias = "T";
  for (int n = 1;; ++n) {
    // A result of 0 from WorkArea is taken to mean that no open area carries this alias.
    if (E().WorkArea(alias.c_str()) == 0) return alias;
    std::string digits = std::to_string(n);
    alias = alias.substr(0, 8 - std::min<size_t>(digits.size(), 8)) + digits;
  }
}

// ---------------------------------------------------------------- open and work areas

void TSession::UseEx(std::string_view payload) {
  // Fields come in a fixed order: file and alias as 255-character texts, then mode and driver as
  // one decimal digit each, then the commit value as a decimal filling the rest. Any of them
  // failing ends in Malformed before the file is looked at.
  TPayloadReader in(payload);
  std::string file = in.Text(255);
  std::string alias = rtl::Trim(in.Text(255));
  std::string_view mode = in.Raw(1);
  std::string_view driver = in.Raw(1);
  std::optional<int64_t> commit = ParseDec(in.Rest());
  std::optional<int64_t> m = ParseDec(mode), d = ParseDec(driver);
  if (!in.ok() || !m || !d || !commit) return Malformed();
  // When ClientPath yields nothing, the handler returns without setting a reply of its own.
  std::optional<std::string> path = ClientPath(file, TPathGuard::kExisting);
  if (!path) return;
  // last_database_ is set before the open is tried, so CurrentDatabase can fall back to it even
  // when the open fails.
  std::string database = paths_.DatabaseOf(*path);
  last_database_ = database;
  if (alias.empty()) alias = MakeAlias(*path);
  int16_t area = E().UseEx(path->c_str(), alias.c_str(), static_cast<int16_t>(*m), static_cast<int16_t>(*d),
                           static_cast<int16_t>(*commit));
  // Only a positive area counts as an open table. Otherwise the session's current area and
  // database map stay as they were, but the engine's number is still sent back as 4 hex digits.
  if (area > 0) {
    current_area_ = area;
    area_database_[area] = database;
  }
  Reply(Hex(area, 4));
}

// Opens a table by database name and file name. It can apply the client's environment settings
// first, and it answers with one fixed-layout header followed by descriptions of the table's
// indexes.
void TSession::Use(std::string_view payload) {
  TPayloadReader in(payload);
  std::string database_name = rtl::Trim(in.Text(255));
  std::string file_name = rtl::Trim(in.Text(255));
  std::optional<int64_t> mode = ParseDec(in.Raw(1));
  std::optional<int64_t> driver = ParseDec(in.Raw(1));
  std::string password = in.Text(255);
  bool turbo_read = in.YN();
  std::string index_name = rtl::Trim(in.Text(255));
  uint32_t epoch = in.Hex(4);
  uint32_t date_format = in.Hex(4);
  uint32_t memo_block_size = in.Hex(4);
  bool deleted = in.YN(), century = in.YN(), soft_seek = in.YN(), exact = in.YN(), oem = in.YN();
  bool environment = in.YN();
  std::optional<int64_t> commit = ParseDec(in.Rest());
  if (!in.ok() || !mode || !driver || !commit) return Malformed();

  std::string reply_head;
  // Every failure still answers in the success layout, filled with zeroes and blanks (area 0,
  // counts 0, "N", 255 blanks, orders 0, block length 0), then an 8-hex error code and the reason
  // with server folders hidden. The client thus reads one shape either way; a success ends with
  // code 0.
  auto fail = [&](int32_t code, const std::string& text) {
    std::string head = Hex(0, 4) + Hex(0, 8) + Hex(0, 8) + Hex(0, 8) + "N" + std::string(255, ' ') + Hex(0, 4) +
                       Hex(0, 4) + Hex(0, 8);
    Reply(head + Hex(code, 8) + ForClient(text));
  };
  // A database the user may not use, named by its name or by its folder,
  // is answered as one that does not exist, and so is a file name leading
  // into one (the log keeps the cause).
  const TDatabase* database = paths_.Database(database_name);
  if (database == nullptr) {
    paths_.NoteHidden(paths_.RightsRefusal(database_name));
    return fail(1, "Invalid DatabaseName value : " + database_name);
  }
  last_database_ = database->name;
  std::string file = file_name;
  // A name without an extension gets ".DBF" before resolution, so "CUSTOMER" is looked for as
  // "CUSTOMER.DBF". A name with any extension is kept as given.
  if (fs::path(file).extension().empty()) file += ".DBF";
  std::string error;
  std::optional<std::string> path = paths_.Resolve(database->name, file, TPathGuard::kExisting, error);
  if (!path) return fail(1, "Table does not exist.\rFile or directory does not exist.\rFile: " + file);
  // The environment settings are applied before the open, and only when the client sets the
  // environment flag; "on" is passed as -1. Turbo read and translation are set after the open
  // instead.
  if (environment) {
    E().SetEpoch(static_cast<int16_t>(epoch));
    E().SetDeleted(deleted ? -1 : 0);
    E().SetCentury(century ? -1 : 0);
    E().SetMemoBlockSize(static_cast<int16_t>(memo_block_size));
    // Ordinals 0 to 6 pass through unchanged; 7 and above become 99.
    E().SetDateFormat(DateCode(date_format));
    E().SetSoftSeek(soft_seek ? -1 : 0);
    E().SetExact(exact ? -1 : 0);
  }
  // Engine errors left from earlier requests are dropped first, so the reason attached to a failed
  // open is the first error this open reported, after a carriage return.
  engine_errors_.clear();
  int16_t area = E().UseEx(path->c_str(), MakeAlias(*path).c_str(), static_cast<int16_t>(*mode),
                           static_cast<int16_t>(*driver), static_cast<int16_t>(*commit));
  if (area < 1) {
    std::string why = engine_errors_.empty() ? std::string() : "\r" + engine_errors_.front();
    engine_errors_.clear();
    return fail(1, "Unable to open table: " + file + why);
  }
  current_area_ = area;
  area_database_[area] = database->name;
  E().SetTurboRead(turbo_read ? -1 : 0);
  E().SetTranslate(oem ? -1 : 0);
  // The encrypted flag sent in the reply is read before any password from the request is applied.
  bool encrypted = True(E().IsEncrypted(0));
  if (!password.empty()) E().SetPassword(password.c_str());
  // With driver 1, a named index is not looked up as a tag. Each index description then takes its
  // name from its index file instead of a tag name, and orders without an index file are skipped.
  bool ntx = *driver == 1;
  if (!index_name.empty() && !ntx) {
    int16_t order = E().TagArea(index_name.c_str());
    // An unknown tag undoes the open: the area is closed and dropped from the session's maps, so
    // the error reply leaves no table open behind it.
    if (order == 0) {
      E().Close();
      area_database_.erase(area);
      current_area_ = 0;
      engine_errors_.clear();
      return fail(1, "Invalid IndexName value : " + index_name);
    }
    E().SetOrder(order);
  }
  // The index descriptions, as a table builds its index definitions.
  std::string block;
  int count = 0;
  // The loop makes each order current in turn to read its key, type and flags. The order that was
  // current is saved in kept and restored afterwards, so the reply reports the order the client
  // chose.
  int32_t orders = E().SysProp(3000, 0);
  int16_t kept = E().IndexOrd();
  for (int16_t e = 1; e <= orders; ++e) {
    std::string file_of = E().IndexName(e);
    if (ntx && file_of.empty()) continue;
    E().SetOrder(e);
    std::string key = rtl::UpperCase(E().IndexKey());
    std::string name = ntx ? paths_.ClientName(database->name, file_of) : E().TagName(e);
    int16_t type = E().IndexType();
    // A key containing '+', '(' or '-' is flagged as an expression and sent with an empty field
    // list. For example "UPPER(NAME)" is an expression, while "NAME" gets its key field from the
    // engine.
    bool expression = key.find_first_of("+(-") != std::string::npos;
    std::string fields = expression ? std::string() : E().IndexKeyField();
    std::optional<std::string> n = PadRight(name, 255), f = PadRight(fields, 255),
                               s = PadRight(fs::path(file_of).filename().string(), 255), k = PadRight(key, 255);
    // When PadRight yields nothing for any of the four texts, the whole description is left out
    // and not counted, so count always matches the descriptions in block.
    if (!n || !f || !s || !k) continue;
    block += *n + *f + *s + *k;
    // Six one-character flags follow the four 255-character texts, making each description 1026
    // characters. Primary is always "0" here, and unique is set only for index types 2 and 4.
    block += "0";                                                         // primary
    block += type == 2 || type == 4 ? "1" : "0";                          // unique
    block += E().SysProp(3002, 0) != 0 ? "1" : "0";                       // descending
    block += key.find("UPPER(") != std::string::npos ? "1" : "0";         // case-insensitive
    block += expression ? "1" : "0";                                      // expression
    block += ntx ? "1" : "0";                                             // non-maintained
    ++count;
  }
  E().SetOrder(kept);
  engine_errors_.clear();
  // Layout: area (4 hex); record count, field count and record size (8 hex each); encrypted flag;
  // 255 blanks; current order and description count (4 hex each); block length (8 hex); the block;
  // and error code 0.
  std::string reply = Hex(area, 4) + Hex(E().RecCount(), 8) + Hex(E().FieldCount(), 8) + Hex(E().RecSize(), 8) +
                      YN(encrypted) + *PadRight("", 255) + Hex(E().IndexOrd(), 4) + Hex(count, 4) +
                      Hex(static_cast<int64_t>(block.size()), 8) + block + Hex(0, 8);
  Reply(reply);
}

void TSession::Alias(std::string_view payload) {
  // Alias takes the area as decimal text with blanks allowed around it, and returns the engine's
  // alias text unchanged.
  std::optional<int64_t> area = DecPayload(payload);
  if (!area) return Malformed();
  Reply(E().Alias(static_cast<int16_t>(*area)));
}

void TSession::Select(std::string_view payload) {
  // Select takes hex, unlike Alias's decimal. current_area_ is set from the request itself, and
  // that value is what CurrentDatabase and the code-page query in SysProp consult.
  std::optional<uint32_t> area = ParseHex(payload);
  if (!area) return Malformed();
  E().Select(static_cast<int16_t>(*area));
  current_area_ = static_cast<int16_t>(*area);
  Reply("");
}

void TSession::Close(std::string_view) {
  // Close acts on the selected area. Afterwards no area is current in the session's view, so
  // CurrentDatabase falls back to the last database named until another Select or open.
  E().Close();
  area_database_.erase(current_area_);
  current_area_ = 0;
  Reply("");
}

// The payload goes to the engine untrimmed as the alias to look up.
void TSession::WorkArea(std::string_view payload) { Reply(Dec(E().WorkArea(std::string(payload).c_str()))); }

// The engine's full path is turned into a name relative to the current table's database before it
// reaches the client.
void TSession::BaseName(std::string_view) { Reply(paths_.ClientName(CurrentDatabase(), E().BaseName())); }

// ---------------------------------------------------------------- create and copy

void TSession::CreateNew(std::string_view payload) {
  // Driver is a single hex digit and the field count 8 hex digits. Only the file-name part of the
  // client's path is resolved, against the named database, and it must not exist yet.
  TPayloadReader in(payload);
  std::string database_name = rtl::Trim(in.Text(255));
  std::string file = rtl::Trim(in.Text(255));
  uint32_t driver = in.Hex(1);
  uint32_t fields = in.Hex(8);
  if (!in.ok() || !in.AtEnd()) return Malformed();
  const TDatabase* database = paths_.Database(database_name);
  if (database == nullptr) {
    paths_.NoteHidden(paths_.RightsRefusal(database_name));
    return Refuse("Invalid DatabaseName value : " + database_name);
  }
  last_database_ = database->name;
  std::string error;
  std::optional<std::string> path = paths_.Resolve(database->name, fs::path(file).filename().string(),
                                                   TPathGuard::kNew, error);
  if (!path) return Refuse(error);
  int16_t area = E().CreateNew(path->c_str(), MakeAlias(*path).c_str(), static_cast<int16_t>(driver),
                               static_cast<int16_t>(fields));
  if (area > 0) {
    current_area_ = area;
    area_database_[area] = database->name;
  }
  // Unlike UseEx, the resulting area goes back in decimal; a failed create still sends the
  // engine's number without changing the session's area.
  Reply(Dec(area));
}

void TSession::CreateField(std::string_view payload) {
  TPayloadReader in(payload);
  // Name and type are 10-character padded texts; width and decimals are 10-character decimal
  // fields with blanks allowed, e.g. "10" and "2".
  std::string name = rtl::Trim(in.Text(10));
  std::string type = rtl::Trim(in.Text(10));
  std::optional<int64_t> width = ParseDec(TrimBlanks(in.Raw(10)));
  std::optional<int64_t> decimals = ParseDec(TrimBlanks(in.Raw(10)));
  if (!in.ok() || !in.AtEnd() || !width || !decimals) return Malformed();
  E().CreateField(name.c_str(), type.c_str(), static_cast<int16_t>(*width), static_cast<int16_t>(*decimals));
  Reply("");
}

void TSession::CreateExec(std::string_view) { Reply(YN(True(E().CreateExec()))); }

// The target must be a path that does not exist yet. A blank alias is derived from the target's
// name, as for an opened table.
void TSession::CopyStructure(std::string_view payload) {
  TPayloadReader in(payload);
  std::string file = in.Text(255);
  std::string alias = rtl::Trim(in.Text(255));
  if (!in.ok() || !in.AtEnd()) return Malformed();
  std::optional<std::string> path = ClientPath(file, TPathGuard::kNew);
  if (!path) return;
  if (alias.empty()) alias = MakeAlias(*path);
  Reply(YN(True(E().CopyStructure(path->c_str(), alias.c_str()))));
}

// CopyFile, CopyFileText and CopyStructure all write a new file, so they resolve with kNew; the
// engine's logical result goes back as Y or N.
void TSession::CopyFile(std::string_view payload) {
  TPayloadReader in(payload);
  std::string file = in.Text(255);
  if (!in.ok() || !in.AtEnd()) return Malformed();
  std::optional<std::string> path = ClientPath(file, TPathGuard::kNew);
  if (!path) return;
  Reply(YN(True(E().CopyFile(path->c_str()))));
}

void TSession::CopyFileText(std::string_view payload) {
  TPayloadReader in(payload);
  std::string file = in.Text(255);
  uint32_t format = in.Hex(4);
  if (!in.ok() || !in.AtEnd()) return Malformed();
  std::optional<std::string> path = ClientPath(file, TPathGuard::kNew);
  if (!path) return;
  Reply(YN(True(E().CopyFileText(path->c_str(), static_cast<int16_t>(format)))));
}

// Unlike the copy commands, the source must already exist (kExisting). A blank condition becomes
// null, the engine's "no argument".
void TSession::AppendFrom(std::string_view payload) {
  TPayloadReader in(payload);
  std::string file = in.Text(255);
  std::optional<int64_t> type = ParseDec(TrimBlanks(in.Raw(10)));
  std::string condition = rtl::Trim(in.Text(255));
  if (!in.ok() || !in.AtEnd() || !type) return Malformed();
  std::optional<std::string> path = ClientPath(file, TPathGuard::kExisting);
  if (!path) return;
  Reply(YN(True(E().AppendFrom(path->c_str(), static_cast<int16_t>(*type), OrNull(condition)))));
}

// ---------------------------------------------------------------- navigation

void TSession::Go(std::string_view payload) {
  // The reply is the logical position after the move, not the record number, so under an order the
  // client learns the row's place in that order.
  std::optional<uint32_t> recno = ParseHex(payload);
  if (!recno) return Malformed();
  E().Go(static_cast<int32_t>(*recno));
  Reply(Hex(LogicalPosition(), 8));
}

void TSession::GoTop(std::string_view) {
  E().GoTop();
  Reply("");
}

void TSession::GoBottom(std::string_view) {
  E().GoBottom();
  Reply("");
}

void TSession::Skip(std::string_view payload) {
  // The count is unsigned hex cast to int32, so a backward skip arrives in two's complement:
  // "FFFFFFFF" moves one record back.
  std::optional<uint32_t> count = ParseHex(payload);
  if (!count) return Malformed();
  E().Skip(static_cast<int32_t>(*count));
  Reply("");
}

void TSession::Bof(std::string_view) { Reply(YN(True(E().Bof()))); }
void TSession::Eof(std::string_view) { Reply(YN(True(E().Eof()))); }
void TSession::Found(std::string_view) { Reply(YN(True(E().Found()))); }
void TSession::RecNo(std::string_view) { Reply(Dec(E().RecNo())); }
void TSession::RecCount(std::string_view) { Reply(Dec(E().RecCount())); }
void TSession::Count(std::string_view) { Reply(Dec(E().Count())); }
// The whole payload, padding included, is the key handed to the engine.
void TSession::Seek(std::string_view payload) { Reply(YN(True(E().Seek(std::string(payload).c_str())))); }

void TSession::Locate(std::string_view payload) {
  // The first character picks the engine's flag ("Y" gives -1, "N" gives 0) and the rest is the
  // condition, so "NNAME='X'" passes NAME='X' with 0.
  if (payload.empty() || (payload[0] != 'Y' && payload[0] != 'N')) return Malformed();
  std::string condition(payload.substr(1));
  Reply(YN(True(E().Locate(condition.c_str(), payload[0] == 'Y' ? -1 : 0))));
}

namespace {

// The gauge of a CALCULATE walk: the progress frame, then a look for the
// client's stop frame.
TQ_BOOL CalculateGauge(TQ_SHORT percent, void* data) {
  // data is the TSession that Calculate passes to the engine. Progress sends a frame only when the
  // percentage changed, and the return value reports whether the client's stop frame has arrived.
  auto* session = static_cast<TSession*>(data);
  session->Progress(0, 100, percent);
  return session->CancelArrived() ? TQ_TRUE : TQ_FALSE;
}

}  // namespace

// Layout: scope as one decimal digit, scope value as 8 hex digits, then three texts, each an 8-hex
// length followed by that many bytes. A length beyond the bytes that remain is malformed, checked
// before Raw reads.
void TSession::Calculate(std::string_view payload) {
  TPayloadReader in(payload);
  std::optional<int64_t> scope = ParseDec(in.Raw(1));
  const int32_t scope_value = static_cast<int32_t>(in.Hex(8));
  std::string texts[3];
  for (std::string& text : texts) {
    const uint32_t length = in.Hex(8);
    if (!in.ok() || length > in.Remaining()) return Malformed();
    text = std::string(in.Raw(length));
    // The texts reach the engine as C strings, where an embedded NUL would silently cut them
    // short, so such a request is rejected.
    if (text.find('\0') != std::string::npos) return Malformed();
  }
  if (!in.ok() || !in.AtEnd() || !scope || *scope < TQ_SCOPE_ALL || *scope > TQ_SCOPE_RECORD) return Malformed();
  // A record size of 0 or less is taken to mean no table is open in the selected area.
  if (E().RecSize() <= 0) return Refuse("No table in the selected work area");
  TQ_CALC_RESULT r{};
  std::string error;
  auto text = [](const std::string& t) { return t.empty() ? nullptr : t.c_str(); };
  if (!E().Calculate(text(texts[0]), static_cast<int16_t>(*scope), scope_value, text(texts[1]), text(texts[2]),
                     &CalculateGauge, this, r, error)) {
    // On failure: "N", then stopped_at, visited and count (8 hex each), then the error with server
    // folders hidden. On success, stopped_at moves after the cancelled flag, and sum, min and max
    // follow as hex doubles.
    return Reply("N" + Hex(r.stopped_at, 8) + Hex(r.visited, 8) + Hex(r.count, 8) + ForClient(error));
  }
  Reply("Y" + Hex(r.visited, 8) + Hex(r.count, 8) + YN(r.cancelled != 0) + Hex(r.stopped_at, 8) + HexDouble(r.sum) +
        HexDouble(r.min) + HexDouble(r.max));
}

// A stop frame that came after its walk had ended: nothing to stop.
void TSession::Cancel(std::string_view) {}

// The whole trimmed payload must be one number: from_chars stops at trailing text, which the end
// check rejects, and infinities or NaN are refused, e.g. "0.25" passes.
void TSession::OrderPosSet(std::string_view payload) {
  std::string_view text = TrimBlanks(payload);
  double fraction = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fraction);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(fraction)) return Malformed();
  E().OrderPosSet(fraction);
  Reply("");
}

// Returns up to fetch_count rows (at least 1) in one reply. mode chooses the first step: 0 stays,
// 1 moves forward, 2 moves back; later steps go back only when mode is 2. Each row is a status
// digit, the record number and position (8 hex each), then the record. The walk stops after the
// first row whose status is not 0.
void TSession::TraverseTable(std::string_view payload) {
  TPayloadReader in(payload);
  bool at_beginning = in.YN();
  bool at_end = in.YN();
  std::optional<int64_t> eof_action = ParseDec(in.Raw(1));
  std::optional<int64_t> mode = ParseDec(in.Raw(1));
  std::optional<int64_t> last_mode = ParseDec(in.Raw(1));
  uint32_t fetch_count = in.Hex(8);
  uint32_t recno = in.Hex(8);
  if (!in.ok() || !in.AtEnd() || !eof_action || !mode || !last_mode || *mode > 2) return Malformed();
  int32_t record_size = E().RecSize();
  if (record_size <= 0) return Refuse("No table in the selected work area");
  // As many rows as the frame limit allows.
  uint64_t row_size = 17 + static_cast<uint64_t>(record_size);
  uint64_t most = (context_.config->max_frame_bytes - 8) / row_size;
  uint32_t count = static_cast<uint32_t>(std::min<uint64_t>({std::max<uint32_t>(fetch_count, 1), most, 100000}));
  // A start record is used only when neither edge flag is set and recno is non-zero.
  if (!at_beginning && !at_end && recno > 0) E().Go(static_cast<int32_t>(recno));
  // The reply is built in place: the count, then the rows.
  std::string rows;
  rows.reserve(8 + static_cast<size_t>(count) * row_size);
  // Eight '0' characters hold the count's place until the number of rows is known.
  rows.append(8, '0');
  std::string record(static_cast<size_t>(record_size), ' ');
  uint32_t produced = 0;
  int32_t position = 0;
  for (uint32_t i = 0; i < count; ++i) {
    bool first = i == 0;
    // previous is the record before this step; the first step from an edge uses 0 so that it never
    // matches. A step that leaves the record number unchanged counts as reaching the edge, just as
    // Eof or Bof does.
    int32_t previous = first && (at_beginning || at_end) ? 0 : E().RecNo();
    int step = first ? static_cast<int>(*mode) : (*mode == 2 ? 2 : 1);
    int result = 0;  // 0 OK, 1 beginning, 2 end
    switch (step) {
      case 0:
        // With eof_action 1, a position at EOF is pulled back to the last record; status 2 is
        // reported only if EOF still holds, as in an empty set.
        if (True(E().Eof()) && *eof_action == 1) {
          E().GoBottom();
          if (True(E().Eof())) result = 2;
        } else if (True(E().Bof()) && True(E().Eof())) {
          // BOF and EOF: an empty set, or the position past the end reached
          // by GO (the engine reports BOF there too).  Only the top tells.
          const int32_t here = E().RecNo();
          E().GoTop();
          if (True(E().Eof())) result = 2;
          else E().Go(here);
        }
        break;
      case 1:
        if (first && at_beginning) E().GoTop();
        else E().Skip(1);
        if (True(E().Eof()) || E().RecNo() == previous) {
          // At the end the engine is left on the last record rather than past it. The row reports
          // that record's number with status 2, position 0 and a blank record.
          E().GoBottom();
          result = 2;
        }
        break;
      default:
        if (first && at_end) E().GoBottom();
        else E().Skip(-1);
        if (True(E().Bof()) || E().RecNo() == previous) {
          E().GoTop();
          result = 1;
        }
        break;
    }
    int32_t row_recno = E().RecNo();
    // Only status 0 rows read the record. For the rest, positions follow the step: a first row at
    // 5 gives 5, 6, 7 going forward and 5, 4, 3 going back.
    if (result == 0) {
      E().GetRecord(record.data());
      // The first row's position is asked of the engine; the next follow.
      position = first ? LogicalPosition() : position + (step == 2 ? -1 : 1);
    } else {
      std::fill(record.begin(), record.end(), ' ');
    }
    rows += static_cast<char>('0' + result);
    rows += Hex(row_recno, 8);
    rows += Hex(result == 0 ? position : 0, 8);
    rows += record;
    ++produced;
    if (result != 0) break;
  }
  // produced includes the closing edge row, so the client always finds as many rows as the count
  // says.
  rows.replace(0, 8, Hex(produced, 8));
  Reply(std::move(rows));
}

// ---------------------------------------------------------------- records

void TSession::AppendBlank(std::string_view) {
  // The reply is the number of the record just appended, in 8 hex digits.
  E().AppendBlank();
  Reply(Hex(E().RecNo(), 8));
}

void TSession::Replace(std::string_view payload) {
  TPayloadReader in(payload);
  std::string field = rtl::Trim(in.Text(10));
  uint32_t type = in.Hex(4);
  std::string_view value = in.Rest();
  if (!in.ok()) return Malformed();
  std::string data(value);
  // Codes 1, 2 and 32 need exactly 4 bytes, 8 needs 8, and 128 needs 1; 1024, 1025, 1056 and 3072
  // take any length. Any other code is refused with a reason rather than treated as malformed.
  switch (type) {
    case 1:
    case 2:
    case 32:
      if (data.size() != 4) return Malformed();
      break;
    case 8:
      if (data.size() != 8) return Malformed();
      break;
    case 128:
      if (data.size() != 1) return Malformed();
      break;
    case 1024:
    case 1025:
    case 1056:
    case 3072: break;
    default:
      // 8192 would read a file of the server's; other codes carry nothing.
      return Refuse("Replace: value type " + std::to_string(type) + " is not available through the server");
  }
  // A terminating NUL is added after the value, so values of free length reach the engine as C
  // strings; Replace sets no reply of its own.
  data.push_back('\0');
  E().Replace(field.c_str(), static_cast<int16_t>(type), data.data());
}

// The payload must be exactly one record of RecSize bytes. It is copied because the engine call
// takes a writable buffer.
void TSession::PutRecord(std::string_view payload) {
  int32_t size = E().RecSize();
  if (size <= 0) return Refuse("PutRecord: no table in the selected work area");
  if (payload.size() != static_cast<size_t>(size)) return Refuse("PutRecord: record size mismatch");
  std::string record(payload);
  E().PutRecord(record.data());
}

// With no table open (RecSize 0 or less), the reply is an empty record rather than an error.
void TSession::GetRecord(std::string_view) {
  int32_t size = E().RecSize();
  std::string record(static_cast<size_t>(std::max(size, 0)), ' ');
  if (size > 0) E().GetRecord(record.data());
  Reply(record);
}

void TSession::Delete(std::string_view) {
  E().Delete();
  Reply("");
}
void TSession::Deleted(std::string_view) { Reply(YN(True(E().Deleted()))); }
void TSession::Recall(std::string_view) {
  E().Recall();
  Reply("");
}
void TSession::Commit(std::string_view) {
  E().Commit();
  Reply("");
}
void TSession::Pack(std::string_view) {
  E().Pack();
  Reply("");
}
void TSession::Zap(std::string_view) {
  E().Zap();
  Reply("");
}
void TSession::RecSize(std::string_view) { Reply(Dec(E().RecSize())); }

// ---------------------------------------------------------------- fields

void TSession::FieldCount(std::string_view) { Reply(Dec(E().FieldCount())); }
void TSession::FieldName(std::string_view payload) {
  std::optional<int64_t> position = DecPayload(payload);
  if (!position) return Malformed();
  Reply(E().FieldName(static_cast<int16_t>(*position)));
}
void TSession::FieldNum(std::string_view payload) { Reply(Dec(E().FieldNum(std::string(payload).c_str()))); }
void TSession::FieldType(std::string_view payload) { Reply(E().FieldType(std::string(payload).c_str())); }
void TSession::FieldWidth(std::string_view payload) { Reply(Dec(E().FieldWidth(std::string(payload).c_str()))); }
void TSession::FieldDecimals(std::string_view payload) {
  Reply(Dec(E().FieldDecimals(std::string(payload).c_str())));
}
void TSession::FieldOffset(std::string_view payload) { Reply(Dec(E().FieldOffset(std::string(payload).c_str()))); }
void TSession::GetTrimString(std::string_view payload) { Reply(E().GetTrimString(std::string(payload).c_str())); }
void TSession::GetInteger(std::string_view payload) { Reply(Dec(E().GetInteger(std::string(payload).c_str()))); }
void TSession::GetDouble(std::string_view payload) { Reply(Float(E().GetDouble(std::string(payload).c_str()))); }
void TSession::GetDateString(std::string_view payload) { Reply(E().GetDateString(std::string(payload).c_str())); }

// The field name is whatever follows two 8-hex-digit fields.
void TSession::GetMemo(std::string_view payload) {
  TPayloadReader in(payload);
  in.Hex(8);
  in.Hex(8);
  std::string field(in.Rest());
  if (!in.ok()) return Malformed();
  Reply(E().GetMemo(field.c_str()));
}

// Each field gives five CRLF-ended lines: name, type, then width, decimals and offset as 4 hex
// digits. Width 20 with 0 decimals, for example, gives "0014" and "0000".
void TSession::GetStructure(std::string_view) {
  std::string lines;
  int16_t count = E().FieldCount();
  for (int16_t n = 1; n <= count; ++n) {
    std::string name = E().FieldName(n);
    lines += name + "\r\n";
    lines += E().FieldType(name.c_str()) + "\r\n";
    lines += Hex(E().FieldWidth(name.c_str()), 4) + "\r\n";
    lines += Hex(E().FieldDecimals(name.c_str()), 4) + "\r\n";
    lines += Hex(E().FieldOffset(name.c_str()), 4) + "\r\n";
  }
  Reply(lines);
}

// ---------------------------------------------------------------- blobs

void TSession::GetBlob(std::string_view payload) {
  // The buffer is sized by GetBlobLength. When the engine returns fewer bytes, the reply is cut to
  // what it wrote; a negative count leaves the full zero-filled buffer.
  std::string field(payload);
  int32_t length = E().GetBlobLength(field.c_str());
  std::string bytes(static_cast<size_t>(std::max(length, 0)), '\0');
  if (length > 0) {
    int32_t got = E().GetBlob(field.c_str(), bytes.data());
    if (got >= 0 && got < length) bytes.resize(static_cast<size_t>(got));
  }
  Reply(bytes);
}

void TSession::GetBlobLength(std::string_view payload) {
  Reply(Dec(E().GetBlobLength(std::string(payload).c_str())));
}

// First half of a two-frame upload: the field and bytes are held until PutBlob. The length is 8
// hex digits and must equal the bytes that follow.
void TSession::PutBlobData(std::string_view payload) {
  TPayloadReader in(payload);
  std::string field = rtl::Trim(in.Text(10));
  uint32_t length = in.Hex(8);
  std::string_view bytes = in.Rest();
  // The pending flag is cleared before any check, so a bad data frame also discards a blob stored
  // earlier.
  blob_pending_ = false;
  if (!in.ok() || bytes.size() != length) return Refuse("PutBlob: malformed blob data");
  pending_blob_field_ = field;
  pending_blob_.assign(bytes);
  blob_pending_ = true;
}

// The held bytes are written once. Flag and buffer are cleared, so a second PutBlob without new
// data is refused, and the reply is the engine's written count in 8 hex digits.
void TSession::PutBlob(std::string_view) {
  if (!blob_pending_) return Refuse("PutBlob without blob data");
  blob_pending_ = false;
  int32_t written = E().PutBlob(pending_blob_field_.c_str(), pending_blob_.data(),
                                static_cast<int32_t>(pending_blob_.size()));
  pending_blob_.clear();
  Reply(Hex(written, 8));
}

// The destination must be a new file. A non-zero recno moves the selected area to that record
// before the blob is written.
void TSession::BlobToFile(std::string_view payload) {
  TPayloadReader in(payload);
  std::string field = rtl::Trim(in.Text(10));
  std::string file = in.Text(255);
  uint32_t recno = in.Hex(8);
  if (!in.ok() || !in.AtEnd()) return Malformed();
  std::optional<std::string> path = ClientPath(file, TPathGuard::kNew);
  if (!path) return;
  if (recno > 0) E().Go(static_cast<int32_t>(recno));
  Reply(YN(True(E().BlobToFile(field.c_str(), path->c_str()))));
}

// ---------------------------------------------------------------- indexes

void TSession::Index(std::string_view payload) {
  // The index file must not exist yet. option is a 10-character decimal field, and descending is
  // passed as -1 or 0.
  TPayloadReader in(payload);
  std::string file = in.Text(255);
  std::string key = rtl::Trim(in.Text(255));
  std::optional<int64_t> option = ParseDec(TrimBlanks(in.Raw(10)));
  bool descending = in.YN();
  std::string condition = rtl::Trim(in.Text(255));
  if (!in.ok() || !in.AtEnd() || !option) return Malformed();
  std::optional<std::string> path = ClientPath(file, TPathGuard::kNew);
  if (!path) return;
  Reply(Dec(E().Index(path->c_str(), key.c_str(), static_cast<int16_t>(*option), descending ? -1 : 0,
                      OrNull(condition))));
}

void TSession::IndexTag(std::string_view payload) {
  TPayloadReader in(payload);
  std::string file = rtl::Trim(in.Text(255));
  std::string tag = rtl::Trim(in.Text(255));
  std::string key = rtl::Trim(in.Text(255));
  std::optional<int64_t> option = ParseDec(TrimBlanks(in.Raw(10)));
  bool descending = in.YN();
  std::string condition = rtl::Trim(in.Text(255));
  if (!in.ok() || !in.AtEnd() || !option) return Malformed();
  std::optional<std::string> path;
  // A blank file name sends null to the engine instead of a path; only a named file goes through
  // ClientPath.
  if (!file.empty()) {
    path = ClientPath(file, TPathGuard::kNew);
    if (!path) return;
  }
  Reply(Dec(E().IndexTag(path ? path->c_str() : nullptr, tag.c_str(), key.c_str(), static_cast<int16_t>(*option),
                         descending ? -1 : 0, OrNull(condition))));
}

void TSession::IndexOpen(std::string_view payload) {
  TPayloadReader in(payload);
  std::string database = rtl::Trim(in.Text(255));
  std::string file = in.Text(255);
  if (!in.ok() || !in.AtEnd()) return Malformed();
  // The file belongs to the selected table's database; the connection's
  // database name stands in when no table is selected.
  std::string context = CurrentDatabase();
  // An unknown or forbidden database name leaves context empty, and Resolve decides what an empty
  // context allows.
  if (context.empty() && paths_.Database(database) != nullptr) context = paths_.Database(database)->name;
  std::string error;
  std::optional<std::string> path = paths_.Resolve(context, file, TPathGuard::kExisting, error);
  if (!path) return Refuse(error);
  Reply(Dec(E().IndexOpen(path->c_str())));
}

void TSession::IndexClose(std::string_view) {
  E().IndexClose();
  Reply("");
}
// CloseIndexes and Reindex set no reply.
void TSession::CloseIndexes(std::string_view) { E().CloseIndexes(); }
void TSession::Reindex(std::string_view) { E().Reindex(); }
void TSession::IndexOrd(std::string_view) { Reply(Dec(E().IndexOrd())); }
void TSession::IndexName(std::string_view payload) {
  std::optional<int64_t> order = DecPayload(payload);
  if (!order) return Malformed();
  // The engine's index path is made relative to the current table's database before it reaches the
  // client.
  Reply(paths_.ClientName(CurrentDatabase(), E().IndexName(static_cast<int16_t>(*order))));
}
void TSession::IndexKey(std::string_view) { Reply(E().IndexKey()); }
void TSession::IndexKeyField(std::string_view) { Reply(E().IndexKeyField()); }
void TSession::IndexCondition(std::string_view) { Reply(E().IndexCondition()); }
void TSession::IndexType(std::string_view) { Reply(Dec(E().IndexType())); }
void TSession::IndexFlip(std::string_view) { Reply(YN(True(E().IndexFlip()))); }
// The order comes in as hex, and the engine's answer goes back as decimal.
void TSession::SetOrder(std::string_view payload) {
  std::optional<uint32_t> order = ParseHex(payload);
  if (!order) return Malformed();
  Reply(Dec(E().SetOrder(static_cast<int16_t>(*order))));
}
void TSession::TagArea(std::string_view payload) { Reply(Dec(E().TagArea(std::string(payload).c_str()))); }
void TSession::TagName(std::string_view payload) {
  std::optional<uint32_t> order = ParseHex(payload);
  if (!order) return Malformed();
  Reply(E().TagName(static_cast<int16_t>(*order)));
}

void TSession::SetScope(std::string_view payload) {
  TPayloadReader in(payload);
  // Layout: two 4-hex lengths, then two fixed 255-byte fields. Only the first length bytes of each
  // are used, so top_length 3 over "ABC" plus 252 pad bytes gives "ABC".
  uint32_t top_length = in.Hex(4);
  uint32_t bottom_length = in.Hex(4);
  std::string_view top = in.Raw(255);
  std::string_view bottom = in.Raw(255);
  if (!in.ok() || !in.AtEnd() || top_length > 255 || bottom_length > 255) return Malformed();
  std::string low(top.substr(0, top_length)), high(bottom.substr(0, bottom_length));
  // A length of 0 passes null for that side.
  Reply(YN(True(E().SetScope(top_length == 0 ? nullptr : low.c_str(), bottom_length == 0 ? nullptr : high.c_str()))));
}

void TSession::GetScope(std::string_view payload) {
  std::optional<int64_t> which = DecPayload(payload);
  if (!which) return Malformed();
  Reply(E().GetScope(static_cast<int16_t>(*which)));
}

// ---------------------------------------------------------------- query and filter

void TSession::Query(std::string_view payload) {
  // An empty condition goes to the engine as null.
  std::string condition(payload);
  Reply(Dec(E().Query(OrNull(condition))));
}
void TSession::QueryRecCount(std::string_view) { Reply(Dec(E().QueryRecCount())); }
void TSession::QueryTest(std::string_view payload) { Reply(Dec(E().QueryTest(std::string(payload).c_str()))); }
// Layout: an 8-hex record number then Y or N; "Y" is passed as -1, and no reply is set.
void TSession::SetQueryBit(std::string_view payload) {
  TPayloadReader in(payload);
  uint32_t recno = in.Hex(8);
  bool on = in.YN();
  if (!in.ok() || !in.AtEnd()) return Malformed();
  E().SetQueryBit(static_cast<int32_t>(recno), on ? -1 : 0);
}
void TSession::DBFilter(std::string_view) { Reply(E().DBFilter()); }

// ---------------------------------------------------------------- expressions

void TSession::EvalLogical(std::string_view payload) { Reply(YN(True(E().EvalLogical(std::string(payload).c_str())))); }
void TSession::EvalNumeric(std::string_view payload) { Reply(Float(E().EvalNumeric(std::string(payload).c_str()))); }
void TSession::EvalString(std::string_view payload) { Reply(E().EvalString(std::string(payload).c_str())); }
// EvalTest trims blanks around the expression; the other Eval commands pass the payload as it
// came.
void TSession::EvalTest(std::string_view payload) {
  Reply(Dec(E().EvalTest(std::string(TrimBlanks(payload)).c_str())));
}

// ---------------------------------------------------------------- locks

void TSession::Rlock(std::string_view payload) {
  // Rlock and Locked take decimal record numbers, while Unlock takes hex.
  std::optional<int64_t> recno = DecPayload(payload);
  if (!recno) return Malformed();
  Reply(YN(True(E().Rlock(static_cast<int32_t>(*recno)))));
}
void TSession::Flock(std::string_view) { Reply(YN(True(E().Flock()))); }
void TSession::Unlock(std::string_view payload) {
  std::optional<uint32_t> recno = ParseHex(payload);
  if (!recno) return Malformed();
  E().Unlock(static_cast<int32_t>(*recno));
}
void TSession::Locked(std::string_view payload) {
  std::optional<int64_t> recno = DecPayload(payload);
  if (!recno) return Malformed();
  Reply(YN(True(E().Locked(static_cast<int32_t>(*recno)))));
}
void TSession::LockCount(std::string_view) { Reply(Dec(E().LockCount())); }
// The reply is the raw int32 record numbers in this machine's byte order, 4 bytes each, so three
// locks give 12 bytes; no locks give an empty reply.
void TSession::DBRLockList(std::string_view) {
  int32_t count = E().LockCount();
  std::vector<int32_t> list(static_cast<size_t>(std::max(count, 0)));
  if (count > 0) E().DBRlockList(list.data());
  std::string bytes(list.size() * sizeof(int32_t), '\0');
  if (!list.empty()) std::memcpy(bytes.data(), list.data(), bytes.size());
  Reply(bytes);
}
// The seconds are decimal, and no reply is set.
void TSession::SetLockTimeOut(std::string_view payload) {
  std::optional<int64_t> seconds = DecPayload(payload);
  if (!seconds) return Malformed();
  E().SetLockTimeout(static_cast<int32_t>(*seconds));
}

// ---------------------------------------------------------------- encryption

void TSession::SetPassword(std::string_view payload) { E().SetPassword(std::string(payload).c_str()); }
void TSession::DbfEncrypt(std::string_view) { Reply(YN(True(E().DbfEncrypt()))); }
void TSession::DbfDecrypt(std::string_view) { Reply(YN(True(E().DbfDecrypt()))); }
void TSession::IsEncrypted(std::string_view payload) {
  std::optional<int64_t> area = DecPayload(payload);
  if (!area) return Malformed();
  Reply(YN(True(E().IsEncrypted(static_cast<int16_t>(*area)))));
}

// ---------------------------------------------------------------- settings

void TSession::SetCentury(std::string_view payload) {
  // Only exactly "Y" or "N" is accepted, with -1 as the engine's "on". SetCentury, SetDeleted and
  // SetTurboRead set a reply; SetExact, SetSoftSeek and SetTranslate do not.
  if (payload != "Y" && payload != "N") return Malformed();
  E().SetCentury(payload == "Y" ? -1 : 0);
  Reply("");
}
// The hex code goes to the engine unchanged, without the DateCode mapping that Use applies to its
// ordinal.
void TSession::SetDateFormat(std::string_view payload) {
  std::optional<uint32_t> code = ParseHex(payload);
  if (!code) return Malformed();
  E().SetDateFormat(static_cast<int16_t>(*code));
}
void TSession::SetExact(std::string_view payload) {
  if (payload != "Y" && payload != "N") return Malformed();
  E().SetExact(payload == "Y" ? -1 : 0);
}
void TSession::SetSoftSeek(std::string_view payload) {
  if (payload != "Y" && payload != "N") return Malformed();
  E().SetSoftSeek(payload == "Y" ? -1 : 0);
}
void TSession::SetDeleted(std::string_view payload) {
  if (payload != "Y" && payload != "N") return Malformed();
  E().SetDeleted(payload == "Y" ? -1 : 0);
  Reply("");
}
// The year is echoed back in decimal after the int16 cast, e.g. "7D0" gives "2000".
void TSession::SetEpoch(std::string_view payload) {
  std::optional<uint32_t> year = ParseHex(payload);
  if (!year) return Malformed();
  E().SetEpoch(static_cast<int16_t>(*year));
  Reply(Dec(static_cast<int16_t>(*year)));
}
// The reply echoes the requested size in 8 hex digits, not a value read back from the engine.
void TSession::SetMemoBlockSize(std::string_view payload) {
  std::optional<int64_t> size = DecPayload(payload);
  if (!size) return Malformed();
  E().SetMemoBlockSize(static_cast<int16_t>(*size));
  Reply(Hex(*size, 8));
}
void TSession::SetTranslate(std::string_view payload) {
  if (payload != "Y" && payload != "N") return Malformed();
  E().SetTranslate(payload == "Y" ? -1 : 0);
}
void TSession::SetTurboRead(std::string_view payload) {
  if (payload != "Y" && payload != "N") return Malformed();
  E().SetTurboRead(payload == "Y" ? -1 : 0);
  Reply("");
}

// The property is 8 hex digits, and the value's form depends on it: Y/N for one group, 1/0 for
// another, hex for a third. Every other property must carry nothing and is passed with value 0;
// the engine's answer goes back in 8 hex digits.
void TSession::SysProp(std::string_view payload) {
  TPayloadReader in(payload);
  uint32_t property = in.Hex(8);
  std::string_view part = in.Rest();
  if (!in.ok()) return Malformed();
  int32_t value = 0;
  switch (property) {
    case 1001:
    case 1003:
    case 1009:
    case 1303:
      if (part != "Y" && part != "N") return Malformed();
      value = part == "Y" ? 1 : 0;
      break;
    case 1107:
    case 1305:
    case 1302:
      if (part != "1" && part != "0") return Malformed();
      value = part == "1" ? 1 : 0;
      break;
    case 2000:
    case 3002:
    case 3004: {
      std::optional<uint32_t> number = ParseHex(part);
      if (!number) return Malformed();
      value = static_cast<int32_t>(*number);
      break;
    }
    default:
      if (!part.empty()) return Malformed();
      break;
  }
  // The session answers the table code-page property itself. With no area selected in its view it
  // answers 0 without asking the engine.
  if (property == static_cast<uint32_t>(kSysPropTableCodePage)) {
    // The engine's own property 1010 reads the current table's mark.
    if (current_area_ <= 0) return Reply(Hex(0, 8));
    // The answer is kCodePageKnown combined with the low byte of the engine's reading.
    return Reply(Hex(kCodePageKnown | (E().SysProp(1010, 0) & 0xFF), 8));
  }
  Reply(Hex(E().SysProp(static_cast<int16_t>(property), value), 8));
}

// The engine's version text goes back unchanged.
void TSession::Version(std::string_view) { Reply(E().Version()); }

}  // namespace zserver
