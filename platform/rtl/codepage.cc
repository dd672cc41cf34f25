/*
 * Converts text between single-byte code pages, Unicode and UTF-8. The generated tables give each
 * page's code points for bytes 0x80..0xFF, and bytes below 0x80 pass through as ASCII everywhere.
 * OEM/ANSI byte translation uses 256-entry tables built once from those pages, with ASCII
 * look-alikes where the target page lacks a character. The general page functions go through a
 * Unicode code point in both directions, using a reverse map built on first use, and fall back to
 * page 1252 for pages with no table. A header-mark table turns a table header byte into a page
 * number, which CodePageName and CodePageLabel then describe.
 */
#include "rtl/codepage.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "rtl/codepage_tables.h"

namespace rtl {
namespace {

// Unicode code points of the bytes 0x80..0xFF of the three pages the OEM/ANSI
// translation works between, from the generated tables.
const char16_t* GeneratedHigh(int page) {
  // Linear scan of the generated table list; nullptr means the page has no table, which
  // KnownCodePage relies on.
  for (int i = 0; i < detail::kPageTableCount; ++i)
    if (detail::kPageTables[i].page == page) return detail::kPageTables[i].high;
  return nullptr;
}
// Functions, not globals, so that callers during other files' static
// initialisation see the tables too.
const char16_t* Cp437High() {
  // The function-local static is looked up once, on the first call, and reused after that.
  static const char16_t* const high = GeneratedHigh(437);
  return high;
}
const char16_t* Cp850High() {
  static const char16_t* const high = GeneratedHigh(850);
  return high;
}
const char16_t* Cp1252High() {
  static const char16_t* const high = GeneratedHigh(1252);
  return high;
}

// Searched linearly by BestFit, so the order of entries does not matter; every replacement is a
// single ASCII byte.
constexpr std::pair<char16_t, char> kBestFit[] = {
    {0x00A0, ' '},
    {0x00A1, '!'},  // ¡
    {0x00A2, 'c'},  // ¢
    {0x00A3, 'L'},  // £
    {0x00A5, 'Y'},  // ¥
    {0x00A6, '|'},  // ¦
    {0x00A8, '"'},  // ¨
    {0x00A9, 'C'},  // ©
    {0x00AA, 'a'},  // ª
    {0x00AB, '<'},  // «
    {0x00AC, '-'},  // ¬
    {0x00AD, '-'},
    {0x00AE, 'R'},  // ®
    {0x00AF, '-'},  // ¯
    {0x00B0, 'o'},  // °
    {0x00B1, '+'},  // ±
    {0x00B2, '2'},  // ²
    {0x00B3, '3'},  // ³
    {0x00B4, '\''},  // ´
    {0x00B5, 'u'},  // µ
    {0x00B7, '.'},  // ·
    {0x00B8, ','},  // ¸
    {0x00B9, '1'},  // ¹
    {0x00BA, 'o'},  // º
    {0x00BB, '>'},  // »
    {0x00BC, '1'},  // ¼
    {0x00BD, '1'},  // ½
    {0x00BE, '3'},  // ¾
    {0x00BF, '?'},  // ¿
    {0x00C0, 'A'},  // À
    {0x00C1, 'A'},  // Á
    {0x00C2, 'A'},  // Â
    {0x00C3, 'A'},  // Ã
    {0x00C4, 'A'},  // Ä
    {0x00C5, 'A'},  // Å
    {0x00C6, 'A'},  // Æ
    {0x00C7, 'C'},  // Ç
    {0x00C8, 'E'},  // È
    {0x00C9, 'E'},  // É
    {0x00CA, 'E'},  // Ê
    {0x00CB, 'E'},  // Ë
    {0x00CC, 'I'},  // Ì
    {0x00CD, 'I'},  // Í
    {0x00CE, 'I'},  // Î
    {0x00CF, 'I'},  // Ï
    {0x00D0, 'D'},  // Ð
    {0x00D1, 'N'},  // Ñ
    {0x00D2, 'O'},  // Ò
    {0x00D3, 'O'},  // Ó
    {0x00D4, 'O'},  // Ô
    {0x00D5, 'O'},  // Õ
    {0x00D6, 'O'},  // Ö
    {0x00D7, 'x'},  // ×
    {0x00D8, 'O'},  // Ø
    {0x00D9, 'U'},  // Ù
    {0x00DA, 'U'},  // Ú
    {0x00DB, 'U'},  // Û
    {0x00DC, 'U'},  // Ü
    {0x00DD, 'Y'},  // Ý
    {0x00DF, 's'},  // ß
    {0x00E0, 'a'},  // à
    {0x00E1, 'a'},  // á
    {0x00E2, 'a'},  // â
    {0x00E3, 'a'},  // ã
    {0x00E4, 'a'},  // ä
    {0x00E5, 'a'},  // å
    {0x00E6, 'a'},  // æ
    {0x00E7, 'c'},  // ç
    {0x00E8, 'e'},  // è
    {0x00E9, 'e'},  // é
    {0x00EA, 'e'},  // ê
    {0x00EB, 'e'},  // ë
    {0x00EC, 'i'},  // ì
    {0x00ED, 'i'},  // í
    {0x00EE, 'i'},  // î
    {0x00EF, 'i'},  // ï
    {0x00F0, 'd'},  // ð
    {0x00F1, 'n'},  // ñ
    {0x00F2, 'o'},  // ò
    {0x00F3, 'o'},  // ó
    {0x00F4, 'o'},  // ô
    {0x00F5, 'o'},  // õ
    {0x00F6, 'o'},  // ö
    {0x00F7, '/'},  // ÷
    {0x00F8, 'o'},  // ø
    {0x00F9, 'u'},  // ù
    {0x00FA, 'u'},  // ú
    {0x00FB, 'u'},  // û
    {0x00FC, 'u'},  // ü
    {0x00FD, 'y'},  // ý
    {0x00FF, 'y'},  // ÿ
    {0x0131, 'i'},  // ı
    {0x0152, 'O'},  // Œ
    {0x0153, 'o'},  // œ
    {0x0160, 'S'},  // Š
    {0x0161, 's'},  // š
    {0x0178, 'Y'},  // Ÿ
    {0x017D, 'Z'},  // Ž
    {0x017E, 'z'},  // ž
    {0x0192, 'f'},  // ƒ
    {0x02C6, '^'},  // ˆ
    {0x02DC, '~'},  // ˜
    {0x0393, 'G'},  // Γ
    {0x0398, 'T'},  // Θ
    {0x03A3, 'S'},  // Σ
    {0x03A6, 'F'},  // Φ
    {0x03A9, 'O'},  // Ω
    {0x03B1, 'a'},  // α
    {0x03B4, 'd'},  // δ
    {0x03B5, 'e'},  // ε
    {0x03C0, 'p'},  // π
    {0x03C3, 's'},  // σ
    {0x03C4, 't'},  // τ
    {0x03C6, 'f'},  // φ
    {0x2013, '-'},  // –
    {0x2014, '-'},  // —
    {0x2017, '_'},  // ‗
    {0x2018, '\''},  // ‘
    {0x2019, '\''},  // ’
    {0x201A, ','},  // ‚
    {0x201C, '"'},  // “
    {0x201D, '"'},  // ”
    {0x201E, '"'},  // „
    {0x2020, '+'},  // †
    {0x2021, '+'},  // ‡
    {0x2022, '*'},  // •
    {0x2026, '.'},  // …
    {0x2030, '%'},  // ‰
    {0x2039, '<'},  // ‹
    {0x203A, '>'},  // ›
    {0x207F, 'n'},  // ⁿ
    {0x20A7, 'P'},  // ₧
    {0x2122, 'T'},  // ™
    {0x2219, '.'},  // ∙
    {0x221A, 'v'},  // √
    {0x221E, '8'},  // ∞
    {0x2229, 'n'},  // ∩
    {0x2248, '~'},  // ≈
    {0x2261, '='},  // ≡
    {0x2264, '<'},  // ≤
    {0x2265, '>'},  // ≥
    {0x2310, '-'},  // ⌐
    {0x2320, '|'},  // ⌠
    {0x2321, '|'},  // ⌡
    {0x2500, '-'},  // ─
    {0x2502, '|'},  // │
    {0x250C, '+'},  // ┌
    {0x2510, '+'},  // ┐
    {0x2514, '+'},  // └
    {0x2518, '+'},  // ┘
    {0x251C, '|'},  // ├
    {0x2524, '|'},  // ┤
    {0x252C, '-'},  // ┬
    {0x2534, '-'},  // ┴
    {0x253C, '+'},  // ┼
    {0x2550, '-'},  // ═
    {0x2551, '|'},  // ║
    {0x2552, '+'},  // ╒
    {0x2553, '+'},  // ╓
    {0x2554, '+'},  // ╔
    {0x2555, '+'},  // ╕
    {0x2556, '+'},  // ╖
    {0x2557, '+'},  // ╗
    {0x2558, '+'},  // ╘
    {0x2559, '+'},  // ╙
    {0x255A, '+'},  // ╚
    {0x255B, '+'},  // ╛
    {0x255C, '+'},  // ╜
    {0x255D, '+'},  // ╝
    {0x255E, '|'},  // ╞
    {0x255F, '|'},  // ╟
    {0x2560, '|'},  // ╠
    {0x2561, '|'},  // ╡
    {0x2562, '|'},  // ╢
    {0x2563, '|'},  // ╣
    {0x2564, '-'},  // ╤
    {0x2565, '-'},  // ╥
    {0x2566, '-'},  // ╦
    {0x2567, '-'},  // ╧
    {0x2568, '-'},  // ╨
    {0x2569, '-'},  // ╩
    {0x256A, '+'},  // ╪
    {0x256B, '+'},  // ╫
    {0x256C, '+'},  // ╬
    {0x2580, '#'},  // ▀
    {0x2584, '#'},  // ▄
    {0x2588, '#'},  // █
    {0x258C, '#'},  // ▌
    {0x2590, '#'},  // ▐
    {0x2591, '#'},  // ░
    {0x2592, '#'},  // ▒
    {0x2593, '#'},  // ▓
    {0x25A0, '#'},  // ■
};

// Any code point not in kBestFit gives '?'. This covers characters with no listed look-alike and
// code points that are already ASCII.
char BestFit(char32_t cp) {
  for (const auto& [code, replacement] : kBestFit) {
    if (code == cp) return replacement;
  }
  return '?';
}

const char16_t* OemHigh(TOemCodePage page) {
  // Every page other than cp850 uses the 437 table.
  return page == TOemCodePage::cp850 ? Cp850High() : Cp437High();
}

char32_t HighToUnicode(const char16_t* high, std::uint8_t c) {
  // For example, c = 0xE9 reads high[0x69]; bytes below 0x80 are returned unchanged as their own
  // code points.
  return c < 0x80 ? char32_t{c} : char32_t{high[c - 0x80]};
}

// Table from page `from` to page `to`: the same character where `to` has it,
// else its look-alike.
std::array<std::uint8_t, 256> BuildTable(const char16_t* from, const char16_t* to) {
  std::array<std::uint8_t, 256> table{};
  // Bytes below 0x80 map to themselves, so only the upper half depends on the two pages.
  for (int c = 0; c < 256; ++c) {
    if (c < 0x80) {
      table[c] = static_cast<std::uint8_t>(c);
      continue;
    }
    const char32_t cp = from[c - 0x80];
    // A match at index k of `to` becomes byte 0x80 + k. With no match, BestFit picks an ASCII
    // byte, so that character cannot round-trip back through the reverse table.
    const char16_t* hit = std::find(to, to + 128, cp);
    table[c] = hit != to + 128 ? static_cast<std::uint8_t>(0x80 + (hit - to))
                               : static_cast<std::uint8_t>(BestFit(cp));
  }
  return table;
}

struct Tables {
  std::array<std::uint8_t, 256> oem_to_ansi;
  std::array<std::uint8_t, 256> ansi_to_oem;
};

const Tables& TablesFor(TOemCodePage page) {
  // Both statics are declared before the return, so the first call for either page builds all four
  // tables.
  static const Tables t437{BuildTable(Cp437High(), Cp1252High()), BuildTable(Cp1252High(), Cp437High())};
  static const Tables t850{BuildTable(Cp850High(), Cp1252High()), BuildTable(Cp1252High(), Cp850High())};
  return page == TOemCodePage::cp850 ? t850 : t437;
}

void Translate(const std::array<std::uint8_t, 256>& table, const char* src, char* dst,
               std::size_t len) {
  // Each dst[i] is written only after src[i] is read, so src and dst may be the same buffer.
  for (std::size_t i = 0; i < len; ++i) {
    dst[i] = static_cast<char>(table[static_cast<std::uint8_t>(src[i])]);
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two-byte form, e.g. cp 0xE9: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the bytes
// there do not form a well-formed sequence.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  // The caller must keep i < s.size(); the lead byte alone decides the length.
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte (10xxxxxx) or a byte of 0xF8 and above cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the string counts as malformed, not as a shorter sequence.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF and UTF-16
  // surrogate halves.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

const std::array<std::uint8_t, 256>& OemToAnsiTable(TOemCodePage page) {
  return TablesFor(page).oem_to_ansi;
}

const std::array<std::uint8_t, 256>& AnsiToOemTable(TOemCodePage page) {
  return TablesFor(page).ansi_to_oem;
}

std::string OemToAnsi(std::string_view s, TOemCodePage page) {
  // The output always has exactly the input's length, one byte per byte.
  std::string out(s.size(), '\0');
  Translate(OemToAnsiTable(page), s.data(), out.data(), s.size());
  return out;
}

std::string AnsiToOem(std::string_view s, TOemCodePage page) {
  std::string out(s.size(), '\0');
  Translate(AnsiToOemTable(page), s.data(), out.data(), s.size());
  return out;
}

// dst must hold len bytes; it may be the same buffer as src.
void OemToAnsiBuff(const char* src, char* dst, std::size_t len, TOemCodePage page) {
  Translate(OemToAnsiTable(page), src, dst, len);
}

void AnsiToOemBuff(const char* src, char* dst, std::size_t len, TOemCodePage page) {
  Translate(AnsiToOemTable(page), src, dst, len);
}

char32_t Cp1252ToUnicode(std::uint8_t c) { return HighToUnicode(Cp1252High(), c); }

char32_t OemToUnicode(std::uint8_t c, TOemCodePage page) { return HighToUnicode(OemHigh(page), c); }

bool UnicodeToCp1252(char32_t cp, std::uint8_t& c) {
  if (cp < 0x80) {
    c = static_cast<std::uint8_t>(cp);
    return true;
  }
  // Linear search of the 128 upper entries; when this fails, c is left unchanged and false is
  // returned.
  const char16_t* hit = std::find(Cp1252High(), Cp1252High() + 128, cp);
  if (hit == Cp1252High() + 128) return false;
  c = static_cast<std::uint8_t>(0x80 + (hit - Cp1252High()));
  return true;
}

std::string AnsiToUtf8(std::string_view s) {
  std::string out;
  // Reserves a little extra, since upper-half bytes take two or three UTF-8 bytes each.
  out.reserve(s.size() + s.size() / 4);
  for (char ch : s) AppendUtf8(out, Cp1252ToUnicode(static_cast<std::uint8_t>(ch)));
  return out;
}

std::string Utf8ToAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(s, i, cp);
    if (len == 0) {
      out += '?';
      ++i;
      continue;
    }
    std::uint8_t c;
    // Well-formed characters that page 1252 cannot hold also become '?', so the output never grows
    // beyond the input.
    out += UnicodeToCp1252(cp, c) ? static_cast<char>(c) : '?';
    i += len;
  }
  return out;
}

// ---- the code pages of table headers ---------------------------------------

namespace {

// Header marks (byte 29) and the code pages they name, as the xBase programs
// and the DBF format's documentation list them.  Marks of the multi-byte
// pages (0x13 0x4D 0x4E 0x4F 0x78 0x79 0x7A 0x7B) are left out.
constexpr std::pair<int, int> kMarks[] = {
    {0x01, 437},   {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x08, 865},   {0x09, 437},   {0x0A, 850},
    {0x0B, 437},   {0x0D, 437},   {0x0E, 850},   {0x0F, 437},   {0x10, 850},   {0x11, 437},   {0x12, 850},
    {0x14, 850},   {0x15, 437},   {0x16, 850},   {0x17, 865},   {0x18, 437},   {0x19, 437},   {0x1A, 850},
    {0x1B, 437},   {0x1C, 863},   {0x1D, 850},   {0x1F, 852},   {0x22, 852},   {0x23, 852},   {0x24, 860},
    {0x25, 850},   {0x26, 866},   {0x37, 850},   {0x40, 852},   {0x50, 874},   {0x57, 1252},  {0x58, 1252},
    {0x59, 1252},  {0x64, 852},   {0x65, 866},   {0x66, 865},   {0x67, 861},   {0x68, 895},   {0x69, 620},
    {0x6A, 737},   {0x6B, 857},   {0x6C, 863},   {0x7C, 874},   {0x7D, 1255},  {0x7E, 1256},  {0x86, 737},
    {0x87, 852},   {0x88, 857},   {0x96, 10007}, {0x97, 10029}, {0x98, 10006}, {0xC8, 1250},  {0xC9, 1251},
    {0xCA, 1254},  {0xCB, 1253},  {0xCC, 1257},
};

const char16_t* PageHigh(int page) { return GeneratedHigh(page); }

// One map per generated page, built together on the first call of any page.
const std::unordered_map<char32_t, std::uint8_t>& PageReverse(int page) {
  static const auto all = [] {
    std::unordered_map<int, std::unordered_map<char32_t, std::uint8_t>> maps;
    for (int i = 0; i < detail::kPageTableCount; ++i) {
      auto& map = maps[detail::kPageTables[i].page];
      // Walking downwards lets a lower byte overwrite a higher one, so when two bytes share a code
      // point, the lowest byte is kept.
      for (int b = 0xFF; b >= 0x80; --b) map[detail::kPageTables[i].high[b - 0x80]] = static_cast<std::uint8_t>(b);
    }
    return maps;
  }();
  // Pages with no table use the 1252 map, the same fallback PageToUnicode uses.
  auto hit = all.find(KnownCodePage(page) ? page : 1252);
  return hit->second;
}

}  // namespace

// Returns 0 for any mark not listed, including the multi-byte marks left out of kMarks.
int CodePageOfMark(int mark) {
  for (const auto& [m, page] : kMarks)
    if (m == mark) return page;
  return 0;
}

bool KnownCodePage(int page) { return PageHigh(page) != nullptr; }

// The special names come first; otherwise pages at 1250 and above get "Windows-" (1250 gives
// "Windows-1250") and known lower pages get "DOS " (850 gives "DOS 850").
std::string CodePageName(int page) {
  switch (page) {
    case 620: return "Mazovia";
    case 895: return "Kamenicky";
    case 10000: return "Mac Roman";
    case 10006: return "Mac Greek";
    case 10007: return "Mac Cyrillic";
    case 10029: return "Mac Central European";
    default: break;
  }
  // Unknown pages still get a readable name, e.g. "code page 9999".
  if (!KnownCodePage(page)) return "code page " + std::to_string(page);
  return (page >= 1250 ? "Windows-" : "DOS ") + std::to_string(page);
}

std::string CodePageLabel(int page) {
  switch (page) {
    case 866: return "ibm866";
    case 874: return "windows-874";
    case 10000: return "macintosh";
    case 10007: return "x-mac-cyrillic";
    default: break;
  }
  // The range test does not check KnownCodePage, so any of 1250..1258 gets a label.
  if (page >= 1250 && page <= 1258) return "windows-" + std::to_string(page);
  // 620, 895 and the pages from 10000 up, apart from those in the switch, get the empty string,
  // meaning there is no label.
  if (KnownCodePage(page) && page != 620 && page != 895 && page < 10000) return "ibm" + std::to_string(page);
  return std::string();
}

char32_t PageToUnicode(int page, std::uint8_t c) {
  if (c < 0x80) return c;
  const char16_t* high = PageHigh(page);
  // An unknown page decodes as 1252, matching the fallback in PageReverse.
  if (high == nullptr) return Cp1252ToUnicode(c);
  return high[c - 0x80];
}

bool UnicodeToPage(int page, char32_t cp, std::uint8_t& c) {
  if (cp < 0x80) {
    c = static_cast<std::uint8_t>(cp);
    return true;
  }
  const auto& map = PageReverse(page);
  auto hit = map.find(cp);
  if (hit == map.end()) return false;
  c = hit->second;
  return true;
}

std::string PageToUtf8(int page, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) AppendUtf8(out, PageToUnicode(page, static_cast<std::uint8_t>(ch)));
  return out;
}

// Stops at the first character that cannot be written; `out` then holds only the bytes converted
// before it.
bool Utf8ToPage(int page, std::string_view utf8, std::string& out, std::string* missing) {
  out.clear();
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(utf8, i, cp);
    std::uint8_t c = 0;
    if (len == 0 || !UnicodeToPage(page, cp, c)) {
      if (missing != nullptr) {
        missing->clear();
        // An undecodable byte is reported as "\x" and two hex digits, e.g. 0xFF gives "\xFF". A
        // character missing from the page is reported as its own UTF-8.
        if (len == 0) *missing = "\\x" + std::string(1, "0123456789ABCDEF"[(static_cast<std::uint8_t>(utf8[i]) >> 4)]) +
                                 std::string(1, "0123456789ABCDEF"[static_cast<std::uint8_t>(utf8[i]) & 15]);
        else AppendUtf8(*missing, cp);
      }
      return false;
    }
    out += static_cast<char>(c);
    i += len;
  }
  return true;
}

// Converts byte by byte through Unicode, so the output has the same length as the input when it
// succeeds.
bool PageToPage(int from, int to, std::string_view bytes, std::string& out, std::string* missing) {
  out.clear();
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const char32_t cp = PageToUnicode(from, static_cast<std::uint8_t>(ch));
    std::uint8_t c = 0;
    // Bytes below 0x80 always pass through; only upper-half characters missing from `to` stop the
    // conversion, and `missing` then names that character in UTF-8.
    if (!UnicodeToPage(to, cp, c)) {
      if (missing != nullptr) {
        missing->clear();
        AppendUtf8(*missing, cp);
      }
      return false;
    }
    out += static_cast<char>(c);
  }
  return true;
}

}  // namespace rtl
