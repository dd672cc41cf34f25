/*
 * Turns the text into tokens on demand. Next asks Scan, which looks at the first byte and hands
 * off to a scanner that moves pos_ past the token and fills value_. Next then records where the
 * token starts, counts the line ends inside it, and skips blanks, tabs, line ends and comments.
 * For tokens other than identifiers, strings and numerics it replaces value_ with the text as
 * written. A marked table.field reference returns its qualifier at once and queues the dot and
 * name in pending_, which the following calls deliver before any further scanning.
 */
#include "expr_lexer.h"

#include <cctype>

#include "expr_convert.h"
#include "rtl/date_time.h"
#include "rtl/format_settings.h"
#include "messages.h"

namespace sqlengine {

namespace {

struct Keyword {
  const char* name;
  int token;
};

constexpr Keyword kKeywords[] = {
    {"AND", tkAnd},       {"OR", tkOr},         {"XOR", tkXor},       {"NOT", tkNot},
    {"MOD", tkMod},       {"TRUE", tkTrue},     {"FALSE", tkFalse},   {"LIKE", tkLike},
    {"STRING", tkStringType}, {"FLOAT", tkFloatType}, {"INTEGER", tkIntegerType}, {"BOOLEAN", tkBooleanType},
    {"SHL", tkShl},       {"SHR", tkShr},       {"IN", tkIn},         {"NOW", tkNow},
    {"BETWEEN", tkBetween}, {"DIV", tkDiv},     {"CASE", tkCase},     {"WHEN", tkWhen},
    {"THEN", tkThen},     {"ELSE", tkElse},     {"IF", tkIf},         {"CAST", tkCast},
    {"ESCAPE", tkEscape}, {"AS", tkAs},         {"END", tkEnd_},
};

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128; }
bool IsWordChar(unsigned char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c) { return std::isxdigit(c) != 0; }

}  // namespace

int ExprKeywordToken(std::string_view word) {
  // No keyword has more than 7 letters, so a longer word can skip the table search.
  if (word.size() > 14) return 0;
  for (const Keyword& k : kKeywords) {
    std::string_view name(k.name);
    if (name.size() != word.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < name.size(); ++i) {
      // Each letter of the word is raised to upper case and compared with the upper-case entry, so
      // "like" and "Like" both give tkLike.
      same = std::toupper(static_cast<unsigned char>(word[i])) == name[i];
    }
    if (same) return k.token;
  }
  return 0;
}

TExprLexer::TExprLexer(std::string_view text, std::string date_format)
    : text_(text), date_format_(std::move(date_format)) {
  // An empty format falls back to the text stored in the message table under kMsgExprDateFormat.
  if (date_format_.empty()) date_format_ = std::string(LoadStr(kMsgExprDateFormat));
}

int TExprLexer::Next() {
  // Queued tokens are handed out without scanning, so Line, Column and TokenText still describe
  // the field marker that queued them.
  if (pending_next_ < pending_count_) {
    const Pending& p = pending_[pending_next_++];
    value_ = p.value;
    return p.token;
  }
  for (;;) {
    token_start_ = pos_;
    line_ = current_line_;
    // Line ends are counted only after the token is scanned, so a token's own line and column
    // describe where it starts. A string that spans lines moves the count for the tokens after it.
    column_ = static_cast<int>(token_start_ - current_line_start_);
    conversion_error_.clear();
    int token = Scan();
    token_text_ = text_.substr(token_start_, pos_ - token_start_);
    for (size_t i = token_start_; i < pos_; ++i) {
      if (text_[i] == '\n') {
        ++current_line_;
        current_line_start_ = i + 1;
      }
    }
    if (token == tkComment || token == tkBlank || token == tkTab || token == tkLineEnd) continue;
    // Keywords, operators, integers and illegal bytes take their text as written, so "like" keeps
    // its lower case. Identifiers, strings and numerics keep the decoded value their scanner set;
    // for example, "$1F" keeps "31".
    if (token != tkIdentifier && token != tkString && token != tkNumeric) value_.assign(token_text_);
    return token;
  }
}

int TExprLexer::Scan() {
  if (!HasMore()) {
    value_.clear();
    return tkEnd;
  }
  unsigned char c = Peek();
  // Bytes of 128 and above count as letters, so names in multi-byte encodings scan as single
  // words.
  if (IsLetter(c)) return ScanWord();
  if (IsDigit(c)) return ScanNumber();
  switch (c) {
    case ' ': ++pos_; return tkBlank;
    case '\t': ++pos_; return tkTab;
    case '\n': ++pos_; return tkLineEnd;
    case '\r':
      // A carriage return ends a line only together with a line feed.
      if (At(1, '\n')) {
        pos_ += 2;
        return tkLineEnd;
      }
      ++pos_;
      return tkIllegal;
    case '[': return ScanBracketName();
    case '\\':
      if (At(1, 'f') && At(2, '"')) return ScanFieldMarker(3);
      ++pos_;
      return tkIllegal;
    case '\f':
      if (At(1, '"')) return ScanFieldMarker(2);
      ++pos_;
      return tkIllegal;
    case '.':
      // ".5" is a number, while a lone "." is the dot of qualifier.name.
      if (IsDigit(Peek(1))) return ScanNumber();
      ++pos_;
      return tkDot;
    case '+':
    case '-':
      if (IsDigit(Peek(1))) return ScanSigned();
      ++pos_;
      return c == '+' ? tkPlus : tkMinus;
    case '$': return ScanHex();
    case '\'':
    case '"': return ScanQuoted();
    case '#': return ScanDate();
    case '/':
      if (At(1, '*')) {
        // "/*", characters other than '*', "*/".
        size_t star = text_.find('*', pos_ + 2);
        if (star != std::string_view::npos && star + 1 < text_.size() && text_[star + 1] == '/') {
          pos_ = star + 2;
          return tkComment;
        }
      }
      ++pos_;
      return tkSlash;
    case ',': ++pos_; return tkComma;
    case '(': ++pos_; return tkLParen;
    case ')': ++pos_; return tkRParen;
    case '=': ++pos_; return tkEq;
    case '*': ++pos_; return tkStar;
    case '^': ++pos_; return tkCaret;
    case '<':
      ++pos_;
      // The '<' has already been consumed, so At(0, ...) tests the character after it.
      if (At(0, '>')) return ++pos_, tkNeq;
      if (At(0, '=')) return ++pos_, tkLe;
      return tkLt;
    case '>':
      ++pos_;
      if (At(0, '=')) return ++pos_, tkGe;
      return tkGt;
    default:
      ++pos_;
      return tkIllegal;
  }
}

int TExprLexer::ScanWord() {
  size_t start = pos_;
  while (HasMore() && IsWordChar(Peek())) ++pos_;
  std::string_view word = text_.substr(start, pos_ - start);
  int keyword = ExprKeywordToken(word);
  if (keyword != 0) return keyword;
  value_.assign(word);
  return tkIdentifier;
}

int TExprLexer::ScanBracketName() {
  // "[", a letter, any characters but "]" and NUL, "]".
  if (!IsLetter(Peek(1))) {
    ++pos_;
    return tkIllegal;
  }
  size_t close = pos_ + 2;
  while (close < text_.size() && text_[close] != ']' && text_[close] != '\0') ++close;
  if (close >= text_.size() || text_[close] != ']') {
    ++pos_;
    return tkIllegal;
  }
  // The brackets are dropped, and a keyword in brackets such as "[AND]" stays an identifier.
  value_.assign(text_.substr(pos_ + 1, close - pos_ - 1));
  pos_ = close + 1;
  return tkIdentifier;
}

int TExprLexer::ScanFieldMarker(size_t marker_length) {
  // The marker, the name (or qualifier.name) and a closing double quote.
  const size_t start = pos_ + marker_length;
  size_t close = start;
  while (close < text_.size() && text_[close] != '"' && text_[close] != '\0') ++close;
  // A missing closing quote or an empty name consumes a single byte and gives tkIllegal.
  if (close >= text_.size() || text_[close] != '"' || close == start) {
    ++pos_;
    return tkIllegal;
  }
  std::string_view name = text_.substr(start, close - start);
  pos_ = close + 1;
  size_t dot = name.find('.');
  pending_count_ = pending_next_ = 0;
  // The text is split only when the dot has characters on both sides. "a.b" gives a, dot, b, while
  // "a." or ".b" stays one identifier.
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
    pending_[0] = {tkDot, "."};
    pending_[1] = {tkIdentifier, std::string(name.substr(dot + 1))};
    pending_count_ = 2;
    name = name.substr(0, dot);
  }
  value_.assign(name);
  return tkIdentifier;
}

int TExprLexer::ScanNumber() {
  // digits [. digits*]  |  . digits [(E|e) sign digits]
  size_t start = pos_;
  bool leading_point = Peek() == '.';
  // "12" is an unsigned integer, and both "12." and "12.5" are numerics. An exponent is read only
  // after a leading point, so "1.5e+3" gives 1.5, the identifier e and the signed integer +3.
  if (!leading_point) {
    while (HasMore() && IsDigit(Peek())) ++pos_;
    if (!At(0, '.')) {
      value_.assign(text_.substr(start, pos_ - start));
      return tkUnsignedInteger;
    }
    ++pos_;
    while (HasMore() && IsDigit(Peek())) ++pos_;
  } else {
    ++pos_;
    while (HasMore() && IsDigit(Peek())) ++pos_;
    if ((At(0, 'E') || At(0, 'e')) && (At(1, '+') || At(1, '-')) && IsDigit(Peek(2))) {
      pos_ += 2;
      while (HasMore() && IsDigit(Peek())) ++pos_;
    }
  }
  value_.assign(text_.substr(start, pos_ - start));
  return tkNumeric;
}

int TExprLexer::ScanSigned() {
  // sign digits [. digits+]
  size_t start = pos_++;
  while (HasMore() && IsDigit(Peek())) ++pos_;
  int token = tkSignedInteger;
  // A point counts only when a digit follows it, so "-3." gives the signed integer -3 and then a
  // dot.
  if (At(0, '.') && IsDigit(Peek(1))) {
    ++pos_;
    while (HasMore() && IsDigit(Peek())) ++pos_;
    token = tkNumeric;
  }
  value_.assign(text_.substr(start, pos_ - start));
  return token;
}

int TExprLexer::ScanHex() {
  size_t start = pos_++;
  while (HasMore() && IsHexDigit(Peek())) ++pos_;
  int32_t number = 0;
  // TryTextToInteger receives the text together with its '$'. A lone '$' consumes one byte. On a
  // failed conversion the hex digits stay consumed.
  if (pos_ == start + 1 || !TryTextToInteger(text_.substr(start, pos_ - start), number)) {
    pos_ = pos_ == start + 1 ? start + 1 : pos_;
    return tkIllegal;
  }
  value_.clear();
  AppendIntegerText(value_, number);
  return tkNumeric;
}

int TExprLexer::ScanQuoted() {
  const char quote = static_cast<char>(Peek());
  size_t start = pos_;
  size_t i = pos_ + 1;
  for (;;) {
    while (i < text_.size() && text_[i] != quote && text_[i] != '\0') ++i;
    if (i >= text_.size() || text_[i] != quote) {
      // A quote that starts no complete string.
      pos_ = start + 1;
      return tkIllegal;
    }
    // A doubled single quote continues the string and stands for one quote
    // in the value ('O''Brien' is O'Brien).
    if (quote == '\'' && i + 1 < text_.size() && text_[i + 1] == '\'') {
      i += 2;
      continue;
    }
    break;
  }
  value_.clear();
  for (size_t k = start + 1; k < i; ++k) {
    value_.push_back(text_[k]);
    // Skips the second quote of each doubled pair, so the value holds a single quote.
    if (quote == '\'' && text_[k] == '\'') ++k;
  }
  pos_ = i + 1;
  return tkString;
}

int TExprLexer::ScanDate() {
  size_t start = pos_;
  size_t close = text_.find('#', start + 1);
  // Without a closing '#', or with a NUL before it, only the '#' is consumed.
  if (close == std::string_view::npos || text_.substr(start + 1, close - start - 1).find('\0') != std::string_view::npos) {
    ++pos_;
    return tkIllegal;
  }
  pos_ = close + 1;
  // A literal of fewer than 10 characters cannot hold a date with a four-digit
  // year; it is an error rather than being dropped from the text.
  if (pos_ - start < 10) return tkIllegal;
  double serial = 0;
  std::string_view inner = text_.substr(start + 1, close - start - 1);
  if (!rtl::TryStrToDateByPattern(inner, date_format_, serial, rtl::FormatSettings())) {
    // Next clears this message before each token, so it describes only the most recent illegal
    // token.
    conversion_error_ = "'" + std::string(inner) + "' is not a valid date";
    return tkIllegal;
  }
  value_.clear();
  // The date's serial number becomes the numeric value, written as float text.
  AppendFloatText(value_, serial);
  return tkNumeric;
}

}  // namespace sqlengine
