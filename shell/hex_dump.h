// The hex dump of the Hex and Memos pages.
#ifndef TABULIX_SHELL_HEX_DUMP_H_
#define TABULIX_SHELL_HEX_DUMP_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

struct THexDumpPage {
  std::string text;          // the lines, each ending in CR LF
  int64_t lines = 0;         // min(lines written, lines per page)
  int64_t end_position = 0;  // offset after the last byte formatted
};

// Formats `data` as lines of 16 bytes: the offset of the line's first byte as
// 8 upper-case hex digits, ": ", each byte as two hex digits and a blank (one
// more blank after the 8th), two blanks, and the bytes as text (a byte from
// 0x20 to 0x7F or a Windows-1252 letter as itself, any other as ".").
//
// With `pages` of 2 or more and `page` above 1 the dump starts at byte
// (page - 1) * lines_per_page * 16.  With `pages` above 0 it stops after the
// line that makes the number of lines exceed lines_per_page, so a full page
// shows lines_per_page + 1 lines, the last of which opens the next page.  A
// partial last line is padded with three blanks per missing byte.  Any page
// number and any size are safe: a page past the end gives an empty text.
THexDumpPage HexDump(std::string_view data, int64_t page, int64_t lines_per_page, int64_t pages);

}  // namespace shell

#endif  // TABULIX_SHELL_HEX_DUMP_H_
