// TzvLexer: the scanner of the SQL dialect.  Turns a statement text into the
// tokens of the SQL grammar; every token carries its text as its value, from
// which the parser builds the syntax tree (sql_ast.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parser_runtime.h"

namespace rtl {
struct TFormatSettings;
}

namespace sqlengine {

// Token numbers of the SQL scanner (the grammar declares the same numbers).
enum SqlToken : int {
  kSqlIdentifier = 257,
  kSqlUnsignedInteger = 258,
  kSqlSignedInteger = 259,
  kSqlNumeric = 260,  // decimal, $hexadecimal and #date# literals
  kSqlString = 261,
  kSqlComma = 262,
  kSqlLParen = 263,
  kSqlRParen = 264,
  kSqlDot = 265,
  kSqlSemicolon = 266,
  kSqlColon = 267,
  kSqlOr = 268,
  kSqlAnd = 269,
  kSqlEq = 270,
  kSqlNotEq = 271,
  kSqlGreater = 272,
  kSqlLess = 273,
  kSqlGreaterEq = 274,
  kSqlLessEq = 275,
  kSqlBetween = 276,
  kSqlIn = 277,
  kSqlLike = 278,
  kSqlPlus = 279,  // also ||
  kSqlMinus = 280,
  kSqlSlash = 281,
  kSqlStar = 282,
  kSqlMod = 283,
  kSqlDiv = 284,
  kSqlShl = 285,
  kSqlShr = 286,
  kSqlCaret = 288,
  kSqlNot = 289,
  kSqlIllegal = 290,
  kSqlComment = 291,
  kSqlBlank = 292,
  kSqlTab = 293,
  kSqlLineEnd = 294,
  kSqlTrue = 295,
  kSqlFalse = 296,
  kSqlSelect = 297,
  kSqlWhere = 300,
  kSqlOrder = 301,
  kSqlGroup = 311,
  kSqlPivot = 364,
};

// The keyword's token number, or 0 when `word` is no keyword (case is ignored).
int SqlKeywordToken(std::string_view word);

class TzvLexer : public TCustomLexer {
 public:
  // `date_format` reads #date# literals; empty means "m/d/yyyy".
  TzvLexer(std::string_view text, std::string date_format);
  ~TzvLexer() override;

  // The next token, skip tokens (comments, blanks, tabs, line ends) included;
  // blanks, tabs and line ends have an empty value.
  // An illegal character, an unconvertible $hex literal, a date literal too
  // short or not a valid date give kSqlIllegal; ScanError() then tells why when
  // there is more to say than "syntax error".
  int Lex() override;

  // The scanner's own explanation of the last illegal token, or empty.
  const std::string& ScanError() const { return scan_error_; }

  // Whether the scan is inside a WHERE clause: set by WHERE, cleared by GROUP,
  // ORDER, SELECT and PIVOT.  Each parenthesis opens a nested scope that starts
  // with its outer scope's flag and ends at the closing parenthesis, so a
  // subquery's clauses do not change the flag of the statement around it.
  bool InWhere() const { return where_scopes_.back(); }

  // Whether the last token was a #date# literal (kSqlNumeric, its value the
  // day number).
  bool TokenIsDate() const { return token_is_date_; }

 private:
  int LexToken();
  int ScanWord();
  int ScanBracketed();
  int ScanNumber();
  int ScanString();
  int ScanDoubleQuoted();
  int ScanDate();
  int ScanHex();
  int ScanComment(char close);
  int Single(int token, size_t length = 1);
  int Illegal(size_t length = 1);

  std::string date_format_;
  std::unique_ptr<rtl::TFormatSettings> date_settings_;  // made at the first date literal
  std::string scan_error_;
  std::vector<bool> where_scopes_{false};
  int last_token_ = 0;  // the last token that was not skipped
  bool token_is_date_ = false;
};

}  // namespace sqlengine
