// Searches through a decoded page.  The keys of a page are sorted, so they
// share their first bytes (`common`; "Smith J" ... "Smith K" share "Smith ");
// each page keeps the eight bytes after those as a number that orders as the
// bytes do (its heads, side by side: one cache line holds eight).  A search
// compares what the page's keys share once, then the heads, and looks at a
// key itself only when its head ties.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "index/page_arena.h"

namespace trv::index {

// Big-endian value of the first min(n, 8) bytes, padded with zero bytes.
inline uint64_t KeyHead(const char* p, size_t n) {
  uint64_t v = 0;
  if (n >= 8) {
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  for (size_t i = 0; i < n; ++i) v |= uint64_t(uint8_t(p[i])) << (56 - 8 * i);
  return v;
}

// How many first bytes keys `key(0)` ... `key(count - 1)` (each `length` bytes) share.
template <typename KeyAt>
size_t CommonBytes(int count, size_t length, KeyAt key) {
  if (count <= 0) return 0;
  const char* first = key(0);
  size_t common = length;
  for (int i = 1; i < count && common > 0; ++i) {
    const char* k = key(i);
    size_t j = 0;
    while (j < common && k[j] == first[j]) ++j;
    common = j;
  }
  return common;
}

// A decoded index page as searches read it, in one block: this header, the
// bytes all its keys share (padded to 8), then side by side the heads of its
// keys, for inner pages the decoded children as far as a descent met them
// (kids) and the child page offsets (count + 1 each: an NTX page's last child
// is its right-most one), the record numbers and the keys back to back.
// A search reads the header, the shared bytes and a few heads, then one kid
// (inner pages) or one record number (leaves), and a key only on a tie: the
// first lines of the block, fetched together (Prefetch), instead of lines
// spread over the page and the heap.
//
// A compact block (CDX leaves) keeps of each key only the bytes after its
// head (from `kept_from`): the shared bytes and the head hold the rest.  Leaves
// whose keys differ only in the eight bytes after the shared ones keep no key
// bytes at all.  A process's first seeks decode every leaf they meet, and the
// memory those blocks take is memory the system must hand out and clear first:
// a leaf of 20-byte keys takes 12 bytes a key instead of 32.
struct KeyPage {
  uint32_t page = 0;
  int count = 0;
  uint16_t key_size = 0;
  bool leaf = false;
  char filler = ' ';             // CDX: the filler the keys were decoded with
  uint16_t common = 0;           // first bytes all keys share
  uint16_t kid_slots = 0;        // count + 1 for inner pages, else 0
  uint16_t kept_from = 0;        // the first byte of each key kept in the key area (0: whole keys)
  uint16_t attributes = 0;       // CDX: the page's attributes (1 root, 2 leaf)
  uint32_t left = 0, right = 0;  // CDX: the neighbours on the page's level
  // The file's cache epoch (a count of pages dropped from its cache) when the
  // kids were noted: they stand for their pages while the epoch is the same.
  mutable uint64_t kids_epoch = 0;

  const char* shared() const { return reinterpret_cast<const char*>(this + 1); }
  char* shared() { return reinterpret_cast<char*>(this + 1); }
  const uint64_t* heads() const { return reinterpret_cast<const uint64_t*>(shared() + SharedBytes(common)); }
  uint64_t* heads() { return reinterpret_cast<uint64_t*>(shared() + SharedBytes(common)); }
  uint64_t head(int i) const { return heads()[i]; }
  // Inner pages: the decoded children as far as descents met them, each
  // with the number of lines a search of it reads in its low bits (blocks
  // are aligned to 64), then the child page offsets.
  const uintptr_t* kid_slots_data() const { return reinterpret_cast<const uintptr_t*>(heads() + count); }
  uintptr_t* kid_slots_data() { return reinterpret_cast<uintptr_t*>(heads() + count); }
  const uint32_t* children() const { return reinterpret_cast<const uint32_t*>(kid_slots_data() + kid_slots); }
  uint32_t* children() { return reinterpret_cast<uint32_t*>(kid_slots_data() + kid_slots); }
  // The record numbers follow the heads of a leaf (the children of an inner
  // page), so a seek's last page hands over its answer from the lines the
  // search read.
  const uint32_t* recnos() const {
    return kid_slots != 0
               ? reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(children()) + ChildBytes(count))
               : reinterpret_cast<const uint32_t*>(heads() + count);
  }
  uint32_t* recnos() { return const_cast<uint32_t*>(static_cast<const KeyPage*>(this)->recnos()); }
  // The keys follow the record numbers (padded to 8): whole, or in a compact
  // block their bytes from kept_from on.
  const char* keys() const { return reinterpret_cast<const char*>(recnos()) + RecnoBytes(count); }
  char* keys() { return const_cast<char*>(static_cast<const KeyPage*>(this)->keys()); }
  bool whole_keys() const { return kept_from == 0; }
  // The bytes kept of each key.
  size_t kept() const { return size_t(key_size) - kept_from; }
  // Key i itself.  REQUIRES: whole_keys() (others: KeyInto, CopyKey).
  std::string_view key(int i) const {
    return std::string_view(keys() + size_t(i) * size_t(key_size), size_t(key_size));
  }
  // The bytes of key i after its head (from common + 8), which a search reads
  // when heads tie.  Only for pages whose keys are longer than common + 8.
  const char* rest(int i) const {
    return keys() + size_t(i) * kept() + (whole_keys() ? size_t(common) + 8 : 0);
  }
  uint32_t recno(int i) const { return recnos()[i]; }
  // Puts the key_size bytes of key i at `out`.  When the bytes after the shared
  // ones fit in a head (the usual leaf), from the shared bytes and the head,
  // without reading the key area; in a compact block from the shared bytes,
  // the head and the kept bytes.
  void KeyInto(int i, char* out) const {
    if (whole_keys() && size_t(key_size) - common > 8) {
      std::memcpy(out, keys() + size_t(i) * size_t(key_size), key_size);
      return;
    }
    std::memcpy(out, shared(), common);
    KeyPastShared(i, out);
  }
  // KeyInto for `out` that holds the page's shared bytes already: the bytes
  // after them.
  void KeyPastShared(int i, char* out) const {
    const size_t rest = size_t(key_size) - common;
    if (whole_keys() && rest > 8) {
      std::memcpy(out + common, keys() + size_t(i) * size_t(key_size) + common, rest);
      return;
    }
    const uint64_t h = __builtin_bswap64(heads()[i]);
    if (rest >= 8) std::memcpy(out + common, &h, 8);
    else std::memcpy(out + common, &h, rest);
    if (!whole_keys() && kept() > 0) std::memcpy(out + kept_from, keys() + size_t(i) * kept(), kept());
  }
  void CopyKey(int i, std::string* out) const {
    out->resize(key_size);
    KeyInto(i, out->data());
  }
  // The sign of key i compared with `other` (key_size bytes), from the shared
  // bytes, the head and the kept bytes: walks check each step so.
  // *shared_same tells whether `other` begins with the page's shared bytes.
  int CompareKey(int i, std::string_view other, bool* shared_same) const {
    int c = std::memcmp(shared(), other.data(), common);
    *shared_same = c == 0;
    if (c == 0) {
      const uint64_t h = KeyHead(other.data() + common, size_t(key_size) - common);
      if (heads()[i] != h) return heads()[i] < h ? -1 : 1;
      if (size_t(key_size) - common <= 8) return 0;
      c = whole_keys() ? std::memcmp(rest(i), other.data() + common + 8, size_t(key_size) - common - 8)
                       : std::memcmp(keys() + size_t(i) * kept(), other.data() + kept_from, kept());
    }
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  uint32_t child(int i) const { return kid_slots != 0 ? children()[i] : 0; }
  // The decoded page of child i as noted in cache epoch `epoch`, else null;
  // `lines`: how many of its first lines a search reads.
  const KeyPage* Kid(int i, uint64_t epoch, int* lines) const {
    if (kid_slots == 0 || kids_epoch != epoch) return nullptr;
    const uintptr_t v = kid_slots_data()[i];
    *lines = int(v & 63);
    return reinterpret_cast<const KeyPage*>(v & ~uintptr_t(63));
  }
  // Notes the decoded page of child i in cache epoch `epoch` (those of older epochs are forgotten).
  void NoteKid(int i, const KeyPage* kid, uint64_t epoch) const {
    if (kid_slots == 0) return;
    uintptr_t* slots = const_cast<uintptr_t*>(kid_slots_data());
    if (kids_epoch != epoch) {
      std::memset(static_cast<void*>(slots), 0, sizeof(uintptr_t) * kid_slots);
      kids_epoch = epoch;
    }
    slots[i] = reinterpret_cast<uintptr_t>(kid) | uintptr_t(std::min(kid->SearchLines(), 63));
  }
  // The lines a search of this page reads: the header, the shared bytes and
  // the heads, then the noted children of an inner page or the record numbers
  // of a leaf (at most 63: beyond that a search reads only a few of them).
  int SearchLines() const {
    const char* end = kid_slots != 0 ? reinterpret_cast<const char*>(kid_slots_data() + kid_slots)
                                     : reinterpret_cast<const char*>(recnos() + count);
    return int((size_t(end - reinterpret_cast<const char*>(this)) + 63) / 64);
  }
  // Asks the processor for the first `lines` lines at once, before the header
  // says where the heads start (a prefetch never faults, even past the block):
  // then the header, the heads and the rest of what a search reads arrive
  // together, not one after the other, and nothing a search does not read
  // takes the memory's time.
  void Prefetch(int lines) const {
    const char* p = reinterpret_cast<const char*>(this);
    for (int line = 1; line < lines; ++line) __builtin_prefetch(p + 64 * line);
  }
  void Prefetch() const { Prefetch(std::min(SearchLines(), 63)); }

  struct Delete {
    void operator()(KeyPage* p) const {
      PageArena::Free(p, Bytes(p->count, p->key_size, p->common, p->kid_slots != 0, p->kept_from));
    }
  };
  using Ptr = std::unique_ptr<KeyPage, Delete>;
  // A block for `count` keys of `key_size` bytes sharing `common` first bytes
  // (page_arena.h), compact when `compact` (leaves only); the caller fills in
  // the arrays, the shared bytes and the heads (SetHeads, or SetKeys).
  static Ptr Make(int count, int key_size, size_t common, bool inner, bool compact = false) {
    const size_t kept_from = KeptFrom(key_size, common, inner, compact);
    return Ptr(Place(PageArena::Allocate(Bytes(count, key_size, common, inner, kept_from)), count, key_size, common,
                     inner, compact));
  }
  // The bytes Make takes for the same arguments.
  static size_t BytesFor(int count, int key_size, size_t common, bool inner, bool compact = false) {
    return Bytes(count, key_size, common, inner, KeptFrom(key_size, common, inner, compact));
  }
  // Make's block laid out at `at` (BytesFor bytes, aligned to 8), owned by the caller.
  static KeyPage* Place(void* at, int count, int key_size, size_t common, bool inner, bool compact = false) {
    const size_t kept_from = KeptFrom(key_size, common, inner, compact);
    KeyPage* p = new (at) KeyPage();
    p->count = count;
    p->key_size = uint16_t(key_size);
    p->common = uint16_t(common);
    p->kid_slots = inner ? uint16_t(count + 1) : 0;
    p->kept_from = uint16_t(kept_from);
    p->leaf = !inner;
    std::memset(p->shared(), 0, SharedBytes(p->common));
    if (inner) {
      std::memset(p->children(), 0, ChildBytes(count));
      std::memset(static_cast<void*>(p->kid_slots_data()), 0, sizeof(uintptr_t) * p->kid_slots);
    }
    return p;
  }
  static size_t KeptFrom(int key_size, size_t common, bool inner, bool compact) {
    return compact && !inner ? std::min<size_t>(size_t(key_size), common + 8) : 0;
  }
  // After the whole keys are in place (whole_keys()): the shared bytes and the heads.
  void SetHeads() {
    const size_t klen = key_size;
    if (count > 0) std::memcpy(shared(), keys(), common);
    uint64_t* h = heads();
    for (int i = 0; i < count; ++i) h[i] = KeyHead(keys() + size_t(i) * klen + common, klen - common);
  }
  // The shared bytes, the heads and the kept bytes from the `count` whole keys
  // back to back at `src` (which share their first `common` bytes).
  void SetKeys(const char* src) {
    const size_t klen = key_size, keep = kept();
    if (count > 0) std::memcpy(shared(), src, common);
    uint64_t* h = heads();
    char* out = keys();
    for (int i = 0; i < count; ++i) h[i] = KeyHead(src + size_t(i) * klen + common, klen - common);
    if (keep > 0)
      for (int i = 0; i < count; ++i) std::memcpy(out + size_t(i) * keep, src + size_t(i) * klen + kept_from, keep);
  }

  static size_t SharedBytes(uint32_t common) { return (size_t(common) + 7) & ~size_t(7); }
  // The child offsets, padded to 8.
  static size_t ChildBytes(int count) { return (4 * size_t(count + 1) + 7) & ~size_t(7); }
  // The record numbers, padded to 8.
  static size_t RecnoBytes(int count) { return (4 * size_t(count) + 7) & ~size_t(7); }
  static size_t Bytes(int count, int key_size, size_t common, bool inner, size_t kept_from) {
    return sizeof(KeyPage) + SharedBytes(uint32_t(common)) + 8 * size_t(count) +
           (inner ? sizeof(uintptr_t) * size_t(count + 1) + ChildBytes(count) : 0) + RecnoBytes(count) +
           size_t(count) * (size_t(key_size) - kept_from);
  }
};
static_assert(sizeof(KeyPage) % 8 == 0);

// One decoded page at a time, in a block used again for the next: a walk
// through an order passes each leaf once, so the leaves it meets are decoded
// here instead of into blocks of their own that the page cache keeps (a
// walk over 1,000,000 keys would otherwise take some 35 MB of fresh memory,
// which the system clears before handing it out, for pages read once).  The
// page stands for `page` of the file while the file's cache epoch is
// `epoch`; the owner forgets it (Forget) when the page is written.
class WalkBlock {
 public:
  WalkBlock() = default;
  WalkBlock(const WalkBlock&) = delete;
  WalkBlock& operator=(const WalkBlock&) = delete;
  ~WalkBlock() { std::free(block_); }

  // The decoded page when it stands for `page` in cache epoch `epoch`, else null.
  const KeyPage* Find(uint32_t page, uint64_t epoch) const {
    return held_ && page_ == page && epoch_ == epoch ? reinterpret_cast<const KeyPage*>(block_) : nullptr;
  }
  // KeyPage::Make's block for page `page` of cache epoch `epoch`, in place of
  // the page held before; throws std::bad_alloc.
  KeyPage* Place(uint32_t page, uint64_t epoch, int count, int key_size, size_t common, bool inner,
                 bool compact = false) {
    const size_t bytes = KeyPage::BytesFor(count, key_size, common, inner, compact);
    held_ = false;
    if (bytes > capacity_) {
      const size_t want = std::max<size_t>((bytes + 63) & ~size_t(63), 2048);
      void* p = std::aligned_alloc(64, want);
      if (!p) throw std::bad_alloc();
      std::free(block_);
      block_ = p;
      capacity_ = want;
    }
    KeyPage* k = KeyPage::Place(block_, count, key_size, common, inner, compact);
    k->page = page;
    page_ = page;
    epoch_ = epoch;
    held_ = true;
    return k;
  }
  void Forget() { held_ = false; }
  void Forget(uint32_t page) {
    if (page_ == page) held_ = false;
  }

 private:
  void* block_ = nullptr;
  size_t capacity_ = 0;
  uint32_t page_ = 0;
  uint64_t epoch_ = 0;
  bool held_ = false;
};

// A text sought in keys of `key_length` bytes: gives the sign of
// key.substr(0, text.size()).compare(text).  A whole key is sought as a text
// of the key's length.  A text longer than the keys is sought as its first
// `key_length` bytes, a key equal to those coming before it.  Only the bytes
// of a key after its page's shared bytes and its head are read, where the
// heads tie (KeyPage::rest).
class PrefixProbe {
 public:
  PrefixProbe(std::string_view text, size_t key_length)
      : text_(text.substr(0, std::min(text.size(), key_length))), longer_(text.size() > key_length) {}

  // Prepares for the keys of a page, which share their first `common` bytes
  // (`first`: one of its keys, or at least its first `common` bytes).
  // Returns -1 or 1 when every key of the page compares so, 0 when every key
  // starts with the text, 2 when Compare must look at each.
  int Page(std::string_view first, size_t common) {
    const size_t m = std::min(common, text_.size());
    if (int c = std::memcmp(first.data(), text_.data(), m); c != 0) return c < 0 ? -1 : 1;
    if (text_.size() <= common) return longer_ ? -1 : 0;
    offset_ = common;
    rest_ = text_.size() - common;
    const size_t n = std::min<size_t>(rest_, 8);
    mask_ = ~uint64_t(0) << (64 - 8 * n);
    head_ = KeyHead(text_.data() + common, n);
    return 2;
  }
  // After Page() gave 2: the first of a page's `count` keys (sorted, their heads
  // in `heads`, rest(i) the bytes of the i-th after its head) that does not
  // come before the text, that is whose Compare, negated when the keys are
  // stored `descending`, is >= 0, or > 0 when `after`.  Searches the heads
  // without branches (the processor cannot guess a search's turns), then the
  // keys whose head ties, if any.
  template <typename RestAt>
  int Search(const uint64_t* heads, int count, bool after, bool descending, RestAt rest) const {
    // Keys equal to a longer text's first bytes come before it.
    if (longer_) after = !descending;
    // Keys whose head comes strictly before the text's come first, then those
    // whose head ties (in stored order either way).
    int lo = descending ? Bound(heads, count, [&](uint64_t h) { return (h & mask_) > head_; })
                        : Bound(heads, count, [&](uint64_t h) { return (h & mask_) < head_; });
    if (lo == count || (heads[lo] & mask_) != head_) return lo;  // no key ties
    int hi = descending ? Bound(heads, count, [&](uint64_t h) { return (h & mask_) >= head_; })
                        : Bound(heads, count, [&](uint64_t h) { return (h & mask_) <= head_; });
    if (rest_ <= 8) return after ? hi : lo;  // the tying keys start with the text
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      int c = std::memcmp(rest(mid), text_.data() + offset_ + 8, rest_ - 8);
      if (descending) c = -c;
      if (after ? c <= 0 : c < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // After Page() gave 2: a key of the page by its head (KeyHead of the bytes
  // after the page's common ones) and the bytes after its head (KeyPage::rest).
  int Compare(uint64_t key_head, const char* rest) const {
    const uint64_t h = key_head & mask_;
    if (h != head_) return h < head_ ? -1 : 1;
    int c = rest_ <= 8 ? 0 : std::memcmp(rest, text_.data() + offset_ + 8, rest_ - 8);
    if (c == 0) return longer_ ? -1 : 0;
    return c < 0 ? -1 : 1;
  }

 private:
  // The number of first heads for which `before` holds (it holds for a first
  // run of them), by halving with conditional moves.
  template <typename Before>
  static int Bound(const uint64_t* heads, int count, Before before) {
    if (count <= 0) return 0;
    const uint64_t* base = heads;
    int n = count;
    while (n > 1) {
      const int half = n / 2;
      base = before(base[half - 1]) ? base + half : base;
      n -= half;
    }
    return int(base - heads) + (before(*base) ? 1 : 0);
  }

  std::string_view text_;
  bool longer_;
  size_t offset_ = 0, rest_ = 0;
  uint64_t mask_ = 0, head_ = 0;
};

}  // namespace trv::index
