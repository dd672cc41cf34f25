// CDX compound index files, their single-order sibling IDX (compact), and our
// QTX files, which share the CDX layout (see docs/formats/qtx.md).
//
// Layout: 512-byte pages.  A tag starts with a 1024-byte header (root page,
// free list, change counter, key length, options, signature, descending flag at
// 502, place and length of the FOR and key expressions at 504..511, the key and
// FOR expressions from 512).
// A compound file starts with the header of its tag directory, a tree whose keys
// are the tag names and whose "record numbers" are the offsets of the tag
// headers.  Inner pages hold (key, record number, child page) triples in which
// the key is the greatest key of the child (big-endian numbers); leaves are
// compressed: per entry a bit-packed record number, count of bytes shared with
// the previous key and count of trailing fillers (blanks for character keys,
// zero bytes for binary keys), the remaining key bytes stacked from the page's
// end.  Leaves at each level are linked both ways.  Keys are stored in ascending
// order; a descending tag is read backwards.
//
// Maintenance splits a full page into two evenly filled ones (a key added at the
// end of a tag fills the left page completely instead, so appends pack pages
// tightly), merges a page that fell below a quarter of its room into a neighbour,
// and chains freed pages into the free list of the file's first header (offset 4;
// each free page holds the next one in its first 4 bytes), from which later
// splits take their pages.
//
// Nothing read from a page is trusted: counts, bit widths, offsets and pointers
// are checked against the page and the file, a page reached from two tags of a
// different shape is refused, every walk from entry to entry must find entries in
// strictly ascending order, a leaf's link must lead to a leaf that links back and
// only the tree's first (last) leaf may end its level, inner pages have keys,
// and every chain of pages is bounded by the number of pages of the file.  A damaged file gives kErrIndexCorrupt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/key_batch.h"
#include "index/key_head.h"
#include "index/key_tree.h"
#include "index/page_file.h"

namespace trv::index {

enum : uint8_t {
  kCdxUnique = 0x01,
  kCdxForClause = 0x08,
  kCdxCompact = 0x20,
  kCdxCompound = 0x40,
  kCdxDirectory = 0x80,
};

struct CdxTagHeader {
  uint32_t root = 0;
  uint32_t free_list = 0;
  uint32_t version = 0;
  uint16_t key_length = 0;
  uint8_t options = kCdxCompact;
  uint8_t signature = 1;
  bool descending = false;
  std::string key_expr;
  std::string for_expr;
};

class CdxFile;

// One tag of a CDX/IDX/QTX file.
class CdxTag final : public KeyTree {
 public:
  CdxTag(CdxFile* file, uint32_t header_offset, CdxTagHeader header, char filler);
  const CdxTagHeader& header() const { return header_; }
  uint32_t header_offset() const { return header_offset_; }
  char filler() const { return filler_; }
  // Character keys are padded with blanks, binary keys with zero bytes.  Drops
  // the pages the file decoded with another filler.
  void set_filler(char filler);

  int key_length() const override { return header_.key_length; }
  bool First(Cursor* c) override;
  bool Last(Cursor* c) override;
  bool SeekPrefix(Cursor* c, std::string_view prefix, bool after) override;
  bool SeekEntry(Cursor* c, std::string_view key, uint32_t recno) override;
  bool Next(Cursor* c) override;
  bool Prev(Cursor* c) override;
  double Fraction(std::string_view key, uint32_t recno) override;
  bool SeekFraction(Cursor* c, double fraction) override;
  bool WalkLeaves(const Cursor& c, LeafRunVisitor& visit) override;
  void Insert(std::string_view key, uint32_t recno) override;
  bool Remove(std::string_view key, uint32_t recno) override;
  uint64_t generation() const override;
  uint64_t content_generation() const override;
  void Refresh() override;
  uint64_t Verify() override;

  // Every entry in ascending order (used to rewrite a compound file).
  std::vector<KeyEntry> ReadAll();
  void ReloadHeader();

 private:
  friend class CdxFile;
  // Goes down through the slots `slot(page)` gives: the first entry of a page
  // (KeyPage, with at least one entry) that does not come before the one sought.
  template <typename SlotFn>
  bool Find(Cursor* c, SlotFn slot);
  // Moves a cursor whose slot may lie outside its leaf to the next entry in
  // direction `forward`.  With `step` the entry found must come after (before)
  // the cursor's current entry, which catches page loops and damaged order.
  bool Settle(Cursor* c, bool forward, bool step);
  bool Reposition(Cursor* c);
  // Reposition's search, for a cursor of an older generation.
  bool Reseek(Cursor* c);
  // The first (last) leaf of the tree, by the first (last) child of each page.
  uint32_t EdgeLeaf(bool last);
  void WriteRoot(uint32_t page);

  CdxFile* file_;
  uint32_t header_offset_;
  CdxTagHeader header_;
  char filler_;
  // Where the last Insert put its entry (leaf page, slot): an insertion right
  // behind it continues a run.
  uint32_t last_leaf_ = 0;
  int last_slot_ = -1;
};

class CdxFile {
 public:
  static constexpr int kPageSize = 512;
  static constexpr int kMaxKeyLength = 240;
  enum class Kind { kCompound, kSingle };

  // Opens a file; a compound file lists its tags from the directory.  Throws
  // kErrIndexCorrupt on damaged headers.
  static std::unique_ptr<CdxFile> Open(const std::filesystem::path& path, bool read_only, Kind kind);

  struct TagSource {
    std::string name;             // tag name (compound files), upper case, up to 10 characters
    CdxTagHeader header;          // key length, options, descending, expressions
    char filler = ' ';
    const KeyBatch* entries = nullptr;  // ascending; null: no entries
  };
  // Writes a whole file (temporary file + rename) with the given tags.
  static void Build(const std::filesystem::path& path, Kind kind, const std::vector<TagSource>& tags);
  // Adds one more tag, `tag`, to the compound file at `path` in place: the
  // tag and a directory that lists it are appended behind the file's pages,
  // which stay as they are, then the header switches to the new directory
  // (the file stays whole should the writer stop on the way).  REQUIRES: the
  // file is held alone.  False, with nothing written, when the file cannot
  // keep its tags that way (its directory is more than one page, it lists a
  // tag of that name, or a writer left a change unfinished): then Build
  // writes it whole.
  static bool AddTag(const std::filesystem::path& path, const TagSource& tag);
  // The 1024 bytes of a tag header.
  static std::string EncodeTagHeader(const CdxTagHeader& h);

  ~CdxFile();
  CdxFile(const CdxFile&) = delete;
  CdxFile& operator=(const CdxFile&) = delete;

  Kind kind() const { return kind_; }
  PageFile& file() { return *file_; }
  // The head of the free-page list (0: none).
  uint32_t free_list() const { return free_head_; }
  // The count of unfinished record changes as last read (on opening and by Refresh).
  uint16_t change_count() const { return change_count_; }
  int tag_count() const { return int(tags_.size()); }
  CdxTag& tag(int i) { return *tags_[size_t(i)]; }
  const std::string& tag_name(int i) const { return names_[size_t(i)]; }

  uint64_t generation() const { return generation_; }
  // Checks the change counter and drops cached pages when another process wrote.
  void Refresh();
  // Reads the headers again and drops every cached page, whatever the counter
  // says: the file changed without it (rewritten in place).
  void Reload();
  // Forgets decoded pages (after the fillers of the tags were set).
  void DropCache() { ClearCache(); }
  // Called after a change: bumps and writes the change counter.
  void Changed();

 private:
  friend class CdxTag;
  friend class CdxFileTestPeer;  // tests/index/cdx_build_test.cc: the page encoders
  struct Entry {
    std::string key;
    uint32_t recno = 0;
    uint32_t child = 0;  // inner pages
  };
  struct Node {
    uint32_t page = 0;
    uint16_t attributes = 0;  // 1 root, 2 leaf
    uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF;
    std::vector<Entry> entries;
    // The page as searches and walks read it (key_head.h): set when the node
    // enters the cache (Load, Store), which holds nodes that never change after.
    std::shared_ptr<const KeyPage> search;
    std::string_view key(size_t i) const { return entries[i].key; }
    // The shape of the tag the page was decoded for.
    int key_length = 0;
    char filler = ' ';
    bool leaf() const { return attributes & 2; }
  };
  using NodePtr = std::shared_ptr<Node>;
  struct NodeSource;

  CdxFile(std::unique_ptr<PageFile> file, Kind kind);
  void LoadTags();
  // The decoded page; the reference stays valid until the next Load or cache change.
  const NodePtr& Load(const CdxTag& tag, uint32_t page);
  // The same page as searches read it (valid as long as the node Load gives).
  const KeyPage* Search(const CdxTag& tag, uint32_t page) {
    if (const KeyPage* k = cache_.find_search(page)) {
      if (k->key_size == tag.key_length() && k->filler == tag.filler()) return k;
      return Load(tag, page)->search.get();  // a page of another tag's shape: Load reports it
    }
    return LoadSearch(tag, page);
  }
  // Search for a step of a walk: a leaf not in the cache is decoded into one
  // of the walk's blocks (walk_) and stays out of the cache.
  const KeyPage* SearchWalk(const CdxTag& tag, uint32_t page) {
    for (const WalkBlock& w : walk_)
      if (const KeyPage* k = w.Find(page, cache_epoch_); k && k->key_size == tag.key_length() &&
                                                           k->filler == tag.filler())
        return k;
    if (cache_.find_search(page)) return Search(tag, page);
    return LoadSearch(tag, page, true);
  }
  // Reads and decodes a page for searches: its search block alone, without a
  // node; with `walk`, the page is read in a run with the pages after it
  // (run_) and a leaf goes into a walk block (SearchWalk).
  const KeyPage* LoadSearch(const CdxTag& tag, uint32_t page, bool walk = false);
  // The entries of a page from its search block.
  static void FillEntries(const KeyPage& k, std::vector<Entry>* entries);
  // Child i of inner page `n` of `tag`, through the page n noted for it when
  // nothing left the cache since (a page once checked for the tag's shape);
  // `n` may be gone afterwards, as after Load.
  const KeyPage* SearchChild(const CdxTag& tag, const KeyPage* n, int i) {
    int lines = 0;
    if (const KeyPage* kid = n->Kid(i, cache_epoch_, &lines)) {
      kid->Prefetch(lines);
      return kid;
    }
    const uint64_t epoch = cache_epoch_;
    if (const KeyPage* k = cache_.find_search(n->child(i))) k->Prefetch();
    const KeyPage* kid = Search(tag, n->child(i));
    if (epoch == cache_epoch_) n->NoteKid(i, kid, epoch);  // else n itself may be gone
    return kid;
  }
  void Store(const CdxTag& tag, const Node& node);
  // A page for a new node: the head of the free list, else a page at the end.
  uint32_t AllocatePage();
  // Puts a page that no tree uses any more on the free list.
  void FreePage(uint32_t page);
  void WriteFreeHead();
  // Sets node->flat from its entries.
  static void Flatten(Node* node);
  // The pieces a node of `tag` that may have grown past its page is stored as
  // (the first keeps the node's page).  `run`: the entry at this index continues
  // a run of additions (at the end of the tag, or right behind the previous
  // one): when the entries before it fill at least half a page, the split falls
  // in front of it, so that the run goes on filling the new page and leaves full
  // pages behind.  Otherwise both pieces get about the same number of bytes.
  std::vector<Node> Split(const CdxTag& tag, Node& node, std::optional<size_t> run);
  // A leaf that grew past its page gives entries to the neighbour under the same
  // parent (entry `i` of `parent`) when that one has a quarter of a page free:
  // both then hold about the same.  Stores the neighbour and updates its entry
  // in `parent`; false when no neighbour can take them.
  bool Share(const CdxTag& tag, Node& node, Node& parent, int i);
  // Loads the neighbour of `node` on its level (a page link), checked to be a page of the same kind.
  Node Neighbour(const CdxTag& tag, const Node& node, uint32_t page);
  // Where each child of inner page `n` starts in the page's share of the order (CdxTag::Fraction).
  void ChildStarts(const CdxTag& tag, const Node& n, std::vector<double>* starts);
  // Whether `page` may be a page of a tree: inside the file, aligned, after the first header.
  bool ValidPage(uint64_t page) const;
  [[noreturn]] void Damaged(const std::string& what) const;
  // Refuses a page whose attributes have bits no index page carries, naming the page and the value.
  void CheckAttributes(uint32_t page, uint16_t attributes) const;
  static bool EncodeLeaf(const Node& node, int key_length, char filler, char* raw);
  // Encodes entries [from, to) of `src` (key(i), recno(i)) as a leaf page.
  template <typename Source>
  static bool EncodeLeafRange(const Source& src, size_t from, size_t to, uint16_t attributes, uint32_t left,
                              uint32_t right, int key_length, char filler, char* raw);
  static void EncodeInner(const Node& node, int key_length, char* raw);
  static void DecodeLeaf(const char* raw, int key_length, char filler, Node* node, const std::filesystem::path& path);
  template <typename Source>
  static size_t LeafBytes(const Source& src, size_t from, size_t to, int key_length, char filler);
  // The split of a leaf's entries into two runs that each fit a page and hold
  // about the same number of bytes; 0 when there is none.
  static size_t BalancedSplit(const std::vector<Entry>& entries, int key_length, char filler);
  // Splits entries into runs that each fit one leaf.
  template <typename Source>
  static std::vector<std::pair<size_t, size_t>> PackLeaves(const Source& src, int key_length, char filler);
  static std::string ForExpression(const char* raw, size_t key_chars);
  static CdxTagHeader DecodeTagHeader(const char* raw, const std::filesystem::path& path, uint64_t file_size);

  std::unique_ptr<PageFile> file_;
  Kind kind_;
  uint32_t version_ = 0;
  bool counter_written_ = false;  // Changed() wrote the counter since the last Refresh / Reload
  uint32_t free_head_ = 0;
  uint16_t change_count_ = 0;
  uint64_t generation_ = 1;
  uint64_t content_generation_ = 1;  // KeyTree::content_generation
  uint64_t file_size_ = 0;
  std::vector<std::unique_ptr<CdxTag>> tags_;
  std::vector<std::string> names_;
  // Decoded pages by page offset / kPageSize (a direct table: seeks and walks
  // look pages up far more often than they read them).  A page is there as a
  // node (Load, Store) or, a page that only searches and walks have read
  // (LoadSearch), as its search block alone: a first round of seeks decodes
  // thousands of pages, and a node beside each block would take more
  // allocations and memory per page.  The table is held in blocks of
  // kPagesPerBlock pages, made when a page of theirs is first met: opening a
  // file and a seek that reads a few pages of a large one touch a few small
  // blocks instead of clearing (and later freeing) slots for every page of
  // the file.
  class PageTable {
   public:
    const NodePtr* find(uint32_t page) const {
      const size_t slot = page / kPageSize;
      if (page % kPageSize != 0 || (slot >> kBlockShift) >= blocks_.size()) return nullptr;
      const Block* b = blocks_[slot >> kBlockShift].get();
      return b && b->nodes[slot & kBlockMask] ? &b->nodes[slot & kBlockMask] : nullptr;
    }
    // The page's search block (a node's, or one alone), straight from the table.
    const KeyPage* find_search(uint32_t page) const {
      const size_t slot = page / kPageSize;
      if (page % kPageSize != 0 || (slot >> kBlockShift) >= blocks_.size()) return nullptr;
      const Block* b = blocks_[slot >> kBlockShift].get();
      return b ? b->search[slot & kBlockMask] : nullptr;
    }
    void set(uint32_t page, NodePtr node) {
      const size_t slot = page / kPageSize;
      Block& b = Reach(slot);
      const size_t i = slot & kBlockMask;
      if (!b.nodes[i] && !b.alone[i]) ++count_;
      b.search[i] = node->search.get();
      b.nodes[i] = std::move(node);
      b.alone[i].reset();
    }
    // A search block alone for a page that has nothing in the table.
    void set_search(uint32_t page, KeyPage::Ptr block) {
      const size_t slot = page / kPageSize;
      Block& b = Reach(slot);
      const size_t i = slot & kBlockMask;
      if (!b.nodes[i] && !b.alone[i]) ++count_;
      b.search[i] = block.get();
      b.alone[i] = std::move(block);
    }
    // Hands the search block `page` has alone (find_search) over to `node`,
    // which takes the page's place; the block stays where it is, so pointers
    // to it stay valid.  Changes nothing when it throws.
    void adopt(uint32_t page, NodePtr node) {
      const size_t slot = page / kPageSize;
      Block& b = *blocks_[slot >> kBlockShift];
      const size_t i = slot & kBlockMask;
      auto owner = std::make_shared<KeyPage::Ptr>();
      *owner = std::move(b.alone[i]);
      node->search = std::shared_ptr<const KeyPage>(owner, owner->get());
      b.nodes[i] = std::move(node);
    }
    void erase(uint32_t page) {
      const size_t slot = page / kPageSize;
      if ((slot >> kBlockShift) >= blocks_.size() || !blocks_[slot >> kBlockShift]) return;
      Block& b = *blocks_[slot >> kBlockShift];
      const size_t i = slot & kBlockMask;
      if (b.nodes[i] || b.alone[i]) {
        b.nodes[i].reset();
        b.alone[i].reset();
        b.search[i] = nullptr;
        --count_;
      }
    }
    void clear() {
      blocks_.clear();
      count_ = 0;
    }
    size_t size() const { return count_; }

   private:
    static constexpr size_t kBlockShift = 6;
    static constexpr size_t kPagesPerBlock = size_t(1) << kBlockShift;
    static constexpr size_t kBlockMask = kPagesPerBlock - 1;
    struct Block {
      const KeyPage* search[kPagesPerBlock] = {};  // nodes[i]->search or alone[i], side by side
      NodePtr nodes[kPagesPerBlock];
      KeyPage::Ptr alone[kPagesPerBlock];  // the search blocks of pages without a node
    };
    // The block of `slot`, made when it has none.
    Block& Reach(size_t slot) {
      const size_t at = slot >> kBlockShift;
      if (at >= blocks_.size()) blocks_.resize(std::max(at + 1, blocks_.size() * 2));
      if (!blocks_[at]) blocks_[at] = std::make_unique<Block>();
      return *blocks_[at];
    }
    std::vector<std::unique_ptr<Block>> blocks_;
    size_t count_ = 0;
  };
  PageTable cache_;
  // LoadSearch's buffers for one leaf's keys and record numbers.
  std::string scratch_keys_;
  std::vector<uint32_t> scratch_recnos_;
  // Every change of cache_ other than adding a page counts here; the page
  // Load returned last (hot_) stands for its page while the count is the same.
  uint64_t cache_epoch_ = 0;
  // The leaves the last walk steps decoded (SearchWalk), valid in the cache
  // epoch they were read in: every change of a page moves the epoch on.
  WalkBlock walk_[2];
  int walk_turn_ = 0;
  // The pages walks read ahead (LoadSearch with `walk`).
  RunReader run_;
  uint32_t hot_page_ = 0;
  uint64_t hot_epoch_ = 0;
  NodePtr hot_;
  void ClearCache() {
    run_.Forget();
    cache_.clear();
    hot_.reset();
    ++cache_epoch_;
  }
  void ErasePage(uint32_t page) {
    cache_.erase(page);
    ++cache_epoch_;
  }
};

}  // namespace trv::index
