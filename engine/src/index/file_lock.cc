// Locking an index file around one operation of a shared table, and reads that
// go without the lock while the file is as this open last saw it.
#include "index/file_lock.h"

#include <ctime>
#include <string>
#include <utility>

#include "common/error.h"
#include "common/settings.h"
#include "index/change_count.h"

namespace trv::index {

FileLock::FileLock(const TableContext& table, IndexFile& file, bool write, bool optimistic, bool reload)
    : file_(file) {
  if (table.Exclusive()) return;
  if (file_.lock_depth > 0 && (file_.lock_exclusive || !write)) {
    ++file_.lock_depth;
    if (reload) file_.Reload();
    return;
  }
  if (optimistic && !write && !reload && file_.lock_depth == 0 && !file_.seen.empty() && !file_.suspect &&
      SteadyNs() - file_.checked_ns < kTrustNs && file_.file().HeadEquals(file_.seen)) {
    optimistic_ = true;
    timeout_ = CurrentSettings().lock_timeout;
    file_.file().set_read_guard(this);
    return;
  }
  if (file_.lock_depth > 0) file_.file().Unlock();
  if (!file_.file().Lock(write, CurrentSettings().lock_timeout))
    throw EngineError(kErrLockFailed, "Cannot lock the index file", file_.path.string());
  file_.lock_exclusive = write;
  ++file_.lock_depth;
  locked_ = true;
  Check(reload);
  if (!file_.suspect && file_.WriterStopped()) {
    // A writer stopped half-way while this open had the file: the orders its
    // marks name are in doubt (opening the file again checks them).
    file_.suspect_marks = file_.ReadMarks();
    file_.suspect = file_.suspect_marks.total > file_.own_marks;
  }
}

FileLock::~FileLock() {
  if (optimistic_) file_.file().set_read_guard(nullptr);
  if (!locked_ && file_.lock_depth == 0) return;
  if (--file_.lock_depth == 0) {
    Remember();
    file_.file().Unlock();
  }
}

int64_t FileLock::SteadyNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void FileLock::Check(bool reload) {
  const FileStamp now = file_.file().Stamp();
  if (reload || (file_.stamp != FileStamp{} && now != file_.stamp)) file_.Reload();
  else file_.Refresh();
  file_.stamp = now;
  file_.checked_ns = SteadyNs();
}

void FileLock::BeforeRead() {
  if (!file_.file().Lock(false, timeout_))
    throw EngineError(kErrLockFailed, "Cannot lock the index file", file_.path.string());
  file_.lock_exclusive = false;
  ++file_.lock_depth;
  locked_ = true;
  if (file_.ReadSignature() != file_.seen || file_.file().Stamp() != file_.stamp) throw ReadAgain{};
  file_.checked_ns = SteadyNs();
}

void FileLock::Remember() {
  file_.seen.clear();
  try {
    // This open's own changes moved the file's times.
    if (file_.lock_exclusive) file_.stamp = file_.file().Stamp();
  } catch (const EngineError&) {
    file_.stamp = {};
  }
  if (file_.suspect) return;
  try {
    std::string now = file_.ReadSignature();
    if (DecodeChangeCount(now.data() + file_.ChangeCountOffset()) <= file_.own_marks)
      file_.seen = std::move(now);
  } catch (const EngineError&) {
    // Without a readable signature `seen` stays empty, so the next read checks the file under its lock.
  }
}

}  // namespace trv::index
