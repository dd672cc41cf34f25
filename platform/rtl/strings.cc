/*
 * Implements the 1-based string, comparison and file-name helpers over 8-bit text. Two tables are
 * built once, on first use: Windows-1252 case maps, and collation weights built from them.
 * Case-folded matching (AnsiSameText, StringReplace with rfIgnoreCase) reads the case maps, and
 * the dictionary comparisons read the weights in up to three passes. The file-name functions share
 * one delimiter scan that accepts both "/" and "\".
 */
#include "rtl/strings.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace rtl {
namespace {

inline std::uint8_t U8(char c) { return static_cast<std::uint8_t>(c); }

// Any byte up to 0x20 counts as blank, so NUL, tab, CR and LF are trimmed along with the space.
inline bool IsBlank(char c) { return U8(c) <= 0x20; }

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Windows-1252 case tables.
struct CaseTables {
  std::array<std::uint8_t, 256> upper{};
  std::array<std::uint8_t, 256> lower{};
  // Each byte first maps to itself, so every byte that is not paired below keeps its own value in
  // both directions.
  CaseTables() {
    for (int c = 0; c < 256; ++c) upper[c] = lower[c] = static_cast<std::uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) {
      upper[c] = static_cast<std::uint8_t>(c - 32);
      lower[c - 32] = static_cast<std::uint8_t>(c);
    }
    // The accented lower-case range is stepped 32 above its capitals, like ASCII. 0xF7 is skipped
    // so that it and 0xD7 stay unchanged. 0xDF gets no lower-case mapping because the loop begins
    // at 0xE0. 0xFF lies outside the loop and is paired below instead.
    for (int c = 0xE0; c <= 0xFE; ++c) {
      if (c == 0xF7) continue;
      upper[c] = static_cast<std::uint8_t>(c - 32);
      lower[c - 32] = static_cast<std::uint8_t>(c);
    }
    const std::pair<int, int> pairs[] = {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};
    for (auto [up, low] : pairs) {
      upper[low] = static_cast<std::uint8_t>(up);
      lower[up] = static_cast<std::uint8_t>(low);
    }
  }
};

// A function-local static is built on the first call and shared afterwards; C++ makes that first
// construction happen exactly once, even across threads.
const CaseTables& Cases() {
  static const CaseTables tables;
  return tables;
}

// Collation weights for the dictionary order of AnsiCompareStr/Text:
// primary = base letter (letters sort after every non-letter, accents and
// case ignored), secondary = the accented form, tertiary = case.
struct Collation {
  std::array<std::uint16_t, 256> primary{};
  std::array<std::uint8_t, 256> secondary{};
  std::array<std::uint8_t, 256> tertiary{};
  // A byte with a nonzero base letter gets a primary weight of 256 plus that letter, so every
  // letter sorts after every non-letter, whose primary weight is the byte itself. Non-letters keep
  // secondary and tertiary weights of 0.
  Collation() {
    // Base letters of the accented capitals 0xC0..0xDF (0xD7 is not a letter).
    const char* const kBase = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTS";
    std::array<char, 256> base{};
    for (int c = 'A'; c <= 'Z'; ++c) base[c] = base[c + 32] = static_cast<char>(c);
    // Bytes marked '*' in kBase get no base letter. For 0xDF the entry at +32 is skipped because
    // 0xFF is assigned below.
    for (int c = 0xC0; c <= 0xDF; ++c) {
      if (kBase[c - 0xC0] == '*') continue;
      base[c] = kBase[c - 0xC0];
      if (c != 0xDF) base[c + 32] = kBase[c - 0xC0];
    }
    base[0x8A] = base[0x9A] = 'S';
    base[0x8C] = base[0x9C] = 'O';
    base[0x8E] = base[0x9E] = 'Z';
    base[0x9F] = base[0xFF] = 'Y';
    base[0x83] = 'F';
    const auto& cases = Cases();
    for (int c = 0; c < 256; ++c) {
      if (base[c]) {
        primary[c] = static_cast<std::uint16_t>(256 + base[c]);
        // The secondary weight is the lower-case byte, so accents are told apart but case is not.
        // The tertiary weight is 0 for a byte that is its own lower case and 1 otherwise, which
        // puts lower case first.
        secondary[c] = cases.lower[c];
        tertiary[c] = cases.lower[c] == c ? 0 : 1;
      } else {
        primary[c] = static_cast<std::uint16_t>(c);
      }
    }
  }
};

const Collation& Weights() {
  static const Collation collation;
  return collation;
}

// Compares weights position by position over the common prefix, and only then by length, so "ab" <
// "abc" but "b" > "abc".
template <typename Weight>
int CompareBy(std::string_view a, std::string_view b, const Weight& weight) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int wa = weight[U8(a[i])];
    const int wb = weight[U8(b[i])];
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// Each pass runs only when the earlier ones tie. For example, "e" against "é" has equal primary
// weights (both 256+'E'), and the secondary pass decides by 0x65 < 0xE9, giving -1. "é" against
// "f" is decided by the primary pass alone. AnsiCompareText skips the tertiary pass, so "A" and
// "a" compare equal.
int AnsiCompare(std::string_view a, std::string_view b, bool with_case) {
  const auto& w = Weights();
  if (int r = CompareBy(a, b, w.primary)) return r;
  if (int r = CompareBy(a, b, w.secondary)) return r;
  if (with_case) {
    if (int r = CompareBy(a, b, w.tertiary)) return r;
  }
  return 0;
}

// A naive scan from `from` that compares the Windows-1252 upper-case form of each byte. The early
// size check keeps `pattern.size() <= s.size()` before the loop bound is evaluated.
std::size_t FindFolded(std::string_view s, std::string_view pattern, std::size_t from) {
  const auto& up = Cases().upper;
  if (pattern.size() > s.size()) return std::string_view::npos;
  for (std::size_t i = from; i + pattern.size() <= s.size(); ++i) {
    std::size_t k = 0;
    while (k < pattern.size() && up[U8(s[i + k])] == up[U8(pattern[k])]) ++k;
    if (k == pattern.size()) return i;
  }
  return std::string_view::npos;
}

inline bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// Index of the last path delimiter, or npos.
std::size_t LastDelimiter(std::string_view path) {
  // Scans backwards, so the result is the last "/" or "\", whichever comes later.
  for (std::size_t i = path.size(); i-- > 0;) {
    if (IsDelimiter(path[i])) return i;
  }
  return std::string_view::npos;
}

// Index of the extension's dot within `path`, or npos.
std::size_t ExtensionDot(std::string_view path) {
  const std::size_t delim = LastDelimiter(path);
  const std::size_t start = delim == std::string_view::npos ? 0 : delim + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < start) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

// Trims the right side first and then the left; the result is the same either way.
std::string Trim(std::string_view s, std::string_view chars) { return TrimLeft(TrimRight(s, chars), chars); }

std::string TrimLeft(std::string_view s, std::string_view chars) {
  const std::size_t b = s.find_first_not_of(chars);
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string TrimRight(std::string_view s, std::string_view chars) {
  const std::size_t e = s.find_last_not_of(chars);
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

char AnsiUpperChar(char c) { return static_cast<char>(Cases().upper[U8(c)]); }
char AnsiLowerChar(char c) { return static_cast<char>(Cases().lower[U8(c)]); }

bool IsAnsiLetter(char c) { return Weights().primary[U8(c)] >= 256 + 'A'; }

std::string AnsiUpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AnsiUpperChar(c);
  return r;
}

std::string AnsiLowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AnsiLowerChar(c);
  return r;
}

int CompareStr(std::string_view a, std::string_view b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Folds only ASCII letters and then compares unsigned bytes, so accented letters sort by their
// byte value.
int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = U8(AsciiUpper(a[i]));
    const auto cb = U8(AsciiUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// Checking the sizes first lets texts of different length return before any byte comparison.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int AnsiCompareStr(std::string_view a, std::string_view b) { return AnsiCompare(a, b, true); }
int AnsiCompareText(std::string_view a, std::string_view b) { return AnsiCompare(a, b, false); }
// Uses the case maps rather than the collation weights, so "é" matches "É" but not "e".
bool AnsiSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto& up = Cases().upper;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (up[U8(a[i])] != up[U8(b[i])]) return false;
  }
  return true;
}
bool AnsiSameStr(std::string_view a, std::string_view b) { return a == b; }

std::size_t Pos(std::string_view sub, std::string_view s) { return PosEx(sub, s, 1); }

// Converts from and to 1-based positions. For example, PosEx("b", "abcb", 3) searches from index
// 2, finds index 3, and returns 4.
std::size_t PosEx(std::string_view sub, std::string_view s, std::size_t offset) {
  if (sub.empty() || offset < 1 || offset > s.size()) return 0;
  const std::size_t at = s.find(sub, offset - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

// Copy("hello", 0, 3) clamps the index to 1 and returns "hel". Copy("hello", 4, 10) starts at
// offset 3 and is cut to the 2 bytes left, returning "lo".
std::string Copy(std::string_view s, std::ptrdiff_t index, std::ptrdiff_t count) {
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<std::size_t>(index) > s.size()) return {};
  const std::size_t start = static_cast<std::size_t>(index) - 1;
  const std::size_t n = std::min(static_cast<std::size_t>(count), s.size() - start);
  return std::string(s.substr(start, n));
}

void Delete(std::string& s, std::ptrdiff_t index, std::ptrdiff_t count) {
  if (index < 1 || count <= 0 || static_cast<std::size_t>(index) > s.size()) return;
  const std::size_t start = static_cast<std::size_t>(index) - 1;
  s.erase(start, std::min(static_cast<std::size_t>(count), s.size() - start));
}

void Insert(std::string_view sub, std::string& s, std::ptrdiff_t index) {
  std::size_t at = index < 1 ? 0 : static_cast<std::size_t>(index) - 1;
  s.insert(std::min(at, s.size()), sub);
}

// Each search resumes in `s` just past the previous match, and `out` is built separately, so
// inserted text is never searched again. With rfReplaceAll, "aXa" with "a" -> "aa" gives "aaXaa".
std::string StringReplace(std::string_view s, std::string_view old_pattern,
                          std::string_view new_pattern, TReplaceFlags flags) {
  if (old_pattern.empty()) return std::string(s);
  const bool all = flags & rfReplaceAll;
  const bool fold = flags & rfIgnoreCase;
  std::string out;
  std::size_t from = 0;
  // The loop condition allows `from == s.size()` after a match at the very end; the search there
  // finds nothing and the loop stops.
  while (from <= s.size()) {
    const std::size_t at = fold ? FindFolded(s, old_pattern, from) : s.find(old_pattern, from);
    if (at == std::string_view::npos) break;
    out.append(s.substr(from, at - from));
    out.append(new_pattern);
    from = at + old_pattern.size();
    if (!all) break;
  }
  // The min keeps `substr` within range when the loop ends without any match, because `from` is
  // still 0 in that case.
  out.append(s.substr(std::min(from, s.size())));
  return out;
}

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string r;
  r.reserve(s.size() + 2);
  r += quote;
  for (char c : s) {
    if (c == quote) r += quote;
    r += c;
  }
  r += quote;
  return r;
}

std::string AnsiQuotedStr(std::string_view s, std::string_view quote) {
  if (quote.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size() + 2 * quote.size());
  r += quote;
  std::size_t from = 0;
  // Each match is copied once and then followed by a second copy of the quote. For example, "x|y"
  // with the quote "|" becomes "|x||y|".
  for (std::size_t at; (at = s.find(quote, from)) != std::string_view::npos; from = at + quote.size()) {
    r.append(s.substr(from, at - from));
    r += quote;
    r += quote;
  }
  r.append(s.substr(from));
  r += quote;
  return r;
}

// Bytes after the closing quote are dropped. For example, "'it''s'x" with the quote "'" gives
// "it's".
std::string AnsiDequotedStr(std::string_view s, char quote) {
  if (s.empty() || s.front() != quote) return std::string(s);
  std::string r;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        r += quote;
        ++i;
        continue;
      }
      break;
    }
    r += s[i];
  }
  return r;
}

std::string StringOfChar(char c, std::ptrdiff_t count) {
  return count > 0 ? std::string(static_cast<std::size_t>(count), c) : std::string();
}

// An empty path becomes "/" alone. A path ending in "\" keeps it and gets no "/" added.
std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  if (r.empty() || !IsDelimiter(r.back())) r += PathDelim;
  return r;
}

// Removes only one delimiter, so "a//" becomes "a/".
std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  if (!r.empty() && IsDelimiter(r.back())) r.pop_back();
  return r;
}

std::string ExtractFileName(std::string_view path) {
  const std::size_t d = LastDelimiter(path);
  return std::string(d == std::string_view::npos ? path : path.substr(d + 1));
}

std::string ExtractFilePath(std::string_view path) {
  const std::size_t d = LastDelimiter(path);
  return d == std::string_view::npos ? std::string() : std::string(path.substr(0, d + 1));
}

std::string ExtractFileExt(std::string_view path) {
  const std::size_t dot = ExtensionDot(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const std::size_t dot = ExtensionDot(path);
  std::string r(dot == std::string_view::npos ? path : path.substr(0, dot));
  r += ext;
  return r;
}

}  // namespace rtl
