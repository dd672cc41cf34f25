// Plain INI files: read as the profile functions read them, written line by
// line keeping everything else in place.
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include "settings_test_util.h"

namespace settings::testing {
namespace {

// Each test gets its own scratch folder, so File() names a settings.ini that does not exist until
// the test writes it.
class IniFileTest : public ::testing::Test {
 protected:
  std::string File() const { return dir_.Path() + "settings.ini"; }
  ScratchFolder dir_;
};

TEST_F(IniFileTest, ReadsValuesTheWayProfileFilesAreWritten) {
  // The text uses CRLF breaks and holds a comment line, a line before any section, padded names
  // and values, quoted values, an unclosed quote, hex forms, a repeated name and a second section
  // whose name differs only in case, so each reading rule has a line to check.
  WriteFile(File(),
            "; a comment=not a value\r\n"
            "orphan=before any section\r\n"
            "[Report]\r\n"
            "  Heading =  Sales by month  \r\n"
            "Quoted=\"  kept blanks \"\r\n"
            "Single='x'\r\n"
            "Half=\"open\r\n"
            "Empty=\r\n"
            "Hex=0x1F\r\n"
            "HexUpper=0X20\r\n"
            "Dollar=$10\r\n"
            "Word=abc\r\n"
            "Flag=5\r\n"
            "Twice=first\r\n"
            "Twice=second\r\n"
            "  [ Other ]  \r\n"
            "Heading=other section\r\n"
            "[report]\r\n"
            "Late=in a second section of the same name\r\n");
  TIniFile ini(File());
  // Every read passes "(default)", so an expected "(default)" means the name is not found. Lines
  // before the first section and comment lines are never values, and "Late" is missed because only
  // the first section of a name is searched. A matching pair of double or single quotes is
  // removed, while an unclosed quote stays in the text. Blanks around names and values go, but
  // blanks inside quotes stay. For a repeated name the first line wins.
  struct Case {
    const char* section;
    const char* name;
    const char* text;
  } texts[] = {
      {"Report", "Heading", "Sales by month"},  {"REPORT", "heading", "Sales by month"},
      {"Report", "Quoted", "  kept blanks "},   {"Report", "Single", "x"},
      {"Report", "Half", "\"open"},             {"Report", "Empty", ""},
      {"Report", "Twice", "first"},             {"Other", "Heading", "other section"},
      {"Report", "orphan", "(default)"},        {"Report", "a comment", "(default)"},
      {"Report", "Late", "(default)"},          {"Missing", "Heading", "(default)"},
  };
  for (const Case& c : texts) {
    EXPECT_EQ(ini.ReadString(c.section, c.name, "(default)"), c.text) << c.section << "/" << c.name;
  }
  // Hex is accepted after 0x, 0X or $: "0x1F" gives 31, "0X20" gives 32 and "$10" gives 16. A
  // word, an empty value and a missing name all give the default -1.
  struct IntCase {
    const char* name;
    int32_t value;
  } integers[] = {{"Hex", 31}, {"HexUpper", 32}, {"Dollar", 16}, {"Word", -1}, {"Empty", -1}, {"Flag", 5}, {"Nope", -1}};
  for (const IntCase& c : integers) EXPECT_EQ(ini.ReadInteger("Report", c.name, -1), c.value) << c.name;
  // ReadBool goes through the integer, so 5 is true, and "abc" returns whichever default is
  // passed, as the next two checks show.
  EXPECT_TRUE(ini.ReadBool("Report", "Flag", false));
  EXPECT_TRUE(ini.ReadBool("Report", "Word", true));
  EXPECT_FALSE(ini.ReadBool("Report", "Word", false));
  // Each section is listed once, in file order, with its first spelling, so the later [report]
  // adds nothing and "[ Other ]" comes back trimmed.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Report", "Other"}));
  EXPECT_EQ(ini.ReadSection("Other"), (std::vector<std::string>{"Heading"}));
  EXPECT_TRUE(ini.SectionExists("other"));
  EXPECT_TRUE(ini.ValueExists("report", "HEX"));
  EXPECT_FALSE(ini.ValueExists("Report", "a comment"));
}

TEST_F(IniFileTest, WritesKeepCommentsOrderAndLineBreaks) {
  WriteFile(File(),
            "; settings of the report heading\r\n"
            "[Report]\r\n"
            "Heading=old\r\n"
            "Lines=2\r\n"
            "\r\n"
            "[Other]\r\n"
            "Keep=me\r\n");
  TIniFile ini(File());
  // Names match without regard to case, so this replaces the existing Heading line in place and
  // keeps its spelling. A new name goes after the last value of its section, before the blank
  // line. A new section is appended at the end. The file's CRLF breaks are reused.
  ini.WriteString("report", "HEADING", "new");
  ini.WriteBool("Report", "Bold", true);
  ini.WriteInteger("Third", "Count", -7);
  EXPECT_EQ(ReadFile(File()),
            "; settings of the report heading\r\n"
            "[Report]\r\n"
            "Heading=new\r\n"
            "Lines=2\r\n"
            "Bold=1\r\n"
            "\r\n"
            "[Other]\r\n"
            "Keep=me\r\n"
            "[Third]\r\n"
            "Count=-7\r\n");
  // Deleting a key removes its one line. Erasing a section removes its header and its lines up to
  // the next header, and the blank line before it stays.
  ini.DeleteKey("Report", "Lines");
  ini.EraseSection("Other");
  EXPECT_EQ(ReadFile(File()),
            "; settings of the report heading\r\n"
            "[Report]\r\n"
            "Heading=new\r\n"
            "Bold=1\r\n"
            "\r\n"
            "[Third]\r\n"
            "Count=-7\r\n");
}

TEST_F(IniFileTest, ANewFileIsCreatedWithPlainLineBreaks) {
  TIniFile ini(File());
  // A missing file yields the default. The first write creates the file with plain \n breaks and
  // stores false as 0.
  EXPECT_EQ(ini.ReadString("A", "B", "none"), "none");
  ini.WriteString("A", "B", "c");
  ini.WriteBool("A", "D", false);
  EXPECT_EQ(ReadFile(File()), "[A]\nB=c\nD=0\n");
  EXPECT_FALSE(ini.ReadBool("A", "D", true));
}

TEST_F(IniFileTest, WritesThatCouldNotBeReadBackOrStoredRaise) {
  TIniFile ini(File());
  // Each refused write would give a line that reads back differently or not at all: an empty
  // section or name, a ']' in the section, '=' in the name, a line break anywhere, or a name
  // starting with ';'. Each one throws, and the file is never created.
  struct Case {
    const char* section;
    const char* name;
    const char* value;
  } refused[] = {
      {"", "Name", "v"},      {"A", "", "v"},       {"A]", "Name", "v"},   {"A", "x=y", "v"},
      {"A", "Name", "a\nb"},  {"A", "Na\rme", "v"}, {"A\n[B", "Name", "v"}, {"A", ";Name", "v"},
  };
  for (const Case& c : refused) {
    EXPECT_THROW(ini.WriteString(c.section, c.name, c.value), EIniFileException) << c.section << "/" << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(File()));
  // A plain file named "plain" makes "plain/settings.ini" impossible to create, so the write
  // throws and the message names the full path.
  WriteFile(dir_.Path() + "plain", "x");
  TIniFile unwritable(dir_.Path() + "plain/settings.ini");
  try {
    unwritable.WriteString("A", "B", "c");
    FAIL() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + dir_.Path() + "plain/settings.ini");
  }
}

}  // namespace
}  // namespace settings::testing
