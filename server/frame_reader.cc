/*
 * Gathers received bytes in one buffer and hands out complete frames from its front. consumed_ is
 * the offset of the first unread byte, and the bytes before it are dropped lazily. A frame whose
 * header has arrived can be reserved for with Expect or given up with Discard. After Discard, Feed
 * drops that frame's remaining payload bytes and Next reports it once as kDiscarded.
 */
#include "frame_reader.h"

#include <algorithm>

namespace zserver {

namespace wire = tableaccess::wire;

void TFrameReader::Feed(const char* data, size_t size) {
  // While a frame is read away, only the bytes past its payload are kept: 100 bytes fed with 30
  // left to discard keep the last 70.
  if (discarding_ && discard_left_ > 0) {
    size_t drop = static_cast<size_t>(std::min<uint64_t>(discard_left_, size));
    discard_left_ -= drop;
    data += drop;
    size -= drop;
  }
  buffer_.append(data, size);
}

std::optional<TFrameReader::TPending> TFrameReader::Pending() const {
  if (failed_ || discarding_ || buffer_.size() - consumed_ < wire::kHeaderSize) return std::nullopt;
  wire::TFrameHeader header;
  std::string_view head(buffer_.data() + consumed_, wire::kHeaderSize);
  if (wire::ParseHeader(head, max_payload_, header)) return std::nullopt;  // Next reports it
  // A complete frame is not pending; only a header whose payload is still partly missing is
  // reported.
  if (buffer_.size() - consumed_ - wire::kHeaderSize >= header.length) return std::nullopt;
  return TPending{header.code, header.compressed, header.sealed, header.length};
}

void TFrameReader::Expect() {
  std::optional<TPending> pending = Pending();
  if (!pending) return;
  // Moving the unread bytes to offset 0 lets the reserved size cover the frame from its header on.
  if (consumed_ > 0) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  buffer_.reserve(wire::kHeaderSize + pending->length);
}

void TFrameReader::Discard() {
  std::optional<TPending> pending = Pending();
  if (!pending) return;
  size_t have = buffer_.size() - consumed_ - wire::kHeaderSize;
  // Example: a 1000-byte payload with 300 bytes arrived leaves 700 for Feed to drop.
  discard_left_ = pending->length - have;
  discarding_ = pending;
  // Nothing after the frame has come (the payload is not complete).
  buffer_.clear();
  buffer_.shrink_to_fit();
  consumed_ = 0;
}

TFrameReader::TStatus TFrameReader::Next(TFrame& frame, std::string& error) {
  if (failed_) {
    error = failure_;
    return kError;
  }
  if (discarding_) {
    if (discard_left_ > 0) return kNeedMore;
    frame = TFrame{};
    frame.code = discarding_->code;
    frame.compressed = discarding_->compressed;
    frame.sealed = discarding_->sealed;
    discarding_.reset();
    return kDiscarded;
  }
  // Drop what earlier frames used once it is worth the move.
  if (consumed_ > 0 && (consumed_ == buffer_.size() || consumed_ > (1u << 16))) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  if (buffer_.size() - consumed_ < wire::kHeaderSize) return kNeedMore;
  wire::TFrameHeader header;
  std::string_view head(buffer_.data() + consumed_, wire::kHeaderSize);
  if (std::optional<std::string> reason = wire::ParseHeader(head, max_payload_, header)) {
    failed_ = true;
    failure_ = *reason;
    error = failure_;
    return kError;
  }
  if (buffer_.size() - consumed_ - wire::kHeaderSize < header.length) return kNeedMore;
  frame.code = header.code;
  frame.compressed = header.compressed;
  frame.sealed = header.sealed;
  // The header is copied before the buffer may be moved below, because head points into the
  // buffer's memory.
  frame.header.assign(head);
  if (consumed_ == 0 && buffer_.size() == wire::kHeaderSize + header.length && header.length > (1u << 16)) {
    // A large frame that is all the buffer holds: its payload is taken over
    // rather than copied.
    frame.payload = std::move(buffer_);
    // Only the header is erased from the front of the payload. The buffer is left empty and
    // consumed_ stays 0.
    frame.payload.erase(0, wire::kHeaderSize);
    buffer_ = std::string();
    return kFrame;
  }
  frame.payload.assign(buffer_, consumed_ + wire::kHeaderSize, header.length);
  consumed_ += wire::kHeaderSize + header.length;
  return kFrame;
}

bool TFrameReader::TakeIf(int code, TFrame& frame) {
  if (failed_ || buffer_.size() - consumed_ < wire::kHeaderSize) return false;
  wire::TFrameHeader header;
  std::string_view head(buffer_.data() + consumed_, wire::kHeaderSize);
  if (wire::ParseHeader(head, max_payload_, header)) return false;  // Next reports it
  // A different command or an incomplete payload stays for Next. When the checks pass, Next takes
  // the frame, and the result is whether it returned kFrame.
  if (header.code != code || buffer_.size() - consumed_ - wire::kHeaderSize < header.length) return false;
  std::string error;
  return Next(frame, error) == kFrame;
}

}  // namespace zserver
