/*
 * Builds a table's index list by opening the table when it is closed, then walking its index
 * definitions and switching the current order to each one in turn to read its key, type, direction
 * and condition. The table's state is saved before anything is touched and put back at the end,
 * whether reading raised or not. A failed save returns false at once and leaves `list` as it was.
 */
#include "tableaccess/index_list.h"

#include "rtl/strings.h"
#include "tableaccess/table_files.h"
#include "tableaccess/table_info.h"
#include "tableaccess/table_state.h"

namespace tableaccess {

namespace {

// Only tables of a type other than ttTQNTX have tags in a structural index; for ttTQNTX every
// index counts as a separate file.
bool Compound(const TZorvanTable& table) { return table.TableType() != ttTQNTX; }

}  // namespace

std::string StructuralIndexPath(TZorvanTable& table) {
  return CompanionPath(TableFullFileName(table), table.GetIndexExtension());
}

bool ReadIndexList(TZorvanTable& table, TIndexTagList& list, bool* state_restored) {
  TTableState state;
  if (!SaveTableState(table, state)) return false;
  bool result = true;
  list.clear();
  try {
    if (!table.Active()) {
      table.SetExclusive(false);
      table.Open();
    }
    const std::string structural = rtl::ExtractFileName(StructuralIndexPath(table));
    db::TIndexDefs& defs = table.IndexDefs();
    for (int n = 0; n < defs.Count(); ++n) {
      const db::TIndexDef& def = defs[n];
      TIndexRec rec;
      rec.TagNo = static_cast<int16_t>(n + 1);
      // A tag is an index whose source names the structural index file, compared without regard to
      // case.
      rec.IsTag = Compound(table) && rtl::SameText(def.Source(), structural) ? 1 : 0;
      // A separate file is named by the file-name part of its source, or of its definition's name
      // when the source is empty.
      rec.IndexFile = rec.IsTag ? def.Name() : rtl::ExtractFileName(def.Source().empty() ? def.Name() : def.Source());
      // IndexKey, IndexType, IsDescendingOrder and IndexCondition all read the current order, so
      // the order must be set first.
      table.SetOrder(n + 1);
      rec.KeyExpr = table.IndexKey();
      const int16_t type = table.IndexType();
      rec.Unique = type == 2 || type == 4 ? 1 : 0;
      rec.UpperKey = rtl::UpperCase(rec.KeyExpr).find("UPPER(") != std::string::npos ? 1 : 0;
      rec.Descending = IsDescendingOrder(table) ? 1 : 0;
      rec.Condition = table.IndexCondition();
      list.push_back(rec);
    }
  } catch (const std::exception&) {
    result = false;
  }
  // Runs after the catch, so the state is also restored when reading raised.
  const bool restored = TryRestoreTableState(table, state);
  if (state_restored != nullptr) *state_restored = restored;
  return result;
}

bool IsDescendingOrder(TZorvanTable& table) {
  table.IndexOrd();  // selects the table's work area
  return table.SysProp(tableaccess::kSysPropOrderDescending, 0) != 0;
}

}  // namespace tableaccess
