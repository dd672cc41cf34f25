/*
 * Text helpers. ReplaceString copies its input and rewrites the copy with ReplacePass, which scans
 * once from the left into a fresh buffer and swaps it in. RemoveStrDelim drops one quote from each
 * end, and the two quotes need not match, so 'x" yields x.
 */
#include "expr_misc.h"

#include "rtl/strings.h"

namespace sqlengine {

namespace {

// One left-to-right pass; returns whether anything was replaced.
bool ReplacePass(std::string& text, std::string_view old_text, std::string_view new_text) {
  size_t at = text.find(old_text);
  if (at == std::string::npos) return false;
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  while (at != std::string::npos) {
    out.append(text, from, at - from);
    out.append(new_text);
    // The search resumes after the match, so overlapping occurrences are skipped: replacing "aa"
    // in "aaa" changes only the first two characters.
    from = at + old_text.size();
    at = text.find(old_text, from);
  }
  out.append(text, from, std::string::npos);
  text.swap(out);
  return true;
}

}  // namespace

std::string ReplaceString(std::string_view text, std::string_view old_text, std::string_view new_text) {
  std::string result(text);
  if (old_text.empty() || rtl::SameText(old_text, new_text)) return result;
  if (new_text.size() < old_text.size()) {
    while (ReplacePass(result, old_text, new_text)) {
    }
  } else {
    ReplacePass(result, old_text, new_text);
  }
  return result;
}

std::string RemoveStrDelim(std::string_view text) {
  auto is_quote = [](char c) { return c == '\'' || c == '"'; };
  if (text.size() >= 2 && is_quote(text.front()) && is_quote(text.back())) {
    return std::string(text.substr(1, text.size() - 2));
  }
  return std::string(text);
}

}  // namespace sqlengine
