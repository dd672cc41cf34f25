// One connection's login as the listener carries it out: what each frame
// before the login gets, the states the exchange ends in, and what reaches
// the session.
#include <cstdio>

#include <gtest/gtest.h>

#include "login_exchange.h"
#include "protocol/server_wire.h"
#include "server_test_support.h"

namespace zserver {
namespace {

namespace auth = tableaccess::auth;
namespace wire = tableaccess::wire;

// The listener's decisions, as the test sets them.
struct Gate : TLoginGate {
  // The two flags are what MayCheck and Place answer; checks counts MayCheck calls and rights
  // counts Right calls, which the tests compare after a success (one each), after failed proofs
  // (no Right) and after frames sent before any login (no check).
  bool may_check = true, place = true;
  int checks = 0, rights = 0;
  bool MayCheck(const std::string&) override {
    ++checks;
    return may_check;
  }
  void Right(const std::string&) override { ++rights; }
  bool Place(const std::string&) override { return place; }
};

// The frames in `bytes`, as "code:payload".
std::vector<std::string> Frames(std::string bytes) {
  std::vector<std::string> frames;
  // Walks the buffer frame by frame, dropping each header and payload; it stops when less than a
  // header is left or when ParseHeader, held to a 1 MiB limit here, returns true, so half a frame
  // yields nothing.
  while (bytes.size() >= wire::kHeaderSize) {
    wire::TFrameHeader header;
    if (wire::ParseHeader(bytes.substr(0, wire::kHeaderSize), 1u << 20, header)) break;
    char code[8];
    // Four digits with leading zeros: code 464 prints as 0464 and 9999 stays 9999, the form the
    // expected answers are written in.
    std::snprintf(code, sizeof code, "%04d", header.code);
    frames.push_back(code + (":" + bytes.substr(wire::kHeaderSize, header.length)));
    bytes.erase(0, wire::kHeaderSize + header.length);
  }
  return frames;
}

class LoginExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = (scratch_.Path() / "users").string();
    std::string error;
    // ANN gets the password "right" at the lowest cost, {1, 8192}, so each proof stays quick; the
    // request later names "ann" in lower case while the proof is built over "ANN".
    ASSERT_TRUE(TUserStore::AddUser(path, "ANN", "right", error, auth::TPwHashCost{1, 8192})) << error;
    ASSERT_TRUE(users_.Load(path, error)) << error;
  }

  std::string Frame(int code, const std::string& payload, bool sealed = false) {
    // Only the sealed flag varies; the other flag of BuildHeader stays false for every frame these
    // tests build.
    return wire::BuildHeader(static_cast<uint32_t>(payload.size()), false, sealed, code) + payload;
  }
  // Sends the login request; the challenge's answer.
  std::string Login(TLoginExchange& exchange, std::string& out) {
    // Kept in nonce_ because Proof must rebuild the same auth message from this client nonce.
    nonce_ = auth::RandomHex(32);
    // Five fields of 255 bytes (nonce, user, two blank ones and "Default") and then "6S", 1277
    // bytes before scrambling; the success test expects sealing on and compression off for these
    // options.
    std::string payload = *wire::PadRight(nonce_, 255) + *wire::PadRight("ann", 255) + std::string(255, ' ') +
                          std::string(255, ' ') + *wire::PadRight("Default", 255) + "6S";
    exchange.Feed(Frame(wire::cmdLogin, wire::ScrambleLoginText(payload)));
    // Only the challenge comes back here, so the exchange stays waiting for the proof; out is then
    // cleared so the next Work starts empty.
    EXPECT_EQ(exchange.Work(out, gate_), TLoginExchange::kWaiting);
    std::vector<std::string> frames = Frames(out);
    out.clear();
    // The last frame written, or an empty string when there was none.
    return frames.empty() ? std::string() : frames.back();
  }
  // The proof for `password` to the challenge `answer` ("0464:C...").
  std::string Proof(const std::string& answer, const std::string& password) {
    // Skips the six characters "0464:C"; after them come a 32-byte salt, two 8-digit hex cost
    // numbers and a 64-byte server nonce.
    wire::TPayloadReader in(std::string_view(answer).substr(6));
    std::string salt(in.Raw(32));
    auth::TPwHashCost cost{in.Hex(8), in.Hex(8)};
    std::string server_nonce(in.Raw(64));
    auto proof = auth::ClientProve(password, salt, cost, auth::AuthMessage("ANN", nonce_, server_nonce, salt));
    return Frame(wire::cmdLoginProof, proof->client_proof);
  }

  testing::ScratchFolder scratch_;
  TServerConfig config_;
  TUserStore users_;
  std::string secret_ = std::string(64, 'a');
  std::string nonce_;
  Gate gate_;
};

TEST_F(LoginExchangeTest, ARightProofHandsTheLoginAndWhatFollowsToTheSession) {
  TLoginExchange exchange(config_, users_, secret_, "10.0.0.1");
  std::string out;
  std::string challenge = Login(exchange, out);
  ASSERT_EQ(challenge.substr(0, 6), "0464:C");
  std::string next = Frame(wire::cmdGetDataBaseNames, "");
  // The proof and the next request arrive in one Feed: the exchange must stop after the proof and
  // keep the request untouched for Leftover.
  exchange.Feed(Proof(challenge, "right") + next);
  EXPECT_EQ(exchange.Work(out, gate_), TLoginExchange::kLoggedIn);
  EXPECT_EQ(out, "");  // the session answers the proof
  EXPECT_EQ(exchange.Result().user, "ANN");
  EXPECT_TRUE(exchange.Result().sealing);
  EXPECT_FALSE(exchange.Result().compression);
  EXPECT_EQ(exchange.Result().session_key.size(), 64u);
  EXPECT_EQ(exchange.Leftover(), next);
  EXPECT_EQ(gate_.checks, 1);
  EXPECT_EQ(gate_.rights, 1);
}

TEST_F(LoginExchangeTest, WrongProofsArePausedAndTheThirdEndsTheConnection) {
  TLoginExchange exchange(config_, users_, secret_, "10.0.0.1");
  std::string out;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    std::string challenge = Login(exchange, out);
    exchange.Feed(Proof(challenge, "wrong"));
    // A wrong proof first pauses with nothing written; only Resume writes the refusal, and the
    // following Work decides: waiting for another login after attempts one and two, the end after
    // the third.
    ASSERT_EQ(exchange.Work(out, gate_), TLoginExchange::kPause) << attempt;
    EXPECT_EQ(out, "") << attempt;  // nothing before the pause has passed
    exchange.Resume(out);
    EXPECT_EQ(Frames(out), std::vector<std::string>{"0466:NInvalid user name or password"}) << attempt;
    out.clear();
    TLoginExchange::TState state = exchange.Work(out, gate_);
    EXPECT_EQ(state, attempt < 3 ? TLoginExchange::kWaiting : TLoginExchange::kEnd) << attempt;
  }
  EXPECT_EQ(exchange.Reason(), "too many failed logins on one connection");
  EXPECT_EQ(gate_.rights, 0);
}

TEST_F(LoginExchangeTest, TheListenerMayRefuseTheCheckOrThePlace) {
  struct Case {
    bool may_check, place;
    const char* answer;
    const char* reason;
  } cases[] = {
      {false, true, "0466:NToo many failed logins from this address; try again later",
       "too many failed logins from the address"},
      {true, false, "0466:NMaximum user count exceeded", "maximum user count exceeded"},
  };
  // gate_ is shared by both cases, so its flags are set afresh each time and its counters are not
  // checked.
  for (const Case& c : cases) {
    gate_.may_check = c.may_check;
    gate_.place = c.place;
    TLoginExchange exchange(config_, users_, secret_, "10.0.0.1");
    std::string out;
    exchange.Feed(Proof(Login(exchange, out), "right"));
    // Even with the right password the exchange ends, writing one refusal frame whose text matches
    // the case.
    EXPECT_EQ(exchange.Work(out, gate_), TLoginExchange::kEnd) << c.reason;
    EXPECT_EQ(Frames(out), std::vector<std::string>{c.answer});
    EXPECT_EQ(exchange.Reason(), c.reason);
  }
}

TEST_F(LoginExchangeTest, FramesBeforeTheLogin) {
  // Each case is one buffer fed to a fresh exchange before any login: a request that waits for a
  // reply and a stray proof get 0304, a request without a reply and an unknown command get 0301, a
  // sealed frame, an oversized header and a logout end the exchange, and half a frame waits
  // silently.
  struct Case {
    const char* what;
    std::string bytes;
    TLoginExchange::TState state;
    std::vector<std::string> answers;
  } cases[] = {
      {"a request that waits for a reply", Frame(wire::cmdGetDataBaseNames, ""), TLoginExchange::kWaiting,
       {"0304:Not logged in"}},
      {"a request without a reply", Frame(wire::cmdPutRecord, "x"), TLoginExchange::kWaiting, {"0301:Not logged in"}},
      {"an unknown command", Frame(9999, ""), TLoginExchange::kWaiting, {"0301:Unknown command 9999"}},
      {"a proof without a login", Frame(wire::cmdLoginProof, std::string(64, '0')), TLoginExchange::kWaiting,
       {"0304:No login in progress"}},
      {"a malformed login", Frame(wire::cmdLogin, "short"), TLoginExchange::kWaiting, {"0464:NMalformed login"}},
      {"a sealed frame", Frame(wire::cmdGetDataBaseNames, std::string(16, 'x'), true), TLoginExchange::kEnd,
       {"0301:Protocol error: payload flag"}},
      {"a frame larger than a login", wire::BuildHeader(5000, false, wire::cmdGetDataBaseNames),
       TLoginExchange::kEnd, {"0301:Protocol error: frame of 5000 bytes exceeds the limit"}},
      {"a logout", Frame(wire::cmdLogout, std::string(265, ' ')), TLoginExchange::kEnd, {}},
      {"half a frame", Frame(wire::cmdGetDataBaseNames, "").substr(0, 10), TLoginExchange::kWaiting, {}},
  };
  for (const Case& c : cases) {
    TLoginExchange exchange(config_, users_, secret_, "10.0.0.1");
    exchange.Feed(c.bytes);
    std::string out;
    EXPECT_EQ(exchange.Work(out, gate_), c.state) << c.what;
    EXPECT_EQ(Frames(out), c.answers) << c.what;
  }
  // None of these frames reached MayCheck.
  EXPECT_EQ(gate_.checks, 0);
}

}  // namespace
}  // namespace zserver
