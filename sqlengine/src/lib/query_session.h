// The engine environment of one prepared query: an engine session of its own
// (its work areas, SET DELETED, EXACT, date settings, error record), apart
// from the session the caller's tables use.  The query's tables and
// environment work in it; while a scope lives it is also the engine's
// current session, for the query's direct engine calls.  Leaving the
// outermost scope makes the caller's session current again.
//
// The session keeps the tables its statements read open between statements
// (TOpenAreaKeeper): a kept table is taken up again by a later statement of
// the same file and open settings when no file of it was replaced or written
// since (their identity, size and time stamps) and its read caches are
// dropped (a file lock taken and given back, which also reads the record
// count anew), so that another program's changes are read as after an open.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/table_maintenance.h"
#include "tableaccess/engine_session.h"
#include "tableaccess/statement_dbf.h"

namespace sqlengine {

class TQuerySession : public tableaccess::TOpenAreaKeeper {
 public:
  TQuerySession();
  ~TQuerySession() override;
  TQuerySession(const TQuerySession&) = delete;
  TQuerySession& operator=(const TQuerySession&) = delete;

  // The table layer's session, made on first use (raises EZorvanError when
  // the engine cannot make one).  The session records the engine's errors
  // (Errors()) instead of showing them.
  tableaccess::TEngineSession& Engine();
  const TEngineErrors& Errors() const { return errors_; }
  // Forgets the errors recorded so far (a session taken up by a new query).
  void ClearErrors() { errors_ = {}; }

  // ---- kept tables (TOpenAreaKeeper) ----
  int16_t TakeArea(const std::string& key, const std::string& file,
                   std::shared_ptr<tableaccess::TAreaLayout>& layout) override;
  bool KeepArea(const std::string& key, const std::string& file, int16_t area,
                std::shared_ptr<tableaccess::TAreaLayout> layout) override;
  // Closes every kept table (before a change of a table's files: DROP,
  // ALTER, PACK, ZAP, indexes; and when the session is freed or idle).
  void ReleaseKeptTables();
  size_t KeptTableCount() const { return kept_.size(); }

  // For the pool's thread, which closes the kept tables of a session left
  // unused (session_pool.h): whether the session keeps tables, since when it
  // is unused, and the lock every scope of the session holds.
  bool KeepsTables() const { return keeps_.load(); }
  std::chrono::steady_clock::time_point LastUse() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last_use_.load()));
  }
  std::recursive_mutex& UseLock() { return use_; }

  class TScope {
   public:
    explicit TScope(TQuerySession& session);
    ~TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    TQuerySession& session_;
    TQ_SESSION previous_ = 0;
    bool selected_ = false;
  };

 private:
  static void RecordError(const TQ_ERROR* error);

  // What a file was when its table was kept: a file replaced, written or
  // made since differs.
  struct TFileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const TFileStamp& other) const;
  };
  struct TKeptTable {
    std::string key;
    std::string file;
    int16_t area = 0;
    std::vector<TFileStamp> stamps;
    std::shared_ptr<tableaccess::TAreaLayout> layout;  // what the tables read of it
  };
  // The stamps of the table file and the files of its name beside it (memo
  // and structural index files) and of the extra index files in `key`.
  std::vector<TFileStamp> StampFiles(const std::string& key, const std::string& file);
  static TFileStamp StampOf(const std::string& path);  // a missing file: not `exists`
  static TFileStamp StampOfEither(std::string& path, size_t extension);
  // Whether the files StampFiles stamps still have `stamps` (the first
  // difference ends the look).
  bool SameStamps(const std::string& key, const std::string& file, const std::vector<TFileStamp>& stamps);
  void CloseKeptArea(int16_t area);

  std::unique_ptr<tableaccess::TEngineSession> engine_;
  TEngineErrors errors_;
  std::vector<TKeptTable> kept_;
  // The tables taken up and open now, with their files' stamps of the taking.
  std::vector<TKeptTable> taken_;
  std::string stamp_path_;  // the path buffer of StampFiles and SameStamps
  std::recursive_mutex use_;
  std::atomic<bool> keeps_{false};
  std::atomic<std::chrono::steady_clock::duration::rep> last_use_{0};
};

}  // namespace sqlengine
