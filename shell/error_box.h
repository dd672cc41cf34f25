// What the program's error box shows: its caption, the error code and the
// lines of its message memo.  The Qt box (shell/ui) shows this content.
#ifndef TABULIX_SHELL_ERROR_BOX_H_
#define TABULIX_SHELL_ERROR_BOX_H_

#include <string>
#include <vector>

namespace shell {

inline constexpr char kEngineErrorCaption[] = "Tabulix encountered the following error:";

struct TEngineErrorBoxContent {
  std::string code;
  // The message's lines (CR LF, LF or CR end a line), then, when the detail is
  // not empty, an empty line and the detail's lines.
  std::vector<std::string> lines;
  // More than five lines get a vertical scroll bar.
  bool vertical_scroll_bar = false;
};

TEngineErrorBoxContent EngineErrorBoxContent(const std::string& code, const std::string& message,
                                             const std::string& detail);

// The lines of a text: CR LF, LF and CR each end a line; a final line break
// adds no empty line; an empty text is one empty line.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace shell

#endif  // TABULIX_SHELL_ERROR_BOX_H_
