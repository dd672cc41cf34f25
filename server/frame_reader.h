// Cuts a byte stream from a client into request frames (header and payload,
// see tableaccess/server_wire.h).  The reader trusts nothing: a header that
// is not exactly the format, or a length above the limit, is an error after
// which the stream cannot be resynchronised and the connection must end.
#ifndef TABULIX_SERVER_FRAME_READER_H_
#define TABULIX_SERVER_FRAME_READER_H_

#include <cstdint>
#include <optional>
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
  void Feed(const char* data, size_t size);

  enum TStatus { kNeedMore, kFrame, kError, kDiscarded };
  // The next complete frame (kFrame), kNeedMore while one is incomplete, or
  // kError with the reason in `error` (and every later call kError too);
  // kDiscarded once a frame given up by Discard has passed (`frame` has its
  // code and flags, no payload).
  TStatus Next(TFrame& frame, std::string& error);

  // The frame whose header has arrived and whose payload has not (all of
  // it): its code, flags and payload length.
  struct TPending {
    int code = 0;
    bool compressed = false;
    bool sealed = false;
    uint32_t length = 0;
  };
  std::optional<TPending> Pending() const;
  // Makes room for the whole of the pending frame at once, so that the
  // buffer does not grow past it by doubling.
  void Expect();
  // Gives the pending frame up: its payload is read away as it arrives and
  // never kept; then Next reports kDiscarded.
  void Discard();
  bool Discarding() const { return discarding_.has_value(); }
  // When the next frame is complete and has command `code`, takes it into
  // `frame` and returns true; anything else stays for Next.
  bool TakeIf(int code, TFrame& frame);
  // True while part of a frame has arrived and the rest has not.
  bool InsideFrame() const { return consumed_ < buffer_.size() || discarding_.has_value(); }
  // The bytes received and not yet taken as frames.
  size_t Buffered() const { return buffer_.size() - consumed_; }
  std::string Unread() const { return buffer_.substr(consumed_); }

 private:
  uint32_t max_payload_;
  std::string buffer_;
  size_t consumed_ = 0;
  bool failed_ = false;
  // The frame being read away, and how much of its payload is still to come.
  std::optional<TPending> discarding_;
  uint64_t discard_left_ = 0;
  std::string failure_;
};

}  // namespace zserver

#endif  // TABULIX_SERVER_FRAME_READER_H_
