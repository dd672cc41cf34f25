// Memo files: DBT (Clipper; 512-byte blocks, data ended by 0x1A 0x1A; dBase IV:
// a length header per memo), FPT
// (FoxPro; big-endian header with next free block and block size, each memo a
// block header with type and length) and QMO (ours: binary-safe, length and
// checksum per memo; docs/formats/storage.md).
//
// A memo is addressed by its first block; block 0 means "no memo".  Writing
// reuses the old blocks when the new data fits there, else appends at the end
// (the old space is reclaimed by a pack).  Readers check every block number and
// length against the file.
//
// New blocks: an open that has the memo file to itself counts them on from
// what it found at opening.  An open that shares the file with other opens
// (other processes, other engine sessions) takes the memo file's lock (byte 0,
// exclusive) for each allocation, reads the next free block from the header
// and the file's size, writes the memo and the header's new next free block,
// and only then releases the lock: two writers never get the same blocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "storage/file.h"

namespace trv::storage {

enum class MemoKind { kDbt, kFpt, kQmo };

// What a memo holds; FPT and QMO record it, DBT cannot.
enum class MemoType : uint32_t { kBinary = 0, kText = 1, kObject = 2 };

class MemoFile {
 public:
  // Opens an existing memo file; `shared`: other opens may write it at the
  // same time; `dbase4`: a DBT of a dBase IV table (memos with a length
  // header, see memo_file.cc).  Throws kErrMemoMissing / kErrCorruptMemo.
  static std::unique_ptr<MemoFile> Open(MemoKind kind, const std::filesystem::path& path, bool read_only,
                                        bool shared = false, bool dbase4 = false);
  // Creates (truncates) a memo file; `block_size` is used by FPT and QMO
  // (FoxPro rule: 1..32 means that many 512-byte units; 0 or less: 64).
  static std::unique_ptr<MemoFile> Create(MemoKind kind, const std::filesystem::path& path, int block_size,
                                          bool dbase4 = false);
  static const char* Extension(MemoKind kind);  // ".dbt", ".fpt", ".qmo"

  virtual ~MemoFile() = default;
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  MemoKind kind() const { return kind_; }
  const std::filesystem::path& path() const { return file_.path(); }
  uint32_t block_size() const { return block_size_; }
  // The longest memo the file takes (Write refuses longer data).
  virtual uint64_t MaxLength() const = 0;

  // Reads the memo at `block` into `out` (empty for block 0).  Throws kErrCorruptMemo.
  virtual void Read(uint32_t block, std::string* out) = 0;
  // Length in bytes of the memo at `block` (0 for block 0).
  virtual uint64_t Length(uint32_t block) = 0;
  // Stores `data`; returns its block (0 for empty data).  `old_block` is the
  // memo being replaced (0: none).  Throws kErrWriteFailed, kErrTypeMismatch
  // when the format cannot hold the data (0x1A in a DBT memo), kErrLockFailed
  // when another open holds the memo file's lock for longer than 10 seconds.
  virtual uint32_t Write(uint32_t old_block, std::string_view data, MemoType type) = 0;
  // Writes the header (an open of its own file; shared opens write it at each
  // allocation); with `sync` the file reaches the disk.
  void Flush(bool sync);

 protected:
  MemoFile(MemoKind kind, File file) : kind_(kind), file_(std::move(file)) {}
  // Writes `bytes` (whole blocks) after the last block in use and returns the
  // first of them.
  uint32_t AppendBlocks(std::string_view bytes);
  // The first block after the header.
  uint32_t FirstBlock() const;
  // The next free block the header gives, and writing next_free_ there.
  virtual uint32_t HeaderNextFree() = 0;
  virtual void WriteHeader() = 0;

  MemoKind kind_;
  File file_;
  bool shared_ = false;
  uint32_t block_size_ = 512;
  uint32_t next_free_ = 1;
  bool header_dirty_ = false;
};

// The memo reference stored in a record: 10 digits right-aligned (blanks when
// none), or a 4-byte little-endian number in 4-byte fields.  Returns false on a
// reference that is neither.
bool ParseMemoRef(const char* field, int width, uint32_t* block);
void FormatMemoRef(uint32_t block, int width, char* field);

}  // namespace trv::storage
