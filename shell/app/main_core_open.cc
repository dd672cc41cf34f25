// TMainCore: opening, reopening and closing the table with its view state.
#include "shell/app/main_core.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "rtl/strings.h"
#include "settings/tabulix_settings.h"
#include "shell/app/main_core_files.h"
#include "shell/app/open_prompts.h"
#include "shell/engine_errors.h"
#include "shell/index_tags.h"
#include "shell/prompt_service.h"
#include "shell/small_routines.h"
#include "shell/table_files.h"
#include "tableaccess/table_files.h"
#include "tableaccess/table_info.h"

namespace app {

using settings::ReadSetting;
using settings::WriteSetting;
using shell::MessageDlg;
using shell::ShowEngineErrorBox;
using namespace main_core_files;

namespace {

// The engine's messages stay silent for the time of an open: the open
// reports what went wrong itself, once, in words a user understands.
class TQuietEngine {
 public:
  explicit TQuietEngine(tableaccess::TZorvanEnv& env) : env_(env), level_(env.ErrorLevel()) { env_.SetErrorLevel(0); }
  ~TQuietEngine() { env_.SetErrorLevel(level_); }

 private:
  tableaccess::TZorvanEnv& env_;
  int32_t level_;
};

}  // namespace

// ---------------------------------------------------------------- opening

std::string TMainCore::TablePath() { return table_->Active() ? tableaccess::TableFullFileName(*table_) : std::string(); }

namespace {

// The memo file a table with memo fields lacks (none of DBT, FPT, QMO is
// beside it; the engine takes any of them), named as the table's type names
// it; empty when the table has its memo file or needs none.
std::string MissingMemoFile(const std::string& path, int32_t type_code) {
  if (!tableaccess::TableHasMemoFields(path)) return std::string();
  for (const char* extension : {".DBT", ".FPT", ".QMO"})
    if (FileExists(tableaccess::CompanionPath(path, extension))) return std::string();
  static const char* const kMemo[] = {"", ".DBT", ".FPT", ".QMO"};
  return tableaccess::CompanionPath(path, kMemo[type_code >= 1 && type_code <= 3 ? type_code : 2]);
}

}  // namespace

bool TMainCore::SelectTableType() {
  type_from_header_ = tableaccess::DetectTableTypeFromHeader(*table_);
  const std::string path = table_->TableName();
  if (type_from_header_) return true;
  int32_t chosen = chosen_table_type_;
  if (system_->TableTypeFromViewState(path, chosen, tableaccess::TableTypeCode(table_->TableType()), type_from_header_)) {
    chosen_table_type_ = chosen;
    table_->SetTableType(tableaccess::TableTypeOfCode(chosen));
    return true;
  }
  // The index files beside the table tell which program it belongs to.
  if (const int32_t beside = tableaccess::TableTypeFromFilesBeside(path); beside != 0) {
    chosen_table_type_ = beside;
    table_->SetTableType(tableaccess::TableTypeOfCode(beside));
    return true;
  }
  const int32_t asked = OpenPrompts().AskTableType(FileNameOf(path));
  if (asked < 1 || asked > 3) return false;
  chosen_table_type_ = asked;
  table_->SetTableType(tableaccess::TableTypeOfCode(asked));
  return true;
}

void TMainCore::OpenFailed(const std::string& path, const std::string& reason) {
  // Why the table did not open, as the engine sees it without the program.
  std::string engine_text;
  const int32_t error = shell::ProbeTableOpen(path, TZorvanTable::DriverCode(table_->TableType()), &engine_text);
  if (error == 105 || error == 106) {
    ShowEngineErrorBox("0", path + " : File Name is not a DBF or it may be damaged.");
  } else if (error == 107) {
    ShowEngineErrorBox("06", path + " : Missing MEMO file",
                       "Please make sure the memo file of " + FileNameOf(path) + " is available and try again");
  } else if (error == 108) {
    ShowEngineErrorBox("0", path + " : The MEMO file of the table is damaged.");
  } else if (error == 0 && !reason.empty()) {
    MessageDlg("Error opening DBF table " + path + kCrLf + reason, shell::mtError, shell::mbOK);
  } else {
    // The engine's own words for its refusal (a table another program holds
    // alone, a file it may not read ...), with its number.
    std::string detail = reason;
    if (error > 0) {
      detail = "Engine error " + std::to_string(error);
      if (!engine_text.empty()) detail += ": " + engine_text;
    }
    ShowEngineErrorBox("01", path + " : Error attempting to open table", detail);
  }
}

bool TMainCore::OpenTable(const std::string& path_in, bool reopen) {
  const std::string path = path_in;
  if (!reopen) {
    path_panel_ = "One moment please while OPENING table...";
    Notify(kPartPathPanel);
    view_.ProcessEvents();
  }
  shell::THourglass busy;
  if (!reg_) reg_ = std::make_unique<settings::TRegIniFile>();
  logical_as_check_box_ = ReadSetting(*reg_, settings::kDisplayLogicalFieldsAsCheckBox);
  bool completed = false;
  bool controls_disabled = false;

  // An index the engine finds out of date while the table opens is asked
  // about once, below, with the rebuild offered.
  std::optional<shell::TStaleIndexReportsHeld> stale_held;
  if (!reopen) stale_held.emplace();

  AttemptOpen(path, reopen, completed, controls_disabled);

  const bool active = table_->Active();
  if (active) {
    source_.SetDataSet(table_);
    // An index left out of date by a killed writer is told once, with the rebuild offered.
    if (!reopen) {
      const std::vector<std::string> reported = stale_held->Take();
      stale_held.reset();
      shell::OfferStaleIndexRebuild(*table_, [this] { return RunExclusive([this] { table_->Reindex(); }, true); },
                                    reported);
    }
  } else {
    ForgetPassword();
    // The table shown before (closed for this open) leaves nothing behind.
    status_[0].clear();
    shell::ViewArrays().ColumnInfoList.clear();
    path_panel_ = path_panel_ == "ERROR opening table..." ? path_panel_ : std::string();
  }
  UpdateControlStates(active);
  orders_->BuildIndexList();
  BuildMemoPages();
  if (controls_disabled) table_->EnableControls();
  if (completed && active) {
    UpdateHexView();
    WriteSetting(*reg_, settings::kOpenedSuccessfully, true);
  }
  Notify(kPartAll);
  return active;
}

bool TMainCore::OpenablePath(const std::string& path) {
  if (!FileExists(path)) {
    ShowEngineErrorBox("03", path + " : File Name does not exists.");
    return false;
  }
  if (rtl::UpperCase(shell::RightStr(path, 4)) != ".DBF") {
    ShowEngineErrorBox("01", path + " : File Name must end with a .dbf extension");
    return false;
  }
  return true;
}

void TMainCore::AttemptOpen(const std::string& path, bool reopen, bool& completed, bool& controls_disabled) {
  if (!OpenablePath(path)) return;
  // Temporary files of a restructure that was killed are offered for removal.
  if (!reopen) shell::OfferRestructureLeftoverRemoval(path);
  // A table opened in place of another saves the other one's view state
  // first, before anything of the new table is set on the component.
  if (!reopen && table_->Active()) {
    SaveSession(TablePath(), 0);
    table_->Close();
  }
  const std::optional<shell::TViewState> found = system_->Find(path);
  int32_t kept_order = 0;
  if (reopen) {
    kept_order = table_->Active() ? table_->IndexOrd() : 0;
  } else {
    // A password belongs to the open that proved it: none of an earlier
    // table (or an earlier open of this one) reaches this open.
    ForgetPassword();
    table_->SetExtraIndexes({});
    table_->SetIndexName(found ? found->IndexName : std::string());
  }
  last_file_name_ = FileNameOf(path);
  if (last_file_name_.empty()) return;
  last_file_path_ = FolderOf(path);
  if (ReadSetting(*reg_, settings::kAutoLoadLastTableUsed)) {
    WriteSetting(*reg_, settings::kDBFTableFullPathName, path);
    WriteSetting(*reg_, settings::kDBFTablePath, last_file_path_);
    WriteSetting(*reg_, settings::kDBFTableName, last_file_name_);
  }
  // Until this open succeeds, the next start does not try the table again.
  WriteSetting(*reg_, settings::kOpenedSuccessfully, false);
  table_->DisableControls();
  controls_disabled = true;
  if (table_->Active()) {
    SaveSession(TablePath(), 0);
    table_->Close();
  }
  try {
    if (!OpenTableFile(path)) return;
    if (table_->IsEncrypted() && !ProvePassword(path, reopen)) return;
    if (reopen && kept_order > 0) table_->SetOrder(kept_order);
    RestoreViewState(found, reopen, kept_order);
    UpdateModeDisplay();
    completed = true;
    fields_page_->Fill();
  } catch (const tableaccess::EZELMissingMemoFile&) {
    static const char* const kMemo[] = {"", ".DBT", ".FPT", ".QMO"};
    const int32_t code = tableaccess::TableTypeCode(table_->TableType());
    const std::string memo = tableaccess::CompanionPath(path, kMemo[code >= 1 && code <= 3 ? code : 2]);
    ShowEngineErrorBox("06", path + " : Missing MEMO file",
                       "Please make sure the memo file " + memo + " is available and try again");
    path_panel_ = "ERROR opening table...";
    if (table_->Active()) table_->Close();
  } catch (const std::exception& e) {
    if (table_->Active()) table_->Close();
    // A file the engine refuses as a table is named as such; anything
    // else is shown with its reason.
    const int32_t error = shell::ProbeTableOpen(path, TZorvanTable::DriverCode(table_->TableType()));
    if (error >= 105 && error <= 108) {
      OpenFailed(path, e.what());
    } else {
      MessageDlg("Error opening DBF table " + path + kCrLf + e.what(), shell::mtError, shell::mbOK);
    }
    path_panel_ = "ERROR opening table...";
  }
}

bool TMainCore::OpenTableFile(const std::string& path) {
  if (table_->TableName() != path) table_->SetTableName(path);
  table_->SetDatabaseName("");
  table_->SetExclusive(exclusive_down_);
  table_->SetReadOnly(false);
  if (!SelectTableType()) {
    path_panel_.clear();
    status_[1] = "Opening " + FileNameOf(path) + " cancelled: no table type chosen";
    return false;
  }
  // A table whose memo file is gone opens read-only, its memos marked
  // missing, once the user has been told.
  const std::string missing_memo = MissingMemoFile(path, tableaccess::TableTypeCode(table_->TableType()));
  table_->SetOpenWithoutMemo(!missing_memo.empty());
  if (!missing_memo.empty()) OpenPrompts().TellMemoMissing(FileNameOf(path), missing_memo);
  read_only_mode_ = IsFileReadOnly(path) || !missing_memo.empty();
  if (read_only_mode_ != table_->ReadOnly()) table_->SetReadOnly(read_only_mode_);
  // Opens the table without the engine's own messages; a failure is
  // told below, once.
  std::string open_error;
  auto try_open = [&]() {
    try {
      TQuietEngine quiet(*env_);
      table_->Open();
    } catch (const std::exception& e) {
      open_error = e.what();
      if (table_->Active()) table_->Close();
    }
    return table_->Active();
  };
  try_open();
  if (!table_->Active() && table_->Exclusive()) {
    // The table could not be had alone: the Exclusive toggle is released
    // and the table stays closed in this window.  A table that another
    // program has open (shared or exclusively) is no error to tell: the
    // command that asked for the table alone tells its own failure, if
    // any.  A file the engine cannot open at all is told as any failed
    // open.
    table_->SetExclusive(false);
    exclusive_down_ = false;
    const int32_t error = shell::ProbeTableOpen(path, TZorvanTable::DriverCode(table_->TableType()));
    if (error != 0 && error != 300) OpenFailed(path, open_error);
    return false;
  }
  if (!table_->Active() && !table_->ReadOnly()) {
    table_->SetReadOnly(true);
    if (try_open()) {
      status_[1] = "Table in use, READONLY mode was successful...";
      read_only_mode_ = true;
    } else {
      table_->SetReadOnly(false);
    }
  }
  if (!table_->Active()) {
    OpenFailed(path, open_error);
    return false;
  }
  return true;
}

bool TMainCore::ProvePassword(const std::string& path, bool reopen) {
  std::string password = last_password_;
  bool given = reopen && !password.empty();
  if (!given) {
    TPasswordRequest request;
    request.Caption = "Access " + last_file_name_;
    request.Prompt = "Enter access code:";
    request.Note = "It is very important to remember your password...it will not be saved and cannot be retrieved!";
    request.OkCaption = "&Login";
    request.CaseSensitive = true;
    given = OpenPrompts().PromptForPassword(request, password);
  }
  if (!given) {
    // Without its password the table stays closed: it is never shown
    // masked and open for changes.
    table_->Close();
    status_[1] = "No password given: " + last_file_name_ + " was not opened";
    path_panel_.clear();
    return false;
  }
  {
    // The engine's refusal is told below, once.
    shell::TEngineErrorWatch quiet(true);
    table_->SetPassword(password);
  }
  if (!table_->Unlocked()) {
    // A wrong password opens nothing: the table is closed, not shown
    // masked, and no key of any earlier open is left to read it.
    table_->Close();
    ForgetPassword();
    ShowEngineErrorBox("400", path + " : Wrong password");
    status_[1] = "Wrong password: " + last_file_name_ + " was not opened";
    path_panel_.clear();
    return false;
  }
  last_password_ = password;
  table_->Refresh();
  return true;
}

void TMainCore::RestoreViewState(const std::optional<shell::TViewState>& found, bool reopen, int32_t kept_order) {
  shell::TViewArrays& arrays = shell::ViewArrays();
  const std::string path = TablePath();
  if (!found) SaveSession(path, tableaccess::TableTypeCode(table_->TableType()));
  if (!found) {
    // A table seen for the first time starts with its own layout, not the
    // one of the table shown before.
    arrays.ExtraIndexList.clear();
    arrays.NamedExpressionList.clear();
    arrays.FieldExprList.clear();
    arrays.ColumnInfoList.clear();
    if (shell::TGridColumns* grid = view_.GridColumns()) shell::CaptureGridColumnInfo(arrays.ColumnInfoList, *grid);
    formulas_page_->Clear();
    return;
  }
  const shell::TViewState& s = *found;
  if (s.RecNo > 0 && s.RecNo <= table_->RecCount()) table_->SetRecNo(s.RecNo);
  if (view_.SearchText() != s.Find) view_.SetSearchText(s.Find);
  if (view_.Caps() != s.FindCaps) view_.SetCaps(s.FindCaps);
  if (!reopen && s.ActivePage >= 0 && s.ActivePage < kPageCount && s.ActivePage != view_.ActivePage()) {
    view_.SetActivePage(s.ActivePage);
  }
  if (s.FixedCols != view_.FixedCols()) view_.SetFixedCols(s.FixedCols);
  shell::TGridColumns* grid = view_.GridColumns();
  // Column layout.
  std::optional<shell::TGridColumnInfoList> columns = shell::RestoredColumnInfo(s, table_->FieldCount());
  if (columns && shell::IsGridColumnInfoComplete(*columns)) {
    shell::RenumberColumnOrder(*columns);
    arrays.ColumnInfoList = *columns;
    if (grid != nullptr) {
      try {
        shell::ApplyGridColumnInfo(arrays.ColumnInfoList, *grid, logical_as_check_box_);
      } catch (const std::exception&) {
        shell::CaptureGridColumnInfo(arrays.ColumnInfoList, *grid);
      }
    }
  } else {
    arrays.ColumnInfoList.clear();
    if (grid != nullptr) shell::CaptureGridColumnInfo(arrays.ColumnInfoList, *grid);
  }
  // Extra index files that still exist.
  arrays.ExtraIndexList = shell::RestoredExtraIndexes(s);
  if (!reopen && !arrays.ExtraIndexList.empty()) {
    const std::string index_name = table_->IndexName();
    std::vector<std::string> files;
    for (const shell::ADBExtraIndexInfo& info : arrays.ExtraIndexList) {
      if (FileExists(info.FileName) && std::find(files.begin(), files.end(), info.FileName) == files.end()) {
        files.push_back(info.FileName);
      }
    }
    try {
      table_->SetExtraIndexes(files);
      if (table_->IndexName() != index_name) table_->SetIndexName(index_name);
    } catch (const std::exception&) {
      table_->SetExtraIndexes({});
    }
    shell::LoadExtraIndexInfo(arrays.ExtraIndexList, *table_);
  } else if (!reopen) {
    arrays.ExtraIndexList.clear();
  }
  if (reopen && kept_order > 0 && table_->IndexOrd() != kept_order) table_->SetOrder(kept_order);
  // Formulas and named expressions.
  std::optional<shell::TExpressionList> expressions = shell::RestoredExpressions(s);
  arrays.NamedExpressionList = expressions ? *expressions : shell::TExpressionList();
  if (expressions) formulas_page_->Show();
  else formulas_page_->Clear();
  arrays.FieldExprList = shell::RestoredFieldExprs(s);
  if (s.RecNo > 0 && s.RecNo <= table_->RecCount() && table_->RecNo() != s.RecNo) table_->SetRecNo(s.RecNo);
}

bool TMainCore::SaveSession(const std::string& path, int32_t table_type) {
  if (!system_->Active() || path.empty()) return false;
  try {
    shell::TViewState s;
    s.FullPath = path;
    shell::CaptureTableViewState(*table_, s);
    s.TableType = table_type != 0 ? table_type : tableaccess::TableTypeCode(table_->TableType());
    s.FixedCols = view_.FixedCols();
    shell::TViewArrays& arrays = shell::ViewArrays();
    if (shell::TGridColumns* grid = view_.GridColumns(); grid != nullptr && table_->Active()) {
      shell::CaptureGridColumnInfo(arrays.ColumnInfoList, *grid);
    }
    shell::LoadExtraIndexInfo(arrays.ExtraIndexList, *table_);
    formulas_page_->Store();
    shell::StoreArrays(s, arrays);
    s.Find = view_.SearchText();
    s.FindCaps = view_.Caps();
    s.ActivePage = view_.ActivePage();
    return system_->Save(s);
  } catch (const std::exception&) {
    return false;
  }
}

void TMainCore::CloseTable() {
  if (table_->Active()) {
    shell::THourglass busy;
    view_.ProcessEvents();
    const std::string path = TablePath();
    SaveSession(path, 0);
    if (!reg_) reg_ = std::make_unique<settings::TRegIniFile>();
    if (!exiting_ || ReadSetting(*reg_, settings::kAutoLoadLastTableUsed)) {
      WriteSetting(*reg_, settings::kDBFTableFullPathName, path);
      WriteSetting(*reg_, settings::kDBFTableName, FileNameOf(path));
      WriteSetting(*reg_, settings::kDBFTablePath, FolderOf(path));
    }
    table_->Close();
    ForgetPassword();
    source_.SetDataSet(table_);
    path_panel_.clear();
    status_[0].clear();
    fields_page_->ResetSizes();
    exclusive_down_ = false;
    encrypted_down_ = false;
    UpdateControlStates(false);
    BuildMemoPages();
    formulas_page_->Clear();
  }
  Notify(kPartAll);
}

void TMainCore::ForgetPassword() {
  last_password_.clear();
  // While closed the component only stores it: nothing goes to the engine.
  if (!table_->Active()) table_->SetPassword("");
}

void TMainCore::ReopenTable() {
  if (!table_->Active()) {
    Notify(kPartControls);
    return;
  }
  const int32_t order = table_->IndexOrd();
  const int32_t recno = table_->RecNo();
  const std::string path = TablePath();
  OpenTable(path, true);
  if (!table_->Active()) return;
  table_->DisableControls();
  try {
    if (order > 0 && table_->IndexOrd() != order) table_->SetOrder(order);
    if (recno > 0 && recno <= table_->RecCount()) table_->SetRecNo(recno);
  } catch (const std::exception&) {
    // Putting order and record back is best effort; the table is open, the engine's error box has said why.
  }
  table_->EnableControls();
  UpdateModeDisplay();
  Notify(kPartAll);
}
void TMainCore::SetExclusive(bool down) {
  exclusive_down_ = down;
  ReopenTable();
}

}  // namespace app
