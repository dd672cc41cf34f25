// What a work area (work_area.h) asks of the session that holds it (session.h):
// the other work areas, for ALIAS->FIELD in expressions, copies that must not
// land on an open table and the records of another work area; and the cache of
// compiled expressions, which a reopened table makes stale.
#pragma once

#include <filesystem>
#include <string_view>

namespace trv::storage {

class WorkArea;

class AreaHost {
 public:
  virtual ~AreaHost() = default;
  // The work area open under `alias` (nullptr when none).
  virtual WorkArea* FindByAlias(std::string_view alias) const = 0;
  // Whether some work area has `path` open.
  virtual bool IsOpen(const std::filesystem::path& path) const = 0;
  // Forgets the compiled expressions.
  virtual void DropCache() = 0;
};

}  // namespace trv::storage
