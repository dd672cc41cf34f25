/*
 * Reads and writes the File menu's table history and the main window's bounds through the settings
 * file, and converts between history lines, menu captions and table paths. HistoryCaption and
 * HistoryCaptionPath meet at the same twenty-blank gap. AddToHistory rewrites the list from File0
 * each time it adds a path.
 */
#include "shell/file_history.h"

#include "settings/tabulix_settings.h"
#include "shell/small_routines.h"

namespace shell {

namespace {

std::string ValueOf(const std::string& line) {
  std::size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

}  // namespace

std::vector<std::string> ReadHistoryLines(const settings::TRegIniFile& reg) {
  return reg.ReadSectionValues(settings::kHistorySection);
}

std::string HistoryCaption(const std::string& line) {
  std::size_t eq = line.find('=');
  // A line with no "=", or one starting with "=", is numbered as if its digit were 0, giving "&1";
  // a non-digit before "=" is used as it stands.
  char digit = eq != std::string::npos && eq > 0 ? line[eq - 1] : '0';
  std::string number = digit >= '0' && digit <= '9' ? std::to_string(digit - '0' + 1) : std::string(1, digit);
  return "&" + number + std::string(20, ' ') + ReplaceAll(ValueOf(line), "&", "&&");
}

std::string HistoryCaptionPath(const std::string& caption) {
  std::size_t blank = caption.find(' ');
  // The path starts 20 characters past the first blank, where HistoryCaption puts it; a caption
  // too short for that has no path.
  if (blank == std::string::npos || blank + 20 >= caption.size()) return std::string();
  std::string path = caption.substr(blank + 20);
  // "&&" back to "&", left to right.
  std::string plain;
  for (std::size_t i = 0; i < path.size(); ++i) {
    plain += path[i];
    if (path[i] == '&' && i + 1 < path.size() && path[i + 1] == '&') ++i;
  }
  if (plain.empty()) return plain;
  if (plain.find('.') == std::string::npos) plain += ".dbf";
  return plain;
}

bool AddToHistory(settings::TRegIniFile& reg, const std::string& last_file_path, const std::string& last_file_name) {
  if (last_file_path.empty() || last_file_name.empty()) return true;
  const std::string full = last_file_path + last_file_name;
  std::vector<std::string> lines = ReadHistoryLines(reg);
  for (const std::string& line : lines) {
    if (ValueOf(line) == full) return true;
  }
  std::vector<std::string> paths = {full};
  // The new path takes File0, so at most kHistorySize - 1 old entries follow it, in their existing
  // order.
  for (std::size_t i = 0; i < lines.size() && paths.size() < static_cast<std::size_t>(kHistorySize); ++i) {
    paths.push_back(ValueOf(lines[i]));
  }
  bool stored = true;
  for (std::size_t n = 0; n < paths.size(); ++n) {
    // The write comes before the && so a failed write does not stop the later ones; `stored` only
    // remembers that one failed.
    stored = reg.WriteString(settings::kHistorySection, "File" + std::to_string(n), paths[n]) && stored;
  }
  return stored;
}

std::optional<TWindowBounds> ReadWindowBounds(const settings::TRegIniFile& reg, const TWindowBounds& current) {
  if (!reg.SectionExists(settings::kMainFormSection)) return std::nullopt;
  TWindowBounds bounds;
  bounds.Height = reg.ReadInteger(settings::kMainFormSection, "Height", current.Height);
  bounds.Width = reg.ReadInteger(settings::kMainFormSection, "Width", current.Width);
  bounds.Top = reg.ReadInteger(settings::kMainFormSection, "Top", current.Top);
  bounds.Left = reg.ReadInteger(settings::kMainFormSection, "Left", current.Left);
  return bounds;
}

TWindowBounds PlaceWindow(const std::optional<TWindowBounds>& saved, const TWindowBounds& current, int screen_width,
                          int screen_height) {
  // Example: on a 1920 x 1080 screen, saved bounds that do not fit put a window of height 600 at
  // Top (1080 - 600) / 2 = 240.
  if (saved && saved->Top + saved->Height <= screen_height && saved->Left + saved->Width <= screen_width) return *saved;
  TWindowBounds centred = current;
  centred.Top = (screen_height - current.Height) / 2;
  centred.Left = (screen_width - current.Width) / 2;
  return centred;
}

bool SaveWindowBounds(settings::TRegIniFile& reg, const TWindowBounds& bounds) {
  bool stored = reg.WriteInteger(settings::kMainFormSection, "Height", bounds.Height);
  stored = reg.WriteInteger(settings::kMainFormSection, "Width", bounds.Width) && stored;
  stored = reg.WriteInteger(settings::kMainFormSection, "Top", bounds.Top) && stored;
  stored = reg.WriteInteger(settings::kMainFormSection, "Left", bounds.Left) && stored;
  return stored;
}

}  // namespace shell
