// Every field type through TZorvanTable, on a FoxPro table written by an
// independent xBase implementation (testdata/alltypes, made by python3-dbf):
// the values read agree with the writer and with the engine's own reading,
// and an edit of one field changes that field's bytes only, in the form the
// writer reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "rtl/date_time.h"
#include "table_fixture.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {
namespace {

// Resolves a fixture path. The environment variable TABULIX_TESTDATA_DIR wins over the
// compile-time TABULIX_TESTDATA_DIR, and a "/" joins it to the name, so "alltypes/ALLTYPES.DBF"
// lands under either root.
std::string TestData(const std::string& name) {
  const char* env = std::getenv("TABULIX_TESTDATA_DIR");
  return std::string(env != nullptr ? env : TABULIX_TESTDATA_DIR) + "/" + name;
}

// Runs the command through the shell with stderr merged into stdout and returns everything it
// printed. The exit status is discarded by pclose, and if popen fails the text "popen failed"
// comes back as ordinary output rather than as an error.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The records as python3-dbf reads them, one line each.
std::vector<std::string> PeerRecords(const std::string& dbf) {
  // The helper script lives in the source tree, not the test data directory, and reads the given
  // DBF with python3-dbf.
  std::string out = RunCommand("/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) +
                               "/tableaccess/tests/dbf_values.py " + dbf);
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on each newline. For "a|1\nb|2" the loop yields "a|1", and the unterminated rest "b|2"
  // is added by the next line. Output that ends in a newline adds no empty last line.
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) lines.push_back(out.substr(start, nl - start));
  if (start < out.size()) lines.push_back(out.substr(start));
  return lines;
}

// Returns the zero-based column of a '|'-separated line. Column("Zed|-7|x", 1) skips one '|' to
// start 4, then takes up to the next '|', giving "-7". The last column runs to the end because
// find gives npos. Too few separators give "?".
std::string Column(const std::string& line, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = line.find('|', start);
    if (start == std::string::npos) return "?";
    ++start;
  }
  return line.substr(start, line.find('|', start) - start);
}

// Builds one date-time serial from date and time parts, so test values can be written as calendar
// dates.
double Serial(int y, int m, int d, int h, int mi, int s, int ms) {
  return rtl::ComposeDateTime(rtl::EncodeDate(y, m, d), rtl::EncodeTime(h, mi, s, ms));
}

// Each test works on fresh copies in the fixture's directory, so edits never reach the shared test
// data.
class FieldTypesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The memo file is copied with the table because NOTES and PIC are read from it.
    for (const char* name : {"ALLTYPES.DBF", "ALLTYPES.FPT"}) {
      fs::copy_file(TestData(std::string("alltypes/") + name), dir_.Path() + name);
      // Owner write is added so the copies can be edited and posted even if the source files carry
      // no write permission.
      fs::permissions(dir_.Path() + name, fs::perms::owner_write, fs::perm_options::add);
    }
    table_ = Open("ALLTYPES.DBF", ttTQFOX);
  }
  std::string Dbf() const { return dir_.Path() + "ALLTYPES.DBF"; }
  db::TField* F(const char* name) { return table_->FieldByName(name); }

  std::unique_ptr<TZorvanTable> table_;
};

TEST_F(FieldTypesTest, EveryTypeGetsItsFieldType) {
  struct Case {
    const char* name;
    db::TFieldType type;
  } cases[] = {{"NAME", db::ftString},  {"QTY", db::ftInteger},  {"PRICE", db::ftCurrency}, {"STAMP", db::ftDateTime},
               {"RATIO", db::ftFloat},  {"SCORE", db::ftFloat},  {"AMOUNT", db::ftFloat},  {"SMALL", db::ftSmallint},
               {"BORN", db::ftDate},    {"OK", db::ftBoolean},   {"NOTES", db::ftMemo},    {"PIC", db::ftBlob}};
  for (const Case& c : cases) {
    ASSERT_NE(F(c.name), nullptr) << c.name;
    EXPECT_EQ(F(c.name)->DataType(), c.type) << c.name;
  }
}

TEST_F(FieldTypesTest, ValuesReadAsTheWriterAndTheEngineReadThem) {
  struct Case {
    const char* name;
    bool null;
    double value;  // numbers; date-times and dates as serials
  };
  // Three records: typical values, extremes of each type, and a mostly empty record. In the last
  // one QTY, PRICE and RATIO read as 0 but not null, while the other fields read as null.
  const std::vector<std::vector<Case>> records = {
      {{"QTY", false, 123456},
       {"PRICE", false, 1234.5678},
       {"STAMP", false, Serial(2020, 1, 2, 3, 4, 5, 678)},
       {"RATIO", false, 3.25},
       {"SCORE", false, 12.5},
       {"AMOUNT", false, 4651.11},
       {"SMALL", false, 42},
       {"BORN", false, rtl::EncodeDate(1977, 11, 7)}},
      {{"QTY", false, -2147483647},
       {"PRICE", false, -922337203685.4775},
       {"STAMP", false, Serial(1899, 12, 30, 23, 59, 59, 0)},
       {"RATIO", false, -1e-300},
       {"SCORE", false, -0.125},
       {"AMOUNT", false, -215.26},
       {"SMALL", false, -999},
       {"BORN", false, rtl::EncodeDate(2038, 1, 19)}},
      {{"QTY", false, 0},
       {"PRICE", false, 0},
       {"STAMP", true, 0},
       {"RATIO", false, 0},
       {"SCORE", true, 0},
       {"AMOUNT", true, 0},
       {"SMALL", true, 0},
       {"BORN", true, 0}},
  };
  for (size_t r = 0; r < records.size(); ++r) {
    // Record numbers are 1-based, hence r + 1.
    table_->SetRecNo(static_cast<int32_t>(r + 1));
    for (const Case& c : records[r]) {
      SCOPED_TRACE("record " + std::to_string(r + 1) + " field " + c.name);
      db::TField* f = F(c.name);
      // An ASSERT here leaves the whole test body, not just this field, when nullness disagrees.
      // The value checks after it are then skipped.
      ASSERT_EQ(f->IsNull(), c.null);
      if (c.null) continue;
      // EXPECT_DOUBLE_EQ allows a few ULPs, so values such as 1234.5678 that a decimal field
      // stores as text still compare equal.
      EXPECT_DOUBLE_EQ(f->AsFloat(), c.value);
      // The engine's expressions read the same number (date-times: their day).
      if (f->DataType() == db::ftDateTime || f->DataType() == db::ftDate) {
        EXPECT_EQ(table_->EvalString(std::string("DTOS(") + c.name + ")"), rtl::DateToDTOS(c.value));
      } else {
        // EvalNumeric runs the field name as an engine expression, giving a second, independent
        // reading of the same bytes.
        EXPECT_DOUBLE_EQ(table_->EvalNumeric(c.name), c.value);
      }
    }
  }
  table_->SetRecNo(1);
  // Non-numeric fields are checked only on record 1.
  EXPECT_EQ(F("NAME")->AsString(), "Ann");
  EXPECT_TRUE(F("OK")->AsBoolean());
  EXPECT_EQ(F("NOTES")->AsString(), "first memo");
  // The length 6 must be given explicitly: the blob begins with a NUL byte, and a plain C-string
  // constructor would stop there and yield "".
  EXPECT_EQ(F("PIC")->AsString(), std::string("\0\1\2GIF", 6));
  // DisplayText shows the currency field with its four decimals and the float without trailing
  // zeros.
  EXPECT_EQ(F("PRICE")->DisplayText(), "1234.5678");
  EXPECT_EQ(F("RATIO")->DisplayText(), "3.25");
}

TEST_F(FieldTypesTest, AnEditChangesOnlyItsFieldAndTheWriterReadsIt) {
  struct Case {
    const char* name;
    int column;                              // in the peer's line
    std::function<void(db::TField*)> set;
    const char* peer;                        // what python3-dbf reads afterwards
  };
  // The cases run in order on the same record, so each starts from the previous edit. The last one
  // clears the STAMP set earlier and expects python3-dbf to read it as None.
  const Case cases[] = {
      {"NAME", 0, [](db::TField* f) { f->SetAsString("Zed"); }, "Zed"},
      {"QTY", 1, [](db::TField* f) { f->SetAsInteger(-7); }, "-7"},
      {"PRICE", 2, [](db::TField* f) { f->SetAsFloat(12.3456); }, "12.3456"},
      {"STAMP", 3, [](db::TField* f) { f->SetAsDateTime(Serial(2021, 3, 4, 5, 6, 7, 89)); },
       "2021-03-04 05:06:07.089000"},
      {"RATIO", 4, [](db::TField* f) { f->SetAsFloat(-2.5); }, "-2.5"},
      {"SCORE", 5, [](db::TField* f) { f->SetAsFloat(1.25); }, "1.25"},
      {"AMOUNT", 6, [](db::TField* f) { f->SetAsFloat(99.99); }, "99.99"},
      {"SMALL", 7, [](db::TField* f) { f->SetAsInteger(7); }, "7"},
      {"BORN", 8, [](db::TField* f) { f->SetAsDateTime(rtl::EncodeDate(2001, 2, 3)); }, "2001-02-03"},
      {"OK", 9, [](db::TField* f) { f->SetAsBoolean(false); }, "False"},
      {"STAMP", 3, [](db::TField* f) { f->Clear(); }, "None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = RawRecord(Dbf(), 1);
    table_->SetRecNo(1);
    table_->Edit();
    c.set(F(c.name));
    table_->Post();
    std::string after = RawRecord(Dbf(), 1);
    // FieldNo is 1-based while FieldInfos is indexed from 0.
    const TFieldInfo& info = table_->FieldInfos()[static_cast<size_t>(F(c.name)->FieldNo() - 1)];
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      // A byte counts as inside only when it lies in [RawOffset, RawOffset + Width). Every other
      // byte of the raw record must be identical to its state before the edit.
      bool inside = static_cast<int>(i) >= info.RawOffset && static_cast<int>(i) < info.RawOffset + info.Width;
      if (!inside) {
        EXPECT_EQ(after[i], before[i]) << "byte " << i << " outside the field changed";
      }
    }
    std::vector<std::string> peer = PeerRecords(Dbf());
    // If the peer printed nothing, the failure message shows whether python3 can import the dbf
    // module, which separates a missing tool from a bad file.
    ASSERT_GE(peer.size(), 1u) << RunCommand("/usr/bin/python3 -c 'import dbf'");
    // peer[0] is record 1, the one just edited.
    EXPECT_EQ(Column(peer[0], c.column), c.peer) << peer[0];
    // And the table reads back what it wrote.
    table_->Refresh();
    // Only the clearing case is checked for null here; the other values were already confirmed
    // through the peer.
    if (std::string(c.peer) == "None") {
      EXPECT_TRUE(F(c.name)->IsNull());
    }
  }
  // The other records were not touched.
  std::vector<std::string> peer = PeerRecords(Dbf());
  ASSERT_EQ(peer.size(), 3u);
  // Record 2 still holds its original values after all the edits. The timestamp shows no fraction
  // because its milliseconds are 0, whereas the edited STAMP above printed ".089000".
  EXPECT_EQ(peer[1], "Bob|-2147483647|-922337203685.4775|1899-12-30 23:59:59|-1e-300|-0.125|-215.26|-999|2038-01-19|False||0 bytes");
}

TEST_F(FieldTypesTest, AnAppendedRecordReadsBackThroughTheWriter) {
  // AMOUNT and SMALL are left unset, so the peer line shows None in columns 6 and 7.
  table_->Append();
  F("NAME")->SetAsString("New");
  F("QTY")->SetAsInteger(2147483647);
  F("PRICE")->SetAsFloat(-0.0001);
  // Year 1 with one millisecond checks the low end of the date-time range; the peer prints the
  // millisecond as ".001000".
  F("STAMP")->SetAsDateTime(Serial(1, 1, 1, 0, 0, 0, 1));
  F("RATIO")->SetAsFloat(6.02214076e23);
  F("SCORE")->SetAsFloat(-99.5);
  F("BORN")->SetAsDateTime(rtl::EncodeDate(9999, 12, 31));
  F("OK")->SetAsBoolean(true);
  table_->Post();
  std::vector<std::string> peer = PeerRecords(Dbf());
  // Three fixture records plus the appended one.
  ASSERT_EQ(peer.size(), 4u);
  EXPECT_EQ(peer[3], "New|2147483647|-0.0001|0001-01-01 00:00:00.001000|6.02214076e+23|-99.5|None|None|9999-12-31|True||0 bytes");
}

TEST_F(FieldTypesTest, ValuesABinaryFieldCannotHoldAreRefused) {
  table_->SetRecNo(1);
  std::string before = RawRecord(Dbf(), 1);
  table_->Edit();
  // 1e300 is far outside what PRICE can store. The setter accepts it, and the refusal only comes
  // at Post.
  F("PRICE")->SetAsFloat(1e300);
  EXPECT_THROW(table_->Post(), EZorvanError);
  // Cancel discards the failed edit, and the raw bytes must then match the state before it,
  // proving nothing partial was written.
  table_->Cancel();
  EXPECT_EQ(RawRecord(Dbf(), 1), before);
}

}  // namespace
}  // namespace tableaccess::testing
