// The login of one connection, carried out by the listening process before
// any session process exists (see listener.h): the login request and its
// challenge, the proof, the answers to whatever else a client sends before
// it has logged in, and the protocol errors that end the connection.  The
// exchange does no input or output itself: the listener feeds it the bytes
// received and sends what it produces, so that thousands of connections can
// wait in one event loop.
//
// Checking a proof is cheap for the server (a hash and an HMAC; the costly
// key derivation is the client's), so it runs in the loop too.  A wrong
// proof is answered after a pause of a second, which the listener keeps
// without blocking anyone else.
#ifndef TABULIX_SERVER_LOGIN_EXCHANGE_H_
#define TABULIX_SERVER_LOGIN_EXCHANGE_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "frame_reader.h"
#include "login_result.h"
#include "protocol/server_auth.h"
#include "server_config.h"
#include "user_store.h"

namespace zserver {

// What the listener decides for the logins of all connections.
class TLoginGate {
 public:
  virtual ~TLoginGate() = default;
  // Before a proof is checked: false when the address has had too many
  // failed logins.  A check counts as a failure until Right() takes it back.
  virtual bool MayCheck(const std::string& peer) = 0;
  virtual void Right(const std::string& peer) = 0;
  // After a right proof: true when a logged-in place is free (max_clients).
  virtual bool Place(const std::string& peer) = 0;
};

class TLoginExchange {
 public:
  TLoginExchange(const TServerConfig& config, const TUserStore& users, const std::string& secret, std::string peer);

  void Feed(const char* data, size_t size) { reader_.Feed(data, size); }
  void Feed(std::string_view bytes) { reader_.Feed(bytes.data(), bytes.size()); }
  // Bytes received and not yet handled.
  size_t Buffered() const { return reader_.Buffered(); }
  // True while part of a frame has arrived and the rest has not.
  bool InsideFrame() const { return reader_.InsideFrame(); }

  enum TState {
    kWaiting,   // wants more input
    kPause,     // a failed login: after the pause, Resume, then Work again
    kEnd,       // `out` is the last the client gets; Reason() says why
    kLoggedIn,  // Result(); the session process answers the proof
  };
  // Handles the frames received so far; appends what the client is to be
  // sent to `out`.
  TState Work(std::string& out, TLoginGate& gate);

  // Appends the answer held back by kPause to `out`.
  void Resume(std::string& out) {
    out += held_;
    held_.clear();
  }

  // The challenge the client is to answer: when it was made and the key
  // derivation's cost it asks for; nullopt when none is outstanding.
  struct TOutstanding {
    std::chrono::steady_clock::time_point issued;
    tableaccess::auth::TPwHashCost cost;
  };
  std::optional<TOutstanding> Outstanding() const {
    if (!challenge_) return std::nullopt;
    return TOutstanding{challenge_->issued, challenge_->cost};
  }
  // How long a client may take to answer a challenge of `cost`: its key
  // derivation (passes over its memory at a pace a slow or busy machine
  // keeps) and a second for the network, at most `limit`.
  static std::chrono::milliseconds ProofTime(const tableaccess::auth::TPwHashCost& cost,
                                             std::chrono::milliseconds limit);

  const std::string& Reason() const { return reason_; }
  const TLoginResult& Result() const { return result_; }
  // The bytes received after the proof (a client that did not wait for the
  // answer); the session reads them first.
  std::string Leftover() const { return reader_.Unread(); }
  const std::string& Peer() const { return peer_; }

  // The pause before a failed login is answered.
  static constexpr std::chrono::milliseconds kFailedLoginPause{1000};
  // Login attempts one connection may make before it is closed.
  static constexpr int kAttemptsPerConnection = 3;

 private:
  struct TChallenge {
    std::string user, client_nonce, server_nonce, salt;
    tableaccess::auth::TPwHashCost cost;
    std::optional<tableaccess::auth::TStoredCredentials> credentials;
    bool compression = false;
    bool sealing = false;
    std::chrono::steady_clock::time_point issued;
  };
  void Frame(int type, std::string_view payload, std::string& out) const;
  void End(const std::string& reason) {
    if (reason_.empty()) reason_ = reason;
  }
  // The answer to the login request (0464).
  std::string Login(std::string_view payload);
  // The answer to the proof (0466); sets `paused` for a wrong one.
  std::string Proof(std::string_view payload, TLoginGate& gate, bool& paused, bool& logged_in);

  const TServerConfig& config_;
  const TUserStore& users_;
  const std::string& secret_;
  std::string peer_;
  TFrameReader reader_;
  std::optional<TChallenge> challenge_;
  int attempts_ = 0;
  std::string held_;
  bool ending_ = false;
  std::string reason_;
  TLoginResult result_;
};

}  // namespace zserver

#endif  // TABULIX_SERVER_LOGIN_EXCHANGE_H_
