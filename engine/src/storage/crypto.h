// Encryption of tables (records and memos) with libsodium.
//
// Key: Argon2id (crypto_pwhash) of the password with a per-table random salt;
// from it, with crypto_kdf, a record key, a memo key and a verifier key.  The
// verifier (a keyed hash stored in the table) refuses a wrong password before
// anything is read or written.  Records and memos: XChaCha20-Poly1305 with a
// fresh random nonce per write; a record's number and deletion flag are
// authenticated with it.  The format is in docs/formats/storage.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace trv::storage {

// Bytes a stored record carries beyond the plain record: nonce and tag, kept
// in a trailing hidden field named kCryptFieldName.
constexpr size_t kCryptoOverhead = 40;
constexpr const char* kCryptFieldName = "_TRVCRYPT";

// The descriptor kept in the DBF header after the field terminator.
struct CryptoDescriptor {
  uint32_t opslimit = 0;
  uint32_t memlimit_kb = 0;
  unsigned char salt[16] = {};
  unsigned char verifier[32] = {};
};
constexpr size_t kCryptoDescriptorSize = 64;

// Parses the descriptor from the header tail; false when there is none.
bool ParseCryptoDescriptor(std::string_view tail, CryptoDescriptor* out);
std::string SerializeCryptoDescriptor(const CryptoDescriptor& d);

class TableCipher {
 public:
  // Derives the keys from `password`; nullptr when it does not match the verifier.
  static std::unique_ptr<TableCipher> Unlock(const CryptoDescriptor& d, std::string_view password);
  // A new salt and verifier for `password`.
  static std::unique_ptr<TableCipher> Create(std::string_view password, CryptoDescriptor* out);
  // The keys of `password` under `d` without checking the verifier.
  static std::unique_ptr<TableCipher> Derived(const CryptoDescriptor& d, std::string_view password);
  ~TableCipher();
  const unsigned char* verifier() const { return verifier_; }
  TableCipher(const TableCipher&) = delete;
  TableCipher& operator=(const TableCipher&) = delete;

  // `plain` is a record of `plain_size` bytes (deletion flag first); `stored`
  // receives plain_size + kCryptoOverhead bytes: the flag in clear, the fields
  // encrypted, then nonce and tag.
  void EncryptRecord(uint32_t recno, const char* plain, size_t plain_size, char* stored) const;
  // False when the stored record fails authentication (damaged or moved).
  bool DecryptRecord(uint32_t recno, const char* stored, size_t plain_size, char* plain) const;
  // Memos: nonce, ciphertext, tag.  `printable` gives base64 (for DBT files, which cannot hold 0x1A).
  std::string EncryptMemo(std::string_view plain, bool printable) const;
  bool DecryptMemo(std::string_view stored, bool printable, std::string* plain) const;

 private:
  TableCipher() = default;
  void Derive(const unsigned char master[32]);
  unsigned char record_key_[32];
  unsigned char memo_key_[32];
  unsigned char verifier_[32];
};

// Password-based encryption of a short text into base64 text and back.
std::string EncryptText(std::string_view plain, std::string_view password);
bool DecryptText(std::string_view text, std::string_view password, std::string* plain);

}  // namespace trv::storage
