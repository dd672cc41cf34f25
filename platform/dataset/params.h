// Parameters of a query: named, typed values (TParam) in a list (TParams)
// that can be filled from the ":name" markers of a statement text.
#ifndef TABULIX_DATASET_PARAMS_H_
#define TABULIX_DATASET_PARAMS_H_

#include <memory>
#include <string>
#include <vector>

#include "dataset/db_common.h"
#include "dataset/variant.h"

namespace db {

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
 public:
  TParam(std::string name, TParamType param_type, TFieldType data_type)
      : name_(std::move(name)), param_type_(param_type), data_type_(data_type) {}
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TParamType ParamType() const { return param_type_; }
  void SetParamType(TParamType type) { param_type_ = type; }
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type) { data_type_ = type; }
  // True once a value (null included) was assigned.
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }

  const Variant& Value() const { return value_; }
  // Assigning a value also sets the data type when it was ftUnknown.
  void SetValue(const Variant& value);
  bool IsNull() const { return value_.IsNull(); }
  void Clear();

  std::string AsString() const { return value_.AsString(); }
  void SetAsString(const std::string& value) { Assign(Variant(value), ftString); }
  int32_t AsInteger() const { return static_cast<int32_t>(value_.AsInteger()); }
  void SetAsInteger(int32_t value) { Assign(Variant(value), ftInteger); }
  double AsFloat() const { return value_.AsFloat(); }
  void SetAsFloat(double value) { Assign(Variant(value), ftFloat); }
  bool AsBoolean() const { return value_.AsBoolean(); }
  void SetAsBoolean(bool value) { Assign(Variant(value), ftBoolean); }
  double AsDateTime() const { return value_.AsDateTime(); }
  void SetAsDate(double value) { Assign(Variant::FromDateTime(value), ftDate); }
  void SetAsDateTime(double value) { Assign(Variant::FromDateTime(value), ftDateTime); }
  void SetAsMemo(const std::string& value) { Assign(Variant(value), ftMemo); }
  void SetAsBlob(const std::string& value) { Assign(Variant(value), ftBlob); }

 private:
  void Assign(Variant value, TFieldType type);

  std::string name_;
  TParamType param_type_;
  TFieldType data_type_;
  Variant value_;
  bool bound_ = false;
};

class TParams {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TParam& operator[](int index) const;
  TParam& CreateParam(TFieldType type, const std::string& name, TParamType param_type);
  // Without regard to case; nullptr when absent.
  TParam* FindParam(const std::string& name) const;
  // Raises EDatabaseError "Parameter 'X' not found".
  TParam& ParamByName(const std::string& name) const;
  void Clear() { items_.clear(); }
  // Copies the values of same-named parameters from `other`.
  void AssignValues(const TParams& other);
  // Reads the ":name" markers of a statement (outside quotes; "::" is a
  // literal colon) and, when do_create, adds one input parameter per new name
  // in order.  Returns the text with each marker replaced by "?".
  std::string ParseSQL(const std::string& sql, bool do_create);

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace db

#endif  // TABULIX_DATASET_PARAMS_H_
