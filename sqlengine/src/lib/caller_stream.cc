/*
 * Adapts the caller's stream function table to whole-content reads and writes. A null stream makes
 * every call do nothing, and a missing function or a non-zero answer from clear or load raises
 * ECallerStreamError.
 */
#include "lib/caller_stream.h"

namespace sqlengine {
namespace {

[[noreturn]] void Refused(const char* what) {
  throw ECallerStreamError(std::string("The caller's stream refused to ") + what);
}

}  // namespace

void TCallerStream::Clear() {
  if (stream_ == nullptr) return;
  if (stream_->clear == nullptr || stream_->clear(stream_->context) != 0) Refused("clear");
}

std::string TCallerStream::ReadAll() const {
  if (stream_ == nullptr) return {};
  if (stream_->size == nullptr || stream_->read == nullptr) Refused("be read");
  int64_t size = stream_->size(stream_->context);
  // A size of zero or below reads as empty, and read is not called.
  if (size <= 0) return {};
  std::string bytes(static_cast<size_t>(size), '\0');
  int64_t got = stream_->read(stream_->context, 0, bytes.data(), size);
  // A negative count keeps no bytes, and a count above the size is cut to the size.
  if (got < 0) got = 0;
  bytes.resize(static_cast<size_t>(got < size ? got : size));
  return bytes;
}

void TCallerStream::Deliver(std::string_view bytes) {
  if (stream_ == nullptr) return;
  if (stream_->load == nullptr ||
      stream_->load(stream_->context, bytes.data(), static_cast<int64_t>(bytes.size())) != 0) {
    Refused("take the result");
  }
}

void TCallerStream::Rewind() {
  // Rewind never raises: a missing function is skipped and its answer is ignored.
  if (stream_ == nullptr || stream_->set_position == nullptr) return;
  stream_->set_position(stream_->context, 0);
}

}  // namespace sqlengine
