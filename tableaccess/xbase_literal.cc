#include "tableaccess/xbase_literal.h"

namespace tableaccess {

std::string XBaseStringLiteral(const std::string& value) {
  if (value.find('"') == std::string::npos) return "\"" + value + "\"";
  if (value.find('\'') == std::string::npos) return "'" + value + "'";
  // Both quote characters: runs without '"' go in double quotes, runs of '"'
  // in single quotes, joined with "+".
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    bool quote_run = value[i] == '"';
    size_t j = i;
    while (j < value.size() && (value[j] == '"') == quote_run) ++j;
    if (!out.empty()) out += "+";
    out += (quote_run ? "'" : "\"") + value.substr(i, j - i) + (quote_run ? "'" : "\"");
    i = j;
  }
  return out;
}

}  // namespace tableaccess
