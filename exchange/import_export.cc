/*
 * Checks and runs the import and export of the open table through the engine's own bulk
 * operations. It also builds the type lists, file filters and target names that the form shows.
 * Each Run function first calls its Check function. The Check function returns the first failing
 * rule as a message plus the control to focus, and only a passing check lets the engine append or
 * copy. The engine work runs inside a GaugeBridge, so its percentages move the progress display
 * for that span only. Export writes to a temporary table or text file, which reaches the target
 * name only after the copy succeeded.
 */
#include "exchange/import_export.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "exchange/output_file.h"
#include "rtl/strings.h"
#include "shell/progress.h"
#include "shell/table_files.h"
#include "shell/table_ops.h"
#include "tableaccess/table_info.h"
#include "tableaccess/zorvan_table.h"

namespace exchange {

namespace fs = std::filesystem;
using tableaccess::TZorvanTable;

namespace {
// Any type other than 1 and 3 gets the default text, matching the code 2 that ImportTypeList falls
// back to.
const char* TableItemText(int type) {
  switch (type) {
    case 1: return "Clipper Table";
    case 3: return "Quenta Table";
    default: return "FoxPro Table";
  }
}

// Lower-cased so the .dbf and .txt tests accept any case; e.g. "a/B.DBF" gives ".dbf", and a name
// with no extension gives an empty string.
std::string LowerExtension(const std::string& path) {
  return rtl::LowerCase(fs::path(path).extension().string());
}

// A run "One moment please..." of the Progress, stepped by the engine's
// percentages of the table operation it spans.
struct GaugeBridge {
  GaugeBridge(TZorvanTable& table, shell::Progress& progress)
      : run(progress, 100, "One moment please..."), gauge(table, progress) {}
  // Declared before gauge, so the run is built first and destroyed last, spanning the gauge's
  // whole life.
  shell::TProgressRun run;
  shell::TTableGauge gauge;
};

}  // namespace

std::vector<TTypeItem> ImportTypeList(int table_type) {
  // The first item carries the table's own code, or 2 when the type is outside 1..3. E.g. type 3
  // gives ("Quenta Table", 3), and type 7 gives the default text with code 2. The three text items
  // follow in a fixed order that ExportTypeList relies on.
  return {{TableItemText(table_type), table_type >= 1 && table_type <= 3 ? table_type : 2},
          {"Comma-Delimited Text File", 21},
          {"Space-Delimited (SDF) Text File", 22},
          {"Tab-Delimited Text File", 23}};
}

std::vector<TTypeItem> ExportTypeList(int table_type) {
  auto list = ImportTypeList(table_type);
  // Drops the last item, the tab-delimited entry, so export offers only the table type, comma and
  // SDF.
  list.pop_back();
  return list;
}

std::string FileFilterForCode(int code) {
  // Any code not listed, 23 included, gets the tab-delimited filter.
  switch (code) {
    case 1: return "Clipper DBF Tables|*.dbf";
    case 2: return "FoxPro DBF Tables|*.dbf";
    case 3: return "Quenta DBF Tables|*.dbf";
    case 21: return "Comma Delimited Text Files|*.txt|All Files|*.*";
    case 22: return "Space Delimited (SDF) Text Files|*.txt|All Files|*.*";
    default: return "Tab-Delimited Text Files|*.txt|All Files|*.*";
  }
}

TSourceKind DetectSourceKind(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return TSourceKind::Missing;
  // Zero-filled so a short read leaves no stale bytes; a file under 32 bytes is judged text below.
  unsigned char h[32] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  const std::streamsize got = in.gcount();
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (got == 32 && !ec) {
    // Little-endian header fields: a 32-bit record count at bytes 4..7, a 16-bit header length at
    // 8..9 and a 16-bit record length at 10..11. The top byte is widened first so the shift by 24
    // stays unsigned.
    const uint32_t records = h[4] | (h[5] << 8) | (h[6] << 16) | (uint32_t(h[7]) << 24);
    const uint32_t header = h[8] | (h[9] << 8);
    const uint32_t record = h[10] | (h[11] << 8);
    // The first byte must be a signature the table layer recognises or one of a fixed set of
    // further values.
    const bool known = tableaccess::TableTypeFromSignature(h[0]) != 0 || h[0] == 0x03 || h[0] == 0x30 || h[0] == 0x31 ||
                       h[0] == 0x43 || h[0] == 0x63 || h[0] == 0x8B || h[0] == 0xCB;
    // Bytes 2 and 3 must lie in month and day ranges.
    const bool date_ok = h[2] >= 1 && h[2] <= 12 && h[3] >= 1 && h[3] <= 31;
    // Header plus all records must fit in the file, with one byte of slack. E.g. header 97 and 10
    // records of 20 bytes need 297 bytes, so any file of 296 bytes or more passes. The product is
    // taken in 64 bits so a large count cannot wrap.
    if (known && date_ok && header >= 33 && record >= 1 && header + uint64_t(records) * record <= size + 1)
      return TSourceKind::Table;
  }
  // Anything readable that fails a test, including files whose size cannot be read, counts as
  // text.
  return TSourceKind::Text;
}

std::string TargetNameForCode(const std::string& current, int code) {
  // An empty name stays empty rather than becoming a bare extension.
  if (current.empty()) return current;
  fs::path p(current);
  // Replaces only the last extension; e.g. "/d/people.dbf" with code 21 gives "/d/people.TXT", and
  // a name without one gains it.
  p.replace_extension(IsTableCode(code) ? ".DBF" : ".TXT");
  return p.string();
}

TExchangeOutcome CheckImport(TZorvanTable& table, const std::string& source, int code,
                             const std::string& for_expression) {
  TExchangeOutcome o;
  // Checks run in a fixed order and stop at the first failure: name given, file exists, type
  // agrees with content and extension, source is not the open table.
  if (source.empty()) {
    o.Message = "You must select a source file to append from...";
    o.Focus = TFocus::FileBox;
    return o;
  }
  const TSourceKind kind = DetectSourceKind(source);
  // A path that is not a regular file is reported the same way as a missing one.
  if (kind == TSourceKind::Missing || !fs::is_regular_file(source)) {
    o.Message = "The source file name you entered doesn't exist.";
    o.Focus = TFocus::FileBox;
    return o;
  }
  const std::string ext = LowerExtension(source);
  const bool wants_table = IsTableCode(code);
  // The detected content must match the chosen kind. A .dbf name also forbids text codes and a
  // .txt name forbids table codes, while other extensions are judged by content alone.
  if ((kind == TSourceKind::Table) != wants_table || (ext == ".dbf" && !wants_table) || (ext == ".txt" && wants_table)) {
    o.Message = "The source type must match the source file you've selected";
    o.Focus = TFocus::TypeList;
    return o;
  }
  // Compares against each file the open table has on disk by file identity, so a link or another
  // spelling of its path is still caught.
  for (const std::string& file : shell::ExistingTableFiles(table.GetFullFileName())) {
    if (SameFile(source, file)) {
      o.Message = "A table cannot be imported into itself.";
      o.Focus = TFocus::FileBox;
      return o;
    }
  }
  o.Ok = true;
  return o;
}

TExchangeOutcome RunImport(TZorvanTable& table, const std::string& source, int code, const std::string& for_expression,
                           shell::Progress& progress) {
  TExchangeOutcome o = CheckImport(table, source, code, for_expression);
  if (!o.Ok) return o;
  // Counts are taken around the append, so Added also reports records that landed before a
  // failure.
  const int32_t before = table.RecCount();
  bool done = false;
  {
    // The block ends the progress run before the record count and refresh.
    GaugeBridge gauge(table, progress);
    done = table.AppendFrom(source, static_cast<int16_t>(code), for_expression);
  }
  const int32_t after = table.RecCount();
  o.Added = after - before;
  if (!done) {
    // Cleared here because CheckImport had set it.
    o.Ok = false;
    o.Message = "Error importing records...";
    return o;
  }
  try {
    table.Refresh();
  } catch (...) {
    // The records are stored; the engine's error box has shown why the view could not be refreshed.
  }
  o.Message = std::to_string(o.Added) + " records were imported successfully...";
  return o;
}

TExchangeOutcome CheckExport(TZorvanTable& table, const std::string& target, int code) {
  TExchangeOutcome o;
  if (target.empty()) {
    o.Message = "You must select a target file to copy to...";
    o.Focus = TFocus::FileBox;
    return o;
  }
  // Writing over any file of the open table is refused, compared by file identity.
  for (const std::string& file : shell::ExistingTableFiles(table.GetFullFileName())) {
    if (SameFile(target, file)) {
      o.Message = "The target must be different from the open table.";
      o.Focus = TFocus::FileBox;
      return o;
    }
  }
  std::error_code ec;
  // An existing target returns at once as Ok with NeedsOverwrite set, so the form can ask and then
  // call RunExport with overwrite. The extension test below is reached only for a new target.
  if (fs::exists(target, ec)) {
    o.Ok = true;
    o.NeedsOverwrite = true;
    return o;
  }
  const std::string ext = LowerExtension(target);
  // Only .dbf and .txt are tied to a kind; any other extension is accepted for every code.
  if ((ext == ".dbf" && !IsTableCode(code)) || (ext == ".txt" && IsTableCode(code))) {
    o.Message = "The target type must match the target file you've selected";
    o.Focus = TFocus::TypeList;
    return o;
  }
  o.Ok = true;
  return o;
}

TExchangeOutcome RunExport(TZorvanTable& table, const std::string& target, int code, bool overwrite,
                           shell::Progress& progress) {
  TExchangeOutcome o = CheckExport(table, target, code);
  if (!o.Ok) return o;
  // Without consent an existing target is left untouched and the run reports failure.
  if (o.NeedsOverwrite && !overwrite) {
    o.Ok = false;
    o.Message = "The target file was kept.";
    o.Focus = TFocus::FileBox;
    return o;
  }
  // Cleared so the outcome does not ask again once the user agreed.
  o.NeedsOverwrite = false;
  fs::path p(target);
  // The temporary table goes in the target's folder, or the current one, always ending in '/';
  // e.g. "out.dbf" gives "./".
  std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  if (folder.back() != '/') folder += '/';
  bool done = false;
  std::string error;
  if (IsTableCode(code)) {
    const std::string temp = shell::ReserveTempTablePath(folder, "CPY");
    // No reservable name means no copy is tried.
    if (temp.empty()) {
      o.Ok = false;
      o.Message = "FAILED : Error copying records...";
      return o;
    }
    {
      GaugeBridge gauge(table, progress);
      // Any file at the reserved name is removed so the engine's copy creates it afresh.
      std::remove(temp.c_str());
      done = table.CopyFile(temp);
    }
    std::error_code ec;
    if (done) {
      // Only a finished copy reaches the target. An existing target is replaced together with its
      // companion files; otherwise the temporary files are renamed. A replace failure leaves its
      // text in error.
      done = fs::exists(target, ec) ? shell::ReplaceTableFiles(temp, target, error) : shell::RenameTableFiles(temp, target);
    }
    // On any failure the temporary table and its files are deleted.
    if (!done) shell::DeleteTableFiles(temp);
  } else {
    // Text targets reserve an empty file beside the target; if none can be made, done stays false
    // and the run reports failure.
    const std::string temp = ReserveTempFileBeside(target);
    if (!temp.empty()) {
      {
        GaugeBridge gauge(table, progress);
        std::remove(temp.c_str());
        done = table.CopyFileText(temp, static_cast<int16_t>(code));
      }
      std::error_code ec;
      // The rename happens only when the engine reported success and the temporary file exists. On
      // POSIX it replaces an existing target in one step.
      if (done && fs::exists(temp, ec)) {
        done = std::rename(temp.c_str(), target.c_str()) == 0;
      } else {
        done = false;
      }
      if (!done) std::remove(temp.c_str());
    }
  }
  o.Ok = done;
  o.Message = done ? "SUCCESS : Records were copied." : "FAILED : Error copying records...";
  // A replace error's text is appended on its own line.
  if (!error.empty()) o.Message += "\n" + error;
  return o;
}

}  // namespace exchange
