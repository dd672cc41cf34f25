// A confined process opens files only beneath the folders it was given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sandbox.h"
#include "server_test_support.h"

namespace zserver {
namespace {

TEST(Sandbox, FilesOutsideTheFoldersCannotBeOpened) {
  // Skipped rather than failed when the kernel has no Landlock.
  if (!SandboxAvailable()) GTEST_SKIP() << "no Landlock in this kernel";
  testing::ScratchFolder scratch;
  std::string inside = scratch.Sub("database");
  std::string readable = scratch.Sub("libraries");
  scratch.Write("libraries/lib.txt", "x");
  scratch.Write("outside.txt", "secret");
  // Confinement happens in a forked child so the test process keeps its own access; the child
  // reports only through its exit status.
  pid_t child = ::fork();
  if (child == 0) {
    std::string reason;
    // Exit code 10 marks a failed ConfineFiles; after it each failed expectation sets its own bit,
    // 1 through 64, so a status of 16 means only that the outside file could be read.
    if (!ConfineFiles({{inside, true, false}, {readable, false, true}}, reason)) ::_exit(10);
    int code = 0;
    // Inside: create, write, read back, remove.
    int fd = ::open((inside + "/NEW.DBF").c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0 || ::write(fd, "ok", 2) != 2) code |= 1;
    ::close(fd);
    if (::unlink((inside + "/NEW.DBF").c_str()) != 0) code |= 2;
    // Read-only folder: reading yes, writing no.
    if (::open((readable + "/lib.txt").c_str(), O_RDONLY) < 0) code |= 4;
    if (::open((readable + "/new.txt").c_str(), O_CREAT | O_WRONLY, 0600) >= 0) code |= 8;
    // Outside: nothing.
    if (::open((scratch.Path() / "outside.txt").c_str(), O_RDONLY) >= 0) code |= 16;
    if (::open("/etc/hostname", O_RDONLY) >= 0) code |= 32;
    if (::open((scratch.Path() / "created.txt").c_str(), O_CREAT | O_WRONLY, 0600) >= 0) code |= 64;
    ::_exit(code);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent, still unconfined, confirms that the refused create left no file behind.
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "created.txt"));
}

}  // namespace
}  // namespace zserver
