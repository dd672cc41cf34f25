// A file descriptor owned by one object: positioned reads and writes that
// either complete or throw, sync, size, and open-file-description (OFD) locks.
// OFD locks belong to this open of the file: closing another descriptor of the
// same file drops nothing, and two opens in one process conflict like two
// processes do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace trv::storage {

class File {
 public:
  enum class Mode { kRead, kReadWrite, kCreate /* read-write, truncated or new */ };

  File() = default;
  // Throws EngineError (kErrFileNotFound, kErrOpenFailed, kErrCreateFailed).
  File(const std::filesystem::path& path, Mode mode);
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  void Close();

  // Reads up to `size` bytes at `offset`; returns how many were read (short at the end of file).
  size_t ReadAt(uint64_t offset, void* data, size_t size) const;
  // The same on any descriptor, throwing nothing: how many bytes were read,
  // -1 on a read error (errno tells).  Safe on several threads at once.
  static int64_t ReadAt(int fd, uint64_t offset, void* data, size_t size) noexcept;
  // Reads exactly `size` bytes or throws kErrReadFailed.
  void ReadExactly(uint64_t offset, void* data, size_t size) const;
  void WriteAt(uint64_t offset, const void* data, size_t size);  // throws kErrWriteFailed
  uint64_t Size() const;
  void Truncate(uint64_t size);
  void Sync();  // data and metadata reach the disk

  // OFD locks.  `length` 0 means to the end of all possible offsets.  Try*
  // returns false when another open holds a conflicting lock.
  bool TryLock(uint64_t offset, uint64_t length, bool exclusive);
  void Unlock(uint64_t offset, uint64_t length);
  // The length of a lock of another open that conflicts with an exclusive
  // lock of [offset, offset + length), 0 when there is none (UINT64_MAX: to
  // the end of all offsets).  Tells a file lock (a long range) from a lock of
  // one byte.
  uint64_t ConflictingLockLength(uint64_t offset, uint64_t length) const;
  // flock() of the whole file, the lock other Linux xBase programs take for
  // their opens (exclusive for an exclusive open).  False when another open
  // holds a conflicting one; true where the file system has no such locks.
  bool TryWholeFileLock(bool exclusive);

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// Writes `data` to `path` through a temporary file in the same folder and a rename.
void ReplaceFileContents(const std::filesystem::path& path, const std::string& data);

// New contents for a file, appended through one reused buffer into a
// temporary file in the same folder, then put in place of the file by a rename
// (Commit).  Large files (index builds) are written without ever holding them
// whole in memory.  Dropped without Commit, the temporary file goes and the
// file stays as it was.
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::filesystem::path& path, size_t chunk = size_t(1) << 20);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Bytes appended so far: the offset of the next Append.
  uint64_t size() const { return flushed_ + used_; }
  // Appends `n` zero bytes and returns them to fill; valid until the next Append or WriteAt.
  char* Append(size_t n);
  // The same without the zeros: the caller writes every one of the `n` bytes.
  char* AppendUnfilled(size_t n);
  // Overwrites bytes already appended (a header written last).
  void WriteAt(uint64_t offset, const void* data, size_t n);
  // Writes what is buffered, syncs and renames over the file.
  void Commit();

 private:
  void Flush();

  std::filesystem::path path_, tmp_;
  File file_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0, used_ = 0;
  size_t chunk_;
  uint64_t flushed_ = 0;
  bool committed_ = false;
};

// Finds `stem` + `extension` beside `table` without regard to the case of the
// extension and base name; returns the path to use (an existing file, else the
// table's base name with the extension in the table extension's case).
std::filesystem::path CompanionPath(const std::filesystem::path& table, const std::string& extension);

}  // namespace trv::storage
