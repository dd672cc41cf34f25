/*
 * Implements TStream's helpers on top of the virtual Read, Write, Size and Position: whole-buffer
 * reads and writes that throw on a shortfall, chunked copying and reading the remainder.
 * TMemoryStream keeps its bytes in a std::string with its own position, grows on writes past the
 * end, and loads from and saves to files and other streams.
 */
#include "dataset/blob_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace db {

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A zero count succeeds without calling Read; any shorter read throws EStreamError.
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means the whole source from its start: it is rewound and Size() bytes are copied.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  char chunk[8192];
  int64_t done = 0;
  while (done < count) {
    // Copies in 8 KB chunks; for example, 20000 bytes go as 8192, 8192 and 3616.
    int64_t n = std::min<int64_t>(count - done, sizeof chunk);
    // A source with too few bytes throws here, after the earlier chunks were already written.
    source.ReadBuffer(chunk, n);
    WriteBuffer(chunk, n);
    done += n;
  }
  return done;
}

std::string TStream::ReadRest() {
  // Reads from the current position to the end; at or past the end the result is empty.
  int64_t n = Size() - Position();
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ReadBuffer(out.data(), n);
  return out;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Writing beyond the end grows the data. With size 10 and position 15 after a Seek, writing 3
  // bytes gives size 18, with bytes 10 to 14 set to zero.
  if (position_ + count > Size()) data_.resize(static_cast<size_t>(position_ + count));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
  // The position never goes below 0 but may pass the end; Read then returns 0.
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  // Shrinking pulls the position back to the new end.
  if (position_ > Size()) position_ = Size();
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::SetData(std::string data) {
  data_ = std::move(data);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The message carries errno's system text for the failed open.
  if (!in) throw rtl::EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  SetData(content.str());
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw rtl::EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  out.write(data_.data(), static_cast<std::streamsize>(data_.size()));
  // The stream is checked again after writing, so a failed write also throws.
  if (!out) throw rtl::EFCreateError("Cannot create file \"" + path + "\". Write failed");
}

void TMemoryStream::LoadFromStream(TStream& source) {
  // The source is always read whole from its start, whatever its position was.
  source.SetPosition(0);
  std::string content(static_cast<size_t>(source.Size()), '\0');
  source.ReadBuffer(content.data(), source.Size());
  SetData(std::move(content));
}

// Writes at the target's current position; this stream's own position is not used or changed.
void TMemoryStream::SaveToStream(TStream& target) const { target.WriteBuffer(data_.data(), Size()); }

}  // namespace db
