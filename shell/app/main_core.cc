// TMainCore: its components and the parts it assembles, start-up and
// shut-down, the toolbar toggles that need no reopen, and what it gives the
// parts as their TMainContext.
#include "shell/app/main_core.h"

#include <filesystem>

#include "settings/tabulix_settings.h"
#include "shell/app/main_core_files.h"
#include "shell/engine_errors.h"
#include "shell/file_history.h"
#include "shell/table_ops.h"
#include "tableaccess/table_files.h"

namespace app {

using settings::ReadSetting;
using settings::WriteSetting;
using namespace main_core_files;

TMainCore::TMainCore(TMainView& view)
    : view_(view),
      env_(new tableaccess::TZorvanEnv(&form_)),
      table_(new TZorvanTable(&form_)),
      system_(std::make_unique<shell::TViewStateTable>(&form_)) {
  // form_ is declared before env_ and table_, so it already exists when they are given &form_.
  form_.SetName("FrmMain");
  db::Screen().AddForm(&form_);
  env_->SetName("ZorvanEnv1");
  table_->SetName("DBFTable");
  // A table starts as FoxPro until an open sets its type.
  table_->SetTableType(tableaccess::ttTQFOX);
  source_.SetName("DBFDataSource");
  source_.SetDataSet(table_);
  // Inside the class the private TMainContext base can be reached, so each part receives the core
  // through that interface only.
  TMainContext& context = *this;
  orders_ = std::make_unique<TMainOrders>(context);
  // records_ and indexes_page_ take *orders_, so orders_ must be built first.
  records_ = std::make_unique<TMainRecords>(context, *orders_);
  data_page_ = std::make_unique<TDataPage>(context);
  formulas_page_ = std::make_unique<TFormulasPage>(context);
  fields_page_ = std::make_unique<TFieldsPage>(context);
  indexes_page_ = std::make_unique<TIndexesPage>(context, *orders_);
  hex_page_ = std::make_unique<THexPage>(context);
  memos_page_ = std::make_unique<TMemosPage>(context);
  // The environment's deleted flag is always the opposite of the View Deleted toggle, as
  // SetViewDeleted keeps it.
  view_deleted_down_ = true;
  env_->SetDeleted(false);
}

TMainCore::~TMainCore() {
  try {
    if (table_->Active()) table_->Close();
    // The view-state table closes after the data table; a failure of either skips the rest of this
    // block.
    system_->Close();
  } catch (const std::exception&) {
    // A destructor cannot report; the engine's error box has shown why a close failed.
  }
  source_.SetDataSet(nullptr);
  db::Screen().RemoveForm(&form_);
}

void TMainCore::Notify(unsigned parts) { view_.Refresh(parts); }

settings::TRegIniFile& TMainCore::Settings() {
  // The registry is made on first use; StartupPrepare replaces it with a fresh one.
  if (!reg_) reg_ = std::make_unique<settings::TRegIniFile>();
  return *reg_;
}

// ---------------------------------------------------------------- start-up

std::string TMainCore::StartupPrepare(const std::string& command_line_table) {
  started_ = true;
  shell::InstallEngineErrorHandler(*env_);
  system_->Open();
  reg_ = std::make_unique<settings::TRegIniFile>();
  for (std::string& s : status_) s.clear();
  UpdateControlStates(false);
  fields_page_->ResetSizes();
  orders_->ClearTableTypeText();
  hex_page_->Clear();
  view_.SetSearchText("");
  // A table named on the command line wins. Otherwise the last table reopens only when auto-load
  // is on and the previous open succeeded.
  if (!command_line_table.empty()) return command_line_table;
  if (ReadSetting(*reg_, settings::kAutoLoadLastTableUsed) && ReadSetting(*reg_, settings::kOpenedSuccessfully)) {
    return ReadSetting(*reg_, settings::kDBFTableFullPathName);
  }
  return {};
}

void TMainCore::StartupOpen(const std::string& table) {
  if (!reg_) reg_ = std::make_unique<settings::TRegIniFile>();
  table_->SetTableName("");
  // The lock scheme holds for the tables opened next: set before the first.
  const int lock_scheme = ReadSetting(*reg_, settings::kLockScheme);
  // Only lock schemes 0 to 4 are applied, and only when they differ; any other value keeps the
  // current scheme.
  if (lock_scheme >= 0 && lock_scheme <= 4 && lock_scheme != env_->LockScheme()) env_->SetLockScheme(lock_scheme);
  // The saved date picture holds from the start: the table's date fields
  // take their display format when it opens.
  const int32_t date_format = ReadSetting(*reg_, settings::kDateFormat);
  // Only date formats 0 to 7 are taken; the same holds for the century flag, which is applied only
  // when it differs.
  if (date_format >= 0 && date_format <= 7 && date_format != static_cast<int32_t>(env_->DateFormat())) {
    env_->SetDateFormat(static_cast<tableaccess::TZorvanDateFrmt>(date_format));
  }
  const bool century = ReadSetting(*reg_, settings::kSetCentury);
  if (century != env_->Century()) env_->SetCentury(century);
  // A missing file or a failed open leaves the table closed, and the memo pages are then built for
  // no table.
  if (!table.empty() && FileExists(table)) OpenTable(table, false);
  if (!table_->Active()) BuildMemoPages();
  started_ = true;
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
  // A width of 0 or below, as from a page never laid out, keeps the stored width.
  if (formula_width > 0) WriteSetting(*reg_, settings::kExpressionPanelFormulaWidth, formula_width);
  if (result_width > 0) WriteSetting(*reg_, settings::kExpressionPanelResultWidth, result_width);
  shell::AddToHistory(*reg_, last_file_path_, last_file_name_);
}

// ---------------------------------------------------------------- toggles

void TMainCore::SetViewDeleted(bool down) {
  view_deleted_down_ = down;
  // Pressed shows deleted records, so the environment's deleted flag is cleared; Refresh reads the
  // records again under the new flag.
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
  tableaccess::TTableState state;
  // The position and state are saved before the close and reopen, and RestoreTableState brings
  // them back after; the password is set again for an encrypted table.
  tableaccess::SaveTableState(*table_, state);
  try {
    table_->Close();
    table_->Open();
    table_->SetOEMTranslate(down);
    if (table_->IsEncrypted() && !last_password_.empty()) table_->SetPassword(last_password_);
    UpdateModeDisplay();
    table_->Refresh();
  } catch (const std::exception&) {
    // RestoreTableState below opens a table this left closed again, and reports it if that fails too.
  }
  // This runs even after a failure, so the table is restored and the earlier DisableControls is
  // always matched.
  shell::RestoreTableState(*table_, state);
  table_->EnableControls();
  Notify(kPartAll);
}

}  // namespace app
