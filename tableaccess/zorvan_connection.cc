// TZorvanConnection: lifecycle, login and logout, frames and the request
// primitives, the idle poll and error reports.
#include "tableaccess/zorvan_connection.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "protocol/server_auth.h"
#include "protocol/server_wire.h"
#include "rtl/strings.h"
#include "tableaccess/zorvan_connection_engine.h"
#include "tableaccess/table_link.h"
#include "tableaccess/zr_crypt_binding.h"

namespace tableaccess {

namespace {

TConnectionMessageHandler& MessageHandler() {
  static TConnectionMessageHandler handler = [](const std::string& text) {
    // Default used only when no OnError is set on the connection; SetConnectionMessageHandler
    // replaces it for every connection.
    std::fprintf(stderr, "%s\n", text.c_str());
  };
  return handler;
}

bool IsHexText(std::string_view text, size_t size) {
  // True only for exactly size characters, all hex digits of either case; a 31-character string
  // against size 32 is false.
  return text.size() == size && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The wait after a shutdown frame before the connection is closed.
constexpr int kShutdownWaitMs = 5000;

// The least login costs of new connections: the server's defaults.
auth::TPwHashCost& DefaultMinLoginCost() {
  // Initialized once on first use; each connection copies it in its constructor, so
  // SetDefaultMinLoginCost reaches only connections made afterwards.
  static auth::TPwHashCost cost = auth::InteractiveCost();
  return cost;
}

// "2 passes over 64 MiB"; memory in the largest unit that gives it exactly
// ("262145 KiB", never a rounded "256 MiB").
std::string CostText(uint64_t opslimit, uint64_t memlimit) {
  // 67108864 is a multiple of 2^20 and gives "64 MiB"; 268436480 (262145 × 1024) is not, but is a
  // multiple of 2^10 and gives "262145 KiB"; 1000 gives "1000 bytes".
  std::string memory = memlimit >= (1ull << 20) && memlimit % (1ull << 20) == 0   ? std::to_string(memlimit >> 20) + " MiB"
                       : memlimit >= (1ull << 10) && memlimit % (1ull << 10) == 0 ? std::to_string(memlimit >> 10) + " KiB"
                       : std::to_string(memlimit) + (memlimit == 1 ? " byte" : " bytes");
  // With 1 the singular is used: "1 pass over 1 byte".
  return std::to_string(opslimit) + (opslimit == 1 ? " pass" : " passes") + " over " + memory;
}

// A refusal of a server that is busy, worth another try shortly.
bool IsBusyRefusal(const std::string& text) {
  // An exact match against the two busy texts of the wire protocol; trimmed or extended texts do
  // not count.
  return text == wire::kTooManyWaiting || text == wire::kTooManyWaitingFromAddress;
}

}  // namespace

void SetConnectionMessageHandler(TConnectionMessageHandler handler) { MessageHandler() = std::move(handler); }

void TZorvanConnection::SetDefaultMinLoginCost(uint64_t opslimit, uint64_t memlimit) {
  // Existing connections keep the minimum they copied when they were constructed.
  DefaultMinLoginCost() = auth::TPwHashCost{opslimit, memlimit};
}

TZorvanConnection::TZorvanConnection(db::TComponent* owner)
    : TZrTRVClient(owner),
      engine_(std::make_unique<TServerEngine>(static_cast<TServerChannel&>(*this))),
      max_frame_(wire::kDefaultMaxPayload),
      min_login_ops_(DefaultMinLoginCost().opslimit),
      min_login_mem_(DefaultMinLoginCost().memlimit) {
  // Defaults that a caller may change before activating.
  SetHost("127.0.0.1");
  SetPort(5000);
}

TZorvanConnection::~TZorvanConnection() {
  // Tables are closed first, while reports still go out; destroying_ then silences the reports of
  // the logout and disconnect in SetActive(false).
  CloseTables();
  destroying_ = true;
  SetActive(false);
}

void TZorvanConnection::Notification(db::TComponent* component, db::TOperation operation) {
  TZrTRVClient::Notification(component, operation);
}

void TZorvanConnection::CloseTables() {
  // The tables that use this connection asked to hear of its removal; close
  // them while the connection can still close them on the server.
  std::vector<db::TComponent*> others = FreeNotifies();
  // Iterates the list as it was taken before any table is closed.
  for (db::TComponent* other : others) {
    auto* table = dynamic_cast<TZorvanTableLink*>(other);
    // Only tables linked to this connection are closed; other registered components are skipped.
    if (table == nullptr || table->LinkedConnection() != this) continue;
    try {
      // Errors are swallowed so that each of the remaining tables still gets closed.
      table->CloseForConnection();
    } catch (const std::exception&) {
      // The connection goes anyway, and the server closes what its sessions left open.
    }
  }
}

// The machine id field, padded to 255 as in the login and logout payloads.
std::string TZorvanConnection::MachineId() { return *wire::PadRight(auth::MachineIdNumber(), 255); }

void TZorvanConnection::SetCompression(bool value) {
  // Ignored while active; the choice reaches the server only at the next Login.
  if (!Active()) compression_requested_ = value;
}

void TZorvanConnection::ReportError(const std::string& context, const std::string& message) {
  // Set by the destructor, so teardown reports nothing.
  if (destroying_) return;
  if (OnError) {
    // An OnError handler takes the report entirely; the message handler is not called then.
    OnError(*this, context, message);
    return;
  }
  MessageHandler()("[" + context + "] " + message);
}

// ---------------------------------------------------------------- activation

void TZorvanConnection::SetActive(bool value) {
  if (value == Active()) return;
  if (!value) {
    // The poll is turned off first, so that an idle read does not run between the logout and the
    // disconnect.
    EnablePoll(false);
    if (logged_in_) Logout();
    Disconnect();
    compression_.reset();
    seal_.reset();
    selected_area_ = 0;
    // The session state (selected area, engine state, compression and seal) is cleared, so the
    // next activation starts clean.
    engine_->Reset();
    return;
  }
  // A login turned away because the server is busy (too many connections
  // wait to log in) is tried again after a short pause that grows; only the
  // last refusal is reported.
  for (int attempt = 0;; ++attempt) {
    // Each attempt starts from clean state; a previous attempt's lost_ would otherwise silence
    // reports.
    lost_ = false;
    selected_area_ = 0;
    engine_->Reset();
    compression_.reset();
    seal_.reset();
    // Attempts below kBusyRetries are quiet: ConnectionLost hides their busy refusal and sets
    // busy_refused_. The last attempt reports normally.
    quiet_busy_ = attempt < kBusyRetries;
    busy_refused_ = false;
    try {
      Connect();
      // Login runs only when a user name is set; an empty user leaves the connection open without
      // a login.
      if (!User().empty() && !Login()) {
        Disconnect();
        compression_.reset();
        seal_.reset();
        if (busy_refused_) {
          // The pause doubles with each attempt: with a first pause of P, attempt 2 waits 4P.
          std::this_thread::sleep_for(std::chrono::milliseconds(kBusyFirstPauseMs << attempt));
          continue;
        }
        quiet_busy_ = false;
        // Any other refusal has already been reported by Login; the poll stays off.
        return;
      }
    } catch (const std::exception&) {
      quiet_busy_ = false;
      Disconnect();
      // Any exception from Connect or Login is reported as no server found at the host.
      ReportError("ZorvanConnection.SetActive", "No Zorvan Database Server found at " + Host());
      return;
    }
    break;
  }
  quiet_busy_ = false;
  EnablePoll(Active());
}

bool TZorvanConnection::Login() {
  logged_in_ = false;
  if (!Active()) return false;
  // An empty optional means the name does not fit the field.
  std::optional<std::string> user = wire::PadRight(User(), wire::kLoginFieldWidth);
  if (!user) {
    ReportError("ZorvanConnection.Login", "User name longer than 255 characters");
    return false;
  }
  std::string reason;
  // Compression needs the crypt library; when it cannot load, the login goes on with sealing only,
  // after the report below.
  bool want_compression = compression_requested_ && EnsureCryptLoaded(&reason);
  if (compression_requested_ && !want_compression) {
    ReportError("ZorvanConnection.Login", std::string("Compression library not loaded: ") + reason);
  }
  // Frames after the login are sealed; compressed too when asked for.
  std::string client_nonce = auth::RandomHex(32);
  // Fields in order: client nonce, user, machine id, a blank field, "Default", then "6", then 'Y'
  // (sealed and compressed) or 'S' (sealed only); the whole text is scrambled before sending.
  std::string payload = *wire::PadRight(client_nonce, wire::kLoginFieldWidth) + *user + MachineId() +
                        std::string(wire::kLoginFieldWidth, ' ') + *wire::PadRight("Default", wire::kLoginFieldWidth) +
                        "6" + (want_compression ? "Y" : "S");
  // While set, ConnectionLost stores the first cause in login_lost_cause_ instead of reporting it,
  // and FillReadStream holds back busy messages.
  logging_in_ = true;
  login_lost_cause_.clear();
  // Ends the login's hold on reports however Login is left.
  struct TLoginUnderWay {
    bool& flag;
    ~TLoginUnderWay() { flag = false; }
  } under_way{logging_in_};
  // Empty when the connection was lost or the server sent an error reply.
  std::string challenge = ClientXmit(wire::cmdLogin, wire::ScrambleLoginText(payload), true);
  // What the server said (for OnLogin) and the cause the report names.
  std::string refusal, cause;
  bool accepted = false;
  // Expected challenge: 'C', 32 hex salt, 8 hex opslimit, 8 hex memlimit, 64 hex server nonce, 113
  // characters in all.
  if (challenge.size() == 1 + 32 + 8 + 8 + 64 && challenge[0] == 'C') {
    wire::TPayloadReader in(std::string_view(challenge).substr(1));
    std::string salt(in.Raw(32));
    auth::TPwHashCost cost{in.Hex(8), in.Hex(8)};
    std::string server_nonce(in.Raw(64));
    std::optional<auth::TClientProof> proof;
    // in.ok() is false when a hex field does not parse.
    if (!in.ok() || !IsHexText(salt, 32) || !IsHexText(server_nonce, 64)) {
      cause = "the server's challenge is malformed";
    } else if (cost.opslimit > kMaxLoginOpsLimit || cost.memlimit > kMaxLoginMemLimit) {
      // Refused before spending them: a hostile server could ask for
      // gigabytes and minutes of work.
      cause = "the server asks for a key derivation beyond sane bounds (" + CostText(cost.opslimit, cost.memlimit) +
              "; at most " + CostText(kMaxLoginOpsLimit, kMaxLoginMemLimit) + ")";
    } else if (cost.opslimit < min_login_ops_ || cost.memlimit < min_login_mem_) {
      // Refused before any proof is sent: a proof made at a low cost lets
      // whoever sees it (a server posing as this one, too) test guessed
      // passwords against it quickly, away from the server.
      cause = "the server asks for a key derivation below the least this client accepts (" +
              CostText(cost.opslimit, cost.memlimit) + "; at least " + CostText(min_login_ops_, min_login_mem_) +
              "), so that a proof of the password could be tested against guesses cheaply";
    } else {
      // The proof covers the user, both nonces and the salt, so it answers this challenge only.
      proof = auth::ClientProve(Password(), salt, cost, auth::AuthMessage(User(), client_nonce, server_nonce, salt));
      if (!proof) cause = "the server's challenge cannot be answered";
    }
    // The proof is sent only when one was made and the connection is still up; otherwise the
    // causes set above are reported.
    if (proof && Active()) {
      std::string answer = ClientXmit(wire::cmdLoginProof, proof->client_proof, true);
      if (!answer.empty() && answer[0] == 'Y') {
        // An accepting answer is 'Y', then 64 hex server proof, then one option character: 66 in
        // all.
        char options = answer.size() == 66 ? answer[65] : '?';
        if (answer.size() != 66 || !IsHexText(std::string_view(answer).substr(1, 64), 64) ||
            !auth::SameSecret(rtl::LowerCase(answer.substr(1, 64)), proof->server_proof)) {
          cause = "the server could not prove its identity";
        } else if (options != 'S' && !(options == 'Y' && want_compression)) {
          cause = "the server does not seal the session";
        } else {
          // Accepted only if the seal, and the compression when asked for, can really start.
          accepted = StartSealing(proof->session_key, options == 'Y');
        }
      } else if (!answer.empty()) {
        // Any other first character is a refusal whose text follows it.
        refusal = rtl::Trim(answer.substr(1));
      }
    }
  } else if (!challenge.empty() && challenge[0] == 'N') {
    refusal = rtl::Trim(challenge.substr(1));
  } else if (!challenge.empty()) {
    // An empty challenge sets neither cause nor refusal; a lost connection or an error reply
    // accounts for it.
    cause = "the server's challenge is malformed";
  }
  // Cleared here so that the reports below are not held back as a login loss.
  logging_in_ = false;
  // The connection was lost on the way: a busy server's refusal is the
  // login's refusal; anything else is the lost connection.
  bool lost_on_the_way = lost_ && !accepted;
  // A busy text that ended the connection is told as an ordinary refusal.
  if (lost_on_the_way && cause.empty() && refusal.empty() && IsBusyRefusal(login_lost_cause_)) {
    refusal = login_lost_cause_;
    lost_on_the_way = false;
  }
  if (cause.empty() && !refusal.empty()) {
    // The standard refusal gets friendlier wording in the report; OnLogin still receives the
    // server's text.
    cause = refusal == "Invalid user name or password" ? "the user name or password was not accepted" : refusal;
  }
  // OnLogin gets the local cause when the server gave no refusal text.
  if (refusal.empty()) refusal = cause;
  if (accepted && Active()) {
    // Success needs a started seal and a connection still up.
    logged_in_ = true;
    if (OnLogin) OnLogin(*this, true, std::string());
  } else if (busy_refused_) {
    // Turned away as busy: SetActive tries again, and only the last refusal
    // is told (the connection is closed already; there is no one to log out).
    logged_in_ = false;
  } else if (lost_on_the_way) {
    // Logout on an inactive connection sends nothing; it only fires OnLogout and clears the flag.
    Logout();
    if (OnLogin) OnLogin(*this, false, login_lost_cause_);
    ReportError("ZorvanConnection.SetActive", login_lost_cause_.empty() ? std::string("Connection lost")
                                                                        : "Connection lost: " + login_lost_cause_);
  } else {
    Logout();
    if (OnLogin) OnLogin(*this, false, refusal);
    ReportError("ZorvanConnection.SetActive",
                "Login not accepted: " + (cause.empty() ? std::string("the server gave no reason") : cause));
  }
  return logged_in_;
}

void TZorvanConnection::Logout() {
  if (Active()) {
    // The name field is 10 wide; a longer name is not cut but left out (the
    // server knows its session's user).
    std::string name = wire::PadRight(User(), 10).value_or(std::string(10, ' '));
    ClientXmit(wire::cmdLogout, name + MachineId(), false);
  }
  if (OnLogout) OnLogout(*this);
  logged_in_ = false;
}

bool TZorvanConnection::StartSealing(const std::string& session_key, bool compressed) {
  // The client-side seal is derived from the session key of the proof.
  seal_ = std::make_unique<auth::TFrameSeal>(session_key, auth::TFrameSeal::kClientSide);
  if (compressed) compression_ = TCompressionSession::Create(std::string(), compression_level_);
  if (!seal_->Valid() || (compressed && !compression_)) {
    // Handled as a lost connection; during login this records the cause instead of reporting it.
    ConnectionLost("ZorvanConnection.Login", "the session cannot be sealed or compressed here");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- frames

void TZorvanConnection::EnablePoll(bool enabled) {
  // OnPollTimerChange fires only on a change.
  if (enabled == poll_enabled_) return;
  poll_enabled_ = enabled;
  if (OnPollTimerChange) OnPollTimerChange(enabled);
}

void TZorvanConnection::PollTimer() {
  // polling_ stops a poll from starting while another one runs.
  if (!poll_enabled_ || polling_) return;
  polling_ = true;
  // Reads at most one frame, and only when data waits.
  FillReadStream(true);
  polling_ = false;
}

bool TZorvanConnection::CheckActive(const std::string& context, bool report) {
  if (Active()) return true;
  // After a loss, "Not connected" is not reported, since ConnectionLost already reported it.
  if (report && !lost_) ReportError(context, "Not connected");
  return false;
}

void TZorvanConnection::ConnectionLost(const std::string& context, const std::string& cause) {
  bool first = !lost_;
  // A busy server's refusal while the login may still be tried again.
  if (quiet_busy_ && IsBusyRefusal(cause)) {
    busy_refused_ = true;
    first = false;
  }
  if (logging_in_) {
    // During login only the first cause is kept; Login reports it.
    if (first) login_lost_cause_ = cause;
    first = false;
  }
  lost_ = true;
  logged_in_ = false;
  selected_area_ = 0;
  engine_->Reset();
  compression_.reset();
  seal_.reset();
  // The base class's Disconnect is called directly.
  TZrTRV::Disconnect();
  // Input buffered from the lost connection is discarded.
  ResetBuffer();
  EnablePoll(false);
  if (first) ReportError(context, cause.empty() ? std::string("Connection lost") : "Connection lost: " + cause);
}

std::string TZorvanConnection::CauseOf(const std::exception& e) const {
  const auto* socket = dynamic_cast<const EZrTRVSocketError*>(&e);
  if (socket != nullptr && socket->Code() == 10060) {
    // The time ran out: a message the server sent meanwhile is a detail.
    std::string cause = "the server did not complete its reply within " + std::to_string(RequestTimeout()) + " ms";
    if (!request_message_.empty()) cause += " (its last message: " + request_message_ + ")";
    return cause;
  }
  // A server that said why before it closed the connection is believed.
  if (!request_message_.empty()) return request_message_;
  if (socket != nullptr) {
    // Socket messages are flattened onto one line.
    return rtl::StringReplace(socket->Message(), "\r\n", " ", rtl::rfReplaceAll);
  }
  if (dynamic_cast<const EZrTRVConnClosedGraceful*>(&e) != nullptr) return "the server closed the connection";
  return e.what();
}

bool TZorvanConnection::StartDeadline() {
  // Nested requests share the outer deadline: only the outermost call sets it and returns true.
  if (Deadline()) return false;
  request_message_.clear();
  // A timeout of zero or less means requests have no deadline.
  if (RequestTimeout() <= 0) return false;
  SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(RequestTimeout()));
  return true;
}

void TZorvanConnection::EndDeadline(bool started) {
  // Only the call that started the deadline clears it, so inner requests leave the outer deadline
  // in place.
  if (started) SetDeadline(std::nullopt);
}

void TZorvanConnection::SendFrame(int code, const char* payload, size_t size) {
  if (seal_) {
    std::string packed;
    // The payload is compressed before it is sealed; the header's length includes the seal
    // overhead, and the header is passed to Seal too.
    if (compression_) {
      if (!compression_->Compress(payload, size, packed)) throw EZrTRVException("Compression failed");
      payload = packed.data();
      size = packed.size();
    }
    std::string header =
        wire::BuildHeader(static_cast<uint32_t>(size + wire::kSealOverhead), compression_ != nullptr, true, code);
    WriteString(header + seal_->Seal(header, std::string_view(payload, size)));
    return;
  }
  // Unsealed payloads under 65536 bytes go out with the header in one write; larger ones are
  // written after the header without being copied into a string.
  if (size < 65536) {
    WriteString(wire::BuildHeader(static_cast<uint32_t>(size), false, code) + std::string(payload, size));
  } else {
    WriteString(wire::BuildHeader(static_cast<uint32_t>(size), false, code));
    WriteBuffer(payload, size);
  }
}

bool TZorvanConnection::ReadFrame(uint32_t& length, int& type) {
  std::string header = ReadCount(wire::kHeaderSize);
  wire::TFrameHeader parsed;
  // Sealed frames may exceed max_frame_ by the seal overhead.
  uint32_t limit = max_frame_ + (seal_ ? wire::kSealOverhead : 0);
  if (std::optional<std::string> error = wire::ParseHeader(header, limit, parsed)) {
    throw EZrTRVResponseError("Protocol error: " + *error);
  }
  // The frame's flags must match the session: once sealed, a plain frame is rejected, and the
  // reverse.
  if (parsed.compressed != (compression_ != nullptr) || parsed.sealed != (seal_ != nullptr)) {
    throw EZrTRVResponseError("Protocol error: payload flag");
  }
  reply_stream_.Clear();
  if (parsed.length > 0) ReadStream(reply_stream_, parsed.length);
  if (seal_) {
    size_t size = static_cast<size_t>(reply_stream_.Size());
    // Opened in place; the seal overhead is then cut off the end.
    if (!seal_->OpenInPlace(header, reply_stream_.Memory(), size)) {
      throw EZrTRVResponseError("Protocol error: a sealed frame does not open");
    }
    reply_stream_.SetSize(static_cast<int64_t>(size - wire::kSealOverhead));
    if (compression_) {
      std::string plain;
      // Decompressed output is capped at max_frame_.
      if (!compression_->Uncompress(reply_stream_.Memory(), size - wire::kSealOverhead, max_frame_, plain)) {
        throw EZrTRVResponseError("Protocol error: damaged compressed payload");
      }
      reply_stream_.Clear();
      reply_stream_.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
    }
    reply_stream_.SetPosition(0);
  }
  // The length reported is that of the opened, decompressed payload.
  length = static_cast<uint32_t>(reply_stream_.Size());
  type = parsed.code;
  return true;
}

int32_t TZorvanConnection::FillReadStream(bool only_when_ready) {
  // The poll is off while reading, so the timer cannot start a read of its own.
  EnablePoll(false);
  int32_t result = 0;
  if (Active()) {
    // When polling and nothing waits, 0 is returned at once.
    if (only_when_ready && !WaitForData(1)) {
      EnablePoll(Active());
      return 0;
    }
    // A poll that found a frame begun reads it within a request's time.
    bool started = StartDeadline();
    try {
      // Server-initiated frames (shutdown, stream, message, progress) are handled in place; a
      // request keeps reading until its reply, while a poll stops after one frame.
      for (;;) {
        uint32_t length = 0;
        int type = 0;
        ReadFrame(length, type);
        result = static_cast<int32_t>(length);
        std::string text;
        bool reserved = true;
        switch (type) {
          case wire::kFrameShutdown:
            // Blocks for kShutdownWaitMs, then closes; -1 makes the stream callers' length >= 0
            // test fail.
            std::this_thread::sleep_for(std::chrono::milliseconds(kShutdownWaitMs));
            lost_ = true;
            logged_in_ = false;
            selected_area_ = 0;
            engine_->Reset();
            compression_.reset();
            seal_.reset();
            EndDeadline(started);
            Disconnect();
            if (OnServerMessage) OnServerMessage(*this, "Server shutdown");
            return -1;
          case wire::kFrameStream:
            if (length > 0 && OnServerStream) OnServerStream(*this, reply_stream_);
            break;
          case wire::kFrameMessage:
            // Kept for CauseOf, which prefers what the server said.
            if (length > 0) request_message_ = reply_stream_.Data();
            // A busy refusal during the login is told as the login's refusal.
            if (length > 0 && OnServerMessage && !(logging_in_ && IsBusyRefusal(reply_stream_.Data()))) {
              OnServerMessage(*this, reply_stream_.Data());
            }
            break;
          case wire::kFrameProgress:
            if (length > 0 && (OnServerProgress || progress_watch_)) {
              wire::TPayloadReader in(reply_stream_.Data());
              // The progress payload is three 8-digit hex fields: min, max, position.
              int32_t min = static_cast<int32_t>(in.Hex(8));
              int32_t max = static_cast<int32_t>(in.Hex(8));
              int32_t position = static_cast<int32_t>(in.Hex(8));
              if (in.ok() && OnServerProgress) OnServerProgress(*this, psProgress, min, max, position);
              if (in.ok() && progress_watch_) progress_watch_(position);
            }
            break;
          default:
            reserved = false;
            break;
        }
        if (!reserved) {
          // A reply: to the request that waits for one, or (in an idle poll)
          // to none, which is read and dropped.
          if (expected_reply_ != 0 && type != expected_reply_ && type != wire::kFrameErrorReply) {
            char text[80];
            std::snprintf(text, sizeof text, "Protocol error: unexpected reply code %04d to request %04d", type,
                          expected_reply_);
            throw EZrTRVResponseError(text);
          }
          reply_type_ = type;
          break;
        }
        if (only_when_ready) break;
      }
    } catch (const std::exception& e) {
      // Any exception, including the protocol errors above, ends the connection; the result is
      // then 0.
      ConnectionLost("ZorvanConnection.FillReadStream", CauseOf(e));
      result = 0;
    }
    EndDeadline(started);
  }
  EnablePoll(Active());
  return result;
}

// ---------------------------------------------------------------- request primitives

void TZorvanConnection::BeforeRequest(int code) { engine_->BeforeRequest(code); }

std::string TZorvanConnection::ClientXmit(int code, const std::string& payload, bool expect_reply) {
  // The context names the command so that an error reply is reported with it.
  return Transmit(code, payload, expect_reply, "ZorvanConnection.ClientXmit(" + wire::Dec(code) + ")");
}

std::string TZorvanConnection::Transmit(int code, const std::string& payload, bool expect_reply,
                                        const std::string& error_context) {
  EnablePoll(false);
  // Cleared first, so that every early return gives an empty text.
  reply_text_.clear();
  reply_type_ = 0;
  if (!Active()) {
    // After a loss nothing more is reported.
    if (!lost_) ReportError("ZorvanConection.ClientXmit(" + wire::Dec(code) + ")", "Not connected");
    return reply_text_;
  }
  // The engine's preparation may itself lose the connection, hence the second check.
  BeforeRequest(code);
  if (!Active()) return reply_text_;
  bool started = StartDeadline();
  try {
    // A failed send ends the connection and gives an empty reply.
    SendFrame(code, payload.data(), payload.size());
  } catch (const std::exception& e) {
    ConnectionLost("ZorvanConnection.ClientXmit", CauseOf(e));
    EndDeadline(started);
    return reply_text_;
  }
  if (expect_reply) {
    // Set only across the read, so a poll between requests sees 0.
    expected_reply_ = code;
    int32_t length = FillReadStream(false);
    expected_reply_ = 0;
    if (length > 0) reply_text_ = reply_stream_.Data();
    // Error replies are reported and returned empty, so callers get "" for both errors and losses.
    if (reply_type_ == wire::kFrameErrorReply) {
      if (!error_context.empty()) ReportError(error_context, reply_text_);
      reply_text_.clear();
    }
  }
  EndDeadline(started);
  EnablePoll(Active());
  return reply_text_;
}

int64_t TZorvanConnection::ClientStreamSend(int code) {
  int64_t sent = 0;
  // An empty request stream sends nothing and gives 0.
  if (Active() && request_stream_.Size() > 0) {
    BeforeRequest(code);
    if (!Active()) return 0;
    bool started = StartDeadline();
    try {
      SendFrame(code, request_stream_.Memory(), static_cast<size_t>(request_stream_.Size()));
      // Callers compare this count with the request stream's size to know that it all went.
      sent = request_stream_.Size();
    } catch (const std::exception& e) {
      ConnectionLost("ZorvanConnection.ClientStreamSend", CauseOf(e));
    }
    EndDeadline(started);
  }
  return sent;
}

db::TMemoryStream* TZorvanConnection::ClientStreamReceive(int code, const std::string& payload) {
  return StreamReceive(code, payload, "ZorvanConnection.ClientStreamReceive(" + wire::Dec(code) + ")");
}

db::TMemoryStream* TZorvanConnection::StreamReceive(int code, const std::string& payload,
                                                    const std::string& error_context) {
  EnablePoll(false);
  reply_stream_.Clear();
  reply_type_ = 0;
  db::TMemoryStream* result = nullptr;
  if (Active()) {
    BeforeRequest(code);
    bool sent = false;
    bool started = StartDeadline();
    if (Active()) {
      try {
        SendFrame(code, payload.data(), payload.size());
        sent = true;
      } catch (const std::exception& e) {
        ConnectionLost("ZorvanConnection.ClientStreamReceive", CauseOf(e));
      }
    }
    if (sent) {
      expected_reply_ = code;
      int32_t length = FillReadStream(false);
      expected_reply_ = 0;
      // The pointer is to reply_stream_ itself; it stays valid only until the next request clears
      // that stream.
      if (length >= 0 && reply_type_ == code) {
        reply_stream_.SetPosition(0);
        result = &reply_stream_;
      } else if (reply_type_ == wire::kFrameErrorReply && !error_context.empty()) {
        ReportError(error_context, reply_stream_.Data());
      }
    }
    EndDeadline(started);
  }
  EnablePoll(Active());
  return result;
}

db::TMemoryStream* TZorvanConnection::ClientStreamSendReceive(int code) {
  return StreamSendReceive(code, "ZorvanConnection.ClientStreamSendReceive(" + wire::Dec(code) + ")");
}

db::TMemoryStream* TZorvanConnection::StreamSendReceive(int code, const std::string& error_context) {
  EnablePoll(false);
  reply_type_ = 0;
  db::TMemoryStream* result = nullptr;
  // Started before ClientStreamSend, so the send and the read share one deadline.
  bool started = StartDeadline();
  // An empty or failed send gives 0; for an empty stream that equals the size, but the check in
  // ClientStreamSend has already declined to send, so reading is skipped only when the stream was
  // not empty.
  if (Active() && ClientStreamSend(code) == request_stream_.Size() && Active()) {
    reply_stream_.Clear();
    expected_reply_ = code;
    int32_t length = FillReadStream(false);
    expected_reply_ = 0;
    if (length >= 0 && reply_type_ == code) {
      reply_stream_.SetPosition(0);
      result = &reply_stream_;
    } else if (reply_type_ == wire::kFrameErrorReply && !error_context.empty()) {
      ReportError(error_context, reply_stream_.Data());
    }
  }
  EndDeadline(started);
  EnablePoll(Active());
  return result;
}

// ---------------------------------------------------------------- catalogue

db::TMemoryStream* TZorvanConnection::GetDataBaseNames() {
  return ClientStreamReceive(wire::cmdGetDataBaseNames, std::string());
}

db::TMemoryStream* TZorvanConnection::GetTableNames() {
  // The current database name is the request's payload.
  return ClientStreamReceive(wire::cmdGetTableNames, database_name_);
}

rtl::TStringList TZorvanConnection::GetDatabaseNamesList() {
  rtl::TStringList list;
  if (Active()) {
    // The reply text is split into one entry per line.
    if (db::TMemoryStream* stream = GetDataBaseNames()) list.SetText(stream->Data());
  }
  return list;
}

rtl::TStringList TZorvanConnection::GetTableNamesList(const std::string& database) {
  rtl::TStringList list;
  if (Active()) {
    // database_name_ is swapped for this request only and restored whether a reply came or not.
    std::string kept = database_name_;
    database_name_ = database;
    db::TMemoryStream* stream = GetTableNames();
    database_name_ = kept;
    if (stream != nullptr) list.SetText(stream->Data());
  }
  return list;
}

bool TZorvanConnection::FileExists(const std::string& database, const std::string& file) {
  if (database.empty() || file.empty()) return false;
  std::string name = file;
  size_t slash = name.find_last_of("/\\");
  // Only the base name is sent; "C:\data\a.dbf" and "dir/a.dbf" both send "a.dbf".
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::optional<std::string> db_field = wire::PadRight(database, 255);
  std::optional<std::string> file_field = wire::PadRight(name, 255);
  if (!db_field || !file_field) {
    ReportError("ZorvanConnection.FileExists", "FileExists");
    return false;
  }
  // True only for an exact "Y"; an error reply or a loss gives "", so false.
  return ClientXmit(wire::cmdFileExists, *db_field + *file_field, true) == "Y";
}

// ---------------------------------------------------------------- table operations

TEngineBackend& TZorvanConnection::Engine() { return *engine_; }

TServerUseReply TZorvanConnection::Use(const TServerUseRequest& request) { return engine_->Use(request); }

int32_t TZorvanConnection::TraverseTable(const TServerTraverseRequest& request, std::vector<TServerRow>& rows) {
  return engine_->TraverseTable(request, rows);
}

std::string TZorvanConnection::GetStructure() { return engine_->GetStructure(); }

std::string TZorvanConnection::ServerVersion() { return engine_->Version(); }

void TZorvanConnection::SetLockTimeOut(int32_t seconds) { engine_->SetLockTimeout(seconds); }
void TZorvanConnection::SetMemoBlockSize(uint16_t size) { engine_->SetMemoBlockSize(static_cast<int16_t>(size)); }
// The engine receives -1 for on and 0 for off; the setters below do the same.
void TZorvanConnection::SetSoftSeek(bool on) { engine_->SetSoftSeek(on ? -1 : 0); }
void TZorvanConnection::SetExact(bool on) { engine_->SetExact(on ? -1 : 0); }
void TZorvanConnection::SetDeleted(bool on) { engine_->SetDeleted(on ? -1 : 0); }
// The year is narrowed to 16 bits.
void TZorvanConnection::SetEpoch(int32_t year) { engine_->SetEpoch(static_cast<int16_t>(year)); }
void TZorvanConnection::SetCentury(bool on) { engine_->SetCentury(on ? -1 : 0); }
void TZorvanConnection::SetDateFormat(int16_t code) { engine_->SetDateFormat(code); }

}  // namespace tableaccess

namespace tableaccess {

bool TZorvanConnection::SqlRequest(const std::string& code, const std::string& request, std::string& reply) {
  reply.clear();
  std::optional<int64_t> number = wire::ParseDec(code);
  std::string context = "ZorvanConnection.sql_" + code;
  // The code must be a decimal number from 0 to 9999: "123" gives request 123, "10000" is refused.
  if (!number || *number < 0 || *number > 9999) {
    ReportError(context, "Unknown request " + code);
    return false;
  }
  int command = static_cast<int>(*number);
  if (!CheckActive(context, true)) return false;
  db::TMemoryStream* stream = StreamReceive(command, request, context);
  if (stream == nullptr) {
    // "No reply" is reported only when neither an error reply nor a loss has been reported
    // already.
    if (reply_type_ != wire::kFrameErrorReply && !lost_) ReportError(context, "No reply");
    return false;
  }
  // The whole reply stream becomes the reply text.
  reply = stream->Data();
  return true;
}

}  // namespace tableaccess
