// The wire format shared by client and server: headers, field encodings and
// the login payload's obfuscation; the login's proofs.
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/server_auth.h"
#include "protocol/server_wire.h"

namespace {

using namespace tableaccess::wire;
namespace auth = tableaccess::auth;

TEST(Wire, HeaderOfAnEmptyRequest) {
  // An empty request is length 0, flag 0000, the fixed 0000, and code 495 zero-filled to four
  // digits.
  EXPECT_EQ(BuildHeader(0, false, 495), "00000000000000000495");
  // The length 0x1A2B travels as 00001A2B, and the compressed flag as 0001.
  EXPECT_EQ(BuildHeader(0x1A2B, true, 39), "00001A2B000100000039");
}

TEST(Wire, HeadersAreReadStrictly) {
  struct Case {
    const char* header;
    bool accepted;
  } cases[] = {
      {"0000001000000000" "0493", true},
      {"0000001a00000000" "0493", true},   // either case of hexadecimal digits
      {"0000001000010000" "0493", true},   // compressed
      {"0000001G00000000" "0493", false},  // not hexadecimal
      {" 000001000000000" "0493", false},  // blank in the length
      {"0000001000020000" "0493", true},   // sealed
      {"0000001000030000" "0493", true},   // compressed and sealed
      {"0000001000040000" "0493", false},  // unknown flag
      {"0000001001000000" "0493", false},  // unknown flag
      {"0000001000000001" "0493", false},  // field that must be 0000
      {"0000001000000000" "04A3", false},  // code not a number
      {"7FFFFFFF00000000" "0493", false},  // above the limit
      {"0000001000000000" "049", false},   // short
  };
  for (const Case& c : cases) {
    TFrameHeader header;
    EXPECT_EQ(!ParseHeader(c.header, 1 << 20, header).has_value(), c.accepted) << c.header;
  }
  TFrameHeader header;
  // 0x1A is 26, and flag 0001 means compressed only.
  ASSERT_FALSE(ParseHeader("0000001A00010000" "0626", 1 << 20, header));
  EXPECT_EQ(header.length, 26u);
  EXPECT_TRUE(header.compressed);
  EXPECT_FALSE(header.sealed);
  EXPECT_EQ(header.code, 626);
  // BuildHeader writes flag 0003 for compressed and sealed, which ParseHeader reads back as both.
  ASSERT_FALSE(ParseHeader(BuildHeader(26, true, true, 626), 1 << 20, header));
  EXPECT_TRUE(header.compressed);
  EXPECT_TRUE(header.sealed);
}

TEST(Wire, SealedFramesOpenOnlyOnceInOrderAndInTheirDirection) {
  namespace auth = tableaccess::auth;
  // A random 32-byte key as 64 hexadecimal digits, the form TFrameSeal requires.
  std::string key = auth::RandomHex(32);
  auth::TFrameSeal client(key, auth::TFrameSeal::kClientSide);
  auth::TFrameSeal server(key, auth::TFrameSeal::kServerSide);
  ASSERT_TRUE(client.Valid());
  EXPECT_FALSE(auth::TFrameSeal("not a key", auth::TFrameSeal::kClientSide).Valid());
  // The header's length is the sealed size, the payload plus the 16-byte tag.
  auto header = [](size_t size, int code) { return BuildHeader(static_cast<uint32_t>(size + kSealOverhead), false, true, code); };
  std::string h1 = header(5, 495), h2 = header(5, 470);
  std::string first = client.Seal(h1, "first");
  std::string second = client.Seal(h2, "other");
  EXPECT_EQ(first.size(), 5 + kSealOverhead);
  EXPECT_EQ(first.find("first"), std::string::npos);
  std::string out;
  struct Case {
    const char* what;
    std::string header, sealed;
  } refused[] = {
      {"the second before the first", h2, second},
      {"another header (code)", header(5, 470), first},
      {"a changed byte", h1, std::string(1, static_cast<char>(first[0] ^ 1)) + first.substr(1)},
      {"cut short", h1, first.substr(0, 10)},
  };
  // None of these refusals may move the server's receive count on, or the first frame would not
  // open afterwards.
  for (const Case& c : refused) EXPECT_FALSE(server.Open(c.header, c.sealed, out)) << c.what;
  ASSERT_TRUE(server.Open(h1, first, out));
  EXPECT_EQ(out, "first");
  // After the first frame the server expects count 1, so the same frame no longer opens.
  EXPECT_FALSE(server.Open(h1, first, out)) << "replayed";
  ASSERT_TRUE(server.Open(h2, second, out));
  EXPECT_EQ(out, "other");
  // A frame sent back to its sender does not open there.
  std::string reply = server.Seal(h1, "reply");
  // A second server-side seal on the same key seals with the server's key and tag but opens with
  // the client's, so its own frame fails.
  auth::TFrameSeal mirror(key, auth::TFrameSeal::kServerSide);
  std::string own = mirror.Seal(h1, "first");
  EXPECT_FALSE(mirror.Open(h1, own, out)) << "reflected";
  // The client's receive count is still 0, matching the server's first sent frame.
  ASSERT_TRUE(client.Open(h1, reply, out));
  EXPECT_EQ(out, "reply");
}

TEST(Wire, FieldEncodings) {
  // -1 is written as its 32-bit two's complement.
  EXPECT_EQ(Hex(-1, 8), "FFFFFFFF");  // skipping back one record
  EXPECT_EQ(Hex(3, 4), "0003");
  // A value that needs five digits keeps all five despite width 4.
  EXPECT_EQ(Hex(0x12345, 4), "12345");
  EXPECT_EQ(Dec(42, 10), "42        ");
  EXPECT_EQ(Dec(-7), "-7");
  EXPECT_EQ(*PadRight("ab", 5), "ab   ");
  // A text longer than its field is refused, never cut or sent whole.
  EXPECT_FALSE(PadRight("abcdef", 5).has_value());
  EXPECT_EQ(ParseHex("ff"), 255u);
  EXPECT_FALSE(ParseHex("").has_value());
  // Nine digits are refused.
  EXPECT_FALSE(ParseHex("123456789").has_value());
  EXPECT_FALSE(ParseHex("12 4").has_value());
  EXPECT_EQ(ParseDec("-12"), -12);
  EXPECT_FALSE(ParseDec("1.5").has_value());
}

TEST(Wire, DoublesTravelExactly) {
  // The values include -0.0 and a subnormal; comparing bytes rather than using == tells -0.0 from
  // 0.0.
  for (double v : {0.0, -0.0, 1.0, -123456.78, 0.1 + 0.2, 1e308, -4.9e-324, 123456789012345.67}) {
    const std::string text = HexDouble(v);
    EXPECT_EQ(text.size(), 16u);
    std::optional<double> back = ParseHexDouble(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << text;
  }
  EXPECT_EQ(HexDouble(1.0), "3FF0000000000000");
  EXPECT_TRUE(ParseHexDouble("3ff0000000000000").has_value());
  // Empty, fifteen digits, seventeen digits and a non-hexadecimal digit are all refused.
  for (const char* bad : {"", "3FF000000000000", "3FF00000000000000", "3FF000000000000G"})
    EXPECT_FALSE(ParseHexDouble(bad).has_value()) << bad;
}

TEST(Wire, PayloadReaderChecksEveryField) {
  // The fields are a 5-wide text "ABC" plus two blanks, the hex digits 0010 (16), a Y, and the
  // rest with its leading blank.
  TPayloadReader in("ABC  0010Y rest");
  EXPECT_EQ(in.Text(5), "ABC");
  EXPECT_EQ(in.Hex(4), 16u);
  EXPECT_TRUE(in.YN());
  EXPECT_EQ(in.Rest(), " rest");
  EXPECT_TRUE(in.ok());
  TPayloadReader short_payload("AB");
  // Two bytes cannot hold a 5-wide field, so the read clears ok.
  short_payload.Text(5);
  EXPECT_FALSE(short_payload.ok());
  TPayloadReader bad_number("00X0");
  bad_number.Hex(4);
  EXPECT_FALSE(bad_number.ok());
}

TEST(Wire, LoginScrambleIsOneToOne) {
  std::string all;
  // Every code but NUL is included, so the loop below shows that scrambling yields no NUL.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string scrambled = ScrambleLoginText(all);
  ASSERT_EQ(scrambled.size(), all.size());
  EXPECT_NE(scrambled, all);
  EXPECT_EQ(UnscrambleLoginText(scrambled), all);
  for (char c : scrambled) EXPECT_NE(c, '\0');
  // Codes outside 32..131 stay as they are.
  EXPECT_EQ(ScrambleLoginText("\x01\x1F\x84\xFF"), "\x01\x1F\x84\xFF");
}

TEST(Auth, ChallengeResponseProvesThePasswordBothWays) {
  // Low Argon2id costs keep hashing quick; client and server must use the same cost, since the
  // salted password depends on it.
  auth::TPwHashCost cheap{1, 8192};
  std::optional<auth::TStoredCredentials> stored = auth::MakeCredentials("s3cret", cheap);
  ASSERT_TRUE(stored);
  std::string message = auth::AuthMessage("ANN", auth::RandomHex(32), auth::RandomHex(32), stored->salt);
  std::optional<auth::TClientProof> proof = auth::ClientProve("s3cret", stored->salt, cheap, message);
  ASSERT_TRUE(proof);
  std::string server_proof, session_key;
  // On success both sides agree on the server proof and the session key.
  ASSERT_TRUE(auth::ServerVerify(*stored, message, proof->client_proof, server_proof, session_key));
  EXPECT_EQ(server_proof, proof->server_proof);
  EXPECT_EQ(session_key, proof->session_key);
  // The proof holds nothing of the password and does not pass for another
  // exchange or another password.
  EXPECT_EQ(proof->client_proof.find("s3cret"), std::string::npos);
  // A different password with the same salt and message gives a proof the server refuses.
  std::optional<auth::TClientProof> wrong = auth::ClientProve("secret", stored->salt, cheap, message);
  EXPECT_FALSE(auth::ServerVerify(*stored, message, wrong->client_proof, server_proof, session_key));
  std::string other = auth::AuthMessage("ANN", auth::RandomHex(32), auth::RandomHex(32), stored->salt);
  // Fresh nonces give another AuthMessage, under which the earlier proof fails.
  EXPECT_FALSE(auth::ServerVerify(*stored, other, proof->client_proof, server_proof, session_key));
  // What the server stores does not log anybody in: the stored key is not a
  // proof.
  EXPECT_FALSE(auth::ServerVerify(*stored, message, stored->stored_key, server_proof, session_key));
}

TEST(Auth, MachineIdIsAHashOfTheMachineIdFile) {
  std::string id = auth::MachineIdNumber();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(auth::MachineIdNumber("/nonexistent/machine-id"), "0");
  // A second read gives the same number, because it is derived from the file.
  EXPECT_EQ(auth::MachineIdNumber(), id);
}

}  // namespace
