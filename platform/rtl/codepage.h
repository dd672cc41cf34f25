// Code-page conversion for 8-bit table data: the DOS (OEM) pages 437 and 850
// against Windows-1252 (ANSI), Windows-1252 against UTF-8 for the GUI, and
// the single-byte code pages a table's header mark (byte 29) names against
// Unicode.
//
// Rules of the OEM <-> ANSI tables:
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

// ---- the code pages of table headers ---------------------------------------
//
// A table's header names the code page of its text by a mark in byte 29 (the
// "language driver"): 0x01 DOS 437, 0x02 DOS 850, 0x03 Windows 1252, 0x64
// DOS 852, 0x65 DOS 866, 0x69 Mazovia, 0xC9 Windows 1251 and so on, as the
// xBase programs write them.  The pages below are single-byte pages: 437,
// 620 (Mazovia), 737, 850, 852, 857, 860, 861, 863, 865, 866, 874, 895
// (Kamenicky), 1250 to 1257, and the Macintosh pages 10000 (Roman), 10006
// (Greek), 10007 (Cyrillic) and 10029 (Central European).  Bytes 0x00..0x7F
// are ASCII in all of them.

// The code page a header mark names; 0 for no mark (0x00), a mark of a
// multi-byte page (Japanese, Chinese, Korean) and an unknown mark.
int CodePageOfMark(int mark);
// True when `page` is one of the single-byte pages above.
bool KnownCodePage(int page);
// The page's name for messages and exports: "Windows-1251", "DOS 866",
// "Mazovia", "Mac Roman"; "code page N" for a page not listed.
std::string CodePageName(int page);
// The encoding label of the page for HTML and XML ("windows-1251", "ibm866",
// "x-mac-roman"); empty when the page has no common label.
std::string CodePageLabel(int page);

// The code point of byte `c` in `page` (an unknown page reads as
// Windows-1252).  A byte the page leaves undefined reads as U+F700 + byte,
// so that it goes back unchanged.
char32_t PageToUnicode(int page, std::uint8_t c);
// The byte of `cp` in `page`; false when the page lacks the character.
bool UnicodeToPage(int page, char32_t cp, std::uint8_t& c);
// Page bytes to UTF-8 (never fails).
std::string PageToUtf8(int page, std::string_view bytes);
// UTF-8 to page bytes.  False when a character is missing from the page (or
// the text is not UTF-8): `out` then holds the text up to it, and `missing`
// (when given) the character as UTF-8.
bool Utf8ToPage(int page, std::string_view utf8, std::string& out, std::string* missing = nullptr);
// Bytes of page `from` as bytes of page `to`.  False when a character of the
// text is missing from `to`; `missing` then names it (as UTF-8).
bool PageToPage(int from, int to, std::string_view bytes, std::string& out, std::string* missing = nullptr);

}  // namespace rtl

#endif  // TABULIX_RTL_CODEPAGE_H_
