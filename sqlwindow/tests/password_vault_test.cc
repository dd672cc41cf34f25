// The password vault's file store: secrets sealed with a private key, both
// files the user's own with mode 0600, references that name their store.
#include "sqlwindow/password_vault.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace sqlwindow {
namespace {

namespace fs = std::filesystem;

class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("sqlwindow-vault-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::unique_ptr<TPasswordVault> Vault() {
    return std::make_unique<TPasswordVault>(nullptr, MakeFileSecretStore(folder_.string()));
  }
  static std::string Read(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
  }
  static unsigned Mode(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
  }
  fs::path folder_;
};

TEST_F(VaultTest, PasswordsComeBackAndAreNeverStoredInClear) {
  auto vault = Vault();
  EXPECT_EQ(vault->StoreLetter(), 'F');
  std::string error;
  std::string ref = vault->Protect("bluepiano", error);
  ASSERT_FALSE(ref.empty()) << error;
  EXPECT_TRUE(TPasswordVault::IsReference(ref));
  EXPECT_LE(ref.size(), 20u);  // fits ZVRPASS
  EXPECT_EQ(ref.substr(0, 2), "@F");
  std::string other = vault->Protect("bluepiano", error);
  EXPECT_NE(other, ref);

  std::string password;
  ASSERT_TRUE(vault->Reveal(ref, password, error)) << error;
  EXPECT_EQ(password, "bluepiano");
  // A second vault over the same folder (the next run of the program) reads it.
  ASSERT_TRUE(Vault()->Reveal(other, password, error)) << error;
  EXPECT_EQ(password, "bluepiano");

  for (const char* file : {"sqlconnmgr.key", "sqlconnmgr.secrets"}) {
    ASSERT_TRUE(fs::exists(folder_ / file)) << file;
    EXPECT_EQ(Mode(folder_ / file), 0600u) << file;
    EXPECT_EQ(Read(folder_ / file).find("bluepiano"), std::string::npos) << file;
  }
}

TEST_F(VaultTest, EmptyPasswordsAndValuesOfOlderListsPassThrough) {
  auto vault = Vault();
  std::string error, password = "x";
  EXPECT_EQ(vault->Protect("", error), "");
  ASSERT_TRUE(vault->Reveal("", password, error));
  EXPECT_EQ(password, "");
  // A list written by an older program holds the password itself.
  ASSERT_TRUE(vault->Reveal("plain-old", password, error));
  EXPECT_EQ(password, "plain-old");
  EXPECT_FALSE(TPasswordVault::IsReference("@F12345"));
  EXPECT_FALSE(TPasswordVault::IsReference("@X0123456789abcdef"));
}

TEST_F(VaultTest, ForgottenWrongKeyAndUnreachableStoresAreReported) {
  auto vault = Vault();
  std::string error, password;
  std::string ref = vault->Protect("secret one", error);
  vault->Forget(ref);
  EXPECT_FALSE(vault->Reveal(ref, password, error));
  EXPECT_NE(error.find("not found"), std::string::npos) << error;

  ref = vault->Protect("secret two", error);
  // Another key cannot open it.
  std::ofstream(folder_ / "sqlconnmgr.key", std::ios::binary | std::ios::trunc) << std::string(32, 'k');
  EXPECT_FALSE(vault->Reveal(ref, password, error));
  EXPECT_NE(error.find("cannot be decrypted"), std::string::npos) << error;

  // A keyring reference while no keyring is reachable.
  EXPECT_FALSE(vault->Reveal("@K0123456789abcdef", password, error));
  EXPECT_NE(error.find("keyring"), std::string::npos) << error;
}

TEST_F(VaultTest, AKeyFileOthersCouldReadIsMadePrivate) {
  auto vault = Vault();
  std::string error, password;
  std::string ref = vault->Protect("pw", error);
  fs::permissions(folder_ / "sqlconnmgr.key", fs::perms(0644));
  ASSERT_TRUE(vault->Reveal(ref, password, error)) << error;
  EXPECT_EQ(Mode(folder_ / "sqlconnmgr.key"), 0600u);
}

}  // namespace
}  // namespace sqlwindow

namespace sqlwindow {
namespace {

// Without a session bus there is no keyring to ask: the encrypted file.
TEST(Keyring, WithoutASessionBusTheEncryptedFileIsUsed) {
  if (std::getenv("TABULIX_KEYRING_TEST") != nullptr) GTEST_SKIP() << "runs outside the keyring's session";
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved = bus != nullptr ? bus : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(MakeKeyringSecretStore(), nullptr);
  auto vault = TPasswordVault::Open((fs::temp_directory_path() / "sqlwindow-no-keyring").string());
  EXPECT_EQ(vault->StoreLetter(), 'F');
  EXPECT_NE(vault->StoreDescription().find("encrypted file"), std::string::npos);
  if (bus != nullptr) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

// Inside a session with an unlocked keyring (tests/with_keyring.sh).
TEST(Keyring, PasswordsGoToTheDesktopKeyringWhenOneAnswers) {
  if (std::getenv("TABULIX_KEYRING_TEST") == nullptr) GTEST_SKIP() << "needs tests/with_keyring.sh";
  fs::path folder = fs::temp_directory_path() / ("sqlwindow-keyring-" + std::to_string(::getpid()));
  auto vault = TPasswordVault::Open(folder.string());
  ASSERT_EQ(vault->StoreLetter(), 'K');
  EXPECT_EQ(vault->StoreDescription(), "the desktop keyring");
  std::string error, password;
  std::string ref = vault->Protect("kept in the keyring", error);
  ASSERT_EQ(ref.substr(0, 2), "@K") << error;
  ASSERT_TRUE(vault->Reveal(ref, password, error)) << error;
  EXPECT_EQ(password, "kept in the keyring");
  // Nothing was written beside the program's settings.
  EXPECT_FALSE(fs::exists(folder / "sqlconnmgr.secrets"));
  // A second vault (the next run) finds it; forgetting removes it.
  ASSERT_TRUE(TPasswordVault::Open(folder.string())->Reveal(ref, password, error)) << error;
  vault->Forget(ref);
  EXPECT_FALSE(vault->Reveal(ref, password, error));
  // A file reference is still read from the file store.
  TPasswordVault file_only(nullptr, MakeFileSecretStore(folder.string()));
  std::string file_ref = file_only.Protect("in the file", error);
  ASSERT_TRUE(vault->Reveal(file_ref, password, error)) << error;
  EXPECT_EQ(password, "in the file");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace sqlwindow
