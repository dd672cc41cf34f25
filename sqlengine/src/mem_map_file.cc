/*
 * Gives a file descriptor and a shared memory view of it a read/write cursor. The constructor
 * opens and sizes the file, Map creates the view on demand, and every access goes through Data or
 * MutableData, which check the range and map; Read and Write copy through them and advance
 * position_. A write past the end grows the file and remaps it, which can move any pointer handed
 * out earlier.
 */
#include "mem_map_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "messages.h"

namespace sqlengine {

TMemMapFile::TMemMapFile(std::string file_name, bool map_now, uint64_t size, uint32_t file_mode)
    : file_name_(std::move(file_name)), size_(size), file_mode_(file_mode) {
  // kCreate truncates, so file_size_ is 0 and any size given extends the file below.
  int flags = file_mode == kCreate ? (O_RDWR | O_CREAT | O_TRUNC) : (file_mode == 0 ? O_RDONLY : O_RDWR);
  fd_ = ::open(file_name_.c_str(), flags | O_CLOEXEC, 0600);
  if (fd_ < 0) throw ENimbraError(kMsgFileOpenOrCreate, {});
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    ::close(fd_);
    throw ENimbraError(kMsgFileOpenOrCreate, {});
  }
  file_size_ = static_cast<uint64_t>(st.st_size);
  if (size_ == 0) size_ = file_size_;
  // The file must be as long as the mapping; a read-only file cannot grow.
  if (size_ > file_size_) {
    // ftruncate fills the added bytes with zeros.
    if (file_mode_ == 0 || ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
      ::close(fd_);
      throw ENimbraError(kMsgFileMapping, {});
    }
  }
  if (map_now) {
    try {
      Map();
    } catch (...) {
      ::close(fd_);
      throw;
    }
  }
}

TMemMapFile::~TMemMapFile() {
  if (memory_) ::munmap(memory_, mapped_);
  if (fd_ >= 0) ::close(fd_);
}

void TMemMapFile::Map() {
  // With size 0 there is nothing to map and memory_ stays null; Grow maps once it has set a size.
  if (memory_ || size_ == 0) return;
  int protection = file_mode_ == 0 ? PROT_READ : (PROT_READ | PROT_WRITE);
  void* view = ::mmap(nullptr, size_, protection, MAP_SHARED, fd_, 0);
  if (view == MAP_FAILED) throw ENimbraError(kMsgMapView, {});
  memory_ = static_cast<char*>(view);
  mapped_ = size_;
}

void TMemMapFile::Grow(uint64_t needed) {
  if (file_mode_ == 0) throw ENimbraError(kMsgPositionBeyondEof, {});
  // Doubles from at least 4096: size 5000 needing 12000 goes 5000, 10000, 20000.
  uint64_t new_size = size_ < 4096 ? 4096 : size_;
  while (new_size < needed) new_size *= 2;
  if (::ftruncate(fd_, static_cast<off_t>(new_size)) != 0) throw ENimbraError(kMsgFileMapping, {});
  if (memory_) {
    void* view = ::mremap(memory_, mapped_, new_size, MREMAP_MAYMOVE);
    if (view == MAP_FAILED) throw ENimbraError(kMsgMapView, {});
    memory_ = static_cast<char*>(view);
    mapped_ = new_size;
    size_ = new_size;
  } else {
    size_ = new_size;
    Map();
  }
}

void TMemMapFile::CheckRange(uint64_t position, uint64_t count) {
  // position is tested first so size_ - position cannot wrap: size 100, position 90, count 20
  // fails because 20 > 10.
  if (position > size_ || count > size_ - position) throw ENimbraError(kMsgPositionBeyondEof, {});
  Map();
}

const char* TMemMapFile::Data(uint64_t position, uint64_t count) {
  CheckRange(position, count);
  return memory_ + position;
}

char* TMemMapFile::MutableData(uint64_t position, uint64_t count) {
  if (file_mode_ == 0) throw ENimbraError(kMsgPositionBeyondEof, {});
  // Refuses a range whose end would pass 64 bits before the sum below is formed.
  if (position > UINT64_MAX - count) throw ENimbraError(kMsgPositionBeyondEof, {});
  if (position + count > size_) Grow(position + count);
  CheckRange(position, count);
  if (position + count > high_water_) high_water_ = position + count;
  return memory_ + position;
}

void TMemMapFile::Read(void* buffer, uint64_t count) {
  const char* from = Data(position_, count);
  // No byte is copied for a count of 0, so the pointer is not used then.
  if (count) std::memcpy(buffer, from, count);
  position_ += count;
}

void TMemMapFile::Write(const void* buffer, uint64_t count) {
  char* to = MutableData(position_, count);
  if (count) std::memcpy(to, buffer, count);
  position_ += count;
}

std::string GetTemporaryFileName(const std::string& prefix) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = (dir && *dir) ? dir : "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += prefix;
  pattern += "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp fills in the XXXXXX and creates the file, so the name is taken; the descriptor is
  // closed and the empty file stays for the caller.
  int fd = ::mkstemp(name.data());
  if (fd < 0) throw ENimbraError(kMsgFileOpenOrCreate, {});
  ::close(fd);
  return std::string(name.data());
}

}  // namespace sqlengine
