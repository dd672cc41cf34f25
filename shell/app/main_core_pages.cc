// TMainCore: what the pages share (the enabling of the commands, mode and
// status texts), and which pages read the table again when the page shown or
// the current record changes.
#include "shell/app/main_core.h"

#include <algorithm>

#include "rtl/float_text.h"
#include "rtl/strings.h"
#include "shell/app/startup.h"

namespace app {

// Names fall into four groups (Data page and not read-only; Data page; open and not read-only;
// open), and UpdateControlStates finds each group by searching for its first name and stopping at
// the first name of the next group, so a name must sit inside its group and the four leading names
// must keep their places.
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
  // The list is built once, on the first call, and the same vector is returned to every caller
  // after that.
  return names;
}

// ---------------------------------------------------------------- pages

bool TMainCore::Enabled(const std::string& name) const {
  // A name UpdateControlStates has never set reads as disabled, the same as one set to false.
  auto it = control_states_.find(name);
  return it != control_states_.end() && it->second;
}

void TMainCore::UpdateControlStates(bool open) {
  // A caller passing true still gets everything turned off when the table is not active.
  open = open && table_->Active();
  const bool ro = read_only_mode_;
  const bool d = open && view_.ActivePage() == kPageData;
  const std::vector<std::string>& names = ControlledNames();
  // Sets every name from `first` up to but not including `end_name`; nullptr runs to the end of
  // the list, and a `first` not in the list sets nothing.
  auto range = [&](const char* first, const char* end_name, bool value) {
    auto b = std::find(names.begin(), names.end(), first);
    auto e = end_name ? std::find(names.begin(), names.end(), end_name) : names.end();
    for (auto it = b; it != e; ++it) control_states_[*it] = value;
  };
  // Example: open, not read-only, Structure page shown: d is false, so the first two groups are
  // disabled and the last two enabled.
  range("ToolButtonOEMTranslate", "ToolButtonViewDeleted", d && !ro);
  range("ToolButtonViewDeleted", "ToolButtonUpdate", d);
  range("ToolButtonUpdate", "ToolButtonCloseTable", open && !ro);
  range("ToolButtonCloseTable", nullptr, open);
  // Only the closed case empties the fields, orders, hex page, search text and status panels 1 and
  // 2; panel 0 is left to UpdateRecordStatus.
  if (!open) {
    fields_page_->ClearRows();
    orders_->Clear();
    status_[1].clear();
    status_[2].clear();
    hex_page_->Clear();
    view_.SetSearchText("");
  }
  Notify(kPartControls | kPartFields | kPartIndexes | kPartStatus | kPartHex | kPartFormulas);
}

void TMainCore::UpdateModeDisplay() {
  // Read-only wins over edit: with both set, the mode reads "ReadOnly".
  std::string mode = read_only_mode_ ? "ReadOnly" : edit_down_ ? "Edit" : "View";
  // Here the flag is only ever raised, never cleared.
  if (table_->Active() && table_->Exclusive()) exclusive_down_ = true;
  if (exclusive_down_) mode += ",Exclusive";
  // Recomputed on every call. Example: read-only, exclusive and encrypted gives
  // "ReadOnly,Exclusive,Encrypted".
  encrypted_down_ = table_->Active() && table_->IsEncrypted();
  if (encrypted_down_) mode += ",Encrypted";
  if (oem_down_) mode += ",OEM to ANSI";
  mode_text_ = mode;
  // ShowTablePath reads mode_text_, so it must run after the assignment above.
  ShowTablePath();
  UpdateRecordStatus();
  status_[2] = table_->Active() ? rtl::Format("%d fields", static_cast<int>(table_->FieldCountEngine())) : std::string();
  orders_->BuildIndexList();
  Notify(kPartPathPanel | kPartStatus | kPartControls | kPartIndexes);
}

void TMainCore::ShowTablePath() {
  if (!table_->Active()) {
    path_panel_.clear();
  } else {
    // The path is shortened against the mode text, and the view's PathFits callback decides
    // whether a candidate text fits.
    path_panel_ = ElideTablePath(TablePath(), mode_text_, [this](const std::string& text) { return view_.PathFits(text); });
  }
  Notify(kPartPathPanel);
}

void TMainCore::UpdateRecordStatus() {
  if (!table_->Active()) {
    status_[0].clear();
  } else {
    // Example: record 5 of 120 shows "Rec #: 5 / 120".
    status_[0] = rtl::Format("Rec #: %d / %d", table_->RecNo(), table_->RecCount());
  }
  Notify(kPartStatus);
}

void TMainCore::SetStatusText(int panel, const std::string& text) {
  // Only panels 0, 1 and 2 exist; any other number is ignored.
  if (panel < 0 || panel > 2) return;
  status_[panel] = text;
  Notify(kPartStatus);
}

// Refreshes the memos page as well as the hex page.
void TMainCore::UpdateHexView() {
  memos_page_->Update();
  hex_page_->Update();
}

// Builds from the fields page's rows, so the fields page must be filled first.
void TMainCore::BuildMemoPages() { memos_page_->Build(fields_page_->Rows()); }

// Only the page now shown reads the table again; the control states follow because the Data-page
// groups depend on which page is active.
void TMainCore::PageChanged() {
  if (table_->Active()) {
    const int page = view_.ActivePage();
    if (page == kPageHex) UpdateHexView();
    if (page == kPageMemos) memos_page_->Update();
    if (page == kPageFormulas) formulas_page_->Recalculate();
    UpdateControlStates(true);
  }
}

void TMainCore::RowChanged() {
  if (!table_->Active()) return;
  UpdateRecordStatus();
  const int page = view_.ActivePage();
  // The memos page shares the hex refresh, so either page showing refreshes both; control states
  // are not touched here.
  if (page == kPageHex || page == kPageMemos) UpdateHexView();
  if (page == kPageFormulas) formulas_page_->Recalculate();
}

}  // namespace app
