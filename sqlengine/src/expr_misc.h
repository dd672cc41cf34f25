// Small text routines of the SQL engine.
#pragma once

#include <string>
#include <string_view>

namespace sqlengine {

// Replaces the occurrences of `old_text` (found by exact comparison) by
// `new_text`, from the left.  Nothing changes when the two are equal without
// regard to case or `old_text` is empty.  When the replacement is shorter,
// passes repeat until no occurrence is left (each pass shortens the text);
// otherwise one pass is made, so that a replacement containing the old text
// cannot make the routine run forever.
std::string ReplaceString(std::string_view text, std::string_view old_text, std::string_view new_text);

// The text without its first and last character when it has at least two
// and both are quotes (single or double); else the text.
std::string RemoveStrDelim(std::string_view text);

inline int IMax(int a, int b) { return a > b ? a : b; }
inline int IMin(int a, int b) { return a < b ? a : b; }
inline double FMax(double a, double b) { return a > b ? a : b; }
inline double FMin(double a, double b) { return a < b ? a : b; }

}  // namespace sqlengine
