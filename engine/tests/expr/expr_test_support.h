// A table in memory laid out as DBF records are (deletion flag, then the fields'
// bytes), with a memo store addressed by 10-character block numbers, and the
// work areas the expression tests compile against.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_source.h"
#include "expr/expression.h"

namespace trv::testing {

struct FieldDef {
  std::string name;
  char type;
  int width;
  int decimals;
};

class MemoryTable : public RecordSource {
 public:
  explicit MemoryTable(std::vector<FieldDef> fields);

  // Appends a record from one text per field, written as the DBF holds it
  // (N right-aligned, D as YYYYMMDD, L as T/F, M as the memo text itself).
  void Append(const std::vector<std::string>& values, bool deleted = false);
  void Go(uint32_t recno) { current_ = recno; }

  const char* RecordBuffer() const override { return records_[current_ - 1].data(); }
  uint32_t RecNo() const override { return current_; }
  uint32_t RecCount() const override { return static_cast<uint32_t>(records_.size()); }
  void ReadMemo(const FieldBinding& field, std::string* out) override;

  bool Bind(std::string_view name, FieldBinding* out);
  int record_size() const { return record_size_; }

 private:
  std::vector<FieldDef> fields_;
  std::vector<int> offsets_;
  int record_size_ = 1;
  std::vector<std::string> records_;
  std::vector<std::string> memos_;  // block n holds memos_[n - 1]
  uint32_t current_ = 1;
};

// Work areas by alias; the first one added is the default table.
class WorkAreas : public FieldResolver, public expr::WorkAreaContext {
 public:
  void Add(std::string alias, MemoryTable* table);
  bool ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) override;
  RecordSource* DefaultSource() override { return areas_.empty() ? nullptr : areas_[0].second; }
  std::string Alias() override { return areas_.empty() ? std::string() : areas_[0].first; }
  int WorkAreaNumber() override { return 1; }
  int ActiveOrder() override { return 1; }
  std::string OrderKey(int order) override { return order <= 1 ? "UPPER(NAME)" : std::string(); }
  std::string TagKeyValue(std::string_view tag) override;

 private:
  std::vector<std::pair<std::string, MemoryTable*>> areas_;
};

}  // namespace trv::testing
