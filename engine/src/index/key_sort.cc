#include "index/key_sort.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/large_buffer.h"

namespace trv::index {

// A most-significant-byte radix sort.  Each key being sorted is an item: eight
// bytes of the key from the current depth as one big-endian number (the
// complement for descending orders, so that every order rises), and the key's
// position.  A range of items finds the highest byte in which its numbers
// differ (bytes all of them share cost one pass, whatever their number: the
// shared beginnings of names and codes), distributes the items by that byte
// into up to 256 ranges, in the order they came, and goes on in each range.
// When all numbers of a range are equal, it reads the next eight bytes of its
// keys; when the keys end, the range holds equal keys, in the order they came.
// Small ranges sort by insertion.  The keys themselves never move; each is
// read once per eight bytes of depth its range needs.
namespace {

struct Item {
  uint64_t head;
  uint32_t index;
  uint32_t unused;
};

template <typename Fn>
void RunSlices(size_t n, unsigned threads, Fn&& fn) {
  if (threads <= 1 || n < 2) {
    fn(0u, size_t(0), n);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t)
    pool.emplace_back([&fn, t, n, threads] { fn(t, n * t / threads, n * (t + 1) / threads); });
  fn(0u, size_t(0), n / threads);
  for (auto& th : pool) th.join();
}

class Sorter {
 public:
  Sorter(const char* keys, size_t length, bool descending)
      : keys_(reinterpret_cast<const unsigned char*>(keys)), length_(length), descending_(descending) {}

  // Bytes depth..depth+7 of a key, big-endian; bytes past its end count as 0.
  uint64_t Head(uint32_t index, size_t depth) const {
    const unsigned char* k = keys_ + size_t(index) * length_ + depth;
    const size_t avail = length_ - depth;
    uint64_t h = 0;
    std::memcpy(&h, k, avail >= 8 ? 8 : avail);
    h = __builtin_bswap64(h);
    return descending_ ? ~h : h;
  }

  // Sorts a[0, n) whose heads hold bytes from `depth`; scratch holds n items.
  void Sort(Item* a, Item* scratch, size_t n, size_t depth) const {
    if (n <= kKeySortSmall) {
      InsertionSort(a, n, depth);
      return;
    }
    std::array<uint32_t, 256> count;
    if (!Distribute(a, scratch, n, &depth, &count)) return;
    size_t start = 0;
    for (uint32_t c : count) {
      if (c > 1) Sort(a + start, scratch + start, c, depth);
      start += c;
    }
  }

  // Reads the heads of a range past the bytes all its keys share and
  // distributes it by the first byte in which they differ: count[b] items
  // with byte b follow each other, in the order they came.  False when the
  // keys of the range are all equal (the range stays as it is).
  bool Distribute(Item* a, Item* scratch, size_t n, size_t* depth, std::array<uint32_t, 256>* count) const {
    uint64_t diff = Differing(a, n);
    while (diff == 0) {
      *depth += 8;
      if (*depth >= length_) return false;
      diff = Reload(a, n, *depth);
    }
    const int shift = 56 - (__builtin_clzll(diff) & ~7);
    count->fill(0);
    for (size_t i = 0; i < n; ++i) ++(*count)[(a[i].head >> shift) & 0xFF];
    std::array<uint32_t, 256> next;
    uint32_t sum = 0;
    for (int b = 0; b < 256; ++b) {
      next[size_t(b)] = sum;
      sum += (*count)[size_t(b)];
    }
    for (size_t i = 0; i < n; ++i) scratch[next[(a[i].head >> shift) & 0xFF]++] = a[i];
    std::memcpy(a, scratch, n * sizeof(Item));
    return true;
  }

  // The bits in which the heads of a[0, n) differ from the first.
  static uint64_t Differing(const Item* a, size_t n) {
    const uint64_t first = a[0].head;
    uint64_t diff = 0;
    for (size_t i = 1; i < n; ++i) diff |= a[i].head ^ first;
    return diff;
  }

  // Loads the heads of a[0, n) at `depth`; returns the bits in which they differ.
  uint64_t Reload(Item* a, size_t n, size_t depth) const {
    for (size_t i = 0; i < n; ++i) a[i].head = Head(a[i].index, depth);
    return Differing(a, n);
  }

  bool Less(const Item& x, const Item& y, size_t depth) const {
    if (x.head != y.head) return x.head < y.head;
    const size_t rest = depth + 8;
    if (rest >= length_) return false;
    int c = std::memcmp(keys_ + size_t(x.index) * length_ + rest, keys_ + size_t(y.index) * length_ + rest,
                        length_ - rest);
    return descending_ ? c > 0 : c < 0;
  }

  void InsertionSort(Item* a, size_t n, size_t depth) const {
    for (size_t i = 1; i < n; ++i) {
      Item x = a[i];
      size_t j = i;
      while (j > 0 && Less(x, a[j - 1], depth)) {
        a[j] = a[j - 1];
        --j;
      }
      a[j] = x;
    }
  }

  size_t length() const { return length_; }

 private:
  const unsigned char* keys_;
  size_t length_;
  bool descending_;
};

// The whole batch on `threads` threads: the first distributions run over
// slices of the batch (each slice counts its bytes; each writes its items
// after those of the slices before it, so the order stays stable), then the
// ranges they give go to a queue the threads take from; ranges still large
// are distributed once more and their parts queued, the others sorted whole.
void ParallelSort(const Sorter& sorter, LargeArray<Item>& items, LargeArray<Item>& scratch, size_t n,
                  unsigned threads) {
  struct Range {
    size_t start, n, depth;
  };
  std::vector<Range> ranges;
  {
    size_t depth = 0;
    std::vector<uint64_t> diffs(threads);
    RunSlices(n, threads, [&](unsigned t, size_t b, size_t e) {
      diffs[t] = 0;
      const uint64_t first = items[0].head;
      for (size_t i = b; i < e; ++i) diffs[t] |= items[i].head ^ first;
    });
    for (;;) {
      uint64_t diff = 0;
      for (uint64_t d : diffs) diff |= d;
      if (diff != 0) break;
      depth += 8;
      if (depth >= sorter.length()) return;  // all keys equal
      RunSlices(n, threads, [&](unsigned t, size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) items[i].head = sorter.Head(items[i].index, depth);
      });
      RunSlices(n, threads, [&](unsigned t, size_t b, size_t e) {
        diffs[t] = 0;
        const uint64_t first = items[0].head;
        for (size_t i = b; i < e; ++i) diffs[t] |= items[i].head ^ first;
      });
    }
    uint64_t diff = 0;
    for (uint64_t d : diffs) diff |= d;
    const int shift = 56 - (__builtin_clzll(diff) & ~7);
    std::vector<std::array<uint32_t, 256>> counts(threads);
    RunSlices(n, threads, [&](unsigned t, size_t b, size_t e) {
      counts[t].fill(0);
      for (size_t i = b; i < e; ++i) ++counts[t][(items[i].head >> shift) & 0xFF];
    });
    std::vector<std::array<uint32_t, 256>> next(threads);
    uint32_t sum = 0;
    for (size_t byte = 0; byte < 256; ++byte) {
      const uint32_t start = sum;
      for (unsigned t = 0; t < threads; ++t) {
        next[t][byte] = sum;
        sum += counts[t][byte];
      }
      if (sum - start > 1) ranges.push_back({start, sum - start, depth});
    }
    RunSlices(n, threads, [&](unsigned t, size_t b, size_t e) {
      Item* out = scratch.get();
      for (size_t i = b; i < e; ++i) out[next[t][(items[i].head >> shift) & 0xFF]++] = items[i];
    });
    items.swap(scratch);
  }

  const size_t split_above = std::max<size_t>(n / (size_t(threads) * 16), 4096);
  std::mutex mutex;
  std::condition_variable changed;
  unsigned busy = 0;
  Item* a = items.get();
  Item* s = scratch.get();
  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !ranges.empty() || busy == 0; });
      if (ranges.empty()) return;
      Range r = ranges.back();
      ranges.pop_back();
      ++busy;
      lock.unlock();
      std::vector<Range> parts;
      if (r.n > split_above) {
        std::array<uint32_t, 256> count;
        size_t depth = r.depth;
        if (sorter.Distribute(a + r.start, s + r.start, r.n, &depth, &count)) {
          size_t start = r.start;
          for (uint32_t c : count) {
            if (c > 1) parts.push_back({start, c, depth});
            start += c;
          }
        }
      } else {
        sorter.Sort(a + r.start, s + r.start, r.n, r.depth);
      }
      lock.lock();
      --busy;
      ranges.insert(ranges.end(), parts.begin(), parts.end());
      if (!parts.empty() || (busy == 0 && ranges.empty())) changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& th : pool) th.join();
}

// Short keys that vary in few byte positions (numbers, dates, codes) sort
// faster from the last byte that varies to the first: one pass counts every
// byte position, positions where all keys hold the same byte are skipped, and
// each remaining position moves the positions of the keys once, in the order
// they came (a stable least-significant-byte radix sort).  Keys varying in
// many positions go to the other sort.  Descending orders take the bytes in
// falling order.  False when the keys do not suit it.
bool FewBytesRadixSort(const char* keys, size_t length, bool descending, uint32_t* order, size_t n) {
  if (length > kKeySortFewBytesLength || n <= kKeySortSmall) return false;
  const unsigned char* base = reinterpret_cast<const unsigned char*>(keys);
  std::vector<std::array<uint32_t, 256>> counts(length);
  for (auto& c : counts) c.fill(0);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* k = base + size_t(order[i]) * length;
    for (size_t p = 0; p < length; ++p) ++counts[p][k[p]];
  }
  std::vector<size_t> varying;  // last position first
  for (size_t p = length; p-- > 0;) {
    if (std::find(counts[p].begin(), counts[p].end(), uint32_t(n)) == counts[p].end()) varying.push_back(p);
  }
  if (varying.size() > kKeySortFewBytes) return false;
  LargeArray<uint32_t> scratch(varying.empty() ? 0 : n);
  uint32_t* from = order;
  uint32_t* to = scratch.get();
  for (size_t p : varying) {
    std::array<uint32_t, 256> next;
    uint32_t sum = 0;
    for (int d = 0; d < 256; ++d) {
      const size_t b = size_t(descending ? 255 - d : d);
      next[b] = sum;
      sum += counts[p][b];
    }
    for (size_t i = 0; i < n; ++i) {
      const uint32_t e = from[i];
      to[next[base[size_t(e) * length + p]]++] = e;
    }
    std::swap(from, to);
  }
  if (from != order) std::memcpy(order, from, n * sizeof(uint32_t));
  return true;
}

}  // namespace

unsigned KeySortThreads() { return std::min<unsigned>(8, std::max(1u, std::thread::hardware_concurrency())); }

void ForEachSlice(size_t n, unsigned threads, const std::function<void(size_t, size_t)>& fn) {
  RunSlices(n, threads, [&](unsigned, size_t b, size_t e) { fn(b, e); });
}

void StableSortKeys(const char* keys, size_t key_length, bool descending, uint32_t* order, size_t n,
                    unsigned threads) {
  if (n < 2 || key_length == 0) return;
  if (FewBytesRadixSort(keys, key_length, descending, order, n)) return;
  if (threads == 0) threads = KeySortThreads();
  if (n < kKeySortParallelFrom) threads = 1;
  const Sorter sorter(keys, key_length, descending);
  LargeArray<Item> items(n), scratch(n);
  uint32_t* pos = order;
  RunSlices(n, threads, [&](unsigned, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) items[i] = {sorter.Head(pos[i], 0), pos[i], 0};
  });
  if (threads == 1) {
    sorter.Sort(items.get(), scratch.get(), n, 0);
  } else {
    ParallelSort(sorter, items, scratch, n, threads);
  }
  RunSlices(n, threads, [&](unsigned, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) pos[i] = items[i].index;
  });
}

}  // namespace trv::index
