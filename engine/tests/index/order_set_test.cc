// Orders of a work area over the reference tables: opening the reference index
// files, building every format, maintenance, navigation, seeks, scopes, queries.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

#include "common/error.h"
#include "common/settings.h"
#include "fake_table.h"
#include "index/key_codec.h"
#include "expr/expression.h"

namespace trv::index {
namespace {

using testing::FakeTable;
using testing::FixturePath;
using testing::ReadOrder;
using testing::TempDir;

class OrderSetTest : public ::testing::Test {
 protected:
  // Each test may change the exact, softseek or deleted settings, so the settings are copied here
  // and written back in TearDown, and no test sees another's settings.
  void SetUp() override { saved_ = CurrentSettings(); }
  void TearDown() override { CurrentSettings() = saved_; }
  Settings saved_;
};

// One reference order: the base name of its .ntx file, its tag, key expression and condition
// (empty means no condition), and whether it is unique or descending.
struct Def {
  std::string ntx, tag, key, condition;
  bool unique = false, descending = false;
};

// The orders of the reference files, as their headers define them.
const std::vector<Def>& Defs() {
  // A function-local static, built on first call and shared by every test.
  static const std::vector<Def> defs = {
      {"CNNAME", "NAME", "UPPER( NAME )", "", false, false},
      {"CNAGE", "AGE", "AGE", "", false, false},
      {"CNAMOUNT", "AMOUNT", "AMOUNT", "", false, false},
      {"CNBORN", "BORN", "BORN", "", false, false},
      {"CNCITYU", "CITYU", "CITY", "", true, false},
      {"CNDTCITY", "DTCITY", "DTOS( BORN ) + CITY", "", false, false},
      {"CNIDDESC", "IDDESC", "ID", "", false, true},
      {"CNACTIVE", "ACTNAME", "NAME", "ACTIVE", false, false},
  };
  return defs;
}

TEST_F(OrderSetTest, ReferenceNtxFilesOpenAndListTheirOrder) {
  auto dir = TempDir("refntx");
  std::vector<std::string> files;
  // The list handed to FakeTable names the .ntx file of every Def, and the loop below opens each
  // one from dir.
  for (auto& d : Defs()) files.push_back(d.ntx + ".ntx");
  FakeTable t(dir, "CUSTNTX.dbf", 1, files);
  for (auto& d : Defs()) {
    SCOPED_TRACE(d.ntx);
    // Open returns the new order's number and makes that order active, which the next line checks.
    int n = t.orders().Open(dir / (d.ntx + ".ntx"));
    EXPECT_EQ(t.orders().active(), n);
    EXPECT_EQ(t.orders().info(n).unique, d.unique);
    EXPECT_EQ(t.orders().info(n).condition, d.condition);
    // The forward walk must list records exactly as the matching .order file does.
    EXPECT_EQ(t.Walk(), ReadOrder(FixturePath(d.ntx + ".order")));
    auto back = ReadOrder(FixturePath(d.ntx + ".order"));
    std::reverse(back.begin(), back.end());
    // A backward walk (Walk(true)) must give the same records in reverse.
    EXPECT_EQ(t.Walk(true), back);
  }
  // Each Open adds an order rather than replacing the last one, so after the loop the count is 8,
  // one per Def.
  EXPECT_EQ(t.orders().count(), int(Defs().size()));
}

TEST_F(OrderSetTest, ProductionCdxOpensWithTheTableAndListsEveryTag) {
  auto dir = TempDir("refcdx");
  FakeTable t(dir, "CUSTCDX.dbf", 2, {"CUSTCDX.cdx"});
  // Opening the production index lists all eight tags but leaves active() at 0, so each tag below
  // is selected with SetActive before it is walked.
  t.orders().OpenProduction();
  ASSERT_EQ(t.orders().count(), 8);
  EXPECT_EQ(t.orders().active(), 0);
  for (auto& d : Defs()) {
    SCOPED_TRACE(d.tag);
    int n = t.orders().FindTag(d.tag);
    // FindTag gives a positive number for every reference tag, never the 0 that active() reported
    // before a choice.
    ASSERT_GT(n, 0);
    t.orders().SetActive(n);
    EXPECT_EQ(t.orders().info(n).descending, d.descending);
    // ActiveDescending follows the flag of whichever tag is active, so it changes as the loop
    // moves between tags.
    EXPECT_EQ(t.orders().ActiveDescending(), d.descending);
    EXPECT_EQ(t.Walk(), ReadOrder(FixturePath("CUSTCDX." + d.tag + ".order")));
  }
}

// Every format we write lists the records in the reference order.
TEST_F(OrderSetTest, EveryFormatBuildsTheReferenceOrder) {
  // driver picks the format family: 1 writes .ntx, 2 writes .cdx or .idx, and 3 writes .qtx.
  struct Format {
    std::string name;
    int driver;
    std::string dbf, ext;  // ext empty: tags of the production index
  };
  // For cdx and qtx the tags go into the production index; for ntx, idx and qtx-single each tag
  // gets its own file named after the tag.
  for (const Format& f : {Format{"ntx", 1, "CUSTNTX.dbf", ".ntx"}, Format{"cdx", 2, "CUSTCDX.dbf", ""},
                          Format{"idx", 2, "CUSTCDX.dbf", ".idx"}, Format{"qtx", 3, "CUSTCDX.dbf", ""},
                          Format{"qtx-single", 3, "CUSTCDX.dbf", ".qtx"}}) {
    SCOPED_TRACE(f.name);
    auto dir = TempDir("build" + f.name);
    FakeTable t(dir, f.dbf, f.driver);
    for (auto& d : Defs()) {
      SCOPED_TRACE(d.tag);
      // An empty path asks Create for a tag of the production index instead of a separate file.
      std::filesystem::path file = f.ext.empty() ? std::filesystem::path() : dir / (d.tag + f.ext);
      // Create also makes the new order active, so the walk below runs through the order just
      // built.
      int n = t.orders().Create(file, d.tag, d.key, d.unique ? IndexOption::kUnique : IndexOption::kNone,
                                d.descending, d.condition);
      EXPECT_EQ(t.orders().active(), n);
      EXPECT_EQ(t.orders().info(n).tag, d.tag);
      // NTX orders are compared with the per-file .order references, and every other format with
      // the CUSTCDX.<tag>.order references.
      std::string order = f.driver == 1 ? d.ntx + ".order" : "CUSTCDX." + d.tag + ".order";
      EXPECT_EQ(t.Walk(), ReadOrder(FixturePath(order)));
    }
    // Reopened from disk the orders read the same.
    FakeTable again(dir, f.dbf, f.driver);
    // OpenProduction is called for every format; the single-file formats then open each tag's file
    // on the next line.
    again.orders().OpenProduction();
    for (auto& d : Defs()) {
      if (!f.ext.empty()) again.orders().Open(dir / (d.tag + f.ext));
      int n = again.orders().FindTag(d.tag);
      ASSERT_GT(n, 0) << d.tag;
      again.orders().SetActive(n);
      std::string order = f.driver == 1 ? d.ntx + ".order" : "CUSTCDX." + d.tag + ".order";
      EXPECT_EQ(again.Walk(), ReadOrder(FixturePath(order))) << d.tag;
    }
    // Eight orders either way, whether they were read from the production index or from eight
    // separate files.
    EXPECT_EQ(again.orders().count(), int(Defs().size()));
  }
}

// After many changes through maintenance each order equals a fresh rebuild.
TEST_F(OrderSetTest, MaintenanceMatchesARebuild) {
  for (int driver : {1, 2, 3}) {
    SCOPED_TRACE(driver);
    auto dir = TempDir("maint" + std::to_string(driver));
    FakeTable t(dir, driver == 1 ? "CUSTNTX.dbf" : "CUSTCDX.dbf", driver);
    for (auto& d : Defs()) {
      std::filesystem::path file = driver == 1 ? dir / (d.ntx + ".ntx") : std::filesystem::path();
      t.orders().Create(file, d.tag, d.key, d.unique ? IndexOption::kUnique : IndexOption::kNone, d.descending,
                        d.condition);
    }
    // r takes the values 1, 8, 15, … up to 295, which is 43 records. With r = 8 the record gets
    // name "Zed 8", AGE 8, ACTIVE "F", BORN "19991231" and AMOUNT "-8.25"; every third r gets an
    // empty BORN instead.
    for (uint32_t r = 1; r <= 300; r += 7) {
      t.Replace(r, "NAME", "Zed " + std::to_string(r));
      t.Replace(r, "AGE", std::to_string(r % 50));
      t.Replace(r, "ACTIVE", r % 2 ? "T" : "F");
      t.Replace(r, "BORN", r % 3 ? "19991231" : "");
      t.Replace(r, "AMOUNT", "-" + std::to_string(r) + ".25");
    }
    // Forty appended records with IDs 301 to 340; their names repeat every five ("new 0" to "new
    // 4"), so the NAME order gets duplicate keys.
    for (int i = 0; i < 40; ++i)
      t.Append({{"ID", std::to_string(301 + i)}, {"NAME", "new " + std::to_string(i % 5)}, {"CITY", "Oslo"},
                {"AGE", std::to_string(i)}, {"ACTIVE", "T"}, {"BORN", "20200101"}, {"AMOUNT", "-1"}});
    // Each order's walk is saved before Reindex, so it reflects only incremental maintenance.
    std::map<int, std::vector<uint32_t>> walked;
    for (int n = 1; n <= t.orders().count(); ++n) {
      t.orders().SetActive(n);
      walked[n] = t.Walk();
    }
    t.orders().Reindex();
    for (int n = 1; n <= t.orders().count(); ++n) {
      t.orders().SetActive(n);
      // Unique orders keep the first record of a key at build time; maintenance
      // never re-adds a record whose key another record already holds.
      if (t.orders().info(n).unique) continue;
      // A non-unique order walked after the rebuild must list the same records in the same order
      // as before it.
      EXPECT_EQ(walked[n], t.Walk()) << t.orders().info(n).tag;
    }
  }
}

TEST_F(OrderSetTest, SeeksFollowExactAndSoftseek) {
  for (int driver : {1, 2}) {
    SCOPED_TRACE(driver);
    auto dir = TempDir("seek" + std::to_string(driver));
    FakeTable t(dir, driver == 1 ? "CUSTNTX.dbf" : "CUSTCDX.dbf", driver);
    // Under driver 1 each order gets its own .ntx file; under driver 2 it becomes a production
    // tag.
    auto make = [&](const std::string& tag, const std::string& key, bool desc) {
      return t.orders().Create(driver == 1 ? dir / (tag + ".ntx") : std::filesystem::path(), tag, key,
                               IndexOption::kNone, desc, "");
    };
    int name = make("NAME", "UPPER(NAME)", false);
    int age = make("AGE", "AGE", false);
    int born = make("BORN", "BORN", false);
    int id_desc = make("IDDESC", "ID", true);
    // A seek case: the order to seek in, the key, the exact and softseek settings to apply, and
    // whether Seek should report found.
    struct Case {
      int order;
      std::string key;
      bool exact, softseek;
      bool found;
      // On the record found (0: none); for a found key: whether a record matches it.
      std::function<bool(uint32_t)> check;
    };
    auto& dbf = t.dbf();
    // Upper-cases the NAME text the way the UPPER(NAME) key does. The cast to unsigned char keeps
    // toupper from being handed a negative char.
    auto upper_name = [&](uint32_t r) {
      std::string s = dbf.Text(r, "NAME");
      for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
      return s;
    };
    // With exact off, "ANNA" finds the first name that starts with it; with exact on it finds
    // nothing. "ANNAZ" finds nothing without softseek, and with softseek it lands on the first
    // greater name. "ZZZ" lies past every key, so even softseek returns 0. " 42" finds the same
    // AGE as "42". In the descending ID order, "1000" comes before every key, so softseek stops on
    // record 300.
    std::vector<Case> cases = {
        {name, "ANNA", false, false, true, [&](uint32_t r) { return upper_name(r).rfind("ANNA", 0) == 0; }},
        {name, "ANNA", true, false, false, [](uint32_t r) { return r == 0; }},
        {name, "ANNA BROWN", true, false, true, [&](uint32_t r) { return upper_name(r).rfind("ANNA BROWN", 0) == 0; }},
        {name, "ANNAZ", false, false, false, [](uint32_t r) { return r == 0; }},
        {name, "ANNAZ", false, true, false, [&](uint32_t r) { return r != 0 && upper_name(r) > "ANNAZ"; }},
        {name, "ZZZ", false, true, false, [](uint32_t r) { return r == 0; }},
        {age, "42", false, false, true, [&](uint32_t r) { return r != 0 && dbf.Number(r, "AGE") == 42; }},
        {age, " 42", false, false, true, [&](uint32_t r) { return r != 0 && dbf.Number(r, "AGE") == 42; }},
        {born, dbf.Text(1, "BORN"), false, false, true,
         [&](uint32_t r) { return r != 0 && dbf.Text(r, "BORN") == dbf.Text(1, "BORN"); }},
        {id_desc, "150", false, false, true, [](uint32_t r) { return r == 150; }},
        {id_desc, "1000", false, true, false, [](uint32_t r) { return r == 300; }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      const Case& c = cases[i];
      // The settings are written before every seek. TearDown restores the values from before the
      // test.
      CurrentSettings().exact = c.exact;
      CurrentSettings().softseek = c.softseek;
      t.orders().SetActive(c.order);
      bool found = false;
      // Seek returns the record it landed on (0 for none) and reports through found whether the
      // key matched.
      uint32_t r = t.orders().Seek(c.key, &found);
      EXPECT_EQ(found, c.found);
      EXPECT_TRUE(c.check(r)) << r;
      if (found) {
        // The first of equal keys: the record before it in the order does not match.
        uint32_t before = t.orders().Prev(r);
        // A before of 0 means r is the first record of the order, so there is nothing to compare.
        if (before != 0) {
          EXPECT_FALSE(c.check(before)) << "record " << before << " before " << r << " matches too";
        }
      }
    }
  }
}

TEST_F(OrderSetTest, ScopesLimitNavigation) {
  auto dir = TempDir("scope");
  FakeTable t(dir, "CUSTCDX.dbf", 2);
  // The empty path makes AGE a tag of the production index.
  t.orders().Create({}, "AGE", "AGE", IndexOption::kNone, false, "");
  std::string low = "20", high = "29";
  // SetScope takes pointers to the bounds; both are given here, so the scope is 20 to 29
  // inclusive.
  ASSERT_TRUE(t.orders().SetScope(&low, &high));
  EXPECT_EQ(t.orders().ScopeLow(), "20");
  auto in = t.Walk();
  ASSERT_FALSE(in.empty());
  for (uint32_t r : in) {
    double age = t.dbf().Number(r, "AGE");
    EXPECT_TRUE(age >= 20 && age <= 29) << r;
  }
  size_t expected = 0;
  // A brute-force count over all 300 records, which the scoped walk must match exactly, with
  // nothing missing or extra.
  for (uint32_t r = 1; r <= 300; ++r) expected += t.dbf().Number(r, "AGE") >= 20 && t.dbf().Number(r, "AGE") <= 29;
  EXPECT_EQ(in.size(), expected);
  auto back = t.Walk(true);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, in);
  // Open at one end.
  ASSERT_TRUE(t.orders().SetScope(nullptr, &high));
  for (uint32_t r : t.Walk()) EXPECT_LE(t.dbf().Number(r, "AGE"), 29);
  ASSERT_TRUE(t.orders().SetScope(&low, nullptr));
  for (uint32_t r : t.Walk()) EXPECT_GE(t.dbf().Number(r, "AGE"), 20);
  // Clearing both ends gives back all 300 records, and ScopeLow reports an empty string.
  ASSERT_TRUE(t.orders().SetScope(nullptr, nullptr));
  EXPECT_EQ(t.Walk().size(), 300u);
  EXPECT_EQ(t.orders().ScopeLow(), "");
}

TEST_F(OrderSetTest, DeletedRecordsAreHiddenUnderSetDeleted) {
  auto dir = TempDir("deleted");
  FakeTable t(dir, "CUSTNTX.dbf", 1);
  t.orders().Create(dir / "AGE.ntx", "", "AGE", IndexOption::kNone, false, "");
  uint32_t live = 0;
  // A raw record whose first byte is '*' is marked deleted; live counts every other record.
  for (auto& rec : t.dbf().records) live += rec[0] != '*';
  // Record 5 (index 4) must start undeleted, so deleting it shrinks the walk by exactly one.
  ASSERT_NE(t.dbf().records[4][0], '*');
  t.SetDeleted(5, true);
  CurrentSettings().deleted = true;
  auto walked = t.Walk();
  EXPECT_EQ(walked.size(), live - 1);
  EXPECT_EQ(std::count(walked.begin(), walked.end(), 5u), 0);
  CurrentSettings().deleted = false;
  // With the deleted setting off, deleted records show again, and the walk gives all 300.
  EXPECT_EQ(t.Walk().size(), 300u);
}

TEST_F(OrderSetTest, PositionsAreFractionsOfTheOrder) {
  auto dir = TempDir("position");
  FakeTable t(dir, "CUSTCDX.dbf", 2);
  // In descending ID order record 300 comes first and record 1 last, so their positions are 0.0
  // and 1.0.
  t.orders().Create({}, "IDDESC", "ID", IndexOption::kNone, true, "");
  EXPECT_DOUBLE_EQ(t.orders().PositionOf(300), 0.0);
  EXPECT_DOUBLE_EQ(t.orders().PositionOf(1), 1.0);
  EXPECT_EQ(t.orders().AtPosition(0.0), 300u);
  EXPECT_EQ(t.orders().AtPosition(1.0), 1u);
  // Between the ends positions are estimates from the path through the tree
  // (order_position_test.cc): near the middle record.
  EXPECT_NEAR(double(t.orders().AtPosition(0.5)), 150.0, 15.0);
  // Flip returns true and turns the direction around, so First now gives record 1.
  EXPECT_TRUE(t.orders().Flip());
  EXPECT_FALSE(t.orders().ActiveDescending());
  EXPECT_EQ(t.orders().First(), 1u);
}

// The bitmap of a query equals a brute-force scan, and QueryTest tells how much
// of the condition the orders answer.
TEST_F(OrderSetTest, QueriesEqualABruteForceScan) {
  for (int driver : {1, 2}) {
    SCOPED_TRACE(driver);
    auto dir = TempDir("query" + std::to_string(driver));
    FakeTable t(dir, driver == 1 ? "CUSTNTX.dbf" : "CUSTCDX.dbf", driver);
    // Under driver 1 each order gets a .ntx file; under driver 2 an empty path makes a production
    // tag.
    auto file = [&](const char* n) { return driver == 1 ? dir / (std::string(n) + ".ntx") : std::filesystem::path(); };
    t.orders().Create(file("NAME"), "NAME", "UPPER(NAME)", IndexOption::kNone, false, "");
    t.orders().Create(file("AGE"), "AGE", "AGE", IndexOption::kNone, false, "");
    // AMOUNT is descending, so queries on it go through a reversed key order.
    t.orders().Create(file("AMOUNT"), "AMOUNT", "AMOUNT", IndexOption::kNone, true, "");
    t.orders().Create(file("BORN"), "BORN", "BORN", IndexOption::kNone, false, "");
    // Selects order 0, the value active() had before any order was chosen, before the queries run.
    t.orders().SetActive(0);
    struct Case {
      std::string condition;
      // The value QueryTest must return: 2 where the orders answer the whole condition, 1 where
      // they answer only part, 0 where they answer none. CITY has no order, so "CITY = \"Oslo\""
      // is 0, an .AND. with an AGE term is 1, and an .OR. with it is 0.
      int level;
    };
    std::vector<Case> cases = {
        {"AGE = 42", 2},
        {"AGE >= 20 .AND. AGE < 30", 2},
        {"AGE < 10 .OR. AGE > 90", 2},
        {".NOT. AGE = 42", 2},
        {"42 = AGE", 2},
        {"AMOUNT < 0", 2},
        {"AMOUNT >= -100 .AND. AMOUNT <= 100", 2},
        // Both bounds of one order: a single scan of the key range.
        {"AGE < 30 .AND. 20 <= AGE", 2},
        {"AGE > 50 .AND. AGE < 40", 2},
        {"AGE >= 42 .AND. AGE <= 42", 2},
        {"AMOUNT > -500 .AND. AMOUNT < -100", 2},
        {"UPPER(NAME) >= \"B\" .AND. UPPER(NAME) < \"D\"", 1},
        {"BORN >= STOD(\"19700101\") .AND. BORN <= STOD(\"19791231\")", 2},
        {"BORN > STOD(\"19800101\")", 2},
        {"UPPER(NAME) = \"ANNA\"", 2},
        {"UPPER(NAME) >= \"L\"", 1},
        {"AGE = 42 .AND. CITY = \"Oslo\"", 1},
        {"CITY = \"Oslo\"", 0},
        {"AGE = 42 .OR. CITY = \"Oslo\"", 0},
        {"ACTIVE", 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.condition);
      EXPECT_EQ(t.orders().QueryTest(c.condition), c.level);
      uint32_t n = t.orders().Query(c.condition);
      // The same condition is compiled against the table and evaluated on each loaded record,
      // which gives the brute-force answer.
      auto expr = expr::Expression::Compile(c.condition, t);
      uint32_t expected = 0;
      for (uint32_t r = 1; r <= t.RecCount(); ++r) {
        t.LoadRecord(r);
        bool match = expr->EvaluateLogical();
        expected += match;
        // The query's bitmap must agree with the brute-force answer on every record, not only in
        // its total.
        EXPECT_EQ(t.orders().QueryBit(r), match) << r;
      }
      EXPECT_EQ(n, expected);
      EXPECT_EQ(t.orders().QueryRecCount(), expected);
      // FilterText reports the query's condition exactly as it was given.
      EXPECT_EQ(t.orders().FilterText(), c.condition);
    }
    // The query is the filter of navigation in index order.
    t.orders().Query("AGE = 42");
    t.orders().SetActive(1);
    for (uint32_t r : t.Walk()) EXPECT_EQ(t.dbf().Number(r, "AGE"), 42);
    // SetQueryBit sets one record's bit by hand, and QueryBit reads it back.
    t.orders().SetQueryBit(1, true);
    EXPECT_TRUE(t.orders().QueryBit(1));
    // An empty condition returns 0, drops the query, and brings all 300 records back to the walk.
    EXPECT_EQ(t.orders().Query(""), 0u);
    EXPECT_FALSE(t.orders().HasQuery());
    EXPECT_EQ(t.Walk().size(), 300u);
  }
}

TEST_F(OrderSetTest, FiltersAreEvaluatedPerRecord) {
  auto dir = TempDir("filter");
  FakeTable t(dir, "CUSTCDX.dbf", 2);
  t.orders().Create({}, "AGE", "AGE", IndexOption::kNone, false, "");
  t.orders().SetFilter("CITY = \"Oslo\"");
  EXPECT_EQ(t.orders().FilterText(), "CITY = \"Oslo\"");
  auto walked = t.Walk();
  ASSERT_FALSE(walked.empty());
  // Only the first four characters are compared, so any trailing text of the CITY field does not
  // matter.
  for (uint32_t r : walked) EXPECT_EQ(t.dbf().Text(r, "CITY").substr(0, 4), "Oslo");
  t.orders().SetFilter("");
  EXPECT_EQ(t.Walk().size(), 300u);
}

// A step from a record after a change of what navigation runs through (another
// order, a flip, a query, a filter, files opened, closed or rebuilt) goes as it
// goes in an order set whose cursor never moved: the cursor and the record list
// kept from before the change are not used.
TEST_F(OrderSetTest, StepsAfterAChangeGoAsFromAFreshCursor) {
  struct Case {
    const char* name;
    // The change is given the order set and the table's directory, so it can create files there.
    std::function<void(OrderSet&, const std::filesystem::path&)> change;
  };
  const std::vector<Case> cases = {
      {"another order", [](OrderSet& o, auto&) { o.SetActive(o.FindTag("AGE")); }},
      {"flipped", [](OrderSet& o, auto&) { o.Flip(); }},
      {"query", [](OrderSet& o, auto&) { o.Query("AGE > 30"); }},
      {"query bitmap", [](OrderSet& o, auto&) {
         // (301 + 63) / 64 rounds 301 bits up to 5 words of 64 bits.
         std::vector<uint64_t> bits((301 + 63) / 64, 0x5555555555555555ull);
         o.SetQueryBitmap(bits);
       }},
      {"filter", [](OrderSet& o, auto&) { o.SetFilter("AGE > 30"); }},
      {"reindexed", [](OrderSet& o, auto&) { o.Reindex(); }},
      {"single file opened", [](OrderSet& o, const std::filesystem::path& dir) {
         // Creating CITY.idx makes it active, so NAME is selected again and both sets walk the
         // same order.
         o.Create(dir / "CITY.idx", "", "CITY", IndexOption::kNone, false, "");
         o.SetActive(o.FindTag("NAME"));
       }},
      {"other files closed", [](OrderSet& o, const std::filesystem::path& dir) {
         o.Create(dir / "CITY.idx", "", "CITY", IndexOption::kNone, false, "");
         // CloseAll runs after the .idx is created. NAME is then looked up again, so it must still
         // be found by tag.
         o.CloseAll();
         o.SetActive(o.FindTag("NAME"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two directories and two tables start alike. Only the moved one has its cursor stepped before
    // the change.
    auto moved_dir = TempDir(std::string("navmoved"));
    auto fresh_dir = TempDir(std::string("navfresh"));
    FakeTable moved(moved_dir, "CUSTCDX.dbf", 2, {"CUSTCDX.cdx"});
    FakeTable fresh(fresh_dir, "CUSTCDX.dbf", 2, {"CUSTCDX.cdx"});
    for (FakeTable* t : {&moved, &fresh}) {
      t->orders().OpenProduction();
      t->orders().SetActive(t->orders().FindTag("NAME"));
    }
    // The moved set's cursor stands on the third record of NAME, and its
    // record list is built.
    OrderSet& m = moved.orders();
    // Three steps move the cursor of the moved set; the fresh set is never stepped before the
    // change.
    const uint32_t first = m.First(), second = m.Next(first), third = m.Next(second);
    ASSERT_NE(third, 0u);
    ASSERT_GT(m.KeyNo(third), 0u);
    c.change(m, moved_dir);
    c.change(fresh.orders(), fresh_dir);
    OrderSet& f = fresh.orders();
    // After the same change, the key number of the third record must match in both sets.
    EXPECT_EQ(m.KeyNo(third), f.KeyNo(third));
    uint32_t a = third, b = third;
    // Five steps compared one by one. A 0 marks the end of the order, and the loop stops there.
    for (int step = 0; step < 5; ++step) {
      a = m.Next(a);
      b = f.Next(b);
      ASSERT_EQ(a, b) << "step " << step;
      if (a == 0) break;
    }
    EXPECT_EQ(m.Prev(third), f.Prev(third));
    // The whole walk must also match, not just the steps around the third record.
    EXPECT_EQ(moved.Walk(), fresh.Walk());
  }
}

TEST_F(OrderSetTest, RollYourOwnOrdersHoldOnlyAddedKeys) {
  for (int driver : {1, 2}) {
    SCOPED_TRACE(driver);
    auto dir = TempDir("ryo" + std::to_string(driver));
    FakeTable t(dir, driver == 1 ? "CUSTNTX.dbf" : "CUSTCDX.dbf", driver);
    int n = t.orders().Create(driver == 1 ? dir / "MINE.ntx" : std::filesystem::path(), "MINE", "CITY",
                              IndexOption::kRollYourOwn, false, "");
    // info reports the roll-your-own flag, and the new order starts empty because no keys have
    // been added.
    EXPECT_TRUE(t.orders().info(n).roll_your_own);
    EXPECT_TRUE(t.Walk().empty());
    t.LoadRecord(7);
    std::string key = "Zurich";
    // Adds "Zurich" as the key of the loaded record 7.
    EXPECT_TRUE(t.orders().KeyAdd(&key));
    t.LoadRecord(3);
    EXPECT_TRUE(t.orders().KeyAdd(nullptr));  // its own CITY
    t.Replace(3, "CITY", "Aachen");          // maintenance leaves roll-your-own orders alone
    // Record 3 comes before 7, so its own CITY key sorts before "Zurich". Replacing its CITY
    // afterwards changes nothing in the order.
    EXPECT_EQ(t.Walk(), (std::vector<uint32_t>{3, 7}));
    if (driver == 2) {
      // Another tag written into the same compound file keeps what the program added.
      t.orders().Create({}, "BYNAME", "NAME", IndexOption::kNone, false, "");
      t.orders().SetActive(t.orders().FindTag("MINE"));
      EXPECT_EQ(t.Walk(), (std::vector<uint32_t>{3, 7}));
    }
    t.orders().Reindex();  // keeps what the program added
    n = t.orders().FindTag("MINE");
    t.orders().SetActive(n);
    EXPECT_EQ(t.Walk(), (std::vector<uint32_t>{3, 7}));
    t.LoadRecord(7);
    // Dropping the same key for record 7 leaves only record 3.
    EXPECT_TRUE(t.orders().KeyDrop(&key));
    EXPECT_EQ(t.Walk(), (std::vector<uint32_t>{3}));
  }
}

TEST_F(OrderSetTest, DamagedIndexGivesAnErrorAndReindexRepairsIt) {
  auto dir = TempDir("damaged");
  FakeTable t(dir, "CUSTNTX.dbf", 1);
  t.orders().Create(dir / "NAME.ntx", "", "UPPER(NAME)", IndexOption::kNone, false, "");
  auto good = t.Walk();
  t.orders().CloseAll();  // an open that kept the file would keep the reindex from replacing it
  {
    // Overwrite every page after the header with garbage.
    std::fstream f(dir / "NAME.ntx", std::ios::in | std::ios::out | std::ios::binary);
    // Writing starts at byte 1024, so the first 1024 bytes keep what Create wrote, and 8192 bytes
    // after them are overwritten.
    f.seekp(1024);
    std::string junk(8192, '\xEE');
    f.write(junk.data(), std::streamsize(junk.size()));
  }
  // A second table on the same directory, opened non-exclusive, reads the damaged file.
  FakeTable shared(dir, "CUSTNTX.dbf", 1);
  shared.set_exclusive(false);
  shared.orders().Open(dir / "NAME.ntx");
  // The walk must throw an EngineError with code kErrIndexCorrupt; if it returns normally, the
  // test fails.
  try {
    shared.Walk();
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrIndexCorrupt);
  }
  // Reindex through the shared table rebuilds the file, and the walk then matches the one taken
  // before the damage.
  shared.orders().Reindex();
  EXPECT_EQ(shared.Walk(), good);
}

// The independent reader of NTX and CDX files lists our orders in our order.
TEST_F(OrderSetTest, PeerReaderListsOurFilesInOurOrder) {
  // The test is skipped unless perl can load XBase::Index; the shell's error output is discarded.
  if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) GTEST_SKIP() << "no XBase::Index";
  for (int driver : {1, 2}) {
    SCOPED_TRACE(driver);
    auto dir = TempDir("peer" + std::to_string(driver));
    FakeTable t(dir, driver == 1 ? "CUSTNTX.dbf" : "CUSTCDX.dbf", driver);
    struct Peer {
      std::string tag, key;
      char type;
      bool unique, descending;
    };
    // type is the key type handed to the peer reader; unique is set only for CITY, and descending
    // only for IDDESC.
    for (const Peer& p : {Peer{"NAME", "NAME", 'C', false, false}, Peer{"AGE", "AGE", 'N', false, false},
                          Peer{"AMOUNT", "AMOUNT", 'N', false, false}, Peer{"BORN", "BORN", 'D', false, false},
                          Peer{"CITY", "CITY", 'C', true, false}, Peer{"IDDESC", "ID", 'N', false, true}}) {
      SCOPED_TRACE(p.tag);
      std::filesystem::path file = driver == 1 ? dir / (p.tag + ".ntx") : std::filesystem::path();
      t.orders().Create(file, p.tag, p.key, p.unique ? IndexOption::kUnique : IndexOption::kNone, p.descending,
                        "");
      auto ours = t.Walk();
      std::string script = dir / "peer.pl";
      {
        std::ofstream s(script);
        s << "use XBase::Index;\n";
        // The NTX file is opened by its path, and the CDX file by its tag. For a CDX tag a date
        // type is passed as 'N'.
        if (driver == 1)
          s << "my $i = XBase::Index->new('" << (dir / (p.tag + ".ntx")).string() << "', type => '" << p.type
            << "') or die XBase::Index->errstr;\n";
        else
          s << "my $i = XBase::Index->new('" << (dir / "CUSTCDX.cdx").string() << "', tag => '" << p.tag
            << "', type => '" << (p.type == 'D' ? 'N' : p.type) << "') or die XBase::Index->errstr;\n";
        // The script prints each fetched record number on its own line, which ReadOrder then
        // reads.
        s << "$i->prepare_select;\nwhile (my ($k, $r) = $i->fetch) { print \"$r\\n\"; }\n";
      }
      std::string out_file = dir / "peer.out";
      // A nonzero exit, for instance from the die on a failed open, fails the test.
      ASSERT_EQ(std::system(("perl " + script + " > " + out_file).c_str()), 0);
      auto theirs = ReadOrder(out_file);
      // The peer walks a descending CDX tag in stored (ascending) order.
      if (driver == 2 && p.descending) std::reverse(theirs.begin(), theirs.end());
      EXPECT_EQ(theirs, ours);
    }
  }
}

// Two processes append to one shared indexed table; the index ends up holding
// every record of both.
TEST_F(OrderSetTest, TwoProcessesAppendThroughOneIndex) {
  for (int driver : {1, 2}) {
    SCOPED_TRACE(driver);
    auto dir = TempDir("twoproc" + std::to_string(driver));
    std::filesystem::path file;
    {
      FakeTable t(dir, driver == 1 ? "CUSTNTX.dbf" : "CUSTCDX.dbf", driver);
      file = driver == 1 ? dir / "AGE.ntx" : dir / "CUSTCDX.cdx";
      t.orders().Create(driver == 1 ? file : std::filesystem::path(), "AGE", "AGE", IndexOption::kNone, false, "");
    }
    const int kEach = 300;
    std::vector<pid_t> kids;
    for (int k = 0; k < 2; ++k) {
      // A failed fork returns a negative pid and stops the test.
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      // In the child, any exception becomes exit status 1. _exit ends the child without running
      // atexit handlers or flushing stdio.
      if (pid == 0) {
        int status = 0;
        try {
          FakeTable t(dir, driver == 1 ? "CUSTNTX.dbf" : "CUSTCDX.dbf", driver);
          t.set_exclusive(false);
          if (driver == 1) t.orders().Open(file);
          else t.orders().OpenProduction();
          // Record numbers of the two processes interleave: 301+k, 303+k, ...
          for (int i = 0; i < kEach; ++i) {
            while (t.RecCount() < uint32_t(300 + 2 * i + k)) t.dbf().records.push_back(t.dbf().records[0]);
            // The child appends ages of (i * 7 + k) % 100; for example i = 3, k = 1 gives 22.
            t.Append({{"AGE", std::to_string((i * 7 + k) % 100)}});
          }
        } catch (const std::exception& e) {
          std::fprintf(stderr, "child %d: %s\n", k, e.what());
          status = 1;
        }
        _exit(status);
      }
      kids.push_back(pid);
    }
    for (pid_t pid : kids) {
      int status = 0;
      // Each child is waited for, and it must have exited normally with status 0.
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A fresh table reads the index after both children have finished.
    FakeTable t(dir, driver == 1 ? "CUSTNTX.dbf" : "CUSTCDX.dbf", driver);
    if (driver == 1) t.orders().Open(file);
    else t.orders().OpenProduction();
    t.orders().SetActive(1);
    // 600 copies of record 0 are added so the table holds all 900 records the index refers to.
    for (uint32_t r = 301; r <= 300 + 2 * kEach; ++r) t.dbf().records.push_back(t.dbf().records[0]);
    auto walked = t.Walk();
    EXPECT_EQ(walked.size(), 300u + 2 * kEach);
    // After sorting, std::unique must find no adjacent repeats, so no record number appears twice
    // in the index.
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(std::unique(walked.begin(), walked.end()), walked.end());
  }
}

}  // namespace
}  // namespace trv::index
