// Small text routines of the SQL front end: field markers, quote removal,
// case-blind comparison, safe replacement.
#pragma once

#include <string>
#include <string_view>

namespace sqlengine {

// A field reference inside a clause text is written as backslash, 'f', double
// quote, the name (or table.field) and a double quote, so that the executor can
// tell field names from everything else before it compiles the text.
inline constexpr std::string_view kFieldMarkerOpen = "\\f\"";

// `name` wrapped in a field marker.
std::string MarkField(std::string_view name);

// `text` with every field marker replaced by the bare name.  A marker without a
// closing quote ends the removal; the rest of the text stays as it is.
std::string RemoveFieldMarkers(std::string_view text);

// When `text` has at least 2 characters and both its first and its last
// character are a single or a double quote, the text without them; else `text`.
// Inside single quotes a doubled quote stands for one quote ('O''Brien').
std::string RemoveStrDelim(std::string_view text);

// String literals inside a clause text are enclosed in single quotes, with a
// doubled quote inside standing for one quote; nothing else (a double quote,
// a parenthesis) ends or opens one.  The scanners of the executor step over
// them with these two routines.
//
// The position of the quote that closes the literal opened by the quote at
// `open`; text.size() when the literal is not closed.
size_t LiteralClose(std::string_view text, size_t open);
// The position of the quote that opens the literal closed by the quote at
// `close`, read backwards; npos when no quote opens it.
size_t LiteralOpen(std::string_view text, size_t close);

// Replaces every occurrence of `old_text` (exact comparison) by `new_text` in one
// pass from the left; replaced text is never searched again, so a `new_text`
// that contains `old_text` cannot make the routine loop.  Nothing happens when
// `old_text` is empty or the two texts are equal (case counts: REPLACE('aXa',
// 'X', 'x') changes the text).
std::string ReplaceString(std::string_view text, std::string_view old_text,
                          std::string_view new_text);

// ASCII comparison without regard to case.
bool SameText(std::string_view a, std::string_view b);

// Upper-cases ASCII letters.
std::string UpperCase(std::string_view text);

// Reads `text` as a whole decimal number (optional sign, digits, no blanks)
// that fits a 32-bit signed integer.
bool TryStrToInt(std::string_view text, int& value);

}  // namespace sqlengine
