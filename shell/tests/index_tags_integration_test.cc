// Index tag lists and rebuilds on the reference tables: the list describes
// every tag (unique, descending, conditional, upper-case keys), rebuilds give
// the orders the reference files hold, and a failing tag costs no other.
#include <gtest/gtest.h>

#include <sstream>

#include "shell/engine_errors.h"
#include "shell/index_tags.h"
#include "shell/table_files.h"
#include "shell/table_ops.h"
#include "shell_fixture.h"
#include "tableaccess/table_files.h"
#include "tableaccess/zorvan_env.h"

namespace shell::testing {
namespace {

const char* const kCdxTags[] = {"ACTNAME", "AGE", "AMOUNT", "BORN", "CITYU", "DTCITY", "IDDESC", "NAME"};

std::vector<int> ReferenceOrder(const std::string& file) {
  std::ifstream in(FixtureDir() + "/" + file);
  std::vector<int> order;
  for (int recno; in >> recno;) order.push_back(recno);
  return order;
}

std::vector<int> OrderOf(TZorvanTable& t, const std::string& index) {
  t.SetIndexName(index);
  std::vector<int> order;
  for (t.First(); !t.Eof(); t.Next()) order.push_back(t.RecNo());
  return order;
}

class IndexTagsTest : public ShellEngineTest {
 protected:
  void CopyFixture(const std::string& stem) {
    for (const auto& entry : fs::directory_iterator(FixtureDir())) {
      std::string name = entry.path().filename().string();
      bool ntx_of_custntx = stem == "CUSTNTX" && name.rfind("CN", 0) == 0 && entry.path().extension() == ".ntx";
      if (name.rfind(stem + ".", 0) == 0 || ntx_of_custntx) {
        if (entry.path().extension() != ".order" && entry.path().extension() != ".csv") {
          fs::copy_file(entry.path(), dir_ + name);
          fs::permissions(dir_ + name, fs::perms::owner_write, fs::perm_options::add);
        }
      }
    }
  }
  std::unique_ptr<TZorvanTable> Cust() {
    CopyFixture("CUSTCDX");
    return Table("CUSTCDX.dbf", tableaccess::ttTQFOX);
  }
  // Every reference tag but the one named reads in the reference order.
  void ExpectReferenceOrders(TZorvanTable& t, const std::string& except = "") {
    for (const char* tag : kCdxTags) {
      if (tag == except) continue;
      EXPECT_EQ(OrderOf(t, tag), ReferenceOrder(std::string("CUSTCDX.") + tag + ".order")) << tag;
    }
  }
};

TEST_F(IndexTagsTest, TheListDescribesEveryTag) {
  auto t = Cust();
  ASSERT_TRUE(CollectIndexList(*t));
  EXPECT_FALSE(t->Active());  // the table is left closed, as it was found
  const tableaccess::TIndexTagList& list = IndexTagList();
  ASSERT_EQ(list.size(), 8u);
  std::map<std::string, tableaccess::TIndexRec> by_name;
  for (const tableaccess::TIndexRec& rec : list) {
    EXPECT_EQ(rec.IsTag, 1) << rec.IndexFile;
    by_name[rec.IndexFile] = rec;
  }
  for (const char* tag : kCdxTags) EXPECT_EQ(by_name.count(tag), 1u) << tag;
  EXPECT_EQ(by_name["NAME"].UpperKey, 1);
  EXPECT_EQ(by_name["AGE"].UpperKey, 0);
  EXPECT_EQ(by_name["CITYU"].Unique, 1);
  EXPECT_EQ(IndexOptionOf(by_name["CITYU"]), 1);
  EXPECT_EQ(by_name["IDDESC"].Descending, 1);
  EXPECT_EQ(by_name["AGE"].Descending, 0);
  EXPECT_EQ(by_name["ACTNAME"].Condition, "ACTIVE");
  EXPECT_EQ(by_name["DTCITY"].KeyExpr, "DTOS( BORN ) + CITY");
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].TagNo, static_cast<int16_t>(i + 1));

  t->Open();
  EXPECT_EQ(FindIndexTagByName(*t, "age"), by_name["AGE"].TagNo);
  EXPECT_EQ(FindIndexTagByName(*t, "NOPE"), 0);
  EXPECT_EQ(FindIndexOnField(*t, "name"), by_name["NAME"].TagNo);  // UPPER( NAME ) counts
  EXPECT_EQ(FindIndexOnField(*t, "CITY"), by_name["CITYU"].TagNo);
  EXPECT_EQ(FindIndexOnField(*t, "NOTES"), 0);
  t->SetIndexName("IDDESC");
  EXPECT_TRUE(tableaccess::IsDescendingOrder(*t));
  t->SetIndexName("AGE");
  EXPECT_FALSE(tableaccess::IsDescendingOrder(*t));
}

TEST_F(IndexTagsTest, RebuildingWithAChangedTagKeepsEveryOtherOrder) {
  auto t = Cust();
  t->Open();
  t->SetIndexName("NAME");
  t->SetRecNo(42);
  ASSERT_TRUE(CollectIndexList(*t));
  tableaccess::TIndexRec changed;
  for (const tableaccess::TIndexRec& rec : IndexTagList()) {
    if (rec.IndexFile == "AGE") changed = rec;
  }
  changed.Descending = 1;
  ASSERT_TRUE(RebuildIndexesWithChangedTag(*t, changed.TagNo, changed));
  // The table is back as it was: open, shared, on the same record and order.
  EXPECT_TRUE(t->Active());
  EXPECT_FALSE(t->Exclusive());
  EXPECT_EQ(t->RecNo(), 42);
  EXPECT_EQ(t->IndexName(), "NAME");
  ExpectReferenceOrders(*t, "AGE");
  std::vector<int> ages = OrderOf(*t, "AGE");
  ASSERT_EQ(ages.size(), 300u);
  std::vector<int> ascending = ReferenceOrder("CUSTCDX.AGE.order");
  int previous = 1 << 30;
  for (int recno : ages) {
    t->SetRecNo(recno);
    int age = t->FieldByName("AGE")->AsInteger();
    EXPECT_LE(age, previous);
    previous = age;
  }
  for (const std::string& name : FileNames(dir_)) EXPECT_EQ(name.find('~'), std::string::npos) << name;
  EXPECT_TRUE(prompts_.Asked().empty());
}

TEST_F(IndexTagsTest, ATagThatFailsToBuildIsReportedAndTheOthersStay) {
  auto t = Cust();
  ASSERT_TRUE(CollectIndexList(*t));
  tableaccess::TIndexRec changed = IndexTagList()[1];
  ASSERT_EQ(changed.IndexFile, "AGE");
  changed.KeyExpr = "NOSUCHFIELD + 1";
  EXPECT_FALSE(RebuildIndexesWithChangedTag(*t, changed.TagNo, changed));
  // One message: the tag and the engine's reason, no engine box before it.
  ASSERT_EQ(prompts_.Texts(), std::vector<std::string>{"Error rebuilding index tag AGE\n\nUnknown field: NOSUCHFIELD "
                                                       "(position 1 in: NOSUCHFIELD + 1)"});
  EXPECT_FALSE(t->Active());
  t->Open();
  EXPECT_EQ(FindIndexTagByName(*t, "AGE"), 0);
  ExpectReferenceOrders(*t, "AGE");
  for (const std::string& name : FileNames(dir_)) EXPECT_EQ(name.find('~'), std::string::npos) << name;
}

TEST_F(IndexTagsTest, DeletingTagsUntilNoneIsLeftRemovesTheStructuralIndex) {
  auto t = Cust();
  t->Open();
  t->SetIndexName("AGE");
  ASSERT_TRUE(CollectIndexList(*t));
  int age = FindIndexTagByName(*t, "AGE");
  ASSERT_TRUE(DeleteIndexTag(*t, age - 1));
  // The active order went with its tag; the table is open and readable.
  EXPECT_TRUE(t->Active());
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(t->IndexDefs().Count(), 7);
  EXPECT_EQ(FindIndexTagByName(*t, "AGE"), 0);
  ExpectReferenceOrders(*t, "AGE");
  for (int left = 7; left > 0; --left) ASSERT_TRUE(DeleteIndexTag(*t, 0)) << left;
  EXPECT_EQ(t->IndexDefs().Count(), 0);
  EXPECT_FALSE(fs::exists(dir_ + "CUSTCDX.cdx"));
  EXPECT_FALSE(DeleteIndexTag(*t, 0));
  EXPECT_EQ(t->RecCount(), 300);
}

TEST_F(IndexTagsTest, TagsComeBackFromTheListAfterTheIndexFileWent) {
  auto t = Cust();
  ASSERT_TRUE(CollectIndexList(*t));
  DeleteIndexFiles(*t);
  EXPECT_FALSE(fs::exists(dir_ + "CUSTCDX.cdx"));
  t->SetExclusive(true);
  t->Open();
  EXPECT_EQ(t->IndexDefs().Count(), 0);
  EXPECT_TRUE(CreateIndexesWithProgress(*t, true, true, true));
  EXPECT_EQ(t->IndexDefs().Count(), 8);
  ExpectReferenceOrders(*t);
  ASSERT_FALSE(prompts_.ProgressStates().empty());
  EXPECT_EQ(prompts_.ProgressStates().front().caption, "Creating indexes...");
  EXPECT_EQ(prompts_.ProgressStates().front().min, 1);
  EXPECT_EQ(prompts_.ProgressStates().front().max, 8);
  EXPECT_FALSE(prompts_.ProgressStates().back().open);
  // Existing tags are skipped.
  EXPECT_TRUE(CreateIndexesWithProgress(*t, true, false, true));
  EXPECT_EQ(t->IndexDefs().Count(), 8);
}

TEST_F(IndexTagsTest, SeparateIndexFilesAreRebuiltInPlaceAndDeletedAlone) {
  CopyFixture("CUSTNTX");
  auto t = Table("CUSTNTX.dbf", tableaccess::ttTQNTX);
  t->SetExtraIndexes({"CNNAME.ntx", "CNAGE.ntx", "CNIDDESC.ntx"});
  t->Open();
  ASSERT_TRUE(CollectIndexList(*t));
  ASSERT_EQ(IndexTagList().size(), 3u);
  EXPECT_EQ(IndexTagList()[0].IsTag, 0);
  EXPECT_EQ(IndexTagList()[0].IndexFile, "CNNAME.ntx");
  EXPECT_EQ(IndexTagList()[2].Descending, 1);
  tableaccess::TIndexRec changed = IndexTagList()[1];
  changed.KeyExpr = "AMOUNT";
  ASSERT_TRUE(RebuildIndexesWithChangedTag(*t, 2, changed));
  EXPECT_EQ(t->ExtraIndexes().size(), 3u);
  EXPECT_EQ(OrderOf(*t, "CNAGE.ntx"), ReferenceOrder("CNAMOUNT.order"));
  EXPECT_EQ(OrderOf(*t, "CNNAME.ntx"), ReferenceOrder("CNNAME.order"));
  ASSERT_TRUE(DeleteIndexTag(*t, 0));
  EXPECT_FALSE(fs::exists(dir_ + "CNNAME.ntx"));
  EXPECT_EQ(t->ExtraIndexes(), (std::vector<std::string>{"CNAGE.ntx", "CNIDDESC.ntx"}));
  EXPECT_EQ(OrderOf(*t, "CNIDDESC.ntx"), ReferenceOrder("CNIDDESC.order"));
  EXPECT_TRUE(fs::exists(dir_ + "CUSTNTX.dbf"));
}

TEST_F(IndexTagsTest, AnOutOfDateIndexIsToldOncePerFileWithTheRebuildOffered) {
  // The program's engine handler stays for the life of the process: the
  // checks run in a child.  Each answer: No leaves the index as it is (and
  // moving through it tells nothing more), Yes rebuilds it.
  for (TModalResult answer : {mrYes, mrNo}) {
    SCOPED_TRACE(answer);
    const std::string path = MakeSampleTable("STALE.DBF", tableaccess::ttTQFOX, 60);
    {
      // The mark a killed writer leaves in the compound index ...
      std::FILE* f = std::fopen(tableaccess::CompanionPath(path, ".CDX").c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fseek(f, 492, SEEK_SET);
      std::fwrite("TW\1\0", 1, 4, f);
      std::fclose(f);
    }
    {
      // ... after the writers wrote the new names of records 1 and 2, not yet
      // their keys: the check the open makes of the marked index finds it
      // damaged (more than the one record's keys a shared open puts right).
      std::FILE* f = std::fopen(path.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      unsigned char header[12] = {};
      ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
      std::fseek(f, long(header[8] | header[9] << 8) + 1, SEEK_SET);
      std::fwrite("ZZZ", 1, 3, f);
      std::fseek(f, long(header[8] | header[9] << 8) + long(header[10] | header[11] << 8) + 1, SEEK_SET);
      std::fwrite("YYY", 1, 3, f);
      std::fclose(f);
    }
    const int code = RunWithFileSizeLimit(RLIM_INFINITY, [&] {
      db::TDataModule module;
      auto* env = new tableaccess::TZorvanEnv(&module);
      InstallEngineErrorHandler(*env);
      auto t = Table("STALE.DBF", tableaccess::ttTQFOX);
      t->Open();
      prompts_.Clear();
      prompts_.Answer(answer);
      bool reindexed = false;
      const bool rebuilt = OfferStaleIndexRebuild(*t, [&] {
        t->Reindex();
        reindexed = true;
        return true;
      });
      if (prompts_.Asked().size() != 1) return 10 + static_cast<int>(prompts_.Asked().size());
      const std::string& text = prompts_.Asked()[0].text;
      if (text.find("Rebuild the index with REINDEX") == std::string::npos ||
          text.find("Rebuild it now?") == std::string::npos || text.find("STALE.") == std::string::npos)
        return 2;
      if (rebuilt != (answer == mrYes) || reindexed != (answer == mrYes)) return 3;
      // Moving through the index many times tells nothing more.
      try {
        t->SetIndexName("NAME");
        for (int i = 0; i < 40; ++i) {
          t->First();
          t->Last();
          t->Prior();
        }
      } catch (const std::exception&) {
        // The count of boxes below is what this case checks.
      }
      if (prompts_.Asked().size() != 1) return 20 + static_cast<int>(prompts_.Asked().size());
      if (answer == mrYes && !StaleIndexFiles(*t).empty()) return 4;
      return 0;
    });
    EXPECT_EQ(code, 0);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

}  // namespace
}  // namespace shell::testing
