/*
 * Keeps each table's view state in a shared FoxPro table. Free functions pack the four view arrays
 * into a TViewState's memo strings, with their counts in BlobInfo, and unpack them again with
 * bounded counts. TViewStateTable owns the engine table and moves one TViewState at a time in and
 * out of it. Open must succeed before Save or Find do anything: it probes the file, waits on
 * locks, rebuilds a damaged index once, restructures to ViewStateTableInfo and rebuilds the tag,
 * or sets damaged files aside and creates a new table. Records are keyed by ViewStateKey and
 * located by SeekKey through the 240-character tag.
 */
#include "shell/view_state.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "rtl/strings.h"
#include "settings/program_folder.h"
#include "shell/engine_errors.h"
#include "shell/index_tags.h"
#include "shell/progress.h"
#include "shell/prompt_service.h"
#include "shell/small_routines.h"
#include "shell/table_files.h"
#include "shell/table_ops.h"
#include "tableaccess/table_files.h"

namespace shell {

namespace fs = std::filesystem;
using tableaccess::TZorvanTable;

namespace {

// These four codes are the ones that make Open rename the file aside and create a new table; any
// other non-zero probe result only gets a warning and leaves the table closed.
constexpr int32_t kErrNotDbf = 105, kErrCorruptHeader = 106, kErrMemoMissing = 107, kErrCorruptMemo = 108;
// OpenExisting retries on this code, and Save treats it as another program holding the record or
// table, so it returns false without a message.
constexpr int32_t kErrLockFailed = 300;

bool IsDamage(int32_t error) {
  return error == kErrNotDbf || error == kErrCorruptHeader || error == kErrMemoMissing || error == kErrCorruptMemo;
}
// Any code from 600 through 699 counts as index damage: OpenExisting deletes the index files once
// and probes again.
bool IsIndexDamage(int32_t error) { return error >= 600 && error < 700; }

// The one-digit fields cannot hold more: an order number that does not fit
// is stored as 0 (unknown; the index name restores the order), a column
// count or page as the largest that fits.
int32_t OneDigit(int32_t value) { return value < 0 ? 0 : value > 9 ? 9 : value; }

// Pads to the FULLPATH width so that a prefix compares like the stored fixed-width field value:
// "/a" becomes "/a" plus 252 spaces, of which the first 240 characters are sought in the tag. A
// key already 254 or longer is returned unchanged.
std::string PaddedKey(const std::string& key) {
  return key.size() >= kViewStatePathWidth ? key : key + std::string(kViewStatePathWidth - key.size(), ' ');
}

// Field access that tolerates a missing field (every step runs only when its
// field exists).
db::TField* FieldOf(tableaccess::TZorvanTable& table, const char* name) { return table.FindField(name); }

// Local time as year, month and day, a dash, then hours, minutes and seconds; used only in the
// name of a damaged table's backup.
std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

// ---- records and arrays ----

void StoreArrays(TViewState& state, const TViewArrays& arrays) {
  // The decoders take the record count from BlobInfo, so the counts below must describe exactly
  // these four encoded strings.
  state.GridCols = EncodeGridColumns(arrays.ColumnInfoList);
  state.ExtraIndexes = EncodeExtraIndexes(arrays.ExtraIndexList);
  state.Expressions = EncodeExpressions(arrays.NamedExpressionList);
  state.FieldExprs = EncodeFieldExprs(arrays.FieldExprList);
  TViewStateBlobInfo info;
  // The column count is kept at 32 bits, the other three are cast to the 16-bit fields of
  // TViewStateBlobInfo.
  info.ColumnCount = static_cast<int32_t>(arrays.ColumnInfoList.size());
  info.ExtraIndexCount = static_cast<uint16_t>(arrays.ExtraIndexList.size());
  info.ExpressionCount = static_cast<uint16_t>(arrays.NamedExpressionList.size());
  info.FieldExprCount = static_cast<uint16_t>(arrays.FieldExprList.size());
  state.BlobInfo = EncodeBlobInfo(info);
}

void CaptureTableViewState(tableaccess::TZorvanTable& table, TViewState& state) {
  state.TableType = tableaccess::TableTypeCode(table.TableType());
  // With the table closed, the order number and record number are stored as 0; the type and index
  // name are read either way.
  state.IndexOrd = table.Active() ? table.IndexOrd() : 0;
  state.IndexName = table.IndexName();
  state.RecNo = table.Active() ? table.RecNo() : 0;
}

// Example: with a stored column count of 0 and field_count 12, twelve columns are decoded; a count
// of 1500 also falls back to field_count.
std::optional<TGridColumnInfoList> RestoredColumnInfo(const TViewState& state, int field_count) {
  if (state.GridCols.empty()) return std::nullopt;
  int32_t count = DecodeBlobInfo(state.BlobInfo).ColumnCount;
  if (count < 1 || count > 1021) count = field_count;
  // The negative check matters only when field_count itself is negative; then zero columns are
  // decoded.
  return DecodeGridColumns(state.GridCols, static_cast<std::size_t>(count < 0 ? 0 : count));
}

TExtraIndexInfoList RestoredExtraIndexes(const TViewState& state) {
  if (state.ExtraIndexes.empty()) return {};
  uint16_t count = DecodeBlobInfo(state.BlobInfo).ExtraIndexCount;
  // A count outside 1..248 asks the decoder for no records, so an implausible count restores no
  // extra index files.
  if (count < 1 || count > 248) count = 0;
  return DecodeExtraIndexes(state.ExtraIndexes, count);
}

std::optional<TExpressionList> RestoredExpressions(const TViewState& state) {
  if (state.Expressions.empty()) return std::nullopt;
  // Here the stored count goes to the decoder without a bounds check.
  return DecodeExpressions(state.Expressions, DecodeBlobInfo(state.BlobInfo).ExpressionCount);
}

TFieldExprList RestoredFieldExprs(const TViewState& state) {
  if (state.FieldExprs.empty()) return {};
  return DecodeFieldExprs(state.FieldExprs, DecodeBlobInfo(state.BlobInfo).FieldExprCount);
}

// ---- the table ----

tableaccess::TTableInfo ViewStateTableInfo(const std::string& path) {
  tableaccess::TTableInfo info;
  // Only the first 100 characters of the path are kept as the table file name.
  info.TableFileName = path.substr(0, std::min<std::size_t>(path.size(), 100));
  info.TableType = tableaccess::kTypeFoxPro;
  // FULLPATH's width of 254 is kViewStatePathWidth; the one-wide numeric fields below are why Save
  // passes values through OneDigit.
  tableaccess::AddFieldDef(info, "FULLPATH", 'C', 'T', 0, 254);
  tableaccess::AddFieldDef(info, "TABLETYPE", 'N', 'T', 0, 1);
  tableaccess::AddFieldDef(info, "INDEXORD", 'N', 'T', 0, 1);
  tableaccess::AddFieldDef(info, "INDEXNAME", 'C', 'T', 0, 100);
  tableaccess::AddFieldDef(info, "RECNO", 'N', 'T', 0, 10);
  tableaccess::AddFieldDef(info, "FIND", 'C', 'T', 0, 40);
  tableaccess::AddFieldDef(info, "FINDCAPS", 'L', 'T', 0, 1);
  tableaccess::AddFieldDef(info, "ACTIVEPAGE", 'N', 'T', 0, 1);
  tableaccess::AddFieldDef(info, "FIXEDCOLS", 'N', 'T', 0, 1);
  tableaccess::AddFieldDef(info, "BLOBINFO", 'M', 'B', 0, 10);
  tableaccess::AddFieldDef(info, "GRIDCOLS", 'M', 'B', 0, 10);
  tableaccess::AddFieldDef(info, "EXTRANDX", 'M', 'B', 0, 10);
  tableaccess::AddFieldDef(info, "EXPRLIST", 'M', 'B', 0, 10);
  tableaccess::AddFieldDef(info, "FEXPR_UMR", 'M', 'B', 0, 10);
  return info;
}

bool CreateViewStateTable(const std::string& path) {
  try {
    // Exceptions from creation become false, so Open can report failure instead of unwinding.
    return CreateTableFromInfo(ViewStateTableInfo(path), path);
  } catch (const std::exception&) {
    return false;
  }
}

// Makes the path absolute, then weakly canonical, which resolves links in its existing part. If
// canonicalising fails, the lexically normalised absolute path is used; if even absolute fails,
// the path is returned as given. Example: "data/../x.dbf" in the folder /srv gives "/srv/x.dbf".
std::string ViewStateKey(const std::string& path) {
  std::error_code ec;
  fs::path full = fs::absolute(fs::path(path), ec);
  if (ec) return path;
  fs::path canonical = fs::weakly_canonical(full, ec);
  return (ec ? full.lexically_normal() : canonical).string();
}

TViewStateTable::TViewStateTable(db::TComponent* owner) : table_(new tableaccess::TZorvanTable(owner)) {
  table_->SetName("SystemTable");
  table_->SetTableName(kViewStateTableName);
  table_->SetTableType(tableaccess::ttTQFOX);
}

TViewStateTable::~TViewStateTable() {
  // Without an owner the table component is freed here; with an owner it is only closed.
  if (table_->Owner() == nullptr) {
    FreeTableComponent(table_);
  } else {
    try {
      if (table_->Active()) table_->Close();
    } catch (...) {
      // A destructor cannot report; the view state was posted before, and the engine's error box shows a failed close.
    }
  }
}

bool TViewStateTable::Active() const { return table_->Active(); }

// Swallows std::exception so that the error paths of OpenExisting, CreateAndOpen and Open can
// close without a second failure.
void TViewStateTable::Close() {
  try {
    if (table_->Active()) table_->Close();
  } catch (const std::exception&) {
    // The view state was posted before; the engine's error box has shown why the close failed.
  }
}

void TViewStateTable::RebuildTag() {
  // Only with the table to ourselves: another running program may be using
  // it, and then the tag stays as that program keeps it, without a word.
  try {
    TEngineErrorWatch quiet(true);
    // The shared handle must be closed before an exclusive open can succeed.
    table_->Close();
    table_->SetExclusive(true);
    table_->Open();
  } catch (const std::exception&) {
    // Without the table to ourselves the tag stays as the other program keeps it (see above).
  }
  // The tag is indexed only when the exclusive open worked. The table always ends closed and
  // shared, so every caller opens it again afterwards.
  if (table_->Active()) table_->IndexTag("", kViewStateTag, kViewStateTagKey, 0, false, "");
  if (table_->Active()) table_->Close();
  table_->SetExclusive(false);
}

bool TViewStateTable::OpenExisting(std::string& reason, int& engine_error) {
  bool index_repaired = false;
  // Up to 20 probes; lock failures sleep 100 ms each, so a table held elsewhere is waited on for
  // about two seconds. engine_error keeps the last probe's code, which Open uses to tell damage
  // from other failures.
  for (int attempt = 0; attempt < 20; ++attempt) {
    engine_error = ProbeTableOpen(file_name_, tableaccess::ttTQFOX);
    if (engine_error == kErrLockFailed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // The index repair happens once and uses up one attempt; a second index error falls through to
    // the failure report below.
    if (IsIndexDamage(engine_error) && !index_repaired) {
      // The index holds nothing that the records do not: it is built again.
      index_repaired = true;
      DeleteIndexFiles(*table_);
      continue;
    }
    if (engine_error != 0) {
      // The reason is the engine's message, followed by its detail in parentheses when there is
      // one.
      reason = LastEngineError().message + (LastEngineError().detail.empty() ? "" : " (" + LastEngineError().detail + ")");
      return false;
    }
    try {
      TNoProgress progress;
      std::string error;
      // A failed restructure is turned into an exception so that the single catch below reports it
      // and closes the table.
      if (!RestructureTable(*table_, ViewStateTableInfo(file_name_), progress, &error)) {
        throw tableaccess::EZELZorvanError("Error getting current structure for system table..." +
                                           (error.empty() ? std::string() : " " + error));
      }
      // RebuildTag closes the table, so it is reopened shared with the FULLPATH tag as the active
      // order.
      RebuildTag();
      table_->SetExclusive(false);
      table_->Open();
      table_->SetIndexName(kViewStateTag);
      return true;
    } catch (const std::exception& e) {
      reason = e.what();
      Close();
      return false;
    }
  }
  reason = "The table is in use by another program";
  return false;
}

void TViewStateTable::KeepDamagedAside(const std::string& reason) {
  // The backup name is the stem, "-damaged-" and the timestamp, in the same folder with the same
  // extension.
  const std::string stem = fs::path(file_name_).stem().string() + "-damaged-" + Timestamp();
  const std::string folder = rtl::ExtractFilePath(file_name_);
  std::string backup = folder + stem + fs::path(file_name_).extension().string();
  // If files with that name exist, "-2", "-3" and so on are appended until no table file of that
  // name exists.
  for (int n = 2; !ExistingTableFiles(backup).empty(); ++n) {
    backup = folder + stem + "-" + std::to_string(n) + fs::path(file_name_).extension().string();
  }
  if (RenameTableFiles(file_name_, backup)) {
    // damaged_backup_ is set only after a successful rename; Open creates a new table only then,
    // so a file that could not be moved is never overwritten.
    damaged_backup_ = backup;
    MessageDlg("The view-state table " + file_name_ + " could not be read (" + reason + ").\r\n\r\n" +
                   "It was kept as " + backup + " and a new, empty view-state table was created.",
               mtWarning, mbOK);
  } else {
    MessageDlg("The view-state table " + file_name_ + " could not be read (" + reason + ") and could not be " +
                   "kept aside; table views will not be remembered.",
               mtWarning, mbOK);
  }
}

bool TViewStateTable::CreateAndOpen() {
  if (!CreateViewStateTable(file_name_)) return false;
  try {
    // RebuildTag opens exclusively, indexes and closes; the shared open that follows is what
    // leaves the table usable.
    RebuildTag();
    table_->Open();
    table_->SetIndexName(kViewStateTag);
  } catch (const std::exception& e) {
    Close();
  }
  // The result is whether the table ended open, even after a swallowed exception.
  return table_->Active();
}

bool TViewStateTable::Open(const std::string& folder) {
  Close();
  // Cleared first, so DamagedBackup reflects only this call.
  damaged_backup_.clear();
  std::string where = folder.empty() ? settings::ProgramDataFolder() : rtl::IncludeTrailingPathDelimiter(folder);
  // The file name is matched without regard to case inside the folder.
  file_name_ = tableaccess::FindFileNoCase(where, kViewStateTableName);
  table_->SetExclusive(false);
  // The index name and extra indexes are reset so that no setting left over from an earlier open
  // is applied to this file.
  table_->SetIndexName("");
  table_->SetExtraIndexes({});
  table_->SetDatabaseName(where);
  table_->SetTableName(rtl::ExtractFileName(file_name_));
  bool opened = false;
  if (fs::exists(file_name_)) {
    std::string reason;
    int engine_error = 0;
    opened = OpenExisting(reason, engine_error);
    if (!opened) {
      if (IsDamage(engine_error)) {
        KeepDamagedAside(reason);
        if (!damaged_backup_.empty()) opened = CreateAndOpen();
      } else {
        MessageDlg("The view-state table " + file_name_ + " could not be opened (" + reason + ").\r\n\r\n" +
                       "Table views will not be remembered in this session.",
                   mtWarning, mbOK);
      }
    }
  } else {
    opened = CreateAndOpen();
  }
  if (opened) {
    try {
      // An encrypted table is decrypted after opening; if that fails or throws, the table is
      // closed and Open returns false.
      if (table_->IsEncrypted()) opened = table_->DbfDecrypt();
    } catch (const std::exception&) {
      opened = false;
    }
    if (!opened) Close();
  }
  return opened;
}

bool TViewStateTable::SeekKey(const std::string& key) {
  // The tag holds the first kViewStateKeyWidth characters: among the records
  // that share them, the one whose whole path matches.
  const std::string prefix = PaddedKey(key).substr(0, kViewStateKeyWidth);
  // Other programs append records: the engine's count is read again first,
  // or a seek that lands on one of their records would read as not found.
  table_->RecCount();
  // A result of 0 means that no record has this prefix.
  if (table_->Seek(prefix) == 0) return false;
  db::TField* field = FieldOf(*table_, "FULLPATH");
  if (field == nullptr) return false;
  // Walks forward through the records that share the 240-character prefix. For example, two
  // 250-character paths that differ only at character 245 share a prefix, and the whole trimmed
  // value picks the right one. On success the table is left positioned on the match.
  for (; !table_->Eof(); table_->Next()) {
    const std::string stored = RTrimSpaces(field->AsString());
    if (stored == key) return true;
    if (PaddedKey(stored).substr(0, kViewStateKeyWidth) != prefix) return false;
  }
  return false;
}

bool TViewStateTable::Save(const TViewState& state) {
  if (!Active()) return false;
  const std::string key = ViewStateKey(state.FullPath);
  std::string failure;
  bool in_use = false;
  // A longer key cannot be stored without being cut, so it fails with a reported message instead.
  if (key.size() > kViewStatePathWidth) {
    failure = "the path is longer than " + std::to_string(kViewStatePathWidth) + " characters";
  } else {
    TEngineErrorWatch watch(true);
    try {
      if (SeekKey(key)) {
        // Another program holding the record keeps it: nothing is saved now.
        const int32_t recno = table_->RecNo();
        // A trial lock checks that no other program holds the record; it is released at once
        // before Edit.
        if (!table_->Rlock(recno)) {
          in_use = true;
          return false;
        }
        table_->Unlock(recno);
        table_->Edit();
      } else {
        table_->Append();
      }
      // An appended record starts as modified, so it is posted even when every value equals the
      // field's default.
      bool modified = table_->State() == db::dsInsert;
      auto set_text = [&](const char* name, const std::string& value) {
        if (db::TField* f = FieldOf(*table_, name); f != nullptr && f->AsString() != value) {
          f->SetAsString(value);
          modified = true;
        }
      };
      auto set_int = [&](const char* name, int32_t value) {
        // A null field is also written, so 0 is stored rather than left empty.
        if (db::TField* f = FieldOf(*table_, name); f != nullptr && (f->IsNull() || f->AsInteger() != value)) {
          f->SetAsInteger(value);
          modified = true;
        }
      };
      set_text("FULLPATH", key);
      set_int("TABLETYPE", OneDigit(state.TableType));
      // Example: an order number of 12 is stored as 0, and an active page of 11 is stored as 9.
      set_int("INDEXORD", state.IndexOrd > 9 ? 0 : OneDigit(state.IndexOrd));
      set_text("INDEXNAME", state.IndexName);
      set_int("RECNO", state.RecNo);
      set_int("FIXEDCOLS", OneDigit(state.FixedCols));
      set_text("GRIDCOLS", state.GridCols);
      set_text("EXTRANDX", state.ExtraIndexes);
      set_text("EXPRLIST", state.Expressions);
      set_text("FEXPR_UMR", state.FieldExprs);
      set_text("BLOBINFO", state.BlobInfo);
      set_text("FIND", state.Find);
      if (db::TField* f = FieldOf(*table_, "FINDCAPS"); f != nullptr && (f->IsNull() || f->AsBoolean() != state.FindCaps)) {
        f->SetAsBoolean(state.FindCaps);
        modified = true;
      }
      set_int("ACTIVEPAGE", OneDigit(state.ActivePage));
      // An unchanged record is cancelled, so nothing is written to the file.
      if (modified) table_->Post();
      else table_->Cancel();
      // The watch also catches engine errors that did not throw; a lock error among them makes the
      // failure silent.
      if (watch.Failed()) {
        failure = watch.Text();
        in_use = LastEngineError().number == kErrLockFailed;
      }
    } catch (const std::exception& e) {
      failure = e.what();
      in_use = watch.Failed() && LastEngineError().number == kErrLockFailed;
      try {
        // After a throw, the record may still be in edit or insert state; cancelling it keeps the
        // table usable for the next Save.
        if (table_->State() == db::dsEdit || table_->State() == db::dsInsert) table_->Cancel();
      } catch (...) {
        // Only undoing the unsaved edit; `failure` above already reports why the save failed.
      }
    }
  }
  if (failure.empty()) return true;
  // Another program holds the record or the table: that program saves its
  // own view, this one saves the next time it can.
  if (in_use) return false;
  MessageDlg("The view state of " + state.FullPath + " could not be saved: " + failure, mtError, mbOK);
  return false;
}

std::optional<TViewState> TViewStateTable::Find(const std::string& path) {
  if (!Active()) return std::nullopt;
  const std::string key = ViewStateKey(path);
  try {
    // A key longer than the field can never have been stored, so no seek is made for it.
    if (key.size() > kViewStatePathWidth || !SeekKey(key)) return std::nullopt;
    TViewState state;
    auto text = [&](const char* name) {
      db::TField* f = FieldOf(*table_, name);
      return f != nullptr ? f->AsString() : std::string();
    };
    auto integer = [&](const char* name) {
      db::TField* f = FieldOf(*table_, name);
      return f != nullptr && !f->IsNull() ? f->AsInteger() : 0;
    };
    // The normalised key is returned, not the argument, so different spellings of one file all map
    // to one record.
    state.FullPath = key;
    state.TableType = integer("TABLETYPE");
    state.IndexOrd = integer("INDEXORD");
    // Character fields come back space-padded and are trimmed; memo fields are kept as their
    // stored bytes.
    state.IndexName = RTrimSpaces(text("INDEXNAME"));
    state.RecNo = integer("RECNO");
    state.Find = RTrimSpaces(text("FIND"));
    db::TField* caps = FieldOf(*table_, "FINDCAPS");
    state.FindCaps = caps != nullptr && !caps->IsNull() && caps->AsBoolean();
    state.ActivePage = integer("ACTIVEPAGE");
    state.FixedCols = integer("FIXEDCOLS");
    state.BlobInfo = text("BLOBINFO");
    state.GridCols = text("GRIDCOLS");
    state.ExtraIndexes = text("EXTRANDX");
    state.Expressions = text("EXPRLIST");
    state.FieldExprs = text("FEXPR_UMR");
    return state;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool TViewStateTable::TableTypeFromViewState(const std::string& path, int32_t& chosen_type, int32_t type_set,
                                             bool type_from_header) {
  if (!Active()) {
    // With no table open, chosen_type is set to FoxPro and false is returned.
    chosen_type = tableaccess::kTypeFoxPro;
    return false;
  }
  std::optional<TViewState> state = Find(path);
  if (!state) return false;
  bool result = false;
  const int32_t stored = state->TableType;
  if (stored >= tableaccess::kTypeClipper && stored <= tableaccess::kTypeQuenta) {
    chosen_type = stored;
    result = true;
  } else if (stored == 0) {
    chosen_type = 0;
  }
  // Example: stored 2, chosen_type 1, type_set 3 gives chosen_type 2 and true. Stored 5,
  // chosen_type 1, type_set 3, not from the header, leaves the first branches idle, so chosen_type
  // becomes 3 and the result is false.
  if (stored != chosen_type && stored != type_set && !type_from_header) chosen_type = type_set;
  return result;
}

}  // namespace shell
