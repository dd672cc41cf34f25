#include "storage/memo_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/error.h"
#include "trv_record.h"

namespace trv::storage {

namespace fs = std::filesystem;

namespace {

uint32_t Be32(const char* p) {
  return uint32_t(uint8_t(p[0])) << 24 | uint32_t(uint8_t(p[1])) << 16 | uint32_t(uint8_t(p[2])) << 8 | uint8_t(p[3]);
}
uint16_t Be16(const char* p) { return uint16_t(uint8_t(p[0]) << 8 | uint8_t(p[1])); }
void PutBe32(char* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = char(v >> (24 - 8 * i)); }
void PutBe16(char* p, uint16_t v) { p[0] = char(v >> 8); p[1] = char(v); }
uint32_t Le32(const char* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 | uint32_t(uint8_t(p[3])) << 24;
}
void PutLe32(char* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = char(v >> (8 * i)); }

uint32_t Crc32(std::string_view data) {
  static uint32_t table[256];
  static bool ready = [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)ready;
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

constexpr uint32_t kHeaderSize = 512;
constexpr uint64_t kMaxMemo = uint64_t(1) << 31;  // 2 GB: beyond any 32-bit length a caller can take

EngineError Corrupt(const fs::path& p, const std::string& why) {
  return EngineError(kErrCorruptMemo, "Corrupt memo file: " + why, p.string());
}

uint32_t BlocksFor(uint64_t bytes, uint32_t block_size) { return uint32_t((bytes + block_size - 1) / block_size); }

// The lock of a memo file that shared opens hold while they allocate blocks.
constexpr uint64_t kAllocationLock = 0;
constexpr auto kAllocationLockWait = std::chrono::seconds(10);

// Holds the allocation lock of `file` while it lives.
class AllocationLock {
 public:
  explicit AllocationLock(File& file) : file_(file) {
    const auto deadline = std::chrono::steady_clock::now() + kAllocationLockWait;
    auto pause = std::chrono::microseconds(100);
    while (!file_.TryLock(kAllocationLock, 1, true)) {
      if (std::chrono::steady_clock::now() >= deadline)
        throw EngineError(kErrLockFailed, "Unable to lock the memo file for a new memo", file_.path().string());
      std::this_thread::sleep_for(pause);
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
  }
  ~AllocationLock() { file_.Unlock(kAllocationLock, 1); }
  AllocationLock(const AllocationLock&) = delete;
  AllocationLock& operator=(const AllocationLock&) = delete;

 private:
  File& file_;
};

// ---- DBT -------------------------------------------------------------------
// Clipper and dBase III: a memo is its bytes ended by 0x1A 0x1A, in 512-byte
// blocks; the header holds the next free block (LE32).  dBase IV and later
// tables (signature 0x8B and friends): each memo starts with FF FF 08 00 and
// its length counting those 8 header bytes (LE32), the block size is in the
// header (LE16 at 20); a block without that start is read the dBase III way,
// as dBase IV does with memos it converted.
constexpr char kDbase4Start[4] = {'\xFF', '\xFF', '\x08', '\x00'};
constexpr uint32_t kDbase4Head = 8;

class DbtMemo final : public MemoFile {
 public:
  DbtMemo(File f, bool create, bool shared, bool dbase4) : MemoFile(MemoKind::kDbt, std::move(f)), dbase4_(dbase4) {
    shared_ = shared;
    block_size_ = 512;
    if (create) {
      next_free_ = 1;
      header_dirty_ = true;
      Flush(false);
    } else {
      char h[24] = {};
      const size_t got = file_.ReadAt(0, h, sizeof h);
      if (got < 4) throw Corrupt(path(), "short header");
      if (dbase4_ && got == sizeof h) {
        const uint32_t size = uint32_t(uint8_t(h[20]) | uint8_t(h[21]) << 8);
        if (size >= 64 && size % 64 == 0) block_size_ = size;
      }
      // New memos go to the physical end of the file: a header that says less
      // would overwrite memos a writer left behind, one that says more points past the end.
      next_free_ = std::max<uint32_t>(BlocksFor(file_.Size(), block_size_), FirstBlock());
    }
  }

  void Read(uint32_t block, std::string* out) override {
    out->clear();
    if (block == 0) return;
    uint64_t size = file_.Size();
    uint64_t offset = uint64_t(block) * block_size_;
    if (offset >= size) throw Corrupt(path(), "memo block " + std::to_string(block) + " past the end of the file");
    if (dbase4_) {
      uint32_t length = 0;
      if (Dbase4Length(block, &length)) {
        out->resize(length);
        file_.ReadExactly(offset + kDbase4Head, out->data(), length);
        return;
      }
    }
    char buf[4096];
    while (offset < size) {
      size_t n = file_.ReadAt(offset, buf, sizeof buf);
      if (n == 0) break;
      const void* end = std::memchr(buf, 0x1A, n);
      if (end) {
        out->append(buf, static_cast<const char*>(end) - buf);
        return;
      }
      out->append(buf, n);
      offset += n;
    }
    // No terminator before the end of the file: the memo runs to the end.
  }

  uint64_t Length(uint32_t block) override {
    uint32_t length = 0;
    if (dbase4_ && block != 0 && uint64_t(block) * block_size_ < file_.Size() && Dbase4Length(block, &length))
      return length;
    std::string s;
    Read(block, &s);
    return s.size();
  }

  uint64_t MaxLength() const override { return kMaxMemo - (dbase4_ ? kDbase4Head : 2); }

  uint32_t Write(uint32_t old_block, std::string_view data, MemoType) override {
    if (data.empty()) return 0;
    if (!dbase4_ && data.find('\x1A') != std::string_view::npos)
      throw EngineError(kErrTypeMismatch, "A DBT memo cannot hold the byte 0x1A", path().string());
    const uint32_t extra = dbase4_ ? kDbase4Head : 2;
    if (data.size() + extra > kMaxMemo) throw EngineError(kErrValueOutOfBounds, "Memo too long", path().string());
    uint32_t blocks = BlocksFor(data.size() + extra, block_size_);
    uint32_t block = 0;
    if (old_block != 0) {  // Read checks that it lies in the file
      std::string old;
      try { Read(old_block, &old); } catch (const EngineError&) { old_block = 0; }
      if (old_block != 0 && BlocksFor(old.size() + (dbase4_ ? kDbase4Head : 1), block_size_) >= blocks) block = old_block;
    }
    std::string buf(size_t(blocks) * block_size_, '\0');
    if (dbase4_) {
      std::memcpy(buf.data(), kDbase4Start, 4);
      PutLe32(buf.data() + 4, uint32_t(data.size() + kDbase4Head));
      std::memcpy(buf.data() + kDbase4Head, data.data(), data.size());
    } else {
      std::memcpy(buf.data(), data.data(), data.size());
      buf[data.size()] = 0x1A;
      buf[data.size() + 1] = 0x1A;
    }
    if (block == 0) return AppendBlocks(buf);
    file_.WriteAt(uint64_t(block) * block_size_, buf.data(), buf.size());
    return block;
  }

 private:
  // The length of the dBase IV memo at `block` (which lies in the file), or
  // false when the block does not start like one.  Throws when the length
  // runs past the end of the file.
  bool Dbase4Length(uint32_t block, uint32_t* length) {
    char h[kDbase4Head];
    const uint64_t offset = uint64_t(block) * block_size_;
    if (file_.ReadAt(offset, h, kDbase4Head) != kDbase4Head || std::memcmp(h, kDbase4Start, 4) != 0) return false;
    const uint32_t stored = Le32(h + 4);
    if (stored < kDbase4Head || offset + stored > file_.Size())
      throw Corrupt(path(), "memo at block " + std::to_string(block) + " runs past the end of the file");
    *length = stored - kDbase4Head;
    return true;
  }

  uint32_t HeaderNextFree() override {
    char h[4];
    return file_.ReadAt(0, h, 4) == 4 ? Le32(h) : 0;
  }
  void WriteHeader() override {
    char h[kHeaderSize] = {};
    PutLe32(h, next_free_);
    if (dbase4_) {  // dBase IV reads the block size from the header
      h[20] = char(block_size_);
      h[21] = char(block_size_ >> 8);
    }
    if (file_.Size() < kHeaderSize) file_.WriteAt(0, h, kHeaderSize);
    else file_.WriteAt(0, h, 4);
  }

  const bool dbase4_;
};

// ---- FPT and QMO -----------------------------------------------------------
// Each memo starts at a block with a header of fixed size that gives its
// length; the data follow, then zeros to the block boundary.  A new memo takes
// the old one's blocks when it fits in them, else blocks at the end.
class BlockMemo : public MemoFile {
 public:
  void Read(uint32_t block, std::string* out) override {
    out->clear();
    if (block == 0) return;
    char first[kFirstRead];
    size_t got = 0;
    const uint32_t length = Head(block, first, got);
    const size_t have = std::min<size_t>(length, got - header_size_);
    out->assign(first + header_size_, have);
    if (have < length) {
      out->resize(length);
      file_.ReadExactly(uint64_t(block) * block_size_ + header_size_ + have, out->data() + have, length - have);
    }
    CheckData(block, first, *out);
  }

  uint64_t MaxLength() const override { return kMaxMemo - header_size_; }

  uint64_t Length(uint32_t block) override {
    if (block == 0) return 0;
    char first[kFirstRead];
    size_t got = 0;
    return Head(block, first, got);
  }

  uint32_t Write(uint32_t old_block, std::string_view data, MemoType type) override {
    if (data.empty()) return 0;
    if (data.size() + header_size_ > kMaxMemo) throw EngineError(kErrValueOutOfBounds, "Memo too long", path().string());
    uint32_t blocks = BlocksFor(data.size() + header_size_, block_size_);
    uint32_t block = 0;
    if (old_block != 0) {
      try {
        char h[kMaxBlockHeader];
        uint32_t old_length = Header(old_block, h);
        if (BlocksFor(uint64_t(old_length) + header_size_, block_size_) >= blocks) block = old_block;
      } catch (const EngineError&) {
        // An unreadable old block is not reused: the memo goes to fresh blocks at the end instead.
      }
    }
    std::string buf(size_t(blocks) * block_size_, '\0');
    FormatHeader(buf.data(), type, data);
    std::memcpy(buf.data() + header_size_, data.data(), data.size());
    if (block == 0) return AppendBlocks(buf);
    file_.WriteAt(uint64_t(block) * block_size_, buf.data(), buf.size());
    return block;
  }

 protected:
  static constexpr uint32_t kMaxBlockHeader = 16;
  BlockMemo(MemoKind kind, File f, uint32_t header_size) : MemoFile(kind, std::move(f)), header_size_(header_size) {}

  // The memo's length from its header `h` at `block`; throws when `h` is not a memo header.
  virtual uint32_t LengthOf(uint32_t block, const char* h) = 0;
  // Fills the header_size_ bytes of a memo's header.
  virtual void FormatHeader(char* h, MemoType type, std::string_view data) = 0;
  // Checks data read against their header.
  virtual void CheckData(uint32_t /*block*/, const char* /*h*/, std::string_view /*data*/) {}

 private:
  // Reads the header of the memo at `block` into `h`; returns the memo's length.
  uint32_t Header(uint32_t block, char* h) {
    char first[kFirstRead];
    size_t got = 0;
    const uint32_t length = Head(block, first, got);
    std::memcpy(h, first, header_size_);
    return length;
  }

  // A memo is read with one read of its header and what follows it (the
  // whole of a short memo); only a memo longer than that is checked against
  // the file's size before its bytes are allocated and read.
  static constexpr size_t kFirstRead = 512;

  // Reads the header of the memo at `block` and the bytes after it, up to
  // kFirstRead in all, into `first` (`got`: how many); returns the memo's
  // length, checked to lie within the file.
  uint32_t Head(uint32_t block, char* first, size_t& got) {
    const uint64_t offset = uint64_t(block) * block_size_;
    if (block < FirstBlock()) throw Corrupt(path(), "memo block " + std::to_string(block) + " outside the file");
    got = file_.ReadAt(offset, first, kFirstRead);
    if (got < header_size_) throw Corrupt(path(), "memo block " + std::to_string(block) + " outside the file");
    const uint32_t length = LengthOf(block, first);
    if (header_size_ + uint64_t(length) > got && offset + header_size_ + length > file_.Size())
      throw Corrupt(path(), "memo at block " + std::to_string(block) + " runs past the end of the file");
    return length;
  }

  const uint32_t header_size_;  // 8 (FPT) or 16 (QMO)
};

// ---- FPT -------------------------------------------------------------------
// Header (512 bytes): next free block (BE32), block size (BE16 at 6).  Memo:
// type (BE32), length (BE32), the data, zeros to the block boundary.
class FptMemo final : public BlockMemo {
 public:
  FptMemo(File f, bool create, bool shared, int block_size) : BlockMemo(MemoKind::kFpt, std::move(f), 8) {
    shared_ = shared;
    if (create) {
      block_size_ = uint32_t(block_size);
      next_free_ = BlocksFor(kHeaderSize, block_size_);
      char h[kHeaderSize] = {};
      PutBe32(h, next_free_);
      PutBe16(h + 6, uint16_t(block_size_ > 0xFFFF ? 0 : block_size_));
      file_.WriteAt(0, h, kHeaderSize);
    } else {
      char h[8];
      if (file_.ReadAt(0, h, 8) != 8) throw Corrupt(path(), "short header");
      block_size_ = Be16(h + 6);
      if (block_size_ == 0) block_size_ = 512;  // 0 is how some writers store 64 KB blocks; FoxPro never does
      next_free_ = std::max(FirstBlock(), BlocksFor(file_.Size(), block_size_));
      // An open of its own file puts a header right that disagrees with the file.
      if (!shared_ && Be32(h) != next_free_) header_dirty_ = true;
    }
  }

  uint32_t LengthOf(uint32_t, const char* h) override { return Be32(h + 4); }
  void FormatHeader(char* h, MemoType type, std::string_view data) override {
    PutBe32(h, uint32_t(type));
    PutBe32(h + 4, uint32_t(data.size()));
  }

  uint32_t HeaderNextFree() override {
    char h[4];
    return file_.ReadAt(0, h, 4) == 4 ? Be32(h) : 0;
  }
  void WriteHeader() override {
    char h[4];
    PutBe32(h, next_free_);
    file_.WriteAt(0, h, 4);
  }
};

// ---- QMO -------------------------------------------------------------------
// Header (512 bytes): "QMO" 0x1A, version (LE32 = 1), block size (LE32), next
// free block (LE32), zeros.  Memo: "QMB1", type (LE32), length (LE32), CRC-32
// of the data (LE32), the data, zeros to the block boundary.
constexpr char kQmoMagic[4] = {'Q', 'M', 'O', 0x1A};
constexpr char kQmoBlockMagic[4] = {'Q', 'M', 'B', '1'};

class QmoMemo final : public BlockMemo {
 public:
  QmoMemo(File f, bool create, bool shared, int block_size) : BlockMemo(MemoKind::kQmo, std::move(f), 16) {
    shared_ = shared;
    if (create) {
      block_size_ = uint32_t(block_size);
      next_free_ = FirstBlock();
      header_dirty_ = true;
      Flush(false);
    } else {
      char h[16];
      if (file_.ReadAt(0, h, 16) != 16 || std::memcmp(h, kQmoMagic, 4) != 0) throw Corrupt(path(), "not a QMO file");
      if (Le32(h + 4) != 1) throw Corrupt(path(), "unknown QMO version");
      block_size_ = Le32(h + 8);
      if (block_size_ < 16 || block_size_ > (1u << 20)) throw Corrupt(path(), "bad block size");
      next_free_ = std::max(FirstBlock(), BlocksFor(file_.Size(), block_size_));
      if (!shared_ && Le32(h + 12) != next_free_) header_dirty_ = true;
    }
  }

  uint32_t LengthOf(uint32_t block, const char* h) override {
    if (std::memcmp(h, kQmoBlockMagic, 4) != 0) throw Corrupt(path(), "no memo at block " + std::to_string(block));
    return Le32(h + 8);
  }
  void FormatHeader(char* h, MemoType type, std::string_view data) override {
    std::memcpy(h, kQmoBlockMagic, 4);
    PutLe32(h + 4, uint32_t(type));
    PutLe32(h + 8, uint32_t(data.size()));
    PutLe32(h + 12, Crc32(data));
  }
  void CheckData(uint32_t block, const char* h, std::string_view data) override {
    if (Crc32(data) != Le32(h + 12)) throw Corrupt(path(), "checksum mismatch at block " + std::to_string(block));
  }

  uint32_t HeaderNextFree() override {
    char h[4];
    return file_.ReadAt(12, h, 4) == 4 ? Le32(h) : 0;
  }
  void WriteHeader() override {
    char h[kHeaderSize] = {};
    std::memcpy(h, kQmoMagic, 4);
    PutLe32(h + 4, 1);
    PutLe32(h + 8, block_size_);
    PutLe32(h + 12, next_free_);
    if (file_.Size() < kHeaderSize) file_.WriteAt(0, h, kHeaderSize);
    else file_.WriteAt(0, h, 16);
  }
};

int NormalBlockSize(int requested) {
  if (requested <= 0) return 64;
  if (requested <= 32) return requested * 512;
  return requested;
}

}  // namespace

uint32_t MemoFile::FirstBlock() const { return BlocksFor(kHeaderSize, block_size_); }

uint32_t MemoFile::AppendBlocks(std::string_view bytes) {
  const uint32_t blocks = uint32_t(bytes.size() / block_size_);
  auto place = [&](uint32_t block) {
    if (uint64_t(block) + blocks > 0xFFFFFFFFu)
      throw EngineError(kErrValueOutOfBounds, "Memo file is full", path().string());
    file_.WriteAt(uint64_t(block) * block_size_, bytes.data(), bytes.size());
    next_free_ = block + blocks;
  };
  if (!shared_) {
    place(next_free_);
    header_dirty_ = true;
    Flush(false);
    return next_free_ - blocks;
  }
  // Other opens allocate too: what they took is in the header and the file
  // size, read under the lock they take as well.  A header beyond the end of
  // the file is another writer's reservation (the blocks of one memo at most);
  // further out it is damaged and the end of the file counts.
  AllocationLock lock(file_);
  const uint32_t by_size = std::max(FirstBlock(), BlocksFor(file_.Size(), block_size_));
  const uint32_t by_header = HeaderNextFree();
  uint32_t block = by_size;
  if (by_header > by_size && uint64_t(by_header - by_size) * block_size_ <= kMaxMemo + block_size_) block = by_header;
  place(block);
  WriteHeader();
  return block;
}

void MemoFile::Flush(bool sync) {
  if (header_dirty_) {
    WriteHeader();
    header_dirty_ = false;
  }
  if (sync) file_.Sync();
}

const char* MemoFile::Extension(MemoKind kind) {
  switch (kind) {
    case MemoKind::kDbt: return ".dbt";
    case MemoKind::kFpt: return ".fpt";
    case MemoKind::kQmo: return ".qmo";
  }
  return ".dbt";
}

std::unique_ptr<MemoFile> MemoFile::Open(MemoKind kind, const fs::path& path, bool read_only, bool shared,
                                         bool dbase4) {
  File f;
  try {
    f = File(path, read_only ? File::Mode::kRead : File::Mode::kReadWrite);
  } catch (const EngineError& e) {
    if (e.code() == kErrFileNotFound) throw EngineError(kErrMemoMissing, "Memo file missing", path.string());
    throw;
  }
  switch (kind) {
    case MemoKind::kDbt: return std::make_unique<DbtMemo>(std::move(f), false, shared, dbase4);
    case MemoKind::kFpt: return std::make_unique<FptMemo>(std::move(f), false, shared, 0);
    case MemoKind::kQmo: return std::make_unique<QmoMemo>(std::move(f), false, shared, 0);
  }
  return nullptr;
}

std::unique_ptr<MemoFile> MemoFile::Create(MemoKind kind, const fs::path& path, int block_size, bool dbase4) {
  File f(path, File::Mode::kCreate);
  switch (kind) {
    case MemoKind::kDbt: return std::make_unique<DbtMemo>(std::move(f), true, false, dbase4);
    case MemoKind::kFpt: return std::make_unique<FptMemo>(std::move(f), true, false, NormalBlockSize(block_size));
    case MemoKind::kQmo: return std::make_unique<QmoMemo>(std::move(f), true, false, NormalBlockSize(block_size));
  }
  return nullptr;
}

bool ParseMemoRef(const char* field, int width, uint32_t* block) { return fields::ReadMemoRef(field, width, block); }

void FormatMemoRef(uint32_t block, int width, char* field) { fields::PutMemoRef(field, width, block); }

}  // namespace trv::storage
