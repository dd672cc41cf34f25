#include "shell/app/main_core.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "rtl/codepage.h"
#include "rtl/exceptions.h"
#include "rtl/float_text.h"
#include "rtl/strings.h"
#include "settings/tabulix_settings.h"
#include "shell/app/formula.h"
#include "shell/app/open_prompts.h"
#include "shell/app/startup.h"
#include "shell/engine_errors.h"
#include "shell/file_history.h"
#include "shell/hex_dump.h"
#include "shell/index_tags.h"
#include "shell/prompt_service.h"
#include "shell/small_routines.h"
#include "shell/table_files.h"
#include "shell/table_info.h"
#include "shell/table_ops.h"

namespace app {

namespace fs = std::filesystem;
using settings::ReadSetting;
using settings::WriteSetting;
using shell::MessageDlg;
using shell::ShowEngineErrorBox;

namespace {

constexpr char kCrLf[] = "\r\n";

std::string FileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

std::string FolderOf(const std::string& path) {
  std::string folder = fs::path(path).parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool IsFileReadOnly(const std::string& path) { return ::access(path.c_str(), W_OK) != 0; }

TQ_BOOL GaugeCallback(TQ_SHORT percent, void* user_data) {
  static_cast<TMainCore*>(user_data)->GaugeProgress(percent);
  return 0;
}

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

// Operations that need the table exclusively press the Exclusive toggle for
// their duration (reopening the table) and release it afterwards.
class TMainCore::TExclusiveBracket {
 public:
  explicit TExclusiveBracket(TMainCore& core) : core_(core) {
    if (!core_.exclusive_down_) {
      pressed_ = true;
      core_.SetExclusive(true);
    }
  }
  ~TExclusiveBracket() {
    if (!pressed_) return;
    try {
      core_.SetExclusive(false);
    } catch (const std::exception&) {
    }
  }
  TExclusiveBracket(const TExclusiveBracket&) = delete;
  TExclusiveBracket& operator=(const TExclusiveBracket&) = delete;

 private:
  TMainCore& core_;
  bool pressed_ = false;
};

const std::vector<std::string>& ControlledNames() {
  static const std::vector<std::string> names = {
      // value D and not RO
      "ToolButtonOEMTranslate", "ToolButtonExclusive", "ToolButtonAppend", "ToolButtonEdit", "ToolButtonDelete",
      // value D
      "ToolButtonViewDeleted",
      // value open and not RO
      "ToolButtonUpdate", "ToolButtonAddIndex", "ToolButtonReindex", "ToolButtonModifyStructure", "ToolButtonCrypt",
      "ToolButtonPack", "ToolButtonZAP", "ToolButtonFieldsEditor", "DBFNavigator", "BtnOpenSingleIndex", "BtnAddIndex",
      "BtnModifyStructure", "BtnUpdateMultipleRecords", "BtnCalculateFunctions", "MenuItemImportData", "Edit1",
      "Append1", "Delete1", "Pack1", "Zap1", "Reindex1", "Addanewindex1", "ModifyStructure1", "MenuItemEncrypt",
      "Import1", "Exclusive1", "PopupMenuItemModifyFieldDefinition", "MenuItemCONVERTTablefromOEMtoANSI",
      "BtnAddToBlob", "BtnClear", "Lock1", "ClearAllLocks1", "MenuItemModifyStructure",
      // value open
      "ToolButtonCloseTable", "ToolButtonOpenTableInAnotherWindow", "ToolButtonQuery",
      "ToolButtonDBFExpressionEvaluate", "ToolButtonSQLConnect", "ToolButtonExportMultipleRecords",
      "ToolButtonQuickExportExcel", "ToolButtonPrintData", "ToolButtonGenSource", "BtnFASTIndex",
      "FieldsBtnPrintStructure", "MenuItemOpenTableClone", "MenuItemOpenTableInAnotherWindow", "MenuItemCloseTable",
      "MenuItemRecordView", "MenuItemViewData", "MenuItemViewStructure", "MenuItemCalculate", "MenuItemPrintStructure", "PopupMenuItemPrintSTRUCTURE", "MenuItemFastIndex",
      "HighSpeedTEXTSEARCH1", "MenuItemExportData", "MenuItemFieldsEditor", "MenuItemUPDATEmultiplerecords",
      "MenuItemDELETEmultiplerecords", "TranslateOEMtoANSIchar1", "MenuItemCopyStructure", "MenuItemCopyFile",
      "MenuItemCopyFileText", "MenuItemDefineVisibleFields", "PopupMenuGrid", "PopupMenuIndexes",
      "PopupMenuEnvironmentOptions", "PopupMenuFields", "BtnSaveToFile", "BtnViewAsBitmap", "BtnViewAsRichEdit",
      "ViewDeletedRecords1", "GoTo1", "Find1", "Locate1", "Filter1", "ViewasHex1", "FieldsEditor1", "FieldsEditor2",
      "DefineQuery1", "G1", "Updatemultiplevalues1", "DELETEmultiplerecords1", "CALCULATEfunctions1", "Export1",
      "GridExport2", "PopupMenuExportMultipleRecords", "PopupMenuQuickExport",
  };
  return names;
}

TMainCore::TMainCore(TMainView& view)
    : view_(view),
      env_(new tableaccess::TZorvanEnv(&form_)),
      table_(new TZorvanTable(&form_)),
      system_(std::make_unique<shell::TViewStateTable>(&form_)) {
  form_.SetName("FrmMain");
  db::Screen().AddForm(&form_);
  env_->SetName("ZorvanEnv1");
  table_->SetName("DBFTable");
  table_->SetTableType(tableaccess::ttTQFOX);
  source_.SetName("DBFDataSource");
  source_.SetDataSet(table_);
  formulas_.resize(10);
  view_deleted_down_ = true;
  env_->SetDeleted(false);
}

TMainCore::~TMainCore() {
  try {
    if (table_->Active()) table_->Close();
    system_->Close();
  } catch (const std::exception&) {
  }
  source_.SetDataSet(nullptr);
  db::Screen().RemoveForm(&form_);
}

void TMainCore::Notify(unsigned parts) { view_.Refresh(parts); }

// ---------------------------------------------------------------- start-up

std::string TMainCore::StartupPrepare(const std::string& command_line_table) {
  started_ = true;
  shell::InstallEngineErrorHandler(*env_);
  system_->Open();
  reg_ = std::make_unique<settings::TRegIniFile>();
  for (std::string& s : status_) s.clear();
  UpdateControlStates(false);
  field_count_ = record_size_ = 0;
  table_type_text_.clear();
  hex_text_.clear();
  view_.SetSearchText("");
  if (!command_line_table.empty()) return command_line_table;
  if (ReadSetting(*reg_, settings::kAutoLoadLastTableUsed) && ReadSetting(*reg_, settings::kOpenedSuccessfully)) {
    return ReadSetting(*reg_, settings::kDBFTableFullPathName);
  }
  return {};
}

void TMainCore::StartupOpen(const std::string& table) {
  if (!reg_) reg_ = std::make_unique<settings::TRegIniFile>();
  table_->SetTableName("");
  if (!table.empty() && FileExists(table)) OpenTable(table, false);
  if (!table_->Active()) BuildMemoPages();
  started_ = true;
  const int32_t date_format = ReadSetting(*reg_, settings::kDateFormat);
  if (date_format >= 0 && date_format <= 7 && date_format != static_cast<int32_t>(env_->DateFormat())) {
    env_->SetDateFormat(static_cast<tableaccess::TZorvanDateFrmt>(date_format));
  }
  const bool century = ReadSetting(*reg_, settings::kSetCentury);
  if (century != env_->Century()) env_->SetCentury(century);
  UpdateControlStates(table_->Active());
  Notify(kPartAll);
}

void TMainCore::CloseTableOnExit(int formula_width, int result_width) {
  exiting_ = true;
  if (!reg_) reg_ = std::make_unique<settings::TRegIniFile>();
  if (table_->Active()) {
    CloseTable();
  } else if (ReadSetting(*reg_, settings::kAutoLoadLastTableUsed)) {
    WriteSetting(*reg_, settings::kDBFTableFullPathName, std::string());
    WriteSetting(*reg_, settings::kDBFTableName, std::string());
    WriteSetting(*reg_, settings::kDBFTablePath, std::string());
  }
  if (formula_width > 0) WriteSetting(*reg_, settings::kExpressionPanelFormulaWidth, formula_width);
  if (result_width > 0) WriteSetting(*reg_, settings::kExpressionPanelResultWidth, result_width);
  shell::AddToHistory(*reg_, last_file_path_, last_file_name_);
}

// ---------------------------------------------------------------- opening

std::string TMainCore::TablePath() { return table_->Active() ? shell::TableFullFileName(*table_) : std::string(); }

bool TMainCore::SelectTableType() {
  type_from_header_ = shell::DetectTableTypeFromHeader(*table_);
  const std::string path = table_->TableName();
  if (type_from_header_) {
    static const char* const kMemo[] = {"", ".DBT", ".FPT", ".QMO"};
    const int32_t code = shell::TableTypeCode(table_->TableType());
    const std::string memo = shell::CompanionPath(path, kMemo[code >= 1 && code <= 3 ? code : 2]);
    if (!FileExists(memo)) {
      throw shell::EZELMissingMemoFile("Associated MEMO file does not exist.\rFile: " + memo);
    }
    return true;
  }
  int32_t chosen = chosen_table_type_;
  if (system_->TableTypeFromViewState(path, chosen, shell::TableTypeCode(table_->TableType()), type_from_header_)) {
    chosen_table_type_ = chosen;
    table_->SetTableType(shell::TableTypeOfCode(chosen));
    return true;
  }
  const int32_t asked = OpenPrompts().AskTableType(FileNameOf(path));
  if (asked < 1 || asked > 3) return false;
  chosen_table_type_ = asked;
  table_->SetTableType(shell::TableTypeOfCode(asked));
  return true;
}

void TMainCore::OpenFailed(const std::string& path, const std::string& reason) {
  // Why the table did not open, as the engine sees it without the program.
  const int32_t error = shell::ProbeTableOpen(path, TZorvanTable::DriverCode(table_->TableType()));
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
    ShowEngineErrorBox("01", path + " : Error attempting to open table",
                       error > 0 ? "Engine error " + std::to_string(error) : reason);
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

  auto attempt = [&]() {
    if (!FileExists(path)) {
      ShowEngineErrorBox("03", path + " : File Name does not exists.");
      return;
    }
    if (rtl::UpperCase(shell::RightStr(path, 4)) != ".DBF") {
      ShowEngineErrorBox("01", path + " : File Name must end with a .dbf extension");
      return;
    }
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
      if (table_->TableName() != path) table_->SetTableName(path);
      table_->SetDatabaseName("");
      table_->SetExclusive(exclusive_down_);
      table_->SetReadOnly(false);
      if (!SelectTableType()) {
        path_panel_.clear();
        status_[1] = "Opening " + FileNameOf(path) + " cancelled: no table type chosen";
        return;
      }
      read_only_mode_ = IsFileReadOnly(path);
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
        return;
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
        return;
      }
      if (table_->IsEncrypted()) {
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
          return;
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
          return;
        }
        last_password_ = password;
        table_->Refresh();
      }
      if (reopen && kept_order > 0) table_->SetOrder(kept_order);
      RestoreViewState(found, reopen, kept_order);
      UpdateModeDisplay();
      completed = true;
      FillFieldsPage();
    } catch (const shell::EZELMissingMemoFile&) {
      static const char* const kMemo[] = {"", ".DBT", ".FPT", ".QMO"};
      const int32_t code = shell::TableTypeCode(table_->TableType());
      const std::string memo = shell::CompanionPath(path, kMemo[code >= 1 && code <= 3 ? code : 2]);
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
  };
  attempt();

  const bool active = table_->Active();
  if (active) {
    source_.SetDataSet(table_);
    // An index left out of date by a killed writer is told once, with the rebuild offered.
    if (!reopen) shell::OfferStaleIndexRebuild(*table_, [this] { return RunExclusive([this] { table_->Reindex(); }, true); });
  } else {
    ForgetPassword();
    shell::ViewArrays().ColumnInfoList.clear();
    path_panel_ = path_panel_ == "ERROR opening table..." ? path_panel_ : std::string();
  }
  UpdateControlStates(active);
  BuildIndexList();
  BuildMemoPages();
  if (controls_disabled) table_->EnableControls();
  if (completed && active) {
    UpdateHexView();
    WriteSetting(*reg_, settings::kOpenedSuccessfully, true);
  }
  Notify(kPartAll);
  return active;
}

void TMainCore::RestoreViewState(const std::optional<shell::TViewState>& found, bool reopen, int32_t kept_order) {
  shell::TViewArrays& arrays = shell::ViewArrays();
  const std::string path = TablePath();
  if (!found) SaveSession(path, shell::TableTypeCode(table_->TableType()));
  if (!found) {
    // A table seen for the first time starts with its own layout, not the
    // one of the table shown before.
    arrays.ExtraIndexList.clear();
    arrays.NamedExpressionList.clear();
    arrays.FieldExprList.clear();
    arrays.ColumnInfoList.clear();
    if (shell::TGridColumns* grid = view_.GridColumns()) shell::CaptureGridColumnInfo(arrays.ColumnInfoList, *grid);
    ClearFormulas();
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
  if (expressions) ShowFormulas();
  else ClearFormulas();
  arrays.FieldExprList = shell::RestoredFieldExprs(s);
  if (s.RecNo > 0 && s.RecNo <= table_->RecCount() && table_->RecNo() != s.RecNo) table_->SetRecNo(s.RecNo);
}

bool TMainCore::SaveSession(const std::string& path, int32_t table_type) {
  if (!system_->Active() || path.empty()) return false;
  try {
    shell::TViewState s;
    s.FullPath = path;
    shell::CaptureTableViewState(*table_, s);
    s.TableType = table_type != 0 ? table_type : shell::TableTypeCode(table_->TableType());
    s.FixedCols = view_.FixedCols();
    shell::TViewArrays& arrays = shell::ViewArrays();
    if (shell::TGridColumns* grid = view_.GridColumns(); grid != nullptr && table_->Active()) {
      shell::CaptureGridColumnInfo(arrays.ColumnInfoList, *grid);
    }
    shell::LoadExtraIndexInfo(arrays.ExtraIndexList, *table_);
    StoreFormulas();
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
    field_count_ = record_size_ = 0;
    exclusive_down_ = false;
    encrypted_down_ = false;
    UpdateControlStates(false);
    BuildMemoPages();
    ClearFormulas();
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
  }
  table_->EnableControls();
  UpdateModeDisplay();
  Notify(kPartAll);
}

// ---------------------------------------------------------------- toggles

void TMainCore::SetExclusive(bool down) {
  exclusive_down_ = down;
  ReopenTable();
}

void TMainCore::SetViewDeleted(bool down) {
  view_deleted_down_ = down;
  env_->SetDeleted(!down);
  if (table_->Active()) table_->Refresh();
  Notify(kPartGrid | kPartStatus | kPartControls);
}

void TMainCore::SetEditMode(bool down) {
  edit_down_ = down;
  UpdateModeDisplay();
  Notify(kPartGrid | kPartPathPanel | kPartControls);
}

void TMainCore::SetOemTranslation(bool down) {
  oem_down_ = down;
  if (!table_->Active()) {
    Notify(kPartControls);
    return;
  }
  table_->DisableControls();
  shell::TTableState state;
  shell::SaveTableState(*table_, state);
  try {
    table_->Close();
    table_->Open();
    table_->SetOEMTranslate(down);
    if (table_->IsEncrypted() && !last_password_.empty()) table_->SetPassword(last_password_);
    UpdateModeDisplay();
    table_->Refresh();
  } catch (const std::exception&) {
  }
  shell::RestoreTableState(*table_, state);
  table_->EnableControls();
  Notify(kPartAll);
}

// ---------------------------------------------------------------- pages

bool TMainCore::Enabled(const std::string& name) const {
  auto it = control_states_.find(name);
  return it != control_states_.end() && it->second;
}

void TMainCore::UpdateControlStates(bool open) {
  open = open && table_->Active();
  const bool ro = read_only_mode_;
  const bool d = open && view_.ActivePage() == kPageData;
  const std::vector<std::string>& names = ControlledNames();
  auto range = [&](const char* first, const char* end_name, bool value) {
    auto b = std::find(names.begin(), names.end(), first);
    auto e = end_name ? std::find(names.begin(), names.end(), end_name) : names.end();
    for (auto it = b; it != e; ++it) control_states_[*it] = value;
  };
  range("ToolButtonOEMTranslate", "ToolButtonViewDeleted", d && !ro);
  range("ToolButtonViewDeleted", "ToolButtonUpdate", d);
  range("ToolButtonUpdate", "ToolButtonCloseTable", open && !ro);
  range("ToolButtonCloseTable", nullptr, open);
  if (!open) {
    field_rows_.clear();
    index_lines_.clear();
    selected_index_line_ = 0;
    index_direction_ = TIndexDirection::Hidden;
    table_type_text_ = "UnKnown";
    table_type_code_ = 0;
    status_[1].clear();
    status_[2].clear();
    hex_text_.clear();
    view_.SetSearchText("");
  }
  Notify(kPartControls | kPartFields | kPartIndexes | kPartStatus | kPartHex | kPartFormulas);
}

void TMainCore::UpdateModeDisplay() {
  std::string mode = read_only_mode_ ? "ReadOnly" : edit_down_ ? "Edit" : "View";
  if (table_->Active() && table_->Exclusive()) exclusive_down_ = true;
  if (exclusive_down_) mode += ",Exclusive";
  encrypted_down_ = table_->Active() && table_->IsEncrypted();
  if (encrypted_down_) mode += ",Encrypted";
  if (oem_down_) mode += ",OEM to ANSI";
  mode_text_ = mode;
  ShowTablePath();
  UpdateRecordStatus();
  status_[2] = table_->Active() ? rtl::Format("%d fields", static_cast<int>(table_->FieldCountEngine())) : std::string();
  BuildIndexList();
  Notify(kPartPathPanel | kPartStatus | kPartControls | kPartIndexes);
}

void TMainCore::ShowTablePath() {
  if (!table_->Active()) {
    path_panel_.clear();
  } else {
    path_panel_ = ElideTablePath(TablePath(), mode_text_, [this](const std::string& text) { return view_.PathFits(text); });
  }
  Notify(kPartPathPanel);
}

void TMainCore::UpdateRecordStatus() {
  if (!table_->Active()) {
    status_[0].clear();
  } else {
    status_[0] = rtl::Format("Rec #: %d / %d", table_->RecNo(), table_->RecCount());
  }
  Notify(kPartStatus);
}

void TMainCore::SetStatusText(int panel, const std::string& text) {
  if (panel < 0 || panel > 2) return;
  status_[panel] = text;
  Notify(kPartStatus);
}

void TMainCore::FillFieldsPage() {
  field_rows_.clear();
  field_count_ = record_size_ = 0;
  if (table_->Active()) {
    int offset = 2;
    const int count = table_->FieldCountEngine();
    for (int i = 1; i <= count; ++i) {
      TFieldRow row;
      row.Number = i;
      row.Name = table_->FieldName(static_cast<int16_t>(i));
      const std::string type = table_->FieldType(row.Name);
      row.Type = type.empty() ? '?' : type[0];
      row.Width = table_->FieldWidth(row.Name);
      row.Decimals = table_->FieldDecimals(row.Name);
      row.Offset = offset;
      offset += row.Width;
      field_rows_.push_back(row);
    }
    field_count_ = count;
    record_size_ = table_->RecSize();
  }
  Notify(kPartFields);
}

std::string TMainCore::IndexLineOf(int definition) {
  const db::TIndexDef& def = table_->IndexDefs()[definition];
  std::string line = fs::path(def.Name()).filename().string() + " : " +
                     (def.Fields().empty() ? def.Expression() : def.Fields());
  std::string condition;
  try {
    table_->SetOrder(definition + 1);
    condition = table_->IndexCondition();
  } catch (const std::exception&) {
  }
  if (!condition.empty()) line += " : \"" + condition + "\"";
  std::string flags;
  auto flag = [&](const std::string& text) { flags += flags.empty() ? " - [" + text : "," + text; };
  if (def.Options() & db::ixUnique) flag("Unique");
  if (rtl::UpperCase(def.Fields().empty() ? def.Expression() : def.Fields()).find("UPPER(") != std::string::npos) {
    flag("Case Sensitive");
  }
  if (shell::IsDescendingOrder(*table_)) flag("Descending");
  if (!flags.empty()) line += flags + "]";
  return line;
}

void TMainCore::BuildIndexList() {
  index_lines_.assign(1, "natural order");
  selected_index_line_ = 0;
  index_direction_ = TIndexDirection::Hidden;
  if (table_->Active()) {
    table_->DisableControls();
    const int32_t kept = table_->IndexOrd();
    const std::string kept_name = table_->IndexName();
    try {
      const int count = table_->IndexDefs().Count();
      for (int n = 0; n < count; ++n) index_lines_.push_back(IndexLineOf(n));
    } catch (const std::exception&) {
    }
    try {
      if (table_->IndexOrd() != kept) table_->SetOrder(kept);
    } catch (const std::exception&) {
    }
    table_->EnableControls();
    selected_index_line_ = kept >= 0 && kept < static_cast<int>(index_lines_.size()) ? kept : 0;
    if (kept > 0) {
      index_direction_ = shell::IsDescendingOrder(*table_) ? TIndexDirection::Descending : TIndexDirection::Ascending;
    }
    const int n = static_cast<int>(index_lines_.size()) - 1;
    table_type_text_ = rtl::Format("   %s table with %d index %s.",
                                   rtl::UpperCase(shell::TableTypeName(*table_)), n, std::string(n == 1 ? "tag" : "tags"));
    table_type_code_ = shell::TableTypeCode(table_->TableType());
  } else {
    table_type_text_ = "UnKnown";
    table_type_code_ = 0;
  }
  Notify(kPartIndexes | kPartGrid);
}

bool TMainCore::FieldInSelectedIndex(const std::string& field_name) const {
  if (selected_index_line_ <= 0 || selected_index_line_ >= static_cast<int>(index_lines_.size())) return false;
  std::string line = rtl::UpperCase(index_lines_[static_cast<std::size_t>(selected_index_line_)]);
  for (const char* noise : {"UPPER", "LOWER", "(", ")"}) line = shell::ReplaceAll(line, noise, "");
  const std::string key = line.substr(line.find(" : ") == std::string::npos ? 0 : line.find(" : ") + 3);
  // The key's fields, separated by "+" or ";".
  std::string name = rtl::UpperCase(field_name);
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find_first_of("+;,: ", start);
    if (end == std::string::npos) end = key.size();
    if (key.compare(start, end - start, name) == 0 && end > start) return true;
    start = end + 1;
  }
  return false;
}

void TMainCore::UpdateHexView() {
  UpdateMemoPages();
  if (view_.ActivePage() == kPageHex && table_->Active()) {
    const std::string record = table_->GetRecordBuffer();
    const int32_t lines = ReadSetting(*reg_, settings::kHexViewerMaxLinesPerPage);
    const shell::THexDumpPage dump = shell::HexDump(record, 1, lines < 1 ? 200 : lines, 0);
    if (dump.text != hex_text_) hex_text_ = dump.text;
  }
  Notify(kPartHex);
}

void TMainCore::BuildMemoPages() {
  memo_pages_.clear();
  if (table_->Active()) {
    const shell::TGridColumnInfoList& columns = shell::ViewArrays().ColumnInfoList;
    std::vector<std::string> names;
    if (!columns.empty()) {
      for (const shell::ADBGridColumnInfo& c : columns) {
        if (c.FieldType == 'B' || c.FieldType == 'M' || c.FieldType == 'P' || c.FieldType == 'G') {
          names.push_back(c.FieldName);
        }
      }
    } else {
      for (const TFieldRow& row : field_rows_) {
        if (row.Type == 'B' || row.Type == 'M' || row.Type == 'P' || row.Type == 'G') names.push_back(row.Name);
      }
    }
    for (const std::string& name : names) {
      TMemoPage page;
      page.FieldName = name;
      const std::string type = table_->FieldType(name);
      page.Type = type.empty() ? 'M' : type[0];
      memo_pages_.push_back(page);
    }
  }
  Notify(kPartMemos);
  UpdateMemoPages();
}

void TMainCore::UpdateMemoPages() {
  if (!table_->Active() || memo_pages_.empty() || view_.ActivePage() != kPageMemos) return;
  const int32_t per_page = std::max<int32_t>(1, ReadSetting(*reg_, settings::kHexViewerMaxLinesPerPage));
  for (TMemoPage& page : memo_pages_) {
    // The memo's bytes, as many as it holds (zero bytes included).
    std::string bytes;
    const int32_t length = table_->GetBlobLength(page.FieldName);
    page.Readable = true;
    if (length > 0) {
      bytes.assign(static_cast<std::size_t>(length), '\0');
      const int32_t read = table_->GetBlob(page.FieldName, bytes.data());
      if (read != length) {
        page.Readable = false;
        bytes.resize(read > 0 && read < length ? static_cast<std::size_t>(read) : 0);
      }
    }
    page.Size = static_cast<int64_t>(bytes.size());
    const bool paged = page.Type != 'M';
    const int64_t pages = paged ? MemoPageCount(page.Size, per_page) : 1;
    if (pages != page.Pages) page.Page = 1;
    page.Pages = pages;
    if (page.Page > pages) page.Page = pages;
    const shell::THexDumpPage dump = paged ? shell::HexDump(bytes, page.Page, per_page, pages)
                                           : shell::HexDump(bytes, 1, per_page, 0);
    page.Lines = paged ? dump.lines : static_cast<int64_t>((bytes.size() + 15) / 16);
    page.Text = dump.text;
  }
  Notify(kPartMemos);
}

void TMainCore::NextMemoPage(int tab) {
  if (tab < 0 || tab >= static_cast<int>(memo_pages_.size())) return;
  TMemoPage& page = memo_pages_[static_cast<std::size_t>(tab)];
  if (page.Page < page.Pages) {
    ++page.Page;
    UpdateMemoPages();
  }
}

void TMainCore::PriorMemoPage(int tab) {
  if (tab < 0 || tab >= static_cast<int>(memo_pages_.size())) return;
  TMemoPage& page = memo_pages_[static_cast<std::size_t>(tab)];
  if (page.Page > 1) {
    --page.Page;
    UpdateMemoPages();
  }
}

void TMainCore::StoreFormulas() {
  shell::TExpressionList& list = shell::ViewArrays().NamedExpressionList;
  for (int n = 1; n <= 10; ++n) {
    const TFormula& f = formulas_[static_cast<std::size_t>(n - 1)];
    shell::StoreNamedExpression(list, "FORMULA", "FORMULA" + std::to_string(n), f.Expression, f.Type, f.Value);
  }
}

void TMainCore::ShowFormulas() {
  const shell::TExpressionList& list = shell::ViewArrays().NamedExpressionList;
  for (int n = 1; n <= 10; ++n) {
    TFormula& f = formulas_[static_cast<std::size_t>(n - 1)];
    int index = -1;
    if (shell::FindNamedExpression(list, index, "FORMULA", "FORMULA" + std::to_string(n))) {
      const shell::ADBExpressionList& e = list[static_cast<std::size_t>(index)];
      f = {e.Expression, e.Description, e.ResultType};
    } else {
      f = TFormula();
    }
  }
  Notify(kPartFormulas);
}

void TMainCore::ClearFormulas() {
  for (TFormula& f : formulas_) f = TFormula();
  Notify(kPartFormulas);
}

void TMainCore::SetFormula(int index, const std::string& expression) {
  if (index < 0 || index >= 10) return;
  TFormula& f = formulas_[static_cast<std::size_t>(index)];
  if (f.Expression == expression) return;
  f.Expression = expression;
  if (table_->Active()) {
    const TFormulaResult r = expression.empty() ? TFormulaResult() : EvaluateFormula(*table_, expression, env_->DateFormat());
    f.Value = r.Value;
    f.Type = r.Type;
  }
  Notify(kPartFormulas);
}

void TMainCore::RecalculateFormulas() {
  if (!table_->Active()) return;
  for (TFormula& f : formulas_) {
    if (f.Expression.empty()) {
      f.Value.clear();
      f.Type.clear();
      continue;
    }
    const TFormulaResult r = EvaluateFormula(*table_, f.Expression, env_->DateFormat());
    f.Value = r.Value;
    f.Type = r.Type;
  }
  StoreFormulas();
  Notify(kPartFormulas);
}

void TMainCore::PageChanged() {
  if (table_->Active()) {
    const int page = view_.ActivePage();
    if (page == kPageHex) UpdateHexView();
    if (page == kPageMemos) UpdateMemoPages();
    if (page == kPageFormulas) RecalculateFormulas();
    UpdateControlStates(true);
  }
}

void TMainCore::RowChanged() {
  if (!table_->Active()) return;
  UpdateRecordStatus();
  const int page = view_.ActivePage();
  if (page == kPageHex || page == kPageMemos) UpdateHexView();
  if (page == kPageFormulas) RecalculateFormulas();
}

// ---------------------------------------------------------------- orders and search

void TMainCore::SelectIndexLine(int line) {
  if (!table_->Active()) return;
  if (line < 0 || line >= static_cast<int>(index_lines_.size())) line = 0;
  table_->DisableControls();
  try {
    if (table_->IndexOrd() != line) table_->SetOrder(line);
  } catch (const std::exception&) {
  }
  table_->EnableControls();
  BuildIndexList();
  Notify(kPartIndexes | kPartSearch | kPartGrid | kPartStatus);
}

void TMainCore::FlipIndex() {
  if (!table_->Active() || table_->IndexOrd() <= 0) return;
  const bool was_disabled = table_->ControlsDisabled();
  table_->DisableControls();
  try {
    table_->IndexFlip();
  } catch (const std::exception&) {
  }
  table_->EnableControls();
  (void)was_disabled;
  BuildIndexList();
}

void TMainCore::IncrementalSearch(const std::string& text) {
  if (!table_->Active() || selected_index_line_ <= 0 || table_->IndexOrd() <= 0) return;
  try {
    table_->Seek(text);
  } catch (const std::exception&) {
  }
  UpdateRecordStatus();
}

bool TMainCore::TitleButtonClick(const std::string& field_name) {
  if (!table_->Active()) return false;
  const int n = shell::FindIndexOnField(*table_, field_name);
  if (n == 0) return false;
  table_->DisableControls();
  try {
    if (n == table_->IndexOrd()) table_->IndexFlip();
    else table_->SetOrder(n);
  } catch (const std::exception&) {
  }
  table_->EnableControls();
  BuildIndexList();
  view_.SetActivePage(kPageData);
  Notify(kPartIndexes | kPartSearch | kPartGrid | kPartStatus);
  return true;
}

// ---------------------------------------------------------------- commands

void TMainCore::ShowGauge(bool visible, int max) {
  gauge_visible_ = visible;
  gauge_max_ = max > 0 ? max : 100;
  gauge_position_ = 0;
  Notify(kPartGauge);
}

void TMainCore::SetGaugeHook(bool on) {
  if (on) table_->SetGaugeHook(GaugeCallback, this);
  else table_->SetGaugeHook(nullptr, nullptr);
}

void TMainCore::GaugeProgress(int percent) {
  gauge_position_ = percent < 0 ? -percent : percent;
  Notify(kPartGauge);
  view_.ProcessEvents();
}

// Runs `operation` with the table reopened exclusively for its time (and shared
// again afterwards), with the gauge following the engine's progress when
// `with_gauge`.  False when the table could not be had alone, the operation
// raised or the engine reported an error during it.
bool TMainCore::RunExclusive(const std::function<void()>& operation, bool with_gauge) {
  TExclusiveBracket bracket(*this);
  // Without the table (another program holds it) there is nothing to hook
  // the gauge to: the caller tells the failure.
  const bool gauge = with_gauge && table_->Active() && table_->Exclusive();
  if (gauge) {
    ShowGauge(true);
    SetGaugeHook(true);
  }
  bool ok = false;
  try {
    if (!table_->Active() || !table_->Exclusive()) throw shell::EZELZorvanError("Unable to set table exclusively");
    shell::TEngineErrorWatch watch;
    operation();
    ok = !watch.Failed();
  } catch (const std::exception&) {
    ok = false;
  }
  if (gauge) {
    if (table_->Active()) SetGaugeHook(false);
    ShowGauge(false);
  }
  return ok;
}

void TMainCore::ZapTable() {
  if (!table_->Active()) return;
  if (MessageDlg(std::string("Are you sure you want to ZAP this table?") + kCrLf + kCrLf +
                     "This will permanently delete all records!",
                 shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) {
    return;
  }
  const bool failed = !RunExclusive([this] { table_->Zap(); }, false);
  if (failed) MessageDlg("Error while ZAPPING Table", shell::mtError, shell::mbOK);
  UpdateModeDisplay();
  Notify(kPartAll);
}

void TMainCore::PackTable() {
  if (!table_->Active()) return;
  if (MessageDlg(std::string("Are you sure you want to PACK this table?") + kCrLf + kCrLf +
                     "This will remove any records marked as deleted.",
                 shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) {
    return;
  }
  const std::string name = table_->TableName();
  const bool failed = !RunExclusive([this] { table_->Pack(); }, true);
  if (failed) ShowEngineErrorBox("04", name + " : Error while PACKING Table");
  UpdateModeDisplay();
  Notify(kPartAll);
}

void TMainCore::ReindexTable() {
  if (!table_->Active()) return;
  if (MessageDlg("Are you sure you want to REINDEX this table?", shell::mtConfirmation, shell::mbYesNo) !=
      shell::mrYes) {
    return;
  }
  const int32_t order = table_->IndexOrd();
  const bool failed = !RunExclusive([this] { table_->Reindex(); }, true);
  if (failed) ShowEngineErrorBox("05", "Error while REINDEXING Table");
  else shell::ForgetStaleIndexReports();
  if (!failed) MessageDlg("Table has been REINDEXED successfully", shell::mtInformation, shell::mbOK);
  if (table_->Active() && order > 0 && table_->IndexOrd() != order) {
    try {
      table_->SetOrder(order);
    } catch (const std::exception&) {
    }
  }
  BuildIndexList();
  Notify(kPartAll);
}

void TMainCore::EncryptDecryptTable() {
  if (!table_->Active()) return;
  shell::TTableState state;
  shell::SaveTableState(*table_, state);
  const std::string file = FileNameOf(TablePath());
  const std::string note = "It is very important to remember your password...it will not be saved and cannot be retrieved!";
  {
    TExclusiveBracket bracket(*this);
    if (table_->Active() && table_->Exclusive()) {
      table_->DisableControls();
      const bool encrypted = table_->IsEncrypted();
      TPasswordRequest request;
      request.Caption = (encrypted ? "Decrypt " : "Encrypt ") + file;
      request.Prompt = encrypted ? "Enter decryption password:" : "Enter encryption password:";
      request.Note = note;
      request.OkCaption = encrypted ? "&Decrypt" : "&Encrypt";
      request.CaseSensitive = true;
      std::string password;
      if (OpenPrompts().PromptForPassword(request, password)) {
        ShowGauge(true);
        SetGaugeHook(true);
        // What is told is what the table is afterwards: a change that
        // happened is never reported as a failure, nor the reverse.  The
        // engine's own reports are kept for the one message below.
        std::string reason;
        {
          shell::TEngineErrorWatch quiet(true);
          try {
            if (encrypted) {
              table_->SetPassword(password);
              if (!table_->Unlocked()) {
                // A wrong password: nothing is decrypted.  The engine locked
                // the table; the password this open was proved with
                // unlocks it again.
                reason = "Wrong password";
                if (!last_password_.empty()) table_->SetPassword(last_password_);
              } else {
                table_->DbfDecrypt();
              }
            } else {
              table_->SetPassword(password);
              table_->DbfEncrypt();
            }
          } catch (const std::exception& e) {
            reason = e.what();
          }
          if (reason.empty() && quiet.Failed()) reason = quiet.Text();
        }
        SetGaugeHook(false);
        ShowGauge(false);
        bool now_encrypted = encrypted;
        try {
          now_encrypted = table_->IsEncrypted();
        } catch (const std::exception&) {
        }
        if (now_encrypted != encrypted) {
          last_password_ = now_encrypted ? password : std::string();
          if (!now_encrypted) table_->SetPassword("");
          encrypted_down_ = now_encrypted;
          shell::ShowMessage(file + (encrypted ? " decrypted successfully." : " encrypted successfully."));
        } else {
          // Unchanged: a plain table forgets the password it was not
          // encrypted with.
          if (!encrypted) table_->SetPassword("");
          std::string text =
              (encrypted ? "FAILED while attempting to decrypt " : "FAILED while attempting to encrypt ") + file;
          if (!reason.empty()) text += kCrLf + reason;
          shell::ShowMessage(text);
        }
        table_->Refresh();
      }
      table_->EnableControls();
    } else {
      MessageDlg("Unable to set table exclusively", shell::mtError, shell::mbOK);
    }
  }
  if (table_->Active()) shell::RestoreTableState(*table_, state);
  UpdateModeDisplay();
  Notify(kPartAll);
}

void TMainCore::ConvertTableOemToAnsi() {
  if (!table_->Active()) return;
  if (MessageDlg(std::string("Are you sure you want to proceed and permanently convert this Table from the OEM "
                             "charset to ANSI?") +
                     kCrLf + kCrLf + "Only proceed if this table will no longer be used in the DOS environment!" +
                     kCrLf + kCrLf + "We recommend you make a backup of this table before proceeding!",
                 shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) {
    return;
  }
  const std::string path = TablePath();
  std::string backup;
  bool ok = true;
  {
    TExclusiveBracket bracket(*this);
    if (!table_->Active() || !table_->Exclusive()) {
      MessageDlg("Unable to set table exclusively", shell::mtError, shell::mbOK);
      ok = false;
    } else {
      // The table as it was goes aside first: a backup copy of the DBF and
      // its memo file under a new name in the same folder.
      const fs::path p(path);
      const std::string stem = p.stem().string();
      const std::string ext = p.extension().string();
      std::string folder = FolderOf(path);
      for (int n = 0; n < 1000 && backup.empty(); ++n) {
        std::string candidate = folder + stem + (n == 0 ? "_OEMBAK" : "_OEMBAK" + std::to_string(n)) + ext;
        if (!FileExists(candidate)) backup = candidate;
      }
      std::error_code ec;
      if (backup.empty() || !fs::copy_file(path, backup, ec) || ec) {
        MessageDlg("The table could not be backed up; it was not converted.", shell::mtError, shell::mbOK);
        ok = false;
      } else {
        for (const char* memo_ext : shell::kMemoExtensions) {
          const std::string memo = shell::CompanionPath(path, memo_ext);
          if (FileExists(memo)) {
            fs::copy_file(memo, shell::CompanionPath(backup, memo_ext), fs::copy_options::overwrite_existing, ec);
          }
        }
        const bool hide_deleted = env_->Deleted();
        shell::TTableState state;
        shell::SaveTableState(*table_, state);
        const bool oem = table_->OEMTranslate();
        table_->DisableControls();
        const int32_t count = table_->RecCount();
        ShowGauge(true, count > 0 ? count : 1);
        try {
          if (hide_deleted) env_->SetDeleted(false);
          if (oem) table_->SetOEMTranslate(false);
          table_->SetOrder(0);
          table_->SetSpeedMode(true);
          std::vector<std::pair<int, int>> text_fields;
          for (const tableaccess::TFieldInfo& info : table_->FieldInfos()) {
            if (info.Type == 'C') text_fields.push_back({info.RawOffset, info.Width});
          }
          // Every record in natural order, deleted ones too, by its number.
          for (int32_t recno = 1; recno <= count; ++recno) {
            table_->SetRecNo(recno);
            std::string raw = table_->GetRecordBuffer();
            const std::string before = raw;
            for (const auto& [offset, width] : text_fields) {
              if (offset + width <= static_cast<int>(raw.size())) {
                rtl::OemToAnsiBuff(raw.data() + offset, raw.data() + offset, static_cast<std::size_t>(width));
              }
            }
            if (raw != before) {
              table_->PutRecord(raw);
              table_->Commit();
            }
            if (recno % 256 == 0 || recno == count) {
              gauge_position_ = recno;
              Notify(kPartGauge);
              view_.ProcessEvents();
            }
          }
        } catch (const std::exception& e) {
          ok = false;
          MessageDlg(std::string("Error while converting the table: ") + e.what() + kCrLf +
                         "The table as it was is kept in " + backup,
                     shell::mtError, shell::mbOK);
        }
        table_->SetSpeedMode(false);
        if (hide_deleted) env_->SetDeleted(true);
        table_->EnableControls();
        ShowGauge(false);
        try {
          table_->Close();
          table_->Open();
        } catch (const std::exception&) {
        }
        shell::RestoreTableState(*table_, state);
      }
    }
  }
  if (ok) {
    shell::ShowMessage(FileNameOf(path) + " was converted from OEM to ANSI." + kCrLf + "The table as it was is kept in " +
                       backup);
  }
  UpdateModeDisplay();
  Notify(kPartAll);
}

void TMainCore::FlipDeletedFlags(bool shift) {
  if (!table_->Active() || table_->IsEmpty()) return;
  const std::vector<db::TBookmark> selected = view_.SelectedRows();
  const int n = std::max<int>(1, static_cast<int>(selected.size()));
  std::string message;
  if (n == 1) {
    message = std::string(14, ' ') + "( 1 ) record has been selected." + kCrLf + kCrLf + "Are you sure you want to " +
              (table_->Deleted() ? "UNDELETE this record?" : "DELETE this record?");
  } else {
    message = std::string(22, ' ') + rtl::Format("( %d ) records have been selected.", n) + kCrLf + kCrLf +
              rtl::Format("Are you sure you want to flip the DELETED bit flag for each these %d records?", n);
  }
  message += kCrLf;
  if (MessageDlg(message, shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) return;
  table_->DisableControls();
  try {
    auto flip = [&]() {
      const bool deleted = table_->Deleted();
      if (shift || deleted) {
        if (deleted) table_->Recall();
      } else {
        table_->DeleteCurrent();
      }
    };
    if (selected.size() > 1) {
      ShowGauge(true, n);
      int32_t first = 0;
      int done = 0;
      for (const db::TBookmark& bookmark : selected) {
        table_->GotoBookmark(bookmark);
        if (first == 0) first = table_->RecNo();
        flip();
        gauge_position_ = ++done;
        Notify(kPartGauge);
        view_.ProcessEvents();
      }
      ShowGauge(false);
      if (first > 0) table_->SetRecNo(first);
    } else {
      if (selected.size() == 1) table_->GotoBookmark(selected.front());
      flip();
    }
  } catch (const std::exception& e) {
    ShowGauge(false);
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  view_.ClearSelection();
  bool deleted_in_condition = false;
  for (const std::string& line : index_lines_) {
    if (rtl::UpperCase(line).find("DELETED()") != std::string::npos) deleted_in_condition = true;
  }
  if (deleted_in_condition) {
    SetViewDeleted(view_deleted_down_);
  }
  table_->EnableControls();
  UpdateRecordStatus();
  Notify(kPartGrid | kPartHex | kPartStatus);
}

void TMainCore::LockRecord(bool lock) {
  if (!table_->Active() || table_->IsEmpty()) return;
  const int32_t recno = table_->RecNo();
  if (lock) {
    if (!table_->Locked(recno) && !table_->Rlock(recno)) {
      MessageDlg(rtl::Format("Record %d could not be locked: another program holds it.", recno), shell::mtWarning,
                 shell::mbOK);
    }
  } else if (table_->Locked(recno)) {
    table_->Unlock(recno);
  }
  Notify(kPartControls);
}

bool TMainCore::CurrentRecordLocked() {
  return table_->Active() && !table_->IsEmpty() && table_->Locked(table_->RecNo());
}

int TMainCore::LockCount() { return table_->Active() ? table_->LockCount() : 0; }

std::vector<int32_t> TMainCore::LockList() {
  std::vector<int32_t> locks;
  if (!table_->Active()) return locks;
  const int32_t count = table_->LockCount();
  for (int32_t i = 0; i < count; ++i) locks.push_back(table_->DBRlockList(i));
  return locks;
}

void TMainCore::ReleaseLocksNotIn(const std::vector<int32_t>& kept) {
  for (int32_t recno : LockList()) {
    if (recno > 0 && std::find(kept.begin(), kept.end(), recno) == kept.end()) table_->Unlock(recno);
  }
  Notify(kPartControls);
}

void TMainCore::ClearAllLocks() {
  if (!table_->Active()) return;
  // Every lock goes, one lock as well as many.
  for (int32_t recno : LockList()) {
    if (recno > 0) table_->Unlock(recno);
  }
  Notify(kPartControls);
}

bool TMainCore::IndexLineIsFile(int line) {
  if (!table_->Active() || line <= 0 || line > table_->IndexDefs().Count()) return false;
  if (table_->TableType() == tableaccess::ttTQNTX) return true;
  const db::TIndexDef& def = table_->IndexDefs()[line - 1];
  const std::string structural = fs::path(shell::StructuralIndexPath(*table_)).filename().string();
  return !rtl::SameText(def.Source(), structural);
}

void TMainCore::OpenSingleIndexes(const std::vector<std::string>& files) {
  if (!table_->Active() || files.empty()) return;
  std::vector<std::string> list = table_->ExtraIndexes();
  for (const std::string& file : files) {
    bool present = false;
    for (const std::string& entry : list) present = present || entry == file;
    if (!present) list.push_back(file);
  }
  table_->DisableControls();
  try {
    table_->SetExtraIndexes(list);
  } catch (const std::exception& e) {
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  table_->EnableControls();
  shell::LoadExtraIndexInfo(shell::ViewArrays().ExtraIndexList, *table_);
  BuildIndexList();
  Notify(kPartAll);
}

void TMainCore::CloseIndexLine(int line) {
  if (!table_->Active() || line <= 0 || line > table_->IndexDefs().Count()) return;
  const db::TIndexDef& def = table_->IndexDefs()[line - 1];
  // The chosen file, known by its file name: an entry of the extra index
  // list, or the file the table's index name opened (a Clipper order chosen
  // by name, or restored so from the view state).
  const std::string chosen = fs::path(def.Source().empty() ? def.Name() : def.Source()).filename().string();
  auto names_chosen = [&](const std::string& entry) {
    const fs::path a(entry), b(chosen);
    if (rtl::SameText(a.filename().string(), b.filename().string())) return true;
    // A name given without its extension ("CNNAME").
    return (!a.has_extension() || !b.has_extension()) && rtl::SameText(a.stem().string(), b.stem().string());
  };
  std::vector<std::string> list = table_->ExtraIndexes();
  const std::size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(), names_chosen), list.end());
  const bool by_name = !table_->IndexName().empty() && names_chosen(table_->IndexName());
  if (list.size() == before && !by_name) return;
  table_->DisableControls();
  try {
    if (by_name) table_->SetIndexName("");
    // Every index closes; the structural index and the files still listed
    // open again.
    if (list.size() != before) table_->SetExtraIndexes(list);
    else table_->ReopenIndexFiles();
  } catch (const std::exception& e) {
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  table_->EnableControls();
  shell::LoadExtraIndexInfo(shell::ViewArrays().ExtraIndexList, *table_);
  BuildIndexList();
  Notify(kPartAll);
}

void TMainCore::DeleteIndexLine(int line) {
  if (!table_->Active() || line <= 0) return;
  table_->DisableControls();
  shell::DeleteIndexTag(*table_, line - 1);
  table_->EnableControls();
  BuildIndexList();
  Notify(kPartAll);
}

void TMainCore::LoadBlobFromFile(const std::string& field_name, const std::string& file_name) {
  if (!table_->Active()) return;
  if (!FileExists(file_name)) {
    MessageDlg("File " + file_name + " does not exists, please try again...", shell::mtWarning, shell::mbOK);
    return;
  }
  std::ifstream in(file_name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    if (table_->IsEmpty()) {
      table_->Append();
      table_->Post();
    }
    table_->Edit();
    table_->FieldByName(field_name)->SetAsString(bytes);
    table_->Post();
  } catch (const std::exception& e) {
    if (table_->State() == db::dsEdit || table_->State() == db::dsInsert) table_->Cancel();
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  UpdateMemoPages();
  Notify(kPartAll);
}

bool TMainCore::SaveBlobToFile(const std::string& field_name, const std::string& file_name) {
  if (!table_->Active() || table_->IsEmpty()) return false;
  bool ok = false;
  try {
    const int32_t length = table_->GetBlobLength(field_name);
    std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
    const int32_t read = length > 0 ? table_->GetBlob(field_name, bytes.data()) : 0;
    if (read == length || length <= 0) {
      // Written to a temporary file first, then put in place by rename.
      const std::string temp = file_name + ".tmp-tabulix";
      {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ok = static_cast<bool>(out);
      }
      std::error_code ec;
      if (ok) fs::rename(temp, file_name, ec);
      if (!ok || ec) {
        ok = false;
        fs::remove(temp, ec);
      }
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok) {
    MessageDlg(std::string("Blob was saved successfully to file") + kCrLf + kCrLf + file_name, shell::mtInformation,
               shell::mbOK);
  } else {
    MessageDlg("There was a problem saving this Blob to file...", shell::mtWarning, shell::mbOK);
  }
  return ok;
}

void TMainCore::ClearBlob(const std::string& field_name) {
  if (!table_->Active() || table_->IsEmpty()) return;
  try {
    table_->Edit();
    db::TField* field = table_->FieldByName(field_name);
    // A memo is emptied by writing nothing into it.
    if (auto* blob = dynamic_cast<db::TBlobField*>(field)) blob->SetAsString(std::string());
    else field->Clear();
    table_->Post();
  } catch (const std::exception& e) {
    if (table_->State() == db::dsEdit) table_->Cancel();
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  UpdateMemoPages();
  Notify(kPartAll);
}

void TMainCore::GoToRecord(int32_t recno) {
  if (!table_->Active()) return;
  if (recno < 1) recno = 1;
  if (recno > table_->RecCount()) recno = table_->RecCount();
  if (recno > 0) table_->SetRecNo(recno);
  UpdateRecordStatus();
}

void TMainCore::ApplyColumnLayout() {
  shell::TGridColumns* grid = view_.GridColumns();
  if (grid == nullptr || !table_->Active()) return;
  if (!reg_) reg_ = std::make_unique<settings::TRegIniFile>();
  shell::ApplyGridColumnInfo(shell::ViewArrays().ColumnInfoList, *grid,
                             ReadSetting(*reg_, settings::kDisplayLogicalFieldsAsCheckBox));
  Notify(kPartGrid);
}

void TMainCore::CaptureColumnLayout() {
  shell::TGridColumns* grid = view_.GridColumns();
  if (grid == nullptr || !table_->Active()) return;
  shell::CaptureGridColumnInfo(shell::ViewArrays().ColumnInfoList, *grid);
}

}  // namespace app
