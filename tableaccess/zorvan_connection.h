// TZorvanConnection: the client of the engine family's database server.  It
// connects over TCP (TZrTRVClient), logs in with a challenge-response that
// never sends the password, frames every request (server_wire.h), reads the
// frames the server sends on its own (progress, message, shutdown, stream)
// and offers one method per server command: the table operations of tables in
// server access (Engine(), Use, TraverseTable, GetStructure), the catalogue
// requests and the SQL statements (sql_Prepare and its siblings: in local
// access through the SQL engine library, in server access as requests 0800
// to 0808 through SqlRequest; zorvan_connection_sql.cc).
//
// Failures are reported through ReportError ("ZorvanConnection." + the
// method's name): OnError when set, else the process's connection message
// handler (the main program shows a message box); the method then returns
// 0, false, an empty text or nullptr.  A lost connection is reported once
// ("Connection lost: " and the cause: the server's message, a protocol
// error, a reply that did not come in time, ...); afterwards requests
// return their failure values silently until the connection is activated
// again, so tables closing on a lost connection do not run the normal close.
//
// Every request has a deadline, RequestTimeout from its start: a server that
// sends progress or message frames without end, or trickles a frame, ends
// the request (and the connection) then.  The login refuses key-derivation
// costs beyond sane bounds before spending them, costs below a floor before
// sending any proof, and a server that cannot prove it knows the password;
// a login turned away because the server is busy is tried again a few times.  After the login every frame is sealed (see
// server_auth.h, TFrameSeal), and compressed too when asked for.
//
// Threads: one connection is used by one thread.  The idle poll (PollTimer)
// is driven by the application's event loop: it calls PollTimer() every
// PollInterval() milliseconds while PollTimerEnabled() (OnPollTimerChange
// tells it when that changes).
#ifndef TABULIX_TABLEACCESS_ZORVAN_CONNECTION_H_
#define TABULIX_TABLEACCESS_ZORVAN_CONNECTION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/blob_stream.h"
#include "dataset/component.h"
#include "dataset/params.h"
#include "protocol/zr_socket.h"
#include "rtl/string_list.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/server_channel.h"
#include "tableaccess/sql_table_descriptor.h"
#include "tableaccess/zr_common.h"
#include "zorvansql60.h"

namespace tableaccess {

class TZorvanConnection;
class TServerEngine;
class TCompressionSession;
namespace auth {
class TFrameSeal;
}

// Where error reports go when no OnError handler is set.  The default writes
// "[context] message" to standard error; the main program shows a box.
using TConnectionMessageHandler = std::function<void(const std::string& text)>;
void SetConnectionMessageHandler(TConnectionMessageHandler handler);

class TZorvanConnection : public TZrTRVClient, private TServerChannel {
 public:
  using TLoginEvent = std::function<void(TZorvanConnection& sender, bool accepted, const std::string& msg)>;
  using TLogoutEvent = std::function<void(TZorvanConnection& sender)>;
  using TErrorEvent =
      std::function<void(TZorvanConnection& sender, const std::string& command, const std::string& msg)>;
  using TServerMsgEvent = std::function<void(TZorvanConnection& sender, const std::string& msg)>;
  using TServerStreamEvent = std::function<void(TZorvanConnection& sender, db::TMemoryStream& stream)>;

  explicit TZorvanConnection(db::TComponent* owner = nullptr);
  ~TZorvanConnection() override;

  // ---- properties
  // Connected (and logged in when a user is set); setting it connects or
  // disconnects.
  virtual bool Connected() const { return Active(); }
  void SetActive(bool value);
  std::string Version() const { return "ZorvanConnection 6.0.0.10"; }
  virtual std::string UserName() const { return User(); }
  virtual std::string Password() const { return TZrTRVClient::Password(); }
  bool LoggedIn() const { return logged_in_; }
  // The server database that name requests refer to.
  const std::string& DatabaseName() const override { return database_name_; }
  virtual void SetDatabaseName(const std::string& name) { database_name_ = name; }
  // Asks the server for compressed payloads at the next login; the
  // compression library is loaded then.  Only while inactive.  (Payloads
  // are sealed after the login in any case.)
  bool Compression() const { return compression_requested_; }
  void SetCompression(bool value);
  // zlib level 0..9 of a compressed connection (-1: zlib's default).
  int CompressionLevel() const { return compression_level_; }
  void SetCompressionLevel(int level) { compression_level_ = level; }
  // True while the session's payloads travel compressed.
  bool CompressionActive() const { return compression_ != nullptr; }
  // True while the session's frames travel sealed.
  bool Sealed() const { return seal_ != nullptr; }
  // The largest key-derivation costs the login accepts from a server.
  static constexpr uint64_t kMaxLoginOpsLimit = 8;
  static constexpr uint64_t kMaxLoginMemLimit = 256ull << 20;
  // The least key-derivation costs the login accepts from a server, passes
  // and bytes of memory: a server (or one posing as it) that asks for less
  // would get a proof against which guessed passwords can be tested cheaply
  // by anyone who sees the login.  The server's own defaults unless lowered
  // here, for a server whose users were made with lower costs.
  uint64_t MinLoginOpsLimit() const { return min_login_ops_; }
  uint64_t MinLoginMemLimit() const { return min_login_mem_; }
  void SetMinLoginCost(uint64_t opslimit, uint64_t memlimit) {
    min_login_ops_ = opslimit;
    min_login_mem_ = memlimit;
  }
  // The same for the connections made from now on in this process.
  static void SetDefaultMinLoginCost(uint64_t opslimit, uint64_t memlimit);
  // How often a login the server turns away because it is busy is tried
  // again, after a short pause that grows each time, before the refusal is
  // reported.
  static constexpr int kBusyRetries = 3;
  static constexpr int kBusyFirstPauseMs = 250;
  // The largest frame payload accepted from the server.
  uint32_t MaxFrameSize() const { return max_frame_; }
  void SetMaxFrameSize(uint32_t bytes) { max_frame_ = bytes; }
  // Milliseconds a request may take from its start to the end of its reply,
  // whatever frames come meanwhile, before the connection is given up as
  // lost (0: no limit).
  int32_t RequestTimeout() const { return ReadTimeout(); }
  void SetRequestTimeout(int32_t ms) { SetReadTimeout(ms); }
  // The login's machine identifier (hashed /etc/machine-id), 255 wide.
  static std::string MachineId();

  // ---- events
  TLoginEvent OnLogin;
  TLogoutEvent OnLogout;
  TErrorEvent OnError;
  TServerMsgEvent OnServerMessage;
  TServerStreamEvent OnServerStream;
  std::function<void(bool enabled)> OnPollTimerChange;

  // ---- idle poll
  bool PollTimerEnabled() const { return poll_enabled_; }
  static constexpr int PollInterval() { return 1000; }
  void PollTimer();

  // ---- request primitives
  // The reply text ("" when there is none).  Text replies are read whole:
  // there is no fixed-size reply buffer that could cut them.
  std::string ClientXmit(int code, const std::string& payload, bool expect_reply);
  // Sends the request stream as `code`; returns the payload bytes sent.
  int64_t ClientStreamSend(int code) override;
  // The reply stream at position 0, or nullptr.
  db::TMemoryStream* ClientStreamReceive(int code, const std::string& payload);
  db::TMemoryStream* ClientStreamSendReceive(int code);
  // Reads frames until the reply; its payload length, 0 when none, -1 after
  // a shutdown frame.
  int32_t FillReadStream(bool only_when_ready);
  db::TMemoryStream& RequestStream() override { return request_stream_; }
  db::TMemoryStream& ReplyStream() override { return reply_stream_; }
  const std::string& ReplyText() const { return reply_text_; }
  void ReportError(const std::string& context, const std::string& message) override;

  // ---- table operations in server access
  virtual TEngineBackend& Engine();
  virtual TServerUseReply Use(const TServerUseRequest& request);
  // Fills `rows`; the number of rows, -1 on failure.
  virtual int32_t TraverseTable(const TServerTraverseRequest& request, std::vector<TServerRow>& rows);
  // The structure of the selected table: five lines per field (name, type,
  // width, decimals, offset; numbers hexadecimal); empty on failure.
  virtual std::string GetStructure();
  virtual std::string ServerVersion();
  // Environment settings applied on the server (sent only while active).
  virtual void SetLockTimeOut(int32_t seconds);
  virtual void SetMemoBlockSize(uint16_t size);
  virtual void SetSoftSeek(bool on);
  virtual void SetExact(bool on);
  virtual void SetDeleted(bool on);
  virtual void SetEpoch(int32_t year);
  virtual void SetCentury(bool on);
  virtual void SetDateFormat(int16_t code);
  // The work area last selected on the server (0: none known).
  int16_t SelectedWorkArea() const { return selected_area_; }

  // ---- catalogue
  db::TMemoryStream* GetDataBaseNames();
  db::TMemoryStream* GetTableNames();
  rtl::TStringList GetDatabaseNamesList();
  rtl::TStringList GetTableNamesList(const std::string& database);
  bool FileExists(const std::string& database, const std::string& file) override;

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

 protected:
  void Notification(db::TComponent* component, db::TOperation operation) override;
  // Sends SQL request `code` (four digits) with `request` and fills `reply`
  // with the server's reply; false after reporting a failure.
  virtual bool SqlRequest(const std::string& code, const std::string& request, std::string& reply);

 private:
  // TServerChannel, for the table operations (TServerEngine).
  bool ChannelActive() const override { return Active(); }
  bool ChannelLost() const override { return lost_; }
  int ReplyType() const override { return reply_type_; }
  int16_t SelectedArea() const override { return selected_area_; }
  void SetSelectedArea(int16_t area) override { selected_area_ = area; }
  void WatchProgress(std::function<void(int32_t position)> watch) override { progress_watch_ = std::move(watch); }
  // Requests.
  bool CheckActive(const std::string& context, bool report);
  // The primitives with the context under which an error reply is reported
  // (empty: not reported; the reason stays in ReplyText()).
  std::string Transmit(int code, const std::string& payload, bool expect_reply,
                       const std::string& error_context) override;
  db::TMemoryStream* StreamReceive(int code, const std::string& payload, const std::string& error_context) override;
  db::TMemoryStream* StreamSendReceive(int code, const std::string& error_context);
  void SendFrame(int code, const char* payload, size_t size) override;
  bool ReadFrame(uint32_t& length, int& type);
  // `cause`: why, for the report "Connection lost: " + cause.
  void ConnectionLost(const std::string& context, const std::string& cause);
  // The cause of a failed transfer, as a report names it.
  std::string CauseOf(const std::exception& e) const;
  // Starts the deadline of a request unless one runs; true when it started
  // one (and so ends it).
  bool StartDeadline();
  // Ends the deadline when `started`.
  void EndDeadline(bool started);
  void EnablePoll(bool enabled);
  // Before every request: a deferred Go is sent first unless `code` makes
  // it needless.
  void BeforeRequest(int code);
  // Login.
  bool Login();
  void Logout();
  // Seals the session's frames from now on, and compresses them too with
  // `compressed`; false after reporting the loss of the connection.
  bool StartSealing(const std::string& session_key, bool compressed);
  void CloseTables();

  std::unique_ptr<TServerEngine> engine_;
  std::unique_ptr<TCompressionSession> compression_;
  std::unique_ptr<auth::TFrameSeal> seal_;
  // The last message frame of the running request (a cause to report when
  // the server then closes the connection).
  std::string request_message_;
  db::TMemoryStream reply_stream_;
  db::TMemoryStream request_stream_;
  std::string reply_text_;
  std::string database_name_;
  int16_t selected_area_ = 0;
  bool logged_in_ = false;
  bool lost_ = false;
  bool poll_enabled_ = false;
  bool polling_ = false;
  bool destroying_ = false;
  bool compression_requested_ = false;
  int compression_level_ = -1;
  uint64_t min_login_ops_ = 0;
  uint64_t min_login_mem_ = 0;
  // While a login may still be tried again: a busy refusal is neither
  // reported nor raised as a server message, only noted.
  bool quiet_busy_ = false;
  bool busy_refused_ = false;
  // While the login is under way a lost connection is not reported where it
  // was noticed: the login reports it, once, from SetActive.
  bool logging_in_ = false;
  std::string login_lost_cause_;
  uint32_t max_frame_;
  // The type of the reply frame just read: the request's code, or the error
  // reply (whose reason is then in the reply stream); 0 when none came.
  int reply_type_ = 0;
  int expected_reply_ = 0;
  // Sees the position of each progress frame while a request that can be
  // stopped waits for its reply (a CALCULATE walk).
  std::function<void(int32_t position)> progress_watch_;
  // The folder of the last local SQL statement.
  std::string local_folder_;
  // How the SQL engine library knows this connection as the owner of its
  // prepared queries.
  ZSQL_OWNER sql_owner_{this};
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ZORVAN_CONNECTION_H_
