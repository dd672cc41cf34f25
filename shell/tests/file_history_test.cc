// The File menu's history and the main window's bounds in the registry.
#include "shell/file_history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "settings/tabulix_settings.h"

namespace shell {
namespace {

class FileHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = (std::filesystem::temp_directory_path() / ("tabulix-history-" + std::to_string(::getpid()) + ".ini")).string();
    std::filesystem::remove(file_);
  }
  void TearDown() override { std::filesystem::remove(file_); }
  std::vector<std::string> Paths(const settings::TRegIniFile& reg) {
    std::vector<std::string> paths;
    for (const std::string& line : ReadHistoryLines(reg)) paths.push_back(line.substr(line.find('=') + 1));
    return paths;
  }
  std::string file_;
};

TEST_F(FileHistoryTest, NewTablesGoToTheHeadAndTheNinthFallsOff) {
  settings::TRegIniFile reg(settings::kUtilitiesRoot, file_);
  EXPECT_TRUE(AddToHistory(reg, "/data/", "a.dbf"));
  EXPECT_EQ(Paths(reg), std::vector<std::string>{"/data/a.dbf"});
  for (char c = 'b'; c <= 'i'; ++c) AddToHistory(reg, "/data/", std::string(1, c) + ".dbf");
  ASSERT_EQ(Paths(reg).size(), 9u);
  EXPECT_EQ(Paths(reg).front(), "/data/i.dbf");
  EXPECT_EQ(Paths(reg).back(), "/data/a.dbf");
  // A table already in the history does not move.
  AddToHistory(reg, "/data/", "e.dbf");
  EXPECT_EQ(Paths(reg).front(), "/data/i.dbf");
  // A tenth table: the old entries 0 to 7 move down, the old entry 8 is lost.
  AddToHistory(reg, "/data/", "j.dbf");
  std::vector<std::string> expected = {"/data/j.dbf", "/data/i.dbf", "/data/h.dbf", "/data/g.dbf", "/data/f.dbf",
                                       "/data/e.dbf", "/data/d.dbf", "/data/c.dbf", "/data/b.dbf"};
  EXPECT_EQ(Paths(reg), expected);
  // Nothing is added without a folder or a name; paths compare exactly.
  AddToHistory(reg, "", "x.dbf");
  AddToHistory(reg, "/data/", "");
  AddToHistory(reg, "/DATA/", "J.DBF");
  EXPECT_EQ(Paths(reg).front(), "/DATA/J.DBF");
}

TEST_F(FileHistoryTest, CaptionsCarryTheNumberAndThePath) {
  struct Case {
    const char* line;
    const char* caption;
    const char* path;
  } cases[] = {
      {"File0=/data/a.dbf", "&1                    /data/a.dbf", "/data/a.dbf"},
      {"File8=/data/readme", "&9                    /data/readme", "/data/readme.dbf"},
      {"File2=/data/R&D.dbf", "&3                    /data/R&&D.dbf", "/data/R&D.dbf"},
      {"File1=", "&2                    ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HistoryCaption(c.line), c.caption);
    EXPECT_EQ(HistoryCaptionPath(c.caption), c.path);
  }
  EXPECT_EQ(HistoryCaptionPath("&1"), "");
}

TEST_F(FileHistoryTest, WindowBoundsAreRestoredWhenTheyFit) {
  settings::TRegIniFile reg(settings::kUtilitiesRoot, file_);
  const TWindowBounds current{10, 20, 800, 600};
  EXPECT_FALSE(ReadWindowBounds(reg, current).has_value());
  EXPECT_EQ(PlaceWindow(std::nullopt, current, 1920, 1080), (TWindowBounds{560, 240, 800, 600}));
  ASSERT_TRUE(SaveWindowBounds(reg, {100, 50, 1024, 768}));
  std::optional<TWindowBounds> saved = ReadWindowBounds(reg, current);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, (TWindowBounds{100, 50, 1024, 768}));
  EXPECT_EQ(PlaceWindow(saved, current, 1920, 1080), *saved);
  // Past the right or bottom edge: the window keeps its size, centred.
  EXPECT_EQ(PlaceWindow(saved, current, 1100, 1080), (TWindowBounds{150, 240, 800, 600}));
  EXPECT_EQ(PlaceWindow(saved, current, 1920, 800), (TWindowBounds{560, 100, 800, 600}));
  // A value missing from the registry takes the window's own.
  reg.DeleteKey(settings::kMainFormSection, "Width");
  EXPECT_EQ(ReadWindowBounds(reg, current)->Width, 800);
}

}  // namespace
}  // namespace shell
