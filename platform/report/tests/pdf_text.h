// Reads a PDF's text back with pdftotext (poppler-utils), page by page.
#ifndef TABULIX_REPORT_TESTS_PDF_TEXT_H_
#define TABULIX_REPORT_TESTS_PDF_TEXT_H_

#include <cstdio>
#include <string>
#include <vector>

namespace report::testing {

// The text of page `page` (0: every page) with the layout kept.
inline std::string PdfText(const std::string& pdf, int page = 0) {
  std::string command = "pdftotext -layout -enc UTF-8";
  if (page > 0) command += " -f " + std::to_string(page) + " -l " + std::to_string(page);
  command += " '" + pdf + "' - 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

inline int PdfPageCount(const std::string& pdf) {
  std::string command = "pdfinfo '" + pdf + "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  auto at = out.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::stoi(out.substr(at + 6));
}

}  // namespace report::testing

#endif  // TABULIX_REPORT_TESTS_PDF_TEXT_H_
