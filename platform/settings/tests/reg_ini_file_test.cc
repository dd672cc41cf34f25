// The registry store: typed reads with defaults, writes only on change,
// texts kept byte for byte, sections, and where the file lives.
#include "settings/reg_ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "settings/program_folder.h"
#include "settings/tabulix_settings.h"
#include "settings_test_util.h"

namespace settings::testing {
namespace {

// The store lives in a ZEL subfolder of the scratch folder, the same relative path that
// RegistryFileName gives for kUtilitiesRoot under TABULIX_HOME.
class RegIniFileTest : public ::testing::Test {
 protected:
  std::string File() const { return dir_.Path() + "ZEL/Utilities.ini"; }
  ScratchFolder dir_;
};

TEST_F(RegIniFileTest, IntegerAndBooleanTextsConvertOrFallBackToTheDefault) {
  // Each case first deletes S/V, so a nullptr entry tests a missing value. ReadInteger accepts
  // surrounding blanks and $ or 0x hex ("$1F" gives 31, "0x10" gives 16). It falls back to 200 for
  // words, empty text, "1.5" and a number too large for 32 bits.
  struct Case {
    const char* stored;  // nullptr: value missing
    int32_t integer;     // ReadInteger with default 200
    bool boolean;        // ReadBool with default true
  } cases[] = {
      {nullptr, 200, true}, {"abc", 200, true}, {"5", 5, true},      {"0", 0, false},
      {"-3", -3, true},     {" 42 ", 42, true}, {"true", 200, true}, {"", 200, true},
      {"$1F", 31, true},    {"0x10", 16, true}, {"1.5", 200, true},  {"99999999999", 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored == nullptr ? "(missing)" : c.stored);
    TRegIniFile reg(kUtilitiesRoot, File());
    reg.DeleteKey("S", "V");
    if (c.stored != nullptr) {
      ASSERT_TRUE(reg.WriteString("S", "V", c.stored));
    }
    EXPECT_EQ(reg.ReadInteger("S", "V", 200), c.integer);
    // ReadBool follows the integer reading. Only a parsed 0 gives false, and every case that falls
    // back, "true" included, returns the default true.
    EXPECT_EQ(reg.ReadBool("S", "V", true), c.boolean);
  }
}

TEST_F(RegIniFileTest, TextsComeBackByteForByte) {
  // The texts hold path separators, commas, '=', ';' and '#', quotes, outer blanks, UTF-8 and
  // non-UTF-8 bytes, an embedded NUL (the explicit length 6 keeps it), a text beginning with
  // "@ByteArray(", a line break and the empty text. Each must come back unchanged from a freshly
  // opened store.
  const std::string texts[] = {
      "C:\\DATA\\A.DBF",       "/home/ann/data/a b.dbf", "a, b, c",       "key=value; # not a comment",
      "\"quoted\"",            " leading and trailing ", "caf\xc3\xa9",   std::string("caf\xe9 (Windows-1252)"),
      std::string("nul\0in", 6), "@ByteArray(looks special)", "line\nbreak", "",
  };
  {
    // The block ends this store before the file is reopened, so the reads below see only what
    // reached the file.
    TRegIniFile reg(kUtilitiesRoot, File());
    for (std::size_t i = 0; i < std::size(texts); ++i) ASSERT_TRUE(reg.WriteString("T", "V" + std::to_string(i), texts[i]));
  }
  TRegIniFile reopened(kUtilitiesRoot, File());
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(reopened.ReadString("T", "V" + std::to_string(i), "default"), texts[i]) << i;
  }
}

TEST_F(RegIniFileTest, WritingTheStoredTextLeavesTheFileAlone) {
  TRegIniFile reg(kUtilitiesRoot, File());
  ASSERT_TRUE(reg.WriteInteger(kProductSection, "GridFontSize", 10));
  // st_ino is the file's inode. Writing the text already stored, whether as a string or as an
  // integer, leaves the inode the same, so nothing was written. Storing 11 replaces the file and
  // yields a new inode.
  struct stat before {};
  ASSERT_EQ(::stat(File().c_str(), &before), 0);
  EXPECT_TRUE(reg.WriteString(kProductSection, "GridFontSize", "10"));
  EXPECT_TRUE(reg.WriteInteger(kProductSection, "GridFontSize", 10));
  struct stat after {};
  ASSERT_EQ(::stat(File().c_str(), &after), 0);
  // The file is replaced through a rename when written: same inode, not written.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_TRUE(reg.WriteInteger(kProductSection, "GridFontSize", 11));
  ASSERT_EQ(::stat(File().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(reg.ReadString(kProductSection, "GridFontSize", ""), "11");
}

// Booleans are stored as "1" and "0", and integers as decimal text, so ReadString returns exactly
// those texts.
TEST_F(RegIniFileTest, BooleansAndIntegersAreStoredAsRegistryStrings) {
  TRegIniFile reg(kUtilitiesRoot, File());
  reg.WriteBool(kProductSection, "SetExact", true);
  reg.WriteBool(kProductSection, "SetSoftSeek", false);
  reg.WriteInteger(kProductSection, "GridColorAlternatingRowsColor", 15461314);
  EXPECT_EQ(reg.ReadString(kProductSection, "SetExact", ""), "1");
  EXPECT_EQ(reg.ReadString(kProductSection, "SetSoftSeek", ""), "0");
  EXPECT_EQ(reg.ReadString(kProductSection, "GridColorAlternatingRowsColor", ""), "15461314");
}

// The checks expect kMainFormSection and kHistorySection below "TabulixPro\\5.0", which exists
// once a subsection holds values. ReadSection lists File0 before File1 although File1 was written
// first. ReadSectionValues gives name=value pairs. Erasing "TabulixPro\\5.0\\History" removes
// kHistorySection but leaves kMainFormSection. Erasing the empty name returns false and removes
// nothing.
TEST_F(RegIniFileTest, SectionsListValuesAndNestUnderTheProductKey) {
  TRegIniFile reg(kUtilitiesRoot, File());
  EXPECT_FALSE(reg.SectionExists(kMainFormSection));
  reg.WriteString(kHistorySection, "File1", "/data/b.dbf");
  reg.WriteString(kHistorySection, "File0", "/data/a.dbf");
  reg.WriteInteger(kMainFormSection, "Height", 480);
  EXPECT_TRUE(reg.SectionExists(kMainFormSection));
  EXPECT_TRUE(reg.SectionExists("TabulixPro\\5.0"));
  EXPECT_TRUE(reg.ValueExists(kMainFormSection, "Height"));
  EXPECT_FALSE(reg.ValueExists(kMainFormSection, "Width"));
  EXPECT_EQ(reg.ReadSection(kHistorySection), (std::vector<std::string>{"File0", "File1"}));
  EXPECT_EQ(reg.ReadSectionValues(kHistorySection),
            (std::vector<std::string>{"File0=/data/a.dbf", "File1=/data/b.dbf"}));
  // A section lists its own values, not those of its subsections.
  EXPECT_TRUE(reg.ReadSection("TabulixPro\\5.0\\History").empty());
  EXPECT_TRUE(reg.EraseSection("TabulixPro\\5.0\\History"));
  EXPECT_FALSE(reg.SectionExists(kHistorySection));
  EXPECT_TRUE(reg.SectionExists(kMainFormSection));
  EXPECT_FALSE(reg.EraseSection(""));
  EXPECT_TRUE(reg.ValueExists(kMainFormSection, "Height"));
}

TEST_F(RegIniFileTest, TwoProgramsSharingTheFileSeeEachOthersValues) {
  TRegIniFile first(kUtilitiesRoot, File());
  TRegIniFile second(kUtilitiesRoot, File());
  first.WriteString(kProductSection, "DBFTableName", "A.DBF");
  // The second store sees the first store's write only after Refresh. The later writes by both
  // stores all survive, as the third store shows, so a write does not drop values that another
  // store saved in the meantime.
  second.Refresh();
  EXPECT_EQ(second.ReadString(kProductSection, "DBFTableName", ""), "A.DBF");
  second.WriteString(kProductSection, "DBFTablePath", "/data/");
  first.WriteString(kProductSection, "GridFontName", "Sans");
  TRegIniFile third(kUtilitiesRoot, File());
  EXPECT_EQ(third.ReadString(kProductSection, "DBFTableName", ""), "A.DBF");
  EXPECT_EQ(third.ReadString(kProductSection, "DBFTablePath", ""), "/data/");
  EXPECT_EQ(third.ReadString(kProductSection, "GridFontName", ""), "Sans");
}

TEST_F(RegIniFileTest, AWriteThatCannotBeStoredReportsFailure) {
  // A file below a plain file cannot be created, not even by root.
  WriteFile(dir_.Path() + "plain", "x");
  TRegIniFile reg(kUtilitiesRoot, dir_.Path() + "plain/Utilities.ini");
  // A failed write returns false rather than throwing, and the value is not kept for later reads
  // either.
  EXPECT_FALSE(reg.WriteString(kProductSection, "DBFTableName", "A.DBF"));
  EXPECT_EQ(reg.ReadString(kProductSection, "DBFTableName", "none"), "none");
}

TEST_F(RegIniFileTest, TheFileLivesUnderTheConfigFolderNamedByTheRoot) {
  const char* old_home = std::getenv("TABULIX_HOME");
  // The text is copied because a later setenv may invalidate the pointer that getenv returned.
  std::string saved = old_home != nullptr ? old_home : "";
  ::setenv("TABULIX_HOME", dir_.Path().c_str(), 1);
  EXPECT_EQ(ConfigFolder(), dir_.Path());
  EXPECT_EQ(ProgramDataFolder(), dir_.Path());
  // kUtilitiesRoot maps to ZEL/Utilities.ini, while another root such as "Software\\Other" maps to
  // Other.ini directly in the folder. A store built without arguments uses the first path. Without
  // TABULIX_HOME, the folder comes from XDG_CONFIG_HOME.
  EXPECT_EQ(RegistryFileName(kUtilitiesRoot), dir_.Path() + "ZEL/Utilities.ini");
  EXPECT_EQ(RegistryFileName("Software\\Other"), dir_.Path() + "Other.ini");
  {
    TRegIniFile reg;
    reg.WriteBool(kProductSection, "OpenedSuccessfully", true);
  }
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() + "ZEL/Utilities.ini"));
  ::unsetenv("TABULIX_HOME");
  ::setenv("XDG_CONFIG_HOME", (dir_.Path() + "cfg").c_str(), 1);
  EXPECT_EQ(RegistryFileName(kUtilitiesRoot), dir_.Path() + "cfg/ZEL/Utilities.ini");
  ::unsetenv("XDG_CONFIG_HOME");
  if (old_home != nullptr) ::setenv("TABULIX_HOME", saved.c_str(), 1);
}

TEST_F(RegIniFileTest, TheCatalogueReadsItsDefaultsAndWritesTheProductSection) {
  TRegIniFile reg(kUtilitiesRoot, File());
  // On an empty file, every catalogue entry reads as its default. Stored text that does not parse
  // also reads as the default, as the "abc" case shows. WriteSetting stores in kProductSection,
  // where a plain ReadString on a reopened store finds "500".
  EXPECT_TRUE(ReadSetting(reg, kAutoLoadLastTableUsed));
  EXPECT_FALSE(ReadSetting(reg, kOpenedSuccessfully));
  EXPECT_EQ(ReadSetting(reg, kDateFormat), 7);
  EXPECT_EQ(ReadSetting(reg, kDefaultTableType), 2);
  EXPECT_EQ(ReadSetting(reg, kHexViewerMaxLinesPerPage), 200);
  EXPECT_EQ(ReadSetting(reg, kGridColorAlternatingRowsColor), 15461314);
  EXPECT_EQ(ReadSetting(reg, kGridFontName), "MS Sans Serif");
  EXPECT_EQ(ReadSetting(reg, kRptDetailLineFontName), "Arial");
  EXPECT_EQ(ReadSetting(reg, kRptMarginBottom), "0.25");
  EXPECT_EQ(ReadSetting(reg, kRecordViewStyle), 1);
  reg.WriteString(kProductSection, "HexViewerMaxLinesPerPage", "abc");
  EXPECT_EQ(ReadSetting(reg, kHexViewerMaxLinesPerPage), 200);
  EXPECT_TRUE(WriteSetting(reg, kHexViewerMaxLinesPerPage, 500));
  EXPECT_TRUE(WriteSetting(reg, kGridFontName, "DejaVu Sans"));
  EXPECT_TRUE(WriteSetting(reg, kAutoLoadLastTableUsed, false));
  TRegIniFile reopened(kUtilitiesRoot, File());
  EXPECT_EQ(reopened.ReadString(kProductSection, "HexViewerMaxLinesPerPage", ""), "500");
  EXPECT_EQ(ReadSetting(reopened, kGridFontName), "DejaVu Sans");
  EXPECT_FALSE(ReadSetting(reopened, kAutoLoadLastTableUsed));
}

}  // namespace
}  // namespace settings::testing
