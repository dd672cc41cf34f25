/*
 * Turns SQL text into tokens for the parser, one token per Lex call. Lex dispatches on the first
 * character to scanners for words, numbers, hexadecimal values, strings, bracketed names, date
 * literals and comments, and each scanner leaves the token's text in value_. Words are looked up
 * case-insensitively in a keyword table indexed by length and first letter. The lexer remembers
 * the last token that is not a blank or comment, so that a sign can be told apart from an
 * operator. It also keeps a stack of flags, one per open parenthesis, that WHERE sets and GROUP,
 * ORDER, SELECT and PIVOT clear.
 */
#include "sql_scanner.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "messages.h"
#include "rtl/date_time.h"
#include "rtl/float_text.h"
#include "rtl/format_settings.h"
#include "sql_text.h"

namespace sqlengine {
namespace {

// A keyword's upper-case spelling and its token number; several spellings may share one number.
struct Keyword {
  std::string_view name;
  int token;
};

// FLOAT and NUMERIC share a token.
constexpr std::array<Keyword, 101> kKeywords = {{
    {"ADD", 371},       {"ALL", 314},      {"ALTER", 369},    {"AND", 269},
    {"ANY", 313},       {"APPEND", 372},   {"AS", 305},       {"ASC", 303},
    {"AUTOINC", 356},   {"AVG", 316},      {"BETWEEN", 276},  {"BLOB", 359},
    {"BOOLEAN", 345},   {"BOTH", 325},     {"BY", 302},       {"CASE", 373},
    {"CAST", 342},      {"CHAR", 343},     {"COLUMN", 370},   {"COUNT", 317},
    {"CREATE", 352},    {"DATE", 346},     {"DATETIME", 348}, {"DAY", 330},
    {"DELETE", 336},    {"DESC", 304},     {"DISTINCT", 298}, {"DIV", 284},
    {"DROP", 362},      {"ELSE", 376},     {"END", 377},      {"ESCAPE", 350},
    {"EXTRACT", 327},   {"FALSE", 296},    {"FIELDS", 383},   {"FLOAT", 349},
    {"FOR", 334},       {"FROM", 299},     {"FULL", 308},     {"GROUP", 311},
    {"HAVING", 312},    {"HOUR", 331},     {"IN", 277},       {"INDEX", 360},
    {"INNER", 306},     {"INSERT", 338},   {"INTEGER", 344},  {"INTO", 339},
    {"IS", 367},        {"JOIN", 309},     {"KEY", 358},      {"LEADING", 323},
    {"LEFT", 321},      {"LIKE", 278},     {"MAX", 319},      {"MERGE", 365},
    {"MIN", 318},       {"MINUTE", 332},   {"MOD", 283},      {"MONEY", 355},
    {"MONTH", 329},     {"NOT", 289},      {"NOW", 351},      {"NULL", 368},
    {"NUMERIC", 349},   {"ON", 310},       {"OR", 268},       {"ORDER", 301},
    {"OUTER", 307},     {"PACK", 378},     {"PIVOT", 364},    {"PRIMARY", 357},
    {"RANGE", 381},     {"REINDEX", 380},  {"RIGHT", 322},    {"SECOND", 333},
    {"SELECT", 297},    {"SET", 341},      {"SHL", 285},      {"SHR", 286},
    {"SMALLINT", 354},  {"STDEV", 320},    {"SUBSTRING", 335}, {"SUM", 315},
    {"TABLE", 353},     {"THEN", 375},     {"TIME", 347},     {"TO", 384},
    {"TRAILING", 324},  {"TRANSFORM", 363}, {"TRIM", 326},    {"TRUE", 295},
    {"UNIQUE", 361},    {"UPDATE", 337},   {"USING", 382},    {"VALUES", 340},
    {"WHEN", 374},      {"WHERE", 300},    {"WITH", 366},     {"YEAR", 328},
    {"ZAP", 379},
}};

bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// Any byte of 128 or more counts as a letter, so names in a multi-byte encoding scan as one word.
bool IsWordStart(int c) { return IsLetter(c) || c >= 128; }
bool IsWordPart(int c) { return IsLetter(c) || IsDigit(c) || c == '_' || c >= 128; }

}  // namespace

namespace {

// The keywords grouped by length and first letter, so that a word is compared
// with at most a handful of names.
struct KeywordIndex {
  // Rows are word lengths 0 to 10 and columns the letters A to Z. SqlKeywordToken rejects longer
  // words before it indexes, so the row index stays in range.
  std::vector<const Keyword*> buckets[11][26];
  KeywordIndex() {
    for (const Keyword& k : kKeywords) buckets[k.name.size()][k.name[0] - 'A'].push_back(&k);
  }
};

}  // namespace

// Returns the keyword's token, or 0 when the word is not a keyword. For example, "from" has length
// 4 and first letter F; that bucket holds FROM and FULL; letters 1 to 3 are folded to upper case
// and compared, and FROM matches, giving 299.
int SqlKeywordToken(std::string_view word) {
  if (word.empty() || word.size() > 10) return 0;
  static const KeywordIndex index;
  char first = word[0];
  if (first >= 'a' && first <= 'z') first = char(first - 'a' + 'A');
  // A word starting with a byte of 128 or more is never a keyword.
  if (first < 'A' || first > 'Z') return 0;
  for (const Keyword* k : index.buckets[word.size()][first - 'A']) {
    size_t i = 1;
    for (; i < word.size(); ++i) {
      char c = word[i];
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      if (c != k->name[i]) break;
    }
    if (i == word.size()) return k->token;
  }
  return 0;
}

TzvLexer::TzvLexer(std::string_view text, std::string date_format)
    : TCustomLexer(text), date_format_(std::move(date_format)) {
  // With no format given, the default comes from the message resources.
  if (date_format_.empty()) date_format_ = std::string(LoadStr(kMsgDefaultDateFormat));
}

TzvLexer::~TzvLexer() = default;

// Consumes `length` characters and keeps their source text as the token's value.
int TzvLexer::Single(int token, size_t length) {
  Advance(length);
  value_.assign(TokenSource());
  return token;
}

int TzvLexer::Illegal(size_t length) { return Single(kSqlIllegal, length); }

namespace {

// Tokens after which an operand is complete, so that a following sign is the
// plus or minus operator rather than part of a number ("price-1").
bool EndsOperand(int token) {
  // In "x = -1" the '=' does not end an operand, so "-1" is scanned as a signed number. After an
  // identifier, as in "price-1", the '-' is a minus. END lets "CASE ... END -1" subtract.
  switch (token) {
    case kSqlIdentifier:
    case kSqlUnsignedInteger:
    case kSqlSignedInteger:
    case kSqlNumeric:
    case kSqlString:
    case kSqlRParen:
    case kSqlTrue:
    case kSqlFalse:
    case 351:  // NOW
    case 368:  // NULL
    case 377:  // END
      return true;
    default:
      return false;
  }
}

}  // namespace

// Blanks and comments do not update last_token_, so in "price -1" the sign still follows the
// identifier.
int TzvLexer::Lex() {
  int token = LexToken();
  if (token != kSqlBlank && token != kSqlTab && token != kSqlLineEnd && token != kSqlComment) last_token_ = token;
  return token;
}

// The per-token state is reset first, so an earlier date flag or scan error never carries over.
int TzvLexer::LexToken() {
  scan_error_.clear();
  token_is_date_ = false;
  StartToken();
  value_.clear();
  if (AtEnd()) return kTokenEnd;
  int c = Peek();
  int next = Peek(1);
  if (IsWordStart(c)) return ScanWord();
  if (IsDigit(c)) return ScanNumber();
  switch (c) {
    // "[*" opens a comment that "*]" closes; any other '[' starts a bracketed name.
    case '[':
      if (next == '*') return ScanComment(']');
      return ScanBracketed();
    case '.':
      // ".5" is a number; a lone '.' is a dot.
      return IsDigit(next) ? ScanNumber() : Single(kSqlDot);
    case '+':
    case '-':
      // A sign belongs to a number only where an operand is expected.
      if (IsDigit(next) && !EndsOperand(last_token_)) return ScanNumber();
      return Single(c == '+' ? kSqlPlus : kSqlMinus);
    case '$': return ScanHex();
    case '\'': return ScanString();
    case '"': return ScanDoubleQuoted();
    case '#': return ScanDate();
    case '/':
      if (next == '*') return ScanComment('/');
      return Single(kSqlSlash);
    case '|':
      // "||" is concatenation, passed to the parser as a plus with the value "+".
      if (next != '|') return Illegal();
      Advance(2);
      value_ = "+";
      return kSqlPlus;
    case ',': return Single(kSqlComma);
    case '(':
      // A new level inherits the enclosing level's WHERE flag.
      where_scopes_.push_back(where_scopes_.back());
      return Single(kSqlLParen);
    case ')':
      // The outermost level is never popped, so an unbalanced ')' cannot empty the stack.
      if (where_scopes_.size() > 1) where_scopes_.pop_back();
      return Single(kSqlRParen);
    case ':': return Single(kSqlColon);
    case ';': return Single(kSqlSemicolon);
    case '=': return Single(kSqlEq);
    case '*': return Single(kSqlStar);
    case '%': return Single(kSqlMod);
    case '^': return Single(kSqlCaret);
    case '!':
      // != is <>.
      if (next != '=') return Illegal();
      Advance(2);
      value_ = "<>";
      return kSqlNotEq;
    case '>': return next == '=' ? Single(kSqlGreaterEq, 2) : Single(kSqlGreater);
    case '<':
      if (next == '>') return Single(kSqlNotEq, 2);
      if (next == '=') return Single(kSqlLessEq, 2);
      return Single(kSqlLess);
    // Blanks, tabs and line ends never reach the parser: they carry no value.
    case ' ': Advance(); return kSqlBlank;
    case '\t': Advance(); return kSqlTab;
    case '\n': Advance(); return kSqlLineEnd;
    default: return Illegal();
  }
}

// The word runs over letters, digits, '_' and high bytes, and its value keeps the source spelling.
int TzvLexer::ScanWord() {
  size_t length = 1;
  while (IsWordPart(Peek(length))) ++length;
  Advance(length);
  value_.assign(TokenSource());
  int token = SqlKeywordToken(value_);
  if (token == 0) return kSqlIdentifier;
  // WHERE marks the current parenthesis level, and GROUP, ORDER, SELECT or PIVOT at the same level
  // clears the mark.
  if (token == kSqlWhere) where_scopes_.back() = true;
  if (token == kSqlGroup || token == kSqlOrder || token == kSqlSelect || token == kSqlPivot)
    where_scopes_.back() = false;
  return token;
}

// "[Order Date]" gives the identifier "Order Date". No keyword lookup is done, so a bracketed
// keyword is a name. Scanning starts at offset 2 because offset 1 has already been checked to be a
// letter.
int TzvLexer::ScanBracketed() {
  // '[' letter, anything but ']' and NUL, ']': the name without its brackets.
  if (!IsLetter(Peek(1))) return Illegal();
  size_t length = 2;
  for (;; ++length) {
    int c = Peek(length);
    if (c == -1 || c == 0) return Illegal();
    if (c == ']') break;
  }
  Advance(length + 1);
  std::string_view source = TokenSource();
  value_.assign(source.substr(1, source.size() - 2));
  return kSqlIdentifier;
}

// Traces: "-2.5" gives a numeric token of four characters. "3." is numeric. "-3." stops before the
// point, giving the signed integer "-3" and leaving the '.' for the next token. An exponent is
// read only after a leading point and only with an explicit sign: ".5e-2" is one token, while
// ".5e2" ends before the 'e'.
int TzvLexer::ScanNumber() {
  size_t length = 0;
  bool signed_number = false;
  if (Peek() == '+' || Peek() == '-') {
    signed_number = true;
    ++length;
  }
  int token = signed_number ? kSqlSignedInteger : kSqlUnsignedInteger;
  if (Peek(length) == '.') {
    // '.' digits, optionally E or e, a sign and digits.
    ++length;
    while (IsDigit(Peek(length))) ++length;
    int e = Peek(length);
    int sign = Peek(length + 1);
    if ((e == 'E' || e == 'e') && (sign == '+' || sign == '-') && IsDigit(Peek(length + 2))) {
      length += 2;
      while (IsDigit(Peek(length))) ++length;
    }
    return Single(kSqlNumeric, length);
  }
  while (IsDigit(Peek(length))) ++length;
  if (Peek(length) == '.') {
    // Unsigned: digits '.' digits-optional.  Signed: digits after the point required.
    if (!signed_number || IsDigit(Peek(length + 1))) {
      ++length;
      while (IsDigit(Peek(length))) ++length;
      token = kSqlNumeric;
    }
  }
  return Single(token, length);
}

// "$FF" yields the value "255". Leading zeros are dropped so that only significant digits count
// toward the 32-bit range. More than eight significant digits make from_chars fail, and the token
// becomes illegal with its source text. "$FFFFFFFF" reads as 4294967295 and becomes "-1".
int TzvLexer::ScanHex() {
  size_t length = 1;
  while (IsHexDigit(Peek(length))) ++length;
  if (length == 1) return Illegal();
  Advance(length);
  std::string_view digits = TokenSource().substr(1);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  uint32_t value = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
    value_.assign(TokenSource());
    return kSqlIllegal;
  }
  // Eight hexadecimal digits make a 32-bit signed integer, as the integer reader does.
  value_ = std::to_string(static_cast<int32_t>(value));
  return kSqlNumeric;
}

// "'it''s'" is one token, and its value keeps the quotes and the doubled quote. If the text ends
// inside a continuation, as in "'a''b", the token is the longest complete string "'a'", and "'b"
// is scanned next. With no closing quote at all the token is illegal.
int TzvLexer::ScanString() {
  // ' anything but ' and NUL '; a doubled quote continues the same token.
  size_t length = 1;
  size_t complete = 0;  // length of the longest complete string seen
  for (;;) {
    int c = Peek(length);
    if (c == -1 || c == 0) break;
    ++length;
    if (c != '\'') continue;
    complete = length;
    if (Peek(length) != '\'') break;
    ++length;  // doubled quote: the string goes on
  }
  if (complete == 0) return Illegal();
  return Single(kSqlString, complete);
}

// A double-quoted string has no escaped quote; the first '"' ends it. The value keeps both quotes,
// and end of text or a NUL makes the token illegal.
int TzvLexer::ScanDoubleQuoted() {
  for (size_t length = 1;; ++length) {
    int c = Peek(length);
    if (c == -1 || c == 0) return Illegal();
    if (c == '"') return Single(kSqlString, length + 1);
  }
}

int TzvLexer::ScanDate() {
  size_t length = 1;
  for (;; ++length) {
    int c = Peek(length);
    if (c == -1 || c == 0) return Illegal();
    if (c == '#') break;
  }
  Advance(length + 1);
  std::string_view source = TokenSource();
  value_.assign(source);
  std::string_view inner = source.substr(1, source.size() - 2);
  double serial = 0;
  // A literal shorter than ten characters cannot hold a full date; it is an
  // error rather than text that silently vanishes from the statement.
  if (!date_settings_) {
    date_settings_ = std::make_unique<rtl::TFormatSettings>(rtl::FormatSettings());
    date_settings_->ShortDateFormat = date_format_;
  }
  // The length counts both '#' marks. A failed date is illegal, with its source as the value and a
  // message in scan_error_.
  if (source.size() < 10 || !rtl::TryStrToDate(inner, serial, *date_settings_)) {
    scan_error_ = "'" + std::string(inner) + "' is not a valid date";
    return kSqlIllegal;
  }
  // On success the value is the date's serial number written in the invariant format, and
  // token_is_date_ marks the numeric token as a date.
  std::string number = rtl::FloatToStr(serial, rtl::InvariantFormatSettings());
  value_ = number;
  token_is_date_ = true;
  return kSqlNumeric;
}

int TzvLexer::ScanComment(char close) {
  // "/*" or "[*", characters other than '*', then "*/" or "*]".
  size_t length = 2;
  for (;; ++length) {
    int c = Peek(length);
    if (c == -1) break;
    if (c == '*') {
      if (Peek(length + 1) == close) return Single(kSqlComment, length + 2);
      break;
    }
  }
  return close == '/' ? Single(kSqlSlash) : Illegal();
}

}  // namespace sqlengine
