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

}  // namespace
}  // namespace rtl
