// libFTS32: words and folding, building, searching, verifying, the file
// swapped in only when complete, and bad handles and files.
#include "fts32.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fts_words.h"

namespace {

namespace fs = std::filesystem;

class FtsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory named after the process id and test name, so runs do not
    // share files. The directory is cleared before use and removed in TearDown.
    dir_ = fs::temp_directory_path() / ("fts_test_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Builds an index over the records (record n is records[n - 1]).
  void Build(const std::string& file, const std::vector<std::string>& records) {
    // The four numbers are only stored as options; no search result depends on them.
    const int32_t h = FtsCreate(file.c_str(), 20, 2, 1, 1);
    ASSERT_GT(h, 0);
    for (size_t i = 0; i < records.size(); ++i) ASSERT_EQ(FtsAdd(h, records[i].c_str()), int32_t(i + 1));
    ASSERT_EQ(FtsClose(h), 0);
  }
  std::vector<int32_t> Search(int32_t h, const std::string& keywords) {
    std::vector<int32_t> out;
    EXPECT_EQ(FtsSet(h, keywords.c_str()), 1);
    const int32_t n = FtsNumRecs(h);
    // The loop collects until FtsNextRec returns 0, then checks that the total agrees with
    // FtsNumRecs.
    for (int32_t r; (r = FtsNextRec(h)) > 0;) out.push_back(r);
    EXPECT_EQ(int32_t(out.size()), n);
    return out;
  }
  fs::path dir_;
};

TEST(FtsWordsTest, FoldsCaseAccentsAndSeparators) {
  // The literal is split so that each hex escape ends before the next letter. Without the split,
  // "E" would be read as part of the escape. The expected list below shows how the text folds and
  // which characters separate words.
  const std::string text = " M\xFC" "ller,STRA\xDF" "E 12/b\xE9t\xE9-x";
  std::vector<std::string> words = fts::FoldedWords(text.data(), text.size());
  EXPECT_EQ(words, (std::vector<std::string>{"muller", "strasse", "12", "bete", "x"}));
  EXPECT_TRUE(fts::HoldsAllKeywords(text.data(), text.size(), "MULL str", 8));
  EXPECT_FALSE(fts::HoldsAllKeywords(text.data(), text.size(), "uller", 5));  // a keyword begins a word
  EXPECT_FALSE(fts::HoldsAllKeywords(text.data(), text.size(), "mull zzz", 8));
  EXPECT_FALSE(fts::HoldsAllKeywords(text.data(), text.size(), "--", 2));
}

TEST_F(FtsTest, BuildsSearchesAndVerifies) {
  const std::string file = Path("ORDERS.IA");
  // The leading '*' and the padding in these texts are separators and never part of a word.
  Build(file, {" Ann Miller     Berlin", "*Bob Ortiz      Oslo", " Ann Ortiz      Rome  ", " Dora M\xFC" "ller Wien"});
  const int32_t h = FtsOpen(file.c_str(), 20, 1);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Search(h, "ortiz"), (std::vector<int32_t>{2, 3}));
  // Both keywords are required: ann is in records 1 and 3, ort only in records 2 and 3, so only
  // record 3 qualifies.
  EXPECT_EQ(Search(h, "ANN ort"), (std::vector<int32_t>{3}));
  EXPECT_EQ(Search(h, "muller"), (std::vector<int32_t>{4}));
  EXPECT_EQ(Search(h, "mil"), (std::vector<int32_t>{1}));
  EXPECT_TRUE(Search(h, "nobody").empty());
  EXPECT_EQ(FtsSet(h, ""), 0);
  EXPECT_EQ(FtsSet(h, " ,;- "), FTS_ERR_NO_KEYS);
  // Keyword order does not matter, and the mode value is not read.
  EXPECT_EQ(FtsVerify(h, " Ann Ortiz", "ortiz ann", 3), 1);
  EXPECT_EQ(FtsVerify(h, " Ann Ortiz", "ortiz bob", 3), 0);
  EXPECT_EQ(FtsAdd(h, "more"), FTS_ERR_READ_ONLY);
  EXPECT_EQ(FtsClose(h), 0);
  // The first close emptied the slot, so the same number is now a bad handle.
  EXPECT_EQ(FtsClose(h), FTS_ERR_BAD_HANDLE);
}

TEST_F(FtsTest, OldIndexStaysUntilTheNewOneIsClosed) {
  const std::string file = Path("T.IA");
  Build(file, {"alpha"});
  const int32_t building = FtsCreate(file.c_str(), 20, 2, 1, 1);
  ASSERT_GT(building, 0);
  ASSERT_EQ(FtsAdd(building, "beta"), 1);
  // Meanwhile the old index is whole and searchable.
  int32_t h = FtsOpen(file.c_str(), 20, 1);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Search(h, "alpha"), (std::vector<int32_t>{1}));
  FtsClose(h);
  ASSERT_EQ(FtsClose(building), 0);
  h = FtsOpen(file.c_str(), 20, 1);
  // After the rename the new index replaces the old one: alpha is gone and beta is record 1.
  EXPECT_TRUE(Search(h, "alpha").empty());
  EXPECT_EQ(Search(h, "beta"), (std::vector<int32_t>{1}));
  FtsClose(h);
  // No temporary file is left behind.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  // Only the index itself remains, because the temporary was renamed rather than copied.
  EXPECT_EQ(files, 1);
}

TEST_F(FtsTest, RefusesBadFilesAndHandles) {
  EXPECT_EQ(FtsOpen(Path("missing.IA").c_str(), 20, 1), FTS_ERR_OPEN);
  std::ofstream(Path("junk.IA")) << "this is not an index";
  EXPECT_EQ(FtsOpen(Path("junk.IA").c_str(), 20, 1), FTS_ERR_OPEN);
  EXPECT_EQ(FtsOpen(std::string(300, 'a').c_str(), 20, 1), FTS_ERR_ARGUMENT);
  // The missing folder makes the temporary file impossible to create.
  EXPECT_EQ(FtsCreate(Path("no/such/folder/x.IA").c_str(), 20, 2, 1, 1), FTS_ERR_CREATE);
  EXPECT_EQ(FtsAdd(999, "x"), FTS_ERR_BAD_HANDLE);
  EXPECT_EQ(FtsSet(0, "x"), FTS_ERR_BAD_HANDLE);
  EXPECT_EQ(FtsNumRecs(-3), FTS_ERR_BAD_HANDLE);
  EXPECT_EQ(FtsNextRec(7), FTS_ERR_BAD_HANDLE);
  EXPECT_EQ(FtsVerify(7, "a", "a", 3), FTS_ERR_BAD_HANDLE);
}

}  // namespace

namespace {
// A discarded build removes its temporary file and leaves the old index searchable under its name.
TEST_F(FtsTest, DiscardedBuildLeavesTheOldIndex) {
  const std::string file = Path("D.IA");
  Build(file, {"alpha"});
  const int32_t building = FtsCreate(file.c_str(), 20, 2, 1, 1);
  ASSERT_EQ(FtsAdd(building, "beta"), 1);
  EXPECT_EQ(FtsDiscard(building), 0);
  const int32_t h = FtsOpen(file.c_str(), 20, 1);
  EXPECT_EQ(Search(h, "alpha"), (std::vector<int32_t>{1}));
  FtsClose(h);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}
}  // namespace
