// Whether two paths name one table file.
#pragma once

#include <filesystem>
#include <system_error>

namespace trv {

// The same file on disk, or (when either does not exist yet) the same path
// once made absolute and normalised.
inline bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

}  // namespace trv
