// A scratch folder for the settings tests, removed afterwards.
#ifndef TABULIX_SETTINGS_TESTS_SETTINGS_TEST_UTIL_H_
#define TABULIX_SETTINGS_TESTS_SETTINGS_TEST_UTIL_H_

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace settings::testing {

// Each instance makes a new folder named from the process id and a per-process counter, so tests
// and parallel runs never share files. Any leftover folder of the same name is removed first. The
// destructor removes the folder and ignores errors.
class ScratchFolder {
 public:
  ScratchFolder() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("tabulix-settings-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // The path ends in '/', so callers append file names directly.
  std::string Path() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
  // Binary mode keeps \r\n exactly as stored, which the line break checks depend on. A missing
  // file reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace settings::testing

#endif  // TABULIX_SETTINGS_TESTS_SETTINGS_TEST_UTIL_H_
