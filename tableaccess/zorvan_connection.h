// The seam to the engine family's database server.  A connection routes the
// table operations of tables in server access (Engine()) and receives the
// environment's settings.  The client itself (sockets, frames, login) lives in
// its own module; until a connection is assigned, tables use the local engine.
#ifndef TABULIX_TABLEACCESS_ZORVAN_CONNECTION_H_
#define TABULIX_TABLEACCESS_ZORVAN_CONNECTION_H_

#include <cstdint>
#include <string>

#include "dataset/component.h"
#include "tableaccess/engine_backend.h"

namespace tableaccess {

// The open request of a table in server access and the server's answer.
struct TServerUseRequest {
  std::string database_name, file_name, index_name, password, last_index_condition;
  int16_t open_mode = 0, driver = 2, commit_level = 1;
  bool turbo_read = false, oem_translate = false, environment_applied = false;
  int32_t epoch = 1980;
  int16_t date_format = 7, memo_block_size = 64;
  bool deleted = false, century = true, soft_seek = false, exact = false;
};

struct TServerUseReply {
  int16_t work_area = 0;
  int32_t record_count = 0;
  int16_t field_count = 0;
  int32_t record_size = 0;
  bool encrypted = false;
  int16_t current_order = 0;
  int32_t error_code = 0;
  std::string error_text;
};

class TZorvanConnection : public db::TComponent {
 public:
  explicit TZorvanConnection(db::TComponent* owner = nullptr) : db::TComponent(owner) {}
  virtual bool Connected() const = 0;
  virtual std::string UserName() const = 0;
  virtual std::string Password() const = 0;
  virtual void SetDatabaseName(const std::string& name) = 0;
  virtual std::string ServerVersion() = 0;
  // The table operations on the server.
  virtual TEngineBackend& Engine() = 0;
  virtual TServerUseReply Use(const TServerUseRequest& request) = 0;

  // Environment settings applied on the server.
  virtual void SetLockTimeOut(int32_t seconds) = 0;
  virtual void SetMemoBlockSize(uint16_t size) = 0;
  virtual void SetSoftSeek(bool on) = 0;
  virtual void SetExact(bool on) = 0;
  virtual void SetDeleted(bool on) = 0;
  virtual void SetEpoch(int32_t year) = 0;
  virtual void SetCentury(bool on) = 0;
  virtual void SetDateFormat(int16_t code) = 0;
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ZORVAN_CONNECTION_H_
