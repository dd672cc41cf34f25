// Runs of records in one call, for callers that read many records in a row
// (the SQL executor): a key range of the active order as record numbers read
// off the index leaves, records onward in navigation order, and records by
// number.  Each saves the per-record calls (area selection, error handling)
// of walking with tq_Skip, tq_RecNo and tq_GetRecord.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capi/capi_support.h"
#include "index/order_set.h"

using trv::EngineError;
using trv::capi::Arg;
using trv::capi::CurrentArea;
using trv::capi::Run;
using trv::storage::WorkArea;

namespace {

// A seek text in the table's character set.
std::string TableText(WorkArea& area, const char* text) {
  std::string s(Arg(text));
  if (area.translate()) area.ToTable(&s);
  return s;
}

// Runs `body` and puts the area back where it stood (record, end and
// beginning flags) afterwards, also when the body fails.
template <typename F>
void KeepingPlace(WorkArea& area, F&& body) {
  const WorkArea::Place place = area.Where();
  try {
    body();
  } catch (...) {
    try {
      area.Restore(place);
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  area.Restore(place);
}

}  // namespace

TQ_LONG tq_OrderRangeRecNos(const char* low, const char* high, TQ_LONG* recnos, TQ_LONG capacity) {
  return Run<TQ_LONG>(-1, [&]() -> TQ_LONG {
    if (!low || !high) throw EngineError(trv::kErrBadArgument, "Missing range key");
    if (capacity < 0 || (capacity > 0 && !recnos)) throw EngineError(trv::kErrBadArgument, "Missing record buffer");
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    std::vector<uint32_t> found;
    // Telling deleted or filtered records apart reads them: the area goes
    // back to its record and its end and beginning flags afterwards.
    KeepingPlace(area, [&] { area.orders().RangeRecords(TableText(area, low), TableText(area, high), &found); });
    const size_t n = std::min(found.size(), size_t(capacity));
    for (size_t i = 0; i < n; ++i) recnos[i] = TQ_LONG(found[i]);
    return TQ_LONG(std::min<size_t>(found.size(), 0x7fffffff));
  });
}

TQ_SHORT tq_OrderHoldsEntry(const char* key, TQ_LONG recno) {
  return Run<TQ_SHORT>(-1, [&]() -> TQ_SHORT {
    if (!key) throw EngineError(trv::kErrBadArgument, "Missing key");
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    if (recno < 1) return 0;
    return area.orders().HoldsEntry(TableText(area, key), uint32_t(recno)) ? 1 : 0;
  });
}

TQ_LONG tq_OrderDistinctKeys(const char* low, const char* high, char* keys, TQ_LONG capacity) {
  return Run<TQ_LONG>(-1, [&]() -> TQ_LONG {
    if (!low || !high) throw EngineError(trv::kErrBadArgument, "Missing range key");
    if (capacity < 0 || (capacity > 0 && !keys)) throw EngineError(trv::kErrBadArgument, "Missing key buffer");
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    std::string found;
    uint32_t count = 0;
    KeepingPlace(area, [&] { count = area.orders().DistinctKeys(TableText(area, low), TableText(area, high), &found); });
    const size_t width = count == 0 ? 0 : found.size() / count;
    const size_t n = std::min<size_t>(count, size_t(capacity));
    if (n > 0) std::memcpy(keys, found.data(), n * width);
    return TQ_LONG(std::min<uint32_t>(count, 0x7fffffff));
  });
}

TQ_LONG tq_ReadOnward(TQ_LONG count, char* records, TQ_LONG* recnos) {
  return Run<TQ_LONG>(-1, [&]() -> TQ_LONG {
    if (count < 0 || (count > 0 && (!records || !recnos))) {
      throw EngineError(trv::kErrBadArgument, "Missing record buffer");
    }
    return TQ_LONG(CurrentArea().ReadOnward(size_t(count), records, recnos));
  });
}

TQ_LONG tq_ReadRecNos(const TQ_LONG* recnos, TQ_LONG count, char* records) {
  return Run<TQ_LONG>(-1, [&]() -> TQ_LONG {
    if (count < 0 || (count > 0 && (!records || !recnos))) {
      throw EngineError(trv::kErrBadArgument, "Missing record buffer");
    }
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    std::vector<uint32_t> list(static_cast<size_t>(count));
    for (TQ_LONG i = 0; i < count; ++i) {
      const TQ_LONG recno = recnos[i];
      // Records another program appended since the count was last read.
      if (recno >= 1 && uint32_t(recno) > area.RecCount()) area.RefreshRecCount();
      if (recno < 1 || uint32_t(recno) > area.RecCount()) {
        throw EngineError(trv::kErrRecordOutOfRange, "Record number out of range", std::to_string(recno));
      }
      list[size_t(i)] = uint32_t(recno);
    }
    // Without moving: the current record stays where it was.
    area.GetRecords(list.data(), list.size(), records);
    return count;
  });
}

TQ_BOOL tq_ScanSnapshot(TQ_SCAN_SNAPSHOT* snapshot) {
  return Run<TQ_BOOL>(TQ_FALSE, [&]() -> TQ_BOOL {
    if (!snapshot) throw EngineError(trv::kErrBadArgument, "Missing snapshot");
    WorkArea::ScanSnapshot taken;
    if (!CurrentArea().TakeScanSnapshot(&taken) || taken.records > 0x7fffffffu) return TQ_FALSE;
    snapshot->records = TQ_LONG(taken.records);
    snapshot->record_size = TQ_LONG(taken.record_size);
    snapshot->header_size = TQ_LONG(taken.first_offset);
    snapshot->file = TQ_LONG(taken.file);
    snapshot->hide_deleted = trv::capi::ToBool(taken.hide_deleted);
    return TQ_TRUE;
  });
}

TQ_LONG tq_ReadSnapshot(const TQ_SCAN_SNAPSHOT* snapshot, TQ_LONG first, TQ_LONG count, char* records) {
  // No Run(): the error state belongs to the session, which another thread
  // may be using now.
  if (!snapshot || first < 1 || count < 0 || (count > 0 && !records) || snapshot->record_size < 1 ||
      snapshot->header_size < 0) {
    return -1;
  }
  WorkArea::ScanSnapshot s;
  s.records = uint32_t(std::max<TQ_LONG>(snapshot->records, 0));
  s.first_offset = uint64_t(snapshot->header_size);
  s.record_size = uint32_t(snapshot->record_size);
  s.file = int(snapshot->file);
  return trv::storage::ReadScanRecords(s, uint32_t(first), uint32_t(count), records) ? count : -1;
}
