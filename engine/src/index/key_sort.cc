#include "index/key_sort.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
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

  // Sorts the items a[0, n), whose heads hold bytes from `depth`, with room
  // for n items in `other`.  The sorted items end in `other` when
  // `to_other`, else in `a`: each distribution moves the items from one array
  // to the other, and the parts go on from there, so nothing is copied back.
  void Sort(Item* a, Item* other, size_t n, size_t depth, bool to_other) const {
    if (n <= kKeySortSmall) {
      InsertionSort(a, n, depth);
      if (to_other) std::memcpy(other, a, n * sizeof(Item));
      return;
    }
    std::array<uint32_t, 256> count;
    if (!Distribute(a, other, n, &depth, &count)) {
      if (to_other) std::memcpy(other, a, n * sizeof(Item));
      return;
    }
    size_t start = 0;
    for (uint32_t c : count) {
      if (c > 1) {
        Sort(other + start, a + start, c, depth, !to_other);
      } else if (c == 1 && !to_other) {
        a[start] = other[start];
      }
      start += c;
    }
  }

  // Reads the heads of a range past the bytes all its keys share and
  // distributes it by the first byte in which they differ into `out`:
  // count[b] items with byte b follow each other, in the order they came.
  // False when the keys of the range are all equal (the range stays in `a`).
  bool Distribute(Item* a, Item* out, size_t n, size_t* depth, std::array<uint32_t, 256>* count) const {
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
    for (size_t i = 0; i < n; ++i) out[next[(a[i].head >> shift) & 0xFF]++] = a[i];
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
    for (size_t at = depth + 8; at < length_; at += 8) {
      const uint64_t hx = Head(x.index, at), hy = Head(y.index, at);
      if (hx != hy) return hx < hy;
    }
    return false;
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

// The whole batch on the team's threads.  The first distributions run over
// slices of the batch: each slice counts its bytes, then writes its items
// after those of the slices before it, so the order stays stable.  The ranges
// they give go to a queue the threads take from: ranges still large are
// distributed once more and their parts queued, the others sorted whole.
void ParallelSort(const Sorter& sorter, const uint32_t* positions, Item*& items, Item*& scratch, size_t n,
                  ThreadTeam& team) {
  const size_t slices = size_t(team.size()) * 4;
  auto begin = [&](size_t slice) { return n * slice / slices; };
  std::vector<uint64_t> diffs(slices);
  size_t depth = 0;
  const uint64_t first = sorter.Head(positions[0], 0);
  team.ForEachIndex(slices, [&](size_t slice) {
    uint64_t diff = 0;
    for (size_t i = begin(slice); i < begin(slice + 1); ++i) {
      items[i] = {sorter.Head(positions[i], 0), positions[i], 0};
      diff |= items[i].head ^ first;
    }
    diffs[slice] = diff;
  });
  auto differing = [&] {
    uint64_t diff = 0;
    for (uint64_t d : diffs) diff |= d;
    return diff;
  };
  while (differing() == 0) {
    depth += 8;
    if (depth >= sorter.length()) return;  // all keys equal
    const uint64_t head = sorter.Head(items[0].index, depth);
    team.ForEachIndex(slices, [&](size_t slice) {
      uint64_t diff = 0;
      for (size_t i = begin(slice); i < begin(slice + 1); ++i) {
        items[i].head = sorter.Head(items[i].index, depth);
        diff |= items[i].head ^ head;
      }
      diffs[slice] = diff;
    });
  }
  const int shift = 56 - (__builtin_clzll(differing()) & ~7);
  std::vector<std::array<uint32_t, 256>> next(slices);
  team.ForEachIndex(slices, [&](size_t slice) {
    next[slice].fill(0);
    for (size_t i = begin(slice); i < begin(slice + 1); ++i) ++next[slice][(items[i].head >> shift) & 0xFF];
  });
  struct Range {
    size_t start, n, depth;
    bool in_scratch;  // the range's items lie in `scratch` (they end in `items`)
  };
  std::vector<Range> ranges;
  uint32_t sum = 0;
  for (size_t byte = 0; byte < 256; ++byte) {
    const uint32_t start = sum;
    for (size_t slice = 0; slice < slices; ++slice) {
      const uint32_t count = next[slice][byte];
      next[slice][byte] = sum;
      sum += count;
    }
    if (sum - start > 1) ranges.push_back({start, sum - start, depth, false});
  }
  team.ForEachIndex(slices, [&](size_t slice) {
    Item* out = scratch;
    for (size_t i = begin(slice); i < begin(slice + 1); ++i) out[next[slice][(items[i].head >> shift) & 0xFF]++] = items[i];
  });
  std::swap(items, scratch);

  const size_t split_above = std::max<size_t>(n / (size_t(team.size()) * 16), 4096);
  std::mutex mutex;
  std::condition_variable changed;
  unsigned busy = 0;
  Item* a = items;
  Item* s = scratch;
  team.Share([&] {
    std::array<Range, 256> parts;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !ranges.empty() || busy == 0; });
      if (ranges.empty()) return;
      Range r = ranges.back();
      ranges.pop_back();
      ++busy;
      lock.unlock();
      size_t count = 0;
      Item* from = r.in_scratch ? s : a;
      Item* to = r.in_scratch ? a : s;
      if (r.n > split_above) {
        std::array<uint32_t, 256> sizes;
        size_t at = r.depth;
        if (sorter.Distribute(from + r.start, to + r.start, r.n, &at, &sizes)) {
          size_t start = r.start;
          for (uint32_t c : sizes) {
            if (c > 1) {
              parts[count++] = {start, c, at, !r.in_scratch};
            } else if (c == 1 && to == s) {
              a[start] = s[start];
            }
            start += c;
          }
        } else if (r.in_scratch) {
          std::memcpy(a + r.start, s + r.start, r.n * sizeof(Item));
        }
      } else {
        sorter.Sort(from + r.start, to + r.start, r.n, r.depth, r.in_scratch);
      }
      lock.lock();
      try {
        ranges.insert(ranges.end(), parts.begin(), parts.begin() + long(count));
      } catch (const std::bad_alloc&) {  // no room to queue them: this thread sorts them
        lock.unlock();
        for (size_t p = 0; p < count; ++p) {
          const Range& q = parts[p];
          sorter.Sort((q.in_scratch ? s : a) + q.start, (q.in_scratch ? a : s) + q.start, q.n, q.depth, q.in_scratch);
        }
        lock.lock();
        count = 0;
      }
      --busy;
      if (count > 0 || (busy == 0 && ranges.empty())) changed.notify_all();
    }
  });
}

// Short keys that vary in few byte positions (numbers, dates, codes) sort
// faster from the last byte that varies to the first: one pass counts every
// byte position, positions where all keys hold the same byte are skipped, and
// each remaining position moves the positions of the keys once, in the order
// they came (a stable least-significant-byte radix sort).  Keys varying in
// many positions go to the other sort.  Descending orders take the bytes in
// falling order.  False when the keys do not suit it.
bool FewBytesRadixSort(const char* keys, size_t length, bool descending, uint32_t* order, size_t n, void* room) {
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
  LargeArray<uint32_t> scratch(varying.empty() || room ? 0 : n);
  uint32_t* from = order;
  uint32_t* to = room ? static_cast<uint32_t*>(room) : scratch.get();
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

void StableSortKeys(const char* keys, size_t key_length, bool descending, uint32_t* order, size_t n,
                    ThreadTeam& team, void* room) {
  if (n < 2 || key_length == 0) return;
  if (FewBytesRadixSort(keys, key_length, descending, order, n, room)) return;
  const Sorter sorter(keys, key_length, descending);
  LargeArray<Item> own(room ? 0 : 2 * n);
  Item* items = room ? static_cast<Item*>(room) : own.get();
  Item* scratch = items + n;
  if (n < kKeySortParallelFrom || team.size() <= 1) {
    for (size_t i = 0; i < n; ++i) items[i] = {sorter.Head(order[i], 0), order[i], 0};
    sorter.Sort(items, scratch, n, 0, false);
    for (size_t i = 0; i < n; ++i) order[i] = items[i].index;
    return;
  }
  ParallelSort(sorter, order, items, scratch, n, team);
  team.ForEachRange(n, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) order[i] = items[i].index;
  });
}

}  // namespace trv::index
