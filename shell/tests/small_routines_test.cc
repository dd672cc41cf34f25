// The text and file routines: tables of cases, the bounds that must be safe,
// and replacements that must end.
#include "shell/small_routines.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rtl/format_settings.h"

namespace shell {
namespace {

// Each case runs all three trims on one input. The tab case keeps its tabs on both sides, so these
// trims strip the space character alone and not other whitespace.
TEST(TextRoutines, TrimAndCut) {
  struct Case {
    std::string text;
    std::string ltrim, rtrim, alltrim;
  } cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"  a b  ", "a b  ", "  a b", "a b"},
      {"\ta\t", "\ta\t", "\ta\t", "\ta\t"},  // only blanks are trimmed
      {"x", "x", "x", "x"},
  };
  for (const Case& c : cases) {
    // The brackets around the input in the failure message keep leading and trailing blanks
    // visible.
    EXPECT_EQ(LTrimSpaces(c.text), c.ltrim) << "[" << c.text << "]";
    EXPECT_EQ(RTrimSpaces(c.text), c.rtrim) << "[" << c.text << "]";
    EXPECT_EQ(AllTrimSpaces(c.text), c.alltrim) << "[" << c.text << "]";
  }
  EXPECT_EQ(LTrimChar("000123", '0'), "123");
  // A string made only of the trimmed character comes back empty; no last character is kept.
  EXPECT_EQ(LTrimChar("0000", '0'), "");
  EXPECT_EQ(LastChar("abc"), 'c');
  // An empty string has no last character, so LastChar must return the NUL character instead of
  // reading before the start.
  EXPECT_EQ(LastChar(""), '\0');

  // The counts are long long so the cases can pass negative and very large values. A count at or
  // above the length returns the whole text from either end, so 3 or 10 on "abc" gives "abc". Zero
  // or below gives empty, and 1 << 40 must not wrap into a short or negative cut.
  struct CutCase {
    const char* text;
    long long n;
    const char* left;
    const char* right;
  } cuts[] = {
      {"abcdef", 3, "abc", "def"}, {"abc", 10, "abc", "abc"}, {"abc", 0, "", ""},
      {"abc", -5, "", ""},         {"", 2, "", ""},           {"abc", 3, "abc", "abc"},
      {"abc", 1LL << 40, "abc", "abc"},
  };
  for (const CutCase& c : cuts) {
    EXPECT_EQ(LeftStr(c.text, c.n), c.left) << c.text << " " << c.n;
    EXPECT_EQ(RightStr(c.text, c.n), c.right) << c.text << " " << c.n;
  }
}

// The expected values require two things together. A removal that joins the text around it into a
// new occurrence removes that too: "UPPUPPERER" loses its inner match, which leaves "UPPER", and
// that goes as well. An occurrence formed with inserted text is left alone, as "aaa" stops at six
// letters and "aab" at "abbaa". An empty search text returns the input unchanged.
TEST(TextRoutines, ReplaceAllEndsAndReplacesEverything) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"it's Ann's", "'", "\"", "it\"s Ann\"s"},
      {"UPPER(NAME)+UPPER(CITY)", "UPPER", "", "(NAME)+(CITY)"},
      {"UPPUPPERER", "UPPER", "", ""},  // a removal that joins a new occurrence
      {"(A)", "(", "", "A)"},
      {"line1\r\nline2", "\r\n", " ", "line1 line2"},
      {"aaa", "a", "aa", "aaaaaa"},      // the replacement holds the search text
      {"aab", "ab", "bbaa", "abbaa"},    // the replacement builds it anew
      {"abc", "", "x", "abc"},
      {"", "a", "b", ""},
      {"abc", "abcd", "", "abc"},
  };
  for (const Case& c : cases) {
    // The message names both the text and the search, so a failing row can be found among the
    // cases.
    EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.expected) << c.text << " / " << c.search;
  }
}

// The cases show that results never pass eighty characters. A width of 90 on a hundred letters
// yields 80 of them, and a width of 200 on "abc" yields 77 fill characters and then the text. A
// text longer than a width of 80 or less is cut to its first width characters, whichever side is
// padded.
TEST(TextRoutines, PadsStayWithinEightyCharacters) {
  struct Case {
    std::string text;
    long long width;
    char fill;
    bool left;
    std::string expected;
    bool cut;
  } cases[] = {
      {"7", 3, '0', true, "007", false},
      {"abcdef", 3, ' ', false, "abc", true},
      {"abcdef", 3, ' ', true, "abc", true},
      {"abc", 3, '*', false, "abc", false},
      {"abc", 0, '*', false, "abc", false},
      {"abc", -4, '*', true, "abc", false},
      {"ab", 5, '.', false, "ab...", false},
      {std::string(100, 'x'), 90, '.', false, std::string(80, 'x'), false},
      {"abc", 200, '.', true, std::string(77, '.') + "abc", false},
      {"", 2, '0', true, "00", false},
  };
  for (const Case& c : cases) {
    // The flag starts as the opposite of the expected value, so the next check passes only if the
    // pad routine writes the flag on this call.
    bool cut = !c.cut;
    std::string result = c.left ? PadLeftWith(c.text, c.width, c.fill, cut) : PadRightWith(c.text, c.width, c.fill, cut);
    // Only the first ten characters go into the message, which keeps the hundred-letter case
    // readable.
    EXPECT_EQ(result, c.expected) << c.text.substr(0, 10) << " " << c.width;
    EXPECT_EQ(cut, c.cut) << c.text.substr(0, 10) << " " << c.width;
  }
}

// Positions are one-based and 0 means no such occurrence. In "a^b^c" the second "^" is at 4 and a
// third gives 0, and counts of zero or below act as 1. Matches do not overlap: "aa" has a second
// match at 3 in "aaaa" but none in "aaa". An empty search gives 0.
TEST(TextRoutines, PosNthFindsTheNthOccurrence) {
  struct Case {
    const char* search;
    const char* text;
    int n;
    std::size_t expected;
  } cases[] = {
      {"^", "a^b^c", 2, 4}, {"^", "a^b^c", 3, 0}, {"^", "abc", 1, 0}, {"^", "a^b^c", 1, 2},
      {"^", "a^b^c", 0, 2}, {"^", "a^b^c", -1, 2}, {"", "abc", 1, 0}, {"ab", "abab", 2, 3},
      {"aa", "aaaa", 2, 3}, {"aa", "aaa", 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PosNth(c.search, c.text, c.n), c.expected) << c.text << " " << c.n;
  // Positions past 255 are reported as they are.
  EXPECT_EQ(PosNth("^", std::string(300, 'x') + "^", 1), 301u);
}

// Each file test gets its own folder under the temp directory, named by process id so that
// separate test processes do not share it. TearDown removes the folder and everything in it.
class FileRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tabulix-small-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(FileRoutines, FileDateTimeStrShowsTheLastWriteInTheCurrentFormat) {
  // The global format settings are reset to defaults before and after, so this test neither
  // depends on nor leaks into others that read them.
  rtl::FormatSettings() = rtl::TFormatSettings();
  rtl::FormatSettings().ShortDateFormat = "M/d/yyyy";
  rtl::FormatSettings().LongTimeFormat = "h:mm:ss AMPM";
  std::ofstream(Path("a.dbf")) << "x";
  struct tm when {};
  when.tm_year = 2021 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 4;
  when.tm_hour = 15;
  when.tm_min = 7;
  when.tm_sec = 9;
  // With tm_isdst at -1, mktime decides whether daylight time applies, so the wall-clock time set
  // here is the one read back.
  when.tm_isdst = -1;
  // The pair holds the access time and then the modification time; both are set to the same local
  // moment.
  timespec times[2] = {{::mktime(&when), 0}, {::mktime(&when), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("a.dbf").c_str(), times, 0), 0);
  EXPECT_EQ(FileDateTimeStr(Path("a.dbf")), "3/4/2021 3:07:09 PM");
  EXPECT_EQ(FileDateTimeStr(Path("missing.dbf")), "");
  // A path that exists but names a folder also gives the empty string, as a missing file and an
  // empty name do.
  EXPECT_EQ(FileDateTimeStr(dir_.string()), "");
  EXPECT_EQ(FileDateTimeStr(""), "");
  rtl::FormatSettings() = rtl::TFormatSettings();
}

TEST_F(FileRoutines, PathsAndDeletion) {
  // FullPathName resolves "." and ".." in the text, puts a relative name under the current
  // directory and returns an empty name unchanged.
  EXPECT_EQ(FullPathName("/data/./x/../a.dbf"), "/data/a.dbf");
  EXPECT_EQ(FullPathName("a.dbf"), (std::filesystem::current_path() / "a.dbf").string());
  EXPECT_EQ(FullPathName(""), "");
  // ShortPathName returns a long path with spaces unchanged.
  EXPECT_EQ(ShortPathName("/home/ann/Long Folder Name/Long Table Name.dbf"),
            "/home/ann/Long Folder Name/Long Table Name.dbf");

  std::ofstream(Path("gone.dbf")) << "x";
  EXPECT_TRUE(DeleteFileIfExists(Path("gone.dbf")));
  EXPECT_FALSE(std::filesystem::exists(Path("gone.dbf")));
  // There is nothing left to delete, and that still counts as success, even when folders along the
  // path are missing. A failed removal, such as of a folder, gives false and leaves the entry in
  // place.
  EXPECT_TRUE(DeleteFileIfExists(Path("gone.dbf")));
  EXPECT_TRUE(DeleteFileIfExists(Path("no/such/folder/x.dbf")));
  std::filesystem::create_directory(Path("folder"));
  EXPECT_FALSE(DeleteFileIfExists(Path("folder")));
  EXPECT_TRUE(std::filesystem::exists(Path("folder")));
}

}  // namespace
}  // namespace shell
