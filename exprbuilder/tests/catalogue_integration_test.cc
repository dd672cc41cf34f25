// Every function of the builder's catalogue compiles and evaluates through
// the engine (tq_EvalTest and the evaluation calls) on the reference
// customer table, with the result type the catalogue gives.
#include <gtest/gtest.h>

#include <map>

#include "exprbuilder/expression.h"
#include "exprbuilder/function_catalogue.h"
#include "exprbuilder_fixture.h"

namespace exprbuilder::testing {
namespace {

// One call of each function as a user would write it on CUSTCDX.
const std::map<std::string, std::string>& Examples() {
  // Built once on first call and shared by every later call. The test looks up each catalogue name
  // here, so a catalogue entry without an example fails at its lookup. The size check at the end
  // catches examples whose name is not in the catalogue.
  static const std::map<std::string, std::string> examples = {
      {"ABS", "ABS(AMOUNT)"},
      {"ACOS", "ACOS(0.5)"},
      {"ALIAS", "ALIAS()"},
      {"ALLTRIM", "ALLTRIM(NAME)"},
      {"ASIN", "ASIN(0.5)"},
      {"AT", "AT(\"e\", NAME)"},
      {"ATAN", "ATAN(1)"},
      {"CDOW", "CDOW(BORN)"},
      {"CHR", "CHR(65)"},
      {"CHRTRAN", "CHRTRAN(NAME, \"ab\", \"X\")"},
      {"CMONTH", "CMONTH(BORN)"},
      {"CMONTHI", "CMONTHI(3)"},
      {"COS", "COS(0)"},
      {"CTOD", "CTOD(\"03/15/79\")"},
      {"DATE", "DATE()"},
      {"DAY", "DAY(BORN)"},
      {"DELETED", "DELETED()"},
      {"DESCEND", "DESCEND(NAME)"},
      {"DMY", "DMY(BORN)"},
      {"DTOC", "DTOC(BORN)"},
      {"DTOR", "DTOR(180)"},
      {"DTOS", "DTOS(BORN)"},
      {"EMPTY", "EMPTY(CITY)"},
      {"FV", "FV(100, 0.1, 2)"},
      {"IF", "IF(ACTIVE, \"yes\", \"no\")"},
      {"IIF", "IIF(AGE > 40, AGE, 0)"},
      {"INDEXKEY", "INDEXKEY()"},
      {"INSTR", "INSTR(\"e\", NAME)"},
      {"INVERT", "INVERT(NAME)"},
      {"ISLOWER", "ISLOWER(NAME)"},
      {"ISLOWERA", "ISLOWERA(NAME)"},
      {"ISUPPER", "ISUPPER(NAME)"},
      {"ISUPPERA", "ISUPPERA(NAME)"},
      {"LEFT", "LEFT(NAME, 3)"},
      {"LEN", "LEN(NAME)"},
      {"LOWER", "LOWER(NAME)"},
      {"MDY", "MDY(BORN)"},
      {"MONTH", "MONTH(BORN)"},
      {"OCCURS", "OCCURS(\"e\", NAME)"},
      {"ORDER", "ORDER()"},
      {"ORDKEY", "ORDKEY()"},
      {"PADC", "PADC(NAME, 30, \"*\")"},
      {"PADL", "PADL(AGE, 5, \"0\")"},
      {"PADR", "PADR(CITY, 20, \".\")"},
      {"PAYMENT", "PAYMENT(1000, 0.01, 12)"},
      {"PROPER", "PROPER(NAME)"},
      {"PV", "PV(100, 0.05, 3)"},
      {"QKEYVAL", "QKEYVAL(\"NAME\")"},
      {"RAT", "RAT(\"e\", NAME)"},
      {"RECCOUNT", "RECCOUNT()"},
      {"RECNO", "RECNO()"},
      {"RIGHT", "RIGHT(NAME, 4)"},
      {"RTOD", "RTOD(1)"},
      {"SELECT", "SELECT()"},
      {"SIGN", "SIGN(AMOUNT)"},
      {"SIN", "SIN(0)"},
      {"SOUNDEX", "SOUNDEX(NAME)"},
      {"SPACE", "SPACE(3)"},
      {"SQRT", "SQRT(16)"},
      {"STOD", "STOD(\"20240229\")"},
      {"STR", "STR(AMOUNT, 12, 2)"},
      {"STRMONEY", "STRMONEY(AMOUNT)"},
      {"STRTRAN", "STRTRAN(NAME, \"e\", \"E\")"},
      {"STRZERO", "STRZERO(AGE, 5, 0)"},
      {"SUBSTR", "SUBSTR(NAME, 2, 3)"},
      {"TAN", "TAN(0)"},
      {"TIME", "TIME()"},
      {"TRANSFORM", "TRANSFORM(AMOUNT, \"999,999.99\")"},
      {"TRIM", "TRIM(NAME)"},
      {"UPPER", "UPPER(NAME)"},
      {"VAL", "VAL(\"12.34\")"},
      {"YEAR", "YEAR(BORN)"},
  };
  return examples;
}

// Turns the positive codes that EvalTest and Evaluate return into the type names the catalogue
// uses. Any other code gives "invalid", which matches no catalogue type, so an unexpected code
// fails the comparison instead of passing unnoticed.
const char* TypeOfCode(int code) {
  switch (code) {
    case 1:
      return "Character";
    case 2:
      return "Numeric";
    case 3:
      return "Logical";
    case 4:
      return "DateString";
    default:
      return "invalid";
  }
}

TEST_F(BuilderTest, EveryCatalogueFunctionEvaluatesThroughTheEngine) {
  auto customers = Customers();
  TZELDBFExpression evaluator;
  // The count is pinned here, and the map's size is checked against it at the end. Together with
  // the per-entry lookup, this means the catalogue and the examples name exactly the same
  // functions.
  ASSERT_EQ(FunctionCatalogue().size(), 72u);
  for (const TFunctionEntry& entry : FunctionCatalogue()) {
    SCOPED_TRACE(entry.Name);
    // rfind with start position 0 only matches at the front, so this requires the syntax text to
    // begin with the name and an opening parenthesis, for example "ABS(".
    EXPECT_EQ(std::string(entry.Syntax).rfind(std::string(entry.Name) + "(", 0), 0u) << entry.Syntax;
    auto example = Examples().find(entry.Name);
    ASSERT_NE(example, Examples().end()) << "no example for " << entry.Name;
    // EvalTest compiles the expression against the open table and returns its type code. A result
    // of zero or less means the expression failed, and ASSERT_GT then ends the whole test at that
    // function.
    const int16_t code = customers->EvalTest(example->second);
    ASSERT_GT(code, 0) << example->second;
    // Entries whose catalogue type is "Any" are only required to compile. Their result type is not
    // compared.
    if (std::string(entry.ResultType) != "Any") {
      EXPECT_STREQ(TypeOfCode(code), entry.ResultType);
    }
    // And evaluated on a few records, the way the builder shows it.
    customers->First();
    // Walks at most three records from the first one in NAME tag order, and stops early if the
    // table runs out. Next is called in the loop's increment, so it runs after each check.
    for (int n = 0; n < 3 && !customers->Eof(); ++n, customers->Next()) {
      std::string value, type;
      // Evaluating a record must give the same code as the compile-only test, and it must report
      // the type name for that code. The engine's last error message is printed when this fails.
      EXPECT_EQ(evaluator.Evaluate(*customers, value, type, example->second), code) << evaluator.LastError().Message;
      EXPECT_EQ(type, TypeOfCode(code));
    }
  }
  // The catalogue names are unique, so equal sizes mean no example is left over without a
  // catalogue entry.
  EXPECT_EQ(Examples().size(), FunctionCatalogue().size());
}

}  // namespace
}  // namespace exprbuilder::testing
