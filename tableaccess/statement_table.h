// TStatementTable: what the SQL executor asks of an engine table beyond the
// dataset interface.  A dataset that is one (a cross cast finds it) is read
// raw: records straight from the engine in batches, ranges of an order as
// record numbers, decoded by the executor with the record codec.  Any other
// dataset is read through the dataset framework.
//
// The interface has no code of its own, so the executor that uses it links
// none of the datasets that implement it.
#ifndef TABULIX_TABLEACCESS_STATEMENT_TABLE_H_
#define TABULIX_TABLEACCESS_STATEMENT_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"
#include "tableaccess/zr_common.h"

namespace tableaccess {

// One engine field: where it sits in the raw record and in the record buffer.
struct TFieldInfo {
  int32_t RawOffset = 0;      // 0-based offset in the raw record (byte 0 is the deletion flag)
  int32_t BufferOffset = -1;  // offset of the null flag in the record buffer; -1 without field object
  int32_t Width = 0;
  int32_t Decimals = 0;
  std::string Name;           // upper-cased
  char Type = 'C';            // engine type letter; I + Y B(8) O T @ are binary (trv_fields.h)
  int16_t NullBit = -1;       // later FoxPro tables: the bit set when the field holds no value
  int16_t LengthBit = -1;     // V Q: the bit set when the value is shorter than the field
};

class TStatementTable {
 public:
  virtual ~TStatementTable() = default;

  // ---- what the table is ----
  // The table is reached through the local engine (not a server).
  virtual bool LocalAccess() const = 0;
  // Its records can be read raw: open, local, not filtered by the dataset,
  // not following a master, and not an encrypted table without its password.
  virtual bool ReadsRaw() = 0;
  // Its texts are translated between the table's code page and the
  // program's (then a field's bytes are not its index key's).
  virtual bool OEMTranslate() const = 0;
  // The table file's full name.
  virtual std::string GetFullFileName() = 0;
  // A second, read-only cursor on the same file with the same settings,
  // closed (a table read under two names in one statement).
  virtual std::unique_ptr<db::TDataSet> NewReadingCursor() = 0;

  // ---- raw records ----
  // One entry per engine field.
  virtual const std::vector<TFieldInfo>& FieldInfos() const = 0;
  // Later FoxPro tables: whether the field's bit is set in the record's
  // hidden null flags (false without them or for bit -1).
  virtual bool RawFlagBit(std::string_view raw, int bit) const = 0;
  virtual int32_t RecSize() = 0;
  // The engine's raw record count.
  virtual int32_t RecCount() = 0;
  // The engine's current physical record number; SetRecNo goes there.
  virtual int32_t RecNo() = 0;
  virtual void SetRecNo(int32_t recno) = 0;
  virtual void GoTop() = 0;
  virtual void Skip(int32_t count) = 0;
  // Nonzero after the engine moved past the last record.
  virtual int16_t Eof() = 0;
  // In speed mode the engine moves without the dataset following it.
  virtual bool SpeedMode() const = 0;
  virtual void SetSpeedMode(bool value) = 0;
  // The engine's current record (RecSize() bytes, deletion flag first).
  virtual std::string GetRecordBuffer() = 0;
  virtual void GetRecordInto(char* raw) = 0;
  // In speed mode: up to `count` records onward in navigation order in one
  // engine call; how many (0 at the end), -1 when the engine cannot answer
  // in one call.
  virtual int32_t ReadOnward(int32_t count, char* records, int32_t* recnos) = 0;
  // The records of the given numbers in one engine call, without moving;
  // false when the engine cannot answer in one call.
  virtual bool ReadRecNos(const int32_t* recnos, int32_t count, char* records) = 0;
  // In speed mode: where the table's records lie, for reading them in
  // natural order on several threads (ReadSnapshot), the record count a scan
  // from the top sees taken now; false when they cannot be read so (an
  // order, a query or a filter on the table, server access ...): the caller
  // reads with ReadOnward.
  virtual bool ScanSnapshot(TScanSnapshot& snapshot) = 0;
  // Records [first, first + count) of a snapshot, as stored (the deletion
  // flag left to the caller); any number of threads may call it at once
  // while the table stays open.  False when the read failed.
  virtual bool ReadSnapshot(const TScanSnapshot& snapshot, int32_t first, int32_t count, char* records) const = 0;

  // ---- orders, seeks and the engine's query ----
  virtual db::TIndexDefs& IndexDefs() = 0;
  virtual const std::string& IndexName() const = 0;
  virtual void SetIndexName(const std::string& value) = 0;
  virtual std::string IndexKey() = 0;
  virtual std::string IndexCondition() = 0;
  // The record numbers of the current order's keys from `low` through
  // `high`, in the order's sequence; false when the engine cannot answer in
  // one call (the caller walks the order itself).
  virtual bool OrderRangeRecNos(const std::string& low, const std::string& high, std::vector<int32_t>& out) = 0;
  // Whether the current order holds an entry of `key` (a character key, its
  // whole width) for record `recno`: 1 yes, 0 no, -1 when no order is
  // current or the engine cannot tell in one call.
  virtual int OrderHoldsEntry(const std::string& key, int32_t recno) = 0;
  // The different keys of the current order from `low` through `high` that a
  // record the table shows has, each once, in the order's sequence, `width`
  // bytes each one after another in `keys`; false when no order is current or
  // the engine cannot answer in one call.
  virtual bool OrderDistinctKeys(const std::string& low, const std::string& high, std::string& keys,
                                 int32_t& width) = 0;
  // Nonzero when the key was found in the current order.
  virtual int16_t Seek(const std::string& key) = 0;
  // The engine's filter of the table (empty: none).
  virtual std::string DBFilter() = 0;
  // Sets the engine's query condition (empty: clears it).
  virtual int32_t Query(const std::string& expression) = 0;
  // The engine's system property (kSysProp..., zr_common.h).
  virtual int32_t SysProp(int16_t property, int32_t value) = 0;
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_STATEMENT_TABLE_H_
