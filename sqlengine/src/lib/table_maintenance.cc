/*
 * Carries out the table definition and maintenance statements (create, alter, drop, index, pack,
 * zap, reindex) by calling the table engine's TQ functions on files inside the query's data
 * folder. Each public handler follows the same order: clear the error state, stop if the query is
 * read-only, resolve the table path through the folders, open or create the table in an engine
 * work area, work on it, then select that area and close it. The engine's current work area is
 * state that all of these calls share, so a tq_Select must come before any call that acts on a
 * particular table. ALTER TABLE builds a complete replacement under a temporary name and exchanges
 * files through TFileMoves, which can undo every rename made so far. Errors are never thrown; each
 * handler records them through error_.Fail.
 */
#include "lib/table_maintenance.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "lib/engine_api.h"
#include "rtl/strings.h"
#include "tableaccess/table_files.h"
#include "trv_field_types.h"

namespace sqlengine {
namespace fs = std::filesystem;
namespace {

// Token numbers of the column types (the SQL grammar's).
enum ColumnType : int32_t {
  // MapColumnType switches on these values; a column type not listed here ends in its "Invalid
  // Field Type" error.
  kTypeChar = 343,
  kTypeInteger = 344,
  kTypeBoolean = 345,
  kTypeDate = 346,
  kTypeTime = 347,
  kTypeDateTime = 348,
  kTypeFloat = 349,
  kTypeSmallint = 354,
  kTypeMoney = 355,
  kTypeAutoinc = 356,
  kTypeBlob = 359,
};

// Extensions of the files that belong to a table besides the DBF: its memo
// file and its production index.
constexpr const char* kCompanionExtensions[] = {".dbt", ".fpt", ".qmo", ".cdx", ".qtx"};

// StoredFieldName cuts names to this length, so "customer_name" is stored as "CUSTOMER_N".
constexpr int kMaxFieldNameLength = 10;

// Used wherever stems and extensions are compared, so that lookups on disk ignore case.
std::string Lower(const std::string& s) { return rtl::LowerCase(s); }

// The field name as the DBF header stores it: upper case, at most 10 characters.
std::string StoredFieldName(const std::string& name) {
  // Trims before upper-casing, so surrounding blanks never count towards the 10 characters.
  std::string stored = rtl::UpperCase(rtl::Trim(name));
  if (stored.size() > kMaxFieldNameLength) stored.resize(kMaxFieldNameLength);
  return stored;
}

// The first character must be a letter and the rest letters, digits or '_': "A_1" passes, "2ND"
// and "" fail. Length is not checked here.
bool ValidFieldName(const std::string& name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// The existing file of a table path: as written, or with ".dbf" when the name
// has no extension, found without regard to case.
std::string ExistingTableFile(const std::string& path) {
  // Callers test the result with FileExists rather than trusting it, because the case-insensitive
  // search may find nothing.
  fs::path p(path);
  std::string folder = p.parent_path().string();
  if (!folder.empty()) folder += '/';
  std::error_code ec;
  // Without an extension, a regular file with exactly that name wins; only otherwise is
  // "<name>.DBF" searched for in any case.
  if (!p.has_extension()) {
    if (fs::is_regular_file(p, ec)) return path;
    return tableaccess::FindFileNoCase(folder, p.filename().string() + ".DBF");
  }
  return tableaccess::FindFileNoCase(folder, p.filename().string());
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool FolderExists(const std::string& path) {
  std::error_code ec;
  // An empty path counts as existing, because a bare name such as "T.DBF" has an empty parent,
  // which means the current folder.
  return path.empty() || fs::is_directory(path, ec);
}

// The table file and its companions (memo file, production index) that exist.
std::vector<std::string> TableFiles(const std::string& table_file) {
  // The table file always comes first, even when it does not exist. Companions are files whose
  // stem matches it ignoring case and whose extension is in kCompanionExtensions. The table's own
  // .dbf is not in that list, so it is never added twice.
  std::vector<std::string> files{table_file};
  fs::path p(table_file);
  std::string stem = Lower(p.stem().string());
  std::error_code ec;
  // An empty parent would make directory_iterator fail, so the current folder is named explicitly.
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  // An iteration error ends the scan quietly; the files found so far are returned.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path candidate = it->path();
    if (Lower(candidate.stem().string()) != stem) continue;
    std::string ext = Lower(candidate.extension().string());
    for (const char* companion : kCompanionExtensions) {
      if (ext == companion && it->is_regular_file(ec)) files.push_back(candidate.string());
    }
  }
  return files;
}

void RemoveFiles(const std::vector<std::string>& files) {
  std::error_code ec;
  // Errors are ignored, so a file that is already gone is simply skipped.
  for (const std::string& f : files) fs::remove(f, ec);
}

void SyncFolder(const std::string& folder) {
  // Syncing the directory itself makes earlier renames and removals durable. A folder that cannot
  // be opened is skipped without an error.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A new, empty file with a unique name "<prefix>XXXXXX<suffix>" in `folder`.
bool MakeTempFileName(const std::string& prefix, const std::string& folder, const std::string& suffix,
                      std::string& name) {
  // For example, prefix "aq_", folder "data/" and suffix ".DBF" give the pattern
  // "data/aq_XXXXXX.DBF".
  std::string pattern = folder + prefix + "XXXXXX" + suffix;
  // mkstemps replaces the six X's and leaves the last suffix.size() bytes alone. It creates the
  // file exclusively, and the empty file stays on disk to hold the name.
  int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return false;
  ::close(fd);
  name = pattern;
  return true;
}

// Minutes, seconds and milliseconds of the current time ("nnsszzz").
std::string TimeStamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  char text[16];
  // For example, 14:07:05.042 gives "0705042". The stamp repeats every hour, which is why
  // SwapTableFiles checks for collisions.
  std::snprintf(text, sizeof text, "%02d%02d%03ld", local.tm_min, local.tm_sec, ms);
  return text;
}

// One tag of a production index, as it is rebuilt.
struct TTagSpec {
  // Unique and Descending are passed back to tq_IndexTag as 1/0 and TQ_TRUE/TQ_FALSE when
  // AlterTable rebuilds the tag.
  std::string Tag, Key, Condition;
  bool Unique = false, Descending = false;
};

// The tags of the current work area's open orders.
std::vector<TTagSpec> ReadTags() {
  std::vector<TTagSpec> tags;
  int32_t count = TQ(tq_SysProp)(3000, 0);
  for (int16_t k = 1; k <= count; ++k) {
    // Each order must be made current before tq_IndexKey, tq_IndexCondition, tq_IndexType and the
    // descending property can describe it.
    TQ(tq_SetOrder)(k);
    TTagSpec tag;
    tag.Tag = EngineText(TQ(tq_TagName)(k));
    tag.Key = EngineText(TQ(tq_IndexKey)());
    tag.Condition = EngineText(TQ(tq_IndexCondition)());
    int16_t type = TQ(tq_IndexType)();
    tag.Unique = type == 2 || type == 4;
    tag.Descending = TQ(tq_SysProp)(3002, 0) != 0;
    tags.push_back(std::move(tag));
  }
  // Resets the work area to order 0 after walking the tags.
  TQ(tq_SetOrder)(0);
  return tags;
}

std::vector<TFieldSpec> ReadFields() {
  std::vector<TFieldSpec> fields;
  int16_t count = TQ(tq_FieldCount)();
  for (int16_t i = 1; i <= count; ++i) {
    TFieldSpec f;
    f.Name = EngineText(TQ(tq_FieldName)(i));
    std::string type = EngineText(TQ(tq_FieldType)(f.Name.c_str()));
    // A field whose type text comes back empty is treated as character.
    f.Type = type.empty() ? 'C' : type[0];
    f.Width = TQ(tq_FieldWidth)(f.Name.c_str());
    f.Decimals = TQ(tq_FieldDecimals)(f.Name.c_str());
    fields.push_back(std::move(f));
  }
  return fields;
}

// Defines and writes a table; it is then open exclusively in the current
// work area.  False when the engine refused it.
bool CreateTableFile(const std::string& path, const std::string& alias, int16_t driver,
                     const std::vector<TFieldSpec>& fields) {
  // The engine needs this order: tq_CreateNew with the field count, one create call per field,
  // then tq_CreateExec. On success the table stays open in the current work area.
  if (TQ(tq_CreateNew)(path.c_str(), alias.c_str(), driver, static_cast<int16_t>(fields.size())) <= 0) return false;
  for (const TFieldSpec& f : fields) {
    std::string type(1, f.Type);
    // Nullable has an effect only with driver 2; for other drivers the field is created without
    // the flag.
    if (f.Nullable && driver == 2) {
      // May hold NULL: a later FoxPro table with null flags.
      TQ(tq_CreateFieldFlags)(f.Name.c_str(), type.c_str(), static_cast<int16_t>(f.Width),
                              static_cast<int16_t>(f.Decimals), 0x02);
    } else {
      TQ(tq_CreateField)(f.Name.c_str(), type.c_str(), static_cast<int16_t>(f.Width), static_cast<int16_t>(f.Decimals));
    }
  }
  if (TQ(tq_CreateExec)() == 0) return false;
  // A field the engine refused would be missing: the table is then not what was asked for.
  if (TQ(tq_FieldCount)() != static_cast<int16_t>(fields.size())) {
    // Closing the half-made table lets the caller remove its files. When tq_CreateExec itself
    // fails, nothing is closed here.
    TQ(tq_Close)();
    return false;
  }
  return true;
}

// Checks a structure before the engine sees it: names, duplicates, widths.
bool CheckStructure(const std::vector<TFieldSpec>& fields, std::string& error) {
  // Checks only the field count, the names and case-insensitive duplicates, and stops at the first
  // problem. New columns have their widths checked earlier, in MapColumnType.
  if (fields.empty()) {
    error = "a table needs at least one field";
    return false;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldSpec& f = fields[i];
    if (!ValidFieldName(f.Name)) {
      error = "invalid field name " + f.Name;
      return false;
    }
    // Compares each name with every earlier one. For "Qty" and "QTY", the second is reported as
    // the duplicate.
    for (size_t j = 0; j < i; ++j) {
      if (rtl::SameText(fields[j].Name, f.Name)) {
        error = "duplicate field name " + f.Name;
        return false;
      }
    }
  }
  return true;
}

// Moves files, undoing every move made so far when one fails.
class TFileMoves {
 public:
  // Move never overwrites an existing target. A move is recorded only after rename succeeds, so
  // Undo reverses exactly the moves that happened.
  bool Move(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (fs::exists(to, ec)) return false;
    fs::rename(from, to, ec);
    if (ec) return false;
    done_.push_back({from, to});
    return true;
  }
  void Undo() {
    std::error_code ec;
    // Moves are reversed newest first, so a name freed by an earlier move is taken back only after
    // the later move has left it. Rename errors here are ignored.
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) fs::rename(it->second, it->first, ec);
    done_.clear();
  }
  // Forgets the moves so that a later Undo does nothing; SwapTableFiles calls it once every move
  // has succeeded.
  void Keep() { done_.clear(); }

 private:
  std::vector<std::pair<std::string, std::string>> done_;
};

// The name a companion of the new table takes beside the old table file:
// the old companion's own spelling when there was one of that kind, else the
// old stem with the extension in the case of the old table's extension.
std::string TargetName(const std::string& old_table, const std::vector<std::string>& old_files,
                       const std::string& new_file) {
  // Example: old table "data/Orders.DBF" with old file "data/orders.fpt", and new file "aq_….FPT"
  // gives "data/orders.fpt", which is free because the old files have already been moved to the
  // backup. With no old memo file, the result is "data/Orders.FPT".
  std::string ext = fs::path(new_file).extension().string();
  for (const std::string& f : old_files) {
    if (f != old_table && Lower(fs::path(f).extension().string()) == Lower(ext)) return f;
  }
  fs::path target(old_table);
  std::string table_ext = target.extension().string();
  // The case is taken from the last character of the old table's extension: "F" in ".DBF" gives
  // upper case.
  bool upper = !table_ext.empty() && std::isupper(static_cast<unsigned char>(table_ext.back()));
  for (char& c : ext) c = char(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
  target.replace_extension(ext);
  return target.string();
}

// Replaces the old table's files by the new table's: the old ones become the
// backup "<stem>.Bak_<stamp><ext>", the new ones take their places.  On any
// failure every file is back where it was and the reason is in `error`.
bool SwapTableFiles(const std::string& old_table, const std::string& new_table, std::string& error) {
  // Both file lists are taken before any rename, so later moves do not change them.
  std::vector<std::string> old_files = TableFiles(old_table);
  std::vector<std::string> new_files = TableFiles(new_table);
  fs::path old_path(old_table);
  std::string folder = old_path.parent_path().string();
  // Example: "data/Orders.DBF" gives base "data/Orders.Bak_0705042", with backup files
  // "data/Orders.Bak_0705042.DBF", "….fpt" and so on.
  std::string base = (old_path.parent_path() / old_path.stem()).string() + ".Bak_" + TimeStamp();
  std::string backup = base;
  // Appends "_1", "_2" and so on until no old file's extension collides with an existing backup
  // name.
  for (int n = 1;; ++n) {
    bool free = true;
    for (const std::string& f : old_files) {
      if (fs::exists(backup + fs::path(f).extension().string())) free = false;
    }
    if (free) break;
    backup = base + "_" + std::to_string(n);
  }
  TFileMoves moves;
  // The old files move first, so their names are free when the new files take them.
  for (const std::string& f : old_files) {
    if (!moves.Move(f, backup + fs::path(f).extension().string())) {
      moves.Undo();
      error = "[Error:sql_AlterTable] Error renaming old file";
      return false;
    }
  }
  for (const std::string& f : new_files) {
    // The new DBF takes the old table's exact path; its companions are named by TargetName.
    std::string target = f == new_table ? old_table : TargetName(old_table, old_files, f);
    // A single TFileMoves records both phases, so a failure here also restores the old files from
    // the backup.
    if (!moves.Move(f, target)) {
      moves.Undo();
      error = "[Error:sql_AlterTable] Error setting up new table";
      return false;
    }
  }
  moves.Keep();
  // Makes the whole exchange durable once it is complete.
  SyncFolder(folder);
  return true;
}

}  // namespace

bool MapColumnType(const TCreateField& column, TFieldSpec& spec, std::string& error) {
  // Stored name example: " amount " becomes "AMOUNT". Decimals start at 0 for every type except
  // float and money.
  spec.Name = StoredFieldName(column.FieldName);
  spec.Decimals = 0;
  switch (column.FieldType) {
    case kTypeChar:
      spec.Type = 'C';
      spec.Width = column.Size;
      // Character widths from 1 to 1023 are accepted; CHAR(0) or CHAR(2000) fails with the width
      // as given.
      if (spec.Width < 1 || spec.Width > 1023) {
        error = "Invalid field length [" + std::to_string(column.Size) + "] of " + spec.Name;
        return false;
      }
      return true;
    case kTypeInteger:
    case kTypeAutoinc:
      spec.Type = 'N';
      // Integer and autoinc both become a plain numeric field 11 wide with no decimals.
      spec.Width = 11;
      return true;
    case kTypeSmallint:
      spec.Type = 'N';
      spec.Width = 6;
      return true;
    case kTypeBoolean:
      spec.Type = 'L';
      spec.Width = 1;
      return true;
    case kTypeDate:
    case kTypeTime:
    case kTypeDateTime:
      // Date, time and datetime all map to the same 8-wide 'D' field.
      spec.Type = 'D';
      spec.Width = 8;
      return true;
    case kTypeFloat:
    case kTypeMoney: {
      spec.Type = 'N';
      // Traces: FLOAT with no precision gives 20,4 and MONEY gives 20,2. (10,2) passes. (10,9)
      // fails because 9 > 8. (25,2) fails because the width is over 20. (20,16) fails because the
      // decimals are over 15. A negative scale becomes 0.
      bool declared = column.Precision > 0;
      spec.Width = declared ? column.Precision : 20;
      spec.Decimals = declared ? (column.Scale < 0 ? 0 : column.Scale) : (column.FieldType == kTypeMoney ? 2 : 4);
      if (spec.Width > 20 || (spec.Decimals > 0 && spec.Decimals > spec.Width - 2) || spec.Decimals > 15) {
        error = "Invalid field length [" + std::to_string(spec.Width) + "," + std::to_string(spec.Decimals) +
                "] of " + spec.Name;
        return false;
      }
      return true;
    }
    case kTypeBlob:
      // Blobs become memo fields with width 10.
      spec.Type = 'M';
      spec.Width = 10;
      return true;
    default:
      error = "Invalid Field Type [" + std::to_string(column.FieldType) + "]";
      return false;
  }
}

bool BuildIndexKey(const std::vector<std::string>& columns, std::string& key, std::string& error) {
  // The key is cleared first, so a failure leaves it empty.
  key.clear();
  if (columns.empty()) {
    error = "no columns";
    return false;
  }
  std::vector<TFieldSpec> fields;
  std::vector<trv::fields::KeyForm> keys;  // each field's part of a key over several fields
  bool all_character = true;
  for (const std::string& column : columns) {
    std::string name = rtl::Trim(column);
    // The columns are looked up in the current work area, so the caller must have the target table
    // selected; a name that fails ValidFieldName is reported as not found.
    if (!ValidFieldName(name) || TQ(tq_FieldNum)(name.c_str()) <= 0) {
      error = "Field " + name + " was not found";
      return false;
    }
    TFieldSpec f;
    f.Name = rtl::UpperCase(name);
    std::string type = EngineText(TQ(tq_FieldType)(f.Name.c_str()));
    f.Type = type.empty() ? 'C' : type[0];
    f.Width = TQ(tq_FieldWidth)(f.Name.c_str());
    f.Decimals = TQ(tq_FieldDecimals)(f.Name.c_str());
    // A type FieldTypeOf does not know, or one with key form kNone, cannot be part of a key.
    const trv::fields::FieldType* kind = trv::fields::FieldTypeOf(f.Type, f.Width);
    const trv::fields::KeyForm key_form = kind != nullptr ? kind->key : trv::fields::KeyForm::kNone;
    if (key_form == trv::fields::KeyForm::kNone) {
      error = "Field " + f.Name + " cannot be indexed";
      return false;
    }
    if (key_form != trv::fields::KeyForm::kText) all_character = false;
    fields.push_back(std::move(f));
    keys.push_back(key_form);
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldSpec& f = fields[i];
    std::string part = f.Name;
    // Example: NAME (text form) and QTY (number form, width 6, 0 decimals) give
    // "NAME+STR(QTY,6,0)". NAME and CITY, both text, give "NAME+CITY", and a single column stays
    // bare.
    if (fields.size() > 1 && !all_character) {
      switch (keys[i]) {
        case trv::fields::KeyForm::kDate: part = "DTOS(" + f.Name + ")"; break;
        case trv::fields::KeyForm::kLogical: part = "IIF(" + f.Name + ",\"T\",\"F\")"; break;
        case trv::fields::KeyForm::kNumber:
          part = "STR(" + f.Name + "," + std::to_string(f.Width) + "," + std::to_string(f.Decimals) + ")";
          break;
        default: break;  // text as it stands
      }
    }
    if (i > 0) key += "+";
    key += part;
  }
  return true;
}

std::string TTableMaintenance::MakeUniqueAlias(const std::string& file_name) {
  // An empty file name gives an empty alias, without asking the engine.
  if (file_name.empty()) return {};
  // Trace from the file-name part "order-items.dbf": "ORDER-ITEMS.DBF", then "ORDER-ITEMS" at the
  // dot, then "ORDER-IT" at 8 characters, then "ORDER_IT". Digits in the base also become '_'.
  std::string base = rtl::UpperCase(FileNamePart(file_name));
  size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  if (base.size() > 8) base.resize(8);
  for (char& c : base) {
    if (c < 'A' || c > 'Z') c = '_';
  }
  std::string alias = base;
  // While the engine already knows the alias, the tail is replaced by a number that keeps it at 8
  // characters: "ORDER_I1", … "ORDER_I9", "ORDER_10".
  for (int n = 1; TQ(tq_WorkArea)(alias.c_str()) != 0; ++n) {
    std::string digits = std::to_string(n);
    size_t keep = digits.size() >= 8 ? 0 : 8 - digits.size();
    alias = base.substr(0, keep) + digits;
  }
  return alias;
}

bool TTableMaintenance::Refuse(const char* statement) {
  // Returns true when refused, after recording the error; every handler returns at once on true.
  if (!defaults_.ReadOnly) return false;
  error_.Fail(std::string("[Error:") + statement + "] The query is read-only: tables cannot be changed");
  return true;
}

bool TTableMaintenance::TablePath(const std::string& name, bool add_extension, const char* statement,
                                  std::string& path) {
  std::string error;
  std::string trimmed = rtl::Trim(name);
  if (!folders_.Resolve(trimmed, path, error)) {
    error_.Fail(std::string("[Error:") + statement + "] " + error);
    return false;
  }
  // Only CreateTable asks for ".DBF"; the other handlers rely on ExistingTableFile or on the
  // engine to find the file.
  if (add_extension && fs::path(path).extension().empty()) path += ".DBF";
  // Every maintenance statement writes: no file of the table may lie
  // outside the data folder through a symbolic link.
  if (folders_.LeavesByLink(path, error)) {
    error_.Fail(std::string("[Error:") + statement + "] " + error);
    return false;
  }
  return true;
}

int16_t TTableMaintenance::DriverForCreate() const {
  int type = defaults_.DefaultTableType;
  // Table types 0 and 4 create with driver 2; any other type is passed through unchanged.
  return static_cast<int16_t>(type == 0 || type == 4 ? 2 : type);
}

int16_t TTableMaintenance::OpenExclusive(const std::string& path) {
  std::string alias = MakeUniqueAlias(path);
  int16_t area = TQ(tq_Use)(path.c_str(), alias.c_str(), TQ_OPEN_EXCLUSIVE, defaults_.DefaultTableType);
  // Returns 0 when the engine gives no work area, so callers test for area < 1.
  if (area < 1) return 0;
  // Translation and password are set right after the open, for the table just opened.
  TQ(tq_SetTranslate)(defaults_.DefaultOEMTranslate ? TQ_TRUE : TQ_FALSE);
  if (!defaults_.DefaultPassword.empty()) TQ(tq_SetPassword)(defaults_.DefaultPassword.c_str());
  return area;
}

void TTableMaintenance::CreateTable(const TCreateTableItem& item) {
  error_.Clear();
  if (Refuse("sql_CreateTable")) return;
  std::string path;
  // The table's name is read as every other statement reads it: inside the
  // data folder, sub-folders included; a name that reaches out of the folder
  // is refused.
  if (!TablePath(rtl::Trim(item.TableName), true, "sql_CreateTable", path)) return;
  // The parent folder must already exist; folders are never created.
  if (!FolderExists(fs::path(path).parent_path().string())) {
    error_.Fail("[Error:sql_CreateTable] No such folder: " + fs::path(path).parent_path().string());
    return;
  }
  // ExistingTableFile searches ignoring case, so an existing "orders.dbf" blocks "ORDERS.DBF".
  if (FileExists(ExistingTableFile(path))) {
    error_.Fail("[Error:sql_CreateTable] Table already exists: " + FileNamePart(path));
    return;
  }
  std::vector<TFieldSpec> fields;
  std::string error;
  for (int i = 0; i < item.Fields.Count(); ++i) {
    TFieldSpec spec;
    if (!MapColumnType(*item.Fields.Items(i), spec, error)) {
      error_.Fail(error);
      return;
    }
    // A column may hold NULL unless NOT NULL says otherwise (a primary key's
    // fields never do).
    spec.Nullable = !item.Fields.Items(i)->NotNull;
    for (const std::string& key : item.PrimaryKey) {
      // A primary key entry matches a column by its name as written, ignoring case and the key's
      // surrounding blanks.
      if (rtl::SameText(rtl::Trim(key), item.Fields.Items(i)->FieldName)) spec.Nullable = false;
    }
    fields.push_back(std::move(spec));
  }
  if (!CheckStructure(fields, error)) {
    error_.Fail("[Error:sql_CreateTable] " + error);
    return;
  }
  int16_t driver = DriverForCreate();
  if (!CreateTableFile(path, MakeUniqueAlias(path), driver, fields)) {
    error_.Fail("sql_CreateTable");
    // Removes whatever files the failed create left behind under this table's stem.
    RemoveFiles(TableFiles(path));
    return;
  }
  // CreateTableFile left the new table open and current, so BuildIndexKey reads its fields. Type 1
  // gets a separate .NTX beside the table; other types get a "PRIMARY" tag. A failed index records
  // an error but keeps the table.
  if (!item.PrimaryKey.empty()) {
    std::string key;
    int16_t order = 0;
    if (BuildIndexKey(item.PrimaryKey, key, error)) {
      if (defaults_.DefaultTableType == 1) {
        std::string index = fs::path(path).replace_extension(".NTX").string();
        order = TQ(tq_Index)(index.c_str(), key.c_str(), 0, TQ_FALSE, "");
      } else {
        order = TQ(tq_IndexTag)("", "PRIMARY", key.c_str(), 0, TQ_FALSE, "");
      }
    }
    if (order == 0) error_.Fail("Unable to create index!");
  }
  TQ(tq_Close)();
  // The table counts as created only if its file is on disk after the close.
  if (!FileExists(path)) error_.Fail("sql_CreateTable");
}

void TTableMaintenance::CreateIndex(bool unique, bool descending, const std::string& table_name,
                                    const std::string& index_name, const std::vector<std::string>& columns) {
  error_.Clear();
  if (Refuse("sql_CreateIndex")) return;
  std::string path;
  // The table's name is read as every other statement reads it: inside the
  // data folder, sub-folders included; a name that reaches out of the folder
  // is refused.
  if (!TablePath(rtl::Trim(table_name), false, "sql_CreateIndex", path)) return;
  int16_t area = OpenExclusive(path);
  if (area < 1) {
    error_.Fail("[Error:sql_CreateIndex] Opening " + path + " in exclusive mode");
    return;
  }
  std::string key, error;
  // OpenExclusive left the table current, which is what BuildIndexKey needs to find the columns.
  if (!BuildIndexKey(columns, key, error)) {
    error_.Fail("sql_CreateIndex : Error: " + error);
    // Every exit selects the area first, so tq_Close closes this table and no other.
    TQ(tq_Select)(area);
    TQ(tq_Close)();
    return;
  }
  // Only the file-name part of the index name is kept, so the index cannot be placed outside the
  // table's folder.
  std::string index = FileNamePart(rtl::Trim(index_name));
  int16_t order;
  TQ(tq_Select)(area);
  if (defaults_.DefaultTableType == 1) {
    if (fs::path(index).extension().empty()) index += ".NTX";
    // The index file lies beside its table.
    index = (fs::path(path).parent_path() / index).string();
    order = TQ(tq_Index)(index.c_str(), key.c_str(), unique ? 1 : 0, descending ? TQ_TRUE : TQ_FALSE, "");
  } else {
    // For other table types the index becomes a tag in the production index, named by the index
    // name.
    order = TQ(tq_IndexTag)("", index.c_str(), key.c_str(), unique ? 1 : 0, descending ? TQ_TRUE : TQ_FALSE, "");
  }
  if (order == 0) error_.Fail("sql_CreateIndex : Error");
  TQ(tq_Select)(area);
  TQ(tq_Close)();
}

void TTableMaintenance::AlterTable(const TCreateTableItem& item) {
  error_.Clear();
  if (Refuse("sql_AlterTable")) return;
  std::string path;
  // The table's name is read as every other statement reads it: inside the
  // data folder, sub-folders included; a name that reaches out of the folder
  // is refused.
  if (!TablePath(rtl::Trim(item.TableName), false, "sql_AlterTable", path)) return;
  // From here on, path is the file as it exists on disk, found ignoring case.
  path = ExistingTableFile(path);
  if (!FileExists(path)) {
    error_.Fail("[Error:sql_AlterTable] No such table: " + path);
    return;
  }
  int16_t driver = defaults_.DefaultTableType;

  // The old table: its structure, tags, encryption and record count.
  int16_t area = OpenExclusive(path);
  if (area < 1) {
    error_.Fail("[Error:sql_AlterTable] Could not open the file exclusive");
    return;
  }
  // Fields, tags, encryption and record count are all read while the old table is open, because it
  // is closed before the new structure is built.
  std::vector<TFieldSpec> fields = ReadFields();
  std::vector<TTagSpec> tags = ReadTags();
  bool encrypted = TQ(tq_IsEncrypted)(0) != 0;
  int32_t count = TQ(tq_RecCount)();
  TQ(tq_Select)(area);
  TQ(tq_Close)();

  // The new structure.
  std::string error;
  for (int i = 0; i < item.Fields.Count(); ++i) {
    const TCreateField& column = *item.Fields.Items(i);
    // A DROP removes every field whose name matches and fails if none does. Drops and additions
    // apply in statement order, and added fields go at the end.
    if (column.MustDrop) {
      std::string name = rtl::Trim(column.FieldName);
      size_t before = fields.size();
      std::erase_if(fields, [&](const TFieldSpec& f) { return rtl::SameText(rtl::Trim(f.Name), name); });
      if (fields.size() == before) {
        error_.Fail("[Error:sql_AlterTable] Field " + name + " does not exist");
        return;
      }
      continue;
    }
    TFieldSpec spec;
    if (!MapColumnType(column, spec, error)) {
      error_.Fail(error);
      return;
    }
    fields.push_back(std::move(spec));
  }
  // An added column whose name equals a kept field fails here as a duplicate.
  if (!CheckStructure(fields, error)) {
    error_.Fail("[Error:sql_AlterTable] " + error);
    return;
  }

  // The new table beside the old one, under a unique temporary name.
  std::string folder = fs::path(path).parent_path().string();
  if (!folder.empty()) folder += '/';
  std::string new_path;
  // The temporary file sits in the same folder as the table, so the later exchange is a rename
  // within one folder.
  if (!MakeTempFileName("aq_", folder, ".DBF", new_path)) {
    error_.Fail("[Error:sql_AlterTable] Error creating table with new structure");
    return;
  }
  std::string new_alias = rtl::UpperCase(fs::path(new_path).stem().string());
  // fail closes the new table if it is open, removes its files (including the placeholder made by
  // mkstemps) and records the text. The old table is never touched.
  auto fail = [&](const std::string& text) {
    int16_t open = TQ(tq_WorkArea)(new_alias.c_str());
    if (open > 0) {
      TQ(tq_Select)(open);
      TQ(tq_Close)();
    }
    RemoveFiles(TableFiles(new_path));
    error_.Fail(text);
  };
  // Driver 0 becomes 2 here; other types, including 4, are passed as they are.
  if (!CreateTableFile(new_path, new_alias, driver == 0 ? 2 : driver, fields)) {
    fail("[Error:sql_AlterTable] Error creating table with new structure");
    return;
  }
  TQ(tq_SetTranslate)(defaults_.DefaultOEMTranslate ? TQ_TRUE : TQ_FALSE);
  if (!defaults_.DefaultPassword.empty()) TQ(tq_SetPassword)(defaults_.DefaultPassword.c_str());
  // Every record moves, the deleted ones with their mark, so that record
  // numbers stay as they were.
  bool deleted_hidden = TQ(tq_SysProp)(1006, 0) != 0;
  // Shows deleted records to the append, then restores the previous setting whether or not the
  // append worked.
  TQ(tq_SetDeleted)(TQ_FALSE);
  bool appended_ok = TQ(tq_AppendFrom)(path.c_str(), driver, "") != 0;
  TQ(tq_SetDeleted)(deleted_hidden ? TQ_TRUE : TQ_FALSE);
  if (!appended_ok) {
    fail("[Error:sql_AlterTable] Error appending records");
    return;
  }
  // Commits before counting, so the count reflects the appended records.
  TQ(tq_Commit)();
  int32_t appended = TQ(tq_RecCount)();
  // Every record must arrive. For example, 120 old and 118 new fails with "… 120 118".
  if (appended != count) {
    fail("[Error:sql_AlterTable] Incomplete appending records " + std::to_string(count) + " " +
         std::to_string(appended));
    return;
  }
  if (encrypted && TQ(tq_DbfEncrypt)() == 0) {
    fail("[Error:sql_AlterTable] Error encrypting the new table");
    return;
  }
  // The production index again, without the tags over dropped fields.
  for (const TTagSpec& tag : tags) {
    // A tag is skipped when tq_EvalTest gives 0 for its key, or when it has a condition for which
    // tq_EvalTest does not give 3.
    if (TQ(tq_EvalTest)(tag.Key.c_str()) == 0) continue;
    if (!tag.Condition.empty() && TQ(tq_EvalTest)(tag.Condition.c_str()) != 3) continue;
    if (TQ(tq_IndexTag)("", tag.Tag.c_str(), tag.Key.c_str(), tag.Unique ? 1 : 0,
                        tag.Descending ? TQ_TRUE : TQ_FALSE, tag.Condition.c_str()) == 0) {
      fail("[Error:sql_AlterTable] Error rebuilding the index tag " + tag.Tag);
      return;
    }
  }
  // The new table must be closed before its files can be renamed.
  TQ(tq_Close)();
  if (!SwapTableFiles(path, new_path, error)) {
    // A failed swap has already undone its moves, so the old table is whole and only the new files
    // are removed.
    RemoveFiles(TableFiles(new_path));
    error_.Fail(error);
  }
}

void TTableMaintenance::DropTable(const std::string& table_name) {
  error_.Clear();
  if (Refuse("sql_DropTable")) return;
  std::string path;
  if (!TablePath(table_name, false, "sql_DropTable", path)) return;
  path = ExistingTableFile(path);
  if (!FileExists(path)) {
    error_.Fail("[Error:sql_DropTable] No such table: " + path);
    return;
  }
  // Only a table nobody else has open goes.
  int16_t area = OpenExclusive(path);
  if (area < 1) {
    error_.Fail("[Error:sql_DropTable] Error opening table exclusive :" + rtl::Trim(table_name));
    return;
  }
  TQ(tq_Select)(area);
  TQ(tq_Close)();
  std::vector<std::string> files = TableFiles(path);
  std::error_code ec;
  // Stops at the first file that cannot be removed; files removed before it stay removed.
  for (const std::string& f : files) {
    if (!fs::remove(f, ec) || ec) {
      error_.Fail("[Error:sql_DropTable] Error deleting " + f);
      return;
    }
  }
  SyncFolder(fs::path(path).parent_path().string());
}

void TTableMaintenance::DropIndex(const std::string& table_name, const std::string& index_name) {
  error_.Clear();
  if (Refuse("sql_DropIndex")) return;
  std::string path;
  if (!TablePath(table_name, false, "sql_DropIndex", path)) return;
  std::string index = rtl::Trim(index_name);
  int16_t area = OpenExclusive(path);
  if (area < 1) {
    error_.Fail("[Error:sql_DropIndex] Error opening table exclusive :" + rtl::Trim(table_name));
    return;
  }
  TQ(tq_Select)(area);
  bool dropped = false;
  int32_t count = TQ(tq_SysProp)(3000, 0);
  // Tags are matched by name ignoring case; the loop ends once one tag is deleted.
  for (int16_t k = 1; k <= count && !dropped; ++k) {
    if (rtl::SameText(EngineText(TQ(tq_TagName)(k)), index)) dropped = TQ(tq_TagDelete)(index.c_str()) != 0;
  }
  TQ(tq_Close)();
  if (dropped) return;
  // A single-index file beside the table.
  std::string folder = fs::path(path).parent_path().string();
  if (!folder.empty()) folder += '/';
  // If no tag matched, a stand-alone index file beside the table is tried, with ".NTX" added when
  // the name has no extension.
  std::string file = FileNamePart(index);
  if (fs::path(file).extension().empty()) file += ".NTX";
  std::string index_path = tableaccess::FindFileNoCase(folder, file);
  std::string ext = Lower(fs::path(index_path).extension().string());
  std::error_code ec;
  // Only .ntx or .idx files are removed, and only when HasParentReference does not hold for the
  // name.
  if (!HasParentReference(index) && (ext == ".ntx" || ext == ".idx") && fs::remove(index_path, ec) && !ec) return;
  error_.Fail("[Error:sql_DropIndex] No index " + index + " on table " + rtl::Trim(table_name));
}

void TTableMaintenance::PackTables(const TTableList& tables) { RunOnTables(tables, Operation::kPack); }
void TTableMaintenance::ZapTables(const TTableList& tables) { RunOnTables(tables, Operation::kZap); }
void TTableMaintenance::ReindexTables(const TTableList& tables) { RunOnTables(tables, Operation::kReindex); }

void TTableMaintenance::RunOnTables(const TTableList& tables, Operation operation) {
  struct Texts {
    const char* statement;
    const char* opening;
    const char* failing;
  };
  // Indexed by the Operation value, so these entries must keep the order kPack, kZap, kReindex.
  static constexpr Texts kTexts[] = {
      {"sql_PackTable", "[Error:sql_PackTable] Error opening table exclusive :",
       "[Error:sql_PackTable] Error packing table :"},
      {"sql_ZapTable", "[Error:sql_ZapTable] Error opening table exclusive :",
       "[Error:sql_ZapTable] Error zapping table :"},
      {"sql_ReindexTable", "[Error:sql_ReindexTable] Error opening table exclusive :",
       "[Error:sql_ReindexTable] Error reindexing table :"},
  };
  const Texts& texts = kTexts[static_cast<int>(operation)];
  error_.Clear();
  if (Refuse(texts.statement)) return;
  std::vector<int16_t> areas;
  bool ok = true;
  // All tables are opened before any is changed, so a table that cannot be opened stops the
  // statement with nothing altered.
  for (int i = 0; i < tables.Count() && ok; ++i) {
    std::string name = rtl::Trim(tables.Items(i).TableName);
    std::string path;
    if (!TablePath(name, false, texts.statement, path)) {
      ok = false;
      break;
    }
    int16_t area = OpenExclusive(path);
    if (area < 1) {
      error_.Fail(texts.opening + name);
      ok = false;
      break;
    }
    areas.push_back(area);
  }
  // Operations run in list order and stop at the first failure; later tables stay unchanged.
  for (size_t i = 0; i < areas.size() && ok; ++i) {
    TQ(tq_Select)(areas[i]);
    int32_t before = TQ(tq_RecCount)();
    // The error count is snapshotted so that only errors raised by this operation count.
    int32_t errors_before = errors_ != nullptr ? errors_->Count : 0;
    switch (operation) {
      case Operation::kPack: TQ(tq_Pack)(); break;
      case Operation::kZap: TQ(tq_Zap)(); break;
      case Operation::kReindex: TQ(tq_Reindex)(); break;
    }
    // The engine reports a failure only through its error record; a work area
    // that lost its table, or a zap that left records, failed.
    bool failed = (errors_ != nullptr && errors_->Count != errors_before) || TQ(tq_OpenMode)() < 0 ||
                  (operation == Operation::kZap && TQ(tq_RecCount)() != 0) ||
                  (operation == Operation::kPack && TQ(tq_RecCount)() > before);
    if (failed) {
      error_.Fail(texts.failing + rtl::Trim(tables.Items(static_cast<int>(i)).TableName));
      ok = false;
    }
  }
  // Every area opened above is closed, whatever the outcome.
  for (int16_t area : areas) {
    TQ(tq_Select)(area);
    TQ(tq_Close)();
  }
}

}  // namespace sqlengine
