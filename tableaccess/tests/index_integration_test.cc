// Index orders through the dataset: walking NTX files and CDX tags against
// the reference orders, seeks, scopes, queries, Locate by seek, bookmark
// comparison and a detail table following its master.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "dataset/data_source.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"
#include "table_fixture.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {
namespace {

// Reads whitespace-separated record numbers and stops at the first token that is not an integer.
std::vector<int32_t> ReadOrder(const std::string& file) {
  std::ifstream in(FixtureDir() + "/" + file);
  std::vector<int32_t> order;
  for (int32_t n; in >> n;) order.push_back(n);
  return order;
}

class IndexTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal failure in the base SetUp leaves nothing to check, so the entry-point asserts are
    // skipped.
    if (HasFatalFailure()) return;
    // The tests need these engine entry points. Asserting them here turns a missing one into a
    // clear failure instead of a call through a null pointer.
    ASSERT_NE(TRV().tq_SetOrder, nullptr);
    ASSERT_NE(TRV().tq_Seek, nullptr);
    ASSERT_NE(TRV().tq_Query, nullptr);
    dir_.CopyFixture("CUSTNTX");
    dir_.CopyFixture("CUSTCDX");
  }
};

TEST_F(IndexTest, WalksInIndexOrder) {
  struct Case {
    const char* stem;
    TZorvanTableType type;
    const char* index;  // NTX file (extra index) or CDX tag
    const char* order_file;
  } cases[] = {
      {"CUSTNTX", ttTQNTX, "CNNAME.ntx", "CNNAME.order"},
      {"CUSTNTX", ttTQNTX, "CNAGE.ntx", "CNAGE.order"},
      {"CUSTNTX", ttTQNTX, "CNACTIVE.ntx", "CNACTIVE.order"},
      {"CUSTNTX", ttTQNTX, "CNIDDESC.ntx", "CNIDDESC.order"},
      {"CUSTCDX", ttTQFOX, "NAME", "CUSTCDX.NAME.order"},
      {"CUSTCDX", ttTQFOX, "DTCITY", "CUSTCDX.DTCITY.order"},
      {"CUSTCDX", ttTQFOX, "ACTNAME", "CUSTCDX.ACTNAME.order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto t = std::make_unique<TZorvanTable>();
    t->SetDatabaseName(dir_.Path());
    t->SetTableName(c.stem);
    t->SetTableType(c.type);
    // NTX indexes are separate files attached as extra indexes, while CDX orders are tags chosen
    // by name.
    if (c.type == ttTQNTX) t->SetExtraIndexes({c.index});
    else t->SetIndexName(c.index);
    t->Open();
    std::vector<int32_t> walked;
    for (t->First(); !t->Eof(); t->Next()) walked.push_back(t->RecNo());
    EXPECT_EQ(walked, ReadOrder(c.order_file));
    std::vector<int32_t> back;
    // Walking backwards and inserting at the front rebuilds the order, so it must equal the
    // forward walk exactly.
    for (t->Last(); !t->Bof(); t->Prior()) back.insert(back.begin(), t->RecNo());
    EXPECT_EQ(back, walked);
  }
}

TEST_F(IndexTest, SetOrderKeepsTheRecordAndNamesTheOrder) {
  auto t = Open("CUSTCDX", ttTQFOX);
  t->SetRecNo(42);
  // The CDX fixture has at least eight tags.
  int16_t tags = static_cast<int16_t>(t->IndexDefs().Count());
  EXPECT_GE(tags, 8);
  // Switching to the first order must keep record 42 current and name a tag that IndexDefs knows.
  t->SetOrder(1);
  EXPECT_EQ(t->RecNo(), 42);
  EXPECT_FALSE(t->IndexName().empty());
  EXPECT_NE(t->IndexDefs().Find(t->IndexName()), nullptr);
  try {
    t->SetIndexName("NoSuchTag");
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    // The exact message text is part of what is checked.
    EXPECT_STREQ(e.what(), "Invalid IndexName value : NoSuchTag");
  }
}

TEST_F(IndexTest, OrderPositionFollowsTheOrder) {
  // The fraction of the first record of an order is 0, of the last 1; moving
  // to a fraction lands on the record at that place of the order.
  for (const char* tag : {"", "NAME", "IDDESC"}) {
    SCOPED_TRACE(tag);
    auto t = Open("CUSTCDX", ttTQFOX);
    t->SetIndexName(tag);
    std::vector<int32_t> walked;
    for (t->First(); !t->Eof(); t->Next()) walked.push_back(t->RecNo());
    ASSERT_GT(walked.size(), 10u);
    t->First();
    EXPECT_DOUBLE_EQ(t->OrderPosition(), 0.0);
    t->Last();
    EXPECT_DOUBLE_EQ(t->OrderPosition(), 1.0);
    int scrolls = 0;
    // Counts scroll events. Each of the two SetOrderPosition calls below must fire AfterScroll
    // exactly once.
    t->AfterScroll = [&](db::TDataSet&) { ++scrolls; };
    t->SetOrderPosition(0.0);
    EXPECT_EQ(t->RecNo(), walked.front());
    t->SetOrderPosition(1.0);
    EXPECT_EQ(t->RecNo(), walked.back());
    EXPECT_EQ(scrolls, 2);
    // With 300 records, middle = 149, so the fraction passed is 149 / 299 ≈ 0.4983. Reading the
    // position back must then be within 0.02 of 0.5.
    size_t middle = (walked.size() - 1) / 2;
    t->SetOrderPosition(static_cast<double>(middle) / static_cast<double>(walked.size() - 1));
    EXPECT_EQ(t->RecNo(), walked[middle]);
    double at = t->OrderPosition();
    EXPECT_NEAR(at, 0.5, 0.02);
    // The buffer window follows the dataset: the next record is the next of the order.
    t->Next();
    EXPECT_EQ(t->RecNo(), walked[middle + 1]);
  }
}

TEST_F(IndexTest, FindConditionSearchesTheCurrentOrder) {
  for (const char* tag : {"", "NAME"}) {
    SCOPED_TRACE(tag);
    auto t = Open("CUSTCDX", ttTQFOX);
    t->SetIndexName(tag);
    std::vector<int32_t> expected;
    for (t->First(); !t->Eof(); t->Next()) {
      if (rtl::Trim(t->FieldByName("CITY")->AsString()) == "Rome") expected.push_back(t->RecNo());
    }
    ASSERT_GT(expected.size(), 3u);
    // The search starts from the third hit, yet must still find every hit. A true second argument
    // therefore restarts from the top of the order, and false continues after the current record.
    t->SetRecNo(expected[2]);
    std::vector<int32_t> found;
    for (bool more = t->FindCondition("TRIM(CITY) == \"Rome\"", true); more;
         more = t->FindCondition("TRIM(CITY) == \"Rome\"", false)) {
      found.push_back(t->RecNo());
    }
    EXPECT_EQ(found, expected);
    // Nothing more: the dataset stays on the last hit.
    EXPECT_EQ(t->RecNo(), expected.back());
    // A failed search leaves the record where it was.
    EXPECT_FALSE(t->FindCondition("CITY = \"Nowhere\"", true));
    EXPECT_EQ(t->RecNo(), expected.back());
  }
}

TEST_F(IndexTest, SeekAndScope) {
  auto t = Open("CUSTCDX", ttTQFOX);
  t->SetIndexName("AGE");
  std::vector<CsvRow> rows = ReadCsv(FixtureDir() + "/CUSTCDX.csv");
  // In the AGE order Seek takes the key as text and returns nonzero on a hit.
  EXPECT_NE(t->Seek("57"), 0);
  EXPECT_EQ(t->FieldByName("AGE")->AsInteger(), 57);
  EXPECT_EQ(t->Seek("999"), 0);
  int expected = 0;
  // Counts CSV rows with 20 <= AGE <= 29. The scope bounds "20" and "29" are both inclusive.
  for (const CsvRow& r : rows) expected += std::stoi(r.at("AGE")) >= 20 && std::stoi(r.at("AGE")) <= 29;
  t->SetScopeBegin("20");
  t->SetScopeEnd("29");
  t->SetScoped(true);
  EXPECT_TRUE(t->Scoped());
  int seen = 0;
  for (t->First(); !t->Eof(); t->Next()) {
    int age = t->FieldByName("AGE")->AsInteger();
    EXPECT_TRUE(age >= 20 && age <= 29) << age;
    ++seen;
  }
  EXPECT_EQ(seen, expected);
  t->SetScoped(false);
  seen = 0;
  for (t->First(); !t->Eof(); t->Next()) ++seen;
  // Turning the scope off shows all 300 records again.
  EXPECT_EQ(seen, 300);
  t->SetIndexName("");
  // With no index active Seek throws instead of returning 0.
  EXPECT_THROW(t->Seek("1"), EZorvanError);
}

TEST_F(IndexTest, QueryCarriesTheFilter) {
  auto t = Open("CUSTNTX", ttTQNTX);
  std::vector<CsvRow> rows = ReadCsv(FixtureDir() + "/CUSTNTX.csv");
  int expected = 0;
  for (const CsvRow& r : rows) expected += std::stoi(r.at("AGE")) > 50;
  t->SetFilter("AGE > 50");
  t->SetFiltered(true);
  int seen = 0;
  for (t->First(); !t->Eof(); t->Next()) {
    EXPECT_GT(t->FieldByName("AGE")->AsInteger(), 50);
    ++seen;
  }
  EXPECT_EQ(seen, expected);
  try {
    // A bare field name is refused as a query expression. The exception carries the exact text
    // checked below.
    t->Query("NAME");
    ADD_FAILURE();
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "Invalid Query Expression");
  }
  t->SetFiltered(false);
  seen = 0;
  for (t->First(); !t->Eof(); t->Next()) ++seen;
  EXPECT_EQ(seen, 300);
}

TEST_F(IndexTest, LocateSeeksInAMatchingIndexAndRestoresTheOrder) {
  auto t = std::make_unique<TZorvanTable>();
  t->SetDatabaseName(dir_.Path());
  t->SetTableName("CUSTNTX");
  t->SetTableType(ttTQNTX);
  // Two NTX files are attached, CNAGE first and CNNAME second.
  t->SetExtraIndexes({"CNAGE.ntx", "CNNAME.ntx"});
  t->Open();
  std::string before = t->IndexName();
  // Locate on NAME may seek in a matching index. Afterwards the order in use must be the one it
  // had before, with IndexOrd 1.
  ASSERT_TRUE(t->Locate("NAME", db::Variant("DORA O'NEIL"), db::loCaseInsensitive));
  EXPECT_EQ(rtl::UpperCase(t->FieldByName("NAME")->AsString()), "DORA O'NEIL");
  EXPECT_EQ(t->IndexName(), before);
  EXPECT_EQ(t->IndexOrd(), 1);
  ASSERT_TRUE(t->Locate("AGE", db::Variant(57), 0));
  EXPECT_EQ(t->FieldByName("AGE")->AsInteger(), 57);
  EXPECT_FALSE(t->Locate("AGE", db::Variant(999), 0));
}

TEST_F(IndexTest, CompareBookmarksFollowsTheKeys) {
  auto t = std::make_unique<TZorvanTable>();
  t->SetDatabaseName(dir_.Path());
  t->SetTableName("CUSTNTX");
  t->SetTableType(ttTQNTX);
  t->SetExtraIndexes({"CNIDDESC.ntx"});
  t->Open();
  t->SetRecNo(10);
  db::TBookmark ten = t->Bookmark();
  t->SetRecNo(20);
  db::TBookmark twenty = t->Bookmark();
  // CompareBookmarks returns -1, 0 or 1 and must leave the dataset on record 20, where it was.
  EXPECT_EQ(t->CompareBookmarks(ten, twenty), -1);  // by the key text of ID
  EXPECT_EQ(t->CompareBookmarks(ten, ten), 0);
  EXPECT_EQ(t->RecNo(), 20);
}

TEST_F(IndexTest, DetailFollowsItsMaster) {
  // Master: a table of cities; detail: the customers, indexed by city.
  TZorvanTable cities;
  cities.SetDatabaseName(dir_.Path());
  // Driver code 2 and one field; the table is created in the test's directory.
  ASSERT_TRUE(cities.CreateNew("cities.dbf", 2, 1));
  cities.CreateField("CITY", "C", 12, 0);
  ASSERT_TRUE(cities.CreateExec());
  cities.SetTableName("cities.dbf");
  cities.Open();
  for (const char* city : {"Berlin", "Oslo", "Nowhere"}) {
    cities.Append();
    cities.FieldByName("CITY")->SetAsString(city);
    cities.Post();
  }
  auto detail = Open("CUSTNTX", ttTQNTX);
  // The detail gets a new NTX on CITY, which the master link below depends on.
  detail->Index(dir_.Path() + "bycity.ntx", "CITY", 0, false, "");
  db::TDataSource source;
  source.SetDataSet(&cities);
  detail->SetMasterSource(&source);
  // Linking by CITY limits the detail to the current master's city. "Nowhere" has no customers, so
  // it expects 0.
  detail->SetMasterFields("CITY");
  std::vector<CsvRow> rows = ReadCsv(FixtureDir() + "/CUSTNTX.csv");
  for (cities.First(); !cities.Eof(); cities.Next()) {
    std::string city = cities.FieldByName("CITY")->AsString();
    SCOPED_TRACE(city);
    int expected = 0;
    // CSV cities are compared after trimming trailing blanks.
    for (const CsvRow& r : rows) expected += rtl::TrimRight(r.at("CITY")) == city;
    int seen = 0;
    for (detail->First(); !detail->Eof(); detail->Next()) {
      EXPECT_EQ(detail->FieldByName("CITY")->AsString(), city);
      ++seen;
    }
    EXPECT_EQ(seen, expected);
  }
  // A new detail record takes the master's key.
  cities.First();
  detail->Append();
  EXPECT_EQ(detail->FieldByName("CITY")->AsString(), "Berlin");
  detail->Cancel();
  // The source's dataset is cities itself, so making cities its own detail is refused.
  EXPECT_THROW(cities.SetMasterSource(&source), EZorvanError);  // circular
}

}  // namespace
}  // namespace tableaccess::testing
