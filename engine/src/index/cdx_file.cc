#include "index/cdx_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "common/error.h"
#include "index/byte_io.h"
#include "index/change_count.h"
#include "storage/file.h"

namespace trv::index {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr int kLeafArea = 488;  // bytes after the 24-byte leaf header
constexpr int kMaxDepth = 40;
constexpr size_t kCacheLimit = 40000;

[[noreturn]] void Corrupt(const std::filesystem::path& path, const std::string& what) {
  throw EngineError(kErrIndexCorrupt, "Index file is damaged: " + what, path.string());
}

int BitsFor(uint64_t value) { return int(std::bit_width(value)); }

uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Trailing fillers of a key (compared eight bytes at a time).
int TrailCount(std::string_view key, char filler) {
  const char* p = key.data();
  size_t end = key.size();
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t fill = 0x0101010101010101ull * uint8_t(filler);
    for (; end >= 8; end -= 8) {
      // The last byte of the eight is the most significant.
      if (uint64_t x = Load64(p + end - 8) ^ fill) return int(key.size() - end) + std::countl_zero(x) / 8;
    }
  }
  while (end > 0 && p[end - 1] == filler) --end;
  return int(key.size() - end);
}

// Bytes at the start of a and b that are equal (compared eight bytes at a time).
int SharedCount(std::string_view a, std::string_view b) {
  size_t n = 0, max = std::min(a.size(), b.size());
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= max; n += 8) {
      if (uint64_t x = Load64(a.data() + n) ^ Load64(b.data() + n)) return int(n) + std::countr_zero(x) / 8;
    }
  }
  while (n < max && a[n] == b[n]) ++n;
  return int(n);
}

int InnerCapacity(int key_length) { return (CdxFile::kPageSize - 12) / (key_length + 8); }

// The attribute bits a page may carry: 1 root, 2 leaf, and 4, which FoxPro
// sets beside them on the pages it writes (its files have roots that are
// leaves with attributes 7); a page with any other bit is not one of ours.
constexpr uint16_t kKnownAttributes = 7;

std::string Hex4(unsigned v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "0x0000";
  for (int i = 0; i < 4; ++i) s[size_t(5 - i)] = digits[(v >> (4 * i)) & 15];
  return s;
}

}  // namespace

// ---------------------------------------------------------------- pages

// Reads a node's entries as a key source.
struct CdxFile::NodeSource {
  const std::vector<CdxFile::Entry>& e;
  size_t size() const { return e.size(); }
  std::string_view key(size_t i) const { return e[i].key; }
  uint32_t recno(size_t i) const { return e[i].recno; }
};

template <typename Source>
size_t CdxFile::LeafBytes(const Source& src, size_t from, size_t to, int key_length, char filler) {
  uint32_t max_recno = 0;
  size_t key_bytes = 0;
  for (size_t i = from; i < to; ++i) {
    max_recno = std::max(max_recno, src.recno(i));
    int trail = TrailCount(src.key(i), filler);
    int dup = i == from ? 0 : std::min(SharedCount(src.key(i - 1), src.key(i)), key_length - trail);
    key_bytes += size_t(key_length - trail - dup);
  }
  int kb = BitsFor(uint64_t(key_length));
  int nb = std::max(3, (BitsFor(max_recno) + 2 * kb + 7) / 8);
  return (to - from) * size_t(nb) + key_bytes;
}

template <typename Source>
std::vector<std::pair<size_t, size_t>> CdxFile::PackLeaves(const Source& src, int key_length, char filler) {
  std::vector<std::pair<size_t, size_t>> runs;
  const int kb = BitsFor(uint64_t(key_length));
  size_t start = 0, n = src.size();
  while (start < n) {
    uint32_t max_recno = 0;
    size_t key_bytes = 0, end = start;
    while (end < n) {
      uint32_t m = std::max(max_recno, src.recno(end));
      std::string_view key = src.key(end);
      int trail = TrailCount(key, filler);
      int dup = end == start ? 0 : std::min(SharedCount(src.key(end - 1), key), key_length - trail);
      size_t kbytes = key_bytes + size_t(key_length - trail - dup);
      int nb = std::max(3, (BitsFor(m) + 2 * kb + 7) / 8);
      if ((end - start + 1) * size_t(nb) + kbytes > size_t(kLeafArea)) break;
      max_recno = m;
      key_bytes = kbytes;
      ++end;
    }
    if (end == start) end = start + 1;  // cannot happen for keys up to 240 bytes
    runs.push_back({start, end});
    start = end;
  }
  return runs;
}

template <typename Source>
bool CdxFile::EncodeLeafRange(const Source& src, size_t from, size_t to, uint16_t attributes, uint32_t left,
                              uint32_t right, int key_length, char filler, char* raw) {
  std::memset(raw, 0, kPageSize);
  uint32_t max_recno = 0;
  for (size_t i = from; i < to; ++i) {
    if (src.key(i).size() != size_t(key_length)) return false;
    max_recno = std::max(max_recno, src.recno(i));
  }
  const int kb = BitsFor(uint64_t(key_length));
  const int nb = std::max(3, (BitsFor(max_recno) + 2 * kb + 7) / 8);
  const int rb = nb * 8 - 2 * kb;
  if (LeafBytes(src, from, to, key_length, filler) > size_t(kLeafArea) || nb > 8) return false;
  const size_t count = to - from;
  PutU16(raw, attributes);
  PutU16(raw + 2, uint16_t(count));
  PutU32(raw + 4, left);
  PutU32(raw + 8, right);
  uint32_t recno_mask = rb >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << rb) - 1;
  PutU32(raw + 14, recno_mask);
  raw[18] = char((1 << kb) - 1);
  raw[19] = char((1 << kb) - 1);
  raw[20] = char(rb);
  raw[21] = char(kb);
  raw[22] = char(kb);
  raw[23] = char(nb);
  int pos = kPageSize;
  for (size_t k = 0; k < count; ++k) {
    size_t i = from + k;
    std::string_view key = src.key(i);
    int trail = TrailCount(key, filler);
    int dup = k == 0 ? 0 : std::min(SharedCount(src.key(i - 1), key), key_length - trail);
    int len = key_length - trail - dup;
    pos -= len;
    std::memcpy(raw + pos, key.data() + dup, size_t(len));
    uint64_t v = uint64_t(src.recno(i)) | uint64_t(dup) << rb | uint64_t(trail) << (rb + kb);
    for (int b = 0; b < nb; ++b) raw[24 + int(k) * nb + b] = char((v >> (8 * b)) & 0xFF);
  }
  PutU16(raw + 12, uint16_t(pos - 24 - int(count) * nb));
  return true;
}

// For keys of a batch too: tests/index/cdx_build_test.cc compares the bulk
// writer with them.
template std::vector<std::pair<size_t, size_t>> CdxFile::PackLeaves(const KeyBatch&, int, char);
template bool CdxFile::EncodeLeafRange(const KeyBatch&, size_t, size_t, uint16_t, uint32_t, uint32_t, int, char,
                                       char*);

bool CdxFile::EncodeLeaf(const Node& node, int key_length, char filler, char* raw) {
  return EncodeLeafRange(NodeSource{node.entries}, 0, node.entries.size(), node.attributes, node.left, node.right,
                         key_length, filler, raw);
}

namespace {
// `count` bits of `v` from bit `shift` (0 when the field is empty).
uint64_t BitField(uint64_t v, int shift, int count) {
  if (count <= 0 || shift >= 64) return 0;
  v >>= shift;
  return count >= 64 ? v : v & ((uint64_t(1) << count) - 1);
}
}  // namespace

void CdxFile::DecodeLeaf(const char* raw, int key_length, char filler, Node* node,
                         const std::filesystem::path& path) {
  const int count = GetU16(raw + 2);
  const int rb = uint8_t(raw[20]), db = uint8_t(raw[21]), tb = uint8_t(raw[22]), nb = uint8_t(raw[23]);
  if (nb == 0 && count == 0) return;
  if (nb < 1 || nb > 8 || rb + db + tb > nb * 8 || rb > 32 || db > 16 || tb > 16 || count * nb > kLeafArea)
    Corrupt(path, "bad leaf page header");
  node->entries.resize(size_t(count));
  int pos = kPageSize;
  const char* prev = nullptr;
  for (int i = 0; i < count; ++i) {
    uint64_t v = 0;
    for (int b = 0; b < nb; ++b) v |= uint64_t(uint8_t(raw[24 + i * nb + b])) << (8 * b);
    uint32_t recno = uint32_t(BitField(v, 0, rb));
    if (recno == 0) Corrupt(path, "a key of record 0 in a leaf page");
    int dup = int(BitField(v, rb, db));
    int trail = int(BitField(v, rb + db, tb));
    int len = key_length - dup - trail;
    if (len < 0 || (dup > 0 && prev == nullptr)) Corrupt(path, "bad key lengths in a leaf page");
    pos -= len;
    if (pos < 24 + count * nb) Corrupt(path, "keys overlap in a leaf page");
    Entry& e = node->entries[size_t(i)];
    e.recno = recno;
    e.key.reserve(size_t(key_length));
    e.key.assign(prev ? prev : "", size_t(dup));
    e.key.append(raw + pos, size_t(len));
    e.key.append(size_t(trail), filler);
    prev = e.key.data();
  }
}

void CdxFile::EncodeInner(const Node& node, int key_length, char* raw) {
  std::memset(raw, 0, kPageSize);
  PutU16(raw, node.attributes);
  PutU16(raw + 2, uint16_t(node.entries.size()));
  PutU32(raw + 4, node.left);
  PutU32(raw + 8, node.right);
  for (size_t i = 0; i < node.entries.size(); ++i) {
    char* p = raw + 12 + int(i) * (key_length + 8);
    std::memcpy(p, node.entries[i].key.data(), size_t(key_length));
    PutU32BE(p + key_length, node.entries[i].recno);
    PutU32BE(p + key_length + 4, node.entries[i].child);
  }
}

size_t CdxFile::BalancedSplit(const std::vector<Entry>& entries, int key_length, char filler) {
  const size_t n = entries.size();
  if (n < 2) return 0;
  const int kb = BitsFor(uint64_t(key_length));
  auto entry_bytes = [&](uint32_t max_recno) { return std::max(3, (BitsFor(max_recno) + 2 * kb + 7) / 8); };
  // own[i]: key bytes entry i stores after the one before it; alone[i]: when it starts a page.
  std::vector<size_t> own(n), alone(n), after(n + 1, 0);
  std::vector<uint32_t> max_before(n + 1, 0), max_from(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    int trail = TrailCount(entries[i].key, filler);
    int dup = i == 0 ? 0 : std::min(SharedCount(entries[i - 1].key, entries[i].key), key_length - trail);
    alone[i] = size_t(key_length - trail);
    own[i] = size_t(key_length - trail - dup);
    max_before[i + 1] = std::max(max_before[i], entries[i].recno);
  }
  for (size_t i = n; i > 0; --i) {
    after[i - 1] = after[i] + own[i - 1];
    max_from[i - 1] = std::max(max_from[i], entries[i - 1].recno);
  }
  size_t best = 0, best_gap = SIZE_MAX, left_keys = 0;
  for (size_t s = 1; s < n; ++s) {
    left_keys += s == 1 ? alone[0] : own[s - 1];
    int nl = entry_bytes(max_before[s]), nr = entry_bytes(max_from[s]);
    if (nl > 8 || nr > 8) return 0;
    size_t left = s * size_t(nl) + left_keys;
    size_t right = (n - s) * size_t(nr) + alone[s] + after[s + 1];
    if (left > size_t(kLeafArea) || right > size_t(kLeafArea)) continue;
    size_t gap = left > right ? left - right : right - left;
    if (gap < best_gap) {
      best_gap = gap;
      best = s;
    }
  }
  return best;
}

std::string CdxFile::EncodeTagHeader(const CdxTagHeader& h) {
  std::string raw(1024, '\0');
  PutU32(raw.data(), h.root);
  PutU32(raw.data() + 4, h.free_list);
  PutU32BE(raw.data() + 8, h.version);
  PutU16(raw.data() + 12, h.key_length);
  raw[14] = char(h.options);
  raw[15] = char(h.signature);
  PutU16(raw.data() + 502, h.descending ? 1 : 0);
  // The expression pool at 512: the key text and its zero byte, then the FOR
  // text and its zero byte.  504 is where the FOR text starts in the pool,
  // 506 its length, 508 where the key starts (0), 510 the key's length; each
  // length counts the zero byte.
  size_t key_len = h.key_expr.size() + 1, for_len = h.for_expr.size() + 1;
  if (key_len + for_len > 512) throw EngineError(kErrKeyTooLong, "Index expression is too long", h.key_expr);
  PutU16(raw.data() + 504, uint16_t(key_len));
  PutU16(raw.data() + 506, uint16_t(for_len));
  PutU16(raw.data() + 510, uint16_t(key_len));
  std::memcpy(raw.data() + 512, h.key_expr.data(), h.key_expr.size());
  std::memcpy(raw.data() + 512 + key_len, h.for_expr.data(), h.for_expr.size());
  return raw;
}

// The FOR text of a tag header whose key text is `key_chars` long.  Its place
// in the pool is the word at 504.  Files of earlier versions of this engine
// hold the sum of both lengths there (506 + 510); those, and a word that points
// outside the pool, mean the text that follows the key's zero byte.
std::string CdxFile::ForExpression(const char* raw, size_t key_chars) {
  size_t at = GetU16(raw + 504), for_len = GetU16(raw + 506), key_len = GetU16(raw + 510);
  if (for_len > 1 && at == key_len + for_len) at = key_len;
  if (at == 0 || at >= 511) at = key_chars + 1;
  size_t m = 0;
  while (at + m < 511 && raw[512 + at + m] != '\0') ++m;
  return std::string(raw + 512 + at, m);
}

CdxTagHeader CdxFile::DecodeTagHeader(const char* raw, const std::filesystem::path& path, uint64_t file_size) {
  CdxTagHeader h;
  h.root = GetU32(raw);
  h.free_list = GetU32(raw + 4);
  h.version = GetU32BE(raw + 8);
  h.key_length = GetU16(raw + 12);
  h.options = uint8_t(raw[14]);
  h.signature = uint8_t(raw[15]);
  h.descending = GetU16(raw + 502) != 0;
  if (h.key_length == 0 || h.key_length > kMaxKeyLength) Corrupt(path, "bad key length in a tag header");
  if (h.root < 1024 || h.root % kPageSize != 0 || h.root + uint64_t(kPageSize) > file_size)
    Corrupt(path, "bad root page in a tag header");
  size_t n = 0;
  while (n < 511 && raw[512 + n] != '\0') ++n;
  h.key_expr.assign(raw + 512, n);
  h.for_expr = ForExpression(raw, n);
  return h;
}

// ---------------------------------------------------------------- file

CdxFile::CdxFile(std::unique_ptr<PageFile> file, Kind kind) : file_(std::move(file)), kind_(kind) {
  file_size_ = file_->Size();
}

CdxFile::~CdxFile() = default;

std::unique_ptr<CdxFile> CdxFile::Open(const std::filesystem::path& path, bool read_only, Kind kind) {
  auto file = PageFile::Open(path, read_only);
  // Another process may be in the middle of a change: read the tags under a shared lock.
  bool locked = file->Lock(false, 0);
  auto cdx = std::unique_ptr<CdxFile>(new CdxFile(std::move(file), kind));
  try {
    cdx->LoadTags();
  } catch (...) {
    if (locked) cdx->file_->Unlock();
    throw;
  }
  if (locked) cdx->file_->Unlock();
  return cdx;
}

void CdxFile::LoadTags() {
  if (file_size_ < 1024 + kPageSize) Corrupt(file_->path(), "the file is shorter than its header");
  char raw[1024];
  file_->Read(0, 1024, raw);
  version_ = GetU32BE(raw + 8);
  free_head_ = GetU32(raw + 4);
  change_count_ = DecodeChangeCount(raw + kCdxChangeCountOffset);
  tags_.clear();
  names_.clear();
  ClearCache();
  CdxTagHeader top = DecodeTagHeader(raw, file_->path(), file_size_);
  if (kind_ == Kind::kSingle) {
    if (top.key_expr.empty()) Corrupt(file_->path(), "no key expression");
    tags_.push_back(std::make_unique<CdxTag>(this, 0, top, ' '));
    names_.push_back({});
    return;
  }
  CdxTag directory(this, 0, top, ' ');
  std::vector<KeyEntry> listed = directory.ReadAll();
  ClearCache();  // directory pages were decoded with blank fillers only
  for (const KeyEntry& e : listed) {
    std::string name = e.key;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    if (e.recno % kPageSize != 0 || e.recno < 1024 || e.recno + 1024ull > file_size_)
      Corrupt(file_->path(), "a tag header lies outside the file");
    char th[1024];
    file_->Read(e.recno, 1024, th);
    tags_.push_back(std::make_unique<CdxTag>(this, e.recno, DecodeTagHeader(th, file_->path(), file_size_), ' '));
    names_.push_back(name);
  }
  // Tags in the order they were created: by the offset of their headers.
  std::vector<size_t> order(tags_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return tags_[a]->header_offset() < tags_[b]->header_offset(); });
  std::vector<std::unique_ptr<CdxTag>> tags;
  std::vector<std::string> names;
  for (size_t i : order) {
    tags.push_back(std::move(tags_[i]));
    names.push_back(names_[i]);
  }
  tags_ = std::move(tags);
  names_ = std::move(names);
}

void CdxFile::Refresh() {
  counter_written_ = false;
  char raw[kCdxChangeCountOffset + 4];
  file_->Read(0, sizeof raw, raw);
  change_count_ = DecodeChangeCount(raw + kCdxChangeCountOffset);
  uint64_t size = file_->Size();
  // Other programs change the counter or the free list with every change (the
  // size when the file grows).
  if (GetU32BE(raw + 8) == version_ && GetU32(raw + 4) == free_head_ && size == file_size_) return;
  version_ = GetU32BE(raw + 8);
  free_head_ = GetU32(raw + 4);
  file_size_ = size;
  ClearCache();
  ++generation_;
  ++content_generation_;
  for (auto& tag : tags_) tag->ReloadHeader();
}

void CdxFile::Reload() {
  counter_written_ = false;
  char raw[kCdxChangeCountOffset + 4];
  file_->Read(0, sizeof raw, raw);
  change_count_ = DecodeChangeCount(raw + kCdxChangeCountOffset);
  if (GetU32BE(raw + 8) != version_ || GetU32(raw + 4) != free_head_ || file_->Size() != file_size_)
    ++content_generation_;
  version_ = GetU32BE(raw + 8);
  free_head_ = GetU32(raw + 4);
  file_size_ = file_->Size();
  ClearCache();
  ++generation_;
  for (auto& tag : tags_) tag->ReloadHeader();
}

// The counter moves once between two looks at the file (Refresh, Reload: a
// shared open takes the file's lock): other programs read it under the lock,
// so a new value before the first page a change writes tells them of every
// page the change writes, and the pages follow each other without a header
// write between them.
void CdxFile::Changed() {
  ++generation_;
  ++content_generation_;
  if (counter_written_) return;
  ++version_;
  char raw[4];
  PutU32BE(raw, version_);
  file_->Write(8, raw, 4);
  counter_written_ = true;
}

void CdxFile::Damaged(const std::string& what) const { Corrupt(file_->path(), what); }

void CdxFile::CheckAttributes(uint32_t page, uint16_t attributes) const {
  if (attributes & ~kKnownAttributes)
    Damaged("page at offset " + std::to_string(page) + " has attributes " + Hex4(attributes) +
            " (known: 1 root, 2 leaf, 4)");
}

bool CdxFile::ValidPage(uint64_t page) const {
  return page >= 1024 && page % kPageSize == 0 && page + kPageSize <= file_size_;
}

void CdxFile::Flatten(Node* node) {
  const int count = int(node->entries.size());
  const size_t klen = size_t(node->key_length);
  // Every key of a cached node has the tag's length (Load decodes them so, Store checks).
  for (const Entry& e : node->entries)
    if (e.key.size() != klen) Corrupt("", "a key of the wrong length");
  const size_t common = CommonBytes(count, klen, [&](int i) { return node->entries[size_t(i)].key.data(); });
  // Leaves as compact blocks, like those LoadSearch decodes.
  KeyPage::Ptr search = KeyPage::Make(count, node->key_length, common, !node->leaf(), true);
  search->page = node->page;
  search->attributes = node->attributes;
  search->leaf = node->leaf();
  search->filler = node->filler;
  search->left = node->left;
  search->right = node->right;
  std::string keys(size_t(count) * klen, '\0');
  for (int i = 0; i < count; ++i) {
    const Entry& e = node->entries[size_t(i)];
    std::memcpy(keys.data() + size_t(i) * klen, e.key.data(), klen);
    if (!search->leaf) search->children()[i] = e.child;
    search->recnos()[i] = e.recno;
  }
  search->SetKeys(keys.data());
  node->search = std::shared_ptr<const KeyPage>(search.release(), KeyPage::Delete());
}

const CdxFile::NodePtr& CdxFile::Load(const CdxTag& tag, uint32_t page) {
  const int klen = tag.key_length();
  // Walks ask for the same page again and again: the last one answers without a lookup.
  if (page == hot_page_ && hot_epoch_ == cache_epoch_ && hot_ && hot_->key_length == klen &&
      hot_->filler == tag.filler())
    return hot_;
  if (const NodePtr* cached = cache_.find(page)) {
    // A page is part of one tree.  One reached from a tag of another shape was
    // decoded with other key lengths: the tree pointers are damaged.
    if ((*cached)->key_length != klen || (*cached)->filler != tag.filler()) Damaged("a page belongs to two tags");
    return *cached;
  }
  if (const KeyPage* k = cache_.find_search(page)) {
    // A page decoded for searches only: its node takes the same block, and its
    // entries come from it.
    if (k->key_size != klen || k->filler != tag.filler()) Damaged("a page belongs to two tags");
    auto node = std::make_shared<Node>();
    node->page = page;
    node->key_length = klen;
    node->filler = k->filler;
    node->attributes = k->attributes;
    node->left = k->left;
    node->right = k->right;
    FillEntries(*k, &node->entries);
    cache_.adopt(page, node);
    hot_page_ = page;
    hot_epoch_ = cache_epoch_;
    hot_ = std::move(node);
    return hot_;
  }
  if (!ValidPage(page)) Damaged("a page pointer leads outside the file");
  char raw[kPageSize];
  file_->Read(page, kPageSize, raw);
  auto node = std::make_shared<Node>();
  node->page = page;
  node->key_length = klen;
  node->filler = tag.filler();
  node->attributes = GetU16(raw);
  node->left = GetU32(raw + 4);
  node->right = GetU32(raw + 8);
  int count = GetU16(raw + 2);
  CheckAttributes(page, node->attributes);
  if (node->leaf()) {
    DecodeLeaf(raw, klen, tag.filler(), node.get(), file_->path());
    // Only a tree's root may be an empty leaf: walks would pass over one below it without a word.
    if (node->entries.empty() && page != tag.header().root) Damaged("an empty leaf below the root");
  } else {
    if (count > InnerCapacity(klen)) Damaged("an inner page holds too many keys");
    if (count == 0) Damaged("an inner page with no keys");
    node->entries.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
      const char* p = raw + 12 + i * (klen + 8);
      Entry& e = node->entries[size_t(i)];
      e.key.assign(p, size_t(klen));
      e.recno = GetU32BE(p + klen);
      e.child = GetU32BE(p + klen + 4);
    }
  }
  Flatten(node.get());
  if (cache_.size() >= kCacheLimit) ClearCache();
  cache_.set(page, node);
  hot_page_ = page;
  hot_epoch_ = cache_epoch_;
  hot_ = std::move(node);
  return hot_;
}

// A seek reads a page only through its search block: the page is decoded
// straight into it (for a leaf a compact block: heads, record numbers and what
// the heads leave of each key), without a node and a separate key per entry,
// which cost twice the time and four times the memory when a process first
// touches an order's pages.  The node and its entries follow when maintenance
// or a position asks for them (Load).
namespace {
// Copies (fills) n bytes sixteen at a time: writes up to 15 bytes past to + n
// and reads up to 15 past from + n.  `from` may lie before `to` in the same
// buffer when the bytes copied are all before `to`: each step reads its
// sixteen bytes before it writes them.
inline void CopyRun(char* to, const char* from, size_t n) {
  for (size_t k = 0; k < n; k += 16) std::memmove(to + k, from + k, 16);
}
inline void FillRun(char* to, char c, size_t n) {
  for (size_t k = 0; k < n; k += 16) std::memset(to + k, c, 16);
}
}  // namespace

const KeyPage* CdxFile::LoadSearch(const CdxTag& tag, uint32_t page, bool walk) {
  if (!ValidPage(page)) Damaged("a page pointer leads outside the file");
  // Room behind the page: entries are read eight bytes at a time, key bytes sixteen.
  char raw[kPageSize + 16];
  if (walk) run_.Read(*file_, page, kPageSize, raw);
  else file_->Read(page, kPageSize, raw);
  std::memset(raw + kPageSize, 0, 16);
  const uint16_t attributes = GetU16(raw);
  CheckAttributes(page, attributes);
  const int klen = tag.key_length();
  const char filler = tag.filler();
  const int count = GetU16(raw + 2);
  if (!(attributes & 2)) {
    // An inner page: its keys side by side with their record numbers and children.
    if (count > InnerCapacity(klen)) Damaged("an inner page holds too many keys");
    if (count == 0) Damaged("an inner page with no keys");
    const size_t item = size_t(klen) + 8;
    const char* at = raw + 12;
    const size_t common = CommonBytes(count, size_t(klen), [&](int i) { return at + size_t(i) * item; });
    KeyPage::Ptr search = KeyPage::Make(count, klen, common, true);
    search->page = page;
    search->attributes = attributes;
    search->leaf = false;
    search->filler = filler;
    search->left = GetU32(raw + 4);
    search->right = GetU32(raw + 8);
    char* keys = search->keys();
    for (int i = 0; i < count; ++i, at += item) {
      std::memcpy(keys + size_t(i) * size_t(klen), at, size_t(klen));
      search->recnos()[i] = GetU32BE(at + klen);
      search->children()[i] = GetU32BE(at + klen + 4);
    }
    search->SetHeads();
    if (cache_.size() >= kCacheLimit) ClearCache();
    const KeyPage* out = search.get();
    cache_.set_search(page, std::move(search));
    return out;
  }
  const int rb = uint8_t(raw[20]), db = uint8_t(raw[21]), tb = uint8_t(raw[22]), nb = uint8_t(raw[23]);
  const bool empty = nb == 0 && count == 0;
  if (!empty &&
      (nb < 1 || nb > 8 || rb + db + tb > nb * 8 || rb > 32 || db > 16 || tb > 16 || count * nb > kLeafArea))
    Damaged("bad leaf page header");
  // Only a tree's root may be an empty leaf: walks would pass over one below it without a word.
  if ((empty || count == 0) && page != tag.header().root) Damaged("an empty leaf below the root");
  const size_t n = empty ? 0 : size_t(count), width = size_t(klen);
  // Whole keys back to back, with room for CopyRun and FillRun behind the last.
  if (scratch_keys_.size() < n * width + 16) scratch_keys_.resize(n * width + 16);
  if (scratch_recnos_.size() < n) scratch_recnos_.resize(n);
  char* keys = scratch_keys_.data();
  int pos = kPageSize;
  size_t common = n > 0 ? width : 0;  // the bytes all keys so far share
  for (size_t i = 0; i < n; ++i) {
    const char* entry = raw + 24 + int(i) * nb;
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, entry, 8);  // the bytes past the entry lie beyond its fields
    } else {
      for (int b = 0; b < nb; ++b) v |= uint64_t(uint8_t(entry[b])) << (8 * b);
    }
    const int dup = int(BitField(v, rb, db)), trail = int(BitField(v, rb + db, tb));
    const int len = klen - dup - trail;
    if (len < 0 || (dup > 0 && i == 0)) Damaged("bad key lengths in a leaf page");
    pos -= len;
    if (pos < 24 + count * nb) Damaged("keys overlap in a leaf page");
    char* key = keys + i * width;
    CopyRun(key, key - width, size_t(dup));
    CopyRun(key + dup, raw + pos, size_t(len));
    FillRun(key + dup + len, filler, size_t(trail));
    scratch_recnos_[i] = uint32_t(BitField(v, 0, rb));
    if (scratch_recnos_[i] == 0) Damaged("a key of record 0 in a leaf page");
    // The key shares its first dup bytes with the one before, and maybe more.
    if (i > 0 && size_t(dup) < common) {
      const size_t d = size_t(dup);
      common = d + size_t(SharedCount(std::string_view(key - width + d, common - d),
                                      std::string_view(key + d, common - d)));
    }
  }
  // A leaf a walk meets goes into one of the walk's two blocks (the page it
  // stands on and the neighbour it checks), every other into a block the cache keeps.
  KeyPage::Ptr kept;
  KeyPage* search = nullptr;
  if (walk) {
    search = walk_[walk_turn_].Place(page, cache_epoch_, int(n), klen, common, false, true);
    walk_turn_ ^= 1;
  } else {
    search = (kept = KeyPage::Make(int(n), klen, common, false, true)).get();
  }
  search->page = page;
  search->attributes = attributes;
  search->leaf = true;
  search->filler = filler;
  search->left = GetU32(raw + 4);
  search->right = GetU32(raw + 8);
  if (n > 0) std::memcpy(search->recnos(), scratch_recnos_.data(), n * sizeof(uint32_t));
  search->SetKeys(keys);
  if (!kept) return search;
  if (cache_.size() >= kCacheLimit) ClearCache();
  cache_.set_search(page, std::move(kept));
  return search;
}

void CdxFile::FillEntries(const KeyPage& k, std::vector<Entry>* entries) {
  entries->resize(size_t(k.count));
  for (int i = 0; i < k.count; ++i) {
    Entry& e = (*entries)[size_t(i)];
    k.CopyKey(i, &e.key);
    e.recno = k.recno(i);
    e.child = k.leaf ? 0 : k.child(i);
  }
}

void CdxFile::Store(const CdxTag& tag, const Node& node) {
  char raw[kPageSize];
  const int klen = tag.key_length();
  if (!ValidPage(node.page)) Damaged("a page pointer leads outside the file");
  for (const Entry& e : node.entries)
    if (e.key.size() != size_t(klen)) Damaged("a page belongs to two tags");
  if (node.leaf()) {
    if (!EncodeLeaf(node, klen, tag.filler(), raw))
      throw EngineError(kErrIndexCorrupt, "Index page overflow", file_->path().string());
  } else {
    if (node.entries.size() > size_t(InnerCapacity(klen)))
      throw EngineError(kErrIndexCorrupt, "Index page overflow", file_->path().string());
    EncodeInner(node, klen, raw);
  }
  file_->Write(node.page, raw, kPageSize);
  if (node.page + uint64_t(kPageSize) > file_size_) file_size_ = node.page + uint64_t(kPageSize);
  auto stored = std::make_shared<Node>(node);
  stored->key_length = klen;
  stored->filler = tag.filler();
  Flatten(stored.get());
  ++cache_epoch_;
  cache_.set(node.page, std::move(stored));
}

namespace {
// What a page on the free list holds after its link: pages are taken from the
// list only when they still carry it, so a damaged or foreign list is dropped
// instead of handing out a page that a tree may still use.
constexpr char kFreeMark[8] = {'T', 'R', 'V', 'F', 'R', 'E', 'E', '\0'};
}  // namespace

void CdxFile::WriteFreeHead() {
  char raw[4];
  PutU32(raw, free_head_);
  file_->Write(4, raw, 4);
}

uint32_t CdxFile::AllocatePage() {
  if (free_head_ != 0 && free_head_ != kNone) {
    uint32_t page = free_head_;
    char raw[12];
    if (ValidPage(page)) {
      file_->Read(page, sizeof raw, raw);
      if (std::memcmp(raw + 4, kFreeMark, sizeof kFreeMark) == 0) {
        free_head_ = GetU32(raw);
        WriteFreeHead();
        ErasePage(page);
        return page;
      }
    }
    // Not a page we freed: forget the list (its pages stay unused).
    free_head_ = 0;
    WriteFreeHead();
  }
  uint64_t page = (file_size_ + kPageSize - 1) / kPageSize * kPageSize;
  if (page > 0xFFFFF000u) throw EngineError(kErrWriteFailed, "Index file is full", file_->path().string());
  file_size_ = page + kPageSize;
  return uint32_t(page);
}

void CdxFile::FreePage(uint32_t page) {
  char raw[kPageSize] = {};
  PutU32(raw, free_head_ == kNone ? 0 : free_head_);
  std::memcpy(raw + 4, kFreeMark, sizeof kFreeMark);
  file_->Write(page, raw, kPageSize);
  ErasePage(page);
  free_head_ = page;
  WriteFreeHead();
}

namespace {

// The last entry of each page of one level of a tree being built: the entries
// of the level above.
struct LevelEntries {
  int key_length = 0;
  std::string keys;  // back to back
  std::vector<uint32_t> recnos, pages;

  size_t size() const { return pages.size(); }
  std::string_view key(size_t i) const {
    return std::string_view(keys.data() + i * size_t(key_length), size_t(key_length));
  }
  void Reset(int length) {
    key_length = length;
    keys.clear();
    recnos.clear();
    pages.clear();
  }
  void Add(std::string_view key, uint32_t recno, uint32_t page) {
    keys.append(key);
    recnos.push_back(recno);
    pages.push_back(page);
  }
};

// Bytes per entry of a leaf: record number, duplicate and trailing counts.
int LeafEntryBytes(uint32_t max_recno, int key_bits) {
  return std::max(3, (int(std::bit_width(max_recno)) + 2 * key_bits + 7) / 8);
}

// Writes the leaves of a tree in one pass over its sorted keys and returns the
// first one's offset.  Each key's trailing fillers and the bytes it shares
// with the key before are counted once; what remains of the key is copied
// straight to its place, stacked from the page's end.  A page is closed when
// the next key would not fit: then its record numbers and counts are bit-packed
// behind the header, in the width the page's greatest record number needs.
// The pages are those CdxFile::EncodeLeafRange gives for the same runs of keys.
template <typename Out>
uint32_t WriteLeaves(Out& out, const KeyBatch& src, char filler, LevelEntries* up) {
  struct Packed {
    uint32_t recno;
    uint8_t dup, trail;
  };
  constexpr int kHeader = CdxFile::kPageSize - kLeafArea;
  const int klen = src.key_length();
  const int kb = int(std::bit_width(unsigned(klen)));
  const size_t n = src.size();
  const uint32_t first = uint32_t(out.size());
  Packed entries[kLeafArea / 3 + 1];
  size_t i = 0;
  int trail = -1;  // of key i, once counted
  uint32_t page = first;
  do {
    char* raw = out.AppendUnfilled(CdxFile::kPageSize);
    int count = 0, pos = CdxFile::kPageSize, nb = LeafEntryBytes(0, kb);
    uint32_t max_recno = 0;
    std::string_view prev;
    for (; i < n; ++i) {
      const std::string_view key = src.key(i);
      const uint32_t recno = src.recno(i);
      if (trail < 0) trail = TrailCount(key, filler);
      const int dup = count == 0 ? 0 : std::min(SharedCount(prev, key), klen - trail);
      const int len = klen - trail - dup;
      const int entry_bytes = recno > max_recno ? LeafEntryBytes(recno, kb) : nb;
      if ((count + 1) * entry_bytes + (CdxFile::kPageSize - pos) + len > kLeafArea) break;
      pos -= len;
      std::memcpy(raw + pos, key.data() + dup, size_t(len));
      entries[count++] = {recno, uint8_t(dup), uint8_t(trail)};
      max_recno = std::max(max_recno, recno);
      nb = entry_bytes;
      prev = key;
      trail = -1;
    }
    if (count == 0 && i < n) throw EngineError(kErrKeyTooLong, "Index key is too long");
    const bool last = i == n;
    const int rb = nb * 8 - 2 * kb;
    PutU16(raw, page == first && last ? 3 : 2);
    PutU16(raw + 2, uint16_t(count));
    PutU32(raw + 4, page == first ? kNone : page - CdxFile::kPageSize);
    PutU32(raw + 8, last ? kNone : page + CdxFile::kPageSize);
    PutU16(raw + 12, uint16_t(pos - kHeader - count * nb));
    PutU32(raw + 14, rb >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << rb) - 1);
    raw[18] = raw[19] = char((1 << kb) - 1);
    raw[20] = char(rb);
    raw[21] = raw[22] = char(kb);
    raw[23] = char(nb);
    char* at = raw + kHeader;
    for (int k = 0; k < count; ++k, at += nb) {
      const uint64_t v = uint64_t(entries[k].recno) | uint64_t(entries[k].dup) << rb |
                         uint64_t(entries[k].trail) << (rb + kb);
      // Eight bytes at once where they end before the keys: the bytes past
      // the entry are zero, and the next entry overwrites them.
      if (std::endian::native == std::endian::little && at + 8 <= raw + pos) std::memcpy(at, &v, 8);
      else
        for (int b = 0; b < nb; ++b) at[b] = char((v >> (8 * b)) & 0xFF);
    }
    std::memset(at, 0, size_t(raw + pos - at));  // the free bytes between entries and keys
    if (count > 0) up->Add(prev, entries[count - 1].recno, page);
    page += CdxFile::kPageSize;
  } while (i < n);
  return first;
}

// Writes the inner levels above `level` (the last entry of each page below,
// at least two) and returns the root's offset.  Each level spreads its
// children evenly over as few pages as hold them.
template <typename Out>
uint32_t WriteInnerLevels(Out& out, LevelEntries* level, LevelEntries* up) {
  const int klen = level->key_length;
  const size_t cap = size_t(InnerCapacity(klen)), item = size_t(klen) + 8;
  while (true) {
    const size_t entries = level->size(), count = (entries + cap - 1) / cap;
    const uint32_t base = uint32_t(out.size());
    up->Reset(klen);
    for (size_t p = 0; p < count; ++p) {
      const uint32_t page = base + uint32_t(p) * CdxFile::kPageSize;
      const size_t from = entries * p / count, to = entries * (p + 1) / count;
      char* raw = out.AppendUnfilled(CdxFile::kPageSize);
      PutU16(raw, count == 1 ? 1 : 0);
      PutU16(raw + 2, uint16_t(to - from));
      PutU32(raw + 4, p == 0 ? kNone : page - CdxFile::kPageSize);
      PutU32(raw + 8, p + 1 == count ? kNone : page + CdxFile::kPageSize);
      char* at = raw + 12;
      for (size_t j = from; j < to; ++j, at += item) {
        std::memcpy(at, level->key(j).data(), size_t(klen));
        PutU32BE(at + klen, level->recnos[j]);
        PutU32BE(at + klen + 4, level->pages[j]);
      }
      std::memset(at, 0, size_t(raw + CdxFile::kPageSize - at));
      up->Add(level->key(to - 1), level->recnos[to - 1], page);
    }
    if (count == 1) return base;
    std::swap(*level, *up);
  }
}

}  // namespace

namespace {

// Writes a tree of `src` and returns its root's offset.
template <typename Out>
uint32_t WriteTree(Out& out, const KeyBatch& src, int klen, char filler, LevelEntries* level,
                   LevelEntries* up) {
  if (src.key_length() != klen) throw EngineError(kErrKeyTooLong, "Index key length does not match its tag");
  level->Reset(klen);
  const uint32_t first = WriteLeaves(out, src, filler, level);
  return level->size() <= 1 ? first : WriteInnerLevels(out, level, up);
}

}  // namespace

// Appends one tag: its header, then its tree (leaves, then each level above);
// the header is written once the tree is known.  Returns the header's offset.
template <typename Out>
static uint32_t WriteTag(Out& out, CdxFile::Kind kind, const CdxFile::TagSource& t,
                         LevelEntries* level, LevelEntries* up) {
  const uint32_t header_at = uint32_t(out.size());
  out.Append(1024);
  CdxTagHeader h = t.header;
  if (h.key_length == 0 || h.key_length > CdxFile::kMaxKeyLength)
    throw EngineError(kErrKeyTooLong, "Index key is too long", h.key_expr);
  KeyBatch empty(h.key_length);
  h.root = WriteTree(out, t.entries ? *t.entries : empty, h.key_length, t.filler, level, up);
  h.free_list = 0;
  h.version = 0;
  if (kind == CdxFile::Kind::kCompound) h.options |= kCdxCompound;
  h.options |= kCdxCompact;
  if (!h.for_expr.empty()) h.options |= kCdxForClause;
  std::string raw = CdxFile::EncodeTagHeader(h);
  out.WriteAt(header_at, raw.data(), raw.size());
  return header_at;
}

// Appends the tree of a compound file's directory (tag names and the offsets
// of their headers) and returns its root's offset.
template <typename Out>
static uint32_t WriteDirectoryTree(Out& out, std::vector<std::pair<std::string, uint32_t>> directory,
                                   LevelEntries* level, LevelEntries* up) {
  std::sort(directory.begin(), directory.end());
  KeyBatch dir(10);
  for (auto& [name, at] : directory) dir.Add(name, at);
  return WriteTree(out, dir, 10, ' ', level, up);
}

// Appends the directory of a compound file and writes its header at offset 0
// with the free-page list `free_list`.
static void WriteDirectory(storage::ReplacementFile& out, std::vector<std::pair<std::string, uint32_t>> directory,
                           uint32_t free_list, LevelEntries* level, LevelEntries* up) {
  CdxTagHeader h;
  h.key_length = 10;
  h.options = kCdxCompact | kCdxCompound | kCdxDirectory;
  h.root = WriteDirectoryTree(out, std::move(directory), level, up);
  h.free_list = free_list;
  std::string raw = CdxFile::EncodeTagHeader(h);
  out.WriteAt(0, raw.data(), raw.size());
}

static std::string DirectoryName(const std::string& tag) {
  std::string name = tag.substr(0, 10);
  name.resize(10, ' ');
  return name;
}

void CdxFile::Build(const std::filesystem::path& path, Kind kind, const std::vector<TagSource>& tags) {
  // Pages stream to the temporary file through one reused buffer in the order
  // they are laid out (a tag's header, its leaves, then each level above).
  storage::ReplacementFile out(path);
  LevelEntries level, up;
  std::vector<std::pair<std::string, uint32_t>> directory;
  if (kind == Kind::kCompound) out.Append(1024);
  for (const TagSource& t : tags) directory.push_back({DirectoryName(t.name), WriteTag(out, kind, t, &level, &up)});
  if (kind == Kind::kCompound) WriteDirectory(out, std::move(directory), 0, &level, &up);
  out.Commit();
}

namespace {

// Pages appended to an existing file in place, from `base` (its end) on,
// through one reused buffer: what WriteTag and WriteDirectoryTree write into.
// Nothing before `base` is written; Abandon cuts the file back to it.
class AppendedPages {
 public:
  AppendedPages(storage::File& file, uint64_t base, size_t chunk = size_t(1) << 20)
      : file_(file), base_(base), flushed_(base), buffer_(new char[chunk]), capacity_(chunk), chunk_(chunk) {}

  uint64_t size() const { return flushed_ + used_; }
  char* AppendUnfilled(size_t n) {
    if (used_ > 0 && used_ + n > chunk_) Flush();
    if (used_ + n > capacity_) {
      std::unique_ptr<char[]> bigger(new char[used_ + n]);
      std::memcpy(bigger.get(), buffer_.get(), used_);
      buffer_ = std::move(bigger);
      capacity_ = used_ + n;
    }
    char* at = buffer_.get() + used_;
    used_ += n;
    return at;
  }
  char* Append(size_t n) {
    char* at = AppendUnfilled(n);
    std::memset(at, 0, n);
    return at;
  }
  void WriteAt(uint64_t offset, const void* data, size_t n) {
    if (offset < base_ || offset + n > size())
      throw EngineError(kErrWriteFailed, "Write outside the pages added", file_.path().string());
    auto* p = static_cast<const char*>(data);
    if (offset < flushed_) {
      const size_t head = size_t(std::min<uint64_t>(n, flushed_ - offset));
      file_.WriteAt(offset, p, head);
      offset += head;
      p += head;
      n -= head;
    }
    if (n > 0) std::memcpy(buffer_.get() + (offset - flushed_), p, n);
  }
  void Flush() {
    if (used_ == 0) return;
    file_.WriteAt(flushed_, buffer_.get(), used_);
    flushed_ += used_;
    used_ = 0;
  }
  // Drops what was appended: the file is as long as before.
  void Abandon() noexcept {
    used_ = 0;
    try {
      file_.Truncate(base_);
    } catch (...) {
      // Pages past the end that nothing points at do no harm.
    }
  }

 private:
  storage::File& file_;
  const uint64_t base_;
  uint64_t flushed_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0, used_ = 0;
  size_t chunk_;
};

}  // namespace

// The new tag and a new directory that lists it are appended to the file
// behind its last page; the pages already there are not touched until they
// are on disk.  Then the header's root pointer moves to the new directory
// (one write of a few bytes in the first sector), and only after that has
// reached the disk does the page of the old directory go on the free-page
// list, ahead of the pages already there.  A writer that stops on the way
// leaves the file as it was (with pages past its end that nothing points
// at), or with the new tag and the old directory page unused.  The directory
// is read from the file's bytes, not through an open of the file (the
// caller holds the file alone, which refuses opens).
bool CdxFile::AddTag(const std::filesystem::path& path, const TagSource& tag) {
  storage::File io(path, storage::File::Mode::kReadWrite);
  const uint64_t size = io.Size();
  if (size < 1024 + uint64_t(kPageSize) || size > 0xFFFFF000u) return false;
  char head[1024];
  io.ReadExactly(0, head, sizeof head);
  // A count of unfinished changes left behind by a writer that stopped: its
  // tags may be half-changed, and the caller builds them again from the table.
  if (DecodeChangeCount(head + kCdxChangeCountOffset) != 0) return false;
  const CdxTagHeader top = DecodeTagHeader(head, path, size);
  if ((top.options & kCdxDirectory) == 0 || top.key_length != 10) return false;
  char page[kPageSize];
  io.ReadExactly(top.root, page, kPageSize);
  if (GetU16(page) != 3) return false;  // not a root that is a leaf: the directory spans pages
  Node listed;
  DecodeLeaf(page, 10, ' ', &listed, path);
  // The names and header offsets the directory lists.
  const std::string added = DirectoryName(tag.name);
  std::vector<std::pair<std::string, uint32_t>> directory;
  for (const Entry& e : listed.entries) {
    if (e.key == added) return false;
    if (e.recno % kPageSize != 0 || e.recno < 1024 || e.recno + 1024ull > size) return false;
    directory.push_back({e.key, e.recno});
  }
  const uint64_t base = (size + kPageSize - 1) / kPageSize * kPageSize;
  AppendedPages out(io, base);
  uint32_t root = 0;
  try {
    LevelEntries level, up;
    directory.push_back({added, WriteTag(out, Kind::kCompound, tag, &level, &up)});
    root = WriteDirectoryTree(out, std::move(directory), &level, &up);
    if (out.size() > 0xFFFFF000u) throw EngineError(kErrWriteFailed, "Index file is full", path.string());
    out.Flush();
    io.Sync();
  } catch (...) {
    out.Abandon();
    throw;
  }
  // The switch: the root of the new directory and the file's change counter.
  char switched[12];
  PutU32(switched, root);
  PutU32(switched + 4, top.free_list);
  PutU32BE(switched + 8, top.version + 1);
  io.WriteAt(0, switched, sizeof switched);
  io.Sync();
  // The old directory page: a free page linking to the list that was there.
  char freed[kPageSize] = {};
  PutU32(freed, top.free_list == kNone ? 0 : top.free_list);
  std::memcpy(freed + 4, kFreeMark, sizeof kFreeMark);
  io.WriteAt(top.root, freed, kPageSize);
  char free_head[4];
  PutU32(free_head, top.root);
  io.WriteAt(4, free_head, sizeof free_head);
  return true;
}

// ---------------------------------------------------------------- tags

CdxTag::CdxTag(CdxFile* file, uint32_t header_offset, CdxTagHeader header, char filler)
    : file_(file), header_offset_(header_offset), header_(std::move(header)), filler_(filler) {}

uint64_t CdxTag::generation() const { return file_->generation_; }
uint64_t CdxTag::content_generation() const { return file_->content_generation_; }

void CdxTag::Refresh() { file_->Refresh(); }

void CdxTag::ReloadHeader() {
  char raw[1024];
  file_->file_->Read(header_offset_, 1024, raw);
  header_ = CdxFile::DecodeTagHeader(raw, file_->file_->path(), file_->file_size_);
}

void CdxTag::set_filler(char filler) {
  if (filler == filler_) return;
  filler_ = filler;
  file_->DropCache();
}

template <typename SlotFn>
bool CdxTag::Find(Cursor* c, SlotFn slot) {
  c->valid = false;
  c->path.clear();
  uint32_t page = header_.root;
  const KeyPage* n = file_->Search(*this, page);  // used before the next Load only
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) file_->Damaged("the tree is too deep (a page loop)");
    const int count = n->count;
    const int lo = count == 0 ? 0 : slot(*n);
    if (n->leaf) {
      c->path.push_back({page, lo});
      if (lo >= count) return Settle(c, true, false);  // behind the leaf's last key: the next leaf's first
      c->valid = true;
      n->CopyKey(lo, &c->key);
      c->recno = n->recno(lo);
      c->generation = file_->generation_;
      return true;
    }
    if (lo == count) return false;
    page = n->child(lo);
    n = file_->SearchChild(*this, n, lo);
  }
}

bool CdxTag::Settle(Cursor* c, bool forward, bool step) {
  auto& [page, i] = c->path.back();
  // A walk along one level visits each page at most once.
  const uint64_t max_hops = file_->file_size_ / CdxFile::kPageSize + 1;
  for (uint64_t hops = 0;; ++hops) {
    if (hops > max_hops) file_->Damaged("a loop of leaf pages");
    const KeyPage* n = file_->SearchWalk(*this, page);  // used before the next Load only
    if (!n->leaf) file_->Damaged("a leaf links to an inner page");
    if (i >= 0 && i < n->count) {
      const uint32_t recno = n->recno(i);
      bool same_key = false;     // the cursor holds the entry's key already
      bool shared_same = false;  // the cursor's key begins with the leaf's shared bytes
      if (step) {
        // The entry against the cursor's, without putting its key together first.
        int order = c->key.size() == n->key_size ? n->CompareKey(i, c->key, &shared_same) : 2;
        if (order == 2) {
          char key_bytes[CdxFile::kMaxKeyLength];
          n->KeyInto(i, key_bytes);
          order = std::string_view(key_bytes, n->key_size).compare(c->key);
        }
        same_key = order == 0;
        if (order == 0) order = recno < c->recno ? -1 : (recno > c->recno ? 1 : 0);
        if (forward ? order <= 0 : order >= 0) file_->Damaged("keys out of order (a loop of pages)");
      }
      c->valid = true;
      if (!same_key) {
        if (shared_same) n->KeyPastShared(i, c->key.data());
        else n->CopyKey(i, &c->key);
      }
      c->recno = recno;
      c->generation = file_->generation_;
      return true;
    }
    const uint32_t next = forward ? n->right : n->left;
    if (next == kNone || next == 0) {
      // Only the last (first) leaf of the tree ends its level: a damaged link
      // would otherwise end a walk early without a word.
      if (page != EdgeLeaf(forward)) file_->Damaged("a leaf's link ends its level early");
      c->valid = false;
      return false;
    }
    // The leaf a link leads to links back: a damaged link that skips leaves
    // would otherwise leave their keys out.
    const KeyPage* m = file_->SearchWalk(*this, next);
    if ((forward ? m->left : m->right) != page) file_->Damaged("a leaf's link does not lead to its neighbour");
    page = next;
    if (forward) {
      i = 0;
    } else {
      i = file_->SearchWalk(*this, page)->count - 1;
    }
  }
}

uint32_t CdxTag::EdgeLeaf(bool last) {
  uint32_t page = header_.root;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) file_->Damaged("the tree is too deep (a page loop)");
    const KeyPage* n = file_->Search(*this, page);
    if (n->leaf) return page;
    page = n->child(last ? n->count - 1 : 0);
  }
}

bool CdxTag::First(Cursor* c) {
  return Find(c, [](const KeyPage&) { return 0; });
}

bool CdxTag::Last(Cursor* c) {
  c->valid = false;
  c->path.clear();
  uint32_t page = header_.root;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) file_->Damaged("the tree is too deep (a page loop)");
    const KeyPage* n = file_->Search(*this, page);  // used before the next Load only
    if (n->leaf) {
      c->path.push_back({page, n->count - 1});
      return Settle(c, false, false);
    }
    if (n->count == 0) return false;
    page = n->child(n->count - 1);
  }
}

bool CdxTag::SeekPrefix(Cursor* c, std::string_view prefix, bool after) {
  PrefixProbe probe(prefix, size_t(key_length()));
  return Find(c, [&](const KeyPage& n) {
    const int all = probe.Page(std::string_view(n.shared(), n.common), n.common);
    if (all != 2) return (after ? all > 0 : all >= 0) ? 0 : n.count;
    return probe.Search(n.heads(), n.count, after, false, [&n](int i) { return n.rest(i); });
  });
}

bool CdxTag::SeekEntry(Cursor* c, std::string_view key, uint32_t recno) {
  // The first entry not before (key, recno).
  auto first_not_before = [&](const KeyPage& n, auto compare) {
    int lo = 0, hi = n.count;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (compare(mid) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  if (key.size() != size_t(key_length()))
    return Find(c, [&](const KeyPage& n) {
      char key_bytes[CdxFile::kMaxKeyLength];
      return first_not_before(n, [&](int i) {
        n.KeyInto(i, key_bytes);
        return CompareEntry(std::string_view(key_bytes, n.key_size), n.recno(i), key, recno);
      });
    });
  PrefixProbe probe(key, key.size());
  return Find(c, [&](const KeyPage& n) {
    const int all = probe.Page(std::string_view(n.shared(), n.common), n.common);
    if (all == 1) return 0;
    if (all == -1) return n.count;
    return first_not_before(n, [&](int i) {
      int cmp = all == 2 ? probe.Compare(n.head(i), n.rest(i)) : all;
      if (cmp == 0) cmp = n.recno(i) < recno ? -1 : (n.recno(i) > recno ? 1 : 0);
      return cmp;
    });
  });
}

// Brings a cursor of an older generation back onto its entry; returns false when
// the entry is gone (the cursor then stands on its successor, or is invalid).
// Kept small so that each step's check is made in line.
bool CdxTag::Reposition(Cursor* c) {
  if (c->generation == file_->generation_ && !c->path.empty()) [[likely]]
    return true;
  return Reseek(c);
}

bool CdxTag::Reseek(Cursor* c) {
  std::string key = c->key;
  uint32_t recno = c->recno;
  bool ok = SeekEntry(c, key, recno);
  return ok && c->key == key && c->recno == recno;
}

bool CdxTag::Next(Cursor* c) {
  if (!c->valid) return false;
  if (!Reposition(c)) return c->valid;
  ++c->path.back().second;
  return Settle(c, true, true);
}

bool CdxTag::Prev(Cursor* c) {
  if (!c->valid) return false;
  if (!Reposition(c) && !c->valid) return Last(c);
  --c->path.back().second;
  return Settle(c, false, true);
}

namespace {

// Copies (fills) n bytes sixteen at a time between separate buffers, as
// CopyRun and FillRun do: writes up to 15 bytes past to + n, reads up to 15
// past from + n.
inline void CopyAhead(char* to, const char* from, size_t n) {
  for (size_t k = 0; k < n; k += 16) std::memcpy(to + k, from + k, 16);
}
inline void FillAhead(char* to, char c, size_t n) {
  char sixteen[16];
  std::memset(sixteen, c, 16);
  for (size_t k = 0; k < n; k += 16) std::memcpy(to + k, sixteen, 16);
}

// The sign of a[from, n) against b[from, n), eight bytes at a time.
inline int CompareFrom(const char* a, const char* b, size_t from, size_t n) {
  size_t k = from;
  for (; k + 8 <= n; k += 8) {
    const uint64_t x = Load64(a + k), y = Load64(b + k);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
      else
        return x < y ? -1 : 1;
    }
  }
  for (; k < n; ++k)
    if (a[k] != b[k]) return uint8_t(a[k]) < uint8_t(b[k]) ? -1 : 1;
  return 0;
}

}  // namespace

// A walk over long stretches reads each leaf's bytes once, straight from the
// file: it makes and keeps no decoded page, and puts each key together only
// to compare it with the one before, which tells the runs of equal keys
// apart and checks the order of the entries as Next does.  The page checks
// are LoadSearch's and Settle's.
bool CdxTag::WalkLeaves(const Cursor& c, LeafRunVisitor& visit) {
  if (!c.valid || c.path.empty() || c.generation != file_->generation_ || c.key.size() != size_t(key_length()))
    return false;
  const int klen = key_length();
  const size_t width = size_t(klen);
  const char filler = filler_;
  uint32_t page = c.path.back().first, came_from = kNone;
  int from = c.path.back().second;
  // A leaf holds at most kLeafArea / 1 entries.  The key before and the one
  // being put together have room behind them for the sixteen-byte steps.
  constexpr int kMaxEntries = kLeafArea;
  const size_t key_room = width + 32;
  std::unique_ptr<char[]> room(new char[2 * key_room + size_t(kMaxEntries) * width]);
  std::unique_ptr<uint32_t[]> recnos(new uint32_t[kMaxEntries]);
  std::unique_ptr<int[]> starts(new int[kMaxEntries + 1]);
  char* prev = room.get();
  char* key = prev + key_room;
  char* keys = key + key_room;
  uint32_t prev_recno = 0;
  bool started = false;
  char raw[CdxFile::kPageSize + 16];
  const uint64_t max_hops = file_->file_size_ / CdxFile::kPageSize + 1;
  for (uint64_t hops = 0;; ++hops) {
    if (hops > max_hops) file_->Damaged("a loop of leaf pages");
    if (!file_->ValidPage(page)) file_->Damaged("a page pointer leads outside the file");
    file_->file_->Read(page, CdxFile::kPageSize, raw);
    std::memset(raw + CdxFile::kPageSize, 0, 16);
    const uint16_t attributes = GetU16(raw);
    file_->CheckAttributes(page, attributes);
    if (!(attributes & 2)) file_->Damaged("a leaf links to an inner page");
    // The leaf a link led to links back: a damaged link that skips leaves
    // would otherwise leave their keys out.
    if (came_from != kNone && GetU32(raw + 4) != came_from)
      file_->Damaged("a leaf's link does not lead to its neighbour");
    const int count = GetU16(raw + 2);
    const int rb = uint8_t(raw[20]), db = uint8_t(raw[21]), tb = uint8_t(raw[22]), nb = uint8_t(raw[23]);
    const bool empty = nb == 0 && count == 0;
    if (!empty &&
        (nb < 1 || nb > 8 || rb + db + tb > nb * 8 || rb > 32 || db > 16 || tb > 16 || count * nb > kLeafArea))
      file_->Damaged("bad leaf page header");
    if ((empty || count == 0) && page != header_.root) file_->Damaged("an empty leaf below the root");
    const int n = empty ? 0 : count;
    const uint64_t rmask = (uint64_t(1) << rb) - 1;
    const uint64_t dmask = (uint64_t(1) << db) - 1, tmask = (uint64_t(1) << tb) - 1;
    int runs = 0, taken = 0;
    bool continues = false;
    int pos = CdxFile::kPageSize;
    const int entries_end = 24 + count * nb;
    for (int i = 0; i < n; ++i) {
      const char* entry = raw + 24 + i * nb;
      uint64_t v = 0;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, entry, 8);  // the bytes past the entry lie beyond its fields
      } else {
        for (int b = 0; b < nb; ++b) v |= uint64_t(uint8_t(entry[b])) << (8 * b);
      }
      const uint32_t recno = uint32_t(v & rmask);
      const int dup = int((v >> rb) & dmask), trail = int((v >> (rb + db)) & tmask);
      const int len = klen - dup - trail;
      if (len < 0 || (dup > 0 && i == 0)) file_->Damaged("bad key lengths in a leaf page");
      pos -= len;
      if (pos < entries_end) file_->Damaged("keys overlap in a leaf page");
      if (recno == 0) file_->Damaged("a key of record 0 in a leaf page");
      CopyAhead(key, prev, size_t(dup));
      CopyAhead(key + dup, raw + pos, size_t(len));
      FillAhead(key + dup + len, filler, size_t(trail));
      if (started) {
        // Its first dup bytes are the ones before's.
        const int order = CompareFrom(key, prev, size_t(dup), width);
        if (order < 0 || (order == 0 && recno <= prev_recno)) file_->Damaged("keys out of order (a loop of pages)");
        if (order > 0 || runs == 0) {
          if (runs == 0) continues = order == 0;
          starts[runs] = taken;
          std::memcpy(keys + size_t(runs) * width, key, width);
          ++runs;
        }
        recnos[taken++] = recno;
      } else if (i == from) {
        started = true;
        starts[runs] = taken;
        std::memcpy(keys + size_t(runs) * width, key, width);
        ++runs;
        recnos[taken++] = recno;
      }
      std::swap(prev, key);
      prev_recno = recno;
    }
    if (runs > 0) {
      starts[runs] = taken;
      LeafRuns leaf;
      leaf.runs = runs;
      leaf.keys = keys;
      leaf.recnos = recnos.get();
      leaf.starts = starts.get();
      leaf.continues = continues;
      if (!visit.Leaf(leaf)) return true;
    }
    const uint32_t next = GetU32(raw + 8);
    if (next == kNone || next == 0) {
      // Only the last leaf of the tree ends its level: a damaged link would
      // otherwise end a walk early without a word.
      if (page != EdgeLeaf(true)) file_->Damaged("a leaf's link ends its level early");
      return true;
    }
    came_from = page;
    page = next;
    from = 0;
  }
}

// The stretch each child of an inner page takes of the page's share, as the
// cumulative starts (count + 1 values, the last 1): a child weighs as many
// entries as it holds itself, which evens out pages fuller than their
// neighbours (the last pages of a bulk build, leaves whose keys compress well).
void CdxFile::ChildStarts(const CdxTag& tag, const Node& n, std::vector<double>* starts) {
  const size_t count = n.entries.size();
  starts->assign(count + 1, 0.0);
  double total = 0;
  for (size_t i = 0; i < count; ++i) {
    double weight = 1;
    try {
      weight = double(std::max<size_t>(1, Load(tag, n.entries[i].child)->entries.size()));
    } catch (const EngineError&) {
      // A damaged neighbour only changes the estimate; the path itself is checked.
    }
    (*starts)[i + 1] = total += weight;
  }
  for (double& x : *starts) x /= total;
  (*starts)[count] = 1.0;
}

// A leaf's entry at slot s of n lies at s/n of the leaf's stretch.
double CdxTag::Fraction(std::string_view key, uint32_t recno) {
  std::pair<double, double> stretch[kMaxDepth + 1];  // (start, width) of the child taken, from the root down
  std::vector<double> starts;
  int depth = 0;
  double leaf = 0;
  uint32_t page = header_.root;
  for (;; ++depth) {
    if (depth > kMaxDepth) file_->Damaged("the tree is too deep (a page loop)");
    auto n = file_->Load(*this, page);
    size_t lo = 0, hi = n->entries.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (CompareEntry(n->key(mid), n->entries[mid].recno, key, recno) < 0) lo = mid + 1;
      else hi = mid;
    }
    const size_t slot = lo, count = n->entries.size();
    if (n->leaf()) {
      leaf = count > 0 ? double(slot) / double(count) : 0.0;
      break;
    }
    if (slot == count) return 1.0;  // after every entry
    file_->ChildStarts(*this, *n, &starts);
    stretch[depth] = {starts[slot], starts[slot + 1] - starts[slot]};
    page = n->entries[slot].child;
  }
  double f = leaf;
  for (int d = depth - 1; d >= 0; --d) f = stretch[d].first + stretch[d].second * f;
  return std::min(f, 1.0);
}

bool CdxTag::SeekFraction(Cursor* c, double fraction) {
  c->valid = false;
  c->path.clear();
  double f = std::clamp(fraction, 0.0, 1.0);
  std::vector<double> starts;
  uint32_t page = header_.root;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) file_->Damaged("the tree is too deep (a page loop)");
    auto n = file_->Load(*this, page);
    const size_t count = n->entries.size();
    if (n->leaf()) {
      size_t slot = count == 0 ? 0 : std::min(count - 1, size_t(f * double(count) + 0.5));
      c->path.push_back({page, int(slot)});
      return Settle(c, true, false);
    }
    if (count == 0) return false;
    file_->ChildStarts(*this, *n, &starts);
    // The last child whose stretch starts at f (the small allowance keeps a
    // fraction computed for a child's first entry in that child despite rounding).
    size_t i = size_t(std::upper_bound(starts.begin(), starts.begin() + long(count), f + 1e-9) - starts.begin());
    i = i == 0 ? 0 : i - 1;
    f = std::clamp((f - starts[i]) / (starts[i + 1] - starts[i]), 0.0, 1.0);
    page = n->entries[i].child;
  }
}

std::vector<KeyEntry> CdxTag::ReadAll() {
  std::vector<KeyEntry> out;
  Cursor c;
  for (bool ok = First(&c); ok; ok = Next(&c)) out.push_back({c.key, c.recno});
  return out;
}

uint64_t CdxTag::Verify() {
  // Next() refuses entries that are not in ascending order.
  Cursor c;
  uint64_t count = 0;
  for (bool ok = First(&c); ok; ok = Next(&c)) ++count;
  return count;
}

void CdxTag::WriteRoot(uint32_t page) {
  header_.root = page;
  char raw[4];
  PutU32(raw, page);
  file_->file_->Write(header_offset_, raw, 4);
}

CdxFile::Node CdxFile::Neighbour(const CdxTag& tag, const Node& node, uint32_t page) {
  if (page == node.page) Damaged("a page links to itself");
  Node n = *Load(tag, page);
  if (n.leaf() != node.leaf()) Damaged("a page links to a page of another level");
  return n;
}

std::vector<CdxFile::Node> CdxFile::Split(const CdxTag& tag, Node& node, std::optional<size_t> run) {
  const int klen = tag.key_length();
  const char filler = tag.filler();
  std::vector<Node> out;
  std::vector<std::pair<size_t, size_t>> runs;
  const size_t n = node.entries.size();
  const NodeSource src{node.entries};
  auto leaf_fits = [&](size_t from, size_t to) {
    char raw[kPageSize];
    return EncodeLeafRange(src, from, to, 0, kNone, kNone, klen, filler, raw);
  };
  if (node.leaf()) {
    if (leaf_fits(0, n)) {
      out.push_back(std::move(node));
      return out;
    }
    size_t s = 0;
    if (run && *run > 0 && *run < n && LeafBytes(src, 0, *run, klen, filler) >= size_t(kLeafArea / 2) &&
        leaf_fits(0, *run) && leaf_fits(*run, n))
      s = *run;
    if (s == 0) s = BalancedSplit(node.entries, klen, filler);
    if (s > 0) runs = {{0, s}, {s, n}};
    else runs = PackLeaves(src, klen, filler);
  } else {
    const size_t cap = size_t(InnerCapacity(klen));
    if (n <= cap) {
      out.push_back(std::move(node));
      return out;
    }
    size_t s = run && *run < n && *run <= cap && *run >= cap / 2 ? *run : n / 2;
    runs = {{0, s}, {s, n}};
  }
  uint32_t old_right = node.right;
  for (size_t r = 0; r < runs.size(); ++r) {
    Node piece;
    // Leaf or inner page as the node was; no longer the root.  FoxPro's mark
    // beside the root bit (4) goes with it: its own trees carry it on root
    // leaves only, their pages below a root are plain leaves (2) and inner pages (0).
    piece.attributes = uint16_t(node.attributes & 2);
    piece.page = r == 0 ? node.page : AllocatePage();
    piece.entries.assign(node.entries.begin() + long(runs[r].first), node.entries.begin() + long(runs[r].second));
    out.push_back(std::move(piece));
  }
  for (size_t r = 0; r < out.size(); ++r) {
    out[r].left = r == 0 ? node.left : out[r - 1].page;
    out[r].right = r + 1 == out.size() ? old_right : out[r + 1].page;
  }
  if (old_right != kNone && old_right != 0) {
    Node right = Neighbour(tag, node, old_right);
    right.left = out.back().page;
    Store(tag, right);
  }
  return out;
}

bool CdxFile::Share(const CdxTag& tag, Node& node, Node& parent, int i) {
  const int klen = tag.key_length();
  const char filler = tag.filler();
  for (int side : {1, -1}) {
    int j = i + side;
    if (j < 0 || j >= int(parent.entries.size())) continue;
    Node other = Neighbour(tag, node, parent.entries[size_t(j)].child);
    if (LeafBytes(NodeSource{other.entries}, 0, other.entries.size(), klen, filler) > size_t(kLeafArea * 3 / 4))
      continue;
    Node& left = side > 0 ? node : other;
    Node& right = side > 0 ? other : node;
    if (left.right != right.page || right.left != left.page) continue;
    std::vector<Entry> all = left.entries;
    all.insert(all.end(), right.entries.begin(), right.entries.end());
    size_t s = BalancedSplit(all, klen, filler);
    if (s == 0) continue;
    right.entries.assign(all.begin() + long(s), all.end());
    all.resize(s);
    left.entries = std::move(all);
    Store(tag, other);
    parent.entries[size_t(j)].key = other.entries.back().key;
    parent.entries[size_t(j)].recno = other.entries.back().recno;
    return true;
  }
  return false;
}

void CdxTag::Insert(std::string_view key, uint32_t recno) {
  using Node = CdxFile::Node;
  using Entry = CdxFile::Entry;
  if (key.size() != size_t(header_.key_length)) throw EngineError(kErrInternal, "Index key of the wrong length");
  std::vector<std::pair<Node, int>> path;  // inner pages and the child taken
  uint32_t page = header_.root;
  Node leaf;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) file_->Damaged("the tree is too deep (a page loop)");
    Node n = *file_->Load(*this, page);
    if (n.leaf()) {
      leaf = std::move(n);
      break;
    }
    if (n.entries.empty()) file_->Damaged("an empty inner page");
    auto it = std::partition_point(n.entries.begin(), n.entries.end(),
                                   [&](const Entry& e) { return CompareEntry(e.key, e.recno, key, recno) < 0; });
    int i = it == n.entries.end() ? int(n.entries.size()) - 1 : int(it - n.entries.begin());
    page = n.entries[size_t(i)].child;
    path.push_back({std::move(n), i});
  }
  auto it = std::partition_point(leaf.entries.begin(), leaf.entries.end(),
                                 [&](const Entry& e) { return CompareEntry(e.key, e.recno, key, recno) < 0; });
  if (it != leaf.entries.end() && it->recno == recno && it->key == key) return;
  const size_t pos = size_t(it - leaf.entries.begin());
  // Runs of additions: keys added at the end of the tag, right behind the
  // previous addition, or behind an equal key (records appended with a key
  // value that others have: their entries come after the older ones).
  const bool at_end = it == leaf.entries.end() && (leaf.right == kNone || leaf.right == 0);
  const bool run = at_end || (leaf.page == last_leaf_ && int(pos) == last_slot_ + 1) ||
                   (pos > 0 && leaf.entries[pos - 1].key == key);
  leaf.entries.insert(it, Entry{std::string(key), recno, 0});
  file_->Changed();

  // Replace the page at the bottom of `path` by `pieces` (the first keeps its page).
  std::optional<size_t> run_at;
  if (run) run_at = pos;
  // Away from runs a full leaf first shares its entries with a neighbour.
  bool shared = false;
  if (!path.empty()) {
    char raw[CdxFile::kPageSize];
    if (!CdxFile::EncodeLeaf(leaf, header_.key_length, filler_, raw))
      shared = file_->Share(*this, leaf, path.back().first, path.back().second);
  }
  std::vector<Node> pieces = file_->Split(*this, leaf, run_at);
  // Which piece holds the new entry, and where.
  auto piece_of = [&](size_t index, size_t* offset) {
    size_t r = 0;
    while (r + 1 < pieces.size() && index >= pieces[r].entries.size()) index -= pieces[r++].entries.size();
    if (offset) *offset = index;
    return r;
  };
  size_t slot = 0;
  size_t newest = piece_of(pos, &slot);
  last_leaf_ = pieces[newest].page;
  last_slot_ = int(slot);
  for (int level = int(path.size()) - 1; level >= 0; --level) {
    for (auto& p : pieces) file_->Store(*this, p);
    Node& parent = path[size_t(level)].first;
    int i = path[size_t(level)].second;
    Entry first{pieces[0].entries.back().key, pieces[0].entries.back().recno, pieces[0].page};
    bool changed = pieces.size() > 1 || shared || parent.entries[size_t(i)].key != first.key ||
                   parent.entries[size_t(i)].recno != first.recno;
    shared = false;
    if (!changed) return;
    parent.entries[size_t(i)] = first;
    for (size_t r = 1; r < pieces.size(); ++r)
      parent.entries.insert(parent.entries.begin() + i + long(r),
                            Entry{pieces[r].entries.back().key, pieces[r].entries.back().recno, pieces[r].page});
    // The run goes on in the child that holds the new entry.
    size_t child = size_t(i) + newest;
    run_at.reset();
    if (run) run_at = child;
    pieces = file_->Split(*this, parent, run_at);
    newest = piece_of(child, nullptr);
  }
  for (auto& p : pieces) file_->Store(*this, p);
  if (pieces.size() > 1) {
    Node root;
    root.page = file_->AllocatePage();
    root.attributes = 1;
    for (auto& p : pieces) root.entries.push_back({p.entries.back().key, p.entries.back().recno, p.page});
    file_->Store(*this, root);
    WriteRoot(root.page);
  }
}

bool CdxTag::Remove(std::string_view key, uint32_t recno) {
  using Node = CdxFile::Node;
  using Entry = CdxFile::Entry;
  std::vector<std::pair<Node, int>> path;
  uint32_t page = header_.root;
  Node leaf;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) file_->Damaged("the tree is too deep (a page loop)");
    Node n = *file_->Load(*this, page);
    if (n.leaf()) {
      leaf = std::move(n);
      break;
    }
    auto it = std::partition_point(n.entries.begin(), n.entries.end(),
                                   [&](const Entry& e) { return CompareEntry(e.key, e.recno, key, recno) < 0; });
    if (it == n.entries.end()) return false;
    int i = int(it - n.entries.begin());
    page = it->child;
    path.push_back({std::move(n), i});
  }
  std::string padded(key);
  padded.resize(size_t(header_.key_length), filler_);
  auto it = std::find_if(leaf.entries.begin(), leaf.entries.end(),
                         [&](const Entry& e) { return e.recno == recno && e.key == padded; });
  if (it == leaf.entries.end()) return false;
  leaf.entries.erase(it);
  file_->Changed();

  const int klen = header_.key_length;
  const size_t cap = size_t(InnerCapacity(klen));
  auto bytes = [&](const Node& n) { return CdxFile::LeafBytes(CdxFile::NodeSource{n.entries}, 0, n.entries.size(), klen, filler_); };
  auto fits = [&](const Node& n) {
    if (!n.leaf()) return n.entries.size() <= cap;
    char raw[CdxFile::kPageSize];
    return CdxFile::EncodeLeaf(n, klen, filler_, raw);
  };
  auto underfull = [&](const Node& n) {
    return n.leaf() ? bytes(n) < size_t(kLeafArea / 4) : n.entries.size() < cap / 4;
  };
  // Takes a page out of its level's chain of links.
  auto unlink = [&](const Node& n) {
    if (n.left != kNone && n.left != 0) {
      Node l = file_->Neighbour(*this, n, n.left);
      l.right = n.right;
      file_->Store(*this, l);
    }
    if (n.right != kNone && n.right != 0) {
      Node r = file_->Neighbour(*this, n, n.right);
      r.left = n.left;
      file_->Store(*this, r);
    }
  };
  // Merges `current` (entry i of `parent`) with a neighbour under the same parent
  // when both fit one page; the page on the right goes to the free list.
  auto merge = [&](Node& current, Node& parent, int i) {
    for (int side : {1, -1}) {
      int j = i + side;
      if (j < 0 || j >= int(parent.entries.size())) continue;
      Node other = file_->Neighbour(*this, current, parent.entries[size_t(j)].child);
      Node& left = side > 0 ? current : other;
      Node& right = side > 0 ? other : current;
      if (left.right != right.page || right.left != left.page) continue;
      Node joined = left;
      joined.entries.insert(joined.entries.end(), right.entries.begin(), right.entries.end());
      joined.right = right.right;
      if (!fits(joined)) continue;
      unlink(right);
      joined.left = left.left;
      file_->Store(*this, joined);
      file_->FreePage(right.page);
      int li = side > 0 ? i : j, ri = side > 0 ? j : i;
      parent.entries[size_t(li)] = Entry{joined.entries.back().key, joined.entries.back().recno, joined.page};
      parent.entries.erase(parent.entries.begin() + ri);
      return true;
    }
    return false;
  };

  Node current = std::move(leaf);
  for (int level = int(path.size()) - 1;; --level) {
    if (level < 0) {
      // `current` is the root.
      if (!current.leaf() && current.entries.size() == 1) {
        // A root with one child: the child becomes the root.
        uint32_t child = current.entries[0].child;
        if (child == current.page) file_->Damaged("a page links to itself");
        Node c = *file_->Load(*this, child);
        c.attributes = uint16_t(c.attributes | 1);
        c.left = c.right = kNone;
        file_->Store(*this, c);
        WriteRoot(c.page);
        file_->FreePage(current.page);
        return true;
      }
      if (!current.leaf() && current.entries.empty()) {
        current.attributes = 3;
        current.left = current.right = kNone;
      }
      file_->Store(*this, current);
      return true;
    }
    Node& parent = path[size_t(level)].first;
    int i = path[size_t(level)].second;
    if (current.entries.empty()) {
      // Unlink the empty page from its level and drop it from the parent.
      unlink(current);
      file_->FreePage(current.page);
      parent.entries.erase(parent.entries.begin() + i);
    } else if (!(underfull(current) && merge(current, parent, i))) {
      file_->Store(*this, current);
      const Entry& last = current.entries.back();
      Entry& mine = parent.entries[size_t(i)];
      if (mine.key == last.key && mine.recno == last.recno) return true;
      mine.key = last.key;
      mine.recno = last.recno;
    }
    current = std::move(parent);
  }
}

}  // namespace trv::index
