// Indexes through the C interface as programs use them: the production index of
// a reference table, creating orders, seeks, scopes, queries, maintenance by
// record changes, and two processes appending to one indexed table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture_support.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;
using trv::index::testing::FixturePath;
using trv::index::testing::ReadOrder;

class CapiIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trv_capi_index_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    tq_ErrorLevel(0);
  }
  void TearDown() override {
    tq_FinalizeSession();
    fs::remove_all(dir_);
  }
  // Copies reference files into the test folder and opens the table.
  TQ_AREA Open(const std::string& dbf, TQ_SHORT driver, std::vector<std::string> extra, TQ_SHORT mode) {
    extra.push_back(dbf);
    for (auto& f : extra) {
      fs::copy_file(FixturePath(f), dir_ / f, fs::copy_options::overwrite_existing);
      fs::permissions(dir_ / f, fs::perms::owner_write, fs::perm_options::add);
    }
    for (const char* memo : {".fpt", ".dbt"}) {
      auto m = fs::path(dbf).replace_extension(memo).string();
      if (fs::exists(FixturePath(m))) {
        fs::copy_file(FixturePath(m), dir_ / m, fs::copy_options::overwrite_existing);
        fs::permissions(dir_ / m, fs::perms::owner_write, fs::perm_options::add);
      }
    }
    TQ_AREA a = tq_UseEx((dir_ / dbf).c_str(), "", mode, driver, TQ_COMMIT_NORMAL);
    EXPECT_GT(a, 0) << dbf;
    return a;
  }
  std::vector<uint32_t> Walk() {
    std::vector<uint32_t> out;
    for (tq_GoTop(); !tq_Eof() && out.size() < 100000; tq_Skip(1)) out.push_back(uint32_t(tq_RecNo()));
    return out;
  }
  fs::path dir_;
};

TEST_F(CapiIndexTest, ProductionCdxOpensWithTheTable) {
  Open("CUSTCDX.dbf", TQ_DRIVER_FOX, {"CUSTCDX.cdx"}, TQ_OPEN_SHARED);
  EXPECT_EQ(tq_SysProp(3000, 0), 8);
  EXPECT_EQ(tq_IndexOrd(), 0);
  for (const char* tag : {"ACTNAME", "AGE", "AMOUNT", "BORN", "CITYU", "DTCITY", "IDDESC", "NAME"}) {
    SCOPED_TRACE(tag);
    TQ_SHORT n = tq_TagArea(tag);
    ASSERT_GT(n, 0);
    tq_SetOrder(n);
    EXPECT_EQ(tq_IndexOrd(), n);
    EXPECT_STREQ(tq_TagName(n), tag);
    EXPECT_EQ(Walk(), ReadOrder(FixturePath(std::string("CUSTCDX.") + tag + ".order")));
  }
  tq_SetOrder(tq_TagArea("NAME"));
  EXPECT_STREQ(tq_IndexKey(), "UPPER( NAME )");
  EXPECT_STREQ(tq_IndexKeyField(), "NAME");
  tq_SetOrder(tq_TagArea("DTCITY"));
  EXPECT_STREQ(tq_IndexKeyField(), "BORN;CITY");
  tq_SetOrder(tq_TagArea("CITYU"));
  EXPECT_EQ(tq_IndexType(), 2);
  tq_SetOrder(tq_TagArea("ACTNAME"));
  EXPECT_STREQ(tq_IndexCondition(), "ACTIVE");
  tq_SetOrder(tq_TagArea("IDDESC"));
  EXPECT_EQ(tq_SysProp(3002, 0), 1);
}

TEST_F(CapiIndexTest, CreatedOrdersSeekScopeAndFollowChanges) {
  for (TQ_SHORT driver : {TQ_SHORT(TQ_DRIVER_NTX), TQ_SHORT(TQ_DRIVER_FOX), TQ_SHORT(3)}) {
    SCOPED_TRACE(driver);
    Open(driver == TQ_DRIVER_NTX ? "CUSTNTX.dbf" : "CUSTCDX.dbf", driver, {}, TQ_OPEN_EXCLUSIVE);
    TQ_SHORT age = driver == TQ_DRIVER_NTX ? tq_Index("AGE", "AGE", 0, TQ_FALSE, nullptr)
                                           : tq_IndexTag(nullptr, "AGE", "AGE", 0, TQ_FALSE, nullptr);
    ASSERT_GT(age, 0) << tq_ErrorLevel(0);
    TQ_SHORT name = driver == TQ_DRIVER_NTX ? tq_Index("NAME.NTX", "UPPER(NAME)", 0, TQ_FALSE, nullptr)
                                            : tq_IndexTag(nullptr, "NAME", "UPPER(NAME)", 0, TQ_FALSE, nullptr);
    ASSERT_GT(name, age);
    EXPECT_EQ(tq_IndexOrd(), name);

    tq_SetOrder(age);
    TQ_BOOL sought = tq_Seek("42");
    EXPECT_EQ(sought, tq_Found());
    if (tq_Found()) {
      EXPECT_EQ(tq_GetInteger("AGE"), 42);
    }
    tq_SetSoftSeek(TQ_TRUE);
    EXPECT_FALSE(tq_Seek("1000"));
    EXPECT_TRUE(tq_Eof());
    tq_SetSoftSeek(TQ_FALSE);

    // Ages in a scope, in order; the scope text reads back.
    ASSERT_TRUE(tq_SetScope("30", "39"));
    EXPECT_STREQ(tq_GetScope(0), "30");
    int last = -1, count = 0;
    for (tq_GoTop(); !tq_Eof(); tq_Skip(1), ++count) {
      int a = tq_GetInteger("AGE");
      EXPECT_GE(a, 30);
      EXPECT_LE(a, 39);
      EXPECT_GE(a, last);
      last = a;
    }
    EXPECT_GT(count, 0);
    tq_SetScope(nullptr, nullptr);

    // A change moves the record in the order; an append joins it.
    tq_Go(10);
    TQ_LONG v = 120;
    tq_Replace("AGE", TQ_REPLACE_LONG, &v);
    tq_Commit();
    tq_GoBottom();
    EXPECT_EQ(tq_RecNo(), 10);
    tq_AppendBlank();
    TQ_LONG appended = tq_RecNo();
    v = 121;
    tq_Replace("AGE", TQ_REPLACE_LONG, &v);
    tq_Commit();
    tq_GoBottom();
    EXPECT_EQ(tq_RecNo(), appended);
    EXPECT_TRUE(tq_Seek("120"));
    EXPECT_EQ(tq_RecNo(), 10);

    // Queries: the optimiser answers the key range, the count matches a scan.
    EXPECT_EQ(tq_QueryTest("AGE >= 20 .AND. AGE <= 29"), 2);
    EXPECT_EQ(tq_QueryTest("AGE >= 20 .AND. CITY = 'Oslo'"), 1);
    EXPECT_EQ(tq_QueryTest("CITY = 'Oslo'"), 0);
    TQ_LONG matches = tq_Query("AGE >= 20 .AND. AGE <= 29");
    EXPECT_EQ(tq_QueryRecCount(), matches);
    EXPECT_STREQ(tq_DBFilter(), "AGE >= 20 .AND. AGE <= 29");
    TQ_LONG seen = 0;
    for (tq_GoTop(); !tq_Eof(); tq_Skip(1), ++seen) {
      EXPECT_GE(tq_GetInteger("AGE"), 20);
      EXPECT_LE(tq_GetInteger("AGE"), 29);
    }
    EXPECT_EQ(seen, matches);
    tq_Query(nullptr);
    EXPECT_STREQ(tq_DBFilter(), "");

    // Reindex keeps the orders; closing leaves natural order.
    auto before = Walk();
    tq_Reindex();
    EXPECT_EQ(Walk(), before);
    tq_CloseIndexes();
    EXPECT_EQ(tq_IndexOrd(), 0);
    tq_Close();
  }
}

// Every amount of the reference table, negative ones of every digit included,
// is found by a seek in the reference NTX order on it, as the caller writes it
// ("-25.20") and without trailing zeros ("-25.2").
TEST_F(CapiIndexTest, SeeksInAnNtxNumericOrderFindEveryNumber) {
  Open("CUSTNTX.dbf", TQ_DRIVER_NTX, {"CNAMOUNT.ntx"}, TQ_OPEN_SHARED);
  ASSERT_GT(tq_IndexOpen((dir_ / "CNAMOUNT.ntx").c_str()), 0);
  trv::index::testing::Dbf dbf = trv::index::testing::ReadDbf(FixturePath("CUSTNTX.dbf"));
  int negative_with_2 = 0;
  for (uint32_t r = 1; r <= dbf.records.size(); ++r) {
    std::string text = dbf.Text(r, "AMOUNT");
    text.erase(0, text.find_first_not_of(' '));
    if (text[0] == '-' && text.find('2') != std::string::npos) ++negative_with_2;
    std::string short_text = text;
    while (short_text.find('.') != std::string::npos && short_text.back() == '0') short_text.pop_back();
    if (short_text.back() == '.') short_text.pop_back();
    for (const std::string& key : {text, short_text}) {
      SCOPED_TRACE(key);
      EXPECT_TRUE(tq_Seek(key.c_str()));
      EXPECT_DOUBLE_EQ(tq_GetDouble("AMOUNT"), dbf.Number(r, "AMOUNT"));
    }
  }
  EXPECT_GT(negative_with_2, 20);
}

// Byte 28 of a FoxPro table tells other programs to open its production CDX
// with it: set while the production CDX has a tag (also through a pack, an
// encryption and a reindex, which rewrite the table), clear once its last tag
// is gone.  Single-order files leave it alone.
TEST_F(CapiIndexTest, TheTableFlagsItsProductionCdx) {
  fs::path dbf = dir_ / "FLAGGED.dbf";
  auto flag = [&] {
    tq_Commit();
    std::ifstream in(dbf, std::ios::binary);
    char header[32] = {};
    in.read(header, 32);
    return int(uint8_t(header[28]));
  };
  ASSERT_GT(tq_CreateNew(dbf.c_str(), "FLAGGED", TQ_DRIVER_FOX, 2), 0);
  tq_CreateField("NAME", "C", 10, 0);
  tq_CreateField("AGE", "N", 3, 0);
  ASSERT_TRUE(tq_CreateExec());
  for (int i = 0; i < 5; ++i) {
    tq_AppendBlank();
    TQ_LONG age = 40 - i;
    tq_Replace("AGE", TQ_REPLACE_LONG, &age);
    if (i % 2) tq_Delete();
  }
  EXPECT_EQ(flag(), 0);
  ASSERT_GT(tq_Index((dir_ / "SINGLE.idx").c_str(), "NAME", 0, TQ_FALSE, nullptr), 0);
  EXPECT_EQ(flag(), 0);
  ASSERT_GT(tq_IndexTag(nullptr, "AGE", "AGE", 0, TQ_FALSE, nullptr), 0);
  EXPECT_EQ(flag(), 1);
  ASSERT_GT(tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr), 0);
  EXPECT_EQ(flag(), 1);
  tq_Pack();
  EXPECT_EQ(tq_RecCount(), 3);
  EXPECT_EQ(flag(), 1);
  tq_SetPassword("secret words");
  ASSERT_TRUE(tq_DbfEncrypt());
  EXPECT_EQ(flag(), 1);
  tq_Reindex();
  EXPECT_EQ(flag(), 1);
  ASSERT_TRUE(tq_TagDelete("AGE"));
  EXPECT_EQ(flag(), 1);
  ASSERT_TRUE(tq_TagDelete("NAME"));
  EXPECT_EQ(flag(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "FLAGGED.cdx"));
  EXPECT_EQ(tq_ErrorLevel(0), 0);
}

// QKEYVAL(tag) is the key of the current record in the tag as text (numbers as
// STR() of the key expression shows them), the same in tq_EvalString, in a
// query condition and from tq_KeyData, for NTX orders and CDX tags alike.
TEST_F(CapiIndexTest, QkeyvalIsOneTextEverywhere) {
  struct Flavour {
    const char* dbf;
    TQ_SHORT driver;
    std::vector<std::string> files;
    const char* amount_tag;
    const char* name_tag;
  };
  const Flavour flavours[] = {
      {"CUSTNTX.dbf", TQ_DRIVER_NTX, {"CNAMOUNT.ntx", "CNNAME.ntx"}, "CNAMOUNT", "CNNAME"},
      {"CUSTCDX.dbf", TQ_DRIVER_FOX, {"CUSTCDX.cdx"}, "AMOUNT", "NAME"},
  };
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.dbf);
    Open(f.dbf, f.driver, f.files, TQ_OPEN_SHARED);
    for (const std::string& file : f.files) {
      if (fs::path(file).extension() == ".ntx") {
        ASSERT_GT(tq_IndexOpen((dir_ / file).c_str()), 0);
      }
    }
    struct Tag { const char* tag; const char* same_as; };
    for (const Tag& t : {Tag{f.amount_tag, "STR(AMOUNT)"}, Tag{f.name_tag, "UPPER(NAME)"}}) {
      SCOPED_TRACE(t.tag);
      tq_SetOrder(0);
      tq_Go(5);
      std::string key = tq_EvalString((std::string("QKEYVAL(\"") + t.tag + "\")").c_str());
      EXPECT_EQ(key, tq_EvalString(t.same_as));
      tq_SetOrder(tq_TagArea(t.tag));
      tq_Go(5);
      EXPECT_EQ(key, tq_KeyData());
      TQ_LONG by_key = tq_Query((std::string("QKEYVAL(\"") + t.tag + "\") == \"" + key + "\"").c_str());
      TQ_LONG by_text = tq_Query((std::string(t.same_as) + " == \"" + key + "\"").c_str());
      EXPECT_GE(by_key, 1);
      EXPECT_EQ(by_key, by_text);
      tq_Query(nullptr);
    }
    tq_Close();
  }
  EXPECT_EQ(tq_ErrorLevel(0), 0);
}

// The grid's scroll bar through the C interface: the ends of the order (and of
// its scope) are 0 and 1, the end of the table 1, a position set is the
// position got, and an edit that moves the record moves its position.
TEST_F(CapiIndexTest, OrderPositionsThroughTheCInterface) {
  for (TQ_SHORT mode : {TQ_OPEN_EXCLUSIVE, TQ_OPEN_SHARED}) {
    SCOPED_TRACE(mode);
    ASSERT_GT(Open("CUSTCDX.dbf", TQ_DRIVER_FOX, {"CUSTCDX.cdx"}, mode), 0);
    ASSERT_GT(tq_IndexTag(nullptr, "POSNAME", "UPPER(NAME)", 0, TQ_FALSE, nullptr), 0);
    std::vector<uint32_t> walk = Walk();
    ASSERT_EQ(walk.size(), 300u);
    tq_GoTop();
    EXPECT_EQ(tq_OrderPosGet(), 0.0);
    tq_GoBottom();
    EXPECT_EQ(tq_OrderPosGet(), 1.0);
    tq_Skip(1);
    EXPECT_TRUE(tq_Eof());
    EXPECT_EQ(tq_OrderPosGet(), 1.0);
    tq_OrderPosSet(0.0);
    EXPECT_EQ(uint32_t(tq_RecNo()), walk.front());
    tq_OrderPosSet(1.0);
    EXPECT_EQ(uint32_t(tq_RecNo()), walk.back());
    double previous = -1;
    for (size_t i = 0; i < walk.size(); i += 7) {
      tq_Go(TQ_LONG(walk[i]));
      double p = tq_OrderPosGet();
      EXPECT_GT(p, previous);
      EXPECT_NEAR(p, double(i) / 299.0, 0.05);
      previous = p;
      tq_GoTop();
      tq_OrderPosSet(p);
      EXPECT_EQ(uint32_t(tq_RecNo()), walk[i]);
    }
    // A record renamed to the end of the order stands at its end.
    tq_Go(TQ_LONG(walk[10]));
    tq_Rlock(TQ_LONG(walk[10]));
    tq_Replace("NAME", TQ_REPLACE_STRING, "zzzz last");
    tq_Commit();
    tq_Unlock(0);
    tq_Go(TQ_LONG(walk[10]));
    EXPECT_EQ(tq_OrderPosGet(), 1.0);
    // Within a scope the positions run from its first record to its last.
    ASSERT_TRUE(tq_SetScope("B", "D"));
    tq_GoTop();
    uint32_t first = uint32_t(tq_RecNo());
    EXPECT_EQ(tq_OrderPosGet(), 0.0);
    tq_GoBottom();
    uint32_t last = uint32_t(tq_RecNo());
    EXPECT_EQ(tq_OrderPosGet(), 1.0);
    tq_OrderPosSet(0.0);
    EXPECT_EQ(uint32_t(tq_RecNo()), first);
    tq_OrderPosSet(1.0);
    EXPECT_EQ(uint32_t(tq_RecNo()), last);
    tq_Close();
    fs::remove(dir_ / "CUSTCDX.cdx");
  }
}

TEST_F(CapiIndexTest, ErrorsComeBackAsFailureValues) {
  Open("CUSTCDX.dbf", TQ_DRIVER_FOX, {}, TQ_OPEN_EXCLUSIVE);
  EXPECT_EQ(tq_IndexTag(nullptr, "BAD", "NOSUCHFIELD", 0, TQ_FALSE, nullptr), 0);
  EXPECT_EQ(tq_IndexOpen((dir_ / "MISSING.CDX").c_str()), 0);
  EXPECT_FALSE(tq_Seek("X"));  // no active order
  EXPECT_EQ(tq_Query("AGE +"), 0);
  EXPECT_EQ(tq_TagArea("NONE"), 0);
}

// Two processes append to one shared table with a production index; the index
// holds every record of both afterwards.
TEST_F(CapiIndexTest, TwoProcessesAppendToOneIndexedTable) {
  Open("CUSTCDX.dbf", TQ_DRIVER_FOX, {}, TQ_OPEN_EXCLUSIVE);
  ASSERT_GT(tq_IndexTag(nullptr, "AGE", "AGE", 0, TQ_FALSE, nullptr), 0);
  tq_Close();
  tq_FinalizeSession();
  const int kEach = 150;
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TQ_AREA a = tq_UseEx((dir_ / "CUSTCDX.dbf").c_str(), "", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL);
      int failures = a > 0 ? 0 : 1;
      for (int i = 0; i < kEach && failures == 0; ++i) {
        tq_AppendBlank();
        TQ_LONG v = 500 + k * 1000 + i;
        tq_Replace("AGE", TQ_REPLACE_LONG, &v);
        tq_Commit();
        tq_Unlock(0);
      }
      if (tq_ErrorLevel(0) != 0) failures = 1;
      tq_FinalizeSession();
      _exit(failures);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TQ_AREA a = tq_UseEx((dir_ / "CUSTCDX.dbf").c_str(), "", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL);
  ASSERT_GT(a, 0);
  EXPECT_EQ(tq_RecCount(), 300 + 2 * kEach);
  tq_SetOrder(tq_TagArea("AGE"));
  auto walked = Walk();
  EXPECT_EQ(walked.size(), size_t(300 + 2 * kEach));
  int last = -1;
  for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) {
    EXPECT_GE(tq_GetInteger("AGE"), last);
    last = tq_GetInteger("AGE");
  }
}

}  // namespace
