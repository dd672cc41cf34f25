// A work area stand-in for the order tests: a DBF copied into a temporary
// folder, held in memory, with the calls storage makes into its OrderSet around
// writes and appends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture_support.h"
#include "index/order_set.h"

namespace trv::index::testing {

class FakeTable final : public TableContext, public RecordSource {
 public:
  // Copies the fixture `dbf_name` (and `extra` files beside it) into `dir`.
  FakeTable(const std::filesystem::path& dir, const std::string& dbf_name, int driver,
            const std::vector<std::string>& extra = {});
  OrderSet& orders() { return *orders_; }
  Dbf& dbf() { return dbf_; }
  void set_exclusive(bool on) { exclusive_ = on; }

  // Changes one field of a record the way storage does (old record, write, new record).
  void Replace(uint32_t recno, const std::string& field, const std::string& raw);
  void SetDeleted(uint32_t recno, bool deleted);
  uint32_t Append(const std::vector<std::pair<std::string, std::string>>& fields);
  // The records in the active order, walking forwards or backwards.
  std::vector<uint32_t> Walk(bool backwards = false);

  // TableContext
  RecordSource& source() override { return *this; }
  uint32_t RecCount() const override { return uint32_t(dbf_.records.size()) - hidden_; }
  // The last `n` records stay out of RecCount() until RefreshRecCount (records
  // another program appended after this open read the count).
  void HideLast(uint32_t n) { hidden_ = n; }
  uint32_t RefreshRecCount() override {
    hidden_ = 0;
    return RecCount();
  }
  void LoadRecord(uint32_t recno) override { current_ = recno; }
  void ReadRecord(uint32_t recno, std::string* buffer) override { *buffer = dbf_.records.at(recno - 1); }
  bool Visible(uint32_t recno) override;
  const std::filesystem::path& TablePath() const override { return path_; }
  int Driver() const override { return driver_; }
  bool ReadOnly() const override { return false; }
  bool Exclusive() const override { return exclusive_; }
  bool Progress(int) override { return true; }
  bool ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) override;

  // RecordSource
  const char* RecordBuffer() const override;
  uint32_t RecNo() const override { return current_; }
  void ReadMemo(const FieldBinding&, std::string* out) override { out->clear(); }

 private:
  std::filesystem::path path_;
  int driver_;
  bool exclusive_ = true;
  Dbf dbf_;
  uint32_t current_ = 0;
  uint32_t hidden_ = 0;
  std::string blank_;
  std::unique_ptr<OrderSet> orders_;
};

}  // namespace trv::index::testing
