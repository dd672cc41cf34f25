// Cuts a byte stream from a client into request frames (header and payload,
// see tableaccess/server_wire.h).  The reader trusts nothing: a header that
// is not exactly the format, or a length above the limit, is an error after
// which the stream cannot be resynchronised and the connection must end.
#ifndef TABULIX_SERVER_FRAME_READER_H_
#define TABULIX_SERVER_FRAME_READER_H_

#include <cstdint>
#include <string>

#include "protocol/server_wire.h"

namespace zserver {

struct TFrame {
  int code = 0;
  bool compressed = false;
  bool sealed = false;
  std::string header;  // the 20 characters as received (a sealed frame's associated data)
  std::string payload;
};

class TFrameReader {
 public:
  explicit TFrameReader(uint32_t max_payload) : max_payload_(max_payload) {}

  // The largest payload accepted from now on (a session raises it after the
  // login).
  void SetLimit(uint32_t max_payload) { max_payload_ = max_payload; }

  // Appends received bytes.
  void Feed(const char* data, size_t size) { buffer_.append(data, size); }

  enum TStatus { kNeedMore, kFrame, kError };
  // The next complete frame (kFrame), kNeedMore while one is incomplete, or
  // kError with the reason in `error` (and every later call kError too).
  TStatus Next(TFrame& frame, std::string& error);
  // When the next frame is complete and has command `code`, takes it into
  // `frame` and returns true; anything else stays for Next.
  bool TakeIf(int code, TFrame& frame);
  // True while part of a frame has arrived and the rest has not.
  bool InsideFrame() const { return consumed_ < buffer_.size(); }
  // The bytes received and not yet taken as frames.
  size_t Buffered() const { return buffer_.size() - consumed_; }
  std::string Unread() const { return buffer_.substr(consumed_); }

 private:
  uint32_t max_payload_;
  std::string buffer_;
  size_t consumed_ = 0;
  bool failed_ = false;
  std::string failure_;
};

}  // namespace zserver

#endif  // TABULIX_SERVER_FRAME_READER_H_
