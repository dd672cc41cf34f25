// TServerEngine: one server command per table operation.
#include "tableaccess/zorvan_connection_engine.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "protocol/server_wire.h"

namespace tableaccess {

using namespace wire;

namespace {

std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// Values of a SysProp request by property number.
std::string SysPropValuePart(int16_t property, int32_t value) {
  switch (property) {
    case 1001:
    case 1003:
    case 1009:
    case 1303: return YN((value & 0xFF) != 0);
    case 1107:
    case 1305: return value == 1 ? "1" : "0";
    case 1302: return "0";
    case 2000:
    case 3002:
    case 3004: return Hex(value, 8);
    default: return {};
  }
}

}  // namespace

// ---------------------------------------------------------------- plumbing

void TServerEngine::Reset() {
  // Drops every position and length remembered from earlier requests: the deferred Go, the
  // read-ahead positions and their area, the current record, the cached record sizes, the last
  // blob length (-1: none known) and the last lock count. None of them is applied to requests made
  // after this.
  pending_go_ = 0;
  batch_area_ = 0;
  batch_positions_.clear();
  current_recno_ = 0;
  record_sizes_.clear();
  last_blob_length_ = -1;
  last_lock_count_ = 0;
}

// Runs ahead of each request with that request's code. It sends the Go that Go() deferred when it
// answered from the read-ahead, so the server stands on that record before any command that reads
// or changes it.
void TServerEngine::BeforeRequest(int code) {
  // A Go sets a position of its own, and a traverse positions the server from its own payload, so
  // the deferred record would only be overwritten.
  if (code == cmdGo || code == cmdTraverseTable) {
    // A new position supersedes the deferred one; a read-ahead positions
    // the server itself.
    pending_go_ = 0;
    return;
  }
  if (pending_go_ != 0) {
    int32_t recno = pending_go_;
    // Cleared before the transmit so the deferred Go is sent at most once, even when that transmit
    // fails or throws.
    pending_go_ = 0;
    c_.Transmit(cmdGo, Hex(recno, 8), true, std::string());
  }
  // Any command other than Select drops the read-ahead positions, so a later Go asks the server
  // again. Select is spared because Go also checks that the selected area is the one the rows came
  // from.
  if (code != cmdSelect) batch_positions_.clear();
}

// Stays silent once the connection is lost, since that loss has already been reported once.
// Otherwise the context is "ZorvanConnection." + name, e.g. "ZorvanConnection.Use".
void TServerEngine::Fail(const char* name, const std::string& message) {
  if (c_.ChannelLost()) return;
  c_.ReportError(std::string("ZorvanConnection.") + name, message);
}

// Fixed-width payload field: a null text pads as empty. A text longer than `width` is reported,
// e.g. "Use: text longer than its field (255 characters)", and gives nullopt so the caller sends
// nothing.
std::optional<std::string> TServerEngine::Pad(const char* text, size_t width, const char* name) {
  std::optional<std::string> padded = PadRight(Text(text), width);
  if (!padded) {
    Fail(name, std::string(name) + ": text longer than its field (" + std::to_string(width) + " characters)");
  }
  return padded;
}

// The text reply succeeds only when the reply frame's type equals the request code. An error-reply
// frame carries the server's reason in the reply stream and is reported with it. Any other outcome
// is reported with the bare name. With `report` false the caller takes the failure as an answer
// and nothing is shown.
std::optional<std::string> TServerEngine::Ask(int code, const std::string& payload, const char* name, bool report) {
  if (!c_.ChannelActive()) {
    if (report) Fail(name, "Not connected");
    return std::nullopt;
  }
  // An empty context keeps Transmit from reporting on its own, so the failure is reported at most
  // once, here.
  std::string reply = c_.Transmit(code, payload, true, std::string());
  if (c_.ReplyType() == code) return reply;
  if (report) {
    if (c_.ReplyType() == kFrameErrorReply) Fail(name, c_.ReplyStream().Data());
    else Fail(name, name);
  }
  return std::nullopt;
}

// Fire and forget: no reply is awaited and nothing is reported. It is skipped silently while
// inactive.
void TServerEngine::Tell(int code, const std::string& payload) {
  if (c_.ChannelActive()) c_.Transmit(code, payload, false, std::string());
}

// Sends `payload` as a request stream without awaiting a reply.
void TServerEngine::TellStream(int code, const std::string& payload) {
  if (!c_.ChannelActive()) return;
  // Cleared first so no leftover bytes precede the payload.
  c_.RequestStream().Clear();
  c_.RequestStream().WriteBuffer(payload.data(), static_cast<int64_t>(payload.size()));
  c_.ClientStreamSend(code);
  // Cleared after as well, so the next stream request starts empty.
  c_.RequestStream().Clear();
}

// Like Ask, but the reply is read as a stream, so its length is not bound by the text reply. The
// result is the stream's bytes.
std::optional<std::string> TServerEngine::AskStream(int code, const std::string& payload, const char* name,
                                                    bool report) {
  if (!c_.ChannelActive()) {
    if (report) Fail(name, "Not connected");
    return std::nullopt;
  }
  db::TMemoryStream* stream = c_.StreamReceive(code, payload, std::string());
  if (stream != nullptr) return stream->Data();
  if (report) {
    if (c_.ReplyType() == kFrameErrorReply) Fail(name, c_.ReplyStream().Data());
    else Fail(name, name);
  }
  return std::nullopt;
}

// Parses the reply as hexadecimal, trimmed of blanks when `trim` is set: "  0000001A" gives 26.
// Every failure gives 0, so callers cannot tell a 0 reply from a failure. The unsigned value is
// cast, so "FFFFFFFF" reads as -1.
int32_t TServerEngine::AskHex(int code, const std::string& payload, const char* name, bool trim, bool report) {
  std::optional<std::string> reply = Ask(code, payload, name, report);
  if (!reply) return 0;
  std::optional<uint32_t> value = ParseHex(trim ? TrimBlanks(*reply) : std::string_view(*reply));
  if (!value) {
    if (report) Fail(name, name);
    return 0;
  }
  return static_cast<int32_t>(*value);
}

// The same for a decimal reply; the 64-bit value parsed is narrowed to 32 bits.
int32_t TServerEngine::AskDec(int code, const std::string& payload, const char* name, bool trim, bool report) {
  std::optional<std::string> reply = Ask(code, payload, name, report);
  if (!reply) return 0;
  std::optional<int64_t> value = ParseDec(trim ? TrimBlanks(*reply) : std::string_view(*reply));
  if (!value) {
    if (report) Fail(name, name);
    return 0;
  }
  return static_cast<int32_t>(*value);
}

// Always reports failures. from_chars must consume the whole trimmed text, so "1.5x" fails and
// gives 0.
double TServerEngine::AskFloat(int code, const std::string& payload, const char* name) {
  std::optional<std::string> reply = Ask(code, payload, name);
  if (!reply) return 0;
  std::string_view text = TrimBlanks(*reply);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    Fail(name, name);
    return 0;
  }
  return value;
}

// Only the exact reply "Y" is true; "y", "Y " or any other text is false. nullopt marks a failed
// request, so Truth can give the caller's chosen failure value.
std::optional<bool> TServerEngine::AskYes(int code, const std::string& payload, const char* name, bool report) {
  std::optional<std::string> reply = Ask(code, payload, name, report);
  if (!reply) return std::nullopt;
  return *reply == "Y";
}

// The record size cached for the selected area by Use or RecSize. With no area selected (0) or no
// cached entry, it asks the server, and RecSize then caches the answer.
int32_t TServerEngine::SelectedRecordSize() {
  auto it = record_sizes_.find(c_.SelectedArea());
  if (it != record_sizes_.end() && c_.SelectedArea() > 0) return it->second;
  return RecSize();
}

// ---------------------------------------------------------------- open and work areas

int16_t TServerEngine::UseEx(const char* file, const char* alias, int16_t mode, int16_t driver, int16_t commit_level) {
  // Both fields are padded before the check, so each over-long one is reported.
  auto f = Pad(file, 255, "Use");
  auto a = Pad(alias, 255, "Use");
  if (!f || !a) return 0;
  ForgetSelection();
  // File and alias are 255 wide; mode, driver and commit level are decimal. The reply is the new
  // area in hexadecimal; only an area above 0 becomes the selected one, and a failure returns 0.
  int32_t area = AskHex(cmdUseEx, *f + *a + Dec(mode) + Dec(driver) + Dec(commit_level), "Use", true);
  if (area > 0) c_.SetSelectedArea(static_cast<int16_t>(area));
  return static_cast<int16_t>(area);
}

TServerUseReply TServerEngine::Use(const TServerUseRequest& r) {
  TServerUseReply reply;
  auto database = Pad(r.database_name.c_str(), 255, "Use");
  auto file = Pad(r.file_name.c_str(), 255, "Use");
  auto password = Pad(r.password.c_str(), 255, "Use");
  auto index = Pad(r.index_name.c_str(), 255, "Use");
  // error_code -1 tells the caller the request was never sent; the too-long field has been
  // reported.
  if (!database || !file || !password || !index) {
    reply.error_code = -1;
    return reply;
  }
  // The server reads these fields by position, so their order and widths must not change.
  std::string payload = *database + *file + Dec(r.open_mode) + Dec(r.driver) + *password + YN(r.turbo_read) + *index +
                        Hex(r.epoch, 4) + Hex(r.date_format, 4) + Hex(r.memo_block_size, 4) + YN(r.deleted) +
                        YN(r.century) + YN(r.soft_seek) + YN(r.exact) + YN(r.oem_translate) +
                        YN(r.environment_applied) + Dec(r.commit_level);
  ForgetSelection();
  std::optional<std::string> text = Ask(cmdUse, payload, "Use");
  // A failed request returns the default reply; Ask has reported it.
  if (!text) return reply;
  // Reply layout: area h4, record count h8, field count h8, record size h8, encrypted Y/N, 255
  // skipped bytes, current order h4, index count h4, index block length h8, the block itself,
  // error code h8, then the error text.
  TPayloadReader in(*text);
  reply.work_area = static_cast<int16_t>(in.Hex(4));
  reply.record_count = static_cast<int32_t>(in.Hex(8));
  reply.field_count = static_cast<int16_t>(in.Hex(8));
  reply.record_size = static_cast<int32_t>(in.Hex(8));
  reply.encrypted = in.Raw(1) == "Y";
  in.Raw(255);
  reply.current_order = static_cast<int16_t>(in.Hex(4));
  uint32_t count = in.Hex(4);
  uint32_t length = in.Hex(8);
  std::string_view block = in.Raw(length);
  reply.error_code = static_cast<int32_t>(in.Hex(8));
  reply.error_text = std::string(in.Rest());
  // Each index description is four 255-wide texts and six one-byte flags, 1026 bytes, so three
  // indexes need a block of exactly 3078. The product is taken in 64 bits so a huge count cannot
  // wrap into a match; a short read leaves ok() false.
  if (!in.ok() || static_cast<uint64_t>(count) * 1026 != length) {
    Fail("Use", "Use");
    return TServerUseReply{};
  }
  // The index list is read only when the server reports no error. has_indexes then marks the list
  // as valid even when it is empty.
  if (reply.error_code == 0) {
    TPayloadReader indexes(block);
    for (uint32_t i = 0; i < count; ++i) {
      TServerIndexDescription d;
      d.name = std::string(TrimBlanks(indexes.Raw(255)));
      d.fields = std::string(TrimBlanks(indexes.Raw(255)));
      d.source = std::string(TrimBlanks(indexes.Raw(255)));
      d.expression = std::string(TrimBlanks(indexes.Raw(255)));
      d.primary = indexes.Raw(1) == "1";
      d.unique = indexes.Raw(1) == "1";
      d.descending = indexes.Raw(1) == "1";
      d.case_insensitive = indexes.Raw(1) == "1";
      d.expression_index = indexes.Raw(1) == "1";
      d.non_maintained = indexes.Raw(1) == "1";
      reply.indexes.push_back(d);
    }
    reply.has_indexes = true;
  }
  if (reply.work_area > 0) {
    c_.SetSelectedArea(reply.work_area);
    // Caching the size lets PutRecord and GetRecord size their data without asking the server.
    record_sizes_[reply.work_area] = reply.record_size;
  }
  return reply;
}

void TServerEngine::Close() {
  // Captured first, so the cached size erased below is that of the area being closed, whatever the
  // request and ForgetSelection do to the selection.
  int16_t area = c_.SelectedArea();
  if (c_.ChannelActive()) Ask(cmdClose, std::string(), "Close");
  record_sizes_.erase(area);
  ForgetSelection();
}

void TServerEngine::Select(int16_t area) {
  // Skipped when that area is already selected; area 0 means none is known, so it is always asked
  // for. The selection changes only when the server accepts.
  if (area == c_.SelectedArea() && area > 0) return;
  if (!c_.ChannelActive()) return;
  if (Ask(cmdSelect, Hex(area, 4), "Select")) c_.SetSelectedArea(area);
}

int16_t TServerEngine::WorkArea(const char* alias) {
  // The reply is decimal; alias and base name replies are empty texts on failure.
  return static_cast<int16_t>(AskDec(cmdWorkArea, Text(alias), "WorkArea", true));
}

std::string TServerEngine::Alias(int16_t area) { return Ask(cmdAlias, Dec(area), "Alias").value_or(""); }

std::string TServerEngine::BaseName() { return Ask(cmdBaseName, std::string(), "BaseName").value_or(""); }

// ---------------------------------------------------------------- create and copy

int16_t TServerEngine::CreateNew(const char* file, const char* alias, int16_t driver, int16_t field_count) {
  auto first = Pad(file, 255, "CreateNew");
  auto second = Pad(alias, 255, "CreateNew");
  if (!first || !second) return 0;
  ForgetSelection();
  // Driver as one hexadecimal digit and field count as h8; the reply is decimal.
  return static_cast<int16_t>(
      AskDec(cmdCreateNew, *first + *second + Hex(driver, 1) + Hex(field_count, 8), "CreateNew", true));
}

void TServerEngine::CreateField(const char* name, const char* type, int16_t width, int16_t decimals) {
  auto n = Pad(name, 10, "CreateField");
  auto t = Pad(type, 10, "CreateField");
  if (!n || !t) return;
  // Name and type are 10 wide; width and decimals are decimal, 10 wide.
  Ask(cmdCreateField, *n + *t + Dec(width, 10) + Dec(decimals, 10), "CreateField");
}

int16_t TServerEngine::CreateExec() {
  // The outcome is read before the selection is forgotten.
  int16_t result = Truth(AskYes(cmdCreateExec, std::string(), "CreateExec"));
  ForgetSelection();
  return result;
}

int16_t TServerEngine::CopyStructure(const char* file, const char* alias) {
  auto f = Pad(file, 255, "CopyStructure");
  auto a = Pad(alias, 255, "CopyStructure");
  if (!f || !a) return 0;
  return Truth(AskYes(cmdCopyStructure, *f + *a, "CopyStructure"));
}

int16_t TServerEngine::CopyFile(const char* file) {
  auto f = Pad(file, 255, "CopyFile");
  if (!f) return 0;
  return Truth(AskYes(cmdCopyFile, *f, "CopyFile"));
}

int16_t TServerEngine::CopyFileText(const char* file, int16_t format) {
  auto f = Pad(file, 255, "CopyFileText");
  if (!f) return 0;
  return Truth(AskYes(cmdCopyFileText, *f + Hex(format, 4), "CopyFileText"));
}

int16_t TServerEngine::AppendFrom(const char* file, int16_t source_type, const char* condition) {
  // PadRight is used directly, and the request asks with report off, so an over-long text or a
  // failed append returns 0 without any report.
  auto f = PadRight(Text(file), 255);
  auto c = PadRight(Text(condition), 255);
  if (!f || !c) return 0;
  return Truth(AskYes(cmdAppendFrom, *f + Dec(source_type, 10) + *c, "AppendFrom", false));
}

// ---------------------------------------------------------------- navigation

// Request: scope (one digit), scope value h8, then the expression, the FOR and
// the WHILE text, each as its length h8 and its bytes.  Reply: "Y", visited
// h8, count h8, cancelled Y/N, stopped-at record h8, sum, min and max as the
// 16 hexadecimal digits of their bits; or "N", the record the walk failed on
// h8 (0: it did not begin), visited h8, count h8 and the engine's message.
bool TServerEngine::Calculate(const char* expression, int16_t scope, int32_t scope_value, const char* for_condition,
                              const char* while_condition, TQ_GAUGE_FUNC gauge, void* user_data,
                              TQ_CALC_RESULT& result, std::string& error) {
  // Cleared first, so every failure path leaves zeros.
  result = TQ_CALC_RESULT{};
  // The scope travels as one decimal digit, so only 0 to 9 can be sent.
  if (!c_.ChannelActive() || scope < 0 || scope > 9) return false;
  std::string payload = Dec(scope) + Hex(scope_value, 8);
  // Each text goes as its length h8 and then its bytes, e.g. "A+B" becomes "00000003A+B"; a null
  // pointer sends length 0.
  for (const char* text : {expression, for_condition, while_condition}) {
    const std::string t = Text(text);
    payload += Hex(static_cast<int64_t>(t.size()), 8) + t;
  }
  bool cancel_sent = false;
  // The gauge sees each progress position clamped to 0..100. Its first nonzero return sends a
  // single cancel frame, and later progress is ignored; the reply then reports whether the walk
  // was cancelled.
  c_.WatchProgress([&](int32_t position) {
    if (cancel_sent || gauge == nullptr) return;
    if (gauge(static_cast<TQ_SHORT>(std::clamp(position, 0, 100)), user_data) != 0) {
      cancel_sent = true;
      c_.SendFrame(cmdCancel, "", 0);
    }
  });
  std::optional<std::string> reply;
  // The watch captures locals by reference, so it is removed on both paths before they go out of
  // scope; an exception is rethrown after removal.
  try {
    reply = Ask(cmdCalculate, payload, "Calculate", false);
  } catch (...) {
    c_.WatchProgress(nullptr);
    throw;
  }
  c_.WatchProgress(nullptr);
  if (!reply || reply->empty()) return false;
  // Any first byte other than 'Y' is the failure layout. The counts and message are filled only
  // when the three numbers parse.
  if ((*reply)[0] != 'Y') {
    TPayloadReader in(std::string_view(*reply).substr(1));
    const uint32_t failed_at = in.Hex(8);
    const uint32_t visited = in.Hex(8);
    const uint32_t count = in.Hex(8);
    if (in.ok()) {
      result.stopped_at = static_cast<TQ_LONG>(failed_at);
      result.visited = static_cast<TQ_LONG>(visited);
      result.count = static_cast<TQ_LONG>(count);
      error = std::string(in.Rest());
    }
    return false;
  }
  TPayloadReader in(std::string_view(*reply).substr(1));
  const uint32_t visited = in.Hex(8);
  const uint32_t count = in.Hex(8);
  const bool cancelled = in.YN();
  const uint32_t stopped_at = in.Hex(8);
  std::optional<double> sum = ParseHexDouble(in.Raw(16));
  std::optional<double> min = ParseHexDouble(in.Raw(16));
  std::optional<double> max = ParseHexDouble(in.Raw(16));
  // Trailing bytes, or a sum, min or max that is not 16 hexadecimal digits, reject the whole
  // reply.
  if (!in.ok() || !in.AtEnd() || !sum || !min || !max) return false;
  result.visited = static_cast<TQ_LONG>(visited);
  result.count = static_cast<TQ_LONG>(count);
  result.cancelled = cancelled ? TQ_TRUE : TQ_FALSE;
  result.stopped_at = static_cast<TQ_LONG>(stopped_at);
  result.sum = *sum;
  result.min = *min;
  result.max = *max;
  // The record where the walk stopped becomes the current one, which BlobToFile sends.
  current_recno_ = result.stopped_at;
  return true;
}

// When the last traverse of the selected area returned `recno` as a readable row, its logical
// position is returned without a round trip, and the Go itself is deferred to the next request
// (BeforeRequest). Example: rows held recno 42 at position 7, so Go(42) returns 7 and sets
// pending_go_ to 42. Otherwise the server's hexadecimal reply is returned, quietly 0 on failure.
int32_t TServerEngine::Go(int32_t recno) {
  current_recno_ = recno;
  if (c_.SelectedArea() == batch_area_ && c_.SelectedArea() > 0 && c_.ChannelActive()) {
    auto it = batch_positions_.find(recno);
    if (it != batch_positions_.end()) {
      pending_go_ = recno;
      return it->second;
    }
  }
  return AskHex(cmdGo, Hex(recno, 8), "Go", false);
}

void TServerEngine::GoTop() { Ask(cmdGoTop, std::string(), "GoTop"); }
void TServerEngine::GoBottom() { Ask(cmdGoBottom, std::string(), "GoBottom"); }
void TServerEngine::Skip(int32_t count) { Ask(cmdSkip, Hex(count, 8), "Skip"); }
int16_t TServerEngine::Bof() { return Truth(AskYes(cmdBof, std::string(), "Bof")); }
// A failed end-of-file test reads as true, so that no loop waits for an end
// that a lost connection can no longer report.
int16_t TServerEngine::Eof() { return Truth(AskYes(cmdEof, std::string(), "Eof", false), true); }
int16_t TServerEngine::Found() { return Truth(AskYes(cmdFound, std::string(), "Found")); }
int32_t TServerEngine::RecNo() { return AskDec(cmdRecNo, std::string(), "RecNo", false); }
int32_t TServerEngine::RecCount() { return AskDec(cmdRecCount, std::string(), "RecCount", true); }
int32_t TServerEngine::Count() { return AskDec(cmdCount, std::string(), "Count", false); }

// -1 when the reply begins with 'Y', 0 otherwise, including a failed request, which is not
// reported.
int16_t TServerEngine::Seek(const char* key) {
  std::optional<std::string> reply = Ask(cmdSeek, Text(key), "Seek", false);
  return reply && !reply->empty() && (*reply)[0] == 'Y' ? -1 : 0;
}

int16_t TServerEngine::Locate(const char* condition, int16_t from_top) {
  // The first byte is the from-top flag as Y/N, followed by the condition text.
  return Truth(AskYes(cmdLocate, YN(from_top != 0) + Text(condition), "Locate"));
}

// The server reports logical positions with every move; the fraction of the
// local engine is never asked for in server access.
double TServerEngine::OrderPosGet() { return 0; }

void TServerEngine::OrderPosSet(double fraction) {
  char text[32];
  // Shortest round-trip text of the fraction; 32 characters hold any double.
  auto [end, error] = std::to_chars(text, text + sizeof text, fraction);
  Ask(cmdOrderPosSet, std::string(text, end), "OrderPosSet");
}

// ---------------------------------------------------------------- records

void TServerEngine::AppendBlank() { AskHex(cmdAppendBlank, std::string(), "AppendBlank", true); }

void TServerEngine::Replace(const char* field, int16_t type_code, const void* data) {
  auto name = Pad(field, 10, "Replace");
  if (!name) return;
  std::string value;
  const char* bytes = static_cast<const char*>(data);
  // Bytes taken from `data` per type code: 4 for 1, 2 and 32; 8 for 8; 1 for 128; a NUL-ended text
  // for 1024, 1025, 1056 and 3072; none for other codes. `data` must hold at least that many
  // bytes.
  switch (type_code) {
    case 1:
    case 2:
    case 32: value.assign(bytes, 4); break;
    case 8: value.assign(bytes, 8); break;
    case 128: value.assign(bytes, 1); break;
    case 1024:
    case 1025:
    case 1056:
    case 3072: value = Text(bytes); break;
    case 8192:
      // The name of a file on this machine, which the server cannot read.
      Fail("Replace", "Replace from a file is not available through the server");
      return;
    default: break;
  }
  // Name 10 wide, type code h4, then the value, sent as a stream with no reply.
  TellStream(cmdReplace, *name + Hex(static_cast<uint16_t>(type_code), 4) + value);
}

void TServerEngine::PutRecord(const char* record) {
  int32_t size = SelectedRecordSize();
  if (size <= 0) return;
  // Sends exactly the selected area's record size from `record`, which must hold that many bytes;
  // nothing is sent when the size is unknown or 0.
  TellStream(cmdPutRecord, std::string(record, static_cast<size_t>(size)));
}

void TServerEngine::GetRecord(char* record) {
  // The size is found before the request, since finding it may itself ask the server.
  int32_t size = SelectedRecordSize();
  std::optional<std::string> bytes = AskStream(cmdGetRecord, std::string(), "GetRecord");
  if (!bytes || size <= 0) return;
  // At most the record size is copied, so a longer reply cannot run past the caller's buffer; a
  // shorter one leaves the rest of the buffer as it was.
  std::memcpy(record, bytes->data(), std::min(bytes->size(), static_cast<size_t>(size)));
}

// Each asks and reports a failure; the reply text is not used.
void TServerEngine::Delete() { Ask(cmdDelete, std::string(), "Delete"); }
int16_t TServerEngine::Deleted() { return Truth(AskYes(cmdDeleted, std::string(), "Deleted")); }
void TServerEngine::Recall() { Ask(cmdRecall, std::string(), "Recall"); }
void TServerEngine::Commit() { Ask(cmdCommit, std::string(), "Commit"); }
void TServerEngine::Pack() { Ask(cmdPack, std::string(), "Pack"); }
void TServerEngine::Zap() { Ask(cmdZap, std::string(), "Zap"); }

int32_t TServerEngine::RecSize() {
  int32_t size = AskDec(cmdRecSize, std::string(), "RecSize", true);
  // Only positive sizes of a selected area are cached.
  if (size > 0 && c_.SelectedArea() > 0) record_sizes_[c_.SelectedArea()] = size;
  return size;
}

// ---------------------------------------------------------------- fields

int16_t TServerEngine::FieldCount() { return static_cast<int16_t>(AskDec(cmdFieldCount, std::string(), "FieldCount", false)); }
// Field requests: failed numeric ones give 0 quietly; failed text ones are reported and give an
// empty text.
std::string TServerEngine::FieldName(int16_t position) { return Ask(cmdFieldName, Dec(position), "FieldName").value_or(""); }
int16_t TServerEngine::FieldNum(const char* name) { return static_cast<int16_t>(AskDec(cmdFieldNum, Text(name), "FieldNum", false)); }
std::string TServerEngine::FieldType(const char* name) { return Ask(cmdFieldType, Text(name), "FieldType").value_or(""); }
int16_t TServerEngine::FieldWidth(const char* name) { return static_cast<int16_t>(AskDec(cmdFieldWidth, Text(name), "FieldWidth", false)); }
int16_t TServerEngine::FieldDecimals(const char* name) {
  return static_cast<int16_t>(AskDec(cmdFieldDecimals, Text(name), "FieldDecimals", false));
}
int16_t TServerEngine::FieldOffset(const char* name) {
  return static_cast<int16_t>(AskDec(cmdFieldOffset, Text(name), "FieldOffset", false));
}
std::string TServerEngine::GetTrimString(const char* name) {
  return Ask(cmdGetTrimString, Text(name), "GetTrimString").value_or("");
}
int16_t TServerEngine::GetInteger(const char* name) {
  return static_cast<int16_t>(AskDec(cmdGetInteger, Text(name), "GetInteger", false));
}
double TServerEngine::GetDouble(const char* name) { return AskFloat(cmdGetDouble, Text(name), "GetDouble"); }
std::string TServerEngine::GetDateString(const char* name) {
  return Ask(cmdGetDateString, Text(name), "GetDateString").value_or("");
}

std::string TServerEngine::GetMemo(const char* name) {
  // Read as a stream: a memo is not limited by the text reply's size.
  return AskStream(cmdGetMemo, "00000000" + Hex(0, 8) + Text(name), "GetMemo").value_or("");
}

// ---------------------------------------------------------------- blobs

int32_t TServerEngine::GetBlob(const char* name, void* buffer) {
  // The caller sized its buffer by the length the server reported last;
  // never more than that is copied into it.
  int32_t room = last_blob_length_;
  // Consumed here, so each GetBlob needs a fresh GetBlobLength before it.
  last_blob_length_ = -1;
  std::optional<std::string> bytes = AskStream(cmdGetBlob, Text(name), "GetBlob");
  if (!bytes) return 0;
  // The reply has been read by now; without a known length it is refused rather than copied.
  if (room < 0) {
    Fail("GetBlob", "GetBlob without its length");
    return 0;
  }
  // Capped at the announced room: a length of 100 and a reply of 120 bytes copy 100 and return
  // 100.
  size_t count = std::min(bytes->size(), static_cast<size_t>(room));
  if (count > 0) std::memcpy(buffer, bytes->data(), count);
  return static_cast<int32_t>(count);
}

int32_t TServerEngine::GetBlobLength(const char* name) {
  int32_t length = AskDec(cmdGetBlobLength, Text(name), "GetBlobLength", false);
  // Remembered for the next GetBlob; a failure gives 0, so that GetBlob copies nothing.
  last_blob_length_ = length;
  return length;
}

int32_t TServerEngine::PutBlob(const char* name, const void* data, int32_t length) {
  auto n = Pad(name, 10, "PutBlob");
  // A negative length sends nothing and returns 0.
  if (!n || length < 0) return 0;
  // Two steps: the data goes first as a stream (name 10 wide, length h8, bytes), then PutBlob asks
  // for the hexadecimal result.
  TellStream(cmdPutBlobData, *n + Hex(length, 8) + std::string(static_cast<const char*>(data), static_cast<size_t>(length)));
  return AskHex(cmdPutBlob, std::string(), "PutBlob", false);
}

int16_t TServerEngine::BlobToFile(const char* name, const char* file) {
  auto n = Pad(name, 10, "BlobToFile");
  auto f = Pad(file, 255, "BlobToFile");
  if (!n || !f) return 0;
  // The record sent is the one the client holds as current: the last Go, the stop of a Calculate
  // or the last traversed row.
  return Truth(AskYes(cmdBlobToFile, *n + *f + Hex(current_recno_, 8), "BlobToFile"));
}

// ---------------------------------------------------------------- indexes

int16_t TServerEngine::Index(const char* file, const char* key, int16_t option, int16_t descending,
                             const char* condition) {
  // PadRight is used directly and the request is quiet, so an over-long text or a failure returns
  // 0 without a report.
  auto f = PadRight(Text(file), 255);
  auto k = PadRight(Text(key), 255);
  auto c = PadRight(Text(condition), 255);
  if (!f || !k || !c) return 0;
  // Option is decimal, 10 wide, and descending is sent as Y/N.
  return static_cast<int16_t>(
      AskDec(cmdIndex, *f + *k + Dec(option, 10) + YN(descending != 0) + *c, "Index", false, false));
}

int16_t TServerEngine::IndexTag(const char* file, const char* tag, const char* key, int16_t option,
                                int16_t descending, const char* condition) {
  auto f = PadRight(Text(file), 255);
  auto t = PadRight(Text(tag), 255);
  auto k = PadRight(Text(key), 255);
  auto c = PadRight(Text(condition), 255);
  if (!f || !t || !k || !c) return 0;
  return static_cast<int16_t>(
      AskDec(cmdIndexTag, *f + *t + *k + Dec(option, 10) + YN(descending != 0) + *c, "IndexTag", false, false));
}

int16_t TServerEngine::IndexOpen(const char* file) {
  // The connection's database name is sent with the index file.
  auto d = Pad(c_.DatabaseName().c_str(), 255, "IndexOpen");
  auto f = Pad(file, 255, "IndexOpen");
  if (!d || !f) return 0;
  return static_cast<int16_t>(AskDec(cmdIndexOpen, *d + *f, "IndexOpen", true));
}

void TServerEngine::IndexClose() { Ask(cmdIndexClose, std::string(), "IndexClose"); }
// Sent without awaiting any reply.
void TServerEngine::CloseIndexes() { Tell(cmdCloseIndexes, std::string()); }
void TServerEngine::Reindex() { Tell(cmdReindex, std::string()); }
int16_t TServerEngine::IndexOrd() { return static_cast<int16_t>(AskDec(cmdIndexOrd, std::string(), "IndexOrd", true)); }
std::string TServerEngine::IndexName(int16_t order) { return Ask(cmdIndexName, Dec(order), "IndexName").value_or(""); }
std::string TServerEngine::IndexKey() { return Ask(cmdIndexKey, std::string(), "IndexKey").value_or(""); }
std::string TServerEngine::IndexKeyField() { return Ask(cmdIndexKeyField, std::string(), "IndexKeyField").value_or(""); }
std::string TServerEngine::IndexCondition() {
  return Ask(cmdIndexCondition, std::string(), "IndexCondition", false).value_or("");
}
int16_t TServerEngine::IndexType() { return static_cast<int16_t>(AskDec(cmdIndexType, std::string(), "IndexType", true)); }
int16_t TServerEngine::IndexFlip() { return Truth(AskYes(cmdIndexFlip, std::string(), "IndexFlip", false)); }
int16_t TServerEngine::SetOrder(int16_t order) {
  return static_cast<int16_t>(AskDec(cmdSetOrder, Hex(order, 4), "SetOrder", true));
}
int16_t TServerEngine::TagArea(const char* tag) { return static_cast<int16_t>(AskDec(cmdTagArea, Text(tag), "TagArea", true)); }
std::string TServerEngine::TagName(int16_t order) { return Ask(cmdTagName, Hex(order, 4), "TagName").value_or(""); }

int16_t TServerEngine::SetScope(const char* low, const char* high) {
  // The lengths tell an empty key from none and keep trailing blanks.
  std::string top = Text(low), bottom = Text(high);
  auto t = Pad(top.c_str(), 255, "SetScope");
  auto b = Pad(bottom.c_str(), 255, "SetScope");
  if (!t || !b) return 0;
  // Each key's length goes as h4 ahead of the padded keys, so a low key "AB " is read back with
  // its trailing blank; a null pointer sends length 0.
  std::string payload = Hex(low == nullptr ? 0 : static_cast<int64_t>(top.size()), 4) +
                        Hex(high == nullptr ? 0 : static_cast<int64_t>(bottom.size()), 4) + *t + *b;
  return Truth(AskYes(cmdSetScope, payload, "SetScope"));
}

std::string TServerEngine::GetScope(int16_t which) { return Ask(cmdGetScope, Dec(which), "GetScope").value_or(""); }

// ---------------------------------------------------------------- query and filter

int32_t TServerEngine::Query(const char* condition) { return AskDec(cmdQuery, Text(condition), "Query", true); }
int32_t TServerEngine::QueryRecCount() { return AskDec(cmdQueryRecCount, std::string(), "QueryRecCount", false); }
int16_t TServerEngine::QueryTest(const char* condition) {
  return static_cast<int16_t>(AskDec(cmdQueryTest, Text(condition), "QueryTest", true));
}
// Record number h8 and the bit as Y/N; no reply is awaited.
void TServerEngine::SetQueryBit(int32_t recno, int16_t on) { Tell(cmdSetQueryBit, Hex(recno, 8) + YN(on != 0)); }
std::string TServerEngine::DBFilter() { return Ask(cmdDBFilter, std::string(), "DBFilter").value_or(""); }

// ---------------------------------------------------------------- expressions

int16_t TServerEngine::EvalLogical(const char* e) { return Truth(AskYes(cmdEvalLogical, Text(e), "EvalLogical")); }
double TServerEngine::EvalNumeric(const char* e) { return AskFloat(cmdEvalNumeric, Text(e), "EvalNumeric"); }
std::string TServerEngine::EvalString(const char* e) { return Ask(cmdEvalString, Text(e), "EvalString").value_or(""); }
int16_t TServerEngine::EvalTest(const char* e) {
  // The expression is trimmed of blanks before it is sent.
  return static_cast<int16_t>(AskDec(cmdEvalTest, std::string(TrimBlanks(Text(e))), "EvalTest", false));
}

// ---------------------------------------------------------------- locks

int16_t TServerEngine::Rlock(int32_t recno) { return Truth(AskYes(cmdRlock, Dec(recno), "Rlock")); }
int16_t TServerEngine::Flock() { return Truth(AskYes(cmdFlock, std::string(), "Flock", false)); }
// Sent without a reply; a failure is not seen.
void TServerEngine::Unlock(int32_t recno) { Tell(cmdUnlock, Hex(recno, 8)); }
int16_t TServerEngine::Locked(int32_t recno) { return Truth(AskYes(cmdLocked, Dec(recno), "Locked ")); }

int32_t TServerEngine::LockCount() {
  // Remembered as the room of the caller's array for DBRlockList.
  last_lock_count_ = AskDec(cmdLockCount, std::string(), "LockCount", true);
  return last_lock_count_;
}

void TServerEngine::DBRlockList(int32_t* list) {
  // The caller's array holds the count the server reported last.
  size_t room = static_cast<size_t>(std::max(last_lock_count_, 0));
  std::optional<std::string> bytes = AskStream(cmdDBRLockList, std::string(), "DBRLockList");
  if (!bytes || room == 0) return;
  // Only whole four-byte entries are copied, up to the count: with a count of 3 and a 20-byte
  // reply, 3 of the 5 entries are copied.
  std::memcpy(list, bytes->data(), std::min(bytes->size() / sizeof(int32_t), room) * sizeof(int32_t));
}

// Seconds are sent as decimal, with no reply awaited.
void TServerEngine::SetLockTimeout(int32_t seconds) { Tell(cmdSetLockTimeOut, Dec(seconds)); }

// ---------------------------------------------------------------- encryption

void TServerEngine::SetPassword(const char* password) { Tell(cmdSetPassword, Text(password)); }
int16_t TServerEngine::DbfEncrypt() { return Truth(AskYes(cmdDbfEncrypt, std::string(), "DbfEncrypt")); }
int16_t TServerEngine::DbfDecrypt() { return Truth(AskYes(cmdDbfDecrypt, std::string(), "DbfDecrypt")); }
int16_t TServerEngine::IsEncrypted(int16_t area) { return Truth(AskYes(cmdIsEncrypted, Dec(area), "IsEncrypted")); }

// ---------------------------------------------------------------- settings

void TServerEngine::SetCentury(int16_t on) {
  // Some settings await and report a reply, others are sent without one; all are skipped while
  // inactive.
  if (c_.ChannelActive()) Ask(cmdSetCentury, YN(on != 0), "SetCentury");
}
void TServerEngine::SetDateFormat(int16_t code) { Tell(cmdSetDateFormat, Hex(code, 8)); }
void TServerEngine::SetDeleted(int16_t on) {
  if (c_.ChannelActive()) Ask(cmdSetDeleted, YN(on != 0), "SetDeleted");
}
void TServerEngine::SetEpoch(int16_t year) {
  // The year goes as h8; the decimal reply is read only to notice a failure.
  if (c_.ChannelActive()) AskDec(cmdSetEpoch, Hex(year, 8), "SetEpoch", true);
}
void TServerEngine::SetExact(int16_t on) {
  if (c_.ChannelActive()) Tell(cmdSetExact, YN(on != 0));
}
void TServerEngine::SetSoftSeek(int16_t on) {
  if (c_.ChannelActive()) Tell(cmdSetSoftSeek, YN(on != 0));
}
void TServerEngine::SetMemoBlockSize(int16_t size) {
  // The size is decimal, 10 wide; the hexadecimal reply is read quietly.
  if (c_.ChannelActive()) AskHex(cmdSetMemoBlockSize, Dec(size, 10), "SetMemoBlockSize", false);
}
void TServerEngine::SetTranslate(int16_t on) { Tell(cmdSetTranslate, YN(on != 0)); }
void TServerEngine::SetTurboRead(int16_t on) {
  if (c_.ChannelActive()) Ask(cmdSetTurboRead, YN(on != 0), "SetTurboRead");
}
// Local only: the server keeps its own string type, error level and
// callbacks; progress comes as progress frames.
void TServerEngine::SetStringType(int16_t) {}
void TServerEngine::SetGaugeHook(TQ_GAUGE_FUNC, void*) {}
int16_t TServerEngine::ErrorLevel(int16_t) { return 0; }
// -1 tells the caller no error callback can be set.
int32_t TServerEngine::SetErrorFunc(TQ_ERROR_FUNC, void*) { return -1; }

int32_t TServerEngine::SysProp(int16_t property, int32_t value) {
  // Inactive: 0 without a report.
  if (!c_.ChannelActive()) return 0;
  // A server that does not know this server's own property refuses it
  // quietly: the caller reads 0, no mark known.
  const bool quiet = property == kSysPropTableCodePage;
  // The property number h8 is followed by its value part, which some properties leave empty.
  std::optional<std::string> reply =
      Ask(cmdSysProp, Hex(property, 8) + SysPropValuePart(property, value), "SysProp", !quiet);
  if (!reply) return 0;
  std::optional<uint32_t> number = ParseHex(TrimBlanks(*reply));
  // For the quiet property, a reply that is not hexadecimal also reads as 0 without a report.
  if (!number && quiet) return 0;
  if (!number) {
    Fail("SysProp", "Converting data");
    return 0;
  }
  return static_cast<int32_t>(*number);
}

std::string TServerEngine::Version() { return Ask(cmdVersion, std::string(), "Version").value_or(""); }

bool TServerEngine::FileExists(const std::string& database, const std::string& file) {
  // Delegates to the connection's own catalogue request.
  return c_.FileExists(database, file);
}

// ---------------------------------------------------------------- read-ahead and structure

int32_t TServerEngine::TraverseTable(const TServerTraverseRequest& r, std::vector<TServerRow>& rows) {
  // Cleared first, so every failure leaves no rows.
  rows.clear();
  // Flags as Y/N, modes as decimal, fetch count and record number as h8.
  std::string payload = YN(r.at_beginning) + YN(r.at_end) + Dec(r.eof_action) + Dec(r.get_mode) +
                        Dec(r.last_get_mode) + Hex(r.fetch_count, 8) + Hex(r.recno, 8);
  const char* kName = "TraverseTable";
  if (!c_.ChannelActive()) {
    Fail(kName, "Not connected");
    return -1;
  }
  db::TMemoryStream* stream = c_.StreamReceive(cmdTraverseTable, payload, std::string());
  if (stream == nullptr) {
    // An error reply is reported with the server's reason; any other failure with the hint about
    // DatabaseName.
    if (c_.ReplyType() == kFrameErrorReply) Fail(kName, c_.ReplyStream().Data());
    else Fail(kName, "Make sure DatabaseName is set to a valid alias.");
    return -1;
  }
  TPayloadReader in(stream->Data());
  uint32_t count = in.Hex(8);
  // Each row is one result digit, recno h8 and logical position h8 (17 bytes), then the record. A
  // record size of 100 and three rows need exactly 351 bytes after the count.
  size_t row_size = 17 + static_cast<size_t>(std::max(r.record_size, 0));
  // No more rows than were asked for (at least 1), and the remainder must match the row count
  // exactly.
  if (!in.ok() || count > static_cast<uint32_t>(std::max(r.fetch_count, 1)) || in.Remaining() != count * row_size) {
    Fail(kName, "Make sure DatabaseName is set to a valid alias.");
    return -1;
  }
  rows.resize(count);
  // The positions are rebuilt for the area selected now; Go answers from them only while that area
  // stays selected.
  batch_positions_.clear();
  batch_area_ = c_.SelectedArea();
  for (TServerRow& row : rows) {
    std::string_view result = in.Raw(1);
    // A result that is not a decimal digit becomes 3.
    row.result = static_cast<uint8_t>(result.empty() || result[0] < '0' || result[0] > '9' ? 3 : result[0] - '0');
    row.recno = static_cast<int32_t>(in.Hex(8));
    row.logical_position = static_cast<int32_t>(in.Hex(8));
    row.record.assign(in.Raw(static_cast<size_t>(std::max(r.record_size, 0))));
    // Only rows with result 0 become positions Go can answer from.
    if (row.result == 0) batch_positions_[row.recno] = row.logical_position;
  }
  if (!in.ok()) {
    rows.clear();
    batch_positions_.clear();
    Fail(kName, "Make sure DatabaseName is set to a valid alias.");
    return -1;
  }
  // The last row becomes the current record.
  if (!rows.empty()) current_recno_ = rows.back().recno;
  return static_cast<int32_t>(count);
}

// Read as a stream, so a long structure is not bound by the text reply; empty on failure.
std::string TServerEngine::GetStructure() { return AskStream(cmdGetStructure, std::string(), "GetStructure").value_or(""); }

}  // namespace tableaccess
