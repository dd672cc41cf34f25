// TRecordLayout: the record buffers of the table datasets (TZorvanTable and
// TStatementDbf).  A buffer holds, one after another: each data field's null
// flag and value (the flag byte first, the value's DataSize() bytes after
// it), the calculated fields, one TBlobSlot per blob field and a TRecInfo.
// The blob slots and the info block start on 8-byte boundaries.
//
// Beside it, the field-value and blob helpers both datasets share.
#ifndef TABULIX_TABLEACCESS_RECORD_LAYOUT_H_
#define TABULIX_TABLEACCESS_RECORD_LAYOUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"
#include "tableaccess/statement_table.h"

namespace tableaccess {

class TEngineCalls;

// A blob field's value in one record buffer.
struct TBlobSlot {
  int32_t length;    // bytes of the loaded or written value
  char* value;       // length + 1 bytes, zero-terminated; nullptr when none
  char ref[10];      // the memo reference of the raw record (blanks: none kept)
  uint8_t modified;  // 255: written through the dataset, stored at post
  uint8_t loaded;    // 255: read from the engine
};

// The tail of every record buffer.
struct TRecInfo {
  int32_t recno;  // physical record number; -1 while inserting
  uint8_t flag;   // bookmark flag
};

class TRecordLayout {
 public:
  // Lays the buffers out for `dataset`'s fields and sets each field
  // information's BufferOffset (-1 for an engine field without field object).
  void Compute(const db::TDataSet& dataset, std::vector<TFieldInfo>& infos);
  // Forgets the blob fields (the table closed).
  void Clear() { blob_fields_.clear(); }

  // The dataset's record size: the buffer up to the info block.
  int RecordSize() const;
  // Where the calculated fields start.
  int CalcOffset() const { return calc_offset_; }
  const std::vector<db::TField*>& BlobFields() const { return blob_fields_; }
  // The blob slot of `field`, -1 when it is no blob field of the layout.
  int BlobIndex(const db::TField* field) const;

  TRecInfo& Info(db::TRecordBuffer buffer) const { return *reinterpret_cast<TRecInfo*>(buffer + info_offset_); }
  TBlobSlot& Slot(db::TRecordBuffer buffer, int blob_index) const {
    return reinterpret_cast<TBlobSlot*>(buffer + blob_offset_)[blob_index];
  }

  // A zeroed buffer with empty blob slots, and its release (the blob values
  // with it); Free leaves `buffer` nullptr.
  db::TRecordBuffer Alloc() const;
  void Free(db::TRecordBuffer& buffer) const;
  // Empties every blob slot of `buffer` (the values are released).
  void ResetBlobSlots(db::TRecordBuffer buffer) const;
  // A new record: no field values, record number 0, empty blob slots.
  void InitRecord(db::TRecordBuffer buffer, int calc_fields_size) const;
  void ClearCalcFields(db::TRecordBuffer buffer, int calc_fields_size) const;

  // The flag byte of `field`'s value in `buffer`, the value following it;
  // nullptr for a data field the layout has no place for.
  char* ValueAt(db::TRecordBuffer buffer, const db::TField* field, const std::vector<TFieldInfo>& infos) const;

  // The bookmark (the record number) and bookmark flag of a buffer.
  void GetBookmark(db::TRecordBuffer buffer, void* data) const;
  void SetBookmark(db::TRecordBuffer buffer, const void* data) const;
  db::TBookmarkFlag BookmarkFlag(db::TRecordBuffer buffer) const;
  void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) const;

 private:
  int calc_offset_ = 0;
  int blob_offset_ = 0;
  int info_offset_ = 0;
  int buffer_size_ = 0;
  std::vector<db::TField*> blob_fields_;
};

// A blob slot emptied: no value, not loaded, not modified, a blank reference.
void ClearBlobSlot(TBlobSlot& slot);
// Replaces the slot's value with a zero-terminated copy of `value`.
void StoreBlobValue(TBlobSlot& slot, std::string_view value);
// The value behind `flag` (ValueAt) into `out` when it has one; false for no value.
bool ReadFieldValue(const char* flag, const db::TField* field, void* out);
// Sets the value behind `flag` to `value` (nullptr: no value).
void WriteFieldValue(char* flag, const db::TField* field, const void* value);
// The value of the blob field `name` of the engine's current record (a memo
// through the memo call, which translates it as the table does).
std::string ReadBlobValue(TEngineCalls& engine, const db::TField* field, const std::string& name);
// Writes the blob values of `buffer` changed through the dataset to the
// engine's current record; false when the engine stored fewer bytes than
// given (the slots written before it are marked stored).
bool WriteModifiedBlobs(const TRecordLayout& layout, db::TRecordBuffer buffer, const std::vector<TFieldInfo>& infos,
                        TEngineCalls& engine);

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_RECORD_LAYOUT_H_
