#include "index/page_file.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/error.h"

namespace trv::index {
namespace {
// Our own locks sit far beyond the data; the update lock is on the byte the
// other programs lock (IndexLockOffset).  Locks are advisory: none keeps a
// plain read out.  They are open-file-description locks, as the table's (storage/file.h): each
// open of the file locks for itself, so two opens in one process (two engine
// sessions) exclude each other as two processes do, and closing one open
// never drops the lock of another.
constexpr off_t kOwnLockOffset = 0x7FFFFFF0;
constexpr off_t kWritersOffset = 0x7FFFFFF1;
// Every open holds this byte shared while it stays open; a re-creation of the
// file holds it exclusively (SoleHold).
constexpr off_t kOpenOffset = 0x7FFFFFF2;
// How long an open waits for a re-creation of the file to end.
constexpr int kOpenWaitSeconds = 30;

struct flock OneByte(short type, off_t offset) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  return fl;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct flock WritersRange(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kWritersOffset;
  fl.l_len = 1;
  return fl;
}
constexpr size_t kHeadMapSize = 4096;
// How many checks of the first bytes an open makes with a system call before
// it maps the first page: an open that lives for one statement checks them
// once or twice, and a mapping costs more to make, fault in and tear down
// (the tear-down flushes the address translations of every processor the
// program ran on) than those reads.
constexpr uint32_t kHeadChecksBeforeMapping = 4;
// How many reads an open makes with system calls before it maps the whole file.
constexpr uint32_t kReadsBeforeMapping = 32;

// A read of a mapped page that the file no longer reaches (another program
// truncated it) raises SIGBUS.  HeadEquals and Read read their mappings with
// this thread's jump buffer set; the handler returns there, and hands every
// other SIGBUS to the handler that was installed before.
thread_local sigjmp_buf* t_head_probe = nullptr;
struct sigaction g_previous_bus;

void OnBus(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* probe = t_head_probe) {
    t_head_probe = nullptr;
    siglongjmp(*probe, 1);
  }
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    g_previous_bus.sa_sigaction(sig, info, context);
  } else if (g_previous_bus.sa_handler != SIG_DFL && g_previous_bus.sa_handler != SIG_IGN) {
    g_previous_bus.sa_handler(sig);
  } else {
    // The default action: put it back; the faulting access raises the signal again.
    ::sigaction(SIGBUS, &g_previous_bus, nullptr);
  }
}

bool InstallBusHandler() {
  static const bool installed = [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnBus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;  // SA_NODEFER: leaving by siglongjmp keeps the mask as it was
    sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGBUS, &sa, &g_previous_bus) == 0;
  }();
  return installed;
}

// Compares `n` bytes of a mapping; false when the pages are gone.
bool CompareMapped(const char* mapped, const char* bytes, size_t n) {
  sigjmp_buf probe;
  if (sigsetjmp(probe, 0) != 0) return false;
  t_head_probe = &probe;
  // The fences keep the compiler from moving the stores across the reads (a
  // signal handler reads them).
  std::atomic_signal_fence(std::memory_order_seq_cst);
  bool equal = std::memcmp(mapped, bytes, n) == 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_head_probe = nullptr;
  return equal;
}

// Copies `n` bytes of a mapping; false when the pages are gone.
bool CopyMapped(const char* mapped, char* out, size_t n) {
  sigjmp_buf probe;
  if (sigsetjmp(probe, 0) != 0) return false;
  t_head_probe = &probe;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, mapped, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_head_probe = nullptr;
  return true;
}

// Whether the file lies on a local disk (or in memory), where a shared mapping
// shows every write as soon as it is made, as reads do.
bool LocalFile(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x01021994:  // tmpfs
    case 0x794C7630:  // overlayfs (over a local disk)
      return true;
    default:
      return false;
  }
}
}  // namespace

uint64_t IndexLockOffset(const std::filesystem::path& path) {
  const std::string ext = Lower(path.extension().string());
  if (ext == ".ntx") return 1000000000;
  if (ext == ".cdx" || ext == ".idx") return 0x7FFFFFFE;
  return kOwnLockOffset;
}

PageFile::PageFile(std::filesystem::path path, int fd, bool read_only)
    : path_(std::move(path)), fd_(fd), lock_offset_(IndexLockOffset(path_)), read_only_(read_only) {}

SoleHold::~SoleHold() {
  // Back to shared first: the open this hold kept may still be in use.
  struct flock fl = OneByte(F_RDLCK, kOpenOffset);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
  ::close(fd_);
}

std::unique_ptr<SoleHold> PageFile::HoldAlone() {
  struct flock fl = OneByte(F_WRLCK, kOpenOffset);
  if (!read_only_ && ::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    if (errno == EACCES || errno == EAGAIN)
      throw EngineError(kErrLockFailed, "Index file is in use by another user", path_.string());
    return nullptr;  // no locks on this file system
  }
  if (read_only_) {
    // A read-only open cannot take the byte exclusively: it can only look.
    fl.l_type = F_WRLCK;
    if (::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
      throw EngineError(kErrLockFailed, "Index file is in use by another user", path_.string());
  }
  int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    fl.l_type = F_RDLCK;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
    throw EngineError(kErrOpenFailed, "Cannot open index file", path_.string() + ": " + std::strerror(errno));
  }
  return std::make_unique<SoleHold>(copy);
}

std::unique_ptr<SoleHold> PageFile::TakeAlone(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  bool writable = fd >= 0;
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;  // no such file (nothing to hold), or one the re-creation will report
  auto hold = std::make_unique<SoleHold>(fd);
  struct flock fl = OneByte(F_WRLCK, kOpenOffset);
  if (writable ? ::fcntl(fd, F_OFD_SETLK, &fl) != 0 && (errno == EACCES || errno == EAGAIN)
               : ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
    throw EngineError(kErrLockFailed, "Index file is in use by another user", path.string());
  return hold;
}

FileStamp PageFile::Stamp() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw EngineError(kErrReadFailed, "Cannot read index file", path_.string());
  known_size_ = uint64_t(st.st_size);
  return {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
          int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

PageFile::~PageFile() {
  if (head_ && head_ != MAP_FAILED) ::munmap(head_, kHeadMapSize);
  if (whole_ && whole_ != MAP_FAILED) ::munmap(whole_, whole_length_);
  if (fd_ >= 0) ::close(fd_);
}

bool PageFile::HeadEquals(std::string_view bytes) const {
  if (bytes.size() <= kHeadMapSize && (head_ || ++head_checks_ > kHeadChecksBeforeMapping)) {
    if (!head_) {
      head_ = InstallBusHandler() ? ::mmap(nullptr, kHeadMapSize, PROT_READ, MAP_SHARED, fd_, 0) : MAP_FAILED;
    }
    if (head_ != MAP_FAILED) return CompareMapped(static_cast<const char*>(head_), bytes.data(), bytes.size());
  }
  std::string now(bytes.size(), '\0');
  size_t done = 0;
  while (done < now.size()) {
    ssize_t got = ::pread(fd_, now.data() + done, now.size() - done, off_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return now == bytes;
}

std::unique_ptr<PageFile> PageFile::Open(const std::filesystem::path& path, bool read_only) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kOpenWaitSeconds);
  for (;;) {
    int fd = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    bool opened_read_only = read_only;
    if (fd < 0 && !read_only && (errno == EACCES || errno == EROFS)) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      opened_read_only = true;
    }
    if (fd < 0) {
      if (errno == ENOENT) throw EngineError(kErrIndexNotFound, "Index file not found", path.string());
      throw EngineError(kErrOpenFailed, "Cannot open index file", path.string() + ": " + std::strerror(errno));
    }
    auto file = std::unique_ptr<PageFile>(new PageFile(path, fd, opened_read_only));
    // The open byte, shared: refused while another open re-creates the file.
    struct flock fl = OneByte(F_RDLCK, kOpenOffset);
    bool held = false;
    while (!(held = ::fcntl(fd, F_OFD_SETLK, &fl) == 0)) {
      if (errno != EACCES && errno != EAGAIN && errno != EINTR) break;  // no locks here: go on without
      if (std::chrono::steady_clock::now() >= deadline)
        throw EngineError(kErrLockFailed, "Index file is being rebuilt by another user", path.string());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A re-creation that ended meanwhile put another file in the place of the
    // one opened: open that one.
    struct stat mine {}, named {};
    if (held && ::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 &&
        (mine.st_ino != named.st_ino || mine.st_dev != named.st_dev)) {
      if (std::chrono::steady_clock::now() >= deadline)
        throw EngineError(kErrLockFailed, "Index file is being rebuilt by another user", path.string());
      continue;
    }
    return file;
  }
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
  known_size_ = uint64_t(st.st_size);
  return known_size_;
}

void PageFile::Read(uint64_t offset, size_t n, char* out) const {
  if (guard_) {
    PageReadGuard* guard = guard_;
    guard_ = nullptr;
    guard->BeforeRead();
  }
  if (ReadMapped(offset, n, out)) return;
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

size_t PageFile::ReadRun(uint64_t offset, size_t n, size_t most, char* out) const {
  if (guard_) {
    PageReadGuard* guard = guard_;
    guard_ = nullptr;
    guard->BeforeRead();
  }
  size_t done = 0;
  while (done < most) {
    ssize_t got = ::pread(fd_, out + done, most - done, off_t(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EngineError(kErrReadFailed, "Cannot read index file", path_.string() + ": " + std::strerror(errno));
    }
    if (got == 0) break;
    done += size_t(got);
  }
  if (done < n)
    throw EngineError(kErrIndexCorrupt, "Index file is damaged: a page lies beyond the end of the file",
                      path_.string());
  known_size_ = std::max(known_size_, offset + done);
  return done;
}

void RunReader::Read(const PageFile& file, uint64_t offset, size_t n, char* out) {
  if (length_ != 0 && writes_ == file.writes() && offset >= start_ && offset + n <= start_ + length_) {
    std::memcpy(out, buffer_.get() + (offset - start_), n);
    ++served_;
    return;
  }
  if (length_ != 0) {
    // The walk went on through the last run: a longer one; it left it early: a shorter one.
    run_ = served_ * n * 2 >= length_ ? std::min(run_ * 2, kLongest) : std::max(run_ / 2, kShortest);
  }
  if (!buffer_) buffer_ = std::make_unique<char[]>(kLongest);
  length_ = 0;
  const size_t run = std::max(run_, n);
  if (run > kLongest) {  // a page longer than any run: read alone
    file.Read(offset, n, out);
    return;
  }
  writes_ = file.writes();
  length_ = file.ReadRun(offset, n, run, buffer_.get());
  start_ = offset;
  served_ = 0;
  std::memcpy(out, buffer_.get(), n);
}

bool PageFile::ReadMapped(uint64_t offset, size_t n, char* out) const {
  if (whole_ == MAP_FAILED) return false;
  if (!whole_ && unmapped_reads_ < kReadsBeforeMapping) {
    ++unmapped_reads_;
    return false;
  }
  if (!whole_ && (!LocalFile(fd_) || !InstallBusHandler())) {
    whole_ = MAP_FAILED;
    return false;
  }
  if (offset + n > known_size_) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    known_size_ = uint64_t(st.st_size);
    if (offset + n > known_size_) return false;  // past the end: the read reports it
  }
  if (!whole_ || offset + n > whole_length_) {
    // The file as it is and a quarter more (at least 1 MB): pages added later
    // are read through the same mapping.
    constexpr uint64_t kStep = uint64_t(1) << 20;
    const uint64_t length = (known_size_ + known_size_ / 4 + 2 * kStep - 1) / kStep * kStep;
    if (whole_) ::munmap(whole_, whole_length_);
    whole_ = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, 0);
    whole_length_ = whole_ == MAP_FAILED ? 0 : length;
    if (whole_ == MAP_FAILED) return false;
  }
  return CopyMapped(static_cast<const char*>(whole_) + offset, out, n);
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
  ++writes_;
  known_size_ = std::max(known_size_, offset + n);
}

void PageFile::Truncate(uint64_t size) {
  ++writes_;
  if (::ftruncate(fd_, off_t(size)) != 0)
    throw EngineError(kErrWriteFailed, "Cannot write index file", path_.string());
  known_size_ = size;
}

void PageFile::Sync() {
  if (::fdatasync(fd_) != 0) throw EngineError(kErrWriteFailed, "Cannot write index file", path_.string());
}

bool PageFile::Lock(bool exclusive, int timeout_seconds) {
  struct flock fl = OneByte(short(exclusive && !read_only_ ? F_WRLCK : F_RDLCK), off_t(lock_offset_));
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
  struct flock fl = OneByte(F_UNLCK, off_t(lock_offset_));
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
