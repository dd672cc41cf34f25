// The function catalogue: argument shapes, result types and implementations.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "common/error.h"
#include "common/settings.h"
#include "common/date_text.h"
#include "common/julian.h"
#include "expr/number_text.h"
#include "expr/ops.h"

namespace trv::expr {

namespace {

using Def = FunctionDef;

constexpr double kPi = 3.14159265358979323846;

// Only ASCII letters change case, so bytes above 127 and the locale play no part.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ---- argument access ----

std::string_view S(FuncOp& op, size_t i) { return op.args[i]->Str(); }
double N(FuncOp& op, size_t i) { return op.args[i]->Num(); }
int32_t D(FuncOp& op, size_t i) { return op.args[i]->Jul(); }
bool L(FuncOp& op, size_t i) { return op.args[i]->Bool(); }
bool Has(FuncOp& op, size_t i) { return i < op.args.size(); }

// A count argument (lengths, positions) as an int, clamped to a sane range.
long Count(FuncOp& op, size_t i) {
  // Truncates toward zero, so 2.9 gives 2 and -3.7 gives -3. NaN fails the first test and becomes
  // the lower bound.
  double v = N(op, i);
  if (!(v > -1e9)) return -1000000000L;  // NaN and very negative
  if (v > 1e9) return 1000000000L;
  return static_cast<long>(v);
}

void CheckLength(FuncOp& op, double length) {
  // The test is done in double, so a product such as count times length cannot wrap before it is
  // compared.
  if (length > static_cast<double>(kMaxStringLength)) op.Fail(kErrExprArgument, "String too long");
}

void NumberResult(FuncOp& op, double value) {
  // Infinity and NaN are refused, so functions that go through here never return a non-finite
  // number.
  if (!std::isfinite(value)) op.Fail(kErrExprArgument, std::string("Numeric overflow in ") + op.def->name);
  op.number = value;
}

// The text of any value, as PADx() and TRANSFORM() without picture use it.
void TextOf(FuncOp& op, size_t i, std::string* out) {
  // For a numeric argument, the operator's fixed width is used when it has one and
  // DefaultNumberWidth when it has not, and leading blanks are then dropped, so "  12.5" becomes
  // "12.5". Logical values give "T" or "F".
  Op* a = op.args[i];
  switch (a->type) {
    case ValueType::kCharacter: {
      std::string_view s = a->Str();
      out->assign(s.data(), s.size());
      break;
    }
    case ValueType::kNumeric: {
      double v = a->Num();
      int width = a->width > 0 ? a->width : DefaultNumberWidth(v, a->decimals);
      FormatNumber(v, width, a->decimals, out);
      // When the text is all blanks, find_first_not_of gives npos, and min turns that into the
      // whole length, so everything is erased.
      out->erase(0, std::min(out->find_first_not_of(' '), out->size()));
      break;
    }
    case ValueType::kDate:
      *out = DateToTextWith(a->Jul(), CurrentSettings());
      break;
    default:
      out->assign(a->Bool() ? "T" : "F");
      break;
  }
}

// ---- setup helpers ----

void Width(FuncOp& op, int width, int decimals = 0) {
  // Both values are narrowed to int16_t, so callers must keep them within that range.
  op.width = static_cast<int16_t>(width);
  op.decimals = static_cast<int16_t>(decimals);
}
void SetupWidth0(FuncOp& op) { Width(op, 0); }
void SetupWidth3(FuncOp& op) { Width(op, 3); }
void SetupWidth5(FuncOp& op) { Width(op, 5); }
void SetupDecimals2(FuncOp& op) { Width(op, 0, 2); }
void SetupLikeArg(FuncOp& op) { Width(op, op.args[0]->width, op.args[0]->decimals); }
void SetupSameWidth(FuncOp& op) { op.width = op.args[0]->width; }
void SetupWidth8(FuncOp& op) { op.width = 8; }
void SetupWidth1(FuncOp& op) { op.width = 1; }
void SetupDateText(FuncOp& op) {
  // DTOC(): the width changes with SET CENTURY, so it is not fixed.
  op.width = 0;
}

// A constant numeric argument gives a fixed width.
int ConstantCount(FuncOp& op, size_t i, int fallback) {
  // A width is only fixed when the argument is constant at compile time. A negative value or NaN
  // gives 0, a value above 32767 (too big for the int16_t width) gives the fallback, and fractions
  // are truncated.
  if (!op.ConstantArg(i)) return fallback;
  double v = op.args[i]->Num();
  if (!(v >= 0)) return 0;
  if (v > 32767) return fallback;
  return static_cast<int>(v);
}

// ---- character functions ----

void FnAllTrim(FuncOp& op) {
  // Returns a view into the argument's text without copying. Only spaces are trimmed, not tabs or
  // line ends, and an all-blank value gives an empty view.
  std::string_view s = S(op, 0);
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) { op.view = {}; return; }
  size_t e = s.find_last_not_of(' ');
  op.view = s.substr(b, e - b + 1);
}
void FnLTrim(FuncOp& op) {
  std::string_view s = S(op, 0);
  size_t b = s.find_first_not_of(' ');
  op.view = b == std::string_view::npos ? std::string_view() : s.substr(b);
}
void FnTrim(FuncOp& op) {
  std::string_view s = S(op, 0);
  size_t e = s.find_last_not_of(' ');
  op.view = e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}
void FnUpper(FuncOp& op) {
  std::string_view s = S(op, 0);
  op.buffer.resize(s.size());
  for (size_t i = 0; i < s.size(); ++i) op.buffer[i] = Upper(s[i]);
  op.SetBuffer();
}
void FnLower(FuncOp& op) {
  std::string_view s = S(op, 0);
  op.buffer.resize(s.size());
  for (size_t i = 0; i < s.size(); ++i) op.buffer[i] = Lower(s[i]);
  op.SetBuffer();
}
void FnProper(FuncOp& op) {
  std::string_view s = S(op, 0);
  op.buffer.resize(s.size());
  bool start = true;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    op.buffer[i] = start ? Upper(c) : Lower(c);
    // Only a space starts a new word, so "ab  cd" becomes "Ab  Cd" while "o'neil-smith" becomes
    // "O'neil-smith".
    start = c == ' ';
  }
  op.SetBuffer();
}
void FnInvert(FuncOp& op) {
  std::string_view s = S(op, 0);
  op.buffer.assign(s.rbegin(), s.rend());
  op.SetBuffer();
}
void FnLeft(FuncOp& op) {
  std::string_view s = S(op, 0);
  long n = Count(op, 1);
  // A count of 0 or less gives an empty string, and a count past the end gives the whole text, so
  // LEFT("abc", 5) is "abc".
  op.view = n <= 0 ? std::string_view() : s.substr(0, static_cast<size_t>(std::min<long>(n, static_cast<long>(s.size()))));
}
void FnRight(FuncOp& op) {
  std::string_view s = S(op, 0);
  long n = Count(op, 1);
  if (n <= 0) { op.view = {}; return; }
  // RIGHT("abcde", 2) keeps the last k = 2 bytes, "de", and a count past the end keeps the whole
  // text.
  size_t k = static_cast<size_t>(std::min<long>(n, static_cast<long>(s.size())));
  op.view = s.substr(s.size() - k);
}
void SetupLeftRight(FuncOp& op) {
  // The width is fixed only for a constant count and a fixed-width argument: a width-10 field
  // gives 3 for LEFT(x, 3) and 10 for LEFT(x, 20). A count that is not constant returns -1, so the
  // width is 0.
  int n = ConstantCount(op, 1, -1);
  int w = op.args[0]->width;
  op.width = static_cast<int16_t>(n >= 0 && w > 0 ? std::min(n, w) : 0);
}
void FnSubstr(FuncOp& op) {
  std::string_view s = S(op, 0);
  long size = static_cast<long>(s.size());
  long start = Count(op, 1);
  // The start is 1-based, and 0 acts like 1. A negative start counts from the end: SUBSTR("abcde",
  // -2) gives start 5 - 2 = 3, which yields "de".
  if (start < 0) {
    start = size + start;  // from the end
    if (start < 0) start = 0;
  } else if (start > 0) {
    --start;
  }
  if (start >= size) { op.view = {}; return; }
  long length = size - start;
  // The length is clamped to what remains, so SUBSTR("abcde", 2, 3) uses start 1 and min(4, 3) =
  // 3, which gives "bcd". A length of 0 or less gives an empty view.
  if (Has(op, 2)) length = std::min(length, Count(op, 2));
  op.view = length <= 0 ? std::string_view() : s.substr(static_cast<size_t>(start), static_cast<size_t>(length));
}
void SetupSubstr(FuncOp& op) {
  int start = ConstantCount(op, 1, -1);
  int w = op.args[0]->width;
  op.width = 0;
  // For a fixed width w = 10 and a constant start of 4, rest is 7. A constant length of 3 then
  // gives 3. A length that is not constant leaves the width at 0, and so does a negative start.
  if (start >= 1 && w > 0 && op.ConstantArg(1)) {
    int rest = std::max(0, w - start + 1);
    if (!Has(op, 2)) op.width = static_cast<int16_t>(rest);
    else {
      int length = ConstantCount(op, 2, -1);
      if (length >= 0) op.width = static_cast<int16_t>(std::min(rest, length));
    }
  }
}
void FnSpace(FuncOp& op) {
  long n = Count(op, 0);
  // The length is checked before the string is allocated. A negative count gives an empty string.
  CheckLength(op, n);
  op.buffer.assign(static_cast<size_t>(std::max(0L, n)), ' ');
  op.SetBuffer();
}
void SetupSpace(FuncOp& op) { op.width = static_cast<int16_t>(std::max(0, ConstantCount(op, 0, 0))); }
void FnReplicate(FuncOp& op) {
  std::string_view s = S(op, 0);
  long n = Count(op, 1);
  // The total length n times size is checked before the string is built, so a huge count fails
  // without allocating.
  if (n <= 0 || s.empty()) { op.view = {}; return; }
  CheckLength(op, static_cast<double>(n) * static_cast<double>(s.size()));
  op.buffer.clear();
  for (long i = 0; i < n; ++i) op.buffer.append(s);
  op.SetBuffer();
}
void Pad(FuncOp& op, int where) {  // 0 left, 1 right, 2 centre
  std::string& text = op.scratch;
  // The argument goes through TextOf, so numbers, dates and logicals can be padded too. Only the
  // first byte of the third argument is used as the fill, and an empty third argument means a
  // space.
  TextOf(op, 0, &text);
  long n = Count(op, 1);
  char fill = ' ';
  if (Has(op, 2)) {
    std::string_view f = S(op, 2);
    if (!f.empty()) fill = f[0];
  }
  if (n <= 0) { op.view = {}; return; }
  CheckLength(op, n);
  size_t width = static_cast<size_t>(n);
  // Text longer than the width is cut to its first width bytes, whatever the side of padding.
  if (text.size() >= width) {
    op.buffer.assign(text, 0, width);
  } else {
    size_t gap = width - text.size();
    // In the centre case the extra fill goes after the text: "ab" padded to 5 has a gap of 3, 1
    // before and 2 after, which gives " ab  ".
    size_t before = where == 0 ? gap : where == 1 ? 0 : gap / 2;
    op.buffer.assign(before, fill);
    op.buffer.append(text);
    op.buffer.append(gap - before, fill);
  }
  op.SetBuffer();
}
void FnPadL(FuncOp& op) { Pad(op, 0); }
void FnPadR(FuncOp& op) { Pad(op, 1); }
void FnPadC(FuncOp& op) { Pad(op, 2); }
void SetupPad(FuncOp& op) { op.width = static_cast<int16_t>(std::max(0, ConstantCount(op, 1, 0))); }

// An empty needle counts as not found, so AT("", x) is 0.
size_t Find(std::string_view hay, std::string_view needle) { return needle.empty() ? std::string_view::npos : hay.find(needle); }
void FnAt(FuncOp& op) {
  size_t p = Find(S(op, 1), S(op, 0));
  // Positions are 1-based, and 0 means no match.
  op.number = p == std::string_view::npos ? 0 : static_cast<double>(p + 1);
}
void FnRat(FuncOp& op) {
  std::string_view needle = S(op, 0);
  std::string_view hay = S(op, 1);
  size_t p = needle.empty() ? std::string_view::npos : hay.rfind(needle);
  op.number = p == std::string_view::npos ? 0 : static_cast<double>(p + 1);
}
void FnOccurs(FuncOp& op) {
  std::string_view needle = S(op, 0);
  std::string_view hay = S(op, 1);
  double count = 0;
  if (!needle.empty()) {
    // Each search resumes after the previous match, so overlaps are not counted: OCCURS("aa",
    // "aaaa") is 2.
    for (size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + needle.size()))
      ++count;
  }
  op.number = count;
}
void FnStrTran(FuncOp& op) {
  std::string_view target = S(op, 0);
  std::string_view search = S(op, 1);
  std::string_view replace = Has(op, 2) ? S(op, 2) : std::string_view();
  // first is the 1-based occurrence where replacing starts, and it is at least 1. count is how
  // many occurrences to replace, and -1 means all of them. With no replacement text, matches are
  // removed.
  long first = Has(op, 3) ? std::max(1L, Count(op, 3)) : 1;
  long count = Has(op, 4) ? Count(op, 4) : -1;
  if (search.empty()) { op.view = target; return; }
  op.buffer.clear();
  size_t pos = 0;
  long seen = 0, done = 0;
  while (true) {
    size_t hit = target.find(search, pos);
    if (hit == std::string_view::npos) break;
    ++seen;
    op.buffer.append(target.substr(pos, hit - pos));
    // STRTRAN("a-b-c-d", "-", "+", 2, 1) keeps hit 1, replaces hit 2 and keeps hit 3 because done
    // has reached count, which gives "a-b+c-d".
    if (seen >= first && (count < 0 || done < count)) {
      op.buffer.append(replace);
      ++done;
    } else {
      op.buffer.append(search);
    }
    pos = hit + search.size();
    // The length is checked after each match, so a growing result stops at kMaxStringLength.
    CheckLength(op, static_cast<double>(op.buffer.size()));
  }
  op.buffer.append(target.substr(pos));
  op.SetBuffer();
}
void FnChrTran(FuncOp& op) {
  std::string_view target = S(op, 0);
  std::string_view search = S(op, 1);
  std::string_view replace = S(op, 2);
  op.buffer.clear();
  for (char c : target) {
    // Each byte is mapped by its first position in search. A position past the end of replace
    // deletes the byte, so CHRTRAN("abc", "bc", "X") gives "aX".
    size_t k = search.find(c);
    if (k == std::string_view::npos) op.buffer.push_back(c);
    else if (k < replace.size()) op.buffer.push_back(replace[k]);
  }
  op.SetBuffer();
}
void FnChr(FuncOp& op) {
  double v = N(op, 0);
  // The value is truncated, then reduced mod 256, and a negative result is wrapped: CHR(321) gives
  // byte 65 and CHR(-1) gives byte 255. A non-finite value gives byte 0.
  long n = std::isfinite(v) ? static_cast<long>(std::fmod(std::trunc(v), 256.0)) : 0;
  if (n < 0) n += 256;
  op.buffer.assign(1, static_cast<char>(n));
  op.SetBuffer();
}
void FnAsc(FuncOp& op) {
  std::string_view s = S(op, 0);
  // The cast to unsigned char makes bytes above 127 come out as 128 to 255. An empty string gives
  // 0.
  op.number = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
}
void FnLen(FuncOp& op) { op.number = static_cast<double>(S(op, 0).size()); }
// ISLOWER, ISUPPER, ISALPHA and ISDIGIT test only the first byte, in ASCII, and are false for an
// empty string.
void FnIsLower(FuncOp& op) { std::string_view s = S(op, 0); op.logical = !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }
void FnIsUpper(FuncOp& op) { std::string_view s = S(op, 0); op.logical = !s.empty() && s[0] >= 'A' && s[0] <= 'Z'; }
void FnIsAlpha(FuncOp& op) { std::string_view s = S(op, 0); op.logical = !s.empty() && IsLetter(s[0]); }
void FnIsDigit(FuncOp& op) { std::string_view s = S(op, 0); op.logical = !s.empty() && s[0] >= '0' && s[0] <= '9'; }
// ISLOWERA/ISUPPERA: every letter of the text is lower (upper) case, and there is one.
void AllLetters(FuncOp& op, bool lower) {
  std::string_view s = S(op, 0);
  // Non-letters are skipped, so ISUPPERA("AB 1") is true, while "123" has no letter and is false.
  bool any = false;
  for (char c : s) {
    if (!IsLetter(c)) continue;
    any = true;
    if ((c >= 'a' && c <= 'z') != lower) { op.logical = false; return; }
  }
  op.logical = any;
}
void FnIsLowerA(FuncOp& op) { AllLetters(op, true); }
void FnIsUpperA(FuncOp& op) { AllLetters(op, false); }

void FnSoundex(FuncOp& op) {
  static const char kCodes[26] = {'0', '1', '2', '3', '0', '1', '2', '0', '0', '2', '2', '4', '5',
                                  '5', '0', '1', '2', '6', '2', '3', '0', '1', '0', '2', '0', '2'};
  std::string_view s = S(op, 0);
  // The buffer starts as four '0' bytes, so a short result ends with zeros and text without
  // letters gives "0000". The first letter is kept as it is, and later letters add their code.
  op.buffer.assign("0000");
  size_t out = 0;
  char last = 0;
  for (char c : s) {
    if (!IsLetter(c)) continue;
    char u = Upper(c);
    char code = kCodes[u - 'A'];
    if (out == 0) {
      op.buffer[out++] = u;
      last = code;
      continue;
    }
    // H and W are skipped without updating last, so equal codes on either side of them are written
    // once.
    if (u == 'H' || u == 'W') continue;  // do not separate equal codes
    // A zero code is never written but does update last, so a repeated code after it is written
    // again. The loop stops at four bytes.
    if (code != '0' && code != last) {
      op.buffer[out++] = code;
      if (out == 4) break;
    }
    last = code;
  }
  op.SetBuffer();
}
void SetupWidth4(FuncOp& op) { op.width = 4; }

// ---- numbers as text ----

void FnStr(FuncOp& op) {
  Op* a = op.args[0];
  double v = a->Num();
  int decimals = a->decimals;
  int width;
  if (Has(op, 1)) {
    // An explicit width is clamped to 0..255. The decimals are 0 unless the third argument gives
    // them, clamped to 0..30.
    width = static_cast<int>(std::clamp(Count(op, 1), 0L, 255L));
    decimals = Has(op, 2) ? static_cast<int>(std::clamp(Count(op, 2), 0L, 30L)) : 0;
    // Decimals that leave no room are cut: STR(x, 4, 3) gets 2 decimals, and STR(x, 2, 1) gets 0
    // because the width is not above 2.
    if (decimals > 0 && decimals >= width - 1) decimals = width > 2 ? width - 2 : 0;
  } else {
    width = a->width > 0 ? a->width : DefaultNumberWidth(v, decimals);
  }
  FormatNumber(v, width, decimals, &op.buffer);
  op.SetBuffer();
}
void SetupStr(FuncOp& op) {
  // Without a width argument, the result is as wide as the argument. With one, the width is fixed
  // only when it is constant, and capped at 255.
  if (!Has(op, 1)) op.width = op.args[0]->width;
  else op.width = static_cast<int16_t>(std::min(255, ConstantCount(op, 1, 0)));
}
void FnStrZero(FuncOp& op) {
  FnStr(op);
  std::string& b = op.buffer;
  bool negative = false;
  // Leading blanks and a minus sign become zeros, and the scan stops at the first other byte. The
  // sign then goes back to the front, so "   -12" becomes "-00012".
  for (char& c : b) {
    if (c == ' ') c = '0';
    else if (c == '-') { c = '0'; negative = true; }
    else break;
  }
  if (negative && !b.empty()) b[0] = '-';
  op.SetBuffer();
}
void FnVal(FuncOp& op) {
  int decimals = 0;
  std::string_view text = S(op, 0);
  op.number = ParseVal(text, &decimals);
  // The width and decimals are set here at evaluation time from the parsed text, with decimals
  // capped at 15. The width is the larger of the text length and the digits FixedText needs,
  // capped at 255. A non-finite or huge value counts as 1.
  op.decimals = static_cast<int16_t>(std::min(decimals, 15));
  // The number is as wide as the text it came from (at least as wide as its digits).
  char digits[kFixedTextSize];
  size_t needed = std::isfinite(op.number) && std::fabs(op.number) < 1e300 ? FixedText(op.number, op.decimals, digits) : 1;
  op.width = static_cast<int16_t>(std::min<size_t>(std::max(text.size(), needed), 255));
}
void FnStrMoney(FuncOp& op) { FormatMoney(N(op, 0), &op.buffer); op.SetBuffer(); }
void FnTransform(FuncOp& op) {
  Op* a = op.args[0];
  std::string_view picture = S(op, 1);
  // Numbers and character values go through the picture. A date ignores the picture and uses the
  // current date format. A logical gives Y/N when the picture contains Y or y, and T/F otherwise.
  switch (a->type) {
    case ValueType::kNumeric: {
      double v = a->Num();
      TransformNumber(v, a->width, a->decimals, picture, &op.buffer);
      break;
    }
    case ValueType::kCharacter: {
      std::string_view s = a->Str();
      op.scratch.assign(s.data(), s.size());
      TransformText(op.scratch, picture, &op.buffer);
      break;
    }
    case ValueType::kDate: {
      op.buffer = DateToTextWith(a->Jul(), CurrentSettings());
      break;
    }
    default: {
      bool v = a->Bool();
      bool yes_no = picture.find_first_of("Yy") != std::string_view::npos;
      op.buffer.assign(yes_no ? (v ? "Y" : "N") : (v ? "T" : "F"));
      break;
    }
  }
  op.SetBuffer();
}

// ---- numeric functions ----

void FnAbs(FuncOp& op) { op.number = std::fabs(N(op, 0)); }
void FnSign(FuncOp& op) { double v = N(op, 0); op.number = v > 0 ? 1 : v < 0 ? -1 : 0; }
void FnInt(FuncOp& op) { op.number = std::trunc(N(op, 0)); }
void FnRound(FuncOp& op) {
  double v = N(op, 0);
  // The decimals are clamped to -15..15. A negative count rounds to tens, hundreds and so on:
  // ROUND(1234.5, -2) scales to 12.345, rounds to 12 and gives 1200, with 0 decimals.
  long d = std::clamp(Count(op, 1), -15L, 15L);
  op.decimals = static_cast<int16_t>(std::max(0L, d));
  if (d >= 0) op.number = RoundHalfAway(v, static_cast<int>(d));
  else {
    double scale = std::pow(10.0, static_cast<double>(-d));
    op.number = RoundHalfAway(v / scale, 0) * scale;
  }
}
void FnSqrt(FuncOp& op) {
  double v = N(op, 0);
  // Fails for any negative number. Zero gives 0.
  if (v < 0) op.Fail(kErrExprArgument, "SQRT of a negative number");
  op.number = std::sqrt(v);
}
void Unit(FuncOp& op, double (*fn)(double)) {
  double v = N(op, 0);
  if (v < -1 || v > 1) op.Fail(kErrExprArgument, std::string(op.def->name) + " needs a value from -1 to 1");
  op.number = fn(v);
}
void FnAcos(FuncOp& op) { Unit(op, [](double x) { return std::acos(x); }); }
void FnAsin(FuncOp& op) { Unit(op, [](double x) { return std::asin(x); }); }
void FnAtan(FuncOp& op) { op.number = std::atan(N(op, 0)); }
// Sine, cosine and tangent go through NumberResult, so a non-finite result, such as one from an
// infinite argument, is reported as overflow.
void FnCos(FuncOp& op) { NumberResult(op, std::cos(N(op, 0))); }
void FnSin(FuncOp& op) { NumberResult(op, std::sin(N(op, 0))); }
void FnTan(FuncOp& op) { NumberResult(op, std::tan(N(op, 0))); }
void FnDtoR(FuncOp& op) { op.number = N(op, 0) * kPi / 180.0; }
void FnRtoD(FuncOp& op) { op.number = N(op, 0) * 180.0 / kPi; }
void FnLog(FuncOp& op) {
  double v = N(op, 0);
  if (v <= 0) op.Fail(kErrExprArgument, "LOG of a number not above 0");
  op.number = std::log(v);
}
void FnExp(FuncOp& op) { NumberResult(op, std::exp(N(op, 0))); }
void FnMod(FuncOp& op) {
  double a = N(op, 0), b = N(op, 1);
  if (b == 0) op.Fail(kErrDivideByZero, "Division by zero");
  double r = std::fmod(a, b);
  // The result takes the sign of the divisor: MOD(-7, 3) gives fmod -1 and then 2, and MOD(7, -3)
  // gives 1 and then -2.
  if (r != 0 && ((r < 0) != (b < 0))) r += b;  // the sign of the divisor
  op.number = r;
  op.decimals = std::max(op.args[0]->decimals, op.args[1]->decimals);
}
void FnMax(FuncOp& op) {
  // On a tie the first argument wins, and it also supplies the decimals. Dates are compared as
  // Julian day numbers.
  if (op.type == ValueType::kDate) { op.julian = std::max(D(op, 0), D(op, 1)); return; }
  double a = N(op, 0), b = N(op, 1);
  op.number = a >= b ? a : b;
  op.decimals = a >= b ? op.args[0]->decimals : op.args[1]->decimals;
}
void FnMin(FuncOp& op) {
  if (op.type == ValueType::kDate) { op.julian = std::min(D(op, 0), D(op, 1)); return; }
  double a = N(op, 0), b = N(op, 1);
  op.number = a <= b ? a : b;
  op.decimals = a <= b ? op.args[0]->decimals : op.args[1]->decimals;
}
void SetupMinMax(FuncOp& op) {
  ValueType t = op.args[0]->type;
  // The arguments are declared "A", so the only check that both are numbers or both are dates is
  // this one. The result type then follows them.
  if (t != op.args[1]->type || (t != ValueType::kNumeric && t != ValueType::kDate))
    throw EngineError(kErrExprType, std::string("Type mismatch: ") + op.def->name + " needs two numbers or two dates");
  op.type = t;
  op.decimals = std::max(op.args[0]->decimals, op.args[1]->decimals);
}
// Financial functions: rate per period, number of periods.
void FnFv(FuncOp& op) {
  double pmt = N(op, 0), r = N(op, 1), n = N(op, 2);
  // The formula for periodic payments, with r = 0 as the limit pmt * n: FV(100, 0.1, 2) = 100 *
  // (1.21 - 1) / 0.1 = 210.
  NumberResult(op, r == 0 ? pmt * n : pmt * (std::pow(1 + r, n) - 1) / r);
}
void FnPv(FuncOp& op) {
  double pmt = N(op, 0), r = N(op, 1), n = N(op, 2);
  // PV(100, 0.1, 2) = 100 * (1 - 1 / 1.21) / 0.1, which is about 173.55. With a rate of 0 the
  // result is pmt * n.
  NumberResult(op, r == 0 ? pmt * n : pmt * (1 - std::pow(1 + r, -n)) / r);
}
void FnPayment(FuncOp& op) {
  double loan = N(op, 0), r = N(op, 1), n = N(op, 2);
  // Zero periods fail as a division by zero before the formula. A rate of 0 gives loan / n.
  if (n == 0) op.Fail(kErrDivideByZero, "Division by zero");
  NumberResult(op, r == 0 ? loan / n : loan * r / (1 - std::pow(1 + r, -n)));
}

// ---- dates ----

void FnDate(FuncOp& op) {
  // Reads the wall clock in local time, so two evaluations may differ.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  op.julian = JulianFromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}
void FnTime(FuncOp& op) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  int parts[3] = {local.tm_hour, local.tm_min, local.tm_sec};
  for (int k = 0; k < 3; ++k) {
    // Each part is written as two digits followed by a colon. The colon after the seconds falls
    // outside the 8 bytes kept, giving "hh:mm:ss".
    buf[k * 3] = static_cast<char>('0' + parts[k] / 10);
    buf[k * 3 + 1] = static_cast<char>('0' + parts[k] % 10);
    buf[k * 3 + 2] = ':';
  }
  op.buffer.assign(buf, 8);
  op.SetBuffer();
}
// Parsed under the current date format and century settings.
void FnCtoD(FuncOp& op) { op.julian = TextToDateWith(S(op, 0), CurrentSettings()); }
void FnStoD(FuncOp& op) {
  std::string_view s = S(op, 0);
  op.julian = JulianFromDbfDate(s);
}
void FnDtoS(FuncOp& op) {
  // When the argument can supply its raw 8 stored bytes and they decode to a non-zero date, they
  // are returned as a view without formatting. Otherwise the text is built from the Julian value.
  if (const char* raw = op.args[0]->DtosBytes()) {
    if (JulianFromDbfDate(std::string_view(raw, 8)) != 0) {
      op.view = std::string_view(raw, 8);
      return;
    }
  }
  op.buffer.resize(8);
  DbfDateFromJulian(D(op, 0), op.buffer.data());
  op.SetBuffer();
}
void FnDtoC(FuncOp& op) {
  // A second argument equal to 1 gives the DTOS form instead of the settings-based text.
  if (Has(op, 1) && N(op, 1) == 1) { FnDtoS(op); return; }
  op.buffer = DateToTextWith(D(op, 0), CurrentSettings());
  op.SetBuffer();
}
bool Parts(FuncOp& op, int* y, int* m, int* d) {
  int32_t j = D(op, 0);
  // A Julian value of 0 or less counts as an empty date. DAY, MONTH and YEAR then give 0, and
  // CMONTH, DMY and MDY give empty text.
  if (j <= 0) return false;
  YmdFromJulian(j, y, m, d);
  return true;
}
void FnDay(FuncOp& op) { int y, m, d; op.number = Parts(op, &y, &m, &d) ? d : 0; }
void FnMonth(FuncOp& op) { int y, m, d; op.number = Parts(op, &y, &m, &d) ? m : 0; }
void FnYear(FuncOp& op) { int y, m, d; op.number = Parts(op, &y, &m, &d) ? y : 0; }
void FnDow(FuncOp& op) { op.number = DayOfWeek(D(op, 0)); }
void FnCDow(FuncOp& op) { op.view = DayName(DayOfWeek(D(op, 0))); }
void FnCMonth(FuncOp& op) { int y, m, d; op.view = Parts(op, &y, &m, &d) ? MonthName(m) : ""; }
void FnCMonthI(FuncOp& op) {
  double v = N(op, 0);
  // Accepts values from 1 up to but not including 13. A fraction such as 3.7 is truncated to month
  // 3, and anything else gives empty text.
  op.view = v >= 1 && v < 13 ? MonthName(static_cast<int>(v)) : "";
}
void AppendNumber(std::string* out, int value, int digits) {
  char buf[8];
  int n = 0;
  // The do-while writes at least one digit and pads with leading zeros up to digits: the year 2005
  // with century off becomes 5, written as "05".
  do { buf[n++] = static_cast<char>('0' + value % 10); value /= 10; } while (value > 0 || n < digits);
  while (n > 0) out->push_back(buf[--n]);
}
void FnDmy(FuncOp& op) {
  int y, m, d;
  op.buffer.clear();
  if (Parts(op, &y, &m, &d)) {
    bool century = CurrentSettings().century;
    // DMY writes the day without padding, and MDY pads it to two digits.
    AppendNumber(&op.buffer, d, 1);
    op.buffer.push_back(' ');
    op.buffer.append(MonthName(m));
    op.buffer.push_back(' ');
    AppendNumber(&op.buffer, century ? y : y % 100, century ? 4 : 2);
  }
  op.SetBuffer();
}
void FnMdy(FuncOp& op) {
  int y, m, d;
  op.buffer.clear();
  if (Parts(op, &y, &m, &d)) {
    bool century = CurrentSettings().century;
    op.buffer.append(MonthName(m));
    op.buffer.push_back(' ');
    AppendNumber(&op.buffer, d, 2);
    op.buffer.append(", ");
    AppendNumber(&op.buffer, century ? y : y % 100, century ? 4 : 2);
  }
  op.SetBuffer();
}

// ---- any type ----

void FnEmpty(FuncOp& op) {
  Op* a = op.args[0];
  switch (a->type) {
    case ValueType::kCharacter: {
      std::string_view s = a->Str();
      // A character value counts as empty when it holds only spaces, tabs, CR or LF. An empty
      // string is empty too.
      op.logical = s.find_first_not_of(" \t\r\n") == std::string_view::npos;
      break;
    }
    case ValueType::kNumeric: op.logical = a->Num() == 0; break;
    case ValueType::kDate: op.logical = a->Jul() == 0; break;
    default: op.logical = !a->Bool(); break;
  }
}
void FnIif(FuncOp& op) {
  // Only the chosen branch is evaluated, so the other branch cannot raise an error for this
  // record.
  Op* branch = L(op, 0) ? op.args[1] : op.args[2];
  switch (op.type) {
    case ValueType::kCharacter: op.view = branch->Str(); break;
    case ValueType::kNumeric: op.number = branch->Num(); op.decimals = branch->decimals; break;
    case ValueType::kDate: op.julian = branch->Jul(); break;
    default: op.logical = branch->Bool(); break;
  }
}
void SetupIif(FuncOp& op) {
  Op* a = op.args[1];
  Op* b = op.args[2];
  if (a->type != b->type)
    throw EngineError(kErrExprType, std::string("Type mismatch: both results of ") + op.def->name +
                                        " must have one type");
  op.type = a->type;
  // The width is kept only when both branches have the same width. The decimals are the larger of
  // the two.
  op.width = a->width == b->width ? a->width : 0;
  op.decimals = std::max(a->decimals, b->decimals);
  if (op.type == ValueType::kNumeric && a->width != b->width) op.width = 0;
}
void FnDescend(FuncOp& op) {
  Op* a = op.args[0];
  switch (a->type) {
    case ValueType::kCharacter: {
      std::string_view s = a->Str();
      op.buffer.resize(s.size());
      for (size_t i = 0; i < s.size(); ++i)
        op.buffer[i] = static_cast<char>((256 - static_cast<unsigned char>(s[i])) & 0xFF);
      op.SetBuffer();
      break;
    }
    case ValueType::kNumeric: op.number = -a->Num(); break;
    // A date becomes its negated Julian number, which is why SetupDescend makes the result numeric
    // with no fixed width.
    case ValueType::kDate: op.number = -static_cast<double>(a->Jul()); break;
    default: op.logical = !a->Bool(); break;
  }
}
void SetupDescend(FuncOp& op) {
  Op* a = op.args[0];
  op.type = a->type == ValueType::kDate ? ValueType::kNumeric : a->type;
  op.width = a->type == ValueType::kDate ? 0 : a->width;
  op.decimals = a->decimals;
}

// ---- work areas ----

void NeedSource(FuncOp& op) {
  // The table is checked at compile time, so DELETED, RECNO and RECCOUNT use default_source
  // without checking it again.
  if (op.env.default_source == nullptr)
    throw EngineError(kErrNoTable, std::string(op.def->name) + "() needs a table");
}
void FnDeleted(FuncOp& op) { op.logical = op.env.default_source->Deleted(); }
void FnRecNo(FuncOp& op) { op.number = op.env.default_source->RecNo(); }
void FnRecCount(FuncOp& op) { op.number = op.env.default_source->RecCount(); }
void SetupRecNo(FuncOp& op) { NeedSource(op); Width(op, 7); }
void FnAlias(FuncOp& op) {
  // Without a context, ALIAS gives empty text, and SELECT and ORDER give 0.
  op.buffer = op.env.context ? op.env.context->Alias() : std::string();
  op.SetBuffer();
}
void FnSelect(FuncOp& op) { op.number = op.env.context ? op.env.context->WorkAreaNumber() : 0; }
void FnOrder(FuncOp& op) { op.number = op.env.context ? op.env.context->ActiveOrder() : 0; }
void FnIndexKey(FuncOp& op) {
  // With no argument the order is 0. The argument is clamped to 0..32767.
  int order = Has(op, 0) ? static_cast<int>(std::clamp(Count(op, 0), 0L, 32767L)) : 0;
  op.buffer = op.env.context ? op.env.context->OrderKey(order) : std::string();
  op.SetBuffer();
}
void FnQKeyVal(FuncOp& op) {
  std::string_view tag = S(op, 0);
  op.buffer = op.env.context ? op.env.context->TagKeyValue(tag) : std::string();
  op.SetBuffer();
}

// Any is kInvalid: as a result type it is left for the setup function to set, and as an argument
// letter "A" it accepts every type. In each catalogue row, the last argument letter covers any
// further arguments. The sixth column is false exactly for entries that read the clock, the
// current record or the work-area context.
const ValueType C = ValueType::kCharacter, Nm = ValueType::kNumeric, Dt = ValueType::kDate,
                Lg = ValueType::kLogical, Any = ValueType::kInvalid;

// Alphabetical; the catalogue of the builder plus what the language has besides.
const Def kFunctions[] = {
    {"ABS", 1, 1, "N", Nm, true, SetupLikeArg, FnAbs},
    {"ACOS", 1, 1, "N", Nm, true, SetupDecimals2, FnAcos},
    {"ALIAS", 0, 0, "", C, false, nullptr, FnAlias},
    {"ALLTRIM", 1, 1, "C", C, true, nullptr, FnAllTrim},
    {"ASC", 1, 1, "C", Nm, true, SetupWidth0, FnAsc},
    {"ASIN", 1, 1, "N", Nm, true, SetupDecimals2, FnAsin},
    {"AT", 2, 2, "C", Nm, true, SetupWidth0, FnAt},
    {"ATAN", 1, 1, "N", Nm, true, SetupDecimals2, FnAtan},
    {"CDOW", 1, 1, "D", C, true, nullptr, FnCDow},
    {"CHR", 1, 1, "N", C, true, SetupWidth1, FnChr},
    {"CHRTRAN", 3, 3, "C", C, true, nullptr, FnChrTran},
    {"CMONTH", 1, 1, "D", C, true, nullptr, FnCMonth},
    {"CMONTHI", 1, 1, "N", C, true, nullptr, FnCMonthI},
    {"COS", 1, 1, "N", Nm, true, SetupDecimals2, FnCos},
    {"CTOD", 1, 1, "C", Dt, true, nullptr, FnCtoD},
    {"DATE", 0, 0, "", Dt, false, nullptr, FnDate},
    {"DAY", 1, 1, "D", Nm, true, SetupWidth3, FnDay},
    {"DELETED", 0, 0, "", Lg, false, NeedSource, FnDeleted},
    {"DESCEND", 1, 1, "A", Any, true, SetupDescend, FnDescend},
    {"DMY", 1, 1, "D", C, true, nullptr, FnDmy},
    {"DOW", 1, 1, "D", Nm, true, SetupWidth3, FnDow},
    {"DTOC", 1, 2, "DN", C, true, SetupDateText, FnDtoC},
    {"DTOR", 1, 1, "N", Nm, true, SetupDecimals2, FnDtoR},
    {"DTOS", 1, 1, "D", C, true, SetupWidth8, FnDtoS},
    {"EMPTY", 1, 1, "A", Lg, true, nullptr, FnEmpty},
    {"EXP", 1, 1, "N", Nm, true, SetupDecimals2, FnExp},
    {"FV", 3, 3, "N", Nm, true, SetupDecimals2, FnFv},
    {"IF", 3, 3, "LAA", Any, true, SetupIif, FnIif},
    {"IIF", 3, 3, "LAA", Any, true, SetupIif, FnIif},
    {"INDEXKEY", 0, 1, "N", C, false, nullptr, FnIndexKey},
    {"INSTR", 2, 2, "C", Nm, true, SetupWidth0, FnAt},
    {"INT", 1, 1, "N", Nm, true, SetupWidth0, FnInt},
    {"INVERT", 1, 1, "C", C, true, SetupSameWidth, FnInvert},
    {"ISALPHA", 1, 1, "C", Lg, true, nullptr, FnIsAlpha},
    {"ISDIGIT", 1, 1, "C", Lg, true, nullptr, FnIsDigit},
    {"ISLOWER", 1, 1, "C", Lg, true, nullptr, FnIsLower},
    {"ISLOWERA", 1, 1, "C", Lg, true, nullptr, FnIsLowerA},
    {"ISUPPER", 1, 1, "C", Lg, true, nullptr, FnIsUpper},
    {"ISUPPERA", 1, 1, "C", Lg, true, nullptr, FnIsUpperA},
    {"LEFT", 2, 2, "CN", C, true, SetupLeftRight, FnLeft},
    {"LEN", 1, 1, "C", Nm, true, SetupWidth0, FnLen},
    {"LOG", 1, 1, "N", Nm, true, SetupDecimals2, FnLog},
    {"LOWER", 1, 1, "C", C, true, SetupSameWidth, FnLower},
    {"LTRIM", 1, 1, "C", C, true, nullptr, FnLTrim},
    {"MAX", 2, 2, "A", Any, true, SetupMinMax, FnMax},
    {"MDY", 1, 1, "D", C, true, nullptr, FnMdy},
    {"MIN", 2, 2, "A", Any, true, SetupMinMax, FnMin},
    {"MOD", 2, 2, "N", Nm, true, SetupWidth0, FnMod},
    {"MONTH", 1, 1, "D", Nm, true, SetupWidth3, FnMonth},
    {"OCCURS", 2, 2, "C", Nm, true, SetupWidth0, FnOccurs},
    {"ORDER", 0, 0, "", Nm, false, SetupWidth3, FnOrder},
    {"ORDKEY", 0, 1, "N", C, false, nullptr, FnIndexKey},
    {"PADC", 2, 3, "ANC", C, true, SetupPad, FnPadC},
    {"PADL", 2, 3, "ANC", C, true, SetupPad, FnPadL},
    {"PADR", 2, 3, "ANC", C, true, SetupPad, FnPadR},
    {"PAYMENT", 3, 3, "N", Nm, true, SetupDecimals2, FnPayment},
    {"PROPER", 1, 1, "C", C, true, SetupSameWidth, FnProper},
    {"PV", 3, 3, "N", Nm, true, SetupDecimals2, FnPv},
    {"QKEYVAL", 1, 1, "C", C, false, nullptr, FnQKeyVal},
    {"RAT", 2, 2, "C", Nm, true, SetupWidth0, FnRat},
    {"RECCOUNT", 0, 0, "", Nm, false, SetupRecNo, FnRecCount},
    {"RECNO", 0, 0, "", Nm, false, SetupRecNo, FnRecNo},
    {"REPLICATE", 2, 2, "CN", C, true, nullptr, FnReplicate},
    {"RIGHT", 2, 2, "CN", C, true, SetupLeftRight, FnRight},
    {"ROUND", 2, 2, "N", Nm, true, SetupWidth0, FnRound},
    {"RTOD", 1, 1, "N", Nm, true, SetupDecimals2, FnRtoD},
    {"RTRIM", 1, 1, "C", C, true, nullptr, FnTrim},
    {"SELECT", 0, 0, "", Nm, false, SetupWidth3, FnSelect},
    {"SIGN", 1, 1, "N", Nm, true, SetupWidth0, FnSign},
    {"SIN", 1, 1, "N", Nm, true, SetupDecimals2, FnSin},
    {"SOUNDEX", 1, 1, "C", C, true, SetupWidth4, FnSoundex},
    {"SPACE", 1, 1, "N", C, true, SetupSpace, FnSpace},
    {"SQRT", 1, 1, "N", Nm, true, SetupDecimals2, FnSqrt},
    {"STOD", 1, 1, "C", Dt, true, nullptr, FnStoD},
    {"STR", 1, 3, "N", C, true, SetupStr, FnStr},
    {"STRMONEY", 1, 1, "N", C, true, nullptr, FnStrMoney},
    {"STRTRAN", 2, 5, "CCCNN", C, true, nullptr, FnStrTran},
    {"STRZERO", 1, 3, "N", C, true, SetupStr, FnStrZero},
    {"SUBSTR", 2, 3, "CN", C, true, SetupSubstr, FnSubstr},
    {"TAN", 1, 1, "N", Nm, true, SetupDecimals2, FnTan},
    {"TIME", 0, 0, "", C, false, SetupWidth8, FnTime},
    {"TRANSFORM", 2, 2, "AC", C, true, nullptr, FnTransform},
    {"TRIM", 1, 1, "C", C, true, nullptr, FnTrim},
    {"UPPER", 1, 1, "C", C, true, SetupSameWidth, FnUpper},
    {"VAL", 1, 1, "C", Nm, true, SetupWidth0, FnVal},
    {"YEAR", 1, 1, "D", Nm, true, SetupWidth5, FnYear},
};

// Only a is upper-cased, so b must be written in upper case. With prefix, a may be shorter than b
// but not longer.
bool SameName(std::string_view a, const char* b, bool prefix) {
  size_t n = std::strlen(b);
  if (prefix ? a.size() > n : a.size() != n) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != b[i]) return false;
  return true;
}

ValueType LetterType(char c) {
  switch (c) {
    case 'C': return ValueType::kCharacter;
    case 'N': return ValueType::kNumeric;
    case 'D': return ValueType::kDate;
    case 'L': return ValueType::kLogical;
    default: return ValueType::kInvalid;
  }
}

const char* TypeWord(ValueType t) {
  switch (t) {
    case ValueType::kCharacter: return "character";
    case ValueType::kNumeric: return "numeric";
    case ValueType::kDate: return "date";
    case ValueType::kLogical: return "logical";
    default: return "any";
  }
}

}  // namespace

// An exact name wins. Otherwise a name of 4 or more letters can be an abbreviation, and the
// shortest catalogue name it starts wins: "SUBS" finds SUBSTR, and "ISLO" matches ISLOWER and
// ISLOWERA and picks ISLOWER. Among names of equal length, the first in the table wins.
const FunctionDef* FindFunction(std::string_view name) {
  for (const Def& s : kFunctions)
    if (SameName(name, s.name, false)) return &s;
  if (name.size() < 4) return nullptr;
  const Def* best = nullptr;
  for (const Def& s : kFunctions)
    if (SameName(name, s.name, true) && (best == nullptr || std::strlen(s.name) < std::strlen(best->name)))
      best = &s;
  return best;
}

std::unique_ptr<FuncOp> MakeCall(const FunctionDef& def, std::vector<Op*> args, int position,
                                 FunctionEnv env) {
  int count = static_cast<int>(args.size());
  // The argument count is checked before any type, so a wrong count is reported even when the
  // types also disagree.
  if (count < def.min_args || count > def.max_args) {
    std::string expected = def.min_args == def.max_args
                               ? std::to_string(def.min_args)
                               : std::to_string(def.min_args) + " to " + std::to_string(def.max_args);
    throw EngineError(kErrExprArgument, std::string("Wrong number of arguments for ") + def.name +
                                            ": " + expected + " expected");
  }
  size_t letters = std::strlen(def.arg_types);
  for (size_t i = 0; i < args.size(); ++i) {
    // The last type letter repeats for later arguments, so the third argument of SUBSTR uses the
    // 'N' of "CN". An empty string of letters accepts any type.
    char letter = letters == 0 ? 'A' : def.arg_types[std::min(i, letters - 1)];
    ValueType want = LetterType(letter);
    if (want != ValueType::kInvalid && args[i]->type != want)
      throw EngineError(kErrExprType, "Type mismatch: argument " + std::to_string(i + 1) + " of " +
                                          def.name + " must be " + TypeWord(want));
  }
  auto op = std::make_unique<FuncOp>();
  op->def = &def;
  op->args = std::move(args);
  op->env = env;
  op->position = position;
  op->type = def.result;
  // The setup may throw, set the result type (for Any results) and fix a width, so it runs after
  // type, args and env are in place.
  if (def.setup) def.setup(*op);
  // A negative numeric width is reset to 0, which means the width is not fixed.
  if (op->type == ValueType::kNumeric && op->width < 0) op->width = 0;
  return op;
}

}  // namespace trv::expr
