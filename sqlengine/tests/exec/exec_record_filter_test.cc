// The byte tests of a WHERE's comparisons (TRecordFilter) against the
// comparison nodes they stand for: every comparison of a field with a
// constant, either way round, and every IN list of constants gives the same answer on every record of a
// table that holds the values a field can hold (blanks, '*' overflow,
// leading blanks and signs, -0, fewer decimals than the field's, a comma
// for the point, trailing blanks and NULs in texts, case, damaged dates and
// logicals).  Then whole statements on the scan's threads give the rows the
// expressions give.
#include <cmath>
#include <fstream>

#include "exec/exec_parallel.h"
#include "exec/record_filter.h"
#include "exec/table_source.h"
#include "exec_fixture.h"
#include "expr_fields.h"

namespace sqlengine::testing {
namespace {

const std::vector<std::string> kNumbers = {"",      "*****", "0",     "-0",   "0.00",   "-0.00", "1.5",   "1.50",
                                           "  -1",  "-.5",   ",5",    "-,5",  "1e3",    "+3",    "1,5",   "abc",
                                           "1.2.3", "99999.99", "-9999.99", "0.01", "- 1", "12345678"};
const std::vector<std::string> kWholes = {"", "****", "0", "-0", "12", "-12", "9999", "-999", "1e3", "1.5", "+7", "x"};
const std::vector<std::string> kTexts = {"",     "Oslo",    "oslo", "Oslo  ", " Oslo", "Osl", "Oslob", "OSLO",
                                         std::string("Os\0lo", 5), "Z\xc3\xbcrich", "\x01", "~",
                                         std::string("Oslo\0ab", 7), "Bergamo1"};
const std::vector<std::string> kDates = {"",         "20000101", "19991231", "2000010",  "abcdefgh",
                                         "00000000", " 2000101", "20001301", "20000102", "0"};
const std::vector<std::string> kLogicals = {"", "T", "F", "Y", "N", "t", "?", "y", "f"};

class RecordFilterTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    // Every value of each list meets every value of the others' lists over
    // the records (the list lengths share no factor with one another's
    // products often enough), every 7th record flagged deleted.
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < kRecords; ++i) {
      auto pick = [&](const std::vector<std::string>& values, int step) {
        return values[static_cast<size_t>(i / step) % values.size()];
      };
      rows.push_back({std::to_string(i), pick(kTexts, 1), pick(kNumbers, 3), pick(kWholes, 5), pick(kDates, 7),
                      pick(kLogicals, 11)});
    }
    table_ = Table("P", {{"ID", 'C', 6}, {"T", 'C', 8}, {"N", 'N', 8, 2}, {"W", 'N', 4}, {"D", 'D', 8}, {"L", 'L', 1}},
                   rows);
    std::fstream f(Dir() + "P.dbf", std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[12];
    f.read(reinterpret_cast<char*>(header), sizeof header);
    const int header_size = header[8] | header[9] << 8;
    const int record_size = header[10] | header[11] << 8;
    for (int i = 0; i < kRecords; i += 7) {
      f.seekp(header_size + static_cast<std::streamoff>(i) * record_size);
      f.put('*');
    }
  }
  void TearDown() override {
    TRecordFilter::SetByteTestsForTests(true);
    TParallelAggregate::SetChunkRecordsForTests(0);
    ExecTest::TearDown();
  }

  static constexpr int kRecords = 2000;
  tableaccess::TZorvanTable* table_ = nullptr;
};

// A constant of a comparison: its type and value.
struct TConstant {
  TExprType type;
  double number;
  std::string text;
  TExprPtr Make() const {
    switch (type) {
      case ttString: return std::make_unique<TStringLiteral>(text);
      case ttFloat: return std::make_unique<TFloatLiteral>(number);
      case ttInteger: return std::make_unique<TIntegerLiteral>(static_cast<int32_t>(number));
      case ttBoolean: return std::make_unique<TBooleanLiteral>(number != 0);
    }
    return nullptr;
  }
};

TEST_F(RecordFilterTest, ByteTestsAnswerAsTheComparisons) {
  table_->Open();
  TTableSource source(table_);
  ASSERT_TRUE(source.Fast());
  source.BeginScan();
  // The constants each field is compared with: of its own type and of the
  // other number type, values the records hold and values between them.
  std::vector<TConstant> numbers;
  for (double d : {0.0, -0.0, 1.5, -1.0, -0.5, 0.5, 1000.0, 3.0, 99999.99, 0.01, 1e300}) {
    numbers.push_back({ttFloat, d, {}});
  }
  for (int32_t n : {0, 12, -12, 9999, 1, -1, 1000, 7}) numbers.push_back({ttInteger, static_cast<double>(n), {}});
  std::vector<TConstant> texts;
  for (const char* t : {"", "Oslo", "oslo", "Osl", "Oslo ", "Os", "OSLO", "Z", "\x01", "\xc3", "Bergamo1", "Bergamo"}) {
    texts.push_back({ttString, 0, t});
  }
  const std::vector<TConstant> truths = {{ttBoolean, 1, {}}, {ttBoolean, 0, {}}};
  // A date compares as its day number: the days the records hold and next to them.
  std::vector<TConstant> days = {{ttFloat, 0, {}}};
  TSourceField* date = source.FindField("D");
  for (source.First(); !source.Eof(); source.Next()) {
    if (!date->IsNull() && days.size() < 12) {
      days.push_back({ttFloat, date->AsFloat(), {}});
      days.push_back({ttFloat, date->AsFloat() + 0.5, {}});
    }
  }
  const std::vector<std::pair<const char*, const std::vector<TConstant>*>> cases = {
      {"N", &numbers}, {"W", &numbers}, {"T", &texts}, {"D", &days}, {"L", &truths}};
  int compared = 0;
  for (const auto& [name, constants] : cases) {
    TSourceField* field = source.FindField(name);
    ASSERT_NE(field, nullptr);
    for (const TConstant& constant : *constants) {
      for (TOperator op : {opEq, opNEQ, opLT, opGT, opLTE, opGTE}) {
        if (constant.type == ttBoolean && op != opEq && op != opNEQ) continue;
        for (bool field_first : {true, false}) {
          SCOPED_TRACE(std::string(name) + " " + OperatorName(op).data() + " " + constant.text + " " +
                       std::to_string(constant.number) + " type " + std::to_string(constant.type) +
                       (field_first ? ", field first" : ", constant first"));
          TExprPtr field_node = std::make_unique<TFieldExpr>(field, nullptr, nullptr, "", name);
          TExprPtr left = field_first ? std::move(field_node) : constant.Make();
          TExprPtr right = field_first ? constant.Make() : std::move(field_node);
          TRelationalOp compare(op, std::move(left), std::move(right));
          TRecordFilter filter;
          filter.Add(&compare, source);
          ASSERT_EQ(filter.ByteTests(), 1);
          for (source.First(); !source.Eof(); source.Next()) {
            // The expression first, from its own decoding; then the byte
            // test, which leaves a number it read for the expressions after
            // it: the same one.
            const bool expected = compare.AsBoolean();
            const bool null = field->IsNull();
            const bool number = field->ExprType() != ttString;
            const double value = number ? field->AsFloat() : 0;
            ASSERT_EQ(filter.Holds(source.Raw()), expected) << "record " << source.RecNo();
            ASSERT_EQ(field->IsNull(), null) << "record " << source.RecNo();
            if (number) {
              ASSERT_EQ(std::signbit(field->AsFloat()), std::signbit(value)) << "record " << source.RecNo();
              ASSERT_EQ(field->AsFloat(), value) << "record " << source.RecNo();
            }
            ++compared;
          }
        }
      }
    }
  }
  // IN lists of constants of one kind.
  const std::vector<std::vector<TConstant>> lists = {
      {{ttFloat, 0, {}}, {ttFloat, 1.5, {}}, {ttFloat, -1, {}}, {ttFloat, 0.01, {}}},
      {{ttInteger, 12, {}}, {ttInteger, -12, {}}, {ttInteger, 0, {}}, {ttInteger, 1000, {}}},
      {{ttString, 0, "Oslo"}, {ttString, 0, ""}, {ttString, 0, "Osl"}, {ttString, 0, "\x01"}},
      {days[1], days[3], days[0]},
  };
  for (const char* name : {"N", "W", "T", "D"}) {
    TSourceField* field = source.FindField(name);
    for (size_t l = 0; l < lists.size(); ++l) {
      const bool text_list = lists[l].front().type == ttString;
      if (text_list != (name == std::string("T"))) continue;
      SCOPED_TRACE(std::string(name) + " IN list " + std::to_string(l));
      std::vector<TExprPtr> values;
      for (const TConstant& c : lists[l]) values.push_back(c.Make());
      TInListExpr in(std::make_unique<TFieldExpr>(field, nullptr, nullptr, "", name), std::move(values),
                     std::vector<bool>(lists[l].size(), true));
      TRecordFilter filter;
      filter.Add(&in, source);
      ASSERT_EQ(filter.ByteTests(), 1);
      for (source.First(); !source.Eof(); source.Next()) {
        const bool expected = in.AsBoolean();
        ASSERT_EQ(filter.Holds(source.Raw()), expected) << "record " << source.RecNo();
        ++compared;
      }
    }
  }
  source.EndScan();
  EXPECT_GT(compared, 0);
}

// Whole statements on the scan's threads, their WHEREs split into byte tests
// and expressions, give the rows and sums the expressions alone give (and
// the one-pass scan of the same table: its rows), with deleted records shown and
// hidden.
TEST_F(RecordFilterTest, StatementsOnThreadsKeepTheRowsOfTheExpressions) {
  const char* wheres[] = {
      "N > 0",
      "T = 'Oslo' AND N > 0",
      "N > 0 AND UPPER(T) = 'OSLO' AND W <> 12",
      "W BETWEEN -12 AND 12 AND L = TRUE",
      "D >= '2000-01-01' AND N <= 1.5",
      "0 < W AND 'Osl' < T",
      "N = -0 OR T = ''",
      "W IN (12, -12, 0) AND T IN ('Oslo', '', 'Osl') AND N IN (1.5, -1, 0)",
  };
  for (int deleted : {0, -1}) {
    tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(deleted));
    for (const char* where : wheres) {
      for (const std::string& sql : {std::string("SELECT ID FROM P WHERE ") + where,
                                    std::string("SELECT COUNT(*), SUM(N), MAX(W), MIN(T) FROM P WHERE ") + where}) {
        SCOPED_TRACE(sql + (deleted ? " (deleted hidden)" : ""));
        TParallelAggregate::SetChunkRecordsForTests(0);
        Query().SetThreads(1);
        const std::vector<std::string> one_pass = Rows(sql);
        TParallelAggregate::SetChunkRecordsForTests(128);
        Query().SetThreads(3);
        TRecordFilter::SetByteTestsForTests(false);
        const std::vector<std::string> expressions = Rows(sql);
        TRecordFilter::SetByteTestsForTests(true);
        EXPECT_EQ(Rows(sql), expressions);
        // Sums over chunks may differ from a one-pass sum in their last bits.
        if (sql.rfind("SELECT ID", 0) == 0) {
          EXPECT_EQ(expressions, one_pass);
        }
      }
    }
  }
  tableaccess::LocalEngine().SetDeleted(0);
  Query().SetThreads(0);
}

}  // namespace
}  // namespace sqlengine::testing
