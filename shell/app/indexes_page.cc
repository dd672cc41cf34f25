// TIndexesPage: the index files of the open table.
#include "shell/app/indexes_page.h"

#include <algorithm>
#include <filesystem>

#include "rtl/strings.h"
#include "shell/index_tags.h"
#include "shell/prompt_service.h"
#include "shell/view_arrays.h"
#include "tableaccess/index_list.h"

namespace app {

namespace fs = std::filesystem;
using shell::MessageDlg;

bool TIndexesPage::IndexLineIsFile(int line) {
  TZorvanTable& table = context_.Table();
  if (!table.Active() || line <= 0 || line > table.IndexDefs().Count()) return false;
  if (table.TableType() == tableaccess::ttTQNTX) return true;
  const db::TIndexDef& def = table.IndexDefs()[line - 1];
  const std::string structural = fs::path(tableaccess::StructuralIndexPath(table)).filename().string();
  return !rtl::SameText(def.Source(), structural);
}

void TIndexesPage::OpenSingleIndexes(const std::vector<std::string>& files) {
  TZorvanTable& table = context_.Table();
  if (!table.Active() || files.empty()) return;
  std::vector<std::string> list = table.ExtraIndexes();
  for (const std::string& file : files) {
    bool present = false;
    for (const std::string& entry : list) present = present || entry == file;
    if (!present) list.push_back(file);
  }
  ChangeIndexFiles([&] { table.SetExtraIndexes(list); });
}

void TIndexesPage::CloseIndexLine(int line) {
  TZorvanTable& table = context_.Table();
  if (!table.Active() || line <= 0 || line > table.IndexDefs().Count()) return;
  const db::TIndexDef& def = table.IndexDefs()[line - 1];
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
  std::vector<std::string> list = table.ExtraIndexes();
  const std::size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(), names_chosen), list.end());
  const bool by_name = !table.IndexName().empty() && names_chosen(table.IndexName());
  if (list.size() == before && !by_name) return;
  ChangeIndexFiles([&] {
    if (by_name) table.SetIndexName("");
    // Every index closes; the structural index and the files still listed
    // open again.
    if (list.size() != before) table.SetExtraIndexes(list);
    else table.ReopenIndexFiles();
  });
}

// Runs `change` to the table's open index files with the controls held still;
// a failure is shown.  The remembered extra-index list, the index list and
// every view follow what is open afterwards.
void TIndexesPage::ChangeIndexFiles(const std::function<void()>& change) {
  TZorvanTable& table = context_.Table();
  table.DisableControls();
  try {
    change();
  } catch (const std::exception& e) {
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  table.EnableControls();
  shell::LoadExtraIndexInfo(shell::ViewArrays().ExtraIndexList, table);
  orders_.BuildIndexList();
  context_.Notify(kPartAll);
}

void TIndexesPage::DeleteIndexLine(int line) {
  TZorvanTable& table = context_.Table();
  if (!table.Active() || line <= 0) return;
  table.DisableControls();
  shell::DeleteIndexTag(table, line - 1);
  table.EnableControls();
  orders_.BuildIndexList();
  context_.Notify(kPartAll);
}

}  // namespace app
