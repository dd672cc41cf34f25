// Binding of the compression library libZorvanCrypt.so, loaded by name from
// the program folder the first time a compressed connection needs it (never
// searched for), and the per-connection compression session over it.
#ifndef TABULIX_TABLEACCESS_ZR_CRYPT_BINDING_H_
#define TABULIX_TABLEACCESS_ZR_CRYPT_BINDING_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tableaccess {

inline constexpr const char kCryptLibraryName[] = "libZorvanCrypt.so";

// Loads and binds the library unless done; false (with the reason) when the
// file or one of its functions is missing.  `path` empty: the program folder.
bool EnsureCryptLoaded(std::string* reason = nullptr, const std::string& path = {});

// One direction-independent compression context: the level and the cipher
// key of one connection.
class TCompressionSession {
 public:
  // nullptr when the library cannot be loaded or refuses the key.
  static std::unique_ptr<TCompressionSession> Create(const std::string& password, int level);
  ~TCompressionSession();
  TCompressionSession(const TCompressionSession&) = delete;
  TCompressionSession& operator=(const TCompressionSession&) = delete;

  // Compressed (and enciphered) bytes of `size` bytes of `data`.
  bool Compress(const char* data, size_t size, std::string& out);
  // The original bytes; false for damaged, forged or oversized input (more
  // than `max_size` bytes once expanded).
  bool Uncompress(const char* data, size_t size, uint32_t max_size, std::string& out);

 private:
  explicit TCompressionSession(void* context) : context_(context) {}
  void* context_;
};

// The size that compressed bytes (of a connection without a password, the
// library's plain format: 1, then the expanded length in 4 bytes, least
// significant first) announce once expanded; nullopt for any other bytes.
inline std::optional<uint32_t> ExpandedSize(const char* data, size_t size) {
  if (size < 5 || data[0] != 1) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data + 1);
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ZR_CRYPT_BINDING_H_
