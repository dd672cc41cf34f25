// Random and hostile input for every parser and formatter: none may crash,
// hang or read out of bounds (run under the sanitizers in the fuzz build).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "rtl/codepage.h"
#include "rtl/date_time.h"
#include "rtl/exceptions.h"
#include "rtl/float_text.h"
#include "rtl/string_list.h"
#include "rtl/strings.h"

namespace rtl {
namespace {

std::string RandomText(std::mt19937& rng, const std::string& alphabet, int max_len) {
  std::uniform_int_distribution<int> len(0, max_len);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (int n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
  return s;
}

TEST(Robustness, RandomInputToParsersAndFormatters) {
  std::mt19937 rng(20240229);
  const std::string number_chars = "0123456789+-.,eE$xX :/ \t";
  const std::string picture_chars = "0#.,;E+-e\"'%dmyhnsztcap/: AMP";
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  const TFormatSettings fs;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = RandomText(rng, number_chars, 24);
    double f;
    std::int32_t i32;
    std::int64_t i64;
    TDateTime dt;
    TryStrToFloat(text, f, fs);
    TryStrToInt(text, i32);
    TryStrToInt64(text, i64);
    TryStrToDate(text, dt, fs);
    TryStrToDateTime(text, dt, fs);
    TryDTOSToDate(text, dt);

    const std::string picture = RandomText(rng, picture_chars, 16);
    const double value = std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    FormatFloat(picture, value, fs);
    FormatFloat(picture, 0, fs);
    FormatDateTime(picture, value / 10, fs);
    try {
      FormatArgs(picture, {1, 2.5, "s"}, fs);
    } catch (const EConvertError&) {
      // A conversion error is an allowed answer; only a crash would be a fault.
    }

    const std::string raw = RandomText(rng, bytes, 32);
    EXPECT_EQ(OemToAnsi(raw).size(), raw.size());
    Utf8ToAnsi(raw);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(raw)), raw);
    StringReplace(raw, Copy(raw, 3, 2), "xy", rfReplaceAll | rfIgnoreCase);
    TStringList list;
    list.SetCommaText(raw);
    list.SetText(raw);
    TStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(back, list);
  }
}

TEST(Robustness, ExtremeValues) {
  const TFormatSettings fs;
  for (double v : {1e308, -1e308, 5e-324, 0.0, -0.0}) {
    for (TFloatFormat f : {ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency}) {
      for (int precision : {-5, 1, 15, 18, 100}) {
        EXPECT_FALSE(FloatToStrF(v, f, precision, 100, fs).empty());
      }
    }
    EXPECT_FALSE(FormatFloat("#,##0.00", v, fs).empty());
    EXPECT_FALSE(FormatDateTime("c", v, fs).empty());
  }
  EXPECT_EQ(FormatFloat("0", 1e308, fs).size(), 309u);
  for (std::int32_t j : {INT32_MIN, INT32_MAX, -1, 1}) {
    try {
      JulianToDate(j);
    } catch (const EConvertError&) {
      // A conversion error is an allowed answer; only a crash would be a fault.
    }
  }
}

}  // namespace
}  // namespace rtl
