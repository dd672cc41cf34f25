/*
 * Checks conversions between numbers and text: general, fixed, number and currency forms of
 * floats, picture formatting, integer and hex text, and parsing of integers and floats. It also
 * covers the Format and FormatArgs specifier language. Separators, currency symbol and currency
 * layouts come from a TFormatSettings. Us keeps the defaults and German switches to comma decimals
 * and a trailing currency. Overloads without settings read the process FormatSettings(), which
 * tests change only under a TFormatSettingsSaver. Try functions report failure with false, and the
 * other functions raise EConvertError with fixed messages.
 */
#include "rtl/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"

namespace rtl {
namespace {

// The defaults give '.' decimals, ',' thousands and a leading '$', as the expected strings show.
TFormatSettings Us() { return TFormatSettings{}; }

// CurrencyFormat 3 puts the amount, a space, then the symbol, as "1.50 $" shows in the positive
// table below. NegCurrFormat 8 gives "-1.50 $".
TFormatSettings German() {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.CurrencyString = "EUR";
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  return fs;
}

TEST(FloatToStr, GeneralFormWith15Digits) {
  // Values are rounded to 15 significant digits, so 0.1 + 0.2 prints "0.3" and 9.9999999999999999
  // carries to "10". Negative zero prints without a sign. A value whose integer part needs more
  // than 15 digits switches to an unpadded exponent, as does one below 0.0001: 1e14 stays plain,
  // while 1e15 and 1E-5 do not.
  struct {
    double value;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {-0.5, "-0.5"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100, "100"},
      {123.456, "123.456"},
      {999999999999999, "999999999999999"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {1e16, "1E16"},
      {1.5e20, "1.5E20"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {1.5e-10, "1.5E-10"},
      {-2.5e-300, "-2.5E-300"},
      {5e-324, "4.94065645841247E-324"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {9.9999999999999999, "10"},
      {0.9999999999999999, "1"},
      {std::nan(""), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStr(c.value, Us()), c.expected) << c.expected;
  }
  // The general form uses the settings' decimal separator but never inserts thousands separators.
  EXPECT_EQ(FloatToStr(-1234.5, German()), "-1234,5");
  EXPECT_EQ(FloatToStr(1.5e20, German()), "1,5E20");
  EXPECT_EQ(FloatToStr(0.25, InvariantFormatSettings()), "0.25");
}

TEST(FloatToStr, UsesProcessSettings) {
  TFormatSettingsSaver saver;
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  EXPECT_EQ(StrToFloat("2,5"), 2.5);
  double v = 0;
  // Once the process decimal separator is ',', a '.' is no longer accepted.
  EXPECT_FALSE(TryStrToFloat("2.5", v));
}

TEST(FloatToStrF, AllFormats) {
  struct {
    double value;
    TFloatFormat format;
    int precision, digits;
    const char* expected;
  } cases[] = {
      {1234.5678, ffGeneral, 15, 0, "1234.5678"},
      {1234.5678, ffGeneral, 6, 0, "1234.57"},
      {1234.5678, ffGeneral, 3, 0, "1.23E3"},
      {1234.5678, ffGeneral, 3, 2, "1.23E03"},
      {1234, ffGeneral, 4, 0, "1234"},
      {-1234, ffGeneral, 4, 0, "-1234"},
      {1234, ffGeneral, 3, 0, "1.23E3"},
      {-1250, ffGeneral, 2, 2, "-1.3E03"},
      {7, ffGeneral, 0, 0, "7"},
      {-100000000000000, ffGeneral, 15, 0, "-100000000000000"},
      {1234.5678, ffExponent, 5, 2, "1.2346E+03"},
      {-0.000123, ffExponent, 3, 0, "-1.23E-4"},
      {0, ffExponent, 4, 2, "0.000E+00"},
      {1234.5678, ffFixed, 15, 2, "1234.57"},
      {2.675, ffFixed, 15, 2, "2.68"},
      {1.005, ffFixed, 15, 2, "1.01"},
      {-0.001, ffFixed, 15, 2, "0.00"},
      {0.5, ffFixed, 15, 0, "1"},
      {-1.5, ffFixed, 15, 0, "-2"},
      {1.0 / 3, ffFixed, 3, 5, "0.33300"},
      {1e16, ffFixed, 15, 2, "1E16"},
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {-1234567.891, ffNumber, 15, 0, "-1,234,568"},
      {123, ffNumber, 15, 2, "123.00"},
      {999.999, ffNumber, 15, 2, "1,000.00"},
      {1234.5, ffCurrency, 15, 2, "$1,234.50"},
      {-1234.5, ffCurrency, 15, 2, "($1,234.50)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, Us()), c.expected)
        << c.expected;
  }
  // German currency puts the minus in front, as NegCurrFormat 8 lays it out.
  EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2, German()), "1.234,50 EUR");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, German()), "-1.234,50 EUR");
  EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 1, German()), "1.234,5");
}

TEST(FloatToStrF, NegativeCurrencyFormats) {
  const char* expected[] = {"($1.50)", "-$1.50",  "$-1.50",  "$1.50-",  "(1.50$)",  "-1.50$",
                            "1.50-$",  "1.50$-",  "-1.50 $", "-$ 1.50", "1.50 $-",  "$ 1.50-",
                            "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  TFormatSettings fs;
  // Runs NegCurrFormat through 0..15 and CurrencyFormat through 0..3; each value picks where the
  // sign, the symbol, a space or the parentheses go.
  for (int f = 0; f < 16; ++f) {
    fs.NegCurrFormat = static_cast<std::uint8_t>(f);
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), expected[f]) << f;
  }
  const char* positive[] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int f = 0; f < 4; ++f) {
    fs.CurrencyFormat = static_cast<std::uint8_t>(f);
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), positive[f]) << f;
  }
}

TEST(FormatFloat, Pictures) {
  // Columns: 1234, -1234, 0.5, 0 (the framework's documented examples).
  struct {
    const char* pattern;
    const char* results[4];
  } cases[] = {
      {"", {"1234", "-1234", "0.5", "0"}},
      {"0", {"1234", "-1234", "1", "0"}},
      {"0.00", {"1234.00", "-1234.00", "0.50", "0.00"}},
      {"#.##", {"1234", "-1234", ".5", ""}},
      {"#,##0.00", {"1,234.00", "-1,234.00", "0.50", "0.00"}},
      {"#,##0.00;(#,##0.00)", {"1,234.00", "(1,234.00)", "0.50", "0.00"}},
      {"#,##0.00;;Zero", {"1,234.00", "-1,234.00", "0.50", "Zero"}},
      {"0.000E+00", {"1.234E+03", "-1.234E+03", "5.000E-01", "0.000E+00"}},
      {"#.###E-0", {"1.234E3", "-1.234E3", "5E-1", "0E0"}},
  };
  const double values[4] = {1234, -1234, 0.5, 0};
  for (const auto& c : cases) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(FormatFloat(c.pattern, values[i], Us()), c.results[i])
          << "'" << c.pattern << "' " << values[i];
    }
  }
}

TEST(FormatFloat, MorePictures) {
  struct {
    const char* pattern;
    double value;
    const char* expected;
  } cases[] = {
      {"0.###E+00", 12345, "1.235E+04"},
      {"0.###E+00", 0.000123, "1.23E-04"},
      {"00.00E+000", 12345, "12.35E+003"},
      {".00E+00", 0.5, ".50E+00"},
      {"0.00E+00", -0.00012345, "-1.23E-04"},
      {"0.00", 1.005, "1.01"},
      {"0.00", 2.675, "2.68"},
      {"0.00", -0.001, "0.00"},
      {"0.00;(0.00)", -0.001, "0.00"},
      {"#,##0", 1234567890, "1,234,567,890"},
      {"#,##0", 999.5, "1,000"},
      {"000000", 42, "000042"},
      {"#", 42.5, "43"},
      {"0.0#", 3.14159, "3.14"},
      {"0.0#", 3.1, "3.1"},
      {"0.0#", 3, "3.0"},
      {"$#,##0.00", -5, "-$5.00"},
      {"\"Total: \"0.00", 5, "Total: 5.00"},
      {"0.00' kg'", 5.5, "5.50 kg"},
      {"0%", 50, "50%"},
      {"000-00-0000", 123456789, "123-45-6789"},
      {"0.00;-0.00;'nil'", 0.004, "nil"},
      {"0", 1e20, "100000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.pattern, c.value, Us()), c.expected) << c.pattern << " " << c.value;
  }
  // Thousands and decimal characters follow the settings, not the ',' and '.' written in the
  // picture.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891, German()), "1.234.567,89");
}

TEST(IntText, IntToStrAndHex) {
  // The digits argument is only a minimum width. Negative values show their two's-complement bits
  // at the width of the argument type: 8 digits for 32 bits, 16 for 64.
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
  EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(UIntToStr(18446744073709551615ULL), "18446744073709551615");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(std::int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(std::uint16_t{0x1F}, 8), "0000001F");
}

TEST(IntText, StrToInt) {
  struct {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"123", true, 123},
      {"  -42  ", true, -42},
      {"+7", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$FF", true, 255},
      {"$ff", true, 255},
      {"0x10", true, 16},
      {"x10", true, 16},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"12a", false, 0},
      {"1 2", false, 0},
      {"1.0", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t v = 99;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      // On failure StrToIntDef returns the supplied default.
      EXPECT_EQ(StrToIntDef(c.text, -5), -5);
    }
  }
  try {
    StrToInt("x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid integer value");
  }
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 3), 3);
  // Exponent notation is not integer text.
  EXPECT_THROW(StrToInt64("1e5"), EConvertError);
}

TEST(FloatText, StrToFloat) {
  struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"0", true, 0},
      {"1.5", true, 1.5},
      {"  -2.25  ", true, -2.25},
      {"+3", true, 3},
      {"1.", true, 1},
      {".5", true, 0.5},
      {"1e3", true, 1000},
      {"1.5E-3", true, 0.0015},
      {"2E+2", true, 200},
      {"0.1", true, 0.1},
      {"123456789012345678", true, 123456789012345678.0},
      {"1e-400", true, 0},
      {"0.0001e309", true, 1e305},
      {"-1e309", false, 0},
      {"100000e-330", true, 0},
      {"", false, 0},
      {" ", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"abc", false, 0},
      {"1,5", false, 0},
      {"1.2.3", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"e5", false, 0},
      {"1 000", false, 0},
      {"$10", false, 0},
      {"1e400", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x10", false, 0},
      {"1.5x", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double v = 99;
    EXPECT_EQ(TryStrToFloat(c.text, v, Us()), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    } else {
      EXPECT_EQ(v, 99);
      EXPECT_EQ(StrToFloatDef(c.text, -1, Us()), -1);
    }
  }
  try {
    StrToFloat("abc", Us());
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid floating point value");
  }
  // Only the settings' decimal separator is accepted.
  EXPECT_EQ(StrToFloat("1,5", German()), 1.5);
  EXPECT_THROW(StrToFloat("1.5", German()), EConvertError);
}

TEST(FloatText, RoundTripThroughText) {
  // After 15 significant digits, the text reads back within a relative 1e-14 of the original
  // value.
  for (double v : {0.1, 1.0 / 3, 123.456, -98765.4321, 1e-5, 6.02214076e23, 1e15}) {
    const double back = StrToFloat(FloatToStr(v, Us()), Us());
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << v;
  }
}

TEST(Format, Specifiers) {
  const TFormatSettings us = Us();
  struct {
    std::string expected;
    std::string actual;
  } cases[] = {
      {"abc", FormatArgs("abc", {}, us)},
      {"100%", FormatArgs("100%%", {}, us)},
      {"x=42", FormatArgs("x=%d", {42}, us)},
      {"[   42]", FormatArgs("[%5d]", {42}, us)},
      {"[42   ]", FormatArgs("[%-5d]", {42}, us)},
      {"[00042]", FormatArgs("[%.5d]", {42}, us)},
      {"[-0042]", FormatArgs("[%.4d]", {-42}, us)},
      {"4294967295", FormatArgs("%u", {-1}, us)},
      {"FF", FormatArgs("%x", {255}, us)},
      {"000000FF", FormatArgs("%.8x", {255}, us)},
      {"FFFFFFFF", FormatArgs("%x", {-1}, us)},
      {"FFFFFFFFFFFFFFFF", FormatArgs("%x", {std::int64_t{-1}}, us)},
      {"hello", FormatArgs("%s", {"hello"}, us)},
      {"hel", FormatArgs("%.3s", {"hello"}, us)},
      {"[   hi]", FormatArgs("[%*s]", {5, "hi"}, us)},
      {"[hi   ]", FormatArgs("[%-*s]", {5, "hi"}, us)},
      {"c", FormatArgs("%s", {'c'}, us)},
      {"3.14", FormatArgs("%f", {3.14159}, us)},
      {"3.142", FormatArgs("%.3f", {3.14159}, us)},
      {"3", FormatArgs("%.0f", {3.14159}, us)},
      {"[  3.14]", FormatArgs("[%6.2f]", {3.14159}, us)},
      {"[3.1416]", FormatArgs("[%*.*f]", {3, 4, 3.14159}, us)},
      {"1.50000000000000E+003", FormatArgs("%e", {1500.0}, us)},
      {"1.50E+003", FormatArgs("%.3e", {1500.0}, us)},
      {"0.333333333333333", FormatArgs("%g", {1.0 / 3}, us)},
      {"1.5E20", FormatArgs("%g", {1.5e20}, us)},
      {"1,234,567.89", FormatArgs("%n", {1234567.891}, us)},
      {"1,234,568", FormatArgs("%.0n", {1234567.891}, us)},
      {"$1,234.50", FormatArgs("%m", {1234.5}, us)},
      {"($1,234.5)", FormatArgs("%.1m", {-1234.5}, us)},
      {"b a b", FormatArgs("%1:s %0:s %s", {"a", "b"}, us)},
      {"7 items in A", FormatArgs("%d items in %s", {7, "A"}, us)},
      {"%D", FormatArgs("%%D", {}, us)},
      {"42", FormatArgs("%D", {42}, us)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
  // Both %f and %n take the decimal separator from the settings, and only %n inserts thousands
  // separators.
  EXPECT_EQ(FormatArgs("%.2f|%n", {1234.5, 1234.5}, German()), "1234,50|1.234,50");
}

TEST(Format, VariadicTemplateUsesProcessSettings) {
  // The variadic Format passes its arguments on with the process settings, and 64-bit unsigned
  // values print in full.
  EXPECT_EQ(Format("%s has %d records", std::string("A.DBF"), 12), "A.DBF has 12 records");
  EXPECT_EQ(Format("%d %u", 5u, std::uint64_t{18446744073709551615ULL}), "5 18446744073709551615");
  EXPECT_EQ(Format("no args"), "no args");
  TFormatSettingsSaver saver;
  FormatSettings().DecimalSeparator = ',';
  // 2.25 is exact in binary, so "2,3" shows halves rounding away from zero, with the comma from
  // the process settings.
  EXPECT_EQ(Format("%.1f", 2.25), "2,3");
}

TEST(Format, BadSpecifiersRaise) {
  const TFormatSettings us = Us();
  struct {
    const char* fmt;
    std::vector<TFormatArg> args;
  } cases[] = {
      {"%d", {1.5}},     {"%f", {1}},   {"%s", {1}},  {"%d", {"x"}},
      {"%d %d", {1}},    {"%", {1}},    {"%q", {1}},  {"%*d", {"x", 1}},
      {"%5", {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmt);
    try {
      FormatArgs(c.fmt, c.args, us);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Format '" + std::string(c.fmt) + "' invalid or incompatible with argument");
    }
  }
}

}  // namespace
}  // namespace rtl
