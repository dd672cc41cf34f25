// The parameter stream: bytes as written, and every type read back as written.
#include "tableaccess/sql_param_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rtl/date_time.h"
#include "zorvansql60.h"

namespace tableaccess {
namespace {

// A null parameter list and an empty one both give an empty stream, and an empty stream reads back
// as no entries.
TEST(SqlParamStream, NoParametersGiveAnEmptyStream) {
  db::TParams params;
  EXPECT_EQ(ParamsToStreamBytes(&params), "");
  EXPECT_EQ(ParamsToStreamBytes(nullptr), "");
  EXPECT_TRUE(ReadParamStream("").empty());
}

// Each entry has a 32-character header: 8 hex digits of value size, 2 hex digits of stream type, 2
// of parameter type and the name padded to 20 characters. The value bytes follow, here 7 as four
// little-endian bytes: 8+2+2+20+4 = 36.
TEST(SqlParamStream, IntegerEntryIsThirtySixBytes) {
  db::TParams params;
  params.CreateParam(db::ftInteger, "ID", db::ptInput).SetAsInteger(7);
  std::string bytes = ParamsToStreamBytes(&params);
  ASSERT_EQ(bytes.size(), 36u);
  EXPECT_EQ(bytes.substr(0, 8), "00000004");
  EXPECT_EQ(bytes.substr(8, 2), "03");
  EXPECT_EQ(bytes.substr(10, 2), "01");
  EXPECT_EQ(bytes.substr(12, 20), "ID" + std::string(18, ' '));
  EXPECT_EQ(bytes.substr(32), std::string("\x07\x00\x00\x00", 4));
}

// Empty text is sent as a single zero byte, with size 00000001 and 33 bytes in all. The
// 25-character name is cut to its first 20 characters.
TEST(SqlParamStream, EmptyTextIsOneZeroByteAndLongNamesAreCut) {
  db::TParams params;
  params.CreateParam(db::ftString, "ABCDEFGHIJKLMNOPQRSTUVWXY", db::ptInput).SetAsString("");
  std::string bytes = ParamsToStreamBytes(&params);
  ASSERT_EQ(bytes.size(), 33u);
  EXPECT_EQ(bytes.substr(0, 8), "00000001");
  EXPECT_EQ(bytes.substr(12, 20), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(bytes[32], '\0');
}

// Thirteen parameters of different types must read back in order, with their values, names, stream
// types and parameter direction. This includes negative, out-of-range and pre-1900 values and
// blobs holding zero and 0xFF bytes.
TEST(SqlParamStream, EveryTypeReadsBackAsWritten) {
  double date = rtl::EncodeDate(2024, 2, 29);
  double date_time = date + rtl::EncodeTime(13, 45, 30, 250);
  double old_date_time = rtl::EncodeDate(1850, 7, 4) + rtl::EncodeTime(6, 0, 0, 0);
  db::TParams params;
  params.CreateParam(db::ftString, "S", db::ptInput).SetAsString("it's");
  params.CreateParam(db::ftSmallint, "SI", db::ptInput).SetValue(db::Variant(-12));
  params.CreateParam(db::ftWord, "W", db::ptInput).SetValue(db::Variant(65000));
  params.CreateParam(db::ftBoolean, "B", db::ptInput).SetAsBoolean(true);
  params.CreateParam(db::ftInteger, "I", db::ptInputOutput).SetAsInteger(-2000000000);
  params.CreateParam(db::ftFloat, "F", db::ptInput).SetAsFloat(3.25);
  params.CreateParam(db::ftCurrency, "C", db::ptInput).SetValue(db::Variant(19.99));
  params.CreateParam(db::ftDate, "D", db::ptInput).SetAsDate(date);
  params.CreateParam(db::ftTime, "T", db::ptInput).SetValue(db::Variant::FromDateTime(rtl::EncodeTime(23, 59, 59, 999)));
  params.CreateParam(db::ftDateTime, "DT", db::ptInput).SetAsDateTime(date_time);
  params.CreateParam(db::ftDateTime, "OLD", db::ptInput).SetAsDateTime(old_date_time);
  params.CreateParam(db::ftMemo, "M", db::ptInput).SetAsMemo("line 1\r\nline 2");
  params.CreateParam(db::ftBlob, "BL", db::ptInput).SetAsBlob(std::string("\x00\x01\xFF", 3));

  std::vector<TSqlStreamParam> read = ReadParamStream(ParamsToStreamBytes(&params));
  ASSERT_EQ(read.size(), 13u);
  EXPECT_EQ(read[0].Value.AsString(), "it's");
  EXPECT_EQ(read[0].StreamType, ZSQL_FT_STRING);
  EXPECT_EQ(read[1].Value.AsInteger(), -12);
  EXPECT_EQ(read[2].Value.AsInteger(), 65000);
  EXPECT_TRUE(read[3].Value.AsBoolean());
  EXPECT_EQ(read[4].Value.AsInteger(), -2000000000);
  EXPECT_EQ(read[4].ParamType, db::ptInputOutput);
  EXPECT_DOUBLE_EQ(read[5].Value.AsFloat(), 3.25);
  EXPECT_DOUBLE_EQ(read[6].Value.AsFloat(), 19.99);
  EXPECT_EQ(read[6].StreamType, ZSQL_FT_CURRENCY);
  EXPECT_DOUBLE_EQ(read[7].Value.AsDateTime(), date);
  EXPECT_EQ(read[7].StreamType, ZSQL_FT_DATE);
  // Times and date-times are compared within 1e-9 instead of exactly, because they pass through
  // the stream's own encoding.
  EXPECT_NEAR(read[8].Value.AsDateTime(), rtl::EncodeTime(23, 59, 59, 999), 1e-9);
  EXPECT_NEAR(read[9].Value.AsDateTime(), date_time, 1e-9);
  EXPECT_EQ(read[9].StreamType, ZSQL_FT_DATETIME);
  EXPECT_NEAR(read[10].Value.AsDateTime(), old_date_time, 1e-9);
  EXPECT_EQ(read[11].Value.AsString(), "line 1\r\nline 2");
  EXPECT_EQ(read[11].StreamType, ZSQL_FT_MEMO);
  EXPECT_EQ(read[12].Value.AsString(), std::string("\x00\x01\xFF", 3));
  EXPECT_EQ(read[12].Name, "BL");
}

// Day numbers count 1 January of year 1 as day 1, so date value 0.0 is day 693594. Milliseconds
// count from that date at 0: one and a half days later is 129,600,000.
TEST(SqlParamStream, DayNumbersCountFromTheFirstOfJanuaryOfYearOne) {
  EXPECT_EQ(DateToStreamDay(rtl::EncodeDate(1, 1, 1)), 1);
  EXPECT_EQ(DateToStreamDay(0.0), 693594);
  EXPECT_DOUBLE_EQ(DateTimeToStreamMSecs(rtl::EncodeDate(1, 1, 1)), 0.0);
  EXPECT_DOUBLE_EQ(DateTimeToStreamMSecs(rtl::ComposeDateTime(rtl::EncodeDate(1, 1, 2), 0.5)), 86400000.0 * 1.5);
}

TEST(SqlParamStream, EmptyEntryIsThirtyTwoCharactersAndLaterEntriesStillRead) {
  // A header with size 00000000 has no value bytes, so the next entry must start right after its
  // 32 characters.
  std::string stream = "00000000" "0F" "01" + std::string("EMPTYBLOB") + std::string(11, ' ');
  stream += "00000004" "03" "01" + std::string("N") + std::string(19, ' ') + std::string("\x2A\x00\x00\x00", 4);
  std::vector<TSqlStreamParam> read = ReadParamStream(stream);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].Size, 0u);
  EXPECT_TRUE(read[0].Value.IsNull());
  EXPECT_EQ(read[1].Name, "N");
  // 0x2A in little-endian order is 42.
  EXPECT_EQ(read[1].Value.AsInteger(), 42);
}

// Each broken stream must raise EDatabaseError. The cases are: non-hex type digits, non-hex
// parameter type, parameter type 09 out of range, a 10-byte header, 2 value bytes where the size
// says 4, and an integer whose declared size is 2.
TEST(SqlParamStream, MalformedStreamsAreRefusedWithAClearError) {
  const std::string name(20, ' ');
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"type not hexadecimal", "00000000" "ZZ" "01" + name},
      {"parameter type not hexadecimal", "00000000" "03" "G1" + name},
      {"parameter type out of range", "00000000" "03" "09" + name},
      {"header cut short", "0000000403"},
      {"value cut short", "00000004" "03" "01" + name + "ab"},
      {"integer of the wrong size", "00000002" "03" "01" + name + "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(ReadParamStream(c.bytes), db::EDatabaseError) << c.what;
  }
}

// A size field that is not hexadecimal is read as 0, so the entry gets no value and the reading
// does not fail.
TEST(SqlParamStream, SizeThatIsNotHexadecimalCountsAsZero) {
  std::string stream = "XXXXXXXX" "01" "01" + std::string("P") + std::string(19, ' ');
  std::vector<TSqlStreamParam> read = ReadParamStream(stream);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].Size, 0u);
}

// ftUnknown and ftLargeint are refused with different messages that name the parameter.
TEST(SqlParamStream, TypesWithoutBinaryFormAreRefused) {
  db::TParams unknown;
  unknown.CreateParam(db::ftUnknown, "U", db::ptInput);
  try {
    ParamsToStreamBytes(&unknown);
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'U' is of an unknown type");
  }
  db::TParams large;
  large.CreateParam(db::ftLargeint, "L", db::ptInput);
  try {
    ParamsToStreamBytes(&large);
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'L' is of an unsupported type");
  }
}

// The 11 bytes already in the stream are replaced, not appended to: 32 header characters plus a
// 2-byte boolean give size 34, and the position is left back at 0.
TEST(SqlParamStream, WritesIntoAMemoryStreamAtPositionZero) {
  db::TParams params;
  params.CreateParam(db::ftBoolean, "OK", db::ptInput).SetAsBoolean(false);
  db::TMemoryStream stream;
  stream.WriteBuffer("old content", 11);
  ParamsToStream(&params, stream);
  EXPECT_EQ(stream.Size(), 34);
  EXPECT_EQ(stream.Position(), 0);
}

}  // namespace
}  // namespace tableaccess
