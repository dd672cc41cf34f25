// The hex dump: line layout, partial lines, pages, and any page number.
#include "shell/hex_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace shell {
namespace {

std::string Bytes(int count, int first = 0) {
  std::string data;
  for (int i = 0; i < count; ++i) data += static_cast<char>((first + i) & 0xFF);
  return data;
}

TEST(HexDump, TwentyBytesMakeAFullLineAndAPaddedOne) {
  std::string data = "ABCDEFGHIJKLMNOP" + std::string("\x01\x7F\xE9\xFF", 4);
  THexDumpPage page = HexDump(data, 1, 200, 1);
  EXPECT_EQ(page.text,
            "00000000: 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP\r\n"
            "00000010: 01 7F E9 FF " + std::string(4 * 3 + 1 + 8 * 3, ' ') + "  .\x7F\xE9\xFF\r\n");
  EXPECT_EQ(page.lines, 2);
  EXPECT_EQ(page.end_position, 20);
}

TEST(HexDump, PagesOverlapByOneLine) {
  std::string data = Bytes(16 * 10);
  THexDumpPage first = HexDump(data, 1, 3, 4);
  // A full page shows lines per page + 1 lines; the last opens the next page.
  EXPECT_EQ(first.text.substr(0, 10), "00000000: ");
  EXPECT_EQ(std::count(first.text.begin(), first.text.end(), '\n'), 4);
  EXPECT_EQ(first.lines, 3);
  EXPECT_EQ(first.end_position, 64);
  THexDumpPage second = HexDump(data, 2, 3, 4);
  EXPECT_EQ(second.text.substr(0, 10), "00000030: ");
  EXPECT_EQ(second.end_position, 112);
  THexDumpPage last = HexDump(data, 4, 3, 4);
  EXPECT_EQ(last.text.substr(0, 10), "00000090: ");
  EXPECT_EQ(last.lines, 1);
  EXPECT_EQ(last.end_position, 160);
  // With one page only, the page number is ignored.
  EXPECT_EQ(HexDump(data, 3, 3, 1).text.substr(0, 10), "00000000: ");
  // Without pages the whole data is dumped.
  std::string whole = HexDump(data, 1, 3, 0).text;
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 10);
}

TEST(HexDump, AnyArgumentsAreSafe) {
  struct Case {
    int size;
    int64_t page, lines_per_page, pages;
  } cases[] = {
      {0, 1, 200, 1},   {20, 99, 200, 5},         {20, INT64_MAX, 200, 5}, {20, -3, 200, 5},
      {20, 2, 0, 5},    {20, 2, -7, 5},           {20, 2, INT64_MAX, 5},   {1000, 3, 1, INT64_MAX},
  };
  for (const Case& c : cases) {
    THexDumpPage page = HexDump(Bytes(c.size), c.page, c.lines_per_page, c.pages);
    EXPECT_LE(page.end_position, c.size);
    EXPECT_GE(page.lines, 0);
  }
  EXPECT_EQ(HexDump("", 1, 200, 1).text, "");
  EXPECT_EQ(HexDump(Bytes(20), 99, 200, 5).text, "");
}

}  // namespace
}  // namespace shell
