// The engine's error callback of the main program, and a watch that tells a
// long operation whether the engine reported a failure while it ran (the
// table component does not raise for every engine failure, so copies check
// the watch to report failure instead of success).
#ifndef TABULIX_SHELL_ENGINE_ERRORS_H_
#define TABULIX_SHELL_ENGINE_ERRORS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tableaccess/zorvan_env.h"
#include "trv60.h"

namespace shell {

// The last error the engine reported through the callback.
struct TEngineErrorRecord {
  int32_t number = 0;
  std::string message;
  std::string detail;
};

const TEngineErrorRecord& LastEngineError();
// How many errors the engine has reported through the callback.
uint64_t EngineErrorCount();

// Clears the last-error record, sets the environment's error level to 1 and
// registers EngineErrorCallback: from then on engine errors appear in the
// engine-error box.
void InstallEngineErrorHandler(tableaccess::TZorvanEnv& env);
// Copies the error into the last-error record and shows
// ShowEngineErrorBox(error number, message, detail).  An out-of-date index
// (error 605) is told once per file, with what to do (StaleIndexText), until
// ForgetStaleIndexReports; its repeats are neither shown nor recorded.
void EngineErrorCallback(const TQ_ERROR* error);
// "The index file F is out of date ... Rebuild the index with REINDEX."
std::string StaleIndexText(const std::string& file);
// Notes the file as told; false when it was told already.
bool MarkStaleIndexReported(const std::string& file);
// After a rebuild: an index found out of date again is told again.
void ForgetStaleIndexReports();

// While it lives, the engine's out-of-date index reports are collected
// rather than shown: the open that holds them asks about them once, with the
// rebuild offered (OfferStaleIndexRebuild), instead of a warning coming
// first.  Files collected and not taken are told again when next met.
class TStaleIndexReportsHeld {
 public:
  TStaleIndexReportsHeld();
  ~TStaleIndexReportsHeld();
  TStaleIndexReportsHeld(const TStaleIndexReportsHeld&) = delete;
  TStaleIndexReportsHeld& operator=(const TStaleIndexReportsHeld&) = delete;

  // The files reported since the hold began; the caller tells them.
  std::vector<std::string> Take();
};

// Opens the table read-only through the engine and closes it again, without
// showing anything: 0 when it opens, else the engine's error number (105 not
// a table, 106 damaged header, 107 memo file missing, 108 damaged memo, 300
// in use exclusively elsewhere, 6xx damaged index ...).  `text`, when given,
// receives the engine's message (and detail) for the refusal.
int32_t ProbeTableOpen(const std::string& path, int16_t driver, std::string* text = nullptr);

// Counts the errors the engine reports while the object lives.  When the
// program's handler is not installed, the watch installs a silent callback of
// its own for its lifetime (and the engine's error level 1), so failures are
// seen in tools and tests too.
class TEngineErrorWatch {
 public:
  // `quiet`: the errors are only counted and kept (Text), not shown, also
  // while the program's handler is installed: the caller tells the failure
  // itself, in one message.
  explicit TEngineErrorWatch(bool quiet = false);
  ~TEngineErrorWatch();
  TEngineErrorWatch(const TEngineErrorWatch&) = delete;
  TEngineErrorWatch& operator=(const TEngineErrorWatch&) = delete;

  // True when the engine reported an error since the watch began.
  bool Failed() const { return EngineErrorCount() != start_count_; }
  // "message (detail)" of the last error reported; empty when none.
  std::string Text() const;
  // The message alone of the last error reported; empty when none.
  std::string Message() const;

 private:
  uint64_t start_count_;
  bool installed_ = false;
  bool hushed_ = false;
  int16_t old_level_ = 0;
};

// For its lifetime the engine's errors are recorded but shown to nobody:
// an operation that reports a failure in a message of its own (with the
// engine's reason inside it) takes the reason from Text() instead of the
// engine's box coming first.  The handler before it comes back afterwards.
class TQuietEngineErrors {
 public:
  TQuietEngineErrors();
  ~TQuietEngineErrors();
  TQuietEngineErrors(const TQuietEngineErrors&) = delete;
  TQuietEngineErrors& operator=(const TQuietEngineErrors&) = delete;

  bool Failed() const { return EngineErrorCount() != start_count_; }
  // "message (detail)" of the last error reported; empty when none.
  std::string Text() const;

 private:
  uint64_t start_count_;
  bool installed_ = false;
  int16_t old_level_ = 0;
};

}  // namespace shell

#endif  // TABULIX_SHELL_ENGINE_ERRORS_H_
