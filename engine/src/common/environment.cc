#include "common/environment.h"

namespace trv {

namespace {
thread_local Environment* current_environment = nullptr;
}  // namespace

Environment& DefaultEnvironment() {
  static Environment environment;
  return environment;
}

Environment& CurrentEnvironment() {
  Environment* e = current_environment;
  return e != nullptr ? *e : DefaultEnvironment();
}

void SelectEnvironment(Environment* environment) { current_environment = environment; }

Settings& CurrentSettings() { return CurrentEnvironment().settings; }

}  // namespace trv
