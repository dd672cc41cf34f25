// The reference tables written by an independent xBase implementation read
// exactly as their CSV dumps say: every field, the deletion flags, memos by
// length and MD5.
#include <gtest/gtest.h>

#include <string>

#include "../common/csv.h"
#include "../common/fixtures.h"
#include "../common/md5.h"
#include "common/error.h"
#include "common/settings.h"
#include "storage/session.h"

namespace trv::storage {
namespace {

// Pairs a fixture table's base name with the driver number handed to OpenOptions, so the same
// table can be checked under more than one driver.
struct Reference {
  const char* table;
  int driver;
};

// Lets gtest print a failing parameter as table/driver, for example PLAIN/2, instead of raw bytes.
void PrintTo(const Reference& r, std::ostream* os) { *os << r.table << "/" << r.driver; }

class ReferenceTableTest : public ::testing::TestWithParam<Reference> {
 protected:
  // Closing every area after each parameter keeps one table's open state from reaching the next
  // case.
  void TearDown() override { session_.CloseAll(); }
  Session session_;
};

// Strips spaces at both ends only: "  12.5 " becomes "12.5", and a field of only spaces becomes
// empty.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

TEST_P(ReferenceTableTest, EveryRecordMatchesTheDump) {
  const Reference& ref = GetParam();
  std::string dir = testing::FixturesDir();
  // The dump has a header row, then one row per record: column 0 is the record number, column 1
  // the deletion flag ("T" when deleted), and the rest are field names.
  auto rows = testing::ReadCsv(dir + "/" + ref.table + ".csv");
  ASSERT_GT(rows.size(), 1u);
  const auto& head = rows[0];

  OpenOptions options;
  options.mode = OpenMode::kReadOnly;
  options.driver = ref.driver;
  Session& s = session_;
  s.Open(dir + "/" + ref.table + ".dbf", "", options);
  WorkArea& a = s.Current();
  // The header row is not a record, and the two leading columns are not fields, hence the minus
  // one and minus two.
  ASSERT_EQ(a.RecCount(), rows.size() - 1);
  ASSERT_EQ(size_t(a.FieldCount()), head.size() - 2);

  a.GoTop();
  for (size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    ASSERT_FALSE(a.Eof());
    ASSERT_EQ(std::to_string(a.RecNo()), row[0]);
    EXPECT_EQ(a.Deleted(), row[1] == "T") << "record " << r;
    for (size_t c = 2; c < head.size(); ++c) {
      int i = a.FindField(head[c]);
      ASSERT_GE(i, 0) << head[c];
      const FieldDef& f = a.field(i);
      std::string text;
      switch (f.type) {
        case 'C':
          a.GetText(i, &text);
          EXPECT_EQ(text, row[c]) << "record " << r << " " << f.name;
          break;
        case 'N':
          a.GetText(i, &text);
          // Numeric text is right-aligned in its width, so it is trimmed before the comparison,
          // and the parsed value must also match GetNumber.
          EXPECT_EQ(Trim(text), row[c]) << "record " << r << " " << f.name;
          EXPECT_DOUBLE_EQ(a.GetNumber(i), std::stod(row[c]));
          break;
        case 'D':
          EXPECT_EQ(std::string(a.FieldBytes(i)), row[c]) << "record " << r;
          break;
        case 'L':
          EXPECT_EQ(a.GetLogical(i), row[c] == "T") << "record " << r;
          break;
        case 'M': {
          a.GetMemo(i, &text);
          std::string expected = row[c];
          // A memo cell reads as "length:md5hex", split at the first colon, so the memo body
          // itself never appears in the CSV.
          size_t colon = expected.find(':');
          EXPECT_EQ(std::to_string(text.size()), expected.substr(0, colon)) << "record " << r;
          EXPECT_EQ(testing::Md5Hex(text), expected.substr(colon + 1)) << "record " << r;
          EXPECT_EQ(a.MemoLength(i), text.size());
          break;
        }
        default:
          FAIL() << "unexpected field type " << f.type;
      }
    }
    // One Skip per dump row, so after the last row the area must stand at Eof.
    a.Skip(1);
  }
  EXPECT_TRUE(a.Eof());
}

INSTANTIATE_TEST_SUITE_P(Tables, ReferenceTableTest,
                         ::testing::Values(Reference{"PLAIN", 1}, Reference{"CUSTNTX", 1}, Reference{"CUSTCDX", 2},
                                           Reference{"PLAIN", 2}),
                         [](const auto& info) { return std::string(info.param.table) + "_driver" + std::to_string(info.param.driver); });

TEST(ReferenceTables, SetDeletedHidesDeletedRecordsInBothDirections) {
  OpenOptions options;
  options.mode = OpenMode::kReadOnly;
  options.driver = kDriverNtx;
  Session s;
  s.Open(testing::FixturesDir() + "/CUSTNTX.dbf", "", options);
  WorkArea& a = s.Current();
  uint32_t all = a.RecCount();
  uint32_t deleted = 0;
  // Deleted records are counted with the setting off, before it hides them.
  for (a.GoTop(); !a.Eof(); a.Skip(1)) deleted += a.Deleted();
  ASSERT_GT(deleted, 0u);
  // The setting is global, so it is put back to false before the test ends.
  CurrentSettings().deleted = true;
  uint32_t forward = 0, backward = 0;
  for (a.GoTop(); !a.Eof(); a.Skip(1)) { EXPECT_FALSE(a.Deleted()); ++forward; }
  // The walk back from GoBottom must skip the same deleted records as the walk forward.
  for (a.GoBottom(); !a.Bof(); a.Skip(-1)) { EXPECT_FALSE(a.Deleted()); ++backward; }
  EXPECT_EQ(forward, all - deleted);
  EXPECT_EQ(backward, all - deleted);
  EXPECT_EQ(a.Count(), all - deleted);
  CurrentSettings().deleted = false;
  EXPECT_EQ(a.Count(), all);
  s.CloseAll();
}

}  // namespace
}  // namespace trv::storage
