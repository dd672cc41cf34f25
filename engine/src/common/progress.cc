/*
 * Sends the progress of long operations to the current session's hook, clamped to 0..100, and
 * turns a cancel into an EngineError.
 */
#include "common/progress.h"

#include "common/environment.h"
#include "common/error.h"

namespace trv {

void SetProgressHook(ProgressHook hook) { CurrentEnvironment().progress = std::move(hook); }

bool ReportProgress(int percent) {
  auto& hook = CurrentEnvironment().progress;
  if (!hook) return true;
  // An empty hook never cancels. Values outside the range are clamped, so -5 reports 0 and 120
  // reports 100.
  return hook(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void ProgressMeter::Step(uint64_t done) {
  // A total of 0 counts as finished. Example: total 3 reports 0, 33, 66, 100. Because last_ starts
  // at -1, the constructor's Step(0) always reports once.
  int percent = total_ == 0 ? 100 : int(done * 100 / total_);
  if (percent == last_) return;
  last_ = percent;
  if (!ReportProgress(percent)) throw EngineError(kErrCancelled, "Operation cancelled", "");
}

}  // namespace trv
