// A file mapped into memory (TMemMapFile), used by the file-based sort list to
// keep large intermediate results outside the heap.  Every read and write is
// checked against the mapped size: a read past it raises "Position beyond EOF";
// a write past it grows the file and the mapping (read-only files raise).
#pragma once

#include <cstdint>
#include <string>

namespace sqlengine {

class TMemMapFile {
 public:
  // The file mode that creates (or empties) the file; 0 opens read-only, any
  // other value opens read-write.
  static constexpr uint32_t kCreate = 65535;

  // Opens or creates `file_name` and maps `size` bytes of it (0: the file's
  // size).  With `map_now` the view is mapped at once, otherwise on first use.
  // Failures raise ENimbraError "Failed to open or create file", "Failed to
  // create file mapping" or "Failed to map view of file".
  TMemMapFile(std::string file_name, bool map_now, uint64_t size, uint32_t file_mode);
  TMemMapFile(const TMemMapFile&) = delete;
  TMemMapFile& operator=(const TMemMapFile&) = delete;
  ~TMemMapFile();

  // Copies `count` bytes from Position into `buffer` and advances Position.
  // Raises "Position beyond EOF" when the mapping ends before Position + count.
  void Read(void* buffer, uint64_t count);
  // Copies `count` bytes to Position, advances it and raises HighWater to it.
  // Grows the file and the mapping when they end before Position + count.
  void Write(const void* buffer, uint64_t count);
  void Seek(uint64_t position) { position_ = position; }

  // `count` bytes at `position` of the mapping, checked as Read checks them.
  // The pointer stays valid until the next Write (which may move the mapping).
  const char* Data(uint64_t position, uint64_t count);
  char* MutableData(uint64_t position, uint64_t count);

  const std::string& FileName() const { return file_name_; }
  uint64_t Size() const { return size_; }          // size of the mapping
  uint64_t FileSize() const { return file_size_; }  // the file's size when opened
  uint64_t Position() const { return position_; }
  uint64_t HighWater() const { return high_water_; }

 private:
  void Map();
  void Grow(uint64_t needed);
  void CheckRange(uint64_t position, uint64_t count);

  std::string file_name_;
  uint64_t size_;
  uint64_t file_size_ = 0;
  uint32_t file_mode_;
  int fd_ = -1;
  char* memory_ = nullptr;
  uint64_t mapped_ = 0;  // bytes of the current view
  uint64_t position_ = 0;
  uint64_t high_water_ = 0;
};

// A new, empty file with a unique name in the system's temporary folder
// ($TMPDIR or /tmp), its name starting with `prefix`.  Raises ENimbraError
// "Failed to open or create file" when none can be made.
std::string GetTemporaryFileName(const std::string& prefix);

}  // namespace sqlengine
