// What a login that succeeded hands on: the listening process's login
// exchange (login_exchange.h) makes it, the session process (session.h)
// starts from it.
#ifndef TABULIX_SERVER_LOGIN_RESULT_H_
#define TABULIX_SERVER_LOGIN_RESULT_H_

#include <string>

namespace zserver {

// A login that succeeded: what the session process starts from.
struct TLoginResult {
  std::string user;
  std::string server_proof;
  std::string session_key;
  bool sealing = false;
  bool compression = false;
};

}  // namespace zserver

#endif  // TABULIX_SERVER_LOGIN_RESULT_H_
