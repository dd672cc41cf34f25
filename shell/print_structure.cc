/*
 * Prints a table's structure through an external library that is loaded by absolute path for each
 * call, searched for its entry point, called and unloaded. The table's path and type ordinal are
 * passed, and so are a Clipper (NTX) table's extra index files, made absolute, when the library
 * offers the export that takes them. PrintTableStructure gathers these values from a table object,
 * or from a file through a temporary table whose type comes from its header. It shows load errors
 * and the invalid-parameters code in information boxes.
 */
#include "shell/print_structure.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>

#include "settings/program_folder.h"
#include "shell/prompt_service.h"
#include "tableaccess/table_info.h"

namespace shell {

namespace {

using TShowPrintStructure = int (*)(const char*, int32_t);
using TShowPrintStructureWithIndexes = int (*)(const char*, int32_t, const char*);
// The library code that ReportCode answers with the invalid-parameters box; every other code shows
// nothing.
constexpr int kInvalidParameters = 1;

// Unloads the handle on every way out of CallShowPrintStructure, including the throws after dlopen
// succeeded.
struct TLibraryCloser {
  void operator()(void* handle) const {
    if (handle) dlclose(handle);
  }
};

void ReportCode(int code) {
  if (code == kInvalidParameters) MessageDlg("Invalid parameters provided to DLL...", mtInformation, mbOK);
}

}  // namespace

std::string PrintStructureLibraryPath() { return settings::ExecutableFolder() + "libKelmora.so"; }

int CallShowPrintStructure(const std::string& path, int32_t type, const std::string& library,
                           const std::vector<std::string>& index_files) {
  const std::string file = library.empty() ? PrintStructureLibraryPath() : library;
  // An absolute path: dlopen searches nowhere else.
  if (file.empty() || file.front() != '/') throw EDLLLoadError("Unable to load DLL...\n" + file);
  // Clears any earlier error, so the text read after a failed dlopen belongs to this call.
  dlerror();
  std::unique_ptr<void, TLibraryCloser> handle(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!handle) {
    const char* reason = dlerror();
    throw EDLLLoadError(std::string("Unable to load DLL...\n") + (reason ? reason : file));
  }
  // The indexes export is optional: without index files, or when the library lacks it,
  // ShowPrintStructure is called and the files are not passed.
  if (!index_files.empty()) {
    auto with_indexes =
        reinterpret_cast<TShowPrintStructureWithIndexes>(dlsym(handle.get(), "ShowPrintStructureWithIndexes"));
    if (with_indexes != nullptr) {
      std::string lines;
      // One name per line, each ending in a line feed: {"a.ntx", "b.ntx"} gives "a.ntx\nb.ntx\n".
      for (const std::string& f : index_files) lines += f + "\n";
      return with_indexes(path.c_str(), type, lines.c_str());
    }
  }
  auto show = reinterpret_cast<TShowPrintStructure>(dlsym(handle.get(), "ShowPrintStructure"));
  if (show == nullptr) throw EDLLLoadError("Unable to load DLL...\n" + file + " has no ShowPrintStructure");
  return show(path.c_str(), type);
}

std::vector<std::string> ShownNtxFiles(tableaccess::TZorvanTable& table) {
  std::vector<std::string> files;
  if (table.TableType() != tableaccess::ttTQNTX) return files;
  const std::filesystem::path folder = std::filesystem::path(tableaccess::TableFullFileName(table)).parent_path();
  // The extra index list stays with the component while the table is closed.
  for (const std::string& name : table.ExtraIndexes()) {
    std::filesystem::path file(name);
    // Relative names are resolved against the table's folder: "c.ntx" for "/data/t.dbf" becomes
    // "/data/c.ntx".
    if (file.is_relative()) file = folder / file;
    files.push_back(file.string());
  }
  return files;
}

void PrintTableStructure(tableaccess::TZorvanTable& table) {
  const std::string path = tableaccess::TableShortPath(table);
  const int32_t type = tableaccess::TableTypeOrdinal(tableaccess::TableTypeCode(table.TableType()));
  try {
    ReportCode(CallShowPrintStructure(path, type, std::string(), ShownNtxFiles(table)));
  } catch (const EDLLLoadError& e) {
    MessageDlg(e.what(), mtInformation, mbOK);
  }
}

void PrintTableStructure(const std::string& table_path, const std::vector<std::string>& index_files) {
  tableaccess::TZorvanTable table;
  table.SetTableName(table_path);
  // FoxPro is set first, so it remains when the header names no type.
  table.SetTableType(tableaccess::ttTQFOX);
  tableaccess::DetectTableTypeFromHeader(table);
  table.SetExtraIndexes(index_files);
  PrintTableStructure(table);
}

}  // namespace shell
