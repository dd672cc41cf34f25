// The expression language as one table of cases: an expression, the record it
// is evaluated on and the settings in force, and the type code and value text
// it must give (errors give type code 0 and "E" followed by the error number).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/error.h"
#include "common/settings.h"
#include "common/date_text.h"
#include "common/julian.h"
#include "expr/expression.h"
#include "expr/number_text.h"
#include "expr_test_support.h"

namespace trv {
namespace {

using testing::FieldDef;
using testing::MemoryTable;
using testing::WorkAreas;

// One row of the table. EveryCaseOfTheTable applies the row's settings on top of the defaults,
// makes its record current in CUST, then compiles and evaluates the expression and compares the
// type code and shown value.
struct Case {
  const char* expression;
  int record;            // 1: a filled record; 2: a deleted record with blank fields
  const char* settings;  // "exact", "century", "ansi", "british", "german", "italian", "epoch=1950"
  // Compared with static_cast<int>(v.type), so 1 to 4 here must be the values of kCharacter,
  // kNumeric, kLogical and kDate; 0 marks an EngineError from either compiling or evaluating.
  int type;              // tq_EvalTest code
  // Numeric text comes from FormatNumber at the value's own width and decimals, with leading
  // blanks cut, so SALARY shows "1234.50". A blank date shows as eight blanks.
  const char* value;     // C: the text; N: STR() of the value, trimmed; L: .T./.F.; D: DTOS
};

// Record 1 is filled; record 2 is deleted, with SALARY -12.75, MARRIED false and the rest blank.
// Several rows turn on padding. CITY holds "City 12" in 12 places, so = "City 1" is true only as a
// prefix with EXACT off. CODE "AB" in 5 places minus "X" moves its three blanks to the end, giving
// "ABX   ". STR of a literal of ten or more digits is one wider than its digits, as " 12345678901"
// shows, while STR(123) keeps ten places. Error rows expect 500 for syntax, 501 for an unknown
// field, 502 for an unknown function, 503 for types and 504 for division by zero.
const Case kCases[] = {
    // Fields of every type, aliases, brackets, literals.
    {"TRIM(NAME)", 1, "", 1, "john smith"},
    {"AGE", 1, "", 2, "47"},
    {"SALARY", 1, "", 2, "1234.50"},
    {"SALARY", 2, "", 2, "-12.75"},
    {"AGE", 2, "", 2, "0"},
    {"RATE", 1, "", 2, "-1.500"},
    {"STR(RATE)", 1, "", 1, "  -1.500"},
    {"RATE * 2", 1, "", 2, "-3.000"},
    {"BORN", 1, "", 4, "19790315"},
    {"BORN", 2, "", 4, "        "},
    {"MARRIED", 1, "", 3, ".T."},
    {"MARRIED", 2, "", 3, ".F."},
    {"NOTES", 1, "", 1, "Memo text"},
    {"NOTES", 2, "", 1, ""},
    {"cust->age", 1, "", 2, "47"},
    {"Cust.Age", 1, "", 2, "47"},
    {"FIELD->AGE", 1, "", 2, "47"},
    {"ORDERS->CUSTNO", 1, "", 2, "42"},
    {"TRIM(orders->item)", 1, "", 1, "Widget"},
    {"[AGE] + 1", 1, "", 2, "48"},
    {"[abc def]", 1, "", 1, "abc def"},
    {"\"it's\"", 1, "", 1, "it's"},
    {"'say \"hi\"'", 1, "", 1, "say \"hi\""},
    {".T.", 1, "", 3, ".T."},
    {".y.", 1, "", 3, ".T."},
    {".N.", 1, "", 3, ".F."},
    {"True", 1, "", 3, ".T."},
    {"false", 1, "", 3, ".F."},
    {"1.50", 1, "", 2, "1.50"},
    {".5", 1, "", 2, "0.5"},
    // Arithmetic and its decimals.
    {"1 + 2 * 3", 1, "", 2, "7"},
    {"(1 + 2) * 3", 1, "", 2, "9"},
    {"2 ^ 3", 1, "", 2, "8.00"},
    {"2 ** 3", 1, "", 2, "8.00"},
    {"-2 ^ 2", 1, "", 2, "4.00"},
    {"7 % 3", 1, "", 2, "1"},
    {"10 / 4", 1, "", 2, "2.50"},
    {"10 / 2", 1, "", 2, "5"},
    {"-AGE", 1, "", 2, "-47"},
    {"+AGE", 1, "", 2, "47"},
    {"SALARY * 2", 1, "", 2, "2469.00"},
    {"SALARY + 0.005", 1, "", 2, "1234.505"},
    {"AGE / 0", 1, "", 0, "E504"},
    {"7 % 0", 1, "", 0, "E504"},
    // Strings: +, - (trailing blanks move to the end), $.
    {"\"AB\" + \"CD\"", 1, "", 1, "ABCD"},
    {"\"AB  \" - \"CD\"", 1, "", 1, "ABCD  "},
    {"CODE - \"X\"", 1, "", 1, "ABX   "},
    {"\"ABC\" $ \"XABCX\"", 1, "", 3, ".T."},
    {"\"\" $ \"ABC\"", 1, "", 3, ".F."},
    {"\"Z\" $ NAME", 1, "", 3, ".F."},
    // = on strings under SET EXACT; == always exact.
    {"\"ABC\" = \"AB\"", 1, "", 3, ".T."},
    {"\"ABC\" = \"AB\"", 1, "exact", 3, ".F."},
    {"\"AB\" = \"ABC\"", 1, "", 3, ".F."},
    {"\"AB \" = \"AB\"", 1, "exact", 3, ".T."},
    {"\"AB\" = \"\"", 1, "", 3, ".T."},
    {"\"AB\" == \"AB \"", 1, "", 3, ".F."},
    {"\"AB\" == \"AB\"", 1, "", 3, ".T."},
    {"\"AB\" <> \"AC\"", 1, "", 3, ".T."},
    {"\"AB\" # \"AB\"", 1, "", 3, ".F."},
    {"\"AB\" != \"AC\"", 1, "", 3, ".T."},
    {"\"A\" < \"B\"", 1, "", 3, ".T."},
    {"\"AB\" < \"ABC\"", 1, "", 3, ".T."},
    {"\"ABC\" <= \"AB\"", 1, "", 3, ".T."},
    {"\"B\" > \"A\"", 1, "", 3, ".T."},
    {"\"B\" >= \"B\"", 1, "", 3, ".T."},
    {"CITY = \"City 1\"", 1, "", 3, ".T."},
    {"CITY = \"City 1\"", 1, "exact", 3, ".F."},
    {"CITY = \"City 12\"", 1, "exact", 3, ".T."},
    // Numbers, dates and logicals compared; precedence.
    {"AGE > 45 .AND. CITY = \"City 12\"", 1, "", 3, ".T."},
    {"AGE = 47", 1, "", 3, ".T."},
    {"AGE <> 47", 1, "", 3, ".F."},
    {"AGE >= 48", 1, "", 3, ".F."},
    {"AGE < 48", 1, "", 3, ".T."},
    {"AGE <= 47", 1, "", 3, ".T."},
    {"1 == 1", 1, "", 3, ".T."},
    {"BORN + 1", 1, "", 4, "19790316"},
    {"1 + BORN", 1, "", 4, "19790316"},
    {"BORN - 15", 1, "", 4, "19790228"},
    {"BORN + 1", 2, "", 4, "        "},
    {"CTOD(\"03/20/79\") - BORN", 1, "", 2, "5"},
    {"BORN > CTOD(\"01/01/79\")", 1, "", 3, ".T."},
    {"BORN = STOD(\"19790315\")", 1, "", 3, ".T."},
    {".T. .AND. .F.", 1, "", 3, ".F."},
    {".T. .OR. .F.", 1, "", 3, ".T."},
    {".NOT. .T.", 1, "", 3, ".F."},
    {"!MARRIED", 1, "", 3, ".F."},
    {"NOT MARRIED", 1, "", 3, ".F."},
    {"MARRIED AND AGE > 40", 1, "", 3, ".T."},
    {".F. OR True", 1, "", 3, ".T."},
    {"MARRIED = .T.", 1, "", 3, ".T."},
    {".F. < .T.", 1, "", 3, ".T."},
    {".NOT. AGE = 47", 1, "", 3, ".F."},
    {"1 + 2 = 3 .AND. .NOT. 2 > 3", 1, "", 3, ".T."},
    {".T..OR..F..AND..F.", 1, "", 3, ".T."},
    {"AGE>45.AND.AGE<50", 1, "", 3, ".T."},
    // Texts the SQL library and Locate send.
    {"(CITY >= 'City 10') and (CITY <= 'City 13')", 1, "", 3, ".T."},
    {"CITY <> 'City 12'", 1, "", 3, ".F."},
    {"(AGE >= 40) and (AGE <= 50)", 1, "", 3, ".T."},
    {"BORN >= CTOD(\"01/01/1979\")", 1, "", 3, ".T."},
    {"UPPER(NAME)=\"JOHN SMITH          \"", 1, "", 3, ".T."},
    {"DTOS(BORN) = \"19790315\" .and. AGE=47", 1, "", 3, ".T."},
    {"LEFT( DTOS(BORN), 4) = \"1979\"", 1, "", 3, ".T."},
    {"MARRIED= .T.", 1, "", 3, ".T."},
    // The catalogue.
    {"ABS(-3.5)", 1, "", 2, "3.5"},
    {"ACOS(1)", 1, "", 2, "0.00"},
    {"ALIAS()", 1, "", 1, "CUST"},
    {"ALLTRIM(\"  ab  \")", 1, "", 1, "ab"},
    {"ASIN(1)", 1, "", 2, "1.57"},
    {"AT(\"b\", \"abcb\")", 1, "", 2, "2"},
    {"ATAN(1)", 1, "", 2, "0.79"},
    {"CDOW(BORN)", 1, "", 1, "Thursday"},
    {"CDOW(BORN)", 2, "", 1, ""},
    {"CHR(65)", 1, "", 1, "A"},
    {"CHRTRAN(\"abcabc\", \"ab\", \"X\")", 1, "", 1, "XcXc"},
    {"CMONTH(BORN)", 1, "", 1, "March"},
    {"CMONTHI(12)", 1, "", 1, "December"},
    {"COS(0)", 1, "", 2, "1.00"},
    {"CTOD(\"03/15/79\")", 1, "", 4, "19790315"},
    {"DATE() > CTOD(\"01/01/2020\")", 1, "", 3, ".T."},
    {"DAY(BORN)", 1, "", 2, "15"},
    {"DELETED()", 1, "", 3, ".F."},
    {"DELETED()", 2, "", 3, ".T."},
    {"DESCEND(5)", 1, "", 2, "-5"},
    {"DESCEND(\"A\") == CHR(191)", 1, "", 3, ".T."},
    {"DESCEND(.T.)", 1, "", 3, ".F."},
    {"DMY(BORN)", 1, "", 1, "15 March 79"},
    {"DMY(BORN)", 1, "century", 1, "15 March 1979"},
    {"DTOC(BORN)", 1, "", 1, "03/15/79"},
    {"DTOC(BORN, 1)", 1, "", 1, "19790315"},
    {"DTOR(180)", 1, "", 2, "3.14"},
    {"DTOS(BORN)", 1, "", 1, "19790315"},
    {"DTOS(BORN)", 2, "", 1, "        "},
    {"EMPTY(\"  \")", 1, "", 3, ".T."},
    {"EMPTY(0)", 1, "", 3, ".T."},
    {"EMPTY(BORN)", 2, "", 3, ".T."},
    {"EMPTY(NAME)", 1, "", 3, ".F."},
    {"EMPTY(.F.)", 1, "", 3, ".T."},
    {"FV(100, 0.1, 2)", 1, "", 2, "210.00"},
    {"IF(AGE > 40, \"old\", \"young\")", 1, "", 1, "old"},
    {"IIF(.F., 1, 2)", 1, "", 2, "2"},
    {"INDEXKEY()", 1, "", 1, "UPPER(NAME)"},
    {"INSTR(\"c\", \"abc\")", 1, "", 2, "3"},
    {"INVERT(\"abc\")", 1, "", 1, "cba"},
    {"ISLOWER(\"abc\")", 1, "", 3, ".T."},
    {"ISLOWER(\"Abc\")", 1, "", 3, ".F."},
    {"ISLOWERA(\"ab1c\")", 1, "", 3, ".T."},
    {"ISLOWERA(\"aBc\")", 1, "", 3, ".F."},
    {"ISUPPER(\"Abc\")", 1, "", 3, ".T."},
    {"ISUPPERA(\"AB C\")", 1, "", 3, ".T."},
    {"LEFT(\"abcdef\", 3)", 1, "", 1, "abc"},
    {"LEN(NAME)", 1, "", 2, "20"},
    {"LEN(TRIM(NAME))", 1, "", 2, "10"},
    {"LOWER(\"ABC\")", 1, "", 1, "abc"},
    {"MDY(BORN)", 1, "", 1, "March 15, 79"},
    {"MONTH(BORN)", 1, "", 2, "3"},
    {"OCCURS(\"a\", \"banana\")", 1, "", 2, "3"},
    {"ORDER()", 1, "", 2, "1"},
    {"ORDKEY()", 1, "", 1, "UPPER(NAME)"},
    {"PADC(\"ab\", 6, \"*\")", 1, "", 1, "**ab**"},
    {"PADL(\"ab\", 4)", 1, "", 1, "  ab"},
    {"PADR(\"ab\", 4, \"-\")", 1, "", 1, "ab--"},
    {"PADL(42, 5, \"0\")", 1, "", 1, "00042"},
    {"PAYMENT(1000, 0, 10)", 1, "", 2, "100.00"},
    {"PROPER(\"jOHN smith\")", 1, "", 1, "John Smith"},
    {"PV(100, 0, 3)", 1, "", 2, "300.00"},
    {"QKEYVAL(\"byname\")", 1, "", 1, "JOHN SMITH"},
    {"RAT(\"a\", \"banana\")", 1, "", 2, "6"},
    {"RECCOUNT()", 1, "", 2, "2"},
    {"RECNO()", 1, "", 2, "1"},
    {"RECNO()", 2, "", 2, "2"},
    {"RIGHT(\"abcdef\", 2)", 1, "", 1, "ef"},
    {"RTOD(DTOR(90))", 1, "", 2, "90.00"},
    {"SELECT()", 1, "", 2, "1"},
    {"SIGN(-4)", 1, "", 2, "-1"},
    {"SIN(0)", 1, "", 2, "0.00"},
    {"SOUNDEX(\"Robert\")", 1, "", 1, "R163"},
    {"SOUNDEX(\"Tymczak\")", 1, "", 1, "T522"},
    {"SOUNDEX(\"Ashcraft\")", 1, "", 1, "A261"},
    {"SPACE(3)", 1, "", 1, "   "},
    {"SQRT(16)", 1, "", 2, "4.00"},
    {"SQRT(-1)", 1, "", 0, "E505"},
    {"STOD(\"20240229\")", 1, "", 4, "20240229"},
    {"STOD(\"20230229\")", 1, "", 4, "        "},
    {"STR(AGE)", 1, "", 1, " 47"},
    {"STR(SALARY)", 1, "", 1, "   1234.50"},
    {"STR(3.14159, 6, 2)", 1, "", 1, "  3.14"},
    {"STR(2.675, 5, 2)", 1, "", 1, " 2.68"},
    {"STR(-2.5, 4)", 1, "", 1, "  -3"},
    {"STR(12345, 3)", 1, "", 1, "***"},
    {"STR(1.5)", 1, "", 1, "         1.5"},
    {"STR(7)", 1, "", 1, "         7"},
    {"STRMONEY(1234567.891)", 1, "", 1, "1,234,567.89"},
    {"STRTRAN(\"a-b-c\", \"-\", \"+\")", 1, "", 1, "a+b+c"},
    {"STRTRAN(\"aaa\", \"a\")", 1, "", 1, ""},
    {"STRZERO(42, 5)", 1, "", 1, "00042"},
    {"STRZERO(-5, 4)", 1, "", 1, "-005"},
    {"SUBSTR(\"abcdef\", 2, 3)", 1, "", 1, "bcd"},
    {"SUBSTR(\"abcdef\", -2)", 1, "", 1, "ef"},
    {"SUBSTR(\"abc\", 5)", 1, "", 1, ""},
    {"TAN(0)", 1, "", 2, "0.00"},
    {"LEN(TIME())", 1, "", 2, "8"},
    {"TRANSFORM(1234.5, \"999,999.99\")", 1, "", 1, "  1,234.50"},
    {"TRANSFORM(\"abc\", \"@!\")", 1, "", 1, "ABC"},
    {"TRANSFORM(\"1234567890\", \"@R (999) 999-9999\")", 1, "", 1, "(123) 456-7890"},
    {"TRANSFORM(.T., \"Y\")", 1, "", 1, "Y"},
    {"TRANSFORM(0, \"@Z 999\")", 1, "", 1, "   "},
    {"TRANSFORM(SALARY, \"@E 99,999.99\")", 1, "", 1, " 1.234,50"},
    {"TRANSFORM(-1234.5, \"999,999.99\")", 1, "", 1, " -1,234.50"},
    {"TRANSFORM(-5, \"@( 999\")", 1, "", 1, "( 5)"},
    {"TRANSFORM(1234.5, \"$$$,$$$.99\")", 1, "", 1, "$$1,234.50"},
    {"TRANSFORM(12, \"@L 9999\")", 1, "", 1, "0012"},
    {"TRANSFORM(0.5, \"9.99\")", 1, "", 1, "0.50"},
    {"TRANSFORM(1234567, \"999\")", 1, "", 1, "***"},
    {"TRANSFORM(5, \"@C 99\")", 1, "", 1, " 5 CR"},
    {"TRANSFORM(\"abcdef\", \"XX-XX\")", 1, "", 1, "ab-de"},
    {"TRANSFORM(BORN, \"\")", 1, "german", 1, "15.03.79"},
    {"TRIM(\"ab  \")", 1, "", 1, "ab"},
    {"UPPER(NAME) + DTOS(BORN)", 1, "", 1, "JOHN SMITH          19790315"},
    {"VAL(\"12.34\")", 1, "", 2, "12.34"},
    {"VAL(\"abc\")", 1, "", 2, "0"},
    {"VAL(\" -7x\")", 1, "", 2, "-7"},
    {"YEAR(BORN)", 1, "", 2, "1979"},
    // Beyond the catalogue.
    {"INT(-3.7)", 1, "", 2, "-3"},
    {"ROUND(2.345, 2)", 1, "", 2, "2.35"},
    {"MAX(3, 7)", 1, "", 2, "7"},
    {"MIN(BORN, CTOD(\"01/01/80\"))", 1, "", 4, "19790315"},
    {"MOD(-1, 3)", 1, "", 2, "2"},
    {"REPLICATE(\"ab\", 3)", 1, "", 1, "ababab"},
    {"LTRIM(\"  a \") + RTRIM(\" b  \")", 1, "", 1, "a  b"},
    {"ASC(\"A\")", 1, "", 2, "65"},
    {"DOW(BORN)", 1, "", 2, "5"},
    // Edges of the arguments; only the branch IIF chooses, and only what .AND./.OR. need, is evaluated.
    {"SUBSTR(\"abc\", 0, 2)", 1, "", 1, "ab"},
    {"LEFT(\"abc\", -1)", 1, "", 1, ""},
    {"RIGHT(\"abc\", 10)", 1, "", 1, "abc"},
    {"PADC(\"ab\", 5)", 1, "", 1, " ab  "},
    {"PADR(\"abcdef\", 3)", 1, "", 1, "abc"},
    {"STRTRAN(\"a-b-c-d\", \"-\", \"+\", 2, 1)", 1, "", 1, "a-b+c-d"},
    {"CHR(321)", 1, "", 1, "A"},
    {"AT(\"\", \"abc\")", 1, "", 2, "0"},
    {"RAT(\"x\", \"abc\")", 1, "", 2, "0"},
    {"OCCURS(\"\", \"abc\")", 1, "", 2, "0"},
    {"STR(VAL(\"1.50\"))", 1, "", 1, "1.50"},
    {"DESCEND(BORN) = -BORN + 0", 1, "", 0, "E503"},
    {"DESCEND(BORN) < 0", 1, "", 3, ".T."},
    {"MAX(\"a\", \"b\")", 1, "", 0, "E503"},
    {"IIF(.T., 1, 1/0)", 1, "", 2, "1"},
    {".F. .AND. 1/0 = 1", 1, "", 3, ".F."},
    {".T. .OR. 1/0 = 1", 1, "", 3, ".T."},
    {"EMPTY(NOTES)", 2, "", 3, ".T."},
    {"NOTES + \"!\"", 1, "", 1, "Memo text!"},
    {"\"text\" $ NOTES", 1, "", 3, ".T."},
    // Number text as xBase programs write it: the number's decimal digits
    // rounded once; widths and decimals of computed numbers.
    {"STR(1000000000000000)", 1, "", 1, " 1000000000000000"},
    {"STR(999999999999999)", 1, "", 1, " 999999999999999"},
    {"STR(1/3, 20, 15)", 1, "", 1, "   0.333333333333333"},
    {"STR(2/3, 20, 15)", 1, "", 1, "   0.666666666666667"},
    {"STR(-1/3, 20, 16)", 1, "", 1, " -0.3333333333333333"},
    {"STR(1234567890)", 1, "", 1, " 1234567890"},
    {"STR(-123456789)", 1, "", 1, "-123456789"},
    {"STR(-1234567890)", 1, "", 1, "         -1234567890"},
    {"STR(-999999999)", 1, "", 1, "-999999999"},
    {"STR(-1000000000)", 1, "", 1, "         -1000000000"},
    {"STR(9999999999)", 1, "", 1, " 9999999999"},
    {"STR(10000000000)", 1, "", 1, " 10000000000"},
    {"STR(12345678901)", 1, "", 1, " 12345678901"},
    // A literal of ten or more digits is one wider than its digits, also when
    // literals fold into one; shorter literals, negative literals and computed
    // values keep ten or twenty places.
    {"STR(123456789)", 1, "", 1, " 123456789"},
    {"STR(123)", 1, "", 1, "       123"},
    {"STR(1000000000000000 + 1)", 1, "", 1, " 1000000000000001"},
    {"STR(12345678901 * 1)", 1, "", 1, " 12345678901"},
    {"STR((1000000000 + 1) * 10)", 1, "", 1, " 10000000010"},
    {"STR(-12345678901)", 1, "", 1, "        -12345678901"},
    {"STR(-(1000000000000000 + 1))", 1, "", 1, "   -1000000000000001"},
    {"STR(0 - 12345678901)", 1, "", 1, "        -12345678901"},
    {"STR(AGE + 1000000000000000)", 1, "", 1, "    1000000000000047"},
    {"STR(12345678901.5)", 1, "", 1, "         12345678901.5"},
    {"STR(123456789012345678901)", 1, "", 1, " 123456789012345680000"},
    {"STR(0.125, 5, 2)", 1, "", 1, " 0.13"},
    {"STR(-0.004, 5, 2)", 1, "", 1, " 0.00"},
    {"STR(9.995, 5, 2)", 1, "", 1, "10.00"},
    {"ROUND(1/3, 15) = 0.333333333333333", 1, "", 3, ".T."},
    {"ROUND(1234.5, -2)", 1, "", 2, "1200"},
    {"STR(AGE/47)", 1, "", 1, "         1.00"},
    {"STR(AGE/47 * 3)", 1, "", 1, "         3.00"},
    {"STR(10/2)", 1, "", 1, "         5"},
    {"STR(-10/2)", 1, "", 1, "        -5"},
    {"STR((4 + 6)/2)", 1, "", 1, "         5"},
    {"STR(10/4)", 1, "", 1, "         2.50"},
    {"STR(VAL(\"3.14159\"))", 1, "", 1, "3.14159"},
    {"STR(VAL(\"  12\"))", 1, "", 1, "  12"},
    {"STR(VAL(\"-7.5 kg\"))", 1, "", 1, "   -7.5"},
    {"STR(VAL(\".5\"))", 1, "", 1, "0.5"},
    {"STR(SALARY * 1000000)", 1, "", 1, "1234500000.00"},
    {"STR(SALARY * 10000000)", 1, "", 1, "         12345000000.00"},
    {"STR(-SALARY * 1000000)", 1, "", 1, "         -1234500000.00"},
    {"STR(-SALARY * 100000)", 1, "", 1, "-123450000.00"},
    {"LEN(STR(SALARY * 1000000 * 10))", 1, "", 2, "23"},
    // Negative numbers get twenty places from -1,000,000,000 down (-12.75 here).
    {"STR(SALARY * 100000000)", 2, "", 1, "         -1275000000.00"},
    {"STR(SALARY * 10000000)", 2, "", 1, "-127500000.00"},
    {"STR(AGE * 2)", 1, "", 1, "        94"},
    // Pictures of negative numbers.
    {"TRANSFORM(-215.26, \"@Z 999,999.99\")", 1, "", 1, "   -215.26"},
    {"TRANSFORM(-215.26, \"999,999.99\")", 1, "", 1, "   -215.26"},
    {"TRANSFORM(-215.26, \"@E 999,999.99\")", 1, "", 1, "   -215,26"},
    {"TRANSFORM(-12345.6, \"999,999.99\")", 1, "", 1, "-12,345.60"},
    {"TRANSFORM(-123456, \"999,999\")", 1, "", 1, "*******"},
    {"TRANSFORM(7, \"@( 99.9\")", 1, "", 1, " 7.0"},
    {"TRANSFORM(-7, \"@( 99.9\")", 1, "", 1, "(7.0)"},
    {"TRANSFORM(-1234.5, \"@( 99,999.99\")", 1, "", 1, "(1,234.50)"},
    {"TRANSFORM(-75, \"@( 99.9\")", 1, "", 1, "**.*"},
    {"TRANSFORM(-7, \"@X 99.9\")", 1, "", 1, " 7.0 DB"},
    {"TRANSFORM(7, \"@X 99.9\")", 1, "", 1, " 7.0"},
    {"TRANSFORM(-5, \"@(\")", 1, "", 1, "(        5)"},
    {"TRANSFORM(-5, \"@X\")", 1, "", 1, "         5 DB"},
    // Names: any case, four-letter abbreviations.
    {"SUBS(\"abcdef\", 2, 2)", 1, "", 1, "bc"},
    {"uppe(\"a\")", 1, "", 1, "A"},
    {"trim(\"a \") + Upper('b')", 1, "", 1, "aB"},
    // Date format, century and epoch.
    {"DTOC(BORN)", 1, "century", 1, "03/15/1979"},
    {"DTOC(BORN)", 1, "ansi", 1, "79.03.15"},
    {"DTOC(BORN)", 1, "german", 1, "15.03.79"},
    {"DTOC(BORN)", 1, "british", 1, "15/03/79"},
    {"DTOC(BORN)", 1, "italian", 1, "15-03-79"},
    {"DTOC(BORN)", 1, "german,century", 1, "15.03.1979"},
    {"DTOC(BORN)", 2, "", 1, "  /  /  "},
    {"CTOD(\"15.03.79\")", 1, "german", 4, "19790315"},
    {"CTOD(\"79.03.15\")", 1, "ansi", 4, "19790315"},
    {"CTOD(\"01/01/49\")", 1, "epoch=1950", 4, "20490101"},
    {"CTOD(\"01/01/50\")", 1, "epoch=1950", 4, "19500101"},
    {"CTOD(\"01/01/49\")", 1, "", 4, "19490101"},
    {"CTOD(\"13/45/79\")", 1, "", 4, "        "},
    {"CTOD(\"\")", 1, "", 4, "        "},
    // Errors.
    {"", 1, "", 0, "E500"},
    {"AGE +", 1, "", 0, "E500"},
    {"(AGE", 1, "", 0, "E500"},
    {"AGE)", 1, "", 0, "E500"},
    {"\"abc", 1, "", 0, "E500"},
    {"@", 1, "", 0, "E500"},
    {"SUBSTR(\"a\",,1)", 1, "", 0, "E500"},
    {"AGE AGE", 1, "", 0, "E500"},
    {"FOO", 1, "", 0, "E501"},
    {"XYZ->AGE", 1, "", 0, "E501"},
    {"M->X", 1, "", 0, "E501"},
    {"FOO(1)", 1, "", 0, "E502"},
    {"AGE + NAME", 1, "", 0, "E503"},
    {"SUBSTR(1, 2)", 1, "", 0, "E503"},
    {".NOT. AGE", 1, "", 0, "E503"},
    {"AGE .AND. .T.", 1, "", 0, "E503"},
    {"IIF(.T., 1, \"a\")", 1, "", 0, "E503"},
    {"AGE $ \"x\"", 1, "", 0, "E503"},
    {"BORN + BORN", 1, "", 0, "E503"},
    {"NAME * 2", 1, "", 0, "E503"},
    {"SUBSTR(\"a\")", 1, "", 0, "E505"},
    {"SPACE(2000000)", 1, "", 0, "E505"},
};

// Fixture with CUST, nine fields and two records, and ORDERS, one record. CUST is added first, so
// unaliased names and the record functions use it.
class ExpressionCases : public ::testing::Test {
 protected:
  ExpressionCases()
      : cust_({{"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"SALARY", 'N', 10, 2},
               {"BORN", 'D', 8, 0}, {"MARRIED", 'L', 1, 0}, {"NOTES", 'M', 10, 0},
               {"CITY", 'C', 12, 0}, {"CODE", 'C', 5, 0}, {"RATE", 'F', 8, 3}}),
        orders_({{"CUSTNO", 'N', 6, 0}, {"ITEM", 'C', 10, 0}}) {
    // Record 1 has CODE "AB" in a 5-wide field and RATE -1.500 in an F field with 3 decimals,
    // which STR shows at width 8 as "  -1.500".
    cust_.Append({"john smith", "47", "1234.50", "19790315", "T", "Memo text", "City 12", "AB", "-1.500"});
    // Eight values for nine fields leave RATE blank. Empty texts leave blank fields, and the empty
    // NOTES stores no memo, so NOTES reads "" on this record.
    cust_.Append({"", "", "-12.75", "", "F", "", "", ""}, /*deleted=*/true);
    orders_.Append({"42", "Widget"});
    areas_.Add("CUST", &cust_);
    areas_.Add("ORDERS", &orders_);
  }
  // Apply changes the global settings, so the destructor restores the defaults for later tests.
  ~ExpressionCases() override { CurrentSettings() = Settings(); }

  // Parses a comma list such as "german,century". Starting from Settings() means each case sees
  // only its own items, and unknown items are ignored. An empty list gives one empty item, which
  // matches nothing.
  static void Apply(std::string settings) {
    Settings& s = CurrentSettings();
    s = Settings();
    settings += ",";
    // The comma added above ends the last item: for "german,century," the loop reads "german",
    // then "century", and stops when no further comma is found.
    for (size_t start = 0, comma; (comma = settings.find(',', start)) != std::string::npos; start = comma + 1) {
      std::string item = settings.substr(start, comma - start);
      if (item == "exact") s.exact = true;
      else if (item == "century") s.century = true;
      else if (item == "ansi") s.date_format = DateFormat::kAnsi;
      else if (item == "british") s.date_format = DateFormat::kBritish;
      else if (item == "german") s.date_format = DateFormat::kGerman;
      else if (item == "italian") s.date_format = DateFormat::kItalian;
      else if (item.rfind("epoch=", 0) == 0) s.epoch = static_cast<int16_t>(std::stoi(item.substr(6)));
    }
  }

  // Type code and value text of `text` on the current record.
  std::pair<int, std::string> Run(const std::string& text) {
    // Compile errors and evaluation errors both land in the catch, so a syntax error and a
    // division by zero found while running report the same way.
    try {
      // Compiling anew for each case means the settings Apply has just made are in force at
      // compile time as well as when evaluating.
      auto e = expr::Expression::Compile(text, areas_);
      Value v;
      e->Evaluate(&v);
      std::string shown;
      switch (v.type) {
        case ValueType::kCharacter: shown = v.text; break;
        case ValueType::kNumeric:
          expr::FormatNumber(v.number, v.width, v.decimals, &shown);
          // AGE 47 at width 3 formats as " 47" and shows "47". An all-blank text is erased whole,
          // since find_first_not_of then returns npos.
          shown.erase(0, shown.find_first_not_of(' '));
          break;
        case ValueType::kLogical: shown = v.logical ? ".T." : ".F."; break;
        case ValueType::kDate:
          // DbfDateFromJulian writes the eight YYYYMMDD characters into the resized text, and the
          // blank BORN of record 2 shows as eight blanks.
          shown.resize(8);
          DbfDateFromJulian(v.julian, shown.data());
          break;
        // Any other value type shows an empty text beside its type code.
        default: break;
      }
      return {static_cast<int>(v.type), shown};
    } catch (const EngineError& e) {
      return {0, "E" + std::to_string(e.code())};
    }
  }

  MemoryTable cust_;
  MemoryTable orders_;
  WorkAreas areas_;
};

// All cases share one fixture. Each resets the settings and picks its record before running, so no
// case inherits either from the row before it.
TEST_F(ExpressionCases, EveryCaseOfTheTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("expression: ") + c.expression + "  record " + std::to_string(c.record) +
                 "  settings: " + c.settings);
    Apply(c.settings);
    cust_.Go(static_cast<uint32_t>(c.record));
    auto [type, value] = Run(c.expression);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(value, c.value);
  }
}

// The expression's own EXACT flag compares whole strings without touching the
// SET EXACT setting; off, the setting decides again.
TEST_F(ExpressionCases, ExactStringsIsAFlagOfTheExpressionNotASetting) {
  // CODE holds "AB" padded to five places, so = "A" is true as a prefix under the default setting.
  cust_.Go(1);  // CODE "AB"
  auto prefix = expr::Expression::Compile("CODE = \"A\"", areas_);
  EXPECT_TRUE(prefix->EvaluateLogical());
  // The flag makes this expression compare whole strings, giving false. CurrentSettings().exact
  // stays false, and a second compilation of the same text keeps the prefix comparison.
  prefix->SetExactStrings(true);
  EXPECT_FALSE(prefix->EvaluateLogical());
  EXPECT_FALSE(CurrentSettings().exact);
  auto other = expr::Expression::Compile("CODE = \"A\"", areas_);
  EXPECT_TRUE(other->EvaluateLogical()) << "another expression keeps the setting's comparison";
  // Turning the flag off hands the choice back to the setting, so switching SET EXACT on then
  // makes the comparison false.
  prefix->SetExactStrings(false);
  EXPECT_TRUE(prefix->EvaluateLogical());
  CurrentSettings().exact = true;
  EXPECT_FALSE(prefix->EvaluateLogical());
}

}  // namespace
}  // namespace trv
