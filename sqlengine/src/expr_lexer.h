// The scanner of the expression language.  It delivers one token per call with
// the token's value text, skipping blanks, tabs, line ends and comments; its
// position (line, column) describes the token delivered last, for the error
// texts.  Longest match throughout: "x-1" is the identifier x and the signed
// integer -1.  Field references that the SQL front end marks (a backslash,
// "f", a double quote, the name or table.field, a double quote) read as the
// identifiers they hold.  Any byte sequence gives tokens; bytes no rule
// matches give the illegal-character token, which the parser rejects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sqlengine {

// Token numbers of the expression language.
enum TExprToken : int {
  tkEnd = 0,
  tkIdentifier = 257,
  tkUnsignedInteger = 258,
  tkSignedInteger = 259,
  tkNumeric = 260,
  tkString = 261,
  tkComma = 262,
  tkLParen = 263,
  tkRParen = 264,
  tkDot = 265,
  tkOr = 266,
  tkXor = 267,
  tkAnd = 268,
  tkEq = 269,
  tkNeq = 270,
  tkGt = 271,
  tkLt = 272,
  tkGe = 273,
  tkLe = 274,
  tkBetween = 275,
  tkIn = 276,
  tkLike = 277,
  tkPlus = 278,
  tkMinus = 279,
  tkSlash = 280,
  tkDiv = 281,
  tkStar = 282,
  tkMod = 283,
  tkShl = 284,
  tkShr = 285,
  tkCaret = 287,
  tkNot = 288,
  tkIllegal = 289,
  tkComment = 290,
  tkBlank = 291,
  tkTab = 292,
  tkLineEnd = 293,
  tkTrue = 294,
  tkFalse = 295,
  tkNow = 296,
  tkStringType = 297,
  tkFloatType = 298,
  tkIntegerType = 299,
  tkBooleanType = 300,
  tkCase = 301,
  tkWhen = 302,
  tkThen = 303,
  tkElse = 304,
  tkEnd_ = 305,
  tkIf = 306,
  tkCast = 307,
  tkAs = 308,
  tkEscape = 309,
};

// The keyword's token, or 0 when `word` is none (compared without regard to case).
int ExprKeywordToken(std::string_view word);

class TExprLexer {
 public:
  // `date_format` reads date literals #...#; empty means "m/d/yyyy".
  // The text must outlive the scanner.
  explicit TExprLexer(std::string_view text, std::string date_format = std::string());

  // The next token other than blanks, tabs, line ends and comments; 0 at the end.
  int Next();

  // The value of the last token: identifiers without brackets, strings without
  // their outer quotes, $hex and date literals as decimal numbers, everything
  // else as written.
  const std::string& Value() const { return value_; }
  // The last token as written in the text.
  std::string_view TokenText() const { return token_text_; }
  // Line of the last token (the first line is 1).
  int Line() const { return line_; }
  // Column of the last token's first character, counted from 0.
  int Column() const { return column_; }
  // Set when the last token was illegal because of a conversion failure (a date
  // that does not read): the conversion's message; empty otherwise.
  const std::string& ConversionError() const { return conversion_error_; }

 private:
  int Scan();
  int ScanWord();
  int ScanBracketName();
  int ScanNumber();
  int ScanSigned();
  int ScanHex();
  int ScanQuoted();
  int ScanDate();
  int ScanFieldMarker(size_t marker_length);
  bool At(size_t offset, char c) const { return pos_ + offset < text_.size() && text_[pos_ + offset] == c; }
  unsigned char Peek(size_t offset = 0) const {
    return pos_ + offset < text_.size() ? static_cast<unsigned char>(text_[pos_ + offset]) : 0;
  }
  bool HasMore(size_t offset = 0) const { return pos_ + offset < text_.size(); }

  std::string_view text_;
  std::string date_format_;
  // Tokens still to deliver from a marked qualified field reference.
  struct Pending {
    int token;
    std::string value;
  };
  Pending pending_[2];
  int pending_count_ = 0;
  int pending_next_ = 0;
  size_t pos_ = 0;
  size_t token_start_ = 0;
  int current_line_ = 1;
  size_t current_line_start_ = 0;
  std::string value_;
  std::string_view token_text_;
  std::string conversion_error_;
  int line_ = 1;
  int column_ = 0;
};

}  // namespace sqlengine
