// The saved-expression records as bytes, the list operations, the
// evaluator's text routines and the function catalogue's list.
#include "exprbuilder/expression_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "exprbuilder/expression.h"
#include "exprbuilder/function_catalogue.h"

namespace exprbuilder {
namespace {

// Each 440-byte record is made of length-prefixed text fields. Name has its length at byte 0 and
// text in bytes 1–50. Description has its length at 51 and text in 52–151. Expression has its
// length at 152 and text in 153–406. Result type has its length at 407 and text in 408–417. The
// "[]" argument is stored at 418 as a length byte plus 13 bytes. An 8-byte double then fills bytes
// 432–439.
TEST(ExpressionInfo, RecordLayoutIsTheStoredFormat) {
  ADBExpressionInfo list;
  AddExpressionInfo(list, "Big buyers", "[]", 0, "Logical", "AMOUNT > 1000", "Orders over a thousand");
  ASSERT_EQ(list.size(), 1u);
  const std::string bytes = ExpressionInfoBytes(list);
  ASSERT_EQ(bytes.size(), 440u);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(bytes.substr(1, 10), "Big buyers");
  EXPECT_EQ(bytes[51], 22);
  EXPECT_EQ(bytes.substr(52, 22), "Orders over a thousand");
  EXPECT_EQ(bytes[152], 13);
  EXPECT_EQ(bytes.substr(153, 13), "AMOUNT > 1000");
  EXPECT_EQ(bytes[407], 7);
  EXPECT_EQ(bytes.substr(408, 7), "Logical");
  EXPECT_EQ(bytes.substr(418, 3), std::string("\x02[]", 3));
  EXPECT_EQ(bytes.substr(421, 11), std::string(11, '\0'));
  double created;
  std::memcpy(&created, bytes.data() + 432, 8);
  EXPECT_GT(created, 40000.0);  // a date-time of this century
  // Bytes after a string's length are zero in a record written new.
  EXPECT_EQ(bytes.substr(11, 40), std::string(40, '\0'));
}

// Texts longer than their field are cut to its capacity rather than rejected. Here 60 name
// characters become 50, 120 description characters become 100, and 300 expression characters
// become 254.
TEST(ExpressionInfo, TextsAreCutToTheirFields) {
  ADBExpressionInfo list;
  AddExpressionInfo(list, std::string(60, 'n'), "[]", 0, "Character", std::string(300, 'e'), std::string(120, 'd'));
  EXPECT_EQ(list[0].Name(), std::string(50, 'n'));
  EXPECT_EQ(list[0].Description(), std::string(100, 'd'));
  EXPECT_EQ(list[0].Expression(), std::string(254, 'e'));
}

// A stored length larger than its field is clamped to the field's capacity. Here 200 becomes 50
// and 255 becomes 254, so reading stays inside the 440-byte record even with filler bytes
// everywhere.
TEST(ExpressionInfo, DamagedLengthBytesNeverReadPastTheirField) {
  std::string bytes(440, 'x');
  bytes[0] = static_cast<char>(200);    // name field holds 50 characters at most
  bytes[152] = static_cast<char>(255);  // expression field holds 254
  ADBExpressionInfo list = ExpressionInfoFromBytes(bytes, 1);
  EXPECT_EQ(list[0].Name().size(), 50u);
  EXPECT_EQ(list[0].Expression().size(), 254u);
}

// Two records take 880 bytes, and cutting them to 460 leaves the second record only 20 bytes. Its
// name, at bytes 0–3 of the record, survives. Its expression, which starts at record offset 152,
// is read as empty. A third requested record gets empty fields, and a count of 0 yields an empty
// list.
TEST(ExpressionInfo, ShortMemoFillsOnlyTheBytesItHas) {
  ADBExpressionInfo list;
  AddExpressionInfo(list, "one", "[]", 0, "Numeric", "1", "");
  AddExpressionInfo(list, "two", "[]", 0, "Numeric", "2", "");
  std::string bytes = ExpressionInfoBytes(list);
  bytes.resize(440 + 20);
  ADBExpressionInfo read = ExpressionInfoFromBytes(bytes, 3);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].Name(), "one");
  EXPECT_EQ(read[1].Name(), "two");
  EXPECT_EQ(read[1].Expression(), "");  // beyond the memo's bytes
  EXPECT_EQ(read[2].Name(), "");
  EXPECT_TRUE(ExpressionInfoFromBytes(bytes, 0).empty());
}

// Search texts and stored texts are compared after trimming blanks, so "  Alpha " finds "Alpha"
// and "AGE > 5" finds " AGE > 5 ". The first match wins, so index 0 is found rather than 2. The
// flag chooses between matching on expression and matching on name. Delete returns a new list and
// leaves its argument intact, which is why `list` still has 3 entries. An out-of-range index gives
// an unchanged copy.
TEST(ExpressionInfo, FindAndDelete) {
  ADBExpressionInfo list;
  AddExpressionInfo(list, "Alpha", "[]", 0, "Logical", " AGE > 5 ", "");
  AddExpressionInfo(list, "Beta", "[]", 0, "Logical", "AGE > 6", "");
  AddExpressionInfo(list, "Alpha", "[]", 0, "Logical", "AGE > 7", "");
  EXPECT_EQ(FindExpressionInfo(list, "  Alpha ", false), 0);
  EXPECT_EQ(FindExpressionInfo(list, "alpha", false), -1);  // case-sensitive
  EXPECT_EQ(FindExpressionInfo(list, "AGE > 5", true), 0);
  EXPECT_EQ(FindExpressionInfo(list, "AGE > 7", true), 2);
  EXPECT_EQ(FindExpressionInfo(list, "Gamma", false), -1);
  ADBExpressionInfo rest = DeleteExpressionInfo(list, 1);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1].Expression(), "AGE > 7");
  EXPECT_EQ(DeleteExpressionInfo(list, 9).size(), 3u);
}

// Every square bracket is removed, whether or not it is paired.
TEST(Evaluator, StripBrackets) {
  EXPECT_EQ(TZELDBFExpression::StripBrackets("[NAME] + [CITY]"), "NAME + CITY");
  EXPECT_EQ(StripExpressionBrackets("]a[b]"), "ab");
}

// The first argument is the number of decimals. With 0 decimals, 12.75 rounds to "13". Negative
// values keep their sign and padding, so -0.5 becomes "-0.50".
TEST(Evaluator, FormatNumber) {
  EXPECT_EQ(TZELDBFExpression::FormatNumber(0, 12.75), "13");
  EXPECT_EQ(TZELDBFExpression::FormatNumber(2, 12.75), "12.75");
  EXPECT_EQ(TZELDBFExpression::FormatNumber(2, -0.5), "-0.50");
  // A value without a text is an error, never "0".
  EXPECT_THROW(TZELDBFExpression::FormatNumber(2, std::numeric_limits<double>::quiet_NaN()), rtl::EConvertError);
  EXPECT_THROW(TZELDBFExpression::FormatNumber(0, INFINITY), rtl::EConvertError);
}

// Positions start at 1, so ("20240229", 5, 2) reads "02" and gives 2. Each listed failure throws
// the same "Invalid Integer" error. The failures are a non-digit, position 0, a range ending past
// the text (3 + 3 − 1 = 5 > 4), and a count of 0.
TEST(Evaluator, DigitsToInt) {
  EXPECT_EQ(TZELDBFExpression::DigitsToInt("0042", 1, 4), 42);
  EXPECT_EQ(TZELDBFExpression::DigitsToInt("20240229", 5, 2), 2);
  for (auto [text, position, count] : {std::tuple{"12a4", 1, 4}, {"1234", 0, 2}, {"1234", 3, 3}, {"1234", 1, 0}}) {
    try {
      TZELDBFExpression::DigitsToInt(text, position, count);
      ADD_FAILURE() << text << " " << position << " " << count;
    } catch (const rtl::EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid Integer");
    }
  }
}

// DateStyle picks one of eight pictures for a YYYYMMDD date string. A blank date, and a date that
// does not exist (29 February 2023), both give an empty string.
TEST(Evaluator, DatePictures) {
  struct Case {
    int style;
    const char* text;
  } cases[] = {{0, "02/29/2024"}, {1, "2024.02.29"}, {2, "29/02/2024"}, {3, "29/02/2024"},
               {4, "29.02.2024"}, {5, "29-02-2024"}, {6, "29-02-2024"}, {7, "02/29/2024"}};
  for (const Case& c : cases) {
    TZELDBFExpression e;
    e.DateStyle = c.style;
    EXPECT_EQ(e.FormatDateString("20240229"), c.text) << c.style;
  }
  TZELDBFExpression e;
  EXPECT_EQ(e.FormatDateString("        "), "");
  EXPECT_EQ(e.FormatDateString("20230229"), "");
}

// FillFunctionList replaces the list's old content ("stale" disappears). With false it gives the
// 42 core entries. With true it gives all 72, and the 30 extra ones are marked with a leading '*'.
// Entries keep their stored text, including a trailing comma in the TAN prototype. FindFunction
// accepts the marked display text.
TEST(Catalogue, CoreAndExtendedEntries) {
  std::vector<std::string> list{"stale"};
  EXPECT_TRUE(FillFunctionList(list, false));
  EXPECT_EQ(list.size(), 42u);
  EXPECT_TRUE(FillFunctionList(list, true));
  ASSERT_EQ(list.size(), 72u);
  int marked = 0;
  for (const std::string& entry : list) marked += entry[0] == '*';
  EXPECT_EQ(marked, 30);
  EXPECT_EQ(list.front(), "*ABS( Numeric )");
  EXPECT_EQ(list.back(), "YEAR( DateField )");
  EXPECT_NE(std::find(list.begin(), list.end(), "*TAN( Radians ),"), list.end());
  // Alphabetical by name, as the list shows them.
  for (std::size_t i = 1; i < FunctionCatalogue().size(); ++i) {
    EXPECT_LT(std::string(FunctionCatalogue()[i - 1].Name), FunctionCatalogue()[i].Name);
  }
  ASSERT_NE(FindFunction("*ABS( Numeric )"), nullptr);
  EXPECT_STREQ(FindFunction("*ABS( Numeric )")->Name, "ABS");
}

}  // namespace
}  // namespace exprbuilder
