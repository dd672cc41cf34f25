/*
 * Confines the calling process's file access with the kernel's Landlock. Version asks the kernel
 * for its Landlock ABI version, and ConfineFiles builds a ruleset over read, execute and write
 * rights. It adds one path-beneath rule per folder that opens, then sets no-new-privs and
 * restricts the process to the ruleset. The ruleset descriptor is closed on each way out, and any
 * failure returns the errno text in reason.
 */
#include "sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zserver {
namespace {

// Rights of later Landlock versions, for headers that predate them.
constexpr uint64_t kRefer = 1ULL << 13;     // version 2
constexpr uint64_t kTruncate = 1ULL << 14;  // version 3

constexpr uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t kExecute = LANDLOCK_ACCESS_FS_EXECUTE;
// Rights of the first Landlock version that change the tree beneath a folder; a folder with write
// gets all of them.
constexpr uint64_t kWriteV1 = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                              LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                              LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                              LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                              LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

long Version() {
  // With no attributes and the version flag, the call returns the ABI version, or -1 with errno
  // set when the kernel lacks Landlock.
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

}  // namespace

bool SandboxAvailable() { return Version() >= 1; }

bool ConfineFiles(const std::vector<TSandboxFolder>& folders, std::string& reason) {
  long version = Version();
  if (version < 1) {
    reason = std::string("Landlock is not available: ") + std::strerror(errno);
    return false;
  }
  // Refer and truncate are handled only when the kernel knows them, since a ruleset that names
  // unknown rights is refused.
  uint64_t write = kWriteV1 | (version >= 2 ? kRefer : 0) | (version >= 3 ? kTruncate : 0);
  landlock_ruleset_attr attributes{};
  // Every right handled here and not granted beneath some folder is denied everywhere, so files
  // outside the folders cannot even be read.
  attributes.handled_access_fs = kRead | kExecute | write;
  int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) {
    reason = std::string("landlock_create_ruleset: ") + std::strerror(errno);
    return false;
  }
  for (const TSandboxFolder& folder : folders) {
    // O_PATH only names the folder for the rule; a path that does not open is skipped, not an
    // error.
    int fd = ::open(folder.path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;
    landlock_path_beneath_attr rule{};
    rule.parent_fd = fd;
    rule.allowed_access = kRead | (folder.execute ? kExecute : 0) | (folder.write ? write : 0);
    long rc = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    // errno is saved because the close below may change it.
    int saved = errno;
    ::close(fd);
    if (rc != 0) {
      reason = "landlock_add_rule " + folder.path + ": " + std::strerror(saved);
      ::close(ruleset);
      return false;
    }
  }
  // Landlock requires no-new-privs before an unprivileged process may restrict itself; the
  // restriction also passes to its children.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
    reason = std::string("landlock_restrict_self: ") + std::strerror(errno);
    ::close(ruleset);
    return false;
  }
  ::close(ruleset);
  return true;
}

}  // namespace zserver
