#include "index/key_batch.h"

#include <algorithm>
#include <cstring>
#include <numeric>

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
  if (!recnos_ascending_) {
    std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      return recnos_[a] != recnos_[b] ? recnos_[a] < recnos_[b] : a < b;
    });
  }
  ThreadTeam team(order_.size() >= kKeySortParallelFrom ? 0 : 1);
  StableSortKeys(keys_.data(), size_t(key_length_), descending, order_.data(), order_.size(), team);
  Gather(team);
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
  char* out = keys.data();
  const char* in = keys_.data();
  auto gather = [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      std::memcpy(out + i * len, in + size_t(order_[i]) * len, len);
      recnos[i] = recnos_[order_[i]];
    }
  };
  if (n * len >= kGatherTogetherFrom) {
    team.ForEachRange(n, gather);
  } else {
    gather(0, n);
  }
  keys_.swap(keys);
  recnos_.swap(recnos);
  for (size_t i = 0; i < n; ++i) order_[i] = uint32_t(i);
  recnos_ascending_ = std::is_sorted(recnos_.begin(), recnos_.end());
}

void KeyBatch::KeepFirstOfEachKey() {
  size_t out = 0;
  for (size_t i = 0; i < order_.size(); ++i) {
    if (out > 0 && key(out - 1) == key(i)) continue;
    order_[out++] = order_[i];
  }
  order_.resize(out);
}

}  // namespace trv::index
