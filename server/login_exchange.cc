/*
 * Runs the pre-login protocol of one connection over bytes the caller feeds in. Work takes whole
 * frames from the reader: a login request stores a challenge in challenge_, and a proof uses up
 * that challenge, is checked through the gate and fills result_ on success. Replies go to the
 * caller's buffer, or to held_ when a wrong proof must wait out the pause. ending_ marks a closing
 * connection and End keeps only the first reason, so the answer explaining the end is sent before
 * kEnd.
 */
#include "login_exchange.h"

#include <algorithm>

#include "protocol/server_wire.h"
#include "rtl/strings.h"
#include "server_log.h"
#include "session.h"

namespace zserver {

namespace auth = tableaccess::auth;
using namespace tableaccess::wire;

TLoginExchange::TLoginExchange(const TServerConfig& config, const TUserStore& users, const std::string& secret,
                               std::string peer)
    : config_(config),
      users_(users),
      secret_(secret),
      peer_(std::move(peer)),
      // Before the login a frame may be no larger than a login's.
      reader_(static_cast<uint32_t>(kLoginPayloadSize)) {}

void TLoginExchange::Frame(int type, std::string_view payload, std::string& out) const {
  out += BuildHeader(static_cast<uint32_t>(payload.size()), false, type);
  out += payload;
}

// Derivation time is opslimit times memlimit at kBytesPerMs, capped at limit before the network
// second is added. Example: opslimit 2 and memlimit 64 MiB give 134217728 / 134217.728 = 1000 ms,
// so 2000 ms in all; with limit 1500 the result is 1500 ms.
std::chrono::milliseconds TLoginExchange::ProofTime(const tableaccess::auth::TPwHashCost& cost,
                                                    std::chrono::milliseconds limit) {
  // 128 MiB a second: a fraction of what one core of a current machine
  // fills, so that a slow or loaded client is still within its time.
  constexpr double kBytesPerMs = 128.0 * 1024 * 1024 / 1000;
  double derivation = static_cast<double>(cost.opslimit) * static_cast<double>(cost.memlimit) / kBytesPerMs;
  double total = 1000 + std::min(derivation, static_cast<double>(limit.count()));
  return std::min(limit, std::chrono::milliseconds(static_cast<int64_t>(total)));
}

TLoginExchange::TState TLoginExchange::Work(std::string& out, TLoginGate& gate) {
  // A failed login that ends the connection is answered first, then ends it.
  if (ending_) return kEnd;
  // Frames are handled one after another. A pause or a login stops the loop, so later frames stay
  // buffered for the next Work or for the session.
  for (;;) {
    TFrame frame;
    std::string error;
    TFrameReader::TStatus status = reader_.Next(frame, error);
    if (status == TFrameReader::kNeedMore) return kWaiting;
    if (status == TFrameReader::kError) {
      Frame(kFrameMessage, "Protocol error: " + error, out);
      End("protocol error: " + error);
      return kEnd;
    }
    // Sealing and compression are agreed only by the login, so a flagged frame before it is a
    // protocol error.
    if (frame.compressed || frame.sealed) {
      Frame(kFrameMessage, "Protocol error: payload flag", out);
      End("protocol error: payload flag");
      return kEnd;
    }
    std::optional<bool> reply = TSession::ExpectsReply(frame.code);
    if (!reply) {
      // Whether the client waits for a reply is unknown, so none is sent.
      Frame(kFrameMessage, "Unknown command " + Dec(frame.code), out);
      continue;
    }
    if (frame.code == cmdLogin) {
      Frame(cmdLogin, Login(frame.payload), out);
      if (ending_) return kEnd;
      continue;
    }
    if (frame.code == cmdLoginProof) {
      bool paused = false, logged_in = false;
      std::string answer = Proof(frame.payload, gate, paused, logged_in);
      // The proof's answer is not framed here; the session process sends it from Result().
      if (logged_in) return kLoggedIn;
      if (answer.empty()) {
        Frame(kFrameErrorReply, "No login in progress", out);
        continue;
      }
      // When this failed attempt also set ending_, the Work after Resume returns kEnd at its first
      // check.
      if (paused) {
        held_.clear();
        Frame(cmdLoginProof, answer, held_);
        return kPause;
      }
      Frame(cmdLoginProof, answer, out);
      if (ending_) return kEnd;
      continue;
    }
    if (frame.code == cmdLogout) {
      End("logout");
      return kEnd;
    }
    // Any other known command is refused, with an error reply only where the client waits for one.
    if (*reply) {
      Frame(kFrameErrorReply, "Not logged in", out);
    } else {
      Frame(kFrameMessage, "Not logged in", out);
    }
  }
}

std::string TLoginExchange::Login(std::string_view payload) {
  // The fixed-width fields are read in order, and the user name is trimmed and upper-cased, so a
  // lookup ignores case and padding.
  if (payload.size() != kLoginPayloadSize) return "NMalformed login";
  std::string plain = UnscrambleLoginText(payload);
  TPayloadReader in(plain);
  std::string nonce = in.Text(kLoginFieldWidth);
  std::string user = rtl::UpperCase(rtl::Trim(in.Text(kLoginFieldWidth)));
  in.Raw(kLoginFieldWidth);  // machine id
  in.Raw(kLoginFieldWidth);  // login text
  in.Raw(kLoginFieldWidth);  // login database
  in.Raw(1);                 // login number
  // N: plain frames; S: sealed frames; Y: compressed and sealed frames.
  std::string_view options = in.Raw(1);
  bool compression = options == "Y";
  bool sealing = options == "Y" || options == "S";
  // The payload must be read exactly to its end, the option must be N, S or Y, and the client
  // nonce must be 64 hex digits.
  if (!in.ok() || !in.AtEnd() || (options != "N" && !sealing) || nonce.size() != 64 ||
      nonce.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return "NMalformed login";
  }
  if (user.empty()) return "NUser name required";
  // Only proofs raise attempts_, so a login request after the third proof ends the connection.
  if (attempts_ >= kAttemptsPerConnection) {
    ending_ = true;
    End("too many failed logins on one connection");
    return "NToo many login attempts";
  }
  TChallenge challenge;
  challenge.user = user;
  challenge.client_nonce = nonce;
  challenge.server_nonce = auth::RandomHex(32);
  challenge.compression = compression;
  challenge.sealing = sealing;
  challenge.issued = std::chrono::steady_clock::now();
  if (const auth::TStoredCredentials* found = users_.Find(user)) {
    challenge.credentials = *found;
    challenge.salt = found->salt;
    challenge.cost = found->cost;
  } else {
    // An unknown name gets a challenge like any other and fails at the proof.
    challenge.salt = auth::DecoySalt(secret_, user);
    challenge.cost = auth::InteractiveCost();
  }
  // A new login replaces any challenge still outstanding.
  std::string answer = "C" + challenge.salt + Hex(static_cast<int64_t>(challenge.cost.opslimit), 8) +
                       Hex(static_cast<int64_t>(challenge.cost.memlimit), 8) + challenge.server_nonce;
  challenge_ = std::move(challenge);
  return answer;
}

std::string TLoginExchange::Proof(std::string_view payload, TLoginGate& gate, bool& paused, bool& logged_in) {
  // The challenge is taken out before the check, so each challenge answers at most one proof,
  // right or wrong.
  if (!challenge_) return std::string();
  TChallenge challenge = std::move(*challenge_);
  challenge_.reset();
  ++attempts_;
  // The check counts against the address before it is made.
  if (!gate.MayCheck(peer_)) {
    ending_ = true;
    End("too many failed logins from the address");
    return "NToo many failed logins from this address; try again later";
  }
  std::string server_proof, session_key;
  // An unknown user has no credentials, so its proof fails here like a wrong password.
  bool accepted =
      challenge.credentials &&
      auth::ServerVerify(*challenge.credentials,
                         auth::AuthMessage(challenge.user, challenge.client_nonce, challenge.server_nonce, challenge.salt),
                         payload, server_proof, session_key);
  if (!accepted) {
    LogWarning("failed login of " + challenge.user + " from " + peer_);
    paused = true;
    if (attempts_ >= kAttemptsPerConnection) {
      ending_ = true;
      End("too many failed logins on one connection");
    }
    return "NInvalid user name or password";
  }
  gate.Right(peer_);
  if (!gate.Place(peer_)) {
    ending_ = true;
    End("maximum user count exceeded");
    return "NMaximum user count exceeded";
  }
  result_.user = challenge.user;
  result_.server_proof = server_proof;
  result_.session_key = session_key;
  result_.sealing = challenge.sealing;
  result_.compression = challenge.compression;
  logged_in = true;
  return std::string();
}

}  // namespace zserver
