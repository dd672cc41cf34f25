// TMainRecords: what the main window's commands do to the records of the open
// table: flipping the deleted flags of the selected rows, record locks (the
// current record's, all of them, those the record view took), and going to a
// record by its number.
#ifndef TABULIX_SHELL_APP_MAIN_RECORDS_H_
#define TABULIX_SHELL_APP_MAIN_RECORDS_H_

#include <cstdint>
#include <vector>

#include "shell/app/main_context.h"
#include "shell/app/main_orders.h"

namespace app {

class TMainRecords {
 public:
  TMainRecords(TMainContext& context, const TMainOrders& orders) : context_(context), orders_(orders) {}
  TMainRecords(const TMainRecords&) = delete;
  TMainRecords& operator=(const TMainRecords&) = delete;

  // Flips the deleted flags of the selected rows (the current record when
  // none is selected) after asking; `shift` only recalls.
  void FlipDeletedFlags(bool shift);
  // The record lock of "&Lock": true locks the current record.
  void LockRecord(bool lock);
  bool CurrentRecordLocked();
  void ClearAllLocks();
  int LockCount();
  // Locks held before the record view opened; those it took are released
  // when it closes.
  std::vector<int32_t> LockList();
  void ReleaseLocksNotIn(const std::vector<int32_t>& kept);
  // "&GoTo": the record numbered `recno`, within the table.
  void GoToRecord(int32_t recno);

 private:
  TMainContext& context_;
  const TMainOrders& orders_;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_MAIN_RECORDS_H_
