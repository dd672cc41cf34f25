// The INI-bound controls: the file name a source uses, typed reads, and each
// control storing its state and loading it again.
#include "widgets/ini_controls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rtl/exceptions.h"
#include "widget_fixture.h"

namespace widgets::testing {
namespace {

// Each test gets a program path inside its scratch folder, so the application-folder names below
// resolve to dir_/bin; TearDown resets the path so no later test inherits this one.
class IniControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { TIASource::SetProgramPathForTesting(dir_.Path() + "bin/tabulix"); }
  void TearDown() override { TIASource::SetProgramPathForTesting(""); }
  ScratchDir dir_;
};

// The application folder replaces the set folder and the base name is lowercased, so
// C:\Data\Settings.INI becomes bin/settings.ini. Auto naming takes the program's own name instead,
// tabulix giving bin/tabulix.ini, and it keeps the application folder even after
// SetUseAppDir(false).
TEST_F(IniControlsTest, TheFileNameFollowsUseAppDirAndAutoName) {
  TIASource source;
  source.SetFileName("C:\\Data\\Settings.INI");
  EXPECT_EQ(source.GetFileName(), "C:\\Data\\Settings.INI");
  source.SetUseAppDir(true);
  EXPECT_EQ(source.GetFileName(), dir_.Path() + "bin/settings.ini");
  source.SetFileName("/home/u/Other.Ini");
  EXPECT_EQ(source.GetFileName(), dir_.Path() + "bin/other.ini");
  source.SetAutoName(true);
  EXPECT_EQ(source.GetFileName(), dir_.Path() + "bin/tabulix.ini");
  source.SetUseAppDir(false);
  EXPECT_EQ(source.GetFileName(), dir_.Path() + "bin/tabulix.ini");
}

TEST_F(IniControlsTest, TypedReads) {
  std::string file = dir_.Path() + "values.ini";
  // Each value probes the integer parse against a default of 7. 0x1F gives 31, and an upper-case
  // 0X prefix still reads as hex, up to 0x7fffffff. Blanks around -42 are ignored, while plain
  // text, a missing item and $10 all fall back to 7.
  std::ofstream(file) << "[Report]\nHex=0x1F\nHEXUP=0X7fffffff\nText=abc\nNumber= -42 \nZero=0\nDollar=$10\n";
  TIASource source;
  source.SetFileName(file);
  struct Case {
    const char* item;
    int32_t expected;
  } cases[] = {{"Hex", 31}, {"HEXUP", 0x7fffffff}, {"Text", 7}, {"Number", -42}, {"Missing", 7}, {"Dollar", 7}};
  for (const Case& c : cases) EXPECT_EQ(source.ReadInteger("Report", c.item, 7), c.expected) << c.item;
  // ReadBool takes a nonzero value as true and 0 as false, and returns the default only when the
  // item is missing.
  EXPECT_TRUE(source.ReadBool("Report", "Hex", false));
  EXPECT_FALSE(source.ReadBool("Report", "Zero", true));
  EXPECT_TRUE(source.ReadBool("Report", "Missing", true));
  // Section and item names match without regard to case.
  EXPECT_EQ(source.ReadString("report", "text", "x"), "abc");
  // A 2000-character value is written whole but read back cut to 1023 characters.
  source.WriteString("Report", "Long", std::string(2000, 'a'));
  EXPECT_EQ(source.ReadString("Report", "Long", "").size(), 1023u);
  // WriteBool stores true as the text 1.
  source.WriteBool("Flags", "On", true);
  EXPECT_EQ(source.ReadString("Flags", "On", ""), "1");
}

TEST_F(IniControlsTest, ControlsStoreAndLoadTheirState) {
  std::string file = dir_.Path() + "dialog.ini";
  TIASource source;
  source.SetFileName(file);
  TIACheckBox check;
  TIAEdit edit;
  TIARadioButton radio;
  // All three links point at one source, which keeps a list of them. SendRequest with kIniStore
  // has each control write its state, and with 0 read it back.
  for (TIALink* link : {&check.FIALink, &edit.FIALink, &radio.FIALink}) link->SetSource(&source);
  check.SetINISection("Heading");
  check.SetINIItem("UseDefault");
  edit.SetINISection("Heading");
  edit.SetINIItem("Line1");
  radio.SetINISection("Heading");
  radio.SetINIItem("Landscape");
  EXPECT_EQ(source.Links().size(), 3u);
  check.setChecked(true);
  // The text holds non-ASCII letters and an equals sign, and it must round-trip unchanged.
  edit.setText(QString::fromUtf8("Überschrift = 1"));
  radio.setChecked(true);
  source.SendRequest({kIniRequest, kIniStore});
  check.setChecked(false);
  edit.setText(QString());
  radio.setChecked(false);
  source.SendRequest({kIniRequest, 0});
  EXPECT_TRUE(check.isChecked());
  EXPECT_EQ(edit.text(), QString::fromUtf8("Überschrift = 1"));
  EXPECT_TRUE(radio.isChecked());
  // Another code does nothing.
  check.setChecked(false);
  // A request whose first code is not kIniRequest leaves the control untouched.
  check.IniRequest({99, 0});
  EXPECT_FALSE(check.isChecked());
  // Loading keeps the current state when the file has no value.
  TIACheckBox other;
  other.SetINISource(&source);
  other.SetINISection("Heading");
  other.SetINIItem("Nothing");
  other.setChecked(true);
  other.IniRequest({kIniRequest, 1});
  EXPECT_TRUE(other.isChecked());
}

TEST_F(IniControlsTest, SectionsAndItemsAreCutAndUnboundControlsAreInert) {
  TIAEdit edit;
  // Section and item names are cut to 40 characters, here from 50 and from 45.
  edit.SetINISection(std::string(50, 's'));
  edit.SetINIItem(std::string(45, 'i'));
  EXPECT_EQ(edit.INISection(), std::string(40, 's'));
  EXPECT_EQ(edit.INIItem(), std::string(40, 'i'));
  // Without a source neither request does anything.
  edit.setText(QStringLiteral("kept"));
  edit.IniRequest({kIniRequest, kIniStore});
  edit.IniRequest({kIniRequest, 0});
  EXPECT_EQ(edit.text(), QStringLiteral("kept"));
  // A source that goes away leaves the control without one.
  auto source = std::make_unique<TIASource>();
  edit.SetINISource(source.get());
  // Destroying the source clears the control's pointer to it, so the later request does nothing
  // instead of using the destroyed source.
  source.reset();
  EXPECT_EQ(edit.INISource(), nullptr);
  edit.IniRequest({kIniRequest, 0});
  EXPECT_EQ(edit.text(), QStringLiteral("kept"));
}

TEST_F(IniControlsTest, AFailedWriteReachesTheCaller) {
  // A folder that is a file: no one can write below it.
  std::ofstream(dir_.Path() + "plain") << "x";
  // The path runs through a regular file, so the store cannot write the INI file and raises
  // rtl::Exception with the full path in its message.
  std::string file = dir_.Path() + "plain/x.ini";
  TIASource source;
  source.SetFileName(file);
  TIAEdit edit;
  edit.SetINISource(&source);
  edit.SetINISection("S");
  edit.SetINIItem("I");
  try {
    edit.IniRequest({kIniRequest, kIniStore});
    ADD_FAILURE() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + file);
  }
  // Reads of the missing file give the defaults.
  edit.setText(QStringLiteral("default"));
  edit.IniRequest({kIniRequest, 0});
  EXPECT_EQ(edit.text(), QStringLiteral("default"));
}

}  // namespace
}  // namespace widgets::testing
