/*
 * Holds engine-wide settings (lock timeout, memo block size, seek and filter flags, date picture,
 * century, epoch, error handling) and pushes each change to the local engine, a server connection,
 * or both, as ApplyTo selects. ServerPart and LocalPart decide the targets for each setter: the
 * server only when a connection is set and connected, the local engine always when selected,
 * loaded on first use. Date settings also rewrite the process-wide short date format and then
 * refresh open tables through RefreshTables. TZorvanSearchObject::Next is a resumable walk over
 * data modules, forms and frames that tables and queries use to find these components.
 */
#include "tableaccess/zorvan_env.h"

#include "rtl/format_settings.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/engine_session.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_connection.h"
#include "tableaccess/table_link.h"

namespace tableaccess {

TZorvanEnv::TZorvanEnv(db::TComponent* owner) : db::TComponent(owner) {}

// Moves the free notification from the old connection to the new one, so Notification can clear
// connection_ when the connection is destroyed.
void TZorvanEnv::SetZorvanConnection(TZorvanConnection* connection) {
  if (connection_ != nullptr) RemoveFreeNotification(connection_);
  connection_ = connection;
  if (connection_ != nullptr) FreeNotification(connection_);
}

void TZorvanEnv::Notification(db::TComponent* component, db::TOperation operation) {
  if (operation == db::opRemove && component == connection_) connection_ = nullptr;
}

// The server takes a setting only when ApplyTo includes atServer and the connection exists and is
// connected; a disconnected connection is skipped silently.
bool TZorvanEnv::ServerPart() const {
  return (apply_to_ & atServer) != 0 && connection_ != nullptr && connection_->Connected();
}

// Loads the local engine on first use, so every setter that goes on to call Local() finds it
// ready.
bool TZorvanEnv::LocalPart() const {
  if ((apply_to_ & atLocal) == 0) return false;
  EnsureEngineLoaded();
  return true;
}

TLocalEngineBackend& TZorvanEnv::Local() const { return LocalEngineOf(engine_session_); }

void TZorvanEnv::SetLockTimeOut(int32_t value) {
  // Nothing is pushed when ApplyTo is empty or the value is unchanged; the field is stored only
  // after both targets took it, so a throwing push leaves the old value.
  if (apply_to_ == 0 || value == lock_time_out_) return;
  if (ServerPart()) connection_->SetLockTimeOut(value);
  if (LocalPart()) Local().SetLockTimeout(value);
  lock_time_out_ = value;
}

void TZorvanEnv::SetMemoBlockSize(uint16_t value) {
  if (apply_to_ == 0 || value == memo_block_size_) return;
  if (ServerPart()) connection_->SetMemoBlockSize(value);
  if (LocalPart()) Local().SetMemoBlockSize(static_cast<int16_t>(value));
  memo_block_size_ = value;
}

void TZorvanEnv::SetSoftSeek(bool value) {
  if (apply_to_ == 0 || value == soft_seek_) return;
  soft_seek_ = value;
  if (ServerPart()) connection_->SetSoftSeek(value);
  // The local engine takes flags as numbers: true is sent as -1 and false as 0.
  if (LocalPart()) Local().SetSoftSeek(value ? -1 : 0);
}

void TZorvanEnv::SetExact(bool value) {
  if (apply_to_ == 0 || value == exact_) return;
  exact_ = value;
  if (ServerPart()) connection_->SetExact(value);
  if (LocalPart()) Local().SetExact(value ? -1 : 0);
}

void TZorvanEnv::SetDeleted(bool value) {
  // No equality check here, so setting the same value again still pushes it and refreshes the
  // tables.
  if (apply_to_ == 0) return;
  deleted_ = value;
  if (ServerPart()) connection_->SetDeleted(value);
  if (LocalPart()) Local().SetDeleted(value ? -1 : 0);
  RefreshTables();
}

void TZorvanEnv::SetEpoch(int32_t value) {
  if (apply_to_ == 0) return;
  // Clamps the window start: 0 becomes 1900, 50 becomes 100, 3500 becomes 2999, 1980 stays 1980;
  // the clamped value is what both targets receive.
  epoch_ = value == 0 ? 1900 : value < 100 ? 100 : value > 2999 ? 2999 : value;
  if (ServerPart()) connection_->SetEpoch(epoch_);
  if (LocalPart()) Local().SetEpoch(static_cast<int16_t>(epoch_));
}

// Widens or narrows the year in the global short date format: with century on, "m/d/yy" becomes
// "m/d/yyyy", and one already holding "yyyy" is left alone; with century off, "dd.mm.yyyy" becomes
// "dd.mm.yy".
void TZorvanEnv::AdjustCenturyFormat(bool century) {
  std::string& format = rtl::FormatSettings().ShortDateFormat;
  size_t four = format.find("yyyy");
  if (century) {
    size_t two = format.find("yy");
    if (two != std::string::npos && four == std::string::npos) format.replace(two, 2, "yyyy");
  } else if (four != std::string::npos) {
    format.replace(four, 4, "yy");
  }
}

void TZorvanEnv::SetCentury(bool value) {
  if (apply_to_ == 0) return;
  if (ServerPart()) connection_->SetCentury(value);
  if (LocalPart()) Local().SetCentury(value ? -1 : 0);
  century_ = value;
  // The format change happens after the engines took the flag, and tables are refreshed last so
  // they reformat with the new picture.
  AdjustCenturyFormat(value);
  RefreshTables();
}

// Overwrites both the separator and the short date format; British and French share a picture, as
// do Italian and Spanish, and every picture has a two-digit year.
void ApplyDatePicture(TZorvanDateFrmt format) {
  rtl::TFormatSettings& fs = rtl::FormatSettings();
  switch (format) {
    case dfAmerican: fs.DateSeparator = '/'; fs.ShortDateFormat = "mm/dd/yy"; break;
    case dfAnsi: fs.DateSeparator = '.'; fs.ShortDateFormat = "yy.mm.dd"; break;
    case dfBritish:
    case dfFrench: fs.DateSeparator = '/'; fs.ShortDateFormat = "dd/mm/yy"; break;
    case dfGerman: fs.DateSeparator = '.'; fs.ShortDateFormat = "dd.mm.yy"; break;
    case dfItalian:
    case dfSpanish: fs.DateSeparator = '-'; fs.ShortDateFormat = "dd-mm-yy"; break;
    case dfWinDefault: fs.DateSeparator = '/'; fs.ShortDateFormat = "m/d/yy"; break;
  }
}

void TZorvanEnv::SetDateFormat(TZorvanDateFrmt value) {
  if (apply_to_ == 0) return;
  // dfWinDefault is sent to the engines as code 99; every other format is sent as its enum
  // ordinal.
  int16_t code = value == dfWinDefault ? 99 : static_cast<int16_t>(value);
  if (ServerPart()) connection_->SetDateFormat(code);
  if (LocalPart()) Local().SetDateFormat(code);
  date_format_ = value;
  ApplyDatePicture(value);
  // ApplyDatePicture just reset the year to two digits, so with century on, SetCentury(true)
  // widens it again (dfGerman gives "dd.mm.yyyy") and refreshes the tables itself.
  if (century_) SetCentury(true);
  else RefreshTables();
}

bool TZorvanEnv::OptimisticBuffer() const { return (apply_to_ & atLocal) != 0 && optimistic_buffer_; }

void TZorvanEnv::SetOptimisticBuffer(bool value) {
  if ((apply_to_ & atLocal) == 0) return;
  EnsureEngineLoaded();
  // The value is written through one system property and read back through another, so
  // optimistic_buffer_ records what the engine actually accepted.
  Local().SysProp(kSysPropOptimisticSet, value ? 1 : 0);
  optimistic_buffer_ = Local().SysProp(kSysPropOptimisticRead, 0) != 0;
}

int32_t TZorvanEnv::LockScheme() const { return (apply_to_ & atLocal) != 0 ? lock_scheme_ : 0; }

void TZorvanEnv::SetLockScheme(int32_t value) {
  if ((apply_to_ & atLocal) == 0) return;
  EnsureEngineLoaded();
  Local().SysProp(kSysPropLockSchemeSet, value);
  // As with the optimistic buffer, the stored scheme is the engine's read-back, not the requested
  // value.
  lock_scheme_ = Local().SysProp(kSysPropLockSchemeRead, 0);
}

int16_t TZorvanEnv::SetErrorLevel(int32_t level) {
  if ((apply_to_ & atLocal) == 0) return 0;
  EnsureEngineLoaded();
  error_level_ = level;
  return Local().ErrorLevel(static_cast<int16_t>(level));
}

int32_t TZorvanEnv::SetErrorFunc(TQ_ERROR_FUNC callback, void* user_data) {
  if ((apply_to_ & atLocal) == 0) return -1;
  EnsureEngineLoaded();
  int32_t result = Local().SetErrorFunc(callback, user_data);
  // ErrorFunc reports -1 after a removal (nullptr callback) even if the engine returned something
  // else.
  error_func_ = callback != nullptr ? result : -1;
  return result;
}

// Only table links found by the search object are refreshed, in data modules first, then forms and
// frames on forms.
void TZorvanEnv::RefreshTables() {
  if (!auto_refresh_) return;
  TZorvanSearchObject search;
  for (auto* t = search.FindFirst<TZorvanTableLink>(); t != nullptr; t = search.FindNext<TZorvanTableLink>())
    t->RefreshWhenOpen();
}

void TZorvanEnv::Loaded() {
  // Only an ApplyTo of exactly atLocal loads the engine eagerly at load time; combined values load
  // it lazily in LocalPart.
  if (apply_to_ == atLocal) EnsureEngineLoaded();
}

// Resumes where the previous call stopped, using the five counters as a cursor, so FindNext
// returns the next match and FindFirst first resets them.
db::TComponent* TZorvanSearchObject::Next(const std::function<bool(db::TComponent*)>& matches) {
  const auto& modules = db::Screen().DataModules();
  while (module_ < static_cast<int>(modules.size())) {
    db::TComponent* module = modules[static_cast<size_t>(module_)];
    // module_component_ is advanced before the test, so the next call starts past a returned
    // match.
    while (module_component_ < module->ComponentCount()) {
      db::TComponent* c = module->Components(module_component_++);
      if (matches(c)) return c;
    }
    ++module_;
    module_component_ = 0;
  }
  const auto& forms = db::Screen().Forms();
  while (form_ < static_cast<int>(forms.size())) {
    db::TComponent* form = forms[static_cast<size_t>(form_)];
    while (form_component_ < form->ComponentCount()) {
      // form_component_ is advanced only after a match or after a frame's children are exhausted,
      // so a call that returns a frame's inner component comes back to the same frame and
      // continues at frame_component_.
      db::TComponent* c = form->Components(form_component_);
      if (matches(c)) {
        ++form_component_;
        return c;
      }
      // A frame that matches is returned itself, and its children are not searched; only
      // non-matching frames are searched one level deep.
      if (c->IsFrame()) {
        while (frame_component_ < c->ComponentCount()) {
          db::TComponent* inner = c->Components(frame_component_++);
          if (matches(inner)) return inner;
        }
        frame_component_ = 0;
      }
      ++form_component_;
    }
    ++form_;
    form_component_ = 0;
  }
  return nullptr;
}

}  // namespace tableaccess
