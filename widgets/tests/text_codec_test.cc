// The one conversion between table bytes and shown text.
#include "widgets/text_codec.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace widgets
