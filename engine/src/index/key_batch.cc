#include "index/key_batch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <thread>

#include <sys/mman.h>

namespace trv::index {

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

namespace {

// Prepares a large buffer that is about to be filled: asks for huge pages
// under it and, when every byte will be written, maps it at once.  A build's
// batch runs to tens of megabytes, and touching it 4 KB page by page (a fault
// each) costs more than writing the keys.  Only whole pages inside the buffer
// are affected; a system without transparent huge pages or MADV_POPULATE_WRITE
// ignores the advice and faults the pages in as they are written.
void PrepareBuffer(const void* data, size_t bytes, bool filled) {
  constexpr uintptr_t kHuge = 2u << 20, kPage = 4096;
  if (bytes < 16 * kPage) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data), end = begin + bytes;
  uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1), to = end & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  from = (begin + kPage - 1) & ~(kPage - 1);
  to = end & ~(kPage - 1);
  if (filled && to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

void KeyBatch::Reserve(size_t n, bool filled) {
  keys_.reserve(n * size_t(key_length_));
  recnos_.reserve(n);
  order_.reserve(n);
  PrepareBuffer(keys_.data(), keys_.capacity(), filled);
  PrepareBuffer(recnos_.data(), recnos_.capacity() * sizeof(uint32_t), filled);
  PrepareBuffer(order_.data(), order_.capacity() * sizeof(uint32_t), filled);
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

// Entries added in rising record order need only a stable sort by key to be
// ordered by key and then record number, which a radix sort gives.  It counts
// every byte position in one pass and skips the positions where all keys hold
// the same byte, so keys with few distinct values (numbers, dates, codes) take
// one or two passes.  Descending order sorts on the complement of each byte,
// with equal keys still in rising record order, as the comparison sort does.
bool KeyBatch::RadixSort(bool descending) {
  const size_t n = order_.size();
  const size_t len = size_t(key_length_);
  // Long keys (names, text) rarely share bytes across the batch; they go to the comparison sort.
  if (!recnos_ascending_ || n < 2 || len == 0 || len > 10) return false;
  const unsigned char* base = reinterpret_cast<const unsigned char*>(keys_.data());
  std::vector<std::array<uint32_t, 256>> counts(len);
  for (auto& c : counts) c.fill(0);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* k = base + i * len;
    for (size_t p = 0; p < len; ++p) ++counts[p][k[p]];
  }
  std::vector<size_t> varying;
  for (size_t p = len; p-- > 0;) {
    if (std::find(counts[p].begin(), counts[p].end(), uint32_t(n)) == counts[p].end()) varying.push_back(p);
  }
  // Keys varying in many places sort faster by comparison on 8 threads.
  if (varying.size() > 4) return false;
  std::vector<uint32_t> scratch(n);
  for (size_t p : varying) {
    std::array<uint32_t, 256> start{};
    uint32_t sum = 0;
    for (int d = 0; d < 256; ++d) {
      int b = descending ? 255 - d : d;
      start[size_t(b)] = sum;
      sum += counts[p][size_t(b)];
    }
    for (uint32_t e : order_) scratch[start[base[size_t(e) * len + p]]++] = e;
    order_.swap(scratch);
  }
  return true;
}

void KeyBatch::Sort(bool descending) {
  if (!RadixSort(descending)) CompareSort(descending);
  Gather();
}

// Lays the keys and record numbers out in sorted order, so the page writers
// that read them (several passes) read memory in sequence.
void KeyBatch::Gather() {
  const size_t n = order_.size(), len = size_t(key_length_);
  std::string keys;
  std::vector<uint32_t> recnos;
  keys.reserve(n * len);
  recnos.reserve(n);
  PrepareBuffer(keys.data(), keys.capacity(), true);
  PrepareBuffer(recnos.data(), recnos.capacity() * sizeof(uint32_t), true);
  keys.resize(n * len);
  recnos.resize(n);
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(keys.data() + i * len, keys_.data() + size_t(order_[i]) * len, len);
    recnos[i] = recnos_[order_[i]];
  }
  keys_.swap(keys);
  recnos_.swap(recnos);
  for (size_t i = 0; i < n; ++i) order_[i] = uint32_t(i);
  recnos_ascending_ = std::is_sorted(recnos_.begin(), recnos_.end());
}

void KeyBatch::CompareSort(bool descending) {
  const char* base = keys_.data();
  const size_t len = size_t(key_length_);
  const uint32_t* rec = recnos_.data();
  size_t n = order_.size();
  // The first eight bytes of every key as one big-endian number: most
  // comparisons end there, and only keys equal in them compare the rest.
  const size_t head_len = std::min<size_t>(8, len);
  std::vector<uint64_t> heads(n);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* k = reinterpret_cast<const unsigned char*>(base + i * len);
    uint64_t h = 0;
    for (size_t b = 0; b < 8; ++b) h = h << 8 | (b < head_len ? k[b] : 0);
    heads[i] = h;
  }
  const uint64_t* head = heads.data();
  auto less = [=](uint32_t a, uint32_t b) {
    if (head[a] != head[b]) return descending ? head[a] > head[b] : head[a] < head[b];
    int c = len > 8 ? std::memcmp(base + a * len + 8, base + b * len + 8, len - 8) : 0;
    if (c != 0) return descending ? c > 0 : c < 0;
    return rec[a] < rec[b];
  };
  unsigned threads = std::min<unsigned>(8, std::max(1u, std::thread::hardware_concurrency()));
  if (n < 200000 || threads < 2) {
    std::sort(order_.begin(), order_.end(), less);
    return;
  }
  // Sort slices in parallel, then merge them pairwise (also in parallel).
  std::vector<size_t> bounds;
  for (unsigned t = 0; t <= threads; ++t) bounds.push_back(n * t / threads);
  {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&, t] { std::sort(order_.begin() + long(bounds[t]), order_.begin() + long(bounds[t + 1]), less); });
    for (auto& th : pool) th.join();
  }
  std::vector<uint32_t> scratch(n);
  while (bounds.size() > 2) {
    std::vector<size_t> next{0};
    std::vector<std::thread> pool;
    for (size_t i = 0; i + 2 < bounds.size() + 1; i += 2) {
      if (i + 2 >= bounds.size()) {  // an odd slice out: copy it over
        size_t lo = bounds[i], hi = bounds[i + 1];
        pool.emplace_back([&, lo, hi] { std::copy(order_.begin() + long(lo), order_.begin() + long(hi), scratch.begin() + long(lo)); });
        next.push_back(hi);
        break;
      }
      size_t lo = bounds[i], mid = bounds[i + 1], hi = bounds[i + 2];
      pool.emplace_back([&, lo, mid, hi] {
        std::merge(order_.begin() + long(lo), order_.begin() + long(mid), order_.begin() + long(mid),
                   order_.begin() + long(hi), scratch.begin() + long(lo), less);
      });
      next.push_back(hi);
    }
    for (auto& th : pool) th.join();
    order_.swap(scratch);
    bounds = std::move(next);
  }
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
