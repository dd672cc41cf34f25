#include "storage/table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "common/error.h"
#include "rtl/strings.h"
#include "trv_record.h"

namespace trv::storage {

namespace fs = std::filesystem;

namespace {

// Every open takes a shared lock on this byte, an exclusive open an exclusive
// one, so that exclusive use excludes every other open (in this process too).
constexpr uint64_t kOpenModeLock = 0x7FFFFFFF00000000ull;
constexpr size_t kReadAhead = 64 * 1024;
// The first read of a table's header: room for some 120 field descriptors.
constexpr size_t kHeaderFirstRead = 4096;
// ReadRecordList: records at most this many bytes apart come in one read, of
// at most kListSpanBytes.  A system call costs about as much as copying some
// kilobytes (tens of them in a virtual machine): 16 KB keeps both the calls and
// the bytes copied low for a sparse list (the records of an index range are
// some kilobytes apart where a key holds one record in a hundred).
constexpr size_t kListGapBytes = 16 * 1024;
constexpr size_t kListSpanBytes = 256 * 1024;
constexpr size_t kAppendBuffer = 1024 * 1024;
constexpr uint64_t kMemoryCopyLimit = 512ull * 1024 * 1024;
constexpr int kHeaderLockSeconds = 10;

void PutLe32(char* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = char(v >> (8 * i)); }
uint32_t Le32(const char* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 | uint32_t(uint8_t(p[3])) << 24;
}

void Today(uint8_t* y, uint8_t* m, uint8_t* d) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  *y = uint8_t(tm.tm_year % 256);
  *m = uint8_t(tm.tm_mon + 1);
  *d = uint8_t(tm.tm_mday);
}

}  // namespace

LockScheme LockSchemeFor(LockStyle style, int driver, uint8_t table_flags) {
  if (style == LockStyle::kByTableKind) {
    switch (driver) {
      case kDriverNtx: style = LockStyle::kClipper; break;
      case kDriverQtx: case kDriverQtxDbt: style = LockStyle::kQuenta; break;
      default:
        // FoxPro programs lock by record number when the table has a
        // structural CDX, by record offset otherwise.
        style = (table_flags & kTableHasProductionIndex) ? LockStyle::kFoxProNumber : LockStyle::kFoxProOffset;
        break;
    }
  }
  LockScheme s;
  s.style = style;
  switch (style) {
    case LockStyle::kClipper:
      // The append lock lies outside the file lock, so that a program holding
      // the file lock can append while the others' appends fail on the new
      // record's lock.
      s.append = 1000000000ull;
      s.file_start = 1000000001ull;
      s.file_length = 999999999ull;
      s.record_base = 1000000000ull;
      break;
    case LockStyle::kFoxProNumber:
      s.append = 0x7FFFFFFEull;
      s.file_start = 0x77FFFFFFull;
      s.file_length = 0x07FFFFFFull;
      s.record_base = 0x7FFFFFFEull;
      s.record_sign = -1;
      break;
    case LockStyle::kQuenta:
      s.append = 4000000000ull;
      s.file_start = 4000000000ull;
      s.file_length = 1000000000ull;
      s.record_base = 4000000000ull;
      break;
    default:  // kFoxProOffset
      // The file lock starts after the append lock here too: another
      // program's APPEND waits on the append lock for as long as it is held,
      // and fails at once on the new record's lock.
      s.style = LockStyle::kFoxProOffset;
      s.append = 0x40000000ull;
      s.file_start = 0x40000001ull;
      s.file_length = 0x3FFFFFFDull;
      s.record_base = 0x40000000ull;
      s.by_offset = true;
      break;
  }
  return s;
}

MemoKind MemoKindFor(int driver) {
  switch (driver) {
    case kDriverFox: return MemoKind::kFpt;
    case kDriverQtx: return MemoKind::kQmo;
    default: return MemoKind::kDbt;
  }
}

std::unique_ptr<Table> Table::Open(const fs::path& path, const OpenOptions& options) {
  std::unique_ptr<Table> t(new Table);
  t->path_ = path;
  t->driver_ = (options.driver >= kDriverNtx && options.driver <= kDriverQtxDbt) ? options.driver : kDriverFox;
  t->mode_ = options.mode;
  t->commit_ = options.commit;
  if (t->mode_ == OpenMode::kReadOnly) {
    t->file_ = File(path, File::Mode::kRead);
  } else {
    try {
      t->file_ = File(path, File::Mode::kReadWrite);
    } catch (const EngineError& e) {
      // A write-protected file still opens for shared reading; the engine then refuses changes.
      if (e.code() != kErrOpenFailed || t->mode_ != OpenMode::kShared || ::access(path.c_str(), W_OK) == 0) throw;
      t->file_ = File(path, File::Mode::kRead);
      t->mode_ = OpenMode::kReadOnly;
    }
  }
  bool exclusive = t->mode_ == OpenMode::kExclusive;
  // Two open-mode locks: the engine's own byte, and flock() of the whole
  // file, which other Linux xBase programs take (exclusively for an
  // exclusive open), so that exclusive use keeps them out and theirs keeps us out.
  if (!t->file_.TryLock(kOpenModeLock, 1, exclusive) || !t->file_.TryWholeFileLock(exclusive)) {
    throw EngineError(kErrLockFailed,
                      exclusive ? "Table is in use by another user" : "Table is opened exclusively by another user",
                      path.string());
  }
  t->LoadHeader();
  if (!t->header_.read_only_version.empty()) {
    // Versions read, never written: the open stays read-only, so that nothing
    // (not even the header's record count) is written in another layout.
    t->mode_ = OpenMode::kReadOnly;
    t->read_only_reason_ = "A " + t->header_.read_only_version + " table is read-only: writing this version is not supported";
  }
  t->lock_setting_ = options.lock_style;
  t->locks_ = LockSchemeFor(options.lock_style, t->driver_, t->header_.table_flags);
  bool has_memo = std::any_of(t->fields_.begin(), t->fields_.end(), [](const FieldDef& f) { return f.IsMemo(); });
  if (has_memo) {
    try {
      t->OpenMemo();
    } catch (const EngineError& e) {
      if (e.code() != kErrMemoMissing || !options.without_memo) throw;
      t->memo_missing_ = true;
      t->mode_ = OpenMode::kReadOnly;
      t->read_only_reason_ = "The memo file is missing: the table is open read-only";
    }
  }
  return t;
}

void Table::LoadHeader() {
  uint64_t size = file_.Size();
  // The header is as long as its bytes 8-9 say (at most 64 KB): most fit in
  // the first read, a longer one is read on to its end.
  std::string data(std::min<uint64_t>(size, kHeaderFirstRead), '\0');
  data.resize(file_.ReadAt(0, data.data(), data.size()));
  if (data.size() == kHeaderFirstRead) {
    const size_t length = size_t(std::min<uint64_t>(uint8_t(data[8]) | uint16_t(uint8_t(data[9])) << 8, size));
    if (length > data.size()) {
      const size_t had = data.size();
      data.resize(length);
      data.resize(had + file_.ReadAt(had, data.data() + had, length - had));
    }
  }
  header_ = ParseDbfHeader(data, size, path_.string());
  fields_ = header_.fields;
  dbase7_numbers_ = header_.dbase7_numbers;
  plain_size_ = header_.record_size;
  stored_size_ = header_.record_size;
  encrypted_ = false;
  if (IsEncryptedSignature(header_.signature)) {
    if (!ParseCryptoDescriptor(header_.tail, &crypto_) || fields_.empty() || fields_.back().name != kCryptFieldName ||
        fields_.back().width != kCryptoOverhead || header_.record_size <= kCryptoOverhead ||
        fields_.back().offset + kCryptoOverhead != header_.record_size)
      throw EngineError(kErrCorruptHeader, "Corrupt table header: encryption descriptor missing", path_.string());
    encrypted_ = true;
    fields_.pop_back();
    plain_size_ = uint16_t(header_.record_size - kCryptoOverhead);
  }
  ComputeCount(size, true);
  if (fields::IsLaterFoxSignature(header_.signature)) ReadContainerNames();
}

namespace {

// The file `name` in `folder`, in any letter case; empty when there is none.
fs::path FindNoCase(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return folder / name;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end; it.increment(ec))
    if (rtl::SameText(it->path().filename().string(), name)) return it->path();
  return fs::path();
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper((unsigned char)c));
  return s;
}

}  // namespace

void Table::ReadContainerNames() {
  // The backlink: the container's path (relative to the table, in the
  // other system's spelling) at the start of the 263 bytes after the fields.
  const std::string& tail = header_.tail;
  std::string link = tail.substr(0, std::min<size_t>(tail.find('\0'), std::min<size_t>(tail.size(), fields::kLaterFoxTail)));
  while (!link.empty() && link.back() == ' ') link.pop_back();
  if (link.empty()) return;
  for (char& c : link)
    if (c == '\\') c = '/';
  const fs::path relative(link);
  const fs::path dbc = FindNoCase(path_.parent_path() / relative.parent_path(), relative.filename().string());
  if (dbc.empty()) return;  // a container that is not there gives no names: the header's stand
  try {
    File file(dbc, File::Mode::kRead);
    const uint64_t size = file.Size();
    std::string head(size_t(std::min<uint64_t>(size, 65535)), '\0');
    head.resize(file.ReadAt(0, head.data(), head.size()));
    const DbfHeader h = ParseDbfHeader(head, size, dbc.string());
    const int id_field = h.FindField("OBJECTID"), parent_field = h.FindField("PARENTID");
    const int type_field = h.FindField("OBJECTTYPE"), name_field = h.FindField("OBJECTNAME");
    if (id_field < 0 || parent_field < 0 || type_field < 0 || name_field < 0) return;
    const FieldDef& id_def = h.fields[size_t(id_field)];
    const FieldDef& parent_def = h.fields[size_t(parent_field)];
    if (id_def.type != 'I' || parent_def.type != 'I') return;
    auto text = [&](const std::string& record, int field) {
      const FieldDef& f = h.fields[size_t(field)];
      std::string s = record.substr(f.offset, f.width);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
      return s;
    };
    const std::string stem = path_.stem().string();
    const uint64_t count = std::min<uint64_t>(h.record_count, (size - h.header_size) / h.record_size);
    std::string record(h.record_size, '\0');
    int32_t table_id = -1;
    std::vector<std::string> names;
    for (uint64_t r = 0; r < count; ++r) {
      if (file.ReadAt(h.header_size + r * h.record_size, record.data(), record.size()) != record.size()) break;
      if (record[0] == fields::kDeletedMark) continue;
      const std::string type = text(record, type_field);
      const int32_t id = fields::GetInt32(record.data() + id_def.offset);
      const int32_t parent = fields::GetInt32(record.data() + parent_def.offset);
      if (table_id < 0) {
        if (rtl::SameText(type, "Table") && rtl::SameText(text(record, name_field), stem)) table_id = id;
      } else if (parent == table_id && rtl::SameText(type, "Field")) {
        names.push_back(Upper(text(record, name_field)));
      }
    }
    // The names go to the fields in their order, when there is one for each
    // field but the hidden null flags, and none is empty.
    size_t user_fields = 0;
    for (const FieldDef& f : fields_)
      if (f.type != fields::kNullFlagsType) ++user_fields;
    if (names.size() != user_fields) return;
    for (const std::string& n : names)
      if (n.empty()) return;
    size_t next = 0;
    for (FieldDef& f : fields_) {
      if (f.type == fields::kNullFlagsType) continue;
      const std::string& long_name = names[next++];
      if (rtl::SameText(long_name, f.name)) continue;
      f.short_name = f.name;
      f.name = long_name;
    }
  } catch (const EngineError&) {
    // A container that cannot be read gives no names: the header's stand.
  }
}

void Table::ComputeCount(uint64_t file_size, bool at_open) {
  uint64_t data = file_size > header_.header_size ? file_size - header_.header_size : 0;
  uint64_t physical64 = data / stored_size_;
  uint32_t physical = uint32_t(std::min<uint64_t>(physical64, 0xFFFFFFFFu));
  uint32_t count = header_.record_count;
  if (count > physical) {
    // The header promises more than the file holds: only complete records count.
    count = physical;
    header_dirty_ = true;
  } else if (count < physical) {
    // Records written after the last header update (a writer that stopped
    // half-way): keep them when each starts with a deletion flag.
    bool plausible = true;
    std::string buf;
    for (uint32_t r = count + 1; r <= physical && plausible;) {
      uint32_t n = uint32_t(std::min<uint64_t>(physical - r + 1, std::max<size_t>(1, kReadAhead / stored_size_)));
      buf.resize(size_t(n) * stored_size_);
      size_t got = file_.ReadAt(RecordOffset(r), buf.data(), buf.size());
      if (got < buf.size()) { plausible = false; break; }
      for (uint32_t i = 0; i < n; ++i) {
        char flag = buf[size_t(i) * stored_size_];
        if (flag != fields::kLiveMark && flag != fields::kDeletedMark) { plausible = false; break; }
      }
      r += n;
    }
    if (plausible) {
      count = physical;
      header_dirty_ = true;
    }
  }
  eof_missing_ = count == physical && data == uint64_t(count) * stored_size_;
  if (eof_missing_ && at_open) header_dirty_ = true;
  count_ = disk_count_ = count;
}

uint32_t Table::RefreshRecordCount() {
  if (mode_ == OpenMode::kExclusive) return count_;
  char h[8];
  if (file_.ReadAt(0, h, 8) != 8) return count_;
  return CountFromHeader(h);
}

uint32_t Table::CountFromHeader(const char* h) {
  uint32_t before = count_;
  // dBase II keeps its count in bytes 1-2.
  header_.record_count = header_.signature == kSigDbase2 ? uint32_t(uint8_t(h[1]) | uint8_t(h[2]) << 8) : Le32(h + 4);
  bool dirty = header_dirty_;
  ComputeCount(file_.Size(), false);
  header_dirty_ = dirty;
  if (count_ < before) InvalidateCache();
  return count_;
}

void Table::OpenMemo() {
  std::vector<MemoKind> kinds;
  int by_signature = DriverFromSignature(header_.signature);
  kinds.push_back(MemoKindFor(driver_));
  if (by_signature != 0) kinds.push_back(MemoKindFor(by_signature));
  for (MemoKind k : {MemoKind::kFpt, MemoKind::kDbt, MemoKind::kQmo}) kinds.push_back(k);
  for (MemoKind k : kinds) {
    fs::path p = CompanionPath(path_, MemoFile::Extension(k));
    std::error_code ec;
    if (fs::exists(p, ec)) {
      // A shared open allocates memo blocks under the memo file's lock, as other opens do.
      memo_ = MemoFile::Open(k, p, mode_ == OpenMode::kReadOnly, mode_ == OpenMode::kShared,
                             HasDbase4Memos(header_.signature));
      return;
    }
  }
  throw EngineError(kErrMemoMissing, "Memo file missing",
                    CompanionPath(path_, MemoFile::Extension(MemoKindFor(driver_))).string());
}

Table::~Table() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; Close called before it reports the same failure.
  }
}

void Table::Close() {
  if (!file_.is_open()) return;
  if (mode_ != OpenMode::kReadOnly && (!encrypted_ || cipher_)) Flush(commit_ != CommitLevel::kNone);
  UnlockAll();
  memo_.reset();
  file_.Close();
}

void Table::CheckWritable() const {
  if (mode_ == OpenMode::kReadOnly)
    throw EngineError(kErrReadOnly, read_only_reason_.empty() ? "Table is opened read-only" : read_only_reason_,
                      path_.string());
  if (encrypted_ && !cipher_)
    throw EngineError(kErrEncrypted, "Table is encrypted: set its password to change it", path_.string());
}

namespace {

// A dBase 7 record's I, + and O fields into the engine's layout: dBase 7
// stores them big-endian with the sign bit turned (numbers of either sign
// then sort as their bytes), the engine little-endian as they are.
void ConvertDbase7Numbers(const std::vector<FieldDef>& fields, char* record) {
  for (const FieldDef& f : fields) {
    char* p = record + f.offset;
    if ((f.type == 'I' || f.type == '+') && f.width == 4) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = v << 8 | uint8_t(p[i]);
      fields::PutInt32(p, int32_t(v ^ 0x80000000u));
    } else if (f.type == 'O' && f.width == 8) {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v << 8 | uint8_t(p[i]);
      v = (v & 0x8000000000000000ull) ? v ^ 0x8000000000000000ull : ~v;
      fields::PutInt64(p, int64_t(v));
    }
  }
}

}  // namespace

void Table::Decode(uint32_t recno, const char* stored, char* out) const {
  if (!encrypted_) {
    std::memcpy(out, stored, plain_size_);
    if (dbase7_numbers_) ConvertDbase7Numbers(fields_, out);
    return;
  }
  if (!cipher_) {
    out[0] = stored[0];
    std::memset(out + 1, '*', plain_size_ - 1u);
    return;
  }
  if (!cipher_->DecryptRecord(recno, stored, plain_size_, out))
    throw EngineError(kErrCrypto, "Record " + std::to_string(recno) + " is damaged (authentication failed)", path_.string());
}

void Table::Encode(uint32_t recno, const char* record, char* stored) const {
  if (!encrypted_) {
    std::memcpy(stored, record, plain_size_);
    return;
  }
  cipher_->EncryptRecord(recno, record, plain_size_, stored);
}

constexpr auto kSharedCacheLife = std::chrono::milliseconds(50);

bool Table::CacheFresh() const {
  if (mode_ != OpenMode::kShared || turbo_read_) return true;
  return std::chrono::steady_clock::now() - cache_time_ < kSharedCacheLife;
}

void Table::FlushCacheWrites() {
  if (cache_dirty_first_ == 0) return;
  const uint32_t first = cache_dirty_first_, last = cache_dirty_last_;
  cache_dirty_first_ = cache_dirty_last_ = 0;
  file_.WriteAt(RecordOffset(first), cache_.data() + size_t(first - cache_first_) * stored_size_,
                size_t(last - first + 1) * stored_size_);
}

bool Table::CopyHolds(uint32_t recno) const {
  if (block_records_ == 0 || arena_.data == nullptr) return false;
  const size_t index = (recno - 1) / block_records_;
  return index < block_count_.size() && recno - uint32_t(index * block_records_ + 1) < block_count_[index];
}

void Table::FillCache(uint32_t recno, bool backwards) {
  FlushCacheWrites();
  uint32_t chunk = uint32_t(std::max<size_t>(1, kReadAhead / stored_size_));
  uint32_t first = recno;
  if (backwards) first = recno > chunk ? recno - chunk + 1 : 1;
  uint32_t n = std::min(chunk, disk_count_ - first + 1);
  cache_.resize(size_t(n) * stored_size_);
  size_t got = file_.ReadAt(RecordOffset(first), cache_.data(), cache_.size());
  cache_first_ = first;
  cache_count_ = uint32_t(got / stored_size_);
  OverlayWaiting(first, cache_count_, cache_.data());
  cache_time_ = std::chrono::steady_clock::now();
  if (recno >= cache_first_ + cache_count_) {
    cache_count_ = 0;
    throw EngineError(kErrReadFailed, "Record " + std::to_string(recno) + " is past the end of the file", path_.string());
  }
}

void Table::ReadRecord(uint32_t recno, char* out) {
  if (recno < 1 || recno > count_)
    throw EngineError(kErrRecordOutOfRange, "Record number out of range", std::to_string(recno));
  if (recno > disk_count_) {
    Decode(recno, append_buf_.data() + size_t(recno - disk_count_ - 1) * stored_size_, out);
    return;
  }
  if (recno < cache_first_ || recno >= cache_first_ + cache_count_ || !CacheFresh()) {
    // A step to the neighbour of the last record read reads ahead in that
    // direction; a jump (navigation in index order, a seek, GO) reads just the
    // record, so that random access costs one small read, or in exclusive
    // opens comes from the block cache.
    bool forward = last_read_ != 0 && recno == last_read_ + 1;
    bool backward = last_read_ != 0 && recno + 1 == last_read_;
    // A short step forward (every tenth record, as a FOR run visits them)
    // reads ahead too, unless the copy already holds the record.
    if (!forward && last_read_ != 0 && recno > last_read_ &&
        recno - last_read_ < std::max<size_t>(2, kReadAhead / stored_size_ / 4) && !CopyHolds(recno))
      forward = true;
    if (forward || backward) {
      FillCache(recno, backward);
    } else if (const char* copy = mode_ == OpenMode::kExclusive ? CachedRecord(recno) : nullptr) {
      last_read_ = recno;
      Decode(recno, copy, out);
      return;
    } else {
      FillOne(recno);
    }
  }
  last_read_ = recno;
  Decode(recno, cache_.data() + size_t(recno - cache_first_) * stored_size_, out);
}

void Table::ReadRecords(uint32_t first, uint32_t count, char* out) {
  if (count == 0) return;
  if (first < 1 || uint64_t(first) - 1 + count > count_)
    throw EngineError(kErrRecordOutOfRange, "Record number out of range", std::to_string(first));
  // Records changed in the read-ahead window reach the file first (those in
  // the copy of the blocks are laid over what the file gives).
  FlushCacheWrites();
  const uint32_t on_disk = first <= disk_count_ ? std::min(count, disk_count_ - first + 1) : 0;
  if (on_disk > 0) {
    // Plain tables read straight into `out`; encrypted ones through the scratch buffer.
    char* stored = out;
    if (encrypted_ || dbase7_numbers_) {
      scratch_.resize(size_t(on_disk) * stored_size_);
      stored = scratch_.data();
    }
    const size_t bytes = size_t(on_disk) * stored_size_;
    if (file_.ReadAt(RecordOffset(first), stored, bytes) < bytes)
      throw EngineError(kErrReadFailed, "Record " + std::to_string(first + on_disk - 1) + " is past the end of the file",
                        path_.string());
    OverlayWaiting(first, on_disk, stored);
    if (encrypted_ || dbase7_numbers_)
      for (uint32_t i = 0; i < on_disk; ++i)
        Decode(first + i, stored + size_t(i) * stored_size_, out + size_t(i) * plain_size_);
  }
  for (uint32_t i = on_disk; i < count; ++i) {
    const uint32_t recno = first + i;
    Decode(recno, append_buf_.data() + size_t(recno - disk_count_ - 1) * stored_size_, out + size_t(i) * plain_size_);
  }
}

bool Table::PrepareFileReaders() {
  if (encrypted_ || dbase7_numbers_ || plain_size_ != stored_size_ || !append_buf_.empty() || disk_count_ != count_)
    return false;
  // Rewritten records waiting in the read-ahead window or the copy of the
  // blocks (exclusive opens) reach the file: the readers see the file alone.
  FlushRecords();
  return true;
}

void Table::ReadRecordList(const uint32_t* recnos, size_t count, char* out) {
  for (size_t i = 0; i < count; ++i)
    if (recnos[i] < 1 || recnos[i] > count_)
      throw EngineError(kErrRecordOutOfRange, "Record number out of range", std::to_string(recnos[i]));
  // Records changed in the read-ahead buffer reach the file first.
  FlushCacheWrites();
  size_t i = 0;
  while (i < count) {
    const uint32_t first = recnos[i];
    if (first > disk_count_) {
      // Appended, not yet on disk.
      Decode(first, append_buf_.data() + size_t(first - disk_count_ - 1) * stored_size_, out + i * plain_size_);
      ++i;
      continue;
    }
    // One read for the following records of the list while each lies a
    // short gap after the one before it: reading a few records' bytes too
    // many costs less than another system call.
    size_t end = i + 1;
    uint32_t last = first;
    while (end < count && recnos[end] > last && recnos[end] <= disk_count_ &&
           size_t(recnos[end] - last - 1) * stored_size_ <= kListGapBytes &&
           size_t(recnos[end] - first + 1) * stored_size_ <= kListSpanBytes) {
      last = recnos[end];
      ++end;
    }
    const uint32_t span = last - first + 1;
    const size_t bytes = size_t(span) * stored_size_;
    if (list_buf_.size() < bytes) list_buf_.resize(bytes);
    if (file_.ReadAt(RecordOffset(first), list_buf_.data(), bytes) < bytes)
      throw EngineError(kErrReadFailed, "Record " + std::to_string(last) + " is past the end of the file", path_.string());
    OverlayWaiting(first, span, list_buf_.data());
    for (size_t k = i; k < end; ++k)
      Decode(recnos[k], list_buf_.data() + size_t(recnos[k] - first) * stored_size_, out + k * plain_size_);
    i = end;
  }
}

Table::Arena::~Arena() { Reset(); }

void Table::Arena::Reset() {
  if (data) ::munmap(data, size);
  data = nullptr;
  size = 0;
}

bool Table::Arena::Allocate(size_t bytes) {
  Reset();
  constexpr size_t kHugePage = 2 * 1024 * 1024;
  bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: fewer TLB misses on random access
  data = static_cast<char*>(p);
  size = bytes;
  return true;
}

const char* Table::CachedRecord(uint32_t recno) {
  uint64_t need = uint64_t(disk_count_) * stored_size_;
  if (need > kMemoryCopyLimit) return nullptr;
  if (block_records_ == 0) block_records_ = uint32_t(std::max<size_t>(1, kReadAhead / stored_size_));
  if (need > arena_.size) {
    // First use, or the table grew past the copy: start a larger one (room for appends).
    FlushRecords();
    block_count_.clear();
    if (!arena_.Allocate(size_t(std::min<uint64_t>(kMemoryCopyLimit, need + need / 4 + 1)))) return nullptr;
  }
  size_t index = (recno - 1) / block_records_;
  uint32_t first = uint32_t(index * block_records_ + 1);
  if (index >= block_count_.size()) block_count_.resize(index + 1, 0);
  if (recno - first >= block_count_[index]) {
    // Not loaded, or loaded when the table ended inside the block.
    uint32_t n = std::min(block_records_, disk_count_ - first + 1);
    char* at = arena_.data + uint64_t(first - 1) * stored_size_;
    FlushCacheWrites();
    size_t got = file_.ReadAt(RecordOffset(first), at, size_t(n) * stored_size_);
    block_count_[index] = uint32_t(got / stored_size_);
    if (recno - first >= block_count_[index])
      throw EngineError(kErrReadFailed, "Record " + std::to_string(recno) + " is past the end of the file", path_.string());
  }
  return arena_.data + uint64_t(recno - 1) * stored_size_;
}

void Table::StoreInCaches(uint32_t recno, const char* stored) {
  if (recno >= cache_first_ && recno < cache_first_ + cache_count_)
    std::memcpy(cache_.data() + size_t(recno - cache_first_) * stored_size_, stored, stored_size_);
  if (block_records_ != 0 && arena_.data) {
    size_t index = (recno - 1) / block_records_;
    uint32_t first = uint32_t(index * block_records_ + 1);
    if (index < block_count_.size() && recno - first < block_count_[index])
      std::memcpy(arena_.data + uint64_t(recno - 1) * stored_size_, stored, stored_size_);
  }
}

void Table::InvalidateCache() {
  FlushRecords();
  cache_count_ = 0;
  block_count_.clear();
}

void Table::FillOne(uint32_t recno) {
  FlushCacheWrites();
  cache_.resize(stored_size_);
  cache_count_ = 0;
  size_t got = file_.ReadAt(RecordOffset(recno), cache_.data(), stored_size_);
  if (got < stored_size_)
    throw EngineError(kErrReadFailed, "Record " + std::to_string(recno) + " is past the end of the file", path_.string());
  OverlayWaiting(recno, 1, cache_.data());
  cache_first_ = recno;
  cache_count_ = 1;
  cache_time_ = std::chrono::steady_clock::now();
}

void Table::ReadRecordFresh(uint32_t recno, char* out) {
  if (recno < 1 || recno > count_)
    throw EngineError(kErrRecordOutOfRange, "Record number out of range", std::to_string(recno));
  FlushRecords();
  if (recno > disk_count_) {
    Decode(recno, append_buf_.data() + size_t(recno - disk_count_ - 1) * stored_size_, out);
    return;
  }
  scratch_.resize(stored_size_);
  file_.ReadExactly(RecordOffset(recno), scratch_.data(), stored_size_);
  StoreInCaches(recno, scratch_.data());
  Decode(recno, scratch_.data(), out);
}

void Table::WriteRecord(uint32_t recno, const char* record) {
  CheckWritable();
  if (recno < 1 || recno > count_)
    throw EngineError(kErrRecordOutOfRange, "Record number out of range", std::to_string(recno));
  scratch_.resize(stored_size_);
  Encode(recno, record, scratch_.data());
  if (recno > disk_count_) {
    std::memcpy(append_buf_.data() + size_t(recno - disk_count_ - 1) * stored_size_, scratch_.data(), stored_size_);
    return;
  }
  // Exclusive opens: a record in the read-ahead window (its block not in the
  // copy) waits there; otherwise its block is brought into the copy (a block
  // holds no waiting records until it is there), and the record waits in it.
  if (mode_ == OpenMode::kExclusive && recno >= cache_first_ && recno < cache_first_ + cache_count_ &&
      !CopyHolds(recno)) {
    StoreInCaches(recno, scratch_.data());
    if (cache_dirty_first_ == 0) {
      cache_dirty_first_ = cache_dirty_last_ = recno;
    } else {
      cache_dirty_first_ = std::min(cache_dirty_first_, recno);
      cache_dirty_last_ = std::max(cache_dirty_last_, recno);
    }
    header_dirty_ = true;
    changed_ = true;
    return;
  }
  if (mode_ == OpenMode::kExclusive && CachedRecord(recno) != nullptr) {
    const size_t index = (recno - 1) / block_records_;
    StoreInCaches(recno, scratch_.data());
    if (block_dirty_.size() < block_count_.size()) block_dirty_.resize(block_count_.size());
    std::pair<uint32_t, uint32_t>& dirty = block_dirty_[index];
    if (dirty.first == 0) {
      dirty = {recno, recno};
    } else {
      dirty.first = std::min(dirty.first, recno);
      dirty.second = std::max(dirty.second, recno);
    }
    blocks_dirty_ = true;
    header_dirty_ = true;
    changed_ = true;
    return;
  }
  file_.WriteAt(RecordOffset(recno), scratch_.data(), stored_size_);
  StoreInCaches(recno, scratch_.data());
  header_dirty_ = true;
  changed_ = true;
}

uint32_t Table::AppendRecord(const char* record) {
  CheckWritable();
  changed_ = true;
  if (count_ == 0xFFFFFFFEu) throw EngineError(kErrValueOutOfBounds, "Table is full", path_.string());
  if (mode_ == OpenMode::kExclusive) {
    size_t at = append_buf_.size();
    append_buf_.resize(at + stored_size_);
    ++count_;
    Encode(count_, record, append_buf_.data() + at);
    header_dirty_ = true;
    if (append_buf_.size() >= kAppendBuffer) Flush(false);
    return count_;
  }
  // Shared: one writer at a time appends (the append lock), at the end the
  // header names.  The new record is locked before it is written: another
  // open's file lock covers it, and refuses the append at once.
  if (!LockAppend())
    throw EngineError(kErrLockFailed, "Table is locked by another user: the record cannot be appended", path_.string());
  bool new_lock = false;
  uint32_t recno = 0;
  try {
    RefreshRecordCount();
    recno = count_ + 1;
    if (!file_locked_ && !record_locks_.count(recno)) {
      if (!file_.TryLock(RecordLockOffset(recno), 1, true))
        throw EngineError(kErrLockFailed, "Table is locked by another user: the record cannot be appended",
                          path_.string() + ": record " + std::to_string(recno));
      new_lock = true;
    }
    std::string stored(size_t(stored_size_) + 1, '\x1A');
    Encode(recno, record, stored.data());
    file_.WriteAt(RecordOffset(recno), stored.data(), stored.size());
    count_ = disk_count_ = recno;
    eof_missing_ = false;
    WriteHeader();
    if (commit_ == CommitLevel::kFull) file_.Sync();
    if (new_lock) record_locks_.insert(recno);
  } catch (...) {
    if (new_lock) file_.Unlock(RecordLockOffset(recno), 1);
    UnlockAppend();
    throw;
  }
  UnlockAppend();
  return count_;
}

bool Table::LockAppend() {
  // Our own file lock already covers the append lock of the older schemes.
  if (file_locked_ && locks_.FileLockCoversAppend()) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHeaderLockSeconds);
  for (;;) {
    if (file_.TryLock(locks_.append, 1, true)) return true;
    // A long range over the append lock is another open's file lock, held
    // for long: refuse at once, as other programs refuse their appends.  A
    // short one is an append under way: the kernel joins the append byte and
    // the adjacent record locks of one program into one range, so only a
    // range of the file lock's size tells a file lock.
    if (file_.ConflictingLockLength(locks_.append, 1) >= locks_.file_length / 2) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Table::UnlockAppend() {
  if (file_locked_ && locks_.FileLockCoversAppend()) return;  // it stays part of the file lock
  file_.Unlock(locks_.append, 1);
}

void Table::TakeAutoIncrement(char* record) {
  if (std::none_of(fields_.begin(), fields_.end(),
                   [](const FieldDef& f) { return fields::IsAutoIncrement(f.type, f.flags) && f.width == 4; }))
    return;
  // A shared open reads, steps and writes the header's next values under the
  // append lock, so two writers never take the same value.
  const bool shared = mode_ != OpenMode::kExclusive;
  if (shared && !LockAppend())
    throw EngineError(kErrLockFailed, "Table is locked by another user: the record cannot be appended", path_.string());
  struct Release {
    Table* table;
    bool shared;
    ~Release() {
      if (shared) table->UnlockAppend();
    }
  } release{this, shared};
  for (size_t i = 0; i < fields_.size(); ++i) {
    FieldDef& f = fields_[i];
    if (!fields::IsAutoIncrement(f.type, f.flags) || f.width != 4) continue;
    const uint64_t at = 32 + 32 * uint64_t(i) + 19;
    char bytes[4];
    if (mode_ != OpenMode::kExclusive && file_.ReadAt(at, bytes, 4) == 4) f.autoinc_next = Le32(bytes);
    if (!autoinc_checked_) f.autoinc_next = AutoIncrementAfterLargest(f);
    if (int32_t(f.autoinc_next) <= 0 || f.autoinc_step == 0)
      throw EngineError(kErrValueOutOfBounds, "The autoincrement field " + f.name + " has no next value to give",
                        path_.string() + ": next " + std::to_string(int32_t(f.autoinc_next)) + ", step " +
                            std::to_string(f.autoinc_step));
    fields::PutInt32(record + f.offset, int32_t(f.autoinc_next));
    f.autoinc_next += f.autoinc_step;
    PutLe32(bytes, f.autoinc_next);
    file_.WriteAt(at, bytes, 4);
    if (i < header_.fields.size()) header_.fields[i].autoinc_next = f.autoinc_next;
  }
  autoinc_checked_ = true;
}

// The first append of an open checks the header's counter against the table:
// a counter that a damaged header or another program set back (0, 1, -1, a
// value at or below the last record's) would hand out numbers that already
// exist.  The last record's value tells in one read whether it went back;
// only then is the whole table read for its largest value, and numbering
// goes on after it.
uint32_t Table::AutoIncrementAfterLargest(const FieldDef& f) {
  RefreshRecordCount();
  const int32_t next = int32_t(f.autoinc_next);
  if (count_ == 0) return f.autoinc_next;
  std::vector<char> buffer(plain_size_);
  ReadRecord(count_, buffer.data());
  if (next > 0 && next > fields::GetInt32(buffer.data() + f.offset)) return f.autoinc_next;
  int64_t largest = 0;
  constexpr uint32_t kChunk = 4096;
  buffer.resize(size_t(kChunk) * plain_size_);
  for (uint32_t first = 1; first <= count_; first += kChunk) {
    const uint32_t n = std::min<uint32_t>(kChunk, count_ - first + 1);
    ReadRecords(first, n, buffer.data());
    for (uint32_t k = 0; k < n; ++k)
      largest = std::max<int64_t>(largest, fields::GetInt32(buffer.data() + size_t(k) * plain_size_ + f.offset));
  }
  if (next > largest) return f.autoinc_next;
  const int64_t after = largest + std::max<int>(f.autoinc_step, 1);
  if (after > INT32_MAX)
    throw EngineError(kErrValueOutOfBounds, "The autoincrement field " + f.name + " has reached its largest value",
                      path_.string());
  // Said once per open on standard error (the program's and the server's log):
  // nothing failed, but the header was wrong.
  std::fprintf(stderr,
               "%s: the autoincrement counter of field %s stood at %d, at or below the table's largest value "
               "%lld; numbering continues from %lld\n",
               path_.string().c_str(), f.name.c_str(), next, static_cast<long long>(largest),
               static_cast<long long>(after));
  return uint32_t(after);
}

void Table::CheckRoomFor(uint64_t records) {
  if (records == 0) return;
  RefreshRecordCount();
  if (uint64_t(count_) + records > 0xFFFFFFFEull)
    throw EngineError(kErrBadArgument, "More records than a table can hold",
                      path_.string() + ": " + std::to_string(count_) + " + " + std::to_string(records));
  struct statvfs fs;
  if (::fstatvfs(file_.descriptor(), &fs) != 0) return;  // nothing known: the writes will tell
  const unsigned __int128 free_bytes = (unsigned __int128)fs.f_bavail * fs.f_frsize;
  if ((unsigned __int128)records * stored_size_ > free_bytes)
    throw EngineError(kErrWriteFailed, "Not enough disk space for the records",
                      path_.string() + ": " + std::to_string(records) + " records of " +
                          std::to_string(stored_size_) + " bytes");
}

void Table::WriteHeader() {
  char h[8];
  h[0] = char(header_.signature);
  Today(reinterpret_cast<uint8_t*>(h + 1), reinterpret_cast<uint8_t*>(h + 2), reinterpret_cast<uint8_t*>(h + 3));
  PutLe32(h + 4, disk_count_);
  file_.WriteAt(0, h, 8);
  header_.record_count = disk_count_;
}

void Table::SetTableFlags(uint8_t flags) {
  if (mode_ == OpenMode::kReadOnly || header_.table_flags == flags) return;
  // One byte of its own: it never overlaps what other writers change (the
  // date and the record count in bytes 1..7).
  char byte = char(flags);
  file_.WriteAt(28, &byte, 1);
  header_.table_flags = flags;
  // A FoxPro table that gains or loses its structural CDX changes its lock
  // scheme with it; the locks held so far were taken in the old one.
  if (lock_setting_ == LockStyle::kByTableKind && !file_locked_ && record_locks_.empty())
    locks_ = LockSchemeFor(lock_setting_, driver_, flags);
}

void Table::SetCodePage(uint8_t code_page) {
  if (mode_ == OpenMode::kReadOnly || header_.language == code_page) return;
  // Like byte 28, a byte no other writer changes.
  char byte = char(code_page);
  file_.WriteAt(29, &byte, 1);
  header_.language = code_page;
}

void Table::OverlayWaiting(uint32_t first, uint32_t count, char* out) const {
  if (!blocks_dirty_ || count == 0) return;
  const uint32_t last = first + count - 1;
  for (size_t index = (first - 1) / block_records_; index < block_dirty_.size(); ++index) {
    const std::pair<uint32_t, uint32_t>& dirty = block_dirty_[index];
    if (index * block_records_ + 1 > last) break;
    if (dirty.first == 0) continue;
    const uint32_t from = std::max(first, dirty.first), to = std::min(last, dirty.second);
    if (from > to) continue;
    std::memcpy(out + size_t(from - first) * stored_size_, arena_.data + uint64_t(from - 1) * stored_size_,
                size_t(to - from + 1) * stored_size_);
  }
}

void Table::FlushRecords() {
  FlushCacheWrites();
  if (!blocks_dirty_) return;
  for (std::pair<uint32_t, uint32_t>& dirty : block_dirty_) {
    if (dirty.first == 0) continue;
    file_.WriteAt(RecordOffset(dirty.first), arena_.data + uint64_t(dirty.first - 1) * stored_size_,
                  size_t(dirty.second - dirty.first + 1) * stored_size_);
    dirty = {0, 0};
  }
  block_dirty_.clear();
  blocks_dirty_ = false;
}

void Table::Flush(bool sync) {
  if (mode_ == OpenMode::kReadOnly || !changed_) return;
  FlushRecords();
  if (!append_buf_.empty()) {
    append_buf_.push_back('\x1A');
    file_.WriteAt(RecordOffset(disk_count_ + 1), append_buf_.data(), append_buf_.size());
    append_buf_.clear();
    disk_count_ = count_;
    eof_missing_ = false;
    header_dirty_ = true;
  }
  if (header_dirty_ && mode_ == OpenMode::kExclusive) {
    if (eof_missing_ || file_.Size() < RecordOffset(disk_count_ + 1) + 1) {
      char eof = 0x1A;
      file_.WriteAt(RecordOffset(disk_count_ + 1), &eof, 1);
      eof_missing_ = false;
    }
    WriteHeader();
    header_dirty_ = false;
  } else if (header_dirty_ && mode_ == OpenMode::kShared) {
    // Another program may have appended since: the header changes under the append lock only.
    // The count this open knows may be old: other programs append without an
    // end mark (their record count is the file's size), so the end mark and
    // the header follow the file as it is now, read under the append lock.
    // Written from the old count they would overwrite the first byte of a
    // record appended since and take the header's count back.
    if ((file_locked_ && locks_.FileLockCoversAppend()) || file_.TryLock(locks_.append, 1, true)) {
      char h[8];
      if (file_.ReadAt(0, h, 8) == 8) {
        CountFromHeader(h);
        const uint32_t on_disk = Le32(h + 4);
        // The count just taken from the file's size found it ending right
        // after the last record: no end mark.
        const bool mark = eof_missing_;
        if (mark) {
          char eof = 0x1A;
          file_.WriteAt(RecordOffset(disk_count_ + 1), &eof, 1);
        }
        eof_missing_ = false;
        if (on_disk < disk_count_ || (mark && on_disk == disk_count_)) WriteHeader();
      }
      UnlockAppend();
      header_dirty_ = false;
    }
  }
  if (memo_) memo_->Flush(sync);
  if (sync) file_.Sync();
}

void Table::Zap() {
  CheckWritable();
  changed_ = true;
  append_buf_.clear();
  InvalidateCache();
  count_ = disk_count_ = 0;
  file_.Truncate(header_.header_size);
  char eof = 0x1A;
  file_.WriteAt(header_.header_size, &eof, 1);
  eof_missing_ = false;
  WriteHeader();
  header_dirty_ = false;
  if (memo_) {
    MemoKind kind = memo_->kind();
    fs::path p = memo_->path();
    int block = int(memo_->block_size());
    memo_.reset();
    memo_ = MemoFile::Create(kind, p, block, HasDbase4Memos(header_.signature));
  }
  if (commit_ != CommitLevel::kNone) Flush(true);
}

void Table::ReadMemo(const FieldDef& def, const char* field, std::string* out) {
  uint32_t block;
  if (!ParseMemoRef(field, def.width, &block))
    throw EngineError(kErrCorruptMemo, "Bad memo reference", path_.string() + ": field " + def.name);
  out->clear();
  if (block == 0) return;
  if (!memo_) throw EngineError(kErrMemoMissing, "Memo file missing", path_.string());
  memo_->Read(block, out);
  if (encrypted_) {
    if (!cipher_) throw EngineError(kErrEncrypted, "Table is encrypted: set its password to read memos", path_.string());
    std::string plain;
    if (!cipher_->DecryptMemo(*out, memo_->kind() == MemoKind::kDbt, &plain))
      throw EngineError(kErrCorruptMemo, "Memo is damaged (authentication failed)", path_.string() + ": field " + def.name);
    out->swap(plain);
  }
}

uint64_t Table::MemoLength(const FieldDef& def, const char* field) {
  if (encrypted_) {
    std::string s;
    ReadMemo(def, field, &s);
    return s.size();
  }
  uint32_t block;
  if (!ParseMemoRef(field, def.width, &block))
    throw EngineError(kErrCorruptMemo, "Bad memo reference", path_.string() + ": field " + def.name);
  if (block == 0) return 0;
  if (!memo_) throw EngineError(kErrMemoMissing, "Memo file missing", path_.string());
  return memo_->Length(block);
}

void Table::WriteMemo(const FieldDef& def, char* field, std::string_view data) {
  CheckWritable();
  changed_ = true;
  if (!memo_) throw EngineError(kErrMemoMissing, "Memo file missing", path_.string());
  uint32_t old_block = 0;
  if (!ParseMemoRef(field, def.width, &old_block)) old_block = 0;
  MemoType type = def.type == 'M' ? MemoType::kText : def.type == 'G' ? MemoType::kObject : MemoType::kBinary;
  uint32_t block;
  if (encrypted_ && !data.empty()) {
    std::string stored = cipher_->EncryptMemo(data, memo_->kind() == MemoKind::kDbt);
    block = memo_->Write(old_block, stored, type);
  } else {
    block = memo_->Write(old_block, data, type);
  }
  FormatMemoRef(block, def.width, field);
}

void Table::SetPassword(std::string_view password) {
  if (password.empty()) {
    cipher_.reset();
    password_.clear();
    return;
  }
  if (encrypted_) {
    auto cipher = TableCipher::Unlock(crypto_, password);
    if (!cipher) {
      // A password that fails leaves no key behind: what an earlier password
      // unlocked is locked again, so that nothing (reading, decrypting,
      // packing) goes on under a key the last password did not prove.
      // Changes still waiting are written first: without the key the table
      // cannot write them any more.
      if (cipher_) Flush(commit_ != CommitLevel::kNone);
      cipher_.reset();
      password_.clear();
      throw EngineError(kErrWrongPassword, "Wrong password", path_.string());
    }
    cipher_ = std::move(cipher);
  }
  password_.assign(password);
}

bool Table::UseCipher(std::shared_ptr<const TableCipher> cipher, const std::string& password) {
  if (!encrypted_ || !cipher || std::memcmp(cipher->verifier(), crypto_.verifier, sizeof crypto_.verifier) != 0)
    return false;
  cipher_ = std::move(cipher);
  password_ = password;
  return true;
}

uint64_t Table::RecordLockOffset(uint32_t recno) const {
  if (locks_.by_offset) return locks_.record_base + RecordOffset(recno);
  if (locks_.record_sign < 0) return recno < locks_.record_base ? locks_.record_base - recno : 0;
  return locks_.record_base + recno;
}

bool Table::LockWithTimeout(uint64_t offset, uint64_t length, int timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(0, timeout_seconds));
  for (;;) {
    if (file_.TryLock(offset, length, true)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool Table::LockRecord(uint32_t recno, int timeout_seconds) {
  if (mode_ == OpenMode::kReadOnly) return false;
  if (record_locks_.count(recno)) return true;
  if (mode_ != OpenMode::kExclusive && !file_locked_) {
    if (!LockWithTimeout(RecordLockOffset(recno), 1, timeout_seconds)) return false;
    // Until now others could change the record: what the read-ahead holds of
    // it may be old, so the next read of it comes from the file.
    if (recno >= cache_first_ && recno < cache_first_ + cache_count_) {
      FlushCacheWrites();
      cache_count_ = 0;
    }
  }
  record_locks_.insert(recno);
  return true;
}

void Table::UnlockRecord(uint32_t recno) {
  if (!record_locks_.erase(recno)) return;
  if (mode_ != OpenMode::kExclusive && !file_locked_) file_.Unlock(RecordLockOffset(recno), 1);
}

bool Table::LockFile(int timeout_seconds) {
  if (mode_ == OpenMode::kReadOnly) return false;
  if (file_locked_) return true;
  UnlockAll();  // a file lock replaces the record locks
  if (mode_ != OpenMode::kExclusive) {
    if (!LockWithTimeout(locks_.file_start, locks_.file_length, timeout_seconds)) return false;
    FlushCacheWrites();
    cache_count_ = 0;  // others may have changed any record until now
  }
  file_locked_ = true;
  return true;
}

void Table::UnlockFile() {
  if (!file_locked_) return;
  if (mode_ != OpenMode::kExclusive) file_.Unlock(locks_.file_start, locks_.file_length);
  file_locked_ = false;
  record_locks_.clear();  // they were part of the file lock
}

void Table::UnlockAll() {
  if (!file_.is_open()) return;
  UnlockFile();
  while (!record_locks_.empty()) UnlockRecord(*record_locks_.begin());
}

void Table::Create(const fs::path& path, int driver, DbfHeader header, int memo_block_size,
                   std::optional<MemoKind> memo_kind) {
  MemoKind kind = memo_kind.value_or(MemoKindFor(driver));
  bool has_memo = std::any_of(header.fields.begin(), header.fields.end(), [](const FieldDef& f) { return f.IsMemo(); });
  CryptoDescriptor descriptor;
  bool encrypted = ParseCryptoDescriptor(header.tail, &descriptor);
  // A later FoxPro table (null flags, autoincrement, varchar) stays one: its
  // copies keep the signature with the fields and the area after them.
  const bool later_fox = fields::IsLaterFoxSignature(header.signature) && driver == kDriverFox && !encrypted;
  // So does a dBase IV table with memos (a pack, a copy): its memos stay in
  // dBase IV blocks.
  const bool dbase4 = header.signature == kSigDbase4Memo && driver == kDriverNtx && has_memo && !encrypted &&
                      kind == MemoKind::kDbt;
  if (!later_fox && !dbase4) header.signature = SignatureFor(driver, has_memo, encrypted);
  Today(&header.year, &header.month, &header.day);
  header.record_count = 0;
  if (header.tail.empty()) header.tail.assign(1, '\0');
  // Byte 28 as FoxPro writes it in its later tables: memo fields, a backlink
  // to a database container (the area after the field list names one).  The
  // structural index bit is set when that index is made.
  header.table_flags = 0;
  if (later_fox) {
    if (has_memo) header.table_flags |= kTableHasMemo;
    if (!header.tail.empty() && header.tail[0] != '\0') header.table_flags |= kTableInContainer;
  }
  header.Layout();
  std::string bytes = SerializeDbfHeader(header);
  bytes.push_back('\x1A');
  if (has_memo) {
    fs::path memo_path = CompanionPath(path, MemoFile::Extension(kind));
    fs::path tmp = memo_path;
    tmp += ".tmp~";
    {
      auto memo = MemoFile::Create(kind, tmp, memo_block_size, dbase4);
      memo->Flush(true);
    }
    std::error_code ec;
    fs::rename(tmp, memo_path, ec);
    if (ec) {
      fs::remove(tmp, ec);
      throw EngineError(kErrCreateFailed, "Unable to create memo file", memo_path.string());
    }
  }
  try {
    ReplaceFileContents(path, bytes);
  } catch (const EngineError& e) {
    throw EngineError(kErrCreateFailed, "Unable to create table", path.string() + ": " + e.detail());
  }
}

}  // namespace trv::storage
