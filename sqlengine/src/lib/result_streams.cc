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

}  // namespace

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
  std::string out;
  out.reserve(8 + static_cast<size_t>(n) * (8 + static_cast<size_t>(size)));
  out += "00000000";
  std::vector<char> buffer(static_cast<size_t>(size));
  int32_t columns = null_flags ? source.ColumnCount() : 0;
  size_t bitmap_size = static_cast<size_t>(NullBitmapSize(columns));
  std::string bitmaps;
  if (null_flags) bitmaps.reserve(static_cast<size_t>(n) * bitmap_size);
  for (int32_t k = 0; k < n; ++k, ++row) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    int32_t recno = source.FillRow(row, buffer.data());
    AppendHex(out, recno, 8);
    out.append(buffer.data(), buffer.size());
    if (null_flags) {
      size_t at = bitmaps.size();
      bitmaps.append(bitmap_size, '\0');
      for (int32_t i = 0; i < columns; ++i) {
        if (source.ColumnIsNull(i)) bitmaps[at + static_cast<size_t>(i / 8)] |= static_cast<char>(1 << (i % 8));
      }
    }
    ++rows_read;
  }
  out.replace(0, 8, HexText(rows_read, 8));
  out += bitmaps;
  return out;
}

}  // namespace sqlengine
