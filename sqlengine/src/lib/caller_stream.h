// The caller's memory stream as the library sees it (ZSQL_STREAM of
// zorvansql60.h): read in one piece, replaced in one piece, never kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/exceptions.h"
#include "zorvansql60.h"

namespace sqlengine {

// A caller's stream refused an operation (out of memory, a missing function).
class ECallerStreamError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class TCallerStream {
 public:
  // `stream` may be null: it then reads as empty and takes nothing.
  explicit TCallerStream(ZSQL_STREAM* stream) : stream_(stream) {}

  bool Present() const { return stream_ != nullptr; }
  // Empties the stream.
  void Clear();
  // The whole content, from offset 0 to its size.
  std::string ReadAll() const;
  // Replaces the content by `bytes` (position 0 afterwards).
  void Deliver(std::string_view bytes);
  // Sets the position back to 0.
  void Rewind();

 private:
  ZSQL_STREAM* stream_;
};

}  // namespace sqlengine
