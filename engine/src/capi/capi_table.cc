// tq_* functions of work areas, navigation, records, fields, blobs and locks.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "capi/capi_support.h"
#include "common/date_text.h"
#include "common/settings.h"
#include "storage/file.h"

using trv::EngineError;
using trv::capi::Arg;
using trv::capi::CurrentArea;
using trv::capi::FieldOf;
using trv::capi::GetSession;
using trv::capi::ReturnText;
using trv::capi::Run;
using trv::capi::RunOnArea;
using trv::capi::RunVoid;
using trv::capi::RunVoidOnArea;
using trv::capi::ToBool;
namespace storage = trv::storage;

namespace {

// Splits TQ_OPEN_WITHOUT_MEMO off the mode before range-checking it, so the flag can be combined
// with any of modes 0 to 2. Driver 0 selects the Fox driver. A mode, driver or commit level out of
// range throws kErrBadArgument, which Run turns into the caller's failure value. The lock style is
// taken from the current settings, not from the caller.
storage::OpenOptions Options(TQ_SHORT mode, TQ_SHORT driver, TQ_SHORT commit) {
  const bool without_memo = (mode & TQ_OPEN_WITHOUT_MEMO) != 0;
  mode = TQ_SHORT(mode & ~TQ_OPEN_WITHOUT_MEMO);
  if (mode < 0 || mode > 2) throw EngineError(trv::kErrBadArgument, "Invalid open mode", std::to_string(mode));
  if (driver == 0) driver = storage::kDriverFox;
  if (driver < 1 || driver > 4) throw EngineError(trv::kErrBadArgument, "Invalid driver", std::to_string(driver));
  if (commit < 0 || commit > 2) throw EngineError(trv::kErrBadArgument, "Invalid commit level", std::to_string(commit));
  storage::OpenOptions o;
  o.mode = storage::OpenMode(mode);
  o.driver = driver;
  o.commit = storage::CommitLevel(commit);
  o.lock_style = storage::LockStyle(trv::CurrentSettings().lock_scheme);
  o.without_memo = without_memo;
  return o;
}

// The record number of tq_Rlock / tq_Unlock: 0 names the current record (all
// locks for tq_Unlock); a negative one is an error, never taken as 0.
uint32_t LockRecordNumber(TQ_LONG recno) {
  // The check comes before the unsigned cast; without it -1 would become 4294967295 and name a far
  // record instead of failing.
  if (recno < 0) throw EngineError(trv::kErrBadArgument, "Invalid record number", std::to_string(recno));
  return uint32_t(recno);
}

}  // namespace

extern "C" {

// ---- open and work areas ------------------------------------------------------

TQ_AREA tq_UseEx(const char* file, const char* alias, TQ_SHORT mode, TQ_SHORT driver, TQ_SHORT commit_level) {
  return Run<TQ_AREA>(0, [&] {
    auto options = Options(mode, driver, commit_level);
    TQ_AREA area = GetSession().Open(trv::capi::TablePath(Arg(file)), Arg(alias), options);
    // The area is checked through CurrentArea() after Open, so this relies on Open leaving the new
    // area selected. Stale indexes are reported but the area number is still returned.
    trv::capi::ReportStaleIndexes(CurrentArea());
    return area;
  });
}

// tq_UseEx with the normal commit level.
TQ_AREA tq_Use(const char* file, const char* alias, TQ_SHORT mode, TQ_SHORT driver) {
  return tq_UseEx(file, alias, mode, driver, TQ_COMMIT_NORMAL);
}

void tq_Close(void) {
  RunVoid([] { GetSession().Close(0); });
}

void tq_CloseAll(void) {
  RunVoid([] { GetSession().CloseAll(); });
}

void tq_Select(TQ_AREA area) {
  RunVoid([&] {
    // Only negative numbers are rejected here; every other value, 0 included, is left to Select.
    if (area < 0) throw EngineError(trv::kErrBadArgument, "Invalid work area", std::to_string(area));
    GetSession().Select(area);
  });
}

TQ_AREA tq_WorkArea(const char* alias) {
  return Run<TQ_AREA>(0, [&] { return GetSession().FindAlias(Arg(alias)); });
}

const char* tq_Alias(TQ_AREA area) {
  // Open areas are searched before definitions. An area found in neither gives "" without
  // recording an error.
  return Run<const char*>("", [&]() -> const char* {
    auto& s = GetSession();
    if (auto* a = s.Find(area)) return ReturnText(a->alias());
    if (auto* d = s.FindDefinition(area)) return ReturnText(d->alias);
    return "";
  });
}

const char* tq_BaseName(void) {
  return Run<const char*>("", [] { return ReturnText(CurrentArea().TablePath().string()); });
}

TQ_SHORT tq_OpenMode(void) {
  return Run<TQ_SHORT>(-1, [] { return TQ_SHORT(CurrentArea().table().mode()); });
}

TQ_BOOL tq_MemoMissing(void) {
  return Run<TQ_BOOL>(TQ_FALSE, [] { return CurrentArea().table().memo_missing() ? TQ_TRUE : TQ_FALSE; });
}

TQ_SHORT tq_SetHandles(TQ_SHORT count) {
  return Run<TQ_SHORT>(0, [&] {
    // A count of 0 only queries. A positive count is set first, and the value returned is
    // max_areas() read back afterwards.
    if (count < 0) throw EngineError(trv::kErrBadArgument, "Invalid number of work areas", std::to_string(count));
    if (count > 0) GetSession().set_max_areas(count);
    return GetSession().max_areas();
  });
}

// ---- navigation ---------------------------------------------------------------

void tq_Go(TQ_LONG recno) {
  // The navigation calls use RunOnArea so a walk pays for one session look-up per step.
  RunVoidOnArea([&](storage::WorkArea& a) { a.Go(recno); });
}
void tq_GoTop(void) {
  RunVoidOnArea([](storage::WorkArea& a) { a.GoTop(); });
}
void tq_GoBottom(void) {
  RunVoidOnArea([](storage::WorkArea& a) { a.GoBottom(); });
}
void tq_Skip(TQ_LONG count) {
  RunVoidOnArea([&](storage::WorkArea& a) { a.Skip(count); });
}
TQ_BOOL tq_Bof(void) {
  return RunOnArea<TQ_BOOL>(TQ_FALSE, [](storage::WorkArea& a) { return ToBool(a.Bof()); });
}
TQ_BOOL tq_Eof(void) {
  // The failure value is TQ_TRUE, so a loop on !tq_Eof() ends instead of spinning when no table is
  // open.
  return RunOnArea<TQ_BOOL>(TQ_TRUE, [](storage::WorkArea& a) { return ToBool(a.Eof()); });
}
TQ_BOOL tq_Found(void) {
  return RunOnArea<TQ_BOOL>(TQ_FALSE, [](storage::WorkArea& a) { return ToBool(a.Found()); });
}
TQ_LONG tq_RecNo(void) {
  return RunOnArea<TQ_LONG>(0, [](storage::WorkArea& a) { return TQ_LONG(a.RecNo()); });
}
TQ_LONG tq_RecCount(void) {
  return Run<TQ_LONG>(0, [] { return TQ_LONG(CurrentArea().RefreshRecCount()); });
}
TQ_LONG tq_Count(void) {
  return Run<TQ_LONG>(0, [] { return TQ_LONG(CurrentArea().Count()); });
}
TQ_BOOL tq_Locate(const char* condition, TQ_BOOL from_top) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    // A NULL condition reads as empty through Arg and is rejected here. Any nonzero from_top
    // counts as true.
    if (Arg(condition).empty()) throw EngineError(trv::kErrBadArgument, "Missing condition");
    return ToBool(CurrentArea().Locate(condition, from_top != 0));
  });
}

// ---- records --------------------------------------------------------------------

void tq_AppendBlank(void) {
  RunVoid([] { CurrentArea().AppendBlank(); });
}
// Identical to tq_AppendBlank.
void tq_Append(void) { tq_AppendBlank(); }
void tq_AppendBlankEx(TQ_LONG count) {
  RunVoid([&] {
    // Negative counts are rejected before the cast to uint32_t, which would otherwise turn -1 into
    // about four billion records. A count of 0 is passed on.
    if (count < 0) throw EngineError(trv::kErrBadArgument, "Invalid number of records", std::to_string(count));
    CurrentArea().AppendBlanks(uint32_t(count));
  });
}
void tq_AppendEx(const char* record) {
  RunVoid([&] {
    if (!record) throw EngineError(trv::kErrBadArgument, "Missing record buffer");
    CurrentArea().AppendRaw(record);
  });
}

void tq_Replace(const char* field, TQ_SHORT type_code, const void* data) {
  RunVoid([&] {
    auto& a = CurrentArea();
    a.Replace(FieldOf(a, field), type_code, data);
  });
}

void tq_PutRecord(const char* record) {
  RunVoid([&] { CurrentArea().PutRecord(record); });
}
void tq_GetRecord(char* record) {
  RunVoid([&] {
    if (!record) throw EngineError(trv::kErrBadArgument, "Missing record buffer");
    CurrentArea().GetRecord(record);
  });
}
void tq_Delete(void) {
  RunVoid([] { CurrentArea().Delete(); });
}
TQ_BOOL tq_Deleted(void) {
  return Run<TQ_BOOL>(TQ_FALSE, [] { return ToBool(CurrentArea().Deleted()); });
}
void tq_Recall(void) {
  RunVoid([] { CurrentArea().Recall(); });
}
void tq_Commit(void) {
  RunVoid([] { CurrentArea().Commit(); });
}
TQ_LONG tq_RecSize(void) {
  return Run<TQ_LONG>(0, [] { return TQ_LONG(CurrentArea().table().record_size()); });
}

// ---- fields -----------------------------------------------------------------------

TQ_SHORT tq_FieldCount(void) {
  return Run<TQ_SHORT>(0, [] { return TQ_SHORT(CurrentArea().FieldCount()); });
}
const char* tq_FieldName(TQ_SHORT position) {
  return Run<const char*>("", [&] {
    auto& a = CurrentArea();
    // Positions are 1-based while field() is 0-based: position 1 reads field(0), and position
    // FieldCount() reads the last field.
    if (position < 1 || position > a.FieldCount())
      throw EngineError(trv::kErrBadArgument, "Field position out of range", std::to_string(position));
    return ReturnText(a.field(position - 1).name);
  });
}
TQ_SHORT tq_FieldNum(const char* name) {
  return Run<TQ_SHORT>(0, [&] {
    if (!name) throw EngineError(trv::kErrBadArgument, "Missing field name");
    // Converts the 0-based index from FindField to the 1-based numbering of the C interface.
    return TQ_SHORT(CurrentArea().FindField(name) + 1);
  });
}
const char* tq_FieldType(const char* name) {
  return Run<const char*>("", [&] {
    auto& a = CurrentArea();
    // The type letter is returned as a one-character text, for example "N".
    return ReturnText(std::string(1, a.field(FieldOf(a, name)).type));
  });
}
TQ_SHORT tq_FieldWidth(const char* name) {
  return Run<TQ_SHORT>(0, [&] {
    auto& a = CurrentArea();
    return TQ_SHORT(a.field(FieldOf(a, name)).width);
  });
}
TQ_SHORT tq_FieldDecimals(const char* name) {
  return Run<TQ_SHORT>(0, [&] {
    auto& a = CurrentArea();
    return TQ_SHORT(a.field(FieldOf(a, name)).decimals);
  });
}
TQ_SHORT tq_FieldOffset(const char* name) {
  return Run<TQ_SHORT>(0, [&] {
    auto& a = CurrentArea();
    // Reported one above the stored offset, so a stored offset of 0 comes back as 1.
    return TQ_SHORT(a.field(FieldOf(a, name)).offset + 1);
  });
}

TQ_SHORT tq_FieldNullBits(const char* name, TQ_SHORT* null_bit, TQ_SHORT* length_bit) {
  // Both outputs are preset before Run, so a call that fails, for example on an unknown field,
  // leaves -1 in them rather than the caller's old values.
  if (null_bit) *null_bit = -1;
  if (length_bit) *length_bit = -1;
  return Run<TQ_SHORT>(0, [&] {
    auto& a = CurrentArea();
    const auto& f = a.field(FieldOf(a, name));
    if (null_bit) *null_bit = f.null_bit;
    if (length_bit) *length_bit = f.length_bit;
    return TQ_SHORT(a.NullFlagsOffset());
  });
}

const char* tq_GetString(const char* name) {
  return Run<const char*>("", [&] {
    auto& a = CurrentArea();
    std::string text;
    a.GetText(FieldOf(a, name), &text);
    return ReturnText(std::move(text));
  });
}

const char* tq_GetTrimString(const char* name) {
  return Run<const char*>("", [&] {
    auto& a = CurrentArea();
    int i = FieldOf(a, name);
    std::string text;
    // After the read, trailing blanks and NUL bytes are stripped. For N and F fields the leading
    // blanks are removed as well, so "   42" becomes "42".
    a.GetText(i, &text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    char type = a.field(i).type;
    // The npos branch erases the whole text when nothing but blanks is left.
    if (type == 'N' || type == 'F') text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
    return ReturnText(std::move(text));
  });
}

TQ_SHORT tq_GetInteger(const char* name) {
  return Run<TQ_SHORT>(0, [&] {
    auto& a = CurrentArea();
    // The value is truncated toward zero and then clamped to the short range: 40000.7 gives 32767,
    // and -3.9 gives -3.
    double v = std::trunc(a.GetNumber(FieldOf(a, name)));
    return TQ_SHORT(std::clamp(v, -32768.0, 32767.0));
  });
}
TQ_LONG tq_GetLong(const char* name) {
  return Run<TQ_LONG>(0, [&] {
    auto& a = CurrentArea();
    // The same truncate-then-clamp as tq_GetInteger, but to the 32-bit range.
    double v = std::trunc(a.GetNumber(FieldOf(a, name)));
    return TQ_LONG(std::clamp(v, -2147483648.0, 2147483647.0));
  });
}
double tq_GetDouble(const char* name) {
  return Run<double>(0, [&] {
    auto& a = CurrentArea();
    return a.GetNumber(FieldOf(a, name));
  });
}
TQ_BOOL tq_GetLogical(const char* name) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    auto& a = CurrentArea();
    return ToBool(a.GetLogical(FieldOf(a, name)));
  });
}
TQ_SHORT tq_GetByte(const char* name) {
  return Run<TQ_SHORT>(0, [&] {
    auto& a = CurrentArea();
    // The first byte of the field is read as unsigned, so the result is 0 to 255, never negative.
    return TQ_SHORT(uint8_t(a.FieldBytes(FieldOf(a, name))[0]));
  });
}
const char* tq_GetDateString(const char* name) {
  return Run<const char*>("", [&] {
    auto& a = CurrentArea();
    // Formatted in the date format of the current settings.
    return ReturnText(trv::FormatDateText(a.GetJulian(FieldOf(a, name))));
  });
}
TQ_LONG tq_GetDateJulian(const char* name) {
  return Run<TQ_LONG>(0, [&] {
    auto& a = CurrentArea();
    return TQ_LONG(a.GetJulian(FieldOf(a, name)));
  });
}
TQ_BOOL tq_IsNull(const char* name) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    auto& a = CurrentArea();
    int i = FieldOf(a, name);
    // A memo field counts as null when its memo length is 0. Any other field counts as null when
    // all of its bytes are blanks or NULs, so an all-blank character field is null here, whatever
    // IsEmpty says for tq_Empty.
    if (a.field(i).IsMemo()) return ToBool(a.MemoLength(i) == 0);
    std::string_view b = a.FieldBytes(i);
    return ToBool(std::all_of(b.begin(), b.end(), [](char c) { return c == ' ' || c == 0; }));
  });
}
TQ_BOOL tq_Empty(const char* name) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    auto& a = CurrentArea();
    return ToBool(a.IsEmpty(FieldOf(a, name)));
  });
}

// The unnamed short argument is ignored. The buffer comes from malloc, so the caller releases it
// with free. NULL is returned on any failure. A memo containing NUL bytes looks shorter to C
// string functions than its real length.
char* tq_GetMemo(const char* name, TQ_SHORT) {
  return Run<char*>(nullptr, [&] {
    auto& a = CurrentArea();
    std::string text;
    a.GetMemo(FieldOf(a, name), &text);
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) throw std::bad_alloc();
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return out;
  });
}

// ---- blobs ----------------------------------------------------------------------------

namespace {
// The length tq_GetBlobLength last gave, for the field and record it was asked
// of: the caller sized its buffer by it, so tq_GetBlob copies no more even when
// another program wrote a longer memo in between.
struct AskedBlobLength {
  // Compared only by address to recognise the same work area; it is never dereferenced.
  const void* area = nullptr;
  int field = -1;
  uint32_t recno = 0;
  // The area's memo write counter; a different value means a memo has been written since the
  // length was asked.
  uint64_t memo_writes = 0;
  uint64_t length = 0;
};
// thread_local, so each thread's remembered ask is separate.
thread_local AskedBlobLength asked_blob_length;
}  // namespace

TQ_LONG tq_GetBlobLength(const char* name) {
  return Run<TQ_LONG>(0, [&] {
    auto& a = CurrentArea();
    const int field = FieldOf(a, name);
    uint64_t n = a.MemoLength(field);
    // Rejected so that the cast on return cannot yield a negative length.
    if (n > uint64_t(std::numeric_limits<TQ_LONG>::max())) throw EngineError(trv::kErrValueOutOfBounds, "Blob too long");
    // Remembers exactly what was asked: the area, the field, the record and the write counter,
    // together with the length returned.
    asked_blob_length = {&a, field, a.RecNo(), a.memo_writes(), n};
    return TQ_LONG(n);
  });
}

TQ_LONG tq_GetBlob(const char* name, void* buffer) {
  return Run<TQ_LONG>(0, [&] {
    if (!buffer) throw EngineError(trv::kErrBadArgument, "Missing buffer");
    auto& a = CurrentArea();
    const int field = FieldOf(a, name);
    std::string bytes;
    a.GetMemo(field, &bytes, false);
    size_t n = bytes.size();
    const AskedBlobLength& asked = asked_blob_length;
    // The copy is capped only when all four keys match the last tq_GetBlobLength. For example, if
    // 100 was asked and the memo now holds 150 bytes, 100 are copied and 100 is returned.
    // Otherwise the full memo is copied, so the caller's buffer must fit it.
    if (asked.area == &a && asked.field == field && asked.recno == a.RecNo() && asked.memo_writes == a.memo_writes())
      n = size_t(std::min<uint64_t>(n, asked.length));
    std::memcpy(buffer, bytes.data(), n);
    return TQ_LONG(n);
  });
}

TQ_LONG tq_PutBlob(const char* name, const void* data, TQ_LONG length) {
  return Run<TQ_LONG>(0, [&] {
    // A negative length, or NULL data with a positive length, is rejected. NULL data with length 0
    // stores an empty blob.
    if (length < 0 || (!data && length > 0)) throw EngineError(trv::kErrBadArgument, "Invalid blob data");
    auto& a = CurrentArea();
    int i = FieldOf(a, name);
    // Fields that are not memo or blob fields fail with kErrTypeMismatch, naming the field.
    if (!a.field(i).IsMemo()) throw EngineError(trv::kErrTypeMismatch, "Not a memo or blob field", a.field(i).name);
    a.ReplaceMemo(i, std::string_view(static_cast<const char*>(data), size_t(length)), false);
    // Returns the length as the caller gave it.
    return length;
  });
}

TQ_BOOL tq_BlobToFile(const char* name, const char* file) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    // The whole memo is written, replacing any existing contents of the file; TQ_TRUE is returned
    // only when nothing threw.
    if (Arg(file).empty()) throw EngineError(trv::kErrBadArgument, "Missing file name");
    auto& a = CurrentArea();
    std::string bytes;
    a.GetMemo(FieldOf(a, name), &bytes, false);
    storage::ReplaceFileContents(std::string(Arg(file)), bytes);
    return TQ_TRUE;
  });
}

// ---- locks ----------------------------------------------------------------------------

TQ_BOOL tq_Rlock(TQ_LONG recno) {
  // The record number goes through LockRecordNumber, so 0 means the current record and a negative
  // number fails the call.
  return Run<TQ_BOOL>(TQ_FALSE, [&] { return ToBool(CurrentArea().Rlock(LockRecordNumber(recno))); });
}
TQ_BOOL tq_Flock(void) {
  return Run<TQ_BOOL>(TQ_FALSE, [] { return ToBool(CurrentArea().Flock()); });
}
void tq_Unlock(TQ_LONG recno) {
  RunVoid([&] { CurrentArea().Unlock(LockRecordNumber(recno)); });
}
TQ_BOOL tq_Locked(TQ_LONG recno) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] { return ToBool(CurrentArea().Locked(LockRecordNumber(recno))); });
}
TQ_LONG tq_LockCount(void) {
  // Counts the record locks listed by the table; a file lock is not part of this count.
  return Run<TQ_LONG>(0, [] { return TQ_LONG(CurrentArea().table().record_locks().size()); });
}
void tq_DBRlockList(TQ_LONG* list) {
  RunVoid([&] {
    if (!list) throw EngineError(trv::kErrBadArgument, "Missing list");
    // Writes one entry per record lock with no bound check, so the list must hold at least
    // tq_LockCount() entries.
    for (uint32_t r : CurrentArea().table().record_locks()) *list++ = TQ_LONG(r);
  });
}

}  // extern "C"
