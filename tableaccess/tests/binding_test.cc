// Loading and binding the engine library: by path in the program folder only,
// missing library and missing exports reported as errors, never called and
// never ending the process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"

namespace tableaccess {
namespace {

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRVEngine().UnloadEngine();
    SetEngineLoadFailureHandler([this](const std::string& message) { reported.push_back(message); });
  }
  void TearDown() override {
    TRVEngine().UnloadEngine();
    TRVEngine().SetLibraryPath("");
  }
  std::vector<std::string> reported;
};

TEST_F(BindingTest, LibraryIsLookedForInTheProgramFolder) {
  EXPECT_EQ(ProgramFolder(), std::string(TABULIX_PROGRAM_DIR) + "/");
  EXPECT_EQ(TRVEngine().LibraryPath(), std::string(TABULIX_PROGRAM_DIR) + "/libTRV60.so");
}

TEST_F(BindingTest, MissingLibraryIsReportedAndCallsRaise) {
  TRVEngine().SetLibraryPath(std::string(TABULIX_PROGRAM_DIR) + "/no-such-dir/libTRV60.so");
  EXPECT_FALSE(EnsureEngineLoaded());
  EXPECT_FALSE(EngineLoaded());
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].rfind("Unable to load required Zorvan DLL: libTRV60.so", 0), 0u) << reported[0];
  try {
    LocalEngine().RecCount();
    ADD_FAILURE() << "called through an empty binding";
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "Unable to load required Zorvan DLL: libTRV60.so");
  }
  EXPECT_EQ(reported.size(), 2u);  // the call tried to load once more
}

TEST_F(BindingTest, BareNameIsNotSearchedFor) {
  TRVEngine().SetLibraryPath("libTRV60.so");
  EXPECT_FALSE(TRVEngine().LoadEngine());
}

TEST_F(BindingTest, MissingExportRaisesAndBoundOnesWork) {
  TRVEngine().SetLibraryPath(std::string(TABULIX_PROGRAM_DIR) + "/libtabulix_fake_trv.so");
  ASSERT_TRUE(EnsureEngineLoaded());
  EXPECT_TRUE(EnsureEngineLoaded());  // a second call does nothing
  EXPECT_TRUE(reported.empty());
  auto* string_type = static_cast<int16_t*>(dlsym(TRVEngine().Handle(), "fake_string_type"));
  ASSERT_NE(string_type, nullptr);
  EXPECT_EQ(*string_type, 1);  // set right after binding
  EXPECT_EQ(LocalEngine().Version(), "fake 1.0");
  EXPECT_EQ(LocalEngine().RecCount(), 42);
  EXPECT_EQ(TRV().tq_Count, nullptr);
  try {
    LocalEngine().Count();
    ADD_FAILURE() << "called through an empty binding";
  } catch (const EZorvanError& e) {
    EXPECT_STREQ(e.what(), "Unable to find function tq_Count in libTRV60.so");
  }
  TRVEngine().UnloadEngine();
  EXPECT_EQ(TRV().tq_Version, nullptr);
}

}  // namespace
}  // namespace tableaccess
