// Evaluation of the expression language: every operator and built-in, the type
// rules, and the errors of compilation and of evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "expr_convert.h"
#include "expr_parser.h"
#include "messages.h"

namespace sqlengine {
namespace {

// One row of the table: the source text, and the type the compiled tree must report before
// anything is evaluated.
struct EvalCase {
  const char* text;
  TExprType type;
  const char* value;  // AsString of the result
};

// Prefixes the text so the SCOPED_TRACE output points at the failing row rather than only at its
// parameter index.
std::string Describe(const char* text) { return std::string("expression: ") + text; }

class ExprEvalTest : public ::testing::TestWithParam<EvalCase> {};

// Checks the type first, then reads the value as a string, which every type here allows. Floats
// print without trailing zeros, so 12. gives 12, and large values keep exponent form, as in 1E301.
TEST_P(ExprEvalTest, GivesValueAndType) {
  const EvalCase& c = GetParam();
  SCOPED_TRACE(Describe(c.text));
  TExprPtr root = CompileExpression(c.text);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->ExprType(), c.type);
  EXPECT_EQ(root->AsString(), c.value);
}

// Hex literals such as $FF and integers beyond the 32-bit range both become floats. The date
// literal is month/day/year and gives day serial 36162, which YEAR, MONTH and DAY below read back
// as 1999, 1 and 2. Block comments and CR LF count as whitespace.
INSTANTIATE_TEST_SUITE_P(Literals, ExprEvalTest, ::testing::Values(
    EvalCase{"42", ttInteger, "42"},
    EvalCase{"-7", ttInteger, "-7"},
    EvalCase{"+7", ttInteger, "7"},
    EvalCase{"1.5", ttFloat, "1.5"},
    EvalCase{"12.", ttFloat, "12"},
    EvalCase{".5E+3", ttFloat, "500"},
    EvalCase{"-2.25", ttFloat, "-2.25"},
    EvalCase{"$FF", ttFloat, "255"},
    EvalCase{"3000000000", ttFloat, "3000000000"},
    EvalCase{"'abc'", ttString, "abc"},
    EvalCase{"\"abc\"", ttString, "abc"},
    EvalCase{"'It''s'", ttString, "It's"},
    EvalCase{"TRUE", ttBoolean, "TRUE"},
    EvalCase{"false", ttBoolean, "FALSE"},
    EvalCase{"#01/02/1999#", ttFloat, "36162"},
    EvalCase{"/* note */ 5", ttInteger, "5"},
    EvalCase{"1 /* a */ +\r\n 2", ttInteger, "3"}));

// Slash always yields a float (7 / 2 = 3.5). DIV truncates toward zero (-7 DIV 2 = -3), and MOD
// keeps the dividend's sign (-7 MOD 2 = -1). SHR shifts in zeros: 32 set bits moved 28 places
// leave 15. Integer sums wrap, and a string on either side of + turns the other operand into text.
// In the last row BETWEEN takes only 1 as its upper bound, so TRUE + 1 gives 2.
INSTANTIATE_TEST_SUITE_P(Arithmetic, ExprEvalTest, ::testing::Values(
    EvalCase{"1 + 2", ttInteger, "3"},
    EvalCase{"7 - 10", ttInteger, "-3"},
    EvalCase{"6 * 7", ttInteger, "42"},
    EvalCase{"7 / 2", ttFloat, "3.5"},
    EvalCase{"7 DIV 2", ttInteger, "3"},
    EvalCase{"-7 DIV 2", ttInteger, "-3"},
    EvalCase{"7 MOD 2", ttInteger, "1"},
    EvalCase{"-7 MOD 2", ttInteger, "-1"},
    EvalCase{"2 ^ 10", ttFloat, "1024"},
    EvalCase{"1 SHL 4", ttInteger, "16"},
    EvalCase{"-1 SHR 28", ttInteger, "15"},
    EvalCase{"12 AND 10", ttInteger, "8"},
    EvalCase{"12 OR 3", ttInteger, "15"},
    EvalCase{"12 XOR 10", ttInteger, "6"},
    EvalCase{"NOT 5", ttInteger, "-6"},
    EvalCase{"- 5", ttInteger, "-5"},
    EvalCase{"1.5 + 1", ttFloat, "2.5"},
    EvalCase{"0.1 + 0.2", ttFloat, "0.3"},
    EvalCase{"1.5 * 2", ttFloat, "3"},
    EvalCase{"TRUE + 1", ttInteger, "2"},
    EvalCase{"2147483647 + 1", ttInteger, "-2147483648"},
    EvalCase{"-2147483648 DIV -1", ttInteger, "-2147483648"},
    EvalCase{"-2147483648 MOD -1", ttInteger, "0"},
    EvalCase{"'a' + 1", ttString, "a1"},
    EvalCase{"'a' + 'b' + 1.5", ttString, "ab1.5"},
    EvalCase{".1E+301 * 10", ttFloat, "1E301"},
    EvalCase{"1 BETWEEN 0 AND 1 + 1", ttInteger, "2"}));

// Power is right-associative, 2 ^ (3 ^ 2) = 512, and binds tighter than unary minus, so - 2 ^ 2 is
// -4. AND and OR share one level read left to right: (TRUE OR FALSE) AND FALSE gives FALSE. IN,
// BETWEEN and LIKE take the whole sum on their left.
INSTANTIATE_TEST_SUITE_P(Precedence, ExprEvalTest, ::testing::Values(
    EvalCase{"2 + 3 * 4", ttInteger, "14"},
    EvalCase{"(2 + 3) * 4", ttInteger, "20"},
    EvalCase{"10 - 4 - 3", ttInteger, "3"},
    EvalCase{"2 ^ 3 ^ 2", ttFloat, "512"},
    EvalCase{"- 2 ^ 2", ttFloat, "-4"},
    EvalCase{"TRUE OR FALSE AND FALSE", ttBoolean, "FALSE"},
    EvalCase{"FALSE AND FALSE OR TRUE", ttBoolean, "TRUE"},
    EvalCase{"NOT 1 = 1", ttBoolean, "FALSE"},
    EvalCase{"NOT TRUE = FALSE", ttBoolean, "TRUE"},
    EvalCase{"1 + 1 IN (2, 3)", ttBoolean, "TRUE"},
    EvalCase{"1 + 1 NOT IN (2, 3)", ttBoolean, "FALSE"},
    EvalCase{"1 + 2 BETWEEN 3 AND 4", ttBoolean, "TRUE"},
    EvalCase{"'a' + 'b' LIKE 'ab'", ttBoolean, "TRUE"}));

// String comparison is by byte and case-sensitive, so 'Zebra' < 'apple', and a prefix sorts first.
// A numeric string equals its number, and TRUE equals 1. For booleans only = and <> are tested
// here; the ordering form fails at evaluation below.
INSTANTIATE_TEST_SUITE_P(Comparisons, ExprEvalTest, ::testing::Values(
    EvalCase{"1 = 1", ttBoolean, "TRUE"},
    EvalCase{"1 <> 1", ttBoolean, "FALSE"},
    EvalCase{"1 < 2", ttBoolean, "TRUE"},
    EvalCase{"2 > 1.5", ttBoolean, "TRUE"},
    EvalCase{"2 <= 2", ttBoolean, "TRUE"},
    EvalCase{"2 >= 3", ttBoolean, "FALSE"},
    EvalCase{"'A' < 'a'", ttBoolean, "TRUE"},
    EvalCase{"'Zebra' < 'apple'", ttBoolean, "TRUE"},
    EvalCase{"'ab' < 'abc'", ttBoolean, "TRUE"},
    EvalCase{"'10' = 10", ttBoolean, "TRUE"},
    EvalCase{"TRUE = TRUE", ttBoolean, "TRUE"},
    EvalCase{"TRUE <> FALSE", ttBoolean, "TRUE"},
    EvalCase{"TRUE = 1", ttBoolean, "TRUE"},
    EvalCase{"TRUE AND NOT FALSE", ttBoolean, "TRUE"},
    EvalCase{"TRUE XOR TRUE", ttBoolean, "FALSE"}));

// LIKE is case-sensitive. _ matches one character and % matches any run, including none, so ''
// LIKE '%' holds. ESCAPE makes the next % literal. SQLLIKE is the three-argument function form,
// and a number on the left is matched as its text. An empty IN list is false.
INSTANTIATE_TEST_SUITE_P(Predicates, ExprEvalTest, ::testing::Values(
    EvalCase{"5 BETWEEN 1 AND 10", ttBoolean, "TRUE"},
    EvalCase{"5 NOT BETWEEN 1 AND 10", ttBoolean, "FALSE"},
    EvalCase{"'m' BETWEEN 'a' AND 'z'", ttBoolean, "TRUE"},
    EvalCase{"1.5 BETWEEN 1 AND 2", ttBoolean, "TRUE"},
    EvalCase{"3 IN (1, 2, 3)", ttBoolean, "TRUE"},
    EvalCase{"3 NOT IN (1, 2)", ttBoolean, "TRUE"},
    EvalCase{"'b' IN ('a', 'b')", ttBoolean, "TRUE"},
    EvalCase{"2.5 IN (1, 2.5)", ttBoolean, "TRUE"},
    EvalCase{"TRUE IN (FALSE)", ttBoolean, "FALSE"},
    EvalCase{"1 IN ()", ttBoolean, "FALSE"},
    EvalCase{"'abc' LIKE 'a_c'", ttBoolean, "TRUE"},
    EvalCase{"'abc' LIKE '%bc'", ttBoolean, "TRUE"},
    EvalCase{"'abc' LIKE 'A%'", ttBoolean, "FALSE"},
    EvalCase{"'xbc' LIKE '_bc'", ttBoolean, "TRUE"},
    EvalCase{"'abc' LIKE 'abc'", ttBoolean, "TRUE"},
    EvalCase{"'abc' LIKE 'ab'", ttBoolean, "FALSE"},
    EvalCase{"'' LIKE '%'", ttBoolean, "TRUE"},
    EvalCase{"'a%' LIKE 'a\\%' ESCAPE '\\'", ttBoolean, "TRUE"},
    EvalCase{"'ab' LIKE 'a\\%' ESCAPE '\\'", ttBoolean, "FALSE"},
    EvalCase{"'abc' NOT LIKE 'a%'", ttBoolean, "FALSE"},
    EvalCase{"'aXbXc' LIKE '%b%c'", ttBoolean, "TRUE"},
    EvalCase{"SQLLIKE('abc', 'a%', '')", ttBoolean, "TRUE"},
    EvalCase{"SQLNOTLIKE('abc', 'a%', '')", ttBoolean, "FALSE"},
    EvalCase{"123 LIKE '1%'", ttBoolean, "TRUE"}));

// A CASE with no match and no ELSE reads as an empty string, or as 0 when added to, so the + 1 row
// gives 1. DECODE takes the result paired with the first search value equal to its first argument,
// or the trailing default when none matches: 9 falls to 'other'.
INSTANTIATE_TEST_SUITE_P(Conditionals, ExprEvalTest, ::testing::Values(
    EvalCase{"IF(1 < 2, 'a', 'b')", ttString, "a"},
    EvalCase{"IF(1 > 2, 'a', 'b')", ttString, "b"},
    EvalCase{"IF(TRUE, 1, 'b')", ttInteger, "1"},
    EvalCase{"CASE WHEN 1 > 2 THEN 'a' WHEN 2 > 1 THEN 'b' ELSE 'c' END", ttString, "b"},
    EvalCase{"CASE WHEN 1 > 2 THEN 'a' ELSE 'c' END", ttString, "c"},
    EvalCase{"CASE WHEN 0 > 1 THEN 'a' END", ttString, ""},
    EvalCase{"CASE WHEN 0 > 1 THEN 5 END + 1", ttInteger, "1"},
    EvalCase{"CASE WHEN TRUE THEN CASE WHEN FALSE THEN 1 ELSE 2 END ELSE 3 END", ttInteger, "2"},
    EvalCase{"CASE WHEN FALSE THEN 1 WHEN TRUE THEN CASE WHEN TRUE THEN 7 END END", ttInteger, "7"},
    EvalCase{"DECODE(2, 1, 'one', 2, 'two', 'other')", ttString, "two"},
    EvalCase{"DECODE(9, 1, 'one', 2, 'two', 'other')", ttString, "other"},
    EvalCase{"DECODE('b', 'a', 1, 'b', 2, 0)", ttInteger, "2"}));

// The + 0 rows force an integer read, which truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
// FLOAT, INTEGER and BOOLEAN are one-argument spellings of the same casts.
INSTANTIATE_TEST_SUITE_P(Casts, ExprEvalTest, ::testing::Values(
    EvalCase{"CAST(1.5 AS STRING)", ttString, "1.5"},
    EvalCase{"CAST('2.5' AS FLOAT) * 2", ttFloat, "5"},
    EvalCase{"CAST(2.9 AS INTEGER) + 0", ttInteger, "2"},
    EvalCase{"CAST(2.9 AS INTEGER)", ttInteger, "2.9"},
    EvalCase{"CAST(-2.9 AS INTEGER) + 0", ttInteger, "-2"},
    EvalCase{"CAST('12' AS INTEGER) + 1", ttInteger, "13"},
    EvalCase{"CAST(TRUE AS BOOLEAN)", ttBoolean, "TRUE"},
    EvalCase{"FLOAT(3) / 2", ttFloat, "1.5"},
    EvalCase{"INTEGER(7.8) * 1", ttInteger, "7"},
    EvalCase{"BOOLEAN(FALSE)", ttBoolean, "FALSE"}));

INSTANTIATE_TEST_SUITE_P(MathFunctions, ExprEvalTest, ::testing::Values(
    EvalCase{"TRUNC(2.7)", ttInteger, "2"},
    EvalCase{"TRUNC(-2.7)", ttInteger, "-2"},
    EvalCase{"ROUND(2.5)", ttInteger, "2"},
    EvalCase{"ROUND(3.5)", ttInteger, "4"},
    EvalCase{"ROUND(-2.6)", ttInteger, "-3"},
    EvalCase{"ABS(-3)", ttFloat, "3"},
    EvalCase{"ABS(-2.5)", ttFloat, "2.5"},
    EvalCase{"ARCTAN(0)", ttFloat, "0"},
    EvalCase{"COS(0)", ttFloat, "1"},
    EvalCase{"SIN(0)", ttFloat, "0"},
    EvalCase{"EXP(0)", ttFloat, "1"},
    EvalCase{"FRAC(2.25)", ttFloat, "0.25"},
    EvalCase{"INT(-2.75)", ttFloat, "-2"},
    EvalCase{"LN(1)", ttFloat, "0"},
    EvalCase{"SQR(3)", ttFloat, "9"},
    EvalCase{"SQRT(16)", ttFloat, "4"},
    EvalCase{"PI", ttFloat, "3.14159265358979"},
    EvalCase{"PI()", ttFloat, "3.14159265358979"},
    EvalCase{"POWER(2, 3)", ttFloat, "8"},
    EvalCase{"MINOF(3, 1.5, 2)", ttFloat, "1.5"},
    EvalCase{"MAXOF(3, 1.5, 2)", ttFloat, "3"}));

// COPY counts from 1, and SUBSTRING treats start 0 like 1. A start past the end or a negative
// count yields '', and a count past the end stops there. POS takes the needle first and returns
// its 1-based place, or 0 when absent or empty. Bytes above 127 are upper-cased, and ASCII reads
// them unsigned.
INSTANTIATE_TEST_SUITE_P(StringFunctions, ExprEvalTest, ::testing::Values(
    EvalCase{"UPPER('abc')", ttString, "ABC"},
    EvalCase{"LOWER('ABC')", ttString, "abc"},
    EvalCase{"upper('\xe9t\xe9')", ttString, "\xc9T\xc9"},
    EvalCase{"COPY('abcdef', 2, 3)", ttString, "bcd"},
    EvalCase{"SUBSTRING('abcdef', 0, 2)", ttString, "ab"},
    EvalCase{"COPY('abc', 5, 2)", ttString, ""},
    EvalCase{"COPY('abc', 2, 100)", ttString, "bc"},
    EvalCase{"COPY('abc', 2, -1)", ttString, ""},
    EvalCase{"POS('c', 'abcabc')", ttInteger, "3"},
    EvalCase{"CHARINDEX('x', 'abc')", ttInteger, "0"},
    EvalCase{"POS('', 'abc')", ttInteger, "0"},
    EvalCase{"LENGTH('abc')", ttInteger, "3"},
    EvalCase{"LENGTH('')", ttInteger, "0"},
    EvalCase{"LTRIM('  a ')", ttString, "a "},
    EvalCase{"RTRIM('  a ')", ttString, "  a"},
    EvalCase{"TRIM(' \t a \r\n')", ttString, "a"},
    EvalCase{"LEFT('abcdef', 2)", ttString, "ab"},
    EvalCase{"LEFT('ab', 5)", ttString, "ab"},
    EvalCase{"LEFT('ab', -1)", ttString, ""},
    EvalCase{"RIGHT('abcdef', 2)", ttString, "ef"},
    EvalCase{"RIGHT('ab', 5)", ttString, "ab"},
    EvalCase{"RIGHT('ab', 0)", ttString, ""},
    EvalCase{"ASCII('A')", ttInteger, "65"},
    EvalCase{"ASCII('')", ttInteger, "0"},
    EvalCase{"ASCII('\xe9')", ttInteger, "233"}));

// Dates are day serials whose fraction is the time of day, so 36162.75 is 18:00. MIN here extracts
// minutes, 0.5 + 5/1440 giving 5, unlike MINOF. In FORMATDATETIME mm is the month and nn the
// minutes. FORMATFLOAT uses its ; section for negatives. FORMAT prints %x as upper-case hex and
// TRUE under %d as 1.
INSTANTIATE_TEST_SUITE_P(DateAndFormatFunctions, ExprEvalTest, ::testing::Values(
    EvalCase{"YEAR(36162)", ttInteger, "1999"},
    EvalCase{"MONTH(36162)", ttInteger, "1"},
    EvalCase{"DAY(36162)", ttInteger, "2"},
    EvalCase{"HOUR(36162.75)", ttInteger, "18"},
    EvalCase{"MIN(0.5 + 1 / 1440 * 5)", ttInteger, "5"},
    EvalCase{"SEC(1 / 86400 * 7)", ttInteger, "7"},
    EvalCase{"MSEC(1 / 86400000 * 250)", ttInteger, "250"},
    EvalCase{"YEAR(#12/31/2024#)", ttInteger, "2024"},
    EvalCase{"FORMATDATETIME('yyyy-mm-dd', 36162)", ttString, "1999-01-02"},
    EvalCase{"FORMATDATETIME('d/m/yy hh:nn', 36162.75)", ttString, "2/1/99 18:00"},
    EvalCase{"FORMATDATETIME('dddd mmmm', 36162)", ttString, "Saturday January"},
    EvalCase{"FORMATFLOAT('0.00', 2.345)", ttString, "2.35"},
    EvalCase{"FORMATFLOAT('#,##0.0', 1234567.89)", ttString, "1,234,567.9"},
    EvalCase{"FORMATFLOAT('000', 7)", ttString, "007"},
    EvalCase{"FORMATFLOAT('0.0;(0.0)', -2)", ttString, "(2.0)"},
    EvalCase{"FORMATFLOAT('0.00E+00', 12345)", ttString, "1.23E+04"},
    EvalCase{"FORMAT('%s has %d items', 'box', 3)", ttString, "box has 3 items"},
    EvalCase{"FORMAT('%.2f|%5s|%-3d|', 2.5, 'ab', 7)", ttString, "2.50|   ab|7  |"},
    EvalCase{"FORMAT('%x %d', 255, TRUE)", ttString, "FF 1"}));

// Texts that fail to compile: the message of the failure.
struct ErrorCase {
  const char* text;
  // Compared whole against what(), so the leading space and the position suffix of parser messages
  // are part of it.
  const char* message;
};

class ExprCompileErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// FAIL() records a fatal failure and returns rather than throwing, so the catch only sees errors
// from CompileExpression. Any std::exception type is accepted; only its message is checked.
TEST_P(ExprCompileErrorTest, FailsWithMessage) {
  const ErrorCase& c = GetParam();
  SCOPED_TRACE(Describe(c.text));
  try {
    CompileExpression(c.text);
    FAIL() << "compiled";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

// Operand and argument types are checked while compiling. -, *, DIV and AND refuse operand types
// that + accepts, and TRUE + TRUE fails though TRUE + 1 compiles. Wrong argument counts or types
// for built-ins are reported under the function's name.
INSTANTIATE_TEST_SUITE_P(TypeErrors, ExprCompileErrorTest, ::testing::Values(
    ErrorCase{"'a' - 1", "Operator opMinus incompatible with String"},
    ErrorCase{"'a' * 'b'", "Operator opMult incompatible with String"},
    ErrorCase{"NOT 1.5", "Operator opNot incompatible with Float"},
    ErrorCase{"- TRUE", "Operator opMinus incompatible with Boolean"},
    ErrorCase{"1.5 DIV 2", "Operator opDiv incompatible with Float"},
    ErrorCase{"TRUE + TRUE", "Operator opPlus incompatible with Boolean"},
    ErrorCase{"'a' AND 'b'", "Operator opAnd incompatible with String"},
    ErrorCase{"ASCII(1)", "ASCII: Incorrect argument"},
    ErrorCase{"DECODE(2, 1, 'one', 'other', 5)", "DECODE: Incorrect number of arguments"},
    ErrorCase{"DECODE()", "DECODE: Incorrect number of arguments"},
    ErrorCase{"MINOF()", "MINOF, MAXOF: Incorrect number of arguments"},
    ErrorCase{"LEFT('a')", "Parameter(s) invalid for function LEFT"},
    ErrorCase{"FLOAT()", "Parameter(s) invalid for function FLOAT"},
    ErrorCase{"SQLLIKE('a', 'b')", "Parameter(s) invalid for function SQLLIKE"},
    ErrorCase{"SQLLIKE", "Parameter(s) invalid for function SQLLIKE"},
    ErrorCase{"SQLNOTLIKE('a')", "Parameter(s) invalid for function SQLLIKE"}));

// Parser messages give the line, the column and the token where parsing stopped. A minus right
// before a digit is read into the number, so in 1 -1 the token -1 follows 1 with no operator
// between them. #1/2/99# is refused while #01/02/1999# compiles, and an impossible date gets its
// own message.
INSTANTIATE_TEST_SUITE_P(SyntaxErrors, ExprCompileErrorTest, ::testing::Values(
    ErrorCase{"x-1", " Unknown Identifier x at line: 1, Column: 1, token: -1"},
    ErrorCase{"1 -1", " syntax error at line: 1, Column: 2, token: -1"},
    ErrorCase{"NOW", " syntax error at line: 1, Column: 0, token: NOW"},
    ErrorCase{"1 +", " syntax error at line: 1, Column: 3, token: "},
    ErrorCase{"", " syntax error at line: 1, Column: 0, token: "},
    ErrorCase{"(1", " syntax error at line: 1, Column: 2, token: "},
    ErrorCase{"1 +\n  ? 2", " syntax error at line: 2, Column: 2, token: ?"},
    ErrorCase{"'abc", " syntax error at line: 1, Column: 0, token: '"},
    ErrorCase{"#1/2/99#", " syntax error at line: 1, Column: 0, token: #1/2/99#"},
    ErrorCase{"#13/45/2000#", " '13/45/2000' is not a valid date at line: 1, Column: 0, token: #13/45/2000#"},
    ErrorCase{"1 BETWEEN 0 AND x", " syntax error at line: 1, Column: 16, token: x"},
    ErrorCase{"'a' LIKE 'b' ESCAPE 1", " syntax error at line: 1, Column: 20, token: 1"},
    ErrorCase{"Foo(1)", " Unknown Identifier Foo at line: 1, Column: 5, token: )"},
    ErrorCase{"1 || 2", " syntax error at line: 1, Column: 2, token: |"},
    ErrorCase{"a:b", " Unknown Identifier a at line: 1, Column: 1, token: :"},
    ErrorCase{"1 2", " syntax error at line: 1, Column: 2, token: 2"}));

// Texts that compile but fail when read.
class ExprEvalErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Unlike the compile table, these texts must compile; the error comes from AsString, the first
// read of the tree.
TEST_P(ExprEvalErrorTest, FailsWhenRead) {
  const ErrorCase& c = GetParam();
  SCOPED_TRACE(Describe(c.text));
  TExprPtr root = CompileExpression(c.text);
  ASSERT_TRUE(root);
  try {
    root->AsString();
    FAIL() << "read";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

// IF checks its condition and argument count, and CASE checks its conditions and THEN types, only
// when read. Integer and float THEN branches count as different types. Integer and float division
// by zero give different messages. A negative base to ^ fails even with exponent 2.
INSTANTIATE_TEST_SUITE_P(Evaluation, ExprEvalErrorTest, ::testing::Values(
    ErrorCase{"TRUE < FALSE", "cannot apply opLT to boolean operands"},
    ErrorCase{"IF(1, 'a', 'b')", "IF: Invalid parameters"},
    ErrorCase{"IF(TRUE, 'a')", "IF: Invalid parameters"},
    ErrorCase{"(-2) ^ 2", "Invalid floating point operation"},
    ErrorCase{"1 DIV 0", "Division by zero"},
    ErrorCase{"1 MOD 0", "Division by zero"},
    ErrorCase{"1 / 0", "Floating point division by zero"},
    ErrorCase{"LN(-1)", "Invalid floating point operation"},
    ErrorCase{"SQRT(-1)", "Invalid floating point operation"},
    ErrorCase{"EXP(1000)", "Floating point overflow"},
    ErrorCase{"TRUNC('a')", "Invalid parameter to TRUNC"},
    ErrorCase{"POWER(2)", "Invalid parameter to POWER"},
    ErrorCase{"PI(1)", "Invalid parameter to PI"},
    ErrorCase{"UPPER('a', 'b')", "Invalid parameter to UPPER"},
    ErrorCase{"COPY('abc', '1', 2)", "Invalid parameter to COPY"},
    ErrorCase{"POS('a')", "Invalid parameter to POS"},
    ErrorCase{"CASE WHEN 1 THEN 'a' END", "Expression in Case must be boolean"},
    ErrorCase{"CASE WHEN TRUE THEN 1 ELSE 'b' END", "Expressions in THEN section must be all of same type"},
    ErrorCase{"CASE WHEN TRUE THEN 1 WHEN FALSE THEN 2.5 END", "Expressions in THEN section must be all of same type"},
    ErrorCase{"CAST('x' AS FLOAT) + 1", "'x' is not a valid floating point value"},
    ErrorCase{"CAST('1.5' AS INTEGER) + 1", "'1.5' is not a valid integer value"},
    ErrorCase{"CAST(1 AS BOOLEAN) = TRUE", "Cannot read Integer as boolean"},
    ErrorCase{"TRUNC(.1E+31)", "Invalid floating point operation"},
    ErrorCase{"FORMAT('%d', 'x')", "Format '%d' invalid or incompatible with argument"}));

// Widening reads work: a boolean reads as 1, as 1.0 and as text, and an integer reads as a float.
// Narrowing or crossing reads throw EExpression: an integer as boolean, a float as integer, and a
// string as float or integer.
TEST(ExprEvalTest, ReadsInEveryPermittedType) {
  TExprPtr b = CompileExpression("1 < 2");
  EXPECT_EQ(b->AsInteger(), 1);
  EXPECT_EQ(b->AsFloat(), 1.0);
  EXPECT_TRUE(b->CanReadAs(ttString));
  TExprPtr i = CompileExpression("40 + 2");
  EXPECT_EQ(i->AsFloat(), 42.0);
  EXPECT_FALSE(i->CanReadAs(ttBoolean));
  EXPECT_THROW(i->AsBoolean(), EExpression);
  TExprPtr f = CompileExpression("2.5");
  EXPECT_THROW(f->AsInteger(), EExpression);
  TExprPtr s = CompileExpression("'x'");
  EXPECT_THROW(s->AsFloat(), EExpression);
  // With no FAIL, this block checks the message only if AsInteger throws; the EXPECT_THROW lines
  // above are what require a throw.
  try {
    s->AsInteger();
  } catch (const EExpression& e) {
    EXPECT_STREQ(e.what(), "Cannot read String as Integer");
  }
}

// 1 > 2 is false, so a normal read gives 'de'. With the size probe on, IF answers with its longer
// branch, 'abc', whatever the condition.
TEST(ExprEvalTest, IfWithSizeProbeGivesTheLongerBranch) {
  TExprPtr root = CompileExpression("IF(1 > 2, 'abc', 'de')");
  EXPECT_EQ(root->AsString(), "de");
  root->SetSizeProbe(true);
  EXPECT_EQ(root->AsString(), "abc");
}

// Both overlong inputs must end in ENimbraError: 5000 nested parentheses, and 10000 chained
// additions, whose message names the parser's stack overflow.
TEST(ExprEvalTest, DeepNestingIsRefusedNotCrashed) {
  std::string deep(5000, '(');
  deep += "1";
  deep += std::string(5000, ')');
  EXPECT_THROW(CompileExpression(deep), ENimbraError);
  std::string sum = "1";
  for (int i = 0; i < 10000; ++i) sum += " + 1";
  try {
    CompileExpression(sum);
    FAIL();
  } catch (const ENimbraError& e) {
    EXPECT_NE(std::string(e.what()).find("yyparse stack overflow"), std::string::npos);
  }
  // A long chain as the SQL front end writes for IN lists stays well inside.
  std::string fine = "1 = 0";
  // The i = 1 term is 1 = 1, so the 5000-term OR chain reads TRUE.
  for (int i = 1; i < 5000; ++i) fine += " OR 1 = " + std::to_string(i);
  EXPECT_TRUE(CompileExpression(fine)->AsBoolean());
}

}  // namespace
}  // namespace sqlengine
