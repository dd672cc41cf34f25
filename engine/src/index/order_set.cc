// Placeholder until the index files land: a work area without orders.
#include "index/order_set.h"

#include "common/error.h"

namespace trv::index {
namespace {

class NoOrders final : public OrderSet {
 public:
  explicit NoOrders(TableContext&) {}
  int Create(const std::filesystem::path&, const std::string&, const std::string&, IndexOption, bool,
             const std::string&) override { return Refuse(); }
  int Open(const std::filesystem::path&) override { return Refuse(); }
  void OpenProduction() override {}
  void CloseAll() override {}
  void CloseActive() override {}
  void Reindex() override {}
  int count() const override { return 0; }
  int active() const override { return 0; }
  void SetActive(int order) override { if (order != 0) Refuse(); }
  const OrderInfo& info(int) const override { static OrderInfo none; return none; }
  int FindTag(const std::string&) const override { return 0; }
  void BeforeWrite(uint32_t) override {}
  void AfterWrite(uint32_t) override {}
  void AfterAppend(uint32_t) override {}
  void AfterZap() override {}
  void AfterPack() override {}
  uint32_t First() override { return 0; }
  uint32_t Last() override { return 0; }
  uint32_t Next(uint32_t) override { return 0; }
  uint32_t Prev(uint32_t) override { return 0; }
  uint32_t Seek(const std::string&, bool* found) override { *found = false; return 0; }
  double PositionOf(uint32_t) override { return 0; }
  uint32_t AtPosition(double) override { return 0; }
  bool SetScope(const std::string*, const std::string*) override { return false; }
  std::string ScopeLow() const override { return {}; }
  uint32_t Query(const std::string&) override { return 0; }
  int QueryTest(const std::string&) override { return 0; }
  uint32_t QueryRecCount() const override { return 0; }
  void SetQueryBit(uint32_t, bool) override {}
  bool QueryBit(uint32_t) const override { return true; }
  bool HasQuery() const override { return false; }
  void SetFilter(const std::string&) override {}
  std::string FilterText() const override { return {}; }
  bool PassesFilter(uint32_t) override { return true; }

 private:
  static int Refuse() { throw EngineError(kErrIndexNotFound, "Indexes are not available"); }
};

}  // namespace

std::unique_ptr<OrderSet> OrderSet::Create(TableContext& table) { return std::make_unique<NoOrders>(table); }

}  // namespace trv::index
