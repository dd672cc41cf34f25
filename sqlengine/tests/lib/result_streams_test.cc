// Structure and record streams built from a result.
#include "lib/result_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zorvansql60.h"

namespace sqlengine {
namespace {

// A result of `rows` rows with a text column (10 bytes) and an integer column.
class TFakeResult : public TResultSource {
 public:
  // With record_numbers false, FillRow returns -1 for every row, which the record stream then
  // shows as FFFFFFFF.
  explicit TFakeResult(int32_t rows, bool record_numbers = true) : rows_(rows), record_numbers_(record_numbers) {}
  int32_t ColumnCount() override { return 2; }
  TResultColumn Column(int32_t index) override {
    if (index == 0) return {"NAME", ZSQL_FT_STRING, 10, 0, false};
    // The amount starts at byte 11, one byte after the 10-byte name, so RecordSize is 11 + 4 = 15.
    return {"AMOUNT", ZSQL_FT_INTEGER, 4, 11, true};
  }
  int32_t RowCount() override { return rows_; }
  int32_t RecordSize() override { return 15; }
  // Writes "ROW<n>" at the start of the buffer and the row as 4 raw bytes at offset 11. It returns
  // row * 10 as the record number, so row 3 gives 30.
  int32_t FillRow(int32_t row, char* buffer) override {
    std::string name = "ROW" + std::to_string(row);
    std::memcpy(buffer, name.c_str(), name.size());
    std::memcpy(buffer + 11, &row, 4);
    // ColumnIsNull gets no row, so it answers for the row filled last; the stream builder must
    // therefore ask about nulls after FillRow of the same row.
    last_row_ = row;
    return record_numbers_ ? row * 10 : -1;
  }
  std::string BlobValue(int32_t, int32_t) override { return {}; }
  // Odd rows have no amount.
  bool ColumnIsNull(int32_t index) override { return index == 1 && last_row_ % 2 == 1; }

 private:
  int32_t rows_;
  bool record_numbers_;
  int32_t last_row_ = 0;
};

// The digits asked are a minimum width, never a cut: 0x12345 keeps all five digits. -1 shows as
// its 32-bit pattern.
TEST(ResultStreams, HexTextHasAtLeastTheDigitsAsked) {
  EXPECT_EQ(HexText(0, 4), "0000");
  EXPECT_EQ(HexText(255, 4), "00FF");
  EXPECT_EQ(HexText(0x12345, 4), "12345");
  EXPECT_EQ(HexText(-1, 8), "FFFFFFFF");
  EXPECT_EQ(HexText(7, 8), "00000007");
  EXPECT_EQ(HexText(0, 0), "0");
  EXPECT_EQ(HexText(0xABCDEF01, 8), "ABCDEF01");
  EXPECT_EQ(HexText(0x10, 1), "10");
}

// Each column gives five CRLF lines: its name, the type code, the size and the offset as four hex
// digits, then Y or N for whether it can be null. For AMOUNT these are 0003, 0004 (4 bytes), 000B
// (offset 11) and Y.
TEST(ResultStreams, StructureIsFiveLinesPerColumn) {
  TFakeResult result(0);
  EXPECT_EQ(BuildStructureStream(result),
            "NAME\r\n0001\r\n000A\r\n0000\r\nN\r\n"
            "AMOUNT\r\n0003\r\n0004\r\n000B\r\nY\r\n");
}

TEST(ResultStreams, BatchesOfRows) {
  struct Case {
    int32_t rows, start, count, expected;
  };
  // {1000, 951, 100} reads only the 50 rows left through row 1000, and {10, 10, 5} reads just the
  // last row. Starts 0 and 1 both give 3 rows. A start past the end, no rows, or a zero or
  // negative count gives 0.
  const Case cases[] = {
      {1000, 951, 100, 50}, {1000, 0, 3, 3}, {1000, 1, 3, 3}, {10, 5, 0, 0},
      {10, 11, 5, 0},       {0, 1, 100, 0},  {10, 10, 5, 1},  {10, 2, -4, 0},
  };
  for (const Case& c : cases) {
    TFakeResult result(c.rows);
    int32_t read = -1;
    std::string stream = BuildRecordStream(result, c.start, c.count, read);
    EXPECT_EQ(read, c.expected) << c.start << " " << c.count;
    // The stream is the 8-digit hex count, then for each row an 8-digit record number and the
    // 15-byte buffer, 23 bytes in all.
    ASSERT_EQ(stream.size(), 8u + static_cast<size_t>(c.expected) * (8 + 15));
    EXPECT_EQ(stream.substr(0, 8), HexText(c.expected, 8));
  }
}

TEST(ResultStreams, RowsCarryRecordNumberAndBuffer) {
  TFakeResult result(20);
  int32_t read = 0;
  std::string stream = BuildRecordStream(result, 3, 2, read);
  ASSERT_EQ(read, 2);
  // The first row read is row 3, whose record number 30 is 1E in hex. The second row's number 40
  // (hex 28) starts 23 bytes further on.
  EXPECT_EQ(stream.substr(8, 8), "0000001E");
  EXPECT_EQ(stream.substr(16, 4), "ROW3");
  int32_t value = 0;
  std::memcpy(&value, stream.data() + 16 + 11, 4);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(stream.substr(8 + 23, 8), "00000028");
}

TEST(ResultStreams, RowsWithoutRecordNumbersShowAllBitsSet) {
  TFakeResult result(2, false);
  int32_t read = 0;
  std::string stream = BuildRecordStream(result, 1, 2, read);
  // The two record numbers sit at 8 and at 8 + 23 = 31.
  EXPECT_EQ(stream.substr(8, 8), "FFFFFFFF");
  EXPECT_EQ(stream.substr(31, 8), "FFFFFFFF");
}


TEST(ResultStreams, NullBitmapsFollowTheRowsWhenAsked) {
  TFakeResult result(20);
  int32_t read = 0;
  std::string plain = BuildRecordStream(result, 3, 3, read);
  std::string flagged = BuildRecordStream(result, 3, 3, read, true);
  ASSERT_EQ(read, 3);
  // With the flag, one bitmap of NullBitmapSize(2) = 1 byte per row follows all the rows, not each
  // row. Bit n stands for column n.
  ASSERT_EQ(flagged.size(), plain.size() + 3);
  EXPECT_EQ(flagged.substr(0, plain.size()), plain);
  // Rows 3, 4 and 5: the amount (bit 1) is null in 3 and 5.
  EXPECT_EQ(flagged.substr(plain.size()), std::string("\x02\x00\x02", 3));
  // The size is the column count over 8, rounded up: 9 columns need 2 bytes.
  EXPECT_EQ(NullBitmapSize(0), 0);
  EXPECT_EQ(NullBitmapSize(8), 1);
  EXPECT_EQ(NullBitmapSize(9), 2);
}

}  // namespace
}  // namespace sqlengine
