// Field and index definitions: what a dataset's underlying table holds, as
// the dataset class reads it at open (TFieldDefs) and which indexes it offers
// (TIndexDefs).  Fields are created from field definitions.
#ifndef TABULIX_DATASET_FIELD_DEFS_H_
#define TABULIX_DATASET_FIELD_DEFS_H_

#include <memory>
#include <string>
#include <vector>

#include "dataset/db_common.h"

namespace db {

class TField;
class TFields;

class TFieldDef {
 public:
  TFieldDef(std::string name, TFieldType type, int size, bool required, int field_no)
      : name_(std::move(name)), data_type_(type), size_(size), required_(required), field_no_(field_no) {}
  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return data_type_; }
  int Size() const { return size_; }
  bool Required() const { return required_; }
  // Position from 1 in the definitions.
  int FieldNo() const { return field_no_; }
  int Precision() const { return precision_; }
  void SetPrecision(int digits) { precision_ = digits; }
  // Creates the field object of this definition and adds it to a dataset's
  // fields (data kind, field number and name set).  Raises EDatabaseError for
  // ftUnknown.
  TField* CreateField(TFields& fields) const;

 private:
  std::string name_;
  TFieldType data_type_;
  int size_;
  bool required_;
  int field_no_;
  int precision_ = 0;
};

class TFieldDefs {
 public:
  int Count() const { return static_cast<int>(defs_.size()); }
  const TFieldDef& operator[](int index) const { return *defs_[static_cast<size_t>(index)]; }
  // Appends a definition; its field number is its position from 1.
  TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  // Without regard to case; nullptr when absent.
  const TFieldDef* Find(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  void Clear();
  // False until filled since the last change of the underlying table.
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }

 private:
  std::vector<std::unique_ptr<TFieldDef>> defs_;
  bool updated_ = false;
};

enum TIndexOption {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
  ixNonMaintained = 32
};
using TIndexOptions = unsigned;

class TIndexDef {
 public:
  TIndexDef(std::string name, std::string fields, TIndexOptions options)
      : name_(std::move(name)), fields_(std::move(fields)), options_(options) {}
  const std::string& Name() const { return name_; }
  // Field names separated by ";" (empty for expression indexes).
  const std::string& Fields() const { return fields_; }
  void SetFields(std::string fields) { fields_ = std::move(fields); }
  // Key expression of an expression index.
  const std::string& Expression() const { return expression_; }
  void SetExpression(std::string expression) { expression_ = std::move(expression); }
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions options) { options_ = options; }
  // The file that holds the index.
  const std::string& Source() const { return source_; }
  void SetSource(std::string source) { source_ = std::move(source); }

 private:
  std::string name_, fields_, expression_, source_;
  TIndexOptions options_;
};

class TIndexDefs {
 public:
  int Count() const { return static_cast<int>(defs_.size()); }
  const TIndexDef& operator[](int index) const { return *defs_[static_cast<size_t>(index)]; }
  TIndexDef& operator[](int index) { return *defs_[static_cast<size_t>(index)]; }
  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
  // Without regard to case; nullptr when absent.
  const TIndexDef* Find(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  void Clear();
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }

 private:
  std::vector<std::unique_ptr<TIndexDef>> defs_;
  bool updated_ = false;
};

}  // namespace db

#endif  // TABULIX_DATASET_FIELD_DEFS_H_
