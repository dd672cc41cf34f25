// A table component's state, saved before an operation that closes or
// reopens the table and put back afterwards.
#ifndef TABULIX_TABLEACCESS_TABLE_STATE_H_
#define TABULIX_TABLEACCESS_TABLE_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tableaccess/zorvan_table.h"

namespace tableaccess {

// What SaveTableState keeps of a table component.
struct TTableState {
  bool Active = false;
  bool Exclusive = false;
  int32_t RecNo = 0;
  std::string IndexName;                  // the index name (a closed table opens with it)
  std::vector<std::string> ExtraIndexes;  // the table's extra index list
};

// Records the table's state; false when reading it raised.
bool SaveTableState(TZorvanTable& table, TTableState& state);
// Puts the state back: the exclusive setting (closing the table when it must
// change), open or closed, the extra index list, the index name and the
// record number.  False when that raised; telling the user is the caller's
// (the shell's RestoreTableState shows a message).
bool TryRestoreTableState(TZorvanTable& table, const TTableState& state);

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_TABLE_STATE_H_
