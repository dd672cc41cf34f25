// An index file as a sequence of bytes addressed by offset, with the locks that
// let several processes share it.  Reads never trust the file: a read beyond its
// end is a damaged index, not a short buffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace trv::index {

// Called before a read reaches the file: lets a reader that went without the
// file's lock take it at the first page it has not got (see PageFile::set_read_guard).
class PageReadGuard {
 public:
  virtual ~PageReadGuard() = default;
  virtual void BeforeRead() = 0;
};

// The byte of an index file that opens lock for the length of one read (shared)
// or one change (exclusive): the byte the other xBase programs lock in files of
// that kind, so that their updates and ours exclude each other.  NTX: byte
// 1,000,000,000; CDX and IDX: byte 0x7FFFFFFE; QTX files, which only this
// engine reads: byte 0x7FFFFFF0.  Chosen by the file's extension.
uint64_t IndexLockOffset(const std::filesystem::path& path);

// What the file system says of a file: its identity, size and the times of its
// last change.  A writer that leaves the header as it was (a program that
// rewrites the file in place) still changes the times.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// An index file held alone while it is re-created (PageFile::HoldAlone,
// PageFile::TakeAlone): other opens are refused until it is released, and
// opens that come meanwhile wait, then open the file that took its place.
class SoleHold {
 public:
  explicit SoleHold(int fd) : fd_(fd) {}
  ~SoleHold();
  SoleHold(const SoleHold&) = delete;
  SoleHold& operator=(const SoleHold&) = delete;

 private:
  int fd_;
};

class PageFile {
 public:
  // Opens an existing file.  Throws EngineError kErrIndexNotFound / kErrOpenFailed,
  // and kErrLockFailed when the file is being re-created for longer than opens wait.
  // Every open holds the file's open byte shared as long as it stays open.
  static std::unique_ptr<PageFile> Open(const std::filesystem::path& path, bool read_only);
  // Creates (truncates) a file for writing.  Throws kErrCreateFailed.
  static std::unique_ptr<PageFile> Create(const std::filesystem::path& path);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool read_only() const { return read_only_; }
  uint64_t Size() const;

  // Reads exactly `n` bytes at `offset` into `out`.  Throws kErrIndexCorrupt when
  // the file is shorter, kErrReadFailed on I/O errors.  A file on a local disk
  // is read through a shared mapping of the whole file once it has had a few
  // dozen reads (a first round of seeks reads thousands of pages, each a
  // system call otherwise); it shows every
  // write to the file as reads do.  Files elsewhere (network shares, whose
  // mappings may lag behind other machines' writes), and pages the mapping
  // does not reach, are read with a system call.
  void Read(uint64_t offset, size_t n, char* out) const;
  // Reads `n` bytes at `offset` into `out` as Read does, and as many of the
  // `most` - `n` bytes after them as the file has; returns the bytes read.
  // Always one system call (or a few): a walk reads each page once, and one
  // call for a run of pages costs far less than a first touch of each page
  // through the mapping.
  size_t ReadRun(uint64_t offset, size_t n, size_t most, char* out) const;
  // Counts this open's writes (Write, Truncate): bytes read before stand for
  // the file only while it is the same.
  uint64_t writes() const { return writes_; }
  // The next Read calls `guard` first (once: the guard is cleared before the
  // call).  Null removes it.
  void set_read_guard(PageReadGuard* guard) { guard_ = guard; }
  // Whether the file's first bytes are `bytes` now.  An open's first few checks
  // read them (one system call each); later ones compare them, without a system
  // call, in a shared mapping of the file's first page, which shows every write
  // to the file (by any open, in any process) as soon as it is made.  A file
  // shrunk under the mapping compares unequal; where the file cannot be mapped,
  // the bytes are read.  Does not call the read guard.
  bool HeadEquals(std::string_view bytes) const;
  void Write(uint64_t offset, const char* data, size_t n);
  void Truncate(uint64_t size);
  void Sync();

  // The file's lock for shared use (advisory, on the byte IndexLockOffset gives
  // for the file: the other programs' own byte).  Shared for readers, exclusive
  // for writers; `timeout_seconds` 0 tries once, then waits for the holder.
  // Returns false when not granted.
  bool Lock(bool exclusive, int timeout_seconds);
  void Unlock();

  // The writers' byte: every open that has unfinished record changes counted in
  // the file holds it shared (an open-file-description lock, so that two opens
  // in one process count as two writers and the lock ends with the process).
  // LockWriters waits for a moment at most; false when it was not granted.
  bool LockWriters();
  void UnlockWriters();
  // Whether another open holds the writers' byte.
  bool OtherWriters() const;

  // The file as the file system describes it now (a system call).
  FileStamp Stamp() const;

  // This open's file held alone until the hold is destroyed, also when this
  // open closes before (the hold keeps the open of the file alive).  Throws
  // kErrLockFailed while another open has the file.
  std::unique_ptr<SoleHold> HoldAlone();
  // The same for a file this program has not opened; null when it does not exist.
  static std::unique_ptr<SoleHold> TakeAlone(const std::filesystem::path& path);

 private:
  PageFile(std::filesystem::path path, int fd, bool read_only);
  std::filesystem::path path_;
  int fd_;
  uint64_t lock_offset_ = 0;
  bool read_only_;
  mutable PageReadGuard* guard_ = nullptr;
  // The shared mapping of the first page (HeadEquals); null until first used,
  // MAP_FAILED when the file cannot be mapped.
  mutable void* head_ = nullptr;
  // Checks made by reading the first bytes before the first page is mapped.
  mutable uint32_t head_checks_ = 0;
  // Copies `n` bytes at `offset` from the mapping of the whole file, made or
  // made larger when the read lies beyond it; false when the file is not
  // mapped or does not reach the bytes as far as this open knows.
  bool ReadMapped(uint64_t offset, size_t n, char* out) const;
  // The shared mapping of the whole file and room to grow; null until first
  // used, MAP_FAILED when the file is not to be mapped.
  mutable void* whole_ = nullptr;
  // Reads made with a system call before the file is mapped: an open that
  // reads a few pages (a header, the search path of one seek) is cheaper
  // without a mapping to make and tear down; the mapping is made once the
  // reads show a longer use.
  mutable uint32_t unmapped_reads_ = 0;
  mutable uint64_t whole_length_ = 0;
  // The file's size as this open last saw it (Size, its own writes): the
  // mapping is read only within it, since a mapping shows the bytes past the
  // end of a file's last page as zeros where a read finds the end.  A reader
  // sharing the file asks for the size before each operation (Refresh).
  mutable uint64_t known_size_ = 0;
  uint64_t writes_ = 0;
};

// The pages a walk reads, in runs: a page not at hand is read together with
// the pages after it (one system call for up to 64 KB, where a page each, or
// a first touch of each page through the mapping, costs several times as
// much), and the walk's next pages come from that copy.  The copy stands for
// the file as decoded pages in a cache do: its owner forgets it whenever it
// drops its cache (another program changed the file), and it is not used
// after this open wrote to the file.  A walk that jumps about (a file whose
// leaves lie apart) reads shorter runs, one that goes on through the copy
// longer ones.
class RunReader {
 public:
  // Puts the `n` bytes at `offset` at `out` (throws as PageFile::Read).
  void Read(const PageFile& file, uint64_t offset, size_t n, char* out);
  void Forget() { length_ = 0; }

 private:
  static constexpr size_t kShortest = 4096, kFirst = 16384, kLongest = 65536;
  std::unique_ptr<char[]> buffer_;
  uint64_t start_ = 0;
  size_t length_ = 0;
  uint64_t writes_ = 0;       // the file's write count when the run was read
  size_t run_ = kFirst;       // the length of the next run
  size_t served_ = 0;         // reads the run served after its first
};

}  // namespace trv::index
