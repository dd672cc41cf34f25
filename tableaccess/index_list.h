// The list that describes a table's index tags and index files, as the index
// routines of the shell and the structure printout read it.
#ifndef TABULIX_TABLEACCESS_INDEX_LIST_H_
#define TABULIX_TABLEACCESS_INDEX_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tableaccess/zorvan_table.h"

namespace tableaccess {

// One index tag or index file of a table.
struct TIndexRec {
  int16_t TagNo = 0;       // 1-based position among the table's indexes
  std::string IndexFile;   // the tag's name; for a separate index file, its file name
  std::string KeyExpr;     // the key expression
  std::string Condition;   // the FOR condition
  uint8_t Unique = 0;      // 1: the engine's index type is 2 or 4
  uint8_t UpperKey = 0;    // 1: the key contains "UPPER("
  uint8_t Descending = 0;  // 1: the order runs descending
  uint8_t Option2 = 0;     // create with index option 2 (used when Unique is 0)
  uint8_t IsTag = 0;       // 1: a tag of the structural index; 0: a separate file
};
using TIndexTagList = std::vector<TIndexRec>;

// The table's structural index file (the table's name with ".CDX", ".QTX",
// or ".NTX" for Clipper tables), in the spelling found on disk.
std::string StructuralIndexPath(TZorvanTable& table);

// Fills `list` with one record per index of the table, opening the table for
// the time it takes.  True unless reading raised.  The table's state is put
// back; `state_restored` (when given) tells whether that worked.
bool ReadIndexList(TZorvanTable& table, TIndexTagList& list, bool* state_restored = nullptr);

// True when the table's current order runs descending.
bool IsDescendingOrder(TZorvanTable& table);

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_INDEX_LIST_H_
