/*
 * Wraps a POSIX IPv4 TCP socket as a client that reads and writes exact byte counts within time
 * limits, and maps system errors onto socket error numbers and texts. TZrTRV owns the descriptor.
 * TZrTRVSocket keeps a receive buffer whose first buffered_ bytes are unread data; the rest of the
 * buffer is scratch space for the next recv. TZrTRVClient resolves the host and connects. Each
 * wait for data or for room to write goes through poll, bounded by ReadTimeout or an optional
 * deadline, so a silent peer ends in error 10060 and a disconnect.
 */
#include "protocol/zr_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <map>

#include "rtl/strings.h"

namespace tableaccess {
namespace {

// EPIPE and ESHUTDOWN map to this number, and FailTransfer disconnects on it, as it does on 10054.
constexpr int kClosedAfterShutdown = 10058;
constexpr int kTimedOut = 10060;

// Waits for `events` on `fd`; false when `ms` milliseconds passed (-1: no
// limit; 0: only looks).  Raises on a poll failure.
bool WaitFor(int fd, short events, int ms) {
  // The deadline is fixed once, so an interrupted poll resumes with only the time left: with ms
  // 500 and an interruption after 200 ms, the next poll gets about 300.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    int left = -1;
    if (ms >= 0) {
      auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      left = rest.count() < 0 ? 0 : static_cast<int>(rest.count());
    }
    pollfd p{fd, events, 0};
    // Any returned event counts as ready, error or hang-up included, and the recv or send that
    // follows then reports the failure.
    int rc = ::poll(&p, 1, left);
    if (rc > 0) return true;
    if (rc == 0) return false;
    // EINTR loops round for another poll; any other errno is raised as its socket error number.
    if (errno != EINTR) RaiseSocketError(SocketErrorCode(errno));
  }
}

}  // namespace

std::string SocketErrorText(int code) {
  static const std::map<int, const char*> kTexts = {
      {10004, "Interrupted system call."},
      {10009, "Bad file number."},
      {10013, "Access denied."},
      {10014, "Bad address."},
      {10022, "Invalid argument."},
      {10024, "Too many open files."},
      {10035, "Operation would block. "},
      {10036, "Operation now in progress."},
      {10037, "Operation already in progress."},
      {10038, "Socket operation on non-socket."},
      {10039, "Destination address required."},
      {10040, "Message too long."},
      {10041, "Protocol wrong type for socket."},
      {10042, "Bad protocol option."},
      {10043, "Protocol not supported."},
      {10044, "Socket type not supported."},
      {10045, "Operation not supported on socket."},
      {10046, "Protocol family not supported."},
      {10047, "Address family not supported by protocol family."},
      {10048, "Address already in use."},
      {10049, "Can't assign requested address."},
      {10050, "Network is down."},
      {10051, "Network is unreachable."},
      {10052, "Net dropped connection or reset."},
      {10053, "Software caused connection abort."},
      {10054, "Connection reset by peer."},
      {10055, "No buffer space available."},
      {10056, "Socket is already connected."},
      {10057, "Socket is not connected."},
      {10058, "Cannot send or receive after socket is closed."},
      {10059, "Too many references, can't splice."},
      {10060, "Connection timed out."},
      {10061, "Connection refused."},
      {10062, "Too many levels of symbolic links."},
      {10063, "File name too long."},
      {10064, "Host is down."},
      {10065, "No route to host."},
      {10066, "Directory not empty"},
      {10067, "Too many processes."},
      {10068, "Too many users."},
      {10069, "Disk Quota Exceeded."},
      {10070, "Stale NFS file handle."},
      {10071, "Too many levels of remote in path."},
      {10091, "Network subsystem is unavailable."},
      {10092, "WINSOCK DLL Version out of range."},
      {10093, "Winsock not loaded yet."},
      {11001, "Host not found."},
      {11002, "Non-authoritative response (try again or check DNS setup)."},
      {11003, "Non-recoverable errors: FORMERR, REFUSED, NOTIMP."},
      {11004, "Valid name, no data record (check DNS setup)."},
  };
  // A number outside the table gives an empty text, such as an errno that SocketErrorCode passed
  // through unchanged.
  auto it = kTexts.find(code);
  return it == kTexts.end() ? std::string() : std::string(it->second);
}

// Several errno values share one number: EACCES and EPERM both give 10013, and ENOBUFS and ENOMEM
// both give 10055. An errno with no case is returned as it is.
int SocketErrorCode(int system_errno) {
  switch (system_errno) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case EPIPE:
    case ESHUTDOWN: return kClosedAfterShutdown;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return kTimedOut;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    default: return system_errno;
  }
}

void RaiseSocketError(int code) {
  // For an unknown code the message ends in the bare line break, for example "Socket Error
  // #42\r\n".
  throw EZrTRVSocketError(code, "Socket Error #" + std::to_string(code) + "\r\n" + SocketErrorText(code));
}

TResolvedAddress ResolveHostAddress(const std::string& host) {
  TResolvedAddress result;
  // The comparison is on the upper-cased name, so "localhost" and "LocalHost" also match without a
  // resolver lookup.
  if (rtl::UpperCase(host) == "LOCALHOST") {
    result.address = htonl(INADDR_LOOPBACK);
    result.dotted = "127.0.0.1";
    return result;
  }
  in_addr parsed{};
  // inet_pton takes only the four-part dotted decimal form, and that text is kept unchanged as the
  // dotted result.
  if (inet_pton(AF_INET, host.c_str(), &parsed) == 1) {
    result.address = parsed.s_addr;
    result.dotted = host;
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  // The result list is freed before raising, because the raise leaves the function.
  if (rc != 0 || found == nullptr) {
    if (found != nullptr) freeaddrinfo(found);
    // Each case raises and never returns, so none falls through into the next.
    switch (rc) {
      case EAI_AGAIN: RaiseSocketError(11002);
      case EAI_FAIL: RaiseSocketError(11003);
#ifdef EAI_NODATA
      case EAI_NODATA: RaiseSocketError(11004);
#endif
      default: RaiseSocketError(11001);
    }
  }
  // Only the first entry is used. The hints restrict the answers to AF_INET, which is why the
  // address can be read as a sockaddr_in.
  result.address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  result.dotted = text;
  freeaddrinfo(found);
  return result;
}

// ---------------------------------------------------------------- TZrTRV

TZrTRV::~TZrTRV() {
  if (handle_ != -1) ::close(handle_);
}

void TZrTRV::AllocateSocket(int type) {
  // SOCK_CLOEXEC keeps the descriptor from passing into programs started with exec.
  handle_ = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (handle_ == -1) throw EZrTRVInvalidSocket("Cannot allocate socket.");
}

void TZrTRV::CloseSocket() {
  int old = handle_;
  // Because the handle is cleared before close, Active is already false for anything that runs
  // afterwards, and a second call does nothing.
  handle_ = -1;
  if (old != -1) ::close(old);
}

void TZrTRV::Disconnect() {
  // This is virtual: TZrTRVClient replaces it with a version that also sends status events and
  // clears the buffer and the address.
  if (Active()) CloseSocket();
}

// ---------------------------------------------------------------- TZrTRVSocket

TZrTRVSocket::TZrTRVSocket(db::TComponent* owner) : TZrTRV(owner) { buffer_.resize(static_cast<size_t>(chunk_size_)); }

void TZrTRVSocket::SetBufferSize(int32_t size) {
  // The call is ignored while connected, so the buffer never changes under a transfer; a new size
  // drops any unread bytes.
  if (Active() || size <= 0) return;
  chunk_size_ = size;
  buffer_.assign(static_cast<size_t>(size), '\0');
  buffered_ = 0;
}

void TZrTRVSocket::DoStatus(const std::string& text) {
  if (!OnStatus) return;
  try {
    OnStatus(*this, text);
  } catch (rtl::Exception& e) {
    // Only an rtl::Exception gets the note appended. Any other exception passes through unchanged,
    // and either way it goes on to the caller.
    e.SetMessage(e.Message() + " occurred in user's OnStatus Event.");
    throw;
  }
}

void TZrTRVSocket::ResetBuffer() { buffered_ = 0; }

bool TZrTRVSocket::WaitReadable(int ms) {
  // An inactive socket reports false at once, without polling.
  if (!Active()) return false;
  return WaitFor(Handle(), POLLIN, ms);
}

void TZrTRVSocket::FailTransfer(bool closed) {
  if (closed) {
    // A transfer of 0 bytes is taken as the peer's orderly close. The flag stays set until a later
    // successful Connect clears it.
    graceful_close_ = true;
    Disconnect();
    throw EZrTRVConnClosedGraceful("Connection Closed Gracefully.");
  }
  // errno is read before Disconnect, because its close and status events could overwrite it.
  int code = SocketErrorCode(errno);
  // Only a send after shutdown (10058) or a reset (10054) closes the socket here; other errors
  // leave it open.
  if (code == kClosedAfterShutdown || code == 10054) Disconnect();
  RaiseSocketError(code);
}

void TZrTRVSocket::AwaitOrTimeOut(short events) {
  // A ReadTimeout of 0 or less means waiting without limit (-1).
  int ms = read_timeout_ms_ > 0 ? read_timeout_ms_ : -1;
  if (deadline_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    // A set deadline replaces ReadTimeout and is clamped to 0..2^30 ms. A passed deadline gives 0,
    // so poll only looks; with ReadTimeout 60000 and 1500 ms left, the wait is 1500.
    ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
  }
  // Writes use this too (POLLOUT), so a peer that stops reading also times out.
  if (ms >= 0 && !WaitFor(Handle(), events, ms)) {
    Disconnect();
    RaiseSocketError(kTimedOut);
  }
}

void TZrTRVSocket::ReceiveMore() {
  if (!Active()) throw EZrTRVClosedSocket("Socket is closed, cannot read");
  // The buffer grows by the chunk size while it is more than half full.
  size_t free = buffer_.size() - buffered_;
  // Example with a chunk of 8192: a buffer of 8192 with 5000 bytes unread has 3192 free, under
  // half. It grows to 16384, and the recv may then take up to 11192 bytes.
  if (free < buffer_.size() / 2 || free < static_cast<size_t>(chunk_size_) / 2) {
    buffer_.resize(buffer_.size() + static_cast<size_t>(chunk_size_));
  }
  AwaitOrTimeOut(POLLIN);
  ssize_t got;
  // The data goes into the free tail after the unread bytes, and the call is retried only on
  // EINTR.
  do got = ::recv(Handle(), buffer_.data() + buffered_, buffer_.size() - buffered_, 0);
  while (got < 0 && errno == EINTR);
  // A result of 0 is the peer's close and a negative result is an error; FailTransfer never
  // returns.
  if (got <= 0) FailTransfer(got == 0);
  buffered_ += static_cast<size_t>(got);
}

std::string TZrTRVSocket::Extract(size_t count) {
  if (count > buffered_) throw EZrTRVException("Not enough data in buffer.");
  std::string out = buffer_.substr(0, count);
  // erase shifts the rest of the string, both unread bytes and scratch, to the front.
  buffer_.erase(0, count);
  // erase shortened the string by count, so it is padded back to at least one chunk to keep
  // scratch space for ReceiveMore.
  buffer_.resize(std::max(buffer_.size(), static_cast<size_t>(chunk_size_)));
  buffered_ -= count;
  // Give back what a large read made the buffer grow by.
  if (buffer_.size() > 2 * static_cast<size_t>(chunk_size_) && buffered_ < static_cast<size_t>(chunk_size_)) {
    buffer_.resize(2 * static_cast<size_t>(chunk_size_));
    buffer_.shrink_to_fit();
  }
  return out;
}

std::string TZrTRVSocket::ReadCount(size_t count) {
  if (count == 0) {
    // Count 0 blocks for one receive and keeps what arrived in the buffer for later reads.
    ReceiveMore();
    return {};
  }
  while (buffered_ < count) ReceiveMore();
  return Extract(count);
}

void TZrTRVSocket::ReadStream(db::TMemoryStream& stream, size_t count) {
  stream.SetPosition(0);
  // Sizing the stream first gives Memory() room for all count bytes.
  stream.SetSize(static_cast<int64_t>(count));
  // Progress events report the total as max first, then the bytes so far as position, and (0, 0,
  // 0) at the end.
  if (OnReadProgress) OnReadProgress(*this, 0, static_cast<int32_t>(count), 0);
  char* target = stream.Memory();
  // What is buffered first, then the rest straight into the stream.
  size_t done = std::min(buffered_, count);
  std::memcpy(target, buffer_.data(), done);
  // Any unread bytes beyond count move to the front; the buffer's size stays as it was.
  std::memmove(buffer_.data(), buffer_.data() + done, buffered_ - done);
  buffered_ -= done;
  while (done < count) {
    if (!Active()) throw EZrTRVClosedSocket("Socket is closed, cannot read");
    AwaitOrTimeOut(POLLIN);
    ssize_t got;
    // The rest is received straight into the stream's memory without passing through the receive
    // buffer, so a large read does not grow that buffer.
    do got = ::recv(Handle(), target + done, count - done, 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0) FailTransfer(got == 0);
    done += static_cast<size_t>(got);
    if (OnReadProgress) OnReadProgress(*this, 0, 0, static_cast<int32_t>(done));
  }
  if (OnReadProgress) OnReadProgress(*this, 0, 0, 0);
  stream.SetPosition(0);
}

void TZrTRVSocket::WriteString(std::string_view text) { WriteBuffer(text.data(), text.size()); }

void TZrTRVSocket::WriteBuffer(const void* data, size_t count) {
  if (count == 0) return;
  if (!Active()) throw EZrTRVClosedSocket("Socket is closed, cannot write");
  const char* bytes = static_cast<const char*>(data);
  size_t sent = 0;
  while (sent < count) {
    AwaitOrTimeOut(POLLOUT);
    // With MSG_NOSIGNAL, a write to a closed peer gives EPIPE instead of a SIGPIPE signal. EPIPE
    // maps to 10058, which disconnects.
    ssize_t n = ::send(Handle(), bytes + sent, count - sent, MSG_NOSIGNAL);
    // After an interrupted send, the loop waits for room to write again before retrying.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailTransfer(n == 0);
    sent += static_cast<size_t>(n);
  }
}

// ---------------------------------------------------------------- TZrTRVClient

TZrTRVClient::~TZrTRVClient() {
  // OnStatus is cleared first, so the disconnect below calls no user handler while the object is
  // being destroyed.
  OnStatus = nullptr;
  if (Active()) Disconnect();
}

void TZrTRVClient::SetUser(const std::string& user) { user_ = rtl::UpperCase(user); }

void TZrTRVClient::Connect() {
  // This is raised before the try, so an existing connection is left as it is.
  if (Active()) throw EZrTRVAlreadyConnected("Already connected.");
  DoStatus("Connecting to " + host_);
  try {
    // Any bytes left from an earlier connection are dropped.
    ResetBuffer();
    AllocateSocket(SOCK_STREAM);
    // The host is resolved after the socket exists, so a lookup failure goes through the catch
    // below, which closes the socket.
    address_ = ResolveHostAddress(host_);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(Port()));
    target.sin_addr.s_addr = address_.address;
    // Connect without blocking, so that the wait has a limit.
    int flags = ::fcntl(Handle(), F_GETFL, 0);
    ::fcntl(Handle(), F_SETFL, flags | O_NONBLOCK);
    // A connect that completes at once returns 0 and skips the wait. Otherwise EINPROGRESS means
    // the attempt goes on in the background.
    if (::connect(Handle(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      if (errno != EINPROGRESS) RaiseSocketError(SocketErrorCode(errno));
      // Writability only means the attempt has ended. A ConnectTimeout of 0 or less waits without
      // limit.
      if (!WaitFor(Handle(), POLLOUT, connect_timeout_ms_ > 0 ? connect_timeout_ms_ : -1)) {
        RaiseSocketError(kTimedOut);
      }
      // SO_ERROR holds the outcome of the attempt; ECONNREFUSED, for example, is raised as 10061.
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(Handle(), SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) RaiseSocketError(SocketErrorCode(error));
    }
    ::fcntl(Handle(), F_SETFL, flags);
    // Requests and replies are small and answer each other: no delay.
    int one = 1;
    ::setsockopt(Handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(Handle(), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    DoStatus("Socket Connected");
    // A close seen on an earlier connection no longer counts.
    ClearGracefulClose();
  } catch (...) {
    // The base version is named explicitly. It closes the socket, if one is held, without the
    // status events of the override.
    TZrTRV::Disconnect();
    // Clearing the address makes Address() read empty after a failed connect.
    address_ = {};
    throw;
  }
}

void TZrTRVClient::Disconnect() {
  try {
    DoStatus("Disconnecting");
  } catch (...) {
    // A status display that fails must not stop the disconnect.
  }
  // The buffer and the address are cleared even when no socket is held.
  ResetBuffer();
  address_ = {};
  if (Active()) CloseSocket();
  try {
    DoStatus("Disconnected");
  } catch (...) {
    // A status display that fails must not stop the disconnect.
  }
}

size_t TZrTRVClient::SendStream(std::string_view header, db::TMemoryStream& stream) {
  // An empty header sends nothing, not even the stream, and returns 0.
  if (header.empty()) return 0;
  WriteString(header);
  stream.SetPosition(0);
  size_t size = static_cast<size_t>(stream.Size());
  if (OnWriteProgress) OnWriteProgress(*this, 0, static_cast<int32_t>(size), 0);
  size_t sent = 0;
  while (sent < size) {
    // The piece size is fixed at 8192, whatever BufferSize is set to.
    size_t piece = std::min<size_t>(8192, size - sent);
    WriteBuffer(stream.Memory() + sent, piece);
    sent += piece;
    if (OnWriteProgress) OnWriteProgress(*this, 0, 0, static_cast<int32_t>(sent));
  }
  // Pieces are taken from Memory() by offset; the position is set only for the caller and ends at
  // the stream's end.
  stream.SetPosition(static_cast<int64_t>(sent));
  if (OnWriteProgress) OnWriteProgress(*this, 0, 0, 0);
  return sent;
}

bool TZrTRVClient::WaitForData(int ms) {
  // Unread buffered bytes answer true at once, because a poll cannot see data that has already
  // been received.
  if (Buffered() > 0) return true;
  return WaitReadable(ms);
}

}  // namespace tableaccess
