/*
 * Text helpers shared by the parser and the executor, all working on string_views and returning
 * new strings. They mark and unmark field names, strip quotes, step over quoted literals in either
 * direction, replace text, and read whole integers. Two of them defer to the platform's string
 * routines.
 */
#include "sql_text.h"

#include <charconv>

#include "rtl/strings.h"

namespace sqlengine {

std::string MarkField(std::string_view name) {
  std::string out;
  // The 4 extra characters are the three of the opening marker plus the closing quote. Example:
  // "T.X" becomes \f"T.X".
  out.reserve(name.size() + 4);
  out.append(kFieldMarkerOpen);
  out.append(name);
  out.push_back('"');
  return out;
}

std::string RemoveFieldMarkers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find(kFieldMarkerOpen, pos);
    if (open == std::string_view::npos) break;
    size_t name_start = open + kFieldMarkerOpen.size();
    // The name ends at the first double quote after the marker, so a name containing a double
    // quote is cut short there.
    size_t close = text.find('"', name_start);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    out.append(text.substr(name_start, close - name_start));
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

std::string RemoveStrDelim(std::string_view text) {
  auto is_quote = [](char c) { return c == '\'' || c == '"'; };
  if (text.size() < 2 || !is_quote(text.front()) || !is_quote(text.back())) return std::string(text);
  std::string_view inner = text.substr(1, text.size() - 2);
  // Mixed or double quotes are stripped without un-doubling. Example: "a''b" in double quotes
  // gives a''b, while 'O''Brien' gives O'Brien.
  if (text.front() != '\'' || text.back() != '\'') return std::string(inner);
  // A string literal: a doubled quote inside stands for one quote.
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    // Skips the second quote of a pair so that it is not copied. A lone quote inside is copied as
    // it is.
    if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
  }
  return out;
}

size_t LiteralClose(std::string_view text, size_t open) {
  size_t i = open + 1;
  while (i < text.size()) {
    if (text[i] == '\'') {
      // Example: in 'a''b' opened at 0, the pair at 2 and 3 is stepped over and 5 is returned.
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        i += 2;
        continue;
      }
      return i;
    }
    ++i;
  }
  return text.size();
}

size_t LiteralOpen(std::string_view text, size_t close) {
  size_t j = close;
  while (j-- > 0) {
    if (text[j] == '\'') {
      // Read backwards, a pair is stepped over as one. Example: in 'a''b' closed at 5, the quotes
      // at 3 and 2 are passed and 0 is returned.
      if (j > 0 && text[j - 1] == '\'') {
        --j;
        continue;
      }
      return j;
    }
  }
  return std::string_view::npos;
}

std::string ReplaceString(std::string_view text, std::string_view old_text,
                          std::string_view new_text) {
  if (old_text.empty() || old_text == new_text) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(old_text, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(new_text);
    // The search resumes after the inserted text. Example: replacing "a" with "aa" in "aba" gives
    // "aabaa" and stops.
    pos = hit + old_text.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool SameText(std::string_view a, std::string_view b) { return rtl::SameText(a, b); }

std::string UpperCase(std::string_view text) { return rtl::UpperCase(text); }

bool TryStrToInt(std::string_view text, int& value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars does not accept a leading '+', so it is skipped here, and a lone "+" is refused.
  if (*first == '+') ++first;
  if (first == last) return false;
  auto result = std::from_chars(first, last, value);
  // An overflow or any trailing character, such as a blank or a letter, makes the call fail.
  return result.ec == std::errc() && result.ptr == last;
}

}  // namespace sqlengine
