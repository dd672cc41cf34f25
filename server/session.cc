// TSession: the request loop, the command table, frames, the login and the
// catalogue requests.
#include "session.h"

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <cstring>
#include <filesystem>
#include <thread>

#include "protocol/server_wire.h"
#include "rtl/strings.h"
#include "sandbox.h"
#include "server_log.h"
#include "session_sql.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zr_crypt_binding.h"

namespace zserver {

namespace fs = std::filesystem;
namespace wire = tableaccess::wire;
namespace auth = tableaccess::auth;
using namespace tableaccess::wire;

volatile std::sig_atomic_t TSession::stop_requested_ = 0;

namespace {

TSession* g_session = nullptr;

void OnEngineError(const TQ_ERROR* error) {
  if (g_session != nullptr && error != nullptr) {
    std::string text(error->message, strnlen(error->message, sizeof error->message));
    g_session->EngineError(text);
  }
}

TQ_BOOL OnGauge(TQ_SHORT percent, void*) {
  if (g_session != nullptr) g_session->Progress(0, 100, percent);
  return 0;
}

}  // namespace

struct TSession::TCommand {
  int code;
  bool reply;         // the client waits for a reply
  bool before_login;  // allowed before the login
  void (TSession::*handler)(std::string_view);
};

std::optional<bool> TSession::ExpectsReply(int code) {
  const TCommand* command = FindCommand(code);
  if (command == nullptr) return std::nullopt;
  return command->reply;
}

const TSession::TCommand* TSession::FindCommand(int code) {
  static const TCommand kCommands[] = {
      {cmdGetDataBaseNames, true, false, &TSession::GetDataBaseNames},
      {cmdGetTableNames, true, false, &TSession::GetTableNames},
      {cmdFileExists, true, false, &TSession::FileExists},
      {cmdLogin, true, true, &TSession::Login},
      {cmdLogout, false, true, &TSession::Logout},
      {cmdLoginProof, true, true, &TSession::LoginProof},
      {cmdUseEx, true, false, &TSession::UseEx},
      {cmdUse, true, false, &TSession::Use},
      {cmdRecCount, true, false, &TSession::RecCount},
      {cmdQuery, true, false, &TSession::Query},
      {cmdAppendBlank, true, false, &TSession::AppendBlank},
      {cmdAppendFrom, true, false, &TSession::AppendFrom},
      {cmdBlobToFile, true, false, &TSession::BlobToFile},
      {cmdBof, true, false, &TSession::Bof},
      {cmdDelete, true, false, &TSession::Delete},
      {cmdDeleted, true, false, &TSession::Deleted},
      {cmdEof, true, false, &TSession::Eof},
      {cmdGetBlob, true, false, &TSession::GetBlob},
      {cmdGetBlobLength, true, false, &TSession::GetBlobLength},
      {cmdGetDateString, true, false, &TSession::GetDateString},
      {cmdGetDouble, true, false, &TSession::GetDouble},
      {cmdGetInteger, true, false, &TSession::GetInteger},
      {cmdGetMemo, true, false, &TSession::GetMemo},
      {cmdGetTrimString, true, false, &TSession::GetTrimString},
      {cmdGo, true, false, &TSession::Go},
      {cmdGoBottom, true, false, &TSession::GoBottom},
      {cmdGoTop, true, false, &TSession::GoTop},
      {cmdPutBlobData, false, false, &TSession::PutBlobData},
      {cmdPutRecord, false, false, &TSession::PutRecord},
      {cmdRecNo, true, false, &TSession::RecNo},
      {cmdReplace, false, false, &TSession::Replace},
      {cmdRlock, true, false, &TSession::Rlock},
      {cmdSeek, true, false, &TSession::Seek},
      {cmdSelect, true, false, &TSession::Select},
      {cmdSetSoftSeek, false, false, &TSession::SetSoftSeek},
      {cmdSetExact, false, false, &TSession::SetExact},
      {cmdSetOrder, true, false, &TSession::SetOrder},
      {cmdSetDeleted, true, false, &TSession::SetDeleted},
      {cmdSkip, true, false, &TSession::Skip},
      {cmdUnlock, false, false, &TSession::Unlock},
      {cmdCommit, true, false, &TSession::Commit},
      {cmdRecSize, true, false, &TSession::RecSize},
      {cmdGetRecord, true, false, &TSession::GetRecord},
      {cmdCount, true, false, &TSession::Count},
      {cmdTagArea, true, false, &TSession::TagArea},
      {cmdTagName, true, false, &TSession::TagName},
      {cmdQueryRecCount, true, false, &TSession::QueryRecCount},
      {cmdPack, true, false, &TSession::Pack},
      {cmdZap, true, false, &TSession::Zap},
      {cmdClose, true, false, &TSession::Close},
      {cmdIndexName, true, false, &TSession::IndexName},
      {cmdIndexOrd, true, false, &TSession::IndexOrd},
      {cmdAlias, true, false, &TSession::Alias},
      {cmdBaseName, true, false, &TSession::BaseName},
      {cmdCloseIndexes, false, false, &TSession::CloseIndexes},
      {cmdIndex, true, false, &TSession::Index},
      {cmdCopyFile, true, false, &TSession::CopyFile},
      {cmdCopyFileText, true, false, &TSession::CopyFileText},
      {cmdDbfDecrypt, true, false, &TSession::DbfDecrypt},
      {cmdDbfEncrypt, true, false, &TSession::DbfEncrypt},
      {cmdDBFilter, true, false, &TSession::DBFilter},
      {cmdReindex, false, false, &TSession::Reindex},
      {cmdEvalLogical, true, false, &TSession::EvalLogical},
      {cmdEvalNumeric, true, false, &TSession::EvalNumeric},
      {cmdEvalString, true, false, &TSession::EvalString},
      {cmdEvalTest, true, false, &TSession::EvalTest},
      {cmdFlock, true, false, &TSession::Flock},
      {cmdFound, true, false, &TSession::Found},
      {cmdGetScope, true, false, &TSession::GetScope},
      {cmdIndexClose, true, false, &TSession::IndexClose},
      {cmdIndexCondition, true, false, &TSession::IndexCondition},
      {cmdIndexType, true, false, &TSession::IndexType},
      {cmdIndexKey, true, false, &TSession::IndexKey},
      {cmdIndexKeyField, true, false, &TSession::IndexKeyField},
      {cmdSetCentury, true, false, &TSession::SetCentury},
      {cmdSetDateFormat, false, false, &TSession::SetDateFormat},
      {cmdOrderPosSet, true, false, &TSession::OrderPosSet},
      {cmdCreateExec, true, false, &TSession::CreateExec},
      {cmdCreateField, true, false, &TSession::CreateField},
      {cmdCreateNew, true, false, &TSession::CreateNew},
      {cmdSysProp, true, false, &TSession::SysProp},
      {cmdIndexTag, true, false, &TSession::IndexTag},
      {cmdSetPassword, false, false, &TSession::SetPassword},
      {cmdSetScope, true, false, &TSession::SetScope},
      {cmdIndexFlip, true, false, &TSession::IndexFlip},
      {cmdRecall, true, false, &TSession::Recall},
      {cmdQueryTest, true, false, &TSession::QueryTest},
      {cmdWorkArea, true, false, &TSession::WorkArea},
      {cmdLocate, true, false, &TSession::Locate},
      {cmdCalculate, true, false, &TSession::Calculate},
      {cmdCancel, false, false, &TSession::Cancel},
      {cmdSetTurboRead, true, false, &TSession::SetTurboRead},
      {cmdSetLockTimeOut, false, false, &TSession::SetLockTimeOut},
      {cmdIsEncrypted, true, false, &TSession::IsEncrypted},
      {cmdLocked, true, false, &TSession::Locked},
      {cmdGetStructure, true, false, &TSession::GetStructure},
      {cmdSetQueryBit, false, false, &TSession::SetQueryBit},
      {cmdSetTranslate, false, false, &TSession::SetTranslate},
      {cmdDBRLockList, true, false, &TSession::DBRLockList},
      {cmdLockCount, true, false, &TSession::LockCount},
      {cmdSetEpoch, true, false, &TSession::SetEpoch},
      {cmdSetMemoBlockSize, true, false, &TSession::SetMemoBlockSize},
      {cmdFieldCount, true, false, &TSession::FieldCount},
      {cmdFieldDecimals, true, false, &TSession::FieldDecimals},
      {cmdFieldName, true, false, &TSession::FieldName},
      {cmdFieldNum, true, false, &TSession::FieldNum},
      {cmdFieldOffset, true, false, &TSession::FieldOffset},
      {cmdFieldType, true, false, &TSession::FieldType},
      {cmdFieldWidth, true, false, &TSession::FieldWidth},
      {cmdVersion, true, false, &TSession::Version},
      {cmdIndexOpen, true, false, &TSession::IndexOpen},
      {cmdCopyStructure, true, false, &TSession::CopyStructure},
      {cmdPutBlob, true, false, &TSession::PutBlob},
      {cmdTraverseTable, true, false, &TSession::TraverseTable},
      {cmdSqlPrepare, true, false, &TSession::SqlPrepare},
      {cmdSqlUnPrepare, true, false, &TSession::SqlUnPrepare},
      {cmdSqlOpen, true, false, &TSession::SqlOpen},
      {cmdSqlExec, true, false, &TSession::SqlExec},
      {cmdSqlClose, true, false, &TSession::SqlClose},
      {cmdSqlGetStructure, true, false, &TSession::SqlGetStructure},
      {cmdSqlGetRecord, true, false, &TSession::SqlGetRecord},
      {cmdSqlReadBlobData, true, false, &TSession::SqlReadBlobData},
  };
  for (const TCommand& command : kCommands) {
    if (command.code == code) return &command;
  }
  return nullptr;
}

TSession::TSession(int fd, TSessionContext context)
    : fd_(fd),
      context_(std::move(context)),
      paths_(*context_.config),
      // Before the login a frame may be no larger than a login's.
      reader_(static_cast<uint32_t>(kLoginPayloadSize)),
      sql_(std::make_unique<TSqlRequests>(*this)) {}

TSession::~TSession() {
  if (g_session == this) g_session = nullptr;
}

// ---------------------------------------------------------------- frames

bool TSession::SendFrame(int type, std::string_view payload) {
  if (broken_) return false;
  std::string header, packed;
  if (compression_) {
    if (!compression_->Compress(payload.data(), payload.size(), packed)) {
      broken_ = true;
      return false;
    }
    payload = packed;
  }
  size_t length = payload.size() + (seal_ ? kSealOverhead : 0);
  header = BuildHeader(static_cast<uint32_t>(length), compression_ != nullptr, seal_ != nullptr, type);
  if (seal_) {
    seal_->Seal(header, payload, sealed_);
    payload = sealed_;
  }
  // Header and payload go out together, without copying the payload.
  iovec parts[2] = {{header.data(), header.size()}, {const_cast<char*>(payload.data()), payload.size()}};
  size_t total = header.size() + payload.size();
  size_t sent = 0;
  // A client that does not read its replies is given the frame time for the
  // whole frame, however slowly it reads.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(context_.config->frame_timeout_s);
  while (sent < total) {
    iovec rest[2];
    int count = 0;
    if (sent < header.size()) {
      rest[count++] = {header.data() + sent, header.size() - sent};
      rest[count++] = parts[1];
    } else {
      size_t into = sent - header.size();
      rest[count++] = {const_cast<char*>(payload.data()) + into, payload.size() - into};
    }
    msghdr message{};
    message.msg_iov = rest;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLOUT, 0};
      int rc = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (rc > 0 || (rc < 0 && errno == EINTR)) continue;
    }
    broken_ = true;
    return false;
  }
  return true;
}

bool TSession::CancelArrived() {
  // At most 64 KiB a look (the gauge looks at most 101 times a walk), so that
  // a client sending during a walk cannot fill the memory.
  char buffer[4096];
  for (int i = 0; i < 16;) {
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      reader_.Feed(buffer, static_cast<size_t>(got));
      ++i;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Nothing more now (or the client left: the main loop sees that next).
    break;
  }
  TFrame frame;
  if (!reader_.TakeIf(cmdCancel, frame)) return false;
  // A sealed Cancel is opened like any frame (the count of frames moves on).
  std::string payload;
  uint64_t busy = 0;
  return FramePayload(frame, payload, busy);
}

void TSession::Progress(int32_t min, int32_t max, int32_t position) {
  if (position == last_progress_) return;
  last_progress_ = position;
  SendFrame(kFrameProgress, Hex(min, 8) + Hex(max, 8) + Hex(position, 8));
}

std::string TSession::ForClient(const std::string& text) const {
  std::string out = text;
  for (const TDatabase& d : context_.config->databases) {
    // The folder of a database the user may not use stays as it was
    // written: its name would tell the client that it exists.
    if (paths_.Denied(d.name)) continue;
    out = rtl::StringReplace(out, d.folder + "/", d.name + "/", rtl::rfReplaceAll);
    out = rtl::StringReplace(out, d.folder, d.name, rtl::rfReplaceAll);
  }
  return out;
}

bool TSession::TakeFrameMemory(uint64_t bytes) {
  if (context_.budget == nullptr || bytes <= kFreeFrameBytes) return true;
  // Half the frame time at most: a client whose frame is given up still
  // hears why within its frame time.
  const auto until = std::chrono::steady_clock::now() +
                     std::min<std::chrono::steady_clock::duration>(
                         kFrameMemoryWait, std::chrono::milliseconds(context_.config->frame_timeout_s * 500));
  for (;;) {
    if (context_.budget->TryTake(context_.budget_slot, bytes)) {
      frame_memory_ += bytes;
      return true;
    }
    if (stop_requested_ || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TSession::GiveFrameMemory() {
  if (frame_memory_ == 0) return;
  context_.budget->Give(context_.budget_slot, frame_memory_);
  frame_memory_ = 0;
}

void TSession::Busy(int code, uint64_t bytes) {
  const std::string text = std::string(kServerBusy) + ": no memory for a request of " + std::to_string(bytes) +
                           " bytes now; try again later";
  LogWarning(context_.peer + ": request " + Dec(code) + " of " + std::to_string(bytes) +
             " bytes given up: the frame memory budget is in use");
  const TCommand* command = FindCommand(code);
  SendFrame(command != nullptr && command->reply ? kFrameErrorReply : kFrameMessage, text);
}

bool TSession::FramePayload(TFrame& frame, std::string& payload, uint64_t& busy) {
  auto fail = [&](const std::string& what) {
    SendFrame(kFrameMessage, "Protocol error: " + what);
    EndSession("protocol error: " + what);
    return false;
  };
  if (frame.compressed != (compression_ != nullptr) || frame.sealed != (seal_ != nullptr)) {
    return fail("payload flag");
  }
  std::string opened = std::move(frame.payload);
  if (seal_) {
    if (!seal_->OpenInPlace(frame.header, opened.data(), opened.size())) return fail("sealed payload does not open");
    opened.resize(opened.size() - kSealOverhead);
  }
  if (compression_) {
    // What the compressed bytes expand to is taken from the budget first.
    std::optional<uint32_t> expanded = tableaccess::ExpandedSize(opened.data(), opened.size());
    if (expanded && *expanded <= context_.config->max_frame_bytes && !TakeFrameMemory(*expanded)) {
      busy = *expanded;
      return false;
    }
    if (!compression_->Uncompress(opened.data(), opened.size(), context_.config->max_frame_bytes, payload)) {
      return fail("damaged compressed payload");
    }
  } else {
    payload = std::move(opened);
  }
  return true;
}

void TSession::Handle(TFrame& frame) {
  std::string payload;
  uint64_t busy = 0;
  if (!FramePayload(frame, payload, busy)) {
    if (busy > 0) Busy(frame.code, busy);
    return;
  }
  const TCommand* command = FindCommand(frame.code);
  if (command == nullptr) {
    // Whether the client waits for a reply is unknown, so none is sent: a
    // reply it does not expect would be taken for the next one's.
    SendFrame(kFrameMessage, "Unknown command " + Dec(frame.code));
    return;
  }
  reply_.reset();
  refusal_.reset();
  engine_errors_.clear();
  last_progress_ = -1;
  if (!logged_in_ && !command->before_login) {
    Refuse("Not logged in");
  } else {
    try {
      (this->*command->handler)(payload);
    } catch (const std::exception& e) {
      LogError("command " + Dec(frame.code) + " failed: " + e.what());
      reply_.reset();
      Refuse(std::string("Server error: ") + e.what());
    }
  }
  if (reply_ && reply_->size() > context_.config->max_frame_bytes) {
    // What a client may not receive is refused, never cut.
    size_t size = reply_->size();
    reply_.reset();
    Refuse("The reply of " + std::to_string(size) + " bytes exceeds the frame limit");
  }
  if (command->reply) {
    if (refusal_) SendFrame(kFrameErrorReply, ForClient(*refusal_));
    else SendFrame(frame.code, reply_ ? *reply_ : std::string());
    if (compression_after_reply_) compression_ = std::move(compression_after_reply_);
    if (seal_after_reply_) seal_ = std::move(seal_after_reply_);
  } else if (refusal_) {
    SendFrame(kFrameMessage, ForClient(*refusal_));
  } else if (!engine_errors_.empty()) {
    SendFrame(kFrameMessage, ForClient(engine_errors_.front()));
  }
}

void TSession::Run() {
  g_session = this;
  // Blocks of a large frame's size come from the system and go back to it
  // as soon as they are freed, so that the process holds no more than the
  // frames it has in hand (the frame budget counts those).
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kFreeFrameBytes));
  tableaccess::TLocalEngineBackend& engine = tableaccess::LocalEngine();
  if (tableaccess::EnsureEngineLoaded()) {
    engine.SetStringType(1);
    engine.SetErrorFunc(&OnEngineError, nullptr);
    engine.ErrorLevel(1);
    engine.SetGaugeHook(&OnGauge, nullptr);
  }
  Confine();
  try {
    Start();
  } catch (const std::exception& e) {
    // Nothing is sealed yet: the login's answer says so, plain.
    LogError("the session of " + context_.login.user + " from " + context_.peer + " cannot start: " + e.what());
    seal_after_reply_.reset();
    compression_after_reply_.reset();
    SendFrame(cmdLoginProof, "NServer cannot start a session");
    EndSession("the session cannot start");
  }
  using Clock = std::chrono::steady_clock;
  const auto frame_time = std::chrono::seconds(context_.config->frame_timeout_s);
  const auto idle_time = std::chrono::seconds(context_.config->idle_timeout_s);
  // When the frame now arriving began (its first byte was seen).
  std::optional<Clock::time_point> frame_began;
  uint64_t discarded_bytes = 0;
  std::string reason;
  char buffer[65536];
  while (!ending_ && !broken_) {
    TFrame frame;
    std::string error;
    TFrameReader::TStatus status = reader_.Next(frame, error);
    if (status == TFrameReader::kDiscarded) {
      // A frame given up for want of memory has passed: the count of sealed
      // frames moves on over it, and the client hears why.
      frame_began.reset();
      if (seal_ && frame.sealed) seal_->SkipReceived();
      Busy(frame.code, discarded_bytes);
      continue;
    }
    if (status == TFrameReader::kFrame) {
      frame_began.reset();
      Handle(frame);
      GiveFrameMemory();
      if (logged_in_) reader_.SetLimit(context_.config->max_frame_bytes + kSealOverhead);
      if (stop_requested_) break;
      continue;
    }
    if (status == TFrameReader::kError) {
      SendFrame(kFrameMessage, "Protocol error: " + error);
      reason = "protocol error: " + error;
      break;
    }
    if (stop_requested_) break;
    // A large frame is read only with its memory taken from the server's
    // budget; when none comes in time it is read away unkept.
    if (std::optional<TFrameReader::TPending> pending = reader_.Pending();
        pending && frame_memory_ == 0 && pending->length > kFreeFrameBytes) {
      if (TakeFrameMemory(pending->length)) {
        reader_.Expect();
      } else {
        discarded_bytes = pending->length;
        reader_.Discard();
      }
      // The frame's time starts now.
      frame_began = Clock::now();
    }
    // The wait: the rest of the frame's time once a frame has begun, else
    // the idle time.
    Clock::time_point now = Clock::now();
    if (reader_.InsideFrame() && !frame_began) frame_began = now;
    Clock::time_point until = frame_began ? *frame_began + frame_time : now + idle_time;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    pollfd p{fd_, POLLIN, 0};
    int rc = left > 0 ? ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30))) : 0;
    if (rc < 0) {
      if (errno == EINTR) continue;
      reason = "poll failed";
      break;
    }
    if (rc == 0) {
      if (Clock::now() < until) continue;
      if (frame_began) {
        // Told apart from a frame cut short: the frame was still coming.
        const std::string late =
            "frame not complete within " + std::to_string(context_.config->frame_timeout_s) + " seconds";
        SendFrame(kFrameMessage, "Protocol error: " + late);
        reason = "protocol error: " + late;
      } else {
        SendFrame(kFrameMessage, "Session ended after " + std::to_string(context_.config->idle_timeout_s) +
                                     " seconds without a request");
        reason = "idle timeout";
      }
      break;
    }
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (reader_.InsideFrame()) {
        SendFrame(kFrameMessage, "Protocol error: incomplete frame");
        reason = "protocol error: incomplete frame";
      } else {
        reason = got == 0 ? "client left" : "connection failed";
      }
      break;
    }
    reader_.Feed(buffer, static_cast<size_t>(got));
  }
  if (stop_requested_ && !broken_) {
    SendFrame(kFrameShutdown, std::string());
    reason = "server stopping";
  }
  if (ending_ && reason.empty()) reason = end_reason_;
  if (broken_ && reason.empty()) reason = "the client does not read its replies";
  if (!reason.empty() && (reason.rfind("protocol", 0) == 0 || reason.rfind("too many", 0) == 0)) {
    LogWarning(context_.peer + ": " + reason);
  }
  // Whatever ended the session, every table is closed, so that what the
  // client wrote is on disk and its locks are released.
  sql_.reset();
  if (tableaccess::EngineLoaded()) {
    try {
      tableaccess::Bound(tableaccess::TRV().tq_CloseAll, "tq_CloseAll")();
    } catch (const std::exception& e) {
      // The client is gone: the log is the one place left to tell.
      LogError(context_.peer + ": closing the session's tables failed: " + e.what());
    }
  }
  LogInfo("session of " + (user_.empty() ? std::string("(no login)") : user_) + " from " + context_.peer +
          " ended: " + (reason.empty() ? std::string("closed") : reason));
  ::shutdown(fd_, SHUT_RDWR);
}

void TSession::RestrictToRights() {
  // What is answered as not found is logged with its cause for every user
  // (a database the user may not use, a table reached through a symbolic
  // link that leads out of its database).
  paths_.SetHiddenLog([this](const std::string& cause) {
    LogInfo("refused to " + user_ + " from " + context_.peer + " as not found: " + cause);
  });
  auto entry = context_.config->rights.find(user_);
  if (entry == context_.config->rights.end() || entry->second.empty()) return;
  std::vector<std::string> names = context_.config->DatabasesOf(user_);
  paths_.Allow(names);
  // The process's files are confined once more, to the user's databases,
  // so that no file name (in an SQL text either) leads into another.
  std::vector<TSandboxFolder> folders;
  for (const std::string& name : names) folders.push_back({context_.config->FindDatabase(name)->folder, true, false});
  if (!context_.temporary.empty()) folders.push_back({context_.temporary, true, false});
  folders.push_back({tableaccess::ProgramFolder(), false, true});
  for (const char* system : {"/usr", "/lib", "/lib64"}) folders.push_back({system, false, true});
  std::string reason;
  if (SandboxAvailable() && !ConfineFiles(folders, reason)) LogWarning("files not confined to the rights: " + reason);
}

void TSession::Confine() {
  // Temporary files of the session (the SQL library's sort and result
  // files) go to the folder the listener made for it.
  const std::string& temporary = context_.temporary;
  if (!temporary.empty()) ::setenv("TMPDIR", temporary.c_str(), 1);
  // The time zone is read once now; later reads find it cached.
  ::tzset();
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&now, &parts);
  std::vector<TSandboxFolder> folders;
  for (const TDatabase& d : context_.config->databases) folders.push_back({d.folder, true, false});
  if (!temporary.empty()) folders.push_back({temporary, true, false});
  // The libraries loaded on demand (compression, SQL) and what they use.
  folders.push_back({tableaccess::ProgramFolder(), false, true});
  for (const char* system : {"/usr", "/lib", "/lib64"}) folders.push_back({system, false, true});
  std::string reason;
  if (SandboxAvailable() && !ConfineFiles(folders, reason)) LogWarning("files not confined: " + reason);
}

// ---------------------------------------------------------------- login

void TSession::Start() {
  // The listener checked the proof and gave the session its place; the
  // answer still travels plain, every frame after it is sealed (and
  // compressed, when asked and the library is there).
  const TLoginResult& login = context_.login;
  bool compressed = false;
  if (login.sealing) {
    seal_after_reply_ = std::make_unique<auth::TFrameSeal>(login.session_key, auth::TFrameSeal::kServerSide);
    if (!seal_after_reply_->Valid()) throw std::runtime_error("the session cannot be sealed");
  }
  if (login.compression) {
    compression_after_reply_ = tableaccess::TCompressionSession::Create(std::string(), -1);
    compressed = compression_after_reply_ != nullptr;
  }
  logged_in_ = true;
  user_ = login.user;
  RestrictToRights();
  LogInfo("login of " + user_ + " from " + context_.peer +
          (compressed ? " (compressed, sealed)" : login.sealing ? " (sealed)" : ""));
  SendFrame(cmdLoginProof, "Y" + login.server_proof + (compressed ? "Y" : login.sealing ? "S" : "N"));
  if (compression_after_reply_) compression_ = std::move(compression_after_reply_);
  if (seal_after_reply_) seal_ = std::move(seal_after_reply_);
  reader_.SetLimit(context_.config->max_frame_bytes + kSealOverhead);
  reader_.Feed(context_.leftover.data(), context_.leftover.size());
  context_.leftover.clear();
}

void TSession::Login(std::string_view) { Refuse("Already logged in"); }

void TSession::LoginProof(std::string_view) { Refuse("No login in progress"); }

void TSession::Logout(std::string_view) { EndSession("logout"); }

// ---------------------------------------------------------------- catalogue

void TSession::GetDataBaseNames(std::string_view) {
  std::string lines;
  for (const TDatabase& d : context_.config->databases) {
    if (!paths_.Denied(d.name)) lines += d.name + "\r\n";
  }
  Reply(lines);
}

void TSession::GetTableNames(std::string_view payload) {
  std::string name = rtl::Trim(std::string(payload));
  const TDatabase* database = paths_.Database(name);
  if (database == nullptr) {
    paths_.NoteHidden(paths_.RightsRefusal(name));
    return Refuse("No such database: " + name);
  }
  last_database_ = database->name;
  std::vector<std::string> tables;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(database->folder, ec)) {
    std::string file = entry.path().filename().string();
    if (entry.is_regular_file(ec) && rtl::UpperCase(entry.path().extension().string()) == ".DBF") {
      tables.push_back(file);
    }
  }
  std::sort(tables.begin(), tables.end(), [](const std::string& a, const std::string& b) {
    return rtl::CompareText(a, b) < 0;
  });
  std::string lines;
  for (const std::string& t : tables) lines += t + "\r\n";
  Reply(lines);
}

void TSession::FileExists(std::string_view payload) {
  TPayloadReader in(payload);
  std::string database = rtl::Trim(in.Text(255));
  std::string file = rtl::Trim(in.Text(255));
  if (!in.ok() || !in.AtEnd()) return Malformed();
  std::string error;
  bool exists = paths_.Database(database) != nullptr &&
                paths_.Resolve(database, file, TPathGuard::kExisting, error).has_value();
  if (paths_.Database(database) != nullptr) last_database_ = paths_.Database(database)->name;
  Reply(YN(exists));
}

// ---------------------------------------------------------------- helpers

std::string TSession::CurrentDatabase() const {
  auto it = area_database_.find(current_area_);
  return it != area_database_.end() ? it->second : last_database_;
}

std::optional<std::string> TSession::ClientPath(const std::string& name, TPathGuard::TNeed need) {
  std::string error;
  std::optional<std::string> path = paths_.Resolve(CurrentDatabase(), name, need, error);
  if (!path) Refuse(error);
  return path;
}

}  // namespace zserver

namespace zserver {

void TSession::SqlPrepare(std::string_view payload) { sql_->Prepare(payload); }
void TSession::SqlUnPrepare(std::string_view payload) { sql_->UnPrepare(payload); }
void TSession::SqlOpen(std::string_view payload) { sql_->Open(payload); }
void TSession::SqlExec(std::string_view payload) { sql_->Exec(payload); }
void TSession::SqlClose(std::string_view payload) { sql_->Close(payload); }
void TSession::SqlGetStructure(std::string_view payload) { sql_->GetStructure(payload); }
void TSession::SqlGetRecord(std::string_view payload) { sql_->GetRecord(payload); }
void TSession::SqlReadBlobData(std::string_view payload) { sql_->ReadBlobData(payload); }

}  // namespace zserver
