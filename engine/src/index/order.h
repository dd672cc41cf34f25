// What an order set keeps of its index files and their orders: the open
// file with its locking state, and each order with its compiled key and FOR
// expressions (index/index_file_set.h holds them; navigation, the query
// state, the key collection and the query optimiser read them too).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/value.h"
#include "expr/expression.h"
#include "index/cdx_file.h"
#include "index/change_count.h"
#include "index/key_codec.h"
#include "index/key_tree.h"
#include "index/ntx_file.h"
#include "index/order_info.h"
#include "index/page_file.h"

namespace trv::index {

// The kind of an index file, as its extension names it.
enum class Format { kNtx, kIdx, kCdx, kQtx };

struct IndexFile {
  std::filesystem::path path;
  Format format = Format::kNtx;
  bool production = false;
  std::unique_ptr<NtxFile> ntx;
  std::unique_ptr<CdxFile> cdx;
  int lock_depth = 0;
  bool lock_exclusive = false;
  bool counted = false;  // this open added its unfinished change to the file's count
  bool failed = false;   // a change of this open did not reach the file completely
  bool stale = false;    // keys may be missing: a writer stopped in the middle of a change
  // The first bytes of the file, which every change alters (counters, root,
  // free list, count of unfinished changes), as this open last saw them with
  // the file locked and its pages current; empty when unknown.
  std::string seen;
  // The file as the file system described it when this open last held its
  // lock (after its own changes): a change of it that the header does not show
  // (a program that rewrote the file in place) makes the cached pages suspect.
  FileStamp stamp;
  // When this open last checked the file with its lock held (steady clock, ns):
  // reads without the lock trust the cached pages for a short while only.
  int64_t checked_ns = 0;
  PageFile& file() { return ntx ? ntx->file() : cdx->file(); }
  std::string ReadSignature() {
    std::string s(size_t(ChangeCountOffset() + 4), '\0');
    file().Read(0, s.size(), s.data());
    return s;
  }
  void Refresh() {
    if (ntx) ntx->Refresh();
    else cdx->Refresh();
  }
  // Drops every cached page and reads the headers again.
  void Reload() {
    if (ntx) ntx->Reload();
    else cdx->Reload();
  }
  uint64_t ChangeCountOffset() const { return ntx ? kNtxChangeCountOffset : kCdxChangeCountOffset; }
  // The count as the file holds it now.
  uint16_t ReadChangeCount() {
    char raw[4];
    file().Read(ChangeCountOffset(), 4, raw);
    return DecodeChangeCount(raw);
  }
  void WriteChangeCount(uint16_t count) {
    char raw[4];
    EncodeChangeCount(count, raw);
    file().Write(ChangeCountOffset(), raw, 4);
  }
  // A count (as last read) above this open's own share with nobody else
  // holding the writers' byte: a writer stopped half-way.
  bool WriterStopped() {
    uint16_t count = ntx ? ntx->change_count() : cdx->change_count();
    return count > (counted ? 1 : 0) && !file().OtherWriters();
  }
};

struct Order {
  OrderInfo info;
  IndexFile* file = nullptr;
  KeyTree* tree = nullptr;
  KeyFamily family = KeyFamily::kText;
  int decimals = 0;
  std::unique_ptr<expr::Expression> key;
  std::unique_ptr<expr::Expression> condition;
  std::string canonical;   // canonical text of the key expression
  bool flipped = false;    // tq_IndexFlip
  // The order's own scope (tq_SetScope while it is active): each order keeps
  // its own, a new order has none.  The texts as given, and as stored keys.
  struct Scope {
    bool has_low = false, has_high = false;
    std::string low, high, low_key, high_key;
  } scope;
  // Maintenance: the key and FOR result of the record before the write.
  std::string old_key;
  bool old_in = false;
  bool have_old = false;

  // The key of the record the work area shows, as the order stores it
  // (`scratch` holds the value on its way).
  void EvalKey(Value* scratch, std::string* out) {
    key->Evaluate(scratch);
    EncodeKey(family, info.key_type, *scratch, info.key_length, decimals, out);
  }
  bool descending() const { return info.descending != flipped; }
  // Whether the logical order walks the tree backwards.
  bool backwards() const { return descending() != tree->StoresDescending(); }
};

}  // namespace trv::index
