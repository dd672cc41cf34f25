/*
 * Resolves table and companion file names on a case-sensitive file system for programs that spell
 * the same file in any case. Each lookup tries the exact spelling first, then scans the folder for
 * a name equal to it apart from letter case. When nothing matches, the name is built rather than
 * found: CompanionPath falls back to ExtensionInCaseOf so that a new companion follows the table's
 * own extension case.
 */
#include "tableaccess/table_files.h"

#include <cctype>
#include <filesystem>

#include "rtl/strings.h"

namespace tableaccess {

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  std::string exact = folder + name;
  std::error_code ec;
  // A failed exists check leaves ec set and counts as not found, so the folder scan still runs.
  if (fs::exists(exact, ec)) return exact;
  fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
  // A folder that cannot be listed ends the loop at once and gives back the exact spelling; among
  // several case variants, the first one listed wins.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    if (rtl::SameText(candidate, name)) return folder + candidate;
  }
  return exact;
}

std::string ExtensionInCaseOf(const std::string& table_path, std::string extension) {
  namespace fs = std::filesystem;
  std::string table_ext = fs::path(table_path).extension().string();
  // Only the extension's last character decides the case: for "a/t.Dbf" the 'f' is lower, so
  // ".CDX" becomes ".cdx".
  bool upper = !table_ext.empty() && std::isupper(static_cast<unsigned char>(table_ext.back()));
  for (char& c : extension) c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::string CompanionPath(const std::string& table_path, const std::string& extension) {
  namespace fs = std::filesystem;
  fs::path table(table_path);
  fs::path dir = table.parent_path();
  std::string wanted = rtl::LowerCase(table.stem().string() + extension);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec)) {
    if (rtl::LowerCase(entry.path().filename().string()) == wanted) {
      return (dir.empty() ? entry.path().filename() : dir / entry.path().filename()).string();
    }
  }
  // No file matched: "data/T.DBF" with ".fpt" gives "data/T.FPT".
  return fs::path(table_path).replace_extension(ExtensionInCaseOf(table_path, extension)).string();
}

}  // namespace tableaccess
