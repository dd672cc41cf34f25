#include "index/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/error.h"

namespace trv::index {
namespace {
// Locks sit far beyond the data so that they never overlap a byte anybody reads.
// They are open-file-description locks, as the table's (storage/file.h): each
// open of the file locks for itself, so two opens in one process (two engine
// sessions) exclude each other as two processes do, and closing one open
// never drops the lock of another.
constexpr off_t kLockOffset = 0x7FFFFFF0;
constexpr off_t kWritersOffset = 0x7FFFFFF1;

struct flock WritersRange(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kWritersOffset;
  fl.l_len = 1;
  return fl;
}
}  // namespace

PageFile::PageFile(std::filesystem::path path, int fd, bool read_only)
    : path_(std::move(path)), fd_(fd), read_only_(read_only) {}

PageFile::~PageFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<PageFile> PageFile::Open(const std::filesystem::path& path, bool read_only) {
  int fd = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0 && !read_only && (errno == EACCES || errno == EROFS)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    read_only = true;
  }
  if (fd < 0) {
    if (errno == ENOENT) throw EngineError(kErrIndexNotFound, "Index file not found", path.string());
    throw EngineError(kErrOpenFailed, "Cannot open index file", path.string() + ": " + std::strerror(errno));
  }
  return std::unique_ptr<PageFile>(new PageFile(path, fd, read_only));
}

std::unique_ptr<PageFile> PageFile::Create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    throw EngineError(kErrCreateFailed, "Cannot create index file", path.string() + ": " + std::strerror(errno));
  return std::unique_ptr<PageFile>(new PageFile(path, fd, false));
}

uint64_t PageFile::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw EngineError(kErrReadFailed, "Cannot read index file", path_.string());
  return uint64_t(st.st_size);
}

void PageFile::Read(uint64_t offset, size_t n, char* out) const {
  if (guard_) {
    PageReadGuard* guard = guard_;
    guard_ = nullptr;
    guard->BeforeRead();
  }
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_, out + done, n - done, off_t(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EngineError(kErrReadFailed, "Cannot read index file", path_.string() + ": " + std::strerror(errno));
    }
    if (got == 0)
      throw EngineError(kErrIndexCorrupt, "Index file is damaged: a page lies beyond the end of the file",
                        path_.string());
    done += size_t(got);
  }
}

void PageFile::Write(uint64_t offset, const char* data, size_t n) {
  if (read_only_) throw EngineError(kErrReadOnly, "Index file is read-only", path_.string());
  size_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(fd_, data + done, n - done, off_t(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      throw EngineError(kErrWriteFailed, "Cannot write index file", path_.string() + ": " + std::strerror(errno));
    }
    done += size_t(put);
  }
}

void PageFile::Truncate(uint64_t size) {
  if (::ftruncate(fd_, off_t(size)) != 0)
    throw EngineError(kErrWriteFailed, "Cannot write index file", path_.string());
}

void PageFile::Sync() {
  if (::fdatasync(fd_) != 0) throw EngineError(kErrWriteFailed, "Cannot write index file", path_.string());
}

bool PageFile::Lock(bool exclusive, int timeout_seconds) {
  struct flock fl {};
  fl.l_type = short(exclusive && !read_only_ ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockOffset;
  fl.l_len = 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      // Index locks are held only for the length of one update, so even "try once"
      // waits a little for a writer in another process to finish.
      if (timeout_seconds > 0) return false;
      fl.l_type = short(exclusive && !read_only_ ? F_WRLCK : F_RDLCK);
      int rc;
      do rc = ::fcntl(fd_, F_OFD_SETLKW, &fl);
      while (rc != 0 && errno == EINTR);
      return rc == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PageFile::Unlock() {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockOffset;
  fl.l_len = 1;
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

bool PageFile::LockWriters() {
  // Only the brief check of another open (OtherWriters) ever conflicts with a shared lock.
  struct flock fl = WritersRange(F_RDLCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    if ((errno != EACCES && errno != EAGAIN && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PageFile::UnlockWriters() {
  struct flock fl = WritersRange(F_UNLCK);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

bool PageFile::OtherWriters() const {
  struct flock fl = WritersRange(F_WRLCK);
  if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace trv::index
