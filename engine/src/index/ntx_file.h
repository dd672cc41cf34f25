// NTX index files (one order per file, 1024-byte pages, keys as text).
//
// Layout: a 1024-byte header (signature 6, or 7 when the order has a FOR
// condition; a change counter; root page offset; free list; item size; key size
// and decimals; items per page and half of it; the key expression; unique and
// descending flags; the FOR condition; the order name), then pages.  A page
// holds a count, a table of max_items + 1 item offsets and the item slots; each
// item is (left child page offset, record number, key).  The slot after the
// last item carries the right-most child.  The tree is a B-tree: entries live in
// inner pages as well as in leaves.  Descending orders store their keys in
// descending order.  Equal keys may stand in any record order (other programs
// leave them so after an edit; ours adds a key in record order among its equals).
//
// Nothing read from a page is trusted: counts, offsets and child pointers are
// checked against the page and the file, an inner page must have keys and a
// child behind every key, a page below the root must have keys, and walks must
// not step back in key order nor show a record twice under one key: a
// damaged file gives kErrIndexCorrupt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/key_batch.h"
#include "index/key_head.h"
#include "index/key_tree.h"
#include "index/page_file.h"
#include "index/page_slots.h"

namespace trv::index {

struct NtxHeader {
  uint16_t signature = 6;
  uint16_t version = 1;  // changes with every update (readers of other processes notice)
  uint32_t root = 0;
  uint32_t free_page = 0;
  uint16_t item_size = 0;
  uint16_t key_size = 0;
  uint16_t decimals = 0;
  uint16_t max_items = 0;
  uint16_t half_page = 0;
  std::string key_expr;
  std::string for_expr;
  std::string tag_name;
  bool unique = false;
  bool descending = false;
  bool custom = false;  // roll-your-own: holds only the keys added by the caller (byte 279)
};

class NtxFile final : public KeyTree {
 public:
  static constexpr int kPageSize = 1024;
  static constexpr int kMaxKeyLength = 256;

  // Opens and checks the header.  Throws kErrIndexCorrupt on a damaged header.
  static std::unique_ptr<NtxFile> Open(const std::filesystem::path& path, bool read_only);
  // Writes a new file (through a temporary file and a rename) holding `entries`,
  // which are in the stored order of the header's direction.  Fills in the page
  // geometry of `header`.
  static void Build(const std::filesystem::path& path, NtxHeader header, const KeyBatch& entries);
  static void Build(const std::filesystem::path& path, NtxHeader header, const std::vector<KeyEntry>& entries);
  // The geometry fields for a key of `key_size` bytes.
  static void SetGeometry(NtxHeader* header, int key_size, int decimals);

  const NtxHeader& header() const { return header_; }
  PageFile& file() { return *file_; }

  int key_length() const override { return header_.key_size; }
  bool StoresDescending() const override { return header_.descending; }
  bool First(Cursor* c) override;
  bool Last(Cursor* c) override;
  bool SeekPrefix(Cursor* c, std::string_view prefix, bool after) override;
  bool SeekEntry(Cursor* c, std::string_view key, uint32_t recno) override;
  bool Next(Cursor* c) override;
  bool Prev(Cursor* c) override;
  double Fraction(std::string_view key, uint32_t recno) override;
  bool SeekFraction(Cursor* c, double fraction) override;
  void Insert(std::string_view key, uint32_t recno) override;
  bool Remove(std::string_view key, uint32_t recno) override;
  uint64_t generation() const override { return generation_; }
  uint64_t content_generation() const override { return content_generation_; }
  void Refresh() override;
  // Reads the header again and drops every cached page, whatever the header
  // says: the file changed without its counters (rewritten in place).
  void Reload();
  uint64_t Verify() override;

  // Writes the header's change counter after a batch of updates.
  void CommitHeader();
  // The count of unfinished record changes as last read (on opening and by Refresh).
  uint16_t change_count() const { return change_count_; }

 private:
  friend class NtxFileTestPeer;  // tests/index/ntx_build_test.cc: the header encoder
  // A page as read and checked (key_head.h).
  using Node = KeyPage;
  // A page while maintenance changes it.
  struct Item {
    uint32_t child = 0;
    uint32_t recno = 0;
    std::string key;
  };
  struct Work {
    uint32_t page = 0;
    std::vector<Item> items;
    uint32_t right = 0;
    bool leaf() const { return right == 0 && (items.empty() || items[0].child == 0); }
    uint32_t child(int i) const { return i < int(items.size()) ? items[size_t(i)].child : right; }
    void set_child(int i, uint32_t page) {
      if (i < int(items.size())) items[size_t(i)].child = page; else right = page;
    }
  };
  using NodePtr = KeyPage::Ptr;

  NtxFile(std::unique_ptr<PageFile> file, NtxHeader header);
  static NtxHeader ParseHeader(const char* raw, const std::filesystem::path& path, uint64_t file_size);
  static void EncodeHeader(const NtxHeader& h, char* raw);
  static void EncodeWork(const NtxHeader& h, const Work& node, char* raw);
  std::string_view KeyAt(const Node& n, int i) const { return n.key(i); }
  // First index in `n` whose entry is not before (key, recno).
  int LowerBound(const Node& n, std::string_view key, uint32_t recno) const;
  // The decoded page, owned by the cache: valid until the next Load, Store or
  // cache drop (callers use one page at a time, with no reference count to pay).
  // `walk`: a step of a walk asks; a page not in the cache is read in a run
  // with the pages after it (run_), and a leaf is decoded into the walk's
  // block (walk_) and stays out of the cache.
  const Node* Load(uint32_t page, bool walk = false) {
    // A walk asks for the leaf it stands on at every step.
    if (walk)
      if (const Node* held = walk_.Find(page, cache_epoch_)) return held;
    if (page % kPageSize == 0)
      if (const NodePtr* cached = cache_.find(page / kPageSize); cached && *cached) return cached->get();
    return LoadPage(page, walk);
  }
  // Load for a page not at hand: reads, checks and decodes it.
  const Node* LoadPage(uint32_t page, bool walk);
  // Child i of `n` (n->child(i) != 0), through the page n noted for it when
  // nothing left the cache since; `n` may be gone afterwards, as after Load.
  const Node* LoadChild(const Node* n, int i);
  Work LoadWork(uint32_t page);
  void Store(const Work& node);
  uint32_t AllocatePage();
  int Compare(std::string_view a, uint32_t ar, std::string_view b, uint32_t br) const;
  // Compares keys alone in stored order (equal keys stand in any record order).
  int CompareKeys(std::string_view a, std::string_view b) const {
    const int c = a.compare(b);
    if (c == 0) return 0;
    return (c < 0) != header_.descending ? -1 : 1;
  }
  // Moves a cursor on a finished child up to the next item; `step` 1 (-1): the
  // item's key must not come before (after) the cursor's key, and no record may
  // show twice while the key stays the same.
  bool Settle(Cursor* c, int step);
  bool SettleBack(Cursor* c, int step);
  // Puts the cursor on item `i` of page `n` (Settle's checks for a step).
  bool Show(Cursor* c, const Node& n, int i, int step);
  // Puts the cursor on entry (key, recno).
  bool Put(Cursor* c, std::string_view key, uint32_t recno);
  // The entry (key, recno) where the (key, record number) order puts it: false
  // (the cursor on the first entry not before it) when it is not there.
  bool SeekOrdered(Cursor* c, std::string_view key, uint32_t recno);
  void Descend(Cursor* c, uint32_t page, bool leftmost);
  // Where each unit (child and the item after it) of inner page `page` starts in
  // the page's share of the order, and the item's share of its unit (Fraction).
  void UnitStarts(uint32_t page, std::vector<double>* starts, std::vector<double>* item);
  void Changed();

  std::unique_ptr<PageFile> file_;
  NtxHeader header_;
  uint64_t generation_ = 1;
  uint64_t content_generation_ = 1;  // KeyTree::content_generation
  uint64_t file_size_ = 0;
  uint16_t change_count_ = 0;
  // Decoded pages by page offset / kPageSize (a direct table: seeks and walks
  // look pages up far more often than they read them), in blocks made as
  // pages are met.
  PageSlots<NodePtr> cache_;
  size_t cached_pages_ = 0;
  // Counts the pages dropped from cache_ (KeyPage::Kid).
  uint64_t cache_epoch_ = 1;
  // The leaf the last walk step decoded (Load with `walk`), and the pages
  // the walk read ahead.
  WalkBlock walk_;
  RunReader run_;
  void DropCache() {
    walk_.Forget();
    run_.Forget();
    cache_.clear();
    cached_pages_ = 0;
    ++cache_epoch_;
  }
};

}  // namespace trv::index
