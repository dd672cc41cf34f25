// The set-up of tests of the C interface: a fresh folder per test, the engine's
// errors collected through its callback, and the engine's session closed and
// its hooks reset afterwards.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "trv60.h"

namespace trv::testing {

// What the error callback saw.
struct CapturedErrors {
  std::vector<int> numbers;        // every error number, in order
  std::string message, detail;     // of the last error
  std::vector<std::string> seen;   // every error as "number message detail"
};

inline void CaptureError(const TQ_ERROR* e) {
  auto* c = static_cast<CapturedErrors*>(e->user_data);
  c->numbers.push_back(e->number);
  c->message = e->message;
  c->detail = e->detail;
  c->seen.push_back(std::to_string(e->number) + " " + e->message + " " + e->detail);
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

class CapiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("trv_") + info->test_suite_name() + "_" + std::to_string(::getpid()) + "_" +
                       info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir_);
    tq_SetErrorFunc(CaptureError, &errors_);
  }
  void TearDown() override {
    tq_FinalizeSession();
    tq_SetErrorFunc(nullptr, nullptr);
    tq_SetGaugeHook(nullptr, nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  CapturedErrors errors_;
};

}  // namespace trv::testing
