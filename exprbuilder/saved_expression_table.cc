/*
 * Keeps the EXPRBLDR table, with one record per table key and group holding that pair's
 * saved-expression list packed into EXPRINFO and its record count in EXPRLEN. Open finds the file
 * in the chosen folder and creates it if it is absent. Otherwise it probes the file, brings its
 * structure up to date and rebuilds missing tags. When the file cannot be used for any reason
 * other than being in use, it renames the file aside and starts a new one. Load and Store find
 * their record through SeekRecord on the MAINKEY order, so Open must succeed first; while the
 * table is inactive, Load returns an empty list and Store does nothing.
 */
#include "exprbuilder/saved_expression_table.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "rtl/date_time.h"
#include "rtl/strings.h"
#include "settings/program_folder.h"
#include "shell/engine_errors.h"
#include "shell/index_tags.h"
#include "shell/prompt_service.h"
#include "shell/small_routines.h"
#include "shell/table_files.h"
#include "shell/table_ops.h"
#include "tableaccess/table_files.h"

namespace exprbuilder {

namespace fs = std::filesystem;
using tableaccess::TZorvanTable;

namespace {

// The probe result that OpenExisting reports as "in use"; any other nonzero result counts as a
// damaged or foreign file.
constexpr int32_t kErrLockFailed = 300;

std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // Local time as YYYYMMDD-HHMMSS, used only to give each kept-aside copy a distinct name.
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// The key the tags hold for a table key and group (without the date).
std::string KeyPrefix(const std::string& table_key, const std::string& group) {
  return shell::AllTrimSpaces(table_key) + shell::AllTrimSpaces(group);
}

std::string FieldText(TZorvanTable& table, const char* name) {
  db::TField* field = table.FindField(name);
  // A missing field reads as empty text rather than failing, so an older file without the field
  // still compares.
  return field != nullptr ? field->AsString() : std::string();
}

}  // namespace

tableaccess::TTableInfo SavedExpressionTableInfo(const std::string& path) {
  tableaccess::TTableInfo info;
  // The name is cut to its first 100 characters.
  info.TableFileName = path.substr(0, std::min<std::size_t>(path.size(), 100));
  info.TableType = tableaccess::kTypeFoxPro;
  // These definitions must match the fields CreateSavedExpressionTable makes, because
  // RestructureTable reshapes an existing file to this layout; a field added in only one place
  // makes new and old files differ.
  tableaccess::AddFieldDef(info, "FULLPATH", 'C', 'T', 0, 254);
  tableaccess::AddFieldDef(info, "GROUP", 'C', 'T', 0, 50);
  tableaccess::AddFieldDef(info, "NAME", 'C', 'T', 0, 100);
  tableaccess::AddFieldDef(info, "CREATED", 'D', 'T', 0, 8);
  tableaccess::AddFieldDef(info, "MODIFIED", 'D', 'T', 0, 8);
  tableaccess::AddFieldDef(info, "EXPRLEN", 'N', 'T', 0, 10);
  tableaccess::AddFieldDef(info, "EXPRINFO", 'M', 'B', 0, 10);
  return info;
}

bool CreateSavedExpressionTable(const std::string& path) {
  try {
    TZorvanTable table;
    table.SetTableType(tableaccess::ttTQFOX);
    table.SetDatabaseName(rtl::ExtractFilePath(path));
    // If the file cannot be started, the function returns false at once and no fields are defined;
    // any exception during creation also gives false.
    if (!table.CreateNew(rtl::ExtractFileName(path), TZorvanTable::DriverCode(tableaccess::ttTQFOX), 7)) return false;
    table.CreateField("FULLPATH", "C", 254, 0);
    table.CreateField("GROUP", "C", 50, 0);
    table.CreateField("NAME", "C", 100, 0);
    table.CreateField("CREATED", "D", 8, 0);
    table.CreateField("MODIFIED", "D", 8, 0);
    table.CreateField("EXPRLEN", "N", 10, 0);
    table.CreateField("EXPRINFO", "M", 10, 0);
    return table.CreateExec();
  } catch (const std::exception&) {
    return false;
  }
}

bool CreateSavedExpressionTags(TZorvanTable& table) {
  bool created = false;
  try {
    shell::TEngineErrorWatch watch;
    // The tags are built only under a file lock; when the lock is refused, created stays false and
    // the message below is shown.
    if (table.Flock()) {
      table.IndexTag("", kMainKeyTag, kSavedExpressionKey, 0, false, "");
      table.IndexTag("", kLastDateTag, kSavedExpressionKey, 0, true, "");
      // The watch catches errors the engine only reported without throwing, so a tag build that
      // failed quietly still counts as a failure.
      created = !watch.Failed();
    }
  } catch (const std::exception&) {
    created = false;
  }
  try {
    // The unlock is tried on every path, including after a failed build, so a held lock is not
    // left behind.
    table.Unlock(0);
  } catch (const std::exception&) {
    // Releasing the lock is best effort: closing the table releases it, and `created` reports the rest.
  }
  if (!created) shell::ShowMessage("Error creating indexes for table EXPRBLDR");
  return created;
}

TSavedExpressionTable::TSavedExpressionTable() : table_(std::make_unique<TZorvanTable>()) {
  table_->SetName("ExprBldrTable");
  table_->SetTableType(tableaccess::ttTQFOX);
  table_->SetTableName(kSavedExpressionTableName);
}

TSavedExpressionTable::~TSavedExpressionTable() { Close(); }

bool TSavedExpressionTable::Active() const { return table_->Active(); }

void TSavedExpressionTable::Close() {
  try {
    if (table_->Active()) table_->Close();
  } catch (const std::exception&) {
    // The expressions were posted before; the engine's error box has shown why the close failed.
  }
}

bool TSavedExpressionTable::OpenExisting(std::string& reason) {
  // The probe runs before any open, so a file held by another program is told apart from a damaged
  // one; Open handles the two cases differently.
  const int32_t probe = shell::ProbeTableOpen(file_name_, TZorvanTable::DriverCode(tableaccess::ttTQFOX));
  if (probe == kErrLockFailed) {
    // Open compares this exact text, so changing it here breaks the in-use branch there.
    reason = "in use";
    return false;
  }
  if (probe != 0) {
    reason = shell::LastEngineError().message.empty() ? "not a table" : shell::LastEngineError().message;
    return false;
  }
  try {
    shell::TNoProgress progress;
    std::string error;
    // Structure first, before the shared open, so an older file gains any missing fields before
    // records are read.
    if (!shell::RestructureTable(*table_, SavedExpressionTableInfo(file_name_), progress, &error)) {
      reason = error.empty() ? "its structure could not be brought up to date" : error;
      Close();
      return false;
    }
    table_->SetExclusive(false);
    table_->Open();
    // A result of 0 means the tag is absent; either tag missing leads to a rebuild attempt.
    if (shell::FindIndexTagByName(*table_, kMainKeyTag) == 0 || shell::FindIndexTagByName(*table_, kLastDateTag) == 0) {
      // The tags are built with the table to ourselves; another program may
      // hold it, and then the table is used without them being rebuilt.
      try {
        table_->Close();
        // The rebuild needs the table to itself, hence the exclusive reopen; the table is reopened
        // shared afterwards whatever happened.
        table_->SetExclusive(true);
        table_->Open();
        CreateSavedExpressionTags(*table_);
      } catch (const std::exception&) {
        // As said above: with the table held elsewhere it is used without the tags being rebuilt.
      }
      Close();
      table_->SetExclusive(false);
      table_->Open();
    }
    // Only MAINKEY is checked again: a missing LASTDATE is tolerated, while MAINKEY is needed for
    // every seek.
    if (shell::FindIndexTagByName(*table_, kMainKeyTag) == 0) {
      reason = "its index MAINKEY is missing";
      Close();
      return false;
    }
    table_->SetIndexName(kMainKeyTag);
    return true;
  } catch (const std::exception& e) {
    reason = e.what();
    Close();
    return false;
  }
}

bool TSavedExpressionTable::KeepDamagedAside(const std::string& reason) {
  const std::string folder = rtl::ExtractFilePath(file_name_);
  const std::string stem = fs::path(file_name_).stem().string() + "-damaged-" + Timestamp();
  const std::string extension = fs::path(file_name_).extension().string();
  std::string backup = folder + stem + extension;
  // The first candidate carries no number; if files of that name already exist, the loop tries -2,
  // -3 and so on until a name is free.
  for (int n = 2; !shell::ExistingTableFiles(backup).empty(); ++n) {
    backup = folder + stem + "-" + std::to_string(n) + extension;
  }
  if (shell::RenameTableFiles(file_name_, backup)) {
    // Set only when the rename succeeds; Open cleared it beforehand, so it names this session's
    // backup or nothing.
    damaged_backup_ = backup;
    shell::MessageDlg("The saved-expression table " + file_name_ + " could not be used (" + reason + ").\r\n\r\n" +
                          "It was kept as " + backup + " and a new, empty saved-expression table was created.",
                      shell::mtWarning, shell::mbOK);
    return true;
  }
  shell::MessageDlg("The saved-expression table " + file_name_ + " could not be used (" + reason +
                        ") and could not be kept aside; expressions cannot be saved in this session.",
                    shell::mtWarning, shell::mbOK);
  return false;
}

bool TSavedExpressionTable::CreateAndOpen() {
  if (!CreateSavedExpressionTable(file_name_)) return false;
  try {
    table_->SetExclusive(true);
    table_->Open();
    // Tags are built under exclusive access; the table is then closed and reopened shared so other
    // programs can use it.
    CreateSavedExpressionTags(*table_);
  } catch (const std::exception&) {
    // A table left without its tags fails SetIndexName below, and CreateAndOpen returns false.
  }
  Close();
  try {
    table_->SetExclusive(false);
    table_->Open();
    table_->SetIndexName(kMainKeyTag);
  } catch (const std::exception&) {
    Close();
  }
  // Success means the shared open and the MAINKEY setting both worked; a failure in either leaves
  // the table closed.
  return table_->Active();
}

bool TSavedExpressionTable::Open(const std::string& folder) {
  Close();
  damaged_backup_.clear();
  // An empty folder means the program data folder.
  const std::string where = folder.empty() ? settings::ProgramDataFolder() : rtl::IncludeTrailingPathDelimiter(folder);
  // The existing file's own spelling is kept, so a file whose name differs only in case is opened
  // rather than duplicated.
  file_name_ = tableaccess::FindFileNoCase(where, kSavedExpressionTableName);
  table_->SetExclusive(false);
  table_->SetIndexName("");
  table_->SetDatabaseName(where);
  table_->SetTableName(rtl::ExtractFileName(file_name_));
  if (!fs::exists(file_name_)) return CreateAndOpen();
  std::string reason;
  if (OpenExisting(reason)) return true;
  if (reason == "in use") {
    shell::MessageDlg("The saved-expression table " + file_name_ +
                          " is in use by another program; expressions cannot be saved in this session.",
                      shell::mtWarning, shell::mbOK);
    return false;
  }
  // Never replaced by an empty table while the old one is still in its place.
  if (!KeepDamagedAside(reason)) return false;
  // Back to the standard name, since the file found earlier may have had another spelling and that
  // one has just been renamed away.
  file_name_ = where + kSavedExpressionTableName;
  table_->SetTableName(kSavedExpressionTableName);
  return CreateAndOpen();
}

bool TSavedExpressionTable::SeekRecord(const std::string& table_key, const std::string& group) {
  if (!Active()) return false;
  const std::string path = shell::AllTrimSpaces(table_key);
  // The group is cut to 50 and both parts are trimmed, matching how Store writes FULLPATH and
  // GROUP, so a saved record is found again.
  const std::string group_name = shell::AllTrimSpaces(shell::LeftStr(group, 50));
  const std::string prefix = shell::LeftStr(KeyPrefix(path, group_name), kSavedExpressionKeyWidth);
  // With both table key and group blank there is no key to seek by, so nothing is found.
  if (prefix.empty()) return false;
  // Other programs append records: the engine's count is read again first.
  table_->RecCount();
  if (table_->Seek(prefix) == 0) return false;
  // The seek is by the beginning of the key: among the records whose key
  // begins so (table CUST group "OMER" and table CUSTOMER without a group
  // share the key CUSTOMER), the one of exactly this table and group.
  for (; !table_->Eof(); table_->Next()) {
    const std::string stored_path = shell::AllTrimSpaces(FieldText(*table_, "FULLPATH"));
    const std::string stored_group = shell::AllTrimSpaces(FieldText(*table_, "GROUP"));
    if (stored_path == path && stored_group == group_name) return true;
    // The order groups records by key, so once a record's key stops beginning with the prefix no
    // later one can match, and the scan ends.
    if (shell::LeftStr(stored_path + stored_group, static_cast<long long>(prefix.size())) != prefix) return false;
  }
  return false;
}

ADBExpressionInfo TSavedExpressionTable::Load(const std::string& table_key, const std::string& group) {
  if (!SeekRecord(table_key, group)) return {};
  db::TField* count_field = table_->FindField("EXPRLEN");
  db::TField* info_field = table_->FindField("EXPRINFO");
  if (count_field == nullptr || info_field == nullptr) return {};
  double stored = count_field->IsNull() ? 0 : count_field->AsFloat();
  // A null, zero, negative or not-a-number count gives an empty list.
  if (!(stored > 0)) return {};
  // The count is clamped to kMaxSavedExpressions; when the memo is shorter than the count, the
  // extra records stay zeroed.
  const int64_t count = std::min<int64_t>(static_cast<int64_t>(stored), kMaxSavedExpressions);
  return ExpressionInfoFromBytes(info_field->AsString(), static_cast<std::size_t>(count));
}

void TSavedExpressionTable::Store(const std::string& table_key, const std::string& group, const std::string& name,
                                  const ADBExpressionInfo& list) {
  if (!Active()) return;
  shell::TEngineErrorWatch watch;
  try {
    const bool found = SeekRecord(table_key, group);
    const double today = rtl::Date();
    if (found) {
      table_->Edit();
    } else {
      table_->Append();
      // CREATED is written only for a new record; an edit keeps the original date.
      table_->FieldByName("CREATED")->SetAsDateTime(today);
    }
    table_->FieldByName("MODIFIED")->SetAsDateTime(today);
    auto set_text = [&](const char* field_name, const std::string& value) {
      db::TField* field = table_->FindField(field_name);
      // Only a value whose right-trimmed text differs is written, so an unchanged field is left
      // alone.
      if (field != nullptr && shell::RTrimSpaces(field->AsString()) != value) field->SetAsString(value);
    };
    set_text("GROUP", shell::AllTrimSpaces(shell::LeftStr(group, 50)));
    set_text("NAME", shell::LeftStr(name, 100));
    set_text("FULLPATH", shell::AllTrimSpaces(table_key));
    if (db::TField* info = table_->FindField("EXPRINFO"); info != nullptr) {
      info->SetAsString(ExpressionInfoBytes(list));
      if (db::TField* count = table_->FindField("EXPRLEN"); count != nullptr) {
        // EXPRLEN is written only together with EXPRINFO, so the count always describes the bytes
        // stored beside it; Load clamps a count too large.
        count->SetAsInteger(static_cast<int32_t>(list.size()));
      }
    }
    table_->Post();
    // An error the engine reported without throwing is turned into an exception here, so the
    // caller learns the write failed.
    if (watch.Failed())
      throw tableaccess::EZELZorvanError("The saved expressions could not be written: " + watch.Text());
  } catch (...) {
    try {
      // The pending edit or append is cancelled so the table does not stay in edit state, and then
      // the original exception is raised again.
      if (table_->State() == db::dsEdit || table_->State() == db::dsInsert) table_->Cancel();
    } catch (...) {
      // Only undoing the unsaved edit; the failure passes on below.
    }
    throw;
  }
}

}  // namespace exprbuilder
