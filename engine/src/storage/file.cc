/*
 * Wraps a POSIX descriptor in File: positioned reads and writes that loop over partial transfers
 * and EINTR, errors turned into EngineError, and OFD and flock locks. ReplaceFileContents and
 * ReplacementFile write new contents into path plus ".tmp~" in the same folder, sync it and rename
 * it over the target, so the target holds either its old or its new contents. ReplacementFile
 * buffers appends up to a chunk, lets WriteAt patch bytes already flushed or still buffered, and
 * deletes the temporary file unless Commit renamed it. CompanionPath finds a file beside a table
 * whatever the case of its name.
 */
#include "storage/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/error.h"

namespace trv::storage {

namespace fs = std::filesystem;

namespace {
std::string Errno() { return std::strerror(errno); }
}  // namespace

File::File(const fs::path& path, Mode mode) : path_(path) {
  // O_CLOEXEC keeps the descriptor out of programs started by exec.
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  // The mode 0666 counts only with O_CREAT and is reduced by the umask.
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ < 0) {
    // errno is kept before strings are built, since building them may change it.
    int err = errno;
    if (mode == Mode::kCreate)
      throw EngineError(kErrCreateFailed, "Unable to create file", path.string() + ": " + std::strerror(err));
    // Only a missing file gets kErrFileNotFound; MemoFile::Open turns that code into
    // kErrMemoMissing.
    if (err == ENOENT) throw EngineError(kErrFileNotFound, "File not found", path.string());
    throw EngineError(kErrOpenFailed, "Unable to open file", path.string() + ": " + std::strerror(err));
  }
  struct stat st;
  // A folder opens read-only without error, so fstat rejects it here; a failing fstat is let pass.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EngineError(kErrOpenFailed, "Unable to open file", path.string() + ": is a folder");
  }
}

File::~File() { Close(); }

// The moved-from object keeps -1, so its destructor closes nothing.
File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// pread moves no file offset, which lets threads share a descriptor; a return of 0 is the end of
// the file and ends the loop with a short count.
int64_t File::ReadAt(int fd, uint64_t offset, void* data, size_t size) noexcept {
  size_t done = 0;
  auto* p = static_cast<char*>(data);
  while (done < size) {
    ssize_t n = ::pread(fd, p + done, size - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  // A read of 100 bytes at offset 4090 of a 4096-byte file returns 6.
  return int64_t(done);
}

size_t File::ReadAt(uint64_t offset, void* data, size_t size) const {
  const int64_t done = ReadAt(fd_, offset, data, size);
  if (done < 0) throw EngineError(kErrReadFailed, "Read error", path_.string() + ": " + Errno());
  return size_t(done);
}

void File::ReadExactly(uint64_t offset, void* data, size_t size) const {
  // A short read at the end of the file is an error here.
  if (ReadAt(offset, data, size) != size)
    throw EngineError(kErrReadFailed, "Unexpected end of file", path_.string() + " at offset " + std::to_string(offset));
}

void File::WriteAt(uint64_t offset, const void* data, size_t size) {
  size_t done = 0;
  auto* p = static_cast<const char*>(data);
  while (done < size) {
    ssize_t n = ::pwrite(fd_, p + done, size - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EngineError(kErrWriteFailed, "Write error", path_.string() + ": " + Errno());
    }
    done += size_t(n);
  }
}

uint64_t File::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw EngineError(kErrReadFailed, "Unable to read the file size", path_.string());
  return uint64_t(st.st_size);
}

void File::Truncate(uint64_t size) {
  if (::ftruncate(fd_, off_t(size)) != 0)
    throw EngineError(kErrWriteFailed, "Unable to truncate file", path_.string() + ": " + Errno());
}

void File::Sync() {
  if (::fsync(fd_) != 0) throw EngineError(kErrWriteFailed, "Unable to flush file", path_.string() + ": " + Errno());
}

bool File::TryLock(uint64_t offset, uint64_t length, bool exclusive) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(length);
  for (;;) {
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    if (errno == EBADF && exclusive) return false;  // a read-only descriptor cannot take write locks
    throw EngineError(kErrLockFailed, "Lock error", path_.string() + ": " + Errno());
  }
}

void File::Unlock(uint64_t offset, uint64_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(length);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

uint64_t File::ConflictingLockLength(uint64_t offset, uint64_t length) const {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  // Asking as for an exclusive lock reports a shared lock of another open as well; locks of this
  // open never conflict with it.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(length);
  while (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) {
    // A query that fails for another reason than EINTR is reported as no conflict.
    if (errno != EINTR) return 0;
  }
  if (fl.l_type == F_UNLCK) return 0;
  // A returned length of 0 reaches to the end of all offsets; a lock of one byte returns 1.
  return fl.l_len == 0 ? UINT64_MAX : uint64_t(fl.l_len);
}

bool File::TryWholeFileLock(bool exclusive) {
  for (;;) {
    if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;  // ENOLCK, EINVAL: the file system keeps no such locks
  }
}

void ReplaceFileContents(const fs::path& path, const std::string& data) {
  // The temporary file sits in the same folder, so the rename stays within one file system.
  fs::path tmp = path;
  tmp += ".tmp~";
  {
    File f(tmp, File::Mode::kCreate);
    f.WriteAt(0, data.data(), data.size());
    f.Sync();
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw EngineError(kErrWriteFailed, "Unable to replace file", path.string());
  }
}

// Creating the temporary file truncates one an earlier run left behind.
ReplacementFile::ReplacementFile(const fs::path& path, size_t chunk)
    : path_(path),
      tmp_(fs::path(path) += ".tmp~"),
      file_(tmp_, File::Mode::kCreate),
      buffer_(new char[chunk]),
      capacity_(chunk),
      chunk_(chunk) {}

ReplacementFile::~ReplacementFile() {
  if (committed_) return;
  file_.Close();
  std::error_code ec;
  fs::remove(tmp_, ec);
}

char* ReplacementFile::AppendUnfilled(size_t n) {
  // Flushes only a non-empty buffer that would overflow: with a 1 MB chunk, 900 KB used and 200 KB
  // asked, the 900 KB go to the file first.
  if (used_ > 0 && used_ + n > chunk_) Flush();
  // After that flush used_ is 0, so a 3 MB append into a 1 MB buffer grows it to exactly 3 MB, and
  // the larger buffer is kept.
  if (used_ + n > capacity_) {  // one append larger than the buffer
    std::unique_ptr<char[]> bigger(new char[used_ + n]);
    std::memcpy(bigger.get(), buffer_.get(), used_);
    buffer_ = std::move(bigger);
    capacity_ = used_ + n;
  }
  char* at = buffer_.get() + used_;
  used_ += n;
  return at;
}

char* ReplacementFile::Append(size_t n) {
  char* at = AppendUnfilled(n);
  std::memset(at, 0, n);
  return at;
}

void ReplacementFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  // Bytes below flushed_ go straight to the file, the rest into the buffer: with 1000 flushed, 8
  // bytes at 996 put 4 in the file and 4 at buffer offset 0.
  if (offset < flushed_) {  // the part already in the file
    size_t head = size_t(std::min<uint64_t>(n, flushed_ - offset));
    file_.WriteAt(offset, p, head);
    offset += head;
    p += head;
    n -= head;
  }
  if (n > 0) {
    // WriteAt only overwrites; it never extends the contents.
    if (offset + n > size()) throw EngineError(kErrWriteFailed, "Write past the end of new contents", tmp_.string());
    std::memcpy(buffer_.get() + (offset - flushed_), p, n);
  }
}

// Each chunk written starts its way to the disk at once (without waiting for
// it), so that the sync of Commit finds most of a large file written: an
// index build of 30 MB otherwise waited 25-30 ms there for all of it, longer
// when other programs write too.
void ReplacementFile::Flush() {
  if (used_ == 0) return;
  file_.WriteAt(flushed_, buffer_.get(), used_);
#ifdef SYNC_FILE_RANGE_WRITE
  // A hint: where the system declines it, Commit's sync writes it all.
  ::sync_file_range(file_.descriptor(), off_t(flushed_), off_t(used_), SYNC_FILE_RANGE_WRITE);
#endif
  flushed_ += used_;
  used_ = 0;
}

void ReplacementFile::Commit() {
  // Flush, sync and close precede the rename so the file put in place is complete on disk.
  Flush();
  file_.Sync();
  file_.Close();
  std::error_code ec;
  fs::rename(tmp_, path_, ec);
  // On failure committed_ stays false and the destructor removes the temporary file.
  if (ec) throw EngineError(kErrWriteFailed, "Unable to replace file", path_.string());
  committed_ = true;
}

fs::path CompanionPath(const fs::path& table, const std::string& extension) {
  fs::path dir = table.parent_path();
  std::string stem = table.stem().string();
  auto lower = [](std::string s) {
    for (auto& c : s) c = char(std::tolower((unsigned char)c));
    return s;
  };
  std::string want = lower(stem + extension);
  std::error_code ec;
  // With the error_code form an unreadable folder yields no entries and the default name below is
  // used.
  for (const auto& entry : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec)) {
    // A table given as a bare name gets a bare name back, in the same form.
    if (lower(entry.path().filename().string()) == want) return dir.empty() ? entry.path().filename() : entry.path();
  }
  // Not there: use the case of the table's extension.
  std::string ext = extension;
  std::string table_ext = table.extension().string();
  // The case follows the last letter of the table's extension: "T.DBF" with ".fpt" gives "T.FPT",
  // "t.dbf" gives "t.fpt".
  bool upper = !table_ext.empty() && std::isupper((unsigned char)table_ext.back());
  for (auto& c : ext) c = char(upper ? std::toupper((unsigned char)c) : std::tolower((unsigned char)c));
  fs::path result = table;
  // replace_extension keeps the table's base name as written.
  result.replace_extension(ext);
  return result;
}

}  // namespace trv::storage
