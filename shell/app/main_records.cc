// TMainRecords: deleted flags, record locks, going to a record.
#include "shell/app/main_records.h"

#include <algorithm>

#include "rtl/float_text.h"
#include "rtl/strings.h"
#include "shell/app/main_core_files.h"
#include "shell/prompt_service.h"

namespace app {

using shell::MessageDlg;
using namespace main_core_files;

// With no row selected, n is still 1, so the singular message is shown and the current record is
// the one flipped; two selected rows give n = 2 and the plural message. Any answer but Yes leaves
// every record as it was.
void TMainRecords::FlipDeletedFlags(bool shift) {
  TZorvanTable& table = context_.Table();
  TMainView& view = context_.View();
  if (!table.Active() || table.IsEmpty()) return;
  const std::vector<db::TBookmark> selected = view.SelectedRows();
  const int n = std::max<int>(1, static_cast<int>(selected.size()));
  std::string message;
  if (n == 1) {
    message = std::string(14, ' ') + "( 1 ) record has been selected." + kCrLf + kCrLf + "Are you sure you want to " +
              (table.Deleted() ? "UNDELETE this record?" : "DELETE this record?");
  } else {
    message = std::string(22, ' ') + rtl::Format("( %d ) records have been selected.", n) + kCrLf + kCrLf +
              rtl::Format("Are you sure you want to flip the DELETED bit flag for each these %d records?", n);
  }
  message += kCrLf;
  if (MessageDlg(message, shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) return;
  table.DisableControls();
  try {
    // A deleted record is always recalled; a record that is not deleted is deleted only when shift
    // is false, so with shift the command can only undelete.
    auto flip = [&]() {
      const bool deleted = table.Deleted();
      if (shift || deleted) {
        if (deleted) table.Recall();
      } else {
        table.DeleteCurrent();
      }
    };
    // The gauge counts up to n. The record number of the first selected row is kept so that the
    // cursor returns there after the loop. ProcessEvents runs between rows so the window keeps
    // drawing during a long selection.
    if (selected.size() > 1) {
      context_.ShowGauge(true, n);
      int32_t first = 0;
      int done = 0;
      for (const db::TBookmark& bookmark : selected) {
        table.GotoBookmark(bookmark);
        // A first value of 0 means no row has been visited yet, so only the first bookmark's
        // record number is stored.
        if (first == 0) first = table.RecNo();
        flip();
        context_.StepGauge(++done);
        view.ProcessEvents();
      }
      context_.ShowGauge(false);
      if (first > 0) table.SetRecNo(first);
    } else {
      // A single selected row is visited before its flag is flipped; with no selection the current
      // record is flipped where it stands.
      if (selected.size() == 1) table.GotoBookmark(selected.front());
      flip();
    }
  } catch (const std::exception& e) {
    context_.ShowGauge(false);
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  view.ClearSelection();
  bool deleted_in_condition = false;
  for (const std::string& line : orders_.IndexLines()) {
    // The match ignores case, so a condition written as deleted() is found too.
    if (rtl::UpperCase(line).find("DELETED()") != std::string::npos) deleted_in_condition = true;
  }
  if (deleted_in_condition) {
    // An order whose condition names DELETED() is read again with the
    // deleted records shown or hidden as they are.
    context_.SetViewDeleted(context_.ViewDeletedDown());
  }
  table.EnableControls();
  context_.UpdateRecordStatus();
  context_.Notify(kPartGrid | kPartHex | kPartStatus);
}

void TMainRecords::LockRecord(bool lock) {
  TZorvanTable& table = context_.Table();
  if (!table.Active() || table.IsEmpty()) return;
  // Locking skips a record that is already locked. Unlocking touches only a record that is locked,
  // so unlocking an unlocked record does nothing but redraw the controls.
  const int32_t recno = table.RecNo();
  if (lock) {
    if (!table.Locked(recno) && !table.Rlock(recno)) {
      MessageDlg(rtl::Format("Record %d could not be locked: another program holds it.", recno), shell::mtWarning,
                 shell::mbOK);
    }
  } else if (table.Locked(recno)) {
    table.Unlock(recno);
  }
  context_.Notify(kPartControls);
}

bool TMainRecords::CurrentRecordLocked() {
  TZorvanTable& table = context_.Table();
  return table.Active() && !table.IsEmpty() && table.Locked(table.RecNo());
}

int TMainRecords::LockCount() { return context_.Table().Active() ? context_.Table().LockCount() : 0; }

// Each lock is read by its position, from 0 to LockCount() - 1, into a plain list of record
// numbers.
std::vector<int32_t> TMainRecords::LockList() {
  TZorvanTable& table = context_.Table();
  std::vector<int32_t> locks;
  if (!table.Active()) return locks;
  const int32_t count = table.LockCount();
  for (int32_t i = 0; i < count; ++i) locks.push_back(table.DBRlockList(i));
  return locks;
}

void TMainRecords::ReleaseLocksNotIn(const std::vector<int32_t>& kept) {
  // The list is taken before any unlock, so unlocking does not change the loop. For example, with
  // kept {5} and locks {5, 9}, only 9 is released; numbers that are not positive are skipped.
  for (int32_t recno : LockList()) {
    if (recno > 0 && std::find(kept.begin(), kept.end(), recno) == kept.end()) context_.Table().Unlock(recno);
  }
  context_.Notify(kPartControls);
}

void TMainRecords::ClearAllLocks() {
  if (!context_.Table().Active()) return;
  // Every lock goes, one lock as well as many.
  for (int32_t recno : LockList()) {
    if (recno > 0) context_.Table().Unlock(recno);
  }
  context_.Notify(kPartControls);
}

void TMainRecords::GoToRecord(int32_t recno) {
  TZorvanTable& table = context_.Table();
  if (!table.Active()) return;
  // The number is clamped into 1..RecCount: 0 becomes 1, and 500 in a table of 120 records becomes
  // 120. An empty table gives 0, so no move is made, but the status is still updated.
  if (recno < 1) recno = 1;
  if (recno > table.RecCount()) recno = table.RecCount();
  if (recno > 0) table.SetRecNo(recno);
  context_.UpdateRecordStatus();
}

}  // namespace app
