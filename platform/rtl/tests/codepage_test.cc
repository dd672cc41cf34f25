#include "rtl/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>

namespace rtl {
namespace {

constexpr TOemCodePage kPages[] = {TOemCodePage::cp437, TOemCodePage::cp850};

TEST(CodePage, AsciiAndControlsNeverChange) {
  for (TOemCodePage page : kPages) {
    for (int c = 0; c < 0x80; ++c) {
      EXPECT_EQ(OemToAnsiTable(page)[c], c);
      EXPECT_EQ(AnsiToOemTable(page)[c], c);
    }
  }
}

TEST(CodePage, KnownCharacters) {
  struct {
    TOemCodePage page;
    unsigned char oem, ansi;
  } cases[] = {
      {TOemCodePage::cp437, 0x81, 0xFC},  // ü
      {TOemCodePage::cp437, 0x84, 0xE4},  // ä
      {TOemCodePage::cp437, 0x8E, 0xC4},  // Ä
      {TOemCodePage::cp437, 0x99, 0xD6},  // Ö
      {TOemCodePage::cp437, 0xE1, 0xDF},  // ß
      {TOemCodePage::cp437, 0x9C, 0xA3},  // £
      {TOemCodePage::cp437, 0xF8, 0xB0},  // °
      {TOemCodePage::cp437, 0x9F, 0x83},  // ƒ
      {TOemCodePage::cp437, 0xFF, 0xA0},  // no-break space
      {TOemCodePage::cp850, 0x9B, 0xF8},  // ø
      {TOemCodePage::cp850, 0xB7, 0xC0},  // À
      {TOemCodePage::cp850, 0xD4, 0xC8},  // È
      {TOemCodePage::cp850, 0xE5, 0xD5},  // Õ
      {TOemCodePage::cp850, 0xF5, 0xA7},  // §
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.oem));
    EXPECT_EQ(OemToAnsiTable(c.page)[c.oem], c.ansi);
    EXPECT_EQ(AnsiToOemTable(c.page)[c.ansi], c.oem);
  }
}

TEST(CodePage, RoundTripsOfSharedCharactersAreExact) {
  for (TOemCodePage page : kPages) {
    int shared = 0;
    for (int c = 0x80; c < 0x100; ++c) {
      const auto oem = static_cast<std::uint8_t>(c);
      std::uint8_t ansi;
      if (UnicodeToCp1252(OemToUnicode(oem, page), ansi)) {
        ++shared;
        EXPECT_EQ(OemToAnsiTable(page)[oem], ansi) << c;
        EXPECT_EQ(AnsiToOemTable(page)[ansi], oem) << c;
      } else {
        // Not in Windows-1252: a look-alike from ASCII.
        EXPECT_LT(OemToAnsiTable(page)[oem], 0x80) << c;
      }
    }
    // Characters of the upper half that Windows-1252 also has.
    EXPECT_EQ(shared, page == TOemCodePage::cp437 ? 54 : 97);
  }
  const std::string text = "M\xFCller \xC4rger Stra\xDF" "e 5 \xA3\xB0";
  EXPECT_EQ(OemToAnsi(AnsiToOem(text)), text);
  EXPECT_EQ(OemToAnsi(AnsiToOem(text, TOemCodePage::cp850), TOemCodePage::cp850), text);
}

// Converts one byte to UTF-32 with the C library's converter, an independent
// source of the code-page tables.  Returns 0 when iconv refuses the byte.
char32_t IconvToUnicode(const char* charset, unsigned char byte) {
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8] = {};
  char* in_ptr = in;
  char* out_ptr = reinterpret_cast<char*>(out);
  std::size_t in_left = 1, out_left = sizeof out;
  const std::size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || out_left != 4) return 0;
  return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
}

TEST(CodePage, TablesAgreeWithTheCLibraryConverter) {
  if (IconvToUnicode("CP437", 0x81) == 0) GTEST_SKIP() << "iconv lacks CP437";
  for (int c = 0x80; c < 0x100; ++c) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_EQ(OemToUnicode(b, TOemCodePage::cp437), IconvToUnicode("CP437", b)) << c;
    EXPECT_EQ(OemToUnicode(b, TOemCodePage::cp850), IconvToUnicode("IBM850", b)) << c;
    const char32_t ansi = IconvToUnicode("CP1252", b);
    if (ansi != 0) {  // iconv refuses the five undefined bytes
      EXPECT_EQ(Cp1252ToUnicode(b), ansi) << c;
    }
  }
}

TEST(CodePage, BestFitForMissingCharacters) {
  struct {
    TOemCodePage page;
    unsigned char oem;
    char ansi;
  } oem_to_ansi[] = {
      {TOemCodePage::cp437, 0xC4, '-'},  // ─
      {TOemCodePage::cp437, 0xB3, '|'},  // │
      {TOemCodePage::cp437, 0xDA, '+'},  // ┌
      {TOemCodePage::cp437, 0xCE, '+'},  // ╬
      {TOemCodePage::cp437, 0xB1, '#'},  // ▒
      {TOemCodePage::cp437, 0xDB, '#'},  // █
      {TOemCodePage::cp437, 0xE0, 'a'},  // α
      {TOemCodePage::cp437, 0xE4, 'S'},  // Σ
      {TOemCodePage::cp437, 0xF3, '<'},  // ≤
      {TOemCodePage::cp850, 0xD5, 'i'},  // ı
  };
  for (const auto& c : oem_to_ansi) {
    EXPECT_EQ(OemToAnsiTable(c.page)[c.oem], static_cast<unsigned char>(c.ansi)) << int(c.oem);
  }
  struct {
    TOemCodePage page;
    unsigned char ansi;
    char oem;
  } ansi_to_oem[] = {
      {TOemCodePage::cp437, 0xC0, 'A'},  // À
      {TOemCodePage::cp437, 0xD5, 'O'},  // Õ
      {TOemCodePage::cp437, 0xFD, 'y'},  // ý
      {TOemCodePage::cp437, 0x93, '"'},  // “
      {TOemCodePage::cp437, 0x96, '-'},  // –
      {TOemCodePage::cp437, 0x8A, 'S'},  // Š
      {TOemCodePage::cp437, 0x80, '?'},  // €
      {TOemCodePage::cp437, 0x81, '?'},  // undefined in 1252
      {TOemCodePage::cp437, 0xA7, '?'},  // §
      {TOemCodePage::cp850, 0x80, '?'},  // €
      {TOemCodePage::cp850, 0x9C, 'o'},  // œ
  };
  for (const auto& c : ansi_to_oem) {
    EXPECT_EQ(AnsiToOemTable(c.page)[c.ansi], static_cast<unsigned char>(c.oem)) << int(c.ansi);
  }
}

TEST(CodePage, BufferFormsTranslateInPlace) {
  char buf[] = "\x81\x84x";
  OemToAnsiBuff(buf, buf, 3);
  EXPECT_EQ(std::string(buf, 3), "\xFC\xE4x");
  AnsiToOemBuff(buf, buf, 3);
  EXPECT_EQ(std::string(buf, 3), "\x81\x84x");
}

TEST(CodePage, Utf8) {
  EXPECT_EQ(AnsiToUtf8("abc"), "abc");
  EXPECT_EQ(AnsiToUtf8("\xE9"), "\xC3\xA9");          // é
  EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");      // €
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xC2\x81");          // undefined byte keeps its number
  EXPECT_EQ(Utf8ToAnsi("\xC3\xA9\xE2\x82\xAC"), "\xE9\x80");
  // Every byte survives ANSI -> UTF-8 -> ANSI.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  struct {
    const char* utf8;
    const char* ansi;
  } cases[] = {
      {"\xE2\x94\x80", "?"},            // box drawing: not in the page
      {"\xF0\x9F\x98\x80", "?"},        // emoji
      {"\xC3", "?"},                    // truncated
      {"\xC3(", "?("},                  // bad continuation
      {"\x80x", "?x"},                  // stray continuation
      {"\xC0\xAF", "??"},               // overlong "/"
      {"\xED\xA0\x80", "???"},          // surrogate
      {"\xF4\x90\x80\x80", "????"},     // above U+10FFFF
      {"\xC5\x92", "\x8C"},             // Œ
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.ansi;
}

// ---- the code pages of table headers ---------------------------------------

TEST(HeaderCodePages, MarksNameTheirPages) {
  const std::pair<int, int> cases[] = {
      {0x00, 0},    {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x04, 10000}, {0x26, 866},   {0x64, 852},
      {0x65, 866},  {0x66, 865},  {0x67, 861},  {0x68, 895},  {0x69, 620},   {0x6A, 737},   {0x6B, 857},
      {0x96, 10007}, {0x97, 10029}, {0x98, 10006}, {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253},
      {0xCC, 1257}, {0x7D, 1255}, {0x7E, 1256}, {0x7B, 0},    {0x4D, 0},     {0xF0, 0},
  };
  for (const auto& [mark, page] : cases) {
    EXPECT_EQ(CodePageOfMark(mark), page) << std::hex << mark;
    if (page != 0) EXPECT_TRUE(KnownCodePage(page)) << page;
  }
  EXPECT_EQ(CodePageName(1251), "Windows-1251");
  EXPECT_EQ(CodePageName(866), "DOS 866");
  EXPECT_EQ(CodePageName(620), "Mazovia");
  EXPECT_EQ(CodePageLabel(1251), "windows-1251");
  EXPECT_EQ(CodePageLabel(866), "ibm866");
}

// Words in each page's bytes, as iconv writes them (the Mazovia bytes from
// the page's published layout).
TEST(HeaderCodePages, WordsReadAndWriteInTheirPage) {
  struct Case {
    int page;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {1251, "\xE0\xEC\xE1\xF3\xEB\xE0\xF2\xEE\xF0\xED\xEE", "амбулаторно"},
      {866, "\xAC\xAE\xE1\xAA\xA2\xA0", "москва"},
      {852, "\xA5\x86\xA9\x88\xE4\xA2\x98\xAB\xBE", "ąćęłńóśźż"},
      {620, "\x86\x8D\x91\x92\xA4\xA2\x9E\xA6\xA7\x98\xA0", "ąćęłńóśźżŚŹ"},
      {1250, "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF", "ąćęłńóśźż"},
      {737, "\x80\x81\x82", "ΑΒΓ"},
      {857, "\x98\x9E", "İŞ"},
      {10000, "\x8A\xA5", "ä•"},
      {437, "\xC9\xCD\xBB", "╔═╗"},
  };
  for (const Case& c : cases) {
    if (c.utf8.empty()) continue;
    EXPECT_EQ(PageToUtf8(c.page, c.bytes), c.utf8) << c.page;
    std::string back, missing;
    EXPECT_TRUE(Utf8ToPage(c.page, c.utf8, back, &missing)) << c.page << " " << missing;
    EXPECT_EQ(back, c.bytes) << c.page;
  }
}

TEST(HeaderCodePages, EveryByteOfEveryPageGoesBackUnchanged) {
  for (int page : {437, 620, 737, 850, 852, 857, 860, 861, 863, 865, 866, 874, 895, 1250, 1251, 1252, 1253, 1254,
                   1255, 1256, 1257, 10000, 10006, 10007, 10029}) {
    ASSERT_TRUE(KnownCodePage(page)) << page;
    for (int b = 0; b < 256; ++b) {
      const char32_t cp = PageToUnicode(page, static_cast<std::uint8_t>(b));
      std::uint8_t back = 0;
      ASSERT_TRUE(UnicodeToPage(page, cp, back)) << page << " byte " << b;
      EXPECT_EQ(back, b) << page << " byte " << b;
    }
  }
  // Windows-1252's table is the one the ANSI functions use.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(PageToUnicode(1252, std::uint8_t(b)), Cp1252ToUnicode(std::uint8_t(b)));
}

TEST(HeaderCodePages, CharactersThePageLacksAreRefusedAndNamed) {
  std::string out, missing;
  EXPECT_FALSE(Utf8ToPage(1251, "Łódź", out, &missing));
  EXPECT_EQ(missing, "Ł");
  EXPECT_FALSE(Utf8ToPage(620, "Москва", out, &missing));
  EXPECT_EQ(missing, "М");
  EXPECT_FALSE(Utf8ToPage(866, std::string("a\xFFz"), out, &missing));
  EXPECT_EQ(missing, "\\xFF");
  // Between pages: Cyrillic of 1251 goes to 866, Polish of Mazovia to 852, and
  // Cyrillic has no place in 852.
  EXPECT_TRUE(PageToPage(1251, 866, "\xEC\xEE\xF1\xEA\xE2\xE0", out));
  EXPECT_EQ(out, "\xAC\xAE\xE1\xAA\xA2\xA0");
  EXPECT_TRUE(PageToPage(620, 852, "\x86\x92", out));
  EXPECT_EQ(out, "\xA5\x88");
  EXPECT_FALSE(PageToPage(1251, 852, "\xE0", out, &missing));
  EXPECT_EQ(missing, "а");
}

// The tables against iconv, byte by byte, for the DOS and Windows pages.
TEST(HeaderCodePages, PagesAgreeWithIconv) {
  const std::pair<int, const char*> pages[] = {
      {737, "CP737"},   {850, "CP850"},   {852, "CP852"},   {857, "CP857"},   {861, "CP861"},
      {865, "CP865"},   {866, "CP866"},   {1250, "CP1250"}, {1251, "CP1251"}, {1253, "CP1253"},
      {1254, "CP1254"}, {1257, "CP1257"},
  };
  // (The Macintosh pages are left out: iconv keeps Apple's older tables,
  // which differ in three bytes: 0xC6 of Roman, U+0394 for U+2206; 0xF0, a
  // private-use character for the Apple logo; 0xFF of Cyrillic, U+00A4 for
  // the euro sign.)
  for (const auto& [page, charset] : pages) {
    if (IconvToUnicode(charset, 0x41) == 0) continue;
    for (int b = 0x80; b < 0x100; ++b) {
      const char32_t expected = IconvToUnicode(charset, static_cast<std::uint8_t>(b));
      if (expected == 0) continue;  // undefined in iconv too
      EXPECT_EQ(PageToUnicode(page, static_cast<std::uint8_t>(b)), expected) << charset << " byte " << b;
    }
  }
}

}  // namespace
}  // namespace rtl
