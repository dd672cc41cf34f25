#include "tools/fast_search.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "rtl/strings.h"
#include "rtl/thread_team.h"
#include "trv_record.h"
#include "trv_field_types.h"
#include "shell/small_routines.h"
#include "tableaccess/engine_session.h"
#include "tableaccess/trv60_binding.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

std::string g_library_path;
std::mutex g_library_mutex;
bool g_tried = false;
bool g_loaded = false;
std::string g_error;
TFtsLibrary g_library;

template <typename F>
bool Bind(void* handle, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(handle, name));
  return out != nullptr;
}

}  // namespace

void SetFtsLibraryPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_library_mutex);
  g_library_path = path;
  g_tried = false;
  g_loaded = false;
}

std::string FtsMissingMessage() { return "Fast Text Search (FTS): Unable to load required libFTS32.so"; }

const TFtsLibrary* FtsLibrary(std::string* error) {
  std::lock_guard<std::mutex> lock(g_library_mutex);
  if (!g_tried) {
    g_tried = true;
    const std::string path = g_library_path.empty() ? tableaccess::ProgramFolder() + "libFTS32.so" : g_library_path;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      g_error = FtsMissingMessage() + (why ? std::string(" (") + why + ")" : std::string());
    } else {
      TFtsLibrary lib;
      const bool all = Bind(handle, "FtsCreate", lib.Create) && Bind(handle, "FtsOpen", lib.Open) &&
                       Bind(handle, "FtsAdd", lib.Add) && Bind(handle, "FtsSet", lib.Set) &&
                       Bind(handle, "FtsNumRecs", lib.NumRecs) && Bind(handle, "FtsNextRec", lib.NextRec) &&
                       Bind(handle, "FtsVerify", lib.Verify) && Bind(handle, "FtsClose", lib.Close) &&
                       Bind(handle, "FtsDiscard", lib.Discard);
      if (all) {
        g_library = lib;
        g_loaded = true;
      } else {
        g_error = FtsMissingMessage() + " (a function is missing)";
        dlclose(handle);
      }
    }
  }
  if (!g_loaded && error != nullptr) *error = g_error;
  return g_loaded ? &g_library : nullptr;
}

std::string FastIndexFileName(const std::string& table_file, const std::string& folder) {
  std::string name = folder + table_file;
  if (name.size() < 4 || rtl::UpperCase(name.substr(name.size() - 4)) != ".DBF") name += ".DBF";
  return name.substr(0, name.size() - 3) + "IA";
}

bool TFts::Open(const std::string& file) {
  Close();
  const TFtsLibrary* lib = FtsLibrary();
  if (lib == nullptr) return false;
  const int32_t h = lib->Open(file.c_str(), 20, 1);
  if (h > 0) handle_ = h;
  return h > 0;
}

void TFts::Close() {
  if (handle_ > 0) {
    if (const TFtsLibrary* lib = FtsLibrary()) lib->Close(handle_);
  }
  handle_ = 0;
}

std::string SecondsText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5.2f seconds", seconds);
  return buf;
}

TFastSearch::TFastSearch(TZorvanTable& table) : table_(table) {
  if (table_.Active()) {
    for (const tableaccess::TFieldInfo& f : table_.FieldInfos()) {
      if (f.Type == 'M') memo_infos_.push_back(&f);
    }
  }
}

std::string TFastSearch::IndexFile() { return FastIndexFileName(table_.GetFullFileName()); }

bool TFastSearch::IndexExists() {
  std::error_code ec;
  return fs::is_regular_file(IndexFile(), ec);
}

bool TFastSearch::IndexOlderThanTable() {
  std::error_code ec1, ec2;
  const auto index_time = fs::last_write_time(IndexFile(), ec1);
  const auto table_time = fs::last_write_time(table_.GetFullFileName(), ec2);
  return !ec1 && !ec2 && table_time > index_time;
}

std::string TFastSearch::StatusText() {
  if (!IndexExists()) return "High Speed Index not found.";
  std::string text = "Created on " + shell::FileDateTimeStr(IndexFile());
  if (IndexOlderThanTable()) text += " (the table changed since: update the index)";
  return text;
}

bool TFastSearch::OpenIndex() { return IndexExists() && fts_.Open(IndexFile()); }

namespace {

// The text of a record as the index sees it: the raw bytes of each field
// with a blank between fields (fields abut in the record, so "1" and "hugo"
// would read as one word), then the memo texts (`memo` reads one).
template <typename MemoText>
void AppendRecordText(const std::string& raw, const std::vector<tableaccess::TFieldInfo>& fields,
                      const MemoText& memo, std::string& text) {
  for (const tableaccess::TFieldInfo& f : fields) {
    if (trv::fields::IsMemoType(f.Type, f.Width)) continue;
    if (f.RawOffset + f.Width > static_cast<int32_t>(raw.size())) continue;
    text.append(raw, f.RawOffset, f.Width);
    text.push_back(' ');
  }
  for (const tableaccess::TFieldInfo& f : fields) {
    if (f.Type != 'M' || f.RawOffset + f.Width > static_cast<int32_t>(raw.size())) continue;
    // A reference to block 0 (or one that names no block) means no memo:
    // nothing to read.
    uint32_t block = 0;
    if (!trv::fields::ReadMemoRef(raw.data() + f.RawOffset, f.Width, &block) || block == 0) continue;
    // The memo's text in one engine call (a text memo: it ends at a zero byte).
    text += memo(f.Name);
    text.push_back(' ');
  }
}

// Runs a function when it goes, however the scope ends: what lets the helpers
// of a thread team end when this thread's part of the work ends.
class OnLeave {
 public:
  explicit OnLeave(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~OnLeave() { fn_(); }
  OnLeave(const OnLeave&) = delete;
  OnLeave& operator=(const OnLeave&) = delete;

 private:
  std::function<void()> fn_;
};

// Zero bytes (binary fields) would end the text early.
void BlankZeros(std::string& text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\0') text[i] = ' ';
  }
}

}  // namespace

const std::string& TFastSearch::RecordText() {
  text_.clear();
  AppendRecordText(table_.GetRecordBuffer(), table_.FieldInfos(),
                   [this](const std::string& name) { return table_.EvalString(name); }, text_);
  BlankZeros(text_, 0);
  return text_;
}

bool TFastSearch::BuildInParallel(int32_t handle, int32_t count, shell::Progress& progress, TBuildResult& result) {
  // Readers of their own: each thread opens the table read-only in an engine
  // session of its own and reads chunks of records; this thread adds the
  // chunks to the index in record order.  Used for large local tables that
  // are not held exclusively (the readers need their own opens).
  const TFtsLibrary* lib = FtsLibrary();
  unsigned cores = std::thread::hardware_concurrency();
  const int readers = static_cast<int>(std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u));
  if (lib == nullptr || count < 50000 || readers < 2 || table_.AccessMethod() != tableaccess::amLocal ||
      table_.Exclusive() || table_.OEMTranslate())
    return false;
  constexpr int32_t kChunk = 8192;
  const int32_t chunks = (count + kChunk - 1) / kChunk;
  const std::string path = table_.GetFullFileName();
  const int16_t driver = TZorvanTable::DriverCode(table_.TableType());
  const std::string password = table_.Password();
  const std::vector<tableaccess::TFieldInfo> fields = table_.FieldInfos();
  std::mutex mutex;
  std::condition_variable changed;
  std::map<int32_t, std::string> ready;  // chunk -> texts, each ended by a zero byte
  std::atomic<int32_t> next_chunk{0};
  int32_t added_chunks = 0;
  std::atomic<bool> stop{false};
  std::string failure;
  std::atomic<int> opened{0};
  auto reader = [&](unsigned id) {
    try {
      tableaccess::TEngineSession session;
      tableaccess::TLocalEngineBackend& e = session.Engine();
      if (!password.empty()) e.SetPassword(password.c_str());
      const std::string alias = "FTSREAD" + std::to_string(id);
      if (e.UseEx(path.c_str(), alias.c_str(), TQ_OPEN_READONLY, driver, TQ_COMMIT_NORMAL) <= 0)
        throw std::runtime_error("cannot open " + path + " for reading");
      ++opened;
      const int32_t size = e.RecSize();
      std::string raw(static_cast<size_t>(size), ' ');
      for (;;) {
        const int32_t k = next_chunk.fetch_add(1);
        if (k >= chunks || stop) break;
        {
          // Keep at most a few chunks ahead of the index.
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return stop || k < added_chunks + 4 * readers; });
          if (stop) break;
        }
        std::string texts;
        const int32_t first = k * kChunk + 1;
        const int32_t last = std::min(count, first + kChunk - 1);
        for (int32_t r = first; r <= last; ++r) {
          e.Go(r);
          e.GetRecord(raw.data());
          const size_t at = texts.size();
          AppendRecordText(raw, fields, [&e](const std::string& name) { return e.EvalString(name.c_str()); }, texts);
          BlankZeros(texts, at);
          texts.push_back('\0');
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          ready[k] = std::move(texts);
        }
        changed.notify_all();
      }
      e.Close();
    } catch (const std::exception& ex) {
      std::lock_guard<std::mutex> lock(mutex);
      if (failure.empty()) failure = ex.what();
      stop = true;
      changed.notify_all();
    }
  };
  // The readers are the team's other threads; this one indexes.
  auto index = [&] {
    for (int32_t k = 0; k < chunks && !stop; ++k) {
      std::string texts;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || ready.count(k) != 0; });
        if (stop) break;
        texts = std::move(ready[k]);
        ready.erase(k);
      }
      const char* text = texts.c_str();
      const int32_t first = k * kChunk + 1;
      const int32_t last = std::min(count, first + kChunk - 1);
      for (int32_t r = first; r <= last; ++r) {
        const int32_t n = lib->Add(handle, text);
        text += std::strlen(text) + 1;
        if (n != r) {
          result.Failures++;
          result.FirstFailedRecNo = r;
          result.FirstError = n;
          stop = true;
          break;
        }
        result.Added = n;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        added_chunks = k + 1;
      }
      changed.notify_all();
      progress.Step(last - first + 1);
      if (progress.Cancelled()) {
        result.Cancelled = true;
        stop = true;
      }
    }
  };
  // However the indexing ends, the readers stop.
  const auto stop_readers = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
  };
  rtl::ThreadTeam team(static_cast<unsigned>(readers) + 1);
  team.Beside(
      [&] {
        const OnLeave leave(stop_readers);
        index();
      },
      reader);
  if (!failure.empty() && result.Failures == 0 && !result.Cancelled) {
    // A reader could not do its part: nothing was lost, the caller reads
    // the table itself.
    if (opened == 0 && result.Added == 0) return false;
    result.Failures++;
    result.Message = failure;
  }
  return true;
}

TBuildResult TFastSearch::Build(shell::Progress& progress) {
  TBuildResult result;
  std::string error;
  const TFtsLibrary* lib = FtsLibrary(&error);
  if (lib == nullptr) {
    result.Message = error;
    return result;
  }
  fts_.Close();
  const std::string file = IndexFile();
  const int32_t h = lib->Create(file.c_str(), 20, 2, 1, 1);
  if (h <= 0) {
    result.Message = "Cannot create the index " + file + " (error " + std::to_string(h) + ")";
    return result;
  }
  const bool speed = table_.SpeedMode();
  const int32_t recno = table_.RecNo();
  table_.DisableControls();
  table_.SetSpeedMode(true);
  const int32_t count = table_.RecCount();
  progress.Start(0, count, "Creating New FAST Index...");
  if (BuildInParallel(h, count, progress, result)) {
    progress.Finish();
    table_.SetSpeedMode(speed);
    if (recno > 0 && !speed) table_.SetRecNo(recno);
    table_.EnableControls();
    return FinishBuild(h, file, result);
  }
  const int32_t chunk = count < 20 ? 1 : count / 20;  // every 5 percent
  // The records are read here (the engine belongs to this thread) and
  // indexed by a second thread, batch by batch, so reading and indexing
  // overlap.
  struct Batch {
    std::string texts;            // the records' texts, each ended by a zero byte
    std::vector<int32_t> recnos;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Batch> queue;
  bool done = false;
  std::atomic<bool> stop{false};
  auto indexer = [&](unsigned) {
    for (;;) {
      Batch batch;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !queue.empty() || done; });
        if (queue.empty()) return;
        batch = std::move(queue.front());
        queue.pop_front();
      }
      changed.notify_all();
      const char* text = batch.texts.c_str();
      for (int32_t r : batch.recnos) {
        if (stop) continue;
        const int32_t n = lib->Add(h, text);
        text += std::strlen(text) + 1;
        if (n != r) {
          // The index numbers records in the order they were added: one that
          // failed would shift every later number, so the build stops.
          std::lock_guard<std::mutex> lock(mutex);
          if (result.Failures++ == 0) {
            result.FirstFailedRecNo = r;
            result.FirstError = n;
          }
          stop = true;
          continue;
        }
        result.Added = n;
      }
    }
  };
  auto read = [&] {
    try {
      constexpr size_t kBatch = 4096;
      Batch batch;
      for (int32_t r = 1; r <= count && !stop; ++r) {
        table_.SetRecNo(r);
        batch.texts += RecordText();
        batch.texts.push_back('\0');
        batch.recnos.push_back(r);
        if (batch.recnos.size() >= kBatch || r == count) {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return queue.size() < 4; });
          queue.push_back(std::move(batch));
          batch = Batch();
          lock.unlock();
          changed.notify_all();
        }
        if (r % chunk == 0) {
          progress.Step(chunk);
          if (progress.Cancelled()) {
            result.Cancelled = true;
            stop = true;
            break;
          }
        }
      }
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(mutex);
      result.Failures++;
      result.FirstFailedRecNo = table_.RecNo();
      result.Message = e.what();
      stop = true;
    }
  };
  // However the reading ends, the indexer ends when it has added what it got.
  const auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    changed.notify_all();
  };
  rtl::ThreadTeam team(2);
  team.Beside(
      [&] {
        const OnLeave leave(finish);
        read();
      },
      indexer);
  progress.Finish();
  table_.SetSpeedMode(speed);
  if (recno > 0 && !speed) table_.SetRecNo(recno);
  table_.EnableControls();
  return FinishBuild(h, file, result);
}

TBuildResult TFastSearch::FinishBuild(int32_t h, const std::string& file, TBuildResult& result) {
  const TFtsLibrary* lib = FtsLibrary();
  if (result.Failures > 0 || result.Cancelled) {
    // The incomplete index is dropped; an older one stays as it was.
    lib->Discard(h);
    if (result.Message.empty()) {
      result.Message = result.Cancelled ? "The index was not built: cancelled."
                                        : "Error Adding Key: " + std::to_string(result.FirstError) + " at record # " +
                                              std::to_string(result.FirstFailedRecNo) + "; the index was not built.";
    }
    return result;
  }
  if (lib->Close(h) != 0) {
    result.Message = "Cannot complete the index " + file;
    return result;
  }
  result.Ok = true;
  fts_.Open(file);
  return result;
}

TSearchResult TFastSearch::Search(const std::string& keywords, shell::Progress& progress) {
  TSearchResult result;
  const auto start = std::chrono::steady_clock::now();
  const std::string words = rtl::Trim(keywords);
  if (words.empty()) {
    result.Ok = true;
    result.Hits = table_.RecCount();
    return result;
  }
  std::string error;
  const TFtsLibrary* lib = FtsLibrary(&error);
  if (lib == nullptr || !fts_.IsOpen()) {
    result.Message = lib == nullptr ? error : "High Speed Index not found.";
    return result;
  }
  const int32_t set = lib->Set(fts_.handle_, words.c_str());
  if (set == -13) {
    result.NoKeys = true;
    result.Message = "No Keys In Item FTS Index!";
    return result;
  }
  if (set < 0) {
    result.Message = "The search failed (error " + std::to_string(set) + ")";
    return result;
  }
  result.Ok = true;
  if (set == 0) return result;
  result.Candidates = lib->NumRecs(fts_.handle_);
  const bool speed = table_.SpeedMode();
  const int32_t recno = table_.RecNo();
  table_.DisableControls();
  table_.SetSpeedMode(true);
  const int32_t count = table_.RecCount();
  progress.Start(0, result.Candidates, "Searching...");
  try {
    for (int32_t r; (r = lib->NextRec(fts_.handle_)) > 0;) {
      if (r > count) break;
      table_.SetRecNo(r);
      if (lib->Verify(fts_.handle_, RecordText().c_str(), words.c_str(), 3) == 1) result.Records.push_back(r);
      progress.Step(1);
    }
  } catch (const std::exception& e) {
    result.Ok = false;
    result.Message = e.what();
  }
  progress.Finish();
  table_.SetSpeedMode(speed);
  if (recno > 0 && !speed) table_.SetRecNo(recno);
  table_.EnableControls();
  result.Hits = static_cast<int32_t>(result.Records.size());
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

void TFastSearch::ShowResults(const TSearchResult& result, bool all) {
  table_.DisableControls();
  try {
    if (all) {
      table_.Query("");
    } else {
      // A query that holds no record, then the records found.
      table_.Query(".F.");
      for (int32_t r : result.Records) table_.SetQueryBit(r, true);
      table_.First();
    }
  } catch (const std::exception&) {
    // The search's result is shown already; the engine's error box has said why the query could not be set.
  }
  table_.EnableControls();
}

}  // namespace tools
