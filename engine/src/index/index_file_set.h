// The index files of one work area and the orders they hold: opening,
// creating, closing and rebuilding them (index builds collect their keys
// through index/key_collect.h), which order is active, and the keys kept in
// step with every change of the table (maintenance, the marks of orders being
// written, roll-your-own entries).  Navigation through the orders is
// index/order_navigator.h's, queries and filters index/query_state.h's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/value.h"
#include "index/file_lock.h"
#include "index/key_batch.h"
#include "index/order.h"
#include "index/order_info.h"
#include "index/table_context.h"

namespace trv::index {

// The stored key a seek for `text` looks for in `o` (padded to the key's
// length for character keys under SET EXACT).
std::string SeekKey(const Order& o, const std::string& text);

class IndexFileSet {
 public:
  explicit IndexFileSet(TableContext& table) : table_(table) {}
  // Takes this open's finished marks out of the files.
  ~IndexFileSet();
  IndexFileSet(const IndexFileSet&) = delete;
  IndexFileSet& operator=(const IndexFileSet&) = delete;

  // --- opening, creating, closing (as OrderSet's: each returns the order made active) ---
  int Create(const std::filesystem::path& file, const std::string& tag, const std::string& key, IndexOption option,
             bool descending, const std::string& condition);
  int Open(const std::filesystem::path& file);
  void OpenProduction();
  void CloseAll();
  void CloseActive();
  // Rebuilds every open order from the table.  Roll-your-own orders keep their
  // entries when `keep_custom` (a reindex), else they start empty (pack, zap:
  // the record numbers they held are gone).
  void Rebuild(bool keep_custom);
  // tq_TagDelete: removes a tag from its compound file (or closes and deletes a
  // single-order file).  Throws kErrOrderNotFound.
  void DeleteTag(const std::string& tag);

  int count() const { return int(orders_.size()); }
  int active() const { return active_; }
  void SetActive(int order);
  const OrderInfo& info(int order) const { return orders_.at(size_t(order - 1))->info; }
  int FindTag(const std::string& tag) const;
  const std::vector<std::unique_ptr<Order>>& orders() const { return orders_; }
  // The active order (null: natural order).
  Order* ActiveOrder() {
    if (active_ <= 0 || active_ > count()) return nullptr;
    return orders_[size_t(active_ - 1)].get();
  }
  // The active order for navigation through its keys: a stale one is an error
  // (kErrIndexStale).
  Order* Active() {
    Order* o = ActiveOrder();
    if (o && o->Stale()) ThrowStale(*o);
    return o;
  }
  bool ActiveDescending() const;
  // Counts every change of which orders there are, which is active, or what
  // their files hold as a whole (open, close, rebuild, SetActive): a cursor
  // kept from before stands nowhere.
  uint64_t layout() const { return layout_; }
  TableContext& table() const { return table_; }

  // --- maintenance (as OrderSet's) ---
  void BeforeWrite(uint32_t recno);
  void AfterWrite(uint32_t recno);
  void AfterAppend(uint32_t recno);
  void BeforeRecordWrite(bool appended, bool continued);
  void BeginChange();
  void EndChange();
  void StopChange();
  std::vector<std::string> StaleOrders() const;
  void Flush(bool sync);

  // --- keys of the current record ---
  // As OrderSet::KeyText.
  std::string KeyText(int order);
  // Roll-your-own orders: adds / drops the current record under `key` in the
  // active order (as OrderSet::KeyAdd / KeyDrop).
  bool KeyAdd(const std::string* key);
  bool KeyDrop(const std::string* key);

 private:
  struct TagPlan {
    std::string name;
    std::string key, condition;
    bool unique = false, descending = false, roll_your_own = false;
  };

  int BuildCompoundTag(const std::filesystem::path& file_in, Format format, bool production, const TagPlan& plan);
  std::unique_ptr<SoleHold> HoldAlone(const std::filesystem::path& path);
  int FindTagIn(const std::filesystem::path& file, const std::string& tag);
  int OpenFile(const std::filesystem::path& path, Format format, bool production, int at);
  int OpenFileOnly(const std::filesystem::path& path, Format format, bool production, int at);
  bool ResolveMarks(IndexFile& f);
  bool Whole(Order& o);
  bool Mend(Order& o);
  bool Reachable(Order& o);
  static std::string OrderName(const Order& o);
  [[noreturn]] static void ThrowStale(const Order& o);
  void MarkOrder(Order& o);
  void DropChangeLocks() { change_locks_.clear(); }
  void FailChange();
  void ReleaseMarks(IndexFile& f);
  int CloseFile(const std::filesystem::path& path);
  bool Maintained(const IndexFile& f) const;
  Format DefaultSingleFormat() const;
  void MarkProduction(bool production, Format format, bool has_tags);
  bool IsProductionPath(const std::filesystem::path& file) const;
  std::unique_ptr<expr::Expression> Compile(const std::string& text);
  void CheckNewKey(const std::string& text);
  void Prepare(Order& o, int stored_length);
  void EvalKey(Order& o, std::string* out) { o.EvalKey(&scratch_, out); }
  static bool Included(Order& o) { return !o.condition || o.condition->EvaluateLogical(); }
  static void AddEntry(Order& o, const std::string& key, uint32_t recno);
  std::string EntryKey(Order& o, const std::string* text);
  KeyBatch Collect(Order& o, bool stored_descending, size_t sharing = 1);
  std::unique_ptr<Order> PlanOrder(const TagPlan& plan, KeyFamily family, const std::filesystem::path& path);
  static int TypeCode(const OrderInfo& info);
  std::vector<KeyEntry> ReadEntries(Order& o);
  void BuildSingle(const std::filesystem::path& path, Format format, const TagPlan& plan,
                   const std::vector<KeyEntry>* custom = nullptr);
  static CdxFile::TagSource TagSourceOf(const Order& o, const KeyBatch* entries);
  std::map<std::string, std::vector<KeyEntry>> ReadTags(IndexFile& f);
  // Adds the tag `plan` to the compound file at `path` (held alone, not open
  // here) behind the tags it holds; false, with nothing written, when the
  // file does not exist or must be written whole.
  bool AddToCompound(const std::filesystem::path& path, const TagPlan& plan);
  void WriteCompound(const std::filesystem::path& path, Format format, const std::vector<TagPlan>& tags,
                     const std::map<std::string, std::vector<KeyEntry>>& existing);

  TableContext& table_;
  std::vector<std::unique_ptr<IndexFile>> files_;
  bool in_change_ = false;  // between BeginChange and EndChange
  // A shared open's locks of the files a change writes, held from before the
  // record is written until its keys are in and the marks gone.
  std::vector<std::unique_ptr<FileLock>> change_locks_;
  void HoldChangeLocks(const std::vector<Order*>& changing);
  std::vector<std::unique_ptr<Order>> orders_;
  int active_ = 0;
  uint64_t layout_ = 0;
  Value scratch_;
  int progress_base_ = 0, progress_span_ = 100;
};

}  // namespace trv::index
