// One open DBF file with its memo file: records in and out (buffered), the
// header, locks across processes, encryption.  Knows nothing of cursors,
// orders or settings; WorkArea builds those on top.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/crypto.h"
#include "storage/dbf_header.h"
#include "storage/file.h"
#include "storage/memo_file.h"

namespace trv::storage {

enum class OpenMode : int { kShared = 0, kReadOnly = 1, kExclusive = 2 };
enum class CommitLevel : int { kFull = 0, kNormal = 1, kNone = 2 };

// The lock schemes: where the programs of each table family put record,
// file and append locks in a DBF file (docs/formats/storage.md, Locks).
enum class LockStyle : int16_t {
  kByTableKind = 0,   // the setting's default: the scheme of the table's family
  kClipper = 1,       // record n at 1,000,000,000 + n
  kFoxProOffset = 2,  // record at 0x40000000 + its offset in the file
  kFoxProNumber = 3,  // record n at 0x7FFFFFFE - n
  kQuenta = 4,        // record n at 4,000,000,000 + n
};
constexpr int kLockStyleLast = 4;

struct OpenOptions {
  OpenMode mode = OpenMode::kShared;
  int driver = kDriverFox;
  CommitLevel commit = CommitLevel::kNormal;
  LockStyle lock_style = LockStyle::kByTableKind;
  // A table whose memo file is gone opens all the same: read-only, its memo
  // reads failing with kErrMemoMissing (memo_missing() tells).
  bool without_memo = false;
};

// Lock offsets of a scheme, as the other programs of that family use them.
struct LockScheme {
  LockStyle style = LockStyle::kFoxProOffset;
  uint64_t append = 0;       // the append lock: one appender at a time, the header's count
  uint64_t file_start = 0;   // the file lock
  uint64_t file_length = 0;
  uint64_t record_base = 0;  // record locks: base + n, base - n or base + the record's offset
  int record_sign = 1;       // +1 or -1 (by number)
  bool by_offset = false;    // base + the record's offset in the file
  // Whether the file lock covers the append lock (the older schemes).
  bool FileLockCoversAppend() const { return append >= file_start && append - file_start < file_length; }
};
// The scheme `style` names; kByTableKind takes the family's own: Clipper for
// the NTX driver, Quenta for the Quenta drivers, and for FoxPro tables the
// record-number scheme when the header marks a structural CDX (byte 28, bit
// 0x01), else the record-offset scheme.
LockScheme LockSchemeFor(LockStyle style, int driver, uint8_t table_flags);

class Table {
 public:
  // Opens `path`.  Throws EngineError: kErrFileNotFound, kErrOpenFailed,
  // kErrNotDbf, kErrCorruptHeader, kErrMemoMissing, kErrLockFailed (another
  // open holds the table exclusively, or this open asks for exclusive use of a
  // table others have open).
  static std::unique_ptr<Table> Open(const std::filesystem::path& path, const OpenOptions& options);
  // Writes a new, empty table (and its memo file when it has memo fields)
  // through a temporary file and a rename.  `header.fields` must be valid.
  // `memo_kind`: the memo file to make (default: the driver's).
  static void Create(const std::filesystem::path& path, int driver, DbfHeader header, int memo_block_size,
                     std::optional<MemoKind> memo_kind = std::nullopt);

  ~Table();  // flushes; errors are swallowed (call Close() to see them)
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  void Close();  // flushes and closes; throws on write errors

  const std::filesystem::path& path() const { return path_; }
  int driver() const { return driver_; }
  OpenMode mode() const { return mode_; }
  bool read_only() const { return mode_ == OpenMode::kReadOnly; }
  bool exclusive() const { return mode_ == OpenMode::kExclusive; }
  CommitLevel commit_level() const { return commit_; }
  // The lock scheme asked for at open, and the one in force.
  LockStyle lock_setting() const { return lock_setting_; }
  const LockScheme& lock_scheme() const { return locks_; }
  void set_commit_level(CommitLevel level) { commit_ = level; }
  // Turbo read keeps the read-ahead buffer in shared mode too.
  void set_turbo_read(bool on) { turbo_read_ = on; }

  const DbfHeader& header() const { return header_; }
  // Writes byte 28 of the header (kTableHasProductionIndex ...).  Nothing
  // happens on read-only opens or when the byte already holds `flags`.
  void SetTableFlags(uint8_t flags);
  // Writes byte 29 of the header, the code page of the table's text (0x01
  // DOS CP437, 0x03 Windows CP1252, 0 unmarked).  Nothing happens on read-only
  // opens or when the byte already holds `code_page`.
  void SetCodePage(uint8_t code_page);
  // The fields callers see (without the hidden field of encrypted tables).
  const std::vector<FieldDef>& fields() const { return fields_; }
  uint16_t record_size() const { return plain_size_; }  // deletion flag included
  uint32_t record_count() const { return count_; }
  // Shared opens: re-reads the record count other programs may have changed.
  uint32_t RefreshRecordCount();

  // Reads record `recno` (1..record_count()) into `out` (record_size() bytes).
  // An encrypted table without its password gives the deletion flag and '*' bytes.
  void ReadRecord(uint32_t recno, char* out);
  // Reads records [first, first + count) into `out` (count * record_size()
  // bytes) as ReadRecord gives them, the records on disk in one read; the
  // read-ahead buffer stays as it is.  Index builds walk the table with it.
  void ReadRecords(uint32_t first, uint32_t count, char* out);
  // Reads the records numbered `recnos` (each 1..record_count(), in any
  // sequence) into `out` (count * record_size() bytes) as ReadRecord gives
  // them.  Records near each other on disk come in one read, records far
  // apart in one small read each, so that a sparse list (the records of an
  // index range) costs neither a read per block of the table nor a call per
  // record; the read-ahead buffer stays as it is.
  void ReadRecordList(const uint32_t* recnos, size_t count, char* out);
  // For readers on other threads that read the file itself (pread, nothing
  // of this object touched): writes the records that wait in memory to the
  // file and answers whether records 1..record_count() now stand there as
  // ReadRecord gives them.  False (nothing written) for an encrypted table or
  // one whose numbers are converted as they are read, and while appended
  // records wait in memory (exclusive opens).
  bool PrepareFileReaders();
  int file_descriptor() const { return file_.descriptor(); }
  uint64_t first_record_offset() const { return header_.header_size; }
  // Reads bypassing the read-ahead buffer (after a lock, to see others' changes).
  void ReadRecordFresh(uint32_t recno, char* out);
  // REQUIRES: writable, 1 <= recno <= record_count().
  void WriteRecord(uint32_t recno, const char* record);
  // Appends a record; returns its number.  Shared opens take the append lock
  // for the append and lock the new record before writing it (it stays
  // locked: record_locks()); another open's file lock refuses the append at
  // once (kErrLockFailed).
  uint32_t AppendRecord(const char* record);
  // Gives each autoincrement field of a new record the next value its
  // descriptor holds and moves that on by the step, on disk at once (in a
  // shared table the descriptor is read again first).
  // The first append of an open continues after the table's largest value
  // where the counter has gone back (and says so once on standard error).
  void TakeAutoIncrement(char* record);
  // Checks that `records` more records fit: the record count of a table
  // (kErrBadArgument beyond it) and the free space of the disk (kErrWriteFailed).
  void CheckRoomFor(uint64_t records);
  // Writes buffered records and the header; with `sync` they reach the disk.
  void Flush(bool sync);
  void InvalidateCache();
  // Empties the table (exclusive use).
  void Zap();

  // Memos.  `field` is the field's bytes in the record.
  bool has_memo_file() const { return memo_ != nullptr; }
  MemoFile* memo() { return memo_.get(); }
  void ReadMemo(const FieldDef& def, const char* field, std::string* out);
  uint64_t MemoLength(const FieldDef& def, const char* field);
  // Stores `data` and writes the new reference into `field`.
  void WriteMemo(const FieldDef& def, char* field, std::string_view data);

  // Encryption.
  bool encrypted() const { return encrypted_; }
  // Opened without its memo file (OpenOptions::without_memo).
  bool memo_missing() const { return memo_missing_; }
  // Why the table is read-only whatever mode was asked for (a version read
  // but not written, a missing memo file); empty when it is not.
  const std::string& read_only_reason() const { return read_only_reason_; }
  bool unlocked() const { return !encrypted_ || cipher_ != nullptr; }
  // Encrypted table: unlocks it; a wrong password throws kErrWrongPassword
  // and leaves the table locked, also when an earlier password unlocked it.
  // Plain table: remembers the password for Encrypt().  Empty: forgets it.
  void SetPassword(std::string_view password);
  const std::string& pending_password() const { return password_; }
  // The keys in use (nullptr when locked); a table with the same descriptor
  // can take them instead of deriving them again (UseCipher returns false otherwise).
  std::shared_ptr<const TableCipher> cipher() const { return cipher_; }
  bool UseCipher(std::shared_ptr<const TableCipher> cipher, const std::string& password);

  // Locks.  Record locks are per record number; `timeout_seconds` 0 tries once.
  bool LockRecord(uint32_t recno, int timeout_seconds);
  void UnlockRecord(uint32_t recno);
  bool LockFile(int timeout_seconds);
  void UnlockFile();
  void UnlockAll();
  bool HoldsRecordLock(uint32_t recno) const { return record_locks_.count(recno) != 0; }
  bool HoldsFileLock() const { return file_locked_; }
  const std::set<uint32_t>& record_locks() const { return record_locks_; }

  // Checks that the table may change; throws kErrReadOnly / kErrEncrypted.
  void CheckWritable() const;

 private:
  // The record count from the header's first 8 bytes `h` as just read, and
  // the file's size: what RefreshRecordCount does after its read.
  uint32_t CountFromHeader(const char* h);
  Table() = default;
  void LoadHeader();
  // A later FoxPro table whose header names a database container (.DBC)
  // beside it: the long field names the container keeps for the table.
  void ReadContainerNames();
  void ComputeCount(uint64_t file_size, bool at_open);
  void WriteHeader();
  void FillCache(uint32_t recno, bool backwards);
  void FillOne(uint32_t recno);  // the cache holds record `recno` only
  // Exclusive opens: the stored bytes of record `recno` (<= disk_count_) from
  // the in-memory copy, reading its block when it is not there; nullptr when
  // the table is too large for the copy.
  const char* CachedRecord(uint32_t recno);
  // Puts the stored bytes of record `recno`, just read or written, into whatever cache holds it.
  void StoreInCaches(uint32_t recno, const char* stored);
  void Decode(uint32_t recno, const char* stored, char* out) const;
  void Encode(uint32_t recno, const char* record, char* stored) const;
  uint64_t RecordOffset(uint32_t recno) const { return header_.header_size + uint64_t(recno - 1) * stored_size_; }
  uint64_t RecordLockOffset(uint32_t recno) const;
  bool LockWithTimeout(uint64_t offset, uint64_t length, int timeout_seconds);
  void OpenMemo();
  // Whether the read-ahead buffer may still serve: always for exclusive and
  // read-only opens and under turbo read; in shared opens for a short while
  // after it was filled (others' changes show up after that, at once after a lock).
  bool CacheFresh() const;

  std::filesystem::path path_;
  File file_;
  int driver_ = kDriverFox;
  OpenMode mode_ = OpenMode::kShared;
  CommitLevel commit_ = CommitLevel::kNormal;
  bool turbo_read_ = false;
  bool autoinc_checked_ = false;  // the first append checked the counters against the table
  uint32_t AutoIncrementAfterLargest(const FieldDef& f);
  DbfHeader header_;
  std::vector<FieldDef> fields_;
  uint16_t plain_size_ = 1;   // record as callers see it
  uint16_t stored_size_ = 1;  // record on disk (plain + hidden field when encrypted)
  uint32_t count_ = 0;        // records, including those still in append_buf_
  uint32_t disk_count_ = 0;   // records written to the file
  bool header_dirty_ = false; // count or date to write, or the file needs its EOF byte
  bool eof_missing_ = false;
  bool changed_ = false;      // something was written: only then does the header get repaired

  // Read-ahead: stored records [cache_first_, cache_first_ + cache_count_).
  std::string cache_;
  uint32_t cache_first_ = 0;
  uint32_t cache_count_ = 0;
  uint32_t last_read_ = 0;  // the record ReadRecord served last (0: none)
  std::chrono::steady_clock::time_point cache_time_;
  // Exclusive opens: nobody else writes the file, so what was read stays
  // true.  A copy of the data area lives in memory (one mapping, in huge pages
  // where the system allows, so that random access in index order costs one
  // memory access), filled block_records_ records at a time on demand.  Tables
  // larger than the limit read single records instead.  Writes update it.
  struct Arena {
    char* data = nullptr;
    size_t size = 0;
    Arena() = default;
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    void Reset();
    bool Allocate(size_t bytes);  // false when the system has no memory for it
  };
  Arena arena_;
  std::vector<uint32_t> block_count_;  // complete records loaded, by (recno - 1) / block_records_
  uint32_t block_records_ = 0;
  // Records rewritten in blocks of the copy wait there until FlushRecords
  // (exclusive opens: nobody else reads the file meanwhile): the first and
  // last such record of each block, 0 when the block is clean.  A run of
  // changes then costs one write per block instead of one per record.
  std::vector<std::pair<uint32_t, uint32_t>> block_dirty_;
  bool blocks_dirty_ = false;
  // Exclusive opens: records rewritten inside the read-ahead window wait
  // there too (a run of changes in record order, as UPDATE makes, then needs
  // neither the copy nor its memory): the first and last such record, 0 when
  // none.  Written before the window moves or anything reads the file.
  uint32_t cache_dirty_first_ = 0;
  uint32_t cache_dirty_last_ = 0;
  void FlushCacheWrites();
  // Whether the copy holds record `recno` now.
  bool CopyHolds(uint32_t recno) const;
  // Writes the waiting records to the file.
  void FlushRecords();
  // Copies the waiting records among `count` stored records from `first`,
  // just read from the file into `out`, over their older bytes.
  void OverlayWaiting(uint32_t first, uint32_t count, char* out) const;
  // Appended records not yet written (exclusive opens): records disk_count_+1 .. count_.
  std::string append_buf_;
  std::string scratch_;
  std::string list_buf_;  // ReadRecordList's reads

  std::unique_ptr<MemoFile> memo_;
  bool encrypted_ = false;
  bool memo_missing_ = false;
  bool dbase7_numbers_ = false;  // records converted as they are read (DbfHeader::dbase7_numbers)
  std::string read_only_reason_;
  CryptoDescriptor crypto_;
  std::shared_ptr<const TableCipher> cipher_;
  std::string password_;

  LockStyle lock_setting_ = LockStyle::kByTableKind;
  LockScheme locks_{};
  // Takes the append lock (waiting up to a few seconds while another open
  // appends); false at once when another open holds the file lock over it.
  bool LockAppend();
  void UnlockAppend();
  std::set<uint32_t> record_locks_;
  bool file_locked_ = false;
};

// The memo file kind a table uses: by driver, unless the signature byte names
// another flavour whose memo file exists.
MemoKind MemoKindFor(int driver);

}  // namespace trv::storage
