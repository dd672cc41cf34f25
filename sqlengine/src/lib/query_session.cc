#include "lib/query_session.h"

#include <algorithm>

#include "lib/session_pool.h"
#include "tableaccess/trv60_binding.h"

namespace sqlengine {
namespace {

// Kept tables per session at most; beyond it the longest kept one closes.
constexpr size_t kMaxKeptTables = 32;

// The files of a table's name beside it that an open reads: memo files and
// the structural index, in the letter case of the table's extension.
constexpr const char* kCompanionExtensions[] = {".cdx", ".fpt", ".dbt", ".qtx", ".qmo"};

}  // namespace

TQuerySession::TQuerySession() { RegisterLiveSession(this); }

TQuerySession::~TQuerySession() {
  UnregisterLiveSession(this);
  // The pool's thread may be closing the kept tables just now.
  std::lock_guard<std::recursive_mutex> lock(use_);
  try {
    ReleaseKeptTables();
  } catch (...) {
    // Freeing the session closes what is left of its work areas.
  }
}

bool TQuerySession::TFileStamp::operator==(const TFileStamp& other) const {
  return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

namespace {

// Puts the ASCII letters of `path` from `from` on in capitals (`upper`) or in
// small letters.
void SetLetterCase(std::string& path, size_t from, bool upper) {
  for (size_t i = from; i < path.size(); ++i) {
    const char c = path[i];
    if (upper && c >= 'a' && c <= 'z') path[i] = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') path[i] = static_cast<char>(c - 'A' + 'a');
  }
}

// Calls `fn` with the path of the table file, of each file of its name beside
// it and of each extra index file in `key`, one after the other in `path`
// (one buffer for all of them: a kept table taken up builds no strings), and
// where the extension of a file beside it starts (npos for the others);
// stops when `fn` answers false.
template <class F>
void VisitStampedFiles(const std::string& key, const std::string& file, std::string& path, F fn) {
  path.assign(file);
  if (!fn(path, std::string::npos)) return;
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const size_t stem = has_extension ? dot : file.size();
  const bool upper = has_extension && dot + 1 < file.size() && file[dot + 1] >= 'A' && file[dot + 1] <= 'Z';
  for (const char* companion : kCompanionExtensions) {
    path.assign(file, 0, stem);
    path.append(companion);
    if (upper) SetLetterCase(path, stem, true);
    if (!fn(path, stem)) return;
  }
  // The key's parts after the fifth are the extra index files.
  size_t parts = 0;
  for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = key.find('\0', start);
    if (++parts <= 5) continue;
    path.assign(key, start, end == std::string::npos ? std::string::npos : end - start);
    if (!fn(path, std::string::npos)) return;
  }
}

}  // namespace

TQuerySession::TFileStamp TQuerySession::StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return TFileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The stamp of a file beside the table, its extension starting at
// `extension`: the engine opens it whatever the letter case of its extension
// (the index it writes beside CUST.DBF is CUST.cdx), so a file missing in the
// table's case is looked for in the other case too.
TQuerySession::TFileStamp TQuerySession::StampOfEither(std::string& path, size_t extension) {
  TFileStamp stamp = StampOf(path);
  if (stamp.exists || extension == std::string::npos || extension + 1 >= path.size()) return stamp;
  const char first = path[extension + 1];
  SetLetterCase(path, extension, !(first >= 'A' && first <= 'Z'));
  return StampOf(path);
}

std::vector<TQuerySession::TFileStamp> TQuerySession::StampFiles(const std::string& key, const std::string& file) {
  std::vector<TFileStamp> stamps;
  VisitStampedFiles(key, file, stamp_path_, [&](std::string& path, size_t extension) {
    stamps.push_back(StampOfEither(path, extension));
    return true;
  });
  return stamps;
}

bool TQuerySession::SameStamps(const std::string& key, const std::string& file,
                               const std::vector<TFileStamp>& stamps) {
  size_t at = 0;
  bool same = true;
  VisitStampedFiles(key, file, stamp_path_, [&](std::string& path, size_t extension) {
    same = at < stamps.size() && StampOfEither(path, extension) == stamps[at];
    ++at;
    return same;
  });
  return same && at == stamps.size();
}

int16_t TQuerySession::TakeArea(const std::string& key, const std::string& file,
                                std::shared_ptr<tableaccess::TAreaLayout>& layout) {
  layout.reset();
  auto it = std::find_if(kept_.begin(), kept_.end(), [&](const TKeptTable& t) { return t.key == key; });
  if (it == kept_.end()) return 0;
  TKeptTable kept = std::move(*it);
  kept_.erase(it);
  keeps_ = !kept_.empty();
  if (!SameStamps(key, file, kept.stamps)) {
    CloseKeptArea(kept.area);
    return 0;
  }
  // A file lock taken and given back drops the area's read caches and reads
  // the record count anew; a lock held elsewhere refuses it, and the table
  // opens afresh.
  tableaccess::TLocalEngineBackend& engine = Engine().Engine();
  engine.Select(kept.area);
  const int16_t level = engine.ErrorLevel(0);
  const bool locked = engine.Flock() != 0;
  if (locked) engine.Unlock(0);
  engine.ErrorLevel(level);
  if (!locked) {
    CloseKeptArea(kept.area);
    return 0;
  }
  // Kept again, the table has the files just seen: a change from now on
  // differs from these stamps.
  layout = std::move(kept.layout);
  taken_.push_back(std::move(kept));
  return taken_.back().area;
}

bool TQuerySession::KeepArea(const std::string& key, const std::string& file, int16_t area,
                             std::shared_ptr<tableaccess::TAreaLayout> layout) {
  if (!engine_) return false;
  if (kept_.size() >= kMaxKeptTables) {
    CloseKeptArea(kept_.front().area);
    kept_.erase(kept_.begin());
  }
  auto taken = std::find_if(taken_.begin(), taken_.end(), [&](const TKeptTable& t) { return t.area == area; });
  if (taken != taken_.end() && taken->key == key) {
    kept_.push_back(std::move(*taken));
    kept_.back().layout = std::move(layout);
  } else {
    kept_.push_back(TKeptTable{key, file, area, StampFiles(key, file), std::move(layout)});
  }
  if (taken != taken_.end()) taken_.erase(taken);
  if (!keeps_.exchange(true)) WakeSessionPool();
  return true;
}

void TQuerySession::CloseKeptArea(int16_t area) {
  tableaccess::TLocalEngineBackend& engine = Engine().Engine();
  engine.Select(area);
  engine.Close();
}

void TQuerySession::ReleaseKeptTables() {
  std::lock_guard<std::recursive_mutex> lock(use_);
  std::vector<TKeptTable> kept = std::move(kept_);
  kept_.clear();
  taken_.clear();
  keeps_ = false;
  for (const TKeptTable& t : kept) CloseKeptArea(t.area);
}

tableaccess::TEngineSession& TQuerySession::Engine() {
  if (!engine_) {
    engine_ = std::make_unique<tableaccess::TEngineSession>();
    engine_->Engine().SetErrorFunc(&TQuerySession::RecordError, this);
    engine_->Engine().ErrorLevel(1);
  }
  return *engine_;
}

void TQuerySession::RecordError(const TQ_ERROR* error) {
  if (error == nullptr || error->user_data == nullptr) return;
  TQuerySession* session = static_cast<TQuerySession*>(error->user_data);
  ++session->errors_.Count;
  session->errors_.Last = error->message;
  if (error->detail[0] != '\0') session->errors_.Last += std::string(": ") + error->detail;
}

TQuerySession::TScope::TScope(TQuerySession& session) : session_(session) {
  session_.use_.lock();
  if (!tableaccess::EnsureEngineLoaded()) return;
  tableaccess::TRVFunctions& f = tableaccess::TRV();
  if (f.tq_SessionCurrent == nullptr || f.tq_SessionSelect == nullptr) return;
  previous_ = f.tq_SessionCurrent();
  selected_ = f.tq_SessionSelect(session_.Engine().Handle()) != 0;
}

TQuerySession::TScope::~TScope() {
  if (selected_) {
    tableaccess::TRVFunctions& f = tableaccess::TRV();
    if (f.tq_SessionSelect != nullptr) f.tq_SessionSelect(previous_);
  }
  session_.last_use_ = std::chrono::steady_clock::now().time_since_epoch().count();
  session_.use_.unlock();
}

}  // namespace sqlengine
