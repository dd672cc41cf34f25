// zorvan-server: the engine family's database server.
//
//   zorvan-server [--config FILE]                   serve
//   zorvan-server [--config FILE] --add-user NAME   add or change a user
//
// The password of --add-user is read from standard input (asked twice,
// without echo, on a terminal; the first line otherwise) and stored only as
// salted Argon2id-derived keys in the users file.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "listener.h"
#include "server_config.h"
#include "server_log.h"
#include "tableaccess/trv60_binding.h"
#include "user_store.h"

namespace {

constexpr const char kDefaultConfig[] = "/etc/zorvan-server/zorvan-server.conf";

void Usage() {
  std::fprintf(stderr,
               "usage: zorvan-server [--config FILE]\n"
               "       zorvan-server [--config FILE] --add-user NAME\n"
               "default configuration: %s\n",
               kDefaultConfig);
}

std::string ReadSecret(const char* prompt, bool terminal) {
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "%s", prompt);
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int AddUser(const zserver::TServerConfig& config, const std::string& name) {
  bool terminal = isatty(STDIN_FILENO) != 0;
  std::string password = ReadSecret("Password: ", terminal);
  if (terminal && ReadSecret("Again: ", terminal) != password) {
    std::fprintf(stderr, "zorvan-server: the passwords differ\n");
    return 1;
  }
  std::string error;
  // The server's secret is made with the first user (beside the
  // configuration, where the server may have no right to write).
  if (!zserver::LoadOrCreateSecret(config.secret_file, error)) {
    std::fprintf(stderr, "zorvan-server: %s\n", error.c_str());
    return 1;
  }
  bool added = zserver::TUserStore::AddUser(config.users_file, name, password, error);
  std::fill(password.begin(), password.end(), '\0');
  if (!added) {
    std::fprintf(stderr, "zorvan-server: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "zorvan-server: user %s written to %s\n", name.c_str(), config.users_file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_path = kDefaultConfig;
  std::string add_user;
  bool adding = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      config_path = argv[++i];
    } else if (arg == "--add-user" && i + 1 < argc) {
      add_user = argv[++i];
      adding = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else {
      Usage();
      return 2;
    }
  }
  std::string error;
  std::optional<zserver::TServerConfig> config = zserver::LoadConfig(config_path, error);
  if (!config) {
    std::fprintf(stderr, "zorvan-server: %s\n", error.c_str());
    return 1;
  }
  if (adding) return AddUser(*config, add_user);

  zserver::TUserStore users;
  if (!users.Load(config->users_file, error)) {
    std::fprintf(stderr, "zorvan-server: %s\n", error.c_str());
    return 1;
  }
  if (users.Count() == 0) zserver::LogWarning("no users in " + config->users_file + ": nobody can log in");
  // The engine is loaded once here; every session inherits it.
  tableaccess::SetEngineLoadFailureHandler([](const std::string& message) { zserver::LogError(message); });
  if (!tableaccess::EnsureEngineLoaded()) return 1;
  std::optional<std::string> secret = zserver::LoadOrCreateSecret(config->secret_file, error);
  if (!secret) {
    zserver::LogError(error);
    return 1;
  }
  zserver::TListener listener(*config, users, *secret);
  if (!listener.Listen(error)) {
    zserver::LogError(error);
    return 1;
  }
  return listener.Serve();
}
