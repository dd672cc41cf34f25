/*
 * Holds DBF-shaped records as strings in memory so expressions can be compiled and evaluated
 * without files. The constructor lays out the fields after the one-byte deletion flag, and Append
 * writes each value at its offset, padded to the field width. Memo texts go to a side list whose
 * 1-based index is written into the field and parsed back by ReadMemo. Bind gives the compiler a
 * field's type, offset and width, and WorkAreas routes an alias, or no alias for the first table,
 * to that table's Bind.
 */
#include "expr_test_support.h"

#include <cstring>

#include "rtl/strings.h"

namespace trv::testing {

using rtl::SameText;

// Offsets start at 1: NAME 20 and AGE 3 sit at 1 and 21, giving a record size of 24.
MemoryTable::MemoryTable(std::vector<FieldDef> fields) : fields_(std::move(fields)) {
  for (const FieldDef& f : fields_) {
    offsets_.push_back(record_size_);
    record_size_ += f.width;
  }
}

void MemoryTable::Append(const std::vector<std::string>& values, bool deleted) {
  std::string record(static_cast<size_t>(record_size_), ' ');
  record[0] = deleted ? '*' : ' ';
  for (size_t i = 0; i < fields_.size() && i < values.size(); ++i) {
    const FieldDef& f = fields_[i];
    std::string v = values[i];
    if (f.type == 'M') {
      if (v.empty()) {
        v.clear();
      } else {
        memos_.push_back(v);
        v = std::to_string(memos_.size());
        // The first memo is written as block 1, right-aligned, as "         1" in a width-10
        // field.
        v.insert(0, static_cast<size_t>(f.width) - v.size(), ' ');
      }
    } else if (f.type == 'N' || f.type == 'F') {
      if (v.size() < static_cast<size_t>(f.width)) v.insert(0, static_cast<size_t>(f.width) - v.size(), ' ');
    }
    v.resize(static_cast<size_t>(f.width), ' ');
    std::memcpy(&record[static_cast<size_t>(offsets_[i])], v.data(), v.size());
  }
  records_.push_back(record);
  current_ = static_cast<uint32_t>(records_.size());
}

void MemoryTable::ReadMemo(const FieldBinding& field, std::string* out) {
  std::string_view ref(RecordBuffer() + field.offset, field.width);
  uint32_t block = 0;
  // Only digits count, so a blank field gives block 0 and an empty memo.
  for (char c : ref)
    if (c >= '0' && c <= '9') block = block * 10 + static_cast<uint32_t>(c - '0');
  out->clear();
  if (block >= 1 && block <= memos_.size()) *out = memos_[block - 1];
}

bool MemoryTable::Bind(std::string_view name, FieldBinding* out) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!SameText(fields_[i].name, name)) continue;
    out->source = this;
    out->field_index = static_cast<int16_t>(i);
    out->type = fields_[i].type;
    out->offset = static_cast<uint16_t>(offsets_[i]);
    out->width = static_cast<uint16_t>(fields_[i].width);
    out->decimals = static_cast<uint16_t>(fields_[i].decimals);
    return true;
  }
  return false;
}

void WorkAreas::Add(std::string alias, MemoryTable* table) { areas_.emplace_back(std::move(alias), table); }

bool WorkAreas::ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) {
  if (areas_.empty()) return false;
  if (alias.empty()) return areas_[0].second->Bind(name, out);
  for (auto& [a, table] : areas_)
    if (SameText(a, alias)) return table->Bind(name, out);
  return false;
}

std::string WorkAreas::TagKeyValue(std::string_view tag) {
  return SameText(tag, "BYNAME") ? std::string("JOHN SMITH") : std::string();
}

}  // namespace trv::testing
