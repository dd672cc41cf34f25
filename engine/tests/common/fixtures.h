// Where tests find the reference tables: $TABULIX_FIXTURES_DIR, else the folder compiled in.
#pragma once

#include <cstdlib>
#include <string>

namespace trv::testing {

inline std::string FixturesDir() {
  if (const char* env = std::getenv("TABULIX_FIXTURES_DIR"); env && *env) return env;
  return TABULIX_FIXTURES_DIR;
}

}  // namespace trv::testing
