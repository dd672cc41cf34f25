// The manual covers the program: every window has a help topic whose page exists and is listed
// in the contents, every link and picture of a page resolves, and the search finds pages by words.
#include "help/manual_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace help {
namespace {

namespace fs = std::filesystem;

// TABULIX_SOURCE_DIR is a macro defined by the build; kManual is the folder the catalog tests
// read.
const fs::path kSource = TABULIX_SOURCE_DIR;
const fs::path kManual = kSource / "docs" / "manual";

// Reads a file's bytes whole; a file that cannot be opened gives an empty string, not an error.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program's windows, as its sources declare them: each class derived from QDialog,
// QMainWindow or a dialog base of ours, and each plain QDialog given an object name.
std::set<std::string> WindowsOfTheProgram() {
  std::set<std::string> windows;
  // Group 1 is the class name and group 2 its base; "final" may stand between them, e.g. "class
  // TFrmSort final : public QDialog" yields TFrmSort.
  const std::regex derived(R"(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+(QDialog|QMainWindow|TFormCopyBase)\b)");
  // Matches only when the object name is set in the very next statement after "new QDialog(",
  // capturing the quoted name.
  const std::regex plain(R"(new QDialog\([^;]*;\s*\n\s*\w+->setObjectName\(\"(\w+)\"\))");
  for (const char* folder : {"platform", "widgets", "shell", "tools", "exchange", "exprbuilder", "sqlwindow", "help"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
      const fs::path& path = entry.path();
      // Test sources are skipped, so dialogs built only by tests are not counted; the check looks
      // for "/" separators.
      if (path.string().find("/tests/") != std::string::npos) continue;
      if (path.extension() != ".h" && path.extension() != ".cc") continue;
      const std::string text = Read(path);
      for (auto it = std::sregex_iterator(text.begin(), text.end(), derived); it != std::sregex_iterator(); ++it) {
        // Leaves out the dialog base's own declaration: it derives from QDialog but is not a
        // window of its own.
        if ((*it)[1] != "TFormCopyBase") windows.insert((*it)[1]);
      }
      for (auto it = std::sregex_iterator(text.begin(), text.end(), plain); it != std::sregex_iterator(); ++it)
        windows.insert((*it)[1]);
    }
  }
  return windows;
}

TEST(Manual, EveryWindowHasAPageListedInTheContents) {
  const std::set<std::string> windows = WindowsOfTheProgram();
  // Without this floor, a scan that matched nothing would let the loop below pass with no checks
  // at all.
  ASSERT_GT(windows.size(), 30u) << "the scan of the sources found too few windows";
  TManualCatalog catalog(kManual.string());
  ASSERT_TRUE(catalog.Available()) << kManual;
  std::set<std::string> listed;
  for (const TManualEntry& entry : catalog.Entries()) listed.insert(entry.File);
  for (const std::string& window : windows) {
    const std::string page = PageOfTopic(window);
    EXPECT_FALSE(page.empty()) << window << " has no help topic";
    if (page.empty()) continue;
    // Drops the anchor, e.g. "calculate.md#totals" gives "calculate.md"; with no '#', find returns
    // npos and substr keeps the whole string.
    const std::string file = page.substr(0, page.find('#'));
    EXPECT_TRUE(listed.count(file)) << window << ": " << file << " is not in the contents";
  }
  // Every topic's file must exist on disk, including the Help menu's topics, which belong to no
  // window.
  for (const TTopicPage& topic : TopicPages()) {
    const std::string file = std::string(topic.Page).substr(0, std::string(topic.Page).find('#'));
    EXPECT_TRUE(fs::is_regular_file(kManual / file)) << topic.Topic << ": " << file;
  }
  EXPECT_EQ(PageOfTopic("Contents"), "index.md");
  EXPECT_EQ(PageOfTopic("Welcome_to_Tabulix_PRO"), "getting-started.md");
  EXPECT_EQ(PageOfTopic("NoSuchWindow"), "");
}

TEST(Manual, EveryLinkAndPictureResolvesAndEveryPageHasATitle) {
  // Matches both links and pictures, since both end in "](target)". Group 1 is the target up to
  // ')', '#' or a space, and group 2 is an optional anchor that is not checked.
  const std::regex link(R"(\]\(([^)#\s]+)(#[^)\s]*)?\))");
  for (const auto& entry : fs::directory_iterator(kManual)) {
    if (entry.path().extension() != ".md") continue;
    const std::string text = Read(entry.path());
    // rfind at position 0 tests whether the text begins with "# ", i.e. the page opens with its
    // title.
    EXPECT_EQ(text.rfind("# ", 0), 0u) << entry.path().filename() << " does not open with its title";
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1];
      // Web addresses and mail links point outside the manual, so they are not checked on disk.
      if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
      EXPECT_TRUE(fs::exists(kManual / target)) << entry.path().filename() << " links " << target;
    }
  }
}

TEST(Manual, SearchWantsEveryWordAndRanksByOccurrences) {
  const fs::path folder = fs::path(testing::TempDir()) / "manual-search";
  fs::remove_all(folder);
  fs::create_directories(folder);
  // gone.md is linked but never written, so the catalog must leave it out.
  std::ofstream(folder / "index.md") << "# Contents\n\n- [Alpha](alpha.md)\n- [Beta](beta.md)\n- [Missing](gone.md)\n";
  std::ofstream(folder / "alpha.md") << "# Alpha page\n\nAn index of CUSTOMER.\nIndex keys, index tags.\n";
  std::ofstream(folder / "beta.md") << "# Beta page\n\nOne Index here, and a customer.\n";
  TManualCatalog catalog(folder.string());
  // The three entries are index.md itself, then alpha.md and beta.md.
  ASSERT_EQ(catalog.Entries().size(), 3u);  // the missing page is left out
  EXPECT_EQ(catalog.Entries()[1].Title, "Alpha page");

  const std::vector<TSearchHit> hits = catalog.Search("INDEX customer");
  ASSERT_EQ(hits.size(), 2u);
  // alpha.md holds "index" three times plus "CUSTOMER" once, for 4 occurrences; beta.md holds one
  // of each, for 2. index.md holds neither word, so it is no hit.
  EXPECT_EQ(hits[0].File, "alpha.md");  // three "index" and one "customer"
  // The excerpt is the line of the first occurrence, found case-insensitively.
  EXPECT_EQ(hits[0].Excerpt, "An index of CUSTOMER.");
  EXPECT_EQ(hits[1].File, "beta.md");
  // A page must hold every word; "zebra" is on no page, so there are no hits at all.
  EXPECT_TRUE(catalog.Search("index zebra").empty());
  // Only spaces count as no words, which gives no hits.
  EXPECT_TRUE(catalog.Search("   ").empty());
  fs::remove_all(folder);
}

TEST(Manual, FoundBesideTheProgramInTheBuildAndTheInstalledTree) {
  const fs::path root = fs::path(testing::TempDir()) / "manual-folders";
  fs::remove_all(root);
  struct Case {
    const char* program;
    const char* manual;
  };
  // Each of the three layouts FindManualFolder tries: build/bin with ../share, usr/lib/tabulix
  // with ../../share, and opt/tabulix with the manual beside it.
  const Case cases[] = {
      {"build/bin", "build/share/tabulix/manual"},
      {"usr/lib/tabulix", "usr/share/tabulix/manual"},
      {"opt/tabulix", "opt/tabulix/manual"},
  };
  for (const Case& c : cases) {
    fs::create_directories(root / c.program);
    fs::create_directories(root / c.manual);
    std::ofstream(root / c.manual / "index.md") << "# Contents\n";
    // The expected path has its ".." resolved and a trailing "/", as FindManualFolder returns it.
    EXPECT_EQ(FindManualFolder((root / c.program).string() + "/"), fs::weakly_canonical(root / c.manual).string() + "/")
        << c.program;
  }
  // From root/empty/bin, none of the three candidates exists, so the result is empty.
  fs::create_directories(root / "empty/bin");
  EXPECT_EQ(FindManualFolder((root / "empty/bin").string() + "/"), "");
  fs::remove_all(root);
}

}  // namespace
}  // namespace help
