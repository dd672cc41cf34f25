// TMainCore: what the commands do to records: deleted flags, record locks
// and blobs.
#include "shell/app/main_core.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "rtl/float_text.h"
#include "rtl/strings.h"
#include "shell/app/main_core_files.h"
#include "shell/prompt_service.h"

namespace app {

namespace fs = std::filesystem;
using shell::MessageDlg;
using namespace main_core_files;

void TMainCore::FlipDeletedFlags(bool shift) {
  if (!table_->Active() || table_->IsEmpty()) return;
  const std::vector<db::TBookmark> selected = view_.SelectedRows();
  // With no rows selected, the current record counts as the single record.
  const int n = std::max<int>(1, static_cast<int>(selected.size()));
  std::string message;
  if (n == 1) {
    message = std::string(14, ' ') + "( 1 ) record has been selected." + kCrLf + kCrLf + "Are you sure you want to " +
              (table_->Deleted() ? "UNDELETE this record?" : "DELETE this record?");
  } else {
    message = std::string(22, ' ') + rtl::Format("( %d ) records have been selected.", n) + kCrLf + kCrLf +
              rtl::Format("Are you sure you want to flip the DELETED bit flag for each these %d records?", n);
  }
  message += kCrLf;
  if (MessageDlg(message, shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) return;
  table_->DisableControls();
  try {
    // Deleted records are recalled; a live record is deleted unless shift is held, in which case
    // it is left alone, so shift can only undelete.
    auto flip = [&]() {
      const bool deleted = table_->Deleted();
      if (shift || deleted) {
        if (deleted) table_->Recall();
      } else {
        table_->DeleteCurrent();
      }
    };
    // Several rows: each bookmark is visited in turn, a gauge counts them, and events are
    // processed after every record so the window keeps redrawing.
    if (selected.size() > 1) {
      ShowGauge(true, n);
      int32_t first = 0;
      int done = 0;
      for (const db::TBookmark& bookmark : selected) {
        table_->GotoBookmark(bookmark);
        // first stays 0 until a visited record gives its number, and it is then the record
        // returned to at the end.
        if (first == 0) first = table_->RecNo();
        flip();
        gauge_position_ = ++done;
        Notify(kPartGauge);
        view_.ProcessEvents();
      }
      ShowGauge(false);
      if (first > 0) table_->SetRecNo(first);
    } else {
      // One selected row is visited first; with none, the current record is flipped.
      if (selected.size() == 1) table_->GotoBookmark(selected.front());
      flip();
    }
  } catch (const std::exception& e) {
    // The gauge is hidden on failure; records already flipped before the exception stay flipped.
    ShowGauge(false);
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  view_.ClearSelection();
  bool deleted_in_condition = false;
  // A case-insensitive search for DELETED() in every index line; when any matches, the current
  // view-deleted setting is applied again while the controls are still disabled.
  for (const std::string& line : index_lines_) {
    if (rtl::UpperCase(line).find("DELETED()") != std::string::npos) deleted_in_condition = true;
  }
  if (deleted_in_condition) {
    SetViewDeleted(view_deleted_down_);
  }
  table_->EnableControls();
  UpdateRecordStatus();
  Notify(kPartGrid | kPartHex | kPartStatus);
}

void TMainCore::LockRecord(bool lock) {
  if (!table_->Active() || table_->IsEmpty()) return;
  const int32_t recno = table_->RecNo();
  if (lock) {
    // An already-held lock is not requested again; only a refused request raises the warning.
    if (!table_->Locked(recno) && !table_->Rlock(recno)) {
      MessageDlg(rtl::Format("Record %d could not be locked: another program holds it.", recno), shell::mtWarning,
                 shell::mbOK);
    }
  } else if (table_->Locked(recno)) {
    table_->Unlock(recno);
  }
  Notify(kPartControls);
}

// False for a closed or empty table.
bool TMainCore::CurrentRecordLocked() {
  return table_->Active() && !table_->IsEmpty() && table_->Locked(table_->RecNo());
}

int TMainCore::LockCount() { return table_->Active() ? table_->LockCount() : 0; }

std::vector<int32_t> TMainCore::LockList() {
  std::vector<int32_t> locks;
  if (!table_->Active()) return locks;
  const int32_t count = table_->LockCount();
  // Each lock is read by its position, 0 up to the lock count minus one.
  for (int32_t i = 0; i < count; ++i) locks.push_back(table_->DBRlockList(i));
  return locks;
}

// Example: locks {3, 7, 9} with kept {7} unlock 3 and 9. A closed table yields an empty list, so
// nothing is unlocked.
void TMainCore::ReleaseLocksNotIn(const std::vector<int32_t>& kept) {
  for (int32_t recno : LockList()) {
    if (recno > 0 && std::find(kept.begin(), kept.end(), recno) == kept.end()) table_->Unlock(recno);
  }
  Notify(kPartControls);
}

void TMainCore::ClearAllLocks() {
  if (!table_->Active()) return;
  // Every lock goes, one lock as well as many.
  for (int32_t recno : LockList()) {
    // Entries of 0 or below are skipped.
    if (recno > 0) table_->Unlock(recno);
  }
  Notify(kPartControls);
}

// ---------------------------------------------------------------- blobs

void TMainCore::LoadBlobFromFile(const std::string& field_name, const std::string& file_name) {
  if (!table_->Active()) return;
  if (!FileExists(file_name)) {
    MessageDlg("File " + file_name + " does not exists, please try again...", shell::mtWarning, shell::mbOK);
    return;
  }
  std::ifstream in(file_name, std::ios::binary);
  // The whole file is read into memory as raw bytes.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    // An empty table gets a blank record appended and posted first, so there is a record to edit.
    if (table_->IsEmpty()) {
      table_->Append();
      table_->Post();
    }
    table_->Edit();
    table_->FieldByName(field_name)->SetAsString(bytes);
    table_->Post();
  } catch (const std::exception& e) {
    // Cancels only a pending edit or insert; a record already posted stays.
    if (table_->State() == db::dsEdit || table_->State() == db::dsInsert) table_->Cancel();
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  // The memo pages are refreshed whether the load succeeded or not.
  UpdateMemoPages();
  Notify(kPartAll);
}

bool TMainCore::SaveBlobToFile(const std::string& field_name, const std::string& file_name) {
  if (!table_->Active() || table_->IsEmpty()) return false;
  bool ok = false;
  try {
    const int32_t length = table_->GetBlobLength(field_name);
    // A negative length is clamped to an empty buffer, and a length of 0 or below writes an empty
    // file.
    std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
    const int32_t read = length > 0 ? table_->GetBlob(field_name, bytes.data()) : 0;
    // Example: length 100 but only 80 bytes read: nothing is written and the warning is shown.
    if (read == length || length <= 0) {
      // Written to a temporary file first, then put in place by rename.
      const std::string temp = file_name + ".tmp-tabulix";
      {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ok = static_cast<bool>(out);
      }
      std::error_code ec;
      // The error-code overload of rename reports failure through ec instead of throwing; the
      // target is replaced only after the temporary file was written in full.
      if (ok) fs::rename(temp, file_name, ec);
      if (!ok || ec) {
        ok = false;
        // The temporary file is removed after a failed write or rename; the result of that removal
        // is not checked.
        fs::remove(temp, ec);
      }
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok) {
    MessageDlg(std::string("Blob was saved successfully to file") + kCrLf + kCrLf + file_name, shell::mtInformation,
               shell::mbOK);
  } else {
    MessageDlg("There was a problem saving this Blob to file...", shell::mtWarning, shell::mbOK);
  }
  return ok;
}

void TMainCore::ClearBlob(const std::string& field_name) {
  if (!table_->Active() || table_->IsEmpty()) return;
  try {
    table_->Edit();
    db::TField* field = table_->FieldByName(field_name);
    // A memo is emptied by writing nothing into it.
    if (auto* blob = dynamic_cast<db::TBlobField*>(field)) blob->SetAsString(std::string());
    else field->Clear();
    table_->Post();
  } catch (const std::exception& e) {
    // Only an edit is cancelled here, since this method never inserts.
    if (table_->State() == db::dsEdit) table_->Cancel();
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  UpdateMemoPages();
  Notify(kPartAll);
}

}  // namespace app
