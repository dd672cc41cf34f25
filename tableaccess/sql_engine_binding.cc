/*
 * Keeps the process-wide SQL library state in one lazily built static. LoadSQLEngine opens the
 * file at SqlLibraryPath with dlopen and fills each export pointer with dlsym; a missing export
 * stays nullptr until SqlBound raises for it. UnloadSQLEngine empties the pointers before closing
 * the handle. TSqlStreamAdapter gives the library C callbacks that reach a TMemoryStream through
 * the context pointer and turn exceptions into the return code 1.
 */
#include "tableaccess/sql_engine_binding.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "tableaccess/trv60_binding.h"

namespace tableaccess {
namespace {

struct TSqlLibrary {
  void* handle = nullptr;
  bool loaded = false;
  std::string path;
  TSqlEngineFunctions functions;
};

// The function-local static is built on first use, independent of static initialisation order.
TSqlLibrary& Library() {
  static TSqlLibrary library;
  return library;
}

db::TMemoryStream& StreamOf(void* context) { return *static_cast<db::TMemoryStream*>(context); }

// Returns 0 on success and 1 on failure, so that no exception crosses into the library.
int32_t StreamClear(void* context) {
  try {
    StreamOf(context).Clear();
    return 0;
  } catch (...) {
    return 1;
  }
}

// Replaces the stream's contents and rewinds the stream to 0, so a following read starts at the
// first byte.
int32_t StreamLoad(void* context, const void* data, int64_t size) {
  try {
    db::TMemoryStream& stream = StreamOf(context);
    stream.Clear();
    if (size > 0) stream.WriteBuffer(data, size);
    stream.SetPosition(0);
    return 0;
  } catch (...) {
    return 1;
  }
}

int64_t StreamSize(void* context) { return StreamOf(context).Size(); }

// Reads without moving the stream position, clamped to its end. With a size of 100, offset 90 and
// count 20, it copies 10 bytes; an offset of 100 copies none.
int64_t StreamRead(void* context, int64_t offset, void* buffer, int64_t count) {
  const db::TMemoryStream& stream = StreamOf(context);
  if (offset < 0 || count <= 0 || offset >= stream.Size()) return 0;
  int64_t n = std::min(count, stream.Size() - offset);
  std::memcpy(buffer, stream.Memory() + offset, static_cast<size_t>(n));
  return n;
}

int32_t StreamSetPosition(void* context, int64_t position) {
  try {
    StreamOf(context).SetPosition(position);
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace

const TSqlEngineFunctions& SqlEngine() { return Library().functions; }

bool SQLEngineLoaded() { return Library().loaded; }

void SetSqlLibraryPath(std::string path) { Library().path = std::move(path); }

std::string SqlLibraryPath() {
  const std::string& path = Library().path;
  // When no path is set, the program folder followed by the library name is used.
  return path.empty() ? ProgramFolder() + ZSQL_LIBRARY_NAME : path;
}

void LoadSQLEngine() {
  TSqlLibrary& lib = Library();
  // Once loaded, later calls do nothing, so each export is bound only once.
  if (lib.loaded) return;
  std::string path = SqlLibraryPath();
  // A path with a "/" is opened as that file; the system's search is never made.
  void* handle = path.find('/') == std::string::npos ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    throw EZorvanError(std::string(kSqlLibraryMissingMessage) + "\r\r" + (reason != nullptr ? reason : path));
  }
  lib.handle = handle;
// Each export is looked up under its own name; one the library lacks stays nullptr.
#define ZSQL_BIND(name, type) lib.functions.name = reinterpret_cast<type>(dlsym(handle, #name));
  ZSQL_BOUND_EXPORTS(ZSQL_BIND)
#undef ZSQL_BIND
  lib.loaded = true;
}

void UnloadSQLEngine() {
  TSqlLibrary& lib = Library();
  // The pointers are cleared before dlclose, so none is left pointing into the unmapped library.
  lib.functions = TSqlEngineFunctions{};
  if (lib.handle != nullptr) dlclose(lib.handle);
  lib.handle = nullptr;
  lib.loaded = false;
}

void RaiseSqlUnbound(const char* name) {
  // Loading first means a missing library raises the load message rather than the unbound-export
  // message.
  if (!SQLEngineLoaded()) LoadSQLEngine();
  throw EZorvanError(std::string("Unable to find function ") + name + " in " + ZSQL_LIBRARY_NAME);
}

TSqlStreamAdapter::TSqlStreamAdapter(db::TMemoryStream& stream) {
  // The stream itself is the context pointer, so it must outlive every call the adapter is passed
  // to.
  interface_.context = &stream;
  interface_.clear = StreamClear;
  interface_.load = StreamLoad;
  interface_.size = StreamSize;
  interface_.read = StreamRead;
  interface_.set_position = StreamSetPosition;
}

}  // namespace tableaccess
