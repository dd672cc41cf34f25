/*
 * Keeps the one progress window's state in a static and publishes every change to the prompt
 * service, then processes events so the window repaints and its cancel button works mid-run.
 * TProgressWindow closes only a window it opened itself.
 */
#include "shell/progress.h"

#include "shell/prompt_service.h"

namespace shell {
namespace {

TProgressWindowState g_window;

void Publish() {
  Prompts().ProgressChanged(g_window);
  Prompts().ProcessEvents();
}

}  // namespace

void ShowProgress(int64_t min, int64_t max, const std::string& caption) {
  if (g_window.open) return;
  g_window = TProgressWindowState();
  g_window.open = true;
  g_window.min = min;
  // A max below min becomes min: ShowProgress(5, 2, ...) gives the range 5..5.
  g_window.max = max < min ? min : max;
  g_window.position = min;
  g_window.caption = caption;
  Publish();
}

void StepProgress(int64_t delta) {
  if (!g_window.open) return;
  int64_t position = g_window.position + delta;
  // Clamped to the range: position 8 of 0..10 plus 5 gives 10.
  g_window.position = position < g_window.min ? g_window.min : position > g_window.max ? g_window.max : position;
  Publish();
}

void CloseProgress() {
  if (!g_window.open) return;
  // Resetting also clears cancel_requested, so the next run starts uncancelled.
  g_window = TProgressWindowState();
  Publish();
}

const TProgressWindowState& ProgressWindowState() { return g_window; }

void RequestProgressCancel() {
  if (g_window.open) g_window.cancel_requested = true;
}

void TProgressWindow::Start(int64_t min, int64_t max, const std::string& caption) {
  // A window another caller opened is left alone and opened_ stays false, so this object's Finish
  // does not close it.
  if (ProgressWindowState().open) return;
  ShowProgress(min, max, caption);
  opened_ = true;
}

void TProgressWindow::Step(int64_t delta) { StepProgress(delta); }

bool TProgressWindow::Cancelled() { return ProgressWindowState().cancel_requested; }

void TProgressWindow::Finish() {
  if (!opened_) return;
  opened_ = false;
  CloseProgress();
}

}  // namespace shell
