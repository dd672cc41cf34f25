#include "common/environment.h"

namespace trv {

namespace {
thread_local Environment* current_environment = nullptr;
}  // namespace

Environment& DefaultEnvironment() {
  static Environment environment;
  return environment;
}

// A thread that selected none keeps a pointer to the default environment
// after its first look-up: every call reads its settings, and the guard of the
// function-local static is not worth asking each time.
Environment& CurrentEnvironment() {
  if (Environment* e = current_environment) [[likely]]
    return *e;
  return *(current_environment = &DefaultEnvironment());
}

void SelectEnvironment(Environment* environment) { current_environment = environment; }

Settings& CurrentSettings() { return CurrentEnvironment().settings; }

}  // namespace trv
