// The index, seek, scope, query and filter functions of the C interface.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "capi/capi_support.h"
#include "index/order_set.h"
#include "storage/file.h"
#include "rtl/strings.h"

using trv::EngineError;
using trv::capi::Arg;
using trv::capi::CurrentArea;
using trv::capi::ReturnText;
using trv::capi::Run;
using trv::capi::RunVoid;
using trv::capi::ToBool;
using trv::storage::WorkArea;

namespace {

// Looks the current work area up on each call rather than holding it.
trv::index::OrderSet& Orders() { return CurrentArea().orders(); }

// An index file name as callers give it: without a folder it lies beside the table.
std::filesystem::path IndexPath(WorkArea& area, const char* file) {
  std::filesystem::path p(Arg(file));
  // An empty name stays empty; tq_IndexTag passes that on to Create when no file is given.
  if (p.empty()) return p;
  // Only a bare name is moved: "names.ntx" beside /data/cust.dbf becomes /data/names.ntx, while
  // "sub/names.ntx" keeps its relative folder.
  if (!p.has_parent_path()) p = area.TablePath().parent_path() / p;
  return p;
}

// The option of tq_Index / tq_IndexTag: 0 none, 1 unique, 2 roll-your-own.
trv::index::IndexOption OptionOf(TQ_SHORT option) {
  switch (option) {
    case 0: return trv::index::IndexOption::kNone;
    case 1: return trv::index::IndexOption::kUnique;
    case 2: return trv::index::IndexOption::kRollYourOwn;
    // Any option outside 0..2 throws before a file is touched.
    default: throw EngineError(trv::kErrBadArgument, "Invalid index option", std::to_string(option));
  }
}

// A new index file whose extension names a format the table's driver does not
// write (t.cdx under the Clipper driver) is refused: the file would not be what
// its name says to the programs of that flavour.  Files without one of the four
// extensions get the driver's own.
void CheckFormatForDriver(WorkArea& area, const std::filesystem::path& file) {
  // The extension is upper-cased first, so t.cdx and T.CDX are judged alike.
  std::string ext = rtl::UpperCase(file.extension().string());
  if (ext != ".NTX" && ext != ".IDX" && ext != ".CDX" && ext != ".QTX") return;
  bool made;
  // Driver 1 makes only NTX, driver 2 IDX and CDX, every other driver QTX; e.g. driver 2 with
  // t.ntx throws, naming NTX.
  switch (area.Driver()) {
    case 1: made = ext == ".NTX"; break;
    case 2: made = ext == ".IDX" || ext == ".CDX"; break;
    default: made = ext == ".QTX"; break;
  }
  if (!made)
    throw EngineError(trv::kErrBadArgument, "The table's driver does not make " + ext.substr(1) + " indexes",
                      file.string());
}


// The field names of a key expression joined by ";" (UPPER(LAST)+STR(AGE,3) gives
// LAST;AGE): names followed by "(" are functions, the rest that name a field stay.
std::string KeyFields(WorkArea& area, const std::string& key) {
  std::string out, token;
  // Appends the collected name when it is a field of the area, upper-cased and separated by ";"; a
  // repeated field is listed again, so LAST+LAST gives LAST;LAST.
  auto end_token = [&] {
    if (!token.empty() && area.FindField(token) >= 0) out += (out.empty() ? "" : ";") + rtl::UpperCase(token);
    token.clear();
  };
  char quote = 0;
  for (size_t i = 0; i <= key.size(); ++i) {
    // Past the end a '+' is fed as a sentinel so the last name is flushed: a key ending in AGE has
    // AGE checked on this extra pass.
    char c = i < key.size() ? key[i] : '+';
    // Inside quotes every byte is skipped until the same quote character closes it, so a field
    // name inside a string literal is never listed.
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      // A name right before a quote is dropped, not checked.
      token.clear();
    } else if (c == '(') {
      // Trace UPPER(LAST)+STR(AGE,3): UPPER and STR are dropped here, LAST ends at ')' and AGE at
      // ',', both fields, while 3 is no field; the result is LAST;AGE.
      token.clear();  // a function's name
    } else if (c == '-' && i + 1 < key.size() && key[i + 1] == '>') {
      // For CUST->NAME only NAME is checked, against the current area's fields.
      token.clear();  // ALIAS->NAME: the name follows
      ++i;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      token += c;
    } else {
      end_token();
    }
  }
  return out;
}

using trv::capi::RyoFilter;

// The roll-your-own filters of the current session.
std::map<TQ_SHORT, RyoFilter>& RyoFilters() { return trv::capi::CurrentSession().ryo_filters; }
TQ_SHORT AddRyo(std::vector<uint64_t> bits) {
  auto& m = RyoFilters();
  // Takes the smallest free positive handle: with 1, 2 and 4 in use the new filter gets 3.
  TQ_SHORT handle = 1;
  while (m.count(handle)) ++handle;
  // Guards against the handle leaving the positive TQ_SHORT range once every positive handle is
  // taken.
  if (handle <= 0) throw EngineError(trv::kErrValueOutOfBounds, "Too many roll-your-own filters");
  m[handle].bits = std::move(bits);
  return handle;
}
RyoFilter& FindRyo(TQ_SHORT handle) {
  auto it = RyoFilters().find(handle);
  if (it == RyoFilters().end()) throw EngineError(trv::kErrBadArgument, "No such roll-your-own filter",
                                                  std::to_string(handle));
  return it->second;
}
// A record number the current table has (1..its record count, read afresh so
// that other programs' appends count); anything else is refused before a
// bitmap grows to hold it.
uint32_t CheckedRecNo(WorkArea& area, TQ_LONG recno) {
  if (recno < 1 || uint32_t(recno) > area.RefreshRecCount())
    throw EngineError(trv::kErrRecordOutOfRange, "Record number out of range", std::to_string(recno));
  return uint32_t(recno);
}
bool GetBit(const std::vector<uint64_t>& bits, uint32_t r) {
  // Record r is bit r % 64 of word r / 64, so record 70 is bit 6 of word 1; bit 0 of word 0 is
  // never used since records start at 1. Words beyond the vector read as off.
  return r / 64 < bits.size() && (bits[r / 64] >> (r % 64)) & 1;
}
void SetBit(std::vector<uint64_t>* bits, uint32_t r, bool on) {
  // Grows the vector with zero words on demand, also when clearing: setting record 130 in an empty
  // bitmap makes it 3 words long.
  if (r / 64 >= bits->size()) bits->resize(r / 64 + 1, 0);
  if (on) (*bits)[r / 64] |= uint64_t(1) << (r % 64);
  else (*bits)[r / 64] &= ~(uint64_t(1) << (r % 64));
}

void RequireOrder(WorkArea& area) {
  if (area.orders().active() == 0)
    throw EngineError(trv::kErrOrderNotFound, "This operation requires an active index order");
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- seeks

namespace {

// tq_Seek and tq_SeekLast: the key text in the table's character set.
TQ_BOOL SeekText(const char* key, bool last) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    WorkArea& area = CurrentArea();
    if (!key) throw EngineError(trv::kErrBadArgument, "Missing seek key");
    // Pending record changes are written before the seek moves the record pointer.
    area.FlushRecord();
    const std::string_view arg = Arg(key);
    // The text in the table's character set: in place in a copy on the stack
    // (keys are at most 256 bytes; a longer text goes to the heap).
    char local[256];
    std::string heap;
    std::string_view text = arg;
    // Without translation the caller's bytes are searched as given.
    if (area.translate()) {
      // A key of at most 256 bytes is converted in place in the stack copy, relying on ToTable
      // keeping the length; longer text goes through the heap string.
      if (arg.size() <= sizeof local) {
        std::memcpy(local, arg.data(), arg.size());
        area.ToTable(local, arg.size());
        text = std::string_view(local, arg.size());
      } else {
        heap.assign(arg);
        area.ToTable(&heap);
        text = heap;
      }
    }
    bool found = false;
    area.Moving(false, [&] {
      // SeekResult receives both the record the order returned and the found flag, so a miss still
      // moves the area to that record.
      uint32_t r = last ? area.orders().SeekLast(text, &found) : area.orders().Seek(text, &found);
      area.SeekResult(r, found);
    });
    return ToBool(found);
  });
}

}  // namespace

TQ_BOOL tq_Seek(const char* key) { return SeekText(key, false); }

TQ_BOOL tq_SeekLast(const char* key) { return SeekText(key, true); }

TQ_BOOL tq_SkipUnique(TQ_LONG direction) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    // Zero and positive directions skip forward, negative ones backward.
    CurrentArea().SkipUnique(direction >= 0);
    return TQ_TRUE;
  });
}

TQ_BOOL tq_SeekBin(const char* key, TQ_SHORT length) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    // A length of 0 is allowed and seeks with an empty key.
    if (!key || length < 0) throw EngineError(trv::kErrBadArgument, "Missing seek key");
    WorkArea& area = CurrentArea();
    // The caller's bytes are read up to `length`: no further than a key of the order holds.
    const int active = area.orders().active();
    // Only checked when an order is active: with key_length 10, length 12 throws with detail "12 >
    // 10".
    if (active > 0 && size_t(length) > size_t(area.orders().info(active).key_length))
      throw EngineError(trv::kErrBadArgument, "Seek key longer than the order's keys",
                        std::to_string(length) + " > " + std::to_string(area.orders().info(active).key_length));
    area.FlushRecord();
    bool found = false;
    area.Moving(false, [&] {
      // The bytes go to SeekStored untranslated, unlike tq_Seek.
      uint32_t r = area.orders().SeekStored(std::string_view(key, size_t(length)), &found);
      area.SeekResult(r, found);
    });
    return ToBool(found);
  });
}

double tq_OrderPosGet(void) {
  return Run<double>(0.0, [] {
    WorkArea& area = CurrentArea();
    // At end of file the position is 1.0.
    if (area.Eof()) return 1.0;
    if (area.orders().active() == 0) {
      uint32_t n = area.RecCount();
      // Without an order the position is physical: record 51 of 101 gives 50 / 100 = 0.5; one
      // record or none gives 0.0.
      return n <= 1 ? 0.0 : double(area.RecNo() - 1) / double(n - 1);
    }
    return area.orders().PositionOf(area.RecNo());
  });
}

void tq_OrderPosSet(double fraction) {
  RunVoid([&] {
    WorkArea& area = CurrentArea();
    // NaN is refused because std::clamp would not bring it into range; infinities clamp to 0 or 1.
    if (std::isnan(fraction)) throw EngineError(trv::kErrBadArgument, "Invalid order position", "NaN");
    area.FlushRecord();
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (area.orders().active() == 0) {
      uint32_t n = area.RecCount();
      // An empty table has no record to aim at, so the area goes to the top.
      if (n == 0) return area.GoTop();
      // The inverse of tq_OrderPosGet: 0.5 over 101 records rounds to 50 and goes to record 51.
      area.Go(int64_t(std::llround(fraction * double(n - 1))) + 1);
      return;
    }
    area.Moving(false, [&] { area.SetPosition(area.orders().AtPosition(fraction)); });
  });
}

TQ_LONG tq_OrderRecNo(void) {
  return Run<TQ_LONG>(0, [] {
    WorkArea& area = CurrentArea();
    // Without an order the physical record number, else the key number of the current record in
    // the active order.
    if (area.orders().active() == 0) return TQ_LONG(area.RecNo());
    return TQ_LONG(area.orders().KeyNo(area.RecNo()));
  });
}

// ---------------------------------------------------------------- orders

TQ_SHORT tq_Index(const char* file, const char* key, TQ_SHORT option, TQ_BOOL descending, const char* condition) {
  return Run<TQ_SHORT>(0, [&] {
    WorkArea& area = CurrentArea();
    // tq_Index needs a file name and creates an untagged order (empty tag); tq_IndexTag below
    // needs a tag but accepts an empty file.
    if (Arg(file).empty()) throw EngineError(trv::kErrBadArgument, "Missing index file name");
    const trv::index::IndexOption index_option = OptionOf(option);
    const std::filesystem::path path = IndexPath(area, file);
    // Option and file format are checked before FlushRecord, so a refused call does not write the
    // pending record.
    CheckFormatForDriver(area, path);
    area.FlushRecord();
    int n = area.orders().Create(path, "", std::string(Arg(key)), index_option, descending != 0,
                                 std::string(Arg(condition)));
    // Create's order number is passed back after the area goes to the top.
    area.GoTop();
    return TQ_SHORT(n);
  });
}

TQ_SHORT tq_IndexTag(const char* file, const char* tag, const char* key, TQ_SHORT option, TQ_BOOL descending,
                     const char* condition) {
  return Run<TQ_SHORT>(0, [&] {
    WorkArea& area = CurrentArea();
    if (Arg(tag).empty()) throw EngineError(trv::kErrBadArgument, "Missing index tag name");
    const trv::index::IndexOption index_option = OptionOf(option);
    const std::filesystem::path path = IndexPath(area, file);
    CheckFormatForDriver(area, path);
    area.FlushRecord();
    int n = area.orders().Create(path, std::string(Arg(tag)), std::string(Arg(key)), index_option,
                                 descending != 0, std::string(Arg(condition)));
    area.GoTop();
    return TQ_SHORT(n);
  });
}

TQ_SHORT tq_IndexOpen(const char* file) {
  return Run<TQ_SHORT>(0, [&] {
    WorkArea& area = CurrentArea();
    if (Arg(file).empty()) throw EngineError(trv::kErrBadArgument, "Missing index file name");
    area.FlushRecord();
    // Checking an order a stopped writer marked reads the table's records
    // through the work area: the current record is put back after.
    const uint32_t recno = area.RecNo();
    // An area at end of file is left where Open put it.
    const bool at_end = area.Eof();
    auto order = TQ_SHORT(area.orders().Open(IndexPath(area, file)));
    if (!at_end && area.RecNo() != recno) area.Go(recno);
    trv::capi::ReportStaleIndexes(area);
    return order;
  });
}

void tq_IndexClose(void) {
  RunVoid([] {
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    area.orders().CloseActive();
  });
}

void tq_CloseIndexes(void) {
  RunVoid([] {
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    area.orders().CloseAll();
  });
}

TQ_SHORT tq_IndexOrd(void) {
  return Run<TQ_SHORT>(0, [] { return TQ_SHORT(Orders().active()); });
}

const char* tq_IndexName(TQ_SHORT order) {
  return Run<const char*>(trv::capi::EmptyText(), [&] {
    auto& o = Orders();
    // Order 0 means the active order; a number outside 1..count gives empty text rather than an
    // error.
    int n = order == 0 ? o.active() : order;
    if (n < 1 || n > o.count()) return trv::capi::EmptyText();
    return ReturnText(o.info(n).file.string());
  });
}

const char* tq_TagName(TQ_SHORT order) {
  return Run<const char*>(trv::capi::EmptyText(), [&] {
    auto& o = Orders();
    int n = order == 0 ? o.active() : order;
    if (n < 1 || n > o.count()) return trv::capi::EmptyText();
    return ReturnText(o.info(n).tag);
  });
}

const char* tq_IndexKey(void) {
  return Run<const char*>(trv::capi::EmptyText(), [] {
    auto& o = Orders();
    if (o.active() == 0) return trv::capi::EmptyText();
    return ReturnText(o.info(o.active()).key);
  });
}

const char* tq_IndexKeyField(void) {
  return Run<const char*>(trv::capi::EmptyText(), [] {
    WorkArea& area = CurrentArea();
    auto& o = area.orders();
    if (o.active() == 0) return trv::capi::EmptyText();
    // The field names of the active key, e.g. LAST;AGE for UPPER(LAST)+STR(AGE,3).
    return ReturnText(KeyFields(area, o.info(o.active()).key));
  });
}

const char* tq_IndexCondition(void) {
  return Run<const char*>(trv::capi::EmptyText(), [] {
    auto& o = Orders();
    if (o.active() == 0) return trv::capi::EmptyText();
    return ReturnText(o.info(o.active()).condition);
  });
}

TQ_SHORT tq_IndexType(void) {
  return Run<TQ_SHORT>(0, [] {
    auto& o = Orders();
    return o.active() == 0 ? TQ_SHORT(0) : TQ_SHORT(o.info(o.active()).type);
  });
}

TQ_BOOL tq_IndexFlip(void) {
  return Run<TQ_BOOL>(TQ_FALSE, [] {
    WorkArea& area = CurrentArea();
    RequireOrder(area);
    area.orders().Flip();
    return TQ_TRUE;
  });
}

TQ_BOOL tq_Descend(TQ_BOOL descending) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    WorkArea& area = CurrentArea();
    RequireOrder(area);
    bool was = area.orders().ActiveDescending();
    // Flips only when the direction differs and returns the previous direction: tq_Descend(1) on
    // an ascending order flips it and returns false.
    if (was != (descending != 0)) area.orders().Flip();
    return ToBool(was);
  });
}

TQ_SHORT tq_SetOrder(TQ_SHORT order) {
  return Run<TQ_SHORT>(0, [&] {
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    // The order active before the change is returned, 0 when none was.
    int previous = area.orders().active();
    area.orders().SetActive(order);
    return TQ_SHORT(previous);
  });
}

TQ_SHORT tq_TagArea(const char* tag) {
  return Run<TQ_SHORT>(0, [&] { return TQ_SHORT(Orders().FindTag(std::string(Arg(tag)))); });
}

void tq_Reindex(void) {
  RunVoid([] {
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    area.orders().Reindex();
    // After rebuilding, the area goes to the top.
    area.GoTop();
  });
}

TQ_BOOL tq_TagDelete(const char* tag) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    area.orders().DeleteTag(std::string(Arg(tag)));
    return TQ_TRUE;
  });
}

TQ_BOOL tq_SetScope(const char* low, const char* high) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    std::string lo(Arg(low)), hi(Arg(high));
    // Both bounds are converted to the table's character set; tq_GetScope converts them back with
    // FromTable.
    area.ToTable(&lo);
    area.ToTable(&hi);
    // A null argument passes nullptr, kept apart from an empty text, which passes a pointer to an
    // empty string.
    return ToBool(area.orders().SetScope(low ? &lo : nullptr, high ? &hi : nullptr));
  });
}

const char* tq_GetScope(TQ_SHORT which) {
  return Run<const char*>(trv::capi::EmptyText(), [&] {
    WorkArea& area = CurrentArea();
    // which 1 selects the high bound; any other value gives the low bound.
    std::string text = which == 1 ? area.orders().ScopeHigh() : area.orders().ScopeLow();
    area.FromTable(&text);
    return ReturnText(text);
  });
}

TQ_BOOL tq_KeyAdd(void) {
  return Run<TQ_BOOL>(TQ_FALSE, [] {
    WorkArea& area = CurrentArea();
    RequireOrder(area);
    // Passes nullptr as the key, where RyoKeyChange passes the caller's text.
    return ToBool(area.orders().KeyAdd(nullptr));
  });
}

TQ_BOOL tq_KeyDrop(void) {
  return Run<TQ_BOOL>(TQ_FALSE, [] {
    WorkArea& area = CurrentArea();
    RequireOrder(area);
    return ToBool(area.orders().KeyDrop(nullptr));
  });
}

const char* tq_KeyData(void) {
  return Run<const char*>(trv::capi::EmptyText(), [] {
    WorkArea& area = CurrentArea();
    std::string text = area.orders().CurrentKey();
    area.FromTable(&text);
    return ReturnText(text);
  });
}

TQ_SHORT tq_KeyLength(void) {
  return Run<TQ_SHORT>(0, [] {
    auto& o = Orders();
    return o.active() == 0 ? TQ_SHORT(0) : TQ_SHORT(o.info(o.active()).key_length);
  });
}

namespace {
// Adds (or drops) a caller's key for the current record in `order`, a
// roll-your-own order, which is active only meanwhile.  The orders the engine
// maintains take no keys from outside: they hold each record's key expression.
TQ_BOOL RyoKeyChange(TQ_SHORT order, const char* key, bool add) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    WorkArea& area = CurrentArea();
    auto& o = area.orders();
    // Order numbers run 1..count; 0 is not taken to mean the active order here.
    if (order < 1 || order > o.count())
      throw EngineError(trv::kErrOrderNotFound, "No such index order", std::to_string(order));
    if (!o.info(order).roll_your_own)
      throw EngineError(trv::kErrBadArgument, "The order is not a roll-your-own order", o.info(order).tag);
    if (!key) throw EngineError(trv::kErrBadArgument, "Missing key");
    // The target order is active only for the key change and the old one is restored afterwards,
    // also when KeyAdd or KeyDrop throws.
    int keep = o.active();
    o.SetActive(order);
    std::string text(Arg(key));
    // The caller's key is converted to the table's character set before it reaches the order.
    area.ToTable(&text);
    bool ok = false;
    try {
      ok = add ? o.KeyAdd(&text) : o.KeyDrop(&text);
    } catch (...) {
      o.SetActive(keep);
      throw;
    }
    o.SetActive(keep);
    return ToBool(ok);
  });
}
}  // namespace

TQ_BOOL tq_RYOKeyAdd(TQ_SHORT order, const char* key) { return RyoKeyChange(order, key, true); }

TQ_BOOL tq_RYOKeyDrop(TQ_SHORT order, const char* key) { return RyoKeyChange(order, key, false); }

// ---------------------------------------------------------------- queries and filters

TQ_LONG tq_Query(const char* condition) {
  return Run<TQ_LONG>(0, [&] {
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    std::string text(Arg(condition));
    area.ToTable(&text);
    // Query returns the number of matching records; the area then goes to the top.
    uint32_t n = area.orders().Query(text);
    area.GoTop();
    return TQ_LONG(n);
  });
}

TQ_LONG tq_QueryRecCount(void) {
  return Run<TQ_LONG>(0, [] { return TQ_LONG(Orders().QueryRecCount()); });
}

TQ_SHORT tq_QueryTest(const char* condition) {
  return Run<TQ_SHORT>(0, [&] {
    WorkArea& area = CurrentArea();
    std::string text(Arg(condition));
    area.ToTable(&text);
    return TQ_SHORT(area.orders().QueryTest(text));
  });
}

void tq_SetQueryBit(TQ_LONG recno, TQ_BOOL on) {
  RunVoid([&] {
    WorkArea& area = CurrentArea();
    // The record number is checked against a fresh record count before the bit is set.
    area.orders().SetQueryBit(CheckedRecNo(area, recno), on != 0);
  });
}

TQ_BOOL tq_GetQueryBit(TQ_LONG recno) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    WorkArea& area = CurrentArea();
    return ToBool(area.orders().QueryBit(CheckedRecNo(area, recno)));
  });
}

void tq_QuerySetExact(TQ_BOOL exact) {
  RunVoid([&] { Orders().SetQueryExact(exact != 0); });
}

const char* tq_DBFilter(void) {
  return Run<const char*>(trv::capi::EmptyText(), [] {
    WorkArea& area = CurrentArea();
    std::string text = area.orders().FilterText();
    area.FromTable(&text);
    return ReturnText(text);
  });
}

TQ_BOOL tq_SetFilter(const char* condition) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    std::string text(Arg(condition));
    // The condition is converted to the table's character set before the filter is set;
    // tq_DBFilter converts it back.
    area.ToTable(&text);
    area.orders().SetFilter(text);
    return TQ_TRUE;
  });
}

TQ_BOOL tq_FilterAlias(const char* alias, const char* condition) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    // Works on the area named by alias, whether or not it is current; an unknown alias throws
    // kErrNoTable.
    WorkArea* area = trv::capi::GetSession().FindByAlias(Arg(alias));
    if (!area) throw EngineError(trv::kErrNoTable, "No work area with that alias", std::string(Arg(alias)));
    area->FlushRecord();
    std::string text(Arg(condition));
    area->ToTable(&text);
    area->orders().SetFilter(text);
    return TQ_TRUE;
  });
}

TQ_BOOL tq_FilterDlg(void*, const char*) {
  return Run<TQ_BOOL>(TQ_FALSE, []() -> TQ_BOOL { trv::capi::NotSupported("tq_FilterDlg"); });
}

TQ_BOOL tq_SetRelation(const char*, const char*) {
  return Run<TQ_BOOL>(TQ_FALSE, []() -> TQ_BOOL { trv::capi::NotSupported("tq_SetRelation"); });
}

TQ_SHORT tq_RYOFilterCreate(void) {
  return Run<TQ_SHORT>(0, [] {
    // The result is discarded; the new filter has no words, so every bit reads off.
    CurrentArea();
    return AddRyo({});
  });
}

TQ_SHORT tq_RYOFilterCopy(void) {
  // A copy of the current query bitmap becomes a new filter.
  return Run<TQ_SHORT>(0, [] { return AddRyo(Orders().QueryBitmap()); });
}

TQ_BOOL tq_RYOFilterDestroy(TQ_SHORT filter) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    // Looked up first so an unknown handle throws rather than being erased silently.
    FindRyo(filter);
    RyoFilters().erase(filter);
    return TQ_TRUE;
  });
}

// mode 1: the query becomes query AND filter, 2: query OR filter, 3: query
// AND NOT filter; anything else: the filter replaces the query.
TQ_BOOL tq_RYOFilterActivate(TQ_SHORT filter, TQ_SHORT mode) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    // Copied, so the stored filter is left unchanged.
    std::vector<uint64_t> bits = FindRyo(filter).bits;
    if (mode >= 1 && mode <= 3) {
      std::vector<uint64_t> current = area.orders().QueryBitmap();
      // The query is widened with zero words to the filter's length, and filter words past its end
      // count as 0: in mode 1 they clear the query's tail, in modes 2 and 3 they leave it.
      if (current.size() < bits.size()) current.resize(bits.size(), 0);
      for (size_t i = 0; i < current.size(); ++i) {
        uint64_t b = i < bits.size() ? bits[i] : 0;
        // E.g. query word 1110 and filter 0110 give 0110 in mode 1, 1110 in mode 2 and 1000 in
        // mode 3.
        current[i] = mode == 1 ? current[i] & b : mode == 2 ? current[i] | b : current[i] & ~b;
      }
      bits = std::move(current);
    }
    area.orders().SetQueryBitmap(std::move(bits));
    // The new query takes effect from the top.
    area.GoTop();
    return TQ_TRUE;
  });
}

TQ_BOOL tq_RYOFilterGetBit(TQ_SHORT filter, TQ_LONG recno) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    RyoFilter& ryo = FindRyo(filter);
    // The record number is checked against the current table, though the filter itself is tied to
    // no table.
    return ToBool(GetBit(ryo.bits, CheckedRecNo(CurrentArea(), recno)));
  });
}

TQ_BOOL tq_RYOFilterSetBit(TQ_SHORT filter, TQ_LONG recno, TQ_BOOL on) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    RyoFilter& ryo = FindRyo(filter);
    SetBit(&ryo.bits, CheckedRecNo(CurrentArea(), recno), on != 0);
    return TQ_TRUE;
  });
}

// A saved filter: "TRVRYO1\n", the number of 64-bit words (decimal, "\n"), the
// words little-endian.
TQ_BOOL tq_RYOFilterSave(TQ_SHORT filter, const char* file) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    const auto& bits = FindRyo(filter).bits;
    std::filesystem::path path(Arg(file));
    std::string data = "TRVRYO1\n" + std::to_string(bits.size()) + "\n";
    // Each word goes out lowest byte first: a word of 0x0102 writes bytes 02 01 then six zeros.
    for (uint64_t w : bits)
      for (int b = 0; b < 8; ++b) data.push_back(char((w >> (8 * b)) & 0xFF));
    trv::storage::ReplaceFileContents(path, data);
    return TQ_TRUE;
  });
}

TQ_SHORT tq_RYOFilterRestore(const char* file) {
  return Run<TQ_SHORT>(0, [&] {
    std::filesystem::path path(Arg(file));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EngineError(trv::kErrFileNotFound, "Filter file not found", path.string());
    std::string magic;
    // getline reads the magic up to the newline and drops it; the count is read next.
    std::getline(in, magic);
    size_t words = 0;
    in >> words;
    // Consumes the newline after the count, so the words start on the next byte.
    in.get();
    // At most 1 << 26 words, that is 2^32 bits, enough for every uint32_t record number; a larger
    // count, a wrong magic or a failed read is refused.
    if (magic != "TRVRYO1" || !in || words > (size_t(1) << 26))
      throw EngineError(trv::kErrBadArgument, "Not a filter file", path.string());
    std::vector<uint64_t> bits(words, 0);
    for (size_t i = 0; i < words; ++i) {
      char raw[8];
      // A file shorter than its count says throws rather than yielding a partial filter.
      if (!in.read(raw, 8)) throw EngineError(trv::kErrBadArgument, "Filter file is damaged", path.string());
      for (int b = 0; b < 8; ++b) bits[i] |= uint64_t(uint8_t(raw[b])) << (8 * b);
    }
    // The restored filter gets a new handle, not the one it was saved from.
    return AddRyo(std::move(bits));
  });
}

}  // extern "C"
