// Shared run-time of the two scanners and parsers of the SQL engine: the
// character source with line and column counting that both hand-written
// scanners read from, and the record of a failed parse.
//
// Each scanner and parser instance keeps all of its state in itself, so any
// number of parses may run at the same time on different threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sqlengine {

// Token numbers shared by the languages: end of input and the error token.
inline constexpr int kTokenEnd = 0;
inline constexpr int kTokenError = 256;

// The parse stack holds at most this many entries; deeper nesting is the
// error "yyparse stack overflow".
inline constexpr int kMaxParseDepth = 1048;

// Why a parse failed and where: the message (for example "syntax error"), the
// line (first line 1), the zero-based column of the offending token's first
// character and that token's text.
struct ParseFailure {
  std::string message;
  int line = 0;
  int column = 0;
  std::string token;

  // The message with its position, filled into the position text `message_id`
  // (kMsgSqlSyntaxPosition for SQL, kMsgExprSyntaxPosition for expressions).
  std::string Describe(int message_id) const;
};

// Base of the scanners: walks the input character by character and counts
// lines and columns.  A carriage return directly followed by a line feed is
// read as the line feed alone (the two end one line); any other carriage return
// stays a character of its line.  The input may be of any length.
class TCustomLexer {
 public:
  explicit TCustomLexer(std::string_view text);
  virtual ~TCustomLexer() = default;
  TCustomLexer(const TCustomLexer&) = delete;
  TCustomLexer& operator=(const TCustomLexer&) = delete;

  // The next token's number; 0 at the end of the input (and ever after).
  virtual int Lex() = 0;

  // The value of the last token: its text as the language defines it.
  const std::string& TokenValue() const { return value_; }
  // Moves the value out (TokenValue() is empty afterwards).
  std::string TakeTokenValue() { return std::move(value_); }
  // The characters the last token was made of, as written.
  std::string_view TokenSource() const {
    return std::string_view(text_).substr(token_start_, pos_ - token_start_);
  }
  // Line (first line 1) and zero-based column of the last token's first character.
  int TokenLine() const { return token_line_; }
  int TokenColumn() const { return token_column_; }
  // Line and column (1-based) of the next character to read.
  int Line() const { return line_; }
  int Column() const { return column_; }

 protected:
  // The character `ahead` positions after the next one, or -1 past the end.
  int Peek(size_t ahead = 0) const {
    size_t at = pos_ + ahead;
    return at < text_.size() ? static_cast<unsigned char>(text_[at]) : -1;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Consumes `count` characters, counting lines and columns.
  void Advance(size_t count = 1);
  // Marks the next character as the first of a new token.
  void StartToken();

  std::string value_;

 private:
  std::string text_;  // the input with CR LF pairs read as LF
  size_t pos_ = 0;
  size_t token_start_ = 0;
  int line_ = 1;
  int column_ = 1;
  int token_line_ = 1;
  int token_column_ = 0;
};

}  // namespace sqlengine
