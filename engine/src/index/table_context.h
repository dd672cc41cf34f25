// What the orders of a work area need of it: its records as expressions see
// them, record loading for index builds, visibility for navigation, the table's
// path, kind and open mode, and progress.  Storage's work area implements it;
// index/ reads the table only through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/record_source.h"

namespace trv::index {

// What the orders need of their work area (implemented by storage).
class TableContext : public FieldResolver {
 public:
  // The table's records as expressions see them.
  virtual RecordSource& source() = 0;
  virtual uint32_t RecCount() const = 0;
  // The record count read from the file again (another program may have
  // appended since); what RecCount() gives afterwards.
  virtual uint32_t RefreshRecCount() { return RecCount(); }
  // Makes source().RecordBuffer() show record `recno` as stored on disk
  // (REQUIRES 1 <= recno <= RecCount()).  Index builds use it to walk the table.
  virtual void LoadRecord(uint32_t recno) = 0;
  // Reads record `recno` into `buffer` without moving the work area.
  virtual void ReadRecord(uint32_t recno, std::string* buffer) = 0;
  // Reads records [first, first + count) as stored on disk into `buffer`
  // (count records of equal size, side by side) without moving the work area;
  // index builds read the table in large blocks through it.
  virtual void ReadRecords(uint32_t first, uint32_t count, std::string* buffer) {
    std::string one;
    buffer->clear();
    for (uint32_t r = first; r < first + count; ++r) {
      ReadRecord(r, &one);
      buffer->append(one);
    }
  }
  // Makes source() show record `recno` whose bytes `record` are (as ReadRecords
  // gave them), as LoadRecord(recno) would.
  virtual void ShowRecord(uint32_t recno, const char* record) { LoadRecord(recno); }
  // Whether ReadRecords may run on several threads at once (for different
  // records, after a first call on the work area's own thread returned).
  virtual bool ConcurrentReads() const { return false; }
  // Whether navigation shows the record: false when it is deleted under SET
  // DELETED or outside the query bitmap / filter of the work area.  Moves the
  // work area to the record (source() shows it afterwards).
  virtual bool Visible(uint32_t recno) = 0;
  virtual const std::filesystem::path& TablePath() const = 0;
  virtual int Driver() const = 0;           // 1 NTX, 2 FoxPro, 3 Quenta, 4 Quenta with DBT memos
  virtual bool ReadOnly() const = 0;
  virtual bool Exclusive() const = 0;
  // Progress of long operations; returns false when the caller asked to cancel.
  virtual bool Progress(int percent) = 0;
  // Marks in the table's header whether it has a production CDX with tags
  // (other programs then open that file with the table).
  virtual void SetProductionIndexFlag(bool on) {}
  // Locks record `recno` without waiting, before the orders put its keys
  // right after a writer stopped half-way: false when another program holds
  // it (a live writer may be between writing the record and writing its
  // keys) or the open cannot lock.  `*taken` tells whether this call took the
  // lock (ReleaseRecord gives it back), not when the open held it already.
  virtual bool HoldRecord(uint32_t recno, bool* taken) {
    *taken = false;
    return false;
  }
  virtual void ReleaseRecord(uint32_t recno) {}
};

}  // namespace trv::index
