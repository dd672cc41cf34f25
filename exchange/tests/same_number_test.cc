// Odd but readable number texts in N fields read as the same value in every
// layer: the engine's expressions (and a condition on them), tq_GetDouble, the
// table dataset, SQL, CALCULATE and the exports' reader.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "dataset/field.h"
#include "exchange/value_source.h"
#include "exchange_fixture.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_query.h"
#include "tools/calculate.h"

namespace exchange::testing {
namespace {

// Writes odd number texts straight into the AMT bytes of a new table and checks that every reading
// path returns the value listed for them in kOdd. The table is first created and filled through
// the engine with blank amounts. It is then closed, patched on disk and reopened. Each record is
// read by expression, condition, tq_GetDouble, the dataset field and the export reader, then
// summed alone by CALCULATE, and finally read back and filtered through SQL.
struct OddNumber {
  std::string bytes;  // the six bytes of AMT N(6,2)
  double value;
};

// Each entry holds what every layer must return for those bytes, and record i+1 holds entry i. For
// example, "  1,50" must read as 1.0 but "   ,50" as 0.5, " 2.5x " as 2.5, the entry with two
// leading NUL bytes as 3.5, and the all-star text as 0.
const OddNumber kOdd[] = {
    {"   ,50", 0.5},   {"    ,5", 0.5}, {"  -,50", -0.5},
    {"  1,50", 1.0},   {" 2.5x ", 2.5}, {std::string("\0\0 3.5", 6), 3.5},
    {"  1e2 ", 100.0}, {" 12.50", 12.5}, {"******", 0.0},
};

class SameNumberTest : public ExchangeTest {};

TEST_F(SameNumberTest, EveryLayerReadsTheSameValueFromTheSameBytes) {
  const size_t count = std::size(kOdd);
  tableaccess::TTableInfo info;
  info.TableFileName = dir_ + "ODD.DBF";
  info.TableType = tableaccess::TableTypeCode(tableaccess::ttTQFOX);
  tableaccess::AddFieldDef(info, "AMT", 'N', 'T', 2, 6);
  tableaccess::AddFieldDef(info, "NAME", 'C', 'T', 0, 4);
  ASSERT_TRUE(shell::CreateTableFromInfo(info, info.TableFileName));
  {
    auto t = OpenTable("ODD.DBF");
    for (size_t i = 0; i < count; ++i) {
      // Only NAME is set here; AMT is left blank for the raw write below.
      t->Append();
      t->FieldByName("NAME")->SetAsString("r" + std::to_string(i + 1));
      t->Post();
    }
    // Closed before the file is patched, so no open table holds the records while their bytes
    // change.
    t->Close();
  }
  // The odd bytes go straight into the file.
  {
    // Opened for reading and writing without truncation, so only the six AMT bytes of each record
    // change.
    std::fstream f(info.TableFileName, std::ios::in | std::ios::out | std::ios::binary);
    std::string head(12, '\0');
    f.read(head.data(), 12);
    // Header bytes 8–9 and 10–11 hold the header length and the record length, low byte first; the
    // bytes 0x61, 0x00 give 97.
    const size_t header_size = uint8_t(head[8]) | uint8_t(head[9]) << 8;
    const size_t record_size = uint8_t(head[10]) | uint8_t(head[11]) << 8;
    for (size_t i = 0; i < count; ++i) {
      // The 1 skips the record's deletion-flag byte, and AMT is the first field. With a 97-byte
      // header and 11-byte records (flag, AMT 6, NAME 4), entry 2 lands at 97 + 2*11 + 1 = 120.
      f.seekp(static_cast<std::streamoff>(header_size + i * record_size + 1));
      f.write(kOdd[i].bytes.data(), 6);
    }
  }

  auto t = OpenTable("ODD.DBF");
  const auto& engine = tableaccess::TRV();
  for (size_t i = 0; i < count; ++i) {
    const OddNumber& c = kOdd[i];
    const int32_t recno = static_cast<int32_t>(i + 1);
    SCOPED_TRACE("record " + std::to_string(recno) + " \"" + c.bytes + "\"");
    t->SetRecNo(recno);
    EXPECT_DOUBLE_EQ(t->EvalNumeric("AMT"), c.value) << "engine expression";
    EXPECT_EQ(t->EvalLogical("AMT > 0"), c.value > 0) << "engine condition";
    // The session call is optional in the binding. Selecting this table's work area makes
    // tq_GetDouble read the record just positioned.
    if (engine.tq_SessionSelect) engine.tq_SessionSelect(0);
    engine.tq_Select(t->WorkArea());
    EXPECT_DOUBLE_EQ(engine.tq_GetDouble("AMT"), c.value) << "tq_GetDouble";
    EXPECT_DOUBLE_EQ(t->FieldByName("AMT")->AsFloat(), c.value) << "table dataset";
    std::string text;
    // The text the export reader writes for AMT must parse back to the same value.
    TTableValueReader::FieldText(*t, t->GetRecordBuffer(), 'N', 1, 6, 2, "AMT", TDateStyle::YYYYMMDD, text);
    EXPECT_DOUBLE_EQ(std::stod(text), c.value) << "export text " << text;
  }

  tools::TCalculate calc(*t, nullptr);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE("CALCULATE record " + std::to_string(i + 1));
    calc.FieldText = "AMT";
    // The FOR condition keeps one record, so Sum is that record's value alone.
    calc.ForText = "RECNO() = " + std::to_string(i + 1);
    ASSERT_TRUE(calc.QuickTest().Passed);
    shell::TNoProgress none;
    const tools::TScanResult r = calc.Run(none);
    ASSERT_FALSE(r.Failed) << r.Error;
    EXPECT_DOUBLE_EQ(calc.Results().Sum, kOdd[i].value);
  }
  t->Close();

  tableaccess::TZorvanQuery query;
  query.SetDatabaseName(dir_);
  query.SetSQLText("SELECT NAME, AMT FROM ODD");
  query.Open();
  size_t row = 0;
  // SQL must return the records in file order, one row per entry.
  for (query.First(); !query.Eof(); query.Next(), ++row) {
    ASSERT_LT(row, count);
    EXPECT_DOUBLE_EQ(query.FieldByName("AMT")->AsFloat(), kOdd[row].value) << "SQL row " << row + 1;
  }
  EXPECT_EQ(row, count);
  query.Close();
  query.SetSQLText("SELECT NAME FROM ODD WHERE AMT > 0");
  query.Open();
  size_t positive = 0;
  // Seven of the nine entries are above zero, so the WHERE must keep seven rows.
  for (const OddNumber& c : kOdd) positive += c.value > 0 ? 1 : 0;
  size_t found = 0;
  for (query.First(); !query.Eof(); query.Next()) ++found;
  EXPECT_EQ(found, positive) << "SQL condition";
  query.Close();
}

}  // namespace
}  // namespace exchange::testing
