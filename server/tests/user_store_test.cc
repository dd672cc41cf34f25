// The users file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "server_test_support.h"
#include "user_store.h"

namespace zserver {
namespace {

namespace auth = tableaccess::auth;

// Checks the file mode, that no password text is stored, the upper-cased name in the file, lookup
// in any case, that only the right password passes, and that a user can be replaced.
TEST(UserStore, AddUserStoresNoPassword) {
  testing::ScratchFolder scratch;
  std::string path = (scratch.Path() / "users").string();
  std::string error;
  ASSERT_TRUE(TUserStore::AddUser(path, "ann", "Horse-Battery-42", error)) << error;
  ASSERT_TRUE(TUserStore::AddUser(path, "BOB", "other", error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // AddUser creates the file with mode 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str().find("Horse-Battery-42"), std::string::npos);
  // "ann" is written upper-cased at the start of its line.
  EXPECT_NE(text.str().find("ANN:argon2id:"), std::string::npos);

  TUserStore store;
  ASSERT_TRUE(store.Load(path, error)) << error;
  EXPECT_EQ(store.Count(), 2u);
  // Find upper-cases its argument, so "Ann" finds the entry stored as ANN.
  const auth::TStoredCredentials* ann = store.Find("Ann");
  ASSERT_NE(ann, nullptr);
  // The stored keys answer the password and no other.
  std::string message = auth::AuthMessage("ANN", auth::RandomHex(32), auth::RandomHex(32), ann->salt);
  std::string server_proof, session;
  auto right = auth::ClientProve("Horse-Battery-42", ann->salt, ann->cost, message);
  // The wrong password differs only in case, so the stored keys tell case apart.
  auto wrong = auth::ClientProve("horse-battery-42", ann->salt, ann->cost, message);
  EXPECT_TRUE(auth::ServerVerify(*ann, message, right->client_proof, server_proof, session));
  EXPECT_FALSE(auth::ServerVerify(*ann, message, wrong->client_proof, server_proof, session));

  // Changing a password replaces the entry.
  std::string old_salt = ann->salt;
  // "ANN" hits the same key as "ann", so the count stays 2 and fresh credentials bring a new salt.
  ASSERT_TRUE(TUserStore::AddUser(path, "ANN", "new one", error)) << error;
  ASSERT_TRUE(store.Load(path, error));
  EXPECT_EQ(store.Count(), 2u);
  EXPECT_NE(store.Find("ANN")->salt, old_salt);
}

TEST(UserStore, RefusesUnusableNamesAndDamagedFiles) {
  testing::ScratchFolder scratch;
  std::string path = (scratch.Path() / "users").string();
  std::string error;
  // Refused: empty, a colon, a tab, and white space that trimming would change.
  for (const char* name : {"", "a:b", "tab\tname", " padded "}) {
    EXPECT_FALSE(TUserStore::AddUser(path, name, "pw", error)) << name;
  }
  EXPECT_FALSE(TUserStore::AddUser(path, "ANN", "", error));
  TUserStore store;
  // A missing file loads as an empty store.
  EXPECT_TRUE(store.Load((scratch.Path() / "missing").string(), error));
  EXPECT_EQ(store.Count(), 0u);
  // The salt field "zz" is not 32 hex digits, so the line is malformed.
  scratch.Write("damaged", "ANN:argon2id:2:67108864:zz:short:keys\n");
  EXPECT_FALSE(store.Load((scratch.Path() / "damaged").string(), error));
}

}  // namespace
}  // namespace zserver
