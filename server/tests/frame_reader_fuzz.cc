// Fuzz target: the server's frame reader and the readers of request fields
// and of the login payload, fed arbitrary bytes in arbitrary pieces.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame_reader.h"
#include "protocol/server_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace wire = tableaccess::wire;
  if (size == 0) return 0;
  // The first byte chooses the piece size, so that frames arrive split.
  size_t piece = 1 + data[0] % 64;
  zserver::TFrameReader reader(1 << 16);
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t length = size - 1;
  for (size_t at = 0; at < length; at += piece) {
    reader.Feed(bytes + at, std::min(piece, length - at));
    zserver::TFrame frame;
    std::string error;
    zserver::TFrameReader::TStatus status;
    while ((status = reader.Next(frame, error)) == zserver::TFrameReader::kFrame) {
      wire::TPayloadReader in(frame.payload);
      in.Text(255);
      in.Hex(8);
      in.YN();
      in.Raw(4);
      in.Rest();
      if (frame.payload.size() == wire::kLoginPayloadSize) {
        std::string plain = wire::UnscrambleLoginText(frame.payload);
        if (wire::ScrambleLoginText(plain) != frame.payload) __builtin_trap();
      }
    }
    if (status == zserver::TFrameReader::kError) break;
  }
  return 0;
}
