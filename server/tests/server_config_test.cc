// Reading the server's configuration.
#include <gtest/gtest.h>

#include "server_config.h"
#include "server_test_support.h"

namespace zserver {
namespace {

TEST(ServerConfig, DefaultsListenOnLoopbackOnly) {
  std::string error;
  // Empty text yields a full configuration, every value taken from the defaults.
  std::optional<TServerConfig> config = ParseConfig("", "test", error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->listen, "127.0.0.1");
  EXPECT_EQ(config->port, 5000);
  // max_clients and idle_timeout_s are only checked to be positive, leaving their exact defaults
  // free.
  EXPECT_GT(config->max_clients, 0);
  EXPECT_GT(config->idle_timeout_s, 0);
}

TEST(ServerConfig, ReadsEveryKeyAndTheDatabases) {
  testing::ScratchFolder scratch;
  std::string sales = scratch.Sub("sales");
  // A full-line comment, a blank line and a trailing "; ..." after the folder, which must be
  // stripped for the folder check below to match; the key "Sales" is later found as both SALES and
  // sales.
  std::string text = "# comment\n[server]\nlisten = 0.0.0.0\nport = 5050\nmax_clients = 3\nmax_frame_bytes = 8192\n"
                     "idle_timeout = 60\nframe_timeout = 5\nlogin_failures = 4\nlogin_window = 10\n"
                     "users_file = users.txt\n\n[databases]\nSales = " + sales + "  ; the sales folder\n";
  scratch.Write("server.conf", text);
  std::string error;
  std::optional<TServerConfig> config = LoadConfig((scratch.Path() / "server.conf").string(), error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->listen, "0.0.0.0");
  EXPECT_EQ(config->port, 5050);
  EXPECT_EQ(config->max_clients, 3);
  EXPECT_EQ(config->max_frame_bytes, 8192u);
  EXPECT_EQ(config->idle_timeout_s, 60);
  EXPECT_EQ(config->frame_timeout_s, 5);
  EXPECT_EQ(config->login_failures, 4);
  EXPECT_EQ(config->login_window_s, 10);
  // users_file is relative here and comes back resolved against the configuration file's folder.
  EXPECT_EQ(config->users_file, (scratch.Path() / "users.txt").string());
  ASSERT_NE(config->FindDatabase("SALES"), nullptr);
  EXPECT_EQ(config->FindDatabase("sales")->folder, sales);
  EXPECT_EQ(config->FindDatabase("ORDERS"), nullptr);
}

TEST(ServerConfig, RefusesWhatItDoesNotUnderstand) {
  // Each text must be refused with a message: bad or out-of-range values, an unknown key or
  // section, a key outside any section, a missing database folder, a database name with a slash,
  // limits too small, a user naming an unknown database and the same user twice in different case.
  const char* cases[] = {
      "[server]\nport = 70000\n",
      "[server]\nport = 50x\n",
      "[server]\nlisten = somewhere\n",
      "[server]\ncolour = blue\n",
      "[other]\n",
      "port = 5000\n",
      "[databases]\nX = /no/such/folder/anywhere\n",
      "[databases]\nA/B = /tmp\n",
      "[server]\nmax_frame_bytes = 10\n",
      "[server]\nlogin_timeout = 0\n",
      "[server]\nmax_pending_logins = 0\n",
      "[server]\nframe_memory_budget = 1000\n",
      "[server]\nmax_frame_bytes = 1048576\nframe_memory_budget = 1048575\n",  // below one frame
      "[users]\nBOB = SALES\n",  // no such database
      "[users]\nBOB =\nbob = \n",  // twice
  };
  for (const char* text : cases) {
    std::string error;
    EXPECT_FALSE(ParseConfig(text, "test", error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ServerConfig, TheFrameMemoryBudgetHoldsAtLeastOneFrame) {
  // Defaults are a 64 MiB frame and a 256 MiB budget; a budget equal to the frame is accepted, and
  // a 512 MiB frame without its own budget raises the budget to 512 MiB rather than failing.
  struct Case {
    const char* text;
    uint32_t frame;
    uint64_t budget;
  } cases[] = {
      {"", 64u << 20, 256ull << 20},
      {"[server]\nframe_memory_budget = 1073741824\n", 64u << 20, 1ull << 30},
      {"[server]\nmax_frame_bytes = 8192\nframe_memory_budget = 8192\n", 8192, 8192},
      // A larger frame limit without a budget of its own brings the budget up.
      {"[server]\nmax_frame_bytes = 536870912\n", 512u << 20, 512ull << 20},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<TServerConfig> config = ParseConfig(c.text, "test", error);
    ASSERT_TRUE(config) << c.text << error;
    EXPECT_EQ(config->max_frame_bytes, c.frame) << c.text;
    EXPECT_EQ(config->frame_memory_budget, c.budget) << c.text;
  }
}

TEST(ServerConfig, RightsListDatabasesOrLeaveAll) {
  testing::ScratchFolder scratch;
  std::string text = "[server]\nlogin_timeout = 3\nmax_pending_logins = 5\nmax_pending_logins_per_address = 2\n"
                     "[users]\nbob = Sales\nann =\n[databases]\nSALES = " + scratch.Sub("sales") +
                     "\nORDERS = " + scratch.Sub("orders") + "\n";
  std::string error;
  std::optional<TServerConfig> config = ParseConfig(text, "test", error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->login_timeout_s, 3);
  EXPECT_EQ(config->max_pending_logins, 5);
  EXPECT_EQ(config->max_pending_logins_per_address, 2);
  // bob lists Sales and gets SALES; ann's empty list and the unlisted CAROL both get every
  // database, in the order of [databases].
  EXPECT_EQ(config->DatabasesOf("BOB"), std::vector<std::string>{"SALES"});
  EXPECT_EQ(config->DatabasesOf("ANN"), (std::vector<std::string>{"SALES", "ORDERS"}));
  EXPECT_EQ(config->DatabasesOf("CAROL"), (std::vector<std::string>{"SALES", "ORDERS"}));
}

TEST(ServerConfig, TheSecretLivesBesideTheConfiguration) {
  testing::ScratchFolder scratch;
  scratch.Write("server.conf", "[server]\n");
  std::string error;
  std::optional<TServerConfig> config = LoadConfig((scratch.Path() / "server.conf").string(), error);
  ASSERT_TRUE(config) << error;
  // The secret file takes the configuration's path with ".secret" appended.
  EXPECT_EQ(config->secret_file, (scratch.Path() / "server.conf.secret").string());
}

}  // namespace
}  // namespace zserver
