// The one conversion between table bytes and shown text.
#include "widgets/text_codec.h"

#include <gtest/gtest.h>

#include "rtl/exceptions.h"

namespace widgets {
namespace {

TEST(TableTextCodec, AnsiBytesRoundTripExactly) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  TTableTextCodec ansi;
  QString text = ansi.ToText(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(text.at(0x80), QChar(0x20AC));  // euro sign
  EXPECT_EQ(text.at(0xE9), QChar(0x00E9));
  EXPECT_EQ(ansi.ToBytes(text), all);
}

TEST(TableTextCodec, OemBytesShowTheirPageAndRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (auto page : {rtl::TOemCodePage::cp437, rtl::TOemCodePage::cp850}) {
    TTableTextCodec oem = TTableTextCodec::Oem(page);
    QString text = oem.ToText(all);
    EXPECT_EQ(oem.ToBytes(text), all);
  }
  TTableTextCodec cp437 = TTableTextCodec::Oem();
  EXPECT_EQ(cp437.ToText("\x82\xC4"), QString::fromUtf8("é─"));
  EXPECT_EQ(cp437.ToBytes(QString::fromUtf8("é─")), "\x82\xC4");
}

TEST(TableTextCodec, CharactersThePageLacks) {
  TTableTextCodec ansi;
  EXPECT_EQ(ansi.ToBytes(QString::fromUtf8("a\u4E2Db")), "a?b");
  EXPECT_FALSE(ansi.CanEncode(QString::fromUtf8("\u4E2D")));
  EXPECT_TRUE(ansi.CanEncode(QString::fromUtf8("Müller €")));
  // An ANSI character missing from CP437 takes the page's look-alike.
  TTableTextCodec oem = TTableTextCodec::Oem();
  EXPECT_EQ(oem.ToBytes(QString::fromUtf8("Ã")), "A");
}

// A table marked with its code page shows and stores the page's characters,
// and a character the page lacks is refused by name, never replaced.
TEST(TableTextCodec, TheTablesOwnPageShowsStoresAndRefuses) {
  struct Case {
    int page;
    std::string bytes;
    const char* text;
    const char* foreign;  // a character the page lacks
    const char* message;  // the refusal names it and the page
  };
  const Case cases[] = {
      {1251, "\xE0\xEC\xE1\xF3\xEB\xE0\xF2\xEE\xF0\xED\xEE", "амбулаторно", "Łódź",
       "The character U+0141 cannot be stored in this table's code page (Windows-1251)."},
      {620, "\x98\x86\x92", "Śął", "Жук",
       "The character U+0416 cannot be stored in this table's code page (Mazovia)."},
      {852, "\xA5\x88", "ął", "naïve",
       "The character '\xEF' (U+00EF) cannot be stored in this table's code page (DOS 852)."},
      {866, "\xAC\xAE\xE1\xAA\xA2\xA0", "москва", "€",
       "The character '\x80' (U+20AC) cannot be stored in this table's code page (DOS 866)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const TTableTextCodec codec = TTableTextCodec::ForPage(c.page);
    EXPECT_EQ(codec.Page(), c.page);
    EXPECT_EQ(codec.ToText(c.bytes), QString::fromUtf8(c.text));
    EXPECT_EQ(codec.ToTableBytes(QString::fromUtf8(c.text)), c.bytes);
    EXPECT_FALSE(codec.CanEncode(QString::fromUtf8(c.foreign)));
    try {
      codec.ToTableBytes(QString::fromUtf8(c.foreign));
      ADD_FAILURE() << "not refused: " << c.foreign;
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // Every byte of the page shows as one character and goes back unchanged.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(codec.ToTableBytes(codec.ToText(all)), all);
  }
  // 1252 and a page we do not hold are the ANSI codec.
  EXPECT_EQ(TTableTextCodec::ForPage(1252), TTableTextCodec());
  EXPECT_EQ(TTableTextCodec::ForPage(932), TTableTextCodec());
}

}  // namespace
}  // namespace widgets
