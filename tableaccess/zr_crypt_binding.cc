/*
 * Loads the compression library once per process under a mutex and binds its six functions into
 * one shared table. It also wraps one library context per session, whose Compress and Uncompress
 * collect output through a callback into a std::string. Create calls EnsureCryptLoaded itself, so
 * a session exists only once binding has succeeded. A failed binding resets the table, and a later
 * call tries again.
 */
#include "tableaccess/zr_crypt_binding.h"

#include <dlfcn.h>

#include <mutex>

#include "tableaccess/trv60_binding.h"
#include "zorvan_crypt.h"

namespace tableaccess {
namespace {

// Set `loaded` only after all six pointers are bound, since callers trust the pointers whenever
// `loaded` is true.
struct CryptFunctions {
  decltype(&CreateCompressionContext) create = nullptr;
  decltype(&FreeCompressionContext) free = nullptr;
  decltype(&SetCompressionLevel) level = nullptr;
  decltype(&SetCompressionPassword) password = nullptr;
  decltype(&CompressStream) compress = nullptr;
  decltype(&UnCompressStream) uncompress = nullptr;
  bool loaded = false;
};

CryptFunctions& Crypt() {
  static CryptFunctions functions;
  return functions;
}

// The library hands each chunk of output here with `user` set to the caller's string, so chunks
// accumulate in order.
int AppendTo(void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return 0;
}

}  // namespace

bool EnsureCryptLoaded(std::string* reason, const std::string& path) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  CryptFunctions& f = Crypt();
  if (f.loaded) return true;
  std::string file = path.empty() ? ProgramFolder() + kCryptLibraryName : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (reason != nullptr) {
      const char* error = dlerror();
      *reason = error != nullptr ? error : file;
    }
    return false;
  }
  f.create = reinterpret_cast<decltype(f.create)>(dlsym(handle, "CreateCompressionContext"));
  f.free = reinterpret_cast<decltype(f.free)>(dlsym(handle, "FreeCompressionContext"));
  f.level = reinterpret_cast<decltype(f.level)>(dlsym(handle, "SetCompressionLevel"));
  f.password = reinterpret_cast<decltype(f.password)>(dlsym(handle, "SetCompressionPassword"));
  f.compress = reinterpret_cast<decltype(f.compress)>(dlsym(handle, "CompressStream"));
  f.uncompress = reinterpret_cast<decltype(f.uncompress)>(dlsym(handle, "UnCompressStream"));
  if (!f.create || !f.free || !f.level || !f.password || !f.compress || !f.uncompress) {
    if (reason != nullptr) *reason = std::string("Unable to find the functions of ") + kCryptLibraryName;
    dlclose(handle);
    // Clear the partly bound pointers of the closed handle, so `loaded` stays false and the next
    // call retries the load.
    f = CryptFunctions{};
    return false;
  }
  f.loaded = true;
  return true;
}

std::unique_ptr<TCompressionSession> TCompressionSession::Create(const std::string& password, int level) {
  if (!EnsureCryptLoaded()) return nullptr;
  CryptFunctions& f = Crypt();
  ZC_CONTEXT* context = f.create();
  if (context == nullptr) return nullptr;
  // Free the context whenever either setting fails; on success the session owns it and its
  // destructor frees it.
  if (f.level(context, level) != ZC_OK || f.password(context, password.data(), password.size()) != ZC_OK) {
    f.free(context);
    return nullptr;
  }
  return std::unique_ptr<TCompressionSession>(new TCompressionSession(context));
}

TCompressionSession::~TCompressionSession() { Crypt().free(static_cast<ZC_CONTEXT*>(context_)); }

bool TCompressionSession::Compress(const char* data, size_t size, std::string& out) {
  // Clear first, because AppendTo only appends, so `out` holds this call's output alone.
  out.clear();
  return Crypt().compress(static_cast<ZC_CONTEXT*>(context_), data, size, AppendTo, &out) == ZC_OK;
}

bool TCompressionSession::Uncompress(const char* data, size_t size, uint32_t max_size, std::string& out) {
  out.clear();
  return Crypt().uncompress(static_cast<ZC_CONTEXT*>(context_), data, size, max_size, AppendTo, &out) == ZC_OK;
}

}  // namespace tableaccess
