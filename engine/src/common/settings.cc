/*
 * A single process-wide Settings object, built on first use and kept for the life of the process.
 */
#include "common/settings.h"

namespace trv {

Settings& GlobalSettings() {
  static Settings settings;
  return settings;
}

}  // namespace trv
