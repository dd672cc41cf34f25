// Engine errors.  Inside the engine every failure is a trv::EngineError; the C
// interface catches it, stores it as the current error record, raises the error
// level, calls the installed error callback and returns its failure value.
#pragma once

#include <stdexcept>
#include <string>

namespace trv {

// Error numbers reported through tq_ErrorLevel and the error record.  Grouped by
// area; the numbers are ours and documented in engine/README.md.
enum ErrorCode : int {
  kErrNone = 0,
  // files and open
  kErrFileNotFound = 100, kErrOpenFailed = 101, kErrCreateFailed = 102, kErrReadFailed = 103,
  kErrWriteFailed = 104, kErrNotDbf = 105, kErrCorruptHeader = 106, kErrMemoMissing = 107,
  kErrCorruptMemo = 108, kErrAliasInUse = 109, kErrTooManyAreas = 110, kErrCopyOntoSelf = 111,
  // misuse
  kErrNoTable = 200, kErrReadOnly = 201, kErrExclusiveRequired = 202, kErrBadArgument = 203,
  kErrFieldNotFound = 204, kErrBadFieldDef = 205, kErrRecordOutOfRange = 206, kErrTypeMismatch = 207,
  kErrValueOutOfBounds = 208, kErrNotSupported = 209,
  // locks
  kErrLockFailed = 300, kErrNotLocked = 301,
  // encryption
  kErrWrongPassword = 400, kErrEncrypted = 401, kErrCrypto = 402,
  // expressions
  kErrSyntax = 500, kErrUnknownField = 501, kErrUnknownFunction = 502, kErrExprType = 503,
  kErrDivideByZero = 504, kErrExprArgument = 505,
  // indexes
  kErrIndexCorrupt = 600, kErrIndexNotFound = 601, kErrKeyTooLong = 602, kErrUniqueViolation = 603,
  kErrOrderNotFound = 604, kErrIndexStale = 605,
  // operations
  kErrCancelled = 700,
  // anything else
  kErrInternal = 900, kErrOutOfMemory = 901,
};

class EngineError : public std::runtime_error {
 public:
  EngineError(int code, const std::string& message, std::string detail = {})
      : std::runtime_error(message), code_(code), detail_(std::move(detail)) {}
  int code() const { return code_; }
  // More context: the file, the field, the position in an expression.
  const std::string& detail() const { return detail_; }

 private:
  int code_;
  std::string detail_;
};

}  // namespace trv
