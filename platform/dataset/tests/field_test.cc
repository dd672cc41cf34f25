// Typed accessors, conversions and validation of the field kinds, variants,
// parameters and the text conversions under the process formats.
#include <gtest/gtest.h>

#include "dataset/params.h"
#include "dataset/text_convert.h"
#include "mem_dataset.h"
#include "rtl/format_settings.h"

namespace db::testing {
namespace {

// One row of six typed columns, all null, opened and already in edit so each test can write at
// once. S holds at most 5 characters.
std::unique_ptr<TMemDataSet> OneOfEach() {
  auto ds = std::make_unique<TMemDataSet>(std::vector<TMemDataSet::Column>{{"S", ftString, 5},
                                                                          {"SI", ftSmallint, 0},
                                                                          {"I", ftInteger, 0},
                                                                          {"F", ftFloat, 0},
                                                                          {"B", ftBoolean, 0},
                                                                          {"D", ftDate, 0}});
  ds->AddRow({});
  ds->Open();
  ds->Edit();
  return ds;
}

TEST(Fields, TypedAccessorsRoundTrip) {
  auto ds = OneOfEach();
  for (const char* name : {"S", "SI", "I", "F", "B", "D"}) EXPECT_TRUE(ds->FieldByName(name)->IsNull()) << name;
  ds->FieldByName("S")->SetAsString("abcdefg");  // cut to the size
  EXPECT_EQ(ds->FieldByName("S")->AsString(), "abcde");
  // Spaces around the number are accepted.
  ds->FieldByName("SI")->SetAsString(" -12 ");
  EXPECT_EQ(ds->FieldByName("SI")->AsInteger(), -12);
  EXPECT_EQ(ds->FieldByName("SI")->AsFloat(), -12.0);
  // An integer field rounds a float: 41.6 is stored as 42.
  ds->FieldByName("I")->SetAsFloat(41.6);
  EXPECT_EQ(ds->FieldByName("I")->AsString(), "42");
  ds->FieldByName("F")->SetAsString("2.5");
  EXPECT_EQ(ds->FieldByName("F")->AsFloat(), 2.5);
  // 2.5 reads as integer 3.
  EXPECT_EQ(ds->FieldByName("F")->AsInteger(), 3);
  // "f" is accepted as false and reads back as "False".
  ds->FieldByName("B")->SetAsString("f");
  EXPECT_FALSE(ds->FieldByName("B")->AsBoolean());
  EXPECT_EQ(ds->FieldByName("B")->AsString(), "False");
  ds->FieldByName("B")->SetAsBoolean(true);
  EXPECT_EQ(ds->FieldByName("B")->AsVariant(), Variant(true));
  ds->FieldByName("D")->SetAsDateTime(EncodeDate(2024, 2, 29));
  // Dates print in the default short format, month first, without leading zeros.
  EXPECT_EQ(ds->FieldByName("D")->AsString(), "2/29/2024");
  ds->FieldByName("D")->SetAsString("12/31/1999");
  EXPECT_EQ(ds->FieldByName("D")->AsDateTime(), EncodeDate(1999, 12, 31));
  ds->FieldByName("D")->Clear();
  EXPECT_TRUE(ds->FieldByName("D")->IsNull());
  EXPECT_EQ(ds->FieldByName("D")->AsString(), "");
}

TEST(Fields, ConversionAndRangeErrors) {
  auto ds = OneOfEach();
  struct Case {
    const char* field;
    const char* text;
    const char* message;
  } cases[] = {
      {"SI", "40000", "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"SI", "12x", "'12x' is not a valid integer value for field 'SI'"},
      {"F", "1.2.3", "'1.2.3' is not a valid floating point value for field 'F'"},
      {"B", "maybe", "'maybe' is not a valid boolean value for field 'B'"},
      {"D", "13/45/2001", "'13/45/2001' is not a valid date"},
  };
  // Each bad text raises with its exact message and must leave the field null, so a failed write
  // stores nothing.
  for (const Case& c : cases) {
    try {
      ds->FieldByName(c.field)->SetAsString(c.text);
      ADD_FAILURE() << c.field << " accepted " << c.text;
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(ds->FieldByName(c.field)->IsNull()) << c.field;
  }
  auto* i = static_cast<TIntegerField*>(ds->FieldByName("I"));
  i->SetMinValue(1);
  i->SetMaxValue(10);
  // MinValue and MaxValue bound integer writes: 11 is above the maximum of 10 and raises.
  EXPECT_THROW(i->SetAsInteger(11), EDatabaseError);
  // Reading a date from the string field raises a conversion error, not a database error.
  EXPECT_THROW(ds->FieldByName("S")->AsDateTime(), rtl::EConvertError);
}

TEST(Fields, OnValidateSeesTheNewValueAndCanRefuse) {
  auto ds = OneOfEach();
  TField* f = ds->FieldByName("I");
  f->OnValidate = [](TField& field) {
    if (field.AsInteger() < 0) DatabaseError("negative");
  };
  f->SetAsInteger(5);
  // The handler sees the new value -1 and raises; the field still reads 5 afterwards.
  EXPECT_THROW(f->SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(f->AsInteger(), 5);
}

TEST(Fields, FloatDisplayFormat) {
  auto ds = OneOfEach();
  auto* f = static_cast<TFloatField*>(ds->FieldByName("F"));
  f->SetAsFloat(1234.5);
  f->SetDisplayFormat("0.00");
  EXPECT_EQ(f->DisplayText(), "1234.50");
  f->SetDisplayFormat("#,##0.0");
  EXPECT_EQ(f->DisplayText(), "1,234.5");
  // Format "0" rounds 1234.5 to 1235, and an empty format falls back to plain text.
  f->SetDisplayFormat("0");
  EXPECT_EQ(f->DisplayText(), "1235");
  f->SetDisplayFormat("");
  EXPECT_EQ(f->DisplayText(), "1234.5");
}

TEST(TextConvert, FollowsProcessSeparatorsAndWindow) {
  // The saver restores the process formats when the test ends.
  rtl::TFormatSettingsSaver saver;
  rtl::FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FloatToText(-0.25), "-0,25");
  EXPECT_EQ(TextToFloat("1,5"), 1.5);
  // Once the decimal separator is a comma, a dot is refused.
  EXPECT_THROW(TextToFloat("1.5"), rtl::EConvertError);
  EXPECT_EQ(FloatToFixed(2.05, 1), "2,1");
  // -0.004 rounded to two places prints with no minus sign.
  EXPECT_EQ(FloatToFixed(-0.004, 2), "0,00");
  // 9.995 rounds up to 10,00, carrying into the integer part.
  EXPECT_EQ(FloatToFixed(9.995, 2), "10,00");
  rtl::FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(FloatToText(1e20), "1E20");
  EXPECT_EQ(FloatToText(123456789012345678.0), "1.23456789012346E17");
  rtl::FormatSettings().ShortDateFormat = "dd.mm.yy";
  rtl::FormatSettings().DateSeparator = '.';
  // With a window of 0, the two-digit year 07 is read in the 2000s, as the check on y / 100 shows.
  rtl::FormatSettings().TwoDigitYearCenturyWindow = 0;
  EXPECT_EQ(DateToText(EncodeDate(2007, 3, 4)), "04.03.07");
  int y, m, d;
  DecodeDate(TextToDate("04.03.07"), y, m, d);
  EXPECT_EQ(y / 100, 20);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(d, 4);
  // The first date encodes to day 0, and the second, two days later, to 2.0.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
}

TEST(Variants, ArraysAndConversions) {
  // An array variant keeps its items in order, a null among them.
  Variant keys(std::vector<Variant>{Variant("Smith"), Variant(42), Variant()});
  EXPECT_TRUE(keys.IsArray());
  EXPECT_EQ(keys.Count(), 3u);
  EXPECT_EQ(keys.Item(0).AsString(), "Smith");
  EXPECT_EQ(keys.Item(1).AsInteger(), 42);
  EXPECT_TRUE(keys.Item(2).IsNull());
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_EQ(Variant(2.5).AsString(), "2.5");
  // Text that is not a number raises a conversion error.
  EXPECT_THROW(Variant("x").AsFloat(), rtl::EConvertError);
}

TEST(Params, ParseSqlCreatesNamedInputs) {
  TParams params;
  // ':no' is inside quotes and stays as it is. :a and :A are the same name without regard to case,
  // so only a and Bee become parameters.
  std::string text = params.ParseSQL("SELECT * FROM T WHERE A = :a AND B = ':no' AND C = :Bee AND D = :A", true);
  EXPECT_EQ(text, "SELECT * FROM T WHERE A = ? AND B = ':no' AND C = ? AND D = ?");
  ASSERT_EQ(params.Count(), 2);
  // Lookup ignores case. SetAsInteger makes Bee ftInteger, and Bee is params[1] because parameters
  // are kept in order of first appearance.
  params.ParamByName("BEE").SetAsInteger(3);
  EXPECT_EQ(params[1].DataType(), ftInteger);
  // a was never assigned, so it is null.
  EXPECT_TRUE(params[0].IsNull());
  EXPECT_THROW(params.ParamByName("zzz"), EDatabaseError);
}

}  // namespace
}  // namespace db::testing
