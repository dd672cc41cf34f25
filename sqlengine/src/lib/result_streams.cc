#include "lib/result_streams.h"

#include <algorithm>
#include <vector>

namespace sqlengine {

namespace {

// Appends the hexadecimal digits of `value` (its low 32 bits), at least
// `digits` of them, to `out`: every row of a record stream starts with one.
void AppendHex(std::string& out, int64_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  uint32_t v = static_cast<uint32_t>(value);
  char text[8];
  int n = 0;
  do {
    text[7 - n++] = kDigits[v & 15];
    v >>= 4;
  } while (v != 0);
  if (digits > n) out.append(static_cast<size_t>(digits - n), '0');
  out.append(text + 8 - n, static_cast<size_t>(n));
}

// The eight hexadecimal digits of `value` at `out`.
void WriteHex8(char* out, uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i, value >>= 4) out[i] = kDigits[value & 15];
}

}  // namespace

void TResultSource::FillRows(int32_t row, int32_t count, char* buffers, size_t stride, int32_t* record_numbers,
                             char* null_bitmaps) {
  const int32_t columns = null_bitmaps != nullptr ? ColumnCount() : 0;
  const size_t bitmap_size = static_cast<size_t>(NullBitmapSize(columns));
  for (int32_t k = 0; k < count; ++k) {
    record_numbers[k] = FillRow(row + k, buffers + static_cast<size_t>(k) * stride);
    char* bitmap = null_bitmaps + static_cast<size_t>(k) * bitmap_size;
    for (int32_t i = 0; i < columns; ++i) {
      if (ColumnIsNull(i)) bitmap[i / 8] |= static_cast<char>(1 << (i % 8));
    }
  }
}

std::string HexText(int64_t value, int digits) {
  std::string out;
  AppendHex(out, value, digits);
  return out;
}

std::string BuildStructureStream(TResultSource& source) {
  std::string out;
  int32_t count = source.ColumnCount();
  for (int32_t i = 0; i < count; ++i) {
    TResultColumn c = source.Column(i);
    out += c.Name + "\r\n";
    out += HexText(c.StreamType, 4) + "\r\n";
    out += HexText(c.DataSize, 4) + "\r\n";
    out += HexText(c.Offset, 4) + "\r\n";
    out += c.Required ? "Y\r\n" : "N\r\n";
  }
  return out;
}

std::string BuildRecordStream(TResultSource& source, int32_t start_row, int32_t count, int32_t& rows_read,
                              bool null_flags) {
  rows_read = 0;
  int32_t size = source.RecordSize();
  if (size < 0) size = 0;
  int32_t rows = source.RowCount();
  int32_t row = start_row < 2 ? 1 : start_row;
  int32_t available = row > rows ? 0 : rows - row + 1;
  int32_t n = count < 0 ? 0 : (count < available ? count : available);
  // The stream is laid out at once, zeroed, and the rows are made in place:
  // per row its record number's eight digits, then its buffer; the null
  // bitmaps follow the last row.
  const size_t stride = 8 + static_cast<size_t>(size);
  const size_t bitmap_size = null_flags ? static_cast<size_t>(NullBitmapSize(source.ColumnCount())) : 0;
  std::string out(8 + static_cast<size_t>(n) * (stride + bitmap_size), '\0');
  char* first = out.data() + 8;
  std::vector<int32_t> record_numbers(static_cast<size_t>(n));
  if (n > 0) {
    source.FillRows(row, n, first + 8, stride, record_numbers.data(),
                    null_flags ? first + static_cast<size_t>(n) * stride : nullptr);
  }
  for (int32_t k = 0; k < n; ++k) {
    WriteHex8(first + static_cast<size_t>(k) * stride, static_cast<uint32_t>(record_numbers[static_cast<size_t>(k)]));
  }
  rows_read = n;
  WriteHex8(out.data(), static_cast<uint32_t>(rows_read));
  return out;
}

}  // namespace sqlengine
