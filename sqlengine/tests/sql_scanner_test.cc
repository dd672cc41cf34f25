// The SQL scanner: token numbers and values by the longest-match rules.
#include <gtest/gtest.h>

#include <string>

#include "sql_scanner.h"

namespace sqlengine {
namespace {

// "number:value" of every token up to the end, skip tokens left out.
std::string Tokens(const std::string& text, const std::string& date_format = "") {
  TzvLexer lexer(text, date_format);
  std::string out;
  // The guard stops the loop after 1000 tokens if the lexer never returns kTokenEnd.
  for (int guard = 0; guard < 1000; ++guard) {
    int token = lexer.Lex();
    if (token == kTokenEnd) break;
    // Token numbers from kSqlComment through kSqlLineEnd are dropped, so, for example, the spaces
    // in "qty - 1" produce no entry.
    if (token >= kSqlComment && token <= kSqlLineEnd) continue;
    if (!out.empty()) out += " ";
    out += std::to_string(token) + ":" + lexer.TokenValue();
  }
  return out;
}

// The expected results show that "1.5E3" splits into 1.5 and the identifier E3, while ".5E+3"
// stays one number. They also show that "$ffffffff" reads as -1 and that an unclosed quote comes
// back as token 290 followed by the identifier.
TEST(SqlScanner, TokensByLongestMatch) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      // A sign after an operand is the operator; where an operand is
      // expected it belongs to the number.
      {"qty-1", "257:qty 280:- 258:1"},
      {"(-1)", "263:( 259:-1 264:)"},
      {"a*-2", "257:a 282:* 259:-2"},
      {"x) -1", "257:x 264:) 280:- 258:1"},
      {"qty - 1", "257:qty 280:- 258:1"},
      {"1.5E3", "260:1.5 257:E3"},
      {".5E+3", "260:.5E+3"},
      {".5E3", "260:.5 257:E3"},
      {"12.", "260:12."},
      {"-12.5 +3 -4.", "260:-12.5 279:+ 258:3 280:- 260:4."},
      {"-12.5, +3, -4.", "260:-12.5 262:, 259:+3 262:, 259:-4 265:."},
      {"'it''s'", "261:'it''s'"},
      {"'' ''''", "261:'' 261:''''"},
      {"\"say 'x'\"", "261:\"say 'x'\""},
      {"[Order Date]", "257:Order Date"},
      {"[*OPTIMIZEJOIN: FALSE*] a", "257:a"},
      {"/* note */ a /* b * c */", "257:a 281:/ 282:* 257:b 282:* 257:c 282:* 281:/"},
      {"a || b", "257:a 279:+ 257:b"},
      {"select Select SELECT", "297:select 297:Select 297:SELECT"},
      {"Float NUMERIC money", "349:Float 349:NUMERIC 355:money"},
      {"$FF $0 $ffffffff", "260:255 260:0 260:-1"},
      {"<> >= <= < > = , ( ) . ; : * + - / ^", "271:<> 274:>= 275:<= 273:< 272:> 270:= 262:, 263:( "
                                              "264:) 265:. 266:; 267:: 282:* 279:+ 280:- 281:/ 288:^"},
      {"a_1 \xe9t\xe9 _x", "257:a_1 257:\xe9t\xe9 290:_ 257:x"},
      {"! % & ? @ \\ ] ` { } ~ |", "290:! 283:% 290:& 290:? 290:@ 290:\\ 290:] 290:` 290:{ 290:} "
                                    "290:~ 290:|"},
      {"'open", "290:' 257:open"},
      {"#01/02/1999#", "260:36162"},
      {"#1/2/99#", "290:#1/2/99#"},
      {"#xx/yy/zzzz#", "290:#xx/yy/zzzz#"},
      {"a\rb", "257:a 290:\r 257:b"},
      {"MOD DIV SHL SHR AND OR NOT", "283:MOD 284:DIV 285:SHL 286:SHR 269:AND 268:OR 289:NOT"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

// Lookup ignores case ("transform", "to"), and it gives 0 for words that are not keywords, for the
// empty string and for a keyword with extra letters ("TRANSFORMS").
TEST(SqlScanner, KeywordTableIsComplete) {
  EXPECT_EQ(SqlKeywordToken("transform"), 363);
  EXPECT_EQ(SqlKeywordToken("REINDEX"), 380);
  EXPECT_EQ(SqlKeywordToken("to"), 384);
  EXPECT_EQ(SqlKeywordToken("fields"), 383);
  EXPECT_EQ(SqlKeywordToken("xor"), 0);
  EXPECT_EQ(SqlKeywordToken("TRANSFORMS"), 0);
  EXPECT_EQ(SqlKeywordToken(""), 0);
  int found = 0;
  const char* all[] = {"SELECT", "DISTINCT", "TRUE", "FALSE", "AND", "OR", "NOT", "FROM", "WHERE",
                       "ORDER", "BY", "ASC", "DESC", "AS", "INNER", "OUTER", "FULL", "JOIN", "ON",
                       "GROUP", "ANY", "ALL", "SUM", "AVG", "COUNT", "MIN", "MAX", "STDEV",
                       "BETWEEN", "IN", "LIKE", "LEFT", "RIGHT", "HAVING", "LEADING", "TRAILING",
                       "BOTH", "TRIM", "EXTRACT", "YEAR", "MONTH", "DAY", "HOUR", "MINUTE",
                       "SECOND", "SUBSTRING", "FOR", "DELETE", "UPDATE", "INSERT", "INTO",
                       "VALUES", "SET", "CAST", "CHAR", "INTEGER", "BOOLEAN", "DATE", "DATETIME",
                       "TIME", "FLOAT", "NUMERIC", "ESCAPE", "CREATE", "TABLE", "SMALLINT", "MONEY",
                       "AUTOINC", "PRIMARY", "KEY", "BLOB", "NOW", "INDEX", "UNIQUE", "DROP",
                       "TRANSFORM", "PIVOT", "MERGE", "WITH", "IS", "NULL", "MOD", "DIV", "SHL",
                       "SHR", "ALTER", "COLUMN", "ADD", "APPEND", "CASE", "WHEN", "THEN", "ELSE",
                       "END", "PACK", "ZAP", "REINDEX", "FIELDS", "USING", "RANGE", "TO"};
  // Each recognised word adds 1, so 101 means that every one of the 101 listed words has a token.
  for (const char* word : all) found += SqlKeywordToken(word) != 0;
  EXPECT_EQ(found, 101);
}

// "value" of every token, dates marked "date:" and tokens inside a WHERE
// scope followed by "w".
std::string DateTokens(const std::string& text, const std::string& date_format = "") {
  TzvLexer lexer(text, date_format);
  std::string out;
  for (int guard = 0; guard < 1000; ++guard) {
    int token = lexer.Lex();
    if (token == kTokenEnd) break;
    if (token >= kSqlComment && token <= kSqlLineEnd) continue;
    if (!out.empty()) out += " ";
    // Only literals written between # marks count as dates: the bare 36162 at the end of the text
    // below gets no "date:" prefix.
    out += (lexer.TokenIsDate() ? "date:" : "") + std::string(lexer.TokenValue()) + (lexer.InWhere() ? "w" : "");
  }
  return out;
}

TEST(SqlScanner, DatesAreDayNumbersAndTheWhereScopeFollowsParentheses) {
  EXPECT_EQ(Tokens("WHERE d = #01/02/1999#"), "300:WHERE 257:d 270:= 260:36162");
  EXPECT_EQ(DateTokens("WHERE d = #01/02/1999#"), "WHEREw dw =w date:36162w");
  // The expected result shows that a SELECT inside WHERE's parentheses clears the "w" mark until
  // the matching ")", and that ORDER ends the WHERE scope.
  EXPECT_EQ(DateTokens("WHERE a IN (SELECT #01/02/1999# FROM t) AND #01/02/1999# ORDER #01/02/1999# 36162"),
            "WHEREw aw INw (w SELECT date:36162 FROM t )w ANDw date:36162w ORDER date:36162 36162");
  // "02.01.1999" under dd.mm.yyyy gives the same value as "01/02/1999" under the default format,
  // so the default reads the month first.
  EXPECT_EQ(Tokens("#02.01.1999#", "dd.mm.yyyy"), "260:36162");
}

// Lines start at 1 and columns at 0. "\r\n" yields a single line end (294), a tab is 293, each
// space is its own 292, and the final 0 sits at column 4.
TEST(SqlScanner, LinesAndColumnsOfTokens) {
  TzvLexer lexer("SELECT a\r\n  FROM\tt\n\n   x", "");
  struct Expect {
    int token, line, column;
  } expected[] = {{297, 1, 0}, {292, 1, 6}, {257, 1, 7}, {294, 1, 8}, {292, 2, 0}, {292, 2, 1},
                  {299, 2, 2}, {293, 2, 6}, {257, 2, 7}, {294, 2, 8}, {294, 3, 0}, {292, 4, 0},
                  {292, 4, 1}, {292, 4, 2}, {257, 4, 3}, {0, 4, 4}};
  for (const Expect& e : expected) {
    EXPECT_EQ(lexer.Lex(), e.token);
    EXPECT_EQ(lexer.TokenLine(), e.line) << e.token;
    EXPECT_EQ(lexer.TokenColumn(), e.column) << e.token;
  }
  // After the end, Lex keeps returning 0.
  EXPECT_EQ(lexer.Lex(), 0);  // and ever after
}

TEST(SqlScanner, VeryLongLinesScanCompletely) {
  std::string name(20000, 'n');
  // The string's value includes its two quotes, so 16383 x's give a length of 16385; together with
  // the 20000-character name this checks that long tokens are not cut short.
  std::string text = "SELECT '" + std::string(16383, 'x') + "', " + name;
  TzvLexer lexer(text, "");
  EXPECT_EQ(lexer.Lex(), 297);
  EXPECT_EQ(lexer.Lex(), 292);
  EXPECT_EQ(lexer.Lex(), 261);
  EXPECT_EQ(lexer.TokenValue().size(), 16385u);
  EXPECT_EQ(lexer.Lex(), 262);
  EXPECT_EQ(lexer.Lex(), 292);
  EXPECT_EQ(lexer.Lex(), 257);
  EXPECT_EQ(lexer.TokenValue(), name);
  EXPECT_EQ(lexer.Lex(), 0);
}

}  // namespace
}  // namespace sqlengine
