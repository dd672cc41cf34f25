/*
 * Implements expression nodes over TExprField values. While RowMissing() holds, TFieldExpr answers
 * null, zero, false or empty text. A set size probe makes its text reads return spaces the length
 * of the field's data size. The result-set and filter nodes forward with fewer checks.
 */
#include "expr_fields.h"

namespace sqlengine {

TFieldExpr::TFieldExpr(TExprField* field, const bool* row_missing, const bool* size_probe, std::string qualifier,
                       std::string name)
    : field_(field),
      row_missing_(row_missing),
      size_probe_(size_probe),
      type_(field->ExprType()),
      qualifier_(std::move(qualifier)),
      name_(std::move(name)) {
  SetMayBeNull();
}

bool TFieldExpr::IsNull() const { return RowMissing() || field_->IsNull(); }

std::string_view TFieldExpr::ReadString(std::string& scratch) const {
  if (RowMissing() || field_->IsBinary()) return std::string_view();
  if (size_probe_ && *size_probe_ && type_ == ttString) {
    // For example, a DataSize of 10 gives ten spaces; a zero or negative size gives empty text.
    scratch.assign(static_cast<size_t>(field_->DataSize() > 0 ? field_->DataSize() : 0), ' ');
    return scratch;
  }
  return field_->ReadString(scratch);
}

double TFieldExpr::AsFloat() const { return RowMissing() ? 0.0 : field_->AsFloat(); }
int32_t TFieldExpr::AsInteger() const { return RowMissing() ? 0 : field_->AsInteger(); }
bool TFieldExpr::AsBoolean() const { return RowMissing() ? false : field_->AsBoolean(); }

TResultSetFieldExpr::TResultSetFieldExpr(TExprField* field) : field_(field), type_(field->ExprType()) {
  SetMayBeNull();
}

TFilterFieldExpr::TFilterFieldExpr(TExprField* field) : field_(field), type_(field->ExprType()) {
  SetMayBeNull();
}

std::string_view TFilterFieldExpr::ReadString(std::string& scratch) const {
  // Binary fields read as empty text, as in TFieldExpr, but with no row-missing check.
  if (field_->IsBinary()) return std::string_view();
  return field_->ReadString(scratch);
}

}  // namespace sqlengine
