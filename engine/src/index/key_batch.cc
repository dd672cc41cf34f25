#include "index/key_batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "common/error.h"
#include "index/key_sort.h"

namespace trv::index {

namespace {

// From this many bytes of keys on the team lays them out.
constexpr size_t kGatherTogetherFrom = size_t(16) << 20;

}  // namespace

KeyBatch KeyBatch::FromSorted(const std::vector<KeyEntry>& entries, int key_length) {
  KeyBatch b(key_length);
  b.Reserve(entries.size());
  std::string key;
  for (const KeyEntry& e : entries) {
    key.assign(e.key, 0, std::min<size_t>(e.key.size(), size_t(key_length)));
    key.resize(size_t(key_length), '\0');
    b.Add(key, e.recno);
  }
  return b;
}

void KeyBatch::Reserve(size_t n) {
  keys_.reserve(n * size_t(key_length_));
  recnos_.reserve(n);
  order_.reserve(n);
}

void KeyBatch::Add(std::string_view key, uint32_t recno) {
  if (!recnos_.empty() && recno <= recnos_.back()) recnos_ascending_ = false;
  order_.push_back(uint32_t(recnos_.size()));
  keys_.append(key.data(), size_t(key_length_));
  recnos_.push_back(recno);
}

char* KeyBatch::AddRun(size_t count, uint32_t first_recno) {
  const size_t at = keys_.size(), index = recnos_.size();
  if (count == 0) return keys_.data() + at;
  if (!recnos_.empty() && first_recno <= recnos_.back()) recnos_ascending_ = false;
  keys_.resize(at + count * size_t(key_length_));
  recnos_.resize(index + count);
  order_.resize(index + count);
  std::iota(recnos_.begin() + long(index), recnos_.end(), first_recno);
  std::iota(order_.begin() + long(index), order_.end(), uint32_t(index));
  return keys_.data() + at;
}

// A stable sort by key of entries in record order leaves equal keys in record
// order (index/key_sort.h); entries added out of record order are put in record
// order first.
void KeyBatch::Sort(bool descending) {
  ThreadTeam team(order_.size() >= kKeySortParallelFrom ? 0 : 1);
  Sort(descending, team);
}

namespace {

constexpr size_t RoundUp16(size_t n) { return (n + 15) & ~size_t(15); }

}  // namespace

char* SortRoom::Get(size_t bytes) {
  if (bytes_.size() < bytes) {
    bytes_ = LargeArray<char>();  // freed before the larger one is taken
    bytes_ = LargeArray<char>(bytes);
  }
  return bytes_.get();
}

size_t KeyBatch::RoomFor(size_t n, int key_length) {
  return std::max(KeySortRoom(n), RoundUp16(n * size_t(key_length)) + n * sizeof(uint32_t));
}

void KeyBatch::Clear() {
  keys_.clear();
  recnos_.clear();
  order_.clear();
  recnos_ascending_ = true;
  sorted_keys_ = nullptr;
  sorted_recnos_ = nullptr;
}

void KeyBatch::Sort(bool descending, ThreadTeam& team, const std::shared_ptr<SortRoom>& room) {
  if (!recnos_ascending_) {
    std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      return recnos_[a] != recnos_[b] ? recnos_[a] < recnos_[b] : a < b;
    });
  }
  const size_t n = order_.size(), len = size_t(key_length_);
  char* at = room && n > 0 ? room->Get(RoomFor(n, key_length_)) : nullptr;
  StableSortKeys(keys_.data(), len, descending, order_.data(), n, team, at);
  if (!at) {
    Gather(team);
    return;
  }
  // The sort is done with its items: the sorted keys take their place.
  room_ = room;
  GatherInto(team, at, reinterpret_cast<uint32_t*>(at + RoundUp16(n * len)));
  sorted_keys_ = at;
  sorted_recnos_ = reinterpret_cast<const uint32_t*>(at + RoundUp16(n * len));
  recnos_ascending_ = std::is_sorted(sorted_recnos_, sorted_recnos_ + n);
}

// Lays the keys and record numbers out in sorted order, so the page writers
// that read them (several passes) read memory in sequence.  Each key moves
// once; the team helps with megabytes of keys (a few short keys move faster
// than threads start).
void KeyBatch::Gather(ThreadTeam& team) {
  const size_t n = order_.size(), len = size_t(key_length_);
  Bytes keys;
  keys.resize(n * len);
  Numbers recnos(n);
  GatherInto(team, keys.data(), recnos.data());
  keys_.swap(keys);
  recnos_.swap(recnos);
  recnos_ascending_ = std::is_sorted(recnos_.begin(), recnos_.end());
}

// Copies the keys and record numbers in sorted order to `keys` and `recnos`;
// the order becomes the identity.
void KeyBatch::GatherInto(ThreadTeam& team, char* keys, uint32_t* recnos) {
  const size_t n = order_.size(), len = size_t(key_length_);
  const char* in = keys_.data();
  auto gather = [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      std::memcpy(keys + i * len, in + size_t(order_[i]) * len, len);
      recnos[i] = recnos_[order_[i]];
    }
  };
  if (n * len >= kGatherTogetherFrom) {
    team.ForEachRange(n, gather);
  } else {
    gather(0, n);
  }
  for (size_t i = 0; i < n; ++i) order_[i] = uint32_t(i);
}

KeyBatch KeyBatch::Merged(std::unique_ptr<KeyMerge> merge, LargeArray<char> room) {
  KeyBatch b(merge->key_length());
  b.merged_size_ = merge->Finish(std::move(room));
  b.merge_ = std::move(merge);
  return b;
}

std::string_view KeyBatch::MergedKey(size_t i) const {
  return std::string_view(merge_->Entry(i), size_t(key_length_));
}

uint32_t KeyBatch::MergedRecno(size_t i) const {
  uint32_t r;
  std::memcpy(&r, merge_->Entry(i) + key_length_, sizeof r);
  return r;
}

void KeyBatch::KeepFirstOfEachKey() {
  size_t out = 0;
  for (size_t i = 0; i < order_.size(); ++i) {
    if (out > 0 && key(out - 1) == key(i)) continue;
    order_[out++] = order_[i];
  }
  order_.resize(out);
}

// ------------------------------------------------------------------ merge

namespace {

// The merge's buffers are large buffers (common/large_buffer.h): first
// touches of fresh memory in 4 KB pages cost more than reading the runs.
// Entries of a window of merged entries (at most), and the least bytes a run
// reads at a time.
constexpr size_t kWindowEntries = 65536;
constexpr size_t kLeastRunRead = 4096;

// The most bytes up to `bytes` whose buffer takes no more than `bytes` of
// memory: large buffers take whole 2 MB pages, smaller ones what they ask.
size_t FittingBuffer(size_t bytes) {
  constexpr size_t kPage = size_t(2) << 20;
  if (bytes >= kPage) return bytes & ~(kPage - 1);
  return std::min(bytes, kLargeBufferFrom - 1);
}

// A file in `folder` without a name: it goes with its descriptor.
int OpenNamelessFile(const std::string& dir) {
#ifdef O_TMPFILE
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  // Systems or file systems without nameless files: a named one, unlinked at once.
  std::string name = (std::filesystem::path(dir) / "trvkeysXXXXXX").string();
  int fd2 = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd2 >= 0) ::unlink(name.c_str());
  return fd2;
}

std::string ErrnoText(int e) { return std::strerror(e); }

}  // namespace

KeyMerge::KeyMerge(int key_length, bool descending, bool unique, size_t memory, const std::filesystem::path& folder)
    : key_length_(key_length),
      entry_(size_t(key_length) + sizeof(uint32_t)),
      descending_(descending),
      unique_(unique),
      memory_(memory),
      folder_(folder) {}

KeyMerge::~KeyMerge() {
  if (fd_ >= 0) ::close(fd_);
}

void KeyMerge::Write(const char* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = ::pwrite(fd_, data, bytes, off_t(written_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of none: the disk is full.
      const int e = n < 0 ? errno : ENOSPC;
      throw EngineError(kErrWriteFailed,
                        e == ENOSPC || e == EFBIG || e == EDQUOT
                            ? "No room on the disk for the work file of an index build"
                            : "Unable to write the work file of an index build",
                        where_ + ": " + ErrnoText(e));
    }
    data += n;
    bytes -= size_t(n);
    written_ += uint64_t(n);
  }
}

void KeyMerge::AddRun(const KeyBatch& run) {
  if (run.size() == 0) return;
  if (fd_ < 0) {
    // Beside the index, else (a folder that takes no new file) with the
    // other temporary files.
    where_ = folder_.empty() ? std::string(".") : folder_.string();
    fd_ = OpenNamelessFile(where_);
    if (fd_ < 0) {
      const int e = errno;
      std::error_code ec;
      const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
      if (!ec) fd_ = OpenNamelessFile(temp.string());
      if (fd_ < 0)
        throw EngineError(kErrCreateFailed, "Unable to create the work file of an index build",
                          where_ + ": " + ErrnoText(e));
      where_ = temp.string();
    }
  }
  Run r;
  r.offset = written_;
  r.count = run.size();
  const size_t per_block = std::max<size_t>(1, kWriteBlock / entry_), len = size_t(key_length_);
  if (block_.size() < per_block * entry_) block_ = LargeArray<char>(per_block * entry_);
  LargeArray<char>& block = block_;
  size_t used = 0;
  for (size_t i = 0; i < run.size(); ++i) {
    char* at = block.get() + used * entry_;
    std::memcpy(at, run.key(i).data(), len);
    const uint32_t recno = run.recno(i);
    std::memcpy(at + len, &recno, sizeof recno);
    if (++used == per_block) {
      Write(block.get(), used * entry_);
      used = 0;
    }
  }
  Write(block.get(), used * entry_);
  runs_.push_back(std::move(r));
}

// Whether run a's next entry comes before run b's: by key (falling for
// descending orders), equal keys by run.
bool KeyMerge::Before(size_t a, size_t b) const {
  const Run& x = runs_[a];
  const Run& y = runs_[b];
  const int c = std::memcmp(x.buffer + x.at * entry_, y.buffer + y.at * entry_, size_t(key_length_));
  if (c != 0) return descending_ ? c > 0 : c < 0;
  return a < b;
}

// Reads the next entries of a run into its buffer; false when it has none left.
bool KeyMerge::Refill(Run& r) {
  if (r.read == r.count) return false;
  // Half the memory for the runs' reads, in buffers that take no more than their share.
  const size_t per_run = std::max(kLeastRunRead, FittingBuffer(memory_ / (2 * (runs_.size() + 1))));
  const size_t capacity = std::max<size_t>(1, per_run / entry_);
  if (!r.buffer) {
    const size_t bytes = (capacity * entry_ + 15) & ~size_t(15);
    if (lent_used_ + bytes <= lent_.size()) {
      r.buffer = lent_.get() + lent_used_;
      lent_used_ += bytes;
    } else {
      r.own = LargeArray<char>(capacity * entry_);
      r.buffer = r.own.get();
    }
  }
  const size_t want = std::min(r.count - r.read, capacity);
  const size_t bytes = want * entry_;
  size_t done = 0;
  const uint64_t from = r.offset + uint64_t(r.read) * entry_;
  while (done < bytes) {
    const ssize_t n = ::pread(fd_, r.buffer + done, bytes - done, off_t(from + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EngineError(kErrReadFailed, "Unable to read the work file of an index build",
                        where_ + (n < 0 ? ": " + ErrnoText(errno) : std::string()));
    done += size_t(n);
  }
  r.read += want;
  r.at = 0;
  r.held = want;
  return true;
}

void KeyMerge::Start() {
  heap_.clear();
  have_last_ = false;
  auto later = [this](size_t a, size_t b) { return Before(b, a); };
  for (size_t i = 0; i < runs_.size(); ++i) {
    Run& r = runs_[i];
    r.read = r.at = r.held = 0;
    if (Refill(r)) {
      heap_.push_back(i);
      std::push_heap(heap_.begin(), heap_.end(), later);
    }
  }
  window_first_ = window_count_ = 0;
  current_ = 1;
}

// Copies the next entry of the merge to `out`; false at its end.
bool KeyMerge::Next(char* out) {
  auto later = [this](size_t a, size_t b) { return Before(b, a); };
  const size_t len = size_t(key_length_);
  while (!heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const size_t i = heap_.back();
    Run& r = runs_[i];
    const char* e = r.buffer + r.at * entry_;
    const bool repeated = unique_ && have_last_ && std::memcmp(e, last_key_.data(), len) == 0;
    if (!repeated) {
      std::memcpy(out, e, entry_);
      if (unique_) last_key_.assign(e, len);
      have_last_ = true;
    }
    if (++r.at < r.held || Refill(r)) std::push_heap(heap_.begin(), heap_.end(), later);
    else heap_.pop_back();
    if (!repeated) return true;
  }
  return false;
}

size_t KeyMerge::Finish(LargeArray<char> room) {
  block_ = LargeArray<char>();
  lent_ = std::move(room);
  lent_used_ = 0;
  if (runs_.empty()) return 0;
  size_t n = 0;
  if (unique_) {
    Start();
    std::string entry(entry_, '\0');
    while (Next(entry.data())) ++n;
  } else {
    for (const Run& r : runs_) n += r.count;
  }
  Start();
  // The two windows take at most a quarter of the memory between them.
  window_capacity_ = std::clamp<size_t>(FittingBuffer(memory_ / 8) / entry_, 1, kWindowEntries);
  return n;
}

void KeyMerge::FillWindow() {
  current_ ^= 1;
  LargeArray<char>& w = window_[current_];
  if (w.size() == 0) w = LargeArray<char>(window_capacity_ * entry_);
  window_first_ += window_count_;
  window_count_ = 0;
  while (window_count_ < window_capacity_ && Next(w.get() + window_count_ * entry_)) ++window_count_;
}

const char* KeyMerge::Entry(size_t i) {
  if (i < window_first_) throw EngineError(kErrBadArgument, "Merged index keys read out of order");
  while (i >= window_first_ + window_count_) {
    const size_t before = window_first_ + window_count_;
    FillWindow();
    if (window_count_ == 0 || i < window_first_)
      throw EngineError(kErrBadArgument, "Merged index keys read out of order", std::to_string(before));
  }
  return window_[current_].get() + (i - window_first_) * entry_;
}

}  // namespace trv::index
