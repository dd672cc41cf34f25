// Confinement of a session's file access to the folders it needs, with the
// kernel's Landlock (unprivileged, one-way).  The path guard already keeps the
// file names of table commands inside the databases; this holds for every
// file the session's process opens, including those an SQL text names.
#ifndef TABULIX_SERVER_SANDBOX_H_
#define TABULIX_SERVER_SANDBOX_H_

#include <string>
#include <vector>

namespace zserver {

struct TSandboxFolder {
  std::string path;
  bool write = false;    // files may be created, changed and removed beneath
  bool execute = false;  // libraries beneath may be loaded
};

// True when this kernel offers Landlock.
bool SandboxAvailable();

// From now on the calling process (and its children) may open files only
// beneath `folders`, as each allows.  False with the reason when the kernel
// cannot confine the process (nothing is changed then).  Folders that do not
// exist are skipped.
bool ConfineFiles(const std::vector<TSandboxFolder>& folders, std::string& reason);

}  // namespace zserver

#endif  // TABULIX_SERVER_SANDBOX_H_
