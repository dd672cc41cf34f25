/*
 * Builds a catalog of a help manual made of Markdown pages and searches it. The constructor reads
 * index.md and takes each page it links by a plain local ".md" target once, in link order, keeping
 * the file name and first "# " heading. Pages are read from disk again on every Search. Search
 * lowercases the words, keeps pages that hold every word as a substring, ranks them by total
 * occurrences and quotes the line of the first word's first occurrence. TopicPages and PageOfTopic
 * map a window or dialog name to its page, and FindManualFolder locates the manual relative to a
 * program folder.
 */
#include "help/manual_catalog.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace help {

namespace {

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Lower(std::string text) {
  // Works byte by byte. The cast keeps bytes above 127 from reaching tolower as negative values,
  // and lengths never change.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  // Leading blanks and Markdown marks are stripped, but only blanks are stripped from the end. For
  // example, "## - Intro \r" gives "Intro", and an all-blank line gives "".
  const auto first = text.find_first_not_of(" \t\r\n#>*-");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The first "# " heading of a page.
std::string TitleOf(const std::string& text, const std::string& fallback) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind at position 0 tests only for a prefix. "## Sub" does not match because its second
    // character is '#'. The first match wins; otherwise the fallback, the file name, is used.
    if (line.rfind("# ", 0) == 0) return Trim(line.substr(2));
  }
  return fallback;
}

// The local pages a Markdown text links, "(name.md)" or "(name.md#anchor)", in order.
std::vector<std::string> LinkedPages(const std::string& text) {
  std::vector<std::string> pages;
  // Each "](" starts a target that runs to the next ')'. An anchor is dropped, so
  // "(setup.md#keys)" gives setup.md. Targets holding '/' or ':' are skipped, and the size check
  // rules out a bare ".md".
  for (std::size_t open = text.find("]("); open != std::string::npos; open = text.find("](", open + 2)) {
    const std::size_t start = open + 2;
    const std::size_t close = text.find(')', start);
    if (close == std::string::npos) break;
    std::string target = text.substr(start, close - start);
    target = target.substr(0, target.find('#'));
    if (target.size() > 3 && target.compare(target.size() - 3, 3, ".md") == 0 && target.find('/') == std::string::npos &&
        target.find(':') == std::string::npos)
      pages.push_back(target);
  }
  return pages;
}

int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  // Counts non-overlapping matches: "aa" occurs once in "aaa". The needle must not be empty, and
  // Search only passes the non-empty words produced by >>.
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace

// Built once as a function-local static. Several topics may share one page.
const std::vector<TTopicPage>& TopicPages() {
  static const std::vector<TTopicPage> topics = {
      // The Help menu.
      {"Contents", "index.md"},
      {"Welcome_to_Tabulix_PRO", "getting-started.md"},
      {"TAboutBox", "getting-started.md"},
      // The main window and its dialogs.
      {"TFrmMain", "main-window.md"},
      {"TFrmZorvanError", "messages.md"},
      {"TProgressForm", "messages.md"},
      {"FrmPassword", "passwords-and-table-types.md"},
      {"FrmUserSelectTableType", "passwords-and-table-types.md"},
      {"TFrmEnvironmentSettings", "environment-options.md"},
      {"TFrmViewFields", "field-views.md"},
      {"TFrmFieldsEditor", "field-views.md"},
      {"TFrmAddDisplayFields", "field-views.md"},
      {"TFrmGoToRecord", "finding-records.md"},
      {"TwwLocateForm", "finding-records.md"},
      {"TwwSearchForm", "finding-records.md"},
      {"TwwFilterForm", "finding-records.md"},
      {"TwwRecordViewForm", "record-view.md"},
      {"TwwMemoDialog", "record-view.md"},
      {"TFormCopyFile", "copying-tables.md"},
      {"TFormCopyStructure", "copying-tables.md"},
      {"TReportPreview", "printing.md"},
      // The expression builder.
      {"TZelDBFExpressionBuilderDialogForm", "expression-builder.md"},
      {"TDEBSaveQueryForm", "expression-builder.md"},
      {"TDEBLoadQueryForm", "expression-builder.md"},
      {"TZelDBFExpressionBuilderDialogRunQueryForm", "expression-builder.md"},
      // The table tools.
      {"TFrmModStru", "modify-structure.md"},
      {"TFrmCreateIndex", "indexes.md"},
      {"TFrmUpdateWithFor", "update-with-for.md"},
      {"TFrmDELETEWithFor", "delete-and-recall.md"},
      {"TFrmCalculate", "calculate.md"},
      {"FrmCalcResults", "calculate.md"},
      {"FrmCalcSelectField", "calculate.md"},
      {"TFrmQuery", "query-filter.md"},
      {"TFrmDBFExpressionEvaluate", "query-filter.md"},
      {"TFrmFastIndex", "high-speed-search.md"},
      // Data exchange.
      {"TFrmEXPORTWithFor", "export.md"},
      {"TFrmExportWithFOR_Options", "export.md"},
      {"TGridExportForm", "export.md"},
      {"TFrmExport", "export.md"},
      {"TFrmImport", "import.md"},
      {"TFrmGenSource", "source-generator.md"},
      // SQL.
      {"TFrmSQLConnect", "sql-window.md"},
      {"TFrmSQLConnectServerMgr", "sql-connections.md"},
  };
  return topics;
}

// An exact, case-sensitive linear lookup; an unknown topic gives "".
std::string PageOfTopic(const std::string& topic) {
  for (const TTopicPage& entry : TopicPages()) {
    if (topic == entry.Topic) return entry.Page;
  }
  return std::string();
}

std::string FindManualFolder(const std::string& program_folder) {
  // The folders are tried in order, and the first that holds index.md wins. weakly_canonical
  // resolves the ".." parts; if it fails, the plain path is kept. The result always ends in '/',
  // so file names can be appended directly.
  for (const char* relative : {"manual/", "../share/tabulix/manual/", "../../share/tabulix/manual/"}) {
    const fs::path folder = fs::path(program_folder) / relative;
    std::error_code ec;
    if (fs::is_regular_file(folder / "index.md", ec)) {
      std::string normal = fs::weakly_canonical(folder, ec).string();
      if (ec) normal = folder.string();
      if (normal.empty() || normal.back() != '/') normal += '/';
      return normal;
    }
  }
  return std::string();
}

// A folder without index.md leaves the catalog empty, and Search then returns no hits. Otherwise
// index.md is the first entry.
TManualCatalog::TManualCatalog(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  std::error_code ec;
  if (folder_.empty() || !fs::is_regular_file(folder_ + "index.md", ec)) return;
  const std::string contents = ReadFile(folder_ + "index.md");
  entries_.push_back({"index.md", TitleOf(contents, "index.md")});
  for (const std::string& page : LinkedPages(contents)) {
    // A page linked twice, or a link back to index.md, is listed only once. A link to a missing
    // file is skipped.
    const bool listed = std::any_of(entries_.begin(), entries_.end(), [&](const TManualEntry& e) { return e.File == page; });
    if (listed || !fs::is_regular_file(folder_ + page, ec)) continue;
    entries_.push_back({page, TitleOf(ReadFile(folder_ + page), page)});
  }
}

std::vector<TSearchHit> TManualCatalog::Search(const std::string& words) const {
  std::vector<std::string> wanted;
  // Words are split on whitespace and matched as substrings, so "ann" also counts inside
  // "planning".
  std::istringstream split(Lower(words));
  for (std::string word; split >> word;) wanted.push_back(word);
  std::vector<TSearchHit> hits;
  if (wanted.empty()) return hits;
  for (const TManualEntry& entry : entries_) {
    const std::string text = ReadFile(folder_ + entry.File);
    const std::string lower = Lower(text);
    int total = 0;
    bool every = true;
    for (const std::string& word : wanted) {
      const int count = CountOf(lower, word);
      if (count == 0) every = false;
      total += count;
    }
    if (!every) continue;
    // The first word is sure to occur, since every is still true. Positions found in the lowercase
    // copy also index the original text, because Lower keeps every length.
    const std::size_t at = lower.find(wanted.front());
    const std::size_t line_start = lower.rfind('\n', at) == std::string::npos ? 0 : lower.rfind('\n', at) + 1;
    const std::size_t line_end = std::min(text.find('\n', at), text.size());
    // The excerpt is that whole line of the original text, trimmed of blanks and leading Markdown
    // marks.
    hits.push_back({entry.File, entry.Title, total, Trim(text.substr(line_start, line_end - line_start))});
  }
  // stable_sort keeps catalog order among pages with equal counts, so index.md comes first among
  // ties.
  std::stable_sort(hits.begin(), hits.end(), [](const TSearchHit& a, const TSearchHit& b) { return a.Count > b.Count; });
  return hits;
}

}  // namespace help
