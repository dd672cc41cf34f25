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

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_TABLE_FILES_H_
