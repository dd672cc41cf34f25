#include "index/ntx_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/error.h"
#include "index/byte_io.h"
#include "index/change_count.h"
#include "storage/file.h"

namespace trv::index {
namespace {

constexpr int kMaxDepth = 40;
// The most items a page can have (items of 8 bytes and an empty key).
constexpr size_t kMaxPageItems = (NtxFile::kPageSize - 4) / (8 + 2);

[[noreturn]] void Corrupt(const std::filesystem::path& path, const std::string& what) {
  throw EngineError(kErrIndexCorrupt, "Index file is damaged: " + what, path.string());
}

std::string CString(const char* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n] != '\0') ++n;
  return std::string(p, n);
}

}  // namespace

NtxFile::NtxFile(std::unique_ptr<PageFile> file, NtxHeader header)
    : file_(std::move(file)), header_(std::move(header)) {
  file_size_ = file_->Size();
}

void NtxFile::SetGeometry(NtxHeader* h, int key_size, int decimals) {
  h->key_size = uint16_t(key_size);
  h->decimals = uint16_t(decimals);
  h->item_size = uint16_t(key_size + 8);
  int max = (kPageSize - 4) / (h->item_size + 2) - 1;
  if (max % 2) --max;
  h->max_items = uint16_t(max);
  h->half_page = uint16_t(max / 2);
}

NtxHeader NtxFile::ParseHeader(const char* raw, const std::filesystem::path& path, uint64_t file_size) {
  NtxHeader h;
  h.signature = GetU16(raw);
  h.version = GetU16(raw + 2);
  h.root = GetU32(raw + 4);
  h.free_page = GetU32(raw + 8);
  h.item_size = GetU16(raw + 12);
  h.key_size = GetU16(raw + 14);
  h.decimals = GetU16(raw + 16);
  h.max_items = GetU16(raw + 18);
  h.half_page = GetU16(raw + 20);
  h.key_expr = CString(raw + 22, 256);
  h.unique = raw[278] != 0;
  h.custom = raw[279] != 0;
  h.descending = raw[280] != 0;
  h.for_expr = CString(raw + 282, 256);
  h.tag_name = CString(raw + 538, 11);
  if ((h.signature & 0xFF) != 6 && (h.signature & 0xFF) != 7 && (h.signature & 0xFF) != 3)
    Corrupt(path, "not an NTX header");
  if (h.key_size == 0 || h.key_size > kMaxKeyLength || h.item_size != h.key_size + 8)
    Corrupt(path, "bad key size in the header");
  if (h.max_items < 2 || 2 + 2 * (h.max_items + 1) + (h.max_items + 1) * h.item_size > kPageSize)
    Corrupt(path, "bad page geometry in the header");
  if (h.root < kPageSize || h.root % kPageSize != 0 || h.root + uint64_t(kPageSize) > file_size)
    Corrupt(path, "bad root page");
  if (h.key_expr.empty()) Corrupt(path, "no key expression");
  return h;
}

void NtxFile::EncodeHeader(const NtxHeader& h, char* raw) {
  std::memset(raw, 0, kPageSize);
  PutU16(raw, h.signature);
  PutU16(raw + 2, h.version);
  PutU32(raw + 4, h.root);
  PutU32(raw + 8, h.free_page);
  PutU16(raw + 12, h.item_size);
  PutU16(raw + 14, h.key_size);
  PutU16(raw + 16, h.decimals);
  PutU16(raw + 18, h.max_items);
  PutU16(raw + 20, h.half_page);
  std::memcpy(raw + 22, h.key_expr.data(), std::min<size_t>(h.key_expr.size(), 255));
  raw[278] = h.unique ? 1 : 0;
  raw[279] = h.custom ? 1 : 0;
  raw[280] = h.descending ? 1 : 0;
  std::memcpy(raw + 282, h.for_expr.data(), std::min<size_t>(h.for_expr.size(), 255));
  std::memcpy(raw + 538, h.tag_name.data(), std::min<size_t>(h.tag_name.size(), 10));
}

std::unique_ptr<NtxFile> NtxFile::Open(const std::filesystem::path& path, bool read_only) {
  auto file = PageFile::Open(path, read_only);
  char raw[kPageSize];
  // Another process may be in the middle of a change: read the header under a shared lock.
  bool locked = file->Lock(false, 0);
  NtxHeader h;
  try {
    if (file->Size() < uint64_t(kPageSize)) Corrupt(path, "the file is shorter than its header");
    file->Read(0, kPageSize, raw);
    h = ParseHeader(raw, path, file->Size());
  } catch (...) {
    if (locked) file->Unlock();
    throw;
  }
  if (locked) file->Unlock();
  auto ntx = std::unique_ptr<NtxFile>(new NtxFile(std::move(file), std::move(h)));
  ntx->change_count_ = DecodeChangeCount(raw + kNtxChangeCountOffset);
  return ntx;
}

void NtxFile::EncodeWork(const NtxHeader& header_, const Work& node, char* raw) {
  std::memset(raw, 0, kPageSize);
  const int max = header_.max_items, isz = header_.item_size;
  const int base = 2 + 2 * (max + 1);
  PutU16(raw, uint16_t(node.items.size()));
  for (int i = 0; i <= max; ++i) PutU16(raw + 2 + 2 * i, uint16_t(base + i * isz));
  for (size_t i = 0; i < node.items.size(); ++i) {
    char* slot = raw + base + int(i) * isz;
    PutU32(slot, node.items[i].child);
    PutU32(slot + 4, node.items[i].recno);
    std::memcpy(slot + 8, node.items[i].key.data(), std::min<size_t>(node.items[i].key.size(), header_.key_size));
  }
  PutU32(raw + base + int(node.items.size()) * isz, node.right);
}

void NtxFile::Build(const std::filesystem::path& path, NtxHeader h, const std::vector<KeyEntry>& entries) {
  Build(path, h, KeyBatch::FromSorted(entries, h.key_size));
}

void NtxFile::Build(const std::filesystem::path& path, NtxHeader h, const KeyBatch& entries) {
  SetGeometry(&h, h.key_size, h.decimals);
  h.signature = h.for_expr.empty() ? 6 : 7;
  const size_t max = h.max_items, isz = h.item_size, ks = h.key_size;
  const size_t base = 2 + 2 * (max + 1);
  // cap[k]: entries a full tree of height k holds.
  std::vector<double> cap{0, double(max)};
  while (cap.back() < double(entries.size())) cap.push_back(double(max) + double(max + 1) * cap.back());
  // Pages are appended in the order they are written (children before their
  // parent), so they stream to the file through one reused buffer; the header
  // page comes last.
  storage::ReplacementFile out(path);
  out.Append(kPageSize);
  // Every page starts with the same table of item offsets.
  char offsets[2 * (kMaxPageItems + 1)];
  for (size_t i = 0; i <= max; ++i) PutU16(offsets + 2 * i, uint16_t(base + i * isz));
  // Appends one page of n items with the given children (else none): the
  // items are entries[lo + i], else (inner pages) the separators copied in
  // `keys` and `recnos`.  Every byte is written once, the bytes after the last
  // child are zero.  Entries are read in rising order, each once (a batch
  // merged from a file reads no other way): the separators of an inner page
  // are copied when they are passed, before the children that follow them.
  auto emit = [&](const char* keys, const uint32_t* recnos, const uint32_t* children, size_t lo, size_t n) {
    const uint32_t page = uint32_t(out.size());
    char* raw = out.AppendUnfilled(kPageSize);
    PutU16(raw, uint16_t(n));
    std::memcpy(raw + 2, offsets, 2 * (max + 1));
    char* slot = raw + base;
    for (size_t i = 0; i < n; ++i, slot += isz) {
      PutU32(slot, children ? children[i] : 0);
      if (keys) {
        PutU32(slot + 4, recnos[i]);
        std::memcpy(slot + 8, keys + i * ks, ks);
      } else {
        PutU32(slot + 4, entries.recno(lo + i));
        std::memcpy(slot + 8, entries.key(lo + i).data(), ks);
      }
    }
    PutU32(slot, children ? children[n] : 0);
    std::memset(slot + 4, 0, size_t(raw + kPageSize - (slot + 4)));
    return page;
  };
  // The separators of the inner page being built at each height.
  std::vector<std::string> separator_keys(cap.size() + 1, std::string(max * ks, '\0'));
  std::vector<std::vector<uint32_t>> separator_recnos(cap.size() + 1, std::vector<uint32_t>(max));
  auto build = [&](auto& self, size_t lo, size_t hi, size_t height) -> uint32_t {
    size_t n = hi - lo;
    if (n <= max || height <= 1) return emit(nullptr, nullptr, nullptr, lo, n);
    double below = cap[height - 1];
    size_t k = std::max<size_t>(2, size_t((double(n) + 1 + below) / (below + 1)));
    while (double(k) * below + double(k - 1) < double(n)) ++k;
    k = std::min(k, max + 1);
    size_t m = n - (k - 1), per = m / k, extra = m % k, pos = lo;
    char* keys = separator_keys[height].data();
    uint32_t* recnos = separator_recnos[height].data();
    uint32_t children[kMaxPageItems + 1];
    for (size_t c = 0; c < k; ++c) {
      size_t cnt = per + (c < extra ? 1 : 0);
      children[c] = self(self, pos, pos + cnt, height - 1);
      pos += cnt;
      if (c + 1 < k) {
        recnos[c] = entries.recno(pos);
        std::memcpy(keys + c * ks, entries.key(pos).data(), ks);
        ++pos;
      }
    }
    return emit(keys, recnos, children, 0, k - 1);
  };
  h.root = build(build, 0, entries.size(), cap.size() - 1);
  char header[kPageSize];
  EncodeHeader(h, header);
  out.WriteAt(0, header, kPageSize);
  out.Commit();
}

const NtxFile::Node* NtxFile::LoadPage(uint32_t page, bool walk) {
  const size_t slot = page / kPageSize;
  if (page < kPageSize || page % kPageSize != 0 || page + uint64_t(kPageSize) > file_size_)
    Corrupt(file_->path(), "a page pointer leads outside the file");
  char raw[kPageSize];
  if (walk) run_.Read(*file_, page, kPageSize, raw);
  else file_->Read(page, kPageSize, raw);
  const int count = GetU16(raw), isz = header_.item_size;
  if (count > header_.max_items) Corrupt(file_->path(), "a page holds too many keys");
  // Item i's slot (offset checked first): child page, record number, key.
  const char* slots[kPageSize / 2];
  for (int i = 0; i <= count; ++i) {
    int off = GetU16(raw + 2 + 2 * i);
    if (off < 2 + 2 * (count + 1) || off + (i < count ? isz : 4) > kPageSize)
      Corrupt(file_->path(), "a key lies outside its page");
    slots[i] = raw + off;
    uint32_t child = GetU32(slots[i]);
    if (child != 0 && (child % kPageSize != 0 || child + uint64_t(kPageSize) > file_size_ || child == page))
      Corrupt(file_->path(), "a page pointer leads outside the file");
  }
  const int ks = header_.key_size;
  const size_t klen = size_t(ks);
  bool inner = false, gap = false;
  for (int i = 0; i <= count; ++i) {
    const bool child = GetU32(slots[i]) != 0;
    inner = inner || child;
    gap = gap || !child;
  }
  // An inner page has a child beside every key and at its end, and at least one
  // key; pages below the root are never empty.  A count or a child pointer that
  // says otherwise would end walks early without a word.
  if (inner && gap) Corrupt(file_->path(), "a child pointer of 0 where a page is required");
  if (inner && count == 0) Corrupt(file_->path(), "an inner page with no keys");
  if (count == 0 && page != header_.root) Corrupt(file_->path(), "an empty page below the root");
  // A leaf a walk meets goes into the walk's block (steps read its keys whole:
  // the bytes its keys share are not looked for); every other page into a
  // block the cache keeps.
  const bool walk_leaf = walk && !inner;
  const size_t common = walk_leaf ? 0 : CommonBytes(count, klen, [&](int i) { return slots[i] + 8; });
  NodePtr kept;
  KeyPage* node = walk_leaf ? walk_.Place(page, cache_epoch_, count, ks, common, false)
                                 : (kept = KeyPage::Make(count, ks, common, inner)).get();
  node->page = page;
  char* keys = node->keys();
  uint32_t* recnos = node->recnos();
  for (int i = 0; i < count; ++i) {
    recnos[i] = GetU32(slots[i] + 4);
    if (recnos[i] == 0) Corrupt(file_->path(), "a key of record 0");
    std::memcpy(keys + size_t(i) * klen, slots[i] + 8, klen);
  }
  if (inner) {
    uint32_t* children = node->children();
    for (int i = 0; i <= count; ++i) children[i] = GetU32(slots[i]);
  }
  node->leaf = node->child(0) == 0;
  node->SetHeads();
  if (!kept) return node;
  // Keep the decoded pages within about 64 MB.
  if (cached_pages_ >= 60000) DropCache();
  NodePtr& place = cache_.reach(slot);
  place = std::move(kept);
  ++cached_pages_;
  return place.get();
}

const NtxFile::Node* NtxFile::LoadChild(const Node* n, int i) {
  int lines = 0;
  if (const Node* kid = n->Kid(i, cache_epoch_, &lines)) {
    kid->Prefetch(lines);
    return kid;
  }
  const uint64_t epoch = cache_epoch_;
  const uint32_t page = n->child(i);
  if (const NodePtr* cached = cache_.find(page / kPageSize); cached && *cached) (*cached)->Prefetch();
  const Node* kid = Load(page);
  if (epoch == cache_epoch_) n->NoteKid(i, kid, epoch);  // else n itself is gone
  return kid;
}

NtxFile::Work NtxFile::LoadWork(uint32_t page) {
  const Node* n = Load(page);
  Work w;
  w.page = page;
  w.items.resize(size_t(n->count));
  for (int i = 0; i < n->count; ++i) {
    w.items[size_t(i)].child = n->child(i);
    w.items[size_t(i)].recno = n->recno(i);
    w.items[size_t(i)].key.assign(n->key(i));
  }
  w.right = n->child(n->count);
  return w;
}

int NtxFile::LowerBound(const Node& n, std::string_view key, uint32_t recno) const {
  int lo = 0, hi = n.count;
  if (key.size() != size_t(header_.key_size) || n.count == 0) {
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (Compare(n.key(mid), n.recno(mid), key, recno) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  PrefixProbe probe(key, key.size());
  const int all = probe.Page(std::string_view(n.shared(), n.common), n.common);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = all == 2 ? probe.Compare(n.head(mid), n.rest(mid)) : all;
    if (c == 0) c = n.recno(mid) < recno ? -1 : (n.recno(mid) > recno ? 1 : 0);
    else if (header_.descending) c = -c;
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void NtxFile::Store(const Work& node) {
  char raw[kPageSize];
  EncodeWork(header_, node, raw);
  file_->Write(node.page, raw, kPageSize);
  walk_.Forget(node.page);
  if (node.page + uint64_t(kPageSize) > file_size_) file_size_ = node.page + uint64_t(kPageSize);
  if (NodePtr* cached = cache_.find(node.page / kPageSize); cached && *cached) {
    cached->reset();
    --cached_pages_;
    ++cache_epoch_;
  }
}

uint32_t NtxFile::AllocatePage() {
  uint64_t page = (file_size_ + kPageSize - 1) / kPageSize * kPageSize;
  if (page > 0xFFFFF000u) throw EngineError(kErrWriteFailed, "Index file is full", file_->path().string());
  file_size_ = page + kPageSize;
  return uint32_t(page);
}

void NtxFile::Changed() {
  ++generation_;
  ++content_generation_;
  ++header_.version;
}

void NtxFile::CommitHeader() {
  char raw[kPageSize];
  EncodeHeader(header_, raw);
  file_->Write(0, raw, 22);  // the counters and the root; the rest never changes
}

void NtxFile::Refresh() {
  char raw[kPageSize];
  file_->Read(0, kPageSize, raw);
  change_count_ = DecodeChangeCount(raw + kNtxChangeCountOffset);
  uint64_t size = file_->Size();
  // Other programs change the counter, the root or the free list with every
  // change (the size when the file grows).
  if (GetU16(raw + 2) == header_.version && GetU32(raw + 4) == header_.root &&
      GetU32(raw + 8) == header_.free_page && size == file_size_)
    return;
  header_ = ParseHeader(raw, file_->path(), size);
  file_size_ = size;
  DropCache();
  ++generation_;
  ++content_generation_;
}

void NtxFile::Reload() {
  char raw[kPageSize];
  file_->Read(0, kPageSize, raw);
  change_count_ = DecodeChangeCount(raw + kNtxChangeCountOffset);
  const uint64_t size = file_->Size();
  if (GetU16(raw + 2) != header_.version || GetU32(raw + 4) != header_.root ||
      GetU32(raw + 8) != header_.free_page || size != file_size_)
    ++content_generation_;
  header_ = ParseHeader(raw, file_->path(), size);
  file_size_ = size;
  DropCache();
  ++generation_;
}

int NtxFile::Compare(std::string_view a, uint32_t ar, std::string_view b, uint32_t br) const {
  int c = a.compare(b);
  if (c != 0) return (c < 0) != header_.descending ? -1 : 1;
  return ar < br ? -1 : (ar > br ? 1 : 0);
}

void NtxFile::Descend(Cursor* c, uint32_t page, bool leftmost) {
  for (;;) {
    if (c->path.size() > kMaxDepth) Corrupt(file_->path(), "the tree is too deep (a page loop)");
    const Node* n = Load(page, true);
    int count = n->count;
    int i = leftmost ? 0 : count;
    c->path.push_back({page, i});
    uint32_t child = n->child(i);
    if (child == 0) {
      if (!leftmost) c->path.back().second = count - 1;
      return;
    }
    page = child;
  }
}

// After a descent the top of the path may point past the last item of its page
// (an empty page, or a leaf search that ended behind every key): move up to the
// first ancestor whose item comes next.  A step (1 forward, -1 back) must reach
// an entry after (before) the cursor's one: damaged child pointers that lead
// into another part of the tree would otherwise show entries again.
bool NtxFile::Settle(Cursor* c, int step) {
  while (!c->path.empty()) {
    auto [page, i] = c->path.back();
    const Node* n = Load(page, true);
    if (i >= 0 && i < n->count) return Show(c, *n, i, step);
    c->path.pop_back();
  }
  c->valid = false;
  return false;
}

bool NtxFile::Show(Cursor* c, const Node& n, int i, int step) {
  const uint32_t recno = n.recno(i);
  const std::string_view key = KeyAt(n, i);
  if (step != 0) {
    const int order = CompareKeys(key, c->key);
    if (step > 0 ? order < 0 : order > 0) Corrupt(file_->path(), "keys out of order (a page loop)");
    if (order != 0) {
      c->run.Restart(step, recno);
      return Put(c, key, recno);
    }
    if (c->run.step() != step) {
      // The walk turned (or takes its first step): a new run from the entry it stood on.
      c->run.Reset(step);
      c->run.Enter(c->recno);
    }
  } else {
    c->run.Reset();
  }
  if (!c->run.Enter(recno)) Corrupt(file_->path(), "a record shows twice under one key (a page loop)");
  if (step == 0) return Put(c, key, recno);
  // A step to an equal key: the cursor holds that key already.
  c->valid = true;
  c->recno = recno;
  c->generation = generation_;
  return true;
}

bool NtxFile::Put(Cursor* c, std::string_view key, uint32_t recno) {
  c->valid = true;
  if (c->key.size() == key.size()) std::memcpy(c->key.data(), key.data(), key.size());
  else c->key.assign(key);
  c->recno = recno;
  c->generation = generation_;
  return true;
}

bool NtxFile::SettleBack(Cursor* c, int step) {
  while (!c->path.empty()) {
    auto& top = c->path.back();
    const Node* n = Load(top.first, true);
    if (top.second >= 0 && top.second < n->count) return Settle(c, step);
    c->path.pop_back();
    if (!c->path.empty()) --c->path.back().second;  // the item before the child we came from
  }
  c->valid = false;
  return false;
}

bool NtxFile::First(Cursor* c) {
  c->valid = false;
  c->path.clear();
  c->run.Reset();
  Descend(c, header_.root, true);
  return Settle(c, 0);
}

bool NtxFile::Last(Cursor* c) {
  c->valid = false;
  c->path.clear();
  c->run.Reset();
  Descend(c, header_.root, false);
  return SettleBack(c, 0);
}

bool NtxFile::SeekPrefix(Cursor* c, std::string_view prefix, bool after) {
  c->valid = false;
  c->path.clear();
  c->run.Reset();
  uint32_t page = header_.root;
  PrefixProbe probe(prefix, size_t(header_.key_size));
  const int sign = header_.descending ? -1 : 1;
  const Node* n = Load(page);
  for (;;) {
    if (c->path.size() > kMaxDepth) Corrupt(file_->path(), "the tree is too deep (a page loop)");
    const int count = n->count;
    int i = 0;
    if (count > 0) {
      const int all = sign * probe.Page(std::string_view(n->shared(), n->common), n->common);
      if (all == 2 || all == -2) {
        i = probe.Search(n->heads(), count, after, header_.descending, [n](int k) { return n->rest(k); });
      } else {
        i = (after ? all <= 0 : all < 0) ? count : 0;
      }
    }
    c->path.push_back({page, i});
    const uint32_t child = n->child(i);
    if (child == 0) {
      if (i >= count) return Settle(c, 0);  // after the leaf's last key: an ancestor's item is next
      c->valid = true;
      n->CopyKey(i, &c->key);
      c->recno = n->recno(i);
      c->generation = generation_;
      c->run.Reset();
      c->run.Enter(c->recno);
      return true;
    }
    page = child;
    n = LoadChild(n, i);
  }
}

// Equal keys may stand in any record order: where (key, record number) order
// does not find the entry, every entry of that key is looked at.
bool NtxFile::SeekEntry(Cursor* c, std::string_view key, uint32_t recno) {
  if (SeekOrdered(c, key, recno)) return true;
  if (key.size() != size_t(header_.key_size)) return c->valid;
  Cursor scan;
  for (bool ok = SeekPrefix(&scan, key, false); ok && scan.key == key; ok = Next(&scan)) {
    if (scan.recno == recno) {
      *c = std::move(scan);
      c->run.Reset();  // walks from here go either way
      c->run.Enter(recno);
      return true;
    }
  }
  return c->valid;
}

bool NtxFile::SeekOrdered(Cursor* c, std::string_view key, uint32_t recno) {
  c->valid = false;
  c->path.clear();
  c->run.Reset();
  uint32_t page = header_.root;
  for (;;) {
    if (c->path.size() > kMaxDepth) Corrupt(file_->path(), "the tree is too deep (a page loop)");
    const Node* n = Load(page);
    int i = LowerBound(*n, key, recno);
    c->path.push_back({page, i});
    if (i < n->count && n->recno(i) == recno && n->key(i) == key) return Settle(c, 0);
    uint32_t child = n->child(i);
    if (child == 0) {
      Settle(c, 0);
      return false;
    }
    page = child;
  }
}

bool NtxFile::Next(Cursor* c) {
  if (!c->valid) return false;
  if (c->generation != generation_ || c->path.empty()) {
    std::string key = c->key;
    uint32_t recno = c->recno;
    SeekEntry(c, key, recno);
    if (!c->valid) return false;
    if (c->key != key || c->recno != recno) return true;  // the old entry is gone: its successor is next
  }
  auto& top = c->path.back();
  const Node* n = Load(top.first, true);
  uint32_t child = n->child(top.second + 1);
  ++top.second;
  if (child != 0) Descend(c, child, true);
  else if (top.second < n->count) return Show(c, *n, top.second, 1);  // the next item of the same leaf
  return Settle(c, 1);
}

bool NtxFile::Prev(Cursor* c) {
  if (!c->valid) return false;
  if (c->generation != generation_ || c->path.empty()) {
    std::string key = c->key;
    uint32_t recno = c->recno;
    if (!SeekEntry(c, key, recno)) return Last(c);
  }
  if (c->path.empty()) return false;
  auto& top = c->path.back();
  const Node* n = Load(top.first, true);
  uint32_t child = n->child(top.second);
  if (child != 0) {
    Descend(c, child, false);
  } else {
    --top.second;
  }
  return SettleBack(c, -1);
}

// An inner page of n items has n + 1 children; child i and the item after it
// form unit i.  A unit weighs as many entries as its child page holds, plus
// the item (one level of look-ahead evens out pages fuller than their
// neighbours); the item takes the top 1/weight of its unit, the child the rest.
// `starts` gets n + 2 values (the last 1), `item` the item's share of each unit.
void NtxFile::UnitStarts(uint32_t page, std::vector<double>* starts, std::vector<double>* item) {
  std::vector<uint32_t> children;
  {
    const Node* n = Load(page);  // valid until the next Load
    for (int i = 0; i <= n->count; ++i) children.push_back(n->child(i));
  }
  const size_t units = children.size();
  starts->assign(units + 1, 0.0);
  item->assign(units, 0.0);
  double total = 0;
  for (size_t i = 0; i < units; ++i) {
    double weight = 1;
    if (children[i] != 0) {
      try {
        weight = double(std::max(1, Load(children[i])->count));
      } catch (const EngineError&) {
        // A damaged neighbour only changes the estimate; the path itself is checked.
      }
    }
    if (i + 1 < units) {
      weight += 1;
      (*item)[i] = 1.0 / weight;
    }
    (*starts)[i + 1] = total += weight;
  }
  for (double& x : *starts) x /= total;
  (*starts)[units] = 1.0;
}

// A leaf's item at slot s of n lies at s/n of the leaf's stretch.
double NtxFile::Fraction(std::string_view key, uint32_t recno) {
  Cursor c;
  if (!SeekEntry(&c, key, recno)) return 1.0;  // after every entry
  std::vector<double> starts, item;
  double f = 0;
  for (size_t d = c.path.size(); d-- > 0;) {
    const auto [page, i] = c.path[d];
    int count;
    bool leaf;
    {
      const Node* n = Load(page);
      count = n->count;
      leaf = n->child(0) == 0;
    }
    if (leaf) {  // only the entry's own page can be a leaf
      f = count > 0 ? double(i) / double(count) : 0.0;
      continue;
    }
    UnitStarts(page, &starts, &item);
    const double width = starts[size_t(i) + 1] - starts[size_t(i)], child = 1.0 - item[size_t(i)];
    if (d + 1 == c.path.size()) f = starts[size_t(i)] + width * child;  // the item itself
    else f = starts[size_t(i)] + width * child * f;
  }
  return std::min(f, 1.0);
}

bool NtxFile::SeekFraction(Cursor* c, double fraction) {
  c->valid = false;
  c->path.clear();
  c->run.Reset();
  double f = std::clamp(fraction, 0.0, 1.0);
  std::vector<double> starts, item;
  uint32_t page = header_.root;
  for (;;) {
    if (c->path.size() > kMaxDepth) Corrupt(file_->path(), "the tree is too deep (a page loop)");
    int count;
    bool leaf;
    {
      const Node* n = Load(page);
      count = n->count;
      leaf = n->child(0) == 0;
    }
    if (leaf) {
      int slot = count == 0 ? 0 : std::min(count - 1, int(f * double(count) + 0.5));
      c->path.push_back({page, slot});
      return Settle(c, 0);
    }
    UnitStarts(page, &starts, &item);
    // The last unit whose stretch starts at f (the small allowance keeps a
    // fraction computed for an entry on its side of a boundary despite rounding).
    int i = int(std::upper_bound(starts.begin(), starts.begin() + count + 1, f + 1e-9) - starts.begin());
    i = i == 0 ? 0 : i - 1;
    const double u = std::clamp((f - starts[size_t(i)]) / (starts[size_t(i) + 1] - starts[size_t(i)]), 0.0, 1.0);
    const double child = 1.0 - item[size_t(i)];
    c->path.push_back({page, i});
    if (i < count && u >= child - 1e-9) return Settle(c, 0);  // the item itself
    page = Load(page)->child(i);
    if (page == 0) return Settle(c, 0);
    f = std::min(u / child, 1.0);
  }
}

void NtxFile::Insert(std::string_view key, uint32_t recno) {
  std::vector<std::pair<uint32_t, int>> path;
  uint32_t page = header_.root;
  for (;;) {
    if (path.size() > kMaxDepth) Corrupt(file_->path(), "the tree is too deep (a page loop)");
    const Node* n = Load(page);
    int i = LowerBound(*n, key, recno);
    if (i < n->count && n->recno(i) == recno && n->key(i) == key) return;
    path.push_back({n->page, i});
    uint32_t child = n->child(i);
    if (child == 0) break;
    page = child;
  }
  Changed();
  Item pending{0, recno, std::string(key)};
  uint32_t pending_right = 0;  // page that follows `pending` (after a split)
  for (int level = int(path.size()) - 1; level >= 0; --level) {
    Work node = LoadWork(path[size_t(level)].first);
    int i = path[size_t(level)].second;
    node.items.insert(node.items.begin() + i, pending);
    if (pending_right != 0) node.set_child(i + 1, pending_right);
    if (node.items.size() <= header_.max_items) {
      Store(node);
      CommitHeader();
      return;
    }
    size_t m = node.items.size() / 2;
    Work right;
    right.page = AllocatePage();
    right.items.assign(node.items.begin() + long(m) + 1, node.items.end());
    right.right = node.right;
    pending = node.items[m];
    node.right = pending.child;
    node.items.resize(m);
    pending.child = node.page;
    pending_right = right.page;
    Store(right);
    Store(node);
  }
  Work root;
  root.page = AllocatePage();
  root.items.push_back(pending);
  root.right = pending_right;
  Store(root);
  header_.root = root.page;
  CommitHeader();
}

bool NtxFile::Remove(std::string_view key, uint32_t recno) {
  // The path to the entry, among equal keys in any record order: each page
  // with the child taken, the entry's page with the entry.
  Cursor at;
  if (!SeekEntry(&at, key, recno) || at.key != key || at.recno != recno) return false;
  const std::vector<std::pair<uint32_t, int>> path = std::move(at.path);
  Changed();
  std::vector<Work> nodes;  // working copies along the path
  std::vector<int> index;
  for (auto& [page, i] : path) {
    nodes.push_back(LoadWork(page));
    index.push_back(i);
  }
  Work* target = &nodes.back();
  int ti = index.back();
  if (!target->leaf()) {
    // Replace by the predecessor, the last entry of the left subtree's right-most leaf.
    uint32_t child = target->items[size_t(ti)].child;
    while (child != 0) {
      if (nodes.size() > kMaxDepth) Corrupt(file_->path(), "the tree is too deep (a page loop)");
      nodes.push_back(LoadWork(child));
      index.push_back(int(nodes.back().items.size()));
      child = nodes.back().right;
    }
    Work& leaf = nodes.back();
    if (leaf.items.empty()) Corrupt(file_->path(), "an empty leaf page");
    Item pred = leaf.items.back();
    leaf.items.pop_back();
    Work& t = nodes[path.size() - 1];
    t.items[size_t(ti)].key = pred.key;
    t.items[size_t(ti)].recno = pred.recno;
  } else {
    target->items.erase(target->items.begin() + ti);
  }
  // Rebalance from the bottom: a page other than the root may not be left empty.
  std::vector<bool> dirty(nodes.size(), true);
  for (size_t level = nodes.size() - 1; level > 0; --level) {
    Work& n = nodes[level];
    if (!n.items.empty()) continue;
    Work& parent = nodes[level - 1];
    int p = index[level - 1];  // n is parent.child(p)
    int pcount = int(parent.items.size());
    if (p > 0) {
      Work left = LoadWork(parent.child(p - 1));
      if (left.items.size() >= 2) {
        Item sep = parent.items[size_t(p - 1)];
        n.items.insert(n.items.begin(), Item{left.right, sep.recno, sep.key});
        parent.items[size_t(p - 1)].key = left.items.back().key;
        parent.items[size_t(p - 1)].recno = left.items.back().recno;
        left.right = left.items.back().child;
        left.items.pop_back();
        Store(left);
        continue;
      }
    }
    if (p < pcount) {
      Work right = LoadWork(parent.child(p + 1));
      if (right.items.size() >= 2) {
        Item sep = parent.items[size_t(p)];
        n.items.push_back(Item{n.right, sep.recno, sep.key});
        n.right = right.items.front().child;
        parent.items[size_t(p)].key = right.items.front().key;
        parent.items[size_t(p)].recno = right.items.front().recno;
        right.items.erase(right.items.begin());
        Store(right);
        continue;
      }
    }
    if (p > 0) {
      Work left = LoadWork(parent.child(p - 1));
      Item sep = parent.items[size_t(p - 1)];
      left.items.push_back(Item{left.right, sep.recno, sep.key});
      left.right = n.right;
      parent.items.erase(parent.items.begin() + (p - 1));
      parent.set_child(p - 1, left.page);
      Store(left);
      dirty[level] = false;  // page n is dropped
    } else if (p < pcount) {
      Work right = LoadWork(parent.child(p + 1));
      Item sep = parent.items[size_t(p)];
      n.items.push_back(Item{n.right, sep.recno, sep.key});
      n.items.insert(n.items.end(), right.items.begin(), right.items.end());
      n.right = right.right;
      parent.items.erase(parent.items.begin() + p);
      parent.set_child(p, n.page);
    }
  }
  for (size_t level = 0; level < nodes.size(); ++level)
    if (dirty[level]) Store(nodes[level]);
  if (nodes[0].items.empty() && nodes[0].right != 0) header_.root = nodes[0].right;
  CommitHeader();
  return true;
}

uint64_t NtxFile::Verify() {
  Cursor c;
  uint64_t count = 0;
  std::string prev_key;
  uint32_t prev_rec = 0;
  for (bool ok = First(&c); ok; ok = Next(&c)) {
    if (count > 0 && (CompareKeys(prev_key, c.key) > 0 || (prev_key == c.key && prev_rec == c.recno)))
      Corrupt(file_->path(), "keys out of order");
    prev_key = c.key;
    prev_rec = c.recno;
    if (++count > (uint64_t(1) << 32)) Corrupt(file_->path(), "a page loop");
  }
  return count;
}

}  // namespace trv::index
