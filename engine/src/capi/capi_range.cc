// Key ranges of the active order read as runs of record numbers: one call
// walks the index leaves from the first key of the range to the last, with no
// record read and no move of the record position, so that a caller can fetch
// the records afterwards in whatever order suits it.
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

}  // namespace

TQ_LONG tq_OrderRangeRecNos(const char* low, const char* high, TQ_LONG* recnos, TQ_LONG capacity) {
  return Run<TQ_LONG>(-1, [&]() -> TQ_LONG {
    if (!low || !high) throw EngineError(trv::kErrBadArgument, "Missing range key");
    if (capacity < 0 || (capacity > 0 && !recnos)) throw EngineError(trv::kErrBadArgument, "Missing record buffer");
    WorkArea& area = CurrentArea();
    area.FlushRecord();
    std::vector<uint32_t> found;
    // Telling deleted or filtered records apart reads them: the area goes
    // back to its record afterwards.
    const uint32_t saved = area.RecNo();
    const bool saved_eof = area.Eof();
    try {
      area.orders().RangeRecords(TableText(area, low), TableText(area, high), &found);
    } catch (...) {
      if (area.RecNo() != saved || area.Eof() != saved_eof) area.SetPosition(saved_eof ? 0 : saved);
      throw;
    }
    if (area.RecNo() != saved || area.Eof() != saved_eof) area.SetPosition(saved_eof ? 0 : saved);
    const size_t n = std::min(found.size(), size_t(capacity));
    for (size_t i = 0; i < n; ++i) recnos[i] = TQ_LONG(found[i]);
    return TQ_LONG(std::min<size_t>(found.size(), 0x7fffffff));
  });
}
