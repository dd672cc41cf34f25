// The SQL server list SQLConnMgr.DBF: named definitions of a local folder of
// DBF files or of a database server, kept in a FoxPro table with a tag
// SVRNAME in the program's data folder.  ZVRPASS holds a reference into the
// password vault, never a password in clear; a list written by an older
// program gets its passwords moved into the vault when it is opened.
//
// The table is opened for each change and closed afterwards, so other
// running copies of the program see the change and a deletion can pack the
// table with it to itself.
#ifndef TABULIX_SQLWINDOW_SERVER_LIST_H_
#define TABULIX_SQLWINDOW_SERVER_LIST_H_

#include <optional>
#include <string>
#include <vector>

#include "sqlwindow/password_vault.h"

namespace settings {
class TRegIniFile;
}

namespace sqlwindow {

inline constexpr char kServerListFileName[] = "SQLConnMgr.DBF";
inline constexpr char kServerListTag[] = "SVRNAME";

// One definition (a record of the list).
struct TServerDefinition {
  std::string name;                // SVRNAME, trimmed
  int type = 1;                    // SVRTYPE: 0 local, 1 server
  std::string local_path;          // LCLPATH
  std::string host;                // ZVRHOST
  int port = 0;                    // ZVRPORT
  std::string user;                // ZVRUSER
  std::string stored_password;     // ZVRPASS: a vault reference ("" none)
  bool IsLocal() const { return type == 0; }
};

// Host, port, user and password of a new definition: the settings
// kSQLServerDefault* (their defaults 127.0.0.1, 5000, SYSDBA and the built-in
// password); type server.
TServerDefinition NewDefinitionDefaults(const settings::TRegIniFile& reg, std::string& password);

class TServerList {
 public:
  // `folder`: where the list lives (the program's data folder plus "data/").
  TServerList(std::string folder, TPasswordVault& vault);

  std::string FileName() const;
  // Opens the list: creates it with its tag when missing; an existing file
  // is checked against the 11 fields and rebuilt when it differs (its
  // definitions kept; the old files copied to "SQLConnMgr-<time>.bak..."
  // first), the tag made when missing, clear passwords moved into the vault.
  // A file that cannot be opened or rebuilt stays as it is; false with
  // `error` ("Error opening <file>" or "Error getting current structure for
  // SQLConnMgr table..." and the reason).
  bool Open(std::string& error);
  bool IsOpen() const { return open_; }
  // The backup written by the last rebuild ("" none).
  const std::string& LastBackup() const { return last_backup_; }

  // The definitions in SVRNAME order (empty names left out).
  const std::vector<TServerDefinition>& Definitions() const { return definitions_; }
  std::vector<std::string> Names() const;
  // Position of a name (trimmed; exact), -1 when absent.
  int IndexOf(const std::string& name) const;
  const TServerDefinition* Find(const std::string& name) const;

  // Adds a definition; the password goes into the vault.  False with
  // `error` for an empty name, a name already used, or a failed write.
  bool Add(TServerDefinition definition, const std::string& password, std::string& error);
  // Rewrites the definition named `name` (its name may change); a password
  // replaces the stored one only when given.
  bool Update(const std::string& name, TServerDefinition definition, const std::optional<std::string>& password,
              std::string& error);
  // Deletes the definition, packs the table and forgets its password.
  bool Delete(const std::string& name, std::string& error);
  // The password of a definition, read from the vault.
  bool RevealPassword(const TServerDefinition& definition, std::string& password, std::string& error) const;
  TPasswordVault& Vault() const { return vault_; }

  // Reads the definitions again.
  bool Reload(std::string& error);

 private:
  std::string folder_;
  TPasswordVault& vault_;
  bool open_ = false;
  std::string last_backup_;
  std::vector<TServerDefinition> definitions_;
};

}  // namespace sqlwindow

#endif  // TABULIX_SQLWINDOW_SERVER_LIST_H_
