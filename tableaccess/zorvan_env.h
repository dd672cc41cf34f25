// The engine environment (TZorvanEnv): engine-wide settings applied to the
// local engine and/or a server connection, and read by tables at each open;
// TZorvanDatabase: a data folder named by an alias; TZorvanSearchObject: how
// tables find these components among the application's data modules and
// forms.
#ifndef TABULIX_TABLEACCESS_ZORVAN_ENV_H_
#define TABULIX_TABLEACCESS_ZORVAN_ENV_H_

#include <cstdint>
#include <functional>
#include <string>

#include "dataset/component.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/zr_common.h"
#include "trv60.h"

namespace tableaccess {

class TEngineSession;
class TZorvanConnection;

class TZorvanEnv : public db::TComponent {
 public:
  explicit TZorvanEnv(db::TComponent* owner = nullptr);

  TZorvanConnection* ZorvanConnection() const { return connection_; }
  void SetZorvanConnection(TZorvanConnection* connection);
  // The engine session the local parts apply to (nullptr, the default: the
  // default session).  Tables name their session themselves
  // (TZorvanTable::SetEngineSession).
  TEngineSession* EngineSession() const { return engine_session_; }
  void SetEngineSession(TEngineSession* session) { engine_session_ = session; }
  TZorvanApplyTo ApplyTo() const { return apply_to_; }
  void SetApplyTo(TZorvanApplyTo value) { apply_to_ = value; }
  bool AutoRefresh() const { return auto_refresh_; }
  void SetAutoRefresh(bool value) { auto_refresh_ = value; }
  bool Century() const { return century_; }
  void SetCentury(bool value);
  TZorvanDateFrmt DateFormat() const { return date_format_; }
  void SetDateFormat(TZorvanDateFrmt value);
  bool Deleted() const { return deleted_; }
  void SetDeleted(bool value);
  // First year of the two-digit-year window: 0 reads as 1900, values below
  // 100 as 100, above 2999 as 2999.
  int32_t Epoch() const { return epoch_; }
  void SetEpoch(int32_t value);
  bool Exact() const { return exact_; }
  void SetExact(bool value);
  // The result of the last SetErrorFunc (-1: no callback installed).
  int32_t ErrorFunc() const { return error_func_; }
  bool CountNeedsRefresh() const { return count_needs_refresh_; }
  int32_t LockTimeOut() const { return lock_time_out_; }
  void SetLockTimeOut(int32_t value);
  uint16_t MemoBlockSize() const { return memo_block_size_; }
  void SetMemoBlockSize(uint16_t value);
  // Local engine only: false unless ApplyTo contains atLocal.
  bool OptimisticBuffer() const;
  void SetOptimisticBuffer(bool value);
  // Local engine only: the lock scheme of the tables opened next (0 by table
  // type, 1..4 as the engine numbers them); 0 unless ApplyTo contains atLocal.
  int32_t LockScheme() const;
  void SetLockScheme(int32_t value);
  bool SoftSeek() const { return soft_seek_; }
  void SetSoftSeek(bool value);
  int32_t ErrorLevel() const { return error_level_; }

  // Local engine: sets the engine's error level; returns its answer (0 when
  // ApplyTo lacks atLocal).
  int16_t SetErrorLevel(int32_t level);
  // Local engine: installs (or with nullptr removes) the engine's error
  // callback; -1 when ApplyTo lacks atLocal.  While a callback is installed,
  // tables leave the reporting of misuse to it.
  int32_t SetErrorFunc(TQ_ERROR_FUNC callback, void* user_data);
  // Refreshes every open table when AutoRefresh.
  void RefreshTables();
  void Loaded() override;

 protected:
  void Notification(db::TComponent* component, db::TOperation operation) override;

 private:
  bool ServerPart() const;
  bool LocalPart() const;
  TLocalEngineBackend& Local() const;
  void AdjustCenturyFormat(bool century);

  TZorvanConnection* connection_ = nullptr;
  TEngineSession* engine_session_ = nullptr;
  TZorvanApplyTo apply_to_ = atLocal;
  bool auto_refresh_ = true;
  bool century_ = true;
  TZorvanDateFrmt date_format_ = dfWinDefault;
  bool deleted_ = false;
  int32_t epoch_ = 1980;
  bool exact_ = false;
  int32_t error_func_ = -1;
  bool count_needs_refresh_ = false;
  int32_t lock_time_out_ = 1;
  uint16_t memo_block_size_ = 64;
  bool optimistic_buffer_ = false;
  int32_t lock_scheme_ = 0;
  bool soft_seek_ = false;
  int32_t error_level_ = 0;
};

class TZorvanDatabase : public db::TComponent {
 public:
  explicit TZorvanDatabase(db::TComponent* owner = nullptr) : db::TComponent(owner) {}
  const std::string& DataPath() const { return data_path_; }
  void SetDataPath(std::string path) { data_path_ = std::move(path); }
  const std::string& DataPathAlias() const { return data_path_alias_; }
  void SetDataPathAlias(std::string alias) { data_path_alias_ = std::move(alias); }

 private:
  std::string data_path_, data_path_alias_;
};

// Walks the components of the screen's data modules, then of its forms (and of
// frames on the forms), returning those of a class one by one.
class TZorvanSearchObject {
 public:
  template <class T>
  T* FindFirst() {
    Reset();
    return FindNext<T>();
  }
  template <class T>
  T* FindNext() {
    return dynamic_cast<T*>(Next([](db::TComponent* c) { return dynamic_cast<T*>(c) != nullptr; }));
  }

 private:
  void Reset() { module_ = module_component_ = form_ = form_component_ = frame_component_ = 0; }
  db::TComponent* Next(const std::function<bool(db::TComponent*)>& matches);

  int module_ = 0, module_component_ = 0, form_ = 0, form_component_ = 0, frame_component_ = 0;
};

// The short date format and separator of a date format setting.
void ApplyDatePicture(TZorvanDateFrmt format);

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ZORVAN_ENV_H_
