// The socket client under the database server connection: TZrTRV holds a
// TCP socket, TZrTRVSocket adds a receive buffer with exact-count reads,
// writes and progress events, TZrTRVClient adds the host, the user and
// connecting.  POSIX sockets, blocking calls on the caller's thread.
//
// Failures raise the exceptions below.  Socket errors carry the classic
// socket error numbers (10061 "Connection refused." and so on; the system's
// errno values are mapped onto them) so messages read the same everywhere.
// Sends never raise SIGPIPE; connecting and every wait for data have a time
// limit (ConnectTimeout, ReadTimeout; 0 waits without limit).
#ifndef TABULIX_PROTOCOL_ZR_SOCKET_H_
#define TABULIX_PROTOCOL_ZR_SOCKET_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>

#include "dataset/blob_stream.h"
#include "dataset/component.h"
#include "protocol/progress_status.h"
#include "rtl/exceptions.h"

namespace tableaccess {

class EZrTRVException : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};
class EZrTRVSocketError : public EZrTRVException {
 public:
  EZrTRVSocketError(int code, const std::string& message) : EZrTRVException(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};
class EZrTRVResponseError : public EZrTRVException {
 public:
  using EZrTRVException::EZrTRVException;
};
class EZrTRVClosedSocket : public EZrTRVException {
 public:
  using EZrTRVException::EZrTRVException;
};
class EZrTRVInvalidSocket : public EZrTRVException {
 public:
  using EZrTRVException::EZrTRVException;
};
class EZrTRVConnClosedGraceful : public EZrTRVException {
 public:
  using EZrTRVException::EZrTRVException;
};
class EZrTRVAlreadyConnected : public EZrTRVException {
 public:
  using EZrTRVException::EZrTRVException;
};

// The text of a socket error number ("Connection refused." for 10061; empty
// for a number it does not know).
std::string SocketErrorText(int code);
// The socket error number of a system errno value (ECONNREFUSED gives 10061).
int SocketErrorCode(int system_errno);
// Raises EZrTRVSocketError "Socket Error #<code>\r\n<text>".
[[noreturn]] void RaiseSocketError(int code);

// A resolved address: the IPv4 address in network order and its dotted text.
struct TResolvedAddress {
  uint32_t address = 0;
  std::string dotted;
};
// "LOCALHOST" (any case) is 127.0.0.1 without a lookup; a dotted address is
// used as it stands; any other name is looked up and its first IPv4 address
// used.  A failed lookup raises the socket error of the resolver's answer
// (11001 "Host not found." and so on).
TResolvedAddress ResolveHostAddress(const std::string& host);

class TZrTRV : public db::TComponent {
 public:
  explicit TZrTRV(db::TComponent* owner = nullptr) : db::TComponent(owner) {}
  ~TZrTRV() override;

  int32_t Port() const { return port_; }
  void SetPort(int32_t port) { port_ = port; }
  // True while a socket is held.
  virtual bool Active() const { return handle_ != -1; }
  // Forgets the handle first, then closes the old one.
  virtual void CloseSocket();
  virtual void Disconnect();

 protected:
  // Creates an Internet socket of `type` (SOCK_STREAM for TCP); raises
  // EZrTRVInvalidSocket "Cannot allocate socket." when that fails.
  void AllocateSocket(int type);
  int Handle() const { return handle_; }

 private:
  int32_t port_ = 0;
  int handle_ = -1;
};

class TZrTRVSocket : public TZrTRV {
 public:
  using TStatusEvent = std::function<void(TZrTRVSocket& sender, const std::string& text)>;
  using TProgressEvent = std::function<void(TZrTRVSocket& sender, int32_t min, int32_t max, int32_t position)>;
  using TServerProgressEvent =
      std::function<void(TZrTRVSocket& sender, TxProgressStatus status, int32_t min, int32_t max, int32_t position)>;

  explicit TZrTRVSocket(db::TComponent* owner = nullptr);

  // Only while not active: the receive buffer's growth step and the size of
  // the pieces in which streams are read.
  void SetBufferSize(int32_t size);
  int32_t BufferSize() const { return chunk_size_; }
  // Milliseconds a read waits for the peer before failing with 10060
  // "Connection timed out." (0: no limit).
  int32_t ReadTimeout() const { return read_timeout_ms_; }
  void SetReadTimeout(int32_t ms) { read_timeout_ms_ = ms; }
  // A time by which every read and write must be done, however the bytes
  // trickle in; set, every wait ends by it (failing with 10060 "Connection
  // timed out.") instead of after ReadTimeout.
  using TDeadline = std::chrono::steady_clock::time_point;
  void SetDeadline(std::optional<TDeadline> deadline) { deadline_ = deadline; }
  const std::optional<TDeadline>& Deadline() const { return deadline_; }

  // Sends all bytes of the text (no terminator).
  void WriteString(std::string_view text);
  // Sends until all `count` bytes are sent; 0 does nothing.
  void WriteBuffer(const void* data, size_t count);
  // Exactly `count` bytes (0: one receive, returning nothing).
  virtual std::string ReadCount(size_t count);
  // Exactly `count` bytes into `stream` from position 0; leaves it at 0.
  void ReadStream(db::TMemoryStream& stream, size_t count);
  // Bytes received but not yet read.
  size_t Buffered() const { return buffered_; }

  TStatusEvent OnStatus;
  TProgressEvent OnReadProgress;
  TProgressEvent OnWriteProgress;
  TServerProgressEvent OnServerProgress;

 protected:
  void DoStatus(const std::string& text);
  // Empties the receive buffer.
  void ResetBuffer();
  bool GracefulClose() const { return graceful_close_; }
  void ClearGracefulClose() { graceful_close_ = false; }
  // Waits until the socket is readable; false when `ms` passed (-1: no limit).
  bool WaitReadable(int ms);

 private:
  void ReceiveMore();
  // Waits for `events` within the read time or the deadline; raises 10060
  // (after disconnecting) when they pass.
  void AwaitOrTimeOut(short events);
  std::string Extract(size_t count);
  // The failure after a send or receive that returned an error or 0 bytes.
  [[noreturn]] void FailTransfer(bool closed);

  int32_t chunk_size_ = 8192;
  std::string buffer_;
  size_t buffered_ = 0;
  bool graceful_close_ = false;
  int32_t read_timeout_ms_ = 60000;
  std::optional<TDeadline> deadline_;
};

class TZrTRVClient : public TZrTRVSocket {
 public:
  explicit TZrTRVClient(db::TComponent* owner = nullptr) : TZrTRVSocket(owner) {}
  ~TZrTRVClient() override;

  const std::string& Host() const { return host_; }
  void SetHost(const std::string& host) { host_ = host; }
  // Stored upper-cased.
  const std::string& User() const { return user_; }
  void SetUser(const std::string& user);
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& password) { password_ = password; }
  // The address of the last connect, dotted; empty when not connected.
  const std::string& Address() const { return address_.dotted; }
  // Milliseconds a connect may take (0: the system's own limit).
  int32_t ConnectTimeout() const { return connect_timeout_ms_; }
  void SetConnectTimeout(int32_t ms) { connect_timeout_ms_ = ms; }

  // Raises EZrTRVAlreadyConnected "Already connected." when active; any
  // failure disconnects and goes on to the caller.
  virtual void Connect();
  // Never fails.
  void Disconnect() override;
  // Sends the header, then the stream in 8192-byte pieces with write-progress
  // events; returns the number of stream bytes sent (0 for an empty header).
  size_t SendStream(std::string_view header, db::TMemoryStream& stream);
  // True when bytes are buffered or the socket becomes readable within `ms`
  // milliseconds (-1: no limit).
  bool WaitForData(int ms);

 private:
  std::string host_;
  std::string user_;
  std::string password_;
  TResolvedAddress address_;
  int32_t connect_timeout_ms_ = 10000;
};

}  // namespace tableaccess

#endif  // TABULIX_PROTOCOL_ZR_SOCKET_H_
