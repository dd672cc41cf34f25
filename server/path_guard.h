// Where a client's file names may lead: only into the configured database
// folders.  A client names a file relative to a database ("CUST.DBF",
// "sub/CUST.NTX", or "SALES/CUST.NTX" with the database's name in front);
// absolute names, drive letters, ".." and names that leave the folder
// through a symbolic link are refused.  Names the server hands back are made
// relative the same way, so that no server path reaches a client.
#ifndef TABULIX_SERVER_PATH_GUARD_H_
#define TABULIX_SERVER_PATH_GUARD_H_

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server_config.h"

namespace zserver {

class TPathGuard {
 public:
  explicit TPathGuard(const TServerConfig& config) : config_(config) {}

  enum TNeed { kExisting, kNew };
  // The absolute path of `client_name` in database `context` (the database
  // of the table concerned); for kExisting the file must exist, for kNew its
  // folder must.  A name without extension is taken as it stands.  Finds
  // the file without regard to case when the exact name is not there.
  // Returns nullopt with the reason in `error`.  A name that leads into a
  // database the user may not use gets the answer it would get if that
  // database did not exist (the exact cause goes to the log).
  std::optional<std::string> Resolve(const std::string& context, const std::string& client_name, TNeed need,
                                     std::string& error) const;
  // How a client sees a server path: relative to `context`'s folder, with
  // another database's name in front, or the bare file name.
  std::string ClientName(const std::string& context, const std::string& server_path) const;
  // The name of the database whose folder holds `server_path` ("" if none).
  std::string DatabaseOf(const std::string& server_path) const;
  // The canonical folder of a database, or nullptr (also for one the user
  // may not use).
  const TDatabase* Database(const std::string& name) const;
  // From now on only the databases named are used (the user's rights).
  void Allow(const std::vector<std::string>& names);
  // True for a configured database the user may not use.
  bool Denied(const std::string& name) const;
  // The refusal of a database the user may not use (named as configured).
  std::string NoRights(const std::string& name) const;
  // Where the exact cause goes when something the user may not see is
  // answered as if it did not exist (the server's log).
  void SetHiddenLog(std::function<void(const std::string&)> log) { hidden_log_ = std::move(log); }
  // Notes `cause` for the administrator when it is not empty.
  void NoteHidden(const std::string& cause) const;
  // The exact cause (for the log, never for the client) when a name leads
  // into a database the user may not use,
  // whichever way it is named: by the database's name, by its folder, or by
  // a path that begins with either or leads there from `context`'s folder
  // ("../OTHER/CUST.DBF").  "" for any other name.
  std::string RightsRefusal(const std::string& name, const std::string& context = std::string()) const;

 private:
  const TServerConfig& config_;
  // Upper-cased names of the databases that may be used (nullopt: all).
  std::optional<std::set<std::string>> allowed_;
  std::function<void(const std::string&)> hidden_log_;
};

}  // namespace zserver

#endif  // TABULIX_SERVER_PATH_GUARD_H_
