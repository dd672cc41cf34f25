/*
 * Password login and frame protection built on libsodium. MakeCredentials keeps a random salt, the
 * Argon2id cost, and two keys derived from the salted password. ClientProve and ServerVerify work
 * over the same auth message: the client sends a proof, the server checks it against the stored
 * key, and both derive the same server proof and session key. TFrameSeal turns the session key
 * into one key per direction and seals or opens frames with ChaCha20-Poly1305. The nonce comes
 * from a direction tag and a frame counter, so frames must be opened in the order they were
 * sealed. Keys travel as hex text.
 */
#include "protocol/server_auth.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace tableaccess::auth {
namespace {

using Key = std::array<unsigned char, 32>;

// The static runs sodium_init once per process. A negative result makes the functions that check
// it return their failure value.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string ToHex(const unsigned char* bytes, size_t size) {
  // sodium_bin2hex writes a closing NUL, hence the extra byte, which is trimmed afterwards: 32
  // bytes give 64 characters.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.resize(size * 2);
  return hex;
}

std::optional<std::vector<unsigned char>> FromHex(std::string_view hex) {
  // size/2+1 bytes hold any decoded length. With no characters to ignore, decoding stops at the
  // first non-hex character, and the end check rejects the text.
  std::vector<unsigned char> bytes(hex.size() / 2 + 1);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0) {
    return std::nullopt;
  }
  if (end != hex.data() + hex.size()) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

std::optional<Key> KeyFromHex(std::string_view hex) {
  std::optional<std::vector<unsigned char>> bytes = FromHex(hex);
  // Only text that decodes to exactly 32 bytes, that is 64 hex characters, becomes a key.
  if (!bytes || bytes->size() != 32) return std::nullopt;
  Key key;
  std::memcpy(key.data(), bytes->data(), 32);
  return key;
}

// HMAC-SHA-256 always yields 32 bytes, which exactly fill a Key.
Key Hmac(const Key& key, std::string_view message) {
  Key out;
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  crypto_auth_hmacsha256_final(&state, out.data());
  return out;
}

Key Sha256(const Key& data) {
  Key out;
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

std::optional<Key> SaltedPassword(std::string_view password, std::string_view salt_hex, TPwHashCost cost) {
  if (!SodiumReady()) return std::nullopt;
  std::optional<std::vector<unsigned char>> salt = FromHex(salt_hex);
  // A salt of the wrong length and costs outside libsodium's limits give nullopt before any
  // hashing. memlimit is cast to size_t only after its range has been checked.
  if (!salt || salt->size() != crypto_pwhash_SALTBYTES) return std::nullopt;
  if (cost.opslimit < crypto_pwhash_OPSLIMIT_MIN || cost.opslimit > crypto_pwhash_OPSLIMIT_MAX ||
      cost.memlimit < crypto_pwhash_MEMLIMIT_MIN || cost.memlimit > crypto_pwhash_MEMLIMIT_MAX) {
    return std::nullopt;
  }
  Key key;
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt->data(), cost.opslimit,
                    static_cast<size_t>(cost.memlimit), crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  return key;
}

Key Xor(const Key& a, const Key& b) {
  Key out;
  // XOR with the same mask undoes itself, which is how ServerVerify recovers the client key from
  // the proof.
  for (size_t i = 0; i < out.size(); ++i) out[i] = a[i] ^ b[i];
  return out;
}

}  // namespace

TPwHashCost InteractiveCost() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

// The hex text is twice as long as the byte count: 16 bytes give 32 characters.
std::string RandomHex(size_t bytes) {
  SodiumReady();
  std::vector<unsigned char> random(bytes);
  randombytes_buf(random.data(), random.size());
  return ToHex(random.data(), random.size());
}

std::optional<TStoredCredentials> MakeCredentials(std::string_view password, TPwHashCost cost) {
  TStoredCredentials credentials;
  credentials.salt = RandomHex(crypto_pwhash_SALTBYTES);
  credentials.cost = cost;
  std::optional<Key> salted = SaltedPassword(password, credentials.salt, cost);
  if (!salted) return std::nullopt;
  // Both keys come from HMACs of the salted password under fixed labels. Only the SHA-256 of the
  // client key and the server key are kept, and the salted password and client key are wiped.
  Key client_key = Hmac(*salted, "Client Key");
  Key stored_key = Sha256(client_key);
  Key server_key = Hmac(*salted, "Server Key");
  credentials.stored_key = ToHex(stored_key.data(), stored_key.size());
  credentials.server_key = ToHex(server_key.data(), server_key.size());
  sodium_memzero(salted->data(), salted->size());
  sodium_memzero(client_key.data(), client_key.size());
  return credentials;
}

std::string AuthMessage(std::string_view user, std::string_view client_nonce, std::string_view server_nonce,
                        std::string_view salt) {
  std::string message;
  // Fields are joined with commas in this order. Client and server must build the same bytes,
  // because the proof, the server proof and the session key are all HMACs over this text.
  message.append(user).append(",").append(client_nonce).append(",").append(server_nonce).append(",").append(salt);
  return message;
}

std::optional<TClientProof> ClientProve(std::string_view password, std::string_view salt, TPwHashCost cost,
                                        std::string_view auth_message) {
  // The derivation repeats MakeCredentials. The proof is the client key XORed with HMAC(stored
  // key, message), and the session key is HMAC(client key, "Session Key," + message). The expected
  // server proof is returned so the caller can compare it with the server's reply.
  std::optional<Key> salted = SaltedPassword(password, salt, cost);
  if (!salted) return std::nullopt;
  Key client_key = Hmac(*salted, "Client Key");
  Key stored_key = Sha256(client_key);
  Key server_key = Hmac(*salted, "Server Key");
  Key proof = Xor(client_key, Hmac(stored_key, auth_message));
  Key server_proof = Hmac(server_key, auth_message);
  Key session = Hmac(client_key, std::string("Session Key,").append(auth_message));
  TClientProof out{ToHex(proof.data(), proof.size()), ToHex(server_proof.data(), server_proof.size()),
                   ToHex(session.data(), session.size())};
  sodium_memzero(salted->data(), salted->size());
  sodium_memzero(client_key.data(), client_key.size());
  sodium_memzero(session.data(), session.size());
  return out;
}

bool ServerVerify(const TStoredCredentials& credentials, std::string_view auth_message,
                  std::string_view client_proof, TKeyHex& server_proof, TKeyHex& session_key) {
  if (!SodiumReady()) return false;
  std::optional<Key> stored_key = KeyFromHex(credentials.stored_key);
  std::optional<Key> server_key = KeyFromHex(credentials.server_key);
  std::optional<Key> proof = KeyFromHex(client_proof);
  if (!stored_key || !server_key || !proof) return false;
  // The server unmasks the proof and accepts when SHA-256 of the result equals the stored key,
  // compared with sodium_memcmp. On rejection, server_proof and session_key are left untouched.
  Key client_key = Xor(*proof, Hmac(*stored_key, auth_message));
  Key check = Sha256(client_key);
  bool accepted = sodium_memcmp(check.data(), stored_key->data(), check.size()) == 0;
  if (accepted) {
    Key signature = Hmac(*server_key, auth_message);
    Key session = Hmac(client_key, std::string("Session Key,").append(auth_message));
    server_proof = ToHex(signature.data(), signature.size());
    session_key = ToHex(session.data(), session.size());
    sodium_memzero(session.data(), session.size());
  }
  sodium_memzero(client_key.data(), client_key.size());
  return accepted;
}

bool SameSecret(std::string_view a, std::string_view b) {
  // Texts of different lengths differ. Equal-length texts are compared with sodium_memcmp, and two
  // empty texts are equal.
  if (a.size() != b.size()) return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string DecoySalt(std::string_view server_secret, std::string_view user) {
  SodiumReady();
  unsigned char salt[crypto_pwhash_SALTBYTES];
  // The salt is a keyed BLAKE2b hash of the user name, and the server secret, cut to at most 64
  // bytes, is the key. The same secret and user always give the same salt.
  crypto_generichash(salt, sizeof salt, reinterpret_cast<const unsigned char*>(user.data()), user.size(),
                     reinterpret_cast<const unsigned char*>(server_secret.data()),
                     std::min<size_t>(server_secret.size(), crypto_generichash_KEYBYTES_MAX));
  return ToHex(salt, sizeof salt);
}

TFrameSeal::TFrameSeal(std::string_view session_key, TSide side) {
  std::optional<Key> key = KeyFromHex(session_key);
  // If the session key is not 32-byte hex or libsodium failed, the constructor returns before
  // setting valid_. Each side's send key and tag are the other side's receive key and tag, so a
  // client frame opens on the server.
  if (!SodiumReady() || !key) return;
  Key client = Hmac(*key, "Client Seal Key");
  Key server = Hmac(*key, "Server Seal Key");
  bool client_side = side == kClientSide;
  std::memcpy(send_key_, (client_side ? client : server).data(), 32);
  std::memcpy(receive_key_, (client_side ? server : client).data(), 32);
  std::memcpy(send_tag_, client_side ? "C>S " : "S>C ", 4);
  std::memcpy(receive_tag_, client_side ? "S>C " : "C>S ", 4);
  sodium_memzero(client.data(), client.size());
  sodium_memzero(server.data(), server.size());
  sodium_memzero(key->data(), key->size());
  valid_ = true;
}

// Both direction keys are wiped when the seal is destroyed.
TFrameSeal::~TFrameSeal() {
  sodium_memzero(send_key_, sizeof send_key_);
  sodium_memzero(receive_key_, sizeof receive_key_);
}

namespace {

void MakeNonce(unsigned char nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES], const char tag[4], uint64_t count) {
  static_assert(crypto_aead_chacha20poly1305_IETF_NPUBBYTES == 12);
  std::memcpy(nonce, tag, 4);
  // The nonce is the 4-byte tag followed by the count, most significant byte first. A count of 1
  // gives eight bytes 0,...,0,1. Different tags keep the two directions' nonces apart even when
  // their counts are equal.
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<unsigned char>(count >> (56 - 8 * i));
}

}  // namespace

std::string TFrameSeal::Seal(std::string_view header, std::string_view payload) {
  std::string sealed;
  Seal(header, payload, sealed);
  return sealed;
}

void TFrameSeal::Seal(std::string_view header, std::string_view payload, std::string& sealed) {
  // The output holds the payload plus the 16-byte tag. sent_ advances on each seal, so each frame
  // gets a new nonce. The header is authenticated but not encrypted.
  sealed.resize(payload.size() + crypto_aead_chacha20poly1305_IETF_ABYTES);
  unsigned char nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES];
  MakeNonce(nonce, send_tag_, sent_++);
  unsigned long long length = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(sealed.data()), &length, reinterpret_cast<const unsigned char*>(payload.data()),
      payload.size(), reinterpret_cast<const unsigned char*>(header.data()), header.size(), nullptr, nonce, send_key_);
  sealed.resize(static_cast<size_t>(length));
}

bool TFrameSeal::Open(std::string_view header, std::string_view sealed, std::string& payload) {
  // The sealed bytes are copied and opened in the copy. A failure clears the payload, and a
  // success drops the 16 tag bytes.
  payload.assign(sealed);
  if (!OpenInPlace(header, payload.data(), payload.size())) {
    payload.clear();
    return false;
  }
  payload.resize(payload.size() - crypto_aead_chacha20poly1305_IETF_ABYTES);
  return true;
}

bool TFrameSeal::OpenInPlace(std::string_view header, char* data, size_t size) {
  if (size < crypto_aead_chacha20poly1305_IETF_ABYTES) return false;
  unsigned char nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES];
  MakeNonce(nonce, receive_tag_, received_);
  unsigned long long length = 0;
  // libsodium opens in place (the message may overlay the ciphertext).
  unsigned char* bytes = reinterpret_cast<unsigned char*>(data);
  if (crypto_aead_chacha20poly1305_ietf_decrypt(bytes, &length, nullptr, bytes, size,
                                                reinterpret_cast<const unsigned char*>(header.data()),
                                                header.size(), nonce, receive_key_) != 0) {
    return false;
  }
  // received_ advances only on success, so a damaged frame does not move the expected counter, but
  // a lost frame makes every later frame fail to open.
  ++received_;
  return true;
}

std::string MachineIdNumber(const std::string& machine_id_file) {
  std::ifstream in(machine_id_file);
  std::string id;
  // A missing or empty file, or a libsodium failure, gives "0". Only the first line is used as the
  // id.
  if (!in || !std::getline(in, id) || id.empty() || !SodiumReady()) return "0";
  std::string input = "tabulix machine id:" + id;
  unsigned char hash[crypto_generichash_BYTES_MIN];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(input.data()), input.size(), nullptr,
                     0);
  // The first four hash bytes are read least significant first, giving a decimal number from 0 to
  // 4294967295.
  uint32_t number = static_cast<uint32_t>(hash[0]) | static_cast<uint32_t>(hash[1]) << 8 |
                    static_cast<uint32_t>(hash[2]) << 16 | static_cast<uint32_t>(hash[3]) << 24;
  return std::to_string(number);
}

}  // namespace tableaccess::auth
