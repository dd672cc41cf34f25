// The files of a table: the DBF and its memo and index companions, found
// without regard to the case of their names (as the engine finds them).
#ifndef TABULIX_SHELL_TABLE_FILES_H_
#define TABULIX_SHELL_TABLE_FILES_H_

#include <string>
#include <vector>

namespace shell {

// The companion extensions of a table, memo files first, in the order the
// utilities try them.
extern const char* const kMemoExtensions[3];   // ".FPT", ".DBT", ".QMO"
extern const char* const kIndexExtensions[6];  // ".CDX", ".QTX", ".IDX", ".NTX", ".MDX", ".NDX"

// The table file and every existing companion (memo and index files).
std::vector<std::string> ExistingTableFiles(const std::string& table_path);

// Deletes the table file and its companions (".DBT", ".FPT", ".QMO",
// ".CDX", ".IDX", ".QTX", ".NTX", ".MDX", ".NDX" in any letter case).
// Stops with false at the first file that still exists afterwards; true when
// none is left.
bool DeleteTableFiles(const std::string& path);

// Renames the table file, then (only when that worked) its memo companions
// (".FPT", ".DBT", ".QMO"), then (only when all worked) its index companions,
// each to the new path with the companion's extension in the case of the new
// path's extension.  A rename that fails makes the result false and the rest
// of its group is still tried.  An existing target is replaced.
bool RenameTableFiles(const std::string& old_path, const std::string& new_path);

// A table path in `folder` (which ends in "/") whose file and companions do
// not exist, made of `prefix`, random letters and ".dbf".  The DBF is
// reserved as an empty file so that no other program takes the same name;
// the caller creates the table over it.  Empty when no name could be
// reserved (a folder that cannot be written).
std::string ReserveTempTablePath(const std::string& folder, const std::string& prefix);

// Puts the table at `new_path` (complete, closed) in place of the table at
// `target`: the target's files are first renamed aside to backup names, then
// the new files are renamed to the target's names (the companions taking the
// case of the target's extension), and only then the backups are deleted.
// When a rename fails, everything renamed so far is put back, so the target
// is as it was and the new table stays at `new_path`.  The target's index
// files go with its backup (they describe the old table).  Returns false
// (with `error` set) when the target could not be replaced.
bool ReplaceTableFiles(const std::string& new_path, const std::string& target, std::string& error);

// The temporary files a restructure or an index rebuild leaves when it is
// killed before it ends: "~" and six or seven letters or digits with a table,
// memo or index extension (and the engine's ".tmp~" of an index being
// written), in the folder of `table_path`.  Full paths, sorted.
std::vector<std::string> FindRestructureLeftovers(const std::string& table_path);
// Asks whether to delete the leftovers found beside the table (through the
// prompt service) and deletes them on Yes.  Returns how many were deleted.
int OfferRestructureLeftoverRemoval(const std::string& table_path);

}  // namespace shell

#endif  // TABULIX_SHELL_TABLE_FILES_H_
