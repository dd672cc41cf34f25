// The start-up and display routines of the main window that need no window:
// the process-wide US formats, the command line (a table path, optionally
// followed by the position suffix a second instance receives), the argument
// list that starts another instance, the table-path panel's text, and the
// page count of a memo's hex view.
#ifndef TABULIX_SHELL_APP_STARTUP_H_
#define TABULIX_SHELL_APP_STARTUP_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app {

// The process-wide number, date and time formats: "$", "," and ".",
// "M/d/yyyy", "h:mm AMPM" and the others of the main program, and the
// two-digit-year window 50.  Only the runtime's format settings change;
// the C library's locale (LC_NUMERIC "C") is never touched.
void SetUSFormatSettings();

// The marker of the position suffix.
inline constexpr char kScreenMarker[] = ":screen ";

// What the command line asks for.
struct TCommandLine {
  std::string TablePath;   // empty: no table named
  bool ScreenForm = false; // the ":screen " suffix was present
  bool PositionValid = false;  // its two numbers converted
  int Left = 0, Top = 0;       // the numbers as given (the window goes 30 pixels further)
};

// Joins the arguments (the program's name excluded) with single blanks and
// reads them: the path, and after ":screen " the numbers after "left = " and
// "top = ".  Numbers that do not convert leave PositionValid false (the
// window then keeps its place); the path is taken either way.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The argument list that opens `table_path` in another instance at a
// position: one argument for the path and the suffix (the new instance joins
// its arguments with blanks, so a path with blanks survives).
std::vector<std::string> InstanceArguments(const std::string& table_path, int left, int top);

// The one line the program says instead of starting when there is no
// display to show its window on (DISPLAY and WAYLAND_DISPLAY unset, and no
// platform chosen through QT_QPA_PLATFORM or "-platform"); empty when
// there is one.  `env` reads an environment variable (nullptr when unset).
std::string NoDisplayMessage(const std::function<const char*(const char*)>& env,
                             const std::vector<std::string>& arguments);

// What `tabulix --help` (or -h) and `tabulix --version` print instead of
// starting: the usage (the command line's forms and the environment variables
// the program reads) or the program's name and version; empty for any other
// command line.  Neither needs a display, so main() asks this first.
std::string InformationRequest(const std::vector<std::string>& arguments, const std::string& version);

// What the program prints (on stderr, then ending with code 2) for a command
// line with an option it does not know: "tabulix: unknown option X" and the
// usage; empty when every argument that begins with "-" is --help, --version
// (or -h, -v) or one of Qt's own options (-platform, -style, ...).
std::string UnknownOptionMessage(const std::vector<std::string>& arguments);

// The table-path panel's text: Format("%s [%s]", full path as the file
// system spells it, mode).  While `fits` says the text is too wide, the folder loses its last
// character and the text becomes folder + "...\" + file name in the same
// format; once the folder is used up, the file name alone stays (so the
// loop always ends).
std::string ElideTablePath(const std::string& full_path, const std::string& mode,
                           const std::function<bool(const std::string&)>& fits);

// Pages of `lines_per_page` lines of 16 bytes that `size` bytes need: 1 for
// size <= 0; a partial last line is not counted; at least 1.
int64_t MemoPageCount(int64_t size, int64_t lines_per_page);

// "1,234" style thousands for the memo-page labels (Format "%.0n").
std::string FormatThousands(int64_t value);

}  // namespace app

#endif  // TABULIX_SHELL_APP_STARTUP_H_
