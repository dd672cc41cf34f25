// TMainOrders: the index list, choosing and flipping orders, the incremental
// search and title clicks.
#include "shell/app/main_orders.h"

#include <filesystem>

#include "rtl/float_text.h"
#include "rtl/strings.h"
#include "shell/index_tags.h"
#include "shell/small_routines.h"
#include "tableaccess/table_info.h"

namespace app {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- the list

void TMainOrders::Clear() {
  index_lines_.clear();
  selected_index_line_ = 0;
  index_direction_ = TIndexDirection::Hidden;
  table_type_text_ = "UnKnown";
  table_type_code_ = 0;
}

std::string TMainOrders::IndexLineOf(int definition) {
  TZorvanTable& table = context_.Table();
  const db::TIndexDef& def = table.IndexDefs()[definition];
  std::string line = fs::path(def.Name()).filename().string() + " : " +
                     (def.Fields().empty() ? def.Expression() : def.Fields());
  std::string condition;
  try {
    table.SetOrder(definition + 1);
    condition = table.IndexCondition();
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
  if (tableaccess::IsDescendingOrder(table)) flag("Descending");
  if (!flags.empty()) line += flags + "]";
  return line;
}

void TMainOrders::BuildIndexList() {
  TZorvanTable& table = context_.Table();
  index_lines_.assign(1, "natural order");
  selected_index_line_ = 0;
  index_direction_ = TIndexDirection::Hidden;
  if (table.Active()) {
    table.DisableControls();
    const int32_t kept = table.IndexOrd();
    try {
      const int count = table.IndexDefs().Count();
      for (int n = 0; n < count; ++n) index_lines_.push_back(IndexLineOf(n));
    } catch (const std::exception&) {
      // The list shows the orders read before the failure; the engine's error box has said why.
    }
    try {
      if (table.IndexOrd() != kept) table.SetOrder(kept);
    } catch (const std::exception&) {
      // The table stays in the order the listing left; the engine's error box has said why.
    }
    table.EnableControls();
    selected_index_line_ = kept >= 0 && kept < static_cast<int>(index_lines_.size()) ? kept : 0;
    if (kept > 0) {
      index_direction_ = tableaccess::IsDescendingOrder(table) ? TIndexDirection::Descending : TIndexDirection::Ascending;
    }
    const int n = static_cast<int>(index_lines_.size()) - 1;
    table_type_text_ = rtl::Format("   %s table with %d index %s.", rtl::UpperCase(tableaccess::TableTypeName(table)), n,
                                   std::string(n == 1 ? "tag" : "tags"));
    table_type_code_ = tableaccess::TableTypeCode(table.TableType());
  } else {
    table_type_text_ = "UnKnown";
    table_type_code_ = 0;
  }
  context_.Notify(kPartIndexes | kPartGrid);
}

bool TMainOrders::FieldInSelectedIndex(const std::string& field_name) const {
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

// ---------------------------------------------------------------- orders and search

void TMainOrders::SelectIndexLine(int line) {
  TZorvanTable& table = context_.Table();
  if (!table.Active()) return;
  if (line < 0 || line >= static_cast<int>(index_lines_.size())) line = 0;
  table.DisableControls();
  try {
    if (table.IndexOrd() != line) table.SetOrder(line);
  } catch (const std::exception&) {
    // The order stays as it was; the engine's error box has said why.
  }
  table.EnableControls();
  BuildIndexList();
  context_.Notify(kPartIndexes | kPartSearch | kPartGrid | kPartStatus);
}

void TMainOrders::FlipIndex() {
  TZorvanTable& table = context_.Table();
  if (!table.Active() || table.IndexOrd() <= 0) return;
  table.DisableControls();
  try {
    table.IndexFlip();
  } catch (const std::exception&) {
    // The order stays as it was; the engine's error box has said why.
  }
  table.EnableControls();
  BuildIndexList();
}

void TMainOrders::IncrementalSearch(const std::string& text) {
  TZorvanTable& table = context_.Table();
  if (!table.Active() || selected_index_line_ <= 0 || table.IndexOrd() <= 0) return;
  try {
    table.Seek(text);
  } catch (const std::exception&) {
    // A failed seek leaves the record where it was; the engine's error box has said why.
  }
  context_.UpdateRecordStatus();
}

bool TMainOrders::TitleButtonClick(const std::string& field_name) {
  TZorvanTable& table = context_.Table();
  if (!table.Active()) return false;
  const int n = shell::FindIndexOnField(table, field_name);
  if (n == 0) return false;
  table.DisableControls();
  try {
    if (n == table.IndexOrd()) table.IndexFlip();
    else table.SetOrder(n);
  } catch (const std::exception&) {
    // The order stays as it was; the engine's error box has said why.
  }
  table.EnableControls();
  BuildIndexList();
  context_.View().SetActivePage(kPageData);
  context_.Notify(kPartIndexes | kPartSearch | kPartGrid | kPartStatus);
  return true;
}

}  // namespace app
