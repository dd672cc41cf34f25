// The seam to the engine family's database server.  A connection routes the
// table operations of tables in server access (Engine()) and receives the
// environment's settings.  The client itself (sockets, frames, login) lives in
// its own module; until a connection is assigned, tables use the local engine.
#ifndef TABULIX_TABLEACCESS_ZORVAN_CONNECTION_H_
#define TABULIX_TABLEACCESS_ZORVAN_CONNECTION_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dataset/blob_stream.h"
#include "dataset/component.h"
#include "dataset/params.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/sql_table_descriptor.h"
#include "tableaccess/zr_common.h"
#include "zorvansql60.h"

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

  // ---- SQL statements (zorvan_connection_sql.cc) ----
  // Each takes the access method first: local access calls the SQL engine
  // library (loaded on demand), server access sends requests 0800 to 0808
  // through SqlRequest.  Both fill ReplyStream() with the same formats.
  // Failures are reported through ReportError("ZorvanConnection.<method>",
  // ...) and leave the results at 0 / empty / nullptr.

  // Prepares a statement; returns its SQL id (0 when none).  A local prepare
  // over a folder that does not exist gives the text "No such DataBaseName: "
  // + folder.
  int32_t sql_Prepare(TAccessMethod access, const std::string& database_name, std::string& error_text,
                      int32_t& error_code, TZorvanCommitLevel commit_level, bool oem_translate,
                      const std::string& password, TZorvanTableType table_type, bool read_only,
                      const db::TParams* params, uint16_t memo_block_size, bool deleted,
                      const std::string& date_format, bool century, const std::vector<TSqlTableDescriptor>& tables);
  void sql_OpenSQL(TAccessMethod access, int32_t sql_id, std::string& error_text, int32_t& error_code,
                   int32_t& record_size, int32_t& field_count, int32_t& record_count, const std::string& sql);
  void sql_ExecSQL(TAccessMethod access, int32_t sql_id, std::string& error_text, int32_t& error_code,
                   const db::TParams* params, const std::string& sql);
  // The structure stream of the open result, at position 0 (nullptr on failure).
  db::TMemoryStream* sql_GetStructure(TAccessMethod access, int32_t sql_id);
  // Up to `count` rows from `start_row` (never past `record_count`).
  db::TMemoryStream* sql_GetRecord(TAccessMethod access, int32_t sql_id, int32_t record_count, int32_t count,
                                   int32_t start_row);
  db::TMemoryStream* sql_ReadBlobData(TAccessMethod access, int32_t sql_id, int32_t field_index, int32_t row);
  void sql_CloseSQL(TAccessMethod access, int32_t sql_id);
  void sql_UnPrepare(TAccessMethod access, int32_t sql_id);

  // The data folder of a local statement: the name itself when it holds a
  // "/", "\", ":" or "."; else the last local folder; else the current
  // folder; always ending in "/".
  std::string LocalDataPath(const std::string& name) const;
  const std::string& LocalFolder() const { return local_folder_; }
  void SetLocalFolder(std::string folder) { local_folder_ = std::move(folder); }
  // The stream the results land in; it belongs to the connection.
  db::TMemoryStream& ReplyStream() { return reply_stream_; }

  // Receives every failure (context, message); without it the message goes
  // to standard error.
  std::function<void(const std::string& context, const std::string& message)> OnError;
  void ReportError(const std::string& context, const std::string& message);
  // Progress of a statement's row scan (status 0 start, 1 progress, 2 end).
  std::function<void(int32_t status, int32_t min, int32_t max, int32_t position)> OnServerProgress;

 protected:
  // Sends SQL request `code` with `request` and fills `reply` with the
  // server's reply; false after reporting a failure.  The base is not
  // connected to any server.
  virtual bool SqlRequest(const std::string& code, const std::string& request, std::string& reply);

 private:
  std::string local_folder_;
  db::TMemoryStream reply_stream_;
  // How the SQL engine library knows this connection as the owner of its
  // prepared queries.
  ZSQL_OWNER sql_owner_{this};
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ZORVAN_CONNECTION_H_
