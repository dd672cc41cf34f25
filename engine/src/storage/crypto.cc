/*
 * Turns a table password into keys and seals records and memos with them through libsodium. The
 * descriptor functions read and write the 64-byte block kept in the header tail: magic, version,
 * algorithm, the Argon2id limits, salt and verifier. Create draws a salt and fills a descriptor.
 * Unlock bounds a stored descriptor's limits, derives keys through Derived and Derive, and
 * compares verifiers. EncryptText and DecryptText reuse the memo scheme with the salt placed in
 * front.
 */
#include "storage/crypto.h"

#include <sodium.h>

#include <cstring>

#include "common/error.h"

namespace trv::storage {

namespace {

constexpr char kMagic[4] = {'T', 'R', 'V', 'C'};
constexpr uint8_t kVersion = 1;
constexpr uint8_t kAlgorithm = 1;  // Argon2id13 + XChaCha20-Poly1305-IETF
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// EncryptRecord puts the nonce at plain_size and the tag right after it, so the two must fill
// exactly the space a stored record adds.
static_assert(kNonce + kTag == kCryptoOverhead);

// The function-local static runs sodium_init once per process; a failed start is remembered, and
// every later call throws again.
void EnsureSodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw EngineError(kErrCrypto, "Cryptography library failed to start");
}

uint32_t Le32(const char* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 | uint32_t(uint8_t(p[3])) << 24;
}
void PutLe32(char* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = char(v >> (8 * i)); }

// memlimit is kept in KiB and scaled to bytes here, e.g. 65536 KiB becomes 67108864 bytes; false
// when crypto_pwhash cannot run.
bool DeriveMaster(std::string_view password, const CryptoDescriptor& d, unsigned char master[32]) {
  EnsureSodium();
  return crypto_pwhash(master, 32, password.data(), password.size(), d.salt, d.opslimit,
                       size_t(d.memlimit_kb) * 1024, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

std::string ToBase64(const unsigned char* data, size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool FromBase64(std::string_view text, std::string* out) {
  out->assign(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out->data()), out->size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out->resize(len);
  return true;
}

}  // namespace

bool ParseCryptoDescriptor(std::string_view tail, CryptoDescriptor* out) {
  // Bytes 0..3 magic, 4 version, 5 algorithm, 6..7 left zero, 8..11 opslimit, 12..15 memlimit in
  // KiB, 16..31 salt, 32..63 verifier; another magic, version or algorithm reads as no descriptor.
  if (tail.size() < kCryptoDescriptorSize || std::memcmp(tail.data(), kMagic, 4) != 0) return false;
  const char* p = tail.data();
  if (uint8_t(p[4]) != kVersion || uint8_t(p[5]) != kAlgorithm) return false;
  out->opslimit = Le32(p + 8);
  out->memlimit_kb = Le32(p + 12);
  std::memcpy(out->salt, p + 16, 16);
  std::memcpy(out->verifier, p + 32, 32);
  return true;
}

std::string SerializeCryptoDescriptor(const CryptoDescriptor& d) {
  std::string out(kCryptoDescriptorSize, '\0');
  char* p = out.data();
  std::memcpy(p, kMagic, 4);
  p[4] = char(kVersion);
  p[5] = char(kAlgorithm);
  PutLe32(p + 8, d.opslimit);
  PutLe32(p + 12, d.memlimit_kb);
  std::memcpy(p + 16, d.salt, 16);
  std::memcpy(p + 32, d.verifier, 32);
  return out;
}

TableCipher::~TableCipher() {
  sodium_memzero(record_key_, sizeof record_key_);
  sodium_memzero(memo_key_, sizeof memo_key_);
}

// One master key gives three subkeys under the same context, by id: 1 records, 2 memos, 3
// verifier. The stored verifier is a keyed hash of a fixed label under subkey 3, which is wiped at
// once.
void TableCipher::Derive(const unsigned char master[32]) {
  static const char kContext[crypto_kdf_CONTEXTBYTES] = {'T', 'R', 'V', 'T', 'A', 'B', 'L', 'E'};
  unsigned char verifier_key[32];
  crypto_kdf_derive_from_key(record_key_, 32, 1, kContext, master);
  crypto_kdf_derive_from_key(memo_key_, 32, 2, kContext, master);
  crypto_kdf_derive_from_key(verifier_key, 32, 3, kContext, master);
  static const char kLabel[] = "TRV60 table password verifier";
  crypto_generichash(verifier_, 32, reinterpret_cast<const unsigned char*>(kLabel), sizeof kLabel - 1, verifier_key, 32);
  sodium_memzero(verifier_key, sizeof verifier_key);
}

std::unique_ptr<TableCipher> TableCipher::Derived(const CryptoDescriptor& d, std::string_view password) {
  unsigned char master[32];
  if (!DeriveMaster(password, d, master)) throw EngineError(kErrCrypto, "Key derivation failed (out of memory?)");
  std::unique_ptr<TableCipher> c(new TableCipher);
  c->Derive(master);
  sodium_memzero(master, sizeof master);
  return c;
}

std::unique_ptr<TableCipher> TableCipher::Unlock(const CryptoDescriptor& d, std::string_view password) {
  // The limits come from the file, so they are bounded before any hashing: passes up to 64 and
  // memory from 8 KiB to 1 GiB. Outside that an error is thrown rather than a wrong password
  // reported.
  if (d.opslimit < crypto_pwhash_OPSLIMIT_MIN || d.opslimit > 64 || d.memlimit_kb < 8 ||
      d.memlimit_kb > 1024 * 1024)
    throw EngineError(kErrCrypto, "Unsupported encryption parameters");
  std::unique_ptr<TableCipher> c = Derived(d, password);
  // A mismatch is the only way this returns nullptr, since Derived throws on failure; the derived
  // keys are wiped as c is destroyed.
  if (sodium_memcmp(c->verifier_, d.verifier, 32) != 0) return nullptr;
  return c;
}

std::unique_ptr<TableCipher> TableCipher::Create(std::string_view password, CryptoDescriptor* out) {
  EnsureSodium();
  out->opslimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  out->memlimit_kb = uint32_t(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024);
  randombytes_buf(out->salt, sizeof out->salt);
  unsigned char master[32];
  if (!DeriveMaster(password, *out, master)) throw EngineError(kErrCrypto, "Key derivation failed (out of memory?)");
  std::unique_ptr<TableCipher> c(new TableCipher);
  c->Derive(master);
  sodium_memzero(master, sizeof master);
  std::memcpy(out->verifier, c->verifier_, 32);
  return c;
}

void TableCipher::EncryptRecord(uint32_t recno, const char* plain, size_t plain_size, char* stored) const {
  // The associated data is the clear deletion flag plus the record number, so a record read under
  // another number or with its flag changed fails authentication. With plain_size 100, stored is
  // 140 bytes: byte 0 the flag, 1..99 ciphertext, 100..123 nonce, 124..139 tag.
  unsigned char ad[5];
  ad[0] = uint8_t(plain[0]);
  PutLe32(reinterpret_cast<char*>(ad + 1), recno);
  auto* nonce = reinterpret_cast<unsigned char*>(stored + plain_size);
  randombytes_buf(nonce, kNonce);
  stored[0] = plain[0];
  crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
      reinterpret_cast<unsigned char*>(stored + 1), nonce + kNonce, nullptr,
      reinterpret_cast<const unsigned char*>(plain + 1), plain_size - 1, ad, sizeof ad, nullptr, nonce, record_key_);
}

// The associated data is rebuilt from the stored flag and the number asked for, not from anything
// else kept in the record.
bool TableCipher::DecryptRecord(uint32_t recno, const char* stored, size_t plain_size, char* plain) const {
  unsigned char ad[5];
  ad[0] = uint8_t(stored[0]);
  PutLe32(reinterpret_cast<char*>(ad + 1), recno);
  auto* nonce = reinterpret_cast<const unsigned char*>(stored + plain_size);
  plain[0] = stored[0];
  return crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
             reinterpret_cast<unsigned char*>(plain + 1), nullptr,
             reinterpret_cast<const unsigned char*>(stored + 1), plain_size - 1, nonce + kNonce, ad, sizeof ad,
             nonce, record_key_) == 0;
}

std::string TableCipher::EncryptMemo(std::string_view plain, bool printable) const {
  // Nonce, then ciphertext with its tag appended: a 10-byte memo takes 24 + 10 + 16 = 50 raw
  // bytes, or 68 base64 characters.
  std::string raw(kNonce + plain.size() + kTag, '\0');
  auto* p = reinterpret_cast<unsigned char*>(raw.data());
  randombytes_buf(p, kNonce);
  static const unsigned char kAd[] = {'m', 'e', 'm', 'o'};
  crypto_aead_xchacha20poly1305_ietf_encrypt(p + kNonce, nullptr, reinterpret_cast<const unsigned char*>(plain.data()),
                                             plain.size(), kAd, sizeof kAd, nullptr, p, memo_key_);
  if (!printable) return raw;
  return ToBase64(p, raw.size());
}

bool TableCipher::DecryptMemo(std::string_view stored, bool printable, std::string* plain) const {
  std::string decoded;
  if (printable) {
    if (!FromBase64(stored, &decoded)) return false;
    stored = decoded;
  }
  // Refused before the resize below, which would otherwise subtract past zero.
  if (stored.size() < kNonce + kTag) return false;
  plain->resize(stored.size() - kNonce - kTag);
  static const unsigned char kAd[] = {'m', 'e', 'm', 'o'};
  auto* p = reinterpret_cast<const unsigned char*>(stored.data());
  return crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain->data()), nullptr, nullptr,
                                                    p + kNonce, stored.size() - kNonce, kAd, sizeof kAd, p,
                                                    memo_key_) == 0;
}

std::string EncryptText(std::string_view plain, std::string_view password) {
  CryptoDescriptor d;
  auto cipher = TableCipher::Create(password, &d);
  std::string raw(reinterpret_cast<const char*>(d.salt), 16);
  raw += cipher->EncryptMemo(plain, false);
  return ToBase64(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

bool DecryptText(std::string_view text, std::string_view password, std::string* plain) {
  // The text carries no limits, so the interactive constants EncryptText used are assumed. With no
  // verifier, Derived replaces Unlock, and a wrong password shows only as a failed memo tag.
  std::string raw;
  if (!FromBase64(text, &raw) || raw.size() < 16) return false;
  CryptoDescriptor d;
  d.opslimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  d.memlimit_kb = uint32_t(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024);
  std::memcpy(d.salt, raw.data(), 16);
  auto c = TableCipher::Derived(d, password);
  return c->DecryptMemo(std::string_view(raw).substr(16), false, plain);
}

}  // namespace trv::storage
