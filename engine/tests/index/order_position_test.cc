// Order positions (the scroll bar of a grid): PositionOf and AtPosition against
// the rank of each record in a brute-force sorted list of the order's entries,
// on every index format, for plain, descending, FOR and unique orders, after
// appends, key changes and removals, and within scopes.
//
// Positions come from the path through the tree, so they are estimates: the
// ends are exact, they rise strictly along the order, AtPosition finds the
// record PositionOf placed, and every position lies near the record's rank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/settings.h"
#include "fake_table.h"

namespace trv::index {
namespace {

using testing::FakeTable;
using testing::TempDir;

// How far an estimated position may lie from rank / (entries - 1): the
// estimate takes pages of one level to hold about as many entries as their
// neighbours.  Binary number keys compress well when positive and badly when
// negative (CDX, IDX, QTX), so their leaves differ more.
double Tolerance(const char* order) { return std::string(order) == "number" ? 0.2 : 0.05; }

struct FormatCase {
  const char* name;
  int driver;
  const char* file;  // empty: the production CDX (driver 2) or QTX (driver 3)
};
const FormatCase kFormats[] = {{"NTX", 1, "POS.ntx"}, {"IDX", 2, "POS.idx"}, {"CDX", 2, ""}, {"QTX", 3, ""}};

struct OrderCase {
  const char* name;
  const char* key;
  const char* condition;
  bool unique;
  bool descending;
};
const OrderCase kOrders[] = {{"plain", "UPPER(NAME)", "", false, false},
                             {"descending", "UPPER(NAME)", "", false, true},
                             {"for", "UPPER(NAME)", "ACTIVE", false, false},
                             {"unique", "AGE", "", true, false},
                             {"number", "AMOUNT", "", false, false}};

uint64_t Mix(uint64_t x) {
  x = (x ^ (x >> 31)) * 0x7FB5D329728EA185ull;
  x = (x ^ (x >> 27)) * 0x81DADEF4BC2DD44Dull;
  return x ^ (x >> 33);
}

std::string Name(uint64_t i) {
  static const char* const kFirst[] = {"Ann", "Bob", "Carl", "Dora", "Eve", "Fritz", "Gina", "Hugo"};
  uint64_t h = Mix(i + 1);
  return std::string(kFirst[h % 8]) + " " + std::to_string(h % 100000);
}

// What the order holds, worked out from the records alone.
struct Expected {
  std::vector<std::pair<std::string, uint32_t>> entries;  // logical order
  bool unique = false;
  // Equal keys in descending record order: a descending CDX, IDX or QTX order
  // walks its ascending tree backwards.
  bool ties_descending = false;
  // The rank of record `recno`'s key among the entries (its own entry's rank;
  // for a unique order the rank of its key).
  double Rank(const std::string& key, uint32_t recno, bool descending) const {
    auto before = [&](const std::pair<std::string, uint32_t>& e) {
      int c = e.first.compare(key);
      if (descending) c = -c;
      if (c != 0) return c < 0;
      return !unique && (ties_descending ? e.second > recno : e.second < recno);
    };
    return double(std::count_if(entries.begin(), entries.end(), before));
  }
};

std::string Field(FakeTable& t, uint32_t recno, const std::string& name) {
  std::string v = t.dbf().Text(recno, name);
  return v;
}

// The key text the order compares for a record: the orders' keys are
// UPPER(NAME) (compared as text), AGE and AMOUNT (compared as numbers).
std::string SortKey(FakeTable& t, uint32_t recno, const OrderCase& o) {
  if (std::string(o.key) == "UPPER(NAME)") {
    std::string s = Field(t, recno, "NAME");
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  double v = t.dbf().Number(recno, std::string(o.key));
  char buf[32];
  // Sorts as text the way the numbers sort (offset keeps them positive).
  std::snprintf(buf, sizeof buf, "%020.2f", v + 1e9);
  return buf;
}

Expected Brute(FakeTable& t, const OrderCase& o, const std::string* low = nullptr, const std::string* high = nullptr) {
  Expected e;
  e.unique = o.unique;
  e.ties_descending = o.descending && t.Driver() != 1;
  std::set<std::string> seen;
  for (uint32_t r = 1; r <= t.RecCount(); ++r) {
    if (*o.condition && Field(t, r, "ACTIVE") != "T") continue;
    std::string key = SortKey(t, r, o);
    if (low && key.compare(0, low->size(), *low) < 0) continue;
    if (high && key.compare(0, high->size(), *high) > 0) continue;
    if (o.unique && !seen.insert(key).second) continue;
    e.entries.push_back({key, r});
  }
  std::sort(e.entries.begin(), e.entries.end(), [&](auto& a, auto& b) {
    if (a.first != b.first) return o.descending ? a.first > b.first : a.first < b.first;
    return e.ties_descending ? a.second > b.second : a.second < b.second;
  });
  return e;
}

class OrderPositionTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CurrentSettings(); }
  void TearDown() override { CurrentSettings() = saved_; }
  Settings saved_;
};

// A table of 300 reference records and 2,700 appended ones: trees of three levels.
void Grow(FakeTable& t, uint32_t count, uint64_t seed) {
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t h = Mix(seed + i);
    t.Append({{"ID", std::to_string(1000 + i)},
              {"NAME", Name(seed + i)},
              {"AGE", std::to_string(h % 100)},
              {"AMOUNT", std::to_string(int64_t(h % 200000) - 100000) + ".50"},
              {"ACTIVE", h % 3 ? "T" : "F"}});
  }
}

// Checks every record of the active order: the ends, strict rise, the way
// back through AtPosition, and the distance from the brute-force rank.
void CheckPositions(FakeTable& t, const OrderCase& o, const Expected& e) {
  OrderSet& orders = t.orders();
  std::vector<uint32_t> walk = t.Walk();
  ASSERT_EQ(walk.size(), e.entries.size());
  ASSERT_GE(walk.size(), 2u);
  size_t differ = 0;
  for (size_t i = 0; i < walk.size(); ++i) differ += walk[i] != e.entries[i].second;
  ASSERT_EQ(differ, 0u) << "the order differs from the brute-force list";
  double previous = -1, worst = 0;
  for (size_t i = 0; i < walk.size(); ++i) {
    uint32_t r = walk[i];
    t.LoadRecord(r);
    double p = orders.PositionOf(r);
    if (i == 0) {
      EXPECT_EQ(p, 0.0);
    }
    if (i + 1 == walk.size()) {
      EXPECT_EQ(p, 1.0);
    }
    EXPECT_GT(p, previous) << "record " << r << " at " << i;
    previous = p;
    double rank = e.Rank(SortKey(t, r, o), r, o.descending) / double(e.entries.size() - 1);
    worst = std::max(worst, std::abs(p - rank));
    EXPECT_NEAR(p, rank, Tolerance(o.name)) << "record " << r << " at " << i;
    EXPECT_EQ(orders.AtPosition(p), r) << "record " << r << " at " << i;
  }
  // Positions between the records' own land on records near them.
  for (int k = 0; k <= 40; ++k) {
    double x = k / 40.0;
    uint32_t r = orders.AtPosition(x);
    ASSERT_NE(r, 0u);
    t.LoadRecord(r);
    double rank = e.Rank(SortKey(t, r, o), r, o.descending) / double(e.entries.size() - 1);
    EXPECT_NEAR(rank, x, Tolerance(o.name)) << "position " << x;
  }
  EXPECT_EQ(orders.AtPosition(0.0), walk.front());
  EXPECT_EQ(orders.AtPosition(1.0), walk.back());
  ::testing::Test::RecordProperty("worst_distance", std::to_string(worst));
}

TEST_F(OrderPositionTest, PositionsFollowTheRankOnEveryFormat) {
  for (const FormatCase& f : kFormats) {
    for (const OrderCase& o : kOrders) {
      SCOPED_TRACE(std::string(f.name) + " " + o.name);
      auto dir = TempDir(std::string("pos") + f.name + o.name);
      FakeTable t(dir, "CUSTCDX.dbf", f.driver);
      Grow(t, 2700, 1);
      std::filesystem::path file = *f.file ? dir / f.file : std::filesystem::path();
      t.orders().Create(file, "POS", o.key, o.unique ? IndexOption::kUnique : IndexOption::kNone, o.descending,
                        o.condition);
      CheckPositions(t, o, Brute(t, o));

      // Maintenance: appends (runs at the end and keys all over the order),
      // changed keys, records leaving and entering the FOR condition.
      Grow(t, 600, 50000);
      for (uint32_t r = 5; r <= t.RecCount(); r += 11) t.Replace(r, "NAME", Name(r * 7 + 90000));
      for (uint32_t r = 3; r <= t.RecCount(); r += 13) t.Replace(r, "AGE", std::to_string(r % 97));
      for (uint32_t r = 2; r <= t.RecCount(); r += 5) t.Replace(r, "ACTIVE", r % 2 ? "F" : "T");
      for (uint32_t r = 2; r <= 2000; r += 3) t.Replace(r, "AMOUNT", std::to_string(r) + ".25");
      if (o.unique) {
        // A unique order keeps the record that held a key when the order was
        // built or the key was added: rebuild it to compare with the brute force.
        t.orders().Reindex();
      }
      CheckPositions(t, o, Brute(t, o));
    }
  }
}

// Removing most of the entries leaves sparse pages; positions stay ordered and
// exact at the ends.
TEST_F(OrderPositionTest, PositionsStayOrderedWhenMostEntriesAreRemoved) {
  const OrderCase o = kOrders[2];  // FOR ACTIVE
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    auto dir = TempDir(std::string("sparse") + f.name);
    FakeTable t(dir, "CUSTCDX.dbf", f.driver);
    Grow(t, 2700, 7);
    std::filesystem::path file = *f.file ? dir / f.file : std::filesystem::path();
    t.orders().Create(file, "POS", o.key, IndexOption::kNone, false, o.condition);
    for (uint32_t r = 1; r <= t.RecCount(); ++r)
      if (r % 10 != 0) t.Replace(r, "ACTIVE", "F");
    for (uint32_t r = 10; r <= t.RecCount(); r += 10) t.Replace(r, "ACTIVE", "T");
    Expected e = Brute(t, o);
    std::vector<uint32_t> walk = t.Walk();
    ASSERT_EQ(walk.size(), e.entries.size());
    double previous = -1;
    for (uint32_t r : walk) {
      t.LoadRecord(r);
      double p = t.orders().PositionOf(r);
      EXPECT_GT(p, previous);
      previous = p;
      EXPECT_EQ(t.orders().AtPosition(p), r);
    }
    t.LoadRecord(walk.front());
    EXPECT_EQ(t.orders().PositionOf(walk.front()), 0.0);
    t.LoadRecord(walk.back());
    EXPECT_EQ(t.orders().PositionOf(walk.back()), 1.0);
  }
}

// Within a scope the positions run from 0 at its first record to 1 at its
// last; records outside it stand at the nearer end.
TEST_F(OrderPositionTest, PositionsAreRelativeToTheScope) {
  const OrderCase o = kOrders[0];
  for (const FormatCase& f : kFormats) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (descending ? " descending" : ""));
      auto dir = TempDir(std::string("scope") + f.name + (descending ? "d" : "a"));
      FakeTable t(dir, "CUSTCDX.dbf", f.driver);
      Grow(t, 2700, 3);
      std::filesystem::path file = *f.file ? dir / f.file : std::filesystem::path();
      OrderCase oc = o;
      oc.descending = descending;
      t.orders().Create(file, "POS", oc.key, IndexOption::kNone, descending, "");
      std::string low = descending ? "EVE" : "BOB", high = descending ? "BOB" : "EVE";
      ASSERT_TRUE(t.orders().SetScope(&low, &high));
      // The brute-force list in ascending terms: keys from BOB to EVE...
      Expected e = Brute(t, oc, descending ? &high : &low, descending ? &low : &high);
      CheckPositions(t, oc, e);
      // A record before the scope stands at 0, one after it at 1.
      for (uint32_t r = 1; r <= t.RecCount(); ++r) {
        std::string key = SortKey(t, r, oc);
        bool before = descending ? key.compare(0, 3, "EVE") > 0 : key.compare(0, 3, "BOB") < 0;
        bool after = descending ? key.compare(0, 3, "BOB") < 0 : key.compare(0, 3, "EVE") > 0;
        if (!before && !after) continue;
        t.LoadRecord(r);
        EXPECT_EQ(t.orders().PositionOf(r), before ? 0.0 : 1.0) << r;
      }
    }
  }
}

// AtPosition lands on a record navigation shows: hidden ones (SET DELETED)
// give way to the next one, at the end to the one before.
TEST_F(OrderPositionTest, AtPositionSkipsHiddenRecords) {
  const OrderCase o = kOrders[0];
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    auto dir = TempDir(std::string("hidden") + f.name);
    FakeTable t(dir, "CUSTCDX.dbf", f.driver);
    Grow(t, 700, 11);
    std::filesystem::path file = *f.file ? dir / f.file : std::filesystem::path();
    t.orders().Create(file, "POS", o.key, IndexOption::kNone, false, "");
    std::vector<uint32_t> walk = t.Walk();
    // Hide every record in the last tenth of the order and every other one before.
    for (size_t i = 0; i < walk.size(); ++i)
      if (i % 2 == 1 || i >= walk.size() * 9 / 10) t.SetDeleted(walk[i], true);
    CurrentSettings().deleted = true;
    for (int k = 0; k <= 20; ++k) {
      uint32_t r = t.orders().AtPosition(k / 20.0);
      ASSERT_NE(r, 0u);
      size_t at = size_t(std::find(walk.begin(), walk.end(), r) - walk.begin());
      ASSERT_LT(at, walk.size());
      EXPECT_EQ(at % 2, 0u) << r;
      EXPECT_LT(at, walk.size() * 9 / 10) << r;
    }
    EXPECT_EQ(t.orders().AtPosition(1.0), walk[(walk.size() * 9 / 10 - 1) / 2 * 2]);
  }
}

}  // namespace
}  // namespace trv::index
