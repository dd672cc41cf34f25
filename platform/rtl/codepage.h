// Code-page conversion for 8-bit table data: the DOS (OEM) pages 437 and 850
// against Windows-1252 (ANSI), and Windows-1252 against UTF-8 for the GUI.
//
// Rules of the tables:
// - Bytes 0x00..0x7F never change: control characters and ASCII pass as they
//   are (the DOS pages' pictures for control codes are not translated).
// - A character present in both pages maps to itself, so a round trip
//   OEM -> ANSI -> OEM (or ANSI -> OEM -> ANSI) of such a character is exact.
// - A character missing from the target page takes a best-fit look-alike
//   from ASCII: accented letters their base letter (Ã -> A), box-drawing
//   lines "-", "|" and "+", shades and blocks "#", Greek letters their Latin
//   counterparts (α -> a, Σ -> S), typographic quotes and dashes their plain
//   forms, other symbols "?".  Such characters do not survive a round trip.
#ifndef TABULIX_RTL_CODEPAGE_H_
#define TABULIX_RTL_CODEPAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

enum class TOemCodePage { cp437 = 437, cp850 = 850 };

// Translation tables, indexed by byte.
const std::array<std::uint8_t, 256>& OemToAnsiTable(TOemCodePage page = TOemCodePage::cp437);
const std::array<std::uint8_t, 256>& AnsiToOemTable(TOemCodePage page = TOemCodePage::cp437);

std::string OemToAnsi(std::string_view s, TOemCodePage page = TOemCodePage::cp437);
std::string AnsiToOem(std::string_view s, TOemCodePage page = TOemCodePage::cp437);
// Translate `len` bytes from `src` to `dst`; src == dst is allowed.
void OemToAnsiBuff(const char* src, char* dst, std::size_t len,
                   TOemCodePage page = TOemCodePage::cp437);
void AnsiToOemBuff(const char* src, char* dst, std::size_t len,
                   TOemCodePage page = TOemCodePage::cp437);

// Unicode code point of a byte of each page.  The five bytes that
// Windows-1252 leaves undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the C1
// control characters of the same number, as Windows does.
char32_t Cp1252ToUnicode(std::uint8_t c);
char32_t OemToUnicode(std::uint8_t c, TOemCodePage page = TOemCodePage::cp437);
// Byte of a code point in Windows-1252; false when the page lacks it.
bool UnicodeToCp1252(char32_t cp, std::uint8_t& c);

// Windows-1252 bytes to UTF-8 (never fails).
std::string AnsiToUtf8(std::string_view s);
// UTF-8 to Windows-1252.  Characters the page lacks become '?', and so does
// every byte of a malformed sequence (overlong forms, surrogates, stray
// continuation bytes, truncated sequences).
std::string Utf8ToAnsi(std::string_view s);

}  // namespace rtl

#endif  // TABULIX_RTL_CODEPAGE_H_
