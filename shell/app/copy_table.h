// What the copy dialogs do, without a window: check the target a user typed
// and copy the open table to it (its structure, its extended structure, the
// whole table, or a text file of one of four layouts).
#ifndef TABULIX_SHELL_APP_COPY_TABLE_H_
#define TABULIX_SHELL_APP_COPY_TABLE_H_

#include <cstdint>
#include <string>

#include "tableaccess/zorvan_table.h"

namespace app {

enum class TCopyKind { Structure, StructureExtended, File, FileText };

// Text-file layouts: the item of "Text File Type:" + 21.
inline constexpr int16_t kCopyTextComma = 21;
inline constexpr int16_t kCopyTextSdf = 22;
inline constexpr int16_t kCopyTextTab = 23;
inline constexpr int16_t kCopyTextSpace = 24;

enum class TTargetCheck {
  Empty,          // "Target File is empty..."
  OpenTable,      // the target is the open table itself: refused
  Exists,         // ask "Target File exists, are you sure you want to overwrite?"
  Ok,
};

// The target with blanks removed at both ends.
std::string TrimTarget(const std::string& target);
// The target's folder: the open table's folder + name, or the name when it
// has a folder of its own.
std::string TargetPath(const std::string& table_path, const std::string& target);
// Whether two paths name the same file (after resolving "." and "..",
// symbolic links, and the current folder).
bool SameFile(const std::string& a, const std::string& b);
// Checks the trimmed target against the open table: empty, the open table
// (any kind of copy onto it is refused before anything is written), an
// existing file (asked about unless `overwrite_without_asking`), or fine.
TTargetCheck CheckTarget(const std::string& table_path, const std::string& target, bool overwrite_without_asking);

// Copies the open table; true only when the copy succeeded and the target
// exists afterwards.  `error` gets the engine's reason of a failure.
bool CopyTable(tableaccess::TZorvanTable& table, TCopyKind kind, const std::string& target, int16_t text_layout,
               std::string* error = nullptr);

}  // namespace app

#endif  // TABULIX_SHELL_APP_COPY_TABLE_H_
