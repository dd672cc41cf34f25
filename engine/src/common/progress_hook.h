// The gauge callback of an engine session, kept in its Environment
// (common/environment.h) and called through common/progress.h.
#pragma once

#include <functional>

namespace trv {

// Returns false when the caller asked to cancel.
using ProgressHook = std::function<bool(int percent)>;

}  // namespace trv
