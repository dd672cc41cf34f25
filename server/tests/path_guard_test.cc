// Client file names lead only into the database folders.
#include <gtest/gtest.h>

#include <vector>

#include "path_guard.h"
#include "server_test_support.h"

namespace zserver {
namespace {

namespace fs = std::filesystem;

class PathGuardTest : public ::testing::Test {
 protected:
  // Builds SALES with CUST.DBF and archive/OLD.DBF, ORDERS with Items.dbf, and secret.txt in the
  // scratch root outside both; the links give one file outside (LINK.DBF), one folder outside (up,
  // to the scratch root) and one alias that stays inside (ALIAS.DBF).
  void SetUp() override {
    sales_ = scratch_.Sub("sales");
    orders_ = scratch_.Sub("orders");
    scratch_.Sub("sales/archive");
    scratch_.Write("sales/CUST.DBF", "x");
    scratch_.Write("sales/archive/OLD.DBF", "x");
    scratch_.Write("orders/Items.dbf", "x");
    scratch_.Write("secret.txt", "x");
    fs::create_symlink(scratch_.Path() / "secret.txt", fs::path(sales_) / "LINK.DBF");
    fs::create_symlink(scratch_.Path(), fs::path(sales_) / "up");
    fs::create_symlink(fs::path(sales_) / "CUST.DBF", fs::path(sales_) / "ALIAS.DBF");
    config_.databases = {{"SALES", sales_}, {"ORDERS", orders_}};
  }

  testing::ScratchFolder scratch_;
  std::string sales_, orders_;
  TServerConfig config_;
};

// Database names and file names match in any case, a backslash works as a separator, a leading
// database name picks that database's folder, and a link that stays inside resolves to its
// target's real path.
TEST_F(PathGuardTest, NamesInsideADatabaseResolve) {
  TPathGuard guard(config_);
  struct Case {
    const char* context;
    const char* name;
    TPathGuard::TNeed need;
    std::string expected;
  } cases[] = {
      {"SALES", "CUST.DBF", TPathGuard::kExisting, sales_ + "/CUST.DBF"},
      {"sales", "cust.dbf", TPathGuard::kExisting, sales_ + "/CUST.DBF"},         // any case
      {"SALES", "archive\\OLD.DBF", TPathGuard::kExisting, sales_ + "/archive/OLD.DBF"},
      {"SALES", "SALES/CUST.DBF", TPathGuard::kExisting, sales_ + "/CUST.DBF"},   // database in front
      {"SALES", "ORDERS/items.DBF", TPathGuard::kExisting, orders_ + "/Items.dbf"},
      {"SALES", "./NEW.NTX", TPathGuard::kNew, sales_ + "/NEW.NTX"},
      {"SALES", "ALIAS.DBF", TPathGuard::kExisting, sales_ + "/CUST.DBF"},        // a link that stays inside
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<std::string> path = guard.Resolve(c.context, c.name, c.need, error);
    ASSERT_TRUE(path) << c.name << ": " << error;
    EXPECT_EQ(*path, c.expected) << c.name;
  }
}

TEST_F(PathGuardTest, EscapesAreRefused) {
  TPathGuard guard(config_);
  const char* names[] = {
      "/etc/passwd", "../secret.txt", "archive/../../secret.txt", "C:\\DATA\\CUST.DBF", "..",
      "LINK.DBF",  // a link to a file outside
      "up/secret.txt",  // through a linked folder
      "", "   ",
  };
  // Every name is tried with kNew, so a refusal here comes from where the name leads rather than
  // from a missing file.
  for (const char* name : names) {
    std::string error;
    EXPECT_FALSE(guard.Resolve("SALES", name, TPathGuard::kNew, error)) << name;
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // The remaining refusals: an unknown database, a missing file under kExisting and a new file in
  // a folder that does not exist.
  EXPECT_FALSE(guard.Resolve("NOSUCH", "CUST.DBF", TPathGuard::kExisting, error));
  EXPECT_FALSE(guard.Resolve("SALES", "MISSING.DBF", TPathGuard::kExisting, error));
  EXPECT_FALSE(guard.Resolve("SALES", "nofolder/NEW.DBF", TPathGuard::kNew, error));
}

TEST_F(PathGuardTest, ServerPathsReachClientsRelative) {
  TPathGuard guard(config_);
  // Paths in the context database come back relative to its folder, those in another database get
  // that database's name in front, an outside path is cut to its file name and an empty path stays
  // empty.
  EXPECT_EQ(guard.ClientName("SALES", sales_ + "/CUST.NTX"), "CUST.NTX");
  EXPECT_EQ(guard.ClientName("SALES", sales_ + "/archive/X.NTX"), "archive/X.NTX");
  EXPECT_EQ(guard.ClientName("SALES", orders_ + "/X.NTX"), "ORDERS/X.NTX");
  EXPECT_EQ(guard.ClientName("SALES", "/elsewhere/X.NTX"), "X.NTX");
  EXPECT_EQ(guard.ClientName("SALES", ""), "");
}

TEST_F(PathGuardTest, ADatabaseWithoutRightsIsAnsweredAsIfItDidNotExistHoweverItIsNamed) {
  // ITEMS.DBF in SALES links into ORDERS, the one database Allow leaves out.
  fs::create_symlink(fs::path(orders_) / "Items.dbf", fs::path(sales_) / "ITEMS.DBF");
  TPathGuard guard(config_);
  guard.Allow({"SALES"});
  std::vector<std::string> log;
  guard.SetHiddenLog([&](const std::string& cause) { log.push_back(cause); });
  // The same server without that database: what a name that does not exist
  // is answered.
  TServerConfig without = config_;
  without.databases = {{"SALES", sales_}};
  // bare lacks ORDERS entirely; its error for each name is what the restricted guard must answer
  // too, so a refused database reads the same as one that does not exist.
  TPathGuard bare(without);
  const std::string refusal = "No rights to database ORDERS";
  struct Case {
    std::string name;
    std::string expected;  // RightsRefusal from SALES (the log's cause); "" none
  } cases[] = {
      {"orders", refusal},                           // by its name, any case
      {"ORDERS/Items.dbf", refusal},                 // a file named with the database
      {orders_, refusal},                            // its folder
      {orders_ + "/", refusal},
      {orders_ + "/Items.dbf", refusal},             // a file by its path alone
      {"../orders/Items.dbf", refusal},              // from the database's folder
      {"ITEMS.DBF", refusal},                        // a link into it
      {sales_ + "/../orders/Items.dbf", refusal},
      {"SALES", ""},
      {"CUST.DBF", ""},
      {sales_ + "/CUST.DBF", ""},
      {"/etc/passwd", ""},
      {"../secret.txt", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guard.RightsRefusal(c.name, "SALES"), c.expected) << c.name;
    if (c.expected.empty()) continue;
    for (TPathGuard::TNeed need : {TPathGuard::kExisting, TPathGuard::kNew}) {
      log.clear();
      std::string error, bare_error;
      EXPECT_FALSE(guard.Resolve("SALES", c.name, need, error)) << c.name;
      bare.Resolve("SALES", c.name, need, bare_error);
      // When bare resolves the name (its error empty), the restricted guard gives the
      // outside-the-databases error instead; either way the real cause goes only to the hidden
      // log, once per call.
      EXPECT_EQ(error, bare_error.empty() ? "File name outside the databases: " + c.name : bare_error) << c.name;
      ASSERT_EQ(log.size(), 1u) << c.name;
      EXPECT_EQ(log[0], refusal + " (" + c.name + ")");
    }
  }
  // Without restrictions nothing is refused for the rights.
  TPathGuard open(config_);
  // A guard without Allow refuses no database, so the ORDERS folder yields no refusal and the
  // cross-database name resolves.
  EXPECT_EQ(open.RightsRefusal(orders_, "SALES"), "");
  std::string error;
  EXPECT_TRUE(open.Resolve("SALES", "ORDERS/Items.dbf", TPathGuard::kExisting, error)) << error;
}

}  // namespace
}  // namespace zserver
