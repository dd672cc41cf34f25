/*
 * Implements the local engine backend by forwarding each operation to a function bound from the
 * loaded engine library. Each generated call first binds its function through Engine, which loads
 * the library while the pointer is still empty. It then selects the backend's session with Enter,
 * and only then makes the call. Out turns returned C strings into owned text and passes other
 * values through. The batch calls (calculation, order ranges, distinct keys, bulk reads,
 * snapshots) read optional functions directly and answer "not served" when one is missing. They
 * mute the engine's error callback around the call and put the previous level back afterwards.
 */
#include "tableaccess/engine_backend.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "tableaccess/trv60_binding.h"

namespace tableaccess {
namespace {

// Identity for every non-text result, so the generated bodies can wrap any call in Out whatever it
// returns.
template <class T>
T Out(T value) {
  return value;
}
// Copies an engine text out at once; a null pointer gives an empty string.
std::string Out(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// The bound function; loads the library on first use.
template <class F>
F Engine(F& pointer, const char* name) {
  // The loaded check runs only while the pointer is empty, so an already bound function costs one
  // comparison; the pointer and name then go to Bound.
  if (pointer == nullptr && !EngineLoaded()) EnsureEngineLoaded();
  return Bound(pointer, name);
}

}  // namespace

// REQUIRES the engine loaded (the call's function was bound first).
void TLocalEngineBackend::Enter() {
  // Read without binding because the function is optional: an engine without it still serves the
  // default session.
  auto select = TRV().tq_SessionSelect;
  if (session_ == 0) {
    // An engine without sessions has only the default one.
    if (select != nullptr) select(0);
    return;
  }
  // For any other session the function must be bound, and a zero answer means the engine refused
  // the selection.
  if (Bound(select, "tq_SessionSelect")(session_) == 0)
    throw EZorvanError("Engine session " + std::to_string(session_) + " is in use on another thread or was freed");
}

// The function is bound (and the library loaded) before the session is selected.
#define TRV_LOCAL_VALUE(result, name, params, args)      \
  result TLocalEngineBackend::name params {              \
    auto function = Engine(TRV().tq_##name, "tq_" #name); \
    Enter();                                             \
    return Out(function args);                           \
  }
#define TRV_LOCAL_VOID(result, name, params, args)       \
  void TLocalEngineBackend::name params {                \
    auto function = Engine(TRV().tq_##name, "tq_" #name); \
    Enter();                                             \
    function args;                                       \
  }
// Expands one override per listed operation; each binds before Enter so the library is loaded by
// the time Enter reads tq_SessionSelect.
TRV_BACKEND_VALUE_CALLS(TRV_LOCAL_VALUE)
TRV_BACKEND_VOID_CALLS(TRV_LOCAL_VOID)
#undef TRV_LOCAL_VALUE
#undef TRV_LOCAL_VOID

int32_t TLocalEngineBackend::Go(int32_t recno) {
  auto go = Engine(TRV().tq_Go, "tq_Go");
  Enter();
  go(recno);
  // The local engine has no logical position to report, so Go answers 0 and TEngineCalls::Go works
  // the position out itself.
  return 0;
}

std::string TLocalEngineBackend::GetMemo(const char* name) {
  // The length comes first so that zero bytes inside the memo survive.
  auto length_of = Engine(TRV().tq_GetBlobLength, "tq_GetBlobLength");
  Enter();
  int32_t length = length_of(name);
  // A length of zero or less gives empty text without calling tq_GetBlob.
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  int32_t got = Engine(TRV().tq_GetBlob, "tq_GetBlob")(name, text.data());
  // A shorter count trims the tail, while a negative or full count keeps all the bytes: with
  // length 10, got 7 leaves 7 bytes and got -1 leaves 10.
  if (got >= 0 && got < length) text.resize(static_cast<size_t>(got));
  return text;
}

std::string TLocalEngineBackend::LastCallError() {
  // Read without binding, so a library without tq_LastError yields empty text, which
  // TEngineCalls::Check treats as success.
  auto last_error = TRV().tq_LastError;
  const TQ_ERROR* e = last_error != nullptr ? last_error() : nullptr;
  if (e == nullptr) return {};
  // An empty message falls back to the error number, for example "Engine error 42"; a detail is
  // appended after a carriage return.
  std::string message = e->message[0] != '\0' ? e->message : "Engine error " + std::to_string(e->number);
  if (e->detail[0] != '\0') message += std::string("\r") + e->detail;
  return message;
}

// The database argument is ignored because a local table is a path on disk; the error_code
// overload does not throw, so any filesystem error counts as absent.
bool TLocalEngineBackend::FileExists(const std::string&, const std::string& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

bool TLocalEngineBackend::Calculate(const char* expression, int16_t scope, int32_t scope_value,
                                    const char* for_condition, const char* while_condition, TQ_GAUGE_FUNC gauge,
                                    void* user_data, TQ_CALC_RESULT& result, std::string& error) {
  // Loaded explicitly because the optional pointers are read directly, not through Engine.
  if (!EngineLoaded()) EnsureEngineLoaded();
  auto calculate = TRV().tq_Calculate;
  auto error_level = TRV().tq_ErrorLevel;
  if (calculate == nullptr || error_level == nullptr) return false;
  Enter();
  // A failure hands the work back to the caller's record-by-record walk,
  // which reports it: the error callback stays silent for this call.
  const TQ_SHORT level = error_level(0);
  // error_level(0) returns the previous level, which is put back below on both outcomes.
  const bool ok = calculate(expression, scope, scope_value, for_condition, while_condition, gauge, user_data,
                            &result) != 0;
  // The message is read before the level is restored, while the session is still selected.
  if (!ok) error = LastCallError();
  error_level(level);
  return ok;
}

int16_t TLocalEngineBackend::FieldNullBits(const char* name, int16_t* null_bit, int16_t* length_bit) {
  *null_bit = *length_bit = -1;
  if (!EngineLoaded()) EnsureEngineLoaded();
  auto bits = TRV().tq_FieldNullBits;
  if (bits == nullptr) return 0;  // an engine without null flags
  Enter();
  TQ_SHORT n = -1, l = -1;
  // Local TQ_SHORT copies receive the engine's outputs before they are stored in the caller's
  // int16_t slots.
  const TQ_SHORT at = bits(name, &n, &l);
  *null_bit = n;
  *length_bit = l;
  return at;
}

bool TLocalEngineBackend::CreateFieldFlags(const char* name, const char* type, int16_t width, int16_t decimals,
                                           int16_t flags) {
  if (!EngineLoaded()) EnsureEngineLoaded();
  auto define = TRV().tq_CreateFieldFlags;
  if (define == nullptr) return false;
  Enter();
  // True only means the call was made; an engine failure surfaces through LastCallError, which
  // TEngineCalls::CreateFieldFlags checks next.
  define(name, type, width, decimals, flags);
  return true;
}

bool TLocalEngineBackend::OrderRangeRecNos(const char* low, const char* high, std::vector<int32_t>& out) {
  if (!EngineLoaded()) EnsureEngineLoaded();
  auto range = TRV().tq_OrderRangeRecNos;
  auto error_level = TRV().tq_ErrorLevel;
  if (range == nullptr || error_level == nullptr) return false;
  Enter();
  // A failure hands the work back to the caller's own walk: the error
  // callback stays silent for this call.
  const TQ_SHORT level = error_level(0);
  // Offers at least 256 slots, or the vector's existing capacity if larger, so a reused vector is
  // not shrunk.
  out.resize(std::max<size_t>(out.capacity(), 256));
  TQ_LONG n = range(low, high, out.data(), TQ_LONG(out.size()));
  // A count above the room offered means more entries exist; the call repeats once with exactly
  // that many slots, for example 256 offered, 900 reported, then 900 offered.
  if (n > TQ_LONG(out.size())) {
    out.resize(size_t(n));
    n = range(low, high, out.data(), TQ_LONG(out.size()));
  }
  error_level(level);
  // A negative count, or one still above the room after the retry, fails and leaves out empty.
  if (n < 0 || n > TQ_LONG(out.size())) {
    out.clear();
    return false;
  }
  out.resize(size_t(n));
  return true;
}

int TLocalEngineBackend::OrderHoldsEntry(const char* key, int32_t recno) {
  if (!EngineLoaded()) EnsureEngineLoaded();
  auto holds = TRV().tq_OrderHoldsEntry;
  auto error_level = TRV().tq_ErrorLevel;
  if (holds == nullptr || error_level == nullptr) return -1;
  Enter();
  // A failure hands the question back to the caller: the error callback
  // stays silent for this call.
  const TQ_SHORT level = error_level(0);
  const TQ_SHORT held = holds(key, recno);
  error_level(level);
  // Any answer other than 0 or 1 becomes -1, so the caller falls back to its own check.
  return held == 0 || held == 1 ? held : -1;
}

bool TLocalEngineBackend::OrderDistinctKeys(const char* low, const char* high, std::string& keys, int32_t& width) {
  if (!EngineLoaded()) EnsureEngineLoaded();
  auto distinct = TRV().tq_OrderDistinctKeys;
  auto key_length = TRV().tq_KeyLength;
  auto error_level = TRV().tq_ErrorLevel;
  // Outputs are reset first; every false return leaves keys empty.
  keys.clear();
  width = 0;
  if (distinct == nullptr || key_length == nullptr || error_level == nullptr) return false;
  Enter();
  // A failure hands the work back to the caller: the error callback stays
  // silent for this call.
  const TQ_SHORT level = error_level(0);
  width = key_length();
  // Room for a key per record (a table has no more different keys than
  // records, unless its index is damaged): memory the keys do not fill is
  // never touched.
  TQ_LONG capacity = TRV().tq_RecCount != nullptr ? std::max<TQ_LONG>(TRV().tq_RecCount(), 16) : 4096;
  TQ_LONG n = -1;
  // A width of zero or less skips the engine call, leaving n at -1 and the result false.
  if (width > 0) {
    std::unique_ptr<char[]> room(new char[size_t(capacity) * size_t(width)]);
    n = distinct(low, high, room.get(), capacity);
    if (n > capacity) {
      capacity = n;
      room.reset(new char[size_t(capacity) * size_t(width)]);
      // The second call must report the same count as the first, otherwise the whole result is
      // treated as failed.
      if (distinct(low, high, room.get(), capacity) != n) n = -1;
    }
    // Keys lie width bytes apart: 3 keys of width 8 give a 24-byte string, and zero keys give
    // empty text with true.
    if (n > 0) keys.assign(room.get(), size_t(n) * size_t(width));
  }
  error_level(level);
  if (n < 0) {
    keys.clear();
    return false;
  }
  return true;
}

int16_t TLocalEngineBackend::ReplaceEval(const char* field, const char* expression) {
  if (!EngineLoaded()) EnsureEngineLoaded();
  auto replace_eval = TRV().tq_ReplaceEval;
  // -2 tells the caller to evaluate, compare and replace on its own.
  if (replace_eval == nullptr) return -2;
  Enter();
  return replace_eval(field, expression);
}

TLocalEngineBackend& LocalEngine() {
  // A function-local static, constructed once on first use in session 0 and shared by every
  // caller.
  static TLocalEngineBackend backend;
  return backend;
}

int32_t TLocalEngineBackend::ReadOnward(int32_t count, char* records, int32_t* recnos) {
  if (!EngineLoaded()) EnsureEngineLoaded();
  auto read = TRV().tq_ReadOnward;
  auto error_level = TRV().tq_ErrorLevel;
  if (read == nullptr || error_level == nullptr) return -1;
  Enter();
  const TQ_SHORT level = error_level(0);
  const TQ_LONG n = read(count, records, recnos);
  error_level(level);
  // A count outside 0..count becomes -1, so the caller never uses more rows than its buffers hold.
  return n < 0 || n > count ? -1 : n;
}

bool TLocalEngineBackend::ReadRecNos(const int32_t* recnos, int32_t count, char* records) {
  if (!EngineLoaded()) EnsureEngineLoaded();
  auto read = TRV().tq_ReadRecNos;
  auto error_level = TRV().tq_ErrorLevel;
  if (read == nullptr || error_level == nullptr) return false;
  Enter();
  const TQ_SHORT level = error_level(0);
  const TQ_LONG n = read(recnos, count, records);
  error_level(level);
  // Only a full read counts; a partial one returns false.
  return n == count;
}

bool TLocalEngineBackend::ScanSnapshot(TScanSnapshot& snapshot) {
  if (!EngineLoaded()) EnsureEngineLoaded();
  auto take = TRV().tq_ScanSnapshot;
  auto error_level = TRV().tq_ErrorLevel;
  // tq_ReadSnapshot must exist as well, since a snapshot can be used only through it.
  if (take == nullptr || error_level == nullptr || TRV().tq_ReadSnapshot == nullptr) return false;
  Enter();
  TQ_SCAN_SNAPSHOT s{};
  const TQ_SHORT level = error_level(0);
  const TQ_BOOL taken = take(&s);
  error_level(level);
  // The snapshot is rejected when any size is negative, the record size is below 1 or the file is
  // negative.
  if (taken == TQ_FALSE || s.records < 0 || s.record_size < 1 || s.header_size < 0 || s.file < 0) return false;
  snapshot.records = s.records;
  snapshot.record_size = s.record_size;
  snapshot.header_size = s.header_size;
  snapshot.file = s.file;
  snapshot.hide_deleted = s.hide_deleted != TQ_FALSE;
  return true;
}

bool TLocalEngineBackend::ReadSnapshot(const TScanSnapshot& snapshot, int32_t first, int32_t count,
                                       char* records) const {
  // No session is entered: the engine's read touches nothing of it.
  auto read = TRV().tq_ReadSnapshot;
  // Reads the pointer without loading the engine; a null pointer answers false.
  if (read == nullptr) return false;
  TQ_SCAN_SNAPSHOT s{};
  s.records = snapshot.records;
  s.record_size = snapshot.record_size;
  s.header_size = snapshot.header_size;
  s.file = snapshot.file;
  s.hide_deleted = snapshot.hide_deleted ? TQ_TRUE : TQ_FALSE;
  return read(&s, first, count, records) == count;
}

}  // namespace tableaccess
