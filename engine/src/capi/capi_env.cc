// tq_* functions of the environment: settings, system properties, errors,
// progress, memory, version, passwords.
#include <cstdlib>
#include <cstring>

#include "capi/capi_support.h"
#include "common/date_text.h"
#include "common/progress.h"
#include "common/settings.h"
#include "storage/crypto.h"

using trv::EngineError;
using trv::CurrentSettings;
using trv::capi::Arg;
using trv::capi::CurrentArea;
using trv::capi::GetSession;
using trv::capi::ReturnText;
using trv::capi::Run;
using trv::capi::RunVoid;
using trv::capi::ToBool;

namespace {

// The current work area when one is open there, else nullptr.
trv::storage::WorkArea* CurrentOrNull() { return GetSession().Find(GetSession().current()); }

// The UDF path is kept in the current session, so tq_SetUDFPath and tq_GetUDFPath read and write
// the same per-session string through this reference.
std::string& UdfPath() { return trv::capi::CurrentSession().udf_path; }

// The code-page marks of header byte 29 that xBase programs write: 0 for none
// and the language-driver numbers of the DOS, Windows and Macintosh code pages.
bool KnownCodePageMark(TQ_LONG value) {
  static constexpr uint8_t kMarks[] = {
      0x00, 0x01, 0x02, 0x03, 0x04, 0x08, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13,
      0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1F, 0x22, 0x23, 0x24, 0x25, 0x26,
      0x37, 0x40, 0x4D, 0x4E, 0x4F, 0x50, 0x57, 0x58, 0x59, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A,
      0x6B, 0x6C, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x86, 0x87, 0x88, 0x96, 0x97, 0x98, 0xC8,
      0xC9, 0xCA, 0xCB, 0xCC};
  // A linear search over the table; value is a TQ_LONG, so anything negative or above 255 matches
  // no entry, which lets property 1011 narrow the accepted value to uint8_t afterwards without
  // losing bits.
  for (uint8_t mark : kMarks)
    if (value == mark) return true;
  return false;
}

}  // namespace

extern "C" {

// ---- settings ---------------------------------------------------------------------

void tq_SetCentury(TQ_BOOL on) { CurrentSettings().century = on != 0; }

void tq_SetDateFormat(TQ_SHORT code) {
  RunVoid([&] {
    // Accepted codes are 0 through 6 and 99; for example 7 or -1 throws inside RunVoid before the
    // setting is touched, so the previous format stays.
    if ((code < 0 || code > 6) && code != 99)
      throw EngineError(trv::kErrBadArgument, "Invalid date format", std::to_string(code));
    CurrentSettings().date_format = trv::DateFormat(code);
  });
}

// Returns the stored code as it was set, so any code that passed validation, 99 included, comes
// back unchanged.
TQ_SHORT tq_GetDateFormat(void) { return TQ_SHORT(CurrentSettings().date_format); }

void tq_SetDeleted(TQ_BOOL on) { CurrentSettings().deleted = on != 0; }

void tq_SetEpoch(TQ_SHORT year) {
  RunVoid([&] {
    // Epochs run from 100 to 2999 inclusive; the check comes first, so a refused year leaves the
    // old epoch in place.
    if (year < 100 || year > 2999) throw EngineError(trv::kErrBadArgument, "Invalid epoch", std::to_string(year));
    CurrentSettings().epoch = year;
  });
}

void tq_SetExact(TQ_BOOL on) { CurrentSettings().exact = on != 0; }
void tq_SetSoftSeek(TQ_BOOL on) { CurrentSettings().softseek = on != 0; }

void tq_SetMemoBlockSize(TQ_SHORT size) {
  RunVoid([&] {
    // Only a lower bound is enforced: any size from 1 up to the TQ_SHORT maximum is stored.
    if (size < 1) throw EngineError(trv::kErrBadArgument, "Invalid memo block size", std::to_string(size));
    CurrentSettings().memo_block_size = size;
  });
}

// Translation and turbo read belong to the current work area; without one
// they set the default for the next opens.
void tq_SetTranslate(TQ_BOOL on) {
  RunVoid([&] {
    if (auto* a = CurrentOrNull()) a->SetTranslate(on != 0);
    else CurrentSettings().translate = on != 0;
  });
}

void tq_SetTurboRead(TQ_BOOL on) {
  RunVoid([&] {
    if (auto* a = CurrentOrNull()) a->SetTurboRead(on != 0);
    else CurrentSettings().turbo_read = on != 0;
  });
}

void tq_SetStringType(TQ_SHORT type) { CurrentSettings().string_type = type; }

// Negative timeouts are stored as 0; other values are kept as given.
void tq_SetLockTimeout(TQ_LONG seconds) { CurrentSettings().lock_timeout = seconds < 0 ? 0 : seconds; }

void tq_CommitLevel(TQ_SHORT level) {
  RunVoid([&] {
    if (level < 0 || level > 2) throw EngineError(trv::kErrBadArgument, "Invalid commit level", std::to_string(level));
    auto& a = CurrentArea();
    // The pending record is written before the level changes, so it is committed under the old
    // level.
    a.FlushRecord();
    a.SetCommitLevel(trv::storage::CommitLevel(level));
  });
}

TQ_SHORT tq_GetCommitLevel(void) {
  // -1 is the value Run falls back to when the lambda throws, for example when no work area can be
  // had.
  return Run<TQ_SHORT>(-1, [] { return TQ_SHORT(CurrentArea().commit_level()); });
}

TQ_LONG tq_SysProp(TQ_SHORT property, TQ_LONG value) {
  return Run<TQ_LONG>(0, [&]() -> TQ_LONG {
    auto& s = CurrentSettings();
    // Properties come in read/write pairs (1002/1003, 1008/1009, 1010/1011, 1012/1013, 1015/1016)
    // whose writer returns the previous value; e.g. 1003 with value 5 stores true and returns 0 if
    // it was off. 1006, 1014, 3000 and 3002 only read, and an unknown number throws, so the call
    // yields 0.
    switch (property) {
      case 1002: return s.partial_seek_exact ? 1 : 0;
      case 1003: {
        TQ_LONG old = s.partial_seek_exact ? 1 : 0;
        s.partial_seek_exact = value != 0;
        return old;
      }
      case 1006: return s.deleted ? 1 : 0;
      case 1008: return s.optimistic_buffer ? 1 : 0;
      case 1009: {
        TQ_LONG old = s.optimistic_buffer ? 1 : 0;
        s.optimistic_buffer = value != 0;
        return old;
      }
      // Reads the same header byte that property 1011 replaces.
      case 1010: return CurrentArea().table().header().language;
      case 1011: {
        // The code-page mark (header byte 29) of the current table.
        trv::storage::Table& t = CurrentArea().table();
        // The mark is checked before writability, so an unknown mark is reported as a bad argument
        // even on a table that cannot be written.
        if (!KnownCodePageMark(value))
          throw EngineError(trv::kErrBadArgument, "Unknown code page mark", std::to_string(value));
        t.CheckWritable();
        TQ_LONG old = t.header().language;
        t.SetCodePage(uint8_t(value));
        return old;
      }
      case 1012: return s.lock_scheme;
      case 1013: {
        // The lock scheme of the tables opened from now on.
        if (value < 0 || value > trv::storage::kLockStyleLast)
          throw EngineError(trv::kErrBadArgument, "Unknown lock scheme", std::to_string(value));
        TQ_LONG old = s.lock_scheme;
        s.lock_scheme = int16_t(value);
        return old;
      }
      case 1014: return TQ_LONG(CurrentArea().table().lock_scheme().style);
      // Stored in bytes and reported in whole megabytes, truncating: 100 MB plus one byte reads
      // back as 100.
      case 1015: return TQ_LONG(s.index_build_memory >> 20);
      case 1016: {
        if (value < 1)
          throw EngineError(trv::kErrBadArgument, "Index build memory must be at least 1 MB", std::to_string(value));
        TQ_LONG old = TQ_LONG(s.index_build_memory >> 20);
        // For example value 64 stores 64 << 20 = 67108864 bytes; widening to int64_t first keeps
        // the shift in 64 bits.
        s.index_build_memory = int64_t(value) << 20;
        return old;
      }
      // The number of orders open in the current area; 3002 reports the active order's direction
      // as 1 or 0.
      case 3000: return CurrentArea().orders().count();
      case 3002: return CurrentArea().orders().ActiveDescending() ? 1 : 0;
      default:
        throw EngineError(trv::kErrBadArgument, "Unknown system property", std::to_string(property));
    }
  });
}

TQ_LONG tq_BaseDate(const char* date_text) { return trv::ParseDateText(Arg(date_text)); }

TQ_LONG tq_SetCollationRule(const char* rule) {
  return Run<TQ_LONG>(0, [&]() -> TQ_LONG {
    std::string r(Arg(rule));
    // Matching ignores case: "duden" becomes DUDEN and selects code 2; any other name throws and
    // the setting keeps its value.
    for (auto& c : r) c = char(std::toupper((unsigned char)c));
    int16_t code = r == "MACHINE" ? 0 : r == "SYSTEM" ? 1 : r == "DUDEN" ? 2 : r == "ETEC" ? 3 : -1;
    if (code < 0) throw EngineError(trv::kErrBadArgument, "Unknown collation", r);
    CurrentSettings().collation = code;
    return TQ_TRUE;
  });
}
// These shortcuts store the same codes tq_SetCollationRule maps names to, with no validation, and
// each returns TQ_TRUE.
TQ_LONG tq_SetSystemCollation(void) { CurrentSettings().collation = 1; return TQ_TRUE; }
TQ_LONG tq_SetMachineCollation(void) { CurrentSettings().collation = 0; return TQ_TRUE; }
TQ_LONG tq_AddDudenCollation(void) { CurrentSettings().collation = 2; return TQ_TRUE; }
TQ_LONG tq_AddEtecCollation(void) { CurrentSettings().collation = 3; return TQ_TRUE; }

TQ_LONG tq_GetSystemCharOrder(unsigned char* order) {
  return Run<TQ_LONG>(0, [&] {
    if (!order) throw EngineError(trv::kErrBadArgument, "Missing buffer");
    // Writes an identity order, byte i at position i, so the buffer must hold 256 bytes; the count
    // 256 is returned.
    for (int i = 0; i < 256; ++i) order[i] = (unsigned char)i;
    return TQ_LONG(256);
  });
}

TQ_LONG tq_GetSystemLocale(void) { return 0x0409; }  // English (United States)

void tq_SetUDFPath(const char* path) { UdfPath() = std::string(Arg(path)); }
const char* tq_GetUDFPath(void) { return ReturnText(UdfPath()); }

void tq_SetUserDelimiter(const char* delimiter) {
  std::string_view d = Arg(delimiter);
  // Only the first byte of the text counts; an empty text restores the double quote.
  CurrentSettings().user_delimiter = d.empty() ? '"' : d[0];
}

// ---- errors, progress, memory, version ----------------------------------------------

TQ_SHORT tq_ErrorLevel(TQ_SHORT level) {
  auto& e = trv::capi::Errors();
  // Swaps in the new level and hands back the previous one, so a caller can restore it later.
  TQ_SHORT old = e.level;
  e.level = level;
  return old;
}

const TQ_ERROR* tq_LastError(void) {
  auto& e = trv::capi::Errors();
  // Null when the last call succeeded; otherwise a pointer to the stored error record.
  return e.last_call_failed ? &e.record : nullptr;
}

TQ_LONG tq_SetErrorFunc(TQ_ERROR_FUNC callback, void* user_data) {
  auto& e = trv::capi::Errors();
  e.callback = callback;
  // Clearing the callback also drops the user data; the return says whether a callback is now
  // installed.
  e.user_data = callback ? user_data : nullptr;
  return callback ? 1 : 0;
}

void tq_SetGaugeHook(TQ_GAUGE_FUNC callback, void* user_data) {
  if (!callback) {
    trv::SetProgressHook(nullptr);
    return;
  }
  // The hook's true means go on: a callback result of 0 continues and any other result asks the
  // operation to stop. A null callback removes the hook instead.
  trv::SetProgressHook([callback, user_data](int percent) { return callback(TQ_SHORT(percent), user_data) == 0; });
}

void tq_SetGaugeFunc(TQ_GAUGE_FUNC callback, void* user_data) { tq_SetGaugeHook(callback, user_data); }

void* tq_MemAlloc(TQ_LONG size) {
  return Run<void*>(nullptr, [&]() -> void* {
    if (size < 0) throw EngineError(trv::kErrBadArgument, "Invalid memory size", std::to_string(size));
    // One byte beyond the request, zero-filled: size 10 yields 11 zero bytes, so a 10-character
    // text copied in stays terminated, and size 0 still yields a non-null block.
    void* p = std::calloc(size_t(size) + 1, 1);
    if (!p) throw EngineError(trv::kErrOutOfMemory, "Out of memory", std::to_string(size));
    return p;
  });
}
void* tq_MemRealloc(void* memory, TQ_LONG size) {
  return Run<void*>(nullptr, [&]() -> void* {
    if (size < 0) throw EngineError(trv::kErrBadArgument, "Invalid memory size", std::to_string(size));
    // Also size plus one, but bytes beyond the old block are not zeroed as calloc would; on
    // failure realloc leaves the old block valid and the call yields nullptr.
    void* p = std::realloc(memory, size_t(size) + 1);
    if (!p) throw EngineError(trv::kErrOutOfMemory, "Out of memory", std::to_string(size));
    return p;
  });
}
void tq_MemDealloc(void* memory) { std::free(memory); }

const char* tq_Version(void) { return "TRV 6.00.01 64-bit"; }

void tq_FinalizeSession(void) {
  RunVoid([] {
    struct Reset {  // the settings go back to their defaults even when a close fails
      ~Reset() { trv::CurrentEnvironment() = trv::Environment{}; }
    } reset;
    // CloseAll runs before reset's destructor, so the tables close under the settings in force; a
    // throw still passes through the destructor before RunVoid sees it.
    GetSession().CloseAll();
  });
}

// ---- passwords and text encryption -------------------------------------------------------

void tq_SetPassword(const char* password) {
  // The password goes to the current work area only.
  RunVoid([&] { CurrentArea().SetPassword(std::string(Arg(password))); });
}

TQ_BOOL tq_IsEncrypted(TQ_SHORT area) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    // Area 0 means the current work area; any other number is looked up, and an unused number
    // throws kErrNoTable.
    auto* a = area == 0 ? &CurrentArea() : GetSession().Find(area);
    if (!a) throw EngineError(trv::kErrNoTable, "No table in use in this work area", std::to_string(area));
    return ToBool(a->table().encrypted());
  });
}

const char* tq_Encrypt(const char* text, const char* password) {
  return Run<const char*>(nullptr, [&] {
    // An empty password is refused before any text is encrypted.
    if (Arg(password).empty()) throw EngineError(trv::kErrBadArgument, "Missing password");
    return ReturnText(trv::storage::EncryptText(Arg(text), Arg(password)));
  });
}

const char* tq_Decrypt(const char* text, const char* password) {
  return Run<const char*>(nullptr, [&]() -> const char* {
    std::string plain;
    // A false return covers both a wrong password and damaged text; the call then yields nullptr.
    if (!trv::storage::DecryptText(Arg(text), Arg(password), &plain))
      throw EngineError(trv::kErrWrongPassword, "Wrong password or damaged text");
    return ReturnText(std::move(plain));
  });
}

}  // extern "C"
