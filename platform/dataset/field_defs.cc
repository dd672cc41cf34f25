/*
 * Builds lists of field and index definitions, and turns a field definition into a live field.
 * Each list owns its entries through unique_ptr. Names are found by a linear scan that ignores
 * case, so when two entries share a name the earlier one wins. Clear empties a list and resets its
 * updated flag, so the list reads as not yet filled.
 */
#include "dataset/field_defs.h"

#include "dataset/field.h"
#include "rtl/strings.h"

namespace db {

TField* TFieldDef::CreateField(TFields& fields) const {
  // The unknown type is refused before any field object is made.
  if (data_type_ == ftUnknown) DatabaseError("Field '" + name_ + "' is of an unknown type");
  std::unique_ptr<TField> field = CreateFieldOfType(data_type_, size_);
  field->SetFieldName(name_);
  field->SetFieldNo(field_no_);
  field->SetRequired(required_);
  // The new field is moved into fields, which owns it from here on.
  return fields.Add(std::move(field));
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  // Count() + 1 is read before push_back, so the third definition added gets field number 3.
  defs_.push_back(std::make_unique<TFieldDef>(name, type, size, required, Count() + 1));
  return *defs_.back();
}

const TFieldDef* TFieldDefs::Find(const std::string& name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : defs_[static_cast<size_t>(i)].get();
}

int TFieldDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (rtl::SameText(defs_[i]->Name(), name)) return static_cast<int>(i);
  }
  return -1;
}

void TFieldDefs::Clear() {
  defs_.clear();
  updated_ = false;
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  defs_.push_back(std::make_unique<TIndexDef>(name, fields, options));
  return *defs_.back();
}

const TIndexDef* TIndexDefs::Find(const std::string& name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : defs_[static_cast<size_t>(i)].get();
}

int TIndexDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (rtl::SameText(defs_[i]->Name(), name)) return static_cast<int>(i);
  }
  return -1;
}

void TIndexDefs::Clear() {
  defs_.clear();
  updated_ = false;
}

}  // namespace db
