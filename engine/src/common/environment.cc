/*
 * Keeps the default environment and each thread's pointer to its current one, and gives the
 * settings of whichever environment is current.
 */
#include "common/environment.h"

namespace trv {

// constinit makes the pointer zero at compile time, so reading it on any thread needs no
// initialisation check.
constinit thread_local Environment* current_environment = nullptr;

Environment& DefaultEnvironment() {
  static Environment environment;
  return environment;
}

// Stores the default in the thread's pointer, so later CurrentEnvironment calls on this thread
// take the fast path.
Environment& FirstEnvironment() { return *(current_environment = &DefaultEnvironment()); }

// Passing nullptr makes the next look-up fall back to the default again, through FirstEnvironment.
void SelectEnvironment(Environment* environment) { current_environment = environment; }

Settings& CurrentSettings() { return CurrentEnvironment().settings; }

}  // namespace trv
