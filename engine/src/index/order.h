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
  // This open's marks in the file (orders it is writing); it holds the
  // writers' byte while it has any.
  int own_marks = 0;
  // Marks of a writer that is gone, seen while the file was open (FileLock):
  // the orders they name are in doubt until the file is opened again.
  bool suspect = false;
  OrderMarks suspect_marks;
  // The first bytes of the file, which every change alters (counters, root,
  // free list, marks of unfinished changes), as this open last saw them with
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
  // The marks as the file holds them now.
  OrderMarks ReadMarks() {
    OrderMarks m;
    if (ntx || cdx->kind() == CdxFile::Kind::kSingle) {
      char raw[4];
      file().Read(ChangeCountOffset(), 4, raw);
      m.total = DecodeChangeCount(raw);
    } else {
      char raw[6 * kMarkSlots + 4];
      file().Read(kCdxMarkSlotsOffset, sizeof raw, raw);
      m.DecodeSlots(raw);
    }
    return m;
  }
  // One write of at most 64 bytes within a page.
  void WriteMarks(const OrderMarks& m) {
    if (ntx || cdx->kind() == CdxFile::Kind::kSingle) {
      char raw[4];
      EncodeChangeCount(m.total, raw);
      file().Write(ChangeCountOffset(), raw, 4);
    } else {
      char raw[6 * kMarkSlots + 4];
      m.EncodeSlots(raw);
      file().Write(kCdxMarkSlotsOffset, raw, sizeof raw);
    }
  }
  // Marks (as last read) beyond this open's own with nobody else holding the
  // writers' byte: a writer stopped half-way.
  bool WriterStopped() {
    uint16_t count = ntx ? ntx->change_count() : cdx->change_count();
    return count > own_marks && !file().OtherWriters();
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
  // Maintenance: the key and FOR result of the record before the write, and
  // of the record being written (known before it reaches the table).
  std::string old_key, new_key;
  bool old_in = false, new_in = false;
  bool have_old = false, have_new = false;
  // Unfinished changes: the order's name in its file's marks (the offset of
  // its tag header in a compound file, else 0); whether this open marked it
  // for a change it is writing; whether a change of this open failed half-way
  // (the mark stays for the next open to check); whether it was found damaged
  // after a writer stopped, or is named by marks of a writer that stopped
  // while it was open (stale: error 605 until it is rebuilt).
  uint32_t mark_id = 0;
  bool marked = false;
  bool failed = false;
  bool stale = false;
  bool check_failed = false;  // the check on opening found it damaged
  bool Stale() const {
    return stale || failed || (file->suspect && file->suspect_marks.Marks(mark_id));
  }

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
