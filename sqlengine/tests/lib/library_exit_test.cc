// A caller that exits with queries still prepared and open: the library
// frees them while the process ends and the process ends cleanly.  The
// caller is a small C program (tests/lib/programs/exit_with_prepared_query.c)
// run from the program folder.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "library_fixture.h"

namespace sqlengine::testing {
namespace {

TEST(LibraryExit, ACallerExitingWithPreparedQueriesEndsCleanly) {
  const std::string program = std::string(TABULIX_PROGRAM_DIR) + "/exit_with_prepared_query";
  ASSERT_TRUE(fs::exists(program)) << program;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    TScratchFolder folder;
    const std::string command = "'" + program + "' '" + LibraryPath() + "' '" + folder.Path() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The table it made is there.
    EXPECT_TRUE(fs::exists(folder.Path() + "PEOPLE.DBF") || fs::exists(folder.Path() + "PEOPLE.dbf"));
  }
}

}  // namespace
}  // namespace sqlengine::testing
