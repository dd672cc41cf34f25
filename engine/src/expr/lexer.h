// Splits an expression text into tokens.  "[" starts a string where an operand
// is expected (after an operand it would be an array subscript, which the
// language has no use for); ".T.", ".AND." and friends are single tokens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trv::expr {

enum class Tok {
  kEnd, kNumber, kString, kIdent, kLParen, kRParen, kComma, kArrow, kDot,
  kPlus, kMinus, kStar, kSlash, kPercent, kPower, kDollar,
  kEq, kExactEq, kNe, kLt, kLe, kGt, kGe,
  kAnd, kOr, kNot, kTrue, kFalse,
};

struct Token {
  Tok kind = Tok::kEnd;
  int position = 0;       // 0-based offset in the text
  std::string_view text;  // the token as written; strings without their quotes
  char quote = 0;         // kString: '"', '\'' or '['
  bool spaced_before = false;
};

// Throws EngineError(kErrSyntax) for a character that starts no token and for
// an unterminated string.
std::vector<Token> Tokenize(std::string_view text);

}  // namespace trv::expr
