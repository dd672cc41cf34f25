// How one open of an index file shares it with other opens and programs: a
// FileLock locks the file for the length of one operation when the table is
// shared and picks up the changes others made since this open last looked.
// The order set's maintenance, navigation and queries all read and write the
// files under it; an exclusive table needs no lock.
#pragma once

#include <cstdint>

#include "index/order.h"
#include "index/page_file.h"
#include "index/table_context.h"

namespace trv::index {

// Locks an index file for the length of one operation when the table is shared,
// and picks up changes other processes made since the last look.
//
// `optimistic` (reads run through OrderNavigator's Reading()): when the file's
// first bytes are as this open last saw them with the file locked, nobody
// changed the file since, so the pages this open holds are current and the
// read goes without the lock (one small read instead of the lock, the unlock
// and the checks).  Should it need a page it has not got, it takes the lock
// then and checks again (ReadAgain when the file changed meanwhile).
class FileLock final : private PageReadGuard {
 public:
  // Thrown by a read that went without the file's lock when the file changed
  // before it needed a page it had not got: the reader runs it again, locked.
  struct ReadAgain {};

  // `reload`: the pages this open holds are suspect (a read found damage in
  // them): every page is read from the file again.
  FileLock(const TableContext& table, IndexFile& file, bool write, bool optimistic = false, bool reload = false);
  ~FileLock() override;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  const IndexFile* file() const { return &file_; }

 private:
  // Reads without the lock trust the pages this open holds for this long after
  // it last checked the file with the lock held.  Other programs change the
  // header with every change, which such a read sees at once; a program that
  // rewrites the file in place and leaves the header as it was is seen by the
  // next check (as the table's shared read buffer serves for 50 ms).
  static constexpr int64_t kTrustNs = 50'000'000;
  static int64_t SteadyNs();

  // With the lock held: picks up what other programs changed.  Their
  // counters and headers say so; a change of the file that they do not show
  // (the file's times moved since this open last looked) drops every page.
  void Check(bool reload);
  // The first page this read has not got: lock the file, and go on only
  // when it is still as it was.
  void BeforeRead() override;
  // Still locked, the pages current: what the file's first bytes say now.
  // Unfinished changes of others keep every read locked (their writer may
  // stop, which the locked checks notice).
  void Remember();

  IndexFile& file_;
  bool locked_ = false;
  bool optimistic_ = false;
  int timeout_ = 0;
};

}  // namespace trv::index
