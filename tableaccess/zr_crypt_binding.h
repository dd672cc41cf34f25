// Binding of the compression library libZorvanCrypt.so, loaded by name from
// the program folder the first time a compressed connection needs it (never
// searched for), and the per-connection compression session over it.
#ifndef TABULIX_TABLEACCESS_ZR_CRYPT_BINDING_H_
#define TABULIX_TABLEACCESS_ZR_CRYPT_BINDING_H_

#include <cstdint>
#include <memory>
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

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ZR_CRYPT_BINDING_H_
