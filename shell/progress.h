// Progress of long operations.  Cores take a Progress& and call Start once
// they know the range, Step as they go, Cancelled to learn whether the user
// asked them to stop, and Finish at the end (also after a failure).
//
// The program's one progress window (ShowProgress, StepProgress,
// CloseProgress) is a process-wide state shown by the installed prompt
// service (a Qt window in the program, a recording in tests);
// TProgressWindow is the Progress that drives it.
#ifndef TABULIX_SHELL_PROGRESS_H_
#define TABULIX_SHELL_PROGRESS_H_

#include <cstdint>
#include <string>

#include "shell/progress_state.h"

namespace shell {

class Progress {
 public:
  virtual ~Progress() = default;
  // A run over min..max begins.
  virtual void Start(int64_t min, int64_t max, const std::string& caption) {}
  // The run advanced by `delta`.
  virtual void Step(int64_t delta = 1) = 0;
  // True once the user asked to stop; the run then ends as soon as it can and
  // reports that it did not complete.
  virtual bool Cancelled() = 0;
  // The run ended.
  virtual void Finish() {}
};

// A run of `progress` over 0..max for the life of the object: Start when it
// is made, Finish when it goes (also when a failure unwinds).
class TProgressRun {
 public:
  TProgressRun(Progress& progress, int64_t max, const std::string& caption) : progress_(progress) {
    progress_.Start(0, max, caption);
  }
  ~TProgressRun() { progress_.Finish(); }
  TProgressRun(const TProgressRun&) = delete;
  TProgressRun& operator=(const TProgressRun&) = delete;

 private:
  Progress& progress_;
};

// Progress that nobody watches and nobody cancels.
class TNoProgress : public Progress {
 public:
  void Step(int64_t) override {}
  bool Cancelled() override { return false; }
};

// ---- The progress window ----------------------------------------------------

// Opens the progress window with a range and a caption, unless one is open
// (then nothing changes).
void ShowProgress(int64_t min, int64_t max, const std::string& caption);
// Adds delta to the gauge (kept within the range); nothing when no window is
// open.
void StepProgress(int64_t delta);
// Closes the window when one is open.
void CloseProgress();
// The window's state.
const TProgressWindowState& ProgressWindowState();
// The cancel button of the window: marks the run to be stopped.
void RequestProgressCancel();

// The Progress that shows the progress window: Start opens it (unless one is
// already open, which then keeps its range and caption), Step advances it,
// Cancelled reports its cancel button, Finish (or the destructor) closes it
// when this object opened it.
class TProgressWindow : public Progress {
 public:
  TProgressWindow() = default;
  ~TProgressWindow() override { Finish(); }
  TProgressWindow(const TProgressWindow&) = delete;
  TProgressWindow& operator=(const TProgressWindow&) = delete;

  void Start(int64_t min, int64_t max, const std::string& caption) override;
  void Step(int64_t delta = 1) override;
  bool Cancelled() override;
  void Finish() override;

 private:
  bool opened_ = false;
};

}  // namespace shell

#endif  // TABULIX_SHELL_PROGRESS_H_
