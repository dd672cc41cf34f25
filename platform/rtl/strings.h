// Helpers for 8-bit texts (table data and file names), by the framework's
// names.  Positions are 1-based like the xBase language and the framework:
// Pos returns 0 when nothing is found, Copy(s, 1, n) is the first n bytes.
//
// "Ansi" routines treat bytes as Windows-1252: letters include the accented
// letters 0xC0..0xDE / 0xE0..0xFE (except 0xD7 and 0xF7) and the pairs
// 0x8A/0x9A (S caron), 0x8C/0x9C (OE), 0x8E/0x9E (Z caron), 0x9F/0xFF
// (Y diaeresis).  The plain routines (UpperCase, CompareText, ...) touch only
// ASCII letters.
#ifndef TABULIX_RTL_STRINGS_H_
#define TABULIX_RTL_STRINGS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

// Removes leading and/or trailing blanks and control characters (bytes up to
// 0x20).
std::string Trim(std::string_view s);
// The part of `s` that Trim keeps, without a copy.
std::string_view TrimView(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// The same for the bytes in `chars` only (" \t" for blanks and tabs; a NUL
// byte counts when `chars` holds it, as in std::string_view(" \0", 2)).
std::string Trim(std::string_view s, std::string_view chars);
std::string TrimLeft(std::string_view s, std::string_view chars);
std::string TrimRight(std::string_view s, std::string_view chars);

// ASCII case mapping.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Windows-1252 case mapping (see above).  0xDF (sharp s) and 0xB5 (micro)
// have no single-byte capital and stay as they are.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
bool IsAnsiLetter(char c);

// Comparisons: < 0, 0, > 0.  CompareStr/CompareText compare bytes (ASCII
// letters folded by CompareText).  AnsiCompareStr/AnsiCompareText sort like
// a dictionary: letters by their base letter first (e and é before f), then
// by accent, then (AnsiCompareStr only) lower case before upper case.
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);

// 1-based position of the first `sub` in `s`; 0 when absent or `sub` empty.
std::size_t Pos(std::string_view sub, std::string_view s);
// As Pos, starting at 1-based `offset`; 0 when offset < 1 or past the end.
std::size_t PosEx(std::string_view sub, std::string_view s, std::size_t offset = 1);
// Up to `count` bytes from 1-based `index`.  Any bounds are safe: index < 1
// counts as 1, index past the end or count <= 0 give "".
std::string Copy(std::string_view s, std::ptrdiff_t index, std::ptrdiff_t count);
// Removes up to `count` bytes at 1-based `index` (nothing for bad bounds).
void Delete(std::string& s, std::ptrdiff_t index, std::ptrdiff_t count);
// Inserts `sub` before 1-based `index` (index < 1: at the front; past the
// end: appended).
void Insert(std::string_view sub, std::string& s, std::ptrdiff_t index);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;
// Replaces the first (or, with rfReplaceAll, every) occurrence of `old_pattern`
// scanning left to right; replaced text is never scanned again.  rfIgnoreCase
// compares with Windows-1252 case folding.  An empty `old_pattern` changes
// nothing.
std::string StringReplace(std::string_view s, std::string_view old_pattern,
                          std::string_view new_pattern, TReplaceFlags flags = 0);

// 'it''s' form: the text in single quotes, inner quotes doubled.
std::string QuotedStr(std::string_view s);
std::string AnsiQuotedStr(std::string_view s, char quote);
// The same with a quote of any length (the delimiters of the text exports):
// `quote`, the text with each `quote` in it written twice, `quote`.  An empty
// quote leaves the text as it is.
std::string AnsiQuotedStr(std::string_view s, std::string_view quote);
// Inverse of AnsiQuotedStr: when `s` begins with `quote`, the text up to the
// closing quote with doubled quotes made single (a missing closing quote takes
// the rest); otherwise `s` unchanged.
std::string AnsiDequotedStr(std::string_view s, char quote);

std::string StringOfChar(char c, std::ptrdiff_t count);

// --- File names ------------------------------------------------------------
// "/" is the path delimiter; "\" also counts as one when splitting, so names
// from Windows-era data ("C:\DATA\A.DBF") split the same way.

inline constexpr char PathDelim = '/';
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// "dir/name.ext" -> "name.ext"
std::string ExtractFileName(std::string_view path);
// "dir/name.ext" -> "dir/" (with the delimiter); "" when there is no folder.
std::string ExtractFilePath(std::string_view path);
// "dir/name.ext" -> ".ext" (with the dot); "" when the name has no dot.
std::string ExtractFileExt(std::string_view path);
// Replaces the extension of the file name (or appends `ext`); `ext` includes
// its dot, "" removes the extension.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

}  // namespace rtl

#endif  // TABULIX_RTL_STRINGS_H_
