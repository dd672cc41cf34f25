// The orders of one work area as storage sees them (index/order_set.h), put
// together from three parts: the index files with their orders, builds and
// key maintenance (index/index_file_set.h), navigation and scopes
// (index/order_navigator.h), and the query and filter (index/query_state.h).
#include "index/order_set.h"

#include "index/index_file_set.h"
#include "index/order_navigator.h"
#include "index/query_state.h"

namespace trv::index {
namespace {

// Every call is handed to one of three members (the index files, the query state or the navigator)
// and no state is kept here. Storage's calls around a write, a zap or a pack reach more than one
// of them, in a fixed order.
class OrderSetImpl final : public OrderSet {
 public:
  // Members are built in declaration order, not in the order of this list: files_, then query_
  // (given files_), then nav_ (given files_ and query_). Each therefore gets references to members
  // that are already built. Moving a declaration below one that uses it would hand over an unbuilt
  // object.
  explicit OrderSetImpl(TableContext& table) : files_(table), query_(table, files_), nav_(table, files_, query_) {}

  // --- opening, creating, closing ---
  int Create(const std::filesystem::path& file, const std::string& tag, const std::string& key, IndexOption option,
             bool descending, const std::string& condition) override {
    return files_.Create(file, tag, key, option, descending, condition);
  }
  int Open(const std::filesystem::path& file) override { return files_.Open(file); }
  void OpenProduction() override { files_.OpenProduction(); }
  void CloseAll() override { files_.CloseAll(); }
  void CloseActive() override { files_.CloseActive(); }
  // Rebuilds with true, while AfterZap and AfterPack rebuild with false. The header describes only
  // this path as repairing damaged files, so the two should not be swapped.
  void Reindex() override { files_.Rebuild(true); }
  int count() const override { return files_.count(); }
  int active() const override { return files_.active(); }
  void SetActive(int order) override { files_.SetActive(order); }
  const OrderInfo& info(int order) const override { return files_.info(order); }
  int FindTag(const std::string& tag) const override { return files_.FindTag(tag); }

  // --- maintenance ---
  void BeforeWrite(uint32_t recno) override { files_.BeforeWrite(recno); }
  void AfterWrite(uint32_t recno) override { files_.AfterWrite(recno); }
  // A new record first reaches the index files, then the query state.
  void AfterAppend(uint32_t recno) override {
    files_.AfterAppend(recno);
    query_.AfterAppend(recno);
  }
  // After a zap or pack the orders are rebuilt as a whole rather than maintained record by record.
  // Only after that is the query state told, again files first.
  void AfterZap() override {
    files_.Rebuild(false);
    query_.AfterZap();
  }
  void AfterPack() override {
    files_.Rebuild(false);
    query_.AfterPack();
  }
  // This call and BeginChange, EndChange and StopChange concern only the index files. The query
  // state plays no part in marking or unmarking changed orders.
  void BeforeRecordWrite(bool appended, bool continued) override { files_.BeforeRecordWrite(appended, continued); }
  void BeginChange() override { files_.BeginChange(); }
  void EndChange() override { files_.EndChange(); }
  void StopChange() override { files_.StopChange(); }
  std::vector<std::string> StaleOrders() const override { return files_.StaleOrders(); }
  void Flush(bool sync) override { files_.Flush(sync); }

  // --- navigation ---
  uint32_t First() override { return nav_.First(); }
  uint32_t Last() override { return nav_.Last(); }
  // Every navigation call goes to the navigator. It reads the files and the query state it was
  // built with, so scope, query and filter apply to what it returns.
  uint32_t Next(uint32_t recno) override { return nav_.Next(recno); }
  uint32_t Prev(uint32_t recno) override { return nav_.Prev(recno); }
  uint32_t Seek(std::string_view key, bool* found) override { return nav_.Seek(key, found); }
  uint32_t SeekStored(std::string_view key, bool* found) override { return nav_.SeekStored(key, found); }
  uint32_t SeekLast(std::string_view key, bool* found) override { return nav_.SeekLast(key, found); }
  int Placement(uint32_t recno) override { return nav_.Placement(recno); }
  uint32_t NextIfShown(uint32_t recno, int* placement) override { return nav_.NextIfShown(recno, placement); }
  // Returns false without moving when the navigator cannot reuse its last step. The caller must
  // then fall back to Next.
  bool StepForward(uint32_t recno, uint32_t* next) override { return nav_.StepForward(recno, next); }
  uint32_t NextKey(uint32_t recno, bool forward) override { return nav_.NextKey(recno, forward); }
  bool HoldsEntry(std::string_view key, uint32_t recno) override { return nav_.HoldsEntry(key, recno); }
  void RangeRecords(std::string_view low, std::string_view high, std::vector<uint32_t>* out) override {
    nav_.RangeRecords(low, high, out);
  }
  uint32_t DistinctKeys(std::string_view low, std::string_view high, std::string* out) override {
    return nav_.DistinctKeys(low, high, out);
  }
  double PositionOf(uint32_t recno) override { return nav_.PositionOf(recno); }
  uint32_t KeyNo(uint32_t recno) override { return nav_.KeyNo(recno); }
  uint32_t AtPosition(double fraction) override { return nav_.AtPosition(fraction); }

  // --- scopes, queries and filters ---
  bool SetScope(const std::string* low, const std::string* high) override { return nav_.SetScope(low, high); }
  std::string ScopeLow() const override { return nav_.ScopeLow(); }
  std::string ScopeHigh() const override { return nav_.ScopeHigh(); }
  // Queries and filters live in the query state, while scopes live in the navigator. Clearing one
  // does not touch the other.
  uint32_t Query(const std::string& condition) override { return query_.Query(condition); }
  int QueryTest(const std::string& condition) override { return query_.QueryTest(condition); }
  uint32_t QueryRecCount() const override { return query_.QueryRecCount(); }
  void SetQueryBit(uint32_t recno, bool on) override { query_.SetQueryBit(recno, on); }
  bool QueryBit(uint32_t recno) const override { return query_.QueryBit(recno); }
  uint32_t NextQueryRecord(uint32_t recno) const override { return query_.NextQueryRecord(recno); }
  bool HasQuery() const override { return query_.HasQuery(); }
  void SetFilter(const std::string& condition) override { query_.SetFilter(condition); }
  std::string FilterText() const override { return query_.FilterText(); }
  bool PassesFilter(uint32_t recno) override { return query_.PassesFilter(recno); }
  void SetQueryExact(bool exact) override { query_.SetQueryExact(exact); }
  std::vector<uint64_t> QueryBitmap() const override { return query_.QueryBitmap(); }
  // The bitmap is moved in, so the caller's vector is left unspecified after the call.
  void SetQueryBitmap(std::vector<uint64_t> bits) override { query_.SetQueryBitmap(std::move(bits)); }

  // --- further operations ---
  bool Flip() override { return nav_.Flip(); }
  // Answered by the index files, while Flip is handled by the navigator.
  bool ActiveDescending() const override { return files_.ActiveDescending(); }
  void DeleteTag(const std::string& tag) override { files_.DeleteTag(tag); }
  // With natural order active, active() gives 0, so this asks KeyText for order 0. The header says
  // KeyText returns empty text for no such order.
  std::string CurrentKey() override { return files_.KeyText(files_.active()); }
  std::string KeyText(int order) override { return files_.KeyText(order); }
  bool KeyAdd(const std::string* key) override { return files_.KeyAdd(key); }
  bool KeyDrop(const std::string* key) override { return files_.KeyDrop(key); }

 private:
  // Declared in this order: the query state and the navigator refer to the files.
  IndexFileSet files_;
  QueryState query_;
  OrderNavigator nav_;
};

}  // namespace

// This is the only place the implementation is made. Callers hold just the interface, and
// destroying it tears down nav_, query_ and files_ in that order, so no part outlives the files it
// refers to.
std::unique_ptr<OrderSet> OrderSet::Create(TableContext& table) { return std::make_unique<OrderSetImpl>(table); }

}  // namespace trv::index
