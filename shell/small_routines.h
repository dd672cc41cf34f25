// The small routines the whole main program leans on: text routines over
// 8-bit strings and file routines.  Texts are bytes; positions are 1-based.
// Every routine is safe on any arguments (empty texts, negative or oversized
// counts) and returns a new text, leaving its arguments unchanged.
#ifndef TABULIX_SHELL_SMALL_ROUTINES_H_
#define TABULIX_SHELL_SMALL_ROUTINES_H_

#include <string>
#include <string_view>

namespace shell {

// ---- Text -----------------------------------------------------------------
// Only blanks (character 32) are trimmed; tabs and other white space stay.

// The last character of the text; '\0' for an empty text.
char LastChar(std::string_view text);
// The text without any leading run of `c`; empty when it holds nothing else.
std::string LTrimChar(std::string_view text, char c);
// The text without leading / trailing / leading and trailing blanks.
std::string LTrimSpaces(std::string_view text);
std::string RTrimSpaces(std::string_view text);
std::string AllTrimSpaces(std::string_view text);
// The first / last n characters; the whole text when it is shorter, empty
// for n <= 0.
std::string LeftStr(std::string_view text, long long n);
std::string RightStr(std::string_view text, long long n);

// Replaces every occurrence of `search` by `replacement`.  When the
// replacement is shorter than the search text, the text is searched again from
// where each replacement was made, so occurrences that a removal joins are
// replaced too ("UPPUPPERER" without "UPPER" is ""); the text shrinks with
// every step, so this ends.  Otherwise one pass from left to right replaces
// each occurrence, and the inserted text is not searched again, so a
// replacement that contains the search text (or builds it anew) cannot make
// the routine run forever.  An empty search text changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement);

// The longest text the pad routines produce.
inline constexpr std::size_t kPadLimit = 80;
// Pads the text (its first kPadLimit characters) to `width` with `fill` on
// the left / right.  A text longer than a positive width is cut to its first
// `width` characters and `cut` is set; otherwise `cut` is false.  The result
// never exceeds kPadLimit characters; width <= 0 returns the (limited) text.
std::string PadLeftWith(std::string_view text, long long width, char fill, bool& cut);
std::string PadRightWith(std::string_view text, long long width, char fill, bool& cut);
std::string PadLeftWith(std::string_view text, long long width, char fill);
std::string PadRightWith(std::string_view text, long long width, char fill);

// The 1-based position of the n-th occurrence of `search` in `text`
// (occurrences do not overlap; n of 0 or 1 finds the first); 0 when there are
// fewer occurrences or `search` is empty.
std::size_t PosNth(std::string_view search, std::string_view text, int n);

// ---- Files ----------------------------------------------------------------

// The file's last-write date and time as DateTimeToStr gives it in the
// current format settings; empty when the file does not exist, cannot be
// read, or on any error.
std::string FileDateTimeStr(const std::string& file_name);
// The absolute form of the path ("." and ".." resolved, symbolic links
// kept); empty for an empty path or when the current folder is unknown.
std::string FullPathName(const std::string& file_name);
// Linux has no 8.3 names: the path itself.
std::string ShortPathName(const std::string& file_name);
// Deletes the file when it exists; true when no file of that name exists
// afterwards.  A folder of that name is not removed (false).
bool DeleteFileIfExists(const std::string& file_name);

}  // namespace shell

#endif  // TABULIX_SHELL_SMALL_ROUTINES_H_
