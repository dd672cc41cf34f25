// The result streams the library hands to its callers: the structure of a
// result (five text lines per column), batches of rows (a count, then per row
// its record number and the row buffer) and single blob values.  Formats:
// zorvansql60.h.  The streams are built from a TResultSource, the open
// result as the prepared query offers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sqlengine {

// One column of a result as the structure stream describes it.
struct TResultColumn {
  std::string Name;
  int32_t StreamType = 0;  // ZSQL_FT_* ordinal
  int32_t DataSize = 0;    // bytes of the value in the row buffer
  int32_t Offset = 0;      // where the value starts in the row buffer
  bool Required = false;
};

// The open result of a prepared query.
class TResultSource {
 public:
  virtual ~TResultSource() = default;
  virtual int32_t ColumnCount() = 0;
  // REQUIRES: 0 <= index < ColumnCount().
  virtual TResultColumn Column(int32_t index) = 0;
  virtual int32_t RowCount() = 0;
  // Bytes of one row buffer.
  virtual int32_t RecordSize() = 0;
  // Fills `buffer` (RecordSize() zeroed bytes) with row `row` (from 1) and
  // returns the row's record number (-1 when the result keeps none).
  // REQUIRES: 1 <= row <= RowCount().
  virtual int32_t FillRow(int32_t row, char* buffer) = 0;
  // True when column `index` of the row FillRow filled last has no value.
  virtual bool ColumnIsNull(int32_t /*index*/) { return false; }
  // Fills `count` rows from `row` as FillRow and ColumnIsNull tell them: row
  // k's buffer at `buffers` + k * `stride` (RecordSize() zeroed bytes), its
  // record number in `record_numbers`[k] and, when `null_bitmaps` is given,
  // its null bitmap at `null_bitmaps` + k * NullBitmapSize(ColumnCount())
  // (zeroed bytes; bit i % 8 of byte i / 8 set when column i is null).
  // A source that can make its rows without moving to each overrides it.
  // REQUIRES: 1 <= row and row + count - 1 <= RowCount().
  virtual void FillRows(int32_t row, int32_t count, char* buffers, size_t stride, int32_t* record_numbers,
                        char* null_bitmaps);
  // The bytes the value of column `index` saves for row `row` (from 1).
  virtual std::string BlobValue(int32_t row, int32_t index) = 0;
};

// `value` as upper-case hexadecimal of at least `digits` digits; negative
// values as their 32-bit two's complement (-1 is FFFFFFFF).
std::string HexText(int64_t value, int digits);

// The structure stream of every column; empty for a result without columns.
std::string BuildStructureStream(TResultSource& source);

// The record stream of up to `count` rows from `start_row` (below 2: the
// first row); `rows_read` receives the number of rows written.  With
// `null_flags` the rows are followed by their null bitmaps, one after the
// other: per row (ColumnCount() + 7) / 8 bytes, the bit i % 8 (lowest first)
// of byte i / 8 set when column i is null.  The bytes before them are the
// plain stream's, so a caller that reads rows by the count never sees them.
std::string BuildRecordStream(TResultSource& source, int32_t start_row, int32_t count, int32_t& rows_read,
                              bool null_flags = false);

// Bytes of one row's null bitmap for `columns` columns.
inline int32_t NullBitmapSize(int32_t columns) { return columns <= 0 ? 0 : (columns + 7) / 8; }

}  // namespace sqlengine
