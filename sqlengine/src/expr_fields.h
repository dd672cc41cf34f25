// Field nodes: how expressions read the fields of the statement's data sets,
// of result sets and of a filtered data set.  The executor adapts its fields to
// TExprField; the nodes add the rules of the expression language on top (rows
// missing on the outer side of a join, the size probe, binary fields).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "expr_tree.h"

namespace sqlengine {

// One field as expressions read it.  Implemented by the executor over its data
// sets and result sets; reads refer to the field's current row.
class TExprField {
 public:
  virtual ~TExprField() = default;
  // By the field's data type: texts ttString; small, plain, word, auto-increment
  // and large integers ttInteger; logicals ttBoolean; floats, currency, BCD,
  // dates and times ttFloat; binary, blob and object fields as the executor
  // decides (IsBinary tells the nodes to read them as empty text).
  virtual TExprType ExprType() const = 0;
  virtual bool IsNull() const = 0;
  // The field's text; may return a view of `scratch`, which it fills.
  virtual std::string_view ReadString(std::string& scratch) const = 0;
  virtual double AsFloat() const = 0;
  virtual int32_t AsInteger() const = 0;
  virtual bool AsBoolean() const = 0;
  // Binary, blob, memo and object fields.
  virtual bool IsBinary() const { return false; }
  // The data size of a text field: the width a size probe reports.
  virtual int DataSize() const { return 0; }
  // A date or date-time field: its float value is the day's serial.  The
  // binder compares it with ISO date texts as dates.
  virtual bool IsDate() const { return false; }
};

// A field of a data set of the statement (TFieldExpr).
class TFieldExpr final : public TExpression {
 public:
  // `field` must outlive the node.  `row_missing`, when given, is the flag the
  // executor raises while the field's data set has no current row (the
  // unmatched side of an outer join); `size_probe`, when given, is the owning
  // holder's size-probe flag.  `qualifier` and `name` are kept for messages.
  TFieldExpr(TExprField* field, const bool* row_missing, const bool* size_probe, std::string qualifier,
             std::string name);
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  bool AsBoolean() const override;
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override;

  TExprField* Field() const { return field_; }
  const std::string& Qualifier() const { return qualifier_; }
  const std::string& Name() const { return name_; }

 private:
  bool RowMissing() const { return row_missing_ && *row_missing_; }
  TExprField* field_;
  const bool* row_missing_;
  const bool* size_probe_;
  TExprType type_;
  std::string qualifier_;
  std::string name_;
};

// A field of a result set: every read, IsNull included, goes to the field.
class TResultSetFieldExpr final : public TExpression {
 public:
  explicit TResultSetFieldExpr(TExprField* field);
  std::string_view ReadString(std::string& scratch) const override { return field_->ReadString(scratch); }
  double AsFloat() const override { return field_->AsFloat(); }
  int32_t AsInteger() const override { return field_->AsInteger(); }
  bool AsBoolean() const override { return field_->AsBoolean(); }
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override { return field_->IsNull(); }

 private:
  TExprField* field_;
  TExprType type_;
};

// A field of the one data set of a filter expression.
class TFilterFieldExpr final : public TExpression {
 public:
  explicit TFilterFieldExpr(TExprField* field);
  std::string_view ReadString(std::string& scratch) const override;
  double AsFloat() const override { return field_->AsFloat(); }
  int32_t AsInteger() const override { return field_->AsInteger(); }
  bool AsBoolean() const override { return field_->AsBoolean(); }
  TExprType ExprType() const override { return type_; }
  bool IsNull() const override { return field_->IsNull(); }

 private:
  TExprField* field_;
  TExprType type_;
};

}  // namespace sqlengine
