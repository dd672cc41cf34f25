// TMainCore: the commands that change the whole table (zap, pack, reindex,
// encryption, OEM conversion), each with the table had alone for its time.
#include "shell/app/main_core.h"

#include "shell/app/main_core_files.h"
#include "shell/app/open_prompts.h"
#include "shell/engine_errors.h"
#include "shell/prompt_service.h"
#include "tableaccess/table_files.h"
#include "tableaccess/table_info.h"
#include "shell/table_ops.h"

namespace app {

using shell::MessageDlg;
using shell::ShowEngineErrorBox;
using namespace main_core_files;

namespace {

TQ_BOOL GaugeCallback(TQ_SHORT percent, void* user_data) {
  static_cast<TMainCore*>(user_data)->GaugeProgress(percent);
  return 0;
}

}  // namespace

// Operations that need the table exclusively press the Exclusive toggle for
// their duration (reopening the table) and release it afterwards.  When
// another program holds the table the exclusive reopen leaves it closed; the
// release then opens it shared again, so a failed command does not take the
// user's table away.
class TMainCore::TExclusiveBracket {
 public:
  explicit TExclusiveBracket(TMainCore& core) : core_(core) {
    if (!core_.exclusive_down_) {
      pressed_ = true;
      path_ = core_.TablePath();
      order_ = core_.table_->IndexOrd();
      recno_ = core_.table_->RecNo();
      core_.SetExclusive(true);
    }
  }
  ~TExclusiveBracket() {
    if (!pressed_) return;
    try {
      core_.SetExclusive(false);
      if (!core_.table_->Active() && !path_.empty() && core_.OpenTable(path_, true) && core_.table_->Active()) {
        if (order_ > 0) core_.table_->SetOrder(order_);
        if (recno_ > 0 && recno_ <= core_.table_->RecCount()) core_.table_->SetRecNo(recno_);
        core_.UpdateModeDisplay();
        core_.Notify(kPartAll);
      }
    } catch (const std::exception&) {
      // Reopening as the user had it is best effort; the engine's error box has said why it failed.
    }
  }
  TExclusiveBracket(const TExclusiveBracket&) = delete;
  TExclusiveBracket& operator=(const TExclusiveBracket&) = delete;

 private:
  TMainCore& core_;
  bool pressed_ = false;
  std::string path_;
  int32_t order_ = 0;
  int32_t recno_ = 0;
};

// ---------------------------------------------------------------- commands

void TMainCore::ShowGauge(bool visible, int max) {
  gauge_visible_ = visible;
  gauge_max_ = max > 0 ? max : 100;
  gauge_position_ = 0;
  Notify(kPartGauge);
}

void TMainCore::StepGauge(int position) {
  gauge_position_ = position;
  Notify(kPartGauge);
}

void TMainCore::SetGaugeHook(bool on) {
  if (on) table_->SetGaugeHook(GaugeCallback, this);
  else table_->SetGaugeHook(nullptr, nullptr);
}

void TMainCore::GaugeProgress(int percent) {
  gauge_position_ = percent < 0 ? -percent : percent;
  Notify(kPartGauge);
  view_.ProcessEvents();
}

// Runs `operation` with the table reopened exclusively for its time (and shared
// again afterwards), with the gauge following the engine's progress when
// `with_gauge`.  False when the table could not be had alone, the operation
// raised or the engine reported an error during it.
bool TMainCore::RunExclusive(const std::function<void()>& operation, bool with_gauge) {
  TExclusiveBracket bracket(*this);
  // Without the table (another program holds it) there is nothing to hook
  // the gauge to: the caller tells the failure.
  const bool gauge = with_gauge && table_->Active() && table_->Exclusive();
  if (gauge) {
    ShowGauge(true);
    SetGaugeHook(true);
  }
  bool ok = false;
  try {
    if (!table_->Active() || !table_->Exclusive()) throw tableaccess::EZELZorvanError("Unable to set table exclusively");
    shell::TEngineErrorWatch watch;
    operation();
    ok = !watch.Failed();
  } catch (const std::exception&) {
    ok = false;
  }
  if (gauge) {
    if (table_->Active()) SetGaugeHook(false);
    ShowGauge(false);
  }
  return ok;
}

void TMainCore::ZapTable() {
  if (!table_->Active()) return;
  if (MessageDlg(std::string("Are you sure you want to ZAP this table?") + kCrLf + kCrLf +
                     "This will permanently delete all records!",
                 shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) {
    return;
  }
  const bool failed = !RunExclusive([this] { table_->Zap(); }, false);
  if (failed) MessageDlg("Error while ZAPPING Table", shell::mtError, shell::mbOK);
  UpdateModeDisplay();
  Notify(kPartAll);
}

void TMainCore::PackTable() {
  if (!table_->Active()) return;
  if (MessageDlg(std::string("Are you sure you want to PACK this table?") + kCrLf + kCrLf +
                     "This will remove any records marked as deleted.",
                 shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) {
    return;
  }
  const std::string name = table_->TableName();
  const bool failed = !RunExclusive([this] { table_->Pack(); }, true);
  if (failed) ShowEngineErrorBox("04", name + " : Error while PACKING Table");
  UpdateModeDisplay();
  Notify(kPartAll);
}

void TMainCore::ReindexTable() {
  if (!table_->Active()) return;
  if (MessageDlg("Are you sure you want to REINDEX this table?", shell::mtConfirmation, shell::mbYesNo) !=
      shell::mrYes) {
    return;
  }
  const int32_t order = table_->IndexOrd();
  const bool failed = !RunExclusive([this] { table_->Reindex(); }, true);
  if (failed) ShowEngineErrorBox("05", "Error while REINDEXING Table");
  else shell::ForgetStaleIndexReports();
  if (!failed) MessageDlg("Table has been REINDEXED successfully", shell::mtInformation, shell::mbOK);
  if (table_->Active() && order > 0 && table_->IndexOrd() != order) {
    try {
      table_->SetOrder(order);
    } catch (const std::exception&) {
      // The table stays in the order the reindex left; the engine's error box has said why.
    }
  }
  orders_->BuildIndexList();
  Notify(kPartAll);
}

void TMainCore::EncryptDecryptTable() {
  if (!table_->Active()) return;
  tableaccess::TTableState state;
  tableaccess::SaveTableState(*table_, state);
  const std::string file = FileNameOf(TablePath());
  const std::string note = "It is very important to remember your password...it will not be saved and cannot be retrieved!";
  {
    TExclusiveBracket bracket(*this);
    if (table_->Active() && table_->Exclusive()) {
      table_->DisableControls();
      const bool encrypted = table_->IsEncrypted();
      TPasswordRequest request;
      request.Caption = (encrypted ? "Decrypt " : "Encrypt ") + file;
      request.Prompt = encrypted ? "Enter decryption password:" : "Enter encryption password:";
      request.Note = note;
      request.OkCaption = encrypted ? "&Decrypt" : "&Encrypt";
      request.CaseSensitive = true;
      std::string password;
      if (OpenPrompts().PromptForPassword(request, password)) {
        ShowGauge(true);
        SetGaugeHook(true);
        // What is told is what the table is afterwards: a change that
        // happened is never reported as a failure, nor the reverse.  The
        // engine's own reports are kept for the one message below.
        const std::string reason = shell::ChangeTableEncryption(*table_, encrypted, password, last_password_);
        SetGaugeHook(false);
        ShowGauge(false);
        bool now_encrypted = encrypted;
        try {
          now_encrypted = table_->IsEncrypted();
        } catch (const std::exception&) {
          // Unreadable, the table is taken to be as asked; `reason` below reports what failed.
        }
        if (now_encrypted != encrypted) {
          last_password_ = now_encrypted ? password : std::string();
          if (!now_encrypted) table_->SetPassword("");
          encrypted_down_ = now_encrypted;
          shell::ShowMessage(file + (encrypted ? " decrypted successfully." : " encrypted successfully."));
        } else {
          // Unchanged: a plain table forgets the password it was not
          // encrypted with.
          if (!encrypted) table_->SetPassword("");
          std::string text =
              (encrypted ? "FAILED while attempting to decrypt " : "FAILED while attempting to encrypt ") + file;
          if (!reason.empty()) text += kCrLf + reason;
          shell::ShowMessage(text);
        }
        table_->Refresh();
      }
      table_->EnableControls();
    } else {
      MessageDlg("Unable to set table exclusively", shell::mtError, shell::mbOK);
    }
  }
  if (table_->Active()) shell::RestoreTableState(*table_, state);
  UpdateModeDisplay();
  Notify(kPartAll);
}

void TMainCore::ConvertTableOemToAnsi() {
  if (!table_->Active()) return;
  if (MessageDlg(std::string("Are you sure you want to proceed and permanently convert this Table from the OEM "
                             "charset to ANSI?") +
                     kCrLf + kCrLf + "Only proceed if this table will no longer be used in the DOS environment!" +
                     kCrLf + kCrLf + "We recommend you make a backup of this table before proceeding!",
                 shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) {
    return;
  }
  const std::string path = TablePath();
  std::string backup;
  bool ok = true;
  {
    TExclusiveBracket bracket(*this);
    if (!table_->Active() || !table_->Exclusive()) {
      MessageDlg("Unable to set table exclusively", shell::mtError, shell::mbOK);
      ok = false;
    } else {
      // The table as it was goes aside first.
      backup = shell::BackupTableFiles(path, "_OEMBAK");
      if (backup.empty()) {
        MessageDlg("The table could not be backed up; it was not converted.", shell::mtError, shell::mbOK);
        ok = false;
      } else {
        const bool hide_deleted = env_->Deleted();
        tableaccess::TTableState state;
        tableaccess::SaveTableState(*table_, state);
        const bool oem = table_->OEMTranslate();
        table_->DisableControls();
        const int32_t count = table_->RecCount();
        ShowGauge(true, count > 0 ? count : 1);
        try {
          if (hide_deleted) env_->SetDeleted(false);
          if (oem) table_->SetOEMTranslate(false);
          shell::ConvertRecordsOemToAnsi(*table_, [this](int32_t done) {
            gauge_position_ = done;
            Notify(kPartGauge);
            view_.ProcessEvents();
          });
        } catch (const std::exception& e) {
          ok = false;
          MessageDlg(std::string("Error while converting the table: ") + e.what() + kCrLf +
                         "The table as it was is kept in " + backup,
                     shell::mtError, shell::mbOK);
        }
        if (hide_deleted) env_->SetDeleted(true);
        table_->EnableControls();
        ShowGauge(false);
        try {
          table_->Close();
          table_->Open();
        } catch (const std::exception&) {
          // RestoreTableState below opens a table this left closed again, and reports it if that fails too.
        }
        shell::RestoreTableState(*table_, state);
      }
    }
  }
  if (ok) {
    shell::ShowMessage(FileNameOf(path) + " was converted from OEM to ANSI." + kCrLf + "The table as it was is kept in " +
                       backup);
  }
  UpdateModeDisplay();
  Notify(kPartAll);
}

}  // namespace app
