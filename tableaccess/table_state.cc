#include "tableaccess/table_state.h"

namespace tableaccess {

bool SaveTableState(TZorvanTable& table, TTableState& state) {
  try {
    state.Active = table.Active();
    state.Exclusive = table.Exclusive();
    state.RecNo = state.Active ? table.RecNo() : 0;
    // Kept for a closed table too: the name it will open with.
    state.IndexName = table.IndexName();
    state.ExtraIndexes = table.ExtraIndexes();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TryRestoreTableState(TZorvanTable& table, const TTableState& state) {
  try {
    if (state.Exclusive) {
      if (table.Active() && !table.Exclusive()) table.Close();
      table.SetExclusive(true);
    } else {
      if (table.Active() && table.Exclusive()) table.Close();
      table.SetExclusive(false);
    }
    if (state.Active && !table.Active()) table.Open();
    if (!state.Active && table.Active()) table.Close();
    // Setting the extra index list clears the index name, so the list goes
    // first.
    if (table.ExtraIndexes() != state.ExtraIndexes) table.SetExtraIndexes(state.ExtraIndexes);
    if (table.IndexName() != state.IndexName) table.SetIndexName(state.IndexName);
    if (table.Active() && state.RecNo > 0 && state.RecNo <= table.RecCount() && table.RecNo() != state.RecNo) {
      table.SetRecNo(state.RecNo);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tableaccess
