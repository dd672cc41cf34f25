/*
 * Adapts framework fields to the expression interface, forwarding each read to the field. A blob
 * field is the exception: it is typed ttInteger and reads as empty text, zero or false without
 * asking the field.
 */
#include "expr_dataset_field.h"

#include "dataset/field.h"

namespace sqlengine {

TExprType FieldTypeToExprType(db::TFieldType type, TExprType default_type) {
  switch (type) {
    case db::ftString:
    case db::ftBlob:
    case db::ftMemo:
    case db::ftGraphic:
      return ttString;
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftAutoInc:
    case db::ftLargeint:
      return ttInteger;
    case db::ftBoolean:
      return ttBoolean;
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime:
      return ttFloat;
    default:
      return default_type;
  }
}

TDatasetExprField::TDatasetExprField(db::TField* field)
    : field_(field), binary_(field->IsBlob()) {
  // The blob test comes before the type map, which on its own would make ftBlob ttString. Unlisted
  // types fall back to ttString.
  type_ = binary_ ? ttInteger : FieldTypeToExprType(field->DataType(), ttString);
}

bool TDatasetExprField::IsNull() const { return field_->IsNull(); }

std::string_view TDatasetExprField::ReadString(std::string& scratch) const {
  if (binary_) return std::string_view();
  // The text is copied into the caller's scratch, so the returned view lasts until scratch
  // changes.
  scratch = field_->AsString();
  return scratch;
}

double TDatasetExprField::AsFloat() const { return binary_ ? 0.0 : field_->AsFloat(); }
int32_t TDatasetExprField::AsInteger() const { return binary_ ? 0 : field_->AsInteger(); }
bool TDatasetExprField::AsBoolean() const { return binary_ ? false : field_->AsBoolean(); }
int TDatasetExprField::DataSize() const { return field_->Size(); }
bool TDatasetExprField::IsDate() const {
  return field_->DataType() == db::ftDate || field_->DataType() == db::ftDateTime;
}

}  // namespace sqlengine
