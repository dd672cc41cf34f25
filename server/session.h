// One client's session after its login: its requests carried out by the
// table engine (and the SQL library) of this process.  zorvan-server runs
// each logged-in session in its own process (see listener.h), so the session
// owns the engine's work areas, settings, current work area and prepared SQL
// queries outright.  The login itself is carried out by the listening
// process (login_exchange.h); the session begins by answering its proof.
//
// Replies: a command that expects a reply gets exactly one reply frame (of
// its own code, or an error reply with the reason); a command without one
// gets none, and a message frame when it fails.  Progress frames come during
// long engine work.  A malformed frame ends the session (after a message
// frame saying why), since the stream cannot be trusted after it.
#ifndef TABULIX_SERVER_SESSION_H_
#define TABULIX_SERVER_SESSION_H_

#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame_budget.h"
#include "frame_reader.h"
#include "login_result.h"
#include "path_guard.h"
#include "protocol/server_auth.h"
#include "request_context.h"
#include "server_config.h"

namespace tableaccess {
class TCompressionSession;
}

namespace zserver {

struct TSessionContext {
  const TServerConfig* config = nullptr;
  // The login the listener accepted (the session answers its proof) and
  // what the client sent after the proof.
  TLoginResult login;
  std::string leftover;
  // The client's address, for the log and the listener.
  std::string peer;
  // The session's own temporary folder, made and removed by the listener
  // ("": none).
  std::string temporary;
  // The server-wide budget for frames in flight and the session's slot in it
  // (nullptr: no budget).
  TFrameBudget* budget = nullptr;
  int budget_slot = -1;
};

class TSqlRequests;

// Frames of up to this payload take nothing from the server's frame budget.
inline constexpr uint64_t kFreeFrameBytes = 1u << 20;
// The longest a session waits for frame memory before it gives the frame up.
inline constexpr std::chrono::seconds kFrameMemoryWait{10};
// The beginning of the answer to a frame given up for want of memory.
inline constexpr char kServerBusy[] = "Server busy";

class TSession final : public TRequestContext {
 public:
  TSession(int fd, TSessionContext context);
  ~TSession() override;
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // Serves the client until it logs out or leaves, the connection fails, the
  // session idles too long or the server stops; closes every table at the
  // end.
  void Run();

  // Asks the session to end after the request it is carrying out (async
  // signal safe; the SIGTERM handler calls it).
  static void RequestStop() { stop_requested_ = 1; }
  // Whether a request with `code` waits for a reply (nullopt: no such
  // command).
  static std::optional<bool> ExpectsReply(int code);

  // ---- used by the command handlers ----
  void Reply(std::string text) override { reply_ = std::move(text); }
  void Refuse(std::string reason) override { refusal_ = std::move(reason); }
  // Sends a progress frame (Min, Max, Position) when the position changed.
  void Progress(int32_t min, int32_t max, int32_t position) override;
  void EngineError(const std::string& message) { engine_errors_.push_back(message); }
  // While a walk that can be stopped runs: reads what the client sent
  // meanwhile, without waiting, and takes a stop frame (cmdCancel) from it;
  // true once one came.  Other frames wait for the walk's end.
  bool CancelArrived();

 private:
  struct TCommand;
  static const TCommand* FindCommand(int code);

  // Frames.
  bool SendFrame(int type, std::string_view payload);
  void Handle(TFrame& frame);
  // Frame memory: a frame whose payload is larger than kFreeFrameBytes is
  // received, expanded and handled only with `bytes` taken from the
  // server's budget; the session waits for them (at most half the frame
  // time, and no longer than kFrameMemoryWait).  False when they did not
  // come.
  bool TakeFrameMemory(uint64_t bytes);
  // Gives back what the session took for the frame just handled.
  void GiveFrameMemory();
  // The answer to a frame that was given up for want of memory.
  void Busy(int code, uint64_t bytes);
  // Ends the session after the current request; `reason` is what the log
  // says ended it.
  void EndSession(const std::string& reason) {
    ending_ = true;
    if (end_reason_.empty()) end_reason_ = reason;
  }
  // Confines the process's files to the databases, its temporary folder and
  // the libraries (sandbox.h).
  void Confine();
  // After the login: only the databases the user may use, for the path
  // guard and the confinement.
  void RestrictToRights();
  // A text for a client: server folders replaced by database names.
  std::string ForClient(const std::string& text) const override;
  const TPathGuard& Paths() const override { return paths_; }

  // Login (already done) and logout.
  void Start();
  void Login(std::string_view payload);
  void LoginProof(std::string_view payload);
  void Logout(std::string_view payload);

  // Catalogue.
  void GetDataBaseNames(std::string_view payload);
  void GetTableNames(std::string_view payload);
  void FileExists(std::string_view payload);

  // Engine commands (session_engine.cc).
  void UseEx(std::string_view payload);
  void Use(std::string_view payload);
  void Alias(std::string_view payload);
  void AppendBlank(std::string_view payload);
  void AppendFrom(std::string_view payload);
  void BaseName(std::string_view payload);
  void BlobToFile(std::string_view payload);
  void Bof(std::string_view payload);
  void Close(std::string_view payload);
  void CloseIndexes(std::string_view payload);
  void Commit(std::string_view payload);
  void CopyFile(std::string_view payload);
  void CopyFileText(std::string_view payload);
  void CopyStructure(std::string_view payload);
  void Count(std::string_view payload);
  void CreateExec(std::string_view payload);
  void CreateField(std::string_view payload);
  void CreateNew(std::string_view payload);
  void DbfDecrypt(std::string_view payload);
  void DbfEncrypt(std::string_view payload);
  void DBFilter(std::string_view payload);
  void Delete(std::string_view payload);
  void Deleted(std::string_view payload);
  void Eof(std::string_view payload);
  void EvalLogical(std::string_view payload);
  void EvalNumeric(std::string_view payload);
  void EvalString(std::string_view payload);
  void EvalTest(std::string_view payload);
  void FieldCount(std::string_view payload);
  void FieldDecimals(std::string_view payload);
  void FieldName(std::string_view payload);
  void FieldNum(std::string_view payload);
  void FieldOffset(std::string_view payload);
  void FieldType(std::string_view payload);
  void FieldWidth(std::string_view payload);
  void Flock(std::string_view payload);
  void Found(std::string_view payload);
  void GetBlob(std::string_view payload);
  void GetBlobLength(std::string_view payload);
  void GetDateString(std::string_view payload);
  void GetDouble(std::string_view payload);
  void GetInteger(std::string_view payload);
  void GetMemo(std::string_view payload);
  void GetStructure(std::string_view payload);
  void GetTrimString(std::string_view payload);
  void GetScope(std::string_view payload);
  void Go(std::string_view payload);
  void GoBottom(std::string_view payload);
  void GoTop(std::string_view payload);
  void TraverseTable(std::string_view payload);
  void GetRecord(std::string_view payload);
  void Select(std::string_view payload);
  void Skip(std::string_view payload);
  void Index(std::string_view payload);
  void IndexCondition(std::string_view payload);
  void IndexFlip(std::string_view payload);
  void IndexTag(std::string_view payload);
  void IndexClose(std::string_view payload);
  void IndexKey(std::string_view payload);
  void IndexKeyField(std::string_view payload);
  void IndexName(std::string_view payload);
  void IndexOpen(std::string_view payload);
  void IndexOrd(std::string_view payload);
  void IndexType(std::string_view payload);
  void IsEncrypted(std::string_view payload);
  void LockCount(std::string_view payload);
  void DBRLockList(std::string_view payload);
  void Locked(std::string_view payload);
  void Locate(std::string_view payload);
  void Calculate(std::string_view payload);
  void Cancel(std::string_view payload);
  void OrderPosSet(std::string_view payload);
  void Pack(std::string_view payload);
  void PutBlobData(std::string_view payload);
  void PutBlob(std::string_view payload);
  void PutRecord(std::string_view payload);
  void Query(std::string_view payload);
  void QueryRecCount(std::string_view payload);
  void QueryTest(std::string_view payload);
  void Recall(std::string_view payload);
  void RecCount(std::string_view payload);
  void RecNo(std::string_view payload);
  void RecSize(std::string_view payload);
  void Reindex(std::string_view payload);
  void Replace(std::string_view payload);
  void Rlock(std::string_view payload);
  void Seek(std::string_view payload);
  void SetCentury(std::string_view payload);
  void SetDateFormat(std::string_view payload);
  void SetExact(std::string_view payload);
  void SetSoftSeek(std::string_view payload);
  void SetOrder(std::string_view payload);
  void SetPassword(std::string_view payload);
  void SetQueryBit(std::string_view payload);
  void SetScope(std::string_view payload);
  void SetDeleted(std::string_view payload);
  void SetEpoch(std::string_view payload);
  void SetMemoBlockSize(std::string_view payload);
  void SetLockTimeOut(std::string_view payload);
  void SetTranslate(std::string_view payload);
  void SysProp(std::string_view payload);
  void TagArea(std::string_view payload);
  void TagName(std::string_view payload);
  void SetTurboRead(std::string_view payload);
  void Unlock(std::string_view payload);
  void WorkArea(std::string_view payload);
  void Version(std::string_view payload);
  void Zap(std::string_view payload);

  // SQL requests (session_sql.cc).
  void SqlPrepare(std::string_view payload);
  void SqlUnPrepare(std::string_view payload);
  void SqlOpen(std::string_view payload);
  void SqlExec(std::string_view payload);
  void SqlClose(std::string_view payload);
  void SqlGetStructure(std::string_view payload);
  void SqlGetRecord(std::string_view payload);
  void SqlReadBlobData(std::string_view payload);

  // Engine helpers.
  // The database of the selected work area, else the last one named.
  std::string CurrentDatabase() const;
  std::optional<std::string> ClientPath(const std::string& name, TPathGuard::TNeed need);
  void Malformed() override { Refuse("Malformed request"); }
  int32_t LogicalPosition();
  std::string MakeAlias(const std::string& file);

  int fd_;
  TSessionContext context_;
  TPathGuard paths_;
  TFrameReader reader_;
  std::unique_ptr<tableaccess::TCompressionSession> compression_;
  std::unique_ptr<tableaccess::auth::TFrameSeal> seal_;
  // The sealed payload of the frame being sent: kept from frame to frame,
  // since freeing and taking back a large block each frame costs more than
  // the sealing.
  std::string sealed_;
  // Set by the login: the compression and the seal that start after the
  // login's reply.
  std::unique_ptr<tableaccess::TCompressionSession> compression_after_reply_;
  std::unique_ptr<tableaccess::auth::TFrameSeal> seal_after_reply_;
  // The payload of a received frame: opened when sealed, expanded when
  // compressed; false (after a message frame, ending the session) when the
  // frame does not fit the session or does not open.
  // `busy` is set to the expanded size instead when the expanded payload
  // finds no memory.
  bool FramePayload(TFrame& frame, std::string& payload, uint64_t& busy);
  uint64_t frame_memory_ = 0;  // taken from the budget for the frame under way
  bool ending_ = false;
  bool broken_ = false;
  std::string end_reason_;
  // The handler's answer to the current request.
  std::optional<std::string> reply_;
  std::optional<std::string> refusal_;
  std::vector<std::string> engine_errors_;
  int32_t last_progress_ = -1;

  bool logged_in_ = false;
  std::string user_;

  // Engine state.
  int16_t current_area_ = 0;
  std::map<int16_t, std::string> area_database_;
  std::string last_database_;
  std::string pending_blob_field_;
  std::string pending_blob_;
  bool blob_pending_ = false;

  std::unique_ptr<TSqlRequests> sql_;

  static volatile std::sig_atomic_t stop_requested_;
};

}  // namespace zserver

#endif  // TABULIX_SERVER_SESSION_H_
