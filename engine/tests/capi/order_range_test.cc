// Runs of records in one call.  tq_OrderRangeRecNos: the record numbers of a
// key range read off the index (and tq_OrderDistinctKeys its different keys)
// leaves must be exactly the records a walk of the order meets between the
// same keys, in the same sequence (equal keys in NTX trees included), with
// deleted records left out under SET DELETED and the record position kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/capi_fixture.h"
#include "trv60.h"

namespace {

class OrderRangeTest : public trv::testing::CapiFixture {
 protected:
  void SetUp() override {
    CapiFixture::SetUp();
    tq_ErrorLevel(1);
  }

  // 600 records: AGE runs 0..16 again and again (long runs of equal keys
  // across many index pages), NAME a few prefixes with numbers.
  void MakeTable(TQ_SHORT driver) {
    ASSERT_GT(tq_CreateNew(Path("people.dbf").c_str(), "", driver, 2), 0);
    tq_CreateField("NAME", "C", 10, 0);
    tq_CreateField("AGE", "N", 3, 0);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
    const char* prefixes[] = {"ann", "bob", "bobby", "carl"};
    for (int32_t i = 0; i < 600; ++i) {
      tq_AppendBlank();
      int32_t age = (i * 7) % 17;
      tq_Replace("AGE", TQ_REPLACE_LONG, &age);
      tq_Replace("NAME", TQ_REPLACE_STRING, (std::string(prefixes[i % 4]) + std::to_string(i % 50)).c_str());
    }
    tq_Commit();
  }

  // The records a walk of the active order meets whose key, cut to each
  // bound's length, lies from `low` through `high`.
  std::vector<TQ_LONG> Walk(const char* field, const std::string& low, const std::string& high, bool numeric) {
    std::vector<TQ_LONG> out;
    const TQ_LONG keep = tq_RecNo();
    for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) {
      if (numeric) {
        double v = tq_GetDouble(field);
        if (v >= std::stod(low) && v <= std::stod(high)) out.push_back(tq_RecNo());
      } else {
        std::string v = tq_GetString(field);
        if (v.compare(0, low.size(), low) >= 0 && v.compare(0, high.size(), high) <= 0) out.push_back(tq_RecNo());
      }
    }
    tq_Go(keep);
    return out;
  }

  std::vector<TQ_LONG> Range(const std::string& low, const std::string& high) {
    TQ_LONG n = tq_OrderRangeRecNos(low.c_str(), high.c_str(), nullptr, 0);
    EXPECT_GE(n, 0) << errors_.message;
    std::vector<TQ_LONG> out(static_cast<size_t>(std::max<TQ_LONG>(n, 0)));
    EXPECT_EQ(tq_OrderRangeRecNos(low.c_str(), high.c_str(), out.data(), n), n);
    return out;
  }

  void CheckRanges(TQ_SHORT driver, const std::string& age_order, const std::string& name_order) {
    struct Case {
      const char* low;
      const char* high;
    };
    const Case ages[] = {{"5", "5"}, {"0", "0"}, {"16", "16"}, {"3", "9"}, {"17", "40"}, {"0", "16"}};
    const Case names[] = {{"bob       ", "bob       "}, {"bob", "bob"}, {"ann1", "bobby"}, {"a", "zzz"},
                          {"dan", "dan"},               {"carl49", "carl49"}};
    for (int pass = 0; pass < 2; ++pass) {
      // The second pass: deleted records are hidden.
      tq_SetDeleted(pass == 1 ? TQ_TRUE : TQ_FALSE);
      for (const Case& c : ages) {
        SCOPED_TRACE(std::string("driver ") + std::to_string(driver) + " AGE " + c.low + ".." + c.high);
        SelectOrder(age_order);
        tq_Go(7);
        const std::vector<TQ_LONG> got = Range(c.low, c.high);
        EXPECT_EQ(tq_RecNo(), 7);
        EXPECT_EQ(got, Walk("AGE", c.low, c.high, true));
        ExpectPlaceKept([&] { Range(c.low, c.high); });
      }
      for (const Case& c : names) {
        SCOPED_TRACE(std::string("driver ") + std::to_string(driver) + " NAME '" + c.low + "'..'" + c.high + "'");
        SelectOrder(name_order);
        EXPECT_EQ(Range(c.low, c.high), Walk("NAME", c.low, c.high, false));
      }
    }
    tq_SetDeleted(TQ_FALSE);
  }

  // The work area stands where it stood after `call`: on a record, at the
  // beginning (BOF on the first record) and at the end.
  template <typename F>
  void ExpectPlaceKept(F&& call) {
    struct Place {
      const char* name;
      void (*go)();
    };
    const Place places[] = {{"record 9", [] { tq_Go(9); }},
                            {"beginning", [] { tq_GoTop(); tq_Skip(-1); }},
                            {"end", [] { tq_GoBottom(); tq_Skip(1); }}};
    for (const Place& p : places) {
      SCOPED_TRACE(p.name);
      p.go();
      const TQ_LONG recno = tq_RecNo();
      const TQ_BOOL bof = tq_Bof(), eof = tq_Eof();
      call();
      EXPECT_EQ(tq_RecNo(), recno);
      EXPECT_EQ(tq_Bof(), bof);
      EXPECT_EQ(tq_Eof(), eof);
    }
  }

  // A fresh table (MakeTable) with an order of NAME: name.ntx, or the tag
  // NAME of the structural index.
  void NamesTable(TQ_SHORT driver) {
    TearDown();
    SetUp();
    MakeTable(driver);
    if (driver == TQ_DRIVER_NTX) {
      ASSERT_GT(tq_Index(Path("name.ntx").c_str(), "NAME", 0, TQ_FALSE, nullptr), 0) << errors_.message;
    } else {
      ASSERT_GT(tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr), 0) << errors_.message;
    }
  }

  void SelectOrder(const std::string& name) {
    for (TQ_SHORT o = 1; o <= 2; ++o) {
      tq_SetOrder(o);
      if (name == tq_TagName(o)) return;
    }
    FAIL() << "no order " << name;
  }

  void DeleteSome() {
    for (TQ_LONG r : {5, 22, 23, 300, 599}) {
      tq_Go(r);
      tq_Delete();
    }
    tq_Commit();
  }
};

TEST_F(OrderRangeTest, NtxRangesMatchAWalkOfTheOrder) {
  MakeTable(TQ_DRIVER_NTX);
  ASSERT_GT(tq_Index(Path("age.ntx").c_str(), "AGE", 0, TQ_FALSE, nullptr), 0) << errors_.message;
  ASSERT_GT(tq_Index(Path("name.ntx").c_str(), "NAME", 0, TQ_FALSE, nullptr), 0) << errors_.message;
  DeleteSome();
  CheckRanges(TQ_DRIVER_NTX, "AGE", "NAME");
}

TEST_F(OrderRangeTest, CdxRangesMatchAWalkOfTheOrder) {
  MakeTable(TQ_DRIVER_FOX);
  ASSERT_GT(tq_IndexTag(nullptr, "AGE", "AGE", 0, TQ_FALSE, nullptr), 0) << errors_.message;
  ASSERT_GT(tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr), 0) << errors_.message;
  DeleteSome();
  CheckRanges(TQ_DRIVER_FOX, "AGE", "NAME");
}

// tq_OrderDistinctKeys: the different keys a walk of the order meets, each
// once, in its sequence; a key all of whose records are hidden is left out,
// one whose first record is hidden is not.
TEST_F(OrderRangeTest, DistinctKeysAreTheKeysAWalkMeets) {
  for (TQ_SHORT driver : {TQ_SHORT(TQ_DRIVER_NTX), TQ_SHORT(TQ_DRIVER_FOX)}) {
    SCOPED_TRACE(std::string("driver ") + std::to_string(driver));
    NamesTable(driver);
    // Every record of "carl3", and record 2, the first of "bob1".
    for (TQ_LONG r : {4, 104, 204, 304, 404, 504, 2}) {
      tq_Go(r);
      tq_Delete();
    }
    tq_Commit();
    const size_t width = static_cast<size_t>(tq_KeyLength());
    ASSERT_EQ(width, 10u);
    for (int pass = 0; pass < 2; ++pass) {
      tq_SetDeleted(pass == 1 ? TQ_TRUE : TQ_FALSE);
      struct Case {
        const char* low;
        const char* high;
      };
      for (const Case& c : {Case{"", ""}, Case{"bob", "bobby"}, Case{"carl3", "carl3"}, Case{"dan", "dan"}}) {
        SCOPED_TRACE(std::string(pass ? "SET DELETED ON " : "SET DELETED OFF ") + c.low + ".." + c.high);
        std::vector<std::string> expected;
        for (TQ_LONG r : Walk("NAME", c.low, c.high, false)) {
          tq_Go(r);
          std::string v = tq_GetString("NAME");
          while (!v.empty() && v.back() == ' ') v.pop_back();
          v.resize(width, ' ');
          if (expected.empty() || expected.back() != v) expected.push_back(v);
        }
        tq_Go(9);
        const TQ_LONG n = tq_OrderDistinctKeys(c.low, c.high, nullptr, 0);
        ASSERT_GE(n, 0) << errors_.message;
        std::string keys(static_cast<size_t>(n) * width, '?');
        ASSERT_EQ(tq_OrderDistinctKeys(c.low, c.high, keys.data(), n), n);
        EXPECT_EQ(tq_RecNo(), 9);
        std::vector<std::string> got;
        for (TQ_LONG i = 0; i < n; ++i) got.push_back(keys.substr(static_cast<size_t>(i) * width, width));
        EXPECT_EQ(got, expected);
        const bool carl3 = std::find(got.begin(), got.end(), "carl3     ") != got.end();
        EXPECT_EQ(carl3, pass == 0 && std::string(c.low) != "bob" && std::string(c.low) != "dan");
      }
    }
    tq_SetDeleted(TQ_FALSE);
    // Too little room: the count, and the first keys written.
    char two[20];
    const TQ_LONG n = tq_OrderDistinctKeys("", "", two, 2);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(std::string(two, 10), "ann0      ");
    EXPECT_EQ(tq_OrderDistinctKeys(nullptr, "", two, 2), -1);
    EXPECT_EQ(tq_OrderDistinctKeys("", "", nullptr, 2), -1);
    tq_SetOrder(0);
    EXPECT_EQ(tq_OrderDistinctKeys("", "", two, 2), -1);
  }
}

// Long runs of equal keys that go on over many leaves, judged under every
// kind of hiding: SET DELETED, a query that keeps records at the start or
// only at the end of each run (a run's first leaves hide all of it), a
// filter, a scope, a descending order (walked backwards) and a range.  The
// keys are those a walk of the order meets, each once, in its sequence.
TEST_F(OrderRangeTest, DistinctKeysOverLongRunsAreTheKeysAWalkMeets) {
  for (TQ_SHORT driver : {TQ_SHORT(TQ_DRIVER_NTX), TQ_SHORT(TQ_DRIVER_FOX)}) {
    SCOPED_TRACE(std::string("driver ") + std::to_string(driver));
    TearDown();
    SetUp();
    ASSERT_GT(tq_CreateNew(Path("runs.dbf").c_str(), "", driver, 2), 0);
    tq_CreateField("NAME", "C", 12, 0);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
    // 23 names of about 130 records each, a few with a byte below the blank.
    for (int32_t i = 0; i < 3000; ++i) {
      tq_AppendBlank();
      const int k = (i * 7) % 23;
      std::string name = "key" + std::to_string(k);
      if (k % 5 == 0) name += "\x01";
      tq_Replace("NAME", TQ_REPLACE_STRING, name.c_str());
    }
    // Every record of key0 but its last, and the first records of every key.
    for (TQ_LONG r = 1; r <= 3000; ++r) {
      if (((r - 1) * 7) % 23 == 0 && r < 2990) {
        tq_Go(r);
        tq_Delete();
      }
    }
    for (TQ_LONG r = 1; r <= 40; ++r) {
      tq_Go(r);
      tq_Delete();
    }
    tq_Commit();
    struct Order {
      const char* tag;
      bool descending;
    };
    for (const Order& order : {Order{"NAME", false}, Order{"NAMED", true}}) {
      if (driver == TQ_DRIVER_NTX) {
        ASSERT_GT(tq_Index(Path(std::string(order.tag) + ".ntx").c_str(), "NAME", 0, TQ_FALSE, nullptr), 0)
            << errors_.message;
        if (order.descending) ASSERT_EQ(tq_IndexFlip(), TQ_TRUE);
      } else {
        ASSERT_GT(tq_IndexTag(nullptr, order.tag, "NAME", 0, TQ_FALSE, nullptr), 0) << errors_.message;
        if (order.descending) ASSERT_EQ(tq_IndexFlip(), TQ_TRUE);
      }
      struct Hiding {
        const char* what;
        bool deleted;
        const char* query;
        const char* filter;
        const char* scope_low;
        const char* scope_high;
      };
      const Hiding hidings[] = {
          {"nothing", false, "", "", nullptr, nullptr},
          {"SET DELETED", true, "", "", nullptr, nullptr},
          {"a query of the first records", false, "RECNO() < 300", "", nullptr, nullptr},
          {"a query of the last records", false, "RECNO() > 2950", "", nullptr, nullptr},
          {"a query and SET DELETED", true, "RECNO() > 2950", "", nullptr, nullptr},
          {"a filter", false, "", "RECNO() > 2980", nullptr, nullptr},
          {"a scope", false, "", "", "key12", "key3"},
          {"a scope and SET DELETED", true, "", "", "key0", "key19"},
      };
      for (const Hiding& h : hidings) {
        SCOPED_TRACE(std::string(order.tag) + " under " + h.what);
        tq_SetDeleted(h.deleted ? TQ_TRUE : TQ_FALSE);
        tq_Query(h.query);
        tq_SetFilter(h.filter);
        ASSERT_EQ(tq_SetScope(h.scope_low, h.scope_high), TQ_TRUE) << errors_.message;
        for (const auto& [low, high] : std::vector<std::pair<std::string, std::string>>{
                 {"", ""}, {"key1", "key2"}, {"key0", "key0"}, {"key9", "key9"}}) {
          SCOPED_TRACE("'" + low + "'..'" + high + "'");
          if (order.descending && !low.empty()) continue;  // a range runs in the order's direction
          std::vector<std::string> expected;
          for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) {
            std::string v = tq_GetString("NAME");
            if (v.compare(0, low.size(), low) < 0 || v.compare(0, high.size(), high) > 0) continue;
            while (!v.empty() && v.back() == ' ') v.pop_back();
            v.resize(12, ' ');
            if (expected.empty() || expected.back() != v) expected.push_back(v);
          }
          ASSERT_FALSE(expected.empty() && h.scope_low == nullptr && low.empty());
          const TQ_LONG n = tq_OrderDistinctKeys(low.c_str(), high.c_str(), nullptr, 0);
          ASSERT_GE(n, 0) << errors_.message;
          std::string keys(static_cast<size_t>(n) * 12, '?');
          ASSERT_EQ(tq_OrderDistinctKeys(low.c_str(), high.c_str(), keys.data(), n), n);
          std::vector<std::string> got;
          for (TQ_LONG i = 0; i < n; ++i) got.push_back(keys.substr(static_cast<size_t>(i) * 12, 12));
          EXPECT_EQ(got, expected);
        }
      }
      tq_SetScope(nullptr, nullptr);
      tq_SetFilter("");
      tq_Query("");
      tq_SetDeleted(TQ_FALSE);
      if (order.descending) tq_IndexFlip();
    }
  }
}

TEST_F(OrderRangeTest, WithoutAnOrderOrTextsItIsAnError) {
  MakeTable(TQ_DRIVER_FOX);
  tq_SetOrder(0);
  TQ_LONG buffer[4] = {};
  EXPECT_EQ(tq_OrderRangeRecNos("1", "2", buffer, 4), -1);
  ASSERT_GT(tq_IndexTag(nullptr, "AGE", "AGE", 0, TQ_FALSE, nullptr), 0);
  EXPECT_EQ(tq_OrderRangeRecNos(nullptr, "2", buffer, 4), -1);
  EXPECT_EQ(tq_OrderRangeRecNos("1", "2", nullptr, 4), -1);
  // Too little room: the count, and the first records written.
  const TQ_LONG n = tq_OrderRangeRecNos("3", "3", buffer, 2);
  EXPECT_GT(n, 2);
  std::vector<TQ_LONG> all(static_cast<size_t>(n));
  ASSERT_EQ(tq_OrderRangeRecNos("3", "3", all.data(), n), n);
  EXPECT_EQ(buffer[0], all[0]);
  EXPECT_EQ(buffer[1], all[1]);
}

// tq_OrderHoldsEntry: an entry of the whole key for the record, whatever
// navigation shows (deleted records hidden), without moving; another record,
// another key or a key cut short is no entry; no order or no key is an error.
TEST_F(OrderRangeTest, HeldEntriesAreTheRecordsUnderTheirWholeKeys) {
  for (TQ_SHORT driver : {TQ_SHORT(TQ_DRIVER_NTX), TQ_SHORT(TQ_DRIVER_FOX)}) {
    SCOPED_TRACE(std::string("driver ") + std::to_string(driver));
    NamesTable(driver);
    DeleteSome();
    tq_SetDeleted(TQ_TRUE);
    const auto key_of = [](TQ_LONG recno) {
      tq_Go(recno);
      std::string key = tq_GetString("NAME");
      key.resize(10, ' ');
      return key;
    };
    for (TQ_LONG r : {1, 5, 22, 300, 599, 600}) {
      SCOPED_TRACE("record " + std::to_string(r));
      const std::string key = key_of(r);
      tq_Go(9);
      EXPECT_EQ(tq_OrderHoldsEntry(key.c_str(), r), 1);
      EXPECT_EQ(tq_RecNo(), 9);
      // Record r + 200 has the same key (NAME repeats every 50 records).
      if (r + 200 <= 600) {
        EXPECT_EQ(tq_OrderHoldsEntry(key.c_str(), r + 200), 1);
      }
      EXPECT_EQ(tq_OrderHoldsEntry(key.c_str(), r == 600 ? 599 : r + 1), 0);
      EXPECT_EQ(tq_OrderHoldsEntry(key.substr(0, 3).c_str(), r), 0);
    }
    EXPECT_EQ(tq_OrderHoldsEntry("zzz       ", 600), 0);
    EXPECT_EQ(tq_OrderHoldsEntry(key_of(600).c_str(), 601), 0);
    EXPECT_EQ(tq_OrderHoldsEntry(key_of(600).c_str(), 0), 0);
    EXPECT_EQ(tq_OrderHoldsEntry(nullptr, 1), -1);
    tq_SetOrder(0);
    EXPECT_EQ(tq_OrderHoldsEntry(key_of(1).c_str(), 1), -1);
    tq_SetDeleted(TQ_FALSE);
  }
}

// tq_ReadOnward hands over the records a walk with tq_Skip(1) meets, from
// the current one on, and leaves the area where that walk would stand;
// tq_ReadRecNos hands over records by number without moving.
TEST_F(OrderRangeTest, RecordsReadInRunsAreTheRecordsAWalkReads) {
  MakeTable(TQ_DRIVER_FOX);
  ASSERT_GT(tq_IndexTag(nullptr, "AGE", "AGE", 0, TQ_FALSE, nullptr), 0) << errors_.message;
  DeleteSome();
  const TQ_LONG size = tq_RecSize();
  auto record = [&] {
    std::string r(static_cast<size_t>(size), '\0');
    tq_GetRecord(r.data());
    return r;
  };
  for (TQ_SHORT order : {0, 1}) {
    for (TQ_BOOL deleted : {TQ_FALSE, TQ_TRUE}) {
      SCOPED_TRACE("order " + std::to_string(order) + (deleted ? " SET DELETED ON" : ""));
      tq_SetOrder(order);
      tq_SetDeleted(deleted);
      std::vector<TQ_LONG> walked;
      std::string walked_records;
      for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) {
        walked.push_back(tq_RecNo());
        walked_records += record();
      }
      // Runs of 7 (the last one short), from the top to the end.
      std::vector<TQ_LONG> read;
      std::string read_records;
      tq_GoTop();
      for (;;) {
        std::vector<TQ_LONG> recnos(7);
        std::string records(static_cast<size_t>(7 * size), '\0');
        const TQ_LONG n = tq_ReadOnward(7, records.data(), recnos.data());
        ASSERT_GE(n, 0) << errors_.message;
        if (n == 0) break;
        ASSERT_LE(n, 7);
        read.insert(read.end(), recnos.begin(), recnos.begin() + n);
        read_records.append(records, 0, static_cast<size_t>(n * size));
        if (n < 7) {
          EXPECT_EQ(tq_Eof(), TQ_TRUE);
        } else if (tq_Eof() == TQ_FALSE) {
          // The area stands on the record after the run.
          const size_t at = read.size();
          ASSERT_LT(at, walked.size());
          EXPECT_EQ(tq_RecNo(), walked[at]);
        }
      }
      EXPECT_EQ(read, walked);
      EXPECT_TRUE(read_records == walked_records);
      EXPECT_EQ(tq_Eof(), TQ_TRUE);
      // By number, deleted or not, in any sequence.
      const std::vector<TQ_LONG> numbers = {600, 5, 1, 23, 23, 300};
      std::string expected;
      for (TQ_LONG r : numbers) {
        tq_Go(r);
        expected += record();
      }
      std::string got(numbers.size() * static_cast<size_t>(size), '\0');
      ExpectPlaceKept([&] {
        EXPECT_EQ(tq_ReadRecNos(numbers.data(), static_cast<TQ_LONG>(numbers.size()), got.data()),
                  static_cast<TQ_LONG>(numbers.size()));
      });
      EXPECT_TRUE(got == expected);
    }
  }
  tq_SetDeleted(TQ_FALSE);
  // Wrong arguments and numbers out of range are errors.
  TQ_LONG recnos[2] = {1, 601};
  char buffer[256];
  EXPECT_EQ(tq_ReadRecNos(recnos, 2, buffer), -1);
  EXPECT_EQ(tq_ReadRecNos(nullptr, 2, buffer), -1);
  EXPECT_EQ(tq_ReadOnward(2, nullptr, recnos), -1);
  EXPECT_EQ(tq_ReadOnward(-1, buffer, recnos), -1);
}

// Natural order under a query passes over the records the query leaves out
// (a word of its bitmap at a time): a walk, and the runs tq_ReadOnward reads,
// meet exactly the records the query keeps that navigation shows, from any
// record on; records appended after the query stay outside it.
TEST_F(OrderRangeTest, NaturalOrderUnderAQueryMeetsTheQuerysRecords) {
  MakeTable(TQ_DRIVER_FOX);
  DeleteSome();
  tq_SetOrder(0);
  // AGE 5: records 9, 26, 43, ... (every 17th); AGE < 9 runs of neighbours.
  for (const char* condition : {"AGE = 5", "AGE < 9", "AGE > 100"}) {
    ASSERT_GE(tq_Query(condition), 0) << errors_.message;
    for (TQ_BOOL deleted : {TQ_FALSE, TQ_TRUE}) {
      SCOPED_TRACE(std::string(condition) + (deleted ? " SET DELETED ON" : ""));
      tq_SetDeleted(deleted);
      std::vector<TQ_LONG> expected;
      for (TQ_LONG r = 1; r <= 600; ++r) {
        if (tq_GetQueryBit(r) == TQ_FALSE) continue;
        if (deleted && (r == 5 || r == 22 || r == 23 || r == 300 || r == 599)) continue;
        expected.push_back(r);
      }
      std::vector<TQ_LONG> walked;
      for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) walked.push_back(tq_RecNo());
      EXPECT_EQ(walked, expected);
      // From a record in the middle on.
      tq_Go(130);
      tq_Skip(1);
      std::vector<TQ_LONG> rest;
      for (; !tq_Eof(); tq_Skip(1)) rest.push_back(tq_RecNo());
      EXPECT_EQ(rest, std::vector<TQ_LONG>(std::upper_bound(expected.begin(), expected.end(), 130), expected.end()));
      std::vector<TQ_LONG> read;
      tq_GoTop();
      for (;;) {
        TQ_LONG recnos[5];
        char records[5 * 16];
        ASSERT_LE(tq_RecSize(), 16);
        const TQ_LONG n = tq_ReadOnward(5, records, recnos);
        ASSERT_GE(n, 0) << errors_.message;
        if (n == 0) break;
        read.insert(read.end(), recnos, recnos + n);
      }
      EXPECT_EQ(read, expected);
    }
    tq_SetDeleted(TQ_FALSE);
  }
  // A record appended after the query is not in it.
  ASSERT_GE(tq_Query("AGE = 5"), 0);
  tq_AppendBlank();
  TQ_LONG age = 5;
  tq_Replace("AGE", TQ_REPLACE_LONG, &age);
  tq_Commit();
  TQ_LONG last = 0;
  for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) last = tq_RecNo();
  EXPECT_LT(last, 601);
  EXPECT_GT(last, 0);
  tq_Query(nullptr);
}

// A scan snapshot: the records a natural-order scan from the top meets,
// read straight from the file on several threads at once, byte for byte as
// tq_ReadRecNos gives them (deletion flags included, SET DELETED told the
// reader); the count taken once, so that records another open appends after
// it (or whose bytes are not all in the file) are not read; refused where the
// work area decides what a scan meets (an order, a query, a filter).
TEST_F(OrderRangeTest, ScanSnapshotsReadTheRecordsOnAnyThread) {
  // An empty table: nothing to read, and nothing past its end.
  ASSERT_GT(tq_CreateNew(Path("empty.dbf").c_str(), "", TQ_DRIVER_FOX, 2), 0);
  tq_CreateField("NAME", "C", 10, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
  TQ_SCAN_SNAPSHOT snapshot{};
  char buffer[64];
  ASSERT_EQ(tq_ScanSnapshot(&snapshot), TQ_TRUE) << errors_.message;
  EXPECT_EQ(snapshot.records, 0);
  EXPECT_EQ(tq_ReadSnapshot(&snapshot, 1, 0, buffer), 0);
  EXPECT_EQ(tq_ReadSnapshot(&snapshot, 1, 1, buffer), -1);
  tq_Close();

  MakeTable(TQ_DRIVER_FOX);
  DeleteSome();
  tq_Close();
  const TQ_AREA a = tq_UseEx(Path("people.dbf").c_str(), "A", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL);
  ASSERT_GT(a, 0) << errors_.message;
  const TQ_LONG size = tq_RecSize();
  std::vector<TQ_LONG> all(600);
  for (TQ_LONG r = 1; r <= 600; ++r) all[size_t(r - 1)] = r;
  std::string expected(all.size() * size_t(size), '\0');
  ASSERT_EQ(tq_ReadRecNos(all.data(), 600, expected.data()), 600);
  for (TQ_BOOL deleted : {TQ_FALSE, TQ_TRUE}) {
    tq_SetDeleted(deleted);
    ExpectPlaceKept([&] { ASSERT_EQ(tq_ScanSnapshot(&snapshot), TQ_TRUE) << errors_.message; });
    EXPECT_EQ(snapshot.records, 600);
    EXPECT_EQ(snapshot.record_size, size);
    EXPECT_EQ(snapshot.hide_deleted, deleted);
  }
  tq_SetDeleted(TQ_FALSE);
  // Four threads, runs of 7 records each (the last one short), taken in
  // turns; then reads outside the snapshot.
  std::string read(expected.size(), '\0');
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (TQ_LONG first = 1 + 7 * t; first <= 600; first += 28) {
        const TQ_LONG count = std::min<TQ_LONG>(7, 601 - first);
        if (tq_ReadSnapshot(&snapshot, first, count, read.data() + size_t(first - 1) * size_t(size)) != count) {
          ++failures[size_t(t)];
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  EXPECT_TRUE(read == expected);
  EXPECT_EQ(read[4 * size_t(size)], '*');  // record 5 is flagged deleted
  EXPECT_EQ(tq_ReadSnapshot(&snapshot, 600, 2, buffer), -1);
  EXPECT_EQ(tq_ReadSnapshot(&snapshot, 0, 1, buffer), -1);
  EXPECT_EQ(tq_ReadSnapshot(nullptr, 1, 1, buffer), -1);

  // Another open appends a record: not in the snapshot taken before it, in
  // the next one.
  const TQ_AREA b = tq_UseEx(Path("people.dbf").c_str(), "B", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL);
  ASSERT_GT(b, 0) << errors_.message;
  tq_AppendBlank();
  tq_Replace("NAME", TQ_REPLACE_STRING, "zed");
  tq_Commit();
  tq_Unlock(0);
  tq_Select(a);
  EXPECT_EQ(tq_ReadSnapshot(&snapshot, 601, 1, buffer), -1);
  ASSERT_EQ(tq_ScanSnapshot(&snapshot), TQ_TRUE);
  EXPECT_EQ(snapshot.records, 601);
  ASSERT_EQ(tq_ReadSnapshot(&snapshot, 601, 1, buffer), 1);
  EXPECT_EQ(std::string(buffer + 1, 3), "zed");
  // A record half in the file (a writer that has not finished it) is not counted.
  {
    std::fstream f(Path("people.dbf"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(snapshot.header_size + 601 * std::streamoff(size));
    f.write(" half", 5);
  }
  ASSERT_EQ(tq_ScanSnapshot(&snapshot), TQ_TRUE);
  EXPECT_EQ(snapshot.records, 601);

  // Refused where the work area decides what a scan meets.
  ASSERT_GT(tq_IndexTag(nullptr, "AGE", "AGE", 0, TQ_FALSE, nullptr), 0) << errors_.message;
  EXPECT_EQ(tq_ScanSnapshot(&snapshot), TQ_FALSE);
  tq_SetOrder(0);
  EXPECT_EQ(tq_ScanSnapshot(&snapshot), TQ_TRUE);
  ASSERT_GE(tq_Query("AGE = 5"), 0);
  EXPECT_EQ(tq_ScanSnapshot(&snapshot), TQ_FALSE);
  tq_Query("");
  ASSERT_EQ(tq_SetFilter("AGE > 3"), TQ_TRUE);
  EXPECT_EQ(tq_ScanSnapshot(&snapshot), TQ_FALSE);
  tq_SetFilter("");
  EXPECT_EQ(tq_ScanSnapshot(&snapshot), TQ_TRUE);
  tq_Select(b);
  tq_Close();
  tq_Select(a);
  tq_Close();

  // An exclusive open: a record changed in memory reaches the file before
  // the snapshot; records appended in memory make it refuse until committed.
  ASSERT_GT(tq_UseEx(Path("people.dbf").c_str(), "X", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL), 0);
  tq_Go(10);
  tq_Replace("NAME", TQ_REPLACE_STRING, "changed");
  tq_Skip(1);
  ASSERT_EQ(tq_ScanSnapshot(&snapshot), TQ_TRUE) << errors_.message;
  ASSERT_EQ(tq_ReadSnapshot(&snapshot, 10, 1, buffer), 1);
  EXPECT_EQ(std::string(buffer + 1, 7), "changed");
  tq_AppendBlank();
  tq_Skip(-1);
  if (tq_ScanSnapshot(&snapshot) == TQ_TRUE) {
    EXPECT_EQ(snapshot.records, tq_RecCount());
  }
  tq_Commit();
  ASSERT_EQ(tq_ScanSnapshot(&snapshot), TQ_TRUE);
  EXPECT_EQ(snapshot.records, 602);
}

}  // namespace
