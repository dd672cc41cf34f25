/*
 * Formats bytes as paged hex-dump lines and returns where it stopped, so the caller knows where
 * the next page begins.
 */
#include "shell/hex_dump.h"

#include <algorithm>

#include "rtl/strings.h"

namespace shell {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& out, uint64_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

char Shown(unsigned char c) {
  return (c >= 0x20 && c <= 0x7F) || rtl::IsAnsiLetter(static_cast<char>(c)) ? static_cast<char>(c) : '.';
}

}  // namespace

THexDumpPage HexDump(std::string_view data, int64_t page, int64_t lines_per_page, int64_t pages) {
  THexDumpPage result;
  const uint64_t size = data.size();
  uint64_t start = 0;
  // Example: page 3 with 20 lines per page starts at (3 - 1) * 20 * 16 = 640; a page beyond the
  // data's line count starts at the end and gives empty text.
  if (pages >= 2 && page > 1 && lines_per_page > 0) {
    // Saturate instead of overflowing for absurd page numbers.
    const uint64_t line_bytes = static_cast<uint64_t>(lines_per_page) * 16;
    const uint64_t skipped = static_cast<uint64_t>(page - 1);
    start = skipped > size / line_bytes + 1 ? size : skipped * line_bytes;
  }
  start = std::min(start, size);
  int64_t written = 0;
  uint64_t pos = start;
  while (pos < size) {
    const uint64_t count = std::min<uint64_t>(16, size - pos);
    std::string line;
    AppendHex(line, pos, 8);
    line += ": ";
    std::string text;
    for (uint64_t i = 0; i < 16; ++i) {
      if (i < count) {
        const unsigned char c = static_cast<unsigned char>(data[pos + i]);
        AppendHex(line, c, 2);
        line += ' ';
        text += Shown(c);
      } else {
        line += "   ";
      }
      // The extra blank after the eighth byte splits the hex into two groups of eight, padding
      // included, so the columns line up.
      if (i == 7) line += ' ';
    }
    line += "  ";
    line += text;
    line += "\r\n";
    result.text += line;
    pos += count;
    ++written;
    // Breaking only once `written` exceeds lines_per_page gives a page one extra line; with
    // `pages` 0 or below the rest of the data is dumped.
    if (pages > 0 && written > lines_per_page) break;
  }
  result.lines = lines_per_page >= 0 ? std::min(written, lines_per_page) : 0;
  result.end_position = static_cast<int64_t>(pos);
  return result;
}

}  // namespace shell
