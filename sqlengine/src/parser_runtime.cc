/*
 * Holds the lexer's character source and the text of a parse failure: CR LF pairs are folded into
 * LF up front, and Advance then counts lines and columns that StartToken records for each token.
 */
#include "parser_runtime.h"

#include "messages.h"

namespace sqlengine {

std::string ParseFailure::Describe(int message_id) const {
  return FormatMessage(message_id, {message, line, column, token});
}

TCustomLexer::TCustomLexer(std::string_view text) {
  // Without any CR the input is copied unchanged.
  if (text.find('\r') == std::string_view::npos) {
    text_.assign(text);
    return;
  }
  text_.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text_.push_back(text[i]);
  }
}

void TCustomLexer::Advance(size_t count) {
  for (; count > 0 && pos_ < text_.size(); --count) {
    if (text_[pos_++] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
  }
}

void TCustomLexer::StartToken() {
  token_start_ = pos_;
  token_line_ = line_;
  // column_ is 1-based, so subtracting one gives the zero-based token column; a token at the start
  // of a line gets 0.
  token_column_ = column_ - 1;
}

}  // namespace sqlengine
