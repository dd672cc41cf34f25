// File names of tables and their companions: on Linux names are
// case-sensitive, while xBase programs name the same file in any case.
#ifndef TABULIX_TABLEACCESS_TABLE_FILES_H_
#define TABULIX_TABLEACCESS_TABLE_FILES_H_

#include <string>

namespace tableaccess {

// folder + name, where name is replaced by the spelling of an existing file
// of that name in another letter case when the exact one does not exist.
// REQUIRES: folder is empty or ends in "/".
std::string FindFileNoCase(const std::string& folder, const std::string& name);

// The extension in the case of the table's own extension (upper when its
// last letter is upper case).
std::string ExtensionInCaseOf(const std::string& table_path, std::string extension);

// The path of the table's companion with `extension` (".FPT"): the existing
// file of that stem and extension in any letter case, else the name in the
// case of the table's own extension.
std::string CompanionPath(const std::string& table_path, const std::string& extension);

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_TABLE_FILES_H_
