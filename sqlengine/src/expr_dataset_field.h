// Fields of the data-access framework as the expression language reads them.
#pragma once

#include <string>
#include <string_view>

#include "dataset/db_common.h"
#include "expr_fields.h"

namespace db {
class TField;
}

namespace sqlengine {

// The expression type of a field type: texts and binary types (blob, memo,
// graphic) ttString; small, plain, word, auto-increment and large integers
// ttInteger; logicals ttBoolean; floats, currency, dates and times ttFloat;
// any other type `default_type`.
TExprType FieldTypeToExprType(db::TFieldType type, TExprType default_type);

// A framework field read by expression nodes (TFieldExpr, TFilterFieldExpr,
// TResultSetFieldExpr).  Binary, blob and memo fields are ttInteger and read as
// empty text, as field nodes give them; dates and times read as serials.
class TDatasetExprField final : public TExprField {
 public:
  // `field` must outlive the adapter.
  explicit TDatasetExprField(db::TField* field);
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override;
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override;
  bool IsBinary() const override { return binary_; }
  int DataSize() const override;
  bool IsDate() const override;
  db::TField* Field() const { return field_; }

 private:
  db::TField* field_;
  TExprType type_;
  bool binary_;
};

}  // namespace sqlengine
