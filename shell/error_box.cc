/*
 * Builds the error box's content from an engine error's code, message and detail, splitting each
 * text into lines.
 */
#include "shell/error_box.h"

namespace shell {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // A CR directly followed by LF ends one line, not two, so the LF is skipped.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A trailing break leaves `line` empty and adds nothing; an empty text still yields one empty
  // line.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

TEngineErrorBoxContent EngineErrorBoxContent(const std::string& code, const std::string& message,
                                             const std::string& detail) {
  TEngineErrorBoxContent content;
  content.code = code;
  content.lines = SplitLines(message);
  if (!detail.empty()) {
    content.lines.push_back(std::string());
    for (std::string& line : SplitLines(detail)) content.lines.push_back(std::move(line));
  }
  content.vertical_scroll_bar = content.lines.size() > 5;
  return content;
}

}  // namespace shell
