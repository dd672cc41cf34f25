#include "index/key_batch.h"

#include <algorithm>
#include <cstring>
#include <thread>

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

void KeyBatch::Reserve(size_t n) {
  keys_.reserve(n * size_t(key_length_));
  recnos_.reserve(n);
  order_.reserve(n);
}

void KeyBatch::Add(std::string_view key, uint32_t recno) {
  order_.push_back(uint32_t(recnos_.size()));
  keys_.append(key.data(), size_t(key_length_));
  recnos_.push_back(recno);
}

void KeyBatch::Sort(bool descending) {
  const char* base = keys_.data();
  const size_t len = size_t(key_length_);
  const uint32_t* rec = recnos_.data();
  auto less = [=](uint32_t a, uint32_t b) {
    int c = std::memcmp(base + a * len, base + b * len, len);
    if (c != 0) return descending ? c > 0 : c < 0;
    return rec[a] < rec[b];
  };
  size_t n = order_.size();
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
