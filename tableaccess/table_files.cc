#include "tableaccess/table_files.h"

#include <filesystem>

#include "rtl/strings.h"

namespace tableaccess {

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  std::string exact = folder + name;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    if (rtl::SameText(candidate, name)) return folder + candidate;
  }
  return exact;
}

}  // namespace tableaccess
