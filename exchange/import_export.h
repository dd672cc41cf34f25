// Import and simple export: the engine's own bulk operations between the open
// table and another table or a comma-delimited, SDF or tab-delimited text
// file.
#ifndef TABULIX_EXCHANGE_IMPORT_EXPORT_H_
#define TABULIX_EXCHANGE_IMPORT_EXPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "shell/progress.h"

namespace tableaccess {
class TZorvanTable;
}

namespace exchange {

// Type codes of the lists: 1 Clipper, 2 FoxPro, 3 Quenta table; 21 comma-
// delimited, 22 SDF, 23 tab-delimited text.
struct TTypeItem {
  std::string Text;
  int Code = 0;
};
// The import list: the open table's own type, comma, SDF, tab.
std::vector<TTypeItem> ImportTypeList(int table_type);
// The export list: the open table's own type, comma, SDF.
std::vector<TTypeItem> ExportTypeList(int table_type);
// The file-dialog filter of a type code.
std::string FileFilterForCode(int code);
inline bool IsTableCode(int code) { return code >= 1 && code <= 3; }

// What a file holds, judged by its first bytes: a DBF table (a known
// signature and a header whose sizes agree with the file), text, or nothing
// readable.
enum class TSourceKind { Missing, Table, Text };
TSourceKind DetectSourceKind(const std::string& path);

// Where a check sends the focus of the form.
enum class TFocus { None, FileBox, TypeList, ForBox };

struct TExchangeOutcome {
  bool Ok = false;
  std::string Message;          // shown to the user (information or error)
  TFocus Focus = TFocus::None;
  bool NeedsOverwrite = false;  // export: the target exists; ask, then run with overwrite
  int64_t Added = 0;            // import: records added
};

// The import's checks (name, existence, type against content and extension,
// not the table itself).  The FOR expression names the source's fields; the
// engine judges it when it appends.
TExchangeOutcome CheckImport(tableaccess::TZorvanTable& table, const std::string& source, int code,
                             const std::string& for_expression);
// Checks and appends; the count of records added is the growth of the
// record count.
TExchangeOutcome RunImport(tableaccess::TZorvanTable& table, const std::string& source, int code,
                           const std::string& for_expression, shell::Progress& progress);

// The export's checks; an existing target sets NeedsOverwrite (Ok stays true).
TExchangeOutcome CheckExport(tableaccess::TZorvanTable& table, const std::string& target, int code);
// Copies the table to the target through a temporary file (or table) renamed
// in place at the end; an existing target is replaced only with `overwrite`.
TExchangeOutcome RunExport(tableaccess::TZorvanTable& table, const std::string& target, int code, bool overwrite,
                           shell::Progress& progress);

// The target's name for a type: the table's path with ".DBF" (tables) or
// ".TXT" (text).
std::string TargetNameForCode(const std::string& current, int code);

}  // namespace exchange

#endif  // TABULIX_EXCHANGE_IMPORT_EXPORT_H_
