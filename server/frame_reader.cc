#include "frame_reader.h"

namespace zserver {

namespace wire = tableaccess::wire;

TFrameReader::TStatus TFrameReader::Next(TFrame& frame, std::string& error) {
  if (failed_) {
    error = failure_;
    return kError;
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
  frame.header.assign(head);
  frame.payload.assign(buffer_, consumed_ + wire::kHeaderSize, header.length);
  consumed_ += wire::kHeaderSize + header.length;
  return kFrame;
}

bool TFrameReader::TakeIf(int code, TFrame& frame) {
  if (failed_ || buffer_.size() - consumed_ < wire::kHeaderSize) return false;
  wire::TFrameHeader header;
  std::string_view head(buffer_.data() + consumed_, wire::kHeaderSize);
  if (wire::ParseHeader(head, max_payload_, header)) return false;  // Next reports it
  if (header.code != code || buffer_.size() - consumed_ - wire::kHeaderSize < header.length) return false;
  std::string error;
  return Next(frame, error) == kFrame;
}

}  // namespace zserver
