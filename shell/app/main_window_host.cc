// TFrmMain as shell::TMainHost: the window's table and commands as the
// features see them, each handed on to the main-window core.
#include "shell/app/main_window.h"
#include "shell/view_state.h"

namespace app {

tableaccess::TZorvanTable& TFrmMain::Table() { return core_->DBFTable(); }
db::TDataSource& TFrmMain::DataSource() { return core_->DBFDataSource(); }
tableaccess::TZorvanEnv& TFrmMain::Env() { return core_->ZorvanEnv1(); }
settings::TRegIniFile& TFrmMain::RegIni() { return core_->RegIni(); }
bool TFrmMain::TableOpen() { return core_->TableOpen(); }
std::string TFrmMain::TablePath() { return core_->TablePath(); }
bool TFrmMain::OpenTable(const std::string& path) { return core_->OpenTable(path, false); }
void TFrmMain::CloseTable() { core_->CloseTable(); }
bool TFrmMain::Exclusive() const { return core_->ExclusiveDown(); }
void TFrmMain::SetExclusive(bool exclusive) { core_->SetExclusive(exclusive); }
void TFrmMain::OpenSingleIndexes(const std::vector<std::string>& files) { core_->IndexesPage().OpenSingleIndexes(files); }
void TFrmMain::SelectIndexLine(int line) { core_->Orders().SelectIndexLine(line); }
void TFrmMain::BuildIndexList() { core_->Orders().BuildIndexList(); }
void TFrmMain::ApplyColumnLayout() { core_->DataPage().ApplyColumnLayout(); }
// A feature may have added or removed records (an import): the record panel
// is counted anew before every part is drawn again.
void TFrmMain::RefreshAll() {
  if (core_->TableOpen()) core_->UpdateRecordStatus();
  Refresh(kPartAll);
}

void TFrmMain::ShowDataPage() { SetActivePage(kPageData); }

void TFrmMain::SaveSession(const std::string& path) { core_->SaveSession(path, 0); }

void TFrmMain::RememberTableType(const std::string& path, int32_t table_type) {
  shell::TViewStateTable& system = core_->SystemTable();
  if (!system.Active()) return;
  const std::optional<shell::TViewState> found = system.Find(path);
  shell::TViewState state = found ? *found : shell::TViewState();
  state.FullPath = path;
  state.TableType = table_type;
  system.Save(state);
}

char TFrmMain::FieldTypeLetter(const std::string& field_name) { return core_->FieldsPage().TypeLetter(field_name); }

}  // namespace app
