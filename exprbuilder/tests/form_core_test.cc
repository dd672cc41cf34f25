// The builder dialog's editing rules without a window: where fields,
// functions and operators go, and the rows of the Indexes page.
#include <gtest/gtest.h>

#include <map>

#include "exprbuilder/builder_form_core.h"

namespace exprbuilder {
namespace {

// The text is trimmed and the caret clamped before inserting, and the returned caret sits just
// after the inserted item. For "AGE >5" with the caret at 5, the text splits into "AGE >" and "5"
// with a blank on each side. The caret ends at 6 + 9 = 15. For "  AGE  ", caret 1 splits the
// trimmed "AGE" after "A", giving a caret of 2 + 4 = 6.
TEST(Insertion, ItemsAtTheCaret) {
  struct Case {
    const char* text;
    int caret;
    const char* item;
    const char* expected;
    int expected_caret;
  } cases[] = {
      {"", 0, "[NAME] ", "[NAME] ", 6},                  // caret kept inside the trimmed text
      {"AGE > 5", 7, "[NAME] ", "AGE > 5 [NAME] ", 14},  // caret at the end appends after a blank
      {"AGE > 5", 99, "ABS( Numeric ) ", "AGE > 5 ABS( Numeric ) ", 22},
      {"AGE > 5", 0, "[NAME] ", "[NAME] AGE > 5 ", 7},      // before the text
      {"AGE >5", 5, "[AMOUNT] ", "AGE > [AMOUNT] 5 ", 15},  // between, a blank each side
      {"  AGE  ", 1, "[X] ", "A [X] GE ", 6},               // split in the trimmed text
  };
  for (const Case& c : cases) {
    TEditorText r = InsertItem(c.text, c.caret, c.item);
    EXPECT_EQ(r.Text, c.expected) << c.text << " @" << c.caret;
    EXPECT_EQ(r.Caret, c.expected_caret) << c.text << " @" << c.caret;
  }
}

TEST(Insertion, Operators) {
  TEditorText r = InsertOperator("NAME", 4, "' '");
  EXPECT_EQ(r.Text, "NAME ' ' ");
  EXPECT_EQ(r.Caret, 7);  // inside the quotes, two characters before the end
  // An operator is also padded with blanks. "AGE 5" with ">" at caret 3 becomes "AGE >  5", with
  // the caret just after "> " at 6.
  r = InsertOperator("AGE 5", 3, ">");
  EXPECT_EQ(r.Text, "AGE >  5");
  EXPECT_EQ(r.Caret, 6);
}

// FunctionItem drops the '*' extension mark and adds a trailing blank. FieldNameOfRow keeps only
// the first tab-separated column, trimmed.
TEST(Insertion, RowTexts) {
  EXPECT_EQ(FieldItem("NAME"), "[NAME] ");
  EXPECT_EQ(FunctionItem("*ABS( Numeric )"), "ABS( Numeric ) ");
  EXPECT_EQ(FunctionItem("ALIAS()"), "ALIAS() ");
  EXPECT_EQ(FieldNameOfRow(" NAME \tCharacter\t  25\t 0\t'x'"), "NAME");
  EXPECT_EQ(FieldTypeLetterName('C'), "Character");
  EXPECT_EQ(FieldTypeLetterName('I'), "Long Integer");
  EXPECT_EQ(FieldTypeLetterName('Z'), "UnKnown");
}

// Only B, C, D, I, L, M, N and P have names. Every other character, lowercase 'c' included, maps
// to "UnKnown".
TEST(Insertion, FieldTypeNamesOfEveryLetter) {
  struct Case { char type; const char* name; };
  const Case cases[] = {
      {'B', "Blob"},    {'C', "Character"}, {'D', "Date"},    {'I', "Long Integer"}, {'L', "Logical"},
      {'M', "Memo"},    {'N', "Numeric"},   {'P', "Picture"}, {'F', "UnKnown"},      {'G', "UnKnown"},
      {'Y', "UnKnown"}, {'T', "UnKnown"},   {'@', "UnKnown"}, {'+', "UnKnown"},      {'O', "UnKnown"},
      {'V', "UnKnown"}, {'W', "UnKnown"},   {'Q', "UnKnown"}, {'0', "UnKnown"},      {' ', "UnKnown"},
      {'c', "UnKnown"},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldTypeLetterName(c.type), c.name) << c.type;
}

// A row reads "TagNo. IndexFile ON ( KeyExpr )". A FOR clause is added only when there is a
// condition. The set flags are listed in the order Unique, UpperCase, Descending, joined by commas
// with no spaces, and the bracket is omitted when no flag is set.
TEST(IndexRows, FlagsAndConditions) {
  tableaccess::TIndexRec plain;
  plain.TagNo = 1;
  plain.IndexFile = "NAME";
  plain.KeyExpr = "NAME";
  EXPECT_EQ(IndexRow(plain), "1. NAME ON ( NAME )");
  tableaccess::TIndexRec full = plain;
  full.TagNo = 3;
  full.KeyExpr = "UPPER(CITY)";
  full.Condition = "ACTIVE";
  full.Unique = full.UpperKey = full.Descending = 1;
  EXPECT_EQ(IndexRow(full), "3. NAME ON ( UPPER(CITY) ) FOR ( ACTIVE ) [ Unique,UpperCase,Descending ]");
  tableaccess::TIndexRec desc = plain;
  desc.Descending = 1;
  EXPECT_EQ(IndexRow(desc), "1. NAME ON ( NAME ) [ Descending ]");
}

// Only the captions listed in the map have their tooltip spelling checked. Other buttons may have
// any hint, including none.
TEST(OperatorButtons, SeventeenWithTheirCaptions) {
  ASSERT_EQ(OperatorButtons().size(), 17u);
  EXPECT_STREQ(OperatorButtons()[16].Caption, "' '");
  // The tooltips are spelled as words are.
  const std::map<std::string, std::string> hints = {
      {"(", "left parenthesis"}, {")", "right parenthesis"}, {">", "greater than"}, {">=", "greater than or equal to"},
      {"<>", "not equal to"}, {"<=", "less than or equal to"}};
  for (const TOperatorButton& button : OperatorButtons()) {
    auto it = hints.find(button.Caption);
    if (it != hints.end()) EXPECT_EQ(it->second, button.Hint) << button.Caption;
  }
}

}  // namespace
}  // namespace exprbuilder
