// The navigation rules one at a time through the C interface: the phantom
// record, a step back with nothing to show, steps from records an order
// leaves out, scopes kept per order, SEEK LAST and unique-key skips, and where
// a FoxPro tag named without an extension goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/capi_fixture.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;

struct State {
  TQ_LONG recno;
  bool bof, eof;
};

State Now() { return {tq_RecNo(), tq_Bof() != 0, tq_Eof() != 0}; }

std::string Show(const State& s) {
  return "{" + std::to_string(s.recno) + "," + (s.bof ? "T" : "F") + "," + (s.eof ? "T" : "F") + "}";
}

class NavigationRulesTest : public trv::testing::CapiFixture, public ::testing::WithParamInterface<TQ_SHORT> {
 protected:
  // FSTR C(10), FNUM N(10): records 1..15 with FNUM 1,1,1,2,2,2,...,5 and FSTR its digit.
  void MakeTable(int records = 15, const std::string& name = "nav") {
    ASSERT_GT(tq_CreateNew(Path(name).c_str(), "NAV", GetParam(), 2), 0);
    tq_CreateField("FSTR", "C", 10, 0);
    tq_CreateField("FNUM", "N", 10, 0);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
    for (int n = 1; n <= records; ++n) {
      tq_AppendBlank();
      int32_t fnum = (n + 2) / 3;
      tq_Replace("FNUM", TQ_REPLACE_LONG, &fnum);
      const char fstr[2] = {char('0' + fnum), 0};
      tq_Replace("FSTR", TQ_REPLACE_STRING, fstr);
    }
    tq_Commit();
  }
  void Index(const char* name, const char* key, const char* condition = nullptr, bool descend = false) {
    if (GetParam() == TQ_DRIVER_NTX) ASSERT_GT(tq_Index(Path(name).c_str(), key, 0, descend, condition), 0);
    else ASSERT_GT(tq_IndexTag(nullptr, name, key, 0, descend, condition), 0);
  }
  void Expect(const State& want, const std::string& what) {
    State got = Now();
    EXPECT_TRUE(got.recno == want.recno && got.bof == want.bof && got.eof == want.eof)
        << what << ": " << Show(got) << ", expected " << Show(want);
  }
};

TEST_P(NavigationRulesTest, ThePhantomRecordHasBofAndEof) {
  MakeTable();
  tq_Go(0);
  Expect({16, true, true}, "GO 0");
  tq_Go(5);
  tq_Go(16);
  Expect({16, true, true}, "GO LASTREC()+1");
  tq_Skip(-1);
  Expect({15, false, false}, "SKIP -1 from there");
  tq_Skip(1);
  Expect({16, false, true}, "SKIP 1 past the last record");
  ASSERT_EQ(tq_Flock(), TQ_TRUE);
  Expect({16, true, true}, "FLOCK on the phantom record reads it again as GO does");
}

TEST_P(NavigationRulesTest, NothingToShowGivesBofWithoutEof) {
  MakeTable(0);
  Index("BYSTR", "FSTR");
  tq_SetSoftSeek(TQ_TRUE);
  EXPECT_EQ(tq_Seek("1"), TQ_FALSE);
  Expect({1, true, true}, "a failed seek in an empty table");
  tq_Skip(1);
  Expect({1, false, true}, "SKIP 1");
  tq_Skip(-1);
  Expect({1, true, false}, "SKIP -1 with nothing to show");
  tq_Skip(0);
  Expect({1, true, false}, "SKIP 0 keeps the flags");
  tq_SetSoftSeek(TQ_FALSE);
  // Every record deleted under SET DELETED: the same in natural order.
  tq_CloseIndexes();
  tq_SetOrder(0);
  for (int i = 0; i < 3; ++i) tq_AppendBlank();
  tq_Commit();
  for (TQ_LONG r = 1; r <= 3; ++r) tq_Go(r), tq_Delete();
  tq_SetDeleted(TQ_TRUE);
  tq_Go(2);
  tq_Skip(-1);
  Expect({4, true, false}, "SKIP -1 from a deleted record, all deleted");
  tq_Skip(1);
  Expect({4, false, true}, "SKIP 1 from there");
  tq_GoTop();
  Expect({4, true, true}, "GO TOP, all deleted");
  tq_SetDeleted(TQ_FALSE);
}

// Records 1-6 and 13-15 are not in the order (FOR FNUM>2 .AND. FNUM<=4).
TEST_P(NavigationRulesTest, StepsFromARecordOutsideAForOrder) {
  MakeTable();
  Index("BYSTR", "FSTR", "FNUM>2 .AND. FNUM<=4");
  const bool ntx = GetParam() == TQ_DRIVER_NTX;
  struct Case {
    TQ_LONG from, step;
    State ntx, fox;
  } cases[] = {
      {1, 1, {16, false, true}, {7, false, false}},   // NTX: to the end; FoxPro: from where key 1 stands
      {1, -1, {7, true, false}, {7, true, false}},    // to the top with BOF
      {13, 1, {16, false, true}, {16, false, true}},  // nothing after key 5
      {13, -1, {7, true, false}, {7, true, false}},   // nothing shown after it: the top with BOF
      {7, 1, {8, false, false}, {8, false, false}},   // a record of the order moves as usual
      {12, 1, {16, false, true}, {16, false, true}},
  };
  for (const Case& c : cases) {
    tq_Go(c.from);
    tq_Skip(c.step);
    Expect(ntx ? c.ntx : c.fox, "GO " + std::to_string(c.from) + ", SKIP " + std::to_string(c.step));
  }
}

TEST_P(NavigationRulesTest, EachOrderKeepsItsOwnScope) {
  MakeTable();
  Index("BYSTR", "FSTR");
  Index("BYNUM", "FNUM");
  const TQ_SHORT by_str = tq_TagArea("BYSTR"), by_num = tq_TagArea("BYNUM");
  ASSERT_GT(by_str, 0);
  ASSERT_GT(by_num, 0);
  tq_SetOrder(by_str);
  ASSERT_EQ(tq_SetScope("3", "3"), TQ_TRUE);
  tq_GoTop();
  Expect({7, false, false}, "top of the scoped character order");
  EXPECT_EQ(tq_Count(), 3);
  // The numeric order has no scope of its own: every record.
  tq_SetOrder(by_num);
  EXPECT_STREQ(tq_GetScope(0), "");
  EXPECT_STREQ(tq_GetScope(1), "");
  tq_GoTop();
  Expect({1, false, false}, "top of the numeric order");
  EXPECT_EQ(tq_Count(), 15);
  ASSERT_EQ(tq_SetScope("4", "5"), TQ_TRUE);
  EXPECT_EQ(tq_Count(), 6);
  // Back on the character order its own scope is still there.
  tq_SetOrder(by_str);
  EXPECT_STREQ(tq_GetScope(0), "3");
  EXPECT_STREQ(tq_GetScope(1), "3");
  EXPECT_EQ(tq_Count(), 3);
  // A new order starts without a scope.
  Index("BYSTR2", "FSTR");
  EXPECT_STREQ(tq_GetScope(0), "");
  tq_GoTop();
  Expect({1, false, false}, "top of a new order");
  EXPECT_EQ(tq_Count(), 15);
}

// A change made between two steps of a walk (tq_Skip(1) over and over) counts
// from the next step on: each change below, made after the fifth step, gives
// the walk on an exclusive open the records, BOF and EOF that the same walk
// shows on a shared open, whose steps look at the order afresh every time.
TEST_P(NavigationRulesTest, AWalkSeesEveryChangeMadeBetweenItsSteps) {
  const bool ntx = GetParam() == TQ_DRIVER_NTX;
  struct Change {
    const char* what;
    void (*make)();
  } changes[] = {
      {"nothing", [] {}},
      {"SET DELETED ON", [] { tq_SetDeleted(TQ_TRUE); }},
      {"a scope", [] { tq_SetScope("4", "2"); }},  // the order runs descending
      {"a query", [] { tq_Query("FNUM <> 2"); }},
      {"a filter", [] { tq_SetFilter("FNUM <> 2"); }},
      {"the record's key", [] { tq_Replace("FSTR", TQ_REPLACE_STRING, "0"); }},
      {"the next record's key", [] { tq_Skip(1), tq_Replace("FSTR", TQ_REPLACE_STRING, "9"), tq_Skip(-1); }},
      {"another order", [] { tq_SetOrder(2); }},
      {"the order flipped", [] { tq_IndexFlip(); }},
      {"a record appended", [] { tq_AppendBlank(); }},
  };
  int table = 0;
  auto walk = [&](const Change& change, TQ_SHORT mode) {
    const std::string name = "walk" + std::to_string(++table);
    MakeTable(15, name);
    for (TQ_LONG r : {3, 8, 11}) tq_Go(r), tq_Delete();
    Index((name + "s").c_str(), "FSTR", nullptr, true);
    Index((name + "n").c_str(), "STR(FNUM * 7 % 5) + FSTR");
    tq_Close();
    EXPECT_GT(tq_Use(Path(name).c_str(), "NAV", mode, GetParam()), 0);
    if (ntx) tq_IndexOpen(Path(name + "s").c_str()), tq_IndexOpen(Path(name + "n").c_str());
    tq_SetOrder(1);
    std::string shown;
    tq_GoTop();
    for (int step = 1; step <= 25 && !tq_Eof(); ++step) {
      tq_Skip(1);
      shown += Show(Now());
      if (step == 5) change.make();
    }
    tq_SetDeleted(TQ_FALSE);
    tq_Close();
    return shown;
  };
  for (const Change& change : changes) {
    const std::string exclusive = walk(change, TQ_OPEN_EXCLUSIVE), shared = walk(change, TQ_OPEN_SHARED);
    EXPECT_EQ(exclusive, shared) << change.what;
    EXPECT_FALSE(exclusive.empty()) << change.what;
  }
  EXPECT_TRUE(errors_.numbers.empty()) << errors_.message;
}

// An index file kept from a table of 10 records, opened on the table made
// again with its first 5: the walk shows records 1 to 5 and ends with error
// 600 at the entry of record 6, on an exclusive open as on a shared one.
TEST_P(NavigationRulesTest, AnEntryOfARecordPastTheEndEndsTheWalk) {
  const std::string file = GetParam() == TQ_DRIVER_NTX ? "past.ntx" : "past.idx";
  MakeTable(10);
  if (GetParam() == TQ_DRIVER_NTX) ASSERT_GT(tq_Index(Path(file).c_str(), "FNUM", 0, TQ_FALSE, nullptr), 0);
  else ASSERT_GT(tq_IndexTag(file.c_str(), "PAST", "FNUM", 0, TQ_FALSE, nullptr), 0) << errors_.message;
  tq_CloseIndexes();
  tq_Close();
  MakeTable(5);
  tq_Close();
  for (TQ_SHORT mode : {TQ_OPEN_EXCLUSIVE, TQ_OPEN_SHARED}) {
    SCOPED_TRACE(mode == TQ_OPEN_EXCLUSIVE ? "exclusive" : "shared");
    ASSERT_GT(tq_Use(Path("nav").c_str(), "NAV", mode, GetParam()), 0);
    ASSERT_GT(tq_IndexOpen(Path(file).c_str()), 0) << errors_.message;
    errors_.numbers.clear();
    std::vector<TQ_LONG> shown;
    for (tq_GoTop(); !tq_Eof() && shown.size() < 20; tq_Skip(1)) shown.push_back(tq_RecNo());
    EXPECT_EQ(shown, (std::vector<TQ_LONG>{1, 2, 3, 4, 5}));
    EXPECT_EQ(errors_.numbers, std::vector<int>{600});
    EXPECT_NE(errors_.message.find("a key of record 6, past the end of the table"), std::string::npos)
        << errors_.message;
    tq_Close();
  }
}

TEST_P(NavigationRulesTest, SeekLastFindsTheLastRecordOfTheKey) {
  MakeTable();
  Index("BYSTR", "FSTR");
  struct Case {
    const char* key;
    bool soft;
    bool found;
    TQ_LONG recno;
    bool eof;
  } cases[] = {
      {"1", false, true, 3, false},  {"3", false, true, 9, false},  {"5", false, true, 15, false},
      {"6", false, false, 16, true}, {"6", true, false, 15, false},  // soft: the record before where "6" stands
      {"0", true, false, 16, true},                                   // nothing before "0": the end
      {"", false, true, 15, false},                                   // every key starts with ""
  };
  for (const Case& c : cases) {
    tq_SetSoftSeek(c.soft ? TQ_TRUE : TQ_FALSE);
    EXPECT_EQ(tq_SeekLast(c.key) != 0, c.found) << c.key;
    EXPECT_EQ(tq_Found() != 0, c.found) << c.key;
    EXPECT_EQ(tq_RecNo(), c.recno) << c.key << (c.soft ? " soft" : "");
    EXPECT_EQ(tq_Eof() != 0, c.eof) << c.key;
  }
  tq_SetSoftSeek(TQ_FALSE);
  // Within a scope only the key's records in the scope count.
  ASSERT_EQ(tq_SetScope("3", "4"), TQ_TRUE);
  EXPECT_EQ(tq_SeekLast("4"), TQ_TRUE);
  EXPECT_EQ(tq_RecNo(), 12);
  EXPECT_EQ(tq_SeekLast("5"), TQ_FALSE);
  EXPECT_NE(tq_Eof(), 0);
  // No active order: error 604 ("requires an active index order").
  tq_SetOrder(0);
  EXPECT_EQ(tq_SeekLast("1"), TQ_FALSE);
  ASSERT_NE(tq_LastError(), nullptr);
}

TEST_P(NavigationRulesTest, SkipUniqueStepsOverEqualKeys) {
  MakeTable();
  Index("BYSTR", "FSTR");
  tq_GoTop();
  struct Case {
    TQ_LONG direction;
    State want;
  } cases[] = {
      {1, {4, false, false}},   {1, {7, false, false}},  {5, {10, false, false}},  // the size does not count
      {-1, {9, false, false}},  {-1, {6, false, false}}, {-1, {3, false, false}},
      {-1, {1, true, false}},   // before the first key: the top with BOF
      {1, {4, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tq_SkipUnique(c.direction), TQ_TRUE);
    Expect(c.want, "ORDSKIPUNIQUE(" + std::to_string(c.direction) + ")");
  }
  tq_GoBottom();
  tq_SkipUnique(1);
  Expect({16, false, true}, "past the last key");
  tq_SkipUnique(-1);
  Expect({15, false, false}, "back from the end");
  // In natural order one record.
  tq_SetOrder(0);
  tq_Go(1);
  tq_SkipUnique(1);
  Expect({2, false, false}, "natural order");
}

INSTANTIATE_TEST_SUITE_P(Drivers, NavigationRulesTest, ::testing::Values(TQ_DRIVER_NTX, TQ_DRIVER_FOX),
                         [](const auto& info) { return info.param == TQ_DRIVER_NTX ? "Ntx" : "Fox"; });

// Under the FoxPro driver a tag named without an extension goes into the
// compound file of that name, beside the tags already there; an IDX only when
// the name asks for one.
class FoxTagFileTest : public trv::testing::CapiFixture {};

TEST_F(FoxTagFileTest, ATagWithoutExtensionGoesIntoACompoundFile) {
  ASSERT_GT(tq_CreateNew(Path("_tst").c_str(), "T", TQ_DRIVER_FOX, 2), 0);
  tq_CreateField("FSTR", "C", 10, 0);
  tq_CreateField("FNUM", "N", 10, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
  for (int n = 1; n <= 6; ++n) {
    tq_AppendBlank();
    int32_t v = 7 - n;
    tq_Replace("FNUM", TQ_REPLACE_LONG, &v);
  }
  tq_Commit();
  ASSERT_GT(tq_IndexTag("_tst", "TG_C", "FSTR", 0, TQ_FALSE, nullptr), 0) << errors_.message;
  EXPECT_STREQ(tq_TagName(0), "TG_C");
  ASSERT_GT(tq_IndexTag("_tst", "TG_N", "FNUM", 0, TQ_FALSE, nullptr), 0) << errors_.message;
  EXPECT_STREQ(tq_TagName(0), "TG_N");
  EXPECT_TRUE(fs::exists(Path("_tst.cdx")));
  EXPECT_FALSE(fs::exists(Path("_tst.idx")));
  // Both tags are there, in the order they were made.
  EXPECT_EQ(tq_SysProp(3000, 0), 2);
  EXPECT_EQ(tq_TagArea("TG_C"), 1);
  EXPECT_EQ(tq_TagArea("TG_N"), 2);
  tq_GoTop();
  EXPECT_EQ(tq_RecNo(), 6);
  // Replacing a tag of the same name keeps the other.
  ASSERT_GT(tq_IndexTag("_tst", "TG_C", "FNUM", 0, TQ_TRUE, nullptr), 0) << errors_.message;
  EXPECT_EQ(tq_SysProp(3000, 0), 2);
  // A single-order IDX when the name says so.
  ASSERT_GT(tq_IndexTag("other.idx", "ONE", "FSTR", 0, TQ_FALSE, nullptr), 0) << errors_.message;
  EXPECT_TRUE(fs::exists(Path("other.idx")));
  // The compound file opens with the table again (it is named like it).
  tq_Close();
  ASSERT_GT(tq_Use(Path("_tst").c_str(), "T", TQ_OPEN_SHARED, TQ_DRIVER_FOX), 0);
  EXPECT_EQ(tq_SysProp(3000, 0), 2);
  EXPECT_GT(tq_TagArea("TG_N"), 0);
  EXPECT_GT(tq_TagArea("TG_C"), 0);
}

}  // namespace
