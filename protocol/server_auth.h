// The login of the database server: a salted challenge-response in the form
// of SCRAM (RFC 5802) with Argon2id (libsodium's crypto_pwhash) in place of
// PBKDF2 and HMAC-SHA-256.  The password never travels, not even hashed; the
// server keeps only StoredKey and ServerKey, from which no login can be made;
// each side proves itself to the other.
//
//   SaltedPassword = Argon2id(password, salt, opslimit, memlimit), 32 bytes
//   ClientKey      = HMAC(SaltedPassword, "Client Key")
//   StoredKey      = SHA-256(ClientKey)
//   ServerKey      = HMAC(SaltedPassword, "Server Key")
//   AuthMessage    = user "," client nonce "," server nonce "," salt (hex texts)
//   ClientProof    = ClientKey XOR HMAC(StoredKey, AuthMessage)
//   ServerProof    = HMAC(ServerKey, AuthMessage)
//   SessionKey     = HMAC(ClientKey, "Session Key," AuthMessage)
// The session key, known to the two ends only, keys the compression
// library's cipher on a compressed connection.
#ifndef TABULIX_PROTOCOL_SERVER_AUTH_H_
#define TABULIX_PROTOCOL_SERVER_AUTH_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tableaccess::auth {

// 32 bytes as 64 lower-case hexadecimal digits.
using TKeyHex = std::string;

// Argon2id costs stored with each user.
struct TPwHashCost {
  uint64_t opslimit = 0;
  uint64_t memlimit = 0;
};
// libsodium's "interactive" costs: what `zorvan-server --add-user` uses.
TPwHashCost InteractiveCost();

// What the server keeps of a user.
struct TStoredCredentials {
  std::string salt;  // 16 bytes as 32 hexadecimal digits
  TPwHashCost cost;
  TKeyHex stored_key;
  TKeyHex server_key;
};

// Makes the credentials of a new password with a fresh random salt; nullopt
// when libsodium fails (out of memory for the hash).
std::optional<TStoredCredentials> MakeCredentials(std::string_view password, TPwHashCost cost);

// `bytes` random bytes as hexadecimal digits.
std::string RandomHex(size_t bytes);

std::string AuthMessage(std::string_view user, std::string_view client_nonce, std::string_view server_nonce,
                        std::string_view salt);

// The client's half: from the password and the server's challenge, the proof
// to send, the proof to expect from the server and the session key.
struct TClientProof {
  TKeyHex client_proof;
  TKeyHex server_proof;
  TKeyHex session_key;
};
std::optional<TClientProof> ClientProve(std::string_view password, std::string_view salt, TPwHashCost cost,
                                        std::string_view auth_message);

// The server's half: true when `client_proof` proves the password behind
// `credentials`; then `server_proof` and `session_key` are set.
bool ServerVerify(const TStoredCredentials& credentials, std::string_view auth_message,
                  std::string_view client_proof, TKeyHex& server_proof, TKeyHex& session_key);

// Compares two texts in time independent of where they differ.
bool SameSecret(std::string_view a, std::string_view b);

// A deterministic stand-in salt for a user name the server does not know, so
// that the challenge does not tell known from unknown names.
std::string DecoySalt(std::string_view server_secret, std::string_view user);

// The sealing of a session's frames after the login.  Each direction has a
// key of its own, derived from the session key,
//   ClientSealKey = HMAC(SessionKey, "Client Seal Key")
//   ServerSealKey = HMAC(SessionKey, "Server Seal Key")
// and a count of the frames it sent, from 0.  A frame's payload is sealed
// with ChaCha20-Poly1305 (IETF) under the sender's key, the nonce being the
// 4 bytes "C>S " or "S>C " and the frame's count as 8 bytes big-endian,
// the associated data being the frame's 20-character header.  The receiver
// opens each frame with the count it expects next, so a frame that was
// changed, replayed, dropped, reordered or reflected back to its sender
// fails to open (and the connection ends).
class TFrameSeal {
 public:
  enum TSide { kClientSide, kServerSide };
  // `session_key`: the login's SessionKey (64 hexadecimal digits); Valid()
  // is false when it is not one.
  TFrameSeal(std::string_view session_key, TSide side);
  ~TFrameSeal();
  TFrameSeal(const TFrameSeal&) = delete;
  TFrameSeal& operator=(const TFrameSeal&) = delete;
  bool Valid() const { return valid_; }

  // The sealed payload (payload.size() + 16 bytes) of the next frame sent,
  // whose header (carrying that length) is `header`.
  std::string Seal(std::string_view header, std::string_view payload);
  // The same into `sealed`, whose memory is reused from frame to frame.
  void Seal(std::string_view header, std::string_view payload, std::string& sealed);
  // The payload of the next frame received; false when it does not open.
  bool Open(std::string_view header, std::string_view sealed, std::string& payload);
  // The same in place: the payload replaces the first `size` - 16 bytes of
  // `data`.
  bool OpenInPlace(std::string_view header, char* data, size_t size);
  // A frame received and given up unopened: the count of received frames
  // moves on over it.
  void SkipReceived() { ++received_; }

 private:
  unsigned char send_key_[32];
  unsigned char receive_key_[32];
  char send_tag_[4];
  char receive_tag_[4];
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  bool valid_ = false;
};

// The client's machine identifier: a 32-bit number derived by hashing
// /etc/machine-id (never a hardware serial), as unsigned decimal text; "0"
// when the file cannot be read.
std::string MachineIdNumber(const std::string& machine_id_file = "/etc/machine-id");

}  // namespace tableaccess::auth

#endif  // TABULIX_PROTOCOL_SERVER_AUTH_H_
