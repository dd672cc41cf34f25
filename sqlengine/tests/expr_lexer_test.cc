// The expression scanner: tokens and their values, longest match, skipped
// text, positions for error messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr_lexer.h"
#include "expr_parser.h"

namespace sqlengine {
namespace {

// "token:value" for every token up to the end.
std::string Scan(std::string_view text) {
  // Scan is capped at 1000 tokens, so a lexer that never reaches the end fails the comparison
  // instead of looping.
  TExprLexer lexer(text);
  std::string out;
  for (int guard = 0; guard < 1000; ++guard) {
    int token = lexer.Next();
    if (token == tkEnd) break;
    if (!out.empty()) out += ' ';
    // Value is the decoded value, not the raw text: quotes are dropped, doubled quotes collapsed
    // and $ hex read as a number.
    out += std::to_string(token) + ":" + lexer.Value();
  }
  return out;
}

struct ScanCase {
  const char* text;
  const char* tokens;
};

class ExprLexerTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ExprLexerTest, Tokens) {
  const ScanCase& c = GetParam();
  EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

// A minus glued to a digit becomes a signed number, while a spaced one is an operator. An exponent
// is taken only with an explicit sign. An unclosed bracket, quote or field mark yields its opening
// character alone, and scanning resumes after it. Keyword values keep the case as written. A
// backslash-f or form-feed mark before a quoted "Q.N" scans as qualifier, dot and name.
INSTANTIATE_TEST_SUITE_P(Rules, ExprLexerTest, ::testing::Values(
    ScanCase{"abc _x", "257:abc 289:_ 257:x"},
    ScanCase{"Name_1 \xe9t\xe9", "257:Name_1 257:\xe9t\xe9"},
    ScanCase{"[Order Date]", "257:Order Date"},
    ScanCase{"[1x]", "289:[ 258:1 257:x 289:]"},
    ScanCase{"[abc", "289:[ 257:abc"},
    ScanCase{"x-1", "257:x 259:-1"},
    ScanCase{"x - 1", "257:x 279:- 258:1"},
    ScanCase{"1.5E3", "260:1.5 257:E3"},
    ScanCase{".5E+3 .5e-2 .5E3", "260:.5E+3 260:.5e-2 260:.5 257:E3"},
    ScanCase{"12. 12.25 +1.5 -2.x", "260:12. 260:12.25 260:+1.5 259:-2 265:. 257:x"},
    ScanCase{"$ff $ $FFFFFFFFF", "260:255 289:$ 289:$FFFFFFFFF"},
    ScanCase{"'It''s' \"a'b\" ''", "261:It's 261:a'b 261:"},
    ScanCase{"'open", "289:' 257:open"},
    ScanCase{"#01/02/1999#", "260:36162"},
    ScanCase{"#1/2/99#", "289:#1/2/99#"},
    ScanCase{"/* c */1/*x*y*/", "258:1 280:/ 282:* 257:x 282:* 257:y 282:* 280:/"},
    ScanCase{"a\tb\r\nc\rd", "257:a 257:b 257:c 289:\r 257:d"},
    ScanCase{", ( ) . = <> > < >= <= + - / * ^", "262:, 263:( 264:) 265:. 269:= 270:<> 271:> 272:< 273:>= 274:<= "
                                                 "278:+ 279:- 280:/ 282:* 287:^"},
    ScanCase{"|| : ; [* x *] ! ?", "289:| 289:| 289:: 289:; 289:[ 282:* 257:x 282:* 289:] 289:! 289:?"},
    ScanCase{"and Or XOR not mod div shl shr in like between", "268:and 266:Or 267:XOR 288:not 283:mod 281:div "
                                                            "284:shl 285:shr 276:in 277:like 275:between"},
    ScanCase{"true FALSE now string float integer boolean", "294:true 295:FALSE 296:now 297:string 298:float "
                                                            "299:integer 300:boolean"},
    ScanCase{"case when then else end if cast as escape", "301:case 302:when 303:then 304:else 305:end 306:if "
                                                          "307:cast 308:as 309:escape"},
    ScanCase{"\\f\"CUSTOMER.NAME\" + \\f\"AGE\"", "257:CUSTOMER 265:. 257:NAME 278:+ 257:AGE"},
    ScanCase{"\f\"T.F\"", "257:T 265:. 257:F"},
    ScanCase{"\\f\"open", "289:\\ 257:f 289:\" 257:open"}));

// Lines count from 1 and columns from 0, and the position is where a token starts. TokenText keeps
// the raw quotes and newline of the string.
TEST(ExprLexerTest, PositionsCountLinesAndColumnsFromZero) {
  TExprLexer lexer("ab\n  'x\ny' + 1");
  ASSERT_EQ(lexer.Next(), tkIdentifier);
  EXPECT_EQ(lexer.Line(), 1);
  EXPECT_EQ(lexer.Column(), 0);
  ASSERT_EQ(lexer.Next(), tkString);
  EXPECT_EQ(lexer.Line(), 2);
  EXPECT_EQ(lexer.Column(), 2);
  EXPECT_EQ(lexer.TokenText(), "'x\ny'");
  ASSERT_EQ(lexer.Next(), tkPlus);
  EXPECT_EQ(lexer.Line(), 3);
  EXPECT_EQ(lexer.Column(), 3);
}

// A 20000-character name comes back whole. An embedded NUL is a single odd token and does not end
// the scan, since the view carries its length.
TEST(ExprLexerTest, LongLinesAndNulBytesScan) {
  std::string line(20000, 'a');
  EXPECT_EQ(Scan(line), "257:" + line);
  std::string with_nul("1\0" "2", 3);
  EXPECT_EQ(Scan(with_nul), std::string("258:1 289:") + '\0' + " 258:2");
}

// Marked names reach the hook upper-cased and are recorded as references. The hook answers 2 for
// each, so 2 * 2 gives 4.
TEST(ExprLexerTest, MarkedFieldsCompileAsQualifiedNames) {
  std::vector<std::string> seen;
  TIdentifierHook hook = [&](const std::string& q, const std::string& n, TParamListPtr&) -> TExprPtr {
    seen.push_back(q + "." + n);
    return std::make_unique<TIntegerLiteral>(2);
  };
  std::vector<std::string> references;
  TExprPtr root = CompileExpression("\\f\"t.a\" * \\f\"u.b\"", hook, &references);
  EXPECT_EQ(root->AsInteger(), 4);
  EXPECT_EQ(references, (std::vector<std::string>{"T.A", "U.B"}));
}

}  // namespace
}  // namespace sqlengine
