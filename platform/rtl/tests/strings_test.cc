/*
 * Checks the string helpers against fixed inputs: trimming, ASCII and code-page case mapping and
 * comparison, 1-based position, copy, delete and insert, pattern replacement, quoting and
 * dequoting, and file-name splitting. Most tests are tables of cases run through one loop, with
 * the input shown on failure. The cases pin down behaviour at the edges: empty text and patterns,
 * indexes out of range, and bytes above 0x7F.
 */
#include "rtl/strings.h"

#include <gtest/gtest.h>

namespace rtl {
namespace {

TEST(Strings, TrimAndCase) {
  // Trim with no byte set removes tabs, CR and LF as well as blanks from both ends, and text that
  // is all blanks becomes empty.
  EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  EXPECT_EQ(TrimRight("  a  "), "  a");
  EXPECT_EQ(UpperCase("abc\xE9z"), "ABC\xE9Z");  // é untouched by the ASCII routine
  EXPECT_EQ(LowerCase("ABC\xC9Z"), "abc\xC9z");
  // Windows-1252: accented letters and the pairs in 0x8A..0x9F.
  EXPECT_EQ(AnsiUpperCase("\xE0\xE9\xF6\xFE\x9A\x9C\x9E\xFF\xDF\xB5\xF7"),
            "\xC0\xC9\xD6\xDE\x8A\x8C\x8E\x9F\xDF\xB5\xF7");
  EXPECT_EQ(AnsiLowerCase("\xC0\xC9\xD6\xDE\x8A\x8C\x8E\x9F\xD7"),
            "\xE0\xE9\xF6\xFE\x9A\x9C\x9E\xFF\xD7");
  // Bytes with no upper form map to themselves and are skipped, so the loop only checks that
  // lowering each upper form gives back its lower byte.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    // Case mapping is a round trip for every letter that has both cases.
    if (AnsiUpperChar(ch) != ch) {
      EXPECT_EQ(AnsiLowerChar(AnsiUpperChar(ch)), ch) << c;
    }
  }
}

TEST(Strings, TrimOfChosenBytes) {
  // The explicit length of 2 keeps the NUL byte in the set; a plain literal would end at it.
  const std::string_view blank_or_nul(" \0", 2);
  struct Case {
    std::string_view text, chars, both, left, right;
  } cases[] = {
      {"  a b  ", " ", "a b", "a b  ", "  a b"},
      {"\t a \r\n", " \t\r\n", "a", "a \r\n", "\t a"},
      {"\t a \t", " ", "\t a \t", "\t a \t", "\t a \t"},  // only the bytes asked for
      {std::string_view("ab \0 \0", 6), blank_or_nul, "ab", std::string_view("ab \0 \0", 6), "ab"},
      {"\x01 a", " ", "\x01 a", "\x01 a", "\x01 a"},  // unlike Trim(s), a control byte stays
      {"    ", " ", "", "", ""},
      {"", " ", "", "", ""},
      {"abc", "", "abc", "abc", "abc"},
  };
  // The set lists every byte to strip. Bytes outside it, such as a tab or a control byte, stay,
  // and an empty set strips nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text, c.chars), c.both) << c.text;
    EXPECT_EQ(TrimLeft(c.text, c.chars), c.left) << c.text;
    EXPECT_EQ(TrimRight(c.text, c.chars), c.right) << c.text;
  }
}

TEST(Strings, Comparisons) {
  // CompareText folds only ASCII case and ranks a proper prefix first, so ab sorts below abc.
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
  EXPECT_NE(CompareText("\xE9", "\xC9"), 0);  // ASCII only
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("Hello", "Hell"));
  EXPECT_TRUE(AnsiSameText("\xE9t\xE9", "\xC9T\xC9"));
  EXPECT_EQ(AnsiCompareText("\xE9t\xE9", "\xC9T\xC9"), 0);
  // Dictionary order: é sorts with e, before f; case only breaks ties.
  EXPECT_LT(AnsiCompareText("\xE9", "f"), 0);
  EXPECT_GT(AnsiCompareText("\xE9", "e"), 0);
  EXPECT_LT(AnsiCompareText("a", "B"), 0);
  // AnsiCompareStr is case-sensitive and puts lower case first, giving a < A < b, and it puts
  // digits below letters.
  EXPECT_LT(AnsiCompareStr("a", "A"), 0);
  EXPECT_LT(AnsiCompareStr("A", "b"), 0);
  EXPECT_LT(AnsiCompareStr("1", "a"), 0);
  EXPECT_EQ(AnsiCompareStr("abc", "abc"), 0);
  // The accented byte sorts with its base letter, so it comes before z.
  EXPECT_LT(AnsiCompareStr("M\xFC", "Mz"), 0);
}

TEST(Strings, PosCopyDeleteInsert) {
  // Positions are 1-based, and 0 means no match. An empty needle, or one longer than the text,
  // also gives 0.
  EXPECT_EQ(Pos("b", "abcb"), 2u);
  EXPECT_EQ(Pos("x", "abc"), 0u);
  EXPECT_EQ(Pos("", "abc"), 0u);
  EXPECT_EQ(Pos("abcd", "abc"), 0u);
  // PosEx starts at the given 1-based offset, and an offset of 0 or one past the end gives 0.
  EXPECT_EQ(PosEx("b", "abcb", 3), 4u);
  EXPECT_EQ(PosEx("b", "abcb", 0), 0u);
  EXPECT_EQ(PosEx("b", "abcb", 5), 0u);
  struct {
    std::ptrdiff_t index, count;
    const char* expected;
  } copies[] = {{1, 2, "ab"}, {2, 100, "bcd"}, {0, 2, "ab"},  {-5, 1, "a"},
                {4, 1, "d"},  {5, 1, ""},      {2, 0, ""},    {2, -1, ""},
                {1, 4, "abcd"}, {100, 100, ""}};
  // Copy treats an index below 1 as 1, so -5 and 0 both start at a. It clips the count at the end,
  // and it gives empty for a count below 1 or an index past the length.
  for (const auto& c : copies) {
    EXPECT_EQ(Copy("abcd", c.index, c.count), c.expected) << c.index << "," << c.count;
  }
  std::string s = "abcdef";
  // Delete(s, 2, 2) on abcdef drops bc. A count past the end deletes up to the end, and an index
  // of 0 or one past the length changes nothing.
  Delete(s, 2, 2);
  EXPECT_EQ(s, "adef");
  Delete(s, 3, 100);
  EXPECT_EQ(s, "ad");
  Delete(s, 0, 1);
  Delete(s, 5, 1);
  EXPECT_EQ(s, "ad");
  Insert("XY", s, 2);
  EXPECT_EQ(s, "aXYd");
  // Insert clamps its index, so -3 puts < in front and 100 puts > after the last byte.
  Insert("<", s, -3);
  Insert(">", s, 100);
  EXPECT_EQ(s, "<aXYd>");
}

TEST(Strings, StringReplace) {
  struct {
    const char* s;
    const char* old_pattern;
    const char* new_pattern;
    TReplaceFlags flags;
    const char* expected;
  } cases[] = {
      {"a.b.c", ".", ",", 0, "a,b.c"},
      {"a.b.c", ".", ",", rfReplaceAll, "a,b,c"},
      {"aaa", "a", "aa", rfReplaceAll, "aaaaaa"},  // replaced text is not scanned again
      {"aaaa", "aa", "a", rfReplaceAll, "aa"},
      {"abc", "", "x", rfReplaceAll, "abc"},       // empty pattern: no change
      {"", "a", "b", rfReplaceAll, ""},
      {"abc", "abc", "", rfReplaceAll, ""},
      {"Hello HELLO hello", "hello", "bye", rfReplaceAll, "Hello HELLO bye"},
      {"Hello HELLO hello", "hello", "bye", rfReplaceAll | rfIgnoreCase, "bye bye bye"},
      {"Hello HELLO", "hello", "bye", rfIgnoreCase, "bye HELLO"},
      {"caf\xE9 CAF\xC9", "caf\xE9", "x", rfReplaceAll | rfIgnoreCase, "x x"},
      {"abc", "abcd", "x", rfReplaceAll, "abc"},
      {"xax", "x", "", rfReplaceAll, "a"},
  };
  // Matches are replaced left to right without overlap, and the scan goes on after each
  // replacement, so aaaa with aa→a gives aa. rfIgnoreCase also folds accented letters.
  for (const auto& c : cases) {
    EXPECT_EQ(StringReplace(c.s, c.old_pattern, c.new_pattern, c.flags), c.expected)
        << c.s << " / " << c.old_pattern;
  }
}

TEST(Strings, Quoting) {
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
  // Quotes of any length, as the text exports' delimiters: each occurrence
  // written twice, and a one-byte quote as the char form.
  const struct {
    const char* text;
    const char* quote;
    const char* quoted;
  } kQuoted[] = {
      {"say \"hi\"", "\"", "\"say \"\"hi\"\"\""},
      {"", "|", "||"},
      {"a##b#", "##", "##a####b###"},
      {"###", "##", "#########"},
      {"plain", "", "plain"},
  };
  // A quote of several bytes is matched without overlap. ### with ## holds one ## and a lone #,
  // which gives #### and # between two ## quotes, nine bytes in all. An empty quote leaves the
  // text unchanged.
  for (const auto& c : kQuoted) {
    EXPECT_EQ(AnsiQuotedStr(c.text, std::string_view(c.quote)), c.quoted) << c.text << " in " << c.quote;
    if (std::string_view(c.quote).size() == 1) {
      EXPECT_EQ(AnsiQuotedStr(c.text, c.quote[0]), c.quoted);
    }
  }
  // Dequoting stops at the closing quote and drops what follows it. An unclosed quote yields the
  // rest of the text, and text that does not start with the quote comes back unchanged.
  EXPECT_EQ(AnsiDequotedStr("'it''s'", '\''), "it's");
  EXPECT_EQ(AnsiDequotedStr("''", '\''), "");
  EXPECT_EQ(AnsiDequotedStr("'abc' tail", '\''), "abc");
  EXPECT_EQ(AnsiDequotedStr("'unclosed", '\''), "unclosed");
  EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
  EXPECT_EQ(AnsiDequotedStr("", '\''), "");
  // Dequoting what QuotedStr produced gives back the original text, inner quotes included.
  for (const char* s : {"", "a", "'", "''x''", "a'b\"c"}) {
    EXPECT_EQ(AnsiDequotedStr(QuotedStr(s), '\''), s);
  }
  EXPECT_EQ(StringOfChar('-', 3), "---");
  EXPECT_EQ(StringOfChar('-', -1), "");
}

TEST(Strings, FileNames) {
  struct {
    const char* path;
    const char* name;
    const char* dir;
    const char* ext;
    const char* changed;  // ChangeFileExt(path, ".NTX")
  } cases[] = {
      {"/data/a.dbf", "a.dbf", "/data/", ".dbf", "/data/a.NTX"},
      {"a.b.dbf", "a.b.dbf", "", ".dbf", "a.b.NTX"},
      {"/data.d/file", "file", "/data.d/", "", "/data.d/file.NTX"},
      {"C:\\DATA\\A.DBF", "A.DBF", "C:\\DATA\\", ".DBF", "C:\\DATA\\A.NTX"},
      {"/data/", "", "/data/", "", "/data/.NTX"},
      {"", "", "", "", ".NTX"},
      {"x.", "x.", "", ".", "x.NTX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFilePath(c.path), c.dir);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext);
    EXPECT_EQ(ChangeFileExt(c.path, ".NTX"), c.changed);
  }
  // An empty new extension removes the old one together with its dot.
  EXPECT_EQ(ChangeFileExt("a.dbf", ""), "a");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/data"), "/data/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/data/"), "/data/");
  // An empty path becomes the separator alone.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/data/"), "/data");
}

}  // namespace
}  // namespace rtl
