/*
 * Keeps the SQL server definitions in a FoxPro table in the given folder, and mirrors them in
 * memory as a vector sorted by name. Open creates the table when missing, or rebuilds it to the
 * expected structure after backing up its files. It then adds the SVRNAME index tag when absent,
 * loads the rows, and moves any password still in clear into the vault. Add, Update and Delete
 * each open the table briefly through TListTable, change one row, then Reload the whole vector, so
 * indices and Find pointers last only until the next change. The table holds only what the vault's
 * Protect returns, and secrets no longer referenced are forgotten only after the row change
 * succeeds.
 */
#include "sqlwindow/server_list.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "dataset/field.h"
#include "rtl/strings.h"
#include "settings/tabulix_settings.h"
#include "shell/index_tags.h"
#include "shell/progress.h"
#include "shell/prompt_service.h"
#include "shell/table_files.h"
#include "shell/table_ops.h"
#include "tableaccess/table_files.h"
#include "tableaccess/table_info.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"

namespace sqlwindow {
namespace {

namespace fs = std::filesystem;
using tableaccess::TZorvanTable;

std::string Trim(const std::string& text) { return rtl::Trim(text, " \t\r\n"); }

// The expected structure, used both to create a new list and to check an existing one; ZVRPASS is
// 20 characters wide, room for an 18-character vault reference.
tableaccess::TTableInfo ServerListInfo(const std::string& path) {
  tableaccess::TTableInfo info;
  info.TableFileName = path;
  info.TableType = tableaccess::kTypeFoxPro;
  tableaccess::AddFieldDef(info, "SVRID", 'N', 'T', 0, 10);
  tableaccess::AddFieldDef(info, "SVRNAME", 'C', 'T', 0, 75);
  tableaccess::AddFieldDef(info, "SVRTYPE", 'N', 'T', 0, 1);
  tableaccess::AddFieldDef(info, "LCLPATH", 'C', 'T', 0, 254);
  tableaccess::AddFieldDef(info, "ZVRHOST", 'C', 'T', 0, 50);
  tableaccess::AddFieldDef(info, "ZVRPORT", 'N', 'T', 0, 5);
  tableaccess::AddFieldDef(info, "ZVRUSER", 'C', 'T', 0, 50);
  tableaccess::AddFieldDef(info, "ZVRPASS", 'C', 'T', 0, 20);
  tableaccess::AddFieldDef(info, "ZVRFETCH", 'N', 'T', 0, 10);
  tableaccess::AddFieldDef(info, "ZVRCMLEVEL", 'N', 'T', 0, 3);
  tableaccess::AddFieldDef(info, "ZVRTBLTYPE", 'N', 'T', 0, 1);
  return info;
}

// A table component on the list, closed when it goes.
class TListTable {
 public:
  // Each operation opens its own table object; `exclusive` is set where the table must be its own
  // (restructuring, index tags, packing).
  TListTable(const std::string& folder, const std::string& file, bool exclusive) : table_(new TZorvanTable()) {
    table_->SetTableType(tableaccess::ttTQFOX);
    table_->SetDatabaseName(folder);
    table_->SetTableName(file);
    table_->SetExclusive(exclusive);
  }
  // Closing here means every early return or exception leaves the table closed.
  ~TListTable() {
    try {
      if (table_->Active()) table_->Close();
    } catch (...) {
      // A destructor cannot report; the engine's error box has shown why the close failed.
    }
  }
  TZorvanTable& operator*() { return *table_; }
  TZorvanTable* operator->() { return table_.get(); }

 private:
  std::unique_ptr<TZorvanTable> table_;
};

// Character fields come back padded, so every text read is trimmed before it is compared or kept.
std::string Field(TZorvanTable& table, const char* name) { return Trim(table.FieldByName(name)->AsString()); }

// Any type other than 0 is written as 1, matching how Reload reads it back.
void WriteDefinition(TZorvanTable& table, const TServerDefinition& d) {
  table.FieldByName("SVRNAME")->SetAsString(d.name);
  table.FieldByName("SVRTYPE")->SetAsInteger(d.type == 0 ? 0 : 1);
  table.FieldByName("LCLPATH")->SetAsString(d.local_path);
  table.FieldByName("ZVRHOST")->SetAsString(d.host);
  table.FieldByName("ZVRPORT")->SetAsInteger(d.port);
  table.FieldByName("ZVRUSER")->SetAsString(d.user);
  table.FieldByName("ZVRPASS")->SetAsString(d.stored_password);
}

// Moves to the record named `name`; false when there is none.
bool Locate(TZorvanTable& table, const std::string& name) {
  // A linear scan from the first record that leaves the table positioned on the match, ready for
  // Edit or DeleteRecord.
  for (table.First(); !table.Eof(); table.Next()) {
    if (Field(table, "SVRNAME") == name) return true;
  }
  return false;
}

// Local time as digits in year, month, day, hour, minute, second order, so backup names sort by
// when they were made; the 15 characters fit the 32-byte buffer.
std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

}  // namespace

// A new definition starts as a server (type 1) with host, port and user from the settings; the
// default password is handed back separately so it can be protected on save.
TServerDefinition NewDefinitionDefaults(const settings::TRegIniFile& reg, std::string& password) {
  TServerDefinition d;
  d.type = 1;
  d.host = settings::ReadSetting(reg, settings::kSQLServerDefaultHost);
  d.port = settings::ReadSetting(reg, settings::kSQLServerDefaultPort);
  d.user = settings::ReadSetting(reg, settings::kSQLServerDefaultUser);
  password = settings::ReadSetting(reg, settings::kSQLServerDefaultPassword);
  return d;
}

// The trailing delimiter lets file names and prefixes be appended directly to `folder_`.
TServerList::TServerList(std::string folder, TPasswordVault& vault)
    : folder_(rtl::IncludeTrailingPathDelimiter(folder)), vault_(vault) {}

// The file is looked up in the folder without regard to the case of its name.
std::string TServerList::FileName() const { return tableaccess::FindFileNoCase(folder_, kServerListFileName); }

// Everything is reset first, so a failed Open leaves an empty, closed list.
bool TServerList::Open(std::string& error) {
  open_ = false;
  last_backup_.clear();
  definitions_.clear();
  std::error_code ec;
  // Errors are ignored here; the steps below fail if the folder is still missing.
  fs::create_directories(folder_, ec);
  const std::string path = FileName();
  const std::string file = rtl::ExtractFileName(path);
  if (!tableaccess::EnsureEngineLoaded()) {
    error = "Error opening " + path + ": the table engine is not available";
    return false;
  }
  try {
    if (!fs::exists(path)) {
      if (!shell::CreateTableFromInfo(ServerListInfo(path), path)) {
        error = "Error opening " + path;
        return false;
      }
    } else {
      // Check the structure (shared: another running program may be reading
      // the list); a file that differs is rebuilt with its definitions, with
      // the table to ourselves, after a copy of its files is kept.
      bool matches = false;
      {
        TListTable check(folder_, file, false);
        check->Open();
        matches = shell::TableMatchesInfo(*check, ServerListInfo(path));
      }
      if (!matches) {
        TListTable rebuild(folder_, file, true);
        rebuild->Open();
        // One ".bak" copy per existing table file, named with the rebuild time and the part's own
        // extension, e.g. a ".dbf" part becomes "SQLConnMgr-<time>.dbf.bak"; the first copy's path
        // is kept in last_backup_.
        std::string stem = folder_ + "SQLConnMgr-" + Timestamp();
        for (const std::string& part : shell::ExistingTableFiles(path)) {
          std::string target = stem + fs::path(part).extension().string() + ".bak";
          // A failed copy throws and ends Open before the table is changed.
          fs::copy_file(part, target, fs::copy_options::overwrite_existing);
          if (last_backup_.empty()) last_backup_ = target;
        }
        shell::TNoProgress progress;
        std::string reason;
        if (!shell::RestructureTable(*rebuild, ServerListInfo(path), progress, &reason)) {
          error = "Error getting current structure for SQLConnMgr table..." + (reason.empty() ? "" : " " + reason);
          return false;
        }
      }
    }
    bool has_tag = false;
    {
      // The tag check opens shared, like the structure check; only creating the tag needs the
      // table to itself.
      TListTable look(folder_, file, false);
      look->Open();
      has_tag = shell::FindIndexTagByName(*look, kServerListTag) != 0;
    }
    if (!has_tag) {
      // The SVRNAME tag, made with the table to ourselves; the list works
      // without it (it is sorted here), so a failure only says so.
      try {
        TListTable tag(folder_, file, true);
        tag->Open();
        // A lock that cannot be had is turned into an exception, so it gives the same warning as a
        // failed IndexTag.
        if (!tag->Flock()) throw std::runtime_error("the table is locked");
        tag->IndexTag("", kServerListTag, kServerListTag, 0, false, "");
        tag->Unlock(0);
      } catch (const std::exception&) {
        shell::MessageDlg("Error creating indexes for table SQLCONNMGR", shell::mtWarning, shell::mbOK);
      }
    }
  } catch (const std::exception& e) {
    error = "Error opening " + path + ": " + e.what();
    return false;
  }
  // Reload refuses to read while open_ is false, so the flag is set first and cleared again if
  // loading fails.
  open_ = true;
  if (!Reload(error)) {
    open_ = false;
    return false;
  }
  // Passwords an older program stored in clear go into the vault.
  for (const TServerDefinition& d : std::vector<TServerDefinition>(definitions_)) {
    // The loop runs over a copy because each Update reloads and replaces definitions_; empty
    // values and values that are already references are skipped.
    if (d.stored_password.empty() || TPasswordVault::IsReference(d.stored_password)) continue;
    std::string reason;
    // Passing the clear value as the new password stores it in the vault and writes the reference
    // back to the row; the first failure stops Open.
    if (!Update(d.name, d, d.stored_password, reason)) {
      error = "The password of \"" + d.name + "\" could not be protected: " + reason;
      return false;
    }
  }
  return true;
}

// Rebuilds the vector from the table: deleted rows and rows with an empty name are skipped, and
// types other than 0 read as 1. When not open, the vector is just emptied and false returned with
// `error` unchanged.
bool TServerList::Reload(std::string& error) {
  definitions_.clear();
  if (!open_) return false;
  const std::string path = FileName();
  try {
    TListTable table(folder_, rtl::ExtractFileName(path), false);
    table->Open();
    for (table->First(); !table->Eof(); table->Next()) {
      if (table->Deleted()) continue;
      TServerDefinition d;
      d.name = Field(*table, "SVRNAME");
      if (d.name.empty()) continue;
      d.type = table->FieldByName("SVRTYPE")->AsInteger() == 0 ? 0 : 1;
      d.local_path = Field(*table, "LCLPATH");
      d.host = Field(*table, "ZVRHOST");
      d.port = table->FieldByName("ZVRPORT")->AsInteger();
      d.user = Field(*table, "ZVRUSER");
      d.stored_password = Field(*table, "ZVRPASS");
      definitions_.push_back(d);
    }
  } catch (const std::exception& e) {
    error = "Error opening " + path + ": " + e.what();
    return false;
  }
  // Plain string comparison sorts by byte value, so "Zeta" comes before "alpha", and equal names
  // keep table order.
  std::stable_sort(definitions_.begin(), definitions_.end(),
                   [](const TServerDefinition& a, const TServerDefinition& b) { return a.name < b.name; });
  return true;
}

std::vector<std::string> TServerList::Names() const {
  std::vector<std::string> names;
  for (const TServerDefinition& d : definitions_) names.push_back(d.name);
  return names;
}

// The name is trimmed, then compared exactly, case included: " Main " finds "Main" but "main" does
// not.
int TServerList::IndexOf(const std::string& name) const {
  std::string wanted = Trim(name);
  for (size_t i = 0; i < definitions_.size(); ++i) {
    if (definitions_[i].name == wanted) return static_cast<int>(i);
  }
  return -1;
}

// The pointer is into definitions_ and becomes invalid at the next Reload, which every successful
// change runs.
const TServerDefinition* TServerList::Find(const std::string& name) const {
  int at = IndexOf(name);
  return at < 0 ? nullptr : &definitions_[static_cast<size_t>(at)];
}

bool TServerList::Add(TServerDefinition definition, const std::string& password, std::string& error) {
  if (!open_) {
    error = "Error opening " + FileName();
    return false;
  }
  // Names are trimmed before the empty and duplicate checks, matching how Reload trims them.
  definition.name = Trim(definition.name);
  if (definition.name.empty()) {
    error = "Please enter a server name";
    return false;
  }
  if (IndexOf(definition.name) >= 0) {
    error = "A server definition named \"" + definition.name + "\" exists already";
    return false;
  }
  // Protect returns "" both for an empty password and on failure; only a non-empty password with
  // an empty result is an error.
  definition.stored_password = vault_.Protect(password, error);
  if (!password.empty() && definition.stored_password.empty()) return false;
  const std::string path = FileName();
  try {
    TListTable table(folder_, rtl::ExtractFileName(path), false);
    table->Open();
    table->Append();
    WriteDefinition(*table, definition);
    table->Post();
  } catch (const std::exception& e) {
    // When the row cannot be written, the secret just stored is dropped so that no secret is left
    // without a row.
    vault_.Forget(definition.stored_password);
    error = e.what();
    return false;
  }
  return Reload(error);
}

// An absent `password` keeps the current reference; a present one, even empty, replaces it, and an
// empty value removes the password.
bool TServerList::Update(const std::string& name, TServerDefinition definition,
                         const std::optional<std::string>& password, std::string& error) {
  if (!open_) {
    error = "Error opening " + FileName();
    return false;
  }
  definition.name = Trim(definition.name);
  if (definition.name.empty()) {
    error = "Please enter a server name";
    return false;
  }
  const TServerDefinition* old = Find(name);
  if (old == nullptr) {
    error = "No server definition named \"" + name + "\"";
    return false;
  }
  // A rename must not take another definition's name; keeping the same name is allowed.
  if (definition.name != old->name && IndexOf(definition.name) >= 0) {
    error = "A server definition named \"" + definition.name + "\" exists already";
    return false;
  }
  // Copied now because `old` points into definitions_, which the Reload at the end replaces.
  std::string previous = old->stored_password;
  definition.stored_password = previous;
  if (password) {
    definition.stored_password = vault_.Protect(*password, error);
    if (!password->empty() && definition.stored_password.empty()) return false;
  }
  const std::string path = FileName();
  try {
    TListTable table(folder_, rtl::ExtractFileName(path), false);
    table->Open();
    if (!Locate(*table, Trim(name))) {
      error = "No server definition named \"" + name + "\"";
      // The new secret is dropped when the row cannot be changed, so the old reference stays the
      // one in use.
      if (password) vault_.Forget(definition.stored_password);
      return false;
    }
    table->Edit();
    WriteDefinition(*table, definition);
    table->Post();
  } catch (const std::exception& e) {
    if (password) vault_.Forget(definition.stored_password);
    error = e.what();
    return false;
  }
  // The old secret is forgotten only after the row holds the new reference, and only when the
  // reference changed.
  if (password && previous != definition.stored_password) vault_.Forget(previous);
  return Reload(error);
}

// Removes the row and packs the table, then forgets the secret, so the vault is touched only after
// the table change succeeded.
bool TServerList::Delete(const std::string& name, std::string& error) {
  if (!open_) {
    error = "Error opening " + FileName();
    return false;
  }
  const TServerDefinition* old = Find(name);
  if (old == nullptr) {
    error = "No server definition named \"" + name + "\"";
    return false;
  }
  std::string stored = old->stored_password;
  const std::string path = FileName();
  try {
    // Packing needs the table to itself.
    TListTable table(folder_, rtl::ExtractFileName(path), true);
    table->Open();
    // A row that is not found is no error; the pack still runs and the list is reloaded.
    if (Locate(*table, Trim(name))) table->DeleteRecord();
    table->Pack();
  } catch (const std::exception& e) {
    error = e.what();
    // Brings the vector back in line with what the table now holds; `error` keeps the exception
    // text unless Reload fails too.
    Reload(error);
    return false;
  }
  vault_.Forget(stored);
  return Reload(error);
}

// Turns a stored value into the password through the vault, which reads a reference from the store
// it names.
bool TServerList::RevealPassword(const TServerDefinition& definition, std::string& password,
                                 std::string& error) const {
  return vault_.Reveal(definition.stored_password, password, error);
}

}  // namespace sqlwindow
