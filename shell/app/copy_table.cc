/*
 * Implements the windowless checks and the copy itself. CheckTarget trims the typed name, resolves
 * it against the open table's folder with TargetPath, refuses the open table through SameFile, and
 * reports an existing file unless told to overwrite. CopyTable dispatches on the copy kind to the
 * table. It turns exceptions, engine errors and a missing result file into false.
 */
#include "shell/app/copy_table.h"

#include <filesystem>

#include "shell/engine_errors.h"
#include "shell/small_routines.h"

namespace app {

namespace fs = std::filesystem;

std::string TrimTarget(const std::string& target) { return shell::AllTrimSpaces(target); }

std::string TargetPath(const std::string& table_path, const std::string& target) {
  fs::path t(target);
  // A name with any folder part, relative ones such as sub/x.dbf included, is kept as typed; a
  // bare x.dbf beside /d/t.dbf becomes /d/x.dbf.
  if (t.has_parent_path()) return target;
  return (fs::path(table_path).parent_path() / t).string();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // When both files exist, filesystem identity is compared, so different spellings of one file
  // match; otherwise the normalized absolute paths are compared.
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return pa == pb;
}

TTargetCheck CheckTarget(const std::string& table_path, const std::string& target, bool overwrite_without_asking) {
  const std::string trimmed = TrimTarget(target);
  if (trimmed.empty()) return TTargetCheck::Empty;
  const std::string path = TargetPath(table_path, trimmed);
  if (!table_path.empty() && SameFile(table_path, path)) return TTargetCheck::OpenTable;
  std::error_code ec;
  if (!overwrite_without_asking && fs::exists(path, ec)) return TTargetCheck::Exists;
  return TTargetCheck::Ok;
}

bool CopyTable(tableaccess::TZorvanTable& table, TCopyKind kind, const std::string& target, int16_t text_layout,
               std::string* error) {
  if (!table.Active()) {
    if (error != nullptr) *error = "No table is open";
    return false;
  }
  bool ok = false;
  // Created before the copy and read after it; an engine failure overrides a true result and any
  // exception message.
  shell::TEngineErrorWatch watch;
  try {
    switch (kind) {
      case TCopyKind::Structure: ok = table.CopyStructure(target); break;
      case TCopyKind::StructureExtended: ok = table.CopyStructureExtended(target); break;
      case TCopyKind::File: ok = table.CopyFile(target); break;
      case TCopyKind::FileText: ok = table.CopyFileText(target, text_layout); break;
    }
  } catch (const std::exception& e) {
    ok = false;
    if (error != nullptr) *error = e.what();
  }
  if (watch.Failed()) {
    ok = false;
    if (error != nullptr) *error = watch.Text();
  }
  std::error_code ec;
  // A copy that reports success but left no file at target counts as failed, with no error text.
  if (ok && !fs::exists(target, ec)) ok = false;
  return ok;
}

}  // namespace app
