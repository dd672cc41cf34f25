// What the program's one progress window shows: the state progress.h keeps
// and the prompt service (prompt_service.h) draws or records.
#ifndef TABULIX_SHELL_PROGRESS_STATE_H_
#define TABULIX_SHELL_PROGRESS_STATE_H_

#include <cstdint>
#include <string>

namespace shell {

// What the progress window shows.
struct TProgressWindowState {
  bool open = false;
  int64_t min = 0;
  int64_t max = 0;
  int64_t position = 0;     // starts at min
  std::string caption;
  bool cancel_requested = false;
};

}  // namespace shell

#endif  // TABULIX_SHELL_PROGRESS_STATE_H_
