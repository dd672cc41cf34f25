// TMainCore: index orders, the incremental search, title clicks, and the
// index files of the Indexes page.
#include "shell/app/main_core.h"

#include <algorithm>
#include <filesystem>

#include "rtl/strings.h"
#include "shell/index_tags.h"
#include "shell/prompt_service.h"

namespace app {

namespace fs = std::filesystem;
using shell::MessageDlg;

// ---------------------------------------------------------------- orders and search

void TMainCore::SelectIndexLine(int line) {
  if (!table_->Active()) return;
  if (line < 0 || line >= static_cast<int>(index_lines_.size())) line = 0;
  table_->DisableControls();
  try {
    if (table_->IndexOrd() != line) table_->SetOrder(line);
  } catch (const std::exception&) {
    // The order stays as it was; the engine's error box has said why.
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
    // The order stays as it was; the engine's error box has said why.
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
    // A failed seek leaves the record where it was; the engine's error box has said why.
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
    // The order stays as it was; the engine's error box has said why.
  }
  table_->EnableControls();
  BuildIndexList();
  view_.SetActivePage(kPageData);
  Notify(kPartIndexes | kPartSearch | kPartGrid | kPartStatus);
  return true;
}

// ---------------------------------------------------------------- index files

bool TMainCore::IndexLineIsFile(int line) {
  if (!table_->Active() || line <= 0 || line > table_->IndexDefs().Count()) return false;
  if (table_->TableType() == tableaccess::ttTQNTX) return true;
  const db::TIndexDef& def = table_->IndexDefs()[line - 1];
  const std::string structural = fs::path(tableaccess::StructuralIndexPath(*table_)).filename().string();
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
  ChangeIndexFiles([&] { table_->SetExtraIndexes(list); });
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
  ChangeIndexFiles([&] {
    if (by_name) table_->SetIndexName("");
    // Every index closes; the structural index and the files still listed
    // open again.
    if (list.size() != before) table_->SetExtraIndexes(list);
    else table_->ReopenIndexFiles();
  });
}

// Runs `change` to the table's open index files with the controls held still;
// a failure is shown.  The remembered extra-index list, the Indexes page and
// every view follow what is open afterwards.
void TMainCore::ChangeIndexFiles(const std::function<void()>& change) {
  table_->DisableControls();
  try {
    change();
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

}  // namespace app
