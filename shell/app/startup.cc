/*
 * Turns the process's start-up inputs into plain values without any window. It sets the runtime's
 * US number and date formats and reads the joined command line into a table path and an optional
 * window position. It builds the argument list that hands such a position to a second instance,
 * and decides whether to print a help, version, unknown-option or no-display message instead of
 * starting. ParseCommandLine reads back exactly the string InstanceArguments builds. It also
 * shortens the table-path panel text and computes memo page counts and thousands-grouped numbers,
 * the last using the separator SetUSFormatSettings stores.
 */
#include "shell/app/startup.h"

#include <charconv>

#include "rtl/format_settings.h"
#include "rtl/strings.h"
#include "shell/small_routines.h"

namespace app {

// Writes straight into the shared format settings object, so every later format call in the
// process sees these values; FormatThousands below reads ThousandSeparator from it.
void SetUSFormatSettings() {
  rtl::TFormatSettings& fs = rtl::FormatSettings();
  fs.CurrencyString = "$";
  fs.CurrencyFormat = 0;
  fs.NegCurrFormat = 0;
  fs.ThousandSeparator = ',';
  fs.DecimalSeparator = '.';
  fs.CurrencyDecimals = 2;
  fs.DateSeparator = '/';
  fs.ShortDateFormat = "M/d/yyyy";
  fs.LongDateFormat = "dddd, MMMM dd, yyyy";
  fs.TimeSeparator = ':';
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  fs.ShortTimeFormat = "h:mm AMPM";
  fs.LongTimeFormat = "h:mm:ss AMPM";
  fs.TwoDigitYearCenturyWindow = 50;
  fs.ListSeparator = ',';
}

namespace {

// Accepts only a whole trimmed string as a decimal int. A leading '+' is skipped by hand because
// from_chars rejects it, a leading '-' is left to from_chars, and trailing text or overflow fails;
// " +12 " gives 12, "12px" fails.
bool ToInt(const std::string& text, int& value) {
  const std::string t = shell::AllTrimSpaces(text);
  if (t.empty()) return false;
  const char* begin = t.data();
  if (*begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, t.data() + t.size(), value);
  return ec == std::errc() && end == t.data() + t.size();
}

}  // namespace

// Joining with blanks first means a path the shell split into several arguments comes back whole,
// and the marker may sit inside any argument.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine result;
  if (arguments.empty()) return result;
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  const std::size_t marker = joined.find(kScreenMarker);
  if (marker == std::string::npos) {
    result.TablePath = joined;
    return result;
  }
  result.ScreenForm = true;
  // Everything before the first occurrence of the marker is the path, with trailing blanks
  // trimmed.
  result.TablePath = shell::RTrimSpaces(joined.substr(0, marker));
  const std::string tail = joined.substr(marker);
  // The numbers are searched only in the tail, so a path containing "left = " cannot feed them;
  // for the tail ":screen left = 120, top = 45" the left text is the seven characters past "left =
  // " up to the comma, "120", and the top text is "45".
  const std::size_t left = tail.find("left = ");
  const std::size_t comma = left == std::string::npos ? std::string::npos : tail.find(',', left);
  const std::size_t top = tail.find("top = ");
  int l = 0, t = 0;
  // All three anchors must be found and both numbers must convert; otherwise Left and Top stay 0
  // and PositionValid stays false.
  if (left != std::string::npos && comma != std::string::npos && top != std::string::npos &&
      ToInt(tail.substr(left + 7, comma - left - 7), l) && ToInt(tail.substr(top + 6), t)) {
    result.PositionValid = true;
    result.Left = l;
    result.Top = t;
  }
  return result;
}

// One argument so the receiving instance's join reproduces it exactly: ("/d/A.DBF", 10, 20) gives
// "/d/A.DBF :screen left = 10, top = 20".
std::vector<std::string> InstanceArguments(const std::string& table_path, int left, int top) {
  return {table_path + " " + kScreenMarker + "left = " + std::to_string(left) + ", top = " + std::to_string(top)};
}

// A variable counts as set only when it is non-empty; any of the three, or a "-platform" argument
// in its separate or '=' form, makes the message empty.
std::string NoDisplayMessage(const std::function<const char*(const char*)>& env,
                             const std::vector<std::string>& arguments) {
  auto set = [&](const char* name) {
    const char* value = env(name);
    return value != nullptr && value[0] != '\0';
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return std::string();
  for (const std::string& argument : arguments) {
    if (argument == "-platform" || argument.rfind("-platform=", 0) == 0) return std::string();
  }
  return "tabulix: there is no display (DISPLAY and WAYLAND_DISPLAY are not set), so the window cannot be shown.";
}

// Only a command line of exactly one argument can be a request, so "--help foo" gives an empty
// string and the program goes on.
std::string InformationRequest(const std::vector<std::string>& arguments, const std::string& version) {
  if (arguments.size() != 1) return std::string();
  const std::string& option = arguments.front();
  if (option == "--version" || option == "-v") return "Tabulix PRO " + version + "\n";
  if (option != "--help" && option != "-h") return std::string();
  return "Usage: tabulix [TABLE.DBF]\n"
         "       tabulix --help | --version\n"
         "\n"
         "Opens the main window, on TABLE.DBF when one is named (a Clipper, FoxPro or\n"
         "Quenta table; its memo and index files are found beside it).\n"
         "\n"
         "  -h, --help       print this text and end\n"
         "  -v, --version    print the program's version and end\n"
         "\n"
         "A second instance started from the main window passes the table path\n"
         "followed by \":screen left = L, top = T\" to place its window.\n"
         "\n"
         "Environment:\n"
         "  DISPLAY, WAYLAND_DISPLAY  the display to show the window on (without one the\n"
         "                            program says so and ends)\n"
         "  QT_QPA_PLATFORM           Qt's platform plugin (offscreen draws without a display)\n"
         "  TABULIX_HOME              one folder for the program's settings and data (view\n"
         "                            states, saved expressions, demo tables); by default\n"
         "                            settings go under XDG_CONFIG_HOME (~/.config) and data\n"
         "                            under XDG_DATA_HOME (~/.local/share/Tabulix)\n"
         "  TABULIX_SCREENSHOT        a PNG file: the window is drawn into it once the\n"
         "                            first table is shown, and the program ends\n"
         "  DBUS_SESSION_BUS_ADDRESS  the desktop keyring that keeps SQL server passwords\n"
         "  TMPDIR                    the folder for the SQL library's work files\n"
         "\n"
         "The manual: Help > Contents in the program, or F1 in any dialog.\n";
}

// A known Qt option written without '=' also consumes the next argument, so its value is not
// checked as an option: {"-style", "-x"} passes, while {"-style=x", "-x"} reports "-x".
std::string UnknownOptionMessage(const std::vector<std::string>& arguments) {
  // Qt's own options (QApplication reads and removes them); those in the
  // first list take the next argument as their value.
  static const char* const kWithValue[] = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                           "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-style",
                                           "-stylesheet", "-session", "-display", "-geometry", "-name", "-title",
                                           "-fontengine"};
  static const char* const kAlone[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync", "-visual"};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.size() < 2 || argument[0] != '-') continue;  // a table path, or "-" inside one
    if (argument == "--help" || argument == "-h" || argument == "--version" || argument == "-v") continue;
    // The name is the part before any '=', so "-platform=offscreen" matches "-platform".
    const std::string name = argument.substr(0, argument.find('='));
    bool known = false;
    for (const char* option : kWithValue) {
      if (name == option) {
        known = true;
        if (name == argument) ++i;  // its value follows
      }
    }
    // Stand-alone options must match the whole argument, so "-sync=1" is unknown.
    for (const char* option : kAlone) known = known || argument == option;
    // The usage is taken from InformationRequest's --help branch, which ignores the version, so an
    // empty one is passed.
    if (!known) return "tabulix: unknown option " + argument + "\n\n" + InformationRequest({"--help"}, std::string());
  }
  return std::string();
}

std::string ElideTablePath(const std::string& full_path, const std::string& mode,
                           const std::function<bool(const std::string&)>& fits) {
  // The path as the file system spells it: on Linux another case names
  // another file (or none).
  const std::string& path = full_path;
  std::string text = path + " [" + mode + "]";
  if (fits(text)) return text;
  const std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Drops one character from the folder's end per try and asks `fits` each time: for "/a/bc/T.DBF"
  // with mode "R" the tries run "/a/bc.../T.DBF [R]", "/a/b.../T.DBF [R]", ... down to ".../T.DBF
  // [R]".
  while (!folder.empty()) {
    folder.pop_back();
    text = folder + ".../" + name + " [" + mode + "]";
    if (fits(text)) return text;
  }
  // Reached when no shortened form fits, or at once when the path has no slash; this text is
  // returned whether it fits or not.
  return name + " [" + mode + "]";
}

// Example: size 1000 with 20 lines per page gives 62 full lines (the last 8 bytes dropped), and
// 62/20 rounded up is 4 pages; a size under 16 gives 0 lines and is lifted to 1.
int64_t MemoPageCount(int64_t size, int64_t lines_per_page) {
  if (size <= 0) return 1;
  // A non-positive page size is treated as one line per page, so the division below never divides
  // by zero.
  if (lines_per_page < 1) lines_per_page = 1;
  const int64_t lines = size / 16;
  int64_t count = lines / lines_per_page + (lines % lines_per_page != 0 ? 1 : 0);
  return count < 1 ? 1 : count;
}

// Groups the magnitude's digits from the right, putting the current ThousandSeparator before each
// digit whose distance from the end is a multiple of three: 1234567 becomes "1,234,567", and the
// sign goes back in front.
std::string FormatThousands(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += rtl::FormatSettings().ThousandSeparator;
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

}  // namespace app
