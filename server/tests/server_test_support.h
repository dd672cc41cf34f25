// Scratch folders for the server's tests.
#ifndef TABULIX_SERVER_TESTS_SERVER_TEST_SUPPORT_H_
#define TABULIX_SERVER_TESTS_SERVER_TEST_SUPPORT_H_

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zserver::testing {

namespace fs = std::filesystem;

// Asks `ready` every few milliseconds until it holds; false when `deadline`
// passes first.  Tests wait for a state this way, never for a fixed time.
template <class Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class ScratchFolder {
 public:
  ScratchFolder() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("zorvan-server-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
    path_ = fs::canonical(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return path_; }
  std::string Sub(const std::string& name) const {
    fs::create_directories(path_ / name);
    return (path_ / name).string();
  }
  void Write(const std::string& relative, const std::string& text) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

}  // namespace zserver::testing

#endif  // TABULIX_SERVER_TESTS_SERVER_TEST_SUPPORT_H_
