/*
 * Keeps server-list passwords out of the list file. TPasswordVault hands each password to a secret
 * store and returns a short reference naming that store and a random id; later it turns such a
 * reference back into the password, or drops its secret. Two stores implement TSecretStore. The
 * file store seals each secret with libsodium secretbox under a key file kept beside it. When
 * built with libsecret and a keyring answers, the keyring store finds each secret by a schema
 * attribute. New passwords go to the keyring when one was found at Open, else to the file store,
 * and lookups go to whichever store the reference's letter names.
 */
#include "sqlwindow/password_vault.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#ifdef TABULIX_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace sqlwindow {
namespace {

namespace fs = std::filesystem;

// A reference's id is 16 hexadecimal digits made from 8 random bytes in Protect; IsReference
// counts on exactly this length.
constexpr size_t kIdDigits = 16;
// Both files live in the store's folder: the key file holds the raw key bytes, and the secrets
// file holds one "id hex" line per secret.
constexpr char kKeyFile[] = "sqlconnmgr.key";
constexpr char kSecretsFile[] = "sqlconnmgr.secrets";

// sodium_bin2hex writes a terminating NUL, so the buffer gets one byte more than two digits per
// byte and is cut back afterwards; for 8 bytes the buffer is 17 and the result 16 characters.
std::string ToHex(const unsigned char* data, size_t size) {
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), data, size);
  hex.resize(size * 2);
  return hex;
}

// Decodes into `bytes`, sized to half the text; it fails unless that whole size was filled, so
// text that stops decoding early is rejected.
bool FromHex(const std::string& hex, std::string& bytes) {
  bytes.assign(hex.size() / 2, '\0');
  size_t length = 0;
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(), hex.size(), nullptr,
                     &length, nullptr) != 0 ||
      length != bytes.size())
    return false;
  return true;
}

// Writes `content` to `path` with mode 0600 through a temporary file and a rename.
bool WritePrivateFile(const fs::path& path, const std::string& content, std::string& error) {
  // The new content goes to a sibling ".tmp" file first, so a failed write leaves the existing
  // file as it was.
  fs::path temp = path;
  temp += ".tmp";
  // O_NOFOLLOW refuses a symbolic link in place of the temporary file; the 0600 mode given to open
  // applies only when the file is created, hence the fchmod for a leftover temporary file.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "Cannot write " + temp.string() + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0600);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop continues from where the last call stopped;
  // a zero or failed write ends it and removes the temporary file.
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      error = "Cannot write " + temp.string() + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, and close always runs with its failure counting too, so
  // a file that may be incomplete never replaces the old one.
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  // rename replaces `path` in one step within one file system, so readers see either the old or
  // the new whole file.
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = "Cannot write " + path.string() + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Reads a file that must be the user's own and not readable by others.
bool ReadPrivateFile(const fs::path& path, std::string& content, bool& exists, std::string& error) {
  // A missing file is success with `exists` false, letting callers tell "not created yet" from a
  // read error.
  exists = false;
  // O_NOFOLLOW makes the open fail when `path` is a symbolic link.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = "Cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  exists = true;
  struct stat info {};
  // The open descriptor is checked, not the path, so the checks apply to what is actually read: a
  // regular file owned by the effective user.
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = path.string() + " does not belong to this user";
    return false;
  }
  // A file that others could read is made private again.
  if ((info.st_mode & 077) != 0) ::fchmod(fd, 0600);
  content.clear();
  char buffer[4096];
  // Reads in 4096-byte pieces until read returns 0 at end of file; a read error closes the file
  // and fails.
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      error = "Cannot read " + path.string() + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// Seals each secret with secretbox under one key and keeps all sealed secrets as hex lines in one
// file; every Store and every effective Remove rewrites the whole secrets file.
class TFileSecretStore : public TSecretStore {
 public:
  explicit TFileSecretStore(const std::string& folder) : folder_(folder) {}
  char Letter() const override { return 'F'; }
  std::string Describe() const override {
    return "an encrypted file (" + (folder_ / kSecretsFile).string() + ", key in " + (folder_ / kKeyFile).string() +
           ", both readable by you only)";
  }

  // Gets or creates the key and loads the existing entries before sealing, since Save writes the
  // whole map back; a fresh random nonce per secret is kept in front of its ciphertext.
  bool Store(const std::string& id, const std::string& secret, std::string& error) override {
    std::string key;
    std::map<std::string, std::string> entries;
    if (!Key(true, key, error) || !Load(entries, error)) return false;
    std::string nonce(crypto_secretbox_NONCEBYTES, '\0');
    randombytes_buf(nonce.data(), nonce.size());
    // secretbox output is the message plus a 16-byte MAC, so an 8-byte password seals to 24 bytes;
    // with the 24-byte nonce in front the entry holds 48 bytes, 96 hex digits.
    std::string sealed(crypto_secretbox_MACBYTES + secret.size(), '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()),
                          reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                          reinterpret_cast<const unsigned char*>(nonce.data()),
                          reinterpret_cast<const unsigned char*>(key.data()));
    // The key is wiped from memory as soon as sealing is done.
    sodium_memzero(key.data(), key.size());
    std::string both = nonce + sealed;
    // Storing under an id that already exists replaces its entry.
    entries[id] = ToHex(reinterpret_cast<const unsigned char*>(both.data()), both.size());
    return Save(entries, error);
  }

  // The id is looked up before the key is read, so a missing entry is reported as such; the key is
  // never created here, since a new key could not open any stored secret.
  bool Lookup(const std::string& id, std::string& secret, std::string& error) override {
    std::map<std::string, std::string> entries;
    std::string key;
    if (!Load(entries, error)) return false;
    auto found = entries.find(id);
    if (found == entries.end()) {
      error = "The stored password was not found in " + (folder_ / kSecretsFile).string();
      return false;
    }
    if (!Key(false, key, error)) return false;
    std::string both;
    // An entry must hold at least a nonce and a MAC, 40 bytes; the secret is what remains after
    // them, so 48 bytes leave 8.
    if (!FromHex(found->second, both) || both.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
      error = "The stored password is damaged";
      return false;
    }
    size_t sealed_size = both.size() - crypto_secretbox_NONCEBYTES;
    secret.assign(sealed_size - crypto_secretbox_MACBYTES, '\0');
    int rc = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char*>(secret.data()),
        reinterpret_cast<const unsigned char*>(both.data()) + crypto_secretbox_NONCEBYTES, sealed_size,
        reinterpret_cast<const unsigned char*>(both.data()), reinterpret_cast<const unsigned char*>(key.data()));
    sodium_memzero(key.data(), key.size());
    // A failed open means the MAC did not match the key and data, and the partly filled secret is
    // cleared before returning.
    if (rc != 0) {
      secret.clear();
      error = "The stored password cannot be decrypted with the key in " + (folder_ / kKeyFile).string();
      return false;
    }
    return true;
  }

  // Errors are dropped, and the file is rewritten only when the id was present.
  void Remove(const std::string& id) override {
    std::map<std::string, std::string> entries;
    std::string error;
    if (Load(entries, error) && entries.erase(id) > 0) Save(entries, error);
  }

 private:
  // The error code of create_directories is ignored; whether a directory exists afterwards is what
  // decides.
  bool EnsureFolder(std::string& error) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (!fs::is_directory(folder_)) {
      error = "Cannot create " + folder_.string();
      return false;
    }
    return true;
  }

  // Reads the key file; with `create`, a missing file is replaced by a new random key written
  // privately. A key file of the wrong size fails instead of being overwritten, since secrets
  // sealed with it would then be lost.
  bool Key(bool create, std::string& key, std::string& error) {
    bool exists = false;
    fs::path path = folder_ / kKeyFile;
    if (!ReadPrivateFile(path, key, exists, error)) return false;
    if (exists) {
      if (key.size() != crypto_secretbox_KEYBYTES) {
        error = path.string() + " is not a key of this program";
        return false;
      }
      return true;
    }
    if (!create) {
      error = "The key file " + path.string() + " is missing";
      return false;
    }
    if (!EnsureFolder(error)) return false;
    key.assign(crypto_secretbox_KEYBYTES, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    return WritePrivateFile(path, key, error);
  }

  // Splits each line at its first blank into id and value; lines without a blank are skipped, and
  // a later line for the same id wins. A missing file adds nothing.
  bool Load(std::map<std::string, std::string>& entries, std::string& error) {
    std::string text;
    bool exists = false;
    if (!ReadPrivateFile(folder_ / kSecretsFile, text, exists, error)) return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      size_t blank = line.find(' ');
      if (blank == std::string::npos) continue;
      entries[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return true;
  }

  // Writes the entries in id order, one "id value" line each, replacing the whole file.
  bool Save(const std::map<std::string, std::string>& entries, std::string& error) {
    if (!EnsureFolder(error)) return false;
    std::string text;
    for (const auto& [id, value] : entries) text += id + " " + value + "\n";
    return WritePrivateFile(folder_ / kSecretsFile, text, error);
  }

  fs::path folder_;
};

#ifdef TABULIX_HAVE_LIBSECRET
// Built once on first use; the attribute list ends with an entry whose name is null, and the one
// "definition" attribute carries the secret's id.
const SecretSchema* KeyringSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.tabulix.SQLConnMgr";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"definition", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Takes the message out of a GError, frees it and nulls the pointer, with a generic text when
// there is no message.
std::string TakeError(GError*& error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "keyring error";
  if (error != nullptr) g_error_free(error);
  error = nullptr;
  return text;
}

// Keeps each secret in the default keyring collection and finds it by the schema's "definition"
// attribute set to the id.
class TKeyringSecretStore : public TSecretStore {
 public:
  char Letter() const override { return 'K'; }
  std::string Describe() const override { return "the desktop keyring"; }
  bool Store(const std::string& id, const std::string& secret, std::string& error) override {
    GError* gerror = nullptr;
    std::string label = "Tabulix SQL server password " + id;
    gboolean ok = secret_password_store_sync(KeyringSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                             nullptr, &gerror, "definition", id.c_str(), nullptr);
    if (!ok) error = TakeError(gerror);
    return ok;
  }
  bool Lookup(const std::string& id, std::string& secret, std::string& error) override {
    GError* gerror = nullptr;
    // A failure and a missing item are told apart: the lookup returns null without an error when
    // nothing matches.
    gchar* value = secret_password_lookup_sync(KeyringSchema(), nullptr, &gerror, "definition", id.c_str(), nullptr);
    if (gerror != nullptr) {
      error = TakeError(gerror);
      return false;
    }
    if (value == nullptr) {
      error = "The stored password was not found in the desktop keyring";
      return false;
    }
    secret = value;
    // The value is copied into `secret` before being freed with secret_password_free.
    secret_password_free(value);
    return true;
  }
  void Remove(const std::string& id) override {
    GError* gerror = nullptr;
    // Errors are freed and dropped.
    secret_password_clear_sync(KeyringSchema(), nullptr, &gerror, "definition", id.c_str(), nullptr);
    if (gerror != nullptr) g_error_free(gerror);
  }
};
#endif

}  // namespace

std::unique_ptr<TSecretStore> MakeFileSecretStore(const std::string& folder) {
  return std::make_unique<TFileSecretStore>(folder);
}

// Probes the keyring before the vault relies on it: the session bus address, the Secret Service
// and its default collection must all be reachable, else null is returned and the vault uses the
// file store.
std::unique_ptr<TSecretStore> MakeKeyringSecretStore() {
#ifdef TABULIX_HAVE_LIBSECRET
  // Without a session bus there is no keyring to ask (and D-Bus must not be
  // started on the user's behalf).
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') return nullptr;
  GError* gerror = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &gerror);
  if (service == nullptr) {
    if (gerror != nullptr) g_error_free(gerror);
    return nullptr;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &gerror);
  // The error is freed whatever the outcome; only the returned collection decides.
  if (gerror != nullptr) g_error_free(gerror);
  g_object_unref(service);
  if (collection == nullptr) return nullptr;
  // Only the probe mattered, so the service and collection objects are released at once.
  g_object_unref(collection);
  return std::make_unique<TKeyringSecretStore>();
#else
  return nullptr;
#endif
}

// The file store is always created; the keyring store only when the probe succeeds.
std::unique_ptr<TPasswordVault> TPasswordVault::Open(const std::string& config_folder) {
  return std::make_unique<TPasswordVault>(MakeKeyringSecretStore(), MakeFileSecretStore(config_folder));
}

TPasswordVault::TPasswordVault(std::unique_ptr<TSecretStore> keyring, std::unique_ptr<TSecretStore> file)
    : keyring_(std::move(keyring)), file_(std::move(file)) {
  // The file store's secretbox and random calls need libsodium initialised; a vault that cannot
  // initialise it stops the program.
  if (sodium_init() < 0) std::abort();
}

// Describes the store Protect writes to, which is the keyring whenever one is present.
std::string TPasswordVault::StoreDescription() const { return keyring_ ? keyring_->Describe() : file_->Describe(); }
char TPasswordVault::StoreLetter() const { return keyring_ ? keyring_->Letter() : file_->Letter(); }

// A reference is exactly 18 characters: "@", the letter K or F, then 16 hex digits. Any other
// value, including an empty one, counts as a password in clear.
bool TPasswordVault::IsReference(const std::string& stored) {
  if (stored.size() != 2 + kIdDigits || stored[0] != '@' || (stored[1] != 'K' && stored[1] != 'F')) return false;
  for (size_t i = 2; i < stored.size(); ++i) {
    if (std::isxdigit(static_cast<unsigned char>(stored[i])) == 0) return false;
  }
  return true;
}

// Null when the reference names a store this vault lacks, such as 'K' when no keyring was
// reachable at Open.
TSecretStore* TPasswordVault::StoreFor(char letter) const {
  if (keyring_ && keyring_->Letter() == letter) return keyring_.get();
  if (file_ && file_->Letter() == letter) return file_.get();
  return nullptr;
}

std::string TPasswordVault::Protect(const std::string& password, std::string& error) {
  // An empty password needs no secret and is stored as "" with `error` untouched, so callers treat
  // "" as failure only for a non-empty password.
  if (password.empty()) return "";
  unsigned char raw[kIdDigits / 2];
  randombytes_buf(raw, sizeof raw);
  std::string id = ToHex(raw, sizeof raw);
  TSecretStore* store = keyring_ ? keyring_.get() : file_.get();
  if (!store->Store(id, password, error)) return "";
  // The reference is "@", the store's letter and the id: "@F" or "@K" followed by 16 digits, 18
  // characters in all.
  return std::string("@") + store->Letter() + id;
}

bool TPasswordVault::Reveal(const std::string& stored, std::string& password, std::string& error) {
  // A value that is no reference is taken to be the password itself.
  if (!IsReference(stored)) {
    password = stored;
    return true;
  }
  TSecretStore* store = StoreFor(stored[1]);
  if (store == nullptr) {
    error = "The password is kept in the desktop keyring, which cannot be reached now";
    return false;
  }
  // The id is everything after the two-character prefix.
  return store->Lookup(stored.substr(2), password, error);
}

// Values that are no reference have no secret behind them and are left alone.
void TPasswordVault::Forget(const std::string& stored) {
  if (!IsReference(stored)) return;
  if (TSecretStore* store = StoreFor(stored[1])) store->Remove(stored.substr(2));
}

}  // namespace sqlwindow
