// Types every user of the table access layer shares.
#ifndef TABULIX_TABLEACCESS_ZR_COMMON_H_
#define TABULIX_TABLEACCESS_ZR_COMMON_H_

#include <cstdint>

#include "protocol/progress_status.h"

namespace tableaccess {

// Table flavour; the ordinal is the engine's driver code (ttTQNONE opens and
// creates with the FoxPro driver).
enum TZorvanTableType { ttTQNONE, ttTQNTX, ttTQFOX, ttTQQTX, ttTQQTX_DBT };
// Commit level passed to the engine at open (0, 1, 2).
enum TZorvanCommitLevel { clFull, clNormal, clNone };
enum TAccessMethod { amLocal, amServer };
enum TZorvanDateFrmt { dfAmerican, dfAnsi, dfBritish, dfFrench, dfGerman, dfItalian, dfSpanish, dfWinDefault };
// What a table does when a read hits the end.
enum TEOFAction { eaEOF, eaMoveLast };
// Which count a table reports as its record count.
enum TSequencedCount { scAll, scFilterOnly, scRaw };
enum TZorvanApplyType { atLocal = 1, atServer = 2 };
// Set of TZorvanApplyType.
using TZorvanApplyTo = unsigned;

// Where the records of an open engine table lie, taken once at a scan's
// start, for reading them on several threads at once (the engine's
// tq_ScanSnapshot): records 1..records, record_size bytes each.
struct TScanSnapshot {
  int32_t records = 0;
  int32_t record_size = 0;
  int32_t header_size = 0;
  int32_t file = -1;
  bool hide_deleted = false;  // SET DELETED: the reader passes over records flagged deleted
};

// Engine system properties the layer reads and sets.
enum TEngineSysProp : int16_t {
  kSysPropSeekExactRead = 1002,
  kSysPropSeekExactSet = 1003,
  kSysPropDeletedHidden = 1006,
  kSysPropOptimisticRead = 1008,
  kSysPropOptimisticSet = 1009,
  kSysPropCodePageRead = 1010,
  kSysPropCodePageSet = 1011,
  kSysPropLockSchemeRead = 1012,
  kSysPropLockSchemeSet = 1013,
  kSysPropOrderCount = 3000,
  kSysPropOrderDescending = 3002,
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ZR_COMMON_H_
