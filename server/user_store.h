// The users of zorvan-server: one line per user in the users file,
//
//   NAME:argon2id:<opslimit>:<memlimit>:<salt>:<stored key>:<server key>
//
// (see tableaccess/server_auth.h for what the keys are).  The file holds no
// password and nothing from which a login could be made; it is still written
// with mode 0600, through a temporary file and a rename.  Names are stored
// upper-cased, as clients send them.
#ifndef TABULIX_SERVER_USER_STORE_H_
#define TABULIX_SERVER_USER_STORE_H_

#include <map>
#include <optional>
#include <string>

#include "protocol/server_auth.h"

namespace zserver {

class TUserStore {
 public:
  // Reads the users file; a missing file is an empty store.  False (with the
  // reason) for a file that cannot be read or a malformed line.
  bool Load(const std::string& path, std::string& error);
  // The credentials of a user (any case), or nullptr.
  const tableaccess::auth::TStoredCredentials* Find(const std::string& name) const;
  size_t Count() const { return users_.size(); }

  // Adds or replaces `name` with credentials made from `password` at
  // `cost`, and writes the file.  False (with the reason) when the name is
  // not usable (empty, longer than 255 characters, holding ":" or a control
  // character) or the file cannot be written.
  static bool AddUser(const std::string& path, const std::string& name, const std::string& password,
                      std::string& error,
                      tableaccess::auth::TPwHashCost cost = tableaccess::auth::InteractiveCost());

 private:
  std::map<std::string, tableaccess::auth::TStoredCredentials> users_;
};

}  // namespace zserver

#endif  // TABULIX_SERVER_USER_STORE_H_
