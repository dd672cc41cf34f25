// Locate and Lookup over the engine: tables of key values, including values
// that carry quote characters and expression syntax.
#include <gtest/gtest.h>

#include <functional>

#include "rtl/date_time.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"
#include "table_fixture.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {
namespace {

class LocateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    dir_.CopyFixture("CUSTNTX");
    table_.SetDatabaseName(dir_.Path());
    table_.SetTableName("CUSTNTX.dbf");
    table_.SetTableType(ttTQNTX);
    table_.Open();
    rows_ = ReadCsv(FixtureDir() + "/CUSTNTX.csv");
  }

  // Record number of the first CSV row that satisfies `match`, 0 when none.
  int32_t FirstRow(const std::function<bool(const CsvRow&)>& match) const {
    for (const CsvRow& row : rows_) {
      if (match(row)) return std::stoi(row.at("RECNO"));
    }
    return 0;
  }
  // CSV values are compared without trailing blanks.
  static std::string Trimmed(const std::string& s) { return rtl::TrimRight(s); }

  TZorvanTable table_;
  std::vector<CsvRow> rows_;
};

TEST_F(LocateTest, FindsByValueAndKeepsPositionWhenNotFound) {
  struct Case {
    const char* name;
    std::string fields;
    db::Variant values;
    db::TLocateOptions options;
    std::function<bool(const CsvRow&)> match;
  };
  // Each case pairs a Locate call with a predicate over the CSV that names the expected first
  // record.
  const Case cases[] = {
      {"text with a quote", "NAME", db::Variant("dora O'Neil"), 0,
       [](const CsvRow& r) { return Trimmed(r.at("NAME")) == "dora O'Neil"; }},
      {"case-insensitive", "name", db::Variant("DORA O'NEIL"), db::loCaseInsensitive,
       [](const CsvRow& r) { return rtl::UpperCase(Trimmed(r.at("NAME"))) == "DORA O'NEIL"; }},
      {"partial key", "NAME", db::Variant("Kai"), db::loPartialKey,
       [](const CsvRow& r) { return r.at("NAME").rfind("Kai", 0) == 0; }},
      {"whole key does not match a prefix", "NAME", db::Variant("Kai"), 0,
       [](const CsvRow& r) { return Trimmed(r.at("NAME")) == "Kai"; }},
      {"number", "AGE", db::Variant(57), 0, [](const CsvRow& r) { return r.at("AGE") == "57"; }},
      {"decimals", "AMOUNT", db::Variant(-478.62), 0, [](const CsvRow& r) { return r.at("AMOUNT") == "-478.62"; }},
      {"date", "BORN", db::Variant::FromDateTime(rtl::EncodeDate(1985, 1, 12)), 0,
       [](const CsvRow& r) { return r.at("BORN") == "19850112"; }},
      {"two fields", "CITY;AGE", db::Variant(std::vector<db::Variant>{db::Variant("Berlin"), db::Variant(13)}), 0,
       [](const CsvRow& r) { return Trimmed(r.at("CITY")) == "Berlin" && r.at("AGE") == "13"; }},
      {"expression syntax in a value", "NAME", db::Variant("x\" .OR. .T. .OR. \"x"), 0,
       [](const CsvRow&) { return false; }},
      {"both quote characters", "NAME", db::Variant("a'b\"c"), 0, [](const CsvRow&) { return false; }},
      {"nothing matches", "CITY", db::Variant("Atlantis"), 0, [](const CsvRow&) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts on record 10, so a miss must leave the dataset on 10.
    table_.SetRecNo(10);
    int32_t expected = FirstRow(c.match);
    bool found = table_.Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, expected != 0);
    EXPECT_EQ(table_.RecNo(), expected != 0 ? expected : 10);
    // The dataset and the engine agree on the record.
    EXPECT_EQ(table_.FieldByName("ID")->AsInteger(), table_.RecNo());
  }
  // Locate only reads: the record count stays at the fixture's 300.
  EXPECT_EQ(table_.RecCount(), 300);  // nothing was added, changed or deleted
}

TEST_F(LocateTest, LookupReturnsTheValueAndStaysPut) {
  table_.SetRecNo(7);
  // Lookup returns the NAME of the record with ID 5 without moving.
  db::Variant name = table_.Lookup("ID", db::Variant(5), "NAME");
  int32_t id5 = FirstRow([](const CsvRow& r) { return r.at("ID") == "5"; });
  ASSERT_GT(id5, 0);
  EXPECT_EQ(name.AsString(), Trimmed(rows_[static_cast<size_t>(id5 - 1)].at("NAME")));
  EXPECT_EQ(table_.RecNo(), 7);
  // Next reaching 8 shows the dataset's buffer still sat on record 7 after the lookup.
  table_.Next();
  EXPECT_EQ(table_.RecNo(), 8);
  // Several result fields come back as an array, in the order named, so item 0 is ID.
  db::Variant both = table_.Lookup("NAME", db::Variant("dora O'Neil"), "ID;AGE");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.Item(0).AsInteger(), FirstRow([](const CsvRow& r) { return Trimmed(r.at("NAME")) == "dora O'Neil"; }));
  // A value that would break out of a quoted literal finds nothing, and neither does a null value.
  EXPECT_TRUE(table_.Lookup("NAME", db::Variant("\") .OR. (\""), "ID").IsNull());
  EXPECT_TRUE(table_.Lookup("NAME", db::Variant(), "ID").IsNull());
  EXPECT_EQ(table_.RecNo(), 8);
}

TEST(LocateLiterals, ValuesBecomeExactLiterals) {
  struct Case {
    const char* value;
    const char* literal;
  } cases[] = {
      {"plain", "\"plain\""},
      {"O'Neil", "\"O'Neil\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"a'b\"c", "\"a'b\"+'\"'+\"c\""},
      {"\"", "'\"'"},
  };
  // A value with no double quote is wrapped in double quotes. One with only double quotes is
  // wrapped in single quotes. With both, it is split into pieces joined by +, so a'b"c becomes
  // "a'b" + '"' + "c".
  for (const Case& c : cases) EXPECT_EQ(XBaseStringLiteral(c.value), c.literal) << c.value;
}

TEST(LocateLiterals, IndexKeyFieldsNamesTheFields) {
  struct Case {
    const char* key;
    const char* fields;
  } cases[] = {
      {"UPPER(LAST)+STR(AGE,3)", "LAST;AGE"},
      {"NAME", "NAME"},
      {"DTOS(BORN)+CITY", "BORN;CITY"},
      {"STR(ID,6)", "ID"},
      {"LEFT(NAME, 10)", "NAME"},
  };
  // Field names are taken from inside function calls and concatenations and joined with ';'.
  // Numeric arguments such as 3 or 10 are dropped.
  for (const Case& c : cases) EXPECT_EQ(IndexKeyFields(c.key), c.fields) << c.key;
}

}  // namespace
}  // namespace tableaccess::testing
