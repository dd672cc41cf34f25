/*
 * Implements the text and file helpers: trimming, slicing, replacing and padding over byte
 * strings, and file-date, path and delete routines built on POSIX calls and std::filesystem. The
 * text routines share no state. Both sides and all four public pad overloads go through one Pad
 * helper, and the blank trims are built from LTrimChar and RTrimSpaces. File routines report
 * failure by returning an empty string or false instead of throwing.
 */
#include "shell/small_routines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "rtl/date_time.h"

namespace shell {

namespace fs = std::filesystem;

char LastChar(std::string_view text) { return text.empty() ? '\0' : text.back(); }

std::string LTrimChar(std::string_view text, char c) {
  // npos means the text is empty or made only of `c`, so the result is empty.
  std::size_t start = text.find_first_not_of(c);
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string LTrimSpaces(std::string_view text) { return LTrimChar(text, ' '); }

std::string RTrimSpaces(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

// Example: "  ab c  " loses its trailing blanks first ("  ab c") and then its leading ones ("ab
// c"); the inner blank stays.
std::string AllTrimSpaces(std::string_view text) { return LTrimSpaces(RTrimSpaces(text)); }

std::string LeftStr(std::string_view text, long long n) {
  if (n <= 0) return std::string();
  // n is clamped to the text's size, so LeftStr("abc", 10) gives "abc".
  return std::string(text.substr(0, static_cast<std::size_t>(n) < text.size() ? static_cast<std::size_t>(n) : text.size()));
}

std::string RightStr(std::string_view text, long long n) {
  if (n <= 0) return std::string();
  // n is positive here, so the unsigned cast is exact; an n at or past the size returns the whole
  // text.
  if (static_cast<unsigned long long>(n) >= text.size()) return std::string(text);
  return std::string(text.substr(text.size() - static_cast<std::size_t>(n)));
}

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
  std::string work(text);
  if (search.empty()) return work;
  if (replacement.size() < search.size()) {
    // Every step shortens the text.  Before the place of a replacement the
    // text held no occurrence, so the next search may start just before it.
    std::size_t from = 0;
    for (std::size_t at; (at = work.find(search, from)) != std::string::npos;) {
      work.replace(at, search.size(), replacement);
      // The search resumes up to search.size()-1 bytes before the replacement, where a newly
      // joined occurrence could start. Example: "UPPUPPERER" with search "UPPER" and replacement
      // "": a match at 3 gives "UPPER", from goes back to 0, the next match at 0 gives "", and the
      // loop ends.
      from = at >= search.size() - 1 ? at - (search.size() - 1) : 0;
    }
    return work;
  }
  std::string out;
  std::size_t from = 0;
  // `from` advances past each match in the unchanged text, so replacement text already written to
  // `out` is never searched.
  for (std::size_t at; (at = work.find(search, from)) != std::string::npos; from = at + search.size()) {
    out.append(work, from, at - from);
    out.append(replacement);
  }
  out.append(work, from, std::string::npos);
  return out;
}

namespace {

std::string Pad(std::string_view text, long long width, char fill, bool& cut, bool left) {
  // The text is limited to kPadLimit bytes before any width test. Example: a 100-byte text with
  // width 0 returns its first 80 bytes.
  std::string taken(text.substr(0, text.size() < kPadLimit ? text.size() : kPadLimit));
  cut = false;
  if (width <= 0) return taken;
  const std::size_t wanted = static_cast<unsigned long long>(width) < kPadLimit ? static_cast<std::size_t>(width) : kPadLimit;
  if (static_cast<unsigned long long>(width) < taken.size()) {
    cut = true;
    // Example: "ABCDEF" with width 4 gives "ABCD" and sets cut.
    return taken.substr(0, static_cast<std::size_t>(width));
  }
  // Example: "AB" padded left with '0' to width 5 gives "000AB"; a width of 200 is clamped to 80.
  if (wanted <= taken.size()) return taken;
  std::string padding(wanted - taken.size(), fill);
  return left ? padding + taken : taken + padding;
}

}  // namespace

std::string PadLeftWith(std::string_view text, long long width, char fill, bool& cut) {
  return Pad(text, width, fill, cut, true);
}

std::string PadRightWith(std::string_view text, long long width, char fill, bool& cut) {
  return Pad(text, width, fill, cut, false);
}

std::string PadLeftWith(std::string_view text, long long width, char fill) {
  bool cut = false;
  return Pad(text, width, fill, cut, true);
}

std::string PadRightWith(std::string_view text, long long width, char fill) {
  bool cut = false;
  return Pad(text, width, fill, cut, false);
}

std::size_t PosNth(std::string_view search, std::string_view text, int n) {
  if (search.empty()) return 0;
  std::size_t at = text.find(search);
  // Each later search starts past the previous match, so matches never overlap. Example: "ab" in
  // "abxab" with n 2 finds 0, then 3.
  for (int i = 2; i <= n && at != std::string_view::npos; ++i) at = text.find(search, at + search.size());
  // The 0-based index becomes 1-based, leaving 0 free to mean "not found"; the example above
  // returns 4.
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string FileDateTimeStr(const std::string& file_name) {
  struct stat info {};
  // Only regular files get a date; folders, missing files and stat errors give "".
  if (file_name.empty() || ::stat(file_name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
  if (::access(file_name.c_str(), R_OK) != 0) return std::string();
  std::tm local {};
  if (::localtime_r(&info.st_mtime, &local) == nullptr) return std::string();
  rtl::TDateTime when = 0;
  rtl::TDateTime time = 0;
  if (!rtl::TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, when) ||
      !rtl::TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, 0, time)) {
    return std::string();
  }
  // Any exception from composing or formatting the date keeps the empty-on-error result.
  try {
    return rtl::DateTimeToStr(rtl::ComposeDateTime(when, time));
  } catch (...) {
    return std::string();
  }
}

std::string FullPathName(const std::string& file_name) {
  if (file_name.empty()) return std::string();
  std::error_code ec;
  fs::path full = fs::absolute(fs::path(file_name), ec);
  if (ec) return std::string();
  // lexically_normal resolves "." and ".." on the text alone, without touching the file system.
  // Example: "a/../b/./c" with /home as the current folder gives "/home/b/c".
  std::string result = full.lexically_normal().string();
  // "dir/" stays a folder name; lexically_normal keeps the trailing "/".
  return result;
}

std::string ShortPathName(const std::string& file_name) { return file_name; }

bool DeleteFileIfExists(const std::string& file_name) {
  if (file_name.empty()) return true;
  struct stat info {};
  // lstat examines a symbolic link itself, not its target. A missing name, or a path through
  // something that is not a folder, counts as already absent.
  if (::lstat(file_name.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISDIR(info.st_mode)) return false;
  if (::unlink(file_name.c_str()) != 0 && errno != ENOENT) return false;
  // Success is measured afterwards: true only when the name no longer exists.
  return ::lstat(file_name.c_str(), &info) != 0;
}

}  // namespace shell
