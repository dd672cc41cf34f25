// Plumbing of the tq_* functions: every exported function runs its body through
// Run()/RunVoid(), which catch everything, record the error (error record,
// error level, callback) and return the failure value, so nothing escapes the
// C interface.
//
//   TQ_LONG tq_RecNo(void) {
//     return trv::capi::Run<TQ_LONG>(0, [] { return trv::capi::CurrentArea().RecNo(); });
//   }
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "common/error.h"
#include "storage/session.h"
#include "storage/work_area.h"
#include "trv60.h"

namespace trv::capi {

// The current error record, the callback and the error level.
struct ErrorState {
  TQ_ERROR record{};
  TQ_ERROR_FUNC callback = nullptr;
  void* user_data = nullptr;
  TQ_SHORT level = 1;
};
ErrorState& Errors();

// Records an error as the current error and hands it to the callback when the
// error level is above 0.
void ReportError(int code, const std::string& message, const std::string& detail);
// Reports the exception being handled (call inside a catch block only).
void ReportCurrentException();
// Reports each stale index file of `area` (kErrIndexStale) without failing the
// call that opened it: the table stays usable and tq_Reindex repairs the files.
void ReportStaleIndexes(storage::WorkArea& area);

template <typename R, typename F>
R Run(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    ReportCurrentException();
  }
  return failure;
}

template <typename F>
void RunVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {
    ReportCurrentException();
  }
}

inline storage::Session& GetSession() { return storage::Session::Get(); }
// The current work area; throws kErrNoTable when none is open there.
inline storage::WorkArea& CurrentArea() { return storage::Session::Get().Current(); }
// The field of the current work area named `name`; throws kErrFieldNotFound.
inline int FieldOf(storage::WorkArea& area, const char* name) {
  if (!name) throw EngineError(kErrBadArgument, "Missing field name");
  return area.FieldOrThrow(name);
}

// A text handed back to the caller; stays valid for the next seven such calls.
const char* ReturnText(std::string text);
inline const char* EmptyText() { return ""; }

// A C string argument; NULL reads as empty.
inline std::string_view Arg(const char* s) { return s ? std::string_view(s) : std::string_view(); }
inline TQ_BOOL ToBool(bool b) { return b ? TQ_TRUE : TQ_FALSE; }

// A table file name as callers give it: without an extension ".dbf" is added;
// an existing file is found without regard to the case of its name.
std::filesystem::path TablePath(std::string_view name);

// Throws kErrNotSupported for a function this engine does not offer.
[[noreturn]] void NotSupported(const char* function);

}  // namespace trv::capi
