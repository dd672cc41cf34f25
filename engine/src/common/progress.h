// Progress of long operations (pack, copy, append, encryption, index builds).
// The C interface installs the caller's gauge callback here; engine code reports
// percentages and stops with kErrCancelled when the caller asks to cancel.
#pragma once

#include <cstdint>

#include "common/progress_hook.h"

namespace trv {

// The hook of the calling thread's current engine session; empty: no progress reports.
void SetProgressHook(ProgressHook hook);

// Reports `percent` (0..100) to the hook; repeated equal values are not passed on.
// Returns false when the caller asked to cancel.
bool ReportProgress(int percent);

// Reports done/total as a percentage; throws EngineError(kErrCancelled) on a cancel.
// Cheap enough to call for every record: the hook runs only when the percentage changes.
class ProgressMeter {
 public:
  explicit ProgressMeter(uint64_t total) : total_(total) { Step(0); }
  void Step(uint64_t done);
  void Done() { Step(total_); }

 private:
  uint64_t total_;
  int last_ = -1;
};

}  // namespace trv
