// The database server's wire format, shared by the client (TZorvanConnection)
// and the server (zorvan-server): frame headers, the fixed-width encodings of
// payload fields, the command codes and the obfuscation of the login payload.
//
// Every frame is a 20-character header and a payload:
//   0   8  payload length, 8 hexadecimal digits
//   8   4  payload flag: "0000" plain, "0002" sealed, "0003" compressed and
//           sealed (sessions that asked for it at the login; see
//           server_auth.h, TFrameSeal); "0001" compressed
//   12  4  "0000"
//   16  4  request: the command code; server frame: the frame type
// The header is read strictly: anything else is a protocol error, and a
// protocol error ends the connection (the stream cannot be trusted after it).
#ifndef TABULIX_PROTOCOL_SERVER_WIRE_H_
#define TABULIX_PROTOCOL_SERVER_WIRE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tableaccess::wire {

inline constexpr size_t kHeaderSize = 20;
// The largest payload either side accepts unless configured otherwise.
inline constexpr uint32_t kDefaultMaxPayload = 64u << 20;
// What a sealed frame's payload has beyond the sealed bytes (the
// authentication tag); a reader allows it above its payload limit.
inline constexpr uint32_t kSealOverhead = 16;

// Frame types the server sends on its own.
inline constexpr int kFrameProgress = 300;  // Min, Max, Position: three h8
inline constexpr int kFrameMessage = 301;   // a message text
inline constexpr int kFrameShutdown = 302;  // the server is stopping; no payload
inline constexpr int kFrameStream = 303;    // bytes handed over as a stream
// The reply to a request that the server could not carry out (not logged in,
// malformed payload, a path outside the databases, ...): the payload is the
// reason.  Every other reply carries the request's own command code as type.
inline constexpr int kFrameErrorReply = 304;

// Command codes.
enum TServerCommand : int {
  cmdGetDataBaseNames = 39,
  cmdGetTableNames = 40,
  cmdFileExists = 54,
  cmdLogin = 464,
  cmdLogout = 465,
  cmdLoginProof = 466,
  cmdUseEx = 468,
  cmdUse = 469,
  cmdRecCount = 470,
  cmdQuery = 471,
  cmdAppendBlank = 473,
  cmdAppendFrom = 474,
  cmdBlobToFile = 475,
  cmdBof = 476,
  cmdDelete = 477,
  cmdDeleted = 478,
  cmdEof = 479,
  cmdGetBlob = 480,
  cmdGetBlobLength = 481,
  cmdGetDateString = 484,
  cmdGetDouble = 485,
  cmdGetInteger = 486,
  cmdGetMemo = 489,
  cmdGetTrimString = 492,
  cmdGo = 493,
  cmdGoBottom = 494,
  cmdGoTop = 495,
  cmdPutBlobData = 498,
  cmdPutRecord = 499,
  cmdRecNo = 500,
  cmdReplace = 501,
  cmdRlock = 502,
  cmdSeek = 503,
  cmdSelect = 504,
  cmdSetSoftSeek = 505,
  cmdSetExact = 506,
  cmdSetOrder = 507,
  cmdSetDeleted = 508,
  cmdSkip = 509,
  cmdUnlock = 510,
  cmdCommit = 511,
  cmdRecSize = 514,
  cmdGetRecord = 515,
  cmdCount = 516,
  cmdTagArea = 517,
  cmdTagName = 518,
  cmdQueryRecCount = 519,
  cmdPack = 521,
  cmdZap = 522,
  cmdClose = 523,
  cmdIndexName = 525,
  cmdIndexOrd = 526,
  cmdAlias = 530,
  cmdBaseName = 532,
  cmdCloseIndexes = 533,
  cmdIndex = 534,
  cmdCopyFile = 535,
  cmdCopyFileText = 536,
  cmdDbfDecrypt = 537,
  cmdDbfEncrypt = 538,
  cmdDBFilter = 539,
  cmdReindex = 542,
  cmdEvalLogical = 543,
  cmdEvalNumeric = 544,
  cmdEvalString = 545,
  cmdEvalTest = 546,
  cmdFlock = 547,
  cmdFound = 548,
  cmdGetScope = 550,
  cmdIndexClose = 551,
  cmdIndexCondition = 552,
  cmdIndexType = 553,
  cmdIndexKey = 554,
  cmdIndexKeyField = 555,
  cmdSetCentury = 556,
  cmdSetDateFormat = 557,
  cmdOrderPosSet = 558,
  cmdCreateExec = 559,
  cmdCreateField = 560,
  cmdCreateNew = 562,
  cmdSysProp = 563,
  cmdIndexTag = 564,
  cmdSetPassword = 566,
  cmdSetScope = 567,
  cmdIndexFlip = 568,
  cmdRecall = 569,
  cmdQueryTest = 570,
  cmdWorkArea = 571,
  // Searches forward for a condition (the table's Locate); not one of the
  // engine family's historical commands, ours.
  cmdLocate = 572,
  // CALCULATE's walk over a scope in the server's engine (tq_Calculate), and
  // the frame that stops it: sent, without a reply, while the walk runs.
  // Ours too.
  cmdCalculate = 573,
  cmdCancel = 574,
  cmdSetTurboRead = 576,
  cmdSetLockTimeOut = 577,
  cmdIsEncrypted = 578,
  cmdLocked = 580,
  cmdGetStructure = 581,
  cmdSetQueryBit = 585,
  cmdSetTranslate = 587,
  cmdDBRLockList = 588,
  cmdLockCount = 589,
  cmdSetEpoch = 593,
  cmdSetMemoBlockSize = 594,
  cmdFieldCount = 610,
  cmdFieldDecimals = 611,
  cmdFieldName = 612,
  cmdFieldNum = 613,
  cmdFieldOffset = 614,
  cmdFieldType = 615,
  cmdFieldWidth = 616,
  cmdVersion = 618,
  cmdIndexOpen = 620,
  cmdCopyStructure = 622,
  cmdPutBlob = 624,
  cmdTraverseTable = 626,
  cmdSqlPrepare = 800,
  cmdSqlUnPrepare = 801,
  cmdSqlOpen = 802,
  cmdSqlExec = 803,
  cmdSqlClose = 804,
  cmdSqlGetStructure = 806,
  cmdSqlGetRecord = 807,
  cmdSqlReadBlobData = 808,
};

// A SysProp (0563) property of this server, not an engine's (outside the engine's numbers): the code-page
// mark (header byte 29) of the session's current table, answered as
// kCodePageKnown | mark.  A server that does not know the property answers 0
// or refuses it: the client then knows no mark, as before there was one.
inline constexpr int kSysPropTableCodePage = 9001;
inline constexpr int kCodePageKnown = 0x100;

// A parsed frame header.
struct TFrameHeader {
  uint32_t length = 0;
  bool compressed = false;
  bool sealed = false;
  int code = 0;  // command code or frame type, 0..9999
};

// The 20 header characters of a frame.  REQUIRES: code in 0..9999.
std::string BuildHeader(uint32_t length, bool compressed, int code);
std::string BuildHeader(uint32_t length, bool compressed, bool sealed, int code);
// Reads a header strictly: 8 hexadecimal digits, "0000" to "0003", "0000",
// 4 decimal digits; a length above `max_payload` is refused too.  Returns
// the reason when the header is refused.
std::optional<std::string> ParseHeader(std::string_view header, uint32_t max_payload, TFrameHeader& out);

// ---- field encodings ------------------------------------------------------

// Upper-case hexadecimal, zero-filled to at least `width` digits; a negative
// value as its 32-bit two's complement.
std::string Hex(int64_t value, int width);
// Decimal, blank-padded on the right to `width` (0: unpadded).
std::string Dec(int64_t value, int width = 0);
inline std::string YN(bool value) { return value ? "Y" : "N"; }
// The text followed by blanks up to `width`; nullopt when the text is longer
// (a field never travels cut, nor wider than its place).
std::optional<std::string> PadRight(std::string_view text, size_t width);

// A double as the 16 upper-case hexadecimal digits of its bits (exact), and back.
std::string HexDouble(double value);
std::optional<double> ParseHexDouble(std::string_view text);

// Strict readers: the whole text must be the number (hexadecimal digits of
// either case; decimal with an optional minus sign).  Hex reads 1 to 8 digits
// as an unsigned 32-bit value that callers may take as signed.
std::optional<uint32_t> ParseHex(std::string_view text);
std::optional<int64_t> ParseDec(std::string_view text);
// The text without leading and trailing blanks.
std::string_view TrimBlanks(std::string_view text);

// Reads fixed-width fields from a payload front to back.  Every read checks
// that the payload holds the field; after a failed read ok() is false and
// later reads return empty values.
class TPayloadReader {
 public:
  explicit TPayloadReader(std::string_view payload) : payload_(payload) {}
  // `width` bytes as they stand.
  std::string_view Raw(size_t width);
  // `width` bytes with trailing blanks removed (a padded text field).
  std::string Text(size_t width);
  uint32_t Hex(size_t width);
  bool YN();
  // The rest of the payload.
  std::string_view Rest();
  bool ok() const { return ok_; }
  bool AtEnd() const { return position_ == payload_.size(); }
  size_t Remaining() const { return payload_.size() - position_; }

 private:
  std::string_view payload_;
  size_t position_ = 0;
  bool ok_ = true;
};

// ---- the login payload ----------------------------------------------------

// What the server tells a connection it turns away (a message frame, then
// the connection closes) because it is busy: too many connections wait to
// log in, in all or from the client's address.  A client may try again
// shortly; these are the refusals it does so for.
inline constexpr const char kTooManyWaiting[] = "Too many connections waiting to log in";
inline constexpr const char kTooManyWaitingFromAddress[] = "Too many connections from this address waiting to log in";
inline constexpr const char kMaximumUsers[] = "Maximum user count exceeded";

// Field widths of the login request (0464): first field, user, machine id,
// login text, login database: 255 each; then the login number and the
// compression switch, one character each.
inline constexpr size_t kLoginFieldWidth = 255;
inline constexpr size_t kLoginPayloadSize = 5 * kLoginFieldWidth + 2;

// The login payload's obfuscation (not a protection: the payload carries no
// password, see server_auth.h).  Codes 32..131 fall into ten bands of ten;
// each band moves by its own multiple of ten onto another band, so the map
// is one-to-one and every result stays in the range.
std::string ScrambleLoginText(std::string_view text);
std::string UnscrambleLoginText(std::string_view text);

}  // namespace tableaccess::wire

#endif  // TABULIX_PROTOCOL_SERVER_WIRE_H_
