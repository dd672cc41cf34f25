// Where the server list keeps its passwords.  SQLConnMgr.DBF never holds a
// password in clear: its ZVRPASS field holds a reference ("@K" or "@F" and 16
// hexadecimal digits) to a secret kept in one of two stores:
//  - the desktop keyring through libsecret (Secret Service), when a session
//    bus is there and its keyring answers: the keyring guards the secret with
//    the user's login;
//  - otherwise a file of secrets in the user's config folder, each sealed
//    (libsodium secretbox, a fresh nonce each) with a 32-byte key kept beside
//    it; both files are the user's own with mode 0600 and are replaced
//    through a temporary file and a rename.
// The reference names its store, so a secret is read back from the store that
// holds it.  A password is revealed only when a connection is made with it.
#ifndef TABULIX_SQLWINDOW_PASSWORD_VAULT_H_
#define TABULIX_SQLWINDOW_PASSWORD_VAULT_H_

#include <memory>
#include <string>

namespace sqlwindow {

class TSecretStore {
 public:
  virtual ~TSecretStore() = default;
  // 'K' keyring, 'F' file: the letter of the store in a reference.
  virtual char Letter() const = 0;
  // A short description for the user ("desktop keyring", "encrypted file ...").
  virtual std::string Describe() const = 0;
  // False with `error` set when the secret cannot be stored / found.
  virtual bool Store(const std::string& id, const std::string& secret, std::string& error) = 0;
  virtual bool Lookup(const std::string& id, std::string& secret, std::string& error) = 0;
  virtual void Remove(const std::string& id) = 0;
};

// The sealed file store in `folder` (created 0700 when missing).
std::unique_ptr<TSecretStore> MakeFileSecretStore(const std::string& folder);
// The keyring store, or nullptr when no keyring is reachable (no session bus,
// no Secret Service, no default collection).
std::unique_ptr<TSecretStore> MakeKeyringSecretStore();

class TPasswordVault {
 public:
  // The keyring when reachable, else the file store in `config_folder`
  // (the program's config folder plus "Tabulix/").
  static std::unique_ptr<TPasswordVault> Open(const std::string& config_folder);
  // A vault over given stores (tests); `keyring` may be null.
  TPasswordVault(std::unique_ptr<TSecretStore> keyring, std::unique_ptr<TSecretStore> file);

  // The store new passwords go to, described for the user.
  std::string StoreDescription() const;
  char StoreLetter() const;

  // True when `stored` is a reference rather than a password in clear.
  static bool IsReference(const std::string& stored);
  // Keeps the password and returns the reference to store in ZVRPASS
  // (an empty password is stored as ""); "" with `error` set on failure.
  std::string Protect(const std::string& password, std::string& error);
  // The password behind a stored value: a reference is looked up in its
  // store; a value that is no reference (a list written by an older program)
  // is the password itself.  False with `error` when it cannot be read.
  bool Reveal(const std::string& stored, std::string& password, std::string& error);
  // Drops the secret behind a reference (nothing for other values).
  void Forget(const std::string& stored);

 private:
  TSecretStore* StoreFor(char letter) const;
  std::unique_ptr<TSecretStore> keyring_;
  std::unique_ptr<TSecretStore> file_;
};

}  // namespace sqlwindow

#endif  // TABULIX_SQLWINDOW_PASSWORD_VAULT_H_
