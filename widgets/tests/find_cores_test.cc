// The headless cores of the locate, filter and search dialogs over a real
// table, checked against a brute-force walk over the reference dump.
#include <gtest/gtest.h>

#include <functional>

#include "rtl/strings.h"
#include "widget_fixture.h"
#include "widgets/filter.h"
#include "widgets/locate.h"
#include "widgets/search.h"

namespace widgets::testing {
namespace {

using tableaccess::ttTQFOX;

class FindCoresTest : public WidgetTest {
 protected:
  // Each test gets a fresh copy of the CUSTCDX fixture opened as table_, so moves, orders and
  // filters from one test do not carry over to the next.
  void SetUp() override {
    WidgetTest::SetUp();
    dir_.CopyFixture("CUSTCDX");
    table_ = Open("CUSTCDX", ttTQFOX);
  }
  // Record numbers (natural order) whose current values pass `test`.
  std::vector<int> BruteForce(const std::function<bool()>& test) {
    std::vector<int> out;
    // Filtering is turned off first, so every record of the table is tested; the result lists
    // record numbers in the order the table walks them.
    table_->SetFiltered(false);
    for (table_->First(); !table_->Eof(); table_->Next()) {
      if (test()) out.push_back(table_->RecNo());
    }
    return out;
  }
  std::vector<int> Walk() {
    std::vector<int> out;
    // Unlike BruteForce, this leaves any filter in force and so lists only the records the table
    // lets through.
    for (table_->First(); !table_->Eof(); table_->Next()) out.push_back(table_->RecNo());
    return out;
  }
  std::string Field(const char* name) { return table_->FieldByName(name)->AsString(); }

  std::unique_ptr<tableaccess::TZorvanTable> table_;
};

TEST_F(FindCoresTest, FieldMatchesByKind) {
  table_->SetRecNo(1);  // hugo O'Neil, Oslo, AGE 15, AMOUNT 4651.11, BORN 1977-11-07, ACTIVE
  struct Case {
    const char* field;
    const char* value;
    TLocateMatch match;
    bool case_sensitive;
    bool expected;
  } cases[] = {
      {"NAME", "hugo O'Neil", TLocateMatch::Exact, true, true},
      {"NAME", "HUGO O'NEIL", TLocateMatch::Exact, false, true},
      {"NAME", "HUGO O'NEIL", TLocateMatch::Exact, true, false},
      {"NAME", "hugo", TLocateMatch::Exact, false, false},
      {"NAME", "hugo", TLocateMatch::Beginning, false, true},
      {"NAME", "O'N", TLocateMatch::Beginning, false, false},
      {"NAME", "o'n", TLocateMatch::Anywhere, false, true},
      {"NAME", "o'n", TLocateMatch::Anywhere, true, false},
      {"AGE", "15", TLocateMatch::Exact, false, true},
      {"AGE", "15.0", TLocateMatch::Exact, false, true},
      {"AGE", "1", TLocateMatch::Beginning, false, true},
      {"AMOUNT", "4651.11", TLocateMatch::Exact, false, true},
      {"AMOUNT", "4651.1", TLocateMatch::Exact, false, false},
      {"BORN", "11/7/1977", TLocateMatch::Exact, false, true},
      {"BORN", "11/8/1977", TLocateMatch::Exact, false, false},
      {"BORN", "not a date", TLocateMatch::Exact, false, false},
  };
  // Each case tests record 1: AGE and AMOUNT compare as numbers, so "15.0" matches 15 but "4651.1"
  // does not match 4651.11; BORN reads month/day/year, and text that is not a date simply does not
  // match.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.value);
    TLocateRequest r{c.field, c.value, c.match, c.case_sensitive};
    EXPECT_EQ(FieldMatches(table_->FieldByName(c.field), r), c.expected);
  }
}

TEST_F(FindCoresTest, LocateFirstAndNextAgainstAWalk) {
  struct Case {
    const char* field;
    const char* value;
    TLocateMatch match;
  } cases[] = {{"CITY", "berlin", TLocateMatch::Exact},
               {"NAME", "eve", TLocateMatch::Beginning},
               {"NAME", "miller", TLocateMatch::Anywhere},
               {"AGE", "38", TLocateMatch::Exact},
               {"AGE", "3", TLocateMatch::Beginning},  // walks the records
               {"BORN", "12/18/1970", TLocateMatch::Exact}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.value);
    TLocateRequest r{c.field, c.value, c.match, false};
    // The expected hits come from FieldMatches itself, so this case checks how the search walks,
    // not how it matches.
    std::vector<int> expected = BruteForce([&] { return FieldMatches(table_->FieldByName(c.field), r); });
    ASSERT_FALSE(expected.empty());
    // Starting at record 200 shows that FindFirst searches from the first record, not from the
    // cursor.
    table_->SetRecNo(200);
    TLocateSearch search(table_.get());
    std::vector<int> found;
    if (search.FindFirst(r)) {
      found.push_back(table_->RecNo());
      while (search.FindNext(r)) found.push_back(table_->RecNo());
    }
    // After the last hit FindNext fails, and the dataset stays on that last hit.
    EXPECT_EQ(found, expected);
    // After the last hit the dataset stays on it.
    EXPECT_EQ(table_->RecNo(), expected.back());
  }
  // A value nobody has: the dataset stays where it was.
  table_->SetRecNo(123);
  TLocateRequest none{"NAME", "Nobody", TLocateMatch::Anywhere, false};
  // A failed FindFirst leaves the dataset on record 123.
  EXPECT_FALSE(TLocateSearch(table_.get()).FindFirst(none));
  EXPECT_EQ(table_->RecNo(), 123);
}

TEST_F(FindCoresTest, FilterExpressionsAreTheLanguage) {
  struct Case {
    TFilterCondition condition;
    const char* expected;
  } cases[] = {
      {{"NAME", TLocateMatch::Exact, false, "Eve Ng", "", "", true}, "(TRIM(NAME) == \"Eve Ng\")"},
      {{"NAME", TLocateMatch::Beginning, false, "eve", "", "", false}, "(LEFT(UPPER(NAME), 3) == \"EVE\")"},
      {{"NAME", TLocateMatch::Anywhere, false, "o'n", "", "", false}, "(\"O'N\" $ UPPER(NAME))"},
      {{"NAME", TLocateMatch::Anywhere, false, "a\"b'c", "", "", true}, "(\"a\"+'\"'+\"b'c\" $ NAME)"},
      {{"CITY", TLocateMatch::Exact, true, "", "B", "P", true}, "(CITY >= \"B\" .AND. CITY <= \"P\")"},
      {{"AGE", TLocateMatch::Exact, false, "38", "", "", false}, "(AGE = 38)"},
      {{"AMOUNT", TLocateMatch::Exact, true, "", "-100.5", "", false}, "(AMOUNT >= -100.5)"},
      {{"BORN", TLocateMatch::Exact, false, "12/18/1970", "", "", false}, "(DTOS(BORN) == \"19701218\")"},
      {{"BORN", TLocateMatch::Exact, false, "", "", "", false}, "(EMPTY(BORN))"},
      {{"BORN", TLocateMatch::Exact, true, "", "1/1/1970", "12/31/1979", false},
       "(DTOS(BORN) >= \"19700101\" .AND. DTOS(BORN) <= \"19791231\")"},
      {{"ACTIVE", TLocateMatch::Exact, false, "T", "", "", false}, "(ACTIVE)"},
      {{"ACTIVE", TLocateMatch::Exact, false, "no", "", "", false}, "(.NOT. ACTIVE)"},
  };
  // In each condition the third member turns on the from/to range and the last keeps case; e.g.
  // NAME Beginning "eve" without case gives LEFT(UPPER(NAME), 3) == "EVE", and a value holding
  // both quote kinds is split into pieces joined with +.
  for (const Case& c : cases) {
    TFilterBuilder b;
    b.Set(c.condition);
    EXPECT_EQ(b.Expression(*table_), c.expected);
  }
  TFilterBuilder two;
  two.Set({"CITY", TLocateMatch::Exact, false, "Rome", "", "", false});
  two.Set({"AGE", TLocateMatch::Exact, true, "", "20", "", false});
  // Two conditions join with .AND. by default and with .OR. after SetMatchAll(false).
  EXPECT_EQ(two.Expression(*table_), "(TRIM(UPPER(CITY)) == \"ROME\") .AND. (AGE >= 20)");
  two.SetMatchAll(false);
  EXPECT_EQ(two.Expression(*table_), "(TRIM(UPPER(CITY)) == \"ROME\") .OR. (AGE >= 20)");
  // A second condition on a field replaces the first.
  two.Set({"CITY", TLocateMatch::Anywhere, false, "o", "", "", false});
  // Setting CITY again replaces its condition, so there are still two.
  EXPECT_EQ(two.Conditions().size(), 2u);
  // Values a field cannot take are refused.
  TFilterBuilder bad;
  bad.Set({"BORN", TLocateMatch::Exact, false, "31/31/1999", "", "", false});
  // Expression throws EConvertError when a value cannot be converted for its field.
  EXPECT_THROW(bad.Expression(*table_), rtl::EConvertError);
  bad.Set({"ACTIVE", TLocateMatch::Exact, false, "maybe", "", "", false});
  EXPECT_THROW(bad.Expression(*table_), rtl::EConvertError);
}

TEST_F(FindCoresTest, AppliedFiltersKeepTheRecordsTheTestAccepts) {
  std::vector<TFilterBuilder> builders(4);
  builders[0].Set({"CITY", TLocateMatch::Exact, false, "berlin", "", "", false});
  builders[1].Set({"NAME", TLocateMatch::Anywhere, false, "o'neil", "", "", false});
  builders[1].Set({"AGE", TLocateMatch::Exact, true, "", "10", "40", false});
  builders[2].Set({"BORN", TLocateMatch::Exact, true, "", "1/1/1980", "", false});
  builders[2].Set({"ACTIVE", TLocateMatch::Exact, false, "T", "", "", false});
  builders[2].SetMatchAll(false);
  builders[3].Set({"NAME", TLocateMatch::Anywhere, false, "a\"b'c", "", "", true});
  for (size_t i = 0; i < builders.size(); ++i) {
    SCOPED_TRACE(i);
    // Accepts tests the current record directly; the filtered walk must keep exactly the records
    // it accepts.
    std::vector<int> expected = BruteForce([&] { return builders[i].Accepts(*table_); });
    ApplyFilter(*table_, builders[i]);
    // ApplyFilter sets the table filtered; RemoveFilter brings back all 300 records.
    EXPECT_TRUE(table_->Filtered());
    EXPECT_EQ(Walk(), expected);
    RemoveFilter(*table_);
    EXPECT_FALSE(table_->Filtered());
    EXPECT_EQ(Walk().size(), 300u);
  }
}

TEST_F(FindCoresTest, IncrementalSearchSeeksInTheChosenOrder) {
  TIncrementalSearch search(table_.get());
  // The choices are built from the table's orders; this fixture gives at least eight.
  ASSERT_GE(search.Choices().size(), 8u);
  int name = -1;
  for (size_t i = 0; i < search.Choices().size(); ++i) {
    if (search.Choices()[i].OrderName == "NAME") name = static_cast<int>(i);
  }
  ASSERT_GE(name, 0);
  // The NAME order has an upper-case key, so lower-case "eve o" still finds names that begin EVE
  // O.
  EXPECT_TRUE(search.Choices()[static_cast<size_t>(name)].UpperKey);
  // Choose switches the table to that order.
  search.Choose(name);
  EXPECT_EQ(table_->IndexName(), "NAME");
  EXPECT_TRUE(search.Find("eve o"));
  EXPECT_EQ(rtl::UpperCase(Field("NAME")).substr(0, 5), "EVE O");
  // The first such name in NAME order.
  table_->Prior();
  EXPECT_NE(rtl::UpperCase(Field("NAME")).substr(0, 5), "EVE O");
  table_->Next();
  int at = table_->RecNo();
  // A failed Find leaves the dataset on the record it was on.
  EXPECT_FALSE(search.Find("zzz"));
  EXPECT_EQ(table_->RecNo(), at);
  // A dataset without orders searches a field.
  table_->SetIndexName("");
  auto plain = std::make_unique<tableaccess::TZorvanTable>();
  dir_.CopyFixture("PLAIN");
  auto p = Open("PLAIN", ttTQFOX);
  // On PLAIN the first choice has no order name and the choices name fields; choosing CITY makes
  // Find match the field's start, "par" finding Paris.
  TIncrementalSearch by_field(p.get());
  ASSERT_FALSE(by_field.Choices().empty());
  EXPECT_TRUE(by_field.Choices()[0].OrderName.empty());
  int city = -1;
  for (size_t i = 0; i < by_field.Choices().size(); ++i) {
    if (by_field.Choices()[i].FieldName == "CITY") city = static_cast<int>(i);
  }
  ASSERT_GE(city, 0);
  by_field.Choose(city);
  EXPECT_TRUE(by_field.Find("par"));
  EXPECT_EQ(p->FieldByName("CITY")->AsString(), "Paris");
}

}  // namespace
}  // namespace widgets::testing
