// The File menu's history of tables (registry section
// "TabulixPro\5.0\History\Files", values File0 .. File8, File0 the most
// recent) and the main window's saved bounds ("...\FormSettings\Main").
#ifndef TABULIX_SHELL_FILE_HISTORY_H_
#define TABULIX_SHELL_FILE_HISTORY_H_

#include <optional>
#include <string>
#include <vector>

#include "settings/reg_ini_file.h"

namespace shell {

// At most this many tables are remembered.
inline constexpr int kHistorySize = 9;

// The history values as "name=value" lines, in the registry's order.
std::vector<std::string> ReadHistoryLines(const settings::TRegIniFile& reg);

// The menu caption of a history line: "&", the digit before the "=" plus 1,
// twenty blanks and the path ("File0=/data/a.dbf" gives "&1" + 20 blanks +
// "/data/a.dbf").  An "&" in the path is doubled, so that the menu shows it
// instead of taking it as a shortcut mark.
std::string HistoryCaption(const std::string& line);
// The table a history caption opens: the text from the first blank plus 20
// on ("&&" read back as "&"), with ".dbf" added when it holds no "."; empty
// when there is no path.
std::string HistoryCaptionPath(const std::string& caption);

// Puts folder + name at the head of the history, unless either is empty or
// the path is already in it (then nothing moves): the new list is the path
// followed by the first eight old entries, written as File0, File1 ...;
// values beyond the new list stay.  False when the registry could not be
// written.
bool AddToHistory(settings::TRegIniFile& reg, const std::string& last_file_path, const std::string& last_file_name);

struct TWindowBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TWindowBounds&) const = default;
};

// The saved bounds, each value defaulting to `current`'s; nothing when no
// bounds were ever saved.
std::optional<TWindowBounds> ReadWindowBounds(const settings::TRegIniFile& reg, const TWindowBounds& current);
// Where the window goes at start: the saved bounds when they fit the screen
// (Top + Height and Left + Width within it), else the window's own size
// centred on the screen.
TWindowBounds PlaceWindow(const std::optional<TWindowBounds>& saved, const TWindowBounds& current, int screen_width,
                          int screen_height);
// Stores the bounds (each value written only when it changed).
bool SaveWindowBounds(settings::TRegIniFile& reg, const TWindowBounds& bounds);

}  // namespace shell

#endif  // TABULIX_SHELL_FILE_HISTORY_H_
