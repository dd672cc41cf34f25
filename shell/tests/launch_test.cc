// Launching documents and programs: always an argument list, never a shell.
#include "shell/launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace shell {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory named after the process id, removed again on teardown.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("tabulix-launch-" + std::to_string(::getpid()))).string() + "/";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(LaunchTest, PlansStartProgramsDirectlyAndDocumentsThroughTheDesktop) {
  const std::string program = dir_ + "tool";
  std::ofstream(program) << "#!/bin/sh\n";
  fs::permissions(program, fs::perms::owner_all);
  std::ofstream(dir_ + "notes.txt") << "x";
  // Programs run directly with the whole parameter string as one argument. Documents and URLs go
  // to xdg-open with the file as the only argument and the parameters dropped. A name starting
  // with a dash gets a "./" prefix so it cannot be read as an option. The verb is matched without
  // case, and an empty verb counts as open. An empty file or any other verb plans nothing.
  struct Case {
    std::string file, parameters, verb;
    bool planned;
    std::string program;
    std::vector<std::string> arguments;
  } cases[] = {
      {program, "/data/a b.dbf :screen left = 25, top = 25", "open", true, program,
       {"/data/a b.dbf :screen left = 25, top = 25"}},
      {program, "", "OPEN", true, program, {}},
      {dir_ + "notes.txt", "ignored", "open", true, "xdg-open", {dir_ + "notes.txt"}},
      {"https://example.org/a?b=1&c=2", "", "", true, "xdg-open", {"https://example.org/a?b=1&c=2"}},
      {"-rf.txt", "", "open", true, "xdg-open", {"./-rf.txt"}},
      {"", "", "open", false, "", {}},
      {dir_ + "notes.txt", "", "print", false, "", {}},
  };
  for (const Case& c : cases) {
    TLaunchPlan plan;
    EXPECT_EQ(PlanLaunch(c.file, c.parameters, c.verb, plan), c.planned) << c.file;
    EXPECT_EQ(plan.program, c.program) << c.file;
    EXPECT_EQ(plan.arguments, c.arguments) << c.file;
  }
  EXPECT_FALSE(LaunchDocument(""));
  EXPECT_FALSE(LaunchDocument(dir_ + "notes.txt", "", "edit"));
}

TEST_F(LaunchTest, ParametersReachTheProgramAsOneUntouchedArgument) {
  const std::string program = dir_ + "record-args";
  const std::string out = dir_ + "args.txt";
  // The script writes to a temporary file and renames it, so the poll below never reads a
  // half-written result.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out << ".tmp'\nmv '" << out << ".tmp' '"
                         << out << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  // The parameters hold a semicolon, command substitutions and backticks. The test passes only if
  // they arrive as exactly one argument, giving the count "1", and no file named pwned is created.
  const std::string parameters = "/data/x; touch " + dir_ + "pwned $(id) `id` :screen left = 1, top = 2";
  ASSERT_TRUE(LaunchDocument(program, parameters, "open"));
  // The launch does not wait for the program, so this polls for up to 200 × 10 ms, which is two
  // seconds.
  for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(out);
  std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(recorded, "1|" + parameters + "|");
  EXPECT_FALSE(fs::exists(dir_ + "pwned"));
}

}  // namespace
}  // namespace shell
