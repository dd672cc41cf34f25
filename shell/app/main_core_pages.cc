// TMainCore: what the pages and panels show (the enabling of the commands,
// mode and status texts, fields, index list, hex dump, memo pages, formulas).
#include "shell/app/main_core.h"

#include <algorithm>
#include <filesystem>

#include "rtl/float_text.h"
#include "rtl/strings.h"
#include "settings/tabulix_settings.h"
#include "shell/app/formula.h"
#include "shell/app/startup.h"
#include "shell/hex_dump.h"
#include "shell/index_tags.h"
#include "shell/small_routines.h"
#include "tableaccess/table_info.h"

namespace app {

namespace fs = std::filesystem;
using settings::ReadSetting;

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
    // The line shows the order without its condition; the engine's error box has said why.
  }
  if (!condition.empty()) line += " : \"" + condition + "\"";
  std::string flags;
  auto flag = [&](const std::string& text) { flags += flags.empty() ? " - [" + text : "," + text; };
  if (def.Options() & db::ixUnique) flag("Unique");
  if (rtl::UpperCase(def.Fields().empty() ? def.Expression() : def.Fields()).find("UPPER(") != std::string::npos) {
    flag("Case Sensitive");
  }
  if (tableaccess::IsDescendingOrder(*table_)) flag("Descending");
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
      // The list shows the orders read before the failure; the engine's error box has said why.
    }
    try {
      if (table_->IndexOrd() != kept) table_->SetOrder(kept);
    } catch (const std::exception&) {
      // The table stays in the order the listing left; the engine's error box has said why.
    }
    table_->EnableControls();
    selected_index_line_ = kept >= 0 && kept < static_cast<int>(index_lines_.size()) ? kept : 0;
    if (kept > 0) {
      index_direction_ = tableaccess::IsDescendingOrder(*table_) ? TIndexDirection::Descending : TIndexDirection::Ascending;
    }
    const int n = static_cast<int>(index_lines_.size()) - 1;
    table_type_text_ = rtl::Format("   %s table with %d index %s.",
                                   rtl::UpperCase(tableaccess::TableTypeName(*table_)), n, std::string(n == 1 ? "tag" : "tags"));
    table_type_code_ = tableaccess::TableTypeCode(table_->TableType());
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

}  // namespace app
