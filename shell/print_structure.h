// Printing a table's structure through the structure printing library
// libKelmora.so.  For every printout the library is loaded by its absolute
// path in the program folder, its export ShowPrintStructure is looked up and
// checked, called (it returns when its preview is closed), and the library is
// unloaded again.
//
// The library runs Qt code (its preview window, its moc'ed classes), so it is
// loaded with RTLD_NODELETE: dlclose drops the reference but the code stays
// mapped until the program ends, and nothing Qt registered from it can point
// into unmapped memory.  The library keeps no state between calls.
#ifndef TABULIX_SHELL_PRINT_STRUCTURE_H_
#define TABULIX_SHELL_PRINT_STRUCTURE_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tableaccess/zorvan_table.h"

namespace shell {

// The library could not be loaded, or lacks its export.
class EDLLLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The library's file: the program folder + "libKelmora.so".
std::string PrintStructureLibraryPath();

// Loads the library (`library`, or PrintStructureLibraryPath() when empty),
// calls ShowPrintStructure(path, type) and unloads it; with `index_files`
// (a Clipper table's open NTX files) ShowPrintStructureWithIndexes instead,
// when the library has it.  Returns the library's
// code (include/kelmora.h); raises EDLLLoadError ("Unable to load DLL..."
// with the reason) when it cannot be loaded or lacks the export.
int CallShowPrintStructure(const std::string& path, int32_t type, const std::string& library = std::string(),
                           const std::vector<std::string>& index_files = {});

// The NTX files a Clipper table is shown with: its extra index files (the
// ones its view state names), kept by the component also while the table is
// closed, with relative names made absolute; empty for any other table.
std::vector<std::string> ShownNtxFiles(tableaccess::TZorvanTable& table);

// The structure printout of the table (it may be closed: its folder, name,
// type and extra index files are read; a Clipper table's NTX files among
// them are listed): an EDLLLoadError is shown in an information box, and so
// is a refusal of the parameters ("Invalid parameters provided to DLL...").
void PrintTableStructure(tableaccess::TZorvanTable& table);
// The same for a table file: its type is read from its header (FoxPro when
// the header names none); `index_files` are the index files its view state
// names.
void PrintTableStructure(const std::string& table_path, const std::vector<std::string>& index_files = {});

}  // namespace shell

#endif  // TABULIX_SHELL_PRINT_STRUCTURE_H_
