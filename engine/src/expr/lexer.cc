/*
 * Turns expression text into a vector of Tokens in one left-to-right pass. Tokenize skips blanks,
 * noting whether any came before each token, and then chooses the token kind from the first
 * character. MatchDotted recognises the dotted logical words, and EndsOperand decides from the
 * previous token whether "[" opens a string. Each returned vector ends with a kEnd token
 * positioned at the text length. Token texts are views into the input, so the input must outlive
 * the tokens. Errors throw EngineError through SyntaxError.
 */
#include "expr/lexer.h"

#include "common/error.h"

namespace trv::expr {

namespace {

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The dotted words: .T. .F. .Y. .N. .AND. .OR. .NOT.
bool MatchDotted(std::string_view text, size_t at, Tok* kind, size_t* length) {
  struct Word { const char* word; Tok kind; };
  static const Word kWords[] = {{".T.", Tok::kTrue},   {".F.", Tok::kFalse}, {".Y.", Tok::kTrue},
                                {".N.", Tok::kFalse},  {".AND.", Tok::kAnd}, {".OR.", Tok::kOr},
                                {".NOT.", Tok::kNot}};
  for (const Word& w : kWords) {
    std::string_view word(w.word);
    if (text.size() - at < word.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) same = Upper(text[at + i]) == word[i];
    if (same) {
      *kind = w.kind;
      *length = word.size();
      return true;
    }
  }
  return false;
}

// After any of these kinds an operand has just ended, so a following "[" is not read as the start
// of a string.
bool EndsOperand(Tok kind) {
  return kind == Tok::kNumber || kind == Tok::kString || kind == Tok::kIdent ||
         kind == Tok::kRParen || kind == Tok::kTrue || kind == Tok::kFalse;
}

// Adds one to report a 1-based position, while tokens keep 0-based offsets.
[[noreturn]] void SyntaxError(const std::string& message, size_t position, std::string_view text) {
  throw EngineError(kErrSyntax, message,
                    "position " + std::to_string(position + 1) + " in: " + std::string(text));
}

}  // namespace

std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  // Carries "blanks were skipped" to the next token only; it is cleared as soon as that token
  // stores it.
  bool spaced = false;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\0')) {
      ++i;
      spaced = true;
    }
    Token t;
    t.position = static_cast<int>(i);
    t.spaced_before = spaced;
    spaced = false;
    if (i >= text.size()) {
      t.kind = Tok::kEnd;
      tokens.push_back(t);
      return tokens;
    }
    char c = text[i];
    size_t start = i;
    Tok dotted;
    size_t dotted_length;
    // Dotted words are tried before numbers, so ".T." is never read as a number starting with a
    // point.
    if (c == '.' && MatchDotted(text, i, &dotted, &dotted_length)) {
      t.kind = dotted;
      i += dotted_length;
    } else if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
      while (i < text.size() && IsDigit(text[i])) ++i;
      // A point that begins a dotted word is left for that word: "1.AND.X" lexes as number "1",
      // then .AND., then X. A number has no exponent, and "5." keeps its point in the token text.
      if (i < text.size() && text[i] == '.' && !MatchDotted(text, i, &dotted, &dotted_length)) {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
      }
      t.kind = Tok::kNumber;
    } else if (IsIdentStart(c)) {
      while (i < text.size() && IsIdentChar(text[i])) ++i;
      t.kind = Tok::kIdent;
    } else if (c == '"' || c == '\'' ||
               (c == '[' && (tokens.empty() || !EndsOperand(tokens.back().kind)))) {
      char close = c == '[' ? ']' : c;
      // There is no escape: the string ends at the first closing character, so "[abc]" yields text
      // abc with quote '['.
      size_t end = text.find(close, i + 1);
      if (end == std::string_view::npos) SyntaxError("Unterminated string", i, text);
      t.kind = Tok::kString;
      t.quote = c;
      t.text = text.substr(i + 1, end - i - 1);
      i = end + 1;
      tokens.push_back(t);
      // Skips the common ending, which would overwrite the quote-less text with the quoted slice.
      continue;
    } else {
      // At the end of the text `next` is '\0', which matches no second character, so two-character
      // operators cannot read past the end.
      char next = i + 1 < text.size() ? text[i + 1] : '\0';
      i += 1;
      switch (c) {
        case '(': t.kind = Tok::kLParen; break;
        case ')': t.kind = Tok::kRParen; break;
        case ',': t.kind = Tok::kComma; break;
        case '+': t.kind = Tok::kPlus; break;
        case '-':
          if (next == '>') { t.kind = Tok::kArrow; ++i; }
          else t.kind = Tok::kMinus;
          break;
        case '*':
          if (next == '*') { t.kind = Tok::kPower; ++i; }
          else t.kind = Tok::kStar;
          break;
        case '/': t.kind = Tok::kSlash; break;
        case '%': t.kind = Tok::kPercent; break;
        case '^': t.kind = Tok::kPower; break;
        case '$': t.kind = Tok::kDollar; break;
        case '=':
          if (next == '=') { t.kind = Tok::kExactEq; ++i; }
          else t.kind = Tok::kEq;
          break;
        case '#': t.kind = Tok::kNe; break;
        case '!':
          // "!=", "#" and "<>" all give kNe, while a lone "!" is kNot.
          if (next == '=') { t.kind = Tok::kNe; ++i; }
          else t.kind = Tok::kNot;
          break;
        case '<':
          if (next == '=') { t.kind = Tok::kLe; ++i; }
          else if (next == '>') { t.kind = Tok::kNe; ++i; }
          else t.kind = Tok::kLt;
          break;
        case '>':
          if (next == '=') { t.kind = Tok::kGe; ++i; }
          else t.kind = Tok::kGt;
          break;
        case '.': t.kind = Tok::kDot; break;
        default:
          SyntaxError(std::string("Unexpected character '") + c + "'", start, text);
      }
    }
    // The slice covers both characters of a two-character operator, because `i` was advanced past
    // each one.
    t.text = text.substr(start, i - start);
    tokens.push_back(t);
  }
}

}  // namespace trv::expr
