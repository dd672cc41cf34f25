/*
 * Loads the table engine's shared library with dlopen and binds each function named in
 * TRV60_FUNCTIONS, via dlsym, into the process-wide TRVFunctions table. The handle and the loaded
 * flag live in one process-wide TTRVEngine reached through TRVEngine(). Callers run
 * EnsureEngineLoaded, then fetch pointers through Bound, which calls RaiseUnbound on an empty
 * pointer. Load failures go to a replaceable handler that writes to standard error by default.
 * UnloadEngine empties the table before dlclose.
 */
#include "tableaccess/trv60_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace tableaccess {
namespace {

// A function-local static, so the handler exists on first use whatever the order of static
// initialization; SetEngineLoadFailureHandler assigns into this same object.
TEngineLoadFailureHandler& FailureHandler() {
  static TEngineLoadFailureHandler handler = [](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
  };
  return handler;
}

}  // namespace

TRVFunctions& TRV() {
  static TRVFunctions functions;
  return functions;
}

void RaiseUnbound(const char* name) {
  // An empty pointer has two causes; the load is checked first, so an unloaded library is named
  // instead of the function.
  if (!EngineLoaded()) throw EZorvanError(std::string("Unable to load required Zorvan DLL: ") + kEngineLibraryName);
  throw EZorvanError(std::string("Unable to find function ") + name + " in " + kEngineLibraryName);
}

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current directory is used.
  if (ec) return "./";
  std::string folder = exe.parent_path().string();
  // "/opt/app/bin/prog" gives "/opt/app/bin/"; a parent of "/" already ends in '/' and is kept as
  // is.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void SetEngineLoadFailureHandler(TEngineLoadFailureHandler handler) { FailureHandler() = std::move(handler); }

TTRVEngine::~TTRVEngine() {
  if (loaded_) UnloadEngine();
}

std::string TTRVEngine::LibraryPath() const {
  return library_path_.empty() ? ProgramFolder() + kEngineLibraryName : library_path_;
}

bool TTRVEngine::LoadEngine() {
  if (loaded_) return true;
  std::string path = LibraryPath();
  std::string reason;
  // A path with a "/" is opened as that file; dlopen makes no search then.
  handle_ = path.find('/') == std::string::npos ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The loader's message is the reason when it gives one; otherwise the path itself is.
  if (handle_ == nullptr) {
    const char* error = dlerror();
    reason = error != nullptr ? error : path;
  } else {
    TRVFunctions& f = TRV();
// For each listed name, dlsym looks it up by its string and casts the result to that member's
// pointer type; names the library lacks stay null.
#define TRV60_BIND(name) f.name = reinterpret_cast<decltype(f.name)>(dlsym(handle_, #name));
    TRV60_FUNCTIONS(TRV60_BIND)
#undef TRV60_BIND
    loaded_ = true;
    if (f.tq_SetStringType != nullptr) f.tq_SetStringType(1);
  }
  if (!loaded_) {
    // Reported on each failed call; nothing is thrown.
    FailureHandler()(std::string("Unable to load required Zorvan DLL: ") + kEngineLibraryName + "\n" + reason);
  }
  return loaded_;
}

void TTRVEngine::UnloadEngine() {
  // The pointers are emptied before dlclose, so none is left pointing into the unloaded library.
  TRV() = TRVFunctions{};
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
  loaded_ = false;
}

TTRVEngine& TRVEngine() {
  static TTRVEngine engine;
  return engine;
}

bool EngineLoaded() { return TRVEngine().Loaded(); }

bool EnsureEngineLoaded() {
  // Loads only when not yet loaded; the result is read back from the engine.
  if (!EngineLoaded()) TRVEngine().LoadEngine();
  return EngineLoaded();
}

}  // namespace tableaccess
